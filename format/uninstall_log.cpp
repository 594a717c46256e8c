/*
 * Writes, reads and converts the uninstall log, a chain of tagged records. The Put functions
 * append to one LogWriter whose failure sticks, so a caller can check it once at the end. For
 * reading, LocateUninstallChain finds the chain in the uninstall program, ParseUninstallChain
 * checks its records and notes offsets and counts in an UninstallChain, and the Begin and Next
 * pairs then decode the entries again from the same bytes. Records come in one fixed order, and
 * the checksum covers the bytes ahead of its record. WidenLogChain copies a checked chain and
 * converts its texts.
 */
#include "format/uninstall_log.h"

#include "format/registry_entries.h"

#include <cstring>
#include <initializer_list>

#include "format/byte_reader.h"
#include "format/check_failure.h"
#include "format/components.h"
#include "format/signature.h"
#include "format/utf8.h"

namespace varnel {

const char UninstallKeyPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
static_assert(sizeof UninstallKeyPrefix - 1 == UninstallKeyPrefixLength, "prefix length");

// ---- Encoding ---------------------------------------------------------------------------------

void EncodeRecordHeader(uint8_t* out, uint16_t tag, uint32_t length) {
    // Tag at 0, reserved at 2, payload length at 4: 8 bytes, which the length itself does not
    // count.
    WriteU16(out, tag);
    WriteU16(out + 2, 0);
    WriteU32(out + 4, length);
}

// A null buffer makes the writer only measure: the Put functions advance length and write nothing.
// The capacity still applies, so it must be large enough for the measured log too.
void LogWriterInit(LogWriter* w, uint8_t* buffer, size_t capacity) {
    w->buffer = buffer;
    w->capacity = capacity;
    w->length = 0;
    w->failed = false;
}

// Claims n bytes and returns where they go. Null means that the writer has failed or that it only
// measures; the Put functions skip the write in both cases, and failed tells them apart.
static uint8_t* Reserve(LogWriter* w, size_t n) {
    // Subtracting cannot wrap while length stays within capacity, but length + n could. With
    // capacity 10 and length 8, a request for 3 fails and length stays 8; later requests fail too,
    // so no smaller piece slips in after a gap.
    if (w->failed || w->capacity - w->length < n) {
        w->failed = true;
        return nullptr;
    }
    uint8_t* p = w->buffer ? w->buffer + w->length : nullptr;
    w->length += n;
    return p;
}

void PutU8(LogWriter* w, uint8_t value) {
    if (uint8_t* p = Reserve(w, 1)) *p = value;
}

void PutBytes(LogWriter* w, const void* data, size_t size) {
    if (uint8_t* p = Reserve(w, size)) std::memcpy(p, data, size);
}

void PutU32(LogWriter* w, uint32_t value) {
    if (uint8_t* p = Reserve(w, 4)) WriteU32(p, value);
}

void PutRecordHeader(LogWriter* w, uint16_t tag, uint32_t length) {
    if (uint8_t* p = Reserve(w, RecordHeaderSize)) EncodeRecordHeader(p, tag, length);
}

void PutLogString(LogWriter* w, const char* text, size_t length) {
    if (length > 0xFFFF) {
        w->failed = true;
        return;
    }
    if (uint8_t* p = Reserve(w, LogStringSize(length))) {
        WriteU16(p, static_cast<uint16_t>(length));
        if (length) std::memcpy(p + 2, text, length);
    }
}

void PutLogString(LogWriter* w, const char* text) { PutLogString(w, text, std::strlen(text)); }

static void PutPathText(LogWriter* w, const char* text) {
    size_t length = std::strlen(text);
    // The reader refuses a path text by this same limit, so a log that could not be read back
    // fails while it is written.
    if (!TextFits(text, length, MaxLogPathText))
        w->failed = true;
    else
        PutLogString(w, text, length);
}

// Writes one entry only; the record header and the count are the caller's, and the header's length
// must cover all entries.
void PutFileLogEntry(LogWriter* w, const char* folder, const char* name, uint8_t flags) {
    PutPathText(w, folder);
    PutPathText(w, name);
    PutU8(w, flags);
}

void PutShortcutLogEntry(LogWriter* w, const char* folder, const char* linkName) {
    PutPathText(w, folder);
    PutPathText(w, linkName);
}

void PutUninstallKeyRecord(LogWriter* w, const char* keyPath, uint32_t root) {
    size_t length = std::strlen(keyPath);
    if (length > MaxUninstallKeyPath) {
        w->failed = true;
        return;
    }
    // The payload is the u32 root, the u16 text length and the text: a path of 60 bytes gives 66.
    PutRecordHeader(w, UninstallKeyTag, static_cast<uint32_t>(length + 6));
    PutU32(w, root);
    PutLogString(w, keyPath, length);
}

void PutEndRecord(LogWriter* w) { PutRecordHeader(w, EndTag, 0); }

void PutLogChecksumRecord(LogWriter* w) {
    // Taken before the header goes in, since the reader sums only the bytes ahead of this record.
    // The sum runs from the buffer's start, so the buffer must begin with the log's first record.
    // A measuring writer has nothing to sum; it passes 0 and still counts the record's size.
    uint32_t sum = w->failed || !w->buffer ? 0 : LogChecksum(w->buffer, w->length);
    PutRecordHeader(w, LogChecksumTag, 4);
    PutU32(w, sum);
}

// Bitwise CRC-32, as zlib's crc32 computes it: starting from 0, "123456789" gives 0xCBF43926. The
// inversions at both ends cancel between calls, so passing an earlier result as crc continues that
// sum over the next bytes.
uint32_t LogChecksum(const uint8_t* bytes, size_t length, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only for a set bit.
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool MakeUninstallKeyPath(const char* uninstallName, char* out, size_t outSize) {
    size_t length = std::strlen(uninstallName);
    if (outSize) out[0] = 0;
    // An empty name is refused, as the path would then be the Uninstall key itself. The prefix,
    // the name and a NUL must fit: "App" needs 52 + 3 + 1 = 56 bytes, and with 55 the remaining 3
    // is not above the length 3.
    if (!length || outSize <= UninstallKeyPrefixLength || outSize - UninstallKeyPrefixLength <= length) return false;
    std::memcpy(out, UninstallKeyPrefix, UninstallKeyPrefixLength);
    std::memcpy(out + UninstallKeyPrefixLength, uninstallName, length + 1);
    return true;
}

// ---- The folder rule --------------------------------------------------------------------------

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores case for A to Z only; other bytes, such as those of UTF-8 letters, must match exactly.
// The test of text[i] stops at the end of a NUL-terminated text; for a LogText the caller must
// compare the lengths first.
bool StartsWithAscii(const char* text, const char* prefix, size_t length) {
    for (size_t i = 0; i < length; i++)
        if (!text[i] || LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    return true;
}

static bool CopyPart(const char* from, size_t length, char* out, size_t outSize) {
    if (length >= outSize) return false;
    std::memcpy(out, from, length);
    out[length] = 0;
    return true;
}

// Splits a full path into the folder and name of a log entry. With the directory "C:\App\",
// "C:\App\Sub\a.txt" gives ".\Sub" and "a.txt", "C:\App\a.txt" gives the folder ".", and
// "C:\Apple\a.txt" lies outside and gives "C:\Apple". On failure both results are empty.
bool SplitLogPath(const char* path, const char* installDir, char* folder, size_t folderSize, char* name,
                  size_t nameSize) {
    if (folderSize) folder[0] = 0;
    if (nameSize) name[0] = 0;
    const char* lastSlash = std::strrchr(path, '\\');
    if (!lastSlash || !lastSlash[1]) return false;
    const char* leaf = lastSlash + 1;

    // Only a whole folder of the path counts: the directory, without its trailing backslash, must
    // be followed by one in the path.
    size_t dirLength = std::strlen(installDir);
    if (dirLength && installDir[dirLength - 1] == '\\') dirLength--;
    // Without the test of *installDir, an empty directory would match any path that begins with a
    // backslash, such as a network path. Reading path[dirLength] stays within the text or its NUL,
    // since a match means that path has at least dirLength characters.
    const bool inside = *installDir && StartsWithAscii(path, installDir, dirLength) && path[dirLength] == '\\';

    // Inside, the folder is "." and what follows the directory up to the last backslash (".",
    // ".\Sub\Folder"); outside, the path up to it, of which something must remain: "\x" would
    // name no folder the uninstaller could find again.
    const char* from = path;
    size_t at = 0;
    if (inside) {
        // Starts at the backslash after the directory, which joins the "." at index 0. For a file
        // directly in the directory lastSlash equals from, so nothing is copied and the folder is
        // just ".".
        from = path + dirLength;
        at = 1;
    }
    bool ok = folderSize > at && (inside || lastSlash > path) &&
              CopyPart(from, static_cast<size_t>(lastSlash - from), folder + at, folderSize - at) &&
              CopyPart(leaf, std::strlen(leaf), name, nameSize);
    if (ok && inside) folder[0] = '.';
    if (!ok) {
        if (folderSize) folder[0] = 0;
        if (nameSize) name[0] = 0;
    }
    return ok;
}

// ---- Reading ----------------------------------------------------------------------------------

[[maybe_unused]] static const char* RecordName(uint16_t tag) {
    switch (tag) {
    case UninstallDataTag: return "uninstall data record";
    case FileListTag: return "file list record";
    case GroupShortcutTag: return "group shortcut record";
    case UninstallKeyTag: return "uninstall key record";
    case RegistryLogTag: return "registry log record";
    case IniLogTag: return "INI log record";
    case CreatedFolderTag: return "created folder record";
    case ChoicesTag: return "choices record";
    case ComponentTag: return "component record";
    case EntryComponentTag: return "entry component record";
    case LogChecksumTag: return "log checksum record";
    case EndTag: return "end record";
    case SlotTag: return "log slot";
    default: return "record";
    }
}

namespace {
// Reads inside one record's payload: [pos, end) in chain offsets, with the file offset of the
// chain start for messages. Each read reports its own fault.
struct PayloadReader : ByteReader {
    uint32_t base;
    uint16_t tag;
    FormatError* error;

    bool Read(uint32_t* value, [[maybe_unused]] const char* what) {
        *value = U32();
        return ok || VARNEL_FAIL(701, error, base + pos, "%s: %s is cut off at offset %u", RecordName(tag), what,
                                 base + pos);
    }

    bool Read(uint8_t* value, [[maybe_unused]] const char* what) {
        *value = U8();
        return ok || VARNEL_FAIL(702, error, base + pos, "%s: %s is cut off at offset %u", RecordName(tag), what,
                                 base + pos);
    }

    // The result points into the bytes read and is no copy, so a LogText must not outlive them. It
    // is not NUL-terminated; CopyLogText makes a terminated copy.
    bool Text(LogText* text, uint32_t maxLength, [[maybe_unused]] const char* what) {
        uint32_t at = pos;
        uint32_t length = U16();
        if (!ok)
            return VARNEL_FAIL(703, error, base + at, "%s: length of the %s is cut off at offset %u", RecordName(tag),
                               what, base + at);
        const char* s = reinterpret_cast<const char*>(Take(length));
        if (!s)
            return VARNEL_FAIL(704, error, base + at,
                               "%s: the %s at offset %u (%u bytes) runs past the end of its record", RecordName(tag),
                               what, base + at, length);
        if (!TextFits(s, length, maxLength))
            return VARNEL_FAIL(705, error, base + at, "%s: the %s at offset %u is longer than %u characters",
                               RecordName(tag), what, base + at, maxLength);
        // A NUL inside would end the text early once it is used as a C string, and so name a
        // shorter path than the one checked.
        if (std::memchr(s, 0, length))
            return VARNEL_FAIL(706, error, base + at, "%s: the %s at offset %u holds a NUL byte", RecordName(tag), what,
                               base + at);
        text->text = s;
        text->length = static_cast<uint16_t>(length);
        return true;
    }

    bool Count(uint32_t* count, uint32_t minEntrySize, [[maybe_unused]] const char* what) {
        uint32_t at = pos;
        if (!Read(count, what)) return false;
        // Bounds the count before a loop runs on it; dividing avoids the overflow that a product
        // could have. With 10 bytes left and entries of at least 5, a count of 3 is refused.
        if (*count > Left() / minEntrySize)
            return VARNEL_FAIL(707, error, base + at, "%s: %u entries cannot fit its %u bytes of entries",
                               RecordName(tag), *count, Left());
        return true;
    }

    // The payload must be used up exactly.
    bool Done() {
        if (pos != end)
            return VARNEL_FAIL(708, error, base + pos, "%s: %u unused bytes at offset %u", RecordName(tag), end - pos,
                               base + pos);
        return true;
    }
};

// The records in the order they must come, each at most once; the slot stands where the end
// record would. A record of a later version takes its place in this list.
const uint16_t RecordOrder[] = {UninstallDataTag, FileListTag,       GroupShortcutTag, UninstallKeyTag,
                                RegistryLogTag,   IniLogTag,         CreatedFolderTag, ChoicesTag,
                                ComponentTag,     EntryComponentTag, LogChecksumTag,   EndTag};

// A tag's place in RecordOrder, counted from 1; 0 for an unknown tag.
int Rank(uint16_t tag) {
    if (tag == SlotTag) tag = EndTag;
    for (int i = 0; i < static_cast<int>(sizeof RecordOrder / sizeof RecordOrder[0]); i++)
        if (RecordOrder[i] == tag) return i + 1;
    return 0;
}
// Places in RecordOrder that CheckRecordOrder uses to demand both lists; a record inserted ahead
// of these shifts them.
enum : int { DataRank = 1, FileListRank = 2, ShortcutRank = 3 };
}  // namespace

// The compiler cannot see that a failed read returns false (VARNEL_FAIL's value), and so takes
// the fields that only a successful one sets for possibly unset in the readers below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// One entry of the file list (`files`) or of the group shortcuts, which have no flags byte.
static bool ReadLogEntry(PayloadReader& r, bool files, LogFileEntry* entry) {
    // Positions are noted before each read, so that an error names the start of the faulty field.
    // Empty texts are tested after the whole entry has been read, so an entry that is cut off is
    // reported as cut off.
    uint32_t folderAt = r.pos;
    if (!r.Text(&entry->folder, MaxLogPathText, VARNEL_TEXT(files ? "file folder" : "shortcut folder"))) return false;
    uint32_t nameAt = r.pos;
    if (!r.Text(&entry->name, MaxLogPathText, VARNEL_TEXT(files ? "file name" : "shortcut name"))) return false;
    entry->flags = 0;
    if (!files) {
        if (entry->folder.length == 0 || entry->name.length == 0)
            return VARNEL_FAIL(713, r.error, r.base + folderAt,
                               "group shortcut record: empty folder or name at offset %u", r.base + folderAt);
        return true;
    }
    uint32_t flagsAt = r.pos;
    if (!r.Read(&entry->flags, VARNEL_TEXT("file flags"))) return false;
    if (entry->folder.length == 0)
        return VARNEL_FAIL(709, r.error, r.base + folderAt, "file list record: empty folder at offset %u",
                           r.base + folderAt);
    if (entry->name.length == 0)
        return VARNEL_FAIL(710, r.error, r.base + nameAt, "file list record: empty file name at offset %u",
                           r.base + nameAt);
    if (entry->flags & ~KnownLogFileFlags)
        return VARNEL_FAIL(711, r.error, r.base + flagsAt, "file list record: unknown flags 0x%02X at offset %u",
                           entry->flags, r.base + flagsAt);
    uint8_t kind = entry->flags & LogKindFlags;
    // Nonzero when more than one bit is set: 0x06 & 0x05 is 0x04, while 0x04 & 0x03 is 0. An entry
    // of no kind gives 0 and passes.
    if (kind & (kind - 1))
        return VARNEL_FAIL(712, r.error, r.base + flagsAt, "file list record: flags 0x%02X at offset %u name two kinds",
                           entry->flags, r.base + flagsAt);
    if ((entry->flags & Module64Flag) && !(entry->flags & SelfRegisterFlag))
        return VARNEL_FAIL(741, r.error, r.base + flagsAt,
                           "file list record: flags 0x%02X at offset %u name a 64-bit module that is not registered",
                           entry->flags, r.base + flagsAt);
    return true;
}

// One component of the ComponentRecord: known flags and a name that is a component's.
static bool ReadComponentEntry(PayloadReader& r, LogText* name, uint8_t* flags) {
    const uint32_t at = r.pos;
    if (!r.Read(flags, VARNEL_TEXT("component flags")) || !r.Text(name, MaxComponentName, VARNEL_TEXT("component name")))
        return false;
    if ((*flags & ~KnownLoggedComponentFlags) || !IsComponentName(name->text, name->length))
        return VARNEL_FAIL(743, r.error, r.base + at, "component record: unknown flags or no component name at offset %u",
                           r.base + at);
    return true;
}

// One folder of the CreatedFolderRecord: a full path, never empty.
static bool ReadFolderEntry(PayloadReader& r, LogText* folder) {
    uint32_t at = r.pos;
    if (!r.Text(folder, MaxLogPathText, VARNEL_TEXT("created folder"))) return false;
    if (folder->length == 0)
        return VARNEL_FAIL(740, r.error, r.base + at, "created folder record: empty folder at offset %u", r.base + at);
    return true;
}
#pragma GCC diagnostic pop

// A record's header at offset `at` against the log's rules of order: a known tag (rank), a zero
// reserved field (the caller passes the FileListRecord's LogCodePageTexts as 0), the uninstall data record first, each record after those of lower rank, and
// every record between the data record and the end but the key record present.
static bool CheckRecordOrder(uint16_t tag, uint16_t reserved, int rank, int lastRank, [[maybe_unused]] uint32_t at,
                             FormatError* error) {
    if (!rank) return VARNEL_FAIL(718, error, at, "unknown record tag 0x%04X at offset %u", tag, at);
    if (reserved)
        return VARNEL_FAIL(719, error, at + 2, "%s at offset %u: reserved field is %u", RecordName(tag), at,
                           reserved);
    // lastRank is 0 only before the first record, so this pins the data record to the front; the
    // rank test below keeps it from coming again.
    if (lastRank == 0 && tag != UninstallDataTag)
        return VARNEL_FAIL(720, error, at,
                           "uninstall log must begin with the uninstall data record, not tag 0x%04X (offset %u)",
                           tag, at);
    // Strictly rising ranks also limit a chain to 12 records, the length of RecordOrder.
    if (rank <= lastRank)
        return VARNEL_FAIL(721, error, at, "%s at offset %u is out of order or repeated", RecordName(tag), at);
    if (tag == GroupShortcutTag && lastRank != FileListRank)
        return VARNEL_FAIL(722, error, at,
                           "group shortcut record at offset %u without a file list record before it", at);
    // Both lists must be present even when they are empty. Only a slot may follow the data record
    // directly: its rank is 12 with lastRank 1, and the test for SlotTag lets it through.
    if (rank > ShortcutRank && tag != SlotTag && lastRank < ShortcutRank)
        return VARNEL_FAIL(723, error, at, "%s at offset %u: %s is missing", RecordName(tag), at,
                           lastRank < FileListRank ? "the file list record" : "the group shortcut record");
    // The component records form a pair: this test and the next let neither appear without the
    // other directly beside it.
    if (tag == EntryComponentTag && lastRank != Rank(ComponentTag))
        return VARNEL_FAIL(744, error, at, "entry component record at offset %u without a component record before it", at);
    if (tag != EntryComponentTag && lastRank == Rank(ComponentTag))
        return VARNEL_FAIL(745, error, at, "component record without an entry component record after it (offset %u)", at);
    if (tag == SlotTag && lastRank != DataRank)
        return VARNEL_FAIL(724, error, at, "log slot at offset %u after logged records", at);
    return true;
}

// The payload of the record at offset `at` (its header checked), which `r` spans, into `chain`;
// `ended` is set by the record that ends the log.
static bool ReadRecord(PayloadReader& r, const uint8_t* bytes, [[maybe_unused]] uint32_t at, UninstallChain* chain,
                       bool* ended) {
    FormatError* error = r.error;
    const uint16_t tag = r.tag;
    // Lists are checked entry by entry, but the chain keeps only their start and count; the Next
    // functions decode them again later. Each case must leave r.pos at the payload's end, or Done
    // refuses the record.
    switch (tag) {
    case UninstallDataTag:
        if (!r.Text(&chain->programName, MaxLogPathText, VARNEL_TEXT("uninstall program name"))) return false;
        if (chain->programName.length == 0)
            return VARNEL_FAIL(726, error, at, "uninstall data record at offset %u: empty program name", at);
        break;
    case FileListTag:
    case GroupShortcutTag: {
        const bool files = tag == FileListTag;
        uint32_t* count = files ? &chain->fileCount : &chain->shortcutCount;
        if (!r.Count(count, files ? MinFileLogEntrySize : MinShortcutLogEntrySize,
                     VARNEL_TEXT(files ? "file count" : "shortcut count")))
            return false;
        (files ? chain->fileEntries : chain->shortcutEntries) = r.pos;
        LogFileEntry entry;
        for (uint32_t i = 0; i < *count; i++)
            if (!ReadLogEntry(r, files, &entry)) return false;
        break;
    }
    case UninstallKeyTag:
        if (!r.Read(&chain->uninstallKeyRoot, VARNEL_TEXT("root key"))) return false;
        if (chain->uninstallKeyRoot != UninstallKeyRoot && chain->uninstallKeyRoot != UserUninstallKeyRoot)
            return VARNEL_FAIL(727, error, at + 8,
                               "uninstall key record at offset %u: root key 0x%08X is neither HKEY_LOCAL_MACHINE nor HKEY_CURRENT_USER", at,
                               chain->uninstallKeyRoot);
        // Starting with the prefix is not enough: exactly 52 characters would name the Uninstall
        // key itself, with the entries of all products below it. Testing the length first also
        // keeps the comparison inside the text.
        if (!r.Text(&chain->uninstallKeyPath, MaxUninstallKeyPath, VARNEL_TEXT("key path"))) return false;
        // The uninstaller deletes this key: it must be one product's entry under Uninstall.
        if (chain->uninstallKeyPath.length <= UninstallKeyPrefixLength ||
            !StartsWithAscii(chain->uninstallKeyPath.text, UninstallKeyPrefix, UninstallKeyPrefixLength))
            return VARNEL_FAIL(728, error, at + 12, "uninstall key record at offset %u: key path is not below %s",
                               at, UninstallKeyPrefix);
        chain->hasUninstallKey = 1;
        break;
    case RegistryLogTag:
    case IniLogTag: {
        char why[120] = "";
        bool registry = tag == RegistryLogTag;
        uint32_t length = r.Left();
        if (!(registry ? ValidateRegistryLog : ValidateIniLog)(bytes + r.pos, length, why, sizeof why))
            return VARNEL_FAIL(729, error, at, "%s at offset %u: %s", RecordName(tag), at, why);
        (registry ? chain->registryEntries : chain->iniEntries) = r.pos;
        (registry ? chain->registryLength : chain->iniLength) = length;
        // The validator has been over the payload, but r has not moved; without this jump Done
        // would report all of it as unused.
        r.pos = r.end;
        break;
    }
    case CreatedFolderTag: {
        if (!r.Count(&chain->folderCount, MinFolderLogEntrySize, VARNEL_TEXT("folder count"))) return false;
        chain->folderEntries = r.pos;
        LogText folder;
        for (uint32_t i = 0; i < chain->folderCount; i++)
            if (!ReadFolderEntry(r, &folder)) return false;
        break;
    }
    case ChoicesTag:
        if (!r.Read(&chain->choices, VARNEL_TEXT("choices"))) return false;
        if (chain->choices & ~KnownLogChoices)
            return VARNEL_FAIL(742, error, at + 8, "choices record at offset %u: unknown choices 0x%02X", at,
                               chain->choices);
        chain->hasChoices = 1;
        break;
    case ComponentTag: {
        if (!r.Count(&chain->componentCount, MinComponentLogEntrySize, VARNEL_TEXT("component count"))) return false;
        // With 0 refused here, a componentCount of 0 means that the log has no component record,
        // which is what LogEntryComponent tests.
        if (chain->componentCount == 0 || chain->componentCount > MaxComponents)
            return VARNEL_FAIL(746, error, at, "component record at offset %u: %u components", at, chain->componentCount);
        chain->componentEntries = r.pos;
        LogText name;
        uint8_t flags;
        for (uint32_t i = 0; i < chain->componentCount; i++)
            if (!ReadComponentEntry(r, &name, &flags)) return false;
        break;
    }
    case EntryComponentTag: {
        uint32_t count = 0;
        if (!r.Count(&count, 1, VARNEL_TEXT("entry count"))) return false;
        // The registry and INI payloads begin with their own u32 count. An absent record has
        // length 0 and offset 0, where a read would take the chain's first header for a count.
        const uint32_t registry = chain->registryLength ? ReadU32(bytes + chain->registryEntries) : 0;
        const uint32_t ini = chain->iniLength ? ReadU32(bytes + chain->iniEntries) : 0;
        // Summed in 64 bits, as 32-bit counts could wrap and match by chance. With 3 files, 2
        // shortcuts, 4 registry entries and 1 INI entry, count must be 10.
        if (uint64_t{count} != uint64_t{chain->fileCount} + chain->shortcutCount + registry + ini)
            return VARNEL_FAIL(747, error, at, "entry component record at offset %u: %u entries, not one for each logged entry",
                               at, count);
        chain->entryComponents = r.pos;
        const uint8_t* owners = r.Take(count);  // there: Count checked
        // Values from 0 to componentCount pass: with 2 components, 3 is refused.
        for (uint32_t i = 0; i < count; i++)
            if (owners[i] > chain->componentCount)
                return VARNEL_FAIL(748, error, r.base + chain->entryComponents + i,
                                   "entry component record: component %u at offset %u is no logged component", owners[i],
                                   r.base + chain->entryComponents + i);
        break;
    }
    case LogChecksumTag: {
        uint32_t stored = 0;
        if (!r.Read(&stored, VARNEL_TEXT("checksum"))) return false;
        // at - r.base is where this record's header begins in the chain, so the sum covers the
        // bytes before it and none of the record's own, as PutLogChecksumRecord computed it.
        uint32_t sum = LogChecksum(bytes, at - r.base);
        if (sum != stored)
            return VARNEL_FAIL(730, error, at,
                               "the uninstall log is damaged: checksum %08X, the record at offset %u says %08X",
                               sum, at, stored);
        chain->hasChecksum = 1;
        break;
    }
    case EndTag:
    case SlotTag:
        *ended = true;
        chain->logWritten = tag == EndTag;
        break;
    }
    return r.Done();
}

bool ParseUninstallChain(const uint8_t* bytes, size_t size, uint32_t chainOffset, UninstallChain* chain,
                         FormatError* error, bool beforeCertificate) {
    // Clears offsets and counts, so that an absent record reads as an empty list. The fields fill
    // up record by record, so after a failure they may be half set and must not be used.
    std::memset(chain, 0, sizeof *chain);
    // The end of the chain must have a 32-bit file offset, so that chainOffset + pos below cannot
    // wrap.
    if (size > 0xFFFFFFFFu - chainOffset)
        return VARNEL_FAIL(714, error, chainOffset, "uninstall log at offset %u is too large", chainOffset);
    uint32_t total = static_cast<uint32_t>(size);
    chain->size = total;

    uint32_t pos = 0;
    int lastRank = 0;
    bool ended = false;
    while (!ended) {
        uint32_t at = chainOffset + pos;
        if (pos == total) {
            if (lastRank == 0)
                return VARNEL_FAIL(715, error, at, "no uninstall log at offset %u: the file ends there", at);
            return VARNEL_FAIL(716, error, at, "uninstall log has no end record: the file ends at offset %u", at);
        }
        if (total - pos < RecordHeaderSize)
            return VARNEL_FAIL(717, error, at, "record header at offset %u is cut off: %u of %u bytes", at, total - pos,
                               RecordHeaderSize);
        uint16_t tag = ReadU16(bytes + pos);
        uint32_t length = ReadU32(bytes + pos + 4);
        int rank = Rank(tag);
        const uint16_t reserved = ReadU16(bytes + pos + 2);
        // A file list may carry LogCodePageTexts in its reserved field. That one value is passed
        // on as 0; another nonzero value still fails in CheckRecordOrder.
        if (tag == FileListTag) chain->codePageTexts = reserved == LogCodePageTexts;
        if (!CheckRecordOrder(tag, chain->codePageTexts && tag == FileListTag ? 0 : reserved, rank, lastRank, at, error))
            return false;
        lastRank = rank;
        pos += RecordHeaderSize;
        // pos does not exceed total, so the subtraction holds even for a length near 0xFFFFFFFF,
        // where pos + length would wrap.
        if (length > total - pos)
            return VARNEL_FAIL(725, error, at + 4,
                               "%s at offset %u: payload of %u bytes runs past the end of the file (%u left)",
                               RecordName(tag), at, length, total - pos);

        PayloadReader r{ReaderOf(bytes, pos, pos + length), chainOffset, tag, error};
        if (!ReadRecord(r, bytes, at, chain, &ended)) return false;
        pos = r.end;
    }
    const AppendedDataEnd end = {chainOffset + total, beforeCertificate};
    if (!EndsAppendedData(uint64_t{chainOffset} + pos, end))
        return VARNEL_FAIL(731, error, chainOffset + pos,
                           "%u bytes follow the uninstall log's last record at offset %u", total - pos,
                           chainOffset + pos);
    return true;
}

// The offset counts from the chain's start, and end is the chain's size, not the record's end;
// remaining is what stops the walk inside its record.
static void BeginLogEntries(LogCursor* cursor, uint32_t offset, uint32_t count, uint32_t end, bool files) {
    cursor->offset = offset;
    cursor->remaining = count;
    cursor->end = end;
    cursor->files = files;
}

void BeginLogFiles(const UninstallChain* chain, LogCursor* cursor) {
    BeginLogEntries(cursor, chain->fileEntries, chain->fileCount, chain->size, true);
}

void BeginLogShortcuts(const UninstallChain* chain, LogCursor* cursor) {
    BeginLogEntries(cursor, chain->shortcutEntries, chain->shortcutCount, chain->size, false);
}

// bytes must be those that ParseUninstallChain checked for the cursor's chain. If an entry still
// cannot be read, remaining becomes 0 and the walk is over, so false means the end in either case.
bool NextLogEntry(const uint8_t* bytes, LogCursor* cursor, LogFileEntry* entry) {
    if (!cursor->remaining) return false;
    PayloadReader r{ReaderOf(bytes, cursor->offset, cursor->end), 0, cursor->files ? FileListTag : GroupShortcutTag, nullptr};
    if (!ReadLogEntry(r, cursor->files, entry)) {
        cursor->remaining = 0;
        return false;
    }
    cursor->offset = r.pos;
    cursor->remaining--;
    return true;
}

bool NextLogFile(const uint8_t* bytes, LogCursor* cursor, LogFileEntry* entry) {
    return NextLogEntry(bytes, cursor, entry);
}

bool NextLogShortcut(const uint8_t* bytes, LogCursor* cursor, LogShortcutEntry* entry) {
    LogFileEntry read;
    if (!NextLogEntry(bytes, cursor, &read)) return false;
    entry->folder = read.folder;
    entry->linkName = read.name;
    return true;
}

void BeginLogFolders(const UninstallChain* chain, LogCursor* cursor) {
    // NextLogFolder does not look at files. The cursor does not say which record it walks, so it
    // must go to the Next function that matches its Begin.
    BeginLogEntries(cursor, chain->folderEntries, chain->folderCount, chain->size, false);
}

bool NextLogFolder(const uint8_t* bytes, LogCursor* cursor, LogText* folder) {
    if (!cursor->remaining) return false;
    PayloadReader r{ReaderOf(bytes, cursor->offset, cursor->end), 0, CreatedFolderTag, nullptr};
    if (!ReadFolderEntry(r, folder)) {
        cursor->remaining = 0;
        return false;
    }
    cursor->offset = r.pos;
    cursor->remaining--;
    return true;
}

void BeginLogComponents(const UninstallChain* chain, LogCursor* cursor) {
    BeginLogEntries(cursor, chain->componentEntries, chain->componentCount, chain->size, false);
}

bool NextLogComponent(const uint8_t* bytes, LogCursor* cursor, LogText* name, uint8_t* flags) {
    if (!cursor->remaining) return false;
    PayloadReader r{ReaderOf(bytes, cursor->offset, cursor->end), 0, ComponentTag, nullptr};
    if (!ReadComponentEntry(r, name, flags)) {
        cursor->remaining = 0;
        return false;
    }
    cursor->offset = r.pos;
    cursor->remaining--;
    return true;
}

// index must lie below the sum of the file, shortcut, registry and INI counts, as the record holds
// one byte for each of those entries. A log without components gives 0.
uint32_t LogEntryComponent(const uint8_t* bytes, const UninstallChain* chain, uint32_t index) {
    return chain->componentCount ? bytes[chain->entryComponents + index] : 0;
}

// Goes from the data location record to the install data and from its file data offset to the
// chain, checking each offset before the next step uses it. *end is set before the first check,
// and ReadProgramChain takes the chain's length from it.
bool LocateUninstallChain(const uint8_t* file, uint32_t size, InstallDataInfo* info, uint32_t* chainOffset,
                          AppendedDataEnd* end, FormatError* error) {
    // A signature behind the chain is no part of it.
    *end = FindAppendedDataEnd(file, size, size);
    size = end->end;
    const uint8_t* record = FindSignature(file, size, DataLocationId);
    // The size test comes first because size - 24 would wrap for a shorter file. FindSignature
    // vouches only for a record's first bytes, while the data offset lies at 6 to 9.
    if (!record || size < sizeof(DataLocationRecord) ||
        static_cast<uint32_t>(record - file) > size - sizeof(DataLocationRecord))
        return VARNEL_FAIL(732, error, 0, "the uninstall program carries no data location record");
    uint32_t recordOffset = static_cast<uint32_t>(record - file);
    uint32_t dataOffset = ReadU32(record + DataLocationDataOffsetOffset);
    if (dataOffset <= recordOffset || dataOffset >= size)
        return VARNEL_FAIL(733, error, recordOffset, "the data location record at offset %u points outside the file",
                           recordOffset);
    if (!ParseInstallData(file + dataOffset, size - dataOffset, dataOffset, size, info, error)) return false;
    if (!(info->optionFlags & OptionUninstaller))
        return VARNEL_FAIL(734, error, dataOffset, "the install data at offset %u is not an uninstall program's",
                           dataOffset);
    *chainOffset = UninstallChainStart(info->fileDataOffset);
    // A chain start equal to size passes here; ParseUninstallChain then reports that there is no
    // log.
    if (*chainOffset > size || *chainOffset < info->fileDataOffset)
        return VARNEL_FAIL(735, error, info->fileDataOffset, "the uninstall log lies outside the file");
    return true;
}

bool ReadProgramChain(const uint8_t* file, uint32_t size, InstallDataInfo* info, uint32_t* chainOffset,
                      UninstallChain* chain, FormatError* error) {
    // Set by the first call, so the order of the two matters. That call also makes sure that
    // chainOffset is not above end.end, so the length passed on cannot wrap.
    AppendedDataEnd end;
    return LocateUninstallChain(file, size, info, chainOffset, &end, error) &&
           ParseUninstallChain(file + *chainOffset, end.end - *chainOffset, *chainOffset, chain, error,
                               end.beforeCertificate);
}

bool UninstallLogPath(const char* programPath, char* out, size_t outSize) {
    static const char extension[] = ".DAT";
    const char* slash = std::strrchr(programPath, '\\');
    const char* name = slash ? slash + 1 : programPath;
    const char* dot = std::strrchr(name, '.');
    const size_t stem = static_cast<size_t>((dot ? dot : name + std::strlen(name)) - programPath);
    if (outSize) out[0] = 0;
    // sizeof extension is 5 with its NUL, so a stem of 12 characters needs 17 bytes. out must not
    // overlap programPath, as its first byte is cleared by now.
    if (!*name || stem + sizeof extension > outSize) return false;
    std::memcpy(out, programPath, stem);
    std::memcpy(out + stem, extension, sizeof extension);
    return true;
}

bool CheckLogSealed(uint16_t formatVersion, const UninstallChain& chain, uint32_t chainOffset, FormatError* error) {
    // The parser verifies a checksum that is there; this catches one that is absent. Logs of
    // formats before SealedLogVersion and slots not yet written pass without one.
    if (formatVersion < SealedLogVersion || !chain.logWritten || chain.hasChecksum) return true;
    return VARNEL_FAIL(736, error, chainOffset, "the uninstall log has no checksum record: it has been changed");
}

bool CopyLogText(const LogText& text, char* out, size_t outSize) {
    if (!outSize) return false;
    // Needs length + 1 bytes. A text that does not fit gives an empty result, not a shortened one
    // that could name something else.
    if (text.length >= outSize) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.text, text.length);
    out[text.length] = 0;
    return true;
}

// ---- Widening a log of a code page -----------------------------------------------------------

namespace {

// The payload of each record that holds texts, as WidenLogChain walks it: '*' a u32 count and
// that many entries of the rest; a digit, that many bytes kept; 's' a LogString, widened; 'd' a
// u32 size and data, widened when the u32 kept before it (the value's type) is a string type;
// '?' and a digit: the rest of the entry only when that byte of it has EntryHadValue.
const struct {
    // A tag without a row gets an empty layout, and WidenLogChain writes its header with no
    // payload. That suits the end record and the slot; a new record with a payload needs a row.
    uint16_t tag;
    // In "*2sss4d?14d" an entry is 2 bytes, three texts, a u32 type and its data; when byte 1 of
    // the entry has EntryHadValue, a second type and data follow.
    const char* layout;
} WidenedRecords[] = {
    {UninstallDataTag, "s"},      {FileListTag, "*ss1"},         {GroupShortcutTag, "*ss"},
    {UninstallKeyTag, "4s"},      {RegistryLogTag, "*2sss4d?14d"}, {IniLogTag, "*1ssss?0s"},
    {CreatedFolderTag, "*s"},     {ChoicesTag, "1"},              {ComponentTag, "*1s"},
    {EntryComponentTag, "*1"},
};

struct WidenWalk {
    const uint8_t* p;
    LogWriter* w;
    WidenText widen;

    void Keep(size_t n) {
        PutBytes(w, p, n);
        p += n;
    }
    // A u16 (LogString) or u32 (data) length and its bytes, widened when `text`.
    void Counted(size_t width, bool text) {
        const uint32_t n = width == 2 ? ReadU16(p) : ReadU32(p);
        // The place of the length field: Keep puts the old length there, and the new one replaces
        // it once widen has told the size.
        const size_t at = w->length;
        Keep(width);
        size_t made = n;
        if (!text || !n) {
            Keep(n);
            return;
        }
        // widen writes straight to the free end of the buffer, so length grows only afterwards.
        // This takes a writer with a real buffer, not one that only measures.
        if (!w->failed) made = widen(reinterpret_cast<const char*>(p), n, reinterpret_cast<char*>(w->buffer) + w->length,
                                     w->capacity - w->length);
        p += n;
        // A result of 0 for a text that was not empty counts as a failure. The limit of a
        // LogString's u16 length is applied to string data with its u32 length as well.
        if (!made || made > 0xFFFF) w->failed = true;
        if (w->failed) return;
        w->length += made;
        width == 2 ? WriteU16(w->buffer + at, static_cast<uint16_t>(made)) : WriteU32(w->buffer + at, static_cast<uint32_t>(made));
    }
};

}  // namespace

bool WidenLogChain(const uint8_t* bytes, WidenText widen, LogWriter* w) {
    // bytes must hold a chain that ParseUninstallChain has accepted, as the walk relies on its
    // lengths. w must start empty, because the checksum is taken from the buffer's start.
    WidenWalk x{bytes, w, widen};
    for (bool ended = false; !ended && !w->failed;) {
        const uint16_t tag = ReadU16(x.p);
        const uint8_t* next = x.p + RecordHeaderSize + ReadU32(x.p + 4);
        // The reader ends a chain at its EndRecord or at the slot of a log not yet written.
        ended = tag == EndTag || tag == SlotTag;
        if (tag == LogChecksumTag) {
            // Over the widened bytes before it.
            PutLogChecksumRecord(w);
            x.p = next;
            continue;
        }
        const size_t start = w->length;
        // The length is known only when the texts are widened, so 0 holds its place until the
        // record is complete. The reserved field becomes 0 too, so the copy's file list no longer
        // carries LogCodePageTexts.
        PutRecordHeader(w, tag, 0);
        x.p += RecordHeaderSize;
        const char* layout = "";
        for (const auto& r : WidenedRecords)
            if (r.tag == tag) layout = r.layout;
        uint32_t count = 1;
        if (*layout == '*') {
            count = ReadU32(x.p);
            x.Keep(4);
            ++layout;
        }
        while (count-- && !w->failed) {
            const uint8_t* entry = x.p;
            uint32_t type = 0;
            for (const char* f = layout; *f; ++f) {
                if (*f == '?') {
                    // The digit counts from the old entry's first byte, which is why entry keeps
                    // that position while x.p moves on. The break ends this entry only.
                    if (!(entry[*++f - '0'] & EntryHadValue)) break;
                } else if (*f == 's') {
                    x.Counted(2, true);
                } else if (*f == 'd') {
                    // Data is text only for these string types; numbers and binary values are
                    // copied byte for byte, as widening would corrupt them.
                    x.Counted(4, type == ValueSz || type == ValueExpandSz || type == ValueMultiSz);
                } else {
                    if (*f == '4') type = ReadU32(x.p);
                    x.Keep(static_cast<size_t>(*f - '0'));
                }
            }
        }
        if (!w->failed) WriteU32(w->buffer + start + 4, static_cast<uint32_t>(w->length - start - RecordHeaderSize));
        x.p = next;
    }
    return !w->failed;
}

}  // namespace varnel
