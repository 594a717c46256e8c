// Source patterns of [[files]]: "*", "?", "[...]" within a name and "**" for any folders.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::builder {

bool HasWildcard(const std::string& pattern);

struct GlobMatch {
    std::filesystem::path file;
    std::string relative;  // below the pattern's fixed part, with backslashes
};

// The files below the pattern's fixed part (relative to `folder`) that match its remaining
// parts, in name order.
std::vector<GlobMatch> ExpandGlob(const std::filesystem::path& folder, const std::string& pattern);

}  // namespace varnel::builder
