#include "format/file_entry.h"

#include <cstdlib>
#include <cstring>

#include "format/byte_reader.h"
#include "format/install_data.h"
#include "format/names.h"
#include "format/uninstall_log.h"

namespace varnel {

uint32_t EntryRecordSize(const FileEntry* e) { return ReadU32(e->bytes + EntryRecordSizeOffset); }

// Moves by the size stored in the record. A size of 0 would never advance, which the minimum size
// in ValidateFileList rules out. The caller counts the records, as nothing here marks the last
// one.
FileEntry* NextEntry(FileEntry* entry) {
    return reinterpret_cast<FileEntry*>(reinterpret_cast<uint8_t*>(entry) + EntryRecordSize(entry));
}

const FileEntry* NextEntry(const FileEntry* entry) {
    return reinterpret_cast<const FileEntry*>(reinterpret_cast<const uint8_t*>(entry) +
                                              EntryRecordSize(entry));
}

uint32_t EntryStringsOffset(uint8_t flags) {
    uint32_t offset = EntryFixedSize;
    // Either flag brings in the whole version block, and both together still add it once.
    if (flags & (EntryCheckVersion | EntryCheckLanguage)) offset += EntryVersionBlockSize;
    if (flags & EntryHasFileTimes) offset += EntryFileTimeBlockSize;
    return offset;
}

// Walks over the strings before the wanted one, so index must be from 0 to EntryStringCount - 1; a
// higher one would run into the next record.
const char* EntryString(const FileEntry* entry, int index) {
    const char* s = reinterpret_cast<const char*>(entry) + EntryStringsOffset(entry->bytes[EntryFlagsOffset]);
    for (int i = 0; i < index; ++i) s += std::strlen(s) + 1;
    return s;
}

uint16_t EntryStatus(const FileEntry* e) { return ReadU16(e->bytes + EntryStatusOffset); }
void SetEntryStatus(FileEntry* e, uint16_t status) { WriteU16(e->bytes + EntryStatusOffset, status); }
uint32_t EntryU32(const FileEntry* e, uint32_t offset) { return ReadU32(e->bytes + offset); }
void SetEntryU32(FileEntry* e, uint32_t offset, uint32_t value) { WriteU32(e->bytes + offset, value); }

const uint8_t* EntryVersionBlock(const FileEntry* e) {
    if (!(e->bytes[EntryFlagsOffset] & (EntryCheckVersion | EntryCheckLanguage))) return nullptr;
    return e->bytes + EntryFixedSize;
}

const uint8_t* EntryFileTimeBlock(const FileEntry* e) {
    uint8_t flags = e->bytes[EntryFlagsOffset];
    if (!(flags & EntryHasFileTimes)) return nullptr;
    // The file times are the last block before the strings, so stepping back from there finds them
    // with or without a version block.
    return reinterpret_cast<const uint8_t*>(e) + EntryStringsOffset(flags) - EntryFileTimeBlockSize;
}

namespace {

// Where a record's file goes, as far as the list tells: its kind and the name within the kind's
// folder (a shared file goes into the system folder by its name alone). External files are not
// placed.
struct Destination {
    uint8_t kind;
    const char* name;
    size_t length;
};

bool DestinationOf(const FileEntry* e, Destination* d) {
    if (EntryByte(e, EntryInstallModeOffset) == InstallExternal) return false;
    d->kind = EntryByte(e, EntryDestinationKindOffset);
    if (d->kind > KindFontsDir) d->kind = KindInstallDir;
    d->name = EntryString(e, StringRelativeName);
    if (d->kind == KindSharedFile)
        if (const char* slash = std::strrchr(d->name, '\\')) d->name = slash + 1;
    d->length = std::strlen(d->name);
    return true;
}

// Names compared as Windows compares file names here: letters A-Z without regard to case.
bool SameName(const Destination& a, const Destination& b) {
    if (a.kind != b.kind || a.length != b.length) return false;
    for (size_t i = 0; i < a.length; ++i) {
        char x = a.name[i], y = b.name[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

uint32_t HashOf(const Destination& d) {
    uint32_t h = 2166136261u ^ d.kind;
    for (size_t i = 0; i < d.length; ++i) {
        char c = d.name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}

// The record numbers i and j go only into the texts, which the engine images' readers leave out.
bool SameDestinationFault(const uint8_t* block, const FileEntry* e, [[maybe_unused]] uint32_t i, const FileEntry* o,
                          [[maybe_unused]] uint32_t j, char* why, size_t whySize) {
    const uint32_t pos = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(e) - block);
    if ((EntryByte(e, EntryFlagsOffset) | EntryByte(o, EntryFlagsOffset)) & EntryUninstallLogFile)
        return VARNEL_WHY(209, why, whySize, pos,
                          "file list: record %u at offset %u goes where the uninstall program of record %u goes", i, pos,
                          j);
    return VARNEL_WHY(208, why, whySize, pos, "file list: record %u at offset %u has the destination of record %u", i,
                      pos, j);
}

// No record goes where the uninstall program's log goes (its name with the extension .DAT, in
// its folder): the log would overwrite that file, and the file would stand in for the log.
bool CheckLogDestination(const uint8_t* block, uint32_t count, char* why, size_t whySize) {
    const FileEntry* e = reinterpret_cast<const FileEntry*>(block);
    for (uint32_t i = 0; i < count; ++i, e = NextEntry(e)) {
        Destination program;
        if (!(EntryByte(e, EntryFlagsOffset) & EntryUninstallLogFile) || !DestinationOf(e, &program)) continue;
        char name[MaxJoinedPathLength + 8];
        if (!UninstallLogPath(program.name, name, sizeof name)) continue;
        const Destination log = {program.kind, name, std::strlen(name)};
        const FileEntry* o = reinterpret_cast<const FileEntry*>(block);
        for (uint32_t j = 0; j < count; ++j, o = NextEntry(o)) {
            Destination other;
            if (!DestinationOf(o, &other) || !SameName(log, other)) continue;
            const uint32_t pos = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(o) - block);
            return VARNEL_WHY(210, why, whySize, pos,
                              "file list: record %u at offset %u goes where the log of the uninstall program of "
                              "record %u goes",
                              j, pos, i);
        }
    }
    return true;
}

// No two records of a list (whose records passed their own checks) go to one destination: the
// second would replace the first, and the uninstall program's log would be appended to another
// file's bytes. A hash table of the records seen keeps a list of any length quick to check;
// without memory for it every pair is compared.
bool CheckDestinations(const uint8_t* block, uint32_t count, char* why, size_t whySize) {
    uint32_t slots = 16;
    while (slots < 2 * static_cast<uint64_t>(count) && slots < (1u << 30)) slots *= 2;
    struct Slot {
        uint32_t hash, index;
        const FileEntry* entry;  // null: free
    };
    Slot* table = static_cast<Slot*>(std::calloc(slots, sizeof(Slot)));
    const FileEntry* e = reinterpret_cast<const FileEntry*>(block);
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i, e = NextEntry(e)) {
        Destination d, other;
        if (!DestinationOf(e, &d)) continue;
        if (!table) {
            const FileEntry* o = reinterpret_cast<const FileEntry*>(block);
            for (uint32_t j = 0; ok && j < i; ++j, o = NextEntry(o))
                if (DestinationOf(o, &other) && SameName(d, other)) ok = SameDestinationFault(block, e, i, o, j, why, whySize);
            continue;
        }
        const uint32_t hash = HashOf(d);
        uint32_t at = hash & (slots - 1);
        for (; table[at].entry; at = (at + 1) & (slots - 1)) {
            if (table[at].hash != hash) continue;
            DestinationOf(table[at].entry, &other);
            if (SameName(d, other)) {
                ok = SameDestinationFault(block, e, i, table[at].entry, table[at].index, why, whySize);
                break;
            }
        }
        table[at] = Slot{hash, i, e};
    }
    std::free(table);
    return ok && CheckLogDestination(block, count, why, whySize);
}

}  // namespace

bool ValidateFileList(const uint8_t* block, size_t size, uint32_t count, uint8_t setupMethod, char* why, size_t whySize) {
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < EntryFixedSize)
            return VARNEL_WHY(201, why, whySize, pos, "file list: record %u at offset %zu is cut off (%zu bytes left)",
                              i, pos, size - pos);
        const uint8_t* r = block + pos;
        uint32_t recordSize = ReadU32(r);
        uint32_t stringsAt = EntryStringsOffset(r[EntryFlagsOffset]);
        if (recordSize < stringsAt + EntryStringCount || recordSize > size - pos)
            return VARNEL_WHY(202, why, whySize, pos, "file list: record %u at offset %zu has a bad size %u", i, pos,
                              recordSize);
        const uint8_t method = r[EntryMethodOffset], filter = r[EntryFilterOffset];
        if (method != CompressionStored && method != setupMethod)
            return VARNEL_WHY(203, why, whySize, pos,
                              "file list: record %u at offset %zu is packed with a method that the setup does not use",
                              i, pos);
        if (filter != FilterNone && (filter != FilterX86 || method == CompressionStored))
            return VARNEL_WHY(204, why, whySize, pos, "file list: record %u at offset %zu names an unknown filter", i,
                              pos);
        if (method == CompressionStored && ReadU32(r + EntryPackedSizeOffset) != ReadU32(r + EntryFileSizeOffset) &&
            r[EntryInstallModeOffset] != InstallExternal)
            return VARNEL_WHY(205, why, whySize, pos,
                              "file list: record %u at offset %zu is stored but its packed size differs from its size",
                              i, pos);
        // Every string must end inside the record, so that EntryString never leaves it, and each
        // name must follow its rule.
        ByteReader strings = ReaderOf(r, stringsAt, recordSize);
        for (int s = 0; s < EntryStringCount; ++s) {
            const char* text = strings.NulText();
            if (!text)
                return VARNEL_WHY(206, why, whySize, pos,
                                  "file list: record %u at offset %zu: string %d is not terminated", i, pos, s);
            if (!CheckEntryName(s, text, i, static_cast<uint32_t>(pos), why, whySize)) return false;
            if (s + 1 < EntryStringCount && !strings.Left())
                return VARNEL_WHY(207, why, whySize, pos, "file list: record %u at offset %zu holds only %d strings", i,
                                  pos, s + 1);
        }
        pos += recordSize;
    }
    return CheckDestinations(block, count, why, whySize);
}

bool IsSolidMember(const FileEntry* e) {
    return EntryByte(e, EntryInstallModeOffset) != InstallExternal && !(EntryByte(e, EntryFlagsOffset) & EntryUninstallLogFile);
}

bool SolidStreamSize(const uint8_t* block, uint32_t count, uint8_t setupMethod, uint32_t* size, char* why, size_t whySize) {
    const FileEntry* e = reinterpret_cast<const FileEntry*>(block);
    uint64_t sum = 0;
    bool begun = false, empty = false;
    for (uint32_t i = 0; i < count; ++i, e = NextEntry(e)) {
        const uint32_t packed = EntryU32(e, EntryPackedSizeOffset);
        [[maybe_unused]] const size_t at = reinterpret_cast<const uint8_t*>(e) - block;
        if (EntryByte(e, EntryInstallModeOffset) == InstallExternal) continue;
        if (setupMethod != CompressionLzma || (IsSolidMember(e) && EntryByte(e, EntryMethodOffset) != CompressionLzma))
            return VARNEL_WHY(211, why, whySize, at, "file list: record %u at offset %zu is not packed in the solid stream",
                              i, at);
        if (begun && packed)
            return VARNEL_WHY(212, why, whySize, at,
                              "file list: record %u at offset %zu has packed data after the solid stream began", i, at);
        if (!IsSolidMember(e)) continue;
        if (!begun) empty = packed == 0;
        begun = true;
        sum += EntryU32(e, EntryFileSizeOffset);
    }
    if (sum > 0xFFFFFFFFu || (sum == 0) != (empty || !begun))
        return VARNEL_WHY(213, why, whySize, 0, "file list: the solid stream of %llu bytes does not fit its packed size",
                          static_cast<unsigned long long>(sum));
    *size = static_cast<uint32_t>(sum);
    return true;
}

}  // namespace varnel
