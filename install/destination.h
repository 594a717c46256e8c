// Where a FileEntry is installed: the full destination path in g_state.destinationPath.
#pragma once
#include "format/file_entry.h"

namespace varnel {

enum DestinationResult : int {
    DestinationFree = 0,     // the path is in g_state.destinationPath
    DestinationInUse = 1,    // a shared file that the version library reports in use there
    DestinationTooLong = 2,  // the path is no Windows path (PathFits): destinationPath holds it,
                             // cut to fit, for naming it in the error; no file may be touched there
};

// Resolves the entry's destination from its destinationKind and relativeName (string 0):
//   KindInstallDir (and any unknown kind)  installDir \ relativeName
//   KindWindowsDir                         Windows directory \ relativeName
//   KindFontsDir                           the shell's fonts folder \ relativeName (the Windows
//                                          directory's Fonts when the shell cannot say)
//   KindSharedFile                         VerFindFileA's destination (through g_hooks), else the
//                                          system directory, \ the name part of relativeName
//   external entries (installMode 2)       beside dataFilePath
// Only KindSharedFile can give DestinationInUse: when the library's in-use bit is set and the
// file exists at the chosen place or the library's current copy lies there.
int ResolveDestination(const FileEntry* entry);

}  // namespace varnel
