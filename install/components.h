// The components of the product (block 27, format/components.h): which are chosen, what they
// need on the disk, and whether an entry of the install data is installed.
//
// A setup without components has ComponentCount() 0 and installs every entry. The choice starts
// from the components' defaults (PresetComponents; an upgrade from what the earlier installation
// installed) and is changed by the components page and /COMPONENTS=; a fixed component is always
// chosen. The choice lives in g_state.chosenComponents, bit i for component i.
#pragma once
#include <cstdint>

#include "format/components.h"

namespace varnel {

uint32_t ComponentCount();
// Component `i` (0..ComponentCount() - 1); its texts are the install data's.
const Component* ComponentAt(uint32_t i);
// The index of the component named `name` (ASCII letters compared without regard to case); -1
// when there is none.
int FindComponent(const char* name);

bool ComponentChosen(uint32_t i);
// Chooses component `i` or not; a fixed component stays chosen.
void ChooseComponent(uint32_t i, bool chosen);
// Chooses every component by its default (ComponentDefault or ComponentFixed).
void PresetComponents();

// Space that component i's files take, and that everything that will be installed takes (the
// chosen components' files and those of none): each placed file's size rounded up to 32 KB, as the
// directory page counts it; external files take none.
uint64_t ComponentBytes(uint32_t i);
uint64_t ChosenBytes();

// Whether an entry that names `component` (its byte: 1..ComponentCount(), or NoComponent) is
// installed: NoComponent always, another while its component is chosen.
bool EntryChosen(uint32_t component);
// The component byte of file-list record `index`, of block-23 entry `index` and of block-24 entry
// `index` (NoComponent in a setup without components).
uint32_t FileComponent(uint32_t index);
// Whether file-list record `index` is installed.
bool FileChosen(uint32_t index);
uint32_t RegistryComponent(uint32_t index);
uint32_t IniComponent(uint32_t index);

}  // namespace varnel
