#include "install/uninstall_log.h"

#include <shlobj.h>

#include <cstring>
#include <initializer_list>

#include "format/byte_order.h"
#include "format/registry_entries.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/destination.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/place_file.h"
#include "install/protected_folders.h"
#include "install/removal.h"
#include "install/shortcuts.h"
#include "install/uninstall_log_reader.h"
#include "install/uninstall_paths.h"
#include "install/upgrade.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

int WriteLogString(HANDLE log, const char* text) {
    const size_t length = std::strlen(text);
    uint8_t head[2];
    WriteU16(head, static_cast<uint16_t>(length));  // every logged text is a path: far below 64 KB
    int result = FileWrite(log, head, sizeof head);
    if (length) result = FileWrite(log, text, static_cast<uint32_t>(length));
    return result;
}

namespace {
void TakeEarlierFile(const char* path);
}  // namespace

int WriteFileLogEntry(HANDLE log, uint8_t flags) {
    InstallState& s = g_state;
    TakeEarlierFile(s.destinationPath);
    char name[PathCapacity];
    const bool split = SplitLogPath(s.destinationPath, s.installDir, s.tempPath, PathCapacity, name, sizeof name);
    // A 64-bit product's paths are written as 64-bit programs name them (win/wow64.h).
    if (split && (s.optionFlags & OptionX64)) flags |= Path64Flag;
    if (split && !SpellForOthers(s.tempPath, s.tempPath)) s.tempPath[0] = 0;
    if (split) {
        WriteLogString(log, s.tempPath);
        WriteLogString(log, name);
        FileWrite(log, &flags, 1);
    }
    s.tempPath[0] = 0;  // for the installation, an empty tempPath means "no temporary file"
    return split ? 1 : 0;
}

uint8_t LogFlagsOf(const FileEntry* entry) {
    static const uint8_t kindFlags[] = {0, WindowsKindFlag, SharedKindFlag, FontFlag};  // by destination kind
    static_assert(KindWindowsDir == 1 && KindSharedFile == 2 && KindFontsDir == 3, "kind numbers");
    const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
    uint8_t flags = kind < sizeof kindFlags ? kindFlags[kind] : 0;
    if (flags && EntryByte(entry, EntrySharedCountOffset) == 1) flags |= SharedCountFlag;
    if (EntryByte(entry, EntryPostActionOffset) == PostSelfRegister)
        flags |= SelfRegisterFlag | (EntryByte(entry, EntryFlagsOffset) & EntryMachine64 ? Module64Flag : 0);
    uint8_t earlierFlags;
    // A file this product created stays its own when a reinstallation finds it in place.
    if (EntryStatus(entry) == StatusCreated ||
        ((flags & (SharedCountFlag | WindowsKindFlag | SharedKindFlag)) && EarlierLogFlags(g_state.destinationPath, &earlierFlags) &&
         (earlierFlags & CreatedFlag)))
        flags |= CreatedFlag;
    return flags;
}

uint32_t BeginLogRecord(HANDLE log) {
    const uint32_t start = FileTell(log);
    uint8_t placeholder[RecordHeaderSize + 4] = {};
    FileWrite(log, placeholder, sizeof placeholder);
    return start;
}

void EndLogRecord(HANDLE log, uint32_t start, uint16_t tag, uint32_t count, uint16_t reserved) {
    const uint32_t end = FileTell(log);
    uint8_t head[RecordHeaderSize + 4];
    EncodeRecordHeader(head, tag, end - start - RecordHeaderSize);
    WriteU16(head + 2, reserved);
    WriteU32(head + RecordHeaderSize, count);
    FileSeekSet(log, start);
    FileWrite(log, head, sizeof head);
    FileSeekSet(log, end);
}

// `written` (0 or 1) entries of file-list record `index` logged: their component noted.
static int NoteLogged(int written, uint32_t index) {
    if (written) NoteLoggedComponent(FileComponent(index));
    return written;
}

void WriteFileListRecord(HANDLE log) {
    InstallState& s = g_state;
    // The header goes over the slot, the 8 bytes the program ended with.
    const uint32_t size = FileSeekEnd(log, 0);
    if (size < RecordHeaderSize) return;  // not an uninstall program: no slot to write over
    FileSeekSet(log, size - RecordHeaderSize);
    const uint32_t start = BeginLogRecord(log);
    AddBackslash(s.installDir);

    uint32_t count = 0;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        const int resolved = ResolveDestination(entry);
        const uint16_t status = EntryStatus(entry);
        // A shared file kept as it was (a newer one was there) still had its use counted: it is
        // logged too, so that the uninstall gives the use back; not created, it is never deleted.
        const uint8_t flags = resolved == DestinationTooLong ? 0 : LogFlagsOf(entry);
        const bool kept = status == StatusNone && (flags & SharedCountFlag) && FileChosen(i);
        if (resolved != DestinationTooLong && (status == StatusReplaced || status == StatusCreated || kept) &&
            EntryByte(entry, EntryInstallModeOffset) == InstallLogged) {
            count += NoteLogged(WriteFileLogEntry(log, flags), i);
        }
        if (DesktopShortcutWanted(entry, i) && DesktopLinkPath(s.destinationPath, EntryString(entry, StringDesktopShortcutName))) {
            count += NoteLogged(WriteFileLogEntry(log, 0), i);
        }
    }
    // An upgrade in place: what the earlier version logged and this one does not carry stays
    // for the uninstall to remove.
    count += WriteEarlierEntries(log, false);
    // The engine holds its texts in the process's code page, and so writes them.
    EndLogRecord(log, start, FileListTag, count, ProcessTextIsUtf8() ? 0 : LogCodePageTexts);
}

void WriteUninstallKeyRecord(HANDLE log, const char* keyPath) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(keyPath));
    uint8_t head[RecordHeaderSize + 4];
    EncodeRecordHeader(head, UninstallKeyTag, length + 6);
    WriteU32(head + RecordHeaderSize, g_state.perUser ? UserUninstallKeyRoot : UninstallKeyRoot);
    FileWrite(log, head, sizeof head);
    WriteLogString(log, keyPath);
}

// An uninstall program is the engine plus small blocks, its log a few records; anything near
// this size is neither.
enum : uint32_t { MaxUninstallProgramSize = 64u << 20 };

// The first `size` bytes of `file` in a new buffer (AllocBuffer); null when they cannot be read.
static uint8_t* ReadStart(HANDLE file, uint32_t size) {
    uint8_t* bytes = nullptr;
    if (file == INVALID_HANDLE_VALUE || !size || size > MaxUninstallProgramSize || !AllocBuffer(size, &bytes) ||
        FileSeekSet(file, 0) != 0 || FileReadExact(file, bytes, size) != FileOk)
        FreeBuffer(&bytes);
    return bytes;
}

HANDLE CreateLogFile(char* path) {
    InstallState& s = g_state;
    // The log begins with the program's own chain as the setup carries it: its
    // UninstallDataRecord and the slot, which the records then take the place of.
    HANDLE program = FileOpen(s.uninstallLogPath, OpenRead);
    const uint32_t size = program == INVALID_HANDLE_VALUE ? 0 : FileLength(program);
    uint8_t* bytes = ReadStart(program, size);
    if (program != INVALID_HANDLE_VALUE) FileClose(program);
    InstallDataInfo info;
    uint32_t chainOffset = 0, length = 0;
    UninstallChain chain;
    FormatError error;
    if (bytes && ReadProgramChain(bytes, size, &info, &chainOffset, &chain, &error) && !chain.logWritten)
        length = RecordHeaderSize + LogStringSize(chain.programName.length) + RecordHeaderSize;
    HANDLE log = INVALID_HANDLE_VALUE;
    // A log that an earlier installation left there goes to a backup until the commit.
    if (length && UninstallLogPath(s.uninstallLogPath, path, PathCapacity) && MoveToBackup(path) == 0 &&
        NoteFileCreated(path)) {
        log = FileCreateNew(path);
        const bool written = log != INVALID_HANDLE_VALUE && FileWrite(log, bytes + chainOffset, length) == FileOk;
        if (log != INVALID_HANDLE_VALUE) FileClose(log);
        log = written ? FileOpen(path, OpenReadWrite) : INVALID_HANDLE_VALUE;
    }
    FreeBuffer(&bytes);
    return log;
}

bool WriteEndRecord(HANDLE log) {
    // The checksum covers the chain as far as it was written, read back from the file: a log
    // that cannot be read back, or whose records cannot be written, is no log that an uninstall
    // program accepts.
    const uint32_t end = FileTell(log);
    uint8_t* chain = ReadStart(log, end);
    if (!chain) return false;
    uint8_t records[RecordHeaderSize + 4 + RecordHeaderSize];
    EncodeRecordHeader(records, LogChecksumTag, 4);
    WriteU32(records + RecordHeaderSize, LogChecksum(chain, end));
    EncodeRecordHeader(records + RecordHeaderSize + 4, EndTag, 0);
    FreeBuffer(&chain);
    return FileSeekSet(log, end) == end && FileWrite(log, records, sizeof records) == FileOk;
}

// --- The log of an earlier installation of the product ------------------------------------------

namespace {

// A file or shortcut entry of the earlier log: the hash of its full path (PathHash) and where it
// begins in the chain.
struct EarlierKey {
    uint32_t hash, offset;
};

struct EarlierLog {
    bool present;
    UninstallData data;  // LoadUninstallProgram's: the program, its log, the installation folder
    uint32_t registryCount, iniCount;
    // Per entry, 1 = logged again by this installation (MovedMark, LeftOutMark: see there): the
    // file entries, then the shortcut, registry and INI entries (EarlierPart), as the log's
    // EntryComponentRecord counts them.
    uint8_t* taken;
    // Per file entry, then per shortcut entry (as in `taken`), found in one walk of the log: a
    // lookup for each file the installation logs compares numbers, and decodes only the entries
    // of its hash.
    EarlierKey* keys;
};
EarlierLog earlier;

enum EarlierPart { PartFiles, PartShortcuts, PartRegistry, PartIni };

// Where a part's entries begin in `taken`.
uint32_t PartStart(EarlierPart part) {
    const uint32_t counts[] = {earlier.data.chain.fileCount, earlier.data.chain.shortcutCount, earlier.registryCount};
    uint32_t start = 0;
    for (int i = 0; i < part; ++i) start += counts[i];
    return start;
}

const uint8_t* Chain() { return earlier.data.chainBytes; }

// Begins a walk of the earlier log's registry or INI entries (none: an empty walk).
void BeginEarlierSettings(bool ini, EntryCursor* c) {
    const uint32_t offset = ini ? earlier.data.chain.iniEntries : earlier.data.chain.registryEntries;
    const uint32_t length = ini ? earlier.data.chain.iniLength : earlier.data.chain.registryLength;
    if (!earlier.present || !length) {
        std::memset(c, 0, sizeof *c);
        return;
    }
    BeginRegistryEntries(Chain() + offset, length, true, c);  // the same count for both kinds
}

// Takes the log of the uninstall program at `programPath` (beside it, or in it from an earlier
// build) when it is this product's (its uninstall key names the same uninstall name) and lies in
// this installation's folder.
bool TakeEarlierLog(const char* programPath) {
    FormatError error;
    if (!g_state.uninstallName || !LoadUninstallProgram(programPath, &earlier.data, &error)) return false;
    earlier.present = true;
    return LogNamesProduct(earlier.data.chain) && HoldsDirectory(earlier.data.installDir, g_state.installDir);
}

// Begins a walk of the earlier log's file entries, or of its shortcut entries (read as file
// entries: the link name as the name, no flags).
void BeginEarlier(LogCursor* cursor, bool shortcuts) {
    if (shortcuts) BeginLogShortcuts(&earlier.data.chain, cursor);
    else BeginLogFiles(&earlier.data.chain, cursor);
}

bool NextEarlier(LogCursor* cursor, LogFileEntry* entry) {
    return NextLogEntry(Chain(), cursor, entry);
}

// The full path (PathCapacity) of an earlier log's entry, a 64-bit product's as this process
// reaches it; false when it does not fit.
bool EarlierPath(const LogFileEntry& entry, char* logged) {
    char part[PathCapacity];
    if (!CopyLogText(entry.folder, part, sizeof part)) return false;
    // "." and ".\Sub" stand for the earlier installation folder and the folders below it.
    const bool relative = part[0] == '.' && (!part[1] || part[1] == '\\');
    return SetPath(logged, relative ? earlier.data.installDir : part) &&
           (!relative || !part[1] || AppendPathPart(logged, part + 2)) && CopyLogText(entry.name, part, sizeof part) &&
           AppendPathPart(logged, part) && (!(entry.flags & Path64Flag) || SpellForFileCalls(logged, logged));
}

// A hash of `path` that paths equal without regard to case share: ASCII letters folded, and
// every byte above 0x7F (letters of the code page, whose case this cannot fold) taken as one.
uint32_t PathHash(const char* path) {
    uint32_t hash = 0x811C9DC5u;
    for (; *path; ++path) {
        uint8_t b = static_cast<uint8_t>(*path);
        if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        hash = (hash ^ (b < 0x80 ? b : 0x80)) * 0x01000193u;
    }
    return hash;
}

bool IndexEarlierEntries() {
    const UninstallChain& chain = earlier.data.chain;
    if (!AllocBuffer((chain.fileCount + chain.shortcutCount + 1) * sizeof(EarlierKey), &earlier.keys)) return false;
    EarlierKey* key = earlier.keys;
    LogCursor cursor;
    LogFileEntry entry;
    char logged[PathCapacity];
    for (bool shortcuts : {false, true}) {
        BeginEarlier(&cursor, shortcuts);
        for (uint32_t at = cursor.offset; NextEarlier(&cursor, &entry); at = cursor.offset, ++key)
            *key = EarlierKey{EarlierPath(entry, logged) ? PathHash(logged) : 0, at};
    }
    return true;
}

// The index of the earlier log's entry (file or shortcut) for the full `path`, with its flags;
// -1 for none.
int EarlierIndex(const char* path, bool shortcuts, uint8_t* flags) {
    if (!earlier.keys) return -1;
    const EarlierKey* keys = earlier.keys + (shortcuts ? earlier.data.chain.fileCount : 0);
    const uint32_t count = shortcuts ? earlier.data.chain.shortcutCount : earlier.data.chain.fileCount;
    const uint32_t hash = PathHash(path);
    LogCursor cursor;
    LogFileEntry entry;
    char logged[PathCapacity];
    for (uint32_t index = 0; index < count; ++index) {
        if (keys[index].hash != hash) continue;
        BeginEarlier(&cursor, shortcuts);
        cursor.offset = keys[index].offset;
        if (NextEarlier(&cursor, &entry) && EarlierPath(entry, logged) && lstrcmpiA(logged, path) == 0) {
            *flags = entry.flags;
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Marks the earlier entry for `path` as logged again by this installation.
void TakeEarlier(const char* path, bool shortcuts) {
    uint8_t flags;
    int index = EarlierIndex(path, shortcuts, &flags);
    if (index >= 0 && earlier.taken) earlier.taken[PartStart(shortcuts ? PartShortcuts : PartFiles) + index] = 1;
}

void TakeEarlierFile(const char* path) { TakeEarlier(path, false); }

}  // namespace

void ReadEarlierLog() {
    InstallState& s = g_state;
    ReleaseEarlierLog();
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (!(EntryByte(entry, EntryFlagsOffset) & EntryUninstallLogFile)) continue;
        if (ResolveDestination(entry) == DestinationTooLong || !TakeEarlierLog(s.destinationPath)) {
            ReleaseEarlierLog();
            break;
        }
        EntryCursor c;
        BeginEarlierSettings(false, &c);
        earlier.registryCount = c.remaining;
        BeginEarlierSettings(true, &c);
        earlier.iniCount = c.remaining;
        if (!AllocBuffer(PartStart(PartIni) + earlier.iniCount + 1, &earlier.taken) || !IndexEarlierEntries())
            ReleaseEarlierLog();
        break;
    }
    s.destinationPath[0] = 0;
}

bool EarlierLogFlags(const char* path, uint8_t* flags) { return EarlierIndex(path, false, flags) >= 0; }

void NoteLoggedShortcut(const char* linkPath) { TakeEarlier(linkPath, true); }

namespace {

// Where an earlier build made shortcuts in the installing user's own folders. Startup lies below
// Programs, which lies below the Start menu: the deepest is tried first.
const int OwnShortcutFolders[] = {CSIDL_STARTUP, CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_DESKTOPDIRECTORY};

// The user's own shell folder (into `root`, PathCapacity) that `folder` lies in, as a CSIDL; 0
// when it lies in none of them.
int OwnShortcutRoot(const char* folder, char* root) {
    for (int csidl : OwnShortcutFolders)
        if (ShellFolder(csidl, root) && IsInside(folder, root)) return csidl;
    return 0;
}

// The all-users place of `name` in `folder` (into `out`, PathCapacity) when the folder lies in
// the user's own Start menu or desktop; false elsewhere.
bool AllUsersPlaceOf(const char* folder, const char* name, char* out) {
    char root[PathCapacity];
    const int csidl = OwnShortcutRoot(folder, root);
    if (!csidl) return false;
    const char* rest = folder + std::strlen(root);
    return ShellFolder(ScopeShellFolder(csidl), out) && (!*rest || AppendToPath(out, rest)) && AppendPathPart(out, name);
}

bool MovedToAllUsers(const LogFileEntry& e) {
    char folder[PathCapacity], name[PathCapacity], common[PathCapacity];
    if (g_state.perUser || !CopyLogText(e.folder, folder, sizeof folder) || !CopyLogText(e.name, name, sizeof name))
        return false;
    const size_t n = std::strlen(name);
    if (n < 5 || lstrcmpiA(name + n - 4, ".lnk") != 0 || !AllUsersPlaceOf(folder, name, common) ||
        GetFileAttributesA(common) == INVALID_FILE_ATTRIBUTES || !AppendPathPart(folder, name))
        return false;
    return MoveToBackup(folder) == 0;
}

// The mark of an earlier entry whose shortcut moved to the all-users folders (1: logged again),
// and of one of a component that this run leaves out: removed (RemoveLeftOutEntries), not
// carried on.
constexpr uint8_t MovedMark = 2, LeftOutMark = 3;

// The component, in this setup, of the earlier log's entry `index` (counted as `taken`): the one
// of the same name, or NoComponent (also for a component this setup does not have).
uint32_t EarlierComponent(uint32_t index) {
    const UninstallChain& chain = earlier.data.chain;
    uint32_t k = LogEntryComponent(Chain(), &chain, index);
    if (!k) return NoComponent;
    LogCursor c;
    LogText name;
    uint8_t flags;
    BeginLogComponents(&chain, &c);
    while (NextLogComponent(Chain(), &c, &name, &flags) && --k) {}
    char text[MaxComponentName + 1];
    return CopyLogText(name, text, sizeof text) ? static_cast<uint32_t>(FindComponent(text) + 1) : uint32_t{NoComponent};
}

// Whether the earlier entry `index` (not logged again) is carried on: else it is of a component
// left out, marked so, and its component is noted when it is.
bool CarriedOn(uint8_t* taken, uint32_t index) {
    const uint32_t component = EarlierComponent(index);
    if (!EntryChosen(component)) {
        taken[index] = LeftOutMark;
        return false;
    }
    NoteLoggedComponent(component);
    return true;
}

}  // namespace

void RemoveMovedShortcutFolders() {
    if (!earlier.taken) return;
    LogCursor cursor;
    LogFileEntry entry;
    char path[PathCapacity];
    Root root{};
    for (bool shortcuts : {false, true}) {
        const uint8_t* taken = earlier.taken + PartStart(shortcuts ? PartShortcuts : PartFiles);
        BeginEarlier(&cursor, shortcuts);
        for (uint32_t index = 0; NextEarlier(&cursor, &entry); ++index)
            if (taken[index] == MovedMark && EarlierPath(entry, path) && OwnShortcutRoot(path, root.path))
                RemoveFolderOf(path, &root, false);
    }
}

uint32_t WriteEarlierEntries(HANDLE log, bool shortcuts) {
    if (!earlier.taken) return 0;
    uint8_t* taken = earlier.taken + PartStart(shortcuts ? PartShortcuts : PartFiles);
    LogCursor cursor;
    LogFileEntry entry;
    uint32_t written = 0;
    BeginEarlier(&cursor, shortcuts);
    const uint32_t start = PartStart(shortcuts ? PartShortcuts : PartFiles);
    // An entry goes on as the earlier log holds it: its bytes are the entry's encoding.
    for (uint32_t index = 0, at = cursor.offset; NextEarlier(&cursor, &entry); ++index, at = cursor.offset) {
        if (taken[index]) continue;
        if (MovedToAllUsers(entry)) {
            taken[index] = MovedMark;
            continue;
        }
        if (!CarriedOn(earlier.taken, start + index)) continue;
        FileWrite(log, Chain() + at, cursor.offset - at);
        ++written;
    }
    return written;
}

namespace {

bool SameLogText(const LogText& logged, const char* text) {
    char copy[MaxIniText + 1];
    return CopyLogText(logged, copy, sizeof copy) && lstrcmpiA(copy, text) == 0;
}

// Finds the earlier entry that `same` accepts, marks it logged again and gives it in `e`.
template <typename Entry, typename Same>
bool TakeEarlierSetting(bool ini, bool (*next)(EntryCursor*, Entry*), Entry* e, Same same) {
    if (!earlier.taken) return false;
    uint8_t* taken = earlier.taken + PartStart(ini ? PartIni : PartRegistry);
    EntryCursor c;
    BeginEarlierSettings(ini, &c);
    for (uint32_t index = 0; next(&c, e); ++index) {
        if (!same(*e)) continue;
        taken[index] = 1;
        return true;
    }
    return false;
}

}  // namespace

bool TakeEarlierRegistryEntry(uint8_t root, const char* key, const char* name, RegistryEntry* entry) {
    return TakeEarlierSetting(false, NextRegistryEntry, entry, [&](const RegistryEntry& e) {
        return e.root == root && SameLogText(e.key, key) && SameLogText(e.name, name);
    });
}

bool TakeEarlierIniEntry(const char* file, const char* section, const char* key, IniEntry* entry) {
    return TakeEarlierSetting(true, NextIniEntry, entry, [&](const IniEntry& e) {
        return SameLogText(e.file, file) && SameLogText(e.section, section) && SameLogText(e.key, key);
    });
}

bool HasEarlierSettings(bool ini) { return earlier.taken && (ini ? earlier.iniCount : earlier.registryCount); }

uint32_t WriteEarlierSettings(HANDLE log, bool ini) {
    if (!earlier.taken) return 0;
    EntryCursor c;
    RegistryEntry registry;
    IniEntry iniEntry;
    uint32_t written = 0;
    const uint32_t start = PartStart(ini ? PartIni : PartRegistry);
    BeginEarlierSettings(ini, &c);
    // An entry goes on as the earlier log holds it, with what was there before the product.
    for (uint32_t index = 0, at = c.pos; ini ? NextIniEntry(&c, &iniEntry) : NextRegistryEntry(&c, &registry);
         ++index, at = c.pos) {
        if (earlier.taken[start + index] || !CarriedOn(earlier.taken, start + index)) continue;
        FileWrite(log, c.bytes + at, c.pos - at);
        ++written;
    }
    return written;
}

// --- Components ------------------------------------------------------------------------------------

namespace {

// The component of each entry logged so far (AllocBuffer), in the log's order.
struct LoggedComponents {
    uint8_t* bytes;
    uint32_t count, capacity;
    bool lost;  // a note could not be kept
} logged;

bool leftOut;  // RemoveLeftOutEntries removed entries

}  // namespace

void NoteLoggedComponent(uint32_t component) {
    LoggedComponents& l = logged;
    if (!ComponentCount() || l.lost) return;
    if (l.count == l.capacity) {
        uint8_t* grown = nullptr;
        const uint32_t capacity = l.capacity ? 2 * l.capacity : 1024;
        if (!AllocBuffer(capacity, &grown)) {
            l.lost = true;
            return;
        }
        if (l.bytes) std::memcpy(grown, l.bytes, l.count);
        FreeBuffer(&l.bytes);
        l.bytes = grown;
        l.capacity = capacity;
    }
    static_assert(MaxComponents < 255, "an entry's component is logged in one byte");
    l.bytes[l.count++] = static_cast<uint8_t>(component);
}

void WriteComponentRecords(HANDLE log) {
    LoggedComponents& l = logged;
    if (ComponentCount() && !l.lost && log != INVALID_HANDLE_VALUE) {
        uint32_t start = BeginLogRecord(log);
        for (uint32_t i = 0; i < ComponentCount(); ++i) {
            const uint8_t flags = ComponentChosen(i) ? LoggedComponentChosen : 0;
            FileWrite(log, &flags, 1);
            WriteLogString(log, ComponentAt(i)->name);
        }
        EndLogRecord(log, start, ComponentTag, ComponentCount());
        start = BeginLogRecord(log);
        FileWrite(log, l.bytes, l.count);
        EndLogRecord(log, start, EntryComponentTag, l.count);
    }
    FreeBuffer(&l.bytes);
    l = LoggedComponents{};
}

void RemoveLeftOutEntries() {
    if (!earlier.taken) return;
    const uint32_t entries = PartStart(PartIni) + earlier.iniCount;
    uint8_t* only = nullptr;
    if (!AllocBuffer(entries + 1, &only)) return;
    for (uint32_t i = 0; i < entries; ++i) {
        only[i] = earlier.taken[i] == LeftOutMark;
        leftOut = leftOut || only[i];
    }
    if (leftOut) {
        UninstallOptions options = {true, nullptr, &JournaledRemoval, only};
        UninstallOutcome outcome;
        RemoveInstallation(&earlier.data, &options, &outcome);
    }
    FreeBuffer(&only);
}

void RemoveLeftOutFolders() {
    if (leftOut && earlier.present) RemoveEmptyFoldersOf(&earlier.data);
    leftOut = false;
}

// --- Folders made above the installation folder ---------------------------------------------------

namespace {

// The folders that this run made above the installation folder, deepest first: the levels of
// createdDir above itself, when createdDir is the installation folder.
uint32_t MadeFolders(char (*folders)[PathCapacity], uint32_t capacity) {
    InstallState& s = g_state;
    char dir[PathCapacity];
    if (!s.createdDir[0] || s.createdLevels < 2 || !SetPath(dir, s.installDir)) return 0;
    RemoveBackslash(dir);
    if (!SamePath(dir, s.createdDir)) return 0;
    uint32_t count = 0;
    for (int level = 1; level < s.createdLevels && count < capacity; ++level) {
        char* cut = std::strrchr(dir, '\\');
        if (!cut) break;
        *cut = 0;
        if (std::strlen(dir) < 3) break;  // a drive root is never made
        SetPath(folders[count++], dir);
    }
    return count;
}

}  // namespace

void WriteCreatedFolderRecord(HANDLE log) {
    if (log == INVALID_HANDLE_VALUE) return;
    enum : uint32_t { MaxFolders = 8 };  // more levels than any product makes
    // This run's folders and those of the earlier log, each once; all hold the installation
    // folder, so the longer path is the deeper folder.
    char folders[MaxFolders][PathCapacity];
    uint32_t count = MadeFolders(folders, MaxFolders);
    LogCursor cursor;
    LogText text;
    if (earlier.present) {
        BeginLogFolders(&earlier.data.chain, &cursor);
        while (count < MaxFolders && NextLogFolder(Chain(), &cursor, &text)) {
            if (!CopyLogText(text, folders[count], PathCapacity)) continue;
            bool known = false;
            for (uint32_t i = 0; i < count && !known; ++i) known = SamePath(folders[i], folders[count]);
            if (!known) ++count;
        }
    }
    if (!count) return;
    const uint32_t start = BeginLogRecord(log);
    bool written[MaxFolders] = {};
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t deepest = 0;
        size_t length = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (written[i] || std::strlen(folders[i]) < length) continue;
            deepest = i;
            length = std::strlen(folders[i]);
        }
        written[deepest] = true;
        WriteLogString(log, folders[deepest]);
    }
    EndLogRecord(log, start, CreatedFolderTag, count);
}

void WriteChoicesRecord(HANDLE log) {
    uint8_t record[RecordHeaderSize + 1];
    EncodeRecordHeader(record, ChoicesTag, 1);
    record[RecordHeaderSize] = (g_state.desktopChecked ? DesktopChoice : 0) | (g_state.perUser ? UserScopeChoice : 0);
    FileWrite(log, record, sizeof record);
}

void ReleaseEarlierLog() {
    if (earlier.present) ReleaseUninstallData(&earlier.data);
    FreeBuffer(&earlier.taken);
    FreeBuffer(&earlier.keys);
    std::memset(&earlier, 0, sizeof earlier);
}

}  // namespace varnel
