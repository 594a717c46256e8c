#include "win/disk_space.h"

#include <windows.h>

#include "win/hooks.h"
#include "win/path_edit.h"

namespace varnel {

// Queries the drive of `path`; false when it cannot be queried.
static bool QueryDrive(const char* path, uint64_t* clusterBytes, uint64_t* freeClusters) {
    char root[PathCapacity];
    bool haveRoot = DriveRoot(path, root);
    DWORD sectors = 0, bytes = 0, freeCount = 0, total = 0;
    auto query = g_hooks.getDiskFreeSpace ? g_hooks.getDiskFreeSpace : GetDiskFreeSpaceA;
    if (!query(haveRoot ? root : nullptr, &sectors, &bytes, &freeCount, &total)) return false;
    *clusterBytes = static_cast<uint64_t>(sectors) * bytes;
    *freeClusters = freeCount;
    return true;
}

uint32_t GetFreeSpaceKB(const char* path) {
    uint64_t clusterBytes, freeClusters;
    if (!QueryDrive(path, &clusterBytes, &freeClusters)) return FreeSpaceUnknown;
    // At most 2^32 clusters of 2^64 bytes would overflow 64 bits; real drives stay far below,
    // but divide first so that a hostile answer cannot wrap either.
    uint64_t kb = (clusterBytes / 1024) * freeClusters + (clusterBytes % 1024) * freeClusters / 1024;
    return kb > FreeSpaceBeyondRange ? FreeSpaceBeyondRange : static_cast<uint32_t>(kb);
}

uint32_t GetClusterSizeKB(const char* path) {
    uint64_t clusterBytes, freeClusters;
    if (!QueryDrive(path, &clusterBytes, &freeClusters) || clusterBytes == 0) return ClusterSizeUnknownKB;
    uint64_t kb = (clusterBytes + 1023) / 1024;
    // The space check builds a bit mask from this value, so give the power of two that holds it.
    uint32_t p = 1;
    while (p < kb && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace varnel
