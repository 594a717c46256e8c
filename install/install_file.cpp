#include "install/install_file.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "format/byte_order.h"
#include "format/decompressor.h"
#include "format/install_data.h"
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

enum : DWORD {
    StepTime = 100,  // ms of unpacking after which a step hands back control inside a file
};
enum : uint32_t {
    StepBytes = 4u << 20,  // nor more bytes than this in one step (most files take one)
};

// The file's place in the data stream: a member of the solid stream is one of its files, and the
// first with packed bytes begins it.
static PackedData PackedDataOf(const FileEntry* entry) {
    PackedData d = {EntryU32(entry, EntryPackedSizeOffset), EntryU32(entry, EntryFileSizeOffset),
                    EntryByte(entry, EntryMethodOffset), EntryByte(entry, EntryFilterOffset)};
    if ((g_state.optionFlags & OptionSolid) && IsSolidMember(entry)) {
        d.solid = true;
        if (d.packedSize) d.solidSize = g_state.solidSize;
    }
    return d;
}

// From the decision to extract to the start of the unpacking: the temporary file (when the file
// is extracted), then the Decompressor begun. 1 = begun, 0 = failed.
static int BeginUnpacking(FileEntry* entry, int inUse, int extract, HANDLE* temp) {
    InstallState& s = g_state;
    s.installError = ErrorNone;
    if (extract && !CreateTempFile(temp)) return 0;
    if (!Decompressor(&s.decoderMemory).BeginFile(PackedDataOf(entry), extract != 0)) return 0;
    s.unpackInUse = static_cast<uint8_t>(inUse);
    return 1;
}

// Unpacks the file's data for a while: 2 when bytes are left for the next step, 1 when it is
// complete, 0 when it failed (or was cancelled: installError 15). `written` gets the checksum.
static int UnpackSome(const FileEntry* entry, HANDLE temp, uint32_t* written) {
    InstallState& s = g_state;
    const DWORD start = GetTickCount();
    Decompressor unpacker(&s.decoderMemory);
    const uint32_t first = unpacker.Produced();
    int r;
    while ((r = unpacker.ContinueFile(temp, written)) == 2 && GetTickCount() - start < StepTime &&
           unpacker.Produced() - first < StepBytes) {
    }
    if (CancelledInStep()) return Cancelled();
    if (r == 2) {
        // Inside the file, the progress moves with its bytes.
        const uint32_t size = EntryU32(entry, EntryFileSizeOffset);
        SetProgressPercent(Proportion(s.currentIndex * 100u + Proportion(unpacker.Produced(), 100, size), 1, s.fileCount));
    }
    return r;
}

// The step after the unpacking: the file times, the checksum, and the file put in place. 1 =
// dealt with, 0 = failed. `temp` is the open temporary file (-1: the file was not extracted),
// closed by the caller's way out when it is still open.
static int PlaceUnpacked(FileEntry* entry, uint32_t written, HANDLE* temp) {
    InstallState& s = g_state;
    if (*temp == INVALID_HANDLE_VALUE) {
        LogLine(s.unpackKept, s.destinationPath);
        return 1;
    }
    if (EntryByte(entry, EntryFlagsOffset) & EntryHasFileTimes) SetStoredFileTimes(entry, *temp);
    // The sum is of the bytes as they were written, every one of which WriteFile took: no
    // reopening and reading back (an open, three seeks and the reads under Wine). The uninstall
    // program too: its log is appended to it later, but only to sound bytes.
    if (written != EntryU32(entry, EntryMaskedChecksumOffset)) {
        Fail(ErrorChecksumMismatch, s.destinationPath);
        return 0;
    }
    if (s.unpackInUse) {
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
    return s.installError == ErrorNone ? 1 : 0;
}

// What follows the file's placing: the use count, the font, the finish roles, the desktop
// shortcut and the percentage. 1 = done, 0 = failed.
static int AfterPlacing(FileEntry* entry) {
    InstallState& s = g_state;
    const uint8_t flags = EntryByte(entry, EntryFlagsOffset);
    const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
    if (EntryByte(entry, EntryInstallModeOffset) != InstallExternal) {
        if (flags & EntryUninstallLogFile) SetEntryStatus(entry, StatusNone);
        if (s.unpackCounted && !CountSharedUse(s.unpackExisted)) return 0;
        if (kind == KindFontsDir && !InstallFont(s.destinationPath)) return 0;
        if (EntryByte(entry, EntryPostActionOffset) == PostRemember) s.actionEntry = entry;
    }
    if (EntryByte(entry, EntryFinishRoleOffset) == FinishView) s.viewEntry = entry;
    if (EntryByte(entry, EntryFinishRoleOffset) == FinishRun) s.runEntry = entry;
    MakeDesktopShortcut(entry);
    SetProgressPercent(Proportion(s.currentIndex + 1, 100, s.fileCount));
    return 1;
}

// The rest of the file whose unpacking a step began: from where the last step stopped, then, when
// it is complete, placed and settled as the first step would have.
static int FinishFile(FileEntry* entry, HANDLE* temp) {
    InstallState& s = g_state;
    uint32_t written = 0;
    const int r = UnpackSome(entry, *temp, &written);
    if (r == 2) {
        s.unpacking = 1;
        s.unpackOutput = *temp;
        *temp = INVALID_HANDLE_VALUE;  // the next step's
        return 1;
    }
    s.unpacking = 0;
    // A damaged stream has already recorded its error; checking the sum would only mask it.
    return r && PlaceUnpacked(entry, written, temp) && AfterPlacing(entry);
}

// The step's way out: the entry's checksum masked again, and a failed step's temporary file gone.
static int EndStep(FileEntry* entry, HANDLE temp, int result) {
    InstallState& s = g_state;
    if (!result) LogLine("Not installed: %s (error %u)", s.destinationPath, s.installError);
    if (temp != INVALID_HANDLE_VALUE) FileClose(temp);
    if (!result && s.tempPath[0]) std::remove(s.tempPath);
    MaskChecksum(entry);
    return result;
}

void AbandonFile() {
    InstallState& s = g_state;
    if (!s.unpacking) return;
    s.unpacking = 0;
    if (s.unpackOutput != INVALID_HANDLE_VALUE) FileClose(s.unpackOutput);
    s.unpackOutput = INVALID_HANDLE_VALUE;
    if (s.tempPath[0]) std::remove(s.tempPath);
}

// A file of a component left out: its data is read past without unpacking (a file of the solid
// stream is decoded and dropped), so that the stream stays in step. 1, or 0 after a cancel or a
// read fault.
static int PassOver(const FileEntry* entry) {
    InstallState& s = g_state;
    s.installError = ErrorNone;
    Decompressor unpacker(&s.decoderMemory);
    if (EntryByte(entry, EntryInstallModeOffset) != InstallExternal && unpacker.BeginFile(PackedDataOf(entry), false))
        while (unpacker.ContinueFile(INVALID_HANDLE_VALUE, nullptr) == 2) {
        }
    if (CancelledInStep()) return Cancelled();
    SetProgressPercent(Proportion(s.currentIndex + 1, 100, s.fileCount));
    return s.installError == ErrorNone ? 1 : 0;
}

int InstallNextFile() {
    InstallState& s = g_state;
    if (s.unpacking) {
        FileEntry* entry = s.unpackEntry;
        MaskChecksum(entry);
        HANDLE temp = s.unpackOutput;
        s.unpacking = 0;
        return EndStep(entry, temp, FinishFile(entry, &temp));
    }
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

    const int resolved = ResolveDestination(entry);
    const uint8_t flags = EntryByte(entry, EntryFlagsOffset);
    const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);

    if (resolved == DestinationTooLong) {
        // The destination cannot be named in a Windows path: nothing can be created there.
        Fail(ErrorCreateFailed, s.destinationPath);
        return EndStep(entry, temp, 0);
    }
    SetProgressFile(s.destinationPath);
    if (flags & EntryUninstallLogFile) SetPath(s.uninstallLogPath, s.destinationPath);

    if (EntryByte(entry, EntryInstallModeOffset) == InstallExternal) return EndStep(entry, temp, AfterPlacing(entry));
    const int inUse = resolved == DestinationInUse;
    // Asked only where a use count is kept: one call less for every other file.
    const bool counted = kind != KindInstallDir && EntryByte(entry, EntrySharedCountOffset) == 1;
    s.unpackCounted = counted;
    s.unpackExisted = counted && GetFileAttributesA(s.destinationPath) != INVALID_FILE_ATTRIBUTES;
    // The file there stays when it is the entry's own (in use), or newer (or the answer kept it).
    const char* kept = nullptr;
    if (inUse && SameAsEntry(entry, s.destinationPath))
        kept = "Kept (in use): %s";
    else if ((flags & (EntryCheckVersion | EntryCheckLanguage)) && !CheckFileVersion(entry))
        kept = "Kept (newer): %s";
    s.unpackEntry = entry;
    s.unpackKept = kept;
    if (!BeginUnpacking(entry, inUse, !kept, &temp)) return EndStep(entry, temp, 0);
    return EndStep(entry, temp, FinishFile(entry, &temp));
}

}  // namespace varnel
