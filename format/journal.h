// The journal of an installation: what a run has changed on the computer, written before each
// change, so that the run can be undone, also by a later run after the process was killed.
//
// File layout, little-endian:
//   header  8 bytes: "VJRN", u16 version (3), u16 reserved (0); from version 2 the identity of
//           the run follows: text the product's uninstall name, text the installation folder,
//           text the folder of the earlier installation that the run removes ("" when none)
//           (each u16 length and that many bytes, no NUL, at most JournalMaxText UTF-16 units)
//   records, each: u16 tag, u16 record flags, u32 payload length, payload
//
// Version 3 holds its texts in UTF-8. Version 2 has the same layout with the texts in the
// system's ANSI code page: the journals of engines before UTF-8, and of an engine whose process
// code page is not UTF-8 (where it holds every text in that code page).
//
// Record flags (JournalRecordFlags): JournalRecord64 for a record of a 64-bit product's run: its
// paths name the folders as a 64-bit program sees them (System32 is the 64-bit system folder,
// which 32-bit code reaches through Sysnative) and its registry key lies in the 64-bit view;
// JournalModule64 for a JournalModuleRegistered of a 64-bit module (registered, and unregistered,
// by the 64-bit regsvr32). Engines before the flags read a flagged record as one of a later engine
// and stop there.
//
// The identity says which product and folders the records belong to, and so what they are
// judged against before anything is undone (install/rollback.h). Version 1 had no identity; its
// journals are still read. A later version's header is not.
//
// A payload holds, in this order, the fields its tag has (JournalLayout):
//   u32 root        a predefined registry key (0x80000000 HKCR ... 0x80000003 HKU)
//   text 0, 1, 2    u16 length, that many bytes as in the header, no NUL, at most JournalMaxText units
//   u8 flag         1 = the value or entry existed before (and its earlier data follows)
//   u32 type        registry value type
//   data            u32 length, that many bytes, at most JournalMaxData
//
// Records are appended one write at a time; a run killed during a write leaves a cut last
// record, which a reader takes for the end (the change it announced was never made). A reader
// also stops at a tag it does not know (one of a later engine): it undoes what came before and
// leaves the later changes as they are rather than guess.
//
// A file renamed into place (JournalFileRenamed: a rename that replaces nothing) is undone by
// deleting the temporary file where it is still there (the rename never happened), and only
// otherwise the destination, unless the next record is a JournalTempFile of the same temporary
// file: then the rename failed, and the destination is not this run's.
//
// A temporary file is recorded before it is created new. When the create fails (the name is
// taken, or anything else), JournalTempNotCreated of the same name follows at once, and the undo
// then leaves the file under that name, which is not this run's. So a kill leaves no temporary
// file of the run behind: before the create, rollback deletes a file that is not there; after
// it, the run's own. Only a kill between a failed create and its JournalTempNotCreated (a few
// microseconds), or a JournalTempNotCreated that cannot be written, deletes a file that was
// already there under the name, and such a name (X.$$A to X.$$Z) is one this engine's temporary
// files take: an earlier run's leftover.
//
// Everything here is plain C-style code without exceptions or allocation: the engine calls it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum JournalTag : uint16_t {
    JournalTempFile = 0x01,          // text0 a temporary file about to be created new
    JournalFileCreated = 0x02,       // text0 a file about to be created where none was
    JournalFileReplaced = 0x03,      // text0 a file, text1 its backup, type its attributes before
    JournalDirectoryCreated = 0x04,  // text0 a folder about to be created
    JournalRegistryValue = 0x05,     // root, text0 key, text1 value name, flag, type, data (earlier)
    JournalRegistryKey = 0x06,       // root, text0 a key about to be created (with what it holds)
    JournalIniEntry = 0x07,          // text0 file, text1 section, text2 key, flag, data (earlier text)
    JournalFontAdded = 0x08,         // text0 a font file about to be added to the system's fonts
    JournalRestartMove = 0x09,       // text0 destination, text1 source, flag 1 = WININIT.INI
    JournalModuleRegistered = 0x0A,  // text0 a module whose DllRegisterServer is about to run
    JournalFileRenamed = 0x0B,       // text0 a file about to be renamed from the temporary file text1
    JournalTempNotCreated = 0x0C,    // text0 the temporary file of the record before, not created
    JournalCommit = 0x7F,            // none: the installation is complete; only backups remain
};

enum JournalRecordFlags : uint16_t {
    JournalRecord64 = 0x0001,
    JournalModule64 = 0x0002,
    KnownJournalRecordFlags = 0x0003,
};

enum : uint32_t {
    JournalHeaderSize = 8,
    JournalRecordHeaderSize = 8,
    JournalVersion = 3,           // texts in UTF-8
    JournalCodePageVersion = 2,   // the same layout, texts in the system's ANSI code page
    JournalFirstVersion = 1,      // the version without the identity (texts as version 2), still read
    JournalMaxText = 1024,
    JournalMaxData = 65536,
    JournalTextCount = 3,
};

// The fields of a tag's payload.
enum JournalField : uint32_t {
    FieldRoot = 0x01,
    FieldText0 = 0x02,
    FieldText1 = 0x04,
    FieldText2 = 0x08,
    FieldFlag = 0x10,
    FieldType = 0x20,
    FieldData = 0x40,
};

// The fields of `tag`; 0 for a tag that is not known.
uint32_t JournalLayout(uint16_t tag);

struct JournalText {
    const char* text;  // not NUL-terminated when it points into a journal
    uint32_t length;
};

// One record, its texts and data pointing into the buffer it was read from (or given to write).
struct JournalRecord {
    uint16_t tag;
    uint16_t flags;  // JournalRecordFlags
    uint32_t root;
    JournalText text[JournalTextCount];
    uint8_t flag;
    uint32_t type;
    const uint8_t* data;
    uint32_t dataLength;
};

// The header of a journal read back: its version, the identity (empty texts in version 1) and
// its size, where the first record starts.
struct JournalHeader {
    uint16_t version;
    JournalText uninstallName;
    JournalText installDir;
    JournalText earlierDir;  // an upgrade into another folder: the folder it removes the earlier installation from
    uint32_t size;
};

// Encodes the header of `version` (JournalVersion or JournalCodePageVersion) with the identity
// into `out`; returns its size, or 0 when a text is too long or holds a NUL, or `capacity` is too
// small.
uint32_t EncodeJournalHeader(const JournalText& uninstallName, const JournalText& installDir,
                             const JournalText& earlierDir, uint8_t* out, uint32_t capacity,
                             uint16_t version = JournalVersion);

// Decodes the header at the start of `data`; false when it is cut, not a journal's, of a version
// this reader does not know, or its identity does not hold three texts within their limits. When
// false, header->version is still the version a journal's header gives (0 for what is none), so
// that a later version's journal can be told from a damaged one.
bool DecodeJournalHeader(const uint8_t* data, size_t size, JournalHeader* header);

// Encodes `record` (its flags and the fields of its tag) into `out`; returns its size, or 0 when
// the tag or a flag is not known, a text or the data is too long or holds what it must not, or `capacity` is too small.
uint32_t EncodeJournalRecord(const JournalRecord& record, uint8_t* out, uint32_t capacity);

// Decodes the record at *offset of `data`; on success advances *offset past it. False at the end
// and at a record that is cut, of an unknown tag or flag, or whose payload does not hold exactly its
// fields within the limits: the journal is read up to there.
bool DecodeJournalRecord(const uint8_t* data, size_t size, size_t* offset, JournalRecord* record);

// The journal's file name for a product: "Varnel-XXXXXXXX.jnl", XXXXXXXX the FNV-1a hash (upper-case
// hexadecimal) of the uninstall name with ASCII letters in upper case (an empty name when the
// product has none). `out` needs JournalNameSize bytes.
enum : uint32_t { JournalNameSize = 20 };
void JournalFileName(const char* uninstallName, char* out);

}  // namespace varnel
