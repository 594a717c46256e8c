// The project tables of the setup as a whole: [setup], [registry_dir], [ini_dir] and [uninstall].
#include "builder/project_tables.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "builder/build.h"
#include "builder/resources.h"
#include "format/install_data.h"
#include "format/names.h"
#include "format/product_version.h"
#include "format/registry_entries.h"
#include "format/uninstall_log.h"
#include "format/registry_entries.h"

namespace fs = std::filesystem;

namespace varnel::builder::project_tables {

namespace {

std::optional<uint32_t> ParseColour(const std::string& text) {
    // The length is fixed at seven, so short forms such as #FFF are refused and the loop below can
    // index without further tests.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits. #FF8000 gives 0xFF8000 here and
        // 0x0080FF once red and blue have changed places.
        rgb = rgb * 16 + static_cast<uint32_t>(d);
    }
    // COLORREF keeps red in the low byte.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The order of the tests matters: the macro or root is recognised first, then cut off, and the
// remaining folders are judged by themselves.
std::optional<std::string> IsDefaultDir(const Value& v) {
    const std::string& d = v.text;
    if (d.empty()) return "must not be empty";
    // The macros of an x64 setup pass here because the architecture row comes later in kSetupKeys.
    // ReadSetup tests them against it once all keys are read.
    if (d.starts_with("#") && !d.starts_with("#Program Files#") && !d.starts_with("#Windows#") && !d.starts_with("#System#") &&
        !d.starts_with("#Program Files (x86)#") && !d.starts_with("#SysWOW64#"))
        return "may only begin with #Program Files#, #Windows# or #System# "
               "(in an x64 setup also #Program Files (x86)# or #SysWOW64#)";
    if (Units(d) > 200) return "is longer than 200 characters";
    // The engine refuses a folder that is not a full path, and a folder of the system itself (it
    // would be the installation's and its uninstaller's to remove).
    bool macro = d.starts_with("#");
    // The backslash after the colon is required, so "C:Demo", which Windows takes relative to the
    // drive's current folder, and "C:/Demo" are both refused.
    bool drive = d.size() >= 3 && std::isalpha(static_cast<unsigned char>(d[0])) && d[1] == ':' && d[2] == '\\';
    bool share = d.starts_with("\\\\");
    if (!macro && !drive && !share)
        return "must be a full path (such as C:\\Programs\\Demo) or begin with #Program Files#, #Windows# or #System#";
    // What lies below the macro, the drive or the share. It stays empty where nothing does.
    std::string rest;
    if (macro) {
        // The search starts at 1 to skip the opening #, so the cut falls after the closing one:
        // "#Windows#\\Demo" leaves "\\Demo", and the trimming below makes it "Demo".
        rest = d.substr(d.find('#', 1) + 1);
    } else if (drive) {
        rest = d.substr(3);
    } else {  // \\server\share\...
        // In \\server\share\Demo, server is the backslash after the server's name and root the one
        // after the share's, which leaves Demo. Without a second one rest stays empty and the
        // folder is refused below.
        size_t server = d.find('\\', 2), root = server == std::string::npos ? server : d.find('\\', server + 1);
        if (root != std::string::npos) rest = d.substr(root + 1);
    }
    while (!rest.empty() && (rest.front() == '\\' || rest.back() == '\\')) rest.erase(rest.front() == '\\' ? 0 : rest.size() - 1, 1);
    // "C:\\", "#Windows#" and \\server\share all end here, since none of them names a folder of
    // its own.
    if (rest.empty()) return "is a folder of Windows itself or a drive: give a folder below it, such as #Program Files#\\Demo";
    // The last part ends at rest.size(), which puts at one past it and ends the loop. The outer
    // backslashes are already gone, so an empty part means a doubled backslash inside, as in a\\b.
    for (size_t at = 0; at <= rest.size();) {
        size_t end = std::min(rest.find('\\', at), rest.size());
        std::string part = rest.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return "must not hold empty, \".\" or \"..\" parts";
        at = end + 1;
    }
    // The folders of Windows that lie below the ones a macro names or a drive's root.
    static const char* const systemFolders[] = {
        "#windows#\\fonts", "#windows#\\system32", "#windows#\\syswow64", "#windows#\\system", "#windows#\\temp",
        "windows", "windows\\system32", "windows\\syswow64", "windows\\fonts", "winnt", "program files",
        "program files (x86)", "users", "documents and settings", "programdata"};
    // A macro stays in front of its folders, while a drive or share is dropped. So
    // "#Windows#\\Fonts" is looked up as "#windows#\\fonts", and both C:\Windows and D:\Windows as
    // "windows".
    std::string lower = Lower(macro ? d.substr(0, d.find('#', 1) + 1) + "\\" + rest : rest);
    for (const char* folder : systemFolders)
        if (lower == folder) return "is a folder of Windows itself: give a folder below it, such as #Program Files#\\Demo";
    // Only an exact match is refused above, so a folder below a listed one, such as C:\Program
    // Files\Demo, gets here.
    return std::nullopt;
}

std::optional<std::string> IsSetupFileName(const Value& v) {
    // The complaint of IsPlainName is replaced by one that shows an example of a setup's name.
    if (IsPlainName(v)) return "must be a plain file name such as SETUP.EXE";
    return std::nullopt;
}

std::optional<std::string> IsBmpFile(const Value& v) {
    std::error_code ec;
    if (!fs::is_regular_file(v.path, ec)) return NoSuchFile(v.path);
    // The real size is needed to judge the size that the header declares.
    uint64_t size = fs::file_size(v.path, ec);
    uint8_t header[6] = {};
    std::ifstream in(v.path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // The file size follows the letters BM, lowest byte first: the bytes 36 00 03 00 give
    // 0x00030036, or 196,662. The last byte is made unsigned before its shift, so that a high bit
    // does not land in the sign of an int.
    uint32_t declared = header[2] | header[3] << 8 | header[4] << 16 | static_cast<uint32_t>(header[5]) << 24;
    // A file shorter than the six bytes leaves the stream failed, and one cut off declares more
    // than it holds. A file longer than declared passes. 54 bytes are the file header of 14 and
    // the usual information header of 40.
    if (!in || size < 54 || header[0] != 'B' || header[1] != 'M' || declared > size) return Utf8Of(v.path) + " is not a BMP file";
    return std::nullopt;
}

std::optional<std::string> IsUint32(const Value& v) {
    // Values travel as signed 64-bit numbers. This range lets the store of checksum_key cast to 32
    // bits without losing anything.
    if (v.number < 0 || v.number > 0xFFFFFFFFll) return "must be a number from 0 to 0xFFFFFFFF";
    return std::nullopt;
}

std::optional<std::string> IsDictionary(const Value& v) {
    // The limits are 65,536 and 67,108,864 bytes, both included, so the store's cast to 32 bits
    // loses nothing.
    if (v.number < (64 << 10) || v.number > (64 << 20)) return "must be a size from 64 KiB to 64 MiB (8 MiB is the default)";
    return std::nullopt;
}

std::optional<std::string> IsCopyBatch(const Value& v) {
    if (v.number < 0 || v.number > 1000) return "must be a number of milliseconds from 0 to 1000 (30 is a good choice)";
    return std::nullopt;
}

// The text of a page's box from a file: read now, so that its mistakes carry the key's line.
std::optional<std::string> ReadBoxText(const Value& v, Reader& r) {
    // A folder opens as a stream too, but reading it throws.
    std::error_code ec;
    // Binary mode keeps the bytes as they are on disk, so line ends and encoding are left to
    // TextFileToSetupText.
    std::ifstream in(v.path, std::ios::binary);
    // The test comes before the first read, and opening alone proves too little. Each failure in
    // this function both complains and returns nothing, so the caller's text field stays empty.
    if (!fs::is_regular_file(v.path, ec) || !in) return r.Error(v.where, NoSuchFile(v.path)), std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto text = TextFileToSetupText(bytes, why);
    if (!text) return r.Error(v.where, Utf8Of(v.path) + " " + why), std::nullopt;
    // Windows 95's text box holds at most 64 KB.
    if (Units(*text) > 60000) return r.Error(v.where, Utf8Of(v.path) + " is longer than 60,000 characters, more than the page's box holds"), std::nullopt;
    // This looks at the converted text, not at the bytes of the file.
    if (text->empty()) return r.Error(v.where, Utf8Of(v.path) + " is empty"), std::nullopt;
    return text;
}

std::optional<std::string> IsColour(const Value& v) {
    // The stores of top and bottom dereference ParseColour without a test. They may do so because
    // ReadTable calls a store for a written value only after this check has passed, and neither
    // key has a default.
    if (!ParseColour(v.text)) return "colours are written #RRGGBB";
    return std::nullopt;
}

const Key<Project> kBackgroundKeys[] = {
    {"top", Type::Text, Required, IsColour, [](Project& p, const Value& v, Reader&) { p.backgroundTop = *ParseColour(v.text); }},
    {"bottom", Type::Text, nullptr, IsColour, [](Project& p, const Value& v, Reader&) { p.backgroundBottom = *ParseColour(v.text); }},
};

void ReadBackground(Project& p, const Value& v, Reader& r) {
    // The node is there and is a table: Convert refuses anything else, and the background row has
    // no default. The key of the background becomes the prefix, so messages name the inner keys in
    // full.
    TableRead read = ReadTable<Project>(r, *v.node->as_table(), v.where, v.where.key, kBackgroundKeys, p);
    // One colour alone gives an even background. A bottom that was written but refused counts as
    // given, so top is not copied over it.
    if (!read.Has("bottom")) p.backgroundBottom = p.backgroundTop;
    // The style is switched on only when top was given and valid. A bottom alone does not do it.
    if (read.complete) p.backgroundStyle = 1;
}

std::optional<std::string> IsProductVersion(const Value& v) {
    uint64_t version;
    // Only the success of the parse counts here, and the number is dropped; the project keeps the
    // text as written. An absent version keeps its empty default, which ReadTable does not check.
    if (ParseProductVersion(v.text.c_str(), &version)) return std::nullopt;
    return "\"" + v.text + "\" is no version: write one to four numbers from 0 to 65535 with dots between, as in 2.5.1";
}

std::optional<std::string> IsIcoFile(const Value& v) {
    std::error_code ec;
    if (!fs::is_regular_file(v.path, ec)) return NoSuchFile(v.path);
    std::string problem;
    // Reading the file or taking its icons apart may throw. Caught here, the failure becomes a
    // complaint with the key's line instead of ending the whole reading.
    try {
        if (IconResources(ReadWholeFile(v.path), problem).empty()) return Utf8Of(v.path) + " is no usable .ico file: " + problem;
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::nullopt;
}

// Defaults skip the check but go through the store, so the default of a row that uses Pick must be
// one of its words. Some stores keep v.where next to the value, so that a complaint made after the
// reading can still name the line.
const Key<Project> kSetupKeys[] = {
    {"name", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.name = v.text; }},
    // title, default_dir and uninstall_name: defaults made from the name, in ReadSetup.
    {"title", Type::Text, nullptr, nullptr, [](Project& p, const Value& v, Reader&) { p.title = v.text; }},
    {"default_dir", Type::Text, nullptr, IsDefaultDir, [](Project& p, const Value& v, Reader&) { p.defaultDir = v.text; }},
    {"output", Type::Text, "SETUP.EXE", IsSetupFileName, [](Project& p, const Value& v, Reader&) { p.output = v.text; }},
    {"volume_size", Type::Size, nullptr, nullptr,
     [](Project& p, const Value& v, Reader&) { p.volumeSize = static_cast<uint64_t>(v.number), p.volumeSizeWhere = v.where; }},
    {"uninstall_name", Type::Text, nullptr, nullptr, [](Project& p, const Value& v, Reader&) { p.uninstallName = v.text; }},
    {"page_title_in_frame", Type::Bool, "false", nullptr, [](Project& p, const Value& v, Reader&) { p.titleInFrame = v.flag; }},
    {"allow_dir_change", Type::Bool, "true", nullptr, [](Project& p, const Value& v, Reader&) { p.allowDirChange = v.flag; }},
    {"web_page", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.webPage = v.text; }},
    {"picture", Type::Path, nullptr, IsBmpFile, [](Project& p, const Value& v, Reader&) { p.picture = v.path, p.pictureWhere = v.where; }},
    {"background", Type::Table, nullptr, nullptr, ReadBackground},
    {"version", Type::Text, "", IsProductVersion, [](Project& p, const Value& v, Reader&) { p.identity.version = v.text; }},
    {"publisher", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.identity.publisher = v.text; }},
    {"description", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.identity.description = v.text; }},
    {"copyright", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.identity.copyright = v.text; }},
    {"icon", Type::Path, nullptr, IsIcoFile, [](Project& p, const Value& v, Reader&) { p.identity.icon = v.path; }},
    {"execution_level", Type::Text, "admin", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         // Only these two levels can be written. AsInvoker is set by ReadSetup alone, from the
         // scope.
         Pick<ExecutionLevel>(v, r, {{"admin", ExecutionLevel::Admin}, {"highest", ExecutionLevel::Highest}}, p.identity.executionLevel);
     }},
    {"scope", Type::Text, "machine", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         // ReadSetup may override the execution level by this choice, and CheckFileTable refuses
         // some kinds of files by it.
         Pick<uint8_t>(v, r, {{"machine", ScopeMachine}, {"user", ScopeUser}, {"choose", ScopeChoose}}, p.scope);
     }},
    {"checksum_key", Type::Integer, nullptr, IsUint32,
     [](Project& p, const Value& v, Reader&) { p.checksumKey = static_cast<uint32_t>(v.number); }},
    {"compression", Type::Text, "deflate", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         Pick<uint8_t>(v, r, {{"deflate", CompressionDeflate}, {"lzma", CompressionLzma}}, p.compression);
     }},
    {"solid", Type::Bool, "false", nullptr, [](Project& p, const Value& v, Reader&) { p.solid = v.flag; }},
    {"dictionary", Type::Size, nullptr, IsDictionary,
     [](Project& p, const Value& v, Reader&) { p.dictionary = static_cast<uint32_t>(v.number); }},
    {"license", Type::Path, nullptr, nullptr, [](Project& p, const Value& v, Reader& r) { p.licenseText = ReadBoxText(v, r); }},
    {"info", Type::Path, nullptr, nullptr,
     [](Project& p, const Value& v, Reader& r) { p.infoText = ReadBoxText(v, r), p.infoWhere = v.where; }},
    {"about_url", Type::Text, nullptr, nullptr, [](Project& p, const Value& v, Reader&) { p.aboutUrl = v.text; }},
    {"architecture", Type::Text, "x86", nullptr,
     [](Project& p, const Value& v, Reader& r) { Pick<bool>(v, r, {{"x86", false}, {"x64", true}}, p.x64); }},
    {"copy_batch_ms", Type::Integer, "30", IsCopyBatch,
     [](Project& p, const Value& v, Reader&) { p.copyBatchMs = static_cast<uint32_t>(v.number); }},
};

const Key<Project> kRegistryDirKeys[] = {
    {"root", Type::Text, "HKLM", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         // The default HKLM takes this way too. A root that is refused leaves dirRegRoot as it
         // was.
         if (auto root = ReadRegistryRoot(v, r, {RootClassesRoot, RootCurrentUser, RootLocalMachine, RootUsers, RootAllUsers}))
             p.dirRegRoot = *root;
     }},
    {"key", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.dirRegKey = v.text; }},
    {"value", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.dirRegValue = v.text; }},
};

// No row has a default, so each key left out gets its own complaint and the fields of the others
// are still filled.
const Key<Project> kIniDirKeys[] = {
    {"file", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniFile = v.text; }},
    {"section", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniSection = v.text; }},
    {"key", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniKey = v.text; }},
};

// The name is relative to the installation folder, and ReadUninstall enters it among the
// destinations of kind 0.
const Key<Project> kUninstallKeys[] = {
    {"program", Type::Text, Required, IsRelativeName, [](Project& p, const Value& v, Reader&) { p.uninstallProgram = v.text; }},
};

}  // namespace

void ReadSetup(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    Project& p = d.p;
    // All rows must be through before the lines below, which make defaults from the name and
    // compare keys with one another.
    TableRead read = ReadTable<Project>(r, t, at, at.key, kSetupKeys, p);
    // With the name Demo the three defaults are "Demo Setup", "#Program Files#\\Demo" and "Demo".
    // They depend on whether the key was written, not on whether the field is empty, so a title
    // given as "" stays empty.
    if (!read.Has("title")) p.title = p.name + " Setup";
    // A folder made from the name uses a macro that suits either architecture, so only a written
    // one needs the test against p.x64.
    if (!read.Has("default_dir")) p.defaultDir = "#Program Files#\\" + p.name;
    else if (auto why = X64OnlyMacro(p.defaultDir, p.x64)) r.Error(read.Of("default_dir"), *why);
    if (!read.Has("uninstall_name")) p.uninstallName = p.name;
    // One stream of all files is LZMA's, whose window the dictionary sizes.
    if (p.solid && p.compression != CompressionLzma) r.Error(read.Of("solid"), "needs compression = \"lzma\"");
    // dictionary has no default, so its presence alone shows that it was written. Without solid it
    // would have no effect, and the project is told so.
    if (!p.solid && read.Has("dictionary")) r.Error(read.Of("dictionary"), "sizes the window of a solid setup: set solid = true");
    // Kept in the draft for complaints about the name made elsewhere. It falls back to the table's
    // line when the name is missing.
    d.nameWhere = read.Has("name") ? read.Of("name") : at;
    // The scope decides what the manifest asks for: no elevation for one user, the highest the
    // user has where the user chooses.
    if (p.scope != ScopeMachine && read.Has("execution_level"))
        r.Error(read.Of("execution_level"), "is decided by scope = \"user\" or \"choose\": leave it out");
    // This has to follow ReadTable, whose default "admin" has already been stored. It replaces a
    // written level as well, after the complaint above.
    if (p.scope == ScopeUser) p.identity.executionLevel = ExecutionLevel::AsInvoker;
    if (p.scope == ScopeChoose) p.identity.executionLevel = ExecutionLevel::Highest;
}

void ReadRegistryDir(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    // The result is dropped because no rule here spans several keys. ReadTable has already
    // reported missing or wrong ones.
    ReadTable<Project>(r, t, at, at.key, kRegistryDirKeys, d.p);
}

void ReadIniDir(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    ReadTable<Project>(r, t, at, at.key, kIniDirKeys, d.p);
}

void ReadUninstall(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    TableRead read = ReadTable<Project>(r, t, at, at.key, kUninstallKeys, d.p);
    // The program is unset when its key was missing or refused. Returning here also keeps read.Of
    // below from throwing for a key that was not given.
    if (!d.p.uninstallProgram) return;
    // The entry has the form that ReadFile uses, kind 0 and the name in lower case, so a [[files]]
    // entry with the same destination is refused there. That works only if this table is read
    // first: the assignment here replaces an earlier entry without a complaint.
    d.destinations[{0, Lower(*d.p.uninstallProgram)}] = read.Of("program");
    // The installation writes the program's log beside it.
    char log[MaxJoinedPathLength + 8];
    // If no log path can be made, for instance because it does not fit the buffer, only the
    // program's own name stays reserved.
    if (!UninstallLogPath(d.p.uninstallProgram->c_str(), log, sizeof log)) return;
    Where logWhere = read.Of("program");
    // ReadFile puts this key into its message, which then says that the name is already the
    // destination of the log of that key, at the line of program.
    logWhere.key = "the log of " + logWhere.key;
    // Reserving the log's name keeps a project from installing a file to the place where the log
    // is written.
    d.destinations[{0, Lower(log)}] = logWhere;
}

}  // namespace varnel::builder::project_tables
