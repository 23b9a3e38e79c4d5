#pragma once
// What a broken download leaves behind a firmware image: the error page a server sent after it.
#include <cstdint>
#include <string_view>
#include <vector>

namespace testing_support {

// 17 bytes; the refusal lines show their first 16, "<html>404</html>".
constexpr std::string_view kErrorPage = "<html>404</html>\n";

inline std::vector<uint8_t> WithErrorPage(std::vector<uint8_t> image) {
    image.insert(image.end(), kErrorPage.begin(), kErrorPage.end());
    return image;
}

}  // namespace testing_support
