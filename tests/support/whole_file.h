// Whole files for the tests of both trees (portable: native and under Wine, where a Unix path
// goes through drive Z:).
#pragma once
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace vtest {

// The whole file; nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> TryReadWholeFile(const std::string& path);

// The whole file; a file that cannot be read fails the test at the caller's line and reads as
// empty.
std::vector<uint8_t> ReadWholeFile(const std::string& path,
                                   std::source_location where = std::source_location::current());
std::string ReadWholeText(const std::string& path, std::source_location where = std::source_location::current());

// A file of the source tree, by its path relative to the tree's root, as ReadWholeText reads it.
std::string ReadSourceFile(const std::string& relative,
                           std::source_location where = std::source_location::current());

}  // namespace vtest
