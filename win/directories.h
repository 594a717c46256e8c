// Directories: creating them, testing that one exists, comparing paths, and the folders that the
// folder macros name.
#pragma once

namespace varnel {

// Creates, from the root down, every directory named by a prefix of `path` that ends at a
// backslash and does not exist yet; the text after the last backslash is not created (pass an
// open path, ending in a backslash, to have the last component created). The drive root and the
// server and share of a network path are never created. Returns how many directories it created
// (the last ones of the path); callers test the outcome itself (EnterDirectory, or the failure to
// create a file there). `beforeCreate`, when given, is called with each directory about to be
// created; when it returns false nothing more is created and the result is -1.
int CreateDirectoryPath(const char* path, bool (*beforeCreate)(const char* directory) = nullptr);

// The Windows folder into `out` (PathCapacity) as the system gives it, with `name`, when given,
// as one more component; false (and `out` empty) when it does not fit.
bool WindowsFolder(char* out, const char* name = nullptr);

// Removes, deepest first, the last `levels` directories of `directory` (bare, no trailing
// backslash) while they are empty; stops at the first that cannot be removed.
void RemoveEmptyDirectories(const char* directory, int levels);

// 0 when the directory exists and has become the process's current directory; non-zero otherwise.
int EnterDirectory(const char* directory);

// Case-insensitive comparisons as the file system makes them (system code page).
bool SameText(const char* a, const char* b, int length);
bool SamePath(const char* a, const char* b);

// The default directory of the product texts with a leading "#Program Files#", "#Windows#" or
// "#System#" (in a 64-bit product also "#Program Files (x86)#" or "#SysWOW64#"; any case)
// replaced by the folder it names, the 64-bit system folder as the engine's file calls reach it
// (win/wow64.h); "" when it does not fit `out` (PathCapacity).
void ExpandFolderMacros(const char* text, char* out);

// The folder of macro `folder` (0 #Program Files#, 1 #Windows#, 2 #System#, 3 #Program Files
// (x86)#, 4 #SysWOW64#) into `out` (PathCapacity), as other programs name it (the 64-bit system
// folder as System32); "" when it cannot be had. In a per-user run (g_state.perUser) #Program
// Files# is the user's own program folder, %LOCALAPPDATA%\Programs. (folder_macros.cpp)
void FolderOfMacro(int folder, char* out);

// The user's own program folder, %LOCALAPPDATA%\Programs, into `out` (PathCapacity), without a
// trailing backslash; "" when it cannot be had. (folder_macros.cpp)
void UserProgramFolder(char* out);

}  // namespace varnel
