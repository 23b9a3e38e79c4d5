#pragma once
// Hub bank images for tests: valid ones with chosen fields, and deliberately broken ones. The
// builder states the image layout on its own (literal offsets, its own check byte and checksum)
// so that tests hold the system's reading of an image against an independent one.
//
//   auto image = HubImageBuilder(5).Version(0x0102).SerialNumber("A1").Build();
//   auto broken = HubImageBuilder(4).WrongCheckByte().Build();
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class HubImageBuilder {
public:
    using Guid = std::array<uint8_t, 16>;

    static constexpr int kUnknownFamily = 7;

    // A valid image of `family` (0 to 5, or 7 for no chip tag): the family's first chip tag at its
    // place, a size typical of the family, bank tag "XROM", version 0x0100, no serial number, a
    // valid string block, check byte and checksum.
    explicit HubImageBuilder(int family = 0) : m_family(family) {
        m_sizeKb = DefaultSizeKb(family);
        if (family != kUnknownFamily) m_chipTag = DefaultChipTag(family);
        m_staticString = DefaultStaticString(family);
        for (size_t i = 0; i < m_containerId.size(); ++i) m_containerId[i] = static_cast<uint8_t>(0xC0 + i);
    }

    // --- fields ---
    // The chip tag at `offset`, or at the family's own place (435 for family 0, else 464).
    HubImageBuilder& ChipTag(std::string tag, std::optional<size_t> offset = std::nullopt) {
        m_chipTag = std::move(tag);
        m_chipTagOffset = offset;
        return *this;
    }
    HubImageBuilder& NoChipTag() { m_chipTag.clear(); return *this; }
    HubImageBuilder& BankTag(std::string tag) { m_bankTag = std::move(tag); return *this; }
    // The header's size byte (KB); the image is that long unless DataLength says otherwise.
    HubImageBuilder& SizeKb(uint8_t kb) { m_sizeKb = kb; return *this; }
    // The number of bytes built, when not the header's size: shorter images carry their checksum
    // in their own last two bytes; longer ones carry filler after the bank image.
    HubImageBuilder& DataLength(size_t length) { m_dataLength = length; return *this; }
    HubImageBuilder& Version(uint16_t version) { m_version = version; return *this; }
    HubImageBuilder& ContainerId(const Guid& id) { m_containerId = id; return *this; }
    // A serial-number descriptor with `text` (marker 0xAA, or bit 7 of byte 265 under marker
    // 0xA5); an empty text gives marker 0x55 and no descriptor.
    HubImageBuilder& SerialNumber(std::string text) { m_serial = std::move(text); return *this; }
    // The raw byte at 256 (0xA5 selects family 5's alternative places).
    HubImageBuilder& SerialMarker(uint8_t marker) { m_marker = marker; return *this; }
    HubImageBuilder& BondingByte(uint8_t value) { m_bonding = value; return *this; }
    HubImageBuilder& TypeByte(uint8_t value) { m_type = value; return *this; }
    // The chip's static string, written from S + 1 (byte S is a space).
    HubImageBuilder& StaticString(std::string text) { m_staticString = std::move(text); return *this; }
    HubImageBuilder& OptionByte(uint8_t value) { m_option = value; return *this; }
    // Raw bytes, written after the fields and before the check byte and the checksum.
    HubImageBuilder& Set(size_t offset, std::vector<uint8_t> bytes) {
        m_patches.push_back({offset, std::move(bytes)});
        return *this;
    }

    // --- broken variants ---
    HubImageBuilder& WrongCheckByte() { m_wrongCheckByte = true; return *this; }
    HubImageBuilder& WrongChecksum() { m_wrongChecksum = true; return *this; }
    // Cuts the finished image to `length` bytes.
    HubImageBuilder& TruncateTo(size_t length) { m_truncate = length; return *this; }

    // --- where the builder puts things ---
    size_t Size() const { return m_sizeKb * size_t{1024}; }
    bool Alternative() const { return m_family == 5 && Marker() == 0xA5; }
    size_t StringBlock() const {
        if (m_family == 0) return 506;
        if (m_family == 3) return 576;
        if (m_family == 5) return Alternative() ? 480 : 592;
        return 544;
    }
    size_t ToolBlock() const { return StringBlock() + 32; }
    size_t ContainerIdOffset() const {
        if (m_family == 0) return 419;
        return m_family == 5 && !Alternative() ? 480 : 448;
    }
    size_t SerialDescriptorOffset() const { return m_family == 5 ? 416 : 384; }
    std::optional<size_t> BondingOffset() const {
        if (Alternative()) return 272;
        if (m_family == 2 || m_family == 3 || m_family == 5) return 280;
        return std::nullopt;
    }
    size_t ChipTagOffset() const { return m_chipTagOffset.value_or(m_family == 0 ? 435 : 464); }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> image(m_dataLength.value_or(Size()));
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
        WriteFields(image);
        for (const Patch& patch : m_patches) Put(image, patch.offset, patch.bytes);
        WriteCheckByte(image);
        WriteChecksum(image);
        if (m_truncate && *m_truncate < image.size()) image.resize(*m_truncate);
        return image;
    }

    // The builder's own checksum: the 16-bit sum of `length` bytes.
    static uint16_t Sum(const std::vector<uint8_t>& bytes, size_t length) {
        uint32_t sum = 0;
        for (size_t i = 0; i < length && i < bytes.size(); ++i) sum += bytes[i];
        return static_cast<uint16_t>(sum & 0xFFFF);
    }

private:
    struct Patch {
        size_t offset;
        std::vector<uint8_t> bytes;
    };

    static uint8_t DefaultSizeKb(int family) {
        switch (family) {
            case 0: case 2: return 24;
            case 1: return 20;
            case 3: return 64;
            case 5: return 44;
            default: return 32;
        }
    }
    static std::string DefaultChipTag(int family) {
        static const char* const kTags[] = {"KVI5871", "KVI5801", "KVI5826", "KVI6869", "KVI5906", "KVI5924"};
        return family >= 0 && family <= 5 ? kTags[family] : "";
    }
    // Version character, mask ID (code and three more), model and revision, part code.
    static std::string DefaultStaticString(int family) {
        static const char* const kCodes[] = {"5871", "5801", "5826", "6869", "5906", "5924"};
        static const char* const kModels[] = {"6431", "6441", "6443", "6469", "6807", "6445"};
        if (family < 0 || family > 5) return "1000000000000000000000";
        return std::string("1") + kCodes[family] + "000" + kModels[family] + "10" + "0000000";
    }

    uint8_t Marker() const {
        if (m_marker) return *m_marker;
        return m_serial.empty() ? 0x55 : 0xAA;
    }

    static void Put(std::vector<uint8_t>& image, size_t offset, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size() && offset + i < image.size(); ++i) image[offset + i] = bytes[i];
    }
    static void Put(std::vector<uint8_t>& image, size_t offset, const std::string& text) {
        Put(image, offset, std::vector<uint8_t>(text.begin(), text.end()));
    }

    void WriteFields(std::vector<uint8_t>& image) const {
        Put(image, 251, std::vector<uint8_t>{m_sizeKb});
        Put(image, 252, m_bankTag);
        Put(image, 256, std::vector<uint8_t>{Marker()});
        Put(image, 270, std::vector<uint8_t>{static_cast<uint8_t>(m_version), static_cast<uint8_t>(m_version >> 8)});
        Put(image, 285, std::vector<uint8_t>{m_type});
        if (BondingOffset()) Put(image, *BondingOffset(), std::vector<uint8_t>{m_bonding});
        WriteSerial(image);
        Put(image, ContainerIdOffset(), std::vector<uint8_t>(m_containerId.begin(), m_containerId.end()));
        if (!m_chipTag.empty()) Put(image, ChipTagOffset(), m_chipTag);
        std::string block = " " + m_staticString;
        block.resize(32, ' ');
        Put(image, StringBlock(), block);
        if (Size() >= 3 && Size() <= image.size()) image[Size() - 3] = m_option;
    }

    void WriteSerial(std::vector<uint8_t>& image) const {
        if (Alternative() && image.size() > 265) {
            image[265] = static_cast<uint8_t>(m_serial.empty() ? image[265] & 0x7F : image[265] | 0x80);
        }
        if (m_serial.empty()) return;
        std::string text = m_serial.substr(0, 15);
        std::vector<uint8_t> descriptor{static_cast<uint8_t>(2 * text.size() + 2)};
        descriptor.insert(descriptor.end(), text.begin(), text.end());
        Put(image, SerialDescriptorOffset(), descriptor);
    }

    void WriteCheckByte(std::vector<uint8_t>& image) const {
        if (image.size() < 256) return;
        uint32_t sum = image[251] + 0x55;
        for (size_t i = 252; i < 256; ++i) sum += image[i];
        image[250] = static_cast<uint8_t>(sum + (m_wrongCheckByte ? 1 : 0));
    }

    // Over the bank image, or over all the data when there is less of it than the header says.
    void WriteChecksum(std::vector<uint8_t>& image) const {
        size_t size = std::min(Size(), image.size());
        if (size < 2) return;
        uint16_t sum = Sum(image, size - 2);
        if (m_wrongChecksum) sum ^= 0x005A;
        image[size - 2] = static_cast<uint8_t>(sum >> 8);
        image[size - 1] = static_cast<uint8_t>(sum & 0xFF);
    }

    int m_family;
    uint8_t m_sizeKb = 32;
    std::optional<size_t> m_dataLength;
    std::string m_chipTag;
    std::optional<size_t> m_chipTagOffset;
    std::string m_bankTag = "XROM";
    uint16_t m_version = 0x0100;
    Guid m_containerId{};
    std::string m_serial;
    std::optional<uint8_t> m_marker;
    uint8_t m_bonding = 0;
    uint8_t m_type = 0;
    std::string m_staticString;
    uint8_t m_option = 0;
    std::vector<Patch> m_patches;
    bool m_wrongCheckByte = false;
    bool m_wrongChecksum = false;
    std::optional<size_t> m_truncate;
};

}  // namespace testing_support
