// The engine's own signature records. The builder finds them in the engine's file with
// FindSignature and fills in where the install data begins; the engine reads them back from its
// loaded image.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/pe_image.h"

namespace varnel {

// Offset of the install data in the engine's own file (0 in an engine without install data).
uint32_t EngineDataOffset();
// 0xFFFF in an ordinary run.
uint16_t EngineModeWord();

// Where the data appended to the PE image open as `file` (`length` bytes) ends: at its
// certificate table when it is signed, else at the end of the file. What follows is the
// signature, no part of the data.
AppendedDataEnd AppendedDataEndOf(HANDLE file, uint32_t length);

// Executes over the StubMarker, which the engine's code carries exactly once.
void PassStubMarker();

}  // namespace varnel
