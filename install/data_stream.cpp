// The data file: the start of the extraction and the continuation of the data stream in volume
// files (data_stream.h).
#include <cstring>

#include "format/decompressor.h"
#include "install/data_stream.h"
#include "install/front_end.h"
#include "install/messages.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"

namespace varnel {

HANDLE OpenDataFile(const char* path, int volume) {
    const WCHAR* own = g_state.dataFileWide;
    if (!own[0]) return FileOpen(path, OpenRead);
    WCHAR name[PathUnits + 1];
    lstrcpyW(name, own);
    if (volume) {
        // As ReplaceExtension does: from the last dot of the file's own name on.
        WCHAR* const end = name + lstrlenW(name);
        WCHAR* cut = end;
        for (WCHAR* p = name; p < end; ++p)
            if (*p == L'.') cut = p;
            else if (*p == L'\\') cut = end;
        WCHAR extension[16];
        if (static_cast<size_t>(cut - name + wsprintfW(extension, L".D%2.2d", volume)) > PathUnits)
            return INVALID_HANDLE_VALUE;
        lstrcpyW(cut, extension);
    }
    return CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

int BeginExtraction() {
    InstallState& s = g_state;
    SetPath(s.volumePath, s.dataFilePath);  // both are PathCapacity buffers: always fits
    s.installError = ErrorNone;
    s.currentIndex = -1;
    s.volumeNumber = 0;
    s.nextFile = s.fileList;
    DiscardReadAhead(s.decoderMemory);
    s.dataFile = OpenDataFile(s.volumePath, 0);
    if (s.dataFile == INVALID_HANDLE_VALUE) {
        s.installError = ErrorOpenFailed;
        SetErrorFileName(s.volumePath);
        return 0;
    }
    // The setup file's own part of the stream is counted like every volume's: whatever follows
    // it (a signature appended after the build) is not stream data.
    s.volumeSize = 0;
    if (FileSeekSet(s.dataFile, s.fileDataOffset) != s.fileDataOffset || FileReadExact(s.dataFile, &s.volumeSize, 4) != FileOk)
        s.volumeSize = 0;
    s.volumeLeft = s.volumeSize;
    s.extracting = 1;
    return 1;
}

static void CloseDataFile() {
    if (g_state.dataFile != INVALID_HANDLE_VALUE) FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
}

// Opens volumePath and reads its u32; false (file closed) when it is missing or too short.
static bool OpenVolume() {
    InstallState& s = g_state;
    s.dataFile = OpenDataFile(s.volumePath, s.volumeNumber);
    if (s.dataFile == INVALID_HANDLE_VALUE) return false;
    s.volumeSize = 0;
    if (FileReadExact(s.dataFile, &s.volumeSize, 4) == FileOk) {
        s.volumeLeft = s.volumeSize;
        return true;
    }
    s.volumeSize = 0;
    CloseDataFile();
    return false;
}

HANDLE NextVolume() {
    InstallState& s = g_state;
    CloseDataFile();

    uint32_t resume = 0;
    bool pathUsable = true;
    if (s.volumeLeft != 0) {
        resume = s.volumeSize - s.volumeLeft;
    } else {
        ++s.volumeNumber;
        char extension[16];
        wsprintfA(extension, ".D%2.2d", s.volumeNumber);
        // A name that cannot take the extension names no file: the user is asked for the disk
        // and can cancel, as for any volume that cannot be opened.
        pathUsable = ReplaceExtension(s.volumePath, extension);
    }

    while (!(pathUsable && OpenVolume())) {
        // wsprintfA stops at 1024 characters; the prompt itself is cut to 199, and the line that
        // names the file looked for (its whole path) to 399 more.
        char text[1100], prompt[600];
        wsprintfA(text, GetListString(ListMessages, MessageInsertDisk), s.volumeNumber + 1);
        lstrcpynA(prompt, text, 200);
        const char* where = GetListString(ListMessages, MessageVolumeLookedFor);
        if (pathUsable && std::strstr(where, "%s")) {
            wsprintfA(text, where, s.volumePath);
            char* end = prompt + lstrlenA(prompt);
            end[0] = end[1] = '\n';
            lstrcpynA(end + 2, text, 400);
        }
        if (ShowMessage(prompt, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) continue;
        if (ShowMessage(GetListString(ListMessages, MessageConfirmCancel), MB_YESNO | MB_ICONQUESTION) != IDYES) continue;
        if (g_frontEnd.cancelRun) g_frontEnd.cancelRun();
        s.installError = ErrorCancelled;
        s.viewEntry = s.runEntry = s.actionEntry = nullptr;
        return INVALID_HANDLE_VALUE;
    }

    // SetFilePointer moves past the end of a file without complaint, so the length tells whether
    // the resume position still lies inside the volume.
    if (resume != 0 && (FileSeekCurrent(s.dataFile, static_cast<int32_t>(resume)) != resume + 4 ||
                        FileLength(s.dataFile) < resume + 4)) {
        CloseDataFile();
        s.volumeSize = s.volumeLeft = 0;
    }
    return s.dataFile;
}

}  // namespace varnel
