// Writes a valid hub bank image: makehubimage FAMILY VERSION SIZE_KB OUTPUT
// (FAMILY the image family 0 to 5 of the hub's chip, VERSION the image's version, SIZE_KB the
// header's size; numbers decimal or 0x hexadecimal).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/HubImageBuilder.h"

namespace {

bool ToNumber(const char* text, unsigned long largest, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 0);
    return *text != '\0' && *text != '-' && end != nullptr && *end == '\0' && out <= largest;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long family = 0;
    unsigned long version = 0;
    unsigned long sizeKb = 0;
    if (argc != 5 || !ToNumber(argv[1], 5, family) || !ToNumber(argv[2], 0xFFFF, version) ||
        !ToNumber(argv[3], 255, sizeKb) || sizeKb == 0) {
        std::fprintf(stderr, "usage: makehubimage FAMILY(0-5) VERSION SIZE_KB(1-255) OUTPUT\n");
        return 2;
    }
    const std::vector<uint8_t> image = testing_support::HubImageBuilder(static_cast<int>(family))
                                           .Version(static_cast<uint16_t>(version))
                                           .SizeKb(static_cast<uint8_t>(sizeKb))
                                           .Build();
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "makehubimage: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
