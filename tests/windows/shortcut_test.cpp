// Shell links written through the shell-link object and read back through IShellLinkA::Load.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "format/uninstall_log.h"
#include "install/shortcuts.h"
#include "install_fixture.h"
#include "win/file_io.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

// Makes shell links through the shortcut functions and checks them by loading the .lnk files back
// over COM. The fixture starts COM and writes a small target program first, since ReadLink and the
// link creation both depend on it. The group tests write into the user's real Start-menu folders,
// so teardown has to clear these as well as the scratch directory. They also compare the bytes
// that the shortcut functions add to an open log, because the log has to name the folders and
// links that were made.
struct Link {
    bool loaded = false;
    std::string path, arguments, workingDirectory;
    int iconIndex = -1;
};

// Yields `loaded` as false when creating the object, getting its file interface or loading the
// file fails, so callers assert it before they look at the other fields. COM must already be
// initialised on this thread.
Link ReadLink(const std::string& file) {
    Link link;
    IShellLinkA* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&shell))))
        return link;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
        if (SUCCEEDED(persist->Load(wide, STGM_READ))) {
            char text[MAX_PATH] = {};
            // The raw form is the path as the link stores it, with no environment variables
            // expanded, so it can be compared with the target directly.
            shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
            link.path = text;
            // Emptied before each getter, so that one which writes nothing yields an empty text
            // and not the previous field's value.
            text[0] = 0;
            shell->GetArguments(text, MAX_PATH);
            link.arguments = text;
            text[0] = 0;
            shell->GetWorkingDirectory(text, MAX_PATH);
            link.workingDirectory = text;
            text[0] = 0;
            shell->GetIconLocation(text, MAX_PATH, &link.iconIndex);
            link.loaded = true;
        }
        persist->Release();
    }
    shell->Release();
    return link;
}

// The buffer starts zeroed, so a folder the shell cannot name comes back as an empty string. FALSE
// asks the shell not to create it.
std::string Folder(int csidl) {
    char path[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE);
    return path;
}

struct Shortcuts : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        CoInitialize(nullptr);
        target = scratch / "bin\\tool.exe";
        CreateDirectoryA((scratch / "bin").c_str(), nullptr);
        WriteBytes(target, "MZ");
    }
    void TearDown() override {
        // The folder test leaves the last Start-menu folder current, and a current directory
        // cannot be removed.
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        SetCurrentDirectoryA(temp);
        // Wine hands every new Start-menu link to its menu builder, which may still hold it open
        // for a moment: the folder goes once the link is really gone.
        for (int programs : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
            const std::string group = Folder(programs) + "\\Varnel Tests";
            for (int tries = 0; tries < 30 && Exists(group); ++tries) {
                RemoveTree(group);
                if (Exists(group)) Sleep(100);
            }
        }
        DeleteFileA((Folder(CSIDL_STARTMENU) + "\\Varnel Start.lnk").c_str());
        DeleteFileA((Folder(CSIDL_COMMON_STARTMENU) + "\\Varnel Start.lnk").c_str());
        CoUninitialize();
    }
    ScratchFolder scratch;
    std::string target;
};

TEST_F(Shortcuts, LinkReadsBackWithPathArgumentsAndWorkingDirectory) {
    const std::string file = scratch / "tool.lnk";
    ASSERT_EQ(CreateShortcut(target.c_str(), file.c_str(), "/quiet --x", 0), S_OK);
    Link link = ReadLink(file);
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.path, target);
    EXPECT_EQ(link.arguments, "/quiet --x");
    EXPECT_EQ(link.workingDirectory, scratch / "bin");
    EXPECT_EQ(link.iconIndex, 0);

    // No backslash in the target: no working directory; no arguments.
    const std::string bare = scratch / "bare.lnk";
    ASSERT_EQ(CreateShortcut("notepad.exe", bare.c_str(), "", 0), S_OK);
    link = ReadLink(bare);
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.workingDirectory, "");
    EXPECT_EQ(link.arguments, "");
}

// An installation for all users puts its shortcuts where every user sees them, one for the user
// alone into the user's own Start menu; never both.
TEST_F(Shortcuts, GroupFoldersAreChosenByScopeCreatedAndLogged) {
    const struct {
        uint8_t perUser;
        int startMenu, programs, otherPrograms;
    } scopes[] = {{0, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS},
                  {1, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}};
    for (const auto& scope : scopes) {
        SCOPED_TRACE(scope.perUser);
        g_state.perUser = scope.perUser;
        const std::string log = scratch / "log.bin";
        WriteBytes(log, "");
        HANDLE h = FileOpen(log.c_str(), OpenReadWrite);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(PlaceGroupShortcut(target.c_str(), "#START menu#", "Varnel Start", "", 0, h), 1);
        // A name of each scope's own: Wine's menu builder may hold the other's folder a while.
        const std::string tool = scope.perUser ? "User Tool" : "All Tool";
        EXPECT_EQ(PlaceGroupShortcut(target.c_str(), "Varnel Tests\\Tools\\Extra\\", tool.c_str(), "-a", 0, h), 1);
        FileClose(h);

        EXPECT_TRUE(ReadLink(Folder(scope.startMenu) + "\\Varnel Start.lnk").loaded);
        const std::string extra = Folder(scope.programs) + "\\Varnel Tests\\Tools\\Extra";
        Link link = ReadLink(extra + "\\" + tool + ".lnk");
        ASSERT_TRUE(link.loaded);
        EXPECT_EQ(link.arguments, "-a");
        EXPECT_FALSE(Exists(Folder(scope.otherPrograms) + "\\Varnel Tests\\Tools\\Extra\\" + tool + ".lnk"));
        auto str = [](const std::string& s) { return std::string{char(s.size()), char(s.size() >> 8)} + s; };
        EXPECT_EQ(ReadText(log), str(Folder(scope.startMenu)) + str("Varnel Start.lnk") + str(extra) + str(tool + ".lnk"));

        // Without a log nothing is written, but the shortcut is made.
        EXPECT_EQ(PlaceGroupShortcut(target.c_str(), "Varnel Tests", "Unlogged", nullptr, 0, INVALID_HANDLE_VALUE), 0);
        EXPECT_TRUE(Exists(Folder(scope.programs) + "\\Varnel Tests\\Unlogged.lnk"));
        TearDown();
        SetUp();
    }
}

TEST_F(Shortcuts, GroupShortcutRecordOfTheFileList) {
    TestFile tool, plain;
    tool.fields.strings[StringRelativeName] = "bin\\tool.exe";
    tool.fields.strings[StringGroupName] = "Varnel Tests";
    tool.fields.strings[StringShortcutName] = "Tool";
    tool.fields.strings[StringShortcutArguments] = "/run";
    plain.fields.strings[StringRelativeName] = "readme.txt";
    TestInstall install(scratch, {tool, plain}, scratch.path(), true);

    const std::string log = scratch / "log.bin";
    WriteBytes(log, "head");
    HANDLE h = FileOpen(log.c_str(), OpenReadWrite);
    FileSeekEnd(h, 0);
    CreateGroupShortcuts(h);
    EXPECT_EQ(FileTell(h), FileLength(h));
    FileClose(h);

    const std::string folder = Folder(CSIDL_COMMON_PROGRAMS) + "\\Varnel Tests";
    Link link = ReadLink(folder + "\\Tool.lnk");
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.path, target);
    EXPECT_EQ(link.arguments, "/run");
    const std::string bytes = ReadText(log);
    const uint32_t payload = 4 + 2 + static_cast<uint32_t>(folder.size()) + 2 + 8;
    std::string header("\x36\x12\0\0", 4);
    header.append(reinterpret_cast<const char*>(&payload), 4);
    header.append("\x01\0\0\0", 4);
    EXPECT_EQ(bytes.substr(0, 4 + 12), "head" + header);
    EXPECT_EQ(bytes.size(), 4 + 8 + payload);
}

}  // namespace
