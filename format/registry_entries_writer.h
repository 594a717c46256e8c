// Writing blocks 23 and 24 (format/registry_entries.h): the builder's side, also used by tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/install_data_writer.h"
#include "format/registry_entries.h"

namespace varnel {

struct RegistryEntryFields {
    uint8_t root = RootLocalMachine;
    uint8_t type = ValueSz;
    uint8_t flags = EntryRemoveAtUninstall;
    std::string key, name;
    Bytes data;  // as the block holds it: a text without NUL, 4 bytes, or texts each ending in NUL and one more NUL
};

struct IniEntryFields {
    uint8_t flags = EntryRemoveAtUninstall;
    std::string file, section, key, value;
};

// Throws std::runtime_error when a text or the count exceeds what the block can hold.
Bytes MakeRegistryEntries(const std::vector<RegistryEntryFields>& entries);
Bytes MakeIniEntries(const std::vector<IniEntryFields>& entries);

}  // namespace varnel
