// The rules every name of a setup obeys: the relative names of the file list, shortcut names,
// program groups and the names of the uninstall log. The builder refuses a project that breaks
// them, the engine a setup, `varnel extract` an entry and the uninstaller a log entry, all by
// these functions, so that what one accepts the others accept too. Portable: no Win32 calls.
//
// A relative name is backslash-separated parts below a base folder. It is refused when it is
// empty, names a drive or begins with a backslash, holds an empty, "." or ".." part, a character
// Windows does not allow in names (control characters, < > : " / | ? *), a part ending in a dot
// or space (Windows drops them, so the name would mean another file), or a part that is a
// reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with the superscript
// digits one, two and three, CONIN$, CONOUT$, CLOCK$; with any extension, the stem's trailing
// spaces ignored).
//
// Names are UTF-8 and their lengths are counted in UTF-16 units (TextUnits, format/utf8.h); in a
// name that is not UTF-8 (an uninstall log of an engine before install-data version 10) the
// superscript digits are the single bytes of Windows-1252.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : size_t {
    // Windows paths hold 259 UTF-16 units: a name of at most 158 units still fits below a folder
    // of 100 and its backslash.
    MaxRelativeNameLength = 158,
    MaxJoinedPathLength = 259,
};

enum NameFault {
    NameSound = 0,
    NameEmpty,
    NameTooLong,
    NameDrive,
    NameLeadingBackslash,
    NameEmptyPart,
    NameDotPart,
    NameBadCharacter,
    NameTrailingDotOrSpace,
    NameDevice,
    NameHasFolder,  // a single name (shortcut, log entry) holding a backslash
};

// Checks one part (a file or folder name without backslash) of `length` bytes.
NameFault CheckNamePart(const char* part, size_t length);

// Checks a relative name (NUL-terminated) including the length limit.
NameFault CheckRelativeName(const char* name);

// A single name, such as a shortcut's: one sound part (no backslash), at most
// MaxRelativeNameLength units.
NameFault CheckSingleName(const char* name);

// The group text of a program-group shortcut: empty (no shortcut), "#Start Menu#" or
// "#Startup#" in any case, or a relative name below the Start menu's Programs.
NameFault CheckGroupName(const char* group);

// Whether `part` (length bytes) is a reserved device name by the rule above.
bool IsDeviceName(const char* part, size_t length);

// Whether folder + "\" + name (or folder + name when the folder ends in a backslash) stays
// within MaxJoinedPathLength units.
bool JoinedPathFits(const char* folder, const char* name);

// Checks string `index` of record `record` of a file list (format/file_entry.h; the record at
// offset `at` of the block) by its rule: string 0 by CheckRelativeName, the shortcut names
// (strings 1 and 4, when given) by CheckSingleName and the group (string 2) by CheckGroupName;
// the other strings are no names. On failure `why` names the record, the string and the fault.
bool CheckEntryName(int index, const char* name, uint32_t record, uint32_t at, char* why, size_t whySize);

// An English sentence for a fault, to follow a quoted name ("... is empty").
const char* NameFaultText(NameFault fault);

}  // namespace varnel
