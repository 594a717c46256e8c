// The journal of this run: every change the installation makes on the computer is written down
// before it is made (format/journal.h), so that a run that stops is undone (engine/rollback.h),
// also by the next setup or uninstall program when the process was killed.
//
// The journal is the file JournalFileName(uninstallName) in the Windows folder, or in the TEMP
// folder when the Windows folder cannot be written; it is open, not shared, from OpenJournal
// until the run is committed or rolled back, and then deleted.
//
// Each Note* function records a change that its caller is about to make; each Journaled*
// function records and makes the change. Every registry value, key and INI entry that an
// installation writes goes through JournaledSetValue, JournaledCreateKey and JournaledWriteIni:
// rollback then removes what the run created and gives what it overwrote its earlier data back.
// A Note* or Journaled* call returns false (or an error code) when the record could not be
// written: installError is then 19 naming the journal, and the change has not been made. With no
// journal open (tests of single steps) nothing is recorded and the changes are made all the same.
#pragma once
#include <windows.h>

namespace varnel {

// Creates the journal of this run. False when it cannot be created in either folder (installError
// 17, errorFileName the journal's path in the Windows folder).
bool OpenJournal();
bool JournalIsOpen();

// The journal's path in folder `place` (0 the Windows folder, 1 the TEMP folder) for the product
// of g_state; false when the path does not fit.
bool JournalPath(int place, char* path);

// The open journal's handle (INVALID_HANDLE_VALUE when none). CloseJournal closes it and, with
// `remove`, deletes the file.
HANDLE JournalHandle();
void CloseJournal(bool remove);

// A temporary file about to be created new; when the create fails, NoteTempNotCreated(path)
// must follow before anything else: the file under that name, if any, is not this run's.
bool NoteTempFile(const char* path);
bool NoteTempNotCreated(const char* path);
bool NoteFileCreated(const char* path);
// The temporary file `temp` is about to be renamed to `destination` without replacing anything.
// Unless the rename succeeds, `temp` must be noted again (NoteTempFile) before anything else.
bool NoteFileRenamed(const char* temp, const char* destination);
bool NoteFileReplaced(const char* path, const char* backup, DWORD attributes);
bool NoteFontAdded(const char* path);
bool NoteRestartMove(const char* destination, const char* source, bool wininit);
bool NoteModuleRegistered(const char* path);
bool NoteCommit();

// CreateDirectoryPath (data/directories.h) with each folder it creates recorded first; how many
// it created goes to `created` when given.
bool JournaledCreateDirectoryPath(const char* path, int* created = nullptr);
// A folder made before the journal was opened (the directory page's), recorded as created.
bool NoteFolderCreated(const char* path);

// Opens `path` below `root` for reading and writing, creating what is missing; the first level
// that did not exist is recorded, and rollback deletes it with everything below it.
LONG JournaledCreateKey(HKEY root, const char* path, HKEY* key);

// Sets value `name` (null or "" = the key's default value) of key `path` below `root`, creating
// the key as JournaledCreateKey does; the value's earlier type and data (or that it was absent)
// are recorded first.
LONG JournaledSetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size);

// Deletes value `name` of key `path` below `root`, its type and data recorded first.
LONG JournaledDeleteValue(HKEY root, const char* path, const char* name);

// WritePrivateProfileString of `text` (null: the entry is deleted) to `key` in `section` of
// `file` (a bare name is in the Windows folder), flushed to disk. The earlier text of the entry (or that it was absent), a
// section that did not exist and a file that did not exist are recorded first.
bool JournaledWriteIni(const char* file, const char* section, const char* key, const char* text);

}  // namespace varnel
