#include "builder/source_glob.h"

#include <algorithm>

#include "builder/host.h"
#include "builder/wildcard.h"

namespace fs = std::filesystem;

namespace varnel::builder {

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

namespace {

std::vector<std::string> SplitSlash(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find('/', start);
        std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // "a//./b" gives "a" and "b". A leading slash is lost too, so ExpandGlob looks for it in
        // the pattern itself.
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

bool MatchParts(const std::vector<std::string>& pattern, size_t p, const std::vector<std::string>& path, size_t q) {
    if (p == pattern.size()) return q == path.size();
    if (pattern[p] == "**") {
        // Like "*", "**" passes over hidden folders (".git") only when they are named.
        for (size_t k = q; k <= path.size(); ++k) {
            if (MatchParts(pattern, p + 1, path, k)) return true;
            if (k < path.size() && path[k].starts_with(".")) return false;
        }
        return false;
    }
    if (q == path.size()) return false;
    if (!MatchWildcard(pattern[p], path[q])) return false;
    return MatchParts(pattern, p + 1, path, q + 1);
}

}  // namespace

// Expands a source pattern relative to `folder`: the files below the pattern's fixed part that
// match its remaining parts ("**" matches any number of folders), in name order.
std::vector<GlobMatch> ExpandGlob(const fs::path& folder, const std::string& pattern) {
    std::vector<std::string> parts = SplitSlash(pattern);
    fs::path base = pattern.starts_with("/") ? fs::path("/") : folder;
    size_t fixed = 0;
    while (fixed < parts.size() && !HasWildcard(parts[fixed])) base /= PathOf(parts[fixed++]);
    std::vector<std::string> rest(parts.begin() + static_cast<ptrdiff_t>(fixed), parts.end());
    std::vector<GlobMatch> found;
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return found;
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::u8string generic = fs::relative(it->path(), base, ec).generic_u8string();
        std::string rel(generic.begin(), generic.end());
        std::vector<std::string> relParts = SplitSlash(rel);
        if (!MatchParts(rest, 0, relParts, 0)) continue;
        std::string back = rel;
        std::replace(back.begin(), back.end(), '/', '\\');
        found.push_back({it->path(), back});
    }
    std::sort(found.begin(), found.end(), [](const GlobMatch& a, const GlobMatch& b) { return a.relative < b.relative; });
    return found;
}

}  // namespace varnel::builder
