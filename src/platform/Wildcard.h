#pragma once
#include <string_view>

namespace platform {

// Windows file-name matching: '*' any run of characters, '?' one character, letters compared
// without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Windows name comparison (file names, paths, window classes): equal up to the case of letters.
bool SameNameWithoutCase(std::string_view a, std::string_view b);

// Splits "folder\pattern" into its folder (with the trailing separator, or empty) and pattern.
void SplitWildcardPath(std::string_view path, std::string_view& folder, std::string_view& pattern);

}  // namespace platform
