// The engine's command line: switches introduced by "-" or "/", case-insensitive.
//   /S        silent installation: no window, every question answered as its default button
//   /D=PATH   the installation directory; the rest of the line, so it comes last and may hold
//             spaces (surrounding quotes are dropped)
//   /DEL      the uninstall program's copy at work
// Other switches are ignored; the first text that is not a switch is kept as `argument`.
#pragma once
#include "data/install_state.h"

namespace varnel {

struct CommandLine {
    bool silent;
    bool uninstall;  // DEL
    bool directoryGiven;
    char directory[PathSize];
    char argument[PathSize];
};

// Parses the arguments that follow the program's name (`arguments` is everything after it).
// Texts longer than a path buffer are cut.
void ParseCommandLine(const char* arguments, CommandLine* line);

// The part of GetCommandLineA after the program's name (quoted or not).
const char* CommandLineArguments(const char* full);

}  // namespace varnel
