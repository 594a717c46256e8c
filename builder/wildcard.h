// Shell wildcards for one part of a source pattern, the same on every system the builder runs
// on (so that one project packs the same files on Linux and Windows): "*" any run of
// characters, "?" one character, "[abc]", "[a-z]", "[!a-z]" (or "[^a-z]") one of a set,
// "\x" the character x itself. A leading "." of the name is only matched by a "." in the
// pattern, so "*" leaves hidden files out. Case counts.
#pragma once
#include <string>

namespace varnel::builder {

bool MatchWildcard(const std::string& pattern, const std::string& name);

}  // namespace varnel::builder
