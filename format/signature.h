// Signature records: small records found by a byte search, so that the engine can find its
// appended data and the builder can find the fields it fills in.
//
// SignatureRecord (unaligned, little-endian):
//   0  u16  magic       0x7777
//   2  u32  identifier  which record this is
//   6  ...  fields
//
// DataLocationRecord (identifier 0x48295467), 24 bytes, in the engine's initialised data:
//   0  u16  magic 0x7777
//   2  u32  identifier 0x48295467
//   6  u32  dataOffset   file offset of the install data (= length of the engine image)
//   10 8    reserved (0)
//   18 u16  modeWord     0xFFFF in an ordinary run
//   20 u32  reserved (0)
//
// AuxiliaryRecord (identifier 0x83725643), 12 bytes, right after the DataLocationRecord:
//   0  u16  magic 0x7777
//   2  u32  identifier 0x83725643
//   6  u32  imageSize    the builder writes the engine image's length here (= dataOffset)
//   10 u16  formatVersion the install data format version the engine reads
//
// StubMarker: the six bytes 77 77 56 52 4C 51 ("VRLQ") in the engine's code, jumped over.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : uint16_t { SignatureMagic = 0x7777 };
enum : uint32_t {
    DataLocationId = 0x48295467,
    AuxiliaryId = 0x83725643,
    StubMarkerId = 0x514C5256,  // "VRLQ"
};

#pragma pack(push, 1)
struct SignatureRecord {
    uint16_t magic;
    uint32_t identifier;
};
struct DataLocationRecord {
    uint16_t magic;
    uint32_t identifier;
    uint32_t dataOffset;
    uint8_t reserved1[8];
    uint16_t modeWord;
    uint32_t reserved2;
};
struct AuxiliaryRecord {
    uint16_t magic;
    uint32_t identifier;
    uint32_t imageSize;
    uint16_t formatVersion;
};
#pragma pack(pop)
static_assert(sizeof(SignatureRecord) == 6, "SignatureRecord is 6 bytes");
static_assert(sizeof(DataLocationRecord) == 24, "DataLocationRecord is 24 bytes");
static_assert(sizeof(AuxiliaryRecord) == 12, "AuxiliaryRecord is 12 bytes");

enum : uint32_t {
    DataLocationDataOffsetOffset = 6,
    DataLocationModeWordOffset = 18,
    AuxiliaryImageSizeOffset = 6,
    AuxiliaryFormatVersionOffset = 10,
};

enum : uint16_t { ModeOrdinary = 0xFFFF };

// First position p (0 <= p <= length - 7) where a record with this identifier begins, or null.
// A record whose six bytes end exactly at the end of the buffer is not found.
const uint8_t* FindSignature(const uint8_t* buffer, size_t length, uint32_t identifier);
uint8_t* FindSignature(uint8_t* buffer, size_t length, uint32_t identifier);

// Number of records with this identifier that FindSignature would find one after another.
size_t CountSignatures(const uint8_t* buffer, size_t length, uint32_t identifier);

}  // namespace varnel
