#include "engine/disk_check.h"

#include <io.h>
#include <sys/stat.h>

#include "data/disk_space.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "engine/destination.h"

namespace varnel {

enum : int { AccessWrite = 2, AccessRead = 4 };

// Proves that a protected target can be made writable, and leaves it protected as found.
// False when it stays protected.
static bool ProtectionLiftable(const char* path) {
    const int w = _access(path, AccessWrite);
    const int r = _access(path, AccessRead);
    if (w == 0 && r == 0) return true;
    g_state.protectedFilesFound = 1;
    _chmod(path, _S_IREAD | _S_IWRITE);
    const bool still = _access(path, AccessWrite) != 0 || _access(path, AccessRead) != 0;
    _chmod(path, r == 0 ? _S_IREAD : (w == 0 ? _S_IWRITE : 0));
    return !still;
}

int CheckDiskSpace() {
    InstallState& s = g_state;
    const uint32_t free = GetFreeSpaceKB(s.installDir);
    uint32_t cluster = GetClusterSizeKB(s.installDir);
    if (cluster == 0) cluster = 1;
    const uint32_t mask = cluster * 1024 - 1;
    // 64 bits, so that a list adding up past 4 GB cannot wrap round to "enough room".
    uint64_t extra = 0;
    uint32_t largest = 0;
    s.protectedFilesFound = 0;

    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        const int resolved = ResolveDestination(entry);
        const uint32_t need = (EntryU32(entry, EntryFileSizeOffset) + mask) & ~mask;
        if (need > largest) largest = need;
        if (EntryByte(entry, EntryInstallModeOffset) == InstallExternal) continue;
        HANDLE h = resolved == DestinationTooLong ? INVALID_HANDLE_VALUE : FileOpen(s.destinationPath, OpenRead);
        if (h == INVALID_HANDLE_VALUE) {
            extra += need;
            continue;
        }
        const uint32_t have = (FileLength(h) + mask) & ~mask;
        if (need > have) extra += need - have;
        FileClose(h);

        if (EntryByte(entry, EntryDestinationKindOffset) == KindFontsDir) {
            if (EntryByte(entry, EntryInstallModeOffset) == InstallLogged)
                entry->bytes[EntryInstallModeOffset] = InstallKeep;
            continue;
        }
        if (resolved == DestinationInUse) continue;  // replaced at restart: no need to write it now
        if (!ProtectionLiftable(s.destinationPath)) {
            SetErrorFileName(s.destinationPath);
            return DiskFileProtected;
        }
    }
    if (free == FreeSpaceUnknown) return DiskSpaceOk;
    const uint64_t required = (largest + extra) >> 10;
    return required < free ? DiskSpaceOk : DiskSpaceShort;
}

}  // namespace varnel
