// Path edits, directories, disk queries, buffers and replacement at restart.
#include <cstring>
#include <string>

#include "tests/windows/engine_fixture.h"
#include "win/directories.h"
#include "win/disk_space.h"
#include "win/hooks.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"

using namespace varnel;
using namespace vtest;

namespace {

// A path buffer with a guard behind it, to see that no edit writes past its 260 bytes.
struct GuardedPath {
    char path[PathCapacity];
    char guard[16];
    // The copy is unchecked, so s may hold at most PathCapacity - 1 characters. The guard is
    // filled first; a longer string would already damage it here.
    explicit GuardedPath(const std::string& s) {
        std::memset(guard, 0x5A, sizeof guard);
        std::strcpy(path, s.c_str());
    }
    // Char arrays need no padding, so guard starts right behind path and the first byte written
    // too far shows up here.
    bool GuardIntact() const {
        for (char c : guard)
            if (c != 0x5A) return false;
        return true;
    }
};

// The rows fix the edge rules. A backslash is added only where none ends the path, and removal
// takes a single one but spares that of a drive root. Only a dot in the last name starts an
// extension: "C:\v1.2\setup" gets ".D01" appended, while "a.b.c" loses just ".c".
TEST(PathEdit, BackslashesAndExtensions) {
    struct Case {
        const char* input;
        const char* added;
        const char* removed;
        const char* volume;  // with ".D01"
        const char* joined;  // with the part "f"
    } cases[] = {
        {"C:\\Product", "C:\\Product\\", "C:\\Product", "C:\\Product.D01", "C:\\Product\\f"},
        {"C:\\Product\\", "C:\\Product\\", "C:\\Product", "C:\\Product\\.D01", "C:\\Product\\f"},
        {"C:\\Product\\\\", "C:\\Product\\\\", "C:\\Product\\", "C:\\Product\\\\.D01", "C:\\Product\\\\f"},
        {"A:\\SETUP.EXE", "A:\\SETUP.EXE\\", "A:\\SETUP.EXE", "A:\\SETUP.D01", "A:\\SETUP.EXE\\f"},
        {"C:\\v1.2\\setup", "C:\\v1.2\\setup\\", "C:\\v1.2\\setup", "C:\\v1.2\\setup.D01", "C:\\v1.2\\setup\\f"},
        {"C:\\x\\a.b.c", "C:\\x\\a.b.c\\", "C:\\x\\a.b.c", "C:\\x\\a.b.D01", "C:\\x\\a.b.c\\f"},
        {"C:\\", "C:\\", "C:\\", "C:\\.D01", "C:\\f"},
        {"", "", "", ".D01", "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Each edit works in place, so each gets its own copy of the input and none sees another's
        // result.
        GuardedPath a(c.input), r(c.input), v(c.input), j(c.input);
        EXPECT_TRUE(AddBackslash(a.path));
        EXPECT_STREQ(a.path, c.added);
        RemoveBackslash(r.path);
        EXPECT_STREQ(r.path, c.removed);
        EXPECT_TRUE(ReplaceExtension(v.path, ".D01"));
        EXPECT_STREQ(v.path, c.volume);
        EXPECT_TRUE(AppendPathPart(j.path, "f"));
        EXPECT_STREQ(j.path, c.joined);
    }
}

TEST(PathEdit, ResultsThatDoNotFitAreRefusedAndLeaveThePath) {
    std::string full(PathCapacity - 1, 'a');      // the longest that fits the buffer
    std::string dotted = "C:\\" + std::string(PathCapacity - 8, 'n') + ".EX";  // dot 5 before the end
    // dotted has 255 characters before its dot. ".D100" would make 260 and leave no byte for the
    // NUL, while ".D10" makes 259, the longest path that fits.
    GuardedPath a(full), e(dotted), b(dotted), p(full);
    EXPECT_FALSE(AddBackslash(a.path));
    EXPECT_EQ(a.path, full);
    EXPECT_FALSE(ReplaceExtension(e.path, ".D100"));  // no room for the NUL
    EXPECT_EQ(e.path, dotted);
    EXPECT_TRUE(ReplaceExtension(b.path, ".D10"));
    EXPECT_EQ(std::strlen(b.path), PathCapacity - 1);
    EXPECT_FALSE(AppendToPath(p.path, "x"));
    // Room for the backslash but not for the part: neither goes in.
    std::string almost(PathCapacity - 3, 'a');
    // almost has 257 characters. A backslash and "ab" make 260, one too many with the NUL; a
    // backslash and "b" make 259 and fit. The refused call must not leave a lone backslash behind.
    GuardedPath j(almost), k(almost);
    EXPECT_FALSE(AppendPathPart(j.path, "ab"));
    EXPECT_EQ(j.path, almost);
    EXPECT_TRUE(AppendPathPart(k.path, "b"));
    EXPECT_EQ(k.path, almost + "\\b");
    // Checked after accepted and refused edits alike: a refusal must not have written past the
    // buffer before giving up.
    for (const GuardedPath* g : {&a, &e, &b, &p, &j, &k}) EXPECT_TRUE(g->GuardIntact());
    char small[PathCapacity];
    // 260 characters would fill the buffer without room for the NUL, so SetPath has to refuse
    // them.
    EXPECT_FALSE(SetPath(small, std::string(PathCapacity, 'x').c_str()));
}

// A share's root is server and share together, so a server name alone has none, and neither has a
// relative path.
TEST(PathEdit, DriveRoots) {
    struct Case {
        const char* path;
        const char* root;  // "" = none
    } cases[] = {
        {"C:\\Program Files\\Product", "C:\\"},
        {"d:", "d:\\"},
        {"\\\\server\\share\\dir\\x", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server", ""},
        {"relative\\dir", ""},
    };
    for (const Case& c : cases) {
        char root[PathCapacity];
        EXPECT_EQ(DriveRoot(c.path, root), c.root[0] != 0) << c.path;
        // The buffer starts uninitialized and is read after a refusal too, so DriveRoot must leave
        // an empty string there when it returns false.
        EXPECT_STREQ(root, c.root) << c.path;
    }
}

// The trailing backslash decides what is created: without it the last name counts as a file and is
// left out, with it the last name is a directory as well.
TEST(Directories, CreatesEveryLevelButTheLastName) {
    ScratchFolder dir;
    std::string file = dir / "one\\two\\file.txt";
    CreateDirectoryPath(file.c_str());
    // EnterDirectory returns 0 on success, so entering the folder also proves that both levels
    // were made.
    EXPECT_EQ(EnterDirectory((dir / "one\\two").c_str()), 0);
    EXPECT_FALSE(Exists(file));

    std::string open = dir / "three\\four\\";
    CreateDirectoryPath(open.c_str());
    EXPECT_EQ(EnterDirectory(open.c_str()), 0);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    EXPECT_STREQ(cwd, (dir / "three\\four").c_str());
    CreateDirectoryPath(open.c_str());  // existing: nothing changes
    EXPECT_NE(EnterDirectory((dir / "none").c_str()), 0);
    SetCurrentDirectoryA("C:\\");  // let the scratch directory go
}

// The hook is a plain function with no context argument, so the answer to give and the root it was
// asked for travel through the two globals below.
struct DiskAnswer {
    BOOL ok;
    DWORD sectors, bytes, freeClusters;
};
DiskAnswer diskAnswer;
std::string diskRoot;
BOOL WINAPI FakeDiskFreeSpace(LPCSTR root, LPDWORD sectors, LPDWORD bytes, LPDWORD freeClusters, LPDWORD total) {
    // A null root is recorded as text, since building a std::string from a null pointer is
    // undefined; the root comparison then fails readably.
    diskRoot = root ? root : "(null)";
    *sectors = diskAnswer.sectors;
    *bytes = diskAnswer.bytes;
    *freeClusters = diskAnswer.freeClusters;
    *total = diskAnswer.freeClusters;
    return diskAnswer.ok;
}

// In the first row 8 sectors of 512 bytes make 4 KB clusters, and 1000 of them 4000 KB. Free space
// rounds down: 7 clusters of 512 bytes are 3584 bytes, or 3 KB. The cluster size rounds up to a
// power of two. A total too big for 64 bits stops one below FreeSpaceUnknown, so a huge drive is
// not taken for a failed query.
TEST(DiskSpace, ComputedWithoutWrappingAndFromTheRoot) {
    struct Case {
        const char* path;
        DiskAnswer answer;
        const char* root;
        uint64_t freeKB;
        uint32_t clusterKB;
    } cases[] = {
        {"C:\\new\\dir", {TRUE, 8, 512, 1000}, "C:\\", 4000, 4},
        {"\\\\srv\\apps\\x", {TRUE, 64, 512, 3}, "\\\\srv\\apps\\", 96, 32},
        // 2^31 clusters of 64 KB: 2^37 KB (128 TB), far beyond 32 bits.
        {"D:\\", {TRUE, 128, 512, 0x80000000u}, "D:\\", uint64_t{1} << 37, 64},
        {"E:\\", {TRUE, 2, 512, 0xFFFFFFFEu}, "E:\\", 0xFFFFFFFEu, 1},
        // The largest answer: 2^32 - 1 clusters of 2^32 - 1 sectors of 2^32 - 1 bytes.
        {"I:\\", {TRUE, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, "I:\\", FreeSpaceUnknown - 1, 0x80000000u},
        {"F:\\", {TRUE, 1, 512, 7}, "F:\\", 3, 1},  // half-KB clusters count as 1 KB
        {"G:\\", {TRUE, 3, 512, 2}, "G:\\", 3, 2},  // 1.5 KB: the power of two that holds it
        {"H:\\", {FALSE, 0, 0, 0}, "H:\\", FreeSpaceUnknown, ClusterSizeUnknownKB},
    };
    HookOverride drive(g_hooks.getDiskFreeSpace, FakeDiskFreeSpace);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        diskAnswer = c.answer;
        EXPECT_EQ(GetFreeSpaceKB(c.path), c.freeKB);
        // Checked before GetClusterSizeKB, which asks the hook again and would overwrite the
        // recorded root.
        EXPECT_EQ(diskRoot, c.root);
        EXPECT_EQ(GetClusterSizeKB(c.path), c.clusterKB);
    }
}

// Two missing levels must not matter, because the question goes to the drive's root.
TEST(DiskSpace, RealDriveOfADirectoryThatDoesNotExistYet) {
    ScratchFolder dir;
    uint64_t kb = GetFreeSpaceKB((dir / "not\\yet").c_str());
    EXPECT_NE(kb, FreeSpaceUnknown);
    EXPECT_GT(kb, 0u);
    uint32_t cluster = GetClusterSizeKB((dir / "not\\yet").c_str());
    // Needed beside the next check, which 0 would pass too.
    EXPECT_GE(cluster, 1u);
    // Clearing the lowest set bit leaves 0 only for a power of two: 4 & 3 is 0, but 6 & 5 is 4.
    EXPECT_EQ(cluster & (cluster - 1), 0u);
}

TEST(Memory, FreeBufferReleasesOnceAndClears) {
    char* text = nullptr;
    ASSERT_TRUE(AllocTextBuffer(1024, &text));
    EXPECT_EQ(text[0], 0);
    // FreeBuffer takes the pointer's address so that it can null it, which is what makes the
    // second call find nothing to release.
    FreeBuffer(&text);
    EXPECT_EQ(text, nullptr);
    FreeBuffer(&text);  // harmless
    uint8_t* none = nullptr;
    FreeBuffer(&none);
    // A size 16 bytes short of 4 GB has to be refused, with the pointer left null for callers that
    // free it regardless.
    EXPECT_FALSE(AllocBuffer(0xFFFFFFF0u, &none));
    EXPECT_EQ(none, nullptr);
}

TEST(ReplaceAtRestart, Windows95EntryUsesShortNames) {
    ScratchFolder dir;
    // Both names are long and contain spaces, so their short forms must differ from them.
    std::string target = dir / "Long Target Name.dll", source = dir / "Long Source Name.$$A";
    WriteBytes(target, {1});
    WriteBytes(source, {2});
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string ini = std::string(windows) + "\\WININIT.INI";
    // The test edits the real WININIT.INI of the Windows folder, so its content is kept before the
    // first write. Whether it existed is kept apart, as that decides between writing it back and
    // deleting it.
    Bytes before = ReadBytes(ini);
    bool existed = Exists(ini);

    WriteWininitRename(target.c_str(), source.c_str());
    char shortTarget[MAX_PATH], shortSource[MAX_PATH], value[MAX_PATH] = {};
    // GetShortPathNameA only answers for files that exist, which is why both were written above.
    GetShortPathNameA(target.c_str(), shortTarget, MAX_PATH);
    GetShortPathNameA(source.c_str(), shortSource, MAX_PATH);
    // In the Rename section the key is the name to end up with and the value is the file that
    // takes it.
    GetPrivateProfileStringA("Rename", shortTarget, "", value, MAX_PATH, ini.c_str());
    EXPECT_STREQ(value, shortSource);
    EXPECT_EQ(std::string(shortTarget).find(' '), std::string::npos);
    // Taken back, the entry is gone.
    EXPECT_TRUE(WithdrawRestartReplace(target.c_str(), source.c_str(), true));
    // The default "gone" comes back only when the key is missing; a key left with an empty value
    // would give an empty string.
    GetPrivateProfileStringA("Rename", shortTarget, "gone", value, MAX_PATH, ini.c_str());
    EXPECT_STREQ(value, "gone");

    // The checks above are EXPECTs, which do not leave the test, so a failed one still gets here
    // and the file is put back.
    if (existed)
        WriteBytes(ini, before);
    else
        DeleteFileA(ini.c_str());
}

}  // namespace
