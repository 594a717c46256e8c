// The identity that the builder gives a setup: the resources read back from SETUP.EXE as built,
// with the project's keys and without them, and icon files it refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/build.h"
#include "builder/resources.h"
#include "builder/setup_reader.h"
#include "builder/sign.h"
#include "builder_fixture.h"
#include "format/byte_order.h"
#include "format/pe_resources.h"
#include "format/version_resource.h"

using namespace varnel;
using namespace varnel::builder;
using varnel::testing_support::Sandbox;

namespace {

// The result points into `all`, so the vector must outlive it and stay unchanged. Null means that
// no resource has both numbers.
const PeResource* Find(const std::vector<PeResource>& all, uint16_t type, uint16_t name) {
    for (const PeResource& r : all)
        if (r.type.number == type && r.name.number == name) return &r;
    return nullptr;
}

// The value of `key` in a VS_VERSIONINFO's string table; "(none)" when it holds no such text.
std::string VersionText(const Bytes& info, const std::string& key) {
    // The key as it lies in the block, each character followed by a zero byte, then a zero unit:
    // "ab" becomes 61 00 62 00 00 00. With the zero unit in the pattern, a longer key that merely
    // begins with this one does not match.
    Bytes pattern;
    for (char c : key) pattern.push_back(static_cast<uint8_t>(c)), pattern.push_back(0);
    pattern.push_back(0), pattern.push_back(0);
    auto at = std::search(info.begin(), info.end(), pattern.begin(), pattern.end());
    if (at == info.end()) return "(none)";
    size_t p = static_cast<size_t>(at - info.begin()) + pattern.size();
    // The value starts at the next multiple of four, counted from the start of the block: 30
    // becomes 32, and 32 stays.
    p = (p + 3) & ~size_t{3};
    std::string out;
    // Reading stops at a zero unit or at the end of the block. Only the low byte of each unit is
    // kept, so the result is right just for characters below U+0100.
    for (; p + 1 < info.size() && (info[p] || info[p + 1]); p += 2) out += static_cast<char>(info[p]);
    return out;
}

// The keys are put in before the [uninstall] heading so that they belong to [setup]; each must end
// its own line. A failed build is reported but does not stop the function, which then still tries
// to read SETUP.EXE.
std::vector<PeResource> BuiltResources(Sandbox& box, const std::string& setupKeys) {
    box.Write("a.txt", "a\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n" + setupKeys + "[uninstall]\nprogram = \"UNINST.EXE\"\n[[files]]\nsource = \"a.txt\"\n");
    auto run = box.Varnel({"build", box.Path("p.toml").string()});
    EXPECT_EQ(run.code, ExitOk) << run.err;
    Bytes setup = box.Read("SETUP.EXE");
    EXPECT_EQ(ComputePeChecksum(setup), StoredPeChecksum(setup));
    return ReadPeResources(setup);
}

}  // namespace

TEST(BuilderIdentity, SetupCarriesTheProjectsVersionIconAndExecutionLevel) {
    Sandbox box;
    Bytes ico = ReadWholeFile(VARNEL_SOURCE_DIR "/builder/default-icon.ico");
    // A second icon file of two images: the first two of the default icon's.
    Bytes two(ico.begin(), ico.end());
    // Only the count in the header is lowered. The directory entries and images keep their places,
    // so the offsets in the first two entries still hold.
    WriteU16(&two[4], 2);
    box.Write("app.ico", two);
    auto all = BuiltResources(box,
                              "version = \"2.5.1\"\npublisher = \"Example Soft\"\ndescription = \"Demo installer\"\n"
                              "copyright = \"\xC2\xA9 2026 Example Soft\"\nicon = \"app.ico\"\nexecution_level = \"highest\"\n");
    // Every image of the icon file, under the group that lists them.
    const PeResource* group = Find(all, ResourceGroupIcon, 1);
    ASSERT_NE(group, nullptr);
    // A six-byte header and 14 bytes for each image, 34 in all. The size is asserted because the
    // checks below index into these bytes.
    ASSERT_EQ(group->data.size(), 6u + 2 * 14);
    EXPECT_EQ(ReadU16(&group->data[4]), 2);
    for (uint16_t i = 0; i < 2; ++i) {
        const PeResource* image = Find(all, ResourceIcon, static_cast<uint16_t>(i + 1));
        ASSERT_NE(image, nullptr);
        // An entry of the icon file takes 16 bytes, with the image's size at 8 and its offset at
        // 12; the second entry thus begins at byte 22.
        const uint8_t* entry = &two[6 + 16 * i];
        Bytes expected(two.begin() + ReadU32(entry + 12), two.begin() + ReadU32(entry + 12) + ReadU32(entry + 8));
        EXPECT_EQ(image->data, expected);
        // Both kinds of entry share their first twelve bytes. After them the file has a four-byte
        // offset, where the group has the two-byte number of the icon resource, counted from 1.
        EXPECT_TRUE(std::equal(entry, entry + 12, &group->data[6 + 14 * i]));
        EXPECT_EQ(ReadU16(&group->data[6 + 14 * i + 12]), i + 1);
    }
    // The count in the header decides how many images are carried, not what else the file's bytes
    // still hold.
    EXPECT_EQ(Find(all, ResourceIcon, 3), nullptr);

    const PeResource* manifest = Find(all, ResourceManifest, 1);
    ASSERT_NE(manifest, nullptr);
    std::string text(manifest->data.begin(), manifest->data.end());
    for (const char* part : {"level=\"highestAvailable\"", "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", ">true</dpiAware>",
                             ">system</dpiAwareness>", "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    const PeResource* version = Find(all, ResourceVersion, 1);
    ASSERT_NE(version, nullptr);
    VersionResource fixed{};
    char why[200];
    ASSERT_EQ(ParseVersionInfo(version->data.data(), version->data.size(), &fixed, why, sizeof why), VersionFound) << why;
    // Each half packs two parts of the version, the earlier one in the high word: 2.5 gives
    // 0x00020005, and 1 with a missing fourth part taken as 0 gives 0x00010000.
    EXPECT_EQ(fixed.fileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed.fileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed.productVersionMS, 0x00020005u);
    // 0x0409 is US English and 1200 the code page number of UTF-16.
    EXPECT_EQ(fixed.language, 0x0409);
    EXPECT_EQ(fixed.codePage, 1200);
    EXPECT_EQ(VersionText(version->data, "ProductName"), "Demo");
    EXPECT_EQ(VersionText(version->data, "ProductVersion"), "2.5.1");
    EXPECT_EQ(VersionText(version->data, "FileVersion"), "2.5.1");
    EXPECT_EQ(VersionText(version->data, "CompanyName"), "Example Soft");
    EXPECT_EQ(VersionText(version->data, "FileDescription"), "Demo installer");
    // The project file holds the sign as the two UTF-8 bytes C2 A9; a single A9 here shows that it
    // was converted to one unit and not copied byte by byte.
    EXPECT_EQ(VersionText(version->data, "LegalCopyright"), "\xA9 2026 Example Soft");  // UTF-16 0x00A9
}

TEST(BuilderIdentity, WithoutKeysTheDefaultIconAndAdministratorLevel) {
    Sandbox box;
    auto all = BuiltResources(box, "");
    Bytes ico = ReadWholeFile(VARNEL_SOURCE_DIR "/builder/default-icon.ico");
    const PeResource* group = Find(all, ResourceGroupIcon, 1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(ReadU16(&group->data[4]), ReadU16(&ico[4]));
    std::string manifest(Find(all, ResourceManifest, 1)->data.begin(), Find(all, ResourceManifest, 1)->data.end());
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    const Bytes& version = Find(all, ResourceVersion, 1)->data;
    EXPECT_EQ(VersionText(version, "FileDescription"), "Demo Setup");  // the title
    // Texts without a key are left out altogether; an empty one would read back as "" and not as
    // "(none)".
    EXPECT_EQ(VersionText(version, "CompanyName"), "(none)");
    EXPECT_EQ(VersionText(version, "ProductVersion"), "(none)");
}

// The scope decides the level: no elevation for one user, the highest the user has where the
// user chooses; `varnel inspect` shows the scope the install data carries.
TEST(BuilderIdentity, TheScopeDecidesTheManifestsLevel) {
    // The third case shows that execution_level changes the level while the scope stays "machine";
    // the last shows that "machine" is also the scope when no key names one.
    const struct {
        const char* keys;
        const char* level;
        const char* scope;
    } cases[] = {{"scope = \"user\"\n", "asInvoker", "user"},
                 {"scope = \"choose\"\n", "highestAvailable", "choose"},
                 {"scope = \"machine\"\nexecution_level = \"highest\"\n", "highestAvailable", "machine"},
                 {"", "requireAdministrator", "machine"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Every case uses the same folder, named after the process and the test, so the box lives
        // inside the loop: its constructor empties the folder before the next build.
        Sandbox box;
        auto all = BuiltResources(box, c.keys);
        std::string manifest(Find(all, ResourceManifest, 1)->data.begin(), Find(all, ResourceManifest, 1)->data.end());
        EXPECT_NE(manifest.find(std::string("level=\"") + c.level + "\""), std::string::npos) << manifest;
        auto shown = box.Varnel({"inspect", box.Path("SETUP.EXE").string()});
        EXPECT_NE(shown.out.find(std::string("scope          ") + c.scope + "\n"), std::string::npos) << shown.out;
    }
}

TEST(BuilderIdentity, IconFilesThatCannotBeUsed) {
    Bytes good = ReadWholeFile(VARNEL_SOURCE_DIR "/builder/default-icon.ico");
    // Each case damages one spot of a sound icon file. Cutting to 6 + 16 bytes leaves room for one
    // directory entry where the header counts more. Giving the second image the size of the whole
    // file puts its end past the file for any offset above 0. A first byte of 0x29 fits neither a
    // 40-byte bitmap header, which starts with 0x28, nor a PNG, which starts with 0x89.
    struct Case {
        const char* what;
        void (*spoil)(Bytes&);
        const char* problem;
    } cases[] = {
        {"a BMP", [](Bytes& b) { b[0] = 'B', b[1] = 'M'; }, "does not begin with an icon header"},
        {"a cursor file", [](Bytes& b) { b[2] = 2; }, "does not begin with an icon header"},
        {"no image", [](Bytes& b) { WriteU16(&b[4], 0); }, "holds no image"},
        {"directory cut off", [](Bytes& b) { b.resize(6 + 16); }, "image directory is cut off"},
        {"image past the end", [](Bytes& b) { WriteU32(&b[6 + 16 + 8], static_cast<uint32_t>(b.size())); }, "image 2 lies outside the file"},
        {"image neither bitmap nor PNG", [](Bytes& b) { b[ReadU32(&b[6 + 12])] = 0x29; }, "image 1 is neither a bitmap nor a PNG"},
    };
    std::string problem;
    // The undamaged file must be accepted first, with one resource for each image and one for the
    // group; otherwise the refusals below could have another cause.
    EXPECT_EQ(IconResources(good, problem).size(), ReadU16(&good[4]) + 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.spoil(bad);
        // Cleared so that a message left by the case before cannot satisfy the search below.
        problem.clear();
        EXPECT_TRUE(IconResources(bad, problem).empty());
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(BuilderIdentity, BothImagesOfBothMethodsRunInUtf8) {
    for (const char* method : {"deflate", "lzma"})
        for (const char* icon : {"", "icon = \"app.ico\"\n"}) {
            SCOPED_TRACE(std::string(method) + (*icon ? " with an icon" : " without an icon"));
            Sandbox box;
            box.Write("app.ico", ReadWholeFile(VARNEL_SOURCE_DIR "/builder/default-icon.ico"));
            box.Write("a.txt", "a\n");
            box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\ncompression = \"") + method + "\"\n" + icon +
                                    "[uninstall]\nprogram = \"UNINST.EXE\"\n[[files]]\nsource = \"a.txt\"\n");
            auto run = box.Varnel({"build", box.Path("p.toml").string()});
            ASSERT_EQ(run.code, ExitOk) << run.err;
            SetupFile setup = SetupFile::Open(box.Path("SETUP.EXE"));
            // The uninstall program lies packed inside the setup, so it has to be unpacked before
            // its resources can be read. The test relies on it being the first entry, ahead of
            // a.txt.
            Bytes uninstaller = UnpackEntry(ReadPackedStream(setup), setup.entries[0]);
            for (const Bytes& image : {box.Read("SETUP.EXE"), uninstaller}) {
                const std::vector<PeResource> all = ReadPeResources(image);
                const PeResource* manifest = Find(all, ResourceManifest, 1);
                ASSERT_NE(manifest, nullptr);
                std::string text(manifest->data.begin(), manifest->data.end());
                // The namespace is part of the searched text because Windows knows the setting by
                // its namespace and name together.
                EXPECT_NE(text.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                                    "</activeCodePage>"),
                          std::string::npos);
            }
        }
}

// The path takes the place of every {file}, quoted for sh -c whatever it holds.
TEST(BuilderSign, CommandLineQuotesThePath) {
    // Inside single quotes the shell leaves $HOME and backticks alone. A quote in the path closes
    // the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. In the
    // second case .s follows the closing quote directly, and the shell joins both into the one
    // word /a b/x.s. A command without {file} comes back unchanged, with no path added.
    const struct {
        const char *command, *path, *line;
    } cases[] = {
        {"sign {file}", "/out/SETUP.EXE", "sign '/out/SETUP.EXE'"},
        {"sign -in {file} -out {file}.s", "/a b/x", "sign -in '/a b/x' -out '/a b/x'.s"},
        {"s {file}", "/it's $HOME/`x`", "s '/it'\\''s $HOME/`x`'"},
        {"no placeholder", "/x", "no placeholder"},
    };
    for (const auto& c : cases) EXPECT_EQ(varnel::builder::SignCommandLine(c.command, c.path), c.line) << c.command;
}
