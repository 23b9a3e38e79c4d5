// The older hubs' firmware writes on the virtual dock: what a bank holds afterwards (the working
// copy with its container ID, stamp and checksum), what the other bank keeps, the requests the
// writes send, and the refusals that come before any erase.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using testing_support::BankImage;
using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

// The GUID bytes of the fixed GUID source.
const Bytes kGuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Reads the last two bytes of a region as a big-endian 16-bit value, high byte first: a region
// ending in 0x12 0x34 gives 0x1234. The region must hold at least two bytes. The tests compare
// this value with HubImageBuilder::Sum over every byte before it, which is 0x5FFE bytes for a 24
// KB bank and 0x7FFE bytes for a 32 KB host region.
uint16_t StoredSum(const Bytes& region) {
    return static_cast<uint16_t>(region[region.size() - 2] << 8 | region[region.size() - 1]);
}

// Fixture that builds a dock with one older hub and then inspects the simulated flash and the
// logged USB requests after each engine call.
class FirmwareWriteOnDock : public EngineDockTest {
protected:
    // The banks are placed into the hub description before Build, so the flash already holds them
    // when the engine first sees the hub. The ASSERT at the end ends only this helper on failure,
    // because gtest fatal assertions return from the function they sit in; callers still run their
    // next line.
    void BuildBoard(int kind, const std::vector<std::pair<int, HubImageBuilder>>& banks = {},
                    const std::string& kvHub = "UUUIsp=1\n", const sim::SpiFlashPart& part = PartA()) {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(kind, part));
        // Each bank image goes into hub 0's flash at the slot that PlaceBank chooses for this kind
        // and bank number.
        for (const auto& [bank, image] : banks) testing_support::PlaceBank(d.hubs[0], kind, bank, image);
        // The multi-token packets of 512 bytes and more are programmed page by page.
        sim::DockModelSettings settings;
        settings.hubSplitsDataWritesByPage = true;
        Build(d, settings, kvHub);
        ASSERT_EQ(engine->HubInitial(0), kind) << engine->LastError();
    }
    // Returns a copy of the simulated flash, so later writes do not change a region already read.
    Bytes Region(uint32_t address, uint32_t size) { return Flash().Contents(address, size); }
    // True only when every byte is 0xFF. A size of 0 gives true, because all_of over an empty
    // range is true.
    bool Erased(uint32_t address, uint32_t size) {
        const Bytes bytes = Region(address, size);
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    }
    // Scans every request logged since the last ClearRequests. A request of code 0x83 or 0xA3 that
    // carries no data and has 1 in the low byte of its value counts as an erase; the erase setups
    // expected later, such as "40 83 D801 ...", have this form. Callers clear the log first so
    // that requests sent during Build are not counted.
    bool AnyErase() const {
        for (const sim::RequestLogEntry& r : dock->UsbRequests())
            if ((r.setup.request == 0x83 || r.setup.request == 0xA3) && (r.setup.value & 0xFF) == 1 &&
                r.setup.length == 0)
                return true;
        return false;
    }
};

TEST_F(FirmwareWriteOnDock, AKind7ImageGoesIntoBank1AsItsWorkingCopyAndBank0IsKept) {
    // Kept as a builder so that its Build() output can be compared with bank 0 after the write.
    const HubImageBuilder old = BankImage(7).Version(0x0100);
    BuildBoard(7, {{0, old}});
    Bytes image = BankImage(7).Version(0x0105).Build();
    uint8_t progress = 0;
    ASSERT_TRUE(engine->UpdateHubFirmware(0, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()),
                                          &progress, "1216120", "202601010800"))
        << engine->LastError();
    // Bank 1 of a kind-7 hub starts at 0x8000 and spans 0x6000 bytes, the same size as bank 0 at
    // address 0, which is checked below.
    const Bytes bank1 = Region(0x8000, 0x6000);
    // The 16 bytes at 0x1C0 must be the GUID source's bytes, not whatever the built image carried
    // there.
    EXPECT_EQ(Bytes(bank1.begin() + 0x1C0, bank1.begin() + 0x1D0), kGuid);
    // The first text passed to the write lands as 7 bytes at 0x241, and the 12-character stamp
    // lands at 0x254.
    EXPECT_EQ(std::string(bank1.begin() + 0x241, bank1.begin() + 0x248), "1216120");
    EXPECT_EQ(std::string(bank1.begin() + 0x254, bank1.begin() + 0x260), "202601010800");
    // The checksum is written after the ID and texts, so it covers the bytes as they were changed:
    // 0x5FFE bytes summed and stored in the last two bytes.
    EXPECT_EQ(StoredSum(bank1), HubImageBuilder::Sum(bank1, 0x5FFE));
    // 0x05 is the low byte of Version(0x0105), so the new image and not the old 0x0100 one is in
    // bank 1.
    EXPECT_EQ(bank1[0x10E], 0x05);
    EXPECT_EQ(Region(0, 0x6000), old.Build()) << "bank 0 untouched";
    // A successful write ends with progress at 99, not 100.
    EXPECT_EQ(progress, 99);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(FirmwareWriteOnDock, ABankWriteErasesEverySectorItsImageTouches) {
    // A 33 KB image over a bank full of old bytes: the 9th sector must be erased too.
    BuildBoard(11, {{0, BankImage(11).Version(0x0100)}});
    // Fills 64 KB from bank 1 with 0x00, so bytes outside the erased sectors keep a value that
    // differs from the 0xFF of an erased byte.
    Flash().Load(0x10000, Bytes(0x10000, 0x00));
    const Bytes image = BankImage(11).SizeKb(33).Version(0x0107).Build();
    // For a kind-11 hub, bank 1 starts at 0x10000.
    ASSERT_TRUE(engine->UpdateHubFirmwareBank(0, 11, 1, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                              false))
        << engine->LastError();
    // 33 KB is eight full 4 KB sectors plus 1 KB. The image can only match here if the ninth
    // sector, 0x18000 to 0x18FFF, was erased too.
    EXPECT_EQ(Region(0x10000, 33 * 1024), Bytes(image.begin(), image.begin() + 33 * 1024));
    // 36 KB past the bank start is the first byte of the tenth sector, which the image does not
    // touch, so the 0x00 fill must still be there.
    EXPECT_EQ(Region(0x10000 + 36 * 1024, 4), Bytes(4, 0x00)) << "nothing erased past the image's sectors";
}

// Bank 2 of the host bridge is the 32 KB region at 0x20000. Only 0x6000 bytes are given, so the
// write itself must leave 0x6000 to 0x7FFD blank and put a checksum in the last two bytes.
TEST_F(FirmwareWriteOnDock, AHostBridgeImageGetsItsRegionsChecksumAndTheGapStaysErased) {
    BuildBoard(11, {{0, BankImage(11)}});
    const Bytes host = testing_support::HostImage().Build();
    const Bytes data(host.begin(), host.begin() + 0x6000);
    ASSERT_TRUE(engine->UpdateHostBridgeFirmware(0, 2, data.data(), 0x6000, nullptr)) << engine->LastError();
    const Bytes region = Region(0x20000, 0x8000);
    EXPECT_EQ(Bytes(region.begin(), region.begin() + 0x6000), data);
    // end() - 2 leaves out the two checksum bytes.
    EXPECT_TRUE(std::all_of(region.begin() + 0x6000, region.end() - 2, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, 0x7FFE));
}

// The host-bridge write puts bank k at k x 64 KB whatever the part's erase unit; the version read
// finds the image there.
TEST_F(FirmwareWriteOnDock, TheHostBridgeVersionIsReadWhereTheHostBridgeWritePutTheImage) {
    // Pairs the opcode written into the part record with its unit size in KB.
    struct Unit {
        uint8_t opcode;
        uint8_t kb;
    };
    // For each unit size, the table is set before the board is built, and banks 2 and 3 must still
    // land at 0x20000 and 0x30000.
    for (const Unit unit : {Unit{0x20, 4}, Unit{0x52, 32}, Unit{0xD8, 64}}) {
        SCOPED_TRACE(std::to_string(unit.kb) + " KB erase unit");
        engine_dock::PartBytes record = PartARecord();
        record[18] = unit.opcode;
        record[19] = unit.kb;
        SetFlashTable(record);
        BuildBoard(11, {{0, BankImage(11).Version(0x0105)}});
        const Bytes bank2 = testing_support::HostImage().Version(0x0203).Build();
        // 0x8000 passes the whole 32 KB image, its checksum included.
        ASSERT_TRUE(engine->UpdateHostBridgeFirmware(0, 2, bank2.data(), 0x8000, nullptr)) << engine->LastError();
        ASSERT_EQ(Region(0x20000, 0x8000), bank2);
        // Only bank 2 holds a host image at this point, so its version is the one read.
        EXPECT_EQ(engine->ReadHostBridgeVersion(), 0x0203);
        const Bytes bank3 = testing_support::HostImage().Version(0x0301).Build();
        // Bank 2 still holds 0x0203 after this write, so the version read has two images to choose
        // between.
        ASSERT_TRUE(engine->UpdateHostBridgeFirmware(0, 3, bank3.data(), 0x8000, nullptr)) << engine->LastError();
        ASSERT_EQ(Region(0x30000, 0x8000), bank3);
        EXPECT_EQ(engine->ReadHostBridgeVersion(), 0x0301) << "the higher of banks 2 and 3";
    }
}

TEST_F(FirmwareWriteOnDock, ABankWriteWithAWriteDelayShorterThanThePageProgramFailsItsVerify) {
    engine_dock::PartBytes record = PartARecord();
    // Record byte 12 is the write delay; 0 lets the engine read back before the part's 5 ms page
    // program ends.
    record[12] = 0;  // no write delay
    SetFlashTable(record);
    sim::SpiFlashPart slow = PartA();
    slow.pageProgramMs = 5;
    BuildBoard(11, {{0, BankImage(11)}}, "UUUIsp=1\n", slow);
    const Bytes image = BankImage(11).SizeKb(32).Build();
    EXPECT_FALSE(engine->UpdateHubFirmwareBank(0, 11, 1, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                               false));
    // rfind with position 0 tests for a prefix. The address that follows the prefix is not pinned.
    EXPECT_EQ(engine->LastError().rfind("423 Error:Data comparison ERROR! address ", 0), 0u) << engine->LastError();
}

TEST_F(FirmwareWriteOnDock, AHubFirmwareWriteWaitsForEachPacketsProgramToEnd) {
    sim::SpiFlashPart slow = PartA();
    // A 20 ms page program keeps the part busy long enough that any command sent before it ends
    // shows up as a CommandWhileBusy violation.
    slow.pageProgramMs = 20;
    BuildBoard(7, {{0, BankImage(7)}}, "UUUIsp=1\n", slow);
    Bytes image = BankImage(7).Version(0x0106).Build();
    ASSERT_TRUE(engine->UpdateHubFirmware(0, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                          nullptr, nullptr))
        << engine->LastError();
    // 0x06 is the low byte of Version(0x0106), so the image really landed in bank 1.
    EXPECT_EQ(Region(0x8000, 0x6000)[0x10E], 0x06);
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::CommandWhileBusy), 0u);
}

// A case name for SCOPED_TRACE, and a write that may change the image before calling the engine.
// The image is passed by reference so that the change reaches the call.
struct RefusalCase {
    const char* name;
    std::function<bool(CIspEx&, Bytes&)> write;
};

// Each case runs on a fresh board with a cleared log and a snapshot of the whole flash. The write
// must fail without sending any erase and must leave every byte as it was.
TEST_F(FirmwareWriteOnDock, WritesThatCannotFitTheirBankAreRefusedBeforeAnyErase) {
    const RefusalCase cases[] = {
        {"size byte 0",
         [](CIspEx& e, Bytes& image) {
             // The byte at 0xFB is the image's size in KB; the other cases show 0x80 for 128 KB,
             // and the region tests show 8 for 8 KB and 40 for 40 KB.
             image[0xFB] = 0;
             return e.UpdateHubFirmware(0, 11, 0, 1, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                        nullptr, nullptr);
         }},
        {"size past the bytes given",
         [](CIspEx& e, Bytes& image) {
             // The length given, 0x8000, is shorter than the size that the image declares at 0xFB.
             return e.UpdateHubFirmware(0, 11, 0, 1, 0, image.data(), 0x8000, nullptr, nullptr, nullptr);
         }},
        {"size past the bank",
         [](CIspEx& e, Bytes& image) {
             // 0x80 KB is 0x20000 bytes, twice the 64 KB from bank 0 to bank 1 at 0x10000.
             image.resize(0x20000, 0xFF);
             image[0xFB] = 0x80;
             return e.UpdateHubFirmware(0, 11, 0, 1, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                        nullptr, nullptr);
         }},
        {"bank image size byte 0",
         [](CIspEx& e, Bytes& image) {
             image[0xFB] = 0;
             return e.UpdateHubFirmwareBank(0, 11, 0, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                            false);
         }},
        {"host-bridge image past its 32 KB",
         [](CIspEx& e, Bytes& image) {
             // 0x8001 is one byte past the 32 KB host-bridge region.
             return e.UpdateHostBridgeFirmware(0, 2, image.data(), 0x8001, nullptr);
         }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(11, {{0, BankImage(11)}});
        dock->ClearRequests();
        // The snapshot is taken after the log is cleared and before the write, so both checks see
        // only the write's own effect.
        const Bytes before = Flash().Array();
        Bytes image = BankImage(11).Build();
        EXPECT_FALSE(c.write(*engine, image));
        EXPECT_FALSE(AnyErase());
        EXPECT_EQ(Flash().Array(), before);
    }
}

// Every write of a kind-11 hub, with the bank it names: the hub image, the bank image, the
// host-bridge image and the host image.
struct Kind11Writer {
    const char* name;
    // Takes the bank number so that each writer can be sent to the bank a case picks.
    std::function<bool(CIspEx&, Bytes&, int bank)> write;
    // The bank the program-function refusal is tried on: 1 for the hub writers and 2 for the host
    // writers.
    int upperBank;
};

const Kind11Writer kKind11Writers[] = {
    {"hub firmware",
     [](CIspEx& e, Bytes& i, int bank) {
         return e.UpdateHubFirmware(0, 11, bank, 1, bank, i.data(), static_cast<uint32_t>(i.size()), nullptr, nullptr,
                                    nullptr);
     },
     1},
    {"hub bank",
     [](CIspEx& e, Bytes& i, int bank) {
         return e.UpdateHubFirmwareBank(0, 11, bank, i.data(), static_cast<uint32_t>(i.size()), nullptr, false);
     },
     1},
    {"host bridge", [](CIspEx& e, Bytes& i, int bank) { return e.UpdateHostBridgeFirmware(0, bank, i.data(), 0x6000, nullptr); },
     2},
    {"host image",
     [](CIspEx& e, Bytes& i, int bank) {
         return e.UpdateHostImage(0, bank, 0x6000, i.data(), nullptr, nullptr, nullptr, nullptr, 0);
     },
     2},
};

// Each writer is tried twice: on a hub of mask code 0600, and on a board whose part programs
// through its own opcode, where it aims at the writer's upper bank.
TEST_F(FirmwareWriteOnDock, WritesRefuseAMaskCode0600HubAndAnUpperBankOfAProgramFunctionPartBeforeAnyErase) {
    // The board is built; the write must end in `text` with nothing erased or written.
    auto expectRefused = [&](const Kind11Writer& w, const char* text) {
        dock->ClearRequests();
        const Bytes before = Flash().Array();
        Bytes image = BankImage(11).Build();
        EXPECT_FALSE(w.write(*engine, image, w.upperBank));
        EXPECT_EQ(engine->LastError(), text);
        EXPECT_FALSE(AnyErase());
        EXPECT_EQ(Flash().Array(), before);
    };
    for (const Kind11Writer& w : kKind11Writers) {
        {
            SCOPED_TRACE(std::string(w.name) + " on a hub of mask code 0600");
            sim::DockDescription d;
            d.listSerial = 9;
            // Built straight from MaskCode0600Hub rather than through BuildBoard, so no page-split
            // settings or kvHub text are passed to Build.
            d.hubs.push_back(testing_support::MaskCode0600Hub(PartA()));
            testing_support::PlaceBank(d.hubs[0], 11, 0, BankImage(11));
            Build(d);
            ASSERT_EQ(engine->HubInitial(0), 11);
            expectRefused(w, "Write refused: a hub of mask code 0600 cannot read its flash back.");
        }
        {
            SCOPED_TRACE(std::string(w.name) + " through a program-function part");
            engine_dock::PartBytes record = PartARecord();
            record[9] = 0x02;  // programs through its own opcode
            record[10] = 0xAD;
            record[18] = 0xD8;
            SetFlashTable(record);
            BuildBoard(11, {{0, BankImage(11)}});
            // One message for all four writers, whichever bank the writer names.
            expectRefused(w, "Write refused: the bank cannot hold the image, or the hub cannot address it.");
        }
    }
}

// "SameGuid": hubs after the first take the ID this run made, and make one when it has none.
TEST_F(FirmwareWriteOnDock, HubsAfterTheFirstShareTheRunsContainerIdAndNeverWriteAnEmptyOne) {
    // Two kind-7 hubs, each given its own handles: hub 0 gets 0x31 and 0x21, hub 1 gets 0x51 and
    // 0x41.
    sim::DockDescription d;
    d.listSerial = 9;
    for (uint32_t h = 0; h < 2; ++h) {
        sim::HubDescription hub = testing_support::OlderHubBoard(7, PartA());
        hub.usb3->handle = 0x31 + 0x20 * h;
        hub.usb2->handle = 0x21 + 0x20 * h;
        testing_support::PlaceBank(hub, 7, 0, BankImage(7));
        d.hubs.push_back(hub);
    }
    SetHubIni("SameGuid=1\n");
    Build(d, {}, "UUUIsp=1\nSameGuid=1\n");
    ASSERT_EQ(engine->HubInitial(0), 7);
    ASSERT_EQ(engine->HubInitial(1), 7);
    // Selects the hub before the read, then reads the 16 ID bytes of bank 1 (0x8000 + 0x1C0)
    // through the engine rather than from the simulated flash.
    auto idIn = [&](int hub) {
        engine->SetHubIndex(hub);
        Bytes id(16);
        EXPECT_TRUE(engine->ReadFlashData(id.data(), 16, 0x8000 + 0x1C0, hub));
        return id;
    };
    // Writes the default kind-7 image into bank 1 of the given hub.
    auto write = [&](int hub) {
        Bytes image = BankImage(7).Build();
        return engine->UpdateHubFirmware(hub, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                         nullptr, nullptr);
    };
    // No ID yet, and none can be made: the second hub is refused before any erase.
    guids.ok = false;
    dock->ClearRequests();
    EXPECT_FALSE(write(1));
    EXPECT_FALSE(AnyErase());
    // The second hub makes the run's ID; the first makes its own; the second then keeps the first's.
    guids.ok = true;
    // All four bytes of data1 are equal, so the first ID byte is 0x01 whichever byte order the ID
    // is stored in.
    guids.guid.data1 = 0x01010101;
    ASSERT_TRUE(write(1)) << engine->LastError();
    EXPECT_EQ(idIn(1)[0], 0x01);
    guids.guid.data1 = 0x02020202;
    // Hub 0 makes a new ID, 0x02, rather than taking the 0x01 that hub 1 was given.
    ASSERT_TRUE(write(0)) << engine->LastError();
    EXPECT_EQ(idIn(0)[0], 0x02);
    guids.guid.data1 = 0x03030303;
    // The source now offers 0x03, but hub 1 must take hub 0's 0x02.
    ASSERT_TRUE(write(1)) << engine->LastError();
    EXPECT_EQ(idIn(1)[0], 0x02) << "the run's ID, not a new one";
}

// The container ID and the serial descriptor that a firmware write puts into bank 1, by the
// settings: "VZT" takes the ID by "UuidCustomer" (0 a new one, 1 the one at 0x1C0 of the bank
// that bonding bit 4 names, read before the erase; others the image's own), "LongSerialNumber"
// writes the ID's text as the serial, and hub 0's "SerialNumber" goes last. Bank 0 holds ID A,
// bank 1 ID B; the image carries ID C and the serial "OLD1".
struct IdCase {
    // The hub kind; kind 12 puts its ID at other offsets than kind 7.
    const char* name;
    int kind;
    char bonding;  // the hub's bonding digit (bit 4: the ID source is bank 1)
    // Extra settings text, appended after "UUUIsp=1\n".
    std::string kvHub;
    // Each pair is copied over the image at its offset. The checksum is then recomputed, so a case
    // with no patches still expects a recomputed checksum.
    std::vector<std::pair<uint32_t, Bytes>> patches;  // the image's bytes that change
};

// For each case, bank 0 holds idA and bank 1 holds idB at 0x1C0. The image carries idC at 0x1A3,
// 0x1B5 and 0x1C0 and the serial "OLD1", so any offset the write leaves alone still shows idC.
TEST_F(FirmwareWriteOnDock, AFirmwareWritesContainerIdAndSerialComeFromItsSettings) {
    const Bytes idA(16, 0xA1), idB(16, 0xB2), idC(16, 0xC3);
    // The lowercase hex text of kGuid's sixteen bytes, in order.
    const std::string text = "00112233445566778899aabbccddeeff";
    // A length byte of 2 * 32 + 2 = 66, followed by the 32 text bytes, so the patch covers 33
    // bytes from 0x180.
    const Bytes textSerial = [&] {
        Bytes d{static_cast<uint8_t>(2 * text.size() + 2)};
        d.insert(d.end(), text.begin(), text.end());
        return d;
    }();
    // The length byte 14 is 2 * 6 + 2, the same rule as textSerial applied to "ABC123"; the zeros
    // clear the rest of the old serial up to 0x18E.
    const Bytes userSerial = {14, 'A', 'B', 'C', '1', '2', '3', 0, 0, 0, 0, 0, 0, 0, 0};  // 0x180 to 0x18E
    const IdCase cases[] = {
        {"VZT, a new ID", 7, '0', "VZT=1\nUuidCustomer=0\n", {{0x1C0, kGuid}}},
        {"VZT, the ID of bank 0", 7, '0', "VZT=yes\nUuidCustomer=1\n", {{0x1C0, idA}}},
        {"VZT, the ID of bank 1", 7, 'S', "VZT=1\nUuidCustomer=1\n", {{0x1C0, idB}}},
        {"VZT, another source: the image's own", 7, '0', "VZT=1\nUuidCustomer=2\n", {}},
        {"without VZT, a new ID", 7, 'S', "UuidCustomer=1\n", {{0x1C0, kGuid}}},
        {"long serial: the new ID's text", 7, '0', "LongSerialNumber=1\n",
         {{0x1C0, kGuid}, {0x100, {0xAA}}, {0x180, textSerial}}},
        {"long serial without an ID text", 7, '0', "LongSerialNumber=1\nVZT=1\nUuidCustomer=1\n",
         {{0x1C0, idA}, {0x100, {0x55}}}},
        {"hub 0's serial number after it", 7, '0',
         "LongSerialNumber=1\nVZT=1\nUuidCustomer=1\nSerialNumber=ABC123\n",
         {{0x1C0, idA}, {0x100, {0xAA}}, {0x180, userSerial}}},
        {"kind 12 with long serials", 12, '0', "LongSerialNumber=1\n",
         {{0x1B5, kGuid}, {0x100, {0xAA}}, {0x180, textSerial}}},
        {"kind 12", 12, '0', "", {{0x1A3, kGuid}}},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(c.kind, PartA()));
        d.hubs[0].strings.bonding = c.bonding;
        testing_support::PlaceBank(d.hubs[0], c.kind, 0, BankImage(c.kind).Set(0x1C0, idA));
        testing_support::PlaceBank(d.hubs[0], c.kind, 1, BankImage(c.kind).Set(0x1C0, idB));
        Build(d, {}, "UUUIsp=1\n" + c.kvHub);
        ASSERT_EQ(engine->HubInitial(0), c.kind) << engine->LastError();
        const Bytes image =
            BankImage(c.kind).Set(0x1A3, idC).Set(0x1B5, idC).Set(0x1C0, idC).SerialNumber("OLD1").Build();
        // A separate copy goes to the engine, so nothing the call does to its buffer can reach
        // image, from which expected is built.
        Bytes given = image;
        ASSERT_TRUE(engine->UpdateHubFirmware(0, c.kind, 1, 1, 1, given.data(), static_cast<uint32_t>(given.size()),
                                              nullptr, nullptr, nullptr))
            << engine->LastError();
        Bytes expected = image;
        for (const auto& [offset, bytes] : c.patches) std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
        // Sum over the first 0x5FFE bytes, stored big-endian at 0x5FFE and 0x5FFF, the layout
        // StoredSum reads.
        const uint16_t sum = HubImageBuilder::Sum(expected, 0x5FFE);
        expected[0x5FFE] = static_cast<uint8_t>(sum >> 8);
        expected[0x5FFF] = static_cast<uint8_t>(sum);
        EXPECT_EQ(Region(0x8000, 0x6000), expected);
    }
}

// ---- the further writers ----

TEST_F(FirmwareWriteOnDock, ARegionWriteGoesToItsPlaceSendsNoBlankPacketAndReadsBack) {
    BuildBoard(11, {{0, BankImage(11)}});
    // A PD region image (region 4 at 0x1A000) of 8 KB whose second half is blank.
    Bytes image(0x2000, 0xFF);
    // The first 4 KB gets i * 7 cut to a byte; for example i = 0x25 gives 0x103, stored as 0x03.
    for (size_t i = 0; i < 0x1000; ++i) image[i] = static_cast<uint8_t>(i * 7);
    // 8 KB at 0xFB matches the 0x2000-byte image.
    image[0xFB] = 8;
    dock->ClearRequests();
    // status, failed, buffer and progress start at values the write must overwrite: "x" must
    // become empty, true must become false, and 0 must become 100.
    std::string status = "x";
    bool failed = true;
    char buffer[64] = "x";
    uint8_t progress = 0;
    ASSERT_TRUE(engine->UpdateRegionFirmware(0, 11, 4, image.data(), static_cast<uint32_t>(image.size()), &progress,
                                             &status, &failed, nullptr, nullptr, buffer, sizeof buffer, 6))
        << engine->LastError();
    EXPECT_EQ(Region(0x1A000, 0x2000), image) << "as is: no checksum";
    EXPECT_EQ(status, "");
    EXPECT_EQ(std::string(buffer), "");
    EXPECT_FALSE(failed);
    EXPECT_EQ(progress, 100);
    // Sent returns the logged setups that match, as text in the form "40 83 1000 A000 ...".
    const std::vector<std::string> writes = Sent([](const sim::UsbSetup& s) {
        return (s.request == 0x83 || s.request == 0xA3) && s.length != 0;
    });
    ASSERT_FALSE(writes.empty());
    // The first data packet lands at the region's start, where the index field begins with A0.
    EXPECT_EQ(writes.front().substr(0, 13), "40 83 1000 A0");
    // Characters 11 to 14 hold the index field. The blank half starts at 0x1B000, whose index
    // reads B000. A string comparison of four uppercase hex digits orders them as numbers.
    for (const std::string& w : writes) EXPECT_LT(w.substr(11, 4), "B000") << "blank packets are not sent: " << w;
}

TEST_F(FirmwareWriteOnDock, ASignedRegionImageWithoutItsSignatureIsRefusedBeforeAnyErase) {
    // Both lengths are under the 48 KB that the size byte below declares.
    for (const uint32_t length : {0xB000u, 0xB311u}) {
        SCOPED_TRACE(length);
        BuildBoard(11, {{0, BankImage(11)}});
        dock->ClearRequests();
        Bytes image(length, 0x11);
        image[0xFB] = 48;
        // failed and status start cleared, so only the refusal can set them.
        bool failed = false;
        std::string status;
        EXPECT_FALSE(engine->UpdateRegionFirmware(0, 11, 1, image.data(), length, nullptr, &status, &failed, nullptr,
                                                  nullptr, nullptr, 0, 1));
        EXPECT_TRUE(failed);
        EXPECT_EQ(status, engine->LastError());
        EXPECT_FALSE(AnyErase());
    }
}

TEST_F(FirmwareWriteOnDock, TheWholeFlashWriteComparesWhatItReadsBack) {
    const Bytes image = BankImage(7).Version(0x0109).Build();
    {
        SCOPED_TRACE("written");
        BuildBoard(7, {{0, BankImage(7)}});
        ASSERT_TRUE(engine->UpdateWholeFlash(0, image.data(), static_cast<uint32_t>(image.size()), nullptr))
            << engine->LastError();
        EXPECT_EQ(Region(0, static_cast<uint32_t>(image.size())), image);
        // The rest of the first 64 KB past the image is left erased.
        EXPECT_TRUE(Erased(static_cast<uint32_t>(image.size()), 0x10000 - static_cast<uint32_t>(image.size())));
    }
    {
        SCOPED_TRACE("a reply byte corrupted on the way back");
        BuildBoard(7, {{0, BankImage(7)}});
        // Corrupts one reply (times 1) to a 0x82 request with value 0 and index 0, the read-back
        // of address 0, so the comparison fails there.
        sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::CorruptReply);
        rule.index = 0x0000;
        rule.value = 0x0000;
        rule.times = 1;
        dock->InjectFault(rule);
        EXPECT_FALSE(engine->UpdateWholeFlash(0, image.data(), static_cast<uint32_t>(image.size()), nullptr));
        EXPECT_EQ(engine->LastError(), "423 Error:Data comparison ERROR! address 0x0");
    }
    {
        SCOPED_TRACE("another kind");
        BuildBoard(14, {{0, BankImage(14)}});
        // The whole-flash write accepted a kind-7 hub above but must refuse a kind-14 one.
        EXPECT_FALSE(engine->UpdateWholeFlash(0, image.data(), static_cast<uint32_t>(image.size()), nullptr));
    }
}

// ---- the host image ----

struct HostUnitCase {
    const char* name;
    uint8_t opcode;
    uint8_t unitKb;
    // The exact erase setups expected, in the order they are sent.
    std::vector<std::string> erases;
};

TEST_F(FirmwareWriteOnDock, AHostImageGoesIntoItsBankErasedInThePartsOwnUnitsWithItsOwnChecksum) {
    const HostUnitCase cases[] = {
        {"one 64 KB unit", 0xD8, 64, {"40 83 D801 0202 0"}},
        {"two 32 KB units", 0x52, 32, {"40 83 5201 0304 0", "40 83 5201 0305 0"}},
    };
    const Bytes host = testing_support::HostImage().Version(0x0203).Build();
    const Bytes data(host.begin(), host.begin() + 0x6000);
    for (const HostUnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine_dock::PartBytes record = PartARecord();
        record[18] = c.opcode;
        record[19] = c.unitKb;
        SetFlashTable(record);
        const HubImageBuilder other = testing_support::HostImage().Version(0x0101);
        // Bank 3 holds another host image, so a bank-2 write that spilled past 0x2FFFF would show
        // there.
        BuildBoard(11, {{0, BankImage(11)}, {3, other}});
        // Snapshot of the hub image's 64 KB, taken before the host write.
        const Bytes bank0 = Region(0, 0x10000);
        dock->ClearRequests();
        std::string status = "x";
        bool failed = true;
        char buffer[64] = "x";
        uint8_t progress = 0;
        ASSERT_TRUE(engine->UpdateHostImage(0, 2, 0x6000, data.data(), &progress, &status, &failed, buffer,
                                            sizeof buffer))
            << engine->LastError();
        const Bytes region = Region(0x20000, 0x8000);
        EXPECT_EQ(Bytes(region.begin(), region.begin() + 0x6000), data);
        EXPECT_TRUE(std::all_of(region.begin() + 0x6000, region.end() - 2, [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, 0x7FFE));
        EXPECT_EQ(Region(0x30000, 0x8000), other.Build()) << "bank 3 untouched";
        EXPECT_EQ(Region(0, 0x10000), bank0) << "the hub image untouched";
        EXPECT_EQ(Sent([](const sim::UsbSetup& s) { return s.request == 0x83 && (s.value & 0xFF) == 1 && s.length == 0; }),
                  c.erases);
        const std::vector<std::string> writes =
            Sent([](const sim::UsbSetup& s) { return s.request == 0x83 && s.length != 0; });
        // 128 packets of 256 bytes make 0x8000: the whole 32 KB region, gap and checksum included,
        // though only 0x6000 bytes were given.
        ASSERT_EQ(writes.size(), 128u);
        EXPECT_EQ(writes.front(), "40 83 2000 0000 256");
        // 0x7F00 + 256 = 0x8000, the region's end.
        EXPECT_EQ(writes.back(), "40 83 2000 7F00 256");
        const std::vector<std::string> reads = Sent([](const sim::UsbSetup& s) { return s.request == 0x82; });
        // There are at least as many reads as writes, and the last one is the final page's
        // read-back.
        ASSERT_GE(reads.size(), 128u);
        EXPECT_EQ(reads.back(), "C0 82 2000 7F00 256");
        EXPECT_EQ(status, "");
        EXPECT_EQ(std::string(buffer), "");
        EXPECT_FALSE(failed);
        EXPECT_EQ(progress, 99);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

TEST_F(FirmwareWriteOnDock, AHostImageThatUnitsCannotCoverOrThatIsTooLongIsRefusedBeforeAnyErase) {
    struct Case {
        const char* name;
        uint8_t unitKb;
        uint32_t length;
    };
    // 4 KB units with opcode 0x20 at the normal length, then 64 KB units with a length one byte
    // past 32 KB.
    for (const Case& c : {Case{"4 KB units", 4, 0x6000}, Case{"past its 32 KB", 64, 0x8001}}) {
        SCOPED_TRACE(c.name);
        engine_dock::PartBytes record = PartARecord();
        record[18] = c.unitKb == 4 ? 0x20 : 0xD8;
        record[19] = c.unitKb;
        SetFlashTable(record);
        BuildBoard(11, {{0, BankImage(11)}});
        dock->ClearRequests();
        const Bytes before = Flash().Array();
        // The buffer holds 0x8001 bytes, so the longest length passed stays inside it.
        const Bytes data(0x8001, 0x5A);
        std::string status;
        bool failed = false;
        EXPECT_FALSE(engine->UpdateHostImage(0, 2, c.length, data.data(), nullptr, &status, &failed, nullptr, 0));
        EXPECT_TRUE(failed);
        EXPECT_EQ(status, engine->LastError());
        EXPECT_FALSE(AnyErase());
        EXPECT_EQ(Flash().Array(), before);
    }
}

TEST_F(FirmwareWriteOnDock, AHostImageWhoseEraseLeftTheBankAsItWasIsNotWritten) {
    engine_dock::PartBytes record = PartARecord();
    record[18] = 0xD8;
    SetFlashTable(record);
    BuildBoard(11, {{0, BankImage(11)}});
    // Bank 2's 64 KB is filled with 0x00, so an erase that does nothing leaves bytes that are not
    // blank.
    Flash().Load(0x20000, Bytes(0x10000, 0x00));  // old bytes throughout the bank
    // The hub acknowledges the unit erase but does nothing.
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x83, sim::FaultKind::Swallow);
    // Only setups with value 0xD801, the erase form of a 0xD8 part, are swallowed.
    rule.value = 0xD801;
    dock->InjectFault(rule);
    dock->ClearRequests();
    // Snapshot taken after the fault is armed. The flash must match it afterwards, because the
    // erase did nothing and no data may follow.
    const Bytes before = Flash().Array();
    const Bytes data(0x6000, 0x3C);
    EXPECT_FALSE(engine->UpdateHostImage(0, 2, 0x6000, data.data(), nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(Sent([](const sim::UsbSetup& s) { return s.request == 0x83 && s.length != 0; }).empty())
        << "no data packet after a failed blank check";
    EXPECT_EQ(Flash().Array(), before);
}

// The host-bridge writes report no write progress in multi-token mode; their read-back reports 80.
TEST_F(FirmwareWriteOnDock, HostWritesInMultiTokenModeReportNoWriteProgress) {
    struct Case {
        const char* name;
        std::function<bool(CIspEx&, const Bytes&, uint8_t*)> write;
    };
    const Case cases[] = {
        {"host-bridge write",
         [](CIspEx& e, const Bytes& d, uint8_t* p) { return e.UpdateHostBridgeFirmware(0, 2, d.data(), 0x6000, p); }},
        {"host image",
         [](CIspEx& e, const Bytes& d, uint8_t* p) {
             return e.UpdateHostImage(0, 2, 0x6000, d.data(), p, nullptr, nullptr, nullptr, 0);
         }},
    };
    const Bytes data(0x6000, 0x3C);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_dock::PartBytes record = PartARecord();
        record[18] = 0xD8;
        SetFlashTable(record);
        // SupportmultiINOUT=1 in the settings; the next assert makes sure the multi-token path is
        // the one under test.
        BuildBoard(11, {{0, BankImage(11)}}, "UUUIsp=1\nSupportmultiINOUT=1\n");
        ASSERT_NE(engine->MultiTokenMode(0), 0);
        // 0xEE is a value neither the write nor the read-back sets, so any change shows.
        uint8_t progress = 0xEE;
        ASSERT_TRUE(c.write(*engine, data, &progress)) << engine->LastError();
        EXPECT_EQ(progress, 80);
        EXPECT_EQ(Region(0x20000, 0x6000), data);
        // The read-back refused twice: the progress is the write's.
        BuildBoard(11, {{0, BankImage(11)}}, "UUUIsp=1\nSupportmultiINOUT=1\n");
        // Stalls the 0x82 read with value 0x2000 and index 0 twice, the first read-back of bank 2.
        sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Stall);
        rule.value = 0x2000;
        rule.index = 0x0000;
        rule.times = 2;
        dock->InjectFault(rule);
        progress = 0xEE;
        EXPECT_FALSE(c.write(*engine, data, &progress));
        // 0 rather than 0xEE or 80: the write replaced the starting value, and the failed
        // read-back never raised it.
        EXPECT_EQ(progress, 0);
    }
}

// ---- the current flash bank ----

TEST_F(FirmwareWriteOnDock, TheWholeFlashWriteMovesTheCurrentBankWithItsPacketsAndARegionWriteStaysInItsWindow) {
    {
        SCOPED_TRACE("whole flash of a kind-16 hub past 64 KB");
        sim::DockDescription d;
        d.listSerial = 9;
        sim::HubDescription hub = testing_support::OlderHubBoard(14, PartA());
        // With these strings the engine reports kind 16, though the board and its bank are built
        // as kind 14.
        hub.strings.chipCode = "5924";
        hub.strings.runningHubId = "5924001";
        testing_support::PlaceBank(hub, 14, 0, BankImage(14));
        d.hubs.push_back(hub);
        Build(d, {}, "UUUIsp=1\n");
        ASSERT_EQ(engine->HubInitial(0), 16) << engine->LastError();
        // 0x12000 bytes is 72 KB, past the first 64 KB window. i * 13 + 1 gives varying bytes, so
        // a packet written to the wrong place shows.
        Bytes image(0x12000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
        // Starts from bank 5, so the final 1 must come from the packets: the last ones, 0x10000 to
        // 0x11FFF, lie in window 1.
        engine->SetCurrentFlashBank(5);
        ASSERT_TRUE(engine->UpdateWholeFlash(0, image.data(), static_cast<uint32_t>(image.size()), nullptr))
            << engine->LastError();
        EXPECT_EQ(Region(0, 0x12000), image);
        EXPECT_EQ(engine->CurrentFlashBank(), 1) << "the last packet's window";
    }
    {
        SCOPED_TRACE("a region ending in the next window");
        BuildBoard(11, {{0, BankImage(11)}});
        // Region 4 at 0x1A000, 40 KB: it ends at 0x24000.
        Bytes image(0xA000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
        image[0xFB] = 40;
        ASSERT_TRUE(engine->UpdateRegionFirmware(0, 11, 4, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, 6))
            << engine->LastError();
        EXPECT_EQ(Region(0x1A000, 0xA000), image);
        // The region starts at 0x1A000 in window 1 and crosses into window 2 at 0x20000, yet the
        // bank stays at window 1.
        EXPECT_EQ(engine->CurrentFlashBank(), 1) << "the region's window";
    }
}

}  // namespace
}  // namespace engine_dock
