// The ten text lists of a setup: the English defaults, the format rules the engine relies on,
// and the conversion of the project's UTF-8 into the ANSI code page (Windows-1252) of the lists.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "format/text_formats.h"

namespace varnel::builder {

using TextLists = std::array<std::vector<std::string>, 10>;

// The default lists for a product: `name` is the product name, `title` the setup title.
TextLists DefaultTexts(const std::string& name, const std::string& title);

// Checks `text` against its format rule (format/text_formats.h, the table the engine checks a
// setup's texts by); returns the complaint, or nothing when it is sound.
std::optional<std::string> CheckFormat(const std::string& text, TextFormat format);

// UTF-8 to Windows-1252; nothing when the text holds a character that code page lacks or is not
// valid UTF-8. Line feeds become CR LF, which edit controls need and static texts accept.
std::optional<std::string> ToAnsi(const std::string& utf8);

// A text file's bytes as the engine shows them: UTF-8 (a byte-order mark is dropped), or
// Windows-1252 when the bytes are no valid UTF-8; line feeds become CR LF. Nothing, with the
// reason in `why`, when the text holds a NUL or a character that Windows-1252 lacks.
std::optional<std::string> TextFileToAnsi(std::string bytes, std::string& why);

// Windows-1252 to UTF-8, for showing texts of a setup.
std::string FromAnsi(const std::string& ansi);

// Windows-1252 to UTF-16 code units, for dialog templates.
std::u16string AnsiToUtf16(const std::string& ansi);

}  // namespace varnel::builder
