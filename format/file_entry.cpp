/*
 * Gives access to the records of the file list, which lie one after another in a single block and
 * differ in length. A record is a fixed part, then optional version and file time blocks chosen by
 * its flags, then its strings. ValidateFileList has to accept the block first: the accessors
 * follow the sizes, flags and terminators in it without checks of their own. The setters change
 * the loaded block in place.
 */
#include "format/file_entry.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/install_data.h"
#include "format/names.h"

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

// Checks count records in sequence and stops at the first fault. Bytes left after the last record
// are not looked at.
bool ValidateFileList(const uint8_t* block, size_t size, uint32_t count, uint8_t setupMethod, char* why, size_t whySize) {
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Here pos never exceeds size, because a record longer than the rest is refused below; the
        // subtraction cannot wrap. The fixed part must be present before its size and flags are
        // read.
        if (size - pos < EntryFixedSize)
            return VARNEL_WHY(201, why, whySize, pos, "file list: record %u at offset %zu is cut off (%zu bytes left)",
                              i, pos, size - pos);
        const uint8_t* r = block + pos;
        uint32_t recordSize = ReadU32(r);
        uint32_t stringsAt = EntryStringsOffset(r[EntryFlagsOffset]);
        // The smallest record has all its strings empty, which takes one NUL for each.
        if (recordSize < stringsAt + EntryStringCount || recordSize > size - pos)
            return VARNEL_WHY(202, why, whySize, pos, "file list: record %u at offset %zu has a bad size %u", i, pos,
                              recordSize);
        const uint8_t method = r[EntryMethodOffset], filter = r[EntryFilterOffset];
        // A record is either stored or packed with the one method of the setup; other methods
        // cannot be mixed in.
        if (method != CompressionStored && method != setupMethod)
            return VARNEL_WHY(203, why, whySize, pos,
                              "file list: record %u at offset %zu is packed with a method that the setup does not use",
                              i, pos);
        // The x86 filter is accepted only on packed records; a stored one has to name no filter.
        if (filter != FilterNone && (filter != FilterX86 || method == CompressionStored))
            return VARNEL_WHY(204, why, whySize, pos, "file list: record %u at offset %zu names an unknown filter", i,
                              pos);
        // Stored data has the same length packed and unpacked. Records in the InstallExternal mode
        // are exempt from this.
        if (method == CompressionStored && ReadU32(r + EntryPackedSizeOffset) != ReadU32(r + EntryFileSizeOffset) &&
            r[EntryInstallModeOffset] != InstallExternal)
            return VARNEL_WHY(205, why, whySize, pos,
                              "file list: record %u at offset %zu is stored but its packed size differs from its size",
                              i, pos);
        // Every string must end inside the record, so that EntryString never leaves it, and each
        // name must follow its rule.
        uint32_t at = stringsAt;
        for (int s = 0; s < EntryStringCount; ++s) {
            const char* text = reinterpret_cast<const char*>(r + at);
            const void* nul = std::memchr(text, 0, recordSize - at);
            if (!nul)
                return VARNEL_WHY(206, why, whySize, pos,
                                  "file list: record %u at offset %zu: string %d is not terminated", i, pos, s);
            if (!CheckEntryName(s, text, i, static_cast<uint32_t>(pos), why, whySize)) return false;
            // Moves to the byte after the NUL: a string "ab" at 60 has its NUL at 62, and the next
            // string starts at 63.
            at = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - r) + 1;
            // Only the last string may end exactly at the record's end; an earlier one doing so
            // leaves no byte for the next.
            if (s + 1 < EntryStringCount && at >= recordSize)
                return VARNEL_WHY(207, why, whySize, pos, "file list: record %u at offset %zu holds only %d strings", i,
                                  pos, s + 1);
        }
        pos += recordSize;
    }
    return true;
}

}  // namespace varnel
