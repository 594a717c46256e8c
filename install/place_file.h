// Putting an unpacked, verified file in place of whatever lies at its destination.
#pragma once
#include <windows.h>

#include "format/file_entry.h"

namespace varnel {

// Answers of ResolveBlockedFile (message box answers).
enum BlockedAnswer : int { BlockedAbort = 3, BlockedRetry = 4, BlockedIgnore = 5 };

// The extension of the backup that holds a replaced file until the installation ends.
constexpr const char BackupExtension[] = ".$$0";

// Moves the file at `path` to a free backup beside it (BackupExtension counted up), recorded
// first as a replaced file: a rollback puts it back, the commit deletes it. 0 when it was moved
// or there is no such file, -1 when it could not be recorded or moved.
int MoveToBackup(const char* path);

// Moves `tempPath` to g_state.destinationPath. Sets the entry's status to 27 (Blocked) first,
// then, once the file is settled, 25 (Created: nothing was there) or 23 (Replaced). The rename that
// replaces nothing is tried first (journaled as a file renamed into place); when it fails,
// `tempPath` is journaled as a temporary file again, and a file that is there is kept as a backup
// beside it (BackupExtension): where hard links can be made the backup is a second name of the old
// file and the new one replaces the destination in one rename; elsewhere, and where the old file
// is in use (a running program, which can be renamed but not replaced), the old file is renamed
// aside first and moved back when the final rename fails. With a journal open (install/journal.h)
// the backup stays for the end of the run; without one it is deleted at once, or at the restart
// while it is in use. The new file of a read-only destination is made read-only; the old file
// keeps its attributes whatever happens. A destination that cannot be renamed either goes to
// ResolveBlockedFile (Retry tries again). The status stays 27 after
// Abort, and also when the final rename fails, so that the caller reports the file as blocked
// rather than claiming a file that is not there. With `open`, the temporary file's handle from
// FileCreateNew: a new file is renamed through it where the system can (FileRenameOpen); it is
// closed in every case and *open set to -1.
void PlaceFile(FileEntry* entry, const char* tempPath, HANDLE* open = nullptr);

// Decides for a destination that is in use:
//   KindWindowsDir, KindSharedFile  replaced at the next restart (restartNeeded 1), status 23,
//                                   the temporary file stays for the restart; answer 5. When
//                                   the replacement cannot be scheduled: answer 3, status 27
//   KindFontsDir                    the font in use is kept; answer 5
//   other kinds                     kept without a question when the file in use is the entry's
//                                   (SameAsEntry); else list 6 text 22 with Abort, Retry, Ignore
// Except for Retry and the restart case the temporary file is deleted; Ignore (5) sets status 23,
// Abort (3) leaves it.
int ResolveBlockedFile(FileEntry* entry, const char* tempPath);

// True when the file at `path` could be opened and has the entry's fileSize and its checksum
// (the entry's checksum field must be unmasked). A file that cannot be read is never the same.
bool SameAsEntry(const FileEntry* entry, const char* path);

}  // namespace varnel
