// FileEntry: one record of the file list (one file to install and everything done with it).
//
// The file list is one contiguous block of records, little-endian, unaligned:
//
//   offset  width  field
//   0       u32    recordSize       length of the record, strings included; the next one follows
//   4       u16    status           0 when stored; written while installing (FileStatus)
//   6       u8     method           CompressionMethod of the packed data (install_data.h)
//   7       u8     filter           PackFilter applied before packing
//   8       u8     destinationKind  DestinationKind (values above 3 count as KindInstallDir)
//   9       u8     finishRole       1 view at the end, 2 run at the end, else none
//   10      u8     sharedCount      1 keep a SharedDLLs use count (not for KindInstallDir)
//   11      u8     installMode      0 installed, 1 installed and logged, 2 external (no data)
//   12      u8     postAction       1 remembered as actionEntry, 2 self-registering module
//   13      u8     flags            EntryFlags
//   14      u32    maskedChecksum   checksum of the contents XOR checksumKey
//   18      u32    fileSize         size of the installed file
//   22      u32    packedSize       bytes the file occupies in the data stream
//   26      20     version block    only with EntryCheckVersion or EntryCheckLanguage
//   26/46   24     file-time block  only with EntryHasFileTimes
//   ...            strings          NUL-terminated, addressed by index (EntryStringIndex)
//
// Version block: u32 versionMS, u32 versionLS, 8 reserved, u32 language.
// File-time block: three FILETIMEs (low word first): creation, last access, last write.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/ui_contract.h"  // InstallError

namespace varnel {

// Field offsets within a record.
enum : uint32_t {
    EntryRecordSizeOffset = 0,
    EntryStatusOffset = 4,
    EntryMethodOffset = 6,
    EntryFilterOffset = 7,
    EntryDestinationKindOffset = 8,
    EntryFinishRoleOffset = 9,
    EntrySharedCountOffset = 10,
    EntryInstallModeOffset = 11,
    EntryPostActionOffset = 12,
    EntryFlagsOffset = 13,
    EntryMaskedChecksumOffset = 14,
    EntryFileSizeOffset = 18,
    EntryPackedSizeOffset = 22,
    EntryFixedSize = 26,
    EntryVersionBlockSize = 20,
    EntryFileTimeBlockSize = 24,
    // Within the version block.
    VersionMSOffset = 0,
    VersionLSOffset = 4,
    VersionLanguageOffset = 16,
    // Within the file-time block.
    CreationTimeOffset = 0,
    LastAccessTimeOffset = 8,
    LastWriteTimeOffset = 16,
};

enum EntryFlags : uint8_t {
    EntryUninstallLogFile = 0x01,
    EntryCheckVersion = 0x02,
    EntryCheckLanguage = 0x04,
    EntryHasFileTimes = 0x08,
    EntryDesktopOptional = 0x10,  // the desktop shortcut is made only if the ready page's box is checked
    EntryMachine64 = 0x20,        // a 64-bit PE image (PeIs64BitMachine): registered by the 64-bit regsvr32
};

enum DestinationKind : uint8_t {
    KindInstallDir = 0,
    KindWindowsDir = 1,
    KindSharedFile = 2,
    KindFontsDir = 3,
};

enum FinishRole : uint8_t { FinishNone = 0, FinishView = 1, FinishRun = 2 };

enum InstallMode : uint8_t { InstallKeep = 0, InstallLogged = 1, InstallExternal = 2 };

enum PostAction : uint8_t { PostNone = 0, PostRemember = 1, PostSelfRegister = 2 };

enum FileStatus : uint16_t {
    StatusNone = 0,
    StatusReplaced = 23,
    StatusCreated = 25,
    StatusBlocked = 27,
};

enum EntryStringIndex : int {
    StringRelativeName = 0,
    StringShortcutName = 1,     // program-group shortcut: its name, without ".lnk"
    StringGroupName = 2,        // program-group shortcut: the group text; empty = none
    StringShortcutArguments = 3,
    StringDesktopShortcutName = 4,
    StringDesktopShortcutArguments = 5,
    EntryStringCount = 6,
};

// The record as it lies in memory. Fields are accessed through the functions below; the struct
// only gives the records a type, so that a FileEntry pointer cannot be mixed up with other bytes.
struct FileEntry {
    uint8_t bytes[EntryFixedSize];
};
static_assert(sizeof(FileEntry) == 26, "FileEntry fixed part is 26 bytes");

// The record recordSize bytes after this one. No bounds check: callers count records.
FileEntry* NextEntry(FileEntry* entry);
const FileEntry* NextEntry(const FileEntry* entry);

// Offset of the first string: after the fixed fields and the optional blocks that flags announce.
uint32_t EntryStringsOffset(uint8_t flags);

// String number `index` of the record (0 or less gives the first); points into the record.
const char* EntryString(const FileEntry* entry, int index);

// Field readers and writers.
uint32_t EntryRecordSize(const FileEntry* e);
uint16_t EntryStatus(const FileEntry* e);
void SetEntryStatus(FileEntry* e, uint16_t status);
inline uint8_t EntryByte(const FileEntry* e, uint32_t offset) { return e->bytes[offset]; }
uint32_t EntryU32(const FileEntry* e, uint32_t offset);
void SetEntryU32(FileEntry* e, uint32_t offset, uint32_t value);
// The version block or file-time block, or null when the flags leave it out.
const uint8_t* EntryVersionBlock(const FileEntry* e);
const uint8_t* EntryFileTimeBlock(const FileEntry* e);

// Checks a loaded file list: `count` records inside `size` bytes, each with a recordSize that
// holds its fixed fields, its optional blocks and EntryStringCount NUL-terminated strings, and
// with a method that is CompressionStored (packedSize = fileSize, no filter) or `setupMethod`,
// the install data's method, and a known filter, and whose names follow the name rules
// (CheckEntryName, format/names.h); and that no two records that are placed (not external) go to
// one destination: the same kind and relative name (for a shared file, the name part), letters
// compared without regard to ASCII case. On failure returns false and writes the reason (naming the
// record and its offset) to `why`.
bool ValidateFileList(const uint8_t* block, size_t size, uint32_t count, uint8_t setupMethod, char* why, size_t whySize);

// In a solid setup (OptionSolid), whether the record's data lies in the solid stream: every
// record's but the uninstall program's and external files'.
bool IsSolidMember(const FileEntry* e);

// Checks the file list of a solid setup (one that ValidateFileList accepted) and gives the
// unpacked size of its solid stream, the sum of the members' fileSize, in *size: the setup is
// packed with LZMA, so is every member; the first member's packedSize is the whole stream's (0
// when the stream is empty) and no record after it has a packedSize (external files apart), so
// that nothing lies in the data stream after the solid stream; the sum fits 32 bits. On failure
// returns false and writes the reason to `why`.
bool SolidStreamSize(const uint8_t* block, uint32_t count, uint8_t setupMethod, uint32_t* size, char* why, size_t whySize);

}  // namespace varnel
