// How the readers of the install data and the uninstall log say that a check failed.
//
// Every check has a code of its own, written group * 100 + number and shown as "check 7.12"
// (group 7, check 12). A code is never given to a second check nor reused once a check is gone,
// so that the code in a user's report names one check. Builds with texts (the builder, the
// tests) say what exactly is wrong and end the text with the code; the engine images are built
// with VARNEL_CODES_ONLY and keep only the code and an offset ("check 1.04 failed at offset
// 4100"), because they carry every byte to every user: `varnel verify` of the same file gives
// the full text.
//
// Groups: 1 install data header and block table, 2 file list records, 3 file names, 4 dialog
// templates, 5 texts the engine formats, 6 registry and INI entries, 7 the uninstall log,
// 8 the engine's loading of the install data and of an installed uninstall program with its log,
// 9 the components (block 27).
//
// A failure site names its code and its text in one place:
//   return VARNEL_FAIL(111, error, at, "block %u has an unknown id %u", i, id);  // FormatError
//   return VARNEL_WHY(201, why, whySize, pos, "record %u ... is cut off", ...);  // why buffer
//   return r.Fail(VARNEL_CHECK(602, "unknown root"));  // a helper's (code, text) arguments
// Without texts the macros drop the text and its arguments, which are then not evaluated:
// they must have no effects.
#pragma once
#include <cstddef>
#include <cstdint>

// MinGW's C++ runtime formats the C99 way (%zu and all), not msvcrt's.
#ifdef __MINGW32__
#define VARNEL_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VARNEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace varnel {

struct FormatError {
    uint32_t offset;  // absolute offset in the setup file where the fault was found
    uint16_t code;    // the check that failed
    char message[200];
};

// Fill `error` (when not null) with the offset, the code and the message; return false, so that
// readers can write `return VARNEL_FAIL(...)`.
bool FormatFail(FormatError* error, uint32_t offset, uint16_t code, const char* format, ...) VARNEL_PRINTF(4, 5);
bool FormatFailCode(FormatError* error, uint32_t offset, uint16_t code);

// The same for readers that write their reason to a buffer (`why`, `whySize` bytes; nothing
// when null or 0). `at` is the offset within what they check.
bool WhyFail(char* why, size_t whySize, uint16_t code, const char* format, ...) VARNEL_PRINTF(4, 5);
bool WhyFailCode(char* why, size_t whySize, uint32_t at, uint16_t code);

}  // namespace varnel

#ifdef VARNEL_CODES_ONLY
#define VARNEL_FAIL(code, error, offset, ...) ::varnel::FormatFailCode(error, offset, code)
#define VARNEL_WHY(code, why, whySize, at, ...) ::varnel::WhyFailCode(why, whySize, at, code)
#define VARNEL_CHECK(code, text) code, nullptr
#define VARNEL_TEXT(text) nullptr
#else
#define VARNEL_FAIL(code, error, offset, ...) ::varnel::FormatFail(error, offset, code, __VA_ARGS__)
#define VARNEL_WHY(code, why, whySize, at, ...) ::varnel::WhyFail(why, whySize, code, __VA_ARGS__)
#define VARNEL_CHECK(code, text) code, text
#define VARNEL_TEXT(text) text
#endif
