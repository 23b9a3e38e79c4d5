// Writes a valid hub bank image: makehubimage FAMILY VERSION SIZE_KB OUTPUT [BONDING] [--tag TAG]
// (FAMILY the image family 0 to 5 of the hub's chip, VERSION the image's version, SIZE_KB the
// header's size; numbers decimal or 0x hexadecimal; BONDING the bonding character of the chip
// the image is made for, where its family carries one; TAG the bank tag of four characters, for
// another component's image in the hub's flash, "HOST" for a host-bridge image; "XROM", a hub's
// own, by default).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/HubImageBuilder.h"

namespace {

constexpr size_t kTagLength = 4;

bool ToNumber(const char* text, unsigned long largest, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 0);
    return *text != '\0' && *text != '-' && end != nullptr && *end == '\0' && out <= largest;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string tag;
    if (args.size() >= 2 && args[args.size() - 2] == "--tag") {
        tag = args.back();
        args.resize(args.size() - 2);
    }
    unsigned long family = 0;
    unsigned long version = 0;
    unsigned long sizeKb = 0;
    const bool withBonding = args.size() == 5 && args[4].size() == 1;
    const bool tagOk = tag.empty() || tag.size() == kTagLength;
    if ((args.size() != 4 && !withBonding) || !tagOk || !ToNumber(args[0].c_str(), 5, family) ||
        !ToNumber(args[1].c_str(), 0xFFFF, version) || !ToNumber(args[2].c_str(), 255, sizeKb) || sizeKb == 0) {
        std::fprintf(stderr,
                     "usage: makehubimage FAMILY(0-5) VERSION SIZE_KB(1-255) OUTPUT [BONDING] [--tag TAG(4 "
                     "characters)]\n");
        return 2;
    }
    testing_support::HubImageBuilder builder(static_cast<int>(family));
    builder.Version(static_cast<uint16_t>(version)).SizeKb(static_cast<uint8_t>(sizeKb));
    if (withBonding) builder.BondingByte(static_cast<uint8_t>(args[4][0]));
    if (!tag.empty()) builder.BankTag(tag);
    const std::vector<uint8_t> image = builder.Build();
    std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "makehubimage: cannot write %s\n", args[3].c_str());
        return 1;
    }
    return 0;
}
