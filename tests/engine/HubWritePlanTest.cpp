// The plan of an older hub's flash write: region sizes, the packet order that writes the checksum
// last, and the request forms that carry each packet's address (the method 3 and 4 forms pinned by
// their bytes).
#include <gtest/gtest.h>

#include <vector>

#include "engine/HubWritePlan.h"

namespace {

using kvi::HubWritePacket;
using kvi::HubWritePackets;
using kvi::HubWritePlan;
using kvflt::UsbSetup;

// RegionSize is fixed for kinds 2, 7 and 12 whatever the KB argument; kinds 11 and 15 take the
// argument, so 48 gives 48 * 1024; an unknown kind gives 0. CopySize adds 0x214 for kind 9 (0x6000
// to 0x6214) and 2 for kind 2. BankStart for kind 11 bank 3 is 3 * 0x10000.
TEST(HubWritePlan, RegionSizesByKind) {
    EXPECT_EQ(HubWritePlan::RegionSize(2, 64), 0x5000u);
    EXPECT_EQ(HubWritePlan::RegionSize(7, 64), 0x6000u);
    EXPECT_EQ(HubWritePlan::RegionSize(12, 64), 0x6000u);
    EXPECT_EQ(HubWritePlan::RegionSize(11, 48), 48u * 1024);
    EXPECT_EQ(HubWritePlan::RegionSize(15, 32), 32u * 1024);
    EXPECT_EQ(HubWritePlan::RegionSize(-1, 32), 0u);
    EXPECT_EQ(HubWritePlan::CopySize(9, 0x6000), 0x6214u);
    EXPECT_EQ(HubWritePlan::CopySize(2, 0x5000), 0x5002u);
    EXPECT_EQ(HubWritePlan::BankBase(7, 1), 0x8000u);
    EXPECT_EQ(HubWritePlan::BankBase(11, 1), 0u) << "kind 11 names its bank in wValue";
    EXPECT_EQ(HubWritePlan::BankStart(11, 3), 0x30000u);
}

// One FirmwarePackets call and the two packets it must end with; secondToLast is only checked when
// more than one packet is expected.
struct PacketCase {
    const char* name;
    int kind;
    uint32_t region, image, packet;
    size_t count;
    HubWritePacket secondToLast, last;
};

TEST(HubWritePlan, FirmwarePacketsWriteTheImageThenTheRegionsLastPacket) {
    // Worked counts: 0x6000 / 256 = 96; a 0x1000 image gives 16 packets plus the region's last at
    // 0x4F00 = 17; 0x4F80 rounds up to 80 packets already ending at 0x4F00; 16 one-byte packets
    // plus 0x5FFE and 0x5FFF = 18; 0x10000 / 512 = 128.
    const PacketCase cases[] = {
        {"24 KB image, 256-byte packets", 7, 0x6000, 0x6000, 256, 96, {0x5E00, 256}, {0x5F00, 256}},
        {"short image: the gap stays unwritten", 2, 0x5000, 0x1000, 256, 17, {0x0F00, 256}, {0x4F00, 256}},
        {"image ending inside the last packet", 2, 0x5000, 0x4F80, 256, 80, {0x4E00, 256}, {0x4F00, 256}},
        {"one-byte packets end with the checksum bytes", 7, 0x6000, 0x10, 1, 18, {0x5FFE, 1}, {0x5FFF, 1}},
        {"sized kinds write the whole region in order", 11, 0x10000, 0x10000, 512, 128, {0xFC00, 512}, {0xFE00, 512}},
        {"a packet of the whole region", 14, 0x8000, 0x8000, 0x8000, 1, {0, 0}, {0, 0x8000}},
        {"a 64 KB packet is taken as 32 KB", 11, 0x10000, 0x10000, 0x10000, 2, {0, 0x8000}, {0x8000, 0x8000}},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HubWritePackets p = HubWritePlan::FirmwarePackets(c.kind, c.region, c.image, c.packet);
        ASSERT_EQ(p.size(), c.count);
        EXPECT_EQ(p.back(), c.last);
        if (c.count > 1) {
            EXPECT_EQ(p[c.count - 2], c.secondToLast);
        }
        // No packet may reach past the region, whatever the image or packet size.
        for (const HubWritePacket& packet : p) EXPECT_LE(packet.offset + packet.length, c.region);
    }
}

TEST(HubWritePlan, EvenPacketsShortenTheLast) {
    // 42 full packets of 0x300 cover 0x7E00 bytes, so a 43rd packet carries the remaining 0x200.
    const HubWritePackets p = HubWritePlan::EvenPackets(0x8000, 0x300);
    ASSERT_EQ(p.size(), 43u);
    EXPECT_EQ(p.back(), (HubWritePacket{0x7E00, 0x200}));
}

// A flash record with only bytes 9 and 10 set; the AAI write case expects them back as wValue
// 0xAD02.
kvi::FlashRecord Aai() {
    kvi::FlashRecord r;
    r.bytes[9] = 0x02;
    r.bytes[10] = 0xAD;
    return r;
}

// The flash part stays a default record unless `aai` is set.
kvi::HubWriteForm Form(int kind, int method, int bank, bool aai = false, bool maskRom5826102 = false) {
    kvi::HubWriteForm form;
    form.hubKind = kind;
    form.method = method;
    form.bank = bank;
    if (aai) form.part = Aai();
    form.maskRom5826102 = maskRom5826102;
    return form;
}

struct FormCase {
    const char* name;
    kvi::HubWriteForm form;
    HubWritePacket packet;
    UsbSetup write, read;
};

TEST(HubWritePlan, RequestFormsByKindMethodAndPart) {
    // For kind 7, bank 1 adds BankBase 0x8000 to the offset in wIndex (0x8100); for kind 11 the
    // bank moves to wValue (0x1000) and wIndex keeps the bare offset. Method 4 puts the address in
    // wValue and the bank in wIndex; method 3 shows bank 2 in wValue bits 8-11. In the AAI kind 9
    // case only the write carries the part bytes, and the read stays plain.
    const FormCase cases[] = {
        {"kind 7 bank 1: the bank by wIndex", Form(7, 0, 1), {0x100, 256},
         {0x40, 0x83, 0x0000, 0x8100, 256}, {0xC0, 0x82, 0x0000, 0x8100, 256}},
        {"kind 11 bank 1: the bank in wValue", Form(11, 0, 1), {0x100, 256},
         {0x40, 0x83, 0x1000, 0x0100, 256}, {0xC0, 0x82, 0x1000, 0x0100, 256}},
        {"method 4: 0xCB and 0xCA, the address in wValue", Form(11, 4, 1), {0x200, 64},
         {0x40, 0xCB, 0x0200, 0x0001, 64}, {0xC0, 0xCA, 0x0200, 0x0001, 64}},
        {"method 3: 0xCB, the bank in wValue bits 8-11", Form(11, 3, 2), {0x40, 64},
         {0x40, 0xCB, 0x2204, 0x0040, 64}, {0xC0, 0x82, 0x2204, 0x0040, 64}},
        {"AAI part on kind 9 bank 1: no bank bits over the opcode", Form(9, 0, 1, true),
         {0, 2}, {0x40, 0x83, 0xAD02, 0x8000, 2}, {0xC0, 0x82, 0x0000, 0x8000, 2}},
        {"AAI part in the 5826102 mask ROM: the plain form",
         Form(7, 0, 0, true, true), {0, 1},
         {0x40, 0x83, 0x0000, 0x0000, 1}, {0xC0, 0x82, 0x0000, 0x0000, 1}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const kvi::HubWriteRequests r = HubWritePlan::FirmwareRequests(c.form);
        EXPECT_EQ(HubWritePlan::PacketSetup(r, true, c.packet), c.write);
        EXPECT_EQ(HubWritePlan::PacketSetup(r, false, c.packet), c.read);
    }
    // BankRequests uses the caller's request codes and puts bank 3 in wValue as 0x3000, with the
    // offset in wIndex.
    const kvi::HubWriteRequests bank = HubWritePlan::BankRequests(kvi::FlashRecord{}, 3, 0xA3, 0xA2);
    EXPECT_EQ(HubWritePlan::PacketSetup(bank, true, {0x7F00, 256}), (UsbSetup{0x40, 0xA3, 0x3000, 0x7F00, 256}));
    EXPECT_EQ(HubWritePlan::PacketSetup(bank, false, {0x7F00, 128}), (UsbSetup{0xC0, 0xA2, 0x3000, 0x7F00, 128}));
}

TEST(HubWritePlan, ProgressRunsFrom15To80WhileWritingAndFrom80WhileReading) {
    // Writing the last of 96 packets reaches 78, and the fourth flag halves the scale to 39;
    // reading starts at 80, or at 40 when halved. With the third flag, 3 of 4 packets gives 50,
    // and a fifth argument of 0 keeps progress at 0.
    EXPECT_EQ(HubWritePlan::WriteProgress(0, 96, false, false), 15);
    EXPECT_EQ(HubWritePlan::WriteProgress(95, 96, false, false), 78);
    EXPECT_EQ(HubWritePlan::WriteProgress(95, 96, false, true), 39);
    EXPECT_EQ(HubWritePlan::ReadProgress(0, 96, false, false), 80);
    EXPECT_EQ(HubWritePlan::ReadProgress(0, 96, false, true), 40);
    EXPECT_EQ(HubWritePlan::WriteProgress(3, 4, true, false), 50);
    EXPECT_EQ(HubWritePlan::WriteProgress(3, 4, true, false, 0), 0) << "a host-bridge write";
    EXPECT_EQ(HubWritePlan::ReadProgress(3, 4, true, true), 40);
}

}  // namespace
