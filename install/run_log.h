// The run's log: with /LOG=PATH the setup and the uninstall program write what they do into a
// text file, for the administrator who deploys the product without windows. The lines are a
// contract that scripts read (README, "The log of a run"): fixed English wording, not the
// product's texts, one event per line in the form "What: object", UTF-8, each line ended by CR
// LF. A line that ends in "(error N)" says that the step failed with that system error.
//
// Each line is one WriteFile and nothing is flushed: a process that is killed leaves the lines of
// what it did up to then (the system writes them out for the dead process), never a half line
// of an earlier step. Without a log every call costs the test of one handle.
#pragma once
#include <windows.h>

namespace varnel {

// Creates (or empties) the log at `path` and writes its first lines: `program` ("Setup" or
// "Uninstall") with the product's name and version, then the command line's `arguments`. False
// when the file cannot be created.
bool OpenRunLog(const char* path, const char* program, const char* arguments);

// Writes one line: `format` filled in as wsprintfA does (at most 1023 characters), in the
// process's code page, converted to UTF-8; control characters (a question's line breaks) become
// blanks. Nothing without a log.
void LogLine(const char* format, ...);

// A registry value set (or, `deleted`, deleted) below `root`, with the result of the call.
void LogRegistryValue(bool deleted, HKEY root, const char* key, const char* name, LONG result);

// An INI entry written (`text`) or deleted (null), and whether that worked.
void LogIniEntry(const char* file, const char* section, const char* key, const char* text, bool written);

// Writes "Exit code: N" and closes the log.
void CloseRunLog(int code);

}  // namespace varnel
