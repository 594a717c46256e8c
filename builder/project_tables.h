// What the readers of a project's tables share (builder/project.cpp reads the tables in order;
// each table's reader lives in the file named after it): the project as it is read and the
// helpers of more than one table.
#pragma once
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder/input_checks.h"
#include "builder/project.h"
#include "builder/project_reader.h"

namespace varnel::builder::project_tables {

inline std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Why `text` cannot stand in this setup: it holds #Program Files (x86)# or #SysWOW64#, the
// 32-bit folders of 64-bit Windows, which only an x64 setup names apart from #Program Files# and
// #System#.
inline std::optional<std::string> X64OnlyMacro(const std::string& text, bool x64) {
    if (x64) return std::nullopt;
    const std::string lower = Lower(text);
    for (const char* macro : {"#Program Files (x86)#", "#SysWOW64#"})
        if (lower.find(Lower(macro)) != std::string::npos)
            return std::string("holds ") + macro + ", which only an x64 setup knows (architecture = \"x64\" in [setup]); "
                   "in an x86 setup #Program Files# and #System# are the 32-bit folders";
    return std::nullopt;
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


// Reads a registry root (RegistryRootIndex) by its short or long name in any case ("HKCU", "hkey_current_user");
// complains about any other name, naming the roots `allowed` takes (which list their short
// names in that order), with the nearest one.
std::optional<uint8_t> ReadRegistryRoot(const Value& v, Reader& r, const std::vector<uint8_t>& allowed);

// The readers of the tables, in the order project.cpp reads them.
void ReadSetup(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadRegistryDir(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadIniDir(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadUninstall(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadTexts(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadComponent(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadFile(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadRegistry(Reader& r, const toml::table& t, const Where& at, Draft& d);
void ReadIni(Reader& r, const toml::table& t, const Where& at, Draft& d);

// An entry's `component` key (the name of a [[components]] table, any case): 1 + its index, or
// 0 after a complaint naming the nearest component.
uint8_t ComponentOf(Reader& r, const std::string& name, const Where& where, Draft& d);
// After every table is read: each component is named by some entry.
void CheckComponentsNamed(Reader& r, const Draft& d);

// The default texts with the project's own in their place, each checked against its format; after
// every table is read.
void MakeTexts(Reader& r, Draft& d);

}  // namespace varnel::builder::project_tables
