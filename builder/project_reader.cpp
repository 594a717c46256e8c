/*
 * Turns parsed TOML nodes into typed values and words the complaints about wrong ones. ReadTable
 * first hands a table to UnknownKeys, then passes each row's node or default text through Convert,
 * and only a value that comes back reaches the row's check and store. Complaints go to the
 * Messages object that the reader refers to but does not own, so it must outlive the reader. A bad
 * value yields an empty result instead of an exception, which lets one run report several
 * mistakes. Nearest serves both misspelt keys and missing files.
 */
#include "builder/project_reader.h"

#include <algorithm>
#include <cstdio>

namespace fs = std::filesystem;

namespace varnel::builder {

// A bare file name has no parent path. The "." gives relative paths and the listing of neighbours
// a real folder to start from.
Reader::Reader(const fs::path& file, Messages& messages)
    : file_(Utf8Of(file)), folder_(file.has_parent_path() ? file.parent_path() : fs::path(".")), messages_(messages) {}

Where Reader::At(const toml::node& node, const std::string& key) const {
    return Where{file_, static_cast<uint32_t>(node.source().begin.line), key};
}

Where Reader::At(const toml::key& k, const toml::node& node, const std::string& key) const {
    uint32_t line = static_cast<uint32_t>(node.source().begin.line);
    if (!line) line = static_cast<uint32_t>(k.source().begin.line);
    return Where{file_, line, key};
}

std::optional<Value> Reader::Convert(const toml::node* node, const char* fallback, Type type, const Where& where) {
    Value v;
    v.where = where;
    v.node = node;
    if (!node) {
        // Default texts skip the type complaints below, so a row must hold a fitting one:
        // std::stoll throws on a text that is no number. ReadTable passes over absent keys without
        // a default before it gets here.
        std::string d = fallback ? fallback : "";
        switch (type) {
        case Type::Text: v.text = d; break;
        case Type::Path: v.text = d, v.path = folder_ / PathOf(d); break;
        case Type::Bool: v.flag = d == "true"; break;
        // Base 0 lets a default be written in decimal or, with 0x, in hexadecimal.
        case Type::Integer: v.number = std::stoll(d, nullptr, 0); break;
        case Type::Size: v.number = static_cast<int64_t>(ParseSize(d).value_or(0)); break;
        case Type::Table:
        case Type::Any: return std::nullopt;
        }
        return v;
    }
    switch (type) {
    case Type::Text:
    case Type::Path: {
        if (!node->is_string()) {
            Error(where, "must be a text in quotes");
            return std::nullopt;
        }
        v.text = node->as_string()->get();
        if (type == Type::Path) {
            // A path returns before SetupText, so its text stays as written in the project.
            v.path = PathOf(v.text).is_absolute() ? PathOf(v.text) : folder_ / PathOf(v.text);
            return v;
        }
        auto text = SetupText(v.text);
        if (!text) {
            Error(where, "holds a NUL character");
            return std::nullopt;
        }
        v.text = *text;
        return v;
    }
    case Type::Bool:
        if (!node->is_boolean()) {
            Error(where, "must be true or false");
            return std::nullopt;
        }
        v.flag = node->as_boolean()->get();
        return v;
    case Type::Integer:
        if (!node->is_integer()) {
            Error(where, "must be a whole number");
            return std::nullopt;
        }
        v.number = node->as_integer()->get();
        return v;
    case Type::Size: {
        std::optional<uint64_t> size;
        // A bare number counts as bytes and must lie from 1 to 0xFFFFFFFF. Zero, negative and
        // larger numbers leave size empty and end in the complaint.
        if (node->is_integer() && node->as_integer()->get() > 0 && node->as_integer()->get() <= 0xFFFFFFFFll)
            size = static_cast<uint64_t>(node->as_integer()->get());
        else if (node->is_string())
            size = ParseSize(node->as_string()->get());
        if (!size) {
            std::string written = node->is_string() ? node->as_string()->get() : "";
            // A size such as 1.44 without quotes arrives as a floating-point number. It is turned
            // back into text so that SizeComplaint can refer to what was written.
            if (node->is_floating_point()) {
                char number[32];
                std::snprintf(number, sizeof number, "%g", node->as_floating_point()->get());
                written = number;
            }
            Error(where, SizeComplaint(written));
            return std::nullopt;
        }
        v.number = static_cast<int64_t>(*size);
        return v;
    }
    case Type::Table:
        if (!node->is_table()) {
            Error(where, "must be a table");
            return std::nullopt;
        }
        // Only the node is handed on; the row's store reads the table's own keys from it.
        return v;
    case Type::Any: return v;
    }
    return std::nullopt;
}

void Reader::UnknownKeys(const toml::table& table, const std::string& prefix, const std::vector<std::string>& names) {
    for (auto&& [key, node] : table) {
        std::string name(key.str());
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        std::string message = "unknown key";
        if (auto near = Nearest(name, names)) message += "; did you mean " + *near + "?";
        // The line is the key's, not the value's, because the key is what is wrong.
        Error(Where{file_, static_cast<uint32_t>(key.source().begin.line), prefix.empty() ? name : prefix + "." + name}, message);
    }
}

namespace {

// Edits between two names: insertions, deletions, changes and swaps of neighbours, ignoring case.
size_t Distance(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // d[i][j] is the distance between the first i characters of a and the first j of b. The first
    // row and column are the cost of building a name from nothing, and the answer ends up in the
    // last corner.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit: "naem" is 1 away from "name", where two
            // changes would make it 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> Nearest(const std::string& name, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    // Starting at 3 means that only names one or two edits away can become the best.
    size_t bestDistance = 3;
    bool tie = false;
    for (const std::string& k : known) {
        // A two-letter name therefore allows one edit, and a name of three or more letters allows
        // two.
        size_t d = Distance(name, k);
        // Short names are all a few edits from each other.
        if (d >= std::max<size_t>(name.size(), 2)) continue;
        // A nearer name clears an earlier tie. A name listed twice makes no tie with itself.
        if (d < bestDistance) best = k, bestDistance = d, tie = false;
        else if (d == bestDistance && best != k) tie = true;
    }
    // With two names equally near, a suggestion would be a guess, so none is made.
    if (tie) return std::nullopt;
    return best;
}

std::string NoSuchFile(const std::filesystem::path& path) {
    std::string message = "no such file: " + Utf8Of(path);
    std::vector<std::string> neighbours;
    std::error_code ec;
    // A folder that cannot be opened or read to the end stops the loop without throwing. The
    // message then has fewer names, or none, to suggest from.
    for (auto it = std::filesystem::directory_iterator(path.parent_path(), ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        neighbours.push_back(Utf8Of(it->path().filename()));
    if (auto near = Nearest(Utf8Of(path.filename()), neighbours)) message += "; did you mean " + *near + "?";
    return message;
}

std::optional<std::string> IsNotEmpty(const Value& v) {
    if (v.text.empty()) return "must not be empty";
    return std::nullopt;
}

std::optional<std::string> IsRelativeName(const Value& v) { return CheckRelativeName(v.text); }

std::optional<std::string> IsPlainName(const Value& v) {
    // Separators are looked for first because CheckRelativeName also serves names with folders in
    // them.
    if (v.text.find_first_of("\\/") != std::string::npos || CheckRelativeName(v.text))
        return "must be a plain name without folders or characters that Windows forbids";
    return std::nullopt;
}

}  // namespace varnel::builder
