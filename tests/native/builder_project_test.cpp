// Mistakes in a project: each gets a message with the file, line and key, and nothing is written.
#include <gtest/gtest.h>

#include "builder/project.h"
#include "builder/texts.h"
#include "format/string_list.h"
#include "format/ui_contract.h"
#include "builder_fixture.h"
#include "tests/native/source_text.h"

using namespace varnel;
using namespace varnel::builder;
using varnel::testing_support::Sandbox;

namespace {

// One mistake per row: the table below holds them, and the test after it builds each in a box of
// its own. A row must be wrong in a single way, because the test looks for one message and would
// not notice a second one.
struct BrokenProject {
    const char* what;
    std::string project;  // after "[setup]\nname = \"Demo\"\n"
    std::string message;  // expected in the error output, with "p.toml:" in front
};

// Repeats `piece` `n` times.
std::string Times(const std::string& piece, size_t n) {
    // An n of 0 gives an empty text: the count is tested before it is lowered, so the loop body
    // runs exactly n times.
    std::string s;
    while (n--) s += piece;
    return s;
}

// The two characters make bytes and units differ. 159 of these are 477 bytes but 159 UTF-16 units,
// so a check that counted bytes would refuse names that fit and would give 477 in its message
// where the rows below expect 159.
const std::string kCjk = "\xE4\xB8\xAD";       // 中: three bytes, one UTF-16 unit
// Together with the three-byte character this gives a second ratio of bytes to units: 512 of these
// are 1024 bytes and 512 units, one more than the 511 that a registry key may have.
const std::string kCyrillic = "\xD0\x96";       // Ж: two bytes, one unit

const BrokenProject kBroken[] = {
    // Limits count UTF-16 units: one more than each limit, in characters of more than one byte.
    {"name of 159 three-byte characters", "[[files]]\nsource = \"a.txt\"\ndest = \"" + Times(kCjk, 159) + "\"\n",
     "p.toml:5: files[1].dest: \"" + Times(kCjk, 159) + "\" is 159 characters long"},
    {"shortcut name of 159 characters", "[[files]]\nsource = \"a.txt\"\nshortcut_name = \"" + Times(kCjk, 159) + "\"\n",
     "p.toml:5: files[1].shortcut_name: \"" + Times(kCjk, 159) + "\" is 159 characters long"},
    {"registry key of 512 characters", "[[registry]]\nkey = '" + Times(kCyrillic, 512) + "'\nvalue = 1\n",
     "p.toml:4: registry[1].key: is longer than 511 characters"},
    {"registry value name of 256 characters", "[[registry]]\nkey = 'Software\\Demo'\nname = '" + Times(kCjk, 256) + "'\nvalue = 1\n",
     "p.toml:5: registry[1].name: is longer than 255 characters"},
    {"INI file of 260 characters", "[[ini]]\nfile = \"" + Times(kCjk, 260) + "\"\nsection = \"S\"\nkey = \"k\"\n",
     "p.toml:4: ini[1].file: is longer than 259 characters"},
    {"INI value of 1024 characters", "[[ini]]\nfile = \"d.ini\"\nsection = \"S\"\nkey = \"k\"\nvalue = \"" + Times(kCjk, 1024) + "\"\n",
     "p.toml:7: ini[1].value: is longer than 1023 characters"},
    {"unknown key", "colour = 1\n", "p.toml:3: setup.colour: unknown key"},
    {"unknown table", "[extras]\n", "p.toml:3: [extras]: unknown table"},
    {"missing source", "[[files]]\nsource = \"nope.txt\"\n", "p.toml:4: files[1].source: no such file"},
    {"glob matching nothing", "[[files]]\nsource = \"dist/**/*.dll\"\n", "p.toml:4: files[1].source: the pattern \"dist/**/*.dll\" matches no file"},
    {"name leaving its folder", "[[files]]\nsource = \"a.txt\"\ndest = \"..\\\\evil.txt\"\n", "p.toml:5: files[1].dest: \"..\\evil.txt\" holds a \".\" or \"..\" part"},
    {"name with a drive", "[[files]]\nsource = \"a.txt\"\ndest = \"C:\\\\a.txt\"\n", "p.toml:5: files[1].dest: \"C:\\a.txt\" names a drive"},
    {"name too long for the engine's paths",
     "[[files]]\nsource = \"a.txt\"\ndest = \"dir\\\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt\"\n",
     "p.toml:5: files[1].dest: \"dir\\aaaa"},
    {"duplicate destination, other case", "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"a.txt\"\ndest = \"A.TXT\"\n",
     "p.toml:7: files[2].dest: \"A.TXT\" (install) is already the destination of files[1] (line 3)"},
    {"shared files that the system folder holds under one name",
     "[[files]]\nsource = \"a.txt\"\nkind = \"shared\"\ndest = \"one\\\\x.dll\"\n"
     "[[files]]\nsource = \"a.txt\"\nkind = \"shared\"\ndest = \"two\\\\X.dll\"\n",
     "p.toml:10: files[2].dest: \"two\\X.dll\" (shared) is already the destination of files[1]"},
    {"a file named like the uninstall program", "[uninstall]\nprogram = \"UNINST.EXE\"\n[[files]]\nsource = \"a.txt\"\ndest = \"uninst.exe\"\n",
     "p.toml:7: files[1].dest: \"uninst.exe\" (install) is already the destination of uninstall.program"},
    {"device name with a zero", "[[files]]\nsource = \"a.txt\"\ndest = \"COM0\"\n", "p.toml:5: files[1].dest: \"COM0\" uses a reserved device name"},
    {"device name with an extension", "[[files]]\nsource = \"a.txt\"\ndest = \"LPT0.txt\"\n", "p.toml:5: files[1].dest: \"LPT0.txt\" uses a reserved"},
    {"device name with a superscript digit", "[[files]]\nsource = \"a.txt\"\ndest = \"COM\u00B9\"\n", "p.toml:5: files[1].dest: \"COM"},
    {"console input device", "[[files]]\nsource = \"a.txt\"\ndest = \"sub\\\\CONIN$\"\n", "p.toml:5: files[1].dest: \"sub\\CONIN$\" uses a reserved"},
    {"console output device", "[[files]]\nsource = \"a.txt\"\ndest = \"CONOUT$\"\n", "p.toml:5: files[1].dest: \"CONOUT$\" uses a reserved"},
    {"clock device", "[[files]]\nsource = \"a.txt\"\ndest = \"CLOCK$\"\n", "p.toml:5: files[1].dest: \"CLOCK$\" uses a reserved"},
    {"device name before a space", "[[files]]\nsource = \"a.txt\"\ndest = \"CON .txt\"\n", "p.toml:5: files[1].dest: \"CON .txt\" uses a reserved"},
    {"shortcut leaving its folder", "[[files]]\nsource = \"a.txt\"\nshortcut_name = \"..\\\\Startup\\\\x\"\n",
     "p.toml:5: files[1].shortcut_name: \"..\\Startup\\x\" holds a backslash"},
    {"group leaving the Programs folder", "[[files]]\nsource = \"a.txt\"\nshortcut_name = \"x\"\ngroup = \"..\\\\..\"\n",
     "p.toml:6: files[1].group: \"..\\..\" holds a \".\""},
    {"volume size that is only a point", "volume_size = \".\"\n", "p.toml:3: setup.volume_size: must be a size"},
    {"volume size without digits", "volume_size = \".K\"\n", "p.toml:3: setup.volume_size: must be a size"},
    {"volume size of 400 digits", "volume_size = \"" + std::string(400, '9') + "\"\n", "p.toml:3: setup.volume_size: must be a size"},
    {"volume size below zero", "volume_size = -5\n", "p.toml:3: setup.volume_size: must be a size"},
    {"volume size that is a table", "volume_size = { a = 1 }\n", "p.toml:3: setup.volume_size: must be a size"},
    {"message formatted with two texts", "[texts]\n6.8 = \"%s cannot take %s\"\n", "p.toml:4: texts.6.8: must hold exactly one %s"},
    {"format text without its %s", "[texts]\n6.16 = \"Cannot open the file.\"\n", "p.toml:4: texts.6.16: must hold exactly one %s"},
    {"scope page's text without its user name", "[texts]\n10.3 = \"Only for me\"\n", "p.toml:4: texts.10.3: must hold exactly one %s"},
    {"format text with two integers", "[texts]\n2.7 = \"%d of %d MB\"\n", "p.toml:4: texts.2.7: must hold exactly one %s"},
    {"size text written for megabytes", "[texts]\n2.7 = \"%u MB\"\n", "p.toml:4: texts.2.7: takes %s now, the size with its unit"},
    {"format text with a stray percent", "[texts]\n6.9 = \"%s is 50% done\"\n", "p.toml:4: texts.6.9: holds \"% \""},
    {"disk prompt given a text argument", "[texts]\n6.28 = \"Insert %s\"\n", "p.toml:4: texts.6.28: must hold exactly one %d"},
    {"text list out of range", "[texts]\n12.1 = \"x\"\n", "p.toml:4: texts.12: lists are numbered 0 to 11"},
    {"use count in the installation folder", "[[files]]\nsource = \"a.txt\"\nshared_count = true\n",
     "p.toml:5: files[1].shared_count: use counts are kept only for files outside"},
    {"unknown kind", "[[files]]\nsource = \"a.txt\"\nkind = \"system\"\n", "p.toml:5: files[1].kind: must be install, windows, shared or fonts"},
    {"bad registry root", "[registry_dir]\nroot = \"HKXX\"\nkey = \"Software\\\\Demo\"\n", "p.toml:4: registry_dir.root: must be HKCR, HKCU, HKLM, HKU or HKA (or the long name"},
    {"registry root misspelt", "[registry_dir]\nroot = \"hkln\"\nkey = \"Software\\\\Demo\"\n", "p.toml:4: registry_dir.root: must be HKCR, HKCU, HKLM, HKU or HKA (or the long name, such as HKEY_CURRENT_USER, in any case); did you mean HKLM?"},
    {"bad default directory macro", "default_dir = \"#Programs#\\\\Demo\"\n", "p.toml:3: setup.default_dir: may only begin with"},
    {"relative default directory", "default_dir = 'Demo'\n", "p.toml:3: setup.default_dir: must be a full path"},
    {"default directory a folder of Windows", "default_dir = '#Program Files#\\'\n",
     "p.toml:3: setup.default_dir: is a folder of Windows itself or a drive"},
    {"default directory a drive", "default_dir = 'D:\\'\n", "p.toml:3: setup.default_dir: is a folder of Windows itself"},
    {"default directory a share", "default_dir = '\\\\server\\share'\n", "p.toml:3: setup.default_dir: is a folder of Windows itself"},
    {"default directory Windows by its path", "default_dir = 'C:\\WINDOWS\\'\n", "p.toml:3: setup.default_dir: is a folder of Windows itself"},
    {"default directory the fonts", "default_dir = '#Windows#\\Fonts'\n", "p.toml:3: setup.default_dir: is a folder of Windows itself"},
    {"default directory Program Files by its path", "default_dir = 'C:\\Program Files (x86)'\n", "p.toml:3: setup.default_dir: is a folder of Windows itself"},
    {"default directory with ..", "default_dir = '#Program Files#\\..'\n", "p.toml:3: setup.default_dir: must not hold empty"},
    {"syntax error", "name2 = \n", "p.toml:3: "},
    {"version check on a file without a version resource", "[[files]]\nsource = \"a.txt\"\ncheck_version = true\n",
     "p.toml:5: files[1].check_version: "},
    {"unknown compression", "compression = \"zip\"\n", "p.toml:3: setup.compression: must be deflate or lzma"},
    {"license file missing", "license = \"nope.txt\"\n", "p.toml:3: setup.license: no such file"},
    {"information file missing", "info = \"nope.txt\"\n", "p.toml:3: setup.info: no such file"},
    {"information text given twice", "info = \"a.txt\"\n[texts]\n1.1 = \"x\"\n",
     "p.toml:5: texts.1.1: gives the information page's text, which setup.info gives too"},
    {"desktop shortcut optional without one", "[[files]]\nsource = \"a.txt\"\ndesktop_optional = true\n", "p.toml:5: files[1].desktop_optional: needs desktop_shortcut"},
    {"copying pace too long", "copy_batch_ms = 5000\n", "p.toml:3: setup.copy_batch_ms: must be a number of milliseconds from 0 to 1000"},
    {"array of tables misspelt", "[[file]]\nsource = \"a.txt\"\n", "p.toml:3: [[file]]: unknown table; did you mean [[files]]?"},
    {"table misspelt", "[registry_dri]\n", "p.toml:3: [registry_dri]: unknown table; did you mean [registry_dir]?"},
    {"key misspelt", "defualt_dir = \"x\"\n", "p.toml:3: setup.defualt_dir: unknown key; did you mean default_dir?"},
    {"choice misspelt", "[[files]]\nsource = \"a.txt\"\nkind = \"windoes\"\n", "p.toml:5: files[1].kind: must be install, windows, shared or fonts; did you mean windows?"},
    {"source misspelt", "[[files]]\nsource = \"b.txt\"\n", "p.toml:4: files[1].source: no such file: "},
    {"source one edit away", "[[files]]\nsource = \"a.tx\"\n", "a.tx; did you mean a.txt?"},
    {"size without unit", "volume_size = \"1.44\"\n", "p.toml:3: setup.volume_size: \"1.44\" has no unit: write \"1.44MB\" (a floppy disk)"},
    {"size as a TOML number with a fraction", "volume_size = 1.44\n", "p.toml:3: setup.volume_size: \"1.44\" has no unit"},
    {"picture that is no BMP", "picture = \"a.txt\"\n", "p.toml:3: setup.picture: "},
    {"files written as one table", "[files]\nsource = \"a.txt\"\n", "p.toml:3: files: must be written as [[files]] tables"},
    {"required key missing", "[ini_dir]\nfile = \"x.ini\"\nkey = \"k\"\n", "p.toml:3: ini_dir.section: is required"},
    {"backslash escape in double quotes", "default_dir = \"#Program Files#\\T\"\n", "p.toml:3: Error while parsing string: unknown escape sequence '\\T' (in a text in double quotes a backslash begins an escape: write \\\\ for one backslash, or use single quotes"},
    {"version with five parts", "version = \"1.2.3.4.5\"\n", "p.toml:3: setup.version: \"1.2.3.4.5\" is no version: write one to four numbers"},
    {"version part above 65535", "version = \"1.65536\"\n", "p.toml:3: setup.version: \"1.65536\" is no version"},
    {"version with an empty part", "version = \"1..2\"\n", "p.toml:3: setup.version: \"1..2\" is no version"},
    {"version with a word", "version = \"2.5 beta\"\n", "p.toml:3: setup.version: \"2.5 beta\" is no version"},
    {"icon file missing", "icon = \"nope.ico\"\n", "p.toml:3: setup.icon: no such file: "},
    {"license that is a folder", "license = \"\"\n", "p.toml:3: setup.license: no such file: "},
    {"icon that is no icon", "icon = \"a.txt\"\n", "a.txt is no usable .ico file: it does not begin with an icon header"},
    {"unknown execution level", "execution_level = \"user\"\n", "p.toml:3: setup.execution_level: must be admin or highest"},
    {"registry key missing", "[[registry]]\nvalue = 1\n", "p.toml:3: registry[1].key: is required"},
    {"dword out of range", "[[registry]]\nkey = 'Software\\Demo'\nvalue = -1\n", "p.toml:5: registry[1].value: a dword is a whole number from 0 to 4294967295"},
    {"text type given a number", "[[registry]]\nkey = 'Software\\Demo'\ntype = \"sz\"\nvalue = 3\n", "p.toml:6: registry[1].value: an sz or expand_sz value is a text"},
    {"empty text in a list", "[[registry]]\nkey = 'Software\\Demo'\nvalue = [\"a\", \"\"]\n", "p.toml:5: registry[1].value: a multi_sz list cannot hold an empty text"},
    {"misspelt macro", "[[registry]]\nkey = 'Software\\Demo'\nvalue = '#Instal#\\a.exe'\n", "p.toml:5: registry[1].value: holds #Instal#, which is no folder macro; did you mean #Install#?"},
    {"key with a double backslash", "[[registry]]\nkey = 'Software\\\\Demo'\nvalue = 1\n", "p.toml:4: registry[1].key: must be a key path"},
    {"a shared key deleted whole", "[[registry]]\nkey = 'Software\\Microsoft'\nvalue = 1\ndelete_key = true\n", "p.toml:6: registry[1].delete_key: \"Software\\Microsoft\" is a key that Windows or other programs share"},
    {"a key deleted but its value kept", "[[registry]]\nroot = \"HKCU\"\nkey = 'Software\\Demo'\nvalue = 1\nuninstall = false\ndelete_key = true\n", "p.toml:8: registry[1].delete_key: deletes the key with its values at uninstall"},
    {"unknown root", "[[registry]]\nroot = \"HKCC\"\nkey = 'Software\\Demo'\nvalue = 1\n", "p.toml:4: registry[1].root: must be HKLM, HKCU, HKCR or HKA"},
    {"every user's root for an entry", "[[registry]]\nroot = \"hkey_users\"\nkey = 'Software\\Demo'\nvalue = 1\n",
     "p.toml:4: registry[1].root: HKU holds the settings of every user and is taken only by [registry_dir]: an entry is written for the installation, below HKA"},
    {"INI key with an equals sign", "[[ini]]\nfile = \"demo.ini\"\nsection = \"S\"\nkey = \"a=b\"\n", "p.toml:6: ini[1].key: holds a = or begins with ; or ["},
    {"INI value in quotes", "[[ini]]\nfile = \"demo.ini\"\nsection = \"S\"\nkey = \"k\"\nvalue = '\"x\"'\n", "p.toml:7: ini[1].value: begins or ends with a blank, or is in quotes"},
    {"INI section missing", "[[ini]]\nfile = \"demo.ini\"\nkey = \"k\"\n", "p.toml:3: ini[1].section: is required"},
    {"unknown architecture", "architecture = \"arm\"\n", "p.toml:3: setup.architecture: must be x86 or x64"},
    {"a 32-bit folder macro in an x86 default directory", "default_dir = '#SysWOW64#\\Demo'\n",
     "p.toml:3: setup.default_dir: holds #SysWOW64#, which only an x64 setup knows"},
    {"a 32-bit folder macro in an x86 registry value", "[[registry]]\nkey = 'Software\\Demo'\nvalue = '#Program Files (x86)#\\a.exe'\n",
     "p.toml:5: registry[1].value: holds #Program Files (x86)#"},
    {"a 32-bit folder macro in an x86 INI file", "[[ini]]\nfile = '#syswow64#\\demo.ini'\nsection = \"S\"\nkey = \"k\"\n",
     "p.toml:4: ini[1].file: holds #SysWOW64#"},
    {"a registry view other than 32", "architecture = \"x64\"\n[[registry]]\nkey = 'Software\\Demo'\nvalue = 1\nview = \"64\"\n",
     "p.toml:7: registry[1].view: must be 32"},
    {"a 64-bit module registered by an x86 setup", "[[files]]\nsource = \"x64.dll\"\nregister = true\n",
     "p.toml:5: files[1].register: cannot be registered by an x86 setup"},
    {"unknown scope", "scope = \"everyone\"\n", "p.toml:3: setup.scope: must be machine, user or choose"},
    {"execution level with one user", "scope = \"user\"\nexecution_level = \"admin\"\n", "p.toml:4: setup.execution_level: is decided by scope"},
    {"execution level where the user chooses", "scope = \"choose\"\nexecution_level = \"highest\"\n", "p.toml:4: setup.execution_level: is decided by scope"},
    {"a shared file for one user", "scope = \"user\"\n[[files]]\nsource = \"a.txt\"\nkind = \"shared\"\n",
     "p.toml:6: files[1].kind: kind windows and shared need an installation for all users"},
    {"a Windows file for one user", "scope = \"user\"\n[[files]]\nsource = \"a.txt\"\nkind = \"windows\"\n",
     "p.toml:6: files[1].kind: kind windows and shared need"},
    {"a use count for one user", "scope = \"user\"\n[[files]]\nsource = \"a.txt\"\nkind = \"fonts\"\nshared_count = true\n",
     "p.toml:7: files[1].shared_count: use counts need an installation for all users"},
    {"volume too small for the fixed part", "volume_size = 200\n[[files]]\nsource = \"a.txt\"\n", "p.toml:3: setup.volume_size: volume size 200 cannot hold"},
    // Components: names, what names them, and what each holds.
    {"a component of no [[components]]", "[[files]]\nsource = \"a.txt\"\ncomponent = \"docs\"\n",
     "p.toml:5: files[1].component: names a component, but the project has no [[components]] table"},
    {"an unknown component, one edit from a known one",
     "[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n[[files]]\nsource = \"a.txt\"\ncomponent = \"doc\"\n"
     "[[files]]\nsource = \"a.txt\"\ndest = \"b.txt\"\ncomponent = \"docs\"\n",
     "p.toml:8: files[1].component: \"doc\" is no component of the project's [[components]]; did you mean docs?"},
    {"an unknown component of a registry value",
     "[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n[[files]]\nsource = \"a.txt\"\ncomponent = \"docs\"\n"
     "[[registry]]\nkey = 'Software\\Demo'\nvalue = 1\ncomponent = \"tools\"\n",
     "p.toml:12: registry[1].component: \"tools\" is no component"},
    {"an unknown component of an INI entry",
     "[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n[[ini]]\nfile = \"d.ini\"\nsection = \"S\"\nkey = \"k\"\ncomponent = \"docs\"\n"
     "[[ini]]\nfile = \"d.ini\"\nsection = \"S\"\nkey = \"j\"\ncomponent = \"Tools\"\n",
     "p.toml:15: ini[2].component: \"Tools\" is no component"},
    {"two components of one name in another case",
     "[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n[[components]]\nname = \"Docs\"\ntitle = \"More\"\n"
     "[[files]]\nsource = \"a.txt\"\ncomponent = \"docs\"\n",
     "p.toml:7: components[2].name: \"Docs\" is already the name of components[1] (line 3)"},
    {"a component that holds nothing",
     "[[components]]\nname = \"docs\"\ntitle = \"Docs\"\n[[components]]\nname = \"tools\"\ntitle = \"Tools\"\n"
     "[[files]]\nsource = \"a.txt\"\ncomponent = \"docs\"\n",
     "p.toml:6: components[2]: component \"tools\" holds nothing: no [[files]], [[registry]] or [[ini]] entry names it"},
    {"a component name that /COMPONENTS= could not name", "[[components]]\nname = \"the docs\"\ntitle = \"Docs\"\n",
     "p.toml:4: components[1].name: must be 1 to 32 letters, digits, _ or -, beginning with a letter"},
    {"a component without a title", "[[components]]\nname = \"docs\"\n", "p.toml:3: components[1].title: is required"},
    {"a title of two lines", "[[components]]\nname = \"docs\"\ntitle = \"Docs\\nand more\"\n",
     "p.toml:5: components[1].title: must be one line"},
    {"a fixed component that is not chosen",
     "[[components]]\nname = \"core\"\ntitle = \"Core\"\nfixed = true\ndefault = false\n[[files]]\nsource = \"a.txt\"\ncomponent = \"core\"\n",
     "p.toml:7: components[1].default: a fixed component is always installed"},
};

}  // namespace

// Runs the real command on each broken project and asks for three things: the exit code for bad
// input, the expected message somewhere in the error output, and no setup in the output folder.
// SCOPED_TRACE adds the row's description to a failure, which would otherwise show the same source
// line for each row.
TEST(BuilderProject, EachMistakeIsNamedWithFileLineAndKeyAndNothingIsWritten) {
    for (const BrokenProject& c : kBroken) {
        SCOPED_TRACE(c.what);
        // A new box for each row, so that no file of an earlier row can satisfy or disturb a later
        // one.
        Sandbox box;
        // The source that most rows with a [[files]] entry name. It has to exist, or those rows
        // would fail with "no such file" before or beside the mistake they are about. It is also
        // the near name that "a.tx" and "b.txt" are measured against, and the plain text that is
        // neither a picture, an icon nor a file with a version resource.
        box.Write("a.txt", "hello\n");
        // 0x8664 is the PE machine number of x64. The row that registers this module in a project
        // without an architecture key expects a refusal that speaks of an x86 setup, so the file
        // must be recognisable as a 64-bit image.
        box.Write("x64.dll", varnel::testing_support::MinimalPeImageFor(0x8664));
        // The row's text follows directly inside [setup]. A row that begins with a key such as
        // "colour = 1" therefore adds to that table, and one that begins with a header closes it.
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n") + c.project);
        auto run = box.Varnel({"build", box.Path("p.toml").string(), "-o", box.Path("out").string()});
        // The exit code for a wrong project, kept apart from ExitUsage, which
        // UsageMistakesExitWithTwo expects for a wrong command line.
        EXPECT_EQ(run.code, ExitBadInput);
        // Cuts the six characters of "p.toml" off the full path, which leaves the box's folder
        // with its separator, and puts the message behind it. That is why messages carry
        // "p.toml:5: " themselves, and why a row can also begin with another file of the box:
        // "a.tx; did you mean a.txt?" then matches the full path of the missing source.
        std::string expected = box.Path("p.toml").string().substr(0, box.Path("p.toml").string().size() - 6) + c.message;
        EXPECT_NE(run.err.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << run.err;
        // The folder given with -o is the only place this run was told to write its setup to, so
        // the file's absence there shows that the mistake stopped the build before any output.
        EXPECT_FALSE(std::filesystem::exists(box.Path("out/SETUP.EXE")));
    }
}

// The counterpart of the first rows of kBroken: each length here is the largest that is taken, and
// one more is refused there. The pairs are 158 and 159 for a file or shortcut name, 511 and 512
// for a registry key, 255 and 256 for a value name, 259 and 260 for an INI file, 1023 and 1024 for
// an INI value. Change a limit in both places.
TEST(BuilderProject, NamesAndTextsAtTheirLimitsInAnyScriptBuild) {
    Sandbox box;
    box.Write("a.txt", "hello\n");
    // 100 + 1 + 158 = 259 UTF-16 units of the destination: the folder and the name of three-byte
    // characters, Cyrillic, Greek and CJK texts, and a character above U+FFFF (two units).
    box.Write("p.toml", "[setup]\nname = \"\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0 \xCE\xB1\xCE\xB2\"\n"
                        "default_dir = 'C:\\" + Times(kCjk, 97) + "'\n[texts]\n0.1 = \"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"\n"
                        "[[files]]\nsource = \"a.txt\"\ndest = \"" + Times(kCjk, 158) + "\"\nshortcut_name = \"" +
                            Times(kCjk, 158) + "\"\n"
                        "[[registry]]\nkey = '" + Times(kCyrillic, 511) + "'\nname = '" + Times(kCjk, 255) + "'\nvalue = 1\n"
                        "[[ini]]\nfile = \"" + Times(kCjk, 259) + "\"\nsection = \"S\"\nkey = \"k\"\nvalue = \"" +
                            Times(kCjk, 1023) + "\"\n");
    // In the sum above, the 100 are "C:\" with 3 units and 97 characters of one unit each, and the
    // 1 is the backslash before the name. In bytes the same path is far longer, 3 + 291 + 1 + 474
    // = 769, so a builder that measured bytes would fail this run.
    auto run = box.Varnel({"build", box.Path("p.toml").string()});
    EXPECT_EQ(run.code, ExitOk) << run.err;
}

// Each case breaks UTF-8 in another way. 0x80 continues a character that never began. 0xE9
// announces three bytes, but a line end follows. E2 82 stops after two of three. C0 AF spells "/"
// in two bytes where one is enough. ED A0 80 would be U+D800, half of a surrogate pair, and F4 90
// 80 80 would be U+110000, one past the last code point.
TEST(BuilderProject, MalformedUtf8IsNamedByItsLineBeforeTheTomlReaderSeesIt) {
    struct {
        const char* what;
        // A std::string and not a pointer, so that the file's text below can be joined with +
        // starting from a literal.
        std::string bytes;
    } cases[] = {
        {"stray continuation byte", "\x80"},
        {"Windows-1252 text", "caf\xE9"},
        {"cut-off sequence", "\xE2\x82"},
        {"overlong slash", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.Write("p.toml", "[setup]\nname = \"Demo\"\n# " + c.bytes + "\ntitle = \"x\"\n");
        auto run = box.Varnel({"build", box.Path("p.toml").string()});
        EXPECT_EQ(run.code, ExitBadInput);
        // Two searches and not one, because the number of the offending byte and its description
        // stand between the two parts and differ from case to case.
        EXPECT_NE(run.err.find("p.toml:3: byte "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is not valid UTF-8"), std::string::npos) << run.err;
    }
}

// The check has to follow TOML's quoting to know where a non-ASCII character may stand. The sound
// cases cover both quote styles, their multi-line forms and a comment. The third is the hardest:
// it holds quotes that do not end the text, an escaped quote, and four quotes at its end, of which
// the first belongs to the text and the last three close it. The refused ones put the character
// after a closed text, after a number, in a bare key, or behind a quote that opens nothing.
TEST(BuilderProject, NonAsciiCharactersOnlyInQuotesAndComments) {
    struct {
        // The last case gives its length, 15, because a literal taken without one would end at the
        // NUL byte: 9 bytes of "title = 2", the NUL, a quote, two bytes for the character, a quote
        // and the line end.
        std::string lines;  // from line 3 on
        bool sound;
    } cases[] = {
        {"title = \"Caf\u00e9 \u00bf\" # \u02d0 caf\u00e9\n", true},
        {"title = 'Caf\u00e9'\n", true},
        {"title = \"\"\"\nCaf\u00e9 \"quoted\" \\\"\n\u00bf\"\"\"\"\n", true},
        {"title = '''\n\u00e9 '''\n", true},
        {"title = \"x\" \u02d0\n", false},  // where toml++ looks for whitespace
        {"title = 3\u00e9\n", false},
        {"t\u00eftle = \"x\"\n", false},
        {"title = 999\"\u01fc\"\n", false},  // no string begins after a number
        {std::string("title = 2\0\"\u01fc\"\n", 15), false},  // nor after a NUL byte
    };
    // Sound cases go through the whole build and not just the parser, so they must also be usable
    // projects; a [setup] table with a name and a title is enough for that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Sandbox box;
        box.Write("p.toml", "[setup]\nname = \"Demo\"\n" + c.lines);
        auto run = box.Varnel({"build", box.Path("p.toml").string()});
        if (c.sound) {
            EXPECT_EQ(run.code, ExitOk) << run.err;
        } else {
            EXPECT_EQ(run.code, ExitBadInput);
            EXPECT_NE(run.err.find("p.toml:3: a character outside quotes and comments must be ASCII"), std::string::npos) << run.err;
        }
    }
}

// toml++ meets no character that its whitespace table cannot classify (U+00A1 to U+0499 among
// them), even where it reads inside strings; the sanitizers of this build stop on the branch it
// would reach. The texts and keys come back whole, and so does a character in its messages.
TEST(BuilderProject, CharactersTheTomlParserCannotClassifyComeBackWhole) {
    // Cases with a null message must load and give the title that the test spells out; the others
    // must fail with the given text. The first also shows the line-ending backslash at work: it
    // swallows the line break and the two blanks before the capital letter, so the title begins
    // with that letter.
    struct {
        std::string lines;    // from line 3 on
        const char* message;  // after "p.toml:3: "; nullptr: read, with the title below
    } cases[] = {
        {"title = \"\"\"\\\n  \u00c9lan \u00a1\u00ff\u00bf \u0416\u30a2\"\"\"\n", nullptr},  // after a line-ending backslash
        {"D=+D=\"\u00a1\uFEFF0", "Error while parsing value"},  // a number read on past a quote
        {"title = \"\"\"\\\u00e9\"\"\"\n", "Error while parsing string: unknown escape sequence '\\\u00e9'"},
        {"\"cl\u00e9\" = 1\n", "setup.cl\u00e9: unknown key"},
        {"title = \"\U000F00E9\"\n", "byte 32 begins a private-use character"},  // a stand-in's own code point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Sandbox box;
        box.Write("p.toml", "[setup]\nname = \"Demo\"\n" + c.lines);
        try {
            // Loads the project directly and not through the command, because the title must be
            // compared as it comes back from the parser, character for character.
            Project p = LoadProject(box.Path("p.toml"));
            // Reached when loading succeeded. For a case that should have failed this reports the
            // missing error, which would otherwise pass unseen.
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(p.title, "\u00c9lan \u00a1\u00ff\u00bf \u0416\u30a2");
        } catch (const ProjectError& e) {
            // Must be an ASSERT: the next line builds a std::string from the message, which is
            // undefined for a null pointer. A case that should have loaded ends the test here and
            // shows the error it got.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::string("p.toml:3: ") + c.message), std::string::npos) << e.what();
        }
    }
}

TEST(BuilderProject, EveryMistakeIsListedInOneRunInLineOrder) {
    Sandbox box;
    box.Write("bad.bmp", "not a picture");
    // This file has to exist: its entry must get as far as the version check, which then finds no
    // version resource.
    box.Write("a.txt", "no version resource");
    // The project asks for "licence.txt", one letter away from this name, so the message about the
    // missing file can suggest it.
    box.Write("license.txt", "terms");
    // [texts] is read after [[files]], the picture check reads a file and the version checks
    // read the sources after the whole project; the lines still decide.
    box.Write("p.toml", "[[files]]\nsource = \"missing.txt\"\n[texts]\n6.16 = \"no conversion\"\n"
                        "[setup]\nname = \"Demo\"\nfoo = 1\npicture = \"bad.bmp\"\nlicense = \"licence.txt\"\n"
                        "[[files]]\nsource = \"a.txt\"\ncheck_version = true\n");
    // Replaces the engine that the box's runs are given with --engine by one that cannot be used.
    // Its complaint belongs to no line of the project and is expected ahead of those that do.
    box.Write("engine.exe", "MZ no records");
    auto run = box.Varnel({"build", box.Path("p.toml").string()});
    EXPECT_EQ(run.code, ExitBadInput);
    std::vector<std::string> expected = {"--engine: ", "p.toml:2: files[1].source: no such file", "p.toml:4: texts.6.16: must hold",
                                         "p.toml:7: setup.foo: unknown key", "p.toml:8: setup.picture: ",
                                         "p.toml:9: setup.license: no such file: ", "did you mean license.txt?",
                                         "p.toml:12: files[2].check_version: ", "has no version resource", "nothing was written"};
    // Each search begins where the last match began, so a text that appears only earlier in the
    // output counts as missing, and this enforces the order. After a miss the position stays where
    // it was, so the remaining entries are still checked and one missing message does not make the
    // later ones fail.
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t found = run.err.find(e, at);
        EXPECT_NE(found, std::string::npos) << "expected after offset " << at << ": " << e << "\ngot: " << run.err;
        if (found != std::string::npos) at = found;
    }
}

// First builds a good setup, then lets a second build of the same project fail, and compares the
// bytes of SETUP.EXE before and after.
TEST(BuilderProject, AFailedBuildLeavesTheEarlierSetupUntouched) {
    Sandbox box;
    box.Write("a.txt", "hello\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[[files]]\nsource = \"a.txt\"\n");
    // An ASSERT, since without a first setup there would be nothing to compare. No -o is given
    // here, so the setup lands beside the project, where the failing run would write as well.
    ASSERT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitOk);
    auto before = box.Read("SETUP.EXE");
    // The version check on a file without a version resource is the fault, the same one that a row
    // of kBroken names. The source itself exists, so the project differs from the good one by this
    // key alone.
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[[files]]\nsource = \"a.txt\"\ncheck_version = true\n");
    EXPECT_EQ(box.Varnel({"build", box.Path("p.toml").string()}).code, ExitBadInput);
    EXPECT_EQ(box.Read("SETUP.EXE"), before);
    // A build that writes under a temporary name first must remove that file when it fails. The
    // loop looks at the names directly in the box's folder and does not go into subfolders.
    for (auto& e : std::filesystem::directory_iterator(box.dir))
        EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
}

// Separates mistakes on the command line from mistakes in the project. The first runs are wrong
// whatever the project holds: no command, an unknown one, a required option left out, and sizes
// that cannot be read. The later runs have a sound project and an option that does not fit it.
TEST(BuilderProject, UsageMistakesExitWithTwo) {
    Sandbox box;
    EXPECT_EQ(box.Varnel({}).code, ExitUsage);
    auto typo = box.Varnel({"biuld", "p.toml"});
    EXPECT_EQ(typo.code, ExitUsage);
    EXPECT_NE(typo.err.find("unknown command \"biuld\"; did you mean build?"), std::string::npos) << typo.err;
    EXPECT_EQ(box.Varnel({"extract", "SETUP.EXE"}).code, ExitUsage);  // -d is required
    EXPECT_EQ(box.Varnel({"build", "p.toml", "--volume-size", "lots"}).code, ExitUsage);
    // The same missing unit that setup.volume_size is refused for in kBroken. Given as an option
    // it must bring the same explanation, but the exit code of the command line.
    auto floppy = box.Varnel({"build", "p.toml", "--volume-size", "1.44"});
    EXPECT_EQ(floppy.code, ExitUsage);
    EXPECT_NE(floppy.err.find("\"1.44\" has no unit"), std::string::npos) << floppy.err;
    EXPECT_EQ(box.Varnel({"--help"}).code, ExitOk);
    // A sound project with an option that cannot be used is the command line's mistake.
    box.Write("a.txt", "a\n");
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[[files]]\nsource = \"a.txt\"\n");
    const std::string project = box.Path("p.toml").string();
    // The order matters: removing the engine cannot be undone in this box, so the run that needs
    // it comes first. Each run has one fault, as the second goes without the volume size that
    // would be wrong too.
    for (bool engineGone : {false, true}) {
        if (engineGone) std::filesystem::remove(box.Path("engine.exe"));  // the stub that --engine names
        // 200 bytes is readable as a size but too small for the setup's fixed part. Written in the
        // project as volume_size it is bad input, as a row of kBroken expects; given here as an
        // option it must count as a usage mistake.
        auto run = engineGone ? box.Varnel({"build", project}) : box.Varnel({"build", project, "--volume-size", "200"});
        EXPECT_EQ(run.code, ExitUsage) << run.err;
        // The message has to begin with the option it is about, not with a file and line, because
        // no line of the project is at fault.
        EXPECT_NE(run.err.find("varnel: --"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the command line is wrong; nothing was written"), std::string::npos) << run.err;
        // The closing sentence for a wrong project must not appear beside the one for the command
        // line, or the user would look for the mistake in the wrong place.
        EXPECT_EQ(run.err.find("the project is wrong"), std::string::npos) << run.err;
    }
}

// Uses each spelling twice in one project, as the root of [registry_dir] and of a [[registry]]
// entry, so that the two places cannot come to accept different names or give different numbers.
TEST(BuilderProject, RegistryRootsAreReadInLongNamesAndAnyCase) {
    struct {
        const char* root;
        // The number that the project keeps for the root. "HKLM" and "Hkey_Local_Machine" both
        // give 2, so the short and the long name end in the same value. 3 is missing here because
        // it is checked on its own below.
        uint8_t number;
    } cases[] = {{"hkcr", 0}, {"HKEY_CURRENT_USER", 1}, {"Hkey_Local_Machine", 2}, {"HKLM", 2}, {"hka", 4}};
    for (auto& c : cases) {
        Sandbox box;
        box.Write("p.toml", std::string("[setup]\nname = \"Demo\"\n[registry_dir]\nroot = \"") + c.root +
                                "\"\nkey = 'Software\\Demo'\n[[registry]]\nroot = \"" + c.root + "\"\nkey = 'Software\\Demo'\nvalue = 1\n");
        Project p = LoadProject(box.Path("p.toml"));
        EXPECT_EQ(p.dirRegRoot, c.number) << c.root;
        // An ASSERT, because the next line takes the first entry and the list must not be empty
        // then.
        ASSERT_EQ(p.registry.size(), 1u);
        EXPECT_EQ(p.registry[0].root, c.number) << c.root;
    }
    // HKEY_USERS gets a project without a [[registry]] entry, since it is taken for [registry_dir]
    // alone; kBroken holds the row in which an entry with this root is refused.
    Sandbox box;
    box.Write("p.toml", "[setup]\nname = \"Demo\"\n[registry_dir]\nroot = \"hkey_users\"\nkey = 'Software\\Demo'\n");
    EXPECT_EQ(LoadProject(box.Path("p.toml")).dirRegRoot, 3u);
}

// A number without a unit is a count of bytes, and the units are powers of 1024: "64K" is 64 *
// 1024 = 65536, "2.5k" is 2560 and ".5K" is 512. "1.44MB" is an exception with a fixed value of
// 1457664, where 1.44 * 1048576 would give about 1509949. The largest size is 4294967295, so one
// more is refused, and so is "5G" with its 5368709120.
TEST(BuilderProject, SizesAreReadWithUnits) {
    struct {
        std::string text;
        // No value means that the text is refused. That covers zero, a fraction without a unit, an
        // unknown unit, a second point and a point without digits. The two texts with 400 digits
        // show that a number far too large or far too small is refused too and does not wrap round
        // or turn into some other size.
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"4096", 4096}, {"64K", 65536}, {"64KiB", 65536}, {"650M", 650ull << 20}, {"650MB", 650ull << 20},
        {"1.44MB", 1457664}, {"1.44", std::nullopt}, {"2.5k", 2560}, {"1G", 1ull << 30}, {"", std::nullopt}, {"MB", std::nullopt},
        {"12 parsecs", std::nullopt}, {"1.2.3M", std::nullopt}, {"0", std::nullopt}, {"5G", std::nullopt},
        {".", std::nullopt}, {".K", std::nullopt}, {".5K", 512}, {"4294967295", 4294967295ull}, {"4294967296", std::nullopt},
{std::string(400, '9'), std::nullopt}, {"0." + std::string(400, '0') + "1K", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
}

// A text whose conversions differ from the arguments passed would make the formatting read an
// argument that is not there or take it for the wrong type. "%%" counts as no argument and a width
// as in "%-20s" is allowed, while a lone percent at the end is refused.
TEST(BuilderProject, FormatTextsNeedExactlyWhatTheEnginePasses) {
    struct {
        const char* text;
        // The rule decides as much as the text does: an empty text passes as EmptyOrString and
        // fails as OneString, "%s MB" fails as OneInteger though it has one conversion, and Plain
        // takes even "%n", because such a text is shown as it stands.
        TextFormat format;
        bool ok;
    } cases[] = {
        {"Cannot open %s.", TextFormat::OneString, true},
        {"100%% sure about %s", TextFormat::OneString, true},
        {"%-20s", TextFormat::OneString, true},
        {"no argument", TextFormat::OneString, false},
        {"%s and %s", TextFormat::OneString, false},
        {"%ls", TextFormat::OneString, false},   // a wide text where an ANSI one is passed
        {"%s %d", TextFormat::OneString, false},
        {"ends in %", TextFormat::OneString, false},
        {"%u MB", TextFormat::OneInteger, true},
        {"%lu MB", TextFormat::OneInteger, true},
        {"%s MB", TextFormat::OneInteger, false},
        {"from %s to %s", TextFormat::TwoStrings, true},
        {"only %s", TextFormat::TwoStrings, false},
        {"%s, %s and %s", TextFormat::TwoStrings, false},
        {"%s to %d", TextFormat::TwoStrings, false},
        {"", TextFormat::EmptyOrString, true},
        {"", TextFormat::OneString, false},
        {"50% %n", TextFormat::Plain, true},  // not formatted by the engine
    };
    // CheckFormat gives a complaint or nothing, so "no complaint" is what must equal ok.
    for (auto& c : cases) EXPECT_EQ(!CheckFormat(c.text, c.format), c.ok) << c.text;
}

// The builder's own texts must pass the check that a project's [texts] go through. The loops ask
// FormatOf for the rule of each text by list and number, so a text added to the defaults is
// covered without a change here.
TEST(BuilderProject, DefaultTextsFollowTheirFormats) {
    TextLists t = DefaultTexts("Demo", "Demo Setup");
    for (int list = 0; list < StringListCount; ++list)
        for (size_t n = 0; n < t[static_cast<size_t>(list)].size(); ++n)
            EXPECT_FALSE(CheckFormat(t[static_cast<size_t>(list)][n], FormatOf(list, static_cast<int>(n))))
                << list << "." << n << ": " << t[static_cast<size_t>(list)][n];
    // The second argument of DefaultTexts becomes the title of the message boxes, not the
    // program's name given first.
    EXPECT_EQ(t[ListMessages][MessageTitle], "Demo Setup");
    // LabelRestart is the last label, so the list holds one more text than its number. A label
    // added after it has to change this line.
    EXPECT_EQ(t[ListButtons].size(), size_t{LabelRestart + 1});
    EXPECT_TRUE(t[ListInformation][InformationText].empty());  // no information page unless the project gives one
}

// Every text that the catalogue (format/ui_contract.h) names, with the list it belongs to and
// the format rule the engine formats it by.
struct NamedText {
    // The enumerator as it is spelled in the source, for the messages of a failing check.
    const char* name;
    // The place of the text inside its list and not a number of its own across lists: two rows may
    // share a number when their lists differ.
    uint32_t number;
    int list;
    TextFormat format;
};
// Writes a row from the enumerator alone, so its spelling and its value cannot drift apart. The
// values follow the order of NamedText's fields; changing one means changing the other.
#define TEXT(name, list, format) {#name, name, list, TextFormat::format}
// The texts of this enum belong to several pages, so the list differs from row to row. The two
// labels with EmptyOrString may be left empty, which OneString would refuse.
const NamedText kPageListTexts[] = {
    TEXT(InformationText, ListInformation, Plain),
    TEXT(WelcomeUpgrade, ListWelcome, TwoStrings),
    TEXT(WelcomeReinstall, ListWelcome, OneString),
    TEXT(FinishUpgrade, ListFinish, TwoStrings),
    TEXT(FinishReinstall, ListFinish, OneString),
    TEXT(DirectorySpaceNeededLabel, ListDirectory, Plain),
    TEXT(DirectorySpaceFreeLabel, ListDirectory, Plain),
    TEXT(DirectorySizeFormat, ListDirectory, OneString),
    TEXT(ReadyDestination, ListReady, OneString),
    TEXT(ReadyDesktopLabel, ListReady, Plain),
    TEXT(FinishSecondText, ListFinish, Plain),
    TEXT(FinishThirdText, ListFinish, Plain),
    TEXT(FinishErrorFormat, ListFinish, OneString),
    TEXT(FinishViewLabel, ListFinish, EmptyOrString),
    TEXT(FinishRunLabel, ListFinish, EmptyOrString),
    TEXT(FinishRestartNotice, ListFinish, Plain),
};
// Button labels take no argument, so a percent sign in one of them is an ordinary character.
const NamedText kButtonLabels[] = {
    TEXT(LabelBack, ListButtons, Plain),    TEXT(LabelNext, ListButtons, Plain),
    TEXT(LabelCancel, ListButtons, Plain),  TEXT(LabelInstall, ListButtons, Plain),
    TEXT(LabelFinish, ListButtons, Plain),  TEXT(LabelProgressCancel, ListButtons, Plain),
    TEXT(LabelRestart, ListButtons, Plain),
};
// StringIfAny is the common rule here. The exceptions are the texts that cannot do without their
// argument, with MessageInsertDisk as the one that gets a number: a project that gives it "%s" is
// refused, as a row of kBroken shows.
const NamedText kMessages[] = {
    TEXT(MessageTitle, ListMessages, StringIfAny),
    TEXT(MessageChecking, ListMessages, StringIfAny),
    TEXT(MessageCreateFailed, ListMessages, StringIfAny),
    TEXT(MessageAskCreate, ListMessages, StringIfAny),
    TEXT(MessageProtectedFiles, ListMessages, StringIfAny),
    TEXT(MessageCheckFailed, ListMessages, StringIfAny),
    TEXT(MessageWriteProtected, ListMessages, OneString),
    TEXT(MessageUnusableFolder, ListMessages, StringIfAny),
    TEXT(MessageNotEnoughSpace, ListMessages, StringIfAny),
    TEXT(ErrorUndoIncomplete, ListMessages, StringIfAny),
    TEXT(MessageConfirmCancel, ListMessages, StringIfAny),
    TEXT(MessageAskCancel, ListMessages, StringIfAny),
    TEXT(MessageNothingChanged, ListMessages, StringIfAny),
    TEXT(ExitNewerInstalled, ListMessages, OneString),
    TEXT(MessageRemoveEarlier, ListMessages, OneString),
    TEXT(ExitNeeds64BitWindows, ListMessages, StringIfAny),
    TEXT(ExitUnnameable, ListMessages, StringIfAny),
    TEXT(MessageInsertDisk, ListMessages, OneInteger),
    TEXT(MessageNewerFile, ListMessages, EmptyOrString),
    TEXT(MessageOtherLanguage, ListMessages, OneString),
    TEXT(MessageVolumeLookedFor, ListMessages, OneString),
    TEXT(MessageAnotherRun, ListMessages, StringIfAny),
    TEXT(ExitRestartHeldBack, ListMessages, StringIfAny),
    TEXT(ExitUnknownSwitch, ListMessages, StringIfAny),
    TEXT(MessageSwitches, ListMessages, StringIfAny),
    TEXT(MessageFontForAllUsers, ListMessages, StringIfAny),
    TEXT(MessageNoUserPrograms, ListMessages, StringIfAny),
};
// These numbers come from another enum but index the same list as kMessages, so an error's number
// is at once the number of its message. Apart from ErrorNone and ErrorCancelled, each takes one
// text.
const NamedText kErrors[] = {
    TEXT(ErrorNone, ListMessages, StringIfAny),  // no message: text 0 is the title
    TEXT(ErrorCancelled, ListMessages, StringIfAny),
    TEXT(ErrorOpenFailed, ListMessages, OneString),
    TEXT(ErrorCreateFailed, ListMessages, OneString),
    TEXT(ErrorReadFailed, ListMessages, OneString),
    TEXT(ErrorWriteFailed, ListMessages, OneString),
    TEXT(ErrorBadData, ListMessages, OneString),
    TEXT(ErrorChecksumMismatch, ListMessages, OneString),
    TEXT(ErrorFileBlocked, ListMessages, OneString),
};
// UninstallSharedQuestion is the one text here that gets an argument; the others are shown as they
// stand.
const NamedText kUninstallTexts[] = {
    TEXT(UninstallTitle, ListUninstall, Plain),       TEXT(UninstallConfirm, ListUninstall, Plain),
    TEXT(UninstallProgressText, ListUninstall, Plain), TEXT(UninstallDone, ListUninstall, Plain),
    TEXT(UninstallPartly, ListUninstall, Plain),      TEXT(UninstallDamaged, ListUninstall, Plain),
    TEXT(UninstallSharedQuestion, ListUninstall, OneString),
    TEXT(UninstallRestart, ListUninstall, Plain),
};
// Only ScopeOnlyMe takes an argument here, so a translation of it must keep its %s.
const NamedText kScopeTexts[] = {
    TEXT(ScopeIntro, ListScope, Plain), TEXT(ScopeAllUsers, ListScope, Plain),
    TEXT(ScopeOnlyMe, ListScope, OneString), TEXT(ScopeNeedsAdmin, ListScope, Plain),
};
const NamedText kComponentsTexts[] = {
    TEXT(ComponentsIntro, ListComponents, Plain), TEXT(ComponentsNoDescription, ListComponents, Plain),
    TEXT(ComponentsSpaceNeededLabel, ListComponents, Plain), TEXT(ComponentsSpaceFreeLabel, ListComponents, Plain),
};
#undef TEXT

// Ties three things together that must change as one: the enums of format/ui_contract.h, the
// default texts, and the rules that FormatOf gives. First the tables above are held against the
// enums, then each row is looked up in the defaults. A text added to the catalogue needs a row in
// its table, a default and a rule.
TEST(BuilderProject, EveryNamedTextHasADefaultAndItsFormatRule) {
    ExpectTableComplete(kPageListTexts, "format/ui_contract.h", "enum PageListText");
    ExpectTableComplete(kButtonLabels, "format/ui_contract.h", "enum ButtonLabel");
    ExpectTableComplete(kMessages, "format/ui_contract.h", "enum MessageNumber");
    ExpectTableComplete(kErrors, "format/ui_contract.h", "enum InstallError");
    ExpectTableComplete(kUninstallTexts, "format/ui_contract.h", "enum UninstallText");
    ExpectTableComplete(kScopeTexts, "format/ui_contract.h", "enum ScopeText");
    ExpectTableComplete(kComponentsTexts, "format/ui_contract.h", "enum ComponentsText");
    const TextLists t = DefaultTexts("Demo", "Demo Setup");
    // Every page list has its title and the texts of controls 1000..1003.
    for (int list : {ListWelcome, ListInformation, ListDirectory, ListReady, ListProgress, ListFinish, ListLicense, ListScope,
                     ListComponents})
        EXPECT_GE(t[static_cast<size_t>(list)].size(), size_t{PageControlText + PageControlTextCount}) << list;
    // A lambda taking any table, because the arrays differ in length and so in type. It returns
    // nothing, as ASSERT_LT requires; a failed ASSERT leaves this call only, and the tables after
    // it are still checked.
    auto check = [&t](const auto& table) {
        for (const NamedText& text : table) {
            const std::vector<std::string>& list = t[static_cast<size_t>(text.list)];
            // Comes before the text is read further down: with a number past the end of its list,
            // that access would be out of range.
            ASSERT_LT(text.number, list.size()) << text.name << " has no default text";
            EXPECT_EQ(FormatOf(text.list, static_cast<int>(text.number)), text.format) << text.name;
            // The engine shows every message, label and uninstall text it names.
            if (text.list != ListInformation && text.list != ListFinish && text.number != ErrorNone) {
                EXPECT_FALSE(list[text.number].empty()) << text.name;
            }
        }
    };
    check(kPageListTexts);
    check(kButtonLabels);
    check(kMessages);
    check(kErrors);
    check(kUninstallTexts);
    check(kScopeTexts);
    check(kComponentsTexts);
}

// The reader tries UTF-8 first and takes the whole file as Windows-1252 when that fails: in the
// second case 0xE9 is not followed by the bytes it announces, so it becomes C3 A9, and 0x80
// becomes the euro sign, E2 82 AC. Line ends come out as CR LF; a pair that is there already is
// not doubled. A mark at the beginning is dropped.
TEST(BuilderProject, TextFilesAreReadAsUtf8OrWindows1252) {
    // The first text is split into two literals because a hex escape takes as many hex digits as
    // follow: "\xBFcaf" would be read as one number, since c, a and f are such digits. The text
    // with the NUL gives its length for another reason, as it would end after the "a" without one.
    struct { std::string bytes; const char* text; const char* why; } cases[] = {
        {"\xEF\xBB\xBF" "caf\xC3\xA9\n", "caf\xC3\xA9\r\n", nullptr},           // UTF-8 with its mark
        {"caf\xE9\r\nok \x80\n", "caf\xC3\xA9\r\nok \xE2\x82\xAC\r\n", nullptr},  // not UTF-8: Windows-1252
        {"one\ntwo \xE2\x86\x92 \xD0\x96\n", "one\r\ntwo \xE2\x86\x92 \xD0\x96\r\n", nullptr},
        {std::string("a\0b", 3), nullptr, "NUL"},
    };
    for (auto& c : cases) {
        std::string why;
        auto text = TextFileToSetupText(c.bytes, why);
        EXPECT_EQ(text.has_value(), c.text != nullptr) << c.bytes;
        // The value may be read only when there is one. If a result is missing that should be
        // there, the line above has already reported it.
        if (c.text && text) {
            EXPECT_EQ(*text, c.text);
        }
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

// Follows texts through the conversions the builder uses: into the setup, back out for display,
// and to UTF-16.
TEST(BuilderProject, TextsStayUtf8) {
    EXPECT_EQ(SetupText("\xD0\x97\xD0\xB0 \xCE\xB1 \xE6\x97\xA5 \xF0\x9F\x98\x80"),
              std::string("\xD0\x97\xD0\xB0 \xCE\xB1 \xE6\x97\xA5 \xF0\x9F\x98\x80"));
    EXPECT_EQ(SetupText("a\nb"), std::string("a\r\nb"));
    // Here there is no falling back to Windows-1252 as there is for text files: a broken text
    // gives no result at all.
    EXPECT_EQ(SetupText("\xC3"), std::nullopt);  // cut-off UTF-8
    EXPECT_EQ(ShownText("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");  // a setup of an earlier builder
    // The second character lies above U+FFFF and becomes a surrogate pair, so six bytes of UTF-8
    // give three units. The length limits in this test program are counted in the same units.
    EXPECT_EQ(Utf8ToUtf16("\xD0\x96\xF0\x9F\x98\x80"), std::u16string(u"\u0416\U0001F600"));
}
