// Fuzz entry for block 27, the components: the reader over arbitrary bytes against a small file
// list, and, for a block it accepts, the texts narrowed in place and walked again as the engine
// does in a process of a legacy code page: the entries' bytes must stay the block's last.
//   byte 0: file records (0..7, the first the uninstall program); byte 1: registry entries;
//   byte 2: INI entries; the rest: the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/components.h"
#include "format/file_entry.h"
#include "format/narrow_texts.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

// Records of the fixed fields and six empty strings, the first flagged as the uninstall program.
static std::vector<uint8_t> FileList(uint32_t count) {
    std::vector<uint8_t> list;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[EntryFixedSize + EntryStringCount] = {};
        record[EntryRecordSizeOffset] = sizeof record;
        record[EntryFlagsOffset] = i == 0 ? EntryUninstallLogFile : 0;
        list.insert(list.end(), record, record + sizeof record);
    }
    return list;
}

static size_t Latin1(uint16_t c, char* out) { return c < 0x100 ? (out[0] = static_cast<char>(c), 1) : 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const uint32_t fileCount = data[0] % 8, registryCount = data[1], iniCount = data[2];
    const std::vector<uint8_t> files = FileList(fileCount);
    std::vector<uint8_t> block(data + 3, data + size);
    Component components[MaxComponents];
    uint32_t count = 0;
    char why[200];
    std::memset(why, 'x', sizeof why);
    if (!ReadComponents(block.data(), block.size(), files.data(), fileCount, registryCount, iniCount, components, &count, why,
                        sizeof why)) {
        Check(std::memchr(why, 0, sizeof why) != nullptr);
        return 0;
    }
    Check(count >= 1 && count <= MaxComponents);
    const size_t entries = fileCount + registryCount + iniCount;
    const std::vector<uint8_t> owners(block.end() - static_cast<long>(entries), block.end());
    for (uint8_t owner : owners) Check(owner <= count);
    for (uint32_t i = 0; i < count; ++i) Check(IsComponentName(components[i].name, std::strlen(components[i].name)));
    char refused[16];
    Narrowing n{Latin1, refused, sizeof refused};
    uint32_t length = static_cast<uint32_t>(block.size());
    // A text refused stops the narrowing (and the setup, with text 27): the block is not walked.
    if (!NarrowRecords(n, block.data(), &length, "1xxx")) return 0;
    Check(length <= block.size() - entries);
    Check(WalkComponents(block.data(), components) == count);
    for (uint32_t i = 0; i < count; ++i)
        Check(reinterpret_cast<const uint8_t*>(components[i].description) + std::strlen(components[i].description) <
              block.data() + block.size() - entries);
    Check(std::vector<uint8_t>(block.end() - static_cast<long>(entries), block.end()) == owners);
    return 0;
}
