#include "install/version_check.h"

#include <windows.h>

#include <cstdlib>

#include "format/byte_order.h"
#include "install/messages.h"
#include "win/install_state.h"
#include "win/memory.h"

namespace varnel {

enum : int { QuestionBufferSize = 2048 };
enum : UINT { StyleNewerQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, StyleLanguageQuestion = MB_YESNO | MB_ICONQUESTION };

static bool AskedYes(char* buffer, int message, UINT style) {
    // wsprintfA writes at most 1024 characters: the 2048-byte buffer always holds the question.
    wsprintfA(buffer, GetListString(ListMessages, message), g_state.destinationPath);
    return ShowMessage(buffer, style) == IDYES;
}

// The tests on a version resource that was read; 1 = install, 0 = keep.
static int CompareWithResource(const FileEntry* entry, void* block, char* question) {
    const uint8_t flags = EntryByte(entry, EntryFlagsOffset);
    const uint8_t* version = EntryVersionBlock(entry);
    if (!version) return 1;
    const uint32_t wantMS = ReadU32(version + VersionMSOffset);
    const uint32_t wantLS = ReadU32(version + VersionLSOffset);
    const uint32_t language = ReadU32(version + VersionLanguageOffset);

    void* value = nullptr;
    UINT size = 0;
    if ((flags & EntryCheckVersion) && VerQueryValueA(block, "\\", &value, &size) && value &&
        size >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(value);
        const bool newer = info->dwFileVersionMS > wantMS ||
                           (info->dwFileVersionMS == wantMS && info->dwFileVersionLS > wantLS);
        if (newer) {
            if (!GetListString(ListMessages, MessageNewerFile)[0]) return 0;  // no text: keep it silently
            if (!AskedYes(question, MessageNewerFile, StyleNewerQuestion)) return 0;
        }
    }
    if ((flags & EntryCheckLanguage) && VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &size) &&
        value && size >= 2) {
        const uint32_t existing = *static_cast<const WORD*>(value);
        if (existing != language && !AskedYes(question, MessageOtherLanguage, StyleLanguageQuestion)) return 0;
    }
    return 1;
}

int CheckFileVersion(const FileEntry* entry) {
    char* question = nullptr;
    if (!AllocTextBuffer(QuestionBufferSize, &question)) return 1;
    int result = 1;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(g_state.destinationPath, &handle);
    if (size) {
        void* block = std::malloc(size);
        if (block) {
            if (GetFileVersionInfoA(g_state.destinationPath, handle, size, block))
                result = CompareWithResource(entry, block, question);
            std::free(block);
        }
    }
    FreeBuffer(&question);
    return result;
}

}  // namespace varnel
