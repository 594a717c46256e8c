// How the tables of a project file are read: one list of rows per table, one loop for all.
//
// Each table ([setup], each [[files]] entry, ...) has a list of rows, one row per key:
//
//     {"volume_size", Type::Size, nullptr,     nullptr,      [](Project& p, const Value& v, Reader&) {...}},
//     {"output",      Type::Text, "SETUP.EXE", IsPlainName,  [](Project& p, const Value& v, Reader&) {...}},
//      name           type        default      check         store
//
//   name     the key as written in the project file.
//   type     what the value must be. The reader refuses any other value with its line, and hands
//            the store a Value: Text is the setup's UTF-8 with CR LF (value.text); Path stays UTF-8
//            (value.text) and is resolved against the project's folder (value.path); Bool is
//            value.flag; Integer and Size (1.44MB, 650M, 4096) are value.number; Table is a
//            table (read it with ReadTable and rows of its own); Any is any value (value.node).
//   default  the value taken when the key is absent, written as in the project ("true", "0",
//            "SETUP.EXE"; no default for Table and Any); nullptr: nothing is stored, the field
//            keeps its initial value (or a default made from other keys, after ReadTable);
//            Required: the key must be given.
//   check    nullptr, or a function that returns a complaint about the value; the complaint is
//            shown with the value's line and the value is not stored. Checks that look at
//            several keys go after ReadTable, which returns where each given key was.
//   store    puts the value into the item; it may complain itself with r.Error(v.where, ...).
//
// Adding a key is adding a row and its line in docs/project-file.md. Adding a table is adding
// its struct, its rows, and its line in the list of tables in project.cpp.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "builder/host.h"
#include "builder/project.h"

namespace varnel::builder {

enum class Type { Text, Path, Bool, Integer, Size, Table, Any };

// The default of a key that must be given.
inline constexpr const char Required[] = "(required)";

// A key's value as the store receives it.
struct Value {
    Where where;                      // file, line and full key, for messages
    const toml::node* node = nullptr; // the value as written; nullptr for a default
    std::string text;                 // Text (UTF-8, CR LF) or Path (UTF-8)
    std::filesystem::path path;       // Path: resolved against the project's folder
    bool flag = false;
    int64_t number = 0;
};

using Check = std::optional<std::string> (*)(const Value&);

// Collects the messages of one project file.
class Reader {
  public:
    Reader(const std::filesystem::path& file, Messages& messages);
    const std::string& File() const { return file_; }
    const std::filesystem::path& Folder() const { return folder_; }
    Where At(const toml::node& node, const std::string& key) const;
    // Values under dotted keys carry no position of their own; their key does.
    Where At(const toml::key& k, const toml::node& node, const std::string& key) const;
    void Error(const Where& where, const std::string& message) { messages_.Error(where, message); }
    void Warning(const Where& where, const std::string& message) { messages_.Warning(where, message); }

    // Converts a value to `type`, or the default text when `node` is null; nothing (after a
    // complaint where the value is wrong) when it cannot.
    std::optional<Value> Convert(const toml::node* node, const char* fallback, Type type, const Where& where);
    // Complains about the keys of `table` that are not `names`, naming the nearest one.
    void UnknownKeys(const toml::table& table, const std::string& prefix, const std::vector<std::string>& names);

  private:
    std::string file_;
    std::filesystem::path folder_;
    Messages& messages_;
};

template <class Item>
struct Key {
    const char* name;
    Type type;
    const char* fallback;
    Check check;
    void (*store)(Item&, const Value&, Reader&);
};

// What ReadTable saw: where each given key is, and whether every required key was given.
struct TableRead {
    bool complete = true;
    std::map<std::string, Where> given;
    Where Of(const std::string& key) const { return given.at(key); }
    bool Has(const std::string& key) const { return given.count(key) != 0; }
};

// Reads `table` (written at `at`) into `item` by its rows; messages name keys as prefix.key.
template <class Item>
TableRead ReadTable(Reader& r, const toml::table& table, const Where& at, const std::string& prefix,
                    std::span<const Key<Item>> keys, Item& item) {
    TableRead read;
    std::vector<std::string> names;
    for (const Key<Item>& k : keys) names.push_back(k.name);
    r.UnknownKeys(table, prefix, names);
    for (const Key<Item>& k : keys) {
        std::string full = prefix.empty() ? k.name : prefix + "." + k.name;
        const toml::node* node = table.get(k.name);
        Where where = at;
        where.key = full;
        if (node) {
            where = r.At(*node, full);
            if (!where.line) where.line = at.line;
            read.given[k.name] = where;
        } else if (k.fallback == Required) {
            r.Error(where, "is required");
            read.complete = false;
            continue;
        } else if (!k.fallback) {
            continue;
        }
        std::optional<Value> v = r.Convert(node, node ? nullptr : k.fallback, k.type, where);
        if (!v) {
            if (k.fallback == Required) read.complete = false;
            continue;
        }
        if (k.check && node) {
            if (auto why = k.check(*v)) {
                r.Error(where, *why);
                if (k.fallback == Required) read.complete = false;
                continue;
            }
        }
        k.store(item, *v, r);
    }
    return read;
}

// The known name one or two edits away from `name`, if there is exactly one nearest.
std::optional<std::string> Nearest(const std::string& name, const std::vector<std::string>& known);

// "no such file: PATH", with the name in its folder that is nearest to PATH's ("; did you mean
// NAME?") where there is one.
std::string NoSuchFile(const std::filesystem::path& path);

// Checks shared by several tables.
std::optional<std::string> IsNotEmpty(const Value& v);
std::optional<std::string> IsRelativeName(const Value& v);
// A plain name: no folder, nothing Windows forbids in a name.
std::optional<std::string> IsPlainName(const Value& v);

}  // namespace varnel::builder
