// Reading the version resource of a PE file (an .exe or .dll) from its bytes, without the
// platform's version library, so that the builder can record a file's version and language.
//
// The path: DOS header -> PE header -> resource data directory -> the section holding it ->
// resource tree type 16 (RT_VERSION) -> first name -> first language -> data entry -> the
// VS_VERSIONINFO block; in it the VS_FIXEDFILEINFO (signature 0xFEEF04BD) and the value
// "\VarFileInfo\Translation" (pairs of u16 language, u16 code page).
//
// The bytes are untrusted: every offset, size and count is checked, and a damaged file is
// reported as such, never read past.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

struct VersionResource {
    bool hasFixedInfo;
    uint32_t fileVersionMS;  // dwFileVersionMS
    uint32_t fileVersionLS;  // dwFileVersionLS
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    bool hasTranslation;
    uint16_t language;  // first word of the first translation
    uint16_t codePage;
};

enum VersionReadResult {
    VersionFound = 0,
    VersionNotPE = 1,       // no PE file at all
    VersionNoResource = 2,  // a PE file without a version resource
    VersionDamaged = 3,     // a version resource or resource tree that does not hold together
};

// Reads the version resource of the PE file in `file` (`size` bytes) into `out`. VersionFound
// means the VS_VERSIONINFO block was found and `out` says which parts it holds. Other results
// write the reason to `why`.
VersionReadResult ReadVersionResource(const uint8_t* file, size_t size, VersionResource* out, char* why, size_t whySize);

// The same on a VS_VERSIONINFO block alone (as GetFileVersionInfo returns it).
VersionReadResult ParseVersionInfo(const uint8_t* info, size_t size, VersionResource* out, char* why, size_t whySize);

}  // namespace varnel
