/*
 * Decides which texts may serve as printf-style formats and refuses those whose conversions differ
 * from the arguments passed. CheckListFormats walks a block, asks FormatOf for the rule of each
 * text by its list and number, and hands both to CheckFormatText, which counts the conversions.
 * The first text that fails ends the walk, and its reason is wrapped in one that gives the text's
 * number.
 */
#include "format/text_formats.h"

#include <cstdio>
#include <cstring>

#include "format/byte_order.h"
#include "format/check_failure.h"
#include "format/ui_contract.h"

namespace varnel {

// The first match wins, and whatever no line names is Plain, whose percent signs CheckFormatText
// leaves unread. A text newly passed to a formatter therefore needs a line here.
TextFormat FormatOf(int list, int number) {
    if (list == ListDirectory && number == DirectorySizeFormat) return TextFormat::OneString;
    if (list == ListReady && number == ReadyDestination) return TextFormat::OneString;
    if (list == ListFinish && number == FinishErrorFormat) return TextFormat::OneString;
    // An upgrade names the installed version and the new one; a reinstall the one version.
    if ((list == ListWelcome && number == WelcomeUpgrade) || (list == ListFinish && number == FinishUpgrade))
        return TextFormat::TwoStrings;
    if ((list == ListWelcome && number == WelcomeReinstall) || (list == ListFinish && number == FinishReinstall))
        return TextFormat::OneString;
    // The view button names the file, the run box the program; empty leaves them out.
    if (list == ListFinish && (number == FinishViewLabel || number == FinishRunLabel)) return TextFormat::EmptyOrString;
    if (list == ListMessages) {
        switch (number) {
        case MessageWriteProtected:
        case ErrorOpenFailed: case ErrorCreateFailed: case ErrorReadFailed: case ErrorWriteFailed: case ErrorBadData:
        case ErrorChecksumMismatch: case ErrorFileBlocked:
        case ExitNewerInstalled: case MessageRemoveEarlier: case MessageOtherLanguage: case MessageVolumeLookedFor:
            return TextFormat::OneString;
        case MessageNewerFile:
            return TextFormat::EmptyOrString;
        case MessageInsertDisk:
            return TextFormat::OneInteger;
        default:
            // Errors and disk results reach the message formatter by their number.
            return TextFormat::StringIfAny;
        }
    }
    if (list == ListUninstall && number == UninstallSharedQuestion) return TextFormat::OneString;
    if (list == ListScope && number == ScopeOnlyMe) return TextFormat::OneString;
    return TextFormat::Plain;
}

bool CheckFormatText(const char* text, TextFormat format, char* why, size_t whySize) {
    if (whySize) why[0] = 0;
    if (format == TextFormat::Plain) return true;
    if (format == TextFormat::EmptyOrString && !text[0]) return true;
    // Without "%s" the message is not formatted, so "100% done" passes; "%s: 100% done" is
    // formatted and is refused at "% ".
    if (format == TextFormat::StringIfAny && !std::strstr(text, "%s")) return true;
    int strings = 0, integers = 0;
    // The text ends in its NUL, which no test below accepts.
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        if (text[j] == '%') {
            // Leaves i on the second percent sign, so that the loop's step passes both and "%%d"
            // counts as no conversion.
            i = j;
            continue;
        }
        // wsprintfA: %[-][#][0][width][.precision][l|h]type
        while (text[j] == '-' || text[j] == '#' || text[j] == '0') ++j;
        while (text[j] >= '0' && text[j] <= '9') ++j;
        if (text[j] == '.') {
            ++j;
            while (text[j] >= '0' && text[j] <= '9') ++j;
        }
        bool wide = false;
        // Only l marks a wide text: "%hs" stays a narrow string, "%ls" falls through to the
        // refusal, and "%ld" counts as an integer.
        if (text[j] == 'l' || text[j] == 'h') wide = text[j++] == 'l';
        char type = text[j];
        if (type == 's' && !wide) {
            ++strings;
        } else if (type == 'd' || type == 'u' || type == 'i' || type == 'x' || type == 'X') {
            ++integers;
        } else {
#ifndef VARNEL_CODES_ONLY
            // A text that ends inside a conversion has type 0, and its NUL is left out: "5 %"
            // shows one character, "%".
            int shown = static_cast<int>(j + (type ? 1 : 0) - i);
            if (shown > 20) shown = 20;
            std::snprintf(why, whySize, "holds \"%.*s\", which the engine cannot fill in (write %%%% for a percent sign)",
                          shown, text + i);
#endif
            return false;
        }
        i = j;
    }
    // EmptyOrString and StringIfAny texts that get this far need one %s, as OneString does. "%s
    // (%d)" has one string but also one integer, so other is 1 and it fails.
    bool wantString = format != TextFormat::OneInteger;
    int have = wantString ? strings : integers;
    int other = wantString ? integers : strings;
    const int wanted = format == TextFormat::TwoStrings ? 2 : 1;
    if (have == wanted && other == 0) return true;
#ifndef VARNEL_CODES_ONLY
    std::snprintf(why, whySize, "must hold exactly %s, but holds %d %%s and %d integer conversions",
                  wanted == 2   ? "two %s (the installed version, then the new one)"
                  : wantString ? "one %s (the text that the engine passes)"
                               : "one %d (the number that the engine passes)",
                  strings, integers);
#endif
    return false;
}

bool CheckListFormats(const unsigned char* block, int list, char* why, size_t whySize) {
    int count = ReadU16(block);
    const char* text = reinterpret_cast<const char*>(block + 2);
    for (int number = 0; number < count; ++number, text += std::strlen(text) + 1) {
        // Needs no initial value: CheckFormatText empties it before its first return.
        char reason[160];
        if (!CheckFormatText(text, FormatOf(list, number), reason, sizeof reason))
            return VARNEL_WHY(501, why, whySize,
                              static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(text) - block),
                              "text %d.%d %s", list, number, reason);
    }
    return true;
}

}  // namespace varnel
