#include "install/components.h"

#include "format/byte_order.h"
#include "format/file_entry.h"
#include "win/install_state.h"

namespace varnel {

namespace {

uint32_t EntryCount(const uint8_t* block) { return block ? ReadU16(block) : 0; }

// The entry bytes: file records, then block 23's entries, then block 24's.
uint32_t OwnerOf(uint32_t index) {
    const InstallState& s = g_state;
    return s.entryComponents ? s.entryComponents[index] : uint32_t{NoComponent};
}

uint64_t FilesBytes(bool (*counted)(uint32_t component, uint32_t i), uint32_t i) {
    uint64_t sum = 0;
    const FileEntry* entry = g_state.fileList;
    for (uint32_t f = 0; f < g_state.fileCount; ++f, entry = NextEntry(entry))
        if (EntryByte(entry, EntryInstallModeOffset) != InstallExternal && counted(FileComponent(f), i))
            sum += (uint64_t{EntryU32(entry, EntryFileSizeOffset)} + 0x7FFF) & ~uint64_t{0x7FFF};
    return sum;
}

}  // namespace

uint32_t ComponentCount() { return g_state.componentCount; }

const Component* ComponentAt(uint32_t i) { return i < g_state.componentCount ? &g_state.components[i] : nullptr; }

int FindComponent(const char* name) {
    for (uint32_t i = 0; i < g_state.componentCount; ++i)
        if (SameComponentName(g_state.components[i].name, name)) return static_cast<int>(i);
    return -1;
}

bool ComponentChosen(uint32_t i) { return i < g_state.componentCount && (g_state.chosenComponents >> i & 1); }

void ChooseComponent(uint32_t i, bool chosen) {
    if (i >= g_state.componentCount) return;
    if (chosen || (g_state.components[i].flags & ComponentFixed)) g_state.chosenComponents |= 1u << i;
    else g_state.chosenComponents &= ~(1u << i);
}

void PresetComponents() {
    g_state.chosenComponents = 0;
    for (uint32_t i = 0; i < g_state.componentCount; ++i)
        ChooseComponent(i, g_state.components[i].flags & ComponentDefault);
}

uint64_t ComponentBytes(uint32_t i) {
    return FilesBytes([](uint32_t component, uint32_t i) { return component == i + 1; }, i);
}

uint64_t ChosenBytes() {
    return FilesBytes([](uint32_t component, uint32_t) { return EntryChosen(component); }, 0);
}

bool EntryChosen(uint32_t component) { return component == NoComponent || ComponentChosen(component - 1); }

uint32_t FileComponent(uint32_t index) { return OwnerOf(index); }
bool FileChosen(uint32_t index) { return EntryChosen(OwnerOf(index)); }
uint32_t RegistryComponent(uint32_t index) { return OwnerOf(g_state.fileCount + index); }
uint32_t IniComponent(uint32_t index) { return OwnerOf(g_state.fileCount + EntryCount(g_state.registryEntries) + index); }

}  // namespace varnel
