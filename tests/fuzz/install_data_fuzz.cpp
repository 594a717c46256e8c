// Fuzz entry for the install data reader: any bytes as a setup file whose install data starts at
// offset 0. Whatever the reader accepts must satisfy what the engine relies on afterwards, and
// the stored text lists and file list it accepts are run through their own validators and walks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/file_entry.h"
#include "format/install_data.h"
#include "format/string_list.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

// A text handed out by a reader lies in its block and ends with a NUL there.
static void CheckText(const char* text, const uint8_t* block, uint32_t length) {
    if (text == EmptyText) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    Check(p >= block && p < block + length && std::memchr(p, 0, static_cast<size_t>(block + length - p)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    InstallDataInfo info;
    FormatError error;
    uint32_t fileLength = static_cast<uint32_t>(size);
    if (!ParseInstallData(data, size, 0, fileLength, &info, &error)) {
        Check(std::memchr(error.message, 0, sizeof error.message) && error.message[0]);
        return 0;
    }
    Check(info.tableEnd <= info.fileDataOffset && info.fileDataOffset <= fileLength - 4);
    for (uint32_t id = 1; id <= BlockIdLast; id++) {
        const BlockInfo& b = info.blocks[id];
        if (!b.present) continue;
        Check(b.position >= info.tableEnd && b.storedSize <= info.fileDataOffset - b.position);
        Check(b.length <= MaxBlockLength);
        if (b.flags & BlockCompressed) continue;
        Check(b.length == b.storedSize);
        const uint8_t* block = data + b.position;
        if (ListOfBlock(static_cast<int>(id)) >= 0) {
            if (ValidateStringList(block, b.length)) {
                uint16_t count = static_cast<uint16_t>(block[0] | (block[1] << 8));
                for (int i = 0; i <= count; i++) CheckText(StringListText(block, i), block, b.length);
            }
        } else if (id == BlockFileList) {
            char why[200];
            if (ValidateFileList(block, b.length, info.fileCount, info.compressionMethod, why, sizeof why)) {
                const FileEntry* e = reinterpret_cast<const FileEntry*>(block);
                for (uint32_t i = 0; i < info.fileCount; i++) {
                    const uint8_t* record = reinterpret_cast<const uint8_t*>(e);
                    uint32_t recordSize = EntryRecordSize(e);
                    Check(record + recordSize <= block + b.length);
                    for (int s = 0; s < EntryStringCount; s++) CheckText(EntryString(e, s), record, recordSize);
                    EntryVersionBlock(e);
                    EntryFileTimeBlock(e);
                    if (i + 1 < info.fileCount) e = NextEntry(e);
                }
            }
        }
    }
    return 0;
}
