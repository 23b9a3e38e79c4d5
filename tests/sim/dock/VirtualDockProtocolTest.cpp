// The filter driver's protocol as the virtual dock answers it: the port, the device count and
// list, the ID queries, request framing and routing, and re-enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "DockFixture.h"
#include "support/DockImages.h"

namespace {

using docktest::DockTest;
using docktest::TestPart;
namespace wire = dockwire;

// Builds one side of a hub from explicit field values, with reserved defaulting to 0. Used for a
// hub that has only a USB 2 side and foreign IDs.
sim::HubSide Side(uint32_t handle, uint16_t type, uint16_t vid, uint16_t pid, uint16_t bcdDevice, uint16_t bcdUsb,
                  uint8_t reserved = 0) {
    sim::HubSide s;
    s.handle = handle;
    s.kvDevType = type;
    s.vid = vid;
    s.pid = pid;
    s.bcdDevice = bcdDevice;
    s.bcdUsb = bcdUsb;
    s.reserved = reserved;
    return s;
}

class DockProtocol : public DockTest {};

// Only the exact driver name opens. A trailing digit, a missing "\\\\.\\" prefix, another name or
// a trailing backslash each fail with kErrorFileNotFound.
TEST_F(DockProtocol, OpensOnlyTheDriverName) {
    BuildOneHub();
    platform::IDevicePort& devices = platform::Devices();
    for (const char* name : {"\\\\.\\kvusbflt2", "kvusbflt", "\\\\.\\other", "\\\\.\\kvusbflt\\"}) {
        EXPECT_EQ(devices.Open(name), platform::kInvalidDevice) << name;
        EXPECT_EQ(devices.LastError(), platform::kErrorFileNotFound) << name;
    }
    ASSERT_TRUE(dock->Settings().deviceNameIgnoresCase);  // model choice
    // The upper-case name opens only because of the deviceNameIgnoresCase setting asserted above.
    // The count of 2 includes the fixture's own port handle.
    platform::DeviceHandle upper = devices.Open("\\\\.\\KVUSBFLT");
    EXPECT_NE(upper, platform::kInvalidDevice);
    EXPECT_EQ(dock->OpenPortHandles(), 2u);
    devices.Close(upper);
    devices.Close(port);
    EXPECT_EQ(dock->OpenPortHandles(), 0u);
}

TEST_F(DockProtocol, ClosedOrForeignPortHandleFailsAndIsRecorded) {
    BuildOneHub();
    platform::IDevicePort& devices = platform::Devices();
    devices.Close(port);
    // The query on the closed handle and the second Close each record one InvalidPortHandle,
    // giving 2.
    wire::Result r = wire::Query(devices, port, wire::kGetDeviceNum, 23);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, platform::kErrorInvalidHandle);
    devices.Close(port);
    EXPECT_EQ(dock->Violations().Count(sim::ViolationKind::InvalidPortHandle), 2u);
}

TEST_F(DockProtocol, DeviceCountIs23BytesWithTheCountAtOffset4) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs.push_back(sim::HubDescription::Usb3Only(0x32, TestPart()));
    // A Twin hub adds two sides and a Usb3Only hub adds one, so the count is 3.
    Build(testing_support::WithRunningFirmware(d));
    // The 32-byte buffer is larger than the 23-byte reply, so the check of byte 23 shows where the
    // reply ends. A capacity of 22 is one byte short and fails.
    wire::Result r = wire::Query(platform::Devices(), port, wire::kGetDeviceNum, 32);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 23u);
    std::vector<uint8_t> expected(23, dock->Settings().countReplyFiller);  // other bytes: model choice
    expected[4] = 3;
    expected[5] = expected[6] = expected[7] = 0;
    EXPECT_EQ(std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + 23), expected);
    EXPECT_EQ(r.buffer[23], 0xEE) << "nothing written past the reply";

    wire::Result small = wire::Query(platform::Devices(), port, wire::kGetDeviceNum, 22);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, dock->Settings().bufferTooSmallError);
}

TEST_F(DockProtocol, DeviceListIsTheDriverMemoryBlockByteForByte) {
    sim::DockDescription d;
    d.listSerial = 0x01020304;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs[0].usb3->bcdDevice = d.hubs[0].usb2->bcdDevice = 0x0631;  // the firmware it runs
    sim::HubDescription foreign;
    foreign.usb2 = Side(0x50, 0, 0x05E3, 0x0608, 0x8537, 0x0200, 0x5A);
    d.hubs.push_back(foreign);
    // listOrder fixes the record order as hub 0 USB 2, the foreign hub, then hub 0 USB 3. The
    // reply is an 8-byte header plus three 15-byte records, 53 bytes, so a capacity of 52 fails.
    d.listOrder = {{0, sim::UsbSide::Usb2}, {1, sim::UsbSide::Usb2}, {0, sim::UsbSide::Usb3}};
    Build(testing_support::WithRunningFirmware(d));

    wire::Result r = wire::Query(platform::Devices(), port, wire::kEnumDevices, 60);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 8u + 3 * 15);
    const std::vector<uint8_t> expected = {
        0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00,
        0x21, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA8, 0xF1, 0x10, 0x06, 0x31, 0x06, 0x10, 0x02, 0x00,
        0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE3, 0x05, 0x08, 0x06, 0x37, 0x85, 0x00, 0x02, 0x5A,
        0x31, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA8, 0xF1, 0x25, 0x06, 0x31, 0x06, 0x10, 0x03, 0x00,
    };
    EXPECT_EQ(std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + 53), expected);
    EXPECT_EQ(r.buffer[53], 0xEE);

    wire::Result small = wire::Query(platform::Devices(), port, wire::kEnumDevices, 52);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, dock->Settings().bufferTooSmallError);
}

// One ID query kind: its ioctl code, the text capacity the caller offers, and the text the dock
// must return.
struct IdCase {
    uint32_t code;
    uint32_t capacity;
    const char* text;
};

TEST_F(DockProtocol, IdQueriesAnswerZeroTerminatedTextAtOffset12) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs[0].usb2->containerId = "{11111111-2222-3333-4444-555555555555}";
    d.hubs[0].usb2->instanceId = "7&ABCDEF&0&2";
    d.hubs[0].usb2->completeInstanceId = "USB\\VID_F1A8&PID_0610\\7&ABCDEF&0&2";
    Build(testing_support::WithRunningFirmware(d));
    const IdCase cases[] = {
        {wire::kGetContainerId, 40, "{11111111-2222-3333-4444-555555555555}"},
        {wire::kGetInstanceId, 260, "7&ABCDEF&0&2"},
        {wire::kGetCompleteInstanceId, 512, "USB\\VID_F1A8&PID_0610\\7&ABCDEF&0&2"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.text);
        wire::Result r = wire::Call(platform::Devices(), port, c.code, wire::IdQuery(0x21, c.capacity));
        ASSERT_TRUE(r.ok) << r.error;
        // Returned covers the whole capacity, 12 + capacity, whatever the text length. The handle
        // is echoed at offset 4 and the capacity at offset 8.
        EXPECT_EQ(r.returned, 12 + c.capacity);
        EXPECT_EQ(wire::Get32(r.buffer, 4), 0x21u);
        EXPECT_EQ(wire::Get32(r.buffer, 8), c.capacity);
        const std::string text(c.text);
        EXPECT_EQ(std::string(r.buffer.begin() + 12, r.buffer.begin() + 12 + text.size()), text);
        EXPECT_EQ(r.buffer[12 + text.size()], 0);

        // No room for the terminating zero.
        wire::Result tight = wire::Call(platform::Devices(), port, c.code,
                                        wire::IdQuery(0x21, static_cast<uint32_t>(text.size())));
        EXPECT_FALSE(tight.ok);
        EXPECT_EQ(tight.error, dock->Settings().bufferTooSmallError);

        // Handle 0x99 is in no list record, so the query fails with unknownHandleError instead of
        // returning text.
        wire::Result unknown = wire::Call(platform::Devices(), port, c.code, wire::IdQuery(0x99, c.capacity));
        EXPECT_FALSE(unknown.ok);
        EXPECT_EQ(unknown.error, dock->Settings().unknownHandleError);
    }
}

TEST_F(DockProtocol, TwinSidesShareTheDefaultContainerId) {
    BuildOneHub();
    wire::Result usb3 = wire::Call(platform::Devices(), port, wire::kGetContainerId, wire::IdQuery(0x31, 40));
    wire::Result usb2 = wire::Call(platform::Devices(), port, wire::kGetContainerId, wire::IdQuery(0x21, 40));
    ASSERT_TRUE(usb3.ok && usb2.ok);
    // Both sides' container IDs match from byte 12 to the end of the buffer, while the instance
    // IDs differ.
    EXPECT_EQ(std::vector<uint8_t>(usb3.buffer.begin() + 12, usb3.buffer.end()),
              std::vector<uint8_t>(usb2.buffer.begin() + 12, usb2.buffer.end()));
    wire::Result i3 = wire::Call(platform::Devices(), port, wire::kGetInstanceId, wire::IdQuery(0x31, 260));
    wire::Result i2 = wire::Call(platform::Devices(), port, wire::kGetInstanceId, wire::IdQuery(0x21, 260));
    EXPECT_NE(i3.buffer, i2.buffer) << "each side has its own instance ID";
}

TEST_F(DockProtocol, UnknownIoctlFails) {
    BuildOneHub();
    // 0x222010 is not one of the driver codes, so the query fails with unknownIoctlError.
    wire::Result r = wire::Query(platform::Devices(), port, 0x222010, 64);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, dock->Settings().unknownIoctlError);
}

TEST_F(DockProtocol, RequestsComeBackWholeWithInDataAtOffset16) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    Flash().Load(0x1234, {0xDE, 0xAD, 0xBE, 0xEF});
    wire::Result in = Send(0xC0, 0x82, 0x0000, 0x1234, 4);
    ASSERT_TRUE(in.ok);
    // A read returns the 16-byte header followed by 4 data bytes, so 20 bytes come back.
    EXPECT_EQ(in.returned, 20u);
    EXPECT_EQ(wire::Data(in), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    const std::vector<uint8_t> frame = wire::Frame(serial, 0x31, 0xC0, 0x82, 0x0000, 0x1234, 4);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 16, in.buffer.begin())) << "the header comes back";

    const std::vector<uint8_t> sent = wire::Frame(serial, 0x31, 0x40, 0x83, 0, 0x2000, 3, {0x11, 0x22, 0x33});
    wire::Result out = wire::Call(platform::Devices(), port, wire::kUsbRequest, sent);
    ASSERT_TRUE(out.ok);
    // A write returns the whole 19-byte buffer (16 + 3) unchanged.
    EXPECT_EQ(out.returned, 19u);
    EXPECT_EQ(out.buffer, sent);
}

TEST_F(DockProtocol, EachUsbRequestTakesItsTransferTimeOnTheBusNotAHostSleep) {
    sim::DockModelSettings settings;
    settings.controlTransferMs = 3;
    BuildOneHub(settings);
    const uint64_t start = clock.TickMs();
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(ReadFlash(0, 4).size() == 4);
    EXPECT_FALSE(Send(0xC0, 0x99, 0, 0, 0).ok) << "an unknown request is stalled";
    // EnterIsp, the read and the stalled request are three transfers of 3 ms each, so 9 ms in
    // total.
    EXPECT_EQ(clock.TickMs() - start, 3u * 3u) << "served and stalled requests alike";
    ASSERT_TRUE(wire::Query(platform::Devices(), port, wire::kGetDeviceNum, 23).ok);
    EXPECT_EQ(clock.TickMs() - start, 9u) << "the driver answers the device count itself";
    // All elapsed time came from the bus advancing the virtual clock.
    EXPECT_EQ(clock.SleptMs(), 0u) << "the host slept nothing";
}

TEST_F(DockProtocol, MalformedRequestBuffersFail) {
    BuildOneHub();
    const uint32_t bad = dock->Settings().malformedRequestError;
    // shortData declares 8 data bytes but carries 4. noHeader is shorter than the 16-byte header.
    // longData declares 1 byte but carries 8.
    std::vector<uint8_t> shortData = wire::Frame(serial, 0x31, 0xC0, 0x82, 0x0502, 0, 8);
    shortData.resize(16 + 4);
    std::vector<uint8_t> noHeader(10, 0);
    std::vector<uint8_t> longData = wire::Frame(serial, 0x31, 0xC0, 0x82, 0x0502, 0, 1);
    longData.resize(16 + 8);
    ASSERT_TRUE(dock->Settings().requireExactRequestLength);  // model choice
    for (const std::vector<uint8_t>& buffer : {shortData, noHeader, longData}) {
        wire::Result r = wire::Call(platform::Devices(), port, wire::kUsbRequest, buffer);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, bad);
    }
}

TEST_F(DockProtocol, RequestsAreRoutedByHandleToTheirHub) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, TestPart()));
    Build(testing_support::WithRunningFirmware(d));
    // Each hub's flash holds different bytes, so a read shows which hub answered.
    Flash(0).Load(0, {0x00, 0x00});
    Flash(1).Load(0, {0x11, 0x11});

    ASSERT_TRUE(SendTo(0x22, 0x40, 0x81, 0x0001, 0, 0).ok);  // hub 1 via its USB 2 side
    EXPECT_TRUE(dock->Hub(1).InIspMode());
    EXPECT_FALSE(dock->Hub(0).InIspMode());

    wire::Result viaUsb3 = SendTo(0x32, 0xC0, 0x82, 0, 0, 2);  // the same hub via its USB 3 side
    ASSERT_TRUE(viaUsb3.ok);
    EXPECT_EQ(wire::Data(viaUsb3), (std::vector<uint8_t>{0x11, 0x11}));
    EXPECT_FALSE(SendTo(0x31, 0xC0, 0x82, 0, 0, 2).ok) << "hub 0 is not in ISP mode";

    // The log records the hub each request reached, including the failed read sent to hub 0.
    std::vector<sim::RequestLogEntry> log = dock->UsbRequests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].hub, 1);
    EXPECT_EQ(log[1].hub, 1);
    EXPECT_EQ(log[2].hub, 0);
}

TEST_F(DockProtocol, RequestLogRecordsEveryCallInOrder) {
    BuildOneHub();
    // Clearing drops the fixture's setup requests, so the log starts with EnterIsp.
    dock->ClearRequests();
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(WriteFlash(0x10, {0x5A, 0xA5}).ok);
    clock.Advance(10);
    std::vector<uint8_t> back = ReadFlash(0x10, 2);
    EXPECT_FALSE(Send(0x40, 0x77, 0, 0, 0).ok);

    std::vector<sim::RequestLogEntry> log = dock->Requests();
    ASSERT_EQ(log.size(), 4u);
    // Request numbers rise by exactly one from entry to entry.
    for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].number, log[i - 1].number + 1);
    EXPECT_EQ(log[0].ioctl, wire::kUsbRequest);
    EXPECT_EQ(log[0].serial, serial);
    EXPECT_EQ(log[0].handle, 0x31u);
    EXPECT_EQ(log[1].setup.request, 0x83);
    EXPECT_EQ(log[1].setup.index, 0x10);
    EXPECT_EQ(log[1].dataOut, (std::vector<uint8_t>{0x5A, 0xA5}));
    EXPECT_TRUE(log[1].dataIn.empty());
    EXPECT_EQ(log[2].dataIn, (std::vector<uint8_t>{0x5A, 0xA5}));
    // The read returns 18 bytes: the 16-byte header plus 2 data bytes. The last entry is the
    // unknown request 0x77, stalled with stallError.
    EXPECT_EQ(log[2].returned, 18u);
    EXPECT_TRUE(log[2].ok);
    EXPECT_FALSE(log[3].ok);
    EXPECT_EQ(log[3].error, dock->Settings().stallError);
}

// Re-enumeration: the dock comes back with a new list serial and new handles.
struct ReenumerationCase {
    const char* name;
    // Applied to the dock between the old enumeration and the new one; name labels the iteration
    // in failures.
    std::function<void(sim::VirtualDock&)> event;
};

TEST_F(DockProtocol, AfterReenumerationTheOldSerialAndHandlesFail) {
    const ReenumerationCase cases[] = {
        {"replug", [](sim::VirtualDock& d) { d.Replug(); }},
        {"reset", [](sim::VirtualDock& d) { d.Reset(); }},
        {"disconnect and reconnect", [](sim::VirtualDock& d) { d.Disconnect(); d.Reconnect(); }},
    };
    for (const ReenumerationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each event starts from a freshly built one-hub dock in ISP mode, with one marked byte in
        // flash.
        BuildOneHub();
        ASSERT_TRUE(EnterIsp().ok);
        Flash().Load(0x100, {0x42});
        const uint32_t oldSerial = serial;
        const std::vector<docktest::WireRecord> old = records;

        c.event(*dock);

        wire::Result stale = Send(0xC0, 0x82, 0x0502, 0, 1);
        EXPECT_FALSE(stale.ok);
        // A request with the old serial fails with staleSerialError before its handle is looked
        // at.
        EXPECT_EQ(stale.error, dock->Settings().staleSerialError);
        Enumerate();
        EXPECT_NE(serial, oldSerial);
        ASSERT_EQ(records.size(), old.size());
        for (size_t i = 0; i < records.size(); ++i) {
            // One Twin hub gives two records, and every new handle must differ from both old ones.
            // The pid in each position stays the same.
            EXPECT_NE(records[i].handle, old[0].handle);
            EXPECT_NE(records[i].handle, old[1].handle);
            EXPECT_EQ(records[i].pid, old[i].pid);
        }
        wire::Result oldHandle = SendTo(old[0].handle, 0xC0, 0x82, 0x0502, 0, 1);
        EXPECT_FALSE(oldHandle.ok);
        // An old handle sent with the new serial is unknown.
        EXPECT_EQ(oldHandle.error, dock->Settings().unknownHandleError);

        EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the hub came back running";
        ASSERT_TRUE(EnterIsp().ok);
        EXPECT_EQ(ReadFlash(0x100, 1), std::vector<uint8_t>{0x42}) << "the flash keeps its contents";
        wire::Result id = wire::Call(platform::Devices(), port, wire::kGetInstanceId,
                                     wire::IdQuery(records[0].handle, 260));
        EXPECT_TRUE(id.ok);
    }
}

TEST_F(DockProtocol, HubReattachRequestRenewsOnlyThatHub) {
    sim::DockDescription d;
    d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, TestPart()));
    d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, TestPart()));
    Build(testing_support::WithRunningFirmware(d));
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_FALSE(dock->Settings().reattachRenewsEveryHandle);  // model choice
    // Value 0x0003 on hub 0 asks it to reattach.
    wire::Result r = Send(0x40, 0x81, 0x0003, 0, 0);
    EXPECT_TRUE(r.ok) << "the request completes before the hub drops off";
    const uint32_t oldSerial = serial;
    Enumerate();
    EXPECT_NE(serial, oldSerial);
    // Records run hub 0 USB 3, hub 0 USB 2, hub 1 USB 3, hub 1 USB 2. Only hub 0's pair gets new
    // handles, because reattachRenewsEveryHandle is off.
    EXPECT_NE(records[0].handle, 0x31u);
    EXPECT_NE(records[1].handle, 0x21u);
    EXPECT_EQ(records[2].handle, 0x32u);
    EXPECT_EQ(records[3].handle, 0x22u);
    // The reattached hub comes back out of ISP mode.
    EXPECT_FALSE(dock->Hub(0).InIspMode());
}

}  // namespace
