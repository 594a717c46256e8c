// The project tables [[registry]] and [[ini]]: the entries the setup writes.
#include "builder/project_tables.h"

#include <algorithm>

namespace varnel::builder::project_tables {

namespace {

// Complains about a "#...#" that is one or two edits from a folder macro but none of them.
std::optional<std::string> HasOnlyKnownMacros(const Value& v) {
    // A text with a single # passes, and so does a #...# unlike any macro; only a likely
    // misspelling is refused, because # is also an ordinary character.
    static const std::vector<std::string> macros = {"#Install#", "#Program Files#", "#System#", "#Windows#",
                                                    "#Program Files (x86)#", "#SysWOW64#"};
    for (size_t at = v.text.find('#'); at != std::string::npos; at = v.text.find('#', at + 1)) {
        size_t end = v.text.find('#', at + 1);
        // The longest macro, "#Program Files (x86)#", has 21 characters, so its two # lie 20
        // apart. A longer macro added to the list needs a higher limit here.
        if (end == std::string::npos || end - at > 20) break;
        std::string word = v.text.substr(at, end - at + 1);
        bool known = std::any_of(macros.begin(), macros.end(), [&](const std::string& m) { return Lower(m) == Lower(word); });
        if (known) {
            // Skips to the closing #, so that the search does not take it for the opening of
            // another word.
            at = end;
            continue;
        }
        // When nothing is near, the closing # is tried as an opening one: in "#5#Install#" the
        // word "#5#" is passed over and "#Install#" is then recognised.
        if (auto near = Nearest(word, macros)) return "holds " + word + ", which is no folder macro; did you mean " + *near + "?";
    }
    return std::nullopt;
}

// The roots' short and long names, by number (RegistryRootIndex).
const char* const kRootNames[][2] = {{"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"},
                                     {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKU", "HKEY_USERS"}, {"HKA", "HKA"}};

std::optional<std::string> IsRegistryKey(const Value& v) {
    if (auto why = HasOnlyKnownMacros(v)) return why;
    // The test for an empty text comes first because front() and back() need at least one
    // character.
    if (v.text.empty() || v.text.front() == '\\' || v.text.back() == '\\' || v.text.find("\\\\") != std::string::npos)
        return "must be a key path such as Software\\Example\\Hello, without a leading, trailing or double backslash";
    if (Units(v.text) > MaxRegistryKeyText) return "is longer than " + std::to_string(MaxRegistryKeyText) + " characters";
    return std::nullopt;
}

std::optional<std::string> IsRegistryName(const Value& v) {
    if (Units(v.text) > MaxRegistryNameText) return "is longer than " + std::to_string(MaxRegistryNameText) + " characters";
    if (v.text.find('\0') != std::string::npos) return "holds a NUL character";
    return std::nullopt;
}

// One [[registry]] table as written: the value is read once its type is known.
struct RegistryTable {
    // What the rows store before the entry is put together. The component stays a name here
    // because a row's store function is not given the Draft that ComponentOf needs. `value` points
    // into the parsed project, so it is good only while that tree lives.
    RegistryEntryFields e;
    std::string component;
    bool remove = true, deleteKey = false, typeGiven = false, view32 = false;
    const toml::node* value = nullptr;
    Where valueWhere;
};

const Key<RegistryTable> kRegistryKeys[] = {
    {"root", Type::Text, "HKLM", nullptr,
     [](RegistryTable& t, const Value& v, Reader& r) {
         if (auto root = ReadRegistryRoot(v, r, {RootLocalMachine, RootCurrentUser, RootClassesRoot, RootAllUsers})) t.e.root = *root;
     }},
    {"key", Type::Text, Required, IsRegistryKey, [](RegistryTable& t, const Value& v, Reader&) { t.e.key = v.text; }},
    {"name", Type::Text, "", IsRegistryName, [](RegistryTable& t, const Value& v, Reader&) { t.e.name = v.text; }},
    // type: absent, it follows the value (a text sz, a number dword, a list multi_sz).
    {"type", Type::Text, nullptr, nullptr,
     [](RegistryTable& t, const Value& v, Reader& r) {
         // Noted apart from the type itself, so that RegistryData can tell a written type from the
         // one the entry starts with.
         t.typeGiven = true;
         Pick<uint8_t>(v, r, {{"sz", ValueSz}, {"expand_sz", ValueExpandSz}, {"dword", ValueDword}, {"multi_sz", ValueMultiSz}}, t.e.type);
     }},
    {"value", Type::Any, Required, nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.value = v.node, t.valueWhere = v.where; }},
    {"uninstall", Type::Bool, "true", nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.remove = v.flag; }},
    {"delete_key", Type::Bool, "false", nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.deleteKey = v.flag; }},
    // An x64 setup writes the 64-bit view; "32" keeps an entry in the 32-bit one (Wow6432Node).
    {"view", Type::Text, nullptr, nullptr,
     [](RegistryTable& t, const Value& v, Reader& r) { Pick<bool>(v, r, {{"32", true}}, t.view32); }},
    {"component", Type::Text, nullptr, nullptr, [](RegistryTable& t, const Value& v, Reader&) { t.component = v.text; }},
};

// The value's bytes as its type wants them; false after a complaint.
bool RegistryData(Reader& r, RegistryTable& t) {
    const toml::node& n = *t.value;
    // Anything that is neither a number nor a list counts as sz, so a value such as true reaches
    // the default case below and is refused there as no text.
    if (!t.typeGiven) t.e.type = n.is_integer() ? ValueDword : n.is_array() ? ValueMultiSz : ValueSz;
    // Reads one text, for a plain value or a list item alike. A NUL inside is refused because in a
    // multi_sz it would split one item into two.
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
        // TOML integers are signed and 64 bits wide, so the range is checked before the cast,
        // which would otherwise silently drop the high bits.
        if (!n.is_integer() || n.as_integer()->get() < 0 || n.as_integer()->get() > 0xFFFFFFFFll) {
            r.Error(t.valueWhere, "a dword is a whole number from 0 to 4294967295");
            return false;
        }
        uint32_t d = static_cast<uint32_t>(n.as_integer()->get());
        // Lowest byte first, as Windows keeps a REG_DWORD: 258 (0x102) becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(d >> (8 * i)));
        return true;
    }
    case ValueMultiSz: {
        if (!n.is_array()) {
            r.Error(t.valueWhere, "a multi_sz value is a list of texts, as in [\"one\", \"two\"]");
            return false;
        }
        // Each item is followed by a NUL and the list by one more: ["one", "two"] makes 4 + 4 + 1
        // = 9 bytes.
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
        // Unlike a multi_sz, the text is stored without a closing NUL.
        data.assign(one->begin(), one->end());
    }
    }
    // For a multi_sz the size counted here includes the NULs between and after the items. A dword
    // has returned before this.
    if (data.size() > MaxRegistryDataSize) {
        r.Error(t.valueWhere, "is longer than " + std::to_string(MaxRegistryDataSize) + " bytes, more than Windows 95 keeps in a value");
        return false;
    }
    return true;
}

// The rules shared by all INI texts. The checks below test what is special to their key first, so
// that its own message wins, and then come here.
std::optional<std::string> IsIniText(const Value& v) {
    if (v.text.empty()) return "must not be empty";
    if (auto why = HasOnlyKnownMacros(v)) return why;
    if (v.text.find_first_of("\r\n") != std::string::npos || v.text.find('\0') != std::string::npos)
        return "holds a line break or a NUL, which an INI file cannot keep";
    if (Units(v.text) > MaxIniText) return "is longer than " + std::to_string(MaxIniText) + " characters";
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

// Both limits hold for a file name: the one for files here, and the general one in IsIniText.
std::optional<std::string> IsIniFile(const Value& v) {
    if (Units(v.text) > MaxIniFileText) return "is longer than " + std::to_string(MaxIniFileText) + " characters";
    return IsIniText(v);
}

std::optional<std::string> IsIniValue(const Value& v) {
    // An empty value is allowed, but IsIniText refuses empty texts, so it has to leave here;
    // front() and back() below depend on that too.
    if (v.text.empty()) return std::nullopt;
    // The uninstaller compares what it reads back with what was written.
    const std::string& t = v.text;
    // A text in quotes would be read back without them and no longer match what was written. The
    // size test keeps a lone quote character from counting as both ends of a pair.
    if (t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t' ||
        (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()))
        return "begins or ends with a blank, or is in quotes, which Windows drops when it reads the entry";
    return IsIniText(v);
}

struct IniTable {
    IniEntryFields e;
    std::string component;
};

const Key<IniTable> kIniKeys[] = {
    {"file", Type::Text, Required, IsIniFile, [](IniTable& t, const Value& v, Reader&) { t.e.file = v.text; }},
    {"section", Type::Text, Required, IsIniSection, [](IniTable& t, const Value& v, Reader&) { t.e.section = v.text; }},
    {"key", Type::Text, Required, IsIniKey, [](IniTable& t, const Value& v, Reader&) { t.e.key = v.text; }},
    {"value", Type::Text, "", IsIniValue, [](IniTable& t, const Value& v, Reader&) { t.e.value = v.text; }},
    {"uninstall", Type::Bool, "true", nullptr,
     [](IniTable& t, const Value& v, Reader&) { t.e.flags = v.flag ? EntryRemoveAtUninstall : 0; }},
    {"component", Type::Text, nullptr, nullptr, [](IniTable& t, const Value& v, Reader&) { t.component = v.text; }},
};

}  // namespace

// Returns the root's number, which is also its row in kRootNames, so the order of that array must
// follow the numbers. `allowed` decides both what is accepted and what the message offers, in the
// order given.
std::optional<uint8_t> ReadRegistryRoot(const Value& v, Reader& r, const std::vector<uint8_t>& allowed) {
    std::string upper = v.text;
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> names;
    for (uint8_t n : allowed) {
        if (upper == kRootNames[n][0] || upper == kRootNames[n][1]) return n;
        names.push_back(kRootNames[n][0]);
    }
    // Reached only where the caller does not allow HKU, as an allowed root has returned from the
    // loop. It gets a message of its own because the name is real but belongs elsewhere.
    if (upper == "HKU" || upper == "HKEY_USERS") {
        r.Error(v.where, "HKU holds the settings of every user and is taken only by [registry_dir]: an entry is written "
                         "for the installation, below HKA (its own root) or HKCU for the user who installs");
        return std::nullopt;
    }
    std::string message = "must be ";
    // Three names read "HKLM, HKCU or HKCR": a comma before each one but the first and the last,
    // which gets "or".
    for (size_t i = 0; i < names.size(); ++i) message += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    message += " (or the long name, such as HKEY_CURRENT_USER, in any case)";
    if (auto near = Nearest(upper, names)) message += "; did you mean " + *near + "?";
    r.Error(v.where, message);
    return std::nullopt;
}

void ReadRegistry(Reader& r, const toml::table& table, const Where& at, Draft& d) {
    RegistryTable t;
    TableRead read = ReadTable<RegistryTable>(r, table, at, at.key, kRegistryKeys, t);
    // The order matters: RegistryData follows t.value, which is set only when the required `value`
    // key was stored.
    if (!read.complete || !RegistryData(r, t)) return;
    // From here on a complaint does not end the reading, so one run shows every mistake in the
    // table. The entry is still added, which does no harm because a project with errors is not
    // used.
    if (t.deleteKey && !t.remove) r.Error(read.Of("delete_key"), "deletes the key with its values at uninstall; it cannot go with uninstall = false");
    if (t.deleteKey && !KeyMayBeDeleted(t.e.root, t.e.key.c_str(), static_cast<uint32_t>(t.e.key.size())))
        r.Error(read.Of("delete_key"), "\"" + t.e.key + "\" is a key that Windows or other programs share; only a product's own key can be deleted");
    if (auto why = X64OnlyMacro(t.e.key, d.p.x64)) r.Error(read.Of("key"), *why);
    // Made from both ends of the data, so the NULs between the items of a multi_sz do not cut the
    // text short.
    if (auto why = X64OnlyMacro(std::string(t.e.data.begin(), t.e.data.end()), d.p.x64)) r.Error(read.Of("value"), *why);
    // The 64-bit view is the default of an x64 setup, and view = "32" only takes it away; in an
    // x86 setup that key changes nothing.
    t.e.flags = static_cast<uint8_t>((t.remove ? EntryRemoveAtUninstall : 0) | (t.deleteKey ? EntryDeleteKey : 0) |
                                     (d.p.x64 && !t.view32 ? EntryView64 : 0));
    // One number is added for each entry, even 0 after a complaint, because registryComponents and
    // registry are matched by index. Asking whether the key was written, not whether it is empty,
    // makes component = "" a mistake and not "none".
    d.p.registryComponents.push_back(read.Has("component") ? ComponentOf(r, t.component, read.Of("component"), d) : 0);
    d.p.registry.push_back(std::move(t.e));
}

void ReadIni(Reader& r, const toml::table& table, const Where& at, Draft& d) {
    IniTable t;
    TableRead read = ReadTable<IniTable>(r, table, at, at.key, kIniKeys, t);
    if (!read.complete) return;
    IniEntryFields& e = t.e;
    // The names here must be those of the rows in kIniKeys, since read.Of uses them to place the
    // message.
    for (auto [key, text] : {std::pair{"file", &e.file}, {"section", &e.section}, {"key", &e.key}, {"value", &e.value}})
        if (auto why = X64OnlyMacro(*text, d.p.x64)) r.Error(read.Of(key), *why);
    // Kept in step with d.p.ini in the same way as the registry's two lists, so nothing may return
    // between these two additions.
    d.p.iniComponents.push_back(read.Has("component") ? ComponentOf(r, t.component, read.Of("component"), d) : 0);
    d.p.ini.push_back(std::move(e));
}

}  // namespace varnel::builder::project_tables
