#include "install/registry_entries_removal.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/registry_entries.h"
#include "install/registry_entries.h"
#include "install/registry_removal.h"
#include "install/rollback.h"
#include "install/uninstall_paths.h"
#include "win/file_io.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// Whether value `name` of `key` holds exactly `type` and the `size` bytes at `data`.
bool HoldsWritten(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size) {
    DWORD nowType = 0, nowSize = 0;
    if (RegQueryValueExA(key, name, nullptr, &nowType, nullptr, &nowSize) != ERROR_SUCCESS) return false;
    if (nowType != type || nowSize != size) return false;
    uint8_t* now = nullptr;
    if (!AllocBuffer(size ? size : 1, &now)) return false;
    bool same = RegQueryValueExA(key, name, nullptr, &nowType, now, &nowSize) == ERROR_SUCCESS && nowSize == size &&
                std::memcmp(now, data, size) == 0;
    FreeBuffer(&now);
    return same;
}

void Failed(UninstallOutcome* outcome, const char* what) {
    outcome->failed++;
    NoteProblem(outcome, what);
}

void RemoveRegistryEntryInItsView(const RegistryEntry& e, UninstallOutcome* outcome) {
    char path[MaxRegistryKeyText + 1], name[MaxRegistryNameText + 1];
    if (!CopyLogText(e.key, path, sizeof path) || !CopyLogText(e.name, name, sizeof name)) return;
    const HKEY root = RegistryRoot(e.root);
    const RemovalActions& act = ActiveRemoval();
    const bool wholeKey = e.flags & EntryDeleteKey;
    // Only a value, or a whole key, of the product's own registry entries (its install data).
    if (!UninstallMayTouchRegistry(root, path, wholeKey ? nullptr : name, wholeKey)) {
        outcome->skipped++;
        NoteProblem(outcome, path);
        return;
    }
    if (wholeKey) {
        if (!KeyMayBeDeleted(e.root, e.key.text, e.key.length)) {
            outcome->skipped++;
            NoteProblem(outcome, path);
            return;
        }
        // Under a journal the values go one by one first, each to be given back with its key.
        if (!(act.direct || DeleteValuesBelow(root, path)) || !DeleteKeyTree(root, path)) Failed(outcome, path);
    } else if (e.flags & EntryRemoveAtUninstall) {
        HKEY key;
        if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | RegistryView(), &key) == ERROR_SUCCESS) {
            const bool ours = HoldsWritten(key, name, e.type, e.data, e.size);
            RegCloseKey(key);
            LONG r = ERROR_SUCCESS;
            if (ours)
                r = e.flags & EntryHadValue ? act.setValue(root, path, name, e.previousType, e.previous, e.previousSize)
                                            : act.deleteValue(root, path, name);
            if (r != ERROR_SUCCESS) Failed(outcome, path);
        }
    }
    // After a deleted tree the parents it leaves may be empty too.
    if (wholeKey) {
        char* cut = std::strrchr(path, '\\');
        if (!cut || static_cast<size_t>(cut - path) < e.createdKey.length) return;
        *cut = 0;
    }
    DeleteEmptyKeys(root, path, e.createdKey.length);
}

void RemoveIniEntry(const IniEntry& e, UninstallOutcome* outcome) {
    char file[PathCapacity], section[MaxIniText + 1], key[MaxIniText + 1], value[MaxIniText + 1];
    if (!CopyLogText(e.file, file, sizeof file) || !CopyLogText(e.section, section, sizeof section) ||
        !CopyLogText(e.key, key, sizeof key) || !CopyLogText(e.value, value, sizeof value))
        return;
    // Only an entry of the product's own INI entries (its install data).
    if (!UninstallMayTouchIni(file, section, key)) {
        outcome->skipped++;
        NoteProblem(outcome, file);
        return;
    }
    // One character more than a logged value can have, so that a longer text never matches.
    char now[MaxIniText + 2] = "";
    GetPrivateProfileStringA(section, key, "\x01" "absent" "\x01", now, sizeof now, file);
    if (std::strcmp(now, value) == 0) {
        bool ok;
        const RemovalActions& act = ActiveRemoval();
        if (e.flags & EntryHadValue) {
            char* earlier = nullptr;
            if (!AllocBuffer(static_cast<uint32_t>(e.previous.length) + 1, &earlier)) return;
            CopyLogText(e.previous, earlier, e.previous.length + 1u);
            ok = act.writeIni(file, section, key, earlier);
            FreeBuffer(&earlier);
        } else {
            ok = act.writeIni(file, section, key, nullptr);
        }
        if (!ok) Failed(outcome, file);
    }
    char probe[4];
    if ((e.flags & EntrySectionCreated) && GetPrivateProfileSectionA(section, probe, sizeof probe, file) == 0)
        WritePrivateProfileStringA(section, nullptr, nullptr, file);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);  // write the cached copy out
    char path[PathCapacity];
    if (e.flags & EntryFileCreated) DeleteBlankIniFile(file, path);
}

// An entry is taken back in the registry view it was written in.
void RemoveRegistryEntry(const RegistryEntry& e, UninstallOutcome* outcome) {
    const REGSAM view = g_state.registryView;
    g_state.registryView = (e.flags & EntryView64) ? KEY_WOW64_64KEY : 0;
    RemoveRegistryEntryInItsView(e, outcome);
    g_state.registryView = view;
}

// Calls `remove` for each entry of a log record, last first.
template <typename Entry>
void EachInReverse(const uint8_t* payload, uint32_t length, void (*begin)(const uint8_t*, uint32_t, bool, EntryCursor*),
                   bool (*next)(EntryCursor*, Entry*), void (*remove)(const Entry&, UninstallOutcome*),
                   UninstallOutcome* outcome, const uint8_t* only) {
    EntryCursor c;
    Entry e;
    begin(payload, length, true, &c);
    const uint32_t count = c.remaining;
    uint32_t* offsets = nullptr;
    if (!count || !AllocBuffer(count * 4, &offsets)) return;
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = c.pos;
        if (!next(&c, &e)) break;
    }
    for (uint32_t i = count; i-- > 0;) {
        if (only && !only[i]) continue;
        EntryCursor one = {payload, offsets[i], length, 1, true};
        if (next(&one, &e)) remove(e, outcome);
    }
    FreeBuffer(&offsets);
}

}  // namespace

void RemoveRegistryEntries(const UninstallData* data, UninstallOutcome* outcome, const uint8_t* only) {
    if (!data->chain.registryLength) return;
    EachInReverse<RegistryEntry>(data->chainBytes + data->chain.registryEntries, data->chain.registryLength,
                                 BeginRegistryEntries, NextRegistryEntry, RemoveRegistryEntry, outcome, only);
}

void RemoveIniEntries(const UninstallData* data, UninstallOutcome* outcome, const uint8_t* only) {
    if (!data->chain.iniLength) return;
    EachInReverse<IniEntry>(data->chainBytes + data->chain.iniEntries, data->chain.iniLength, BeginIniEntries,
                            NextIniEntry, RemoveIniEntry, outcome, only);
}

uint32_t LoggedRegistryCount(const UninstallData* data) {
    return data->chain.registryLength ? ReadU32(data->chainBytes + data->chain.registryEntries) : 0;
}

}  // namespace varnel
