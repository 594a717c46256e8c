// Checks of the builder's input that stand apart from the project's TOML layout: destination
// names by the rules the engine applies (format/names.h), sizes such as a volume size, and the
// project file's bytes before the TOML parser sees them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::builder {

// Checks a relative destination name (ANSI, backslashes); returns the complaint or nothing.
std::optional<std::string> CheckRelativeName(const std::string& name);
// A shortcut name: one part, by the same rules.
std::optional<std::string> CheckShortcutName(const std::string& name);

// "1.44MB", "650M", "4096", "64KiB", "1.5 GB"; nothing when the text is no size from 1 byte to
// 4 GB - 1. A fraction needs its unit ("1.44" is refused). Never throws, whatever the text.
std::optional<uint64_t> ParseSize(const std::string& text);

struct Utf8Fault {
    uint32_t line;        // of the first byte that is not valid UTF-8, from 1
    std::string message;
};
// The first fault of a project file's bytes that the TOML parser must not see: a byte that is
// not valid UTF-8 (overlong forms, surrogates and code points above U+10FFFF count as invalid),
// a private-use character that TomlSafeText uses as a stand-in, or a non-ASCII character outside
// quotes and comments; or nothing.
std::optional<Utf8Fault> CheckProjectBytes(std::string_view bytes);

// The toml++ of the system reaches an unreachable branch (undefined behaviour) when it asks
// whether some non-ASCII characters are whitespace, U+00A1 to U+0499 among them; it asks inside
// strings too (after a line-ending backslash, or reading a number on past a quote), so no check of
// where strings lie can keep them from it. TomlSafeText gives the parser a copy of bytes that
// CheckProjectBytes passed in which each character from U+00A1 to U+FEFE that TOML does not take
// as whitespace stands as U+F0000 plus its code point (plane 15, private use, never whitespace):
// the parser reads the same structure and never meets such a character. RestoreTomlText puts the
// characters back into a text the parser returns (a string, a key or an error message).
std::string TomlSafeText(std::string_view checked);
void RestoreTomlText(std::string& text);

}  // namespace varnel::builder
