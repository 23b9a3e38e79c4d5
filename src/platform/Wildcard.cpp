/*
 * Compares names without regard to case, matches Windows-style wildcards and splits a path into
 * folder and pattern; the comparison and the matcher share one per-letter test.
 */
#include "platform/Wildcard.h"

#include <cctype>

namespace platform {
namespace {

// Passes the bytes as unsigned char, as std::tolower requires of values other than EOF; letters
// fold by the current C locale.
bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool SameNameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameLetter(a[i], b[i])) return false;
    }
    return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    // Backtracking state: starP is the last '*' seen and starN the first name position it has not
    // yet absorbed; "a*c" against "abc" records starN 1, fails 'c' against 'b', then retries with
    // n 2 and matches.
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void SplitWildcardPath(std::string_view path, std::string_view& folder, std::string_view& pattern) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        folder = {};
        pattern = path;
    } else {
        folder = path.substr(0, cut + 1);
        pattern = path.substr(cut + 1);
    }
}

}  // namespace platform
