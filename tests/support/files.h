// Scratch folders and whole-file helpers of the Windows tests. Paths are Windows paths; a helper
// that cannot do what it is asked fails the test at the caller's line.
#pragma once
#include <windows.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace vtest {

using Bytes = std::vector<uint8_t>;

// The user's temporary folder as a full path, without a trailing backslash.
std::string TempFolder();

// A fresh folder under the temporary folder, unique to the process and the instance, removed
// with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

bool Exists(const std::string& path);
// Creates the folders above `path` (not `path` itself).
void MakeFolders(const std::string& path);
// Deletes a folder with everything in it, read-only files too.
void RemoveTree(const std::string& path);

// Writes a whole file (replacing it), creating the folders above it.
void WriteBytes(const std::string& path, std::string_view contents,
                std::source_location where = std::source_location::current());
void WriteBytes(const std::string& path, const Bytes& contents,
                std::source_location where = std::source_location::current());
// A whole file; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// Incompressible content from a seed.
Bytes RandomBytes(size_t n, uint32_t seed);

// The Windows path of a file of the build tree (a Unix path, under Wine's drive Z:).
std::string HostPath(const char* unixPath);

}  // namespace vtest
