#include "builder/project.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "builder/input_checks.h"
#include "builder/wildcard.h"
#include "format/names.h"

namespace fs = std::filesystem;

namespace varnel::builder {

std::string Where::Say(const std::string& message) const {
    std::string out = file;
    if (line) out += ":" + std::to_string(line);
    out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + message;
}

namespace {

// Reads one project file and collects every mistake before giving up, so that one run of the
// tool shows them all.
class Reader {
  public:
    explicit Reader(const fs::path& file) : file_(file.string()) {}

    Where At(const toml::node& node, const std::string& key) const {
        return Where{file_, static_cast<uint32_t>(node.source().begin.line), key};
    }
    // Values under dotted keys carry no position of their own; their key does.
    Where At(const toml::key& k, const toml::node& node, const std::string& key) const {
        uint32_t line = static_cast<uint32_t>(node.source().begin.line);
        if (!line) line = static_cast<uint32_t>(k.source().begin.line);
        return Where{file_, line, key};
    }
    void Error(const toml::node& node, const std::string& key, const std::string& message) {
        errors_.push_back(At(node, key).Say(message));
    }
    void Error(const Where& where, const std::string& message) { errors_.push_back(where.Say(message)); }
    const std::vector<std::string>& Errors() const { return errors_; }

    // Complains about every key of `table` that is not in `known`.
    void KnownKeys(const toml::table& table, const std::string& section, std::initializer_list<const char*> known) {
        for (auto&& [key, node] : table) {
            bool ok = false;
            for (const char* k : known) ok = ok || key.str() == k;
            if (!ok) {
                std::string full = section.empty() ? std::string(key.str()) : section + "." + std::string(key.str());
                errors_.push_back(Where{file_, static_cast<uint32_t>(key.source().begin.line), full}.Say("unknown key"));
            }
        }
    }

    std::optional<std::string> Text(const toml::table& table, const std::string& section, const char* key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        std::string full = section + "." + key;
        if (!node->is_string()) {
            Error(*node, full, "must be a text in quotes");
            return std::nullopt;
        }
        auto ansi = ToAnsi(node->as_string()->get());
        if (!ansi) {
            Error(*node, full, "holds a character that the ANSI code page (Windows-1252) cannot show");
            return std::nullopt;
        }
        return ansi;
    }
    // A text kept as UTF-8: source paths on this machine.
    std::optional<std::string> Path(const toml::table& table, const std::string& section, const char* key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) {
            Error(*node, section + "." + key, "must be a text in quotes");
            return std::nullopt;
        }
        return node->as_string()->get();
    }
    std::optional<bool> Bool(const toml::table& table, const std::string& section, const char* key) {
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) {
            Error(*node, section + "." + key, "must be true or false");
            return std::nullopt;
        }
        return node->as_boolean()->get();
    }

  private:
    std::string file_;
    std::vector<std::string> errors_;
};

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

std::vector<std::string> SplitSlash(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find('/', start);
        std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

bool MatchParts(const std::vector<std::string>& pattern, size_t p, const std::vector<std::string>& path, size_t q) {
    if (p == pattern.size()) return q == path.size();
    if (pattern[p] == "**") {
        // Like "*", "**" passes over hidden folders (".git") only when they are named.
        for (size_t k = q; k <= path.size(); ++k) {
            if (MatchParts(pattern, p + 1, path, k)) return true;
            if (k < path.size() && path[k].starts_with(".")) return false;
        }
        return false;
    }
    if (q == path.size()) return false;
    if (!MatchWildcard(pattern[p], path[q])) return false;
    return MatchParts(pattern, p + 1, path, q + 1);
}

struct GlobMatch {
    fs::path file;
    std::string relative;  // below the fixed part, with backslashes
};

// Expands a source pattern relative to `folder`: the files below the pattern's fixed part that
// match its remaining parts ("**" matches any number of folders), in name order.
std::vector<GlobMatch> ExpandGlob(const fs::path& folder, const std::string& pattern) {
    std::vector<std::string> parts = SplitSlash(pattern);
    fs::path base = pattern.starts_with("/") ? fs::path("/") : folder;
    size_t fixed = 0;
    while (fixed < parts.size() && !HasWildcard(parts[fixed])) base /= parts[fixed++];
    std::vector<std::string> rest(parts.begin() + static_cast<ptrdiff_t>(fixed), parts.end());
    std::vector<GlobMatch> found;
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return found;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string rel = fs::relative(it->path(), base, ec).generic_string();
        std::vector<std::string> relParts = SplitSlash(rel);
        if (!MatchParts(rest, 0, relParts, 0)) continue;
        std::string back = rel;
        std::replace(back.begin(), back.end(), '/', '\\');
        found.push_back({it->path(), back});
    }
    std::sort(found.begin(), found.end(), [](const GlobMatch& a, const GlobMatch& b) { return a.relative < b.relative; });
    return found;
}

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

}  // namespace

Project LoadProject(const fs::path& file) {
    Project p;
    p.file = file;
    p.folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string bytes;
    if (std::ifstream in{file, std::ios::binary}) bytes.assign(std::istreambuf_iterator<char>(in), {});
    else throw ProjectError(file.string() + ": cannot read the project file: no such file");
    // toml++ must only ever see valid UTF-8.
    if (auto bad = CheckUtf8(bytes)) throw ProjectError(Where{file.string(), bad->line, ""}.Say(bad->message));
    toml::table root;
    try {
        root = toml::parse(bytes, file.string());
    } catch (const toml::parse_error& e) {
        Where w{file.string(), static_cast<uint32_t>(e.source().begin.line), ""};
        throw ProjectError(w.Say(std::string(e.description())));
    }
    Reader r(file);
    r.KnownKeys(root, "", {"setup", "registry_dir", "ini_dir", "uninstall", "texts", "files"});

    const toml::table* setup = root["setup"].as_table();
    if (!setup) throw ProjectError(Where{file.string(), 1, "[setup]"}.Say("the project has no [setup] table"));
    r.KnownKeys(*setup, "setup",
                {"name", "title", "default_dir", "output", "volume_size", "uninstall_name", "page_title_in_frame",
                 "allow_dir_change", "web_page", "picture", "background", "checksum_key"});
    if (auto v = r.Text(*setup, "setup", "name")) p.name = *v;
    if (p.name.empty()) r.Error(*setup, "setup.name", "the product name is missing or empty");
    p.title = r.Text(*setup, "setup", "title").value_or(p.name + " Setup");
    p.defaultDir = r.Text(*setup, "setup", "default_dir").value_or("#Program Files#\\" + p.name);
    if (const toml::node* n = setup->get("default_dir")) {
        const std::string& d = p.defaultDir;
        if (d.empty()) r.Error(*n, "setup.default_dir", "must not be empty");
        if (d.starts_with("#")) {
            bool known = false;
            for (const char* m : {"#Program Files#", "#Windows#", "#System#"}) known = known || d.starts_with(m);
            if (!known) r.Error(*n, "setup.default_dir", "may only begin with #Program Files#, #Windows# or #System#");
        }
        if (d.size() > 200) r.Error(*n, "setup.default_dir", "is longer than 200 characters");
    }
    if (auto v = r.Text(*setup, "setup", "output")) {
        p.output = *v;
        const toml::node& n = *setup->get("output");
        if (p.output.find('\\') != std::string::npos || p.output.find('/') != std::string::npos || CheckRelativeName(p.output))
            r.Error(n, "setup.output", "must be a plain file name such as SETUP.EXE");
    }
    if (const toml::node* n = setup->get("volume_size")) {
        std::optional<uint64_t> size;
        if (n->is_integer() && n->as_integer()->get() > 0 && n->as_integer()->get() <= 0xFFFFFFFFll)
            size = static_cast<uint64_t>(n->as_integer()->get());
        else if (n->is_string())
            size = ParseSize(n->as_string()->get());
        if (!size) r.Error(*n, "setup.volume_size", "must be a size such as 1.44MB, 650M or 4096 (at most 4 GB)");
        p.volumeSize = size;
        p.volumeSizeWhere = r.At(*n, "setup.volume_size");
    }
    p.uninstallName = r.Text(*setup, "setup", "uninstall_name").value_or(p.name);
    p.titleInFrame = r.Bool(*setup, "setup", "page_title_in_frame").value_or(false);
    p.allowDirChange = r.Bool(*setup, "setup", "allow_dir_change").value_or(true);
    p.webPage = r.Text(*setup, "setup", "web_page").value_or("");
    if (auto v = r.Path(*setup, "setup", "picture")) {
        fs::path pic = p.folder / *v;
        std::error_code ec;
        if (!fs::is_regular_file(pic, ec)) r.Error(*setup->get("picture"), "setup.picture", "no such file: " + pic.string());
        else p.picture = pic;
    }
    if (const toml::node* n = setup->get("background")) {
        const toml::table* bg = n->as_table();
        if (!bg) {
            r.Error(*n, "setup.background", "must be a table such as { top = \"#000080\", bottom = \"#000000\" }");
        } else {
            r.KnownKeys(*bg, "setup.background", {"top", "bottom"});
            auto top = r.Text(*bg, "setup.background", "top");
            auto bottom = r.Text(*bg, "setup.background", "bottom");
            if (!top) r.Error(*n, "setup.background.top", "the top colour is missing");
            auto t = top ? ParseColour(*top) : std::nullopt;
            auto b = ParseColour(bottom.value_or(top.value_or("")));
            if (top && (!t || !b)) r.Error(*n, "setup.background", "colours are written #RRGGBB");
            if (t && b) {
                p.backgroundStyle = 1;
                p.backgroundTop = *t;
                p.backgroundBottom = *b;
            }
        }
    }
    if (const toml::node* n = setup->get("checksum_key")) {
        if (n->is_integer() && n->as_integer()->get() >= 0 && n->as_integer()->get() <= 0xFFFFFFFFll)
            p.checksumKey = static_cast<uint32_t>(n->as_integer()->get());
        else
            r.Error(*n, "setup.checksum_key", "must be a number from 0 to 0xFFFFFFFF");
    }

    if (const toml::node* n = root.get("registry_dir")) {
        if (const toml::table* t = n->as_table()) {
            r.KnownKeys(*t, "registry_dir", {"root", "key", "value"});
            std::string rootName = r.Text(*t, "registry_dir", "root").value_or("HKLM");
            static const std::map<std::string, uint32_t> roots = {
                {"HKCR", 0}, {"HKEY_CLASSES_ROOT", 0}, {"HKCU", 1}, {"HKEY_CURRENT_USER", 1},
                {"HKLM", 2}, {"HKEY_LOCAL_MACHINE", 2}, {"HKU", 3}, {"HKEY_USERS", 3}};
            auto it = roots.find(rootName);
            if (it == roots.end()) r.Error(t->get("root") ? *t->get("root") : *n, "registry_dir.root", "must be HKCR, HKCU, HKLM or HKU");
            else p.dirRegRoot = it->second;
            p.dirRegKey = r.Text(*t, "registry_dir", "key");
            if (!p.dirRegKey || p.dirRegKey->empty()) r.Error(*n, "registry_dir.key", "the key path is missing");
            p.dirRegValue = r.Text(*t, "registry_dir", "value").value_or("");
        } else {
            r.Error(*n, "registry_dir", "must be a table");
        }
    }
    if (const toml::node* n = root.get("ini_dir")) {
        if (const toml::table* t = n->as_table()) {
            r.KnownKeys(*t, "ini_dir", {"file", "section", "key"});
            p.iniFile = r.Text(*t, "ini_dir", "file");
            p.iniSection = r.Text(*t, "ini_dir", "section");
            p.iniKey = r.Text(*t, "ini_dir", "key");
            for (auto [v, k] : {std::pair{&p.iniFile, "ini_dir.file"}, {&p.iniSection, "ini_dir.section"}, {&p.iniKey, "ini_dir.key"}})
                if (!*v || (*v)->empty()) r.Error(*n, k, "is missing or empty");
        } else {
            r.Error(*n, "ini_dir", "must be a table");
        }
    }
    if (const toml::node* n = root.get("uninstall")) {
        if (const toml::table* t = n->as_table()) {
            r.KnownKeys(*t, "uninstall", {"program"});
            p.uninstallProgram = r.Text(*t, "uninstall", "program");
            if (!p.uninstallProgram) r.Error(*n, "uninstall.program", "the uninstall program's name is missing");
            else if (auto why = CheckRelativeName(*p.uninstallProgram)) r.Error(*t->get("program"), "uninstall.program", *why);
        } else {
            r.Error(*n, "uninstall", "must be a table");
        }
    }

    p.texts = DefaultTexts(p.name, p.title);
    // Texts the project replaces, and where, so that their format is checked with their line.
    std::map<std::pair<int, int>, Where> replaced;
    if (const toml::node* n = root.get("texts")) {
        const toml::table* t = n->as_table();
        if (!t) r.Error(*n, "texts", "must be a table of lists");
        for (auto&& [listKey, listNode] : t ? *t : toml::table{}) {
            std::string lk(listKey.str());
            int list = (lk.size() == 1 && lk[0] >= '0' && lk[0] <= '8') ? lk[0] - '0' : -1;
            const toml::table* lt = listNode.as_table();
            if (list < 0 || !lt) {
                r.Error(r.At(listKey, listNode, "texts." + lk), "lists are numbered 0 to 8 and hold numbered texts, as in texts.6.15 = \"...\"");
                continue;
            }
            for (auto&& [numKey, textNode] : *lt) {
                std::string nk(numKey.str());
                std::string full = "texts." + lk + "." + nk;
                bool digits = !nk.empty() && nk.size() <= 3 && std::all_of(nk.begin(), nk.end(), [](char c) { return c >= '0' && c <= '9'; });
                Where at = r.At(numKey, textNode, full);
                if (!digits) {
                    r.Error(at, "texts are numbered from 0");
                    continue;
                }
                int number = std::stoi(nk);
                if (!textNode.is_string()) {
                    r.Error(at, "must be a text in quotes");
                    continue;
                }
                auto ansi = ToAnsi(textNode.as_string()->get());
                if (!ansi) {
                    r.Error(at, "holds a character that the ANSI code page (Windows-1252) cannot show");
                    continue;
                }
                auto& texts = p.texts[static_cast<size_t>(list)];
                if (texts.size() <= static_cast<size_t>(number)) texts.resize(static_cast<size_t>(number) + 1);
                texts[static_cast<size_t>(number)] = *ansi;
                replaced[{list, number}] = at;
            }
        }
    }
    for (size_t list = 0; list < p.texts.size(); ++list)
        for (size_t number = 0; number < p.texts[list].size(); ++number) {
            const std::string& text = p.texts[list][number];
            auto why = CheckFormat(text, FormatOf(static_cast<int>(list), static_cast<int>(number)));
            if (!why) continue;
            auto it = replaced.find({static_cast<int>(list), static_cast<int>(number)});
            Where w = it != replaced.end() ? it->second
                                           : Where{file.string(), 0, "texts." + std::to_string(list) + "." + std::to_string(number)};
            r.Error(w, (it != replaced.end() ? "" : "the default text (made from setup.name) ") + *why);
        }
    for (int list = 0; list < 9; ++list)
        for (const std::string& text : p.texts[static_cast<size_t>(list)])
            if (text.size() > 1000) r.Error(Where{file.string(), 0, "texts." + std::to_string(list)}, "a text is longer than 1000 characters, more than the engine's message buffers hold");

    // Files.
    std::map<std::pair<uint8_t, std::string>, Where> destinations;
    if (p.uninstallProgram) destinations[{0, Lower(*p.uninstallProgram)}] = r.At(*root["uninstall"].node(), "uninstall.program");
    int viewCount = 0, runCount = 0, actionCount = 0;
    const toml::node* filesNode = root.get("files");
    const toml::array* files = filesNode ? filesNode->as_array() : nullptr;
    if (filesNode && !files) r.Error(*filesNode, "files", "must be written as [[files]] tables");
    if (files) {
        for (size_t i = 0; i < files->size(); ++i) {
            const toml::node& entryNode = (*files)[i];
            const toml::table* f = entryNode.as_table();
            std::string sec = "files[" + std::to_string(i + 1) + "]";
            if (!f) {
                r.Error(entryNode, sec, "must be a table");
                continue;
            }
            r.KnownKeys(*f, sec,
                        {"source", "dest", "kind", "uninstall", "external", "shared_count", "check_version",
                         "check_language", "keep_times", "finish", "register", "action", "desktop_shortcut",
                         "desktop_arguments", "group", "shortcut_name", "shortcut_arguments"});
            FileItem item;
            item.where = r.At(entryNode, sec);
            auto source = r.Path(*f, sec, "source");
            if (!source || source->empty()) {
                r.Error(entryNode, sec + ".source", "every [[files]] entry needs a source");
                continue;
            }
            Where srcWhere = r.At(*f->get("source"), sec + ".source");
            if (auto k = r.Text(*f, sec, "kind")) {
                static const std::map<std::string, uint8_t> kinds = {{"install", 0}, {"windows", 1}, {"shared", 2}, {"fonts", 3}};
                auto it = kinds.find(*k);
                if (it == kinds.end()) r.Error(*f->get("kind"), sec + ".kind", "must be install, windows, shared or fonts");
                else item.kind = it->second;
            }
            bool logged = r.Bool(*f, sec, "uninstall").value_or(true);
            bool external = r.Bool(*f, sec, "external").value_or(false);
            item.installMode = external ? 2 : logged ? 1 : 0;
            if (r.Bool(*f, sec, "shared_count").value_or(false)) {
                if (item.kind == 0) r.Error(*f->get("shared_count"), sec + ".shared_count", "use counts are kept only for files outside the installation folder (kind windows, shared or fonts)");
                item.sharedCount = 1;
            }
            item.checkVersion = r.Bool(*f, sec, "check_version").value_or(false);
            item.checkLanguage = r.Bool(*f, sec, "check_language").value_or(false);
            item.keepTimes = r.Bool(*f, sec, "keep_times").value_or(false);
            if (auto fin = r.Text(*f, sec, "finish")) {
                if (*fin == "view") item.finishRole = 1, ++viewCount;
                else if (*fin == "run") item.finishRole = 2, ++runCount;
                else r.Error(*f->get("finish"), sec + ".finish", "must be \"view\" or \"run\"");
                if ((viewCount > 1 && *fin == "view") || (runCount > 1 && *fin == "run"))
                    r.Error(*f->get("finish"), sec + ".finish", "only one file can be offered to " + *fin + " at the end");
            }
            bool reg = r.Bool(*f, sec, "register").value_or(false);
            bool action = r.Bool(*f, sec, "action").value_or(false);
            if (reg && action) r.Error(entryNode, sec, "a file can be either registered or the action entry, not both");
            if (reg) item.postAction = 2;
            if (action) {
                item.postAction = 1;
                if (++actionCount > 1) r.Error(*f->get("action"), sec + ".action", "only one file can be the action entry");
            }
            item.desktopName = r.Text(*f, sec, "desktop_shortcut").value_or("");
            item.desktopArguments = r.Text(*f, sec, "desktop_arguments").value_or("");
            item.shortcutName = r.Text(*f, sec, "shortcut_name").value_or("");
            item.shortcutArguments = r.Text(*f, sec, "shortcut_arguments").value_or("");
            item.group = r.Text(*f, sec, "group").value_or(item.shortcutName.empty() ? "" : p.name);
            if (!item.group.empty() && item.shortcutName.empty())
                r.Error(*f->get("group"), sec + ".group", "a program-group shortcut needs shortcut_name");
            if (!item.desktopArguments.empty() && item.desktopName.empty())
                r.Error(*f->get("desktop_arguments"), sec + ".desktop_arguments", "needs desktop_shortcut");
            if (!item.shortcutArguments.empty() && item.shortcutName.empty())
                r.Error(*f->get("shortcut_arguments"), sec + ".shortcut_arguments", "needs shortcut_name");
            for (auto [text, key] : {std::pair{&item.shortcutName, "shortcut_name"}, {&item.desktopName, "desktop_shortcut"}})
                if (!text->empty())
                    if (auto why = CheckShortcutName(*text)) r.Error(*f->get(key), sec + "." + key, *why);
            if (!item.group.empty() && f->get("group")) {
                while (!item.group.empty() && item.group.back() == '\\') item.group.pop_back();
                if (CheckGroupName(item.group.c_str()) != NameSound)
                    r.Error(*f->get("group"), sec + ".group", CheckRelativeName(item.group).value_or("is not a usable group"));
            }
            auto destOpt = r.Text(*f, sec, "dest");
            std::string dest = destOpt.value_or("");
            std::replace(dest.begin(), dest.end(), '/', '\\');
            Where destWhere = f->get("dest") ? r.At(*f->get("dest"), sec + ".dest") : item.where;

            std::vector<std::pair<fs::path, std::string>> matched;  // file, relative name
            if (HasWildcard(*source)) {
                for (const GlobMatch& m : ExpandGlob(p.folder, *source)) {
                    std::string base = dest;
                    while (!base.empty() && base.back() == '\\') base.pop_back();
                    auto rel = ToAnsi(m.relative);
                    if (!rel) {
                        r.Error(srcWhere, "the matched file " + m.file.string() + " has a name that the ANSI code page cannot show");
                        continue;
                    }
                    matched.push_back({m.file, base.empty() ? *rel : base + "\\" + *rel});
                }
                if (matched.empty()) {
                    r.Error(srcWhere, "the pattern \"" + *source + "\" matches no file");
                    continue;
                }
                if (matched.size() > 1 && (item.finishRole || item.postAction == 1 || !item.desktopName.empty() || !item.shortcutName.empty()))
                    r.Error(item.where, "finish, action and shortcuts name one file, but \"" + *source + "\" matches " + std::to_string(matched.size()));
            } else {
                fs::path src = fs::path(*source).is_absolute() ? fs::path(*source) : p.folder / *source;
                std::error_code ec;
                if (fs::is_directory(src, ec)) {
                    r.Error(srcWhere, src.string() + " is a folder; use a pattern such as \"" + *source + "/**\"");
                    continue;
                }
                if (!fs::is_regular_file(src, ec)) {
                    r.Error(srcWhere, "no such file: " + src.string());
                    continue;
                }
                std::string name = dest;
                if (name.empty() || name.back() == '\\') {
                    auto leaf = ToAnsi(src.filename().string());
                    if (!leaf) {
                        r.Error(srcWhere, "the file name cannot be shown in the ANSI code page; give dest");
                        continue;
                    }
                    name += *leaf;
                }
                matched.push_back({src, name});
            }
            for (auto& [src, name] : matched) {
                FileItem one = item;
                one.source = src;
                one.dest = name;
                if (auto why = CheckRelativeName(name)) {
                    r.Error(destWhere, *why);
                    continue;
                }
                auto key = std::make_pair(one.kind, Lower(name));
                auto [it, fresh] = destinations.emplace(key, destWhere);
                if (!fresh) {
                    r.Error(destWhere, "\"" + name + "\" (" + KindFolder(one.kind) + ") is already the destination of " +
                                           it->second.key + " (line " + std::to_string(it->second.line) + ")");
                    continue;
                }
                p.files.push_back(std::move(one));
            }
        }
    }
    if (!r.Errors().empty()) {
        std::string all;
        for (const std::string& e : r.Errors()) all += (all.empty() ? "" : "\n") + e;
        throw ProjectError(all);
    }
    return p;
}

}  // namespace varnel::builder
