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

uint64_t GetFreeSpaceKB(const char* path) {
    uint64_t clusterBytes, freeClusters;
    if (!QueryDrive(path, &clusterBytes, &freeClusters)) return FreeSpaceUnknown;
    // Below 2^32 KB a cluster times its count (below 2^32) stays within 64 bits; only a hostile
    // answer has larger clusters.
    const uint64_t clusterKB = clusterBytes / 1024;
    if (clusterKB >> 32) return FreeSpaceUnknown - 1;
    return clusterKB * freeClusters + (clusterBytes % 1024) * freeClusters / 1024;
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
