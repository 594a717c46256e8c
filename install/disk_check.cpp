#include "install/disk_check.h"

#include <cstring>

#include "install/components.h"
#include "install/destination.h"
#include "win/disk_space.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"

namespace varnel {

// The files of one folder, listed once for all the entries that go there: one listing answers
// for a folder what an open of each destination would (under Wine every open is a round trip to
// the server). Entries of a folder follow each other in the list, so one listing at a time is
// kept. Records: u32 size, u32 attributes, then the long and the short name, NUL-terminated.
struct FolderListing {
    char folder[PathCapacity];  // the folder listed, without its backslash; "" = none yet
    uint8_t* records;       // AllocBuffer block
    uint32_t used, capacity;
};

static bool AddRecord(FolderListing& l, const WIN32_FIND_DATAA& found) {
    const uint32_t longName = lstrlenA(found.cFileName) + 1, shortName = lstrlenA(found.cAlternateFileName) + 1;
    const uint32_t need = 8 + longName + shortName;
    if (l.capacity - l.used < need) {
        uint32_t capacity = l.capacity ? l.capacity * 2 : 16384;
        while (capacity - l.used < need) capacity *= 2;
        uint8_t* grown = nullptr;
        if (!AllocBuffer(capacity, &grown)) return false;
        if (l.records) std::memcpy(grown, l.records, l.used);
        FreeBuffer(&l.records);
        l.records = grown;
        l.capacity = capacity;
    }
    uint8_t* r = l.records + l.used;
    const uint32_t size = found.nFileSizeHigh ? 0xFFFFFFFFu : found.nFileSizeLow;
    std::memcpy(r, &size, 4);
    std::memcpy(r + 4, &found.dwFileAttributes, 4);
    std::memcpy(r + 8, found.cFileName, longName);
    std::memcpy(r + 8 + longName, found.cAlternateFileName, shortName);
    l.used += need;
    return true;
}

// Finds `path` through the listing of its folder, listed when it is not the one kept. True with
// its size and attributes when a file (not a folder) of that name is there. A folder that cannot
// be listed holds nothing; one too large to keep in memory is answered by opening the file.
static bool FindExisting(FolderListing& l, const char* path, uint32_t* size, uint32_t* attributes) {
    const char* slash = std::strrchr(path, '\\');
    if (!slash) return false;
    const int folderLength = static_cast<int>(slash - path);
    const char* name = slash + 1;
    bool complete = true;
    if (!l.folder[0] || lstrlenA(l.folder) != folderLength || CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, l.folder, folderLength, path, folderLength) != CSTR_EQUAL) {
        lstrcpynA(l.folder, path, folderLength + 1);
        l.used = 0;
        char pattern[PathCapacity + 2];
        wsprintfA(pattern, "%s\\*", l.folder);
        WIN32_FIND_DATAA found;
        HANDLE find = folderLength + 2 < int{PathCapacity} ? FindFirstFileA(pattern, &found) : INVALID_HANDLE_VALUE;
        if (find != INVALID_HANDLE_VALUE) {
            do complete = AddRecord(l, found);
            while (complete && FindNextFileA(find, &found));
            FindClose(find);
        }
        if (!complete) l.folder[0] = 0;  // listed in part: not to be kept
    }
    if (l.folder[0]) {
        for (uint32_t at = 0; at < l.used;) {
            const uint8_t* r = l.records + at;
            const char* longName = reinterpret_cast<const char*>(r + 8);
            const char* shortName = longName + lstrlenA(longName) + 1;
            at += 8 + static_cast<uint32_t>(lstrlenA(longName) + lstrlenA(shortName) + 2);
            if (lstrcmpiA(longName, name) != 0 && (!shortName[0] || lstrcmpiA(shortName, name) != 0)) continue;
            std::memcpy(size, r, 4);
            std::memcpy(attributes, r + 4, 4);
            return !(*attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
        return false;
    }
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return false;
    *size = FileLength(h);
    FileClose(h);
    *attributes = GetFileAttributesA(path);
    return true;
}

// Proves that a protected target can be made writable, and leaves it protected as found.
// False when it stays protected.
static bool ProtectionLiftable(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    g_state.protectedFilesFound = 1;
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    const DWORD lifted = GetFileAttributesA(path);
    SetFileAttributesA(path, attributes);
    return lifted != INVALID_FILE_ATTRIBUTES && !(lifted & FILE_ATTRIBUTE_READONLY);
}

int CheckDiskSpace() {
    InstallState& s = g_state;
    const uint64_t free = GetFreeSpaceKB(s.installDir);
    uint32_t cluster = GetClusterSizeKB(s.installDir);
    if (cluster == 0) cluster = 1;
    const uint32_t mask = cluster * 1024 - 1;
    // 64 bits, so that a list adding up past 4 GB cannot wrap round to "enough room".
    uint64_t extra = 0;
    uint32_t largest = 0;
    s.protectedFilesFound = 0;

    FolderListing listing = {};
    int result = DiskSpaceOk;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (!FileChosen(i)) continue;
        const int resolved = ResolveDestination(entry);
        const uint32_t need = (EntryU32(entry, EntryFileSizeOffset) + mask) & ~mask;
        if (need > largest) largest = need;
        if (EntryByte(entry, EntryInstallModeOffset) == InstallExternal) continue;
        // An old file stays, as the backup of the run's journal, until the run is committed: its
        // room is not given back while the new one is written.
        extra += need;
        uint32_t size = 0, attributes = 0;
        if (resolved == DestinationTooLong || !FindExisting(listing, s.destinationPath, &size, &attributes)) continue;

        if (EntryByte(entry, EntryDestinationKindOffset) == KindFontsDir) {
            if (EntryByte(entry, EntryInstallModeOffset) == InstallLogged)
                entry->bytes[EntryInstallModeOffset] = InstallKeep;
            continue;
        }
        if (resolved == DestinationInUse) continue;  // replaced at restart: no need to write it now
        // Only the read-only attribute stands in the way of writing over it.
        if ((attributes & FILE_ATTRIBUTE_READONLY) && !ProtectionLiftable(s.destinationPath)) {
            SetErrorFileName(s.destinationPath);
            result = DiskFileProtected;
            break;
        }
    }
    FreeBuffer(&listing.records);
    if (result != DiskSpaceOk || free == FreeSpaceUnknown) return result;
    const uint64_t required = (largest + extra) >> 10;
    return required < free ? DiskSpaceOk : DiskSpaceShort;
}

}  // namespace varnel
