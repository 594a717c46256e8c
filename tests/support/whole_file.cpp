#include "tests/support/whole_file.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vtest {

std::optional<std::vector<uint8_t>> TryReadWholeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return data;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, std::source_location where) {
    std::optional<std::vector<uint8_t>> data = TryReadWholeFile(path);
    if (!data) {
        ADD_FAILURE_AT(where.file_name(), where.line()) << "cannot read " << path;
        return {};
    }
    return *data;
}

std::string ReadWholeText(const std::string& path, std::source_location where) {
    std::vector<uint8_t> data = ReadWholeFile(path, where);
    return std::string(data.begin(), data.end());
}

std::string ReadSourceFile(const std::string& relative, std::source_location where) {
    return ReadWholeText(std::string(VARNEL_SOURCE_DIR) + "/" + relative, where);
}

}  // namespace vtest
