// Writes a firmware image for a chip behind a dock's hub: makechipimage KIND VERSION OUTPUT
// (KIND pd, ti, realtek, mstar or mcu, see ChipImages.h; VERSION decimal or 0x hexadecimal).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "makechipimage/ChipImages.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long version = argc == 4 ? std::strtoul(argv[2], &end, 0) : 0;
    const bool number = argc == 4 && argv[2][0] != '\0' && argv[2][0] != '-' && *end == '\0' && version <= 0xFFFFFFFFul;
    const auto image = number ? makechipimage::ChipImage(argv[1], static_cast<uint32_t>(version)) : std::nullopt;
    if (!image) {
        std::fprintf(stderr, "usage: makechipimage pd|ti|realtek|mstar|mcu VERSION OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "makechipimage: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
