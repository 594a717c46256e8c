// The builder's own wildcard matcher answers as the C library's fnmatch(FNM_PERIOD) does on
// Linux, so that a project packs the same files wherever it is built.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "builder/wildcard.h"

TEST(Wildcard, AgreesWithFnmatch) {
    const char* patterns[] = {"*", "*.txt", "a*", "*a*b", "?", "??.c", "a?c", "[abc]x", "[!abc]x", "[^a]x", "[a-c]*",
                              "[]]", "[!]]", "[a-]", "[", "a[", "\\*", "a\\?c", ".*", ".?", "*.", "**", "x*y*z", "[.]a",
                              "", "a", "A*"};
    const char* names[] = {"a", "b", "x", "ax", "bx", "dx", "abc", "a.txt", ".txt", ".hidden", "ab.c", "aXc", "a?c",
                           "*", "]", "-", "[", "a[", "xyz", "x-y-z", "xzy", ".a", "..", "", "A", "aaab", "b.", ".b"};
    for (const char* p : patterns)
        for (const char* n : names)
            EXPECT_EQ(varnel::builder::MatchWildcard(p, n), fnmatch(p, n, FNM_PERIOD) == 0) << "\"" << p << "\" on \"" << n << "\"";
}
