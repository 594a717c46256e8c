// The twelve text lists of a setup: the English defaults, the format rules the engine relies on,
// and the conversions of texts between the project, the setup (UTF-8 with CR LF) and UTF-16.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "format/text_formats.h"

namespace varnel::builder {

using TextLists = std::array<std::vector<std::string>, 12>;

// The default lists for a product: `name` is the product name, `title` the setup title.
TextLists DefaultTexts(const std::string& name, const std::string& title);

// Checks `text` against its format rule (format/text_formats.h, the table the engine checks a
// setup's texts by); returns the complaint, or nothing when it is sound.
std::optional<std::string> CheckFormat(const std::string& text, TextFormat format);

// A project text as the setup carries it: UTF-8, line feeds made CR LF (which edit controls need
// and static texts accept); nothing when it is no valid UTF-8 or holds a NUL.
std::optional<std::string> SetupText(const std::string& utf8);

// A text file's bytes as the engine shows them: UTF-8 (a byte-order mark is dropped), or
// Windows-1252 when the bytes are no valid UTF-8, converted to UTF-8; line feeds become CR LF.
// Nothing, with the reason in `why`, when the text holds a NUL.
std::optional<std::string> TextFileToSetupText(std::string bytes, std::string& why);

// A text read from a setup, for showing or naming: UTF-8 as it is; a text that is no UTF-8 is
// Windows-1252, which the builders before install-data version 10 wrote.
std::string ShownText(const std::string& text);

// UTF-8 to UTF-16 code units, for dialog templates and version resources (the text is valid).
std::u16string Utf8ToUtf16(const std::string& utf8);

// UTF-16 units of a UTF-8 text, the unit of every length limit of a setup (format/utf8.h).
size_t Units(const std::string& utf8);

}  // namespace varnel::builder
