// Loading the install data appended to the setup file into the install state, with every block
// checked before anything is shown.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/decompressor.h"
#include "format/install_data.h"

namespace varnel {

// Opens `setupPath` (by dataFileWide where that is set: OpenDataFile), reads the header and
// block table at `dataOffset`, loads every block that is present and checks each: text lists
// and product texts hold their count of texts, the file list holds fileCount sound records, the
// dialog templates pass the template validator, registration texts end in a NUL, the frame
// picture is a drawable BMP, the background blocks hold a colour, and a compressed block
// unpacks to exactly its stated length. On success the install state holds the blocks, the
// header's fields, dataFilePath and, as installDir, the default directory with its folder macro
// expanded. On failure returns false with the reason in `why` (the state may hold some blocks;
// the caller exits).
bool LoadInstallData(const char* setupPath, uint32_t dataOffset, char* why, size_t whySize);

// Where block `id` (1 to BlockIdLast) goes in the install state: every block has its field.
uint8_t** BlockSlot(int id);

// Loads the block that table entry `b` describes from its stored bytes `stored` (the block, or its
// u32 length and its stream packed with `method`) into a new AllocBuffer block of b.length bytes,
// *out, which the caller releases on failure too. UnpackOk; UnpackNoMemory; another result when
// a compressed block does not unpack to exactly b.length bytes from exactly its packed bytes.
UnpackResult LoadStoredBlock(const uint8_t* stored, const BlockInfo& b, uint8_t method, uint8_t** out);

}  // namespace varnel
