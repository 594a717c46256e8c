// File primitives, stored blocks and the file checksum over real files.
#include <cstring>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/lzma_packer.h"
#include "tests/windows/engine_fixture.h"
#include "win/checksum_file.h"
#include "win/file_io.h"
#include "win/memory.h"

using namespace varnel;
using namespace vtest;

namespace {

// The checks share one handle, and most rely on the position the one before left. The seek to 100
// must survive FileLength, then -40 gives 60, and one byte before the end of 1000 gives 999.
TEST(FilePrimitives, LengthLeavesThePositionAndModesTruncateOrNot) {
    ScratchFolder dir;
    std::string path = dir / "f.bin";
    WriteBytes(path, RandomBytes(1000, 4));

    HANDLE h = FileOpen(path.c_str(), OpenRead);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileSeekSet(h, 100), 100u);
    EXPECT_EQ(FileLength(h), 1000u);
    EXPECT_EQ(FileTell(h), 100u);
    EXPECT_EQ(FileSeekCurrent(h, -40), 60u);
    EXPECT_EQ(FileSeekEnd(h, -1), 999u);
    uint8_t buf[4];
    // Only the byte at 999 is left, so FileRead reports a short count instead of failing. That
    // read moves to 1000, which is what makes the exact read on the next line fail.
    EXPECT_EQ(FileRead(h, buf, 4), 1u);
    EXPECT_EQ(FileReadExact(h, buf, 1), FileReadFailed);  // at the end
    EXPECT_EQ(FileWrite(h, "x", 1), FileWriteFailed);    // opened for reading
    // Mode 0 shares reading, so the file can be opened again to read but not to write.
    HANDLE again = FileOpen(path.c_str(), OpenRead);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    FileClose(again);
    // This must come while h is still open: its sharing mode is what refuses the writer. The same
    // call succeeds once h is closed.
    EXPECT_EQ(FileOpen(path.c_str(), OpenWrite), INVALID_HANDLE_VALUE);
    FileClose(h);

    h = FileOpen(path.c_str(), OpenWrite);  // writes in place, keeps the length
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileWrite(h, "abc", 3), FileOk);
    FileClose(h);
    Bytes now = ReadBytes(path);
    ASSERT_EQ(now.size(), 1000u);
    EXPECT_EQ(std::memcmp(now.data(), "abc", 3), 0);

    // The path still holds 1000 bytes here, so a length of 0 shows that creating over an existing
    // file empties it.
    h = FileCreate(path.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileLength(h), 0u);
    FileClose(h);
    EXPECT_EQ(FileOpen((dir / "none").c_str(), OpenRead), INVALID_HANDLE_VALUE);
}

// One handle goes through both renames: the refusal must leave it open and usable, because the
// second rename and the second write go through it too.
TEST(FilePrimitives, CreateNewNeverTruncatesAndRenameOpenNeverReplaces) {
    ScratchFolder dir;
    std::string temp = dir / "f.$$A", taken = dir / "taken.txt", free = dir / "free.txt";
    auto text = [](const std::string& path) {
        Bytes b = ReadBytes(path);
        return std::string(b.begin(), b.end());
    };
    WriteBytes(taken, Bytes{'k', 'e', 'p', 't'});
    EXPECT_EQ(FileCreateNew(taken.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(text(taken), "kept");

    HANDLE h = FileCreateNew(temp.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FileWrite(h, "new", 3), FileOk);
    EXPECT_FALSE(FileRenameOpen(h, taken.c_str()));  // a file that is there stays
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
    EXPECT_TRUE(FileRenameOpen(h, free.c_str()));
    // The position stays behind the first three bytes across the rename, so "new" and "er" join to
    // "newer".
    EXPECT_EQ(FileWrite(h, "er", 2), FileOk);  // still the same open file, under its new name
    FileClose(h);
    EXPECT_EQ(text(taken), "kept");
    EXPECT_EQ(text(free), "newer");
    EXPECT_FALSE(Exists(temp));
}

TEST(ChecksumFile, MatchesTheChecksumOfTheWholeContent) {
    ScratchFolder dir;
    // Besides empty and tiny files, the sizes lie exactly at 16384 and one past it; 50001 is three
    // times 16384 plus 849, so a long file ends in a partial piece.
    for (size_t size : {0u, 3u, 16384u, 16385u, 50001u}) {
        SCOPED_TRACE(size);
        Bytes content = RandomBytes(size, static_cast<uint32_t>(size));
        WriteBytes(dir / "c", content);
        HANDLE h = FileOpen((dir / "c").c_str(), OpenRead);
        EXPECT_EQ(ChecksumFile(h), ChecksumBlock(content.data(), static_cast<uint32_t>(size), 0));
        FileClose(h);
    }
}

}  // namespace
