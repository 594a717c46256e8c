// Free space and allocation unit of a drive, in KB, from GetDiskFreeSpaceA (through g_hooks) for
// the root of the given path (win/path_edit.h DriveRoot). The path need not exist.
#pragma once
#include <cstdint>

namespace varnel {

enum : uint32_t {
    FreeSpaceUnknown = 0xFFFFFFFF,
    FreeSpaceBeyondRange = 0xFFFFFFFE,  // more free KB than 32 bits hold
    ClusterSizeUnknownKB = 4,           // assumed when the drive cannot be queried
};

// Free KB of the drive; FreeSpaceUnknown when it cannot be determined, FreeSpaceBeyondRange when
// the drive holds more than the 32-bit KB range.
uint32_t GetFreeSpaceKB(const char* path);
// KB of one allocation unit: a power of two, at least 1 (clusters below 1 KB count as 1 KB);
// ClusterSizeUnknownKB when the drive cannot be queried.
uint32_t GetClusterSizeKB(const char* path);

}  // namespace varnel
