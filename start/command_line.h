// The engine's command line: switches introduced by "-" or "/", case-insensitive.
//   /S        silent installation: no window, every question answered as its default button
//   /D=PATH   the installation directory; the rest of the line, so it comes last and may hold
//             spaces. Accepted as /D=C:\a b, "/D=C:\a b", /D="C:\a b" and "/D=\"C:\a b\"" (the
//             form a runtime makes of one argument holding quotes)
//   /DEL      the uninstall program's copy at work
//   /ALLUSERS, /CURRENTUSER  a "choose" setup installs for all users or for the user alone
// Other switches are ignored; the first text that is not a switch is kept as `argument`.
#pragma once
#include "win/install_state.h"

namespace varnel {

struct CommandLine {
    bool silent;
    bool uninstall;  // DEL
    bool directoryGiven;
    bool directoryTooLong;  // /D= did not fit a path buffer: `directory` holds it cut, unusable
    int scopeWish;          // ScopeWish (install/install_scope.h): 0 none, 1 /ALLUSERS, 2 /CURRENTUSER
    char directory[PathCapacity];
    char argument[PathCapacity];
};

// Parses the arguments that follow the program's name (`arguments` is everything after it).
// Texts longer than a path buffer are cut (a cut /D= value says so in directoryTooLong).
void ParseCommandLine(const char* arguments, CommandLine* line);

// The process's command line in the ANSI code page without best-fit replacements: a character
// that has no ANSI form becomes "?", which no folder name may hold, so that /D= with such a name
// is refused instead of turned into the name of another folder. Where the process's code page is
// UTF-8 (the manifest's activeCodePage) every character has a form: the line is UTF-8 as it is
// (Wine converts with the flags; Windows refuses them for UTF-8, and GetCommandLineA, taken
// when the conversion fails, gives the same line).
const char* StrictCommandLine();

// The part of GetCommandLineA after the program's name (quoted or not).
const char* CommandLineArguments(const char* full);

}  // namespace varnel
