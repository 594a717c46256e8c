// The nine text lists of a setup: the English defaults, the format rules the engine relies on,
// and the conversion of the project's UTF-8 into the ANSI code page (Windows-1252) of the lists.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace varnel::builder {

using TextLists = std::array<std::vector<std::string>, 9>;

// What a text is given to when the engine formats it.
enum class TextFormat {
    Plain,        // shown as it stands
    OneString,    // wsprintfA with one text argument: exactly one %s
    OneInteger,   // wsprintfA with one integer argument: exactly one %d, %u, %i, %x or %X
    EmptyOrString // as OneString, or empty (the question is then skipped)
};

// The format rule of text `number` of list `list`.
TextFormat FormatOf(int list, int number);

// The default lists for a product: `name` is the product name, `title` the setup title.
TextLists DefaultTexts(const std::string& name, const std::string& title);

// Checks `text` against its format rule; returns the complaint, or nothing when it is sound.
// A percent sign is only allowed as "%%" or as the one conversion the rule asks for.
std::optional<std::string> CheckFormat(const std::string& text, TextFormat format);

// UTF-8 to Windows-1252; nothing when the text holds a character that code page lacks or is not
// valid UTF-8. Line feeds become CR LF, which edit controls need and static texts accept.
std::optional<std::string> ToAnsi(const std::string& utf8);

// Windows-1252 to UTF-8, for showing texts of a setup.
std::string FromAnsi(const std::string& ansi);

// Windows-1252 to UTF-16 code units, for dialog templates.
std::u16string AnsiToUtf16(const std::string& ansi);

}  // namespace varnel::builder
