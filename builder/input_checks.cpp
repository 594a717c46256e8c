#include "builder/input_checks.h"

#include <cctype>
#include <cstring>

#include "format/names.h"
#include "format/utf8.h"

namespace varnel::builder {

namespace {

std::optional<std::string> Complaint(const std::string& name, NameFault fault) {
    if (fault == NameSound) return std::nullopt;
    if (fault == NameEmpty) return "the name is empty";
    if (fault == NameTooLong)
        return "\"" + name + "\" is " + std::to_string(TextUnits(name.data(), name.size())) +
               " characters long; with an installation folder of 100 characters it would exceed 259";
    return "\"" + name + "\" " + NameFaultText(fault);
}

}  // namespace

std::optional<std::string> CheckRelativeName(const std::string& name) {
    if (name.find('\0') != std::string::npos) return "the name holds a NUL character";
    return Complaint(name, varnel::CheckRelativeName(name.c_str()));
}

std::optional<std::string> CheckShortcutName(const std::string& name) {
    if (name.find('\0') != std::string::npos) return "the name holds a NUL character";
    return Complaint(name, CheckSingleName(name.c_str()));
}

std::optional<uint64_t> ParseSize(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '_') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A 3.5-inch high-density floppy: what everybody calls 1.44 MB is 1440 KiB.
    if (t == "1.44MB" || t == "1.44M" || t == "FLOPPY") return 1457664;
    // Whole part and up to nine fraction digits as exact integers: no floating point, no
    // exception, and any number of digits only ever makes the value too large.
    const uint64_t limit = 0xFFFFFFFFull;
    uint64_t whole = 0, fraction = 0, fractionScale = 1;
    size_t i = 0, digits = 0;
    bool tooLarge = false, point = false;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        whole = whole * 10 + static_cast<uint64_t>(t[i] - '0');
        if (whole > limit) tooLarge = true, whole = limit + 1;
    }
    if (i < t.size() && t[i] == '.') {
        point = true;
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits)
            if (fractionScale < 1000000000ull) fraction = fraction * 10 + static_cast<uint64_t>(t[i] - '0'), fractionScale *= 10;
    }
    if (!digits) return std::nullopt;
    std::string unit = t.substr(i);
    uint64_t scale;
    if (unit.empty() || unit == "B") scale = 1;
    else if (unit == "K" || unit == "KB" || unit == "KIB") scale = 1024;
    else if (unit == "M" || unit == "MB" || unit == "MIB") scale = 1024ull * 1024;
    else if (unit == "G" || unit == "GB" || unit == "GIB") scale = 1024ull * 1024 * 1024;
    else return std::nullopt;
    // "1.44" is somebody's megabytes, not one byte.
    if (point && scale == 1) return std::nullopt;
    if (tooLarge || whole > limit / scale + 1) return std::nullopt;
    uint64_t bytes = whole * scale + fraction * scale / fractionScale;
    if (bytes < 1 || bytes > limit) return std::nullopt;
    return bytes;
}

namespace {

// The characters TomlSafeText replaces, and the plane-15 base of their stand-ins.
constexpr char32_t MaskedFirst = 0xA1, MaskedLast = 0xFEFE, StandInBase = 0xF0000;

// True for a character from U+00A1 to U+FEFE that toml++ does not count as whitespace: the ones
// it does count (and so must still see) are U+1680, U+180E, U+2000 to U+200B, U+2028, U+2029,
// U+202F, U+205F, U+2060 and U+3000.
bool Masked(char32_t c) {
    if (c < MaskedFirst || c > MaskedLast) return false;
    return !(c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
             c == 0x205F || c == 0x2060 || c == 0x3000);
}

// Copies `text`, each character for which `change` gives another in its place. A byte of no
// well-formed sequence is copied as it is.
template <typename Change>
std::string ChangeCharacters(std::string_view text, Change change) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c;
        const size_t n = Utf8Decode(text.data() + i, text.size() - i, &c);
        char changed[4];
        if (const uint32_t other = n ? change(c) : c; other != c) out.append(changed, Utf8Encode(other, changed));
        else out.append(text, i, n ? n : 1);
        i += n ? n : 1;
    }
    return out;
}

// Non-ASCII characters outside strings and comments: TOML allows none there, and a message that
// names the line and says to put texts in quotes helps more than the parser's.
std::optional<Utf8Fault> CheckOutsideStrings(std::string_view bytes) {
    uint32_t line = 1;
    auto at = [&](size_t i, size_t n) { return bytes.substr(i, n); };
    // The last byte before this one on the line, blanks passed over: a quote begins a string only
    // where TOML has a key or a value, as toml++ reads it (after "=", "[", ",", "{", "." or at the
    // start of a line); elsewhere it is a stray byte, and what follows is outside any string.
    // (strchr finds the terminating NUL too, so a NUL before a quote must not count as a match.)
    char before = '\n';
    for (size_t i = 0; i < bytes.size();) {
        char c = bytes[i];
        if (c == '\n') {
            ++line, ++i;
            before = '\n';
        } else if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '#') {
            while (i < bytes.size() && bytes[i] != '\n') ++i;
        } else if ((c == '"' || c == '\'') && before != '\0' && std::strchr("\n=[,{.", before)) {
            before = c;
            // Strings, one-line or multi-line; a basic string's backslash escapes the next byte.
            bool multi = at(i, 3) == std::string(3, c);
            i += multi ? 3 : 1;
            while (i < bytes.size()) {
                if (c == '"' && bytes[i] == '\\' && i + 1 < bytes.size()) {
                    if (bytes[i + 1] == '\n') ++line;
                    i += 2;
                } else if (multi && at(i, 3) == std::string(3, c)) {
                    i += 3;
                    // Up to two more quotes belong to the text ("""a"""").
                    for (int k = 0; k < 2 && i < bytes.size() && bytes[i] == c; ++k) ++i;
                    break;
                } else if (!multi && (bytes[i] == c || bytes[i] == '\n')) {
                    if (bytes[i] == c) ++i;
                    break;
                } else {
                    if (bytes[i] == '\n') ++line;
                    ++i;
                }
            }
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return Utf8Fault{line, "a character outside quotes and comments must be ASCII; put texts in quotes"};
        } else {
            before = c;
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Utf8Fault> CheckProjectBytes(std::string_view bytes) {
    uint32_t line = 1;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b == '\n') ++line;
            ++i;
            continue;
        }
        size_t n = 0;
        char32_t c = 0, least = 0;
        if (b >= 0xC2 && b <= 0xDF) n = 2, c = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F, least = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 4, c = b & 0x07, least = 0x10000;
        bool sound = n && i + n <= bytes.size();
        for (size_t k = 1; sound && k < n; ++k) {
            unsigned char cb = static_cast<unsigned char>(bytes[i + k]);
            sound = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!sound || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return Utf8Fault{line, "byte " + std::to_string(i + 1) + " is not valid UTF-8; save the project file as UTF-8"};
        if (c >= StandInBase + MaskedFirst && c <= StandInBase + MaskedLast)
            return Utf8Fault{line, "byte " + std::to_string(i + 1) + " begins a private-use character (plane 15), which a "
                                   "project file cannot hold"};
        i += n;
    }
    return CheckOutsideStrings(bytes);
}

std::string TomlSafeText(std::string_view checked) {
    return ChangeCharacters(checked, [](uint32_t c) { return Masked(c) ? StandInBase + c : c; });
}

void RestoreTomlText(std::string& text) {
    // Only a 4-byte sequence can be a stand-in: a text without one is left as it is.
    if (text.find('\xF3') == std::string::npos) return;
    text = ChangeCharacters(text, [](uint32_t c) { return c >= StandInBase && Masked(c - StandInBase) ? c - StandInBase : c; });
}

}  // namespace varnel::builder
