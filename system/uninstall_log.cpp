/*
 * Appends the uninstall records to an open file handle as runs of length-prefixed strings and flag
 * bytes. WriteFileListRecord walks g_state's file list, and for each path to log leaves it in
 * destinationPath, where WriteFileLogEntry picks it up and splits it into folder and name. The key
 * and end records follow from wherever the handle stands, so calls must come in record order.
 * destinationPath and tempPath are shared scratch space and do not keep their earlier contents.
 */
#include "system/uninstall_log.h"

#include <shlobj.h>

#include <cstring>

#include "data/file_io.h"
#include "data/install_state.h"
#include "data/path_edit.h"
#include "engine/destination.h"
#include "format/byte_order.h"
#include "format/uninstall_log.h"

namespace varnel {

int WriteLogString(HANDLE log, const char* text) {
    const size_t length = std::strlen(text);
    uint8_t head[2];
    WriteU16(head, static_cast<uint16_t>(length));  // every logged text is a path: far below 64 KB
    int result = FileWrite(log, head, sizeof head);
    if (length) result = FileWrite(log, text, static_cast<uint32_t>(length));
    return result;
}

// The split comes before any write, so a path that cannot be split leaves no partial entry. The
// caller adds the 1 or 0 to its count, which must match the entries written.
int WriteFileLogEntry(HANDLE log, uint8_t flags) {
    InstallState& s = g_state;
    char name[PathCapacity];
    const bool split = SplitLogPath(s.destinationPath, s.installDir, s.tempPath, PathCapacity, name, sizeof name);
    if (split) {
        WriteLogString(log, s.tempPath);
        WriteLogString(log, name);
        FileWrite(log, &flags, 1);
    }
    s.tempPath[0] = 0;  // for the installation, an empty tempPath means "no temporary file"
    return split ? 1 : 0;
}

// A file in the installation directory never gets SharedCountFlag, even when its shared count byte
// is 1.
uint8_t LogFlagsOf(const FileEntry* entry) {
    const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
    uint8_t flags = 0;
    if (kind != KindInstallDir && EntryByte(entry, EntrySharedCountOffset) == 1) flags |= SharedCountFlag;
    if (kind == KindFontsDir) flags |= FontFlag;
    if (EntryByte(entry, EntryPostActionOffset) == PostSelfRegister) flags |= SelfRegisterFlag;
    return flags;
}

// The desktop folder + name + ".lnk" into destinationPath; false when it cannot be had.
static bool DesktopLinkPath(const char* name) {
    char* path = g_state.destinationPath;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &list)) || !list) return false;
    char found[MAX_PATH] = {};
    BOOL ok = SHGetPathFromIDListA(list, found);
    CoTaskMemFree(list);
    // A failure partway can leave destinationPath half built, so the caller logs it only on true.
    return ok && found[0] && SetPath(path, found) && AddBackslash(path) && AppendToPath(path, name) &&
           AppendToPath(path, ".lnk");
}

void WriteFileListRecord(HANDLE log) {
    InstallState& s = g_state;
    FileSeekEnd(log, 0);
    const uint32_t start = FileTell(log);
    AddBackslash(s.installDir);
    uint8_t word[4] = {};
    FileWrite(log, word, 4);  // the count, written again once known

    uint32_t count = 0;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        const int resolved = ResolveDestination(entry);
        const uint16_t status = EntryStatus(entry);
        if (resolved != DestinationTooLong && (status == StatusReplaced || status == StatusCreated) &&
            EntryByte(entry, EntryInstallModeOffset) == InstallLogged)
            count += WriteFileLogEntry(log, LogFlagsOf(entry));
        const char* shortcut = EntryString(entry, StringDesktopShortcutName);
        // This overwrites destinationPath, so it must follow the file's own entry. It does not
        // depend on the file's status.
        if (shortcut[0] && DesktopLinkPath(shortcut)) count += WriteFileLogEntry(log, 0);
    }

    // The header goes over the slot, the 8 bytes the program ended with; only now is the
    // payload's length known.
    const uint32_t end = FileTell(log);
    uint8_t head[RecordHeaderSize];
    EncodeRecordHeader(head, FileListTag, end - start);
    if (start < RecordHeaderSize) return;  // not an uninstall program: no slot to write over
    FileSeekSet(log, start - RecordHeaderSize);
    FileWrite(log, head, sizeof head);
    WriteU32(word, count);
    FileWrite(log, word, 4);
    // The count ends at start + 4. With start 1000 and end 1100, the header fills 992 to 999, the
    // count 1000 to 1003, and this skips 96 bytes to 1100.
    FileSeekCurrent(log, static_cast<int32_t>(end - start - 4));
}

void WriteUninstallKeyRecord(HANDLE log, const char* keyPath) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(keyPath));
    uint8_t head[RecordHeaderSize + 4];
    // The 6 is the root's 4 bytes plus the string's 2-byte length: a 50-byte path gives 56.
    EncodeRecordHeader(head, UninstallKeyTag, length + 6);
    WriteU32(head + RecordHeaderSize, UninstallKeyRoot);
    FileWrite(log, head, sizeof head);
    WriteLogString(log, keyPath);
}

void WriteEndRecord(HANDLE log) {
    uint8_t head[RecordHeaderSize];
    EncodeRecordHeader(head, EndTag, 0);
    FileWrite(log, head, sizeof head);
}

}  // namespace varnel
