#include "install/product_scope.h"

#include <shlobj.h>

#include <cstring>
#include <initializer_list>

#include "format/font_name.h"
#include "format/registry_entries.h"
#include "format/uninstall_log.h"
#include "install/destination.h"
#include "install/fonts.h"
#include "install/install_data_loader.h"
#include "install/install_scope.h"
#include "install/protected_folders.h"
#include "install/registry_entries.h"
#include "install/shortcuts.h"
#include "win/directories.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// What a path outside the installation folder is named for.
enum NamedWhat : uint8_t {
    NamedFile = 0x01,    // a file of the list, in the folder of its kind
    NamedShared = 0x02,  // ... with a SharedDLLs use count
    NamedFont = 0x04,    // ... a font, with its Fonts value
    NamedLink = 0x08,    // a desktop or program-group shortcut
    NamedIni = 0x10,     // an INI file of the directory INI entry or of the INI entries
};

enum : int { MaxScopeFolders = 2, MaxScopeSources = 2 };

struct Scope {
    bool ready;
    ScopeSource sources[MaxScopeSources];
    int sourceCount;
    // The installation folders: canonical, no trailing backslash; each with its macros.
    char installDirs[MaxScopeFolders][PathCapacity];
    FolderMacros macros[MaxScopeFolders];
    int folderCount;
    char windows[PathCapacity];
    char programFiles[PathCapacity];
    char system[PathCapacity];
    char uninstallKey[UninstallKeyPathSize];  // "" when the product has none
    // The paths outside the installation folder that the install data names: {u8 NamedWhat,
    // canonical path, NUL} one after the other, `namedSize` bytes (AllocBuffer).
    uint8_t* named;
    uint32_t namedSize;
};

Scope scope;

// `text` with its folder macros expanded for installation folder `folder` (NUL-terminated).
bool Expand(const LogText& text, int folder, char* out, uint32_t size) {
    uint32_t n = ExpandMacros(text.text, text.length, scope.macros[folder], out, size);
    if (n >= size) return false;
    out[n] = 0;
    return true;
}

// The INI file that `name` stands for: a name without a folder lies in the Windows folder (the
// profile functions' rule); a full name must already be canonical.
bool IniFilePath(const char* name, char* path) {
    if (!std::strchr(name, '\\') && !std::strchr(name, '/') && !std::strchr(name, ':'))
        return SetPath(path, scope.windows) && AppendPathPart(path, name);
    return SetPath(path, name) && IsCanonical(path);
}

// True for the INI files that Windows and other programs share: a product names entries in them,
// never the file.
bool SharedIniFile(const char* path) {
    char shared[PathCapacity];
    for (const char* name : {"win.ini", "system.ini"})
        if (SetPath(shared, scope.windows) && AppendPathPart(shared, name) && SamePath(path, shared)) return true;
    return false;
}

// Collects the named paths: measures with `out` null, then fills up to `capacity`.
struct Collector {
    uint8_t* out;
    uint32_t size, capacity;
};

void Add(Collector* c, uint8_t what, const char* path) {
    // A name that the system would read otherwise ("..", trailing dots) names nothing.
    if (!path[0] || !IsCanonical(path)) return;
    const uint32_t n = static_cast<uint32_t>(std::strlen(path)) + 1;
    if (c->out) {
        if (c->capacity - c->size < n + 1) return;
        c->out[c->size] = what;
        std::memcpy(c->out + c->size + 1, path, n);
    }
    c->size += n + 1;
}

void AddLink(Collector* c, const char* folder, const char* name) {
    char link[PathCapacity];
    if (LinkPath(link, folder, name)) Add(c, NamedLink, link);
}

void CollectNamed(Collector* c, const ScopeSource& s) {
    char path[PathCapacity], desktop[3][PathCapacity];
    // The shell may give the desktop as the user's folder and as the shell's desktop; a
    // machine-wide installation's shortcuts lie on the all-users desktop, or, made by an earlier
    // build, on the installing user's own.
    ShellFolder(CSIDL_DESKTOP, desktop[0]);
    ShellFolder(CSIDL_DESKTOPDIRECTORY, desktop[1]);
    ShellFolder(ScopeShellFolder(CSIDL_DESKTOPDIRECTORY), desktop[2]);
    // ResolveDestination works in destinationPath, which its other callers own, and puts the
    // files of the product of g_state's option bits: here those of the source's.
    char* destination = g_state.destinationPath;
    char saved[PathCapacity];
    SetPath(saved, destination);
    const uint32_t options = g_state.optionFlags;
    g_state.optionFlags = (options & ~uint32_t{OptionX64}) | (s.optionFlags & OptionX64);
    const FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        const uint8_t kind = EntryByte(entry, EntryDestinationKindOffset);
        if (EntryByte(entry, EntryInstallModeOffset) != InstallExternal &&
            (kind == KindWindowsDir || kind == KindSharedFile || kind == KindFontsDir) &&
            ResolveDestination(entry) != DestinationTooLong) {
            uint8_t what = NamedFile;
            if (EntryByte(entry, EntrySharedCountOffset) == 1) what |= NamedShared;
            if (kind == KindFontsDir) what |= NamedFont;
            Add(c, what, destination);
        }
        const char* name = EntryString(entry, StringDesktopShortcutName);
        for (const char* folder : desktop)
            if (name[0] && folder[0]) AddLink(c, folder, name);
        const char* group = EntryString(entry, StringGroupName);
        name = EntryString(entry, StringShortcutName);
        if (group[0] && name[0] && GroupFolderPath(group, path)) AddLink(c, path, name);
        if (group[0] && name[0] && !g_state.perUser && GroupFolderPath(group, path, true)) AddLink(c, path, name);
    }
    SetPath(destination, saved);
    g_state.optionFlags = options;

    if ((s.optionFlags & OptionDirIni) && s.dirIniFile && IniFilePath(s.dirIniFile, path) && !SharedIniFile(path))
        Add(c, NamedIni, path);
    EntryCursor cursor;
    IniEntry e;
    char file[PathCapacity];
    for (int folder = 0; s.iniEntries && folder < scope.folderCount; ++folder) {
        BeginIniEntries(s.iniEntries, s.iniEntriesLength, false, &cursor);
        while (NextIniEntry(&cursor, &e))
            if (Expand(e.file, folder, file, sizeof file) && IniFilePath(file, path) && !SharedIniFile(path))
                Add(c, NamedIni, path);
    }
}

// Calls `match` with each named path that has one of the `what` bits and with `given` until it
// returns true.
bool AnyNamed(uint8_t what, bool (*match)(const char* named, const char* given), const char* given) {
    for (uint32_t at = 0; at < scope.namedSize;) {
        const uint8_t bits = scope.named[at];
        const char* path = reinterpret_cast<const char*>(scope.named + at + 1);
        at += static_cast<uint32_t>(std::strlen(path)) + 2;
        if ((bits & what) && match(path, given)) return true;
    }
    return false;
}

// True when `path` is a temporary or backup name (.$$A to .$$Z, .$$0 to .$$9) of `of`.
bool IsSiblingOf(const char* path, const char* of) {
    const int n = lstrlenA(path);
    if (n < 4 || std::strncmp(path + n - 4, ".$$", 3) != 0) return false;
    const char last = path[n - 1];
    if (!((last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z') || (last >= '0' && last <= '9'))) return false;
    char sibling[PathCapacity];
    return SiblingName(sibling, of, path + n - 4) && SamePath(sibling, path);
}

// True when `folder` lies above `path` and no folder from `path`'s own up to `folder` is one of
// the system or the shell: the folders an installation may have created on its way to `path`.
bool CreatedOnTheWay(const char* path, const char* folder) {
    if (!IsInside(path, folder) || SamePath(path, folder)) return false;
    char walk[PathCapacity];
    if (!SetPath(walk, path)) return false;
    for (;;) {
        char* cut = std::strrchr(walk, '\\');
        if (!cut) return false;
        *cut = 0;
        if (!walk[0] || IsProtectedFolder(walk)) return false;
        if (SamePath(walk, folder)) return true;
    }
}

// The root index of `root` as the install data numbers it; -1 for another key.
int RootIndex(HKEY root) {
    for (uint32_t i = 0; i < 4; ++i)
        if (RegistryRoot(i) == root) return static_cast<int>(i);
    return -1;
}

// True when `key` is `ancestor` or lies below it.
bool KeyInside(const char* key, const char* ancestor) {
    const int n = lstrlenA(ancestor);
    return n && lstrlenA(key) >= n && SameText(key, ancestor, n) && (key[n] == 0 || key[n] == '\\');
}

// True when a level above `key` is one that Windows and other programs share (KeyMayBeDeleted
// refuses it), such as "Software\Microsoft" or HKCR's "CLSID".
bool BelowSharedKey(int index, const char* key) {
    const uint32_t minimumLevels = index == RootClassesRoot ? 1 : 2;
    uint32_t levels = 1;
    for (uint32_t i = 0; key[i]; ++i) {
        if (key[i] != '\\') continue;
        if (levels >= minimumLevels && !KeyMayBeDeleted(static_cast<uint8_t>(index), key, i)) return true;
        ++levels;
    }
    return false;
}

// What a walk over the product's registry values asks about, and the test of each value of that
// root: its key, value name ("" the default) and entry flags.
struct ValueQuery {
    HKEY root;
    const char* key;
    const char* name;
    bool shared;  // the key is, or lies below, one that other programs share: only what is named counts
};
using ValueMatch = bool (*)(const ValueQuery& query, const char* key, const char* name, uint8_t flags);

// The product's registry values: calls `match` with the key and value name of the directory
// value and of each registry entry in the root of `query`, and the entry's flags, until it
// returns true.
bool AnySourceValue(const ScopeSource& s, const ValueQuery& query, ValueMatch match) {
    char key[MaxRegistryKeyText + 1], name[MaxRegistryNameText + 1];
    int root;
    if ((s.optionFlags & OptionDirRegistry) && s.dirRegKey && std::strlen(s.dirRegKey) < sizeof key &&
        lstrcpynA(key, s.dirRegKey, sizeof key) && (root = ScopedRoot(s.dirRegRoot, key, sizeof key)) >= 0 &&
        RegistryRoot(static_cast<uint32_t>(root)) == query.root &&
        match(query, key, s.dirRegValue ? s.dirRegValue : "", uint8_t{0}))
        return true;
    EntryCursor cursor;
    RegistryEntry e;
    for (int folder = 0; s.registryEntries && folder < scope.folderCount; ++folder) {
        BeginRegistryEntries(s.registryEntries, s.registryEntriesLength, false, &cursor);
        while (NextRegistryEntry(&cursor, &e)) {
            if (Expand(e.key, folder, key, sizeof key) && CopyLogText(e.name, name, sizeof name) &&
                (root = ScopedRoot(e.root, key, sizeof key)) >= 0 &&
                RegistryRoot(static_cast<uint32_t>(root)) == query.root && match(query, key, name, e.flags))
                return true;
        }
    }
    return false;
}

bool AnyProductValue(const ValueQuery& query, ValueMatch match) {
    for (int i = 0; i < scope.sourceCount; ++i)
        if (AnySourceValue(scope.sources[i], query, match)) return true;
    return false;
}

// A whole key that the product may delete: one it created on the way to one of its values, and
// never one that KeyMayBeDeleted refuses. Below a key that other programs share (the Run key,
// App Paths, CLSID) only the key of a value whose default value the product writes, or that it
// deletes whole (EntryDeleteKey): any other key there may hold other programs' values.
bool MayDeleteKey(HKEY root, const char* key) {
    const int index = RootIndex(root);
    if (index < 0 || !KeyMayBeDeleted(static_cast<uint8_t>(index), key, static_cast<uint32_t>(std::strlen(key))))
        return false;
    const ValueQuery query = {root, key, nullptr, BelowSharedKey(index, key)};
    return AnyProductValue(query, [](const ValueQuery& q, const char* k, const char* name, uint8_t flags) {
        if (!KeyInside(k, q.key)) return false;
        return !q.shared || (SamePath(k, q.key) && (!name[0] || (flags & EntryDeleteKey)));
    });
}

bool SameKey(const char* a, const char* b) { return SamePath(a, b); }

// Takes `folder` as installation folder number folderCount: as an installation may take it, and
// already in its canonical form (a folder of the system or the shell is no product's).
bool TakeFolder(const char* folder) {
    char given[PathCapacity];
    char* taken = scope.installDirs[scope.folderCount];
    if (scope.folderCount == MaxScopeFolders || !SetPath(given, folder)) return false;
    RemoveBackslash(given);
    if (!CheckInstallFolder(given, taken) || lstrcmpA(given, taken) != 0) return false;
    scope.macros[scope.folderCount++] = FolderMacros{taken, scope.programFiles, scope.system, scope.windows, nullptr, nullptr};
    return true;
}

// The named paths of the source with the folders taken.
bool CollectScope() {
    FreeBuffer(&scope.named);
    scope.namedSize = 0;
    Collector c = {nullptr, 0, 0};
    for (int i = 0; i < scope.sourceCount; ++i) CollectNamed(&c, scope.sources[i]);
    if (!c.size) return true;
    if (!AllocBuffer(c.size, &scope.named)) return false;
    c = Collector{scope.named, 0, c.size};
    for (int i = 0; i < scope.sourceCount; ++i) CollectNamed(&c, scope.sources[i]);
    scope.namedSize = c.size;
    return true;
}

}  // namespace

void EndProductScope() {
    FreeBuffer(&scope.named);
    scope.namedSize = 0;
    scope.ready = false;
}

bool BeginProductScopeOf(const ScopeSource& source, const char* installDir) {
    EndProductScope();
    scope.sources[0] = source;
    scope.sourceCount = 1;
    scope.folderCount = 0;
    if (!WindowsFolder(scope.windows)) return false;
    RemoveBackslash(scope.windows);
    FolderOfMacro(0, scope.programFiles);
    FolderOfMacro(2, scope.system);
    for (char* p : {scope.programFiles, scope.system})
        if (std::strlen(p) > 3) RemoveBackslash(p);
    if (!TakeFolder(installDir)) return false;
    const char* name = source.uninstallName;
    if (!name || !MakeUninstallKeyPath(name, scope.uninstallKey, sizeof scope.uninstallKey)) scope.uninstallKey[0] = 0;
    scope.ready = CollectScope();
    return scope.ready;
}

bool BeginProductScope(const char* installDir) {
    const InstallState& s = g_state;
    const ScopeSource source = {s.fileList,   s.fileCount,      s.registryEntries, s.registryEntriesLength,
                                s.iniEntries, s.iniEntriesLength, s.optionFlags,   s.dirRegRoot,
                                s.dirRegKey,  s.dirRegValue,    s.dirIniFile,      s.dirIniSection,
                                s.dirIniKey,  s.uninstallName};
    return BeginProductScopeOf(source, installDir);
}

bool AddProductScopeSource(const ScopeSource& source) {
    if (!scope.ready || scope.sourceCount == MaxScopeSources) return false;
    scope.sources[scope.sourceCount++] = source;
    scope.ready = CollectScope();
    return scope.ready;
}

bool AddEarlierFolderToScope(const char* folder) {
    if (!scope.ready || !TakeFolder(folder)) return false;
    scope.ready = CollectScope();
    return scope.ready;
}

bool ScopeAllowsFile(const char* path) {
    if (!scope.ready || !IsCanonical(path)) return false;
    for (int i = 0; i < scope.folderCount; ++i)
        if (IsInside(path, scope.installDirs[i]) && !SamePath(path, scope.installDirs[i])) return true;
    // An INI file left blank goes to a backup too, when an upgrade removes the earlier installation.
    return AnyNamed(
        NamedFile | NamedLink | NamedIni,
        [](const char* named, const char* file) { return SamePath(file, named) || IsSiblingOf(file, named); }, path);
}

bool ScopeAllowsFolder(const char* path) {
    char folder[PathCapacity];
    if (!scope.ready || !IsCanonical(path) || !SetPath(folder, path)) return false;
    RemoveBackslash(folder);
    for (int i = 0; i < scope.folderCount; ++i)
        if (IsInside(folder, scope.installDirs[i]) || CreatedOnTheWay(scope.installDirs[i], folder)) return true;
    return AnyNamed(NamedFile | NamedLink | NamedIni, CreatedOnTheWay, folder);
}

bool ScopeAllowsRegistry(HKEY root, const char* key, const char* name, bool wholeKey) {
    if (!scope.ready || !key || !SoundKeyPath(key, static_cast<uint32_t>(std::strlen(key)))) return false;
    if (root == ScopeRoot() && scope.uninstallKey[0] && KeyInside(key, scope.uninstallKey)) return true;
    if (wholeKey) return MayDeleteKey(root, key);
    const char* value = name ? name : "";
    if (root == HKEY_LOCAL_MACHINE && SameKey(key, SharedDllsKeyPath))
        return AnyNamed(
            NamedShared,
            [](const char* named, const char* count) {
                // A 64-bit product names its counts as 64-bit programs name the files.
                char spelled[PathCapacity];
                return SamePath(count, named) || (SpellFor64BitReaders(named, spelled) && SamePath(count, spelled));
            },
            value);
    if (root == ScopeRoot() && SameKey(key, FontsKeyPath())) {
        return AnyNamed(
            NamedFont,
            [](const char* named, const char* font) {
                char valueName[FontValueNameSize];
                return FontValueName(named, valueName) && SamePath(font, valueName);
            },
            value);
    }
    // Any value of a key that the product writes into is its own (an earlier version may have
    // written others there, which its log carries over), except in a key that Windows and other
    // programs share (the Run key, App Paths): there only the values the product names.
    const int index = RootIndex(root);
    const bool ownKey = index >= 0 && KeyMayBeDeleted(static_cast<uint8_t>(index), key, static_cast<uint32_t>(std::strlen(key))) &&
                        !BelowSharedKey(index, key);
    const ValueQuery query = {root, key, value, !ownKey};
    return AnyProductValue(query, [](const ValueQuery& q, const char* k, const char* n, uint8_t) {
        return SameKey(k, q.key) && (!q.shared || SamePath(n, q.name));
    });
}

bool ScopeAllowsIni(const char* file, const char* section, const char* key) {
    char path[PathCapacity], other[PathCapacity];
    if (!scope.ready || !file || !IniFilePath(file, path)) return false;
    // Any entry of an INI file that the product writes into is its own (an earlier version may
    // have written others there), except in the files that Windows and other programs share:
    // there only the sections and entries the product names, and never the file.
    const bool shared = SharedIniFile(path);
    auto fits = [&](const char* f, const char* sec, const char* k) {
        if (!IniFilePath(f, other) || !SamePath(path, other)) return false;
        return !shared || (section && SamePath(section, sec) && (!key || SamePath(key, k)));
    };
    EntryCursor cursor;
    IniEntry e;
    char f[PathCapacity], sec[MaxIniText + 1], k[MaxIniText + 1];
    for (int i = 0; i < scope.sourceCount; ++i) {
        const ScopeSource& s = scope.sources[i];
        if ((s.optionFlags & OptionDirIni) && s.dirIniFile && s.dirIniSection && s.dirIniKey &&
            fits(s.dirIniFile, s.dirIniSection, s.dirIniKey))
            return true;
        for (int folder = 0; s.iniEntries && folder < scope.folderCount; ++folder) {
            BeginIniEntries(s.iniEntries, s.iniEntriesLength, false, &cursor);
            while (NextIniEntry(&cursor, &e))
                if (Expand(e.file, folder, f, sizeof f) && Expand(e.section, folder, sec, sizeof sec) &&
                    Expand(e.key, folder, k, sizeof k) && fits(f, sec, k))
                    return true;
        }
    }
    return false;
}

}  // namespace varnel
