#include "engine/place_file.h"

#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "data/checksum_file.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/restart_replace.h"
#include "ui/messages.h"

namespace varnel {

enum : int {
    AccessWrite = 2,
    MessageFileInUse = 22,
    PermitReadWrite = _S_IREAD | _S_IWRITE,  // 0x180
    PermitReadOnly = _S_IREAD,               // 0x100
    InUseQuestionSize = 1024,
};

bool SameAsEntry(const FileEntry* entry, const char* path) {
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return false;
    const uint32_t size = EntryU32(entry, EntryFileSizeOffset);
    bool same = FileLength(h) == size && ChecksumFile(h) == EntryU32(entry, EntryMaskedChecksumOffset);
    FileClose(h);
    return same;
}

int ResolveBlockedFile(FileEntry* entry, const char* tempPath) {
    InstallState& s = g_state;
    int answer = BlockedIgnore;
    switch (EntryByte(entry, EntryDestinationKindOffset)) {
        case KindWindowsDir:
        case KindSharedFile:
            // System files are held by running programs; only a restart frees them.
            ReplaceAtRestart(s.destinationPath, tempPath);
            s.restartNeeded = 1;
            SetEntryStatus(entry, StatusReplaced);
            return BlockedIgnore;
        case KindFontsDir:
            break;  // a font in use is the font the system shows: keep it
        default: {
            if (SameAsEntry(entry, s.destinationPath)) break;
            char* question = nullptr;
            if (!AllocTextBuffer(InUseQuestionSize, &question)) break;
            SetErrorFileName(s.destinationPath);
            FormatMessageText(question, MessageFileInUse);
            answer = ShowMessage(question, MB_ABORTRETRYIGNORE);
            FreeBuffer(&question);
            if (answer == BlockedRetry) return BlockedRetry;  // the temporary file is needed again
            break;
        }
    }
    std::remove(tempPath);
    if (answer == BlockedIgnore) SetEntryStatus(entry, StatusReplaced);
    return answer;
}

void PlaceFile(FileEntry* entry, const char* tempPath) {
    const char* destination = g_state.destinationPath;
    SetEntryStatus(entry, StatusBlocked);

    const int accessError = _access(destination, AccessWrite) != 0 ? errno : 0;
    if (accessError == EACCES) {
        // Read-only: lift the protection, replace, and protect the new file the same way.
        for (;;) {
            _chmod(destination, PermitReadWrite);
            if (std::remove(destination) == 0) break;
            if (ResolveBlockedFile(entry, tempPath) != BlockedRetry) return;
        }
        if (std::rename(tempPath, destination) != 0) return;  // the file is gone: stay Blocked
        _chmod(destination, PermitReadOnly);
        SetEntryStatus(entry, StatusReplaced);
        return;
    }

    // Nothing there: the delete would only fail (under Wine each file call is a server round
    // trip, and this one is made for every new file).
    bool existed = false;
    while (accessError != ENOENT) {
        existed = std::remove(destination) == 0;
        if (existed || errno != EACCES) break;
        if (ResolveBlockedFile(entry, tempPath) != BlockedRetry) return;
    }
    if (std::rename(tempPath, destination) != 0) return;  // stay Blocked: nothing is in place
    SetEntryStatus(entry, existed ? StatusReplaced : StatusCreated);
}

}  // namespace varnel
