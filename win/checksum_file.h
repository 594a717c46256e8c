// The file checksum (format/checksum.h) over an open file.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Checksum of FileLength(file) bytes read from the handle's current position (callers open the
// file with FileOpen mode 0, so that is its start). A failed read stops the sum: the value
// computed so far is returned. 0 when no read buffer can be had.
uint32_t ChecksumFile(HANDLE file);

}  // namespace varnel
