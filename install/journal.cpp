#include "install/journal.h"

#include <shlobj.h>

#include <cstdint>
#include <cstring>

#include "format/install_data.h"
#include "format/journal.h"
#include "install/protected_folders.h"
#include "install/run_log.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/wow64.h"

namespace varnel {

namespace {

HANDLE journal = INVALID_HANDLE_VALUE;
char journalPath[PathCapacity];

// Encoding room for the largest record: three texts and the data at their limits.
enum : uint32_t { RecordCapacity = JournalRecordHeaderSize + 4 + 3 * (2 + JournalMaxText) + 1 + 4 + 4 + JournalMaxData };
uint8_t recordBuffer[RecordCapacity];

JournalText Text(const char* text) {
    return JournalText{text, text ? static_cast<uint32_t>(std::strlen(text)) : 0};
}

// A 64-bit product's records are flagged: its registry records when they are of the 64-bit
// view, every other one with its paths spelled as a 64-bit program names them (win/wow64.h).
bool Append(const JournalRecord& given) {
    if (journal == INVALID_HANDLE_VALUE) return true;
    JournalRecord record = given;
    char spelled[2][PathCapacity];
    if (g_state.optionFlags & OptionX64) {
        const bool registry = record.tag == JournalRegistryValue || record.tag == JournalRegistryKey;
        if (!registry || RegistryView()) record.flags |= JournalRecord64;
        for (int i = 0; i < 2 && !registry; ++i)
            if (record.text[i].length && record.text[i].length < PathCapacity &&
                SpellFor64BitReaders(record.text[i].text, spelled[i]))
                record.text[i] = Text(spelled[i]);
    }
    const uint32_t size = EncodeJournalRecord(record, recordBuffer, RecordCapacity);
    DWORD written = 0;
    if (size && WriteFile(journal, recordBuffer, size, &written, nullptr) && written == size) return true;
    g_state.installError = ErrorWriteFailed;
    SetErrorFileName(journalPath);
    return false;
}

bool NotePath(uint16_t tag, const char* first, const char* second = nullptr, uint32_t type = 0, uint8_t flag = 0) {
    JournalRecord r = {};
    r.tag = tag;
    r.text[0] = Text(first);
    r.text[1] = Text(second);
    r.type = type;
    r.flag = flag;
    return Append(r);
}

uint32_t RootNumber(HKEY root) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)); }

// The name of the journal folder below the common application data folder.
const char OwnFolderName[] = "Varnel";

// The well-known SIDs the journal's owner is compared with, laid out as the system lays out a SID.
struct WellKnownSid {
    BYTE revision, count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD sub[2];
};
const WellKnownSid SystemSid = {SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID, 0}};
const WellKnownSid AdministratorsSid = {SID_REVISION, 2, {SECURITY_NT_AUTHORITY},
                                        {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

PSID Sid(const WellKnownSid& sid) { return const_cast<WellKnownSid*>(&sid); }

// The owner of `path` into `owner` (SECURITY_MAX_SID_SIZE bytes); false when it cannot be had.
bool OwnerOf(const char* path, uint8_t* owner) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (g_hooks.getNamedSecurityInfo(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                                     &descriptor) != ERROR_SUCCESS)
        return false;
    const bool got = sid && IsValidSid(sid) && CopySid(SECURITY_MAX_SID_SIZE, owner, sid);
    LocalFree(descriptor);
    return got;
}

}  // namespace

bool JournalFolder(int place, char* folder) {
    if (place == JournalWindowsFolder) {
        if (!WindowsFolder(folder)) return false;
        RemoveBackslash(folder);
        return true;
    }
    const int csidl = place == JournalOwnFolder ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA;
    return (place == JournalOwnFolder || place == JournalUserFolder) && ShellFolder(csidl, folder) &&
           AppendPathPart(folder, OwnFolderName);
}

bool JournalPlaceOfRun(int place, bool recovery) {
    const InstallState& s = g_state;
    const bool userPlace = place == JournalUserFolder;
    if (!IsWindowsNT() || g_hooks.runsElevated()) return !userPlace;
    if (recovery) return !userPlace || s.installScope != ScopeMachine;
    return userPlace == (s.perUser != 0);
}

bool JournalPlaceTrusted(int place, const char* path) {
    if (OwnedBySystem(path)) return true;
    if (place != JournalUserFolder) return false;
    // The user's own folder: made by this user (or by the system for the user).
    uint8_t owner[SECURITY_MAX_SID_SIZE];
    HANDLE token = nullptr;
    union {
        TOKEN_USER user;
        uint8_t bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    bool same = false;
    if (OwnerOf(path, owner) && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        same = GetTokenInformation(token, TokenUser, &info, sizeof info, &size) && EqualSid(owner, info.user.User.Sid);
        CloseHandle(token);
    }
    return same;
}

bool JournalPath(int place, char* path, const char* name) {
    char file[JournalNameSize];
    JournalFileName(name ? name : g_state.uninstallName, file);
    return JournalFolder(place, path) && AppendPathPart(path, file);
}

// The entries are laid out here rather than added with AddAccessAllowedAceEx, and the protection
// bit set in the descriptor's control word rather than with SetSecurityDescriptorControl: both
// functions came with Windows 2000, and a delay-loaded import that is missing ends the program.
bool MakeProtectedDescriptor(ProtectedDescriptor* out) {
    std::memset(&out->acl, 0, sizeof out->acl);
    const WellKnownSid* sids[2] = {&SystemSid, &AdministratorsSid};
    for (int i = 0; i < 2; ++i) {
        ProtectedDescriptor::Entry& e = out->acl.entries[i];
        e.header.AceType = ACCESS_ALLOWED_ACE_TYPE;
        e.header.AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        e.header.AceSize = sizeof e;
        e.mask = FILE_ALL_ACCESS;
        std::memcpy(e.sid, sids[i], 8 + 4 * sids[i]->count);
    }
    out->acl.header.AclRevision = ACL_REVISION;
    out->acl.header.AclSize = sizeof out->acl;
    out->acl.header.AceCount = 2;
    if (!InitializeSecurityDescriptor(&out->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&out->descriptor, Sid(AdministratorsSid), FALSE) ||
        !SetSecurityDescriptorDacl(&out->descriptor, TRUE, reinterpret_cast<PACL>(&out->acl), FALSE))
        return false;
    out->descriptor.Control |= SE_DACL_PROTECTED;
    return true;
}

bool OwnedBySystem(const char* path) {
    if (!IsWindowsNT()) return true;
    uint8_t owner[SECURITY_MAX_SID_SIZE], windowsOwner[SECURITY_MAX_SID_SIZE];
    char windows[PathCapacity];
    if (!OwnerOf(path, owner)) return false;
    if (EqualSid(owner, Sid(SystemSid)) || EqualSid(owner, Sid(AdministratorsSid))) return true;
    // Whoever owns the Windows folder owns the system already.
    return JournalFolder(JournalWindowsFolder, windows) && OwnerOf(windows, windowsOwner) && EqualSid(owner, windowsOwner);
}

bool PrepareJournalFolder(const char* folder, int place) {
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES && place == JournalUserFolder) {
        CreateDirectoryA(folder, nullptr);
    } else if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
        ProtectedDescriptor protect;
        if (!MakeProtectedDescriptor(&protect)) return false;
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &protect.descriptor, FALSE};
        CreateDirectoryA(folder, &attributes);
    }
    // A folder that someone else made first is not used: its owner decides who may write in it.
    const DWORD a = GetFileAttributesA(folder);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && JournalPlaceTrusted(place, folder);
}

bool OpenJournal() {
    InstallState& s = g_state;
    if (journal != INVALID_HANDLE_VALUE) return true;
    char folder[PathCapacity] = {}, installDir[PathCapacity];
    SetPath(installDir, s.installDir);
    RemoveBackslash(installDir);
    // An upgrade into another folder removes the earlier installation under this journal.
    const char* earlier = lstrcmpiA(installDir, s.installedDir) != 0 ? s.installedDir : "";
    const uint32_t headerSize =
        EncodeJournalHeader(Text(s.uninstallName), Text(installDir), Text(earlier), recordBuffer, RecordCapacity,
                            ProcessTextIsUtf8() ? JournalVersion : JournalCodePageVersion);
    for (int place = 0; headerSize && place < JournalPlaces; ++place) {
        if (!JournalPlaceOfRun(place, false) || !JournalFolder(place, folder) || !JournalPath(place, journalPath)) continue;
        if (place != JournalWindowsFolder && !PrepareJournalFolder(folder, place)) continue;
        // Not shared: a second setup of the same product cannot take over a run in progress.
        journal = CreateFileA(journalPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (journal == INVALID_HANDLE_VALUE) continue;
        DWORD written = 0;
        if (WriteFile(journal, recordBuffer, headerSize, &written, nullptr) && written == headerSize) return true;
        CloseJournal(true);
    }
    s.installError = ErrorCreateFailed;
    SetErrorFileName(folder);
    return false;
}

bool JournalIsOpen() { return journal != INVALID_HANDLE_VALUE; }

HANDLE JournalHandle() { return journal; }

void CloseJournal(bool remove) {
    if (journal == INVALID_HANDLE_VALUE) return;
    CloseHandle(journal);
    journal = INVALID_HANDLE_VALUE;
    if (remove) DeleteFileA(journalPath);
}

bool NoteTempFile(const char* path) { return NotePath(JournalTempFile, path); }
bool NoteTempNotCreated(const char* path) { return NotePath(JournalTempNotCreated, path); }
bool NoteFileCreated(const char* path) { return NotePath(JournalFileCreated, path); }
bool NoteFileRenamed(const char* temp, const char* destination) {
    return NotePath(JournalFileRenamed, destination, temp);
}
bool NoteFileReplaced(const char* path, const char* backup, DWORD attributes) {
    return NotePath(JournalFileReplaced, path, backup, attributes);
}
bool NoteFontAdded(const char* path) { return NotePath(JournalFontAdded, path); }
bool NoteModuleRegistered(const char* path, bool module64) {
    JournalRecord r = {};
    r.tag = JournalModuleRegistered;
    r.flags = module64 ? JournalModule64 : 0;
    r.text[0] = Text(path);
    return Append(r);
}
bool NoteCommit() { return NotePath(JournalCommit, nullptr); }

bool NoteRestartMove(const char* destination, const char* source, bool wininit) {
    return NotePath(JournalRestartMove, destination, source, 0, wininit ? 1 : 0);
}

bool NoteFolderCreated(const char* path) { return NotePath(JournalDirectoryCreated, path); }

bool JournaledCreateDirectoryPath(const char* path, int* created) {
    const int n = CreateDirectoryPath(path, NoteFolderCreated);
    if (created) *created = n > 0 ? n : 0;
    return n >= 0;
}

LONG JournaledCreateKey(HKEY root, const char* path, HKEY* key) {
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS | RegistryView(), key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (journal != INVALID_HANDLE_VALUE) {
        // The first level that cannot be opened is the one this run creates.
        char prefix[JournalMaxText + 1];
        lstrcpynA(prefix, path, sizeof prefix);
        for (char* p = prefix;; ++p) {
            if (*p != '\\' && *p) continue;
            const char end = *p;
            *p = 0;
            HKEY probe;
            if (RegOpenKeyExA(root, prefix, 0, KEY_READ | RegistryView(), &probe) != ERROR_SUCCESS) {
                JournalRecord r = {};
                r.tag = JournalRegistryKey;
                r.root = RootNumber(root);
                r.text[0] = Text(prefix);
                if (!Append(r)) return ERROR_WRITE_FAULT;
                break;
            }
            RegCloseKey(probe);
            if (!end) break;
            *p = end;
        }
    }
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | RegistryView(), nullptr, key,
                           nullptr);
}

namespace {

// Records the earlier type and data of value `name` of the open `key` (or that it is absent).
LONG NoteValue(HKEY root, const char* path, const char* name, HKEY key) {
    if (journal != INVALID_HANDLE_VALUE) {
        JournalRecord r = {};
        r.tag = JournalRegistryValue;
        r.root = RootNumber(root);
        r.text[0] = Text(path);
        r.text[1] = Text(name);
        DWORD oldType = 0, oldSize = 0;
        uint8_t* old = nullptr;
        if (RegQueryValueExA(key, name, nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS) {
            // Earlier data too large to keep cannot be given back: the value is not overwritten.
            if (oldSize > JournalMaxData || (oldSize && !AllocBuffer(oldSize, &old)) ||
                (oldSize && RegQueryValueExA(key, name, nullptr, &oldType, old, &oldSize) != ERROR_SUCCESS)) {
                FreeBuffer(&old);
                return ERROR_MORE_DATA;
            }
            r.flag = 1;
            r.type = oldType;
            r.data = old;
            r.dataLength = oldSize;
        }
        const bool noted = Append(r);
        FreeBuffer(&old);
        if (!noted) return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LONG JournaledSetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    LONG result = JournaledCreateKey(root, path, &key);
    if (result != ERROR_SUCCESS) return result;
    result = NoteValue(root, path, name, key);
    if (result == ERROR_SUCCESS) result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    LogRegistryValue(false, root, path, name, result);
    return result;
}

LONG JournaledDeleteValue(HKEY root, const char* path, const char* name) {
    HKEY key;
    LONG result = RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | RegistryView(), &key);
    if (result != ERROR_SUCCESS) return result;
    result = NoteValue(root, path, name, key);
    if (result == ERROR_SUCCESS) result = RegDeleteValueA(key, name);
    RegCloseKey(key);
    LogRegistryValue(true, root, path, name, result);
    return result;
}

static bool IsAscii(const char* text) {
    for (; text && *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

bool JournaledWriteIni(const char* file, const char* section, const char* key, const char* text) {
    if (journal != INVALID_HANDLE_VALUE) {
        char full[PathCapacity];
        if (std::strchr(file, '\\') || std::strchr(file, '/') || std::strchr(file, ':')) {
            if (!SetPath(full, file)) return false;
        } else if (!WindowsFolder(full, file)) {
            return false;
        }
        if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
            if (!NoteFileCreated(full)) return false;
            // In a UTF-8 process an ANSI file would hold UTF-8, which programs of another code
            // page misread: a file made for texts beyond ASCII is UTF-16 with its byte-order
            // mark, which the profile calls of every Windows since NT read and keep.
            if (ProcessTextIsUtf8() && !(IsAscii(section) && IsAscii(key) && IsAscii(text))) {
                HANDLE made = FileCreate(full);
                if (made == INVALID_HANDLE_VALUE) return false;
                const bool marked = FileWrite(made, "\xFF\xFE", 2) == FileOk;
                FileClose(made);
                if (!marked) return false;
            }
        }
        char probe[4];
        JournalRecord r = {};
        r.tag = JournalIniEntry;
        r.text[0] = Text(full);
        r.text[1] = Text(section);
        // A section without entries: its removal is recorded as an entry with an empty key.
        if (GetPrivateProfileSectionA(section, probe, sizeof probe, full) == 0 && !Append(r)) return false;
        char* old = nullptr;
        if (!AllocBuffer(JournalMaxData, &old)) return false;
        static const char absent[] = "\x01";
        const DWORD n = GetPrivateProfileStringA(section, key, absent, old, JournalMaxData, full);
        r.text[2] = Text(key);
        r.flag = std::strcmp(old, absent) != 0;
        if (r.flag) {
            r.data = reinterpret_cast<const uint8_t*>(old);
            r.dataLength = static_cast<uint32_t>(std::strlen(old));
        }
        // An earlier text that may have been cut could not be given back: it is not overwritten.
        const bool noted = n < JournalMaxData - 2 && Append(r);
        FreeBuffer(&old);
        if (!noted) return false;
    }
    const bool written = WritePrivateProfileStringA(section, key, text, file) != FALSE;
    LogIniEntry(file, section, key, text, written);
    // Windows 95 caches INI files; this makes it write the file to disk now.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
    return written;
}

}  // namespace varnel
