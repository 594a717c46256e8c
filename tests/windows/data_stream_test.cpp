// The data stream under real files: a setup file whose stream runs on into volumes, the disk
// prompt, cancellation, damaged volumes and damaged packed data.
#include <cstring>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/decompressor.h"
#include "format/signature.h"
#include "install/data_stream.h"
#include "tests/windows/engine_fixture.h"
#include "win/checksum_file.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "wizard/wizard.h"
#include "wizard/wizard_state.h"

using namespace varnel;
using namespace vtest;

namespace {

class DataStreamTest : public EngineTest {
protected:
    ScratchFolder dir;
    // A cancel at the disk prompt reaches the front end: the wizard's ends its page.
    HookOverride<void (*)()> cancelRun{g_frontEnd.cancelRun, WizardFrontEnd.cancelRun};
    std::vector<Bytes> contents;
    std::vector<uint32_t> packedSizes;
    std::vector<Bytes> files;  // SETUP.EXE, SETUP.D01, ...

    void SetUp() override {
        EngineTest::SetUp();
        std::vector<std::string> texts(MessageVolumeLookedFor + 1);
        texts[MessageTitle] = "Varnel Test";
        texts[MessageConfirmCancel] = "Cancel the installation?";
        texts[MessageInsertDisk] = "Please insert disk %d.";
        texts[MessageVolumeLookedFor] = "Looking for %s.";
        SetMessages(texts);
    }

    // Number 0 is the setup file itself; from 1 on the number is padded to two digits, so 1 gives
    // SETUP.D01.
    std::string Volume(int n) const {
        if (n == 0) return dir / "SETUP.EXE";
        char name[16];
        wsprintfA(name, "SETUP.D%02d", n);
        return dir / name;
    }

    // Lays the contents out as one packed stream. With `volumeData` not 0 the volume size is
    // chosen so that the setup file carries exactly `volumeData` stream bytes.
    void Build(std::vector<Bytes> c, uint32_t volumeData) {
        contents = std::move(c);
        // 600 filler bytes play the program image. Offset 101 is not aligned for the record, so it
        // is copied in with memcpy instead of being written through a pointer.
        Bytes image(600, 0x90);
        DataLocationRecord rec = {SignatureMagic, DataLocationId, 0, {0}, ModeOrdinary, 0};
        std::memcpy(image.data() + 101, &rec, sizeof rec);
        Bytes stream;
        for (const Bytes& b : contents) {
            // Contents are packed separately and joined without gaps, so one file's packed bytes
            // begin where the previous file's end. packedSizes is appended to and not cleared, so
            // call Build once per test.
            Bytes p = DeflateRaw(b.data(), b.size());
            packedSizes.push_back(static_cast<uint32_t>(p.size()));
            stream.insert(stream.end(), p.begin(), p.end());
        }
        InstallDataFields fields;
        // The first layout has no volume size and serves to measure what surrounds the stream. If
        // it came to 1000 bytes with a 400 byte stream, fixed would be 600, and a volumeData of
        // 300 would ask for volumes of 900 bytes.
        uint32_t fixed = static_cast<uint32_t>(LayOutSetup(image, fields, stream)[0].size() - stream.size());
        files = LayOutSetup(image, fields, stream, volumeData ? fixed + volumeData : 0);
        for (size_t i = 0; i < files.size(); ++i) WriteBytes(Volume(static_cast<int>(i)), files[i]);
        std::strcpy(g_state.dataFilePath, Volume(0).c_str());
        // The stream offset is read back from the finished file, 12 bytes behind the 600 byte
        // image, so it matches what the layout wrote.
        g_state.fileDataOffset = ReadU32(files[0].data() + 600 + 12);
    }

    // The usual three files: the first ends exactly at the setup file's end, the second spans
    // SETUP.D01 and SETUP.D02, the third lies in SETUP.D02.
    void BuildThreeVolumes() {
        // Random bytes hardly shrink, so the packed sizes stay close to 300, 1500 and 200. That is
        // what makes the second file too long for one volume whose size was set by the first.
        std::vector<Bytes> c = {RandomBytes(300, 1), RandomBytes(1500, 2), RandomBytes(200, 3)};
        Bytes first = DeflateRaw(c[0].data(), c[0].size());
        Build(c, static_cast<uint32_t>(first.size()));
        ASSERT_EQ(files.size(), 3u);
        // The 4 is the byte count at the head of a volume, which is not stream data.
        ASSERT_GT(packedSizes[1], files[1].size() - 4);  // really spans two volumes
    }

    std::string Output(size_t i) const { return dir / ("out" + std::to_string(i)); }

    // A skipped file gets INVALID_HANDLE_VALUE as its output, yet its packed bytes must still be
    // consumed. The decompressor is new for each call, so nothing but g_state carries over to the
    // next file.
    bool Extract(size_t i, bool skip = false) {
        HANDLE out = skip ? INVALID_HANDLE_VALUE : FileCreate(Output(i).c_str());
        EXPECT_TRUE(skip || out != INVALID_HANDLE_VALUE);
        Decompressor unpacker;
        PackedData data = {packedSizes[i], static_cast<uint32_t>(contents[i].size()), CompressionDeflate, FilterNone};
        bool ok = unpacker.DecompressToFile(out, g_state.dataFile, data);
        if (out != INVALID_HANDLE_VALUE) FileClose(out);
        return ok;
    }
};

TEST_F(DataStreamTest, StreamRunsFromTheSetupFileThroughTwoVolumes) {
    BuildThreeVolumes();
    ASSERT_EQ(BeginExtraction(), 1);
    EXPECT_EQ(g_state.extracting, 1);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(Extract(i)) << i << " error " << g_state.installError;
        EXPECT_EQ(ReadBytes(Output(i)), contents[i]) << i;
        if (i == 0) {
            EXPECT_EQ(g_state.volumeNumber, 0);  // ended exactly at the setup file's end
        }
    }
    EXPECT_EQ(g_state.volumeNumber, 2);
    EXPECT_EQ(g_state.volumeLeft, 0u);
    EXPECT_EQ(g_state.installError, 0u);
    EXPECT_TRUE(g_questions.empty());

    HANDLE h = FileOpen(Output(1).c_str(), OpenRead);
    EXPECT_EQ(ChecksumFile(h), ChecksumBlock(contents[1].data(), 1500, 0));
    FileClose(h);
}

// Where the setup has its wide name (on NT), it and its volumes are opened by that name alone: a
// name in the code page that reaches no file (a folder the code page cannot name, without a
// short name) does not matter.
TEST_F(DataStreamTest, TheSetupAndItsVolumesAreOpenedByTheWideName) {
    BuildThreeVolumes();
    MultiByteToWideChar(CP_ACP, 0, Volume(0).c_str(), -1, g_state.dataFileWide, PathUnits + 1);
    std::strcpy(g_state.dataFilePath, "C:\\?????\\SETUP.EXE");
    ASSERT_EQ(BeginExtraction(), 1);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(Extract(i)) << i << " error " << g_state.installError;
        EXPECT_EQ(ReadBytes(Output(i)), contents[i]) << i;
    }
    EXPECT_EQ(g_state.volumeNumber, 2);
    EXPECT_TRUE(g_questions.empty());
}

// Unpacking the third file correctly is the proof: had the skip stopped short or gone too far, its
// data would start at the wrong byte.
TEST_F(DataStreamTest, SkippedFileSpanningTwoVolumesLeavesTheStreamAtTheNextFile) {
    BuildThreeVolumes();
    ASSERT_EQ(BeginExtraction(), 1);
    ASSERT_TRUE(Extract(0));
    ASSERT_TRUE(Extract(1, /*skip=*/true));
    EXPECT_FALSE(Exists(Output(1)));
    ASSERT_TRUE(Extract(2));
    EXPECT_EQ(ReadBytes(Output(2)), contents[2]);
}

TEST_F(DataStreamTest, MissingVolumeIsAskedForUntilItAppears) {
    BuildThreeVolumes();
    MoveFileA(Volume(1).c_str(), (dir / "away").c_str());
    // OK while it is missing, then Cancel and No: the prompt comes back; then the disk is there.
    g_answers = {IDOK, IDCANCEL, IDNO, IDOK};
    g_onQuestion = [&](size_t i, const Question&) {
        if (i == 3) MoveFileA((dir / "away").c_str(), Volume(1).c_str());
    };
    ASSERT_EQ(BeginExtraction(), 1);
    ASSERT_TRUE(Extract(0));
    ASSERT_TRUE(Extract(1)) << g_state.installError;
    EXPECT_EQ(ReadBytes(Output(1)), contents[1]);
    ASSERT_EQ(g_questions.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(g_questions[i].text, "Please insert disk 2.\n\nLooking for " + Volume(1) + ".");
        EXPECT_EQ(g_questions[i].style, 0x41u);
        EXPECT_EQ(g_questions[i].caption, "Varnel Test");
    }
    EXPECT_EQ(g_questions[2].text, "Cancel the installation?");
    EXPECT_EQ(g_questions[2].style, 0x24u);
    EXPECT_EQ(g_wizard.dialogResult, 0);
}

TEST_F(DataStreamTest, CancelConfirmedAtThePromptStopsAtOnce) {
    BuildThreeVolumes();
    DeleteFileA(Volume(1).c_str());
    ASSERT_EQ(BeginExtraction(), 1);
    ASSERT_TRUE(Extract(0));
    g_state.viewEntry = g_state.runEntry = g_state.actionEntry = g_state.fileList + 1;
    g_answers = {IDCANCEL, IDYES};
    EXPECT_FALSE(Extract(1));
    EXPECT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_state.installError, 15u);
    EXPECT_EQ(g_wizard.dialogResult, 2);
    EXPECT_EQ(g_state.dataFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_state.viewEntry, nullptr);
    EXPECT_EQ(g_state.runEntry, nullptr);
    EXPECT_EQ(g_state.actionEntry, nullptr);
}

TEST_F(DataStreamTest, VolumeShorterThanFourBytesCountsAsMissing) {
    BuildThreeVolumes();
    WriteBytes(Volume(1), Bytes{1, 2});
    g_answers = {IDOK};
    g_onQuestion = [&](size_t, const Question&) { WriteBytes(Volume(1), files[1]); };
    ASSERT_EQ(BeginExtraction(), 1);
    ASSERT_TRUE(Extract(0));
    ASSERT_TRUE(Extract(1));
    EXPECT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(ReadBytes(Output(1)), contents[1]);
}

TEST_F(DataStreamTest, VolumeShorterThanItsCountIsAReadFaultNotALoop) {
    BuildThreeVolumes();
    Bytes cut(files[1].begin(), files[1].begin() + 500);  // its u32 still promises the whole
    WriteBytes(Volume(1), cut);
    ASSERT_EQ(BeginExtraction(), 1);
    ASSERT_TRUE(Extract(0));
    EXPECT_FALSE(Extract(1));
    EXPECT_EQ(g_state.installError, ErrorReadFailed);
    EXPECT_STREQ(g_state.errorFileName, Volume(1).c_str());
    EXPECT_TRUE(g_questions.empty());
    EXPECT_EQ(g_wizard.dialogResult, 0);
}

TEST_F(DataStreamTest, NextVolumeCountsResumesAndMovesOn) {
    std::strcpy(g_state.volumePath, (dir / "X.EXE").c_str());
    WriteBytes(dir / "X.D01", Bytes{0, 0, 0, 0, 'j', 'u', 'n', 'k'});
    WriteBytes(dir / "X.D02", Bytes{5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});

    HANDLE h = NextVolume();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_state.volumeNumber, 1);
    EXPECT_EQ(g_state.volumeSize, 0u);
    EXPECT_EQ(g_state.volumeLeft, 0u);  // a zero count: the next call moves on
    h = NextVolume();
    EXPECT_EQ(g_state.volumeNumber, 2);
    EXPECT_EQ(g_state.volumeSize, 5u);
    EXPECT_EQ(g_state.volumeLeft, 5u);
    EXPECT_STREQ(g_state.volumePath, (dir / "X.D02").c_str());

    g_state.volumeLeft = 2;  // resume: reopened at 4 + 5 - 2
    h = NextVolume();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_state.volumeNumber, 2);
    char c = 0;
    EXPECT_EQ(FileRead(h, &c, 1), 1u);
    EXPECT_EQ(c, 'd');

    FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    WriteBytes(dir / "X.D02", Bytes{9, 0, 0, 0, 'a'});  // now shorter than the resume position
    g_state.volumeSize = 9;
    g_state.volumeLeft = 2;
    EXPECT_EQ(NextVolume(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_state.volumeSize, 0u);
    EXPECT_EQ(g_state.volumeLeft, 0u);
    EXPECT_EQ(g_state.installError, 0u);
    EXPECT_TRUE(g_questions.empty());
}

TEST_F(DataStreamTest, MissingDataFileFailsTheStart) {
    std::strcpy(g_state.dataFilePath, (dir / "NONE.EXE").c_str());
    // A failed start must leave extracting at 0 and name the file that could not be opened.
    EXPECT_EQ(BeginExtraction(), 0);
    EXPECT_EQ(g_state.installError, 16u);
    EXPECT_STREQ(g_state.errorFileName, g_state.dataFilePath);
    EXPECT_EQ(g_state.extracting, 0);
}

// One file in a setup without volumes, its packed bytes and packedSize given by each case.
TEST_F(DataStreamTest, FaultsOfOneFileSetTheirCodes) {
    Bytes good = RandomBytes(5000, 9);
    Bytes packed = DeflateRaw(good.data(), good.size());
    Bytes trailing = packed;
    trailing.insert(trailing.end(), {1, 2, 3});
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t packedSize;
        bool readOnlyOutput;
        uint32_t error;
    } cases[] = {
        {"reserved block type", {0x07, 0, 0, 0}, 4, false, ErrorBadData},
        {"cut-off stream", packed, static_cast<uint32_t>(packed.size() - 10), false, ErrorBadData},
        {"bytes after the stream", trailing, static_cast<uint32_t>(trailing.size()), false, ErrorBadData},
        {"output cannot be written", packed, static_cast<uint32_t>(packed.size()), true, ErrorWriteFailed},
    };
    std::strcpy(g_state.destinationPath, "C:\\Product\\file.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_state.installError = 0;
        Bytes file = {0, 0, 0, 0};
        WriteU32(file.data(), static_cast<uint32_t>(c.bytes.size()));
        file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        WriteBytes(dir / "ONE.EXE", file);
        std::strcpy(g_state.dataFilePath, (dir / "ONE.EXE").c_str());
        g_state.fileDataOffset = 0;
        ASSERT_EQ(BeginExtraction(), 1);
        std::string out = dir / "one.out";
        WriteBytes(out, "");
        HANDLE h = c.readOnlyOutput ? FileOpen(out.c_str(), OpenRead) : FileCreate(out.c_str());
        {
            Decompressor unpacker;
            EXPECT_FALSE(unpacker.DecompressToFile(h, g_state.dataFile, {c.packedSize, 5000, CompressionDeflate, FilterNone}));
        }
        FileClose(h);
        EXPECT_EQ(g_state.installError, c.error);
        EXPECT_STREQ(g_state.errorFileName, g_state.destinationPath);
        EXPECT_TRUE(g_questions.empty());
        if (g_state.dataFile != INVALID_HANDLE_VALUE) FileClose(g_state.dataFile);
        g_state.dataFile = INVALID_HANDLE_VALUE;
        g_questions.clear();
    }
}

}  // namespace
