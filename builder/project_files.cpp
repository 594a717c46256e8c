// The project tables [[files]]: one table each for a file or a glob of files.
#include "builder/project_tables.h"

#include <algorithm>

#include "builder/source_glob.h"
#include "format/install_data.h"
#include "format/names.h"

namespace fs = std::filesystem;

namespace varnel::builder::project_tables {

namespace {

// These words are the ones the kind key accepts, so the message about a doubled destination speaks
// the project's language. 0 and any number without a case give "install".
const char* KindFolder(uint8_t kind) {
    switch (kind) {
    case 1: return "windows";
    case 2: return "shared";
    case 3: return "fonts";
    default: return "install";
    }
}

// One [[files]] table as written; a glob becomes several FileItems.
struct FileTable {
    // The stores fill this one item, and ReadFile then copies it for each matched file. Whatever
    // is set here therefore holds for all files of a pattern.
    FileItem item;
    std::string source, dest, component;
    // These flags wait here because their meaning depends on other keys. CheckFileTable folds them
    // into the item once the whole table is read.
    bool logged = true, external = false, sharedCount = false, selfRegister = false, action = false;
};

// "Tools\\" becomes "Tools", and a text of nothing but backslashes becomes empty.
std::string WithoutTrailingBackslashes(std::string g) {
    while (!g.empty() && g.back() == '\\') g.pop_back();
    return g;
}

// A check cannot change the value, so the backslashes come off here for the test and once more in
// the store of group. Both must trim alike, or the name stored would not be the name checked.
std::optional<std::string> IsGroupName(const Value& v) {
    std::string g = WithoutTrailingBackslashes(v.text);
    if (CheckGroupName(g.c_str()) == NameSound) return std::nullopt;
    // CheckRelativeName supplies the more exact complaint if it has one. The general text stands
    // in when only CheckGroupName objects.
    return CheckRelativeName(g).value_or("is not a usable group");
}

std::optional<std::string> IsShortcutName(const Value& v) { return CheckShortcutName(v.text); }

// ReadTable walks these rows in this order, whatever the order in the project file, so no store
// may count on a key further down. Rules between keys belong in CheckFileTable.
const Key<FileTable> kFileKeys[] = {
    {"source", Type::Path, Required, IsNotEmpty, [](FileTable& f, const Value& v, Reader&) { f.source = v.text; }},
    {"dest", Type::Text, "", nullptr, [](FileTable& f, const Value& v, Reader&) { f.dest = v.text, std::replace(f.dest.begin(), f.dest.end(), '/', '\\'); }},
    {"kind", Type::Text, "install", nullptr,
     [](FileTable& f, const Value& v, Reader& r) {
         // CheckFileTable, KindFolder and the destination table in ReadFile all work with these
         // numbers, so a new kind has to be added there as well.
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
    // The file's shortcuts follow it.
    {"component", Type::Text, nullptr, nullptr, [](FileTable& f, const Value& v, Reader&) { f.component = v.text; }},
};

// The checks of one [[files]] table that look at several of its keys or at other tables.
void CheckFileTable(Reader& r, const TableRead& read, FileTable& f, Draft& d) {
    FileItem& item = f.item;
    // external outweighs uninstall: external = true gives 2 whatever uninstall says, uninstall =
    // false alone gives 0, and a table with neither key gives 1.
    item.installMode = f.external ? 2 : f.logged ? 1 : 0;
    // The Windows and system folders and the machine's use counts belong to every user.
    if (d.p.scope == ScopeUser && (item.kind == 1 || item.kind == 2))
        r.Error(read.Of("kind"), "kind windows and shared need an installation for all users: not with scope = \"user\"");
    if (d.p.scope == ScopeUser && f.sharedCount)
        r.Error(read.Of("shared_count"), "use counts need an installation for all users: not with scope = \"user\"");
    // The flag is true only where shared_count was written, because its default is false. That
    // matters for read.Of, which throws for a key that was not given.
    if (f.sharedCount) {
        if (item.kind == 0)
            r.Error(read.Of("shared_count"), "use counts are kept only for files outside the installation folder (kind windows, shared or fonts)");
        item.sharedCount = 1;
    }
    // The counters live in the draft and run across all [[files]] tables, so the second table with
    // the same role is the one that gets the complaint. One table counts once, however many files
    // its pattern matches; MatchSources looks after that case.
    if (item.finishRole) {
        bool view = item.finishRole == 1;
        if (++(view ? d.viewCount : d.runCount) > 1)
            r.Error(read.Of("finish"), std::string("only one file can be offered to ") + (view ? "view" : "run") + " at the end");
    }
    // After this complaint the reading goes on, and the action entry below overwrites the 2 of
    // register with 1.
    if (f.selfRegister && f.action) r.Error(item.where, "a file can be either registered or the action entry, not both");
    if (f.selfRegister) item.postAction = 2, item.registerWhere = read.Of("register");
    if (f.action) {
        item.postAction = 1;
        if (++d.actionCount > 1) r.Error(read.Of("action"), "only one file can be the action entry");
    }
    // The default needs the product name, so d.p.name must be filled before this runs. A group
    // that was written but refused still counts as given and gets no default.
    if (!read.Has("group")) item.group = item.shortcutName.empty() ? "" : d.p.name;
    // The default group is empty when shortcut_name is, so a group without a shortcut name can
    // only come from a written key, and read.Of finds it.
    if (!item.group.empty() && item.shortcutName.empty()) r.Error(read.Of("group"), "a program-group shortcut needs shortcut_name");
    if (!item.desktopArguments.empty() && item.desktopName.empty()) r.Error(read.Of("desktop_arguments"), "needs desktop_shortcut");
    if (item.desktopOptional && item.desktopName.empty()) r.Error(read.Of("desktop_optional"), "needs desktop_shortcut");
    if (!item.shortcutArguments.empty() && item.shortcutName.empty()) r.Error(read.Of("shortcut_arguments"), "needs shortcut_name");
}

// The files a [[files]] table names, with their destination names; complains when there are none.
std::vector<std::pair<fs::path, std::string>> MatchSources(Reader& r, const FileTable& f, const Where& srcWhere) {
    std::vector<std::pair<fs::path, std::string>> matched;
    if (HasWildcard(f.source)) {
        // For a pattern, dest is a folder with or without its last backslash: with "docs" or
        // "docs\\", the match a\b.txt goes to docs\a\b.txt. An empty dest leaves the relative name
        // alone.
        std::string base = f.dest;
        while (!base.empty() && base.back() == '\\') base.pop_back();
        for (const GlobMatch& m : ExpandGlob(r.Folder(), f.source)) {
            auto rel = SetupText(m.relative);
            if (!rel) r.Error(srcWhere, "the matched file " + Utf8Of(m.file) + " has a name that is not valid UTF-8");
            else matched.push_back({m.file, base.empty() ? *rel : base + "\\" + *rel});
        }
        if (matched.empty()) r.Error(srcWhere, "the pattern \"" + f.source + "\" matches no file");
        const FileItem& item = f.item;
        // Only postAction 1 is refused here, so register may cover many files. The matches are
        // returned even after the complaint, and their destinations are still checked.
        if (matched.size() > 1 && (item.finishRole || item.postAction == 1 || !item.desktopName.empty() || !item.shortcutName.empty()))
            r.Error(item.where, "finish, action and shortcuts name one file, but \"" + f.source + "\" matches " + std::to_string(matched.size()));
        return matched;
    }
    fs::path src = PathOf(f.source).is_absolute() ? PathOf(f.source) : r.Folder() / PathOf(f.source);
    std::error_code ec;
    // The error code keeps a path that cannot be examined from throwing. It then counts as no
    // folder and gets the complaint about a missing file below.
    if (fs::is_directory(src, ec)) {
        r.Error(srcWhere, Utf8Of(src) + " is a folder; use a pattern such as \"" + f.source + "/**\"");
        return matched;
    }
    if (!fs::is_regular_file(src, ec)) {
        r.Error(srcWhere, NoSuchFile(src));
        return matched;
    }
    // An empty dest or one ending in a backslash takes the source's own name: "bin\\" with
    // tool.exe gives bin\tool.exe. Any other dest is the full new name, so "bin\\t.exe" renames
    // the file.
    std::string name = f.dest;
    if (name.empty() || name.back() == '\\') {
        auto leaf = SetupText(Utf8Of(src.filename()));
        if (!leaf) {
            r.Error(srcWhere, "the file name is not valid UTF-8; give dest");
            return matched;
        }
        name += *leaf;
    }
    matched.push_back({src, name});
    return matched;
}

}  // namespace

void ReadFile(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    FileTable f;
    f.item.where = at;
    TableRead read = ReadTable<FileTable>(r, t, at, at.key, kFileKeys, f);
    // Without a usable source there is nothing to match, and read.Of("source") further down would
    // throw if the key were missing.
    if (!read.complete) return;
    // This comes before MatchSources, which looks at the postAction set here.
    CheckFileTable(r, read, f, d);
    if (read.Has("component")) f.item.component = ComponentOf(r, f.component, read.Of("component"), d);
    // Later complaints about versions or languages get the key's line if it was written, otherwise
    // the table's.
    f.item.versionWhere = read.Has("check_version") ? read.Of("check_version") : at;
    f.item.languageWhere = read.Has("check_language") ? read.Of("check_language") : at;
    Where destWhere = read.Has("dest") ? read.Of("dest") : at;
    for (auto& [src, name] : MatchSources(r, f, read.Of("source"))) {
        // The check sees the finished name, with folder and file name joined. A bad one drops only
        // that file, and the other matches go on.
        if (auto why = CheckRelativeName(name)) {
            r.Error(destWhere, *why);
            continue;
        }
        // A shared file goes into the system folder by its name alone.
        const std::string placed = f.item.kind == 2 && name.rfind('\\') != std::string::npos ? name.substr(name.rfind('\\') + 1) : name;
        // Names are compared without case and within one kind: Docs\A.txt and docs\a.txt collide,
        // while the same name under fonts does not. For kind shared, x\lib.dll and lib.dll collide
        // too. emplace leaves an earlier entry in place, so the message can point to it.
        auto [it, fresh] = d.destinations.emplace(std::make_pair(f.item.kind, Lower(placed)), destWhere);
        if (!fresh) {
            r.Error(destWhere, "\"" + name + "\" (" + KindFolder(f.item.kind) + ") is already the destination of " + it->second.key +
                                   " (line " + std::to_string(it->second.line) + ")");
            continue;
        }
        // Each match needs a copy of its own, since f.item serves the next round of the loop too.
        FileItem one = f.item;
        one.fromPattern = HasWildcard(f.source);
        one.source = src;
        // The full name is kept even for kind shared; the shortened one serves only the comparison
        // above.
        one.dest = name;
        d.p.files.push_back(std::move(one));
    }
}

}  // namespace varnel::builder::project_tables
