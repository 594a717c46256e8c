// Which texts of the text lists the engine gives to wsprintfA as formats, with which arguments,
// and the check that such a text can be formatted safely. The builder checks a project's texts
// and the engine a setup's texts with the same table, so that a hand-edited setup cannot make the
// engine read arguments that were never passed. Portable: no Win32 calls.
#pragma once
#include <cstddef>

namespace varnel {

enum class TextFormat {
    Plain,          // shown as it stands
    OneString,      // wsprintfA with one text argument: exactly one %s
    TwoStrings,     // wsprintfA with two text arguments: exactly two %s
    OneInteger,     // wsprintfA with one integer argument: exactly one %d, %u, %i, %x or %X
    EmptyOrString,  // as OneString, or empty (the question is then skipped)
    StringIfAny,    // a message: formatted with one text argument only when it holds "%s"
};

// The format rule of text `number` of list `list`.
TextFormat FormatOf(int list, int number);

// Checks `text` against its format rule. A percent sign is only allowed as "%%" or as the one
// conversion the rule asks for (flags, width and precision allowed; "%ls" is not: the engine
// passes narrow texts). On failure writes the reason ("must hold exactly one %s, but ...") to `why`:
// a reason without a check code of its own (CheckListFormats names the check), and none in the
// builds without texts (format/check_failure.h).
bool CheckFormatText(const char* text, TextFormat format, char* why, size_t whySize);

// Checks every text of a text list block (validated by ValidateStringList) of list `list`; on
// failure `why` says which text and what is wrong.
bool CheckListFormats(const unsigned char* block, int list, char* why, size_t whySize);

}  // namespace varnel
