// The components of a product (block 27): parts that the user, or /COMPONENTS=, chooses to
// install or not, and which component each entry of the install data belongs to.
//
//   block 27   u16 count (1..MaxComponents)
//              count x {u8 flags (ComponentFlags), name NUL, title NUL, description NUL}
//              then one u8 per file-list record, per block-23 entry and per block-24 entry, in
//              that order: the entry's component, 1..count, or 0 (none: always installed)
//
// A setup without components has no block 27 and installs every entry. The uninstall program
// record (EntryUninstallLogFile) belongs to none. The texts are UTF-8: the name an identifier
// (what /COMPONENTS= and the log name), the title and description what the components page
// shows. The entry bytes come last, so that narrowing the texts in place (format/narrow_texts.h)
// leaves them where they are: they are always the block's last bytes. Portable C-style code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum ComponentFlags : uint8_t {
    ComponentDefault = 0x01,  // chosen unless the user, /COMPONENTS= or an upgrade says otherwise
    ComponentFixed = 0x02,    // always chosen: the user cannot uncheck it (the core program)
    KnownComponentFlags = 0x03,
};

enum : uint32_t {
    MaxComponents = 32,          // a chosen set is a u32 mask
    MaxComponentName = 32,       // bytes: ASCII letters, digits, '_' and '-', a letter first
    MaxComponentTitle = 127,     // UTF-16 units, one line
    MaxComponentDescription = 1023,
    NoComponent = 0,             // an entry's byte: always installed
};

// One component as the engine holds it; the texts point into the loaded block.
struct Component {
    const char* name;
    const char* title;
    const char* description;
    uint32_t flags;  // ComponentFlags
};

// Whether `name` (`size` bytes) is a sound component name: 1..MaxComponentName ASCII letters,
// digits, '_' and '-', beginning with a letter.
bool IsComponentName(const char* name, size_t size);

// Whether two NUL-terminated names are the same, ASCII letters compared without regard to case.
bool SameComponentName(const char* a, const char* b);

// Checks block 27 (`size` bytes) against the other blocks: `fileList` with `fileCount` records
// (sound ones, ValidateFileList), and `registryCount` and `iniCount` entries of blocks 23 and
// 24. Refuses a count of 0 or above MaxComponents, unknown flags, a name that is no component
// name or is another's (ASCII case ignored), a title empty, over its limit or holding a control
// character, a description over its limit, entry bytes that are not exactly the entries' count
// or name no component, and a component for the uninstall program's record. On success
// `components` (room for MaxComponents) holds the components and *count their number.
bool ReadComponents(const uint8_t* block, size_t size, const uint8_t* fileList, uint32_t fileCount,
                    uint32_t registryCount, uint32_t iniCount, Component* components, uint32_t* count,
                    char* why, size_t whySize);

// The components of a block that ReadComponents accepted (and that may have been narrowed since):
// fills `components` again from the block's texts; returns their number.
uint32_t WalkComponents(const uint8_t* block, Component* components);

}  // namespace varnel
