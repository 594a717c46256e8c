// The repository's own text files, for tests that hold docs and headers to the code.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/whole_file.h"

namespace varnel {

// The enumerator names of the enumeration whose declaration begins with `opening` in header
// `relative`, in their order (comments left out).
inline std::vector<std::string> DeclaredNames(const std::string& relative, const std::string& opening) {
    const std::string text = vtest::ReadSourceFile(relative);
    const size_t begin = text.find(opening);
    EXPECT_NE(begin, std::string::npos) << relative << " declares no \"" << opening << "\"";
    if (begin == std::string::npos) return {};
    const size_t open = text.find('{', begin), end = text.find("};", begin);
    std::vector<std::string> names;
    std::string word;
    for (size_t i = open; i < end; ++i) {
        const char c = text[i];
        if (c == '/' && text[i + 1] == '/') {
            i = text.find('\n', i);
            word.clear();
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (c == '=' && !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0]))) {
            names.push_back(word);
            word.clear();
        } else if (c != ' ') {
            word.clear();
        }
    }
    return names;
}

// An enumerator as a test's table lists it.
struct Enumerator {
    const char* name;
    uint32_t value;
};

// Fails unless `table` (entries with a `name`) lists the enumerators of the enumeration opened by `opening` in `header`,
// in their order.
template <typename Entry, size_t N>
inline void ExpectTableComplete(const Entry (&table)[N], const std::string& header, const std::string& opening) {
    std::vector<std::string> listed;
    for (const Entry& e : table) listed.push_back(e.name);
    EXPECT_EQ(DeclaredNames(header, opening), listed) << "the test's table of \"" << opening << "\" in " << header;
}

}  // namespace varnel
