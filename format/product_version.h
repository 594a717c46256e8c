// A product's version as the project gives it ("2.5.1"): one to four numbers, each 0 to 65535,
// separated by dots. Missing parts count as 0, so "2.5" and "2.5.0.0" are the same version.
// The builder checks it; the engine compares the version of a setup with the one registered.
#pragma once
#include <cstdint>

namespace varnel {

// The version as 64 bits, the first number highest (the order of VS_FIXEDFILEINFO's
// dwFileVersionMS:dwFileVersionLS), so that versions compare as integers. False for an empty
// text, a part that is empty or not decimal digits or above 65535, more than four parts, or
// anything else around them (spaces, a sign, a trailing dot).
bool ParseProductVersion(const char* text, uint64_t* version);

}  // namespace varnel
