// Reading the project file: each table is a list of key rows (name, type, default, check, store)
// read by ReadTable; builder/project_reader.h explains the rows. A new key is a new row in its
// table's list below; a new table is its rows, its reader and a line in kTables at the end.
#include "builder/project.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "builder/build.h"
#include "builder/input_checks.h"
#include "builder/project_reader.h"
#include "builder/resources.h"
#include "builder/source_glob.h"
#include "format/install_data.h"
#include "format/names.h"
#include "format/product_version.h"
#include "format/string_list.h"

namespace fs = std::filesystem;

namespace varnel::builder {

std::string Where::Say(const std::string& message) const {
    std::string out = file;
    if (line) out += ":" + std::to_string(line);
    out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + message;
}

std::vector<std::string> Messages::Ordered(std::vector<std::pair<uint32_t, std::string>> list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [line, text] : list) out.push_back(std::move(text));
    return out;
}

void Messages::ThrowIfErrors() const {
    if (errors_.empty()) return;
    std::string all;
    for (const std::string& e : Errors()) all += (all.empty() ? "" : "\n") + e;
    throw ProjectError(all);
}

std::string SizeComplaint(const std::string& text) {
    std::string t = text;
    std::erase(t, ' ');
    if (t.find_first_not_of("0123456789.") == std::string::npos && t.find_first_of("0123456789") != std::string::npos &&
        t.find('.') != std::string::npos)
        return "\"" + text + "\" has no unit: write \"" + t + "MB\"" + (t == "1.44" ? " (a floppy disk)" : "") + " or a whole number of bytes";
    return "must be a size such as 1.44MB, 650M or 4096 (at most 4 GB)";
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<uint32_t> ParseColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        rgb = rgb * 16 + static_cast<uint32_t>(d);
    }
    // COLORREF keeps red in the low byte.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

const char* KindFolder(uint8_t kind) {
    switch (kind) {
    case 1: return "windows";
    case 2: return "shared";
    case 3: return "fonts";
    default: return "install";
    }
}

// The project as it is read: the project itself and what the tables need to know of each other.
struct Draft {
    Project p;
    Where nameWhere;  // default texts are made from the name; their messages point there
    std::map<std::pair<int, int>, std::pair<std::string, Where>> texts;  // replaced texts
    std::map<std::pair<uint8_t, std::string>, Where> destinations;        // (kind, lower-case name)
    int viewCount = 0, runCount = 0, actionCount = 0;
};

// Stores the value of `choices` named by v.text, or complains naming the choices.
template <class T>
void Pick(const Value& v, Reader& r, std::initializer_list<std::pair<const char*, T>> choices, T& out) {
    std::vector<std::string> names;
    for (auto& [name, value] : choices) {
        if (v.text == name) {
            out = value;
            return;
        }
        names.push_back(name);
    }
    std::string message = "must be ";
    for (size_t i = 0; i < names.size(); ++i) message += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    if (auto near = Nearest(v.text, names)) message += "; did you mean " + *near + "?";
    r.Error(v.where, message);
}

// ---- [setup]

std::optional<std::string> IsDefaultDir(const Value& v) {
    const std::string& d = v.text;
    if (d.empty()) return "must not be empty";
    if (d.starts_with("#") && !d.starts_with("#Program Files#") && !d.starts_with("#Windows#") && !d.starts_with("#System#"))
        return "may only begin with #Program Files#, #Windows# or #System#";
    if (d.size() > 200) return "is longer than 200 characters";
    // The engine refuses a folder that is not a full path, and a folder of the system itself (it
    // would be the installation's and its uninstaller's to remove).
    bool macro = d.starts_with("#");
    bool drive = d.size() >= 3 && std::isalpha(static_cast<unsigned char>(d[0])) && d[1] == ':' && d[2] == '\\';
    bool share = d.starts_with("\\\\");
    if (!macro && !drive && !share)
        return "must be a full path (such as C:\\Programs\\Demo) or begin with #Program Files#, #Windows# or #System#";
    std::string rest;
    if (macro) {
        rest = d.substr(d.find('#', 1) + 1);
    } else if (drive) {
        rest = d.substr(3);
    } else {  // \\server\share\...
        size_t server = d.find('\\', 2), root = server == std::string::npos ? server : d.find('\\', server + 1);
        if (root != std::string::npos) rest = d.substr(root + 1);
    }
    while (!rest.empty() && (rest.front() == '\\' || rest.back() == '\\')) rest.erase(rest.front() == '\\' ? 0 : rest.size() - 1, 1);
    if (rest.empty()) return "is a folder of Windows itself or a drive: give a folder below it, such as #Program Files#\\Demo";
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
    std::string lower = Lower(macro ? d.substr(0, d.find('#', 1) + 1) + "\\" + rest : rest);
    for (const char* folder : systemFolders)
        if (lower == folder) return "is a folder of Windows itself: give a folder below it, such as #Program Files#\\Demo";
    return std::nullopt;
}

std::optional<std::string> IsSetupFileName(const Value& v) {
    if (IsPlainName(v)) return "must be a plain file name such as SETUP.EXE";
    return std::nullopt;
}

std::optional<std::string> IsBmpFile(const Value& v) {
    std::error_code ec;
    if (!fs::is_regular_file(v.path, ec)) return "no such file: " + v.path.string();
    uint64_t size = fs::file_size(v.path, ec);
    uint8_t header[6] = {};
    std::ifstream in(v.path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    uint32_t declared = header[2] | header[3] << 8 | header[4] << 16 | static_cast<uint32_t>(header[5]) << 24;
    if (!in || size < 54 || header[0] != 'B' || header[1] != 'M' || declared > size) return v.path.string() + " is not a BMP file";
    return std::nullopt;
}

std::optional<std::string> IsUint32(const Value& v) {
    if (v.number < 0 || v.number > 0xFFFFFFFFll) return "must be a number from 0 to 0xFFFFFFFF";
    return std::nullopt;
}

std::optional<std::string> IsCopyBatch(const Value& v) {
    if (v.number < 0 || v.number > 1000) return "must be a number of milliseconds from 0 to 1000 (30 is a good choice)";
    return std::nullopt;
}

// The license page's text: read now, so that its mistakes carry the key's line.
void ReadLicense(Project& p, const Value& v, Reader& r) {
    std::ifstream in(v.path, std::ios::binary);
    if (!in) return r.Error(v.where, "no such file: " + v.path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto text = TextFileToAnsi(bytes, why);
    if (!text) return r.Error(v.where, v.path.string() + " " + why);
    // Windows 95's text box holds at most 64 KB.
    if (text->size() > 60000) return r.Error(v.where, v.path.string() + " is longer than 60,000 characters, more than the license page's box holds");
    if (text->empty()) return r.Error(v.where, v.path.string() + " is empty");
    p.licenseText = *text;
}

std::optional<std::string> IsColour(const Value& v) {
    if (!ParseColour(v.text)) return "colours are written #RRGGBB";
    return std::nullopt;
}

const Key<Project> kBackgroundKeys[] = {
    {"top", Type::Text, Required, IsColour, [](Project& p, const Value& v, Reader&) { p.backgroundTop = *ParseColour(v.text); }},
    {"bottom", Type::Text, nullptr, IsColour, [](Project& p, const Value& v, Reader&) { p.backgroundBottom = *ParseColour(v.text); }},
};

void ReadBackground(Project& p, const Value& v, Reader& r) {
    TableRead read = ReadTable<Project>(r, *v.node->as_table(), v.where, v.where.key, kBackgroundKeys, p);
    if (!read.Has("bottom")) p.backgroundBottom = p.backgroundTop;
    if (read.complete) p.backgroundStyle = 1;
}

std::optional<std::string> IsProductVersion(const Value& v) {
    uint64_t version;
    if (ParseProductVersion(v.text.c_str(), &version)) return std::nullopt;
    return "\"" + v.text + "\" is no version: write one to four numbers from 0 to 65535 with dots between, as in 2.5.1";
}

std::optional<std::string> IsIcoFile(const Value& v) {
    std::error_code ec;
    if (!fs::is_regular_file(v.path, ec)) return "no such file: " + v.path.string();
    std::string problem;
    try {
        if (IconResources(ReadWholeFile(v.path), problem).empty()) return v.path.string() + " is no usable .ico file: " + problem;
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::nullopt;
}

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
         Pick<ExecutionLevel>(v, r, {{"admin", ExecutionLevel::Admin}, {"highest", ExecutionLevel::Highest}}, p.identity.executionLevel);
     }},
    {"checksum_key", Type::Integer, nullptr, IsUint32,
     [](Project& p, const Value& v, Reader&) { p.checksumKey = static_cast<uint32_t>(v.number); }},
    {"compression", Type::Text, "deflate", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         Pick<uint8_t>(v, r, {{"deflate", CompressionDeflate}, {"lzma", CompressionLzma}}, p.compression);
     }},
    {"license", Type::Path, nullptr, nullptr, ReadLicense},
    {"copy_batch_ms", Type::Integer, "0", IsCopyBatch,
     [](Project& p, const Value& v, Reader&) { p.copyBatchMs = static_cast<uint32_t>(v.number); }},
};

void ReadSetup(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    Project& p = d.p;
    TableRead read = ReadTable<Project>(r, t, at, at.key, kSetupKeys, p);
    if (!read.Has("title")) p.title = p.name + " Setup";
    if (!read.Has("default_dir")) p.defaultDir = "#Program Files#\\" + p.name;
    if (!read.Has("uninstall_name")) p.uninstallName = p.name;
    d.nameWhere = read.Has("name") ? read.Of("name") : at;
}

// ---- [registry_dir], [ini_dir], [uninstall]

const Key<Project> kRegistryDirKeys[] = {
    {"root", Type::Text, "HKLM", nullptr,
     [](Project& p, const Value& v, Reader& r) {
         static const std::map<std::string, uint32_t> roots = {
             {"HKCR", 0}, {"HKEY_CLASSES_ROOT", 0}, {"HKCU", 1}, {"HKEY_CURRENT_USER", 1},
             {"HKLM", 2}, {"HKEY_LOCAL_MACHINE", 2}, {"HKU", 3}, {"HKEY_USERS", 3}};
         auto it = roots.find(v.text);
         if (it == roots.end()) r.Error(v.where, "must be HKCR, HKCU, HKLM or HKU");
         else p.dirRegRoot = it->second;
     }},
    {"key", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.dirRegKey = v.text; }},
    {"value", Type::Text, "", nullptr, [](Project& p, const Value& v, Reader&) { p.dirRegValue = v.text; }},
};

const Key<Project> kIniDirKeys[] = {
    {"file", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniFile = v.text; }},
    {"section", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniSection = v.text; }},
    {"key", Type::Text, Required, IsNotEmpty, [](Project& p, const Value& v, Reader&) { p.iniKey = v.text; }},
};

const Key<Project> kUninstallKeys[] = {
    {"program", Type::Text, Required, IsRelativeName, [](Project& p, const Value& v, Reader&) { p.uninstallProgram = v.text; }},
};

template <const auto& Keys>
void ReadProjectTable(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    ReadTable<Project>(r, t, at, at.key, Keys, d.p);
}

void ReadUninstall(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    TableRead read = ReadTable<Project>(r, t, at, at.key, kUninstallKeys, d.p);
    if (d.p.uninstallProgram) d.destinations[{0, Lower(*d.p.uninstallProgram)}] = read.Of("program");
}

// ---- [texts]: LIST.NUMBER = "text", lists 0 to 9

void ReadTexts(Reader& r, const toml::table& t, const Where&, Draft& d) {
    for (auto&& [listKey, listNode] : t) {
        std::string lk(listKey.str());
        int list = (lk.size() == 1 && lk[0] >= '0' && lk[0] <= '9') ? lk[0] - '0' : -1;
        const toml::table* lt = listNode.as_table();
        if (list < 0 || !lt) {
            r.Error(r.At(listKey, listNode, "texts." + lk), "lists are numbered 0 to 9 and hold numbered texts, as in texts.6.15 = \"...\"");
            continue;
        }
        for (auto&& [numKey, textNode] : *lt) {
            std::string nk(numKey.str());
            Where at = r.At(numKey, textNode, "texts." + lk + "." + nk);
            bool digits = !nk.empty() && nk.size() <= 3 && std::all_of(nk.begin(), nk.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) {
                r.Error(at, "texts are numbered from 0");
                continue;
            }
            if (auto v = r.Convert(&textNode, nullptr, Type::Text, at)) d.texts[{list, std::stoi(nk)}] = {v->text, at};
        }
    }
}

// The default texts with the project's own in their place, each checked against its format.
void MakeTexts(Reader& r, Draft& d) {
    Project& p = d.p;
    p.texts = DefaultTexts(p.name, p.title);
    for (auto& [at, text] : d.texts) {
        auto& list = p.texts[static_cast<size_t>(at.first)];
        if (list.size() <= static_cast<size_t>(at.second)) list.resize(static_cast<size_t>(at.second) + 1);
        list[static_cast<size_t>(at.second)] = text.first;
    }
    for (int list = 0; list < StringListCount; ++list)
        for (int number = 0; number < static_cast<int>(p.texts[static_cast<size_t>(list)].size()); ++number) {
            const std::string& text = p.texts[static_cast<size_t>(list)][static_cast<size_t>(number)];
            auto own = d.texts.find({list, number});
            Where w = own != d.texts.end() ? own->second.second : d.nameWhere;
            w.key = "texts." + std::to_string(list) + "." + std::to_string(number);
            std::string from = own != d.texts.end() ? "" : "the default text (made from setup.name) ";
            if (auto why = CheckFormat(text, FormatOf(list, number))) r.Error(w, from + *why);
            if (text.size() > 1000) r.Error(w, from + "is longer than 1000 characters, more than the engine's message buffers hold");
        }
}

// ---- [[files]]

// One [[files]] table as written; a glob becomes several FileItems.
struct FileTable {
    FileItem item;
    std::string source, dest;
    bool logged = true, external = false, sharedCount = false, selfRegister = false, action = false;
};

std::string WithoutTrailingBackslashes(std::string g) {
    while (!g.empty() && g.back() == '\\') g.pop_back();
    return g;
}

std::optional<std::string> IsGroupName(const Value& v) {
    std::string g = WithoutTrailingBackslashes(v.text);
    if (CheckGroupName(g.c_str()) == NameSound) return std::nullopt;
    return CheckRelativeName(g).value_or("is not a usable group");
}

std::optional<std::string> IsShortcutName(const Value& v) { return CheckShortcutName(v.text); }

const Key<FileTable> kFileKeys[] = {
    {"source", Type::Path, Required, IsNotEmpty, [](FileTable& f, const Value& v, Reader&) { f.source = v.text; }},
    {"dest", Type::Text, "", nullptr, [](FileTable& f, const Value& v, Reader&) { f.dest = v.text, std::replace(f.dest.begin(), f.dest.end(), '/', '\\'); }},
    {"kind", Type::Text, "install", nullptr,
     [](FileTable& f, const Value& v, Reader& r) {
         Pick<uint8_t>(v, r, {{"install", 0}, {"windows", 1}, {"shared", 2}, {"fonts", 3}}, f.item.kind);
     }},
    {"uninstall", Type::Bool, "true", nullptr, [](FileTable& f, const Value& v, Reader&) { f.logged = v.flag; }},
    {"external", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.external = v.flag; }},
    {"shared_count", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.sharedCount = v.flag; }},
    {"check_version", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.checkVersion = v.flag; }},
    {"check_language", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.checkLanguage = v.flag; }},
    {"keep_times", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.keepTimes = v.flag; }},
    {"finish", Type::Text, nullptr, nullptr,
     [](FileTable& f, const Value& v, Reader& r) { Pick<uint8_t>(v, r, {{"view", 1}, {"run", 2}}, f.item.finishRole); }},
    {"register", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.selfRegister = v.flag; }},
    {"action", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.action = v.flag; }},
    // group: the product name when shortcut_name is given (in ReadFile).
    {"group", Type::Text, nullptr, IsGroupName, [](FileTable& f, const Value& v, Reader&) { f.item.group = WithoutTrailingBackslashes(v.text); }},
    {"shortcut_name", Type::Text, "", IsShortcutName, [](FileTable& f, const Value& v, Reader&) { f.item.shortcutName = v.text; }},
    {"shortcut_arguments", Type::Text, "", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.shortcutArguments = v.text; }},
    {"desktop_shortcut", Type::Text, "", IsShortcutName, [](FileTable& f, const Value& v, Reader&) { f.item.desktopName = v.text; }},
    {"desktop_arguments", Type::Text, "", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.desktopArguments = v.text; }},
    {"desktop_optional", Type::Bool, "false", nullptr, [](FileTable& f, const Value& v, Reader&) { f.item.desktopOptional = v.flag; }},
};

// The checks of one [[files]] table that look at several of its keys or at other tables.
void CheckFileTable(Reader& r, const TableRead& read, FileTable& f, Draft& d) {
    FileItem& item = f.item;
    item.installMode = f.external ? 2 : f.logged ? 1 : 0;
    if (f.sharedCount) {
        if (item.kind == 0)
            r.Error(read.Of("shared_count"), "use counts are kept only for files outside the installation folder (kind windows, shared or fonts)");
        item.sharedCount = 1;
    }
    if (item.finishRole) {
        bool view = item.finishRole == 1;
        if (++(view ? d.viewCount : d.runCount) > 1)
            r.Error(read.Of("finish"), std::string("only one file can be offered to ") + (view ? "view" : "run") + " at the end");
    }
    if (f.selfRegister && f.action) r.Error(item.where, "a file can be either registered or the action entry, not both");
    if (f.selfRegister) item.postAction = 2;
    if (f.action) {
        item.postAction = 1;
        if (++d.actionCount > 1) r.Error(read.Of("action"), "only one file can be the action entry");
    }
    if (!read.Has("group")) item.group = item.shortcutName.empty() ? "" : d.p.name;
    if (!item.group.empty() && item.shortcutName.empty()) r.Error(read.Of("group"), "a program-group shortcut needs shortcut_name");
    if (!item.desktopArguments.empty() && item.desktopName.empty()) r.Error(read.Of("desktop_arguments"), "needs desktop_shortcut");
    if (item.desktopOptional && item.desktopName.empty()) r.Error(read.Of("desktop_optional"), "needs desktop_shortcut");
    if (!item.shortcutArguments.empty() && item.shortcutName.empty()) r.Error(read.Of("shortcut_arguments"), "needs shortcut_name");
}

// The files a [[files]] table names, with their destination names; complains when there are none.
std::vector<std::pair<fs::path, std::string>> MatchSources(Reader& r, const FileTable& f, const Where& srcWhere) {
    std::vector<std::pair<fs::path, std::string>> matched;
    if (HasWildcard(f.source)) {
        std::string base = f.dest;
        while (!base.empty() && base.back() == '\\') base.pop_back();
        for (const GlobMatch& m : ExpandGlob(r.Folder(), f.source)) {
            auto rel = ToAnsi(m.relative);
            if (!rel) r.Error(srcWhere, "the matched file " + m.file.string() + " has a name that the ANSI code page cannot show");
            else matched.push_back({m.file, base.empty() ? *rel : base + "\\" + *rel});
        }
        if (matched.empty()) r.Error(srcWhere, "the pattern \"" + f.source + "\" matches no file");
        const FileItem& item = f.item;
        if (matched.size() > 1 && (item.finishRole || item.postAction == 1 || !item.desktopName.empty() || !item.shortcutName.empty()))
            r.Error(item.where, "finish, action and shortcuts name one file, but \"" + f.source + "\" matches " + std::to_string(matched.size()));
        return matched;
    }
    fs::path src = fs::path(f.source).is_absolute() ? fs::path(f.source) : r.Folder() / f.source;
    std::error_code ec;
    if (fs::is_directory(src, ec)) {
        r.Error(srcWhere, src.string() + " is a folder; use a pattern such as \"" + f.source + "/**\"");
        return matched;
    }
    if (!fs::is_regular_file(src, ec)) {
        std::string message = "no such file: " + src.string();
        std::vector<std::string> neighbours;
        for (auto it = fs::directory_iterator(src.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            neighbours.push_back(it->path().filename().string());
        if (auto near = Nearest(src.filename().string(), neighbours)) message += "; did you mean " + *near + "?";
        r.Error(srcWhere, message);
        return matched;
    }
    std::string name = f.dest;
    if (name.empty() || name.back() == '\\') {
        auto leaf = ToAnsi(src.filename().string());
        if (!leaf) {
            r.Error(srcWhere, "the file name cannot be shown in the ANSI code page; give dest");
            return matched;
        }
        name += *leaf;
    }
    matched.push_back({src, name});
    return matched;
}

void ReadFile(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    FileTable f;
    f.item.where = at;
    TableRead read = ReadTable<FileTable>(r, t, at, at.key, kFileKeys, f);
    if (!read.complete) return;
    CheckFileTable(r, read, f, d);
    Where destWhere = read.Has("dest") ? read.Of("dest") : at;
    for (auto& [src, name] : MatchSources(r, f, read.Of("source"))) {
        if (auto why = CheckRelativeName(name)) {
            r.Error(destWhere, *why);
            continue;
        }
        // A shared file goes into the system folder by its name alone.
        const std::string placed = f.item.kind == 2 && name.rfind('\\') != std::string::npos ? name.substr(name.rfind('\\') + 1) : name;
        auto [it, fresh] = d.destinations.emplace(std::make_pair(f.item.kind, Lower(placed)), destWhere);
        if (!fresh) {
            r.Error(destWhere, "\"" + name + "\" (" + KindFolder(f.item.kind) + ") is already the destination of " + it->second.key +
                                   " (line " + std::to_string(it->second.line) + ")");
            continue;
        }
        FileItem one = f.item;
        one.fromPattern = HasWildcard(f.source);
        one.source = src;
        one.dest = name;
        d.p.files.push_back(std::move(one));
    }
}

// ---- [[registry]] and [[ini]]

// Complains about a "#...#" that is one or two edits from a folder macro but none of them.
std::optional<std::string> HasOnlyKnownMacros(const Value& v) {
    static const std::vector<std::string> macros = {"#Install#", "#Program Files#", "#System#", "#Windows#"};
    for (size_t at = v.text.find('#'); at != std::string::npos; at = v.text.find('#', at + 1)) {
        size_t end = v.text.find('#', at + 1);
        if (end == std::string::npos || end - at > 20) break;
        std::string word = v.text.substr(at, end - at + 1);
        bool known = std::any_of(macros.begin(), macros.end(), [&](const std::string& m) { return Lower(m) == Lower(word); });
        if (known) {
            at = end;
            continue;
        }
        if (auto near = Nearest(word, macros)) return "holds " + word + ", which is no folder macro; did you mean " + *near + "?";
    }
    return std::nullopt;
}

std::optional<std::string> IsRegistryKey(const Value& v) {
    if (auto why = HasOnlyKnownMacros(v)) return why;
    if (v.text.empty() || v.text.front() == '\\' || v.text.back() == '\\' || v.text.find("\\\\") != std::string::npos)
        return "must be a key path such as Software\\Example\\Hello, without a leading, trailing or double backslash";
    if (v.text.size() > MaxRegistryKeyText) return "is longer than " + std::to_string(MaxRegistryKeyText) + " characters";
    return std::nullopt;
}

std::optional<std::string> IsRegistryName(const Value& v) {
    if (v.text.size() > MaxRegistryNameText) return "is longer than " + std::to_string(MaxRegistryNameText) + " characters";
    if (v.text.find('\0') != std::string::npos) return "holds a NUL character";
    return std::nullopt;
}

// One [[registry]] table as written: the value is read once its type is known.
struct RegistryTable {
    RegistryEntryFields e;
    bool remove = true, deleteKey = false, typeGiven = false;
    const toml::node* value = nullptr;
    Where valueWhere;
};

const Key<RegistryTable> kRegistryKeys[] = {
    {"root", Type::Text, "HKLM", nullptr,
     [](RegistryTable& t, const Value& v, Reader& r) {
         Pick<uint8_t>(v, r, {{"HKLM", RootLocalMachine}, {"HKCU", RootCurrentUser}, {"HKCR", RootClassesRoot}}, t.e.root);
     }},
    {"key", Type::Text, Required, IsRegistryKey, [](RegistryTable& t, const Value& v, Reader&) { t.e.key = v.text; }},
    {"name", Type::Text, "", IsRegistryName, [](RegistryTable& t, const Value& v, Reader&) { t.e.name = v.text; }},
    // type: absent, it follows the value (a text sz, a number dword, a list multi_sz).
    {"type", Type::Text, nullptr, nullptr,
     [](RegistryTable& t, const Value& v, Reader& r) {
         t.typeGiven = true;
         Pick<uint8_t>(v, r, {{"sz", ValueSz}, {"expand_sz", ValueExpandSz}, {"dword", ValueDword}, {"multi_sz", ValueMultiSz}}, t.e.type);
     }},
    {"value", Type::Any, Required, nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.value = v.node, t.valueWhere = v.where; }},
    {"uninstall", Type::Bool, "true", nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.remove = v.flag; }},
    {"delete_key", Type::Bool, "false", nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.deleteKey = v.flag; }},
};

// The value's bytes as its type wants them; false after a complaint.
bool RegistryData(Reader& r, RegistryTable& t) {
    const toml::node& n = *t.value;
    if (!t.typeGiven) t.e.type = n.is_integer() ? ValueDword : n.is_array() ? ValueMultiSz : ValueSz;
    auto text = [&](const toml::node& node, const Where& where) -> std::optional<std::string> {
        auto v = r.Convert(&node, nullptr, Type::Text, where);
        if (!v) return std::nullopt;
        if (auto why = HasOnlyKnownMacros(*v)) return r.Error(where, *why), std::nullopt;
        if (v->text.find('\0') != std::string::npos) return r.Error(where, "holds a NUL character"), std::nullopt;
        return v->text;
    };
    Bytes& data = t.e.data;
    switch (t.e.type) {
    case ValueDword: {
        if (!n.is_integer() || n.as_integer()->get() < 0 || n.as_integer()->get() > 0xFFFFFFFFll) {
            r.Error(t.valueWhere, "a dword is a whole number from 0 to 4294967295");
            return false;
        }
        uint32_t d = static_cast<uint32_t>(n.as_integer()->get());
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(d >> (8 * i)));
        return true;
    }
    case ValueMultiSz: {
        if (!n.is_array()) {
            r.Error(t.valueWhere, "a multi_sz value is a list of texts, as in [\"one\", \"two\"]");
            return false;
        }
        for (const toml::node& item : *n.as_array()) {
            auto one = text(item, t.valueWhere);
            if (!one) return false;
            if (one->empty()) {
                r.Error(t.valueWhere, "a multi_sz list cannot hold an empty text (it would end the list)");
                return false;
            }
            data.insert(data.end(), one->begin(), one->end());
            data.push_back(0);
        }
        data.push_back(0);
        if (data.size() == 2) data.pop_back();  // the empty list is one NUL
        break;
    }
    default: {
        if (!n.is_string()) {
            r.Error(t.valueWhere, "an sz or expand_sz value is a text in quotes");
            return false;
        }
        auto one = text(n, t.valueWhere);
        if (!one) return false;
        data.assign(one->begin(), one->end());
    }
    }
    if (data.size() > MaxRegistryDataSize) {
        r.Error(t.valueWhere, "is longer than " + std::to_string(MaxRegistryDataSize) + " bytes, more than Windows 95 keeps in a value");
        return false;
    }
    return true;
}

void ReadRegistry(Reader& r, const toml::table& table, const Where& at, Draft& d) {
    RegistryTable t;
    TableRead read = ReadTable<RegistryTable>(r, table, at, at.key, kRegistryKeys, t);
    if (!read.complete || !RegistryData(r, t)) return;
    if (t.deleteKey && !t.remove) r.Error(read.Of("delete_key"), "deletes the key with its values at uninstall; it cannot go with uninstall = false");
    if (t.deleteKey && !KeyMayBeDeleted(t.e.root, t.e.key.c_str(), static_cast<uint32_t>(t.e.key.size())))
        r.Error(read.Of("delete_key"), "\"" + t.e.key + "\" is a key that Windows or other programs share; only a product's own key can be deleted");
    t.e.flags = static_cast<uint8_t>((t.remove ? EntryRemoveAtUninstall : 0) | (t.deleteKey ? EntryDeleteKey : 0));
    d.p.registry.push_back(std::move(t.e));
}

std::optional<std::string> IsIniText(const Value& v) {
    if (v.text.empty()) return "must not be empty";
    if (auto why = HasOnlyKnownMacros(v)) return why;
    if (v.text.find_first_of("\r\n") != std::string::npos || v.text.find('\0') != std::string::npos)
        return "holds a line break or a NUL, which an INI file cannot keep";
    if (v.text.size() > MaxIniText) return "is longer than " + std::to_string(MaxIniText) + " characters";
    return std::nullopt;
}

std::optional<std::string> IsIniSection(const Value& v) {
    if (v.text.find(']') != std::string::npos) return "holds a ], which would end the section's name";
    return IsIniText(v);
}

std::optional<std::string> IsIniKey(const Value& v) {
    if (v.text.find('=') != std::string::npos || v.text.front() == ';' || v.text.front() == '[')
        return "holds a = or begins with ; or [, which an INI file reads otherwise";
    return IsIniText(v);
}

std::optional<std::string> IsIniFile(const Value& v) {
    if (v.text.size() > MaxIniFileText) return "is longer than " + std::to_string(MaxIniFileText) + " characters";
    return IsIniText(v);
}

std::optional<std::string> IsIniValue(const Value& v) {
    if (v.text.empty()) return std::nullopt;
    // The uninstaller compares what it reads back with what was written.
    const std::string& t = v.text;
    if (t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t' ||
        (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()))
        return "begins or ends with a blank, or is in quotes, which Windows drops when it reads the entry";
    return IsIniText(v);
}

const Key<IniEntryFields> kIniKeys[] = {
    {"file", Type::Text, Required, IsIniFile, [](IniEntryFields& e, const Value& v, Reader&) { e.file = v.text; }},
    {"section", Type::Text, Required, IsIniSection, [](IniEntryFields& e, const Value& v, Reader&) { e.section = v.text; }},
    {"key", Type::Text, Required, IsIniKey, [](IniEntryFields& e, const Value& v, Reader&) { e.key = v.text; }},
    {"value", Type::Text, "", IsIniValue, [](IniEntryFields& e, const Value& v, Reader&) { e.value = v.text; }},
    {"uninstall", Type::Bool, "true", nullptr,
     [](IniEntryFields& e, const Value& v, Reader&) { e.flags = v.flag ? EntryRemoveAtUninstall : 0; }},
};

void ReadIni(Reader& r, const toml::table& table, const Where& at, Draft& d) {
    IniEntryFields e;
    if (ReadTable<IniEntryFields>(r, table, at, at.key, kIniKeys, e).complete) d.p.ini.push_back(std::move(e));
}

// ---- The tables of a project, in the order they are read (a table may use what those before
// it have read). `many`: an array of tables, [[name]].

struct TableKind {
    const char* name;
    bool many;
    void (*read)(Reader&, const toml::table&, const Where&, Draft&);
};

const TableKind kTables[] = {
    {"setup", false, ReadSetup},
    {"registry_dir", false, ReadProjectTable<kRegistryDirKeys>},
    {"ini_dir", false, ReadProjectTable<kIniDirKeys>},
    {"uninstall", false, ReadUninstall},
    {"texts", false, ReadTexts},
    {"files", true, ReadFile},
    {"registry", true, ReadRegistry},
    {"ini", true, ReadIni},
};

std::string TableName(const std::string& name, bool many) { return many ? "[[" + name + "]]" : "[" + name + "]"; }

void ReadTables(Reader& r, const toml::table& root, Draft& d) {
    std::vector<std::string> names;
    for (const TableKind& k : kTables) names.push_back(k.name);
    bool setupSuggested = false;  // "[setpu]: did you mean [setup]?" says enough
    for (auto&& [key, node] : root) {
        std::string name(key.str());
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        bool table = node.is_table(), array = node.is_array_of_tables();
        Where at{r.File(), static_cast<uint32_t>(key.source().begin.line), table || array ? TableName(name, array) : name};
        std::string message = table || array ? "unknown table" : "unknown key (keys belong in a table such as [setup])";
        if (auto near = Nearest(name, names)) {
            for (const TableKind& k : kTables)
                if (near == k.name) message += "; did you mean " + TableName(k.name, k.many) + "?";
            setupSuggested = setupSuggested || near == "setup";
        }
        r.Error(at, message);
    }
    for (const TableKind& k : kTables) {
        const toml::node* node = root.get(k.name);
        if (!node) {
            if (std::string(k.name) == "setup" && !setupSuggested) r.Error(Where{r.File(), 1, "[setup]"}, "the project has no [setup] table");
            continue;
        }
        Where at = r.At(*node, k.name);
        if (!k.many) {
            if (node->is_table()) k.read(r, *node->as_table(), at, d);
            else r.Error(at, "must be written as one " + TableName(k.name, false) + " table");
            continue;
        }
        if (!node->is_array_of_tables()) {
            r.Error(at, "must be written as " + TableName(k.name, true) + " tables");
            continue;
        }
        const toml::array& tables = *node->as_array();
        for (size_t i = 0; i < tables.size(); ++i) {
            std::string prefix = std::string(k.name) + "[" + std::to_string(i + 1) + "]";
            k.read(r, *tables[i].as_table(), r.At(tables[i], prefix), d);
        }
    }
}

}  // namespace

Project ReadProject(const fs::path& file, Messages& messages) {
    Draft d;
    d.p.file = file;
    d.p.folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string bytes;
    if (std::ifstream in{file, std::ios::binary}) {
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        messages.Error(Where{file.string(), 0, ""}, "cannot read the project file: no such file");
        return d.p;
    }
    // toml++ must only ever see valid UTF-8, and non-ASCII characters only where TOML allows them.
    if (auto bad = CheckProjectBytes(bytes)) {
        messages.Error(Where{file.string(), bad->line, ""}, bad->message);
        return d.p;
    }
    toml::table root;
    try {
        root = toml::parse(bytes, file.string());
    } catch (const toml::parse_error& e) {
        std::string message(e.description());
        if (Lower(message).find("escape") != std::string::npos)
            message += " (in a text in double quotes a backslash begins an escape: write \\\\ for one backslash, "
                       "or use single quotes, as in '#Program Files#\\Demo')";
        messages.Error(Where{file.string(), static_cast<uint32_t>(e.source().begin.line), ""}, message);
        return d.p;
    }
    Reader r(file, messages);
    ReadTables(r, root, d);
    MakeTexts(r, d);
    return d.p;
}

Project LoadProject(const fs::path& file) {
    Messages messages;
    Project p = ReadProject(file, messages);
    messages.ThrowIfErrors();
    return p;
}

}  // namespace varnel::builder
