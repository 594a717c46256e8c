/*
 * Gives the Windows tests scratch directories, whole-file reads and writes, repeatable noise and
 * recorded message boxes. EngineTest::SetUp hooks RecordingMessageBox into the engine, which
 * stores a box in g_boxes and then takes the reply from g_answer or from fixed defaults. SetUp
 * also clears both globals, so a test sets its script after it has run.
 */
#include "tests/windows/test_support.h"

#include "data/hooks.h"
#include "data/install_state.h"

namespace vtest {

static void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = dir + "\\" + name;
            // DeleteFileA refuses read-only files, so the attributes are cleared first.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(h, &found));
        // An open search handle keeps the directory in use, so it is closed before
        // RemoveDirectoryA.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

TempDir::TempDir() {
    static int counter = 0;
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char name[64];
    // The counter separates directories made by one process within the same clock tick.
    wsprintfA(name, "vrn%lu_%lu_%d", GetCurrentProcessId(), GetTickCount(), ++counter);
    path_ = std::string(base) + name;
    CreateDirectoryA(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    ASSERT_EQ(n, bytes.size());
}

Bytes ReadBytes(const std::string& path) {
    Bytes out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    out.resize(GetFileSize(h, nullptr));
    DWORD n = 0;
    if (!out.empty()) ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
    CloseHandle(h);
    // Trims to what was really read; a file that cannot be opened also comes back empty, so
    // callers cannot tell the two apart.
    out.resize(n);
    return out;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Bytes RandomBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    // The + 1 keeps seed 0 from starting xorshift at zero, where it would stay. Seed 0 gives x =
    // 1, then 8193, 8193 and 270369 (0x42021), so the first byte is 0x21.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<uint8_t>(x);
    }
    return b;
}

std::vector<Box> g_boxes;
std::function<int(size_t, const Box&)> g_answer;

int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    g_boxes.push_back({owner, text ? text : "", caption ? caption : "", style});
    const Box& box = g_boxes.back();
    // From the 51st box on the script is no longer asked, so a script that keeps retrying cannot
    // hang the run.
    if (g_boxes.size() > 50) {
        ADD_FAILURE() << "message boxes do not stop";
        return style == (MB_YESNO | MB_ICONQUESTION) ? IDYES : IDCANCEL;
    }
    if (g_answer) return g_answer(g_boxes.size() - 1, box);
    return style == (MB_YESNO | MB_ICONQUESTION) ? IDYES : IDCANCEL;
}

void EngineTest::SetUp() {
    varnel::ResetInstallState();
    varnel::RestorePlatformHooks();
    // Has to follow RestorePlatformHooks, which would put the real message box back.
    varnel::g_hooks.messageBox = RecordingMessageBox;
    g_boxes.clear();
    g_answer = nullptr;
}

void EngineTest::TearDown() {
    if (varnel::g_state.dataFile != INVALID_HANDLE_VALUE) CloseHandle(varnel::g_state.dataFile);
    varnel::ResetInstallState();  // the lists set here are owned by the test, not freed
    varnel::RestorePlatformHooks();
}

void EngineTest::SetMessages(const std::vector<std::string>& texts) {
    // g_state gets only a pointer, so the member keeps the bytes alive for the test.
    messages_ = varnel::MakeStringList(texts);
    varnel::g_state.stringLists[6] = messages_.data();
}

}  // namespace vtest
