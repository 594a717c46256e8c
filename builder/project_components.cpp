// The project table [[components]]: the parts of the product that the user chooses, and the
// `component` key by which [[files]], [[registry]] and [[ini]] entries belong to one.
#include "builder/project_tables.h"

#include "format/components.h"

namespace varnel::builder::project_tables {

namespace {

// Like the other checks in these tables, returns nothing for a good value and otherwise the end of
// a sentence, since Where::Say puts the file, line and key in front of it.
std::optional<std::string> IsName(const Value& v) {
    if (IsComponentName(v.text.data(), v.text.size())) return std::nullopt;
    return "must be 1 to " + std::to_string(MaxComponentName) +
           " letters, digits, _ or -, beginning with a letter (it is what /COMPONENTS= names)";
}

std::optional<std::string> IsTitle(const Value& v) {
    if (v.text.empty()) return "must not be empty";
    if (v.text.find_first_of("\r\n\t") != std::string::npos) return "must be one line";
    if (Units(v.text) > MaxComponentTitle) return "is longer than " + std::to_string(MaxComponentTitle) + " characters";
    return std::nullopt;
}

std::optional<std::string> IsDescription(const Value& v) {
    if (v.text.find('\0') != std::string::npos) return "holds a NUL character";
    if (Units(v.text) > MaxComponentDescription) return "is longer than " + std::to_string(MaxComponentDescription) + " characters";
    return std::nullopt;
}

// A check sees only the value of its own key. Rules that join two keys, or compare one component
// with the others, are in ReadComponent.
const Key<ComponentItem> kComponentKeys[] = {
    {"name", Type::Text, Required, IsName, [](ComponentItem& c, const Value& v, Reader&) { c.name = v.text; }},
    {"title", Type::Text, Required, IsTitle, [](ComponentItem& c, const Value& v, Reader&) { c.title = v.text; }},
    {"description", Type::Text, "", IsDescription, [](ComponentItem& c, const Value& v, Reader&) { c.description = v.text; }},
    {"default", Type::Bool, "true", nullptr, [](ComponentItem& c, const Value& v, Reader&) { c.isDefault = v.flag; }},
    {"fixed", Type::Bool, "false", nullptr, [](ComponentItem& c, const Value& v, Reader&) { c.fixed = v.flag; }},
};

}  // namespace

void ReadComponent(Reader& r, const toml::table& t, const Where& at, Draft& d) {
    ComponentItem c;
    c.where = at;
    TableRead read = ReadTable<ComponentItem>(r, t, at, at.key, kComponentKeys, c);
    if (!read.complete) return;
    // There is no return here: the component is still added, so that entries naming it do not draw
    // a second, misleading complaint.
    if (c.fixed && !c.isDefault) r.Error(read.Of("default"), "a fixed component is always installed: default = false cannot go with fixed = true");
    // Names are compared without case because ComponentOf looks them up that way: with both "Docs"
    // and "docs" in the list it would only ever find the first.
    for (const ComponentItem& other : d.p.components)
        if (Lower(other.name) == Lower(c.name)) {
            r.Error(read.Of("name"), "\"" + c.name + "\" is already the name of " + other.where.key + " (line " + std::to_string(other.where.line) + ")");
            return;
        }
    // ComponentOf hands out the index plus one as a uint8_t, with 0 kept for "none", so a limit
    // above 255 would make the numbers wrap.
    if (d.p.components.size() == MaxComponents) {
        r.Error(at, "a setup has at most " + std::to_string(MaxComponents) + " components");
        return;
    }
    d.p.components.push_back(std::move(c));
}

// Turns a component's name into the number that entries keep: the second table gives 2, and 0
// follows a complaint. It also marks the component as named, which CheckComponentsNamed relies on.
// It finds only components already read, so [[components]] must stay before the entry tables in
// kTables.
uint8_t ComponentOf(Reader& r, const std::string& name, const Where& where, Draft& d) {
    std::vector<std::string> names;
    for (size_t i = 0; i < d.p.components.size(); ++i) {
        ComponentItem& c = d.p.components[i];
        if (Lower(c.name) == Lower(name)) {
            c.named = true;
            return static_cast<uint8_t>(i + 1);
        }
        names.push_back(c.name);
    }
    std::string message = names.empty() ? "names a component, but the project has no [[components]] table"
                                         : "\"" + name + "\" is no component of the project's [[components]]";
    if (auto near = Nearest(name, names)) message += "; did you mean " + *near + "?";
    r.Error(where, message);
    return 0;
}

// Must run after every entry table has been read, since only ComponentOf sets `named`.
void CheckComponentsNamed(Reader& r, const Draft& d) {
    for (const ComponentItem& c : d.p.components)
        if (!c.named) r.Error(c.where, "component \"" + c.name + "\" holds nothing: no [[files]], [[registry]] or [[ini]] entry names it");
}

}  // namespace varnel::builder::project_tables
