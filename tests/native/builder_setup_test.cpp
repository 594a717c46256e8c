// Built setups read back: round trips through verify and extract, volumes, determinism, damage,
// the uninstall program, and the header fields a project sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "builder/build.h"
#include "builder/setup_reader.h"
#include "builder_fixture.h"
#include "format/checksum.h"
#include "format/pe_resources.h"
#include "format/file_entry.h"
#include "format/pe_image.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/x86_filter.h"

using namespace varnel;
using namespace varnel::builder;
using varnel::testing_support::Noise;
using varnel::testing_support::Sandbox;
namespace fs = std::filesystem;

namespace {

// Text-like bytes that pack well, so that big files exercise the split packing.
std::vector<uint8_t> Prose(size_t size) {
    // The fixed seed makes the bytes the same on every run, which the determinism test needs. The
    // word list is 63 characters long without its terminator, and after 61 bytes the reading
    // position jumps by a new pseudo-random shift, so the text repeats its words without being one
    // short period over and over.
    static const char words[] = "setup volume packed stream engine frame wizard folder checksum ";
    std::vector<uint8_t> out(size);
    uint32_t seed = 7;
    for (size_t i = 0; i < size; ++i) {
        // This also fires at i = 0, so even the first run of 61 bytes starts at a shifted place.
        // Only the bits from 20 upward are used below, as the low bits of such a generator vary
        // least.
        if (i % 61 == 0) seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(words[(i + (seed >> 20)) % (sizeof words - 1)]);
    }
    return out;
}

// The text must start with "[setup]" and a line end: tests insert further setup keys right after
// the first line end, where they still belong to that table. With the sources from WriteSources it
// gives nine entries: the uninstall program, three single files, four from the tree and demo.dll.
// The source one.dat is packed twice, under two names.
const char kProject[] = R"([setup]
name = "Demo"
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "src/empty.dat"
[[files]]
source = "src/one.dat"
[[files]]
source = "src/big.txt"
dest = "Data\\big.txt"
[[files]]
source = "src/tree/**"
dest = "Tree"
keep_times = true
[[files]]
source = "src/one.dat"
dest = "demo.dll"
kind = "windows"
)";

// A 32-bit PE image whose code calls a few functions from many places: the x86 filter's case.
std::vector<uint8_t> CallingImage() {
    // 0x40 bytes of DOS header, then 24 bytes: the 4-byte PE signature and the 20-byte file
    // header. The field at 0x3C points to the signature, and the machine field holds 0x014C,
    // little-endian, for i386. The section count stays 0, so the image serves to be recognised and
    // packed, not to be run.
    std::vector<uint8_t> b(0x40 + 24, 0);
    b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x40;
    b[0x40] = 'P', b[0x41] = 'E', b[0x44] = 0x4C, b[0x45] = 0x01;
    // Each round adds ten bytes: a push of a small number, a call, and the add to esp that drops
    // the argument. 19992 rounds bring the 88 header bytes to 200008.
    for (uint32_t i = 0; b.size() < 200000; ++i) {
        // The call's operand counts from the end of the call, which is b.size() + 7 because the
        // push takes two bytes first. The targets are therefore 0x8000 * (i % 5) + 2: five fixed
        // places. For i = 0, size is 88, rel is -93 and 95 - 93 = 2. The subtraction wraps as
        // unsigned, which gives the right two's complement bytes. As relative operands they differ
        // from call to call; as absolute addresses they repeat, which is what the filter gains
        // from.
        uint32_t rel = 0x8000 * (i % 5) - static_cast<uint32_t>(b.size() + 5);
        b.insert(b.end(), {0x6A, static_cast<uint8_t>(i % 7), 0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                           static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24), 0x83, 0xC4, 0x04});
    }
    return b;
}

// The example project with `compression` set.
std::string ProjectWith(const std::string& method) {
    // The method goes between quotes without escaping, so a caller can close the quote inside it
    // and add more keys; the closing quote written here then ends the last of them.
    std::string p = kProject;
    p.insert(p.find("\n") + 1, "compression = \"" + method + "\"\n");
    return p;
}

// The sources are chosen by how they pack: an empty file, one byte and noise that do not shrink,
// text of 5 MiB that does, and code for the filter. The paths must match those in kProject, and
// the tests that count entries rely on the number of files here.
void WriteSources(const Sandbox& box) {
    box.Write("src/empty.dat", std::vector<uint8_t>{});
    box.Write("src/tree/code.dll", CallingImage());
    box.Write("src/one.dat", std::vector<uint8_t>{'x'});
    box.Write("src/big.txt", Prose(5 << 20));
    box.Write("src/tree/a.txt", "a\n");
    box.Write("src/tree/sub/b.bin", Noise(70000, 3));
    box.Write("src/tree/sub/deeper/c.txt", "c\n");
    box.Write("src/tree/.git/config", "not for the product\n");  // "**" passes over hidden folders
    // A time 400 days back cannot be mistaken for the moment of extraction, so the comparison in
    // the round trip test passes only if the time was carried through the setup.
    fs::last_write_time(box.Path("src/tree/a.txt"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
}

}  // namespace

TEST(BuilderSetup, RoundTripThroughVerifyAndExtractGivesTheSources) {
    // Each method, and what each file became: files that do not shrink are stored, the code
    // is filtered under LZMA.
    // A solid setup packs every file but the uninstall program into its stream, code first.
    struct {
        const char *method, *setup;
        // The expected method names of empty.dat, Data\big.txt, Tree\sub\b.bin and Tree\code.dll,
        // in this order. In the solid row even the empty file and the noise are "lzma", because
        // they share one stream and are not stored one by one.
        const char *empty, *text, *noise, *code;
    } methods[] = {{"deflate", "", "stored", "deflate", "stored", "deflate"},
                   {"lzma", "", "stored", "lzma", "stored", "lzma+x86"},
                   {"lzma", "solid = true\n", "lzma", "lzma", "lzma", "lzma+x86"}};
    for (auto& m : methods) {
        SCOPED_TRACE(std::string(m.method) + " " + m.setup);
        Sandbox box;
        WriteSources(box);
        std::string project = ProjectWith(m.method);
        // Inserted at the same place as the compression line, and so above it. An empty string
        // leaves the project as it is.
        project.insert(project.find("\n") + 1, m.setup);
        box.Write("p.toml", project);
        auto built = box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("out").string()});
        ASSERT_EQ(built.code, ExitOk) << built.err;
        auto verified = box.Varnel({"verify", box.Path("out/SETUP.EXE").string()});
        EXPECT_EQ(verified.code, ExitOk) << verified.err;
        // Nine counts the uninstall program, which has no [[files]] table of its own, and the two
        // copies of one.dat. The hidden folder's file would make it ten.
        EXPECT_NE(verified.out.find("sound: 9 files"), std::string::npos) << verified.out;
        // The packed stream's spool beside the setup is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(box.Path("out")), fs::directory_iterator()), 1);
        auto extracted = box.Varnel({"extract", box.Path("out/SETUP.EXE").string(), "-d", box.Path("x").string()});
        ASSERT_EQ(extracted.code, ExitOk) << extracted.err;
        struct {
            const char* source;
            const char* extracted;
        } pairs[] = {{"src/empty.dat", "x/empty.dat"},          {"src/one.dat", "x/one.dat"},
                     {"src/big.txt", "x/Data/big.txt"},         {"src/tree/a.txt", "x/Tree/a.txt"},
                     {"src/tree/sub/b.bin", "x/Tree/sub/b.bin"}, {"src/tree/sub/deeper/c.txt", "x/Tree/sub/deeper/c.txt"},
                     {"src/one.dat", "x/windows/demo.dll"},     {"src/tree/code.dll", "x/Tree/code.dll"}};
        // A file of kind "windows" comes out under x/windows, and the others under their
        // destination within the product. The existence check stops the test first, so that a
        // missing file is reported by name before its bytes are compared.
        for (auto& p : pairs) {
            ASSERT_TRUE(fs::exists(box.Path(p.extracted))) << p.extracted;
            EXPECT_EQ(box.Read(p.extracted), box.Read(p.source)) << p.extracted;
        }
        EXPECT_TRUE(fs::exists(box.Path("x/UNINST.EXE")));
        EXPECT_FALSE(fs::exists(box.Path("x/Tree/.git")));
        // keep_times: the extracted file has its source's time (to the FILETIME's 100 ns).
        auto kept = fs::last_write_time(box.Path("x/Tree/a.txt")) - fs::last_write_time(box.Path("src/tree/a.txt"));
        // A FILETIME counts in steps of 100 ns while the source's file system may keep finer
        // times, so the two can differ by less than one step. An exact comparison could fail on a
        // correct build.
        EXPECT_LT(std::chrono::abs(kept), std::chrono::microseconds(1));

        SetupFile setup = SetupFile::Open(box.Path("out/SETUP.EXE"));
        // The header records the method alone, so it is named with FilterNone; the filter belongs
        // to single entries and shows up in the names collected below.
        EXPECT_STREQ(MethodName(setup.info.compressionMethod, FilterNone), m.method);
        std::map<std::string, std::string> methodOf;
        for (const EntryView& e : setup.entries) methodOf[e.name] = MethodName(e.method, e.filter);
        EXPECT_EQ(methodOf["empty.dat"], m.empty);
        // True for the solid row only, the one whose setup text is not empty. Entry 0 is the
        // uninstall program, so entry 1 is the first file of the stream. In the project's order
        // that would be empty.dat; finding code.dll there shows that the code was moved to the
        // front.
        if (*m.setup) {
            EXPECT_EQ(setup.entries[1].name, "Tree\\code.dll");
        }
        EXPECT_EQ(methodOf["Data\\big.txt"], m.text);
        EXPECT_EQ(methodOf["Tree\\sub\\b.bin"], m.noise);
        EXPECT_EQ(methodOf["Tree\\code.dll"], m.code);
        auto inspected = box.Varnel({"inspect", box.Path("out/SETUP.EXE").string()});
        // The spaces on both sides make the match exact: a search for "lzma" alone would also be
        // satisfied by "lzma+x86".
        EXPECT_NE(inspected.out.find(std::string(" ") + m.code + " "), std::string::npos) << inspected.out;
    }
}

// The filter passes over an E8 whose operand reaches too far, then converts a call starting in
// that operand and so changes its top byte; unfiltering sees the new byte and converts the first
// one too. A file where that happens must not be packed with the filter.
TEST(BuilderSetup, CodeThatTheFilterCannotRestoreIsPackedWithoutIt) {
    std::vector<uint8_t> code = CallingImage();
    // Worked through: the pattern's first E8 stands at 65530 and its operand ends in FE, so it is
    // left alone. The second E8, at 65531, has the operand 0x00FE0000; adding the address after
    // it, 65536, gives 0x00FF0000. That turns the byte at 65534 from FE to FF, and this byte is
    // also the top byte of the first E8's operand. Moving the pattern changes the sum and can lose
    // the effect.
    const size_t at = 0x10000 - 6;  // the second call's conversion turns the FE into FF here
    const uint8_t pattern[] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0xE8, 0, 0, 0xFE, 0};
    // The copy starts eight bytes early, so the first E8 lands exactly on `at`. The NOPs in front
    // overwrite the image's own calls there, so that no earlier E8 has an operand that reaches
    // into the pattern.
    std::copy(std::begin(pattern), std::end(pattern), code.begin() + at - 8);
    std::vector<uint8_t> back = code;
    X86Filter(back.data(), static_cast<uint32_t>(back.size()), 0, X86Encode);
    X86Filter(back.data(), static_cast<uint32_t>(back.size()), 0, X86Decode);
    // Proves that the data has the property the test is about. If the filter could restore these
    // bytes, a build that used it would be right, and the check for plain "lzma" at the end would
    // test nothing.
    ASSERT_NE(back, code);

    Sandbox box;
    box.Write("src/code.dll", code);
    box.Write("p.toml", "[setup]\nname = \"Demo\"\ncompression = \"lzma\"\n[[files]]\nsource = \"src/code.dll\"\n");
    auto built = box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("out").string()});
    ASSERT_EQ(built.code, ExitOk) << built.err;
    auto verified = box.Varnel({"verify", box.Path("out/SETUP.EXE").string()});
    EXPECT_EQ(verified.code, ExitOk) << verified.err;
    SetupFile setup = SetupFile::Open(box.Path("out/SETUP.EXE"));
    ASSERT_EQ(setup.entries.size(), 1u);
    // The name must be "lzma" and not "lzma+x86": the method stays and only the filter is dropped.
    // The verify run above shows that the data packed this way unpacks to its checksum.
    EXPECT_STREQ(MethodName(setup.entries[0].method, setup.entries[0].filter), "lzma");
}

TEST(BuilderSetup, SameInputsGiveTheSameBytesWhateverTheThreads) {
    // The third value closes the quote itself and adds two keys. ProjectWith turns it into
    // compression = "lzma", solid = true and dictionary = "64KiB", so the solid stream is covered
    // with a dictionary much smaller than the 5 MiB text.
    for (const char* method : {"deflate", "lzma", "lzma\"\nsolid = true\ndictionary = \"64KiB"}) {
        Sandbox box;
        WriteSources(box);
        box.Write("p.toml", ProjectWith(method));
        ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("a").string()}).code, ExitOk);
        // The first build uses the default number of threads, this one a single thread. They also
        // write to different folders, so an output path or a time of building that got into the
        // setup would show up as a difference too.
        ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("b").string(), "-j", "1"}).code, ExitOk);
        EXPECT_EQ(box.Read("a/SETUP.EXE"), box.Read("b/SETUP.EXE")) << method;
    }
}

TEST(BuilderSetup, FloppyVolumesCarryAFileAcrossThreeFiles) {
    Sandbox box;
    box.Write("small.txt", "small\n");
    // Noise does not shrink, so its packed size is known to be about 3145728 bytes. Two full
    // volumes hold 2915328, which leaves at least 230400 bytes for a third; three volumes hold
    // 4372992, so the engine and header have plenty of room before a fourth would be needed.
    box.Write("big.bin", Noise(3 << 20, 11));
    box.Write("p.toml", "[setup]\nname = \"Demo\"\nvolume_size = \"1.44MB\"\n[[files]]\nsource = \"small.txt\"\n[[files]]\nsource = \"big.bin\"\n");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    for (const char* name : {"SETUP.EXE", "SETUP.D01", "SETUP.D02"}) {
        ASSERT_TRUE(fs::exists(box.Path(name))) << name;
        EXPECT_LE(fs::file_size(box.Path(name)), 1457664u) << name;
    }
    // Only the last volume may be shorter than the limit. The ones before it must be filled to the
    // byte, even though that cuts a file's packed data in two.
    EXPECT_EQ(fs::file_size(box.Path("SETUP.EXE")), 1457664u);
    EXPECT_EQ(fs::file_size(box.Path("SETUP.D01")), 1457664u);
    EXPECT_FALSE(fs::exists(box.Path("SETUP.D03")));
    SetupFile setup = SetupFile::Open(box.Path("SETUP.EXE"));
    PackedStream stream = ReadPackedStream(setup);
    const EntryView& big = setup.entries[1];
    // VolumeOf takes a position in the packed stream as a whole, counted across the volumes. The
    // first and the last byte of big.bin are looked up; the - 1 matters, since the sum of offset
    // and size is already one past the file.
    EXPECT_EQ(stream.VolumeOf(big.streamOffset), "SETUP.EXE");
    EXPECT_EQ(stream.VolumeOf(big.streamOffset + big.packedSize - 1), "SETUP.D02");
    // Unpacking has to join the pieces from three files. Equal bytes show that nothing is lost,
    // repeated or put in between at the two volume borders.
    EXPECT_EQ(UnpackEntry(stream, big), box.Read("big.bin"));

    // A smaller build into the same folder takes the stale volumes away.
    box.Write("p.toml", "[setup]\nname = \"Demo\"\nvolume_size = \"1.44MB\"\n[[files]]\nsource = \"small.txt\"\n");
    // No output folder is given, so both builds write beside the project and the second one finds
    // the first one's volumes there.
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    EXPECT_FALSE(fs::exists(box.Path("SETUP.D01")));
}

TEST(BuilderSetup, VerifyNamesTheDamagedFileOrTheMissingVolume) {
    Sandbox box;
    box.Write("small.txt", "small\n");
    box.Write("big.bin", Noise(3 << 20, 5));
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[[files]]\nsource = \"small.txt\"\n[[files]]\nsource = \"big.bin\"\n");
    // Here the size comes from the command line and not from the project. With 1 MiB per volume
    // the 3 MiB of noise reach through SETUP.D01 completely, and small.txt lies before it in
    // SETUP.EXE, so damage in the middle of D01 can only hit big.bin.
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string(), "--volume-size", "1M"}).code, ExitOk);
    // The undamaged setup has to pass first; otherwise the failures below could have another cause
    // than the damage.
    ASSERT_EQ(box.Varnel({"verify", box.Path("SETUP.EXE").string()}).code, ExitOk);

    auto volume = box.Read("SETUP.D01");
    auto damaged = volume;
    // XOR with one bit is certain to change the byte, whatever its value is, which writing a fixed
    // value would not be.
    damaged[damaged.size() / 2] ^= 0x40;
    box.Write("SETUP.D01", damaged);
    auto run = box.Varnel({"verify", box.Path("SETUP.EXE").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    EXPECT_NE(run.err.find("file 1 \"big.bin\" is damaged"), std::string::npos) << run.err;

    // The sound volume is put back before the next one is removed, so that the second run has one
    // thing wrong and its message can be checked for that alone.
    box.Write("SETUP.D01", volume);
    fs::remove(box.Path("SETUP.D02"));
    run = box.Varnel({"verify", box.Path("SETUP.EXE").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    EXPECT_NE(run.err.find("volume SETUP.D02 is missing (it holds data of big.bin)"), std::string::npos) << run.err;
}

TEST(BuilderSetup, UninstallProgramIsTheUninstallImageWithUninstallDataAndTheSlotLast) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[uninstall]\nprogram = \"Bin\\\\UNINST.EXE\"\n[[files]]\nsource = \"a.txt\"\n");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile setup = SetupFile::Open(box.Path("SETUP.EXE"));
    // The project lists one file, yet there are two entries: the builder puts the uninstall
    // program in front. Its position matters, as tests that look at entry numbers count from it.
    ASSERT_EQ(setup.entries.size(), 2u);
    const EntryView& u = setup.entries[0];
    EXPECT_EQ(u.flags & EntryUninstallLogFile, EntryUninstallLogFile);
    EXPECT_EQ(u.name, "Bin\\UNINST.EXE");
    EXPECT_EQ(setup.entries[1].flags & EntryUninstallLogFile, 0);

    // The uninstall program is packed like a file of the product. Unpacked and written out, it has
    // the layout of a setup itself, so the same reader opens it and the checks below can compare
    // the two field by field.
    box.Write("UNINST.EXE", UnpackEntry(ReadPackedStream(setup), u));
    SetupFile program = SetupFile::Open(box.Path("UNINST.EXE"));
    // The uninstall image (the stand-in's 0xDD bytes), not the setup's, with the same identity.
    const std::vector<uint8_t> filler(20, 0xDD);
    // Looks only at the bytes before the data offset, the image itself, so that matching bytes in
    // the appended data cannot decide the answer. std::search returns the end of the searched
    // range when it finds nothing, hence the comparison with b.begin() + end and not b.end().
    auto carriesFiller = [&](const std::vector<uint8_t>& b, uint32_t end) {
        return std::search(b.begin(), b.begin() + end, filler.begin(), filler.end()) != b.begin() + end;
    };
    EXPECT_TRUE(carriesFiller(program.bytes, program.dataOffset));
    EXPECT_FALSE(carriesFiller(setup.bytes, setup.dataOffset));
    EXPECT_EQ(ReadPeResources(program.bytes), ReadPeResources(setup.bytes));
    // The PE checksum covers the entire file, appended data included, so it has to be computed
    // after everything else is in place. A change to the layout that writes anything later breaks
    // this.
    EXPECT_EQ(ComputePeChecksum(program.bytes), StoredPeChecksum(program.bytes));
    EXPECT_TRUE(program.info.optionFlags & OptionUninstaller);
    // The file list as names and kinds: what the uninstall program judges its log by.
    ASSERT_EQ(program.entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const EntryView& e = program.entries[i];
        EXPECT_EQ(e.name, setup.entries[i].name);
        // Of the setup's entry flags only these two are carried over; another flag in the
        // uninstall program's list would fail here, since the whole flag value is compared.
        EXPECT_EQ(e.flags, setup.entries[i].flags & (EntryUninstallLogFile | EntryDesktopOptional));
        EXPECT_EQ(e.kind, setup.entries[i].kind);
        EXPECT_EQ(e.installMode, setup.entries[i].installMode);
        // These entries are names without data: stored as the method, and zero for both sizes and
        // the checksum.
        EXPECT_EQ(e.method, CompressionStored);
        EXPECT_EQ(e.fileSize + e.packedSize + e.checksum, 0u);
    }
    EXPECT_STREQ(program.Text(ListMessages, MessageTitle), "Demo Setup");
    EXPECT_STREQ(program.Text(ListUninstall, UninstallTitle), "Demo Uninstall");
    const std::vector<uint8_t>& b = program.bytes;
    size_t at = program.info.fileDataOffset;
    // The end of the file, piece by piece: 4 bytes for the size of the packed data, an 8-byte
    // block header, a 2-byte length, the 14 characters of the name, and the 8-byte slot. The exact
    // size makes sure that nothing follows the slot.
    ASSERT_EQ(b.size(), at + 4 + 8 + 2 + 14 + 8);
    EXPECT_EQ(ReadU32(&b[at]), 0u);  // no packed data
    EXPECT_EQ(ReadU16(&b[at + 4]), UninstallDataTag);
    // The block's size counts what follows its header: 2 bytes of length and 14 of text make 16.
    // The next check reads the 14, which has no terminator in it.
    EXPECT_EQ(ReadU32(&b[at + 8]), 16u);
    EXPECT_EQ(ReadU16(&b[at + 12]), 14);
    // The name starts 14 bytes after `at` (4 + 8 + 2) and is itself 14 characters long, so it ends
    // at 28, where the slot begins.
    EXPECT_EQ(std::string(b.begin() + static_cast<ptrdiff_t>(at) + 14, b.begin() + static_cast<ptrdiff_t>(at) + 28), "Bin\\UNINST.EXE");
    const uint8_t slot[8] = {0x7E, 0x7F, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(slot, slot + 8, b.end() - 8));
}

// The license text is in the setup only, as UTF-8 with CR LF; the optional desktop
// shortcut is a flag of its entry; list 9 holds the license page's texts.
TEST(BuilderSetup, LicenseAndOptionalDesktopShortcutReachTheSetup) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    // The file starts with a UTF-8 byte order mark and has bare LF line ends. Neither may reach
    // the setup: the text expected below starts at "Terms" and has CR LF.
    box.Write("license.txt", "\xEF\xBB\xBFTerms \xC2\xA9 2026\nBe kind.\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\nlicense = \"license.txt\"\n[uninstall]\nprogram = \"UNINST.EXE\"\n"
                        "[[files]]\nsource = \"a.txt\"\ndesktop_shortcut = \"Demo\"\ndesktop_optional = true\n");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    ASSERT_TRUE(s.HasBlock(BlockLicenseText));
    // The block is compared as a C string, so it must end in a zero byte. Without one the
    // comparison would read on past the block.
    EXPECT_STREQ(reinterpret_cast<const char*>(s.blocks[BlockLicenseText].data()), "Terms \xC2\xA9 2026\r\nBe kind.\r\n");
    EXPECT_STREQ(s.Text(9, 3), "I &accept the agreement");
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[1].flags & EntryDesktopOptional, EntryDesktopOptional);
    // The uninstall program exists only packed inside the setup, so it has to be extracted before
    // its blocks can be looked at.
    auto extracted = box.Varnel({"extract", box.Path("SETUP.EXE").string(), "-d", box.Path("x").string()});
    ASSERT_EQ(extracted.code, ExitOk) << extracted.err;
    EXPECT_FALSE(SetupFile::Open(box.Path("x/UNINST.EXE")).HasBlock(BlockLicenseText));
}

// The information page's text from a file, read as the license is (UTF-8, or Windows-1252
// converted); URLInfoAbout (product text 5) is about_url, else the web page, which keeps its page.
TEST(BuilderSetup, InformationFileAndAboutAddressReachTheSetup) {
    // Both addresses, the web page alone, and the about address alone. The fallback goes one way:
    // about takes over the web page when it is not set, but a lone about_url leaves the web page
    // empty, as the third case shows.
    struct {
        const char* setup;
        const char* webPage;
        const char* about;
    } cases[] = {
        {"web_page = \"https://example.com/page\"\nabout_url = \"https://example.com/about\"\n", "https://example.com/page",
         "https://example.com/about"},
        {"web_page = \"https://example.com/page\"\n", "https://example.com/page", "https://example.com/page"},
        {"about_url = \"https://example.com/about\"\n", "", "https://example.com/about"},
    };
    for (auto& c : cases) {
        Sandbox box;
        box.Write("a.txt", "a\n");
        // The byte E9 followed by a space is not valid UTF-8, so the text is taken as
        // Windows-1252, where E9 is an e with an acute accent. In the setup it becomes the two
        // bytes C3 A9.
        box.Write("info.txt", "Caf\xE9 notes\nline two\n");
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\ninfo = \"info.txt\"\n") + c.setup +
                                "[[files]]\nsource = \"a.txt\"\n");
        auto built = box.Varnel({"build", box.Path("p.toml").string()});
        ASSERT_EQ(built.code, ExitOk) << built.err;
        SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
        EXPECT_STREQ(s.Text(ListInformation, InformationText), "Caf\xC3\xA9 notes\r\nline two\r\n");
        // The pointer goes into the block held by `s` and is good only while `s` lives and its
        // blocks are unchanged.
        const uint8_t* product = s.blocks[BlockProductTexts].data();
        EXPECT_STREQ(StringListText(product, ProductWebPage), c.webPage);
        EXPECT_STREQ(StringListText(product, ProductAboutAddress), c.about);
    }
}

// inspect names the pages the wizard shows, explains the file table's flags and modes, and
// shows the uninstall program as one.
TEST(BuilderSetup, InspectShowsThePagesAndTheUninstallProgramAsWhatItIs) {
    // The expected page lines end with a line end, so an extra page after the last one fails as
    // well. The file counts include the uninstall program: two with a.txt, three when the case
    // adds b.txt.
    struct {
        const char* setup;
        const char* pages;
        const char* files;
    } cases[] = {
        {"", "pages          welcome, directory, ready, installing, finish\n", "files          2, named only"},
        {"license = \"a.txt\"\ninfo = \"a.txt\"\nweb_page = \"https://example.com\"\n",
         "pages          welcome, license, information, directory, ready, installing, finish, web link\n",
         "files          2, named only"},
        {"scope = \"choose\"\n[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n"
         "[[files]]\nsource = \"a.txt\"\ndest = \"b.txt\"\ncomponent = \"docs\"\n",
         "pages          welcome, scope, directory, components, ready, installing, finish\n", "files          3, named only"},
    };
    for (auto& c : cases) {
        Sandbox box;
        box.Write("a.txt", "a\n");
        // The case's text comes directly after the name because its first keys belong to [setup].
        // Once it opens [[components]] or [[files]], later keys belong to those tables, so what is
        // added after it has to open a table of its own.
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n") + c.setup +
                                "[uninstall]\nprogram = \"UNINST.EXE\"\n[[files]]\nsource = \"a.txt\"\n");
        ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
        auto setup = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
        EXPECT_NE(setup.out.find(c.pages), std::string::npos) << setup.out;
        EXPECT_NE(setup.out.find("flags: U the uninstall program, V version checked"), std::string::npos) << setup.out;
        ASSERT_EQ(box.Varnel({"extract", box.Path("SETUP.EXE").string(), "-d", box.Path("x").string()}).code, ExitOk);
        auto program = box.Varnel({"inspect", box.Path("x/UNINST.EXE").string()});
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with these words and not whether they occur somewhere.
        EXPECT_EQ(program.out.rfind("uninstall program ", 0), 0u) << program.out;
        EXPECT_NE(program.out.find(c.files), std::string::npos) << program.out;
        // The line end in front ties the match to the start of a line; the word "pages" elsewhere
        // in the output would not count.
        EXPECT_EQ(program.out.find("\npages "), std::string::npos) << program.out;
    }
}

TEST(BuilderSetup, ProjectSettingsReachTheHeaderBlocksAndEntries) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    box.Write("readme.txt", "read me\n");
    // Most values differ from what the builder would fill in by itself, so that a setting lost on
    // its way to the header shows up as a default in the checks below. There is no [uninstall]
    // table, so the entries are just the three files in project order.
    box.Write("p.toml", R"([setup]
name = "Demo"
title = "Demo 2.0 Setup"
default_dir = "#Windows#\\Demo"
uninstall_name = "Demo 2.0"
web_page = "https://example.com/demo"
page_title_in_frame = true
allow_dir_change = false
checksum_key = 0x12345678
copy_batch_ms = 30
background = { top = "#0000FF", bottom = "#000000" }
[registry_dir]
root = "HKCU"
key = "Software\\Demo"
value = "Path"
[ini_dir]
file = "demo.ini"
section = "Paths"
key = "Home"
[texts]
6.18 = "Cannot read %s!"
1.1 = "Read this first."
[[files]]
source = "a.txt"
dest = "demo.exe"
finish = "run"
action = true
group = "Demo Tools"
shortcut_name = "Demo"
shortcut_arguments = "/fast"
desktop_shortcut = "Demo on the desktop"
desktop_arguments = "/desk"
[[files]]
source = "readme.txt"
finish = "view"
uninstall = false
keep_times = true
[[files]]
source = "a.txt"
dest = "extra.txt"
external = true
)");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    // The whole value is compared, so flags that were not asked for fail too. allow_dir_change =
    // false is tested here by its absence: a project that does not mention it has that option set.
    EXPECT_EQ(s.info.optionFlags, uint32_t{OptionTitleInFrame | OptionDirRegistry | OptionDirIni});
    EXPECT_EQ(s.info.checksumKey, 0x12345678u);
    EXPECT_EQ(s.info.dirRegRoot, 1u);
    EXPECT_EQ(s.info.backgroundStyle, 1u);
    EXPECT_EQ(ReadU32(s.blocks[BlockBackground1].data()), 0x00FF0000u);  // COLORREF: blue in the high byte
    ASSERT_TRUE(s.HasBlock(BlockCopyBatch));
    EXPECT_EQ(ReadU32(s.blocks[BlockCopyBatch].data()), 30u);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.blocks[BlockDirRegKey].data()), "Software\\Demo");
    EXPECT_STREQ(reinterpret_cast<const char*>(s.blocks[BlockDirRegValue].data()), "Path");
    EXPECT_STREQ(reinterpret_cast<const char*>(s.blocks[BlockDirIniKey].data()), "Home");
    const uint8_t* product = s.blocks[BlockProductTexts].data();
    EXPECT_STREQ(StringListText(product, ProductDefaultDir), "#Windows#\\Demo");
    EXPECT_STREQ(StringListText(product, ProductUninstallName), "Demo 2.0");
    EXPECT_STREQ(StringListText(product, ProductWebPage), "https://example.com/demo");
    EXPECT_STREQ(s.Text(6, 0), "Demo 2.0 Setup");
    // The keys under [texts] name a list and a text in it: 6.18 is text 18 of list 6, and 1.1 is
    // text 1 of list 1. The title set in [setup] arrives in the same list 6, as text 0.
    EXPECT_STREQ(s.Text(6, 18), "Cannot read %s!");
    EXPECT_STREQ(s.Text(1, 1), "Read this first.");

    ASSERT_EQ(s.entries.size(), 3u);
    const EntryView& exe = s.entries[0];
    EXPECT_EQ(exe.finishRole, FinishRun);
    EXPECT_EQ(exe.postAction, PostRemember);
    // The strings of an entry by number: 1 is the shortcut's name, 2 its group, 3 its arguments, 4
    // the desktop shortcut's name and 5 the arguments of that one. String 0 is the file's name.
    EXPECT_STREQ(EntryString(exe.entry, 1), "Demo");
    EXPECT_STREQ(EntryString(exe.entry, 2), "Demo Tools");
    EXPECT_STREQ(EntryString(exe.entry, 3), "/fast");
    EXPECT_STREQ(EntryString(exe.entry, 4), "Demo on the desktop");
    EXPECT_STREQ(EntryString(exe.entry, 5), "/desk");
    // The checksum is taken over the unpacked two bytes and starts from 0. The project's
    // checksum_key goes to the header and does not enter here.
    EXPECT_EQ(exe.checksum, ChecksumBlock("a\n", 2, 0));
    const EntryView& readme = s.entries[1];
    EXPECT_EQ(readme.finishRole, FinishView);
    EXPECT_EQ(readme.installMode, InstallKeep);
    ASSERT_NE(EntryFileTimeBlock(readme.entry), nullptr);
    // The time is stored as two 32-bit halves, the low one first. The high half is widened before
    // the shift; shifting a 32-bit value by 32 is undefined.
    uint64_t written = ReadU32(EntryFileTimeBlock(readme.entry) + LastWriteTimeOffset) |
                       (uint64_t{ReadU32(EntryFileTimeBlock(readme.entry) + LastWriteTimeOffset + 4)} << 32);
    auto mtime = fs::last_write_time(box.Path("readme.txt"));
    int64_t unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
    // A FILETIME counts steps of 100 ns from 1601, so dividing by 10000000 gives seconds, and
    // 11644473600 seconds lie between 1601 and 1970. The stored value 116444736000000000, for
    // example, gives 0 in Unix time. Whole seconds are compared, which leaves the finer digits
    // out.
    EXPECT_EQ(static_cast<int64_t>(written / 10000000) - 11644473600ll, unixSeconds);
    const EntryView& external = s.entries[2];
    // An external file is listed with its real size, 2 bytes, but has no packed data in the setup.
    // The verify run that follows shows that such an entry does not count as missing data.
    EXPECT_EQ(external.installMode, InstallExternal);
    EXPECT_EQ(external.packedSize, 0u);
    EXPECT_EQ(external.fileSize, 2u);
    EXPECT_EQ(box.Varnel({"verify", box.Path("SETUP.EXE").string()}).code, ExitOk);
}

// The wizard copies for 30 ms per step unless the project asks for another pace; 0 (one file
// per step) is what the engine does without the block.
TEST(BuilderSetup, CopyPacingDefaultsToThirtyMillisecondsAndZeroLeavesTheBlockOut) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    // An empty optional means that the block must not be there at all, which is different from a
    // block holding 0.
    const struct {
        const char* line;
        std::optional<uint32_t> block;
    } cases[] = {{"", 30}, {"copy_batch_ms = 120\n", 120}, {"copy_batch_ms = 0\n", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n") + c.line + "[[files]]\nsource = \"a.txt\"\n");
        ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
        SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
        // Has to be an ASSERT: the read below uses the block's bytes, which do not exist if the
        // block is unexpectedly missing.
        ASSERT_EQ(s.HasBlock(BlockCopyBatch), c.block.has_value());
        if (c.block) {
            EXPECT_EQ(ReadU32(s.blocks[BlockCopyBatch].data()), *c.block);
        }
    }
}

// Each file's bitness is recorded from its PE machine field, in either architecture; an x64
// setup says so in its header and puts its registry entries into the 64-bit view unless they ask
// for the 32-bit one. A 64-bit program in an x86 setup is installed, with a warning.
TEST(BuilderSetup, ArchitectureMachinesAndRegistryViewsReachTheSetup) {
    Sandbox box;
    box.Write("app64.exe", varnel::testing_support::MinimalPeImageFor(PeMachineAmd64));
    box.Write("arm64.dll", varnel::testing_support::MinimalPeImageFor(PeMachineArm64));
    box.Write("app32.exe", varnel::testing_support::MinimalPeImageFor(PeMachineI386));
    box.Write("notes.txt", "no image\n");
    // Both architectures get the same files and registry values, so the differences checked in the
    // loop come from the [setup] keys alone. The first value leaves the view open and the second
    // asks for the 32-bit one.
    const std::string files = R"([[files]]
source = "app64.exe"
[[files]]
source = "arm64.dll"
kind = "shared"
[[files]]
source = "app32.exe"
[[files]]
source = "notes.txt"
[[registry]]
key = 'Software\Demo'
value = '#Install#\app64.exe'
[[registry]]
key = 'Software\Demo'
name = "Old"
value = 1
view = "32"
)";
    for (bool x64 : {false, true}) {
        SCOPED_TRACE(x64 ? "x64" : "x86");
        // The 32-bit folders have macros of their own in an x64 setup only (the refusals in x86:
        // BuilderProject).
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n") +
                                (x64 ? "architecture = \"x64\"\ndefault_dir = '#Program Files (x86)#\\Demo'\n" : "") + files);
        auto built = box.Varnel({"build", box.Path("p.toml").string()});
        ASSERT_EQ(built.code, ExitOk) << built.err;
        // The warning names both 64-bit images by their lines, and only in the x86 setup.
        for (const char* at : {"p.toml:3: files[1]: ", "p.toml:5: files[2]: "})
            EXPECT_EQ(built.err.find(at) != std::string::npos, !x64) << built.err;
        EXPECT_EQ(built.err.find("64-bit") != std::string::npos, !x64) << built.err;
        EXPECT_EQ(built.err.find("app32.exe"), std::string::npos) << built.err;
        SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
        EXPECT_EQ((s.info.optionFlags & OptionX64) != 0, x64);
        EXPECT_STREQ(StringListText(s.blocks[BlockProductTexts].data(), ProductDefaultDir),
                     x64 ? "#Program Files (x86)#\\Demo" : "#Program Files#\\Demo");
        std::vector<bool> machine64;
        // The expected list does not depend on the setup's own architecture: both the x64 and the
        // ARM64 image carry the flag, the i386 image and the text file, which is no image, do not.
        for (const EntryView& e : s.entries) machine64.push_back(e.flags & EntryMachine64);
        EXPECT_EQ(machine64, (std::vector<bool>{true, true, false, false}));
        const Bytes& reg = s.blocks[BlockRegistryEntries];
        EntryCursor c;
        RegistryEntry e;
        std::vector<int> flags;
        BeginRegistryEntries(reg.data(), static_cast<uint32_t>(reg.size()), false, &c);
        while (NextRegistryEntry(&c, &e)) flags.push_back(e.flags);
        // Only the first value changes with the architecture. The second one asked for the 32-bit
        // view and so keeps the same flags in an x64 setup as in an x86 one.
        EXPECT_EQ(flags, (std::vector<int>{x64 ? EntryRemoveAtUninstall | EntryView64 : EntryRemoveAtUninstall, EntryRemoveAtUninstall}));
        auto shown = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
        EXPECT_EQ(shown.out.find(" x64") != std::string::npos, x64) << shown.out;
        EXPECT_EQ(shown.out.find("(64-bit view)") != std::string::npos, x64) << shown.out;
        EXPECT_EQ(box.Varnel({"verify", box.Path("SETUP.EXE").string()}).code, ExitOk);
    }
}

TEST(BuilderSetup, VersionChecksRecordTheSourcesVersionResource) {
    const char* dll = VARNEL_WINE_KERNEL32;
    // The test needs a real DLL with a version resource. Where Wine's is not installed the test is
    // skipped and not failed.
    if (!fs::exists(dll)) GTEST_SKIP() << "Wine's kernel32.dll (wine32:i386) is not installed";
    Sandbox box;
    box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n[[files]]\nsource = \"") + dll +
                            "\"\nkind = \"shared\"\nshared_count = true\ncheck_version = true\ncheck_language = true\n");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    const uint8_t* v = EntryVersionBlock(s.entries[0].entry);
    ASSERT_NE(v, nullptr);
    // The version number depends on the Wine that is installed, so it is only checked for being
    // there. The language is fixed: 0x0409 is US English.
    EXPECT_NE(ReadU32(v + VersionMSOffset), 0u);
    EXPECT_EQ(ReadU32(v + VersionLanguageOffset), 0x0409u);
    auto shown = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
    EXPECT_NE(shown.out.find("language 0x0409"), std::string::npos) << shown.out;
}

TEST(BuilderSetup, AVersionCheckOnAGlobSkipsTheFilesWithoutAVersionWithAWarning) {
    const char* dll = VARNEL_WINE_KERNEL32;
    if (!fs::exists(dll)) GTEST_SKIP() << "Wine's kernel32.dll (wine32:i386) is not installed";
    Sandbox box;
    box.Write("bin/kernel32.dll", box.Read(dll));
    box.Write("bin/notes.txt", "no version here\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[[files]]\nsource = \"bin/*\"\ncheck_version = true\n");
    auto built = box.Varnel({"build", box.Path("p.toml").string()});
    ASSERT_EQ(built.code, ExitOk) << built.err;
    EXPECT_NE(built.err.find("p.toml:5: files[1].check_version: " + box.Path("bin/notes.txt").string() + " has no version resource"),
              std::string::npos) << built.err;
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].name, "kernel32.dll");
    EXPECT_TRUE(s.entries[0].flags & EntryCheckVersion);
    // The file without a version is still packed. It only loses the check: no flag and no version
    // block, so a reader must expect a null pointer for such an entry.
    EXPECT_FALSE(s.entries[1].flags & EntryCheckVersion);
    EXPECT_EQ(EntryVersionBlock(s.entries[1].entry), nullptr);
}

TEST(BuilderSetup, RegistryAndIniEntriesGoIntoTheSetupAndItsUninstallProgram) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    box.Write("p.toml", R"([setup]
name = "Demo"
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "a.txt"
[[registry]]
root = "HKCR"
key = 'Demo.Document\shell\open\command'
value = '"#Install#\a.txt" "%1"'
[[registry]]
key = 'Software\Demo'
name = "Runs"
value = 7
uninstall = false
[[registry]]
root = "HKCU"
key = 'Software\Demo'
name = "Paths"
value = ["#Windows#", "x"]
delete_key = true
[[ini]]
file = "demo.ini"
section = "Paths"
key = "Home"
value = "#Install#"
)");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    ASSERT_TRUE(s.HasBlock(BlockRegistryEntries));
    const Bytes& reg = s.blocks[BlockRegistryEntries];
    char why[120] = "";
    using namespace std::string_literals;
    // The block is validated before the cursor walks it. If its structure were broken, the walk
    // below would report confusing values, where this check gives the reason in `why`.
    ASSERT_TRUE(ValidateRegistryEntries(reg.data(), static_cast<uint32_t>(reg.size()), why, sizeof why)) << why;
    EntryCursor c;
    RegistryEntry e;
    std::vector<std::string> seen;
    BeginRegistryEntries(reg.data(), static_cast<uint32_t>(reg.size()), false, &c);
    // Each entry becomes one string: root, type, flags, key, name in brackets, then the data. Key,
    // name and data are taken by their length and not up to a zero byte, because the data can hold
    // zeros.
    while (NextRegistryEntry(&c, &e))
        seen.push_back(std::to_string(e.root) + " " + std::to_string(e.type) + " " + std::to_string(e.flags) + " " +
                       std::string(e.key.text, e.key.length) + " [" + std::string(e.name.text, e.name.length) + "] " +
                       std::string(reinterpret_cast<const char*>(e.data), e.size));
    // Roots: 0 is HKCR, 1 HKCU, 2 HKLM, which is also the default. Types are the Windows ones: 1
    // string, 4 DWORD, 7 string list. Flags: 1 for removal at uninstall, 0 after uninstall =
    // false, and 3 when delete_key is added. The number 7 is stored as 07 00 00 00, and the list
    // ends each string with a zero and then has one more. The `s` suffix keeps these zeros; a
    // plain literal would stop at the first. Macros such as #Install# stay unexpanded.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 1 1 Demo.Document\\shell\\open\\command [] \"#Install#\\a.txt\" \"%1\"",
                                              "2 4 0 Software\\Demo [Runs] \x07\0\0\0"s,
                                              "1 7 3 Software\\Demo [Paths] #Windows#\0x\0\0"s}));
    ASSERT_TRUE(s.HasBlock(BlockIniEntries));
    // The uninstall program carries them too: a log entry it takes back must be one of them.
    auto extracted = box.Varnel({"extract", box.Path("SETUP.EXE").string(), "-d", box.Path("x").string()});
    ASSERT_EQ(extracted.code, ExitOk) << extracted.err;
    SetupFile uninstaller = SetupFile::Open(box.Path("x/UNINST.EXE"));
    EXPECT_EQ(uninstaller.blocks[BlockRegistryEntries], reg);
    EXPECT_EQ(uninstaller.blocks[BlockIniEntries], s.blocks[BlockIniEntries]);
}

// Block 27 holds the components in project order and one byte per entry: the uninstall program
// (none), each file, each registry value, each INI entry; only the setup carries it, and inspect
// says what each component holds.
TEST(BuilderSetup, ComponentsAndEachEntrysComponentReachTheSetup) {
    Sandbox box;
    box.Write("a.txt", "a\n");
    box.Write("p.toml", R"([setup]
name = "Demo"
[uninstall]
program = "UNINST.EXE"
[[components]]
name = "core"
title = "Demo"
fixed = true
[[components]]
name = "docs"
title = "Documentation"
description = "The manual."
default = false
[[files]]
source = "a.txt"
component = "core"
[[files]]
source = "a.txt"
dest = "b.txt"
[[files]]
source = "a.txt"
dest = "manual.txt"
component = "DOCS"
[[registry]]
key = 'Software\Demo'
value = 1
component = "docs"
[[ini]]
file = "demo.ini"
section = "S"
key = "k"
)");
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    SetupFile s = SetupFile::Open(box.Path("SETUP.EXE"));
    ASSERT_TRUE(s.HasBlock(BlockComponents));
    // Components are numbered from 1, and 0 means none. The six bytes stand for the uninstall
    // program (0), a.txt (1), b.txt (0), manual.txt (2), the registry value (2) and the INI entry
    // (0). "DOCS" finds "docs", so names match without regard to case. A fixed component is also a
    // default one.
    EXPECT_EQ(s.blocks[BlockComponents],
              MakeComponentBlock({{"core", "Demo", "", ComponentDefault | ComponentFixed}, {"docs", "Documentation", "The manual.", 0}},
                                 {0, 1, 0, 2, 2, 0}));
    auto shown = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
    // The 3 is the number of the file in the list, manual.txt, and not a count: the uninstall
    // program is 0, a.txt 1 and b.txt 2. Its two bytes give the "2 B".
    EXPECT_NE(shown.out.find("  docs                 optional Documentation\n       The manual.\n"
                             "       files 3 (2 B), 1 registry values, 0 INI entries\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("manual.txt"), std::string::npos);
    EXPECT_NE(shown.out.find("component docs"), std::string::npos);
    ASSERT_EQ(box.Varnel({"extract", box.Path("SETUP.EXE").string(), "-d", box.Path("x").string()}).code, ExitOk);
    EXPECT_FALSE(SetupFile::Open(box.Path("x/UNINST.EXE")).HasBlock(BlockComponents));
}

// A setup whose file list holds these names (one file each, all sound data).
Bytes SetupWithNames(const Bytes& engine, const std::vector<std::string>& names) {
    // Puts the setup together from the format's parts and not through a project, so that names
    // which no project check has seen reach the reader. Sizes and checksums are right, which
    // leaves the names as the only reason to refuse it.
    InstallDataFields fields;
    Bytes list, packed;
    for (const std::string& name : names) {
        Bytes one = DeflateRaw(reinterpret_cast<const uint8_t*>("evil"), 4);
        FileEntryFields f;
        f.strings[0] = name;
        f.fileSize = 4;
        f.packedSize = static_cast<uint32_t>(one.size());
        f.checksum = ChecksumBlock("evil", 4, 0);
        AppendFileEntry(list, f, 0);
        // The packed pieces must be appended in the order of the list, as their places in the
        // stream follow from that order and the packed sizes.
        packed.insert(packed.end(), one.begin(), one.end());
    }
    fields.fileCount = static_cast<uint32_t>(names.size());
    fields.blocks.push_back({BlockFileList, list});
    // No volume size is involved, so the result's first element is the whole setup.
    return LayOutSetup(engine, fields, packed).at(0);
}

TEST(BuilderSetup, ExtractRefusesNamesThatLeaveTheFolderBeforeWritingAnything) {
    Sandbox box;
    auto engine = box.Read("engine.exe");
    // The names fall into groups: steps out of the folder, absolute paths, and names that Windows
    // reads as something else, such as a trailing dot, which it drops, a stream after a colon, or
    // a device. The byte B9 is a superscript one in Windows-1252, which also counts as the digit
    // of a COM port.
    for (const char* name : {"..\\escape.txt", "sub\\..\\..\\escape.txt", "C:\\escape.txt", "\\escape.txt", "/../escape.txt",
                             "x.", "a.txt:stream", "CON", "COM\xB9.txt", "CLOCK$"}) {
        SCOPED_TRACE(name);
        // A sound file first: nothing at all is written when a later name is refused.
        box.Write("bad/SETUP.EXE", SetupWithNames(engine, {"first.txt", name}));
        for (const char* command : {"extract", "verify"}) {
            auto run = command == std::string("extract")
                           ? box.Varnel({"extract", box.Path("bad/SETUP.EXE").string(), "-d", box.Path("out/x").string()})
                           : box.Varnel({"verify", box.Path("bad/SETUP.EXE").string()});
            EXPECT_EQ(run.code, ExitBadInput) << command;
            // Record 1 is the second file, and its string 0 is the name. The message must blame
            // that one and not first.txt.
            EXPECT_NE(run.err.find("file 1: name 0"), std::string::npos) << run.err;
        }
        // Not even the output folder may have been made, so the names have to be checked before
        // the first folder is created.
        EXPECT_FALSE(fs::exists(box.Path("out")));
    }
}

// A crafted setup whose second file goes where the first does (the log of an uninstall program
// would be appended to it, the first file replaced): varnel verify names both records and the
// check that the engine shows.
TEST(BuilderSetup, VerifyRefusesTwoFilesWithOneDestination) {
    Sandbox box;
    // The two names differ only in case, and Windows treats them as one file. A comparison by
    // bytes would let them pass.
    box.Write("bad/SETUP.EXE", SetupWithNames(box.Read("engine.exe"), {"Bin\\UNINST.EXE", "bin\\uninst.exe"}));
    auto run = box.Varnel({"verify", box.Path("bad/SETUP.EXE").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    EXPECT_NE(run.err.find("record 1 at offset"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("has the destination of record 0 (check 2.08)"), std::string::npos) << run.err;
}

TEST(BuilderSetup, ExtractNeverCreatesAFolderThroughALink) {
    Sandbox box;
    box.Write("bad/SETUP.EXE", SetupWithNames(box.Read("engine.exe"), {"first.txt", "linked\\sub\\x.txt"}));
    fs::create_directories(box.Path("elsewhere"));
    fs::create_directories(box.Path("out"));
    // The link stands where the second file's first folder would go. Following it would create
    // "sub" in "elsewhere", outside the output folder, although the name itself looks harmless.
    fs::create_directory_symlink(box.Path("elsewhere"), box.Path("out/linked"));
    auto run = box.Varnel({"extract", box.Path("bad/SETUP.EXE").string(), "-d", box.Path("out").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    EXPECT_NE(run.err.find("is a link"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(box.Path("elsewhere")));
    EXPECT_FALSE(fs::exists(box.Path("out/first.txt")));  // refused before anything was written

    // A link as the file itself is refused the same way.
    fs::remove(box.Path("out/linked"));
    box.Write("bad/SETUP.EXE", SetupWithNames(box.Read("engine.exe"), {"first.txt"}));
    // The link's target does not exist. Opening the link for writing would create it, so the
    // target's absence at the end shows that extraction did not write through the link. A test for
    // existence follows links and would call this path free.
    fs::create_symlink(box.Path("elsewhere/target"), box.Path("out/first.txt"));
    run = box.Varnel({"extract", box.Path("bad/SETUP.EXE").string(), "-d", box.Path("out").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    EXPECT_FALSE(fs::exists(box.Path("elsewhere/target")));
}

TEST(BuilderSetup, AFlippedByteInAnyBlockIsFoundByVerify) {
    Sandbox box;
    WriteSources(box);
    box.Write("p.toml", kProject);
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("out").string()}).code, ExitOk);
    const Bytes good = box.Read("out/SETUP.EXE");
    // Opened before the damage is done: the blocks' positions come from this sound copy, since a
    // damaged setup may not open.
    SetupFile setup = SetupFile::Open(box.Path("out/SETUP.EXE"));
    int flipped = 0;
    for (int id = 1; id <= BlockIdLast; ++id) {
        const BlockInfo& b = setup.info.blocks[id];
        // Blocks that are absent or empty have no byte to flip. Skipping them also keeps
        // storedSize - 1 below from wrapping around at 0.
        if (!b.present || !b.storedSize) continue;
        SCOPED_TRACE(id);
        // First, middle and last stored byte: the file list's names and sizes included.
        for (uint32_t at : {0u, b.storedSize / 2, b.storedSize - 1}) {
            // Starts again from the sound bytes each time, so that exactly one bit is wrong and
            // the block named in the message must be the one with that bit.
            Bytes bad = good;
            bad[b.position + at] ^= 0x01;
            box.Write("out/SETUP.EXE", bad);
            auto run = box.Varnel({"verify", box.Path("out/SETUP.EXE").string()});
            EXPECT_EQ(run.code, ExitBadInput);
            EXPECT_NE(run.err.find("block " + std::to_string(id) + " is damaged"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("(check 1.21)"), std::string::npos) << run.err;  // the code the engine shows
        }
        ++flipped;
    }
    // Guards the loop itself: if the project produced few blocks, or the reader reported none as
    // present, the checks above would be skipped and the test would pass without having tested
    // anything.
    EXPECT_GE(flipped, 10);
}

TEST(BuilderSetup, InspectShowsHeaderTextsAndTheFileTable) {
    Sandbox box;
    WriteSources(box);
    box.Write("p.toml", kProject);
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    auto run = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
    ASSERT_EQ(run.code, ExitOk) << run.err;
    // The lines come from different parts of the output: header, options, the wizard's texts and
    // the file table. "Demo Uninstall" and the texts for the messages are not in the project, so
    // they also show that defaults are filled in.
    for (const char* line : {"uninstall name Demo", "options        0x02 allow-dir-change", "6.19  Setup could not write the file %s.",
                             "8.0   Demo Uninstall", "UNINST.EXE", "uninstall-program", "Tree\\sub\\deeper\\c.txt", "windows  demo.dll"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    // A file of one byte is no setup. inspect has to turn it down with the exit code for bad input
    // and not print an empty report.
    EXPECT_EQ(box.Varnel({"inspect", box.Path("src/one.dat").string()}).code, ExitBadInput);
}
