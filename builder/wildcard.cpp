/*
 * Walks pattern and name from left to right, with p and n advancing together. A star tries the
 * possible rests of the name by recursion; a bracket goes to MatchBracket, whose npos sends the
 * "[" on to the plain comparison. A match needs both strings used up.
 */
#include "builder/wildcard.h"

namespace varnel::builder {

namespace {

// Matches the bracket expression at pattern[p] (just after "[") against c. Returns the position
// after "]", or npos when the bracket is not closed (the "[" is then a plain character).
size_t MatchBracket(const std::string& pattern, size_t p, char c, bool& matched) {
    bool negate = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    if (negate) ++p;
    matched = false;
    for (bool first = true; p < pattern.size(); first = false) {
        // A "]" in first place is a member of the set, so "[]a]" accepts "]" or "a".
        if (pattern[p] == ']' && !first) {
            matched = matched != negate;
            return p + 1;
        }
        char low = pattern[p];
        if (low == '\\' && p + 1 < pattern.size()) low = pattern[++p];
        ++p;
        char high = low;
        // A "-" right before "]" stands for itself: "[a-]" accepts "a" or "-".
        if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
            high = pattern[p + 1];
            if (high == '\\' && p + 2 < pattern.size()) high = pattern[++p + 1];
            p += 2;
        }
        // Compared unsigned, so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        if (static_cast<unsigned char>(low) <= static_cast<unsigned char>(c) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
            matched = true;
    }
    return std::string::npos;
}

bool Match(const std::string& pattern, size_t p, const std::string& name, size_t n) {
    while (p < pattern.size()) {
        char c = pattern[p];
        bool hiddenStart = n == 0 && n < name.size() && name[0] == '.';
        if (c == '*') {
            if (hiddenStart) return false;
            while (p < pattern.size() && pattern[p] == '*') ++p;
            // k reaches name.size() so that the rest may be empty: "a*" matches both "a" and
            // "abc".
            for (size_t k = n; k <= name.size(); ++k)
                if (Match(pattern, p, name, k)) return true;
            return false;
        }
        if (n >= name.size()) return false;
        if (c == '?') {
            if (hiddenStart) return false;
            ++p, ++n;
            continue;
        }
        if (c == '[') {
            bool matched;
            size_t after = MatchBracket(pattern, p + 1, name[n], matched);
            if (after != std::string::npos) {
                if (hiddenStart || !matched) return false;
                p = after, ++n;
                continue;
            }
        }
        // An unclosed "[" also arrives here; a backslash that ends the pattern matches itself.
        if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
        if (c != name[n]) return false;
        ++p, ++n;
    }
    return n == name.size();
}

}  // namespace

bool MatchWildcard(const std::string& pattern, const std::string& name) { return Match(pattern, 0, name, 0); }

}  // namespace varnel::builder
