// Writes a valid hub bank image: makehubimage FAMILY VERSION SIZE_KB OUTPUT [BONDING]
// (FAMILY the image family 0 to 5 of the hub's chip, VERSION the image's version, SIZE_KB the
// header's size; numbers decimal or 0x hexadecimal; BONDING the bonding character of the chip
// the image is made for, where its family carries one).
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
    const bool withBonding = argc == 6 && std::string(argv[5]).size() == 1;
    if ((argc != 5 && !withBonding) || !ToNumber(argv[1], 5, family) || !ToNumber(argv[2], 0xFFFF, version) ||
        !ToNumber(argv[3], 255, sizeKb) || sizeKb == 0) {
        std::fprintf(stderr, "usage: makehubimage FAMILY(0-5) VERSION SIZE_KB(1-255) OUTPUT [BONDING]\n");
        return 2;
    }
    testing_support::HubImageBuilder builder(static_cast<int>(family));
    builder.Version(static_cast<uint16_t>(version)).SizeKb(static_cast<uint8_t>(sizeKb));
    if (withBonding) builder.BondingByte(static_cast<uint8_t>(argv[5][0]));
    const std::vector<uint8_t> image = builder.Build();
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "makehubimage: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
