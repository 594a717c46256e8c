// Free space and allocation unit of a drive, in KB, from GetDiskFreeSpaceA (through g_hooks) for
// the root of the given path (win/path_edit.h DriveRoot). The path need not exist.
#pragma once
#include <cstdint>

namespace varnel {

constexpr uint64_t FreeSpaceUnknown = ~uint64_t{0};
enum : uint32_t {
    ClusterSizeUnknownKB = 4,  // assumed when the drive cannot be queried
};

// Free KB of the drive; FreeSpaceUnknown when it cannot be determined. An answer beyond 64 bits
// (only a hostile one: a cluster of 4 TB or more) counts as FreeSpaceUnknown - 1.
uint64_t GetFreeSpaceKB(const char* path);
// KB of one allocation unit: a power of two, at least 1 (clusters below 1 KB count as 1 KB);
// ClusterSizeUnknownKB when the drive cannot be queried.
uint32_t GetClusterSizeKB(const char* path);

}  // namespace varnel
