/*
 * Works out, per hub chip kind, the size and base of a flash write, cuts it into packets, and
 * builds the vendor USB setups that write the packets and read them back. The request templates
 * from FirmwareRequests, BankRequests or WideRequests are combined with a packet in PacketSetup.
 * PacketSetup adds the base and offset into wIndex or wValue and the length into wLength.
 * WriteProgress and ReadProgress turn packet indices into progress values.
 */
#include "engine/HubWritePlan.h"

#include <algorithm>

#include "engine/HubFlashAddress.h"

namespace kvi {
namespace {

using kvflt::UsbSetup;

constexpr uint32_t kKb = 1024;
constexpr uint32_t kLowBankBase = 0x8000;
constexpr uint32_t kBank64K = 0x10000;
constexpr uint32_t kLowBankCopy = 0x6214;
constexpr uint16_t kMethod3Flag = 0x04;
constexpr uint32_t kChecksumBytes = 2;

// Only the low four bits of the bank are kept: bank 1 gives 0x1000, and bank 17 gives 0x1000 too.
uint16_t BankValue(int bank) { return static_cast<uint16_t>((bank & 0xF) << 12); }

// The program-function form names its opcode in wValue's high byte: no bank bits go over it.
uint16_t ProgramFunctionValue(const FlashRecord& part) {
    return static_cast<uint16_t>(part.ProgramOpcode() << 8 | part.ProgramFunction());
}

}  // namespace

bool HubWritePlan::HasLowBanks(int kind) { return kind == 7 || kind == 9 || kind == 12 || kind == 14 || kind == 15; }

uint32_t HubWritePlan::RegionSize(int kind, uint8_t sizeByte) {
    if (kind == 2) return 0x5000;
    if (kind == 7 || kind == 9 || kind == 12) return 0x6000;
    // These kinds read their size in KB from sizeByte, so 0x40 gives 0x10000. Unlisted kinds give
    // 0.
    if (kind == 11 || (kind >= 13 && kind <= 16)) return sizeByte * kKb;
    return 0;
}

uint32_t HubWritePlan::BankLimit(int kind) {
    if (kind == 2) return 0x5000;
    if (HasLowBanks(kind)) return kLowBankBase;
    if (kind == 11 || kind == 13 || kind == 16) return kBank64K;
    return 0;
}

uint32_t HubWritePlan::CopySize(int kind, uint32_t regionSize) {
    // Other kinds copy the region plus its checksum; for example, kind 2 copies 0x5002.
    return kind == 7 || kind == 9 || kind == 12 ? kLowBankCopy : regionSize + kChecksumBytes;
}

uint32_t HubWritePlan::BankBase(int kind, int bank) { return HasLowBanks(kind) && bank == 1 ? kLowBankBase : 0; }

uint32_t HubWritePlan::BankStart(int kind, int bank) {
    // Kind 11 banks are 64 KB apart, so bank 2 starts at 0x20000.
    return kind == 11 ? static_cast<uint32_t>(bank) * kBank64K : BankBase(kind, bank);
}

HubWritePackets HubWritePlan::EvenPackets(uint32_t total, uint32_t requested) {
    HubWritePackets packets;
    const uint32_t packet = std::min(requested, kMaxPacket);
    // A zero packet size gives no packets instead of an endless loop. The last packet takes the
    // rest, so a total of 10 in packets of 4 gives lengths 4, 4 and 2.
    if (packet == 0) return packets;
    for (uint32_t offset = 0; offset < total; offset += packet)
        packets.push_back({offset, std::min(packet, total - offset)});
    return packets;
}

HubWritePackets HubWritePlan::FirmwarePackets(int kind, uint32_t regionSize, uint32_t imageLength, uint32_t requested) {
    const uint32_t packet = std::min(requested, kMaxPacket);
    if (packet == 0 || regionSize < kChecksumBytes) return {};
    if (kind != 2 && kind != 7 && kind != 9 && kind != 12) return EvenPackets(regionSize, packet);
    // The image's packets up to the tail, then the tail: the region's last packet (the last two
    // bytes at least), so that the checksum is written last.
    const uint32_t tailLength = std::min(regionSize, std::max(packet, kChecksumBytes));
    const uint32_t tail = regionSize - tailLength;
    const uint32_t imageEnd = std::min({imageLength, regionSize, tail});
    HubWritePackets packets;
    for (uint32_t offset = 0; offset < imageEnd; offset += packet)
        packets.push_back({offset, std::min(packet, tail - offset)});
    for (const HubWritePacket& p : EvenPackets(tailLength, packet)) packets.push_back({tail + p.offset, p.length});
    return packets;
}

HubWriteRequests HubWritePlan::FirmwareRequests(const HubWriteForm& form) {
    HubWriteRequests r;
    const uint16_t bank = static_cast<uint16_t>(form.bank);
    r.base = BankBase(form.hubKind, form.bank);
    r.write = UsbSetup{kvflt::kRequestTypeVendorOut, form.writeCode, form.hubKind == 11 ? BankValue(form.bank) : uint16_t{0},
                       0, 0};
    if (form.method == 4) {
        r.write = UsbSetup{kvflt::kRequestTypeVendorOut, kMethodWrite, 0, bank, 0};
        r.addressInValue = true;
    } else if (form.method == 3) {
        r.write.bRequest = kMethodWrite;
        // Bank 1 with method 3 on kind 11 gives 0x1000 | 0x100 | 0x04 = 0x1104.
        r.write.wValue = static_cast<uint16_t>(r.write.wValue | bank << 8 | kMethod3Flag);
    }
    // For an AAI part the write value is replaced whole, which drops the bank and method-3 bits,
    // unless maskRom5826102 is set.
    if (form.part.IsAai() && !form.maskRom5826102) r.write.wValue = ProgramFunctionValue(form.part);
    // Method 3's read value builds on the finished write value, so an AAI write value carries into
    // it.
    if (form.method == 4)
        r.read = UsbSetup{kvflt::kRequestTypeVendorIn, kMethodRead, 0, bank, 0};
    else if (form.method == 3)
        r.read = UsbSetup{kvflt::kRequestTypeVendorIn, form.readCode,
                          static_cast<uint16_t>(r.write.wValue | bank << 8 | kMethod3Flag), 0, 0};
    else
        r.read = UsbSetup{kvflt::kRequestTypeVendorIn, form.readCode, BankValue(form.bank), 0, 0};
    // Kinds with low banks read with wValue 0, whatever the method set.
    if (HasLowBanks(form.hubKind)) r.read.wValue = 0;
    return r;
}

HubWriteRequests HubWritePlan::BankRequests(const FlashRecord& part, int bank, uint8_t writeCode, uint8_t readCode) {
    HubWriteRequests r;
    const uint16_t value = part.IsAai() ? ProgramFunctionValue(part) : BankValue(bank);
    r.write = UsbSetup{kvflt::kRequestTypeVendorOut, writeCode, value, 0, 0};
    r.read = UsbSetup{kvflt::kRequestTypeVendorIn, readCode, BankValue(bank), 0, 0};
    return r;
}

HubWriteRequests HubWritePlan::WideRequests(const FlashRecord& part, uint32_t base, uint8_t writeCode,
                                            uint8_t readCode) {
    HubWriteRequests r;
    r.write = UsbSetup{kvflt::kRequestTypeVendorOut, writeCode, part.IsAai() ? ProgramFunctionValue(part) : uint16_t{0},
                       0, 0};
    r.read = UsbSetup{kvflt::kRequestTypeVendorIn, readCode, 0, 0, 0};
    r.wideAddress = true;
    r.base = base;
    return r;
}

UsbSetup HubWritePlan::PacketSetup(const HubWriteRequests& requests, bool write, const HubWritePacket& packet) {
    UsbSetup setup = write ? requests.write : requests.read;
    const uint32_t at = requests.base + packet.offset;
    const uint16_t address = static_cast<uint16_t>(at);
    // An address of 0x23456 gives wIndex 0x3456 and adds 0x2000 to wValue.
    if (requests.wideAddress) setup.wValue = static_cast<uint16_t>(setup.wValue | HubFlashAddress::Value(at));
    // With addressInValue, the low 16 address bits replace wValue and wIndex keeps the template's
    // value, which is the bank for method 4.
    if (requests.addressInValue)
        setup.wValue = address;
    else
        setup.wIndex = address;
    setup.wLength = static_cast<uint16_t>(packet.length);
    return setup;
}

uint8_t HubWritePlan::WriteProgress(uint32_t i, uint32_t count, bool multiToken, bool half, uint8_t multiTokenValue) {
    // Writing runs from 15 towards 80: i = 9 of 9 gives 15 + 585 / 10 = 73, and half gives 36.
    const uint32_t p = multiToken ? multiTokenValue : 15 + 65 * i / (count + 1);
    return static_cast<uint8_t>(half ? p / 2 : p);
}

uint8_t HubWritePlan::ReadProgress(uint32_t j, uint32_t count, bool multiToken, bool half) {
    // Reading runs from 80 to 100, with a count of 0 taken as 1 so that nothing divides by zero.
    const uint32_t p = multiToken ? 80 : 80 + 20 * j / std::max<uint32_t>(count, 1);
    return static_cast<uint8_t>(half ? p / 2 : p);
}

}  // namespace kvi
