/*
 * Writes install data with the project's own writer, changes bytes of it and checks what the
 * parser accepts. SampleFields supplies the content, WriteInstallData turns it into bytes and
 * Parse reads them back as if they began at kDataOffset in a file. A test that changes the header
 * or block table calls Reseal afterwards, so that the check under test is reached instead of the
 * checksum. Further tests cover the split into volumes and the frame picture's own rules.
 */
#include "format/install_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/install_data_writer.h"
#include "format/signature.h"
#include "format/string_list.h"

using namespace varnel;

namespace {
// Not zero, so that a position in the file and an index into the bytes differ; code that mixed
// them up would miss by 1000.
const uint32_t kDataOffset = 1000;

// The order of the blocks matters to RefusesDamagedHeaders, which patches the first two table
// entries: the first is a compressed file list, the second is stored as it is.
InstallDataFields SampleFields() {
    InstallDataFields f;
    f.checksumKey = 0x5A5AA5A5;
    f.fileCount = 2;
    f.optionFlags = OptionAllowDirChange | OptionDirIni;
    f.dirRegRoot = 2;
    f.backgroundStyle = 7;
    Bytes list;
    FileEntryFields e;
    e.strings[0] = "a.txt";
    // The entry is built with the checksum key, so the key has to be set before this. Two entries
    // are added, matching fileCount.
    AppendFileEntry(list, e, f.checksumKey);
    e.strings[0] = "b.txt";
    AppendFileEntry(list, e, f.checksumKey);
    f.blocks.push_back({BlockFileList, list, true});
    f.blocks.push_back({BlockStringList0 + 6, MakeStringList({"Hello Setup", "x"}), false});
    f.blocks.push_back({BlockProductTexts, MakeStringList({"#Program Files#\\Hello", "Hello", ""}), true});
    return f;
}

// Recomputes the table checksum after a test changed the header or table.
void Reseal(Bytes& d) {
    uint32_t headerSize = ReadU16(d.data() + 6);
    // Limits the count to the entries that d can hold, since a test may have set it to 0xFFFF. d
    // must be at least as long as its header, or the subtraction wraps.
    uint32_t blocks = std::min<uint32_t>(ReadU16(d.data() + 34), (static_cast<uint32_t>(d.size()) - headerSize) / BlockHeaderSize);
    // The sum covers the 36 header bytes before its own field and then runs on over the table,
    // with the first result as the start of the second.
    uint32_t sum = ChecksumBlock(d.data(), 36, 0);
    sum = ChecksumBlock(d.data() + headerSize, blocks * BlockHeaderSize, sum);
    WriteU32(d.data() + 36, sum);
}

bool Parse(const Bytes& d, uint32_t fileLength, InstallDataInfo* info, FormatError* err) {
    return ParseInstallData(d.data(), d.size(), kDataOffset, fileLength, info, err);
}
// The 4 is the count that opens the file data; no stream follows it in these tests.
uint32_t FileLength(const Bytes& d) { return kDataOffset + static_cast<uint32_t>(d.size()) + 4; }
}  // namespace

TEST(InstallData, RoundTrip) {
    InstallDataFields f = SampleFields();
    Bytes d = WriteInstallData(f, kDataOffset);
    InstallDataInfo info;
    FormatError err{};
    ASSERT_TRUE(Parse(d, FileLength(d), &info, &err)) << err.message;
    EXPECT_EQ(info.checksumKey, f.checksumKey);
    // File data begins directly behind the last byte that the writer produced.
    EXPECT_EQ(info.fileDataOffset, kDataOffset + d.size());
    EXPECT_EQ(info.fileCount, 2u);
    EXPECT_EQ(info.optionFlags, f.optionFlags);
    EXPECT_EQ(info.dirRegRoot, 2u);
    EXPECT_EQ(info.backgroundStyle, 7u);
    EXPECT_EQ(info.compressionMethod, CompressionDeflate);
    EXPECT_FALSE(info.blocks[BlockFramePicture].present);

    // Every block comes back, compressed or not, with its length.
    for (const StoredBlock& sb : f.blocks) {
        const BlockInfo& b = info.blocks[sb.id];
        ASSERT_TRUE(b.present);
        EXPECT_EQ(b.length, sb.data.size());
        // Positions count from the start of the file: a block at 1100 is at index 100 of d.
        const uint8_t* at = d.data() + (b.position - kDataOffset);
        // A compressed block starts with its unpacked length as a u32, and the deflate data takes
        // the remaining storedSize - 4 bytes. An uncompressed one is the bare content.
        Bytes loaded = sb.compress ? InflateRaw(at + 4, b.storedSize - 4, ReadU32(at)) : Bytes(at, at + b.storedSize);
        EXPECT_EQ(loaded, sb.data) << sb.id;
    }
}

TEST(InstallData, LayOutSetupFillsTheLocationAndSplitsVolumes) {
    Bytes image(600, 0x90);
    DataLocationRecord rec = {SignatureMagic, DataLocationId, 0, {0}, ModeOrdinary, 0};
    // LayOutSetup is not told where the record is and has to find it, here at an offset that is
    // not aligned.
    std::memcpy(image.data() + 101, &rec, sizeof rec);
    Bytes stream(5000);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i);

    InstallDataFields f = SampleFields();
    std::vector<Bytes> files = LayOutSetup(image, f, stream, 2000);
    // Two files of at most 2000 bytes cannot carry a stream of 5000, so there must be a third.
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(ReadU32(image.data() + 101 + 6), 0u);  // the caller's image is left alone
    const Bytes& setup = files[0];
    // The install data is appended to the 600-byte image, so its offset equals the image's size.
    EXPECT_EQ(ReadU32(setup.data() + 101 + DataLocationDataOffsetOffset), 600u);
    EXPECT_EQ(ReadU16(setup.data() + 101 + DataLocationModeWordOffset), 0xFFFF);

    InstallDataInfo info;
    FormatError err{};
    ASSERT_TRUE(ParseInstallData(setup.data() + 600, setup.size() - 600, 600, static_cast<uint32_t>(setup.size()),
                                 &info, &err))
        << err.message;
    // The stream is the concatenation of every volume's data after its u32 count.
    Bytes joined;
    uint32_t first = ReadU32(setup.data() + info.fileDataOffset);
    // The setup file ends with its own share of the stream, with nothing behind it.
    EXPECT_EQ(info.fileDataOffset + 4 + first, setup.size());
    joined.insert(joined.end(), setup.begin() + info.fileDataOffset + 4, setup.end());
    for (size_t v = 1; v < files.size(); ++v) {
        EXPECT_LE(files[v].size(), 2000u);
        // A later volume has no header: a u32 count, then that many bytes up to its end.
        EXPECT_EQ(ReadU32(files[v].data()), files[v].size() - 4);
        joined.insert(joined.end(), files[v].begin() + 4, files[v].end());
    }
    EXPECT_LE(setup.size(), 2000u);
    EXPECT_EQ(joined, stream);

    EXPECT_THROW(LayOutSetup(image, f, stream, 700), std::runtime_error);  // fixed part alone is larger
    Bytes noRecord(600, 0);
    EXPECT_THROW(LayOutSetup(noRecord, f, stream), std::runtime_error);
}

TEST(InstallData, RefusesDamagedHeaders) {
    const Bytes good = WriteInstallData(SampleFields(), kDataOffset);
    // Used inside lambdas that capture nothing, as they must to become plain function pointers.
    // That works because it is a constant with a constant initializer. Within an entry the cases
    // patch the id at +0, flags at +2, stored size at +4, position at +8 and length at +12.
    const uint32_t table = InstallDataHeaderSize;  // first block header
    struct Case {
        const char* name;
        void (*damage)(Bytes& d, uint32_t& fileLength);
        bool reseal;
        const char* says;
    } cases[] = {
        {"truncated header", [](Bytes& d, uint32_t&) { d.resize(30); }, false, "cut off"},
        {"truncated table", [](Bytes& d, uint32_t& n) { d.resize(50); n = kDataOffset + 50; }, false, "cut off"},
        {"wrong magic", [](Bytes& d, uint32_t&) { d[0] ^= 1; }, true, "no install data header"},
        {"future version", [](Bytes& d, uint32_t&) { d[4] = InstallDataVersion + 1; }, true, "version"},
        {"earlier version", [](Bytes& d, uint32_t&) { d[4] = InstallDataVersion - 1; }, true, "version"},
        {"reserved byte of a block", [](Bytes& d, uint32_t&) { d[table + 3] = 1; }, true, "reserved byte"},
        {"flipped byte", [](Bytes& d, uint32_t&) { d[20] ^= 0x40; }, false, "damaged"},
        {"huge block count", [](Bytes& d, uint32_t&) { WriteU16(d.data() + 34, 0xFFFF); }, true, "block count"},
        {"bad method", [](Bytes& d, uint32_t&) { d[32] = 9; }, true, "compression method 9"},
        {"file data past the end", [](Bytes& d, uint32_t& n) { WriteU32(d.data() + 12, n); }, true, "file data offset"},
        {"file data inside the table", [](Bytes& d, uint32_t&) { WriteU32(d.data() + 12, kDataOffset + 8); }, true,
         "file data offset"},
        {"block past the end",
         [](Bytes& d, uint32_t&) { WriteU32(d.data() + table + 4, 0xFFFFFFF0u); }, true, "outside the block area"},
        {"block inside the table", [](Bytes& d, uint32_t&) { WriteU32(d.data() + table + 8, 4); }, true,
         "outside the block area"},
        {"overlapping blocks",
         [](Bytes& d, uint32_t&) {
             // Moves the second block to one byte after the start of the first.
             WriteU32(d.data() + table + BlockHeaderSize + 8, ReadU32(d.data() + table + 8) + 1);
         },
         true, "overlap"},
        {"duplicate id", [](Bytes& d, uint32_t&) { WriteU16(d.data() + table + BlockHeaderSize, BlockFileList); }, true, "twice"},
        {"id zero", [](Bytes& d, uint32_t&) { WriteU16(d.data() + table, 0); }, true, "unknown id 0"},
        {"unknown flag", [](Bytes& d, uint32_t&) { d[table + 2] |= 0x80; }, true, "unknown flags"},
        {"implausible length", [](Bytes& d, uint32_t&) { WriteU32(d.data() + table + 12, 50u << 20); }, true,
         "cannot unpack"},
        {"length above limit", [](Bytes& d, uint32_t&) { WriteU32(d.data() + table + 12, 0x80000000u); }, true,
         "above the limit"},
        {"stored length mismatch", [](Bytes& d, uint32_t&) { WriteU32(d.data() + table + BlockHeaderSize + 12, 3); }, true,
         "stored block"},
        {"huge file count", [](Bytes& d, uint32_t&) { WriteU32(d.data() + 16, 0x10000000); }, true, "file count"},
    };
    for (const Case& c : cases) {
        Bytes d = good;
        // Taken from the undamaged data, so a case that shortens d still claims the full file
        // unless it also changes the length.
        uint32_t fileLength = FileLength(good);
        c.damage(d, fileLength);
        // Without this the parser would stop at the checksum and report damage, and the specific
        // check would not be tested. "flipped byte" leaves it out for exactly that reason.
        if (c.reseal) Reseal(d);
        InstallDataInfo info;
        FormatError err{};
        EXPECT_FALSE(Parse(d, fileLength, &info, &err)) << c.name;
        // Being refused is not enough: the message must name the expected cause, or a case could
        // pass because of some other check.
        EXPECT_NE(std::string(err.message).find(c.says), std::string::npos) << c.name << ": " << err.message;
        // Errors are reported as positions in the file, not as indices into d.
        EXPECT_GE(err.offset, kDataOffset) << c.name;
    }
}

// A setup is read only in this version; an uninstall program's data also in the version before,
// so that a setup still finds the log that an installation of the builder before left.
TEST(InstallData, EarlierVersionsOnlyForAnUninstallProgram) {
    const struct {
        uint16_t version;
        bool uninstaller, read;
    } cases[] = {
        {InstallDataVersion, false, true},
        {InstallDataVersion, true, true},
        {EarliestUninstallDataVersion, true, true},
        {EarliestUninstallDataVersion, false, false},
        {EarliestUninstallDataVersion - 1, true, false},
        {InstallDataVersion + 1, true, false},
    };
    for (const auto& c : cases) {
        InstallDataFields f = SampleFields();
        // Set before writing because the version rule depends on this flag, which the parser reads
        // from the same header.
        if (c.uninstaller) f.optionFlags |= OptionUninstaller;
        Bytes d = WriteInstallData(f, kDataOffset);
        // The writer puts in the current version, so another one is patched in here, and the
        // checksum over it must be renewed.
        WriteU16(d.data() + 4, c.version);
        Reseal(d);
        InstallDataInfo info;
        FormatError err{};
        EXPECT_EQ(Parse(d, FileLength(d), &info, &err), c.read) << c.version << (c.uninstaller ? " uninstaller" : "");
        if (c.read) {
            EXPECT_EQ(info.formatVersion, c.version);
        }
    }
}

// The frame picture is drawn straight from its block: whatever passes must keep the colour table
// and every pixel row inside it.
TEST(InstallData, FramePictureMustBeADrawableBmp) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bits;
        // 256 colours of 4 bytes make 1024, 3 used colours make 12, and the three masks of
        // compression 3 also make 12.
        uint32_t compression, used, table;  // table: bytes between the header and the pixels
        uint32_t cut;                       // bytes taken off the end
        bool sound;
    } cases[] = {
        {"24 bits", 1, 1, 24, 0, 0, 0, 0, true},
        {"8 bits top down, 256 colours", 3, -2, 8, 0, 0, 1024, 0, true},
        {"4 bits, 3 colours used", 5, 1, 4, 0, 3, 12, 0, true},
        {"16 bits with masks", 2, 2, 16, 3, 0, 12, 0, true},
        {"largest", 8192, 1, 1, 0, 0, 8, 0, true},
        {"masks left out", 2, 2, 32, 3, 0, 0, 0, false},
        {"masks with 24 bits", 1, 1, 24, 3, 0, 12, 0, false},
        {"masks with 8 bits", 1, 1, 8, 3, 0, 1024, 0, false},
        {"run-length coded", 1, 1, 8, 1, 0, 1024, 0, false},
        {"2 bits", 1, 1, 2, 0, 0, 16, 0, false},
        {"257 colours", 1, 1, 8, 0, 257, 1028, 0, false},
        {"colour table cut into by the pixels", 1, 1, 8, 0, 0, 1020, 0, false},
        {"last row cut off", 1, 2, 24, 0, 0, 0, 1, false},
        {"no width", 0, 1, 24, 0, 0, 0, 0, false},
        {"too wide", 8193, 1, 1, 0, 0, 8, 0, false},
        {"no height", 1, 0, 24, 0, 0, 0, 0, false},
        {"too tall top down", 1, -8193, 1, 0, 0, 8, 0, false},
        {"height of the most negative number", 1, INT32_MIN, 1, 0, 0, 8, 0, false},
    };
    for (const Case& c : cases) {
        // A negative height means rows stored top down. Subtracting as unsigned gives 2147483648
        // for INT32_MIN, where negating the signed value would overflow.
        const uint32_t rows = c.height < 0 ? 0u - static_cast<uint32_t>(c.height) : static_cast<uint32_t>(c.height);
        // Rows are padded to whole 32-bit words: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32 =
        // 1 word, so 4 bytes.
        const uint32_t stride = ((static_cast<uint32_t>(c.width) * c.bits + 31) / 32) * 4;
        // 14 bytes of file header and 40 of info header come before the colour table or masks.
        const uint32_t bitsOffset = 54 + c.table;
        // Heights above the limit get 4 bytes instead of their real size; for INT32_MIN, stride *
        // rows would wrap to 0. `cut` then takes bytes off the end, so 1 leaves the last row
        // incomplete.
        Bytes bmp(bitsOffset + (rows <= 8192 ? stride * rows : 4) - c.cut, 0);
        bmp[0] = 'B', bmp[1] = 'M';
        WriteU32(bmp.data() + 10, bitsOffset);
        WriteU32(bmp.data() + 14, 40);
        WriteU32(bmp.data() + 18, static_cast<uint32_t>(c.width));
        WriteU32(bmp.data() + 22, static_cast<uint32_t>(c.height));
        WriteU16(bmp.data() + 26, 1);
        WriteU16(bmp.data() + 28, c.bits);
        WriteU32(bmp.data() + 30, c.compression);
        WriteU32(bmp.data() + 46, c.used);
        char why[200] = "";
        // Fields not set above, such as the file size at offset 2, stay 0 even in the pictures
        // expected to pass.
        EXPECT_EQ(CheckBlockContents(BlockFramePicture, bmp.data(), static_cast<uint32_t>(bmp.size()), 0,
                                     CompressionDeflate, why, sizeof why),
                  c.sound)
            << c.name << ": " << why;
    }
}
