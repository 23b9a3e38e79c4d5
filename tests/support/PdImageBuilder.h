#pragma once
// Power Delivery controller images for tests (the hub maker's controller): a valid image with
// chosen fields, and broken ones. The layout is stated here on its own (literal offsets, its own
// checksum) so that tests hold the system's and the dock's reading of an image against it.
//
//   auto image = PdImageBuilder().Version(1234).Port(1).Build();
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

class PdImageBuilder {
public:
    // 32, 48 or 64 KB; the size digits say the same unless SizeDigits changes them.
    PdImageBuilder& SizeKb(int kb) { m_sizeKb = kb; m_digits = kb; return *this; }
    PdImageBuilder& SizeDigits(int digits) { m_digits = digits; return *this; }
    // The firmware version at 32720, big-endian.
    PdImageBuilder& Version(uint16_t version) { m_version = version; return *this; }
    // The slave-address byte at 32722: 0x21 for PD port 0, 0x61 for port 1.
    PdImageBuilder& Port(int port) { return SlaveAddress(port == 1 ? 0x61 : 0x21); }
    // The slave-address byte as given, whatever controller it names, if any.
    PdImageBuilder& SlaveAddress(uint8_t slave) { m_slave = slave; return *this; }
    // Byte 249: 'D' or 'S'.
    PdImageBuilder& Kind(char kind) { m_kind = kind; return *this; }
    PdImageBuilder& WrongSignature() { m_wrongSignature = true; return *this; }
    PdImageBuilder& WrongChecksum() { m_wrongChecksum = true; return *this; }
    // A byte pattern that differs between images of different seeds.
    PdImageBuilder& Seed(uint8_t seed) { m_seed = seed; return *this; }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> image(static_cast<size_t>(m_sizeKb) * 1024);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + m_seed);
        image[249] = static_cast<uint8_t>(m_kind);
        image[250] = 'S';
        image[251] = 'P';
        image[252] = m_wrongSignature ? 'X' : 'I';
        image[253] = static_cast<uint8_t>('0' + m_digits / 10 % 10);
        image[254] = static_cast<uint8_t>('0' + m_digits % 10);
        image[255] = 'K';
        image[32720] = static_cast<uint8_t>(m_version >> 8);
        image[32721] = static_cast<uint8_t>(m_version);
        image[32722] = m_slave;
        uint32_t sum = 0;
        for (size_t i = 0; i + 2 < image.size(); ++i) sum += image[i];
        const uint16_t checksum = static_cast<uint16_t>(sum ^ (m_wrongChecksum ? 0x0101u : 0u));
        image[image.size() - 2] = static_cast<uint8_t>(checksum >> 8);
        image[image.size() - 1] = static_cast<uint8_t>(checksum);
        return image;
    }

private:
    int m_sizeKb = 32;
    int m_digits = 32;
    uint16_t m_version = 0x0100;
    uint8_t m_slave = 0x21;
    char m_kind = 'D';
    bool m_wrongSignature = false;
    bool m_wrongChecksum = false;
    uint8_t m_seed = 7;
};

}  // namespace testing_support
