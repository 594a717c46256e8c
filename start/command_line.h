// The engine's command line: switches introduced by "-" or "/", case-insensitive. The setup takes
//   /S          silent installation: no window, every question answered as its default button
//   /LOG=PATH   a log of the run (install/run_log.h); quoted as a whole or after "=" when the
//               path holds blanks
//   /NORESTART  a run that needs a restart ends with exit code 33 and offers no restart
//   /COMPONENTS=a,b  the components installed (the fixed ones always)
//   /ALLUSERS, /CURRENTUSER  a "choose" setup installs for all users or for the user alone
//   /?          shows the switches and exit codes (list 6 text 35)
//   /D=PATH     the installation directory; the rest of the line, so it comes last and may hold
//               spaces. Accepted as /D=C:\a b, "/D=C:\a b", /D="C:\a b" and "/D=\"C:\a b\"" (the
//               form a runtime makes of one argument holding quotes)
//   /DEL        the uninstall program's copy at work (refused by a setup)
// The uninstall program takes /S, /LOG=, /NORESTART (it never restarts Windows itself), /?, and
// for its private copy /DEL, /H= and /R= (uninstall/uninstall_launch.h). Blanks separate the
// items, double quotes group and are dropped, and so is a quote after a backslash. Any other
// switch is refused (text 34 names the first); the first text that is not a switch is kept as
// `argument`.
#pragma once
#include <cstdint>

#include "win/install_state.h"

namespace varnel {

struct CommandLine {
    bool silent;
    bool uninstall;  // DEL
    bool directoryGiven;
    bool directoryTooLong;  // /D= did not fit a path buffer: `directory` holds it cut, unusable
    bool tooLong;           // the argument, /LOG= or /COMPONENTS= did not fit: cut, unusable
    bool noRestart;
    bool help;              // /?
    int scopeWish;          // ScopeWish (install/install_scope.h): 0 none, 1 /ALLUSERS, 2 /CURRENTUSER
    uintptr_t originalProcess, report;  // /H= and /R= of the uninstall program's copy; 0 = none
    char directory[PathCapacity];
    char argument[PathCapacity];
    char log[PathCapacity];      // /LOG=; "" = none
    char components[1024];       // /COMPONENTS=, as given; "" = none
    bool componentsGiven;
    char unknown[64];            // the first switch this program does not take (cut); "" = none
};

// Parses the arguments that follow the program's name (`arguments` is everything after it), for
// the setup or (`uninstaller`) the uninstall program. Texts longer than their buffers are cut
// and say so (directoryTooLong, tooLong).
void ParseCommandLine(const char* arguments, CommandLine* line, bool uninstaller = false);

// What /? and an unknown switch end the run with: /? shows the switches and exit codes (list 6
// text 35) and ends with 0; a switch that the program does not take is refused with text 34
// naming it (not shown in a silent run) and ends with 34. False when the run goes on.
bool AnswerSwitches(const CommandLine& line, int* code);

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
