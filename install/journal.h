// The journal of this run: every change the installation makes on the computer is written down
// before it is made (format/journal.h), so that a run that stops is undone (install/rollback.h),
// also by the next setup or uninstall program when the process was killed.
//
// The journal is the file JournalFileName(uninstallName) in a place that only the privilege of
// the run can write, as the next start trusts no other (install/rollback.h): for a machine-wide
// run the Windows folder, or, when the file cannot be created there, the journal folder
// "Varnel" below the common application data folder, which the engine makes with a protected
// security descriptor (ProgramData's subfolders would otherwise inherit the users' right to
// create files). Never the TEMP folder: every program the user runs can write there. The header
// names the product's uninstall name, the installation folder and the folder of the earlier
// installation that an upgrade into another folder removes under it. The file is open, not shared,
// from OpenJournal until the run is committed or rolled back, and then deleted.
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

// Creates the journal of this run, its header naming g_state's uninstall name and installDir.
// False when it cannot be created in either place (installError 17, errorFileName the journal
// folder).
bool OpenJournal();
bool JournalIsOpen();

// The places of journals, in the order they are tried. A per-user run (not yet made) keeps its
// journal in the user's own application data folder: JournalFolder is where that is decided.
enum : int { JournalWindowsFolder = 0, JournalOwnFolder = 1, JournalPlaces = 2 };

// The folder of place `place` into `folder` (PathCapacity), without a trailing backslash;
// false when the system has none or it does not fit. Creates nothing.
bool JournalFolder(int place, char* folder);

// The journal's path in place `place` for the product of g_state (or of the uninstall name
// `name`); false when it does not fit.
bool JournalPath(int place, char* path, const char* name = nullptr);

// Makes the journal folder (JournalOwnFolder) when it is missing, with ProtectedDescriptor's
// security. True when the folder is there and owned by the system (OwnedBySystem).
bool PrepareJournalFolder(const char* folder);

// The descriptor of the journal folder: owner Administrators, full control for SYSTEM and
// Administrators only, inherited by what is created below, no entries inherited from above
// (SE_DACL_PROTECTED).
struct ProtectedDescriptor {
    SECURITY_DESCRIPTOR descriptor;
    struct Entry {
        ACE_HEADER header;
        ACCESS_MASK mask;
        BYTE sid[16];  // room for a SID of two sub-authorities
    };
    struct {
        ACL header;
        Entry entries[2];
    } acl;
};
bool MakeProtectedDescriptor(ProtectedDescriptor* out);

// True when `path` (a journal or its folder) is owned by Administrators, SYSTEM or the owner of
// the Windows folder itself (TrustedInstaller on current Windows): only a privileged program can
// have made it. The owner is asked through g_hooks.getNamedSecurityInfo. Windows 95, which has
// no owners, trusts the place alone.
bool OwnedBySystem(const char* path);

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
bool NoteModuleRegistered(const char* path, bool module64 = false);
bool NoteCommit();

// CreateDirectoryPath (win/directories.h) with each folder it creates recorded first; how many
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
