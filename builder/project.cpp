// Reading the project file: each table is a list of key rows (name, type, default, check, store)
// read by ReadTable; builder/project_reader.h explains the rows. A table's rows and reader live in
// the file named after it (project_setup.cpp, project_texts.cpp, project_components.cpp, project_files.cpp,
// project_entries.cpp). A new key is a new row in its table's list; a new table is its rows, its
// reader and a line in kTables below.
#include "builder/project.h"

#include <algorithm>
#include <fstream>

#include "builder/input_checks.h"
#include "builder/project_reader.h"
#include "builder/project_tables.h"

namespace fs = std::filesystem;

namespace varnel::builder {

std::string Where::Say(const std::string& message) const {
    std::string out = file;
    if (line) out += ":" + std::to_string(line);
    out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + message;
}

// Messages come in the order the tables are read, not in the file's, so they are sorted by line
// here. The sort has to be stable: several complaints about one line keep the order in which they
// were made. The list is taken by value, which lets the texts be moved out of it.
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
    if (std::all_of(errors_.begin(), errors_.end(), [](const auto& e) { return e.first == 0 && e.second.starts_with("varnel: "); }))
        throw UsageError(all);
    throw ProjectError(all);
}

// Chooses the wording for a text that is no size. It decides nothing itself; ParseSize does that,
// and refuses a fraction without a unit, which is the case singled out here.
std::string SizeComplaint(const std::string& text) {
    std::string t = text;
    std::erase(t, ' ');
    // Digits and points alone, with at least one of each: "1.5" and "1. 5" get the hint to write
    // "1.5MB", while "." and "12x" fall through to the general message.
    if (t.find_first_not_of("0123456789.") == std::string::npos && t.find_first_of("0123456789") != std::string::npos &&
        t.find('.') != std::string::npos)
        return "\"" + text + "\" has no unit: write \"" + t + "MB\"" + (t == "1.44" ? " (a floppy disk)" : "") + " or a whole number of bytes";
    return "must be a size such as 1.44MB, 650M or 4096 (at most 4 GB)";
}

using namespace project_tables;

namespace {

// ---- The tables of a project, in the order they are read (a table may use what those before
// it have read). `many`: an array of tables, [[name]].

struct TableKind {
    const char* name;
    bool many;
    // Called once for a single table and once for each element of an array of tables, with the
    // place to use in messages.
    void (*read)(Reader&, const toml::table&, const Where&, Draft&);
};

const TableKind kTables[] = {
    {"setup", false, ReadSetup},
    {"registry_dir", false, ReadRegistryDir},
    {"ini_dir", false, ReadIniDir},
    {"uninstall", false, ReadUninstall},
    {"texts", false, ReadTexts},
    {"components", true, ReadComponent},
    {"files", true, ReadFile},
    {"registry", true, ReadRegistry},
    {"ini", true, ReadIni},
};

std::string TableName(const std::string& name, bool many) { return many ? "[[" + name + "]]" : "[" + name + "]"; }

void ReadTables(Reader& r, const toml::table& root, Draft& d) {
    // Two passes. The first goes through what the file holds and reports names that are not in
    // kTables; the second goes through kTables and reads what is there, in that order and not in
    // the file's.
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
            // The suggestion is written with the brackets the known table needs, not those the
            // user typed, so a mistaken [file] can be answered with [[files]].
            for (const TableKind& k : kTables)
                if (near == k.name) message += "; did you mean " + TableName(k.name, k.many) + "?";
            // Remembered for the second pass, where a missing [setup] would otherwise be reported
            // in addition to its misspelling.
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
        // Catches [files] written with single brackets. After this test each element is known to
        // be a table, which the unchecked as_table() below relies on.
        if (!node->is_array_of_tables()) {
            r.Error(at, "must be written as " + TableName(k.name, true) + " tables");
            continue;
        }
        const toml::array& tables = *node->as_array();
        for (size_t i = 0; i < tables.size(); ++i) {
            // Counted from 1 for the reader: the second [[files]] table is called files[2] in
            // messages.
            std::string prefix = std::string(k.name) + "[" + std::to_string(i + 1) + "]";
            k.read(r, *tables[i].as_table(), r.At(tables[i], prefix), d);
        }
    }
}

// Gives every string and key of a parsed project back the characters that TomlSafeText stood in
// for. A key is replaced by one of the restored name, its node and both source positions kept.
void RestoreStrings(toml::node& node) {
    if (toml::value<std::string>* text = node.as_string()) {
        RestoreTomlText(text->get());
    } else if (toml::array* array = node.as_array()) {
        for (toml::node& element : *array) RestoreStrings(element);
    } else if (toml::table* table = node.as_table()) {
        std::vector<std::pair<toml::key, std::string>> renamed;
        for (auto&& [key, value] : *table) {
            RestoreStrings(value);
            std::string name(key.str());
            RestoreTomlText(name);
            if (name != key.str()) renamed.emplace_back(key, std::move(name));
        }
        for (auto& [key, name] : renamed) {
            auto at = table->find(key.str());
            table->insert_or_assign(toml::key(std::move(name), key.source()), std::move(at->second));
            table->erase(key.str());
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
        messages.Error(Where{Utf8Of(file), 0, ""}, "cannot read the project file: no such file");
        return d.p;
    }
    // toml++ must only ever see valid UTF-8, and non-ASCII characters only where TOML allows them.
    if (auto bad = CheckProjectBytes(bytes)) {
        messages.Error(Where{Utf8Of(file), bad->line, ""}, bad->message);
        return d.p;
    }
    toml::table root;
    try {
        root = toml::parse(TomlSafeText(bytes), Utf8Of(file));
    } catch (const toml::parse_error& e) {
        std::string message(e.description());
        RestoreTomlText(message);
        if (Lower(message).find("escape") != std::string::npos)
            message += " (in a text in double quotes a backslash begins an escape: write \\\\ for one backslash, "
                       "or use single quotes, as in '#Program Files#\\Demo')";
        messages.Error(Where{Utf8Of(file), static_cast<uint32_t>(e.source().begin.line), ""}, message);
        return d.p;
    }
    RestoreStrings(root);
    Reader r(file, messages);
    ReadTables(r, root, d);
    CheckComponentsNamed(r, d);
    MakeTexts(r, d);
    return d.p;
}

// For callers that want a project without errors or an exception. The whole file is read before
// anything is thrown, so the ProjectError holds the complaints together, in the order of their
// lines.
Project LoadProject(const fs::path& file) {
    Messages messages;
    Project p = ReadProject(file, messages);
    messages.ThrowIfErrors();
    return p;
}

}  // namespace varnel::builder
