#include "install/install_file.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "format/byte_order.h"
#include "format/decompressor.h"
#include "format/registry_entries.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/destination.h"
#include "install/fonts.h"
#include "install/front_end.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/place_file.h"
#include "install/protected_folders.h"
#include "install/run_log.h"
#include "install/shortcuts.h"
#include "install/uninstall_log.h"
#include "install/version_check.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/wow64.h"

namespace varnel {

static void MaskChecksum(FileEntry* entry) {
    SetEntryU32(entry, EntryMaskedChecksumOffset, EntryU32(entry, EntryMaskedChecksumOffset) ^ g_state.checksumKey);
}

// Counts one more use of the shared file at destinationPath. Without the SharedDLLs key nothing
// is written: the key belongs to the system, and creating it is not this program's business.
// A file that was there before without a count starts at 2, so that its earlier owner keeps
// one; a use that the product's earlier log counted is not counted again (docs/format.md).
static bool CountSharedUse(bool existed) {
    uint8_t earlierFlags;
    if (EarlierLogFlags(g_state.destinationPath, &earlierFlags) && (earlierFlags & SharedCountFlag)) return true;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, 0, KEY_QUERY_VALUE | RegistryView(), &key) != ERROR_SUCCESS)
        return true;
    DWORD count = 0, type = REG_DWORD, size = sizeof count;
    // The value is named by the path as the programs that count it name it.
    char name[PathCapacity];
    if (!SpellFor64BitReaders(g_state.destinationPath, name)) return RegCloseKey(key), false;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
        size != sizeof count) {
        count = existed ? 1 : 0;
        type = REG_DWORD;
    }
    RegCloseKey(key);
    ++count;
    return JournaledSetValue(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, name, type, &count, sizeof count) != ERROR_WRITE_FAULT;
}

static void MakeDesktopShortcut(const FileEntry* entry) {
    if (!DesktopShortcutWanted(entry, static_cast<uint32_t>(g_state.currentIndex))) return;
    const char* name = EntryString(entry, StringDesktopShortcutName);
    char link[PathCapacity];
    if (!DesktopLinkPath(link, name)) return;
    CreateShortcut(g_state.destinationPath, link, EntryString(entry, StringDesktopShortcutArguments), 0);
}

static void SetStoredFileTimes(const FileEntry* entry, HANDLE file) {
    const uint8_t* block = EntryFileTimeBlock(entry);
    if (!block) return;
    FILETIME times[3];
    for (int i = 0; i < 3; ++i) {
        times[i].dwLowDateTime = ReadU32(block + 8 * i);
        times[i].dwHighDateTime = ReadU32(block + 8 * i + 4);
    }
    SetFileTime(file, &times[0], &times[1], &times[2]);
}

// Sets the error of a failed step; the caller returns through the common way out.
static void Fail(uint32_t error, const char* name) {
    g_state.installError = error;
    SetErrorFileName(name);
}

// Whether the user cancelled inside the step: at the disk prompt (its error says so), or at the
// front end while the step waited (a window closed meanwhile).
static bool CancelledInStep() {
    return g_state.installError == ErrorCancelled || (g_frontEnd.runCancelled && g_frontEnd.runCancelled());
}

// A cancel inside the step is always a cancelled installation, whatever else was recorded before
// it.
static int Cancelled() {
    g_state.installError = ErrorCancelled;
    return 0;
}

// Creates the temporary file beside the destination: .$$A, or the first of .$$B ... .$$Z that
// can be created new. No name is looked at first: under Wine each look at a name that is not
// there searches the folder, and CREATE_NEW says just as well that a name is taken. Each name is
// recorded before its create, so that a kill leaves no file of the run behind, and a failed
// create is recorded at once, so that a rollback leaves a file that was there under that name.
// The folders' records come after that one: the temporary file is recorded again for the retry.
static bool CreateTempFile(HANDLE* temp) {
    InstallState& s = g_state;
    char* path = s.tempPath;
    if (!SiblingName(path, s.destinationPath, ".$$A")) {
        Fail(ErrorCreateFailed, s.destinationPath);
    } else {
        for (bool folders = false; NoteTempFile(path);) {
            *temp = FileCreateNew(path);
            if (*temp != INVALID_HANDLE_VALUE) return true;
            const DWORD error = GetLastError();
            if (!NoteTempNotCreated(path)) break;
            if (error == ERROR_PATH_NOT_FOUND && !folders) {
                // The folders are made only when the file cannot be created without them: most
                // files go into a folder that exists, and under Wine each test of a folder level
                // is a round trip to the server.
                folders = true;
                if (!JournaledCreateDirectoryPath(s.destinationPath)) break;
            } else if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || !NextSiblingName(path)) {
                Fail(ErrorCreateFailed, path);
                break;
            }
        }
    }
    // Nothing was created: tempPath must not name someone else's file for the clean-up.
    path[0] = 0;
    return false;
}

// The step from the decision to extract on. 1 = dealt with, 0 = failed. `temp` is the open
// temporary file, closed by the caller's way out when it is still open.
static int WriteOrSkip(FileEntry* entry, int inUse, int extract, HANDLE* temp) {
    InstallState& s = g_state;
    const uint8_t flags = EntryByte(entry, EntryFlagsOffset);
    const PackedData packed = {EntryU32(entry, EntryPackedSizeOffset), EntryU32(entry, EntryFileSizeOffset),
                               EntryByte(entry, EntryMethodOffset), EntryByte(entry, EntryFilterOffset)};
    s.installError = ErrorNone;
    Decompressor unpacker(&s.decoderMemory);

    if (!extract) {
        unpacker.DecompressToFile(INVALID_HANDLE_VALUE, s.dataFile, packed);
        if (CancelledInStep()) return Cancelled();
    } else {
        if (!CreateTempFile(temp)) return 0;
        uint32_t written = 0;
        unpacker.DecompressToFile(*temp, s.dataFile, packed, &written);
        if (CancelledInStep()) return Cancelled();
        if (flags & EntryHasFileTimes) SetStoredFileTimes(entry, *temp);
        // A damaged stream has already recorded its error; checking the sum would only mask it.
        if (s.installError) return 0;

        // The sum is of the bytes as they were written, every one of which WriteFile took: no
        // reopening and reading back (an open, three seeks and the reads under Wine). The uninstall
        // program too: its log is appended to it later, but only to sound bytes.
        if (written != EntryU32(entry, EntryMaskedChecksumOffset)) {
            Fail(ErrorChecksumMismatch, s.destinationPath);
            return 0;
        }
        if (inUse) {
            FileClose(*temp);
            *temp = INVALID_HANDLE_VALUE;
            if (!NoteRestartMove(s.destinationPath, s.tempPath, UsesWininit())) return 0;
            if (!ReplaceAtRestart(s.destinationPath, s.tempPath)) {
                Fail(ErrorFileBlocked, s.destinationPath);
                return 0;
            }
            s.restartNeeded = 1;
            LogLine("Replaced at restart: %s", s.destinationPath);
        } else {
            PlaceFile(entry, s.tempPath, temp);
        }
        if (EntryStatus(entry) == StatusBlocked) {
            // A journal that could not be written has said why already.
            if (!s.installError) Fail(ErrorFileBlocked, s.destinationPath);
            return 0;
        }
    }
    return s.installError == ErrorNone ? 1 : 0;
}

// A file of a component left out: its data is read past as stored bytes, without unpacking, so
// that the stream stays in step. 1, or 0 after a cancel or a read fault.
static int PassOver(const FileEntry* entry) {
    InstallState& s = g_state;
    const uint32_t size = EntryByte(entry, EntryInstallModeOffset) == InstallExternal ? 0 : EntryU32(entry, EntryPackedSizeOffset);
    s.installError = ErrorNone;
    Decompressor(&s.decoderMemory).DecompressToFile(INVALID_HANDLE_VALUE, s.dataFile, {size, size, CompressionStored, FilterNone});
    if (CancelledInStep()) return Cancelled();
    SetProgressPercent(Proportion(s.currentIndex + 1, 100, s.fileCount));
    return s.installError == ErrorNone ? 1 : 0;
}

int InstallNextFile() {
    InstallState& s = g_state;
    ++s.currentIndex;
    if (static_cast<uint32_t>(s.currentIndex) >= s.fileCount) return 0;

    FileEntry* entry = s.nextFile;
    s.nextFile = NextEntry(entry);
    SetEntryStatus(entry, StatusNone);
    if (s.currentIndex == 0) ReadEarlierLog();  // before anything replaces the uninstall program
    if (!FileChosen(static_cast<uint32_t>(s.currentIndex))) {
        LogLine("Skipped (not chosen): %s", EntryString(entry, StringRelativeName));
        return PassOver(entry);
    }
    MaskChecksum(entry);  // unmasked from here to the way out
    s.tempPath[0] = 0;
    HANDLE temp = INVALID_HANDLE_VALUE;
    int result = 0;

    const int resolved = ResolveDestination(entry);
    const uint8_t flags = EntryByte(entry, EntryFlagsOffset);
    const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
    const uint32_t percent = Proportion(s.currentIndex + 1, 100, s.fileCount);

    if (resolved == DestinationTooLong) {
        // The destination cannot be named in a Windows path: nothing can be created there.
        Fail(ErrorCreateFailed, s.destinationPath);
        goto out;
    }
    SetProgressFile(s.destinationPath);
    if (flags & EntryUninstallLogFile) SetPath(s.uninstallLogPath, s.destinationPath);

    if (EntryByte(entry, EntryInstallModeOffset) != InstallExternal) {
        const int inUse = resolved == DestinationInUse;
        // Asked only where a use count is kept: one call less for every other file.
        const bool counted = kind != KindInstallDir && EntryByte(entry, EntrySharedCountOffset) == 1;
        const bool existed = counted && GetFileAttributesA(s.destinationPath) != INVALID_FILE_ATTRIBUTES;
        // The file there stays when it is the entry's own (in use), or newer (or the answer kept it).
        const char* kept = nullptr;
        if (inUse && SameAsEntry(entry, s.destinationPath))
            kept = "Kept (in use): %s";
        else if ((flags & (EntryCheckVersion | EntryCheckLanguage)) && !CheckFileVersion(entry))
            kept = "Kept (newer): %s";
        if (!WriteOrSkip(entry, inUse, !kept, &temp)) goto out;
        if (kept) LogLine(kept, s.destinationPath);

        if (flags & EntryUninstallLogFile) SetEntryStatus(entry, StatusNone);
        if (counted && !CountSharedUse(existed))
            goto out;
        if (kind == KindFontsDir && !InstallFont(s.destinationPath)) goto out;
        if (EntryByte(entry, EntryPostActionOffset) == PostRemember) s.actionEntry = entry;
    }
    if (EntryByte(entry, EntryFinishRoleOffset) == FinishView) s.viewEntry = entry;
    if (EntryByte(entry, EntryFinishRoleOffset) == FinishRun) s.runEntry = entry;
    MakeDesktopShortcut(entry);
    SetProgressPercent(percent);
    result = 1;

out:
    if (!result) LogLine("Not installed: %s (error %u)", s.destinationPath, s.installError);
    if (temp != INVALID_HANDLE_VALUE) FileClose(temp);
    if (!result && s.tempPath[0]) std::remove(s.tempPath);
    MaskChecksum(entry);
    return result;
}

}  // namespace varnel
