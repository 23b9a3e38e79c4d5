// The Realtek scaler programmer on the virtual dock: single- and dual-bank updates from an image
// file to the scaler running the new firmware, the second pass after the microcontroller's
// restart, and a clear code for each fault.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "programmers/realtek/Crc8.h"
#include "programmers/realtek/RealtekScalerCtrl.h"
#include "programmers/ScalerDock.h"
#include "sim/dock/chips/RealtekScaler.h"
#include "sim/dock/DockFaults.h"
#include "support/ScalerImages.h"

namespace {

using scalerdock::Bytes;
using testing_support::ScalerImageBuilder;

const Bytes kOldVersion = {0x01, 0x00, 0x00, 0x07, 0x01};
const Bytes kNewVersion = {0x02, 0x01, 0x00, 0x09, 0x03};
constexpr uint32_t kVersionOffset = 0x100;

// The write-protect pin is released by bit 0 of indirect register 0x0A12 and bit 3 of register
// 0x30 of the ISP interface; these settings release exactly those (the settings file's integers
// are decimal).
const std::string kPinSettings =
    "HwWpGpio=2578\r\nHwWpGpioReserved=254\r\nHwWpGpioValue=1\r\n"
    "HwWpPin=65328\r\nHwWpPinReserved=247\r\nHwWpPinValue=8\r\n";
const std::string kLayoutSettings = "FwVersionAddress=256\r\nFwVersionLength=5\r\n";

// A single-bank scaler whose firmware lies at block `block`, its flash protected by its status
// register and its write-protect pin.
sim::RealtekScalerDescription Scaler(uint8_t block = 0) {
    sim::RealtekScalerDescription d;
    d.writeProtectPin = {{0x0A12, 0x01, 0x01}, {0xFF30, 0x08, 0x08}};
    d.registers = {{0x0A12, 0x40}, {0xFF30, 0x03}};
    d.flashStatus = 0x9C;
    d.banks = {{block, 0}};
    d.versionOffset = kVersionOffset;
    return d;
}

// Two banks: 0 at block 0 with its flag at 0x70000, 1 at block 8 with its flag at 0xF0000; bank 0
// holds the confirmed firmware `running`.
sim::RealtekScalerDescription DualBankScaler(const Bytes& running) {
    sim::RealtekScalerDescription d = Scaler();
    d.banks = {{0x00, 0x70000}, {0x08, 0xF0000}};
    d.flashImages = {{0x00000, running}, {0x70000, {0xAA, 0xFF}}};
    return d;
}

class RealtekScalerUpdate : public scalerdock::ScalerDockTest {
protected:
    sim::RealtekScaler& Place(const sim::RealtekScalerDescription& d) { return BuildWith<sim::RealtekScaler>(d); }
    // The programmer, made after the settings are written (it reads them when made).
    kvi::RealtekScalerCtrl& Ctrl() {
        ctrl = std::make_unique<kvi::RealtekScalerCtrl>();
        Listen(*ctrl);
        return *ctrl;
    }
    kvi::Result Update(const Bytes& image) { return ctrl->Isp(device.get(), &Item(image)); }

    // The program FIFO's fills.
    size_t FifoWrites() const {
        size_t n = 0;
        for (const sim::UsbSetup& s : Setups()) n += s.request == 0xAB && s.value == 0x7094 ? 1 : 0;
        return n;
    }
    // The first FIFO fill is acknowledged but never reaches the scaler.
    void LoseFirstFifoFill() {
        sim::FaultRule lost = sim::FaultRule::OnRequestCode(0xAB, sim::FaultKind::Swallow);
        lost.value = 0x7094;
        lost.times = 1;
        dock->InjectFault(lost);
    }
    // Requests to the microcontroller or its mailbox.
    size_t McuRequests() const {
        size_t n = 0;
        for (const sim::UsbSetup& s : Setups()) {
            const uint8_t device = static_cast<uint8_t>(s.value);
            n += (s.request == 0xAA || s.request == 0xAB) && (device == 0x6E || device == 0x6A) ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<kvi::RealtekScalerCtrl> ctrl;
};

TEST_F(RealtekScalerUpdate, SingleBankWritesTheImageAtItsStartAndTheScalerRestartsIntoIt) {
    const Bytes old = ScalerImageBuilder(0x30000, 3).Version(kVersionOffset, kOldVersion).Build();
    sim::RealtekScalerDescription d = Scaler(1);
    d.flashImages = {{0x00000, Bytes(0x100, 0x5A)}, {0x10000, old}};
    sim::RealtekScaler& scaler = Place(d);
    ScalerSettings(kLayoutSettings + kPinSettings + "FwUserCodeAddress=65536\r\n");
    // 0x12345 bytes: blocks 1 and 2 are erased; a piece of 0xFF is not sent.
    const Bytes image =
        ScalerImageBuilder(0x12345, 9).Version(kVersionOffset, kNewVersion).Erased(0x400, 0x100).Build();
    Ctrl();

    EXPECT_EQ(Update(image), kvi::kDoneChipRestarted);

    EXPECT_EQ(scaler.Flash().Contents(0x10000, image.size()), image);
    EXPECT_EQ(scaler.Flash().Contents(0x10000 + image.size(), 0x20000 - image.size()),
              Bytes(0x20000 - image.size(), 0xFF))
        << "the rest of the two erased blocks";
    EXPECT_EQ(scaler.Flash().Contents(0x30000, 0x10000), Bytes(old.begin() + 0x20000, old.end()))
        << "block 3 is not the image's";
    EXPECT_EQ(scaler.Flash().Contents(0, 0x100), Bytes(0x100, 0x5A)) << "block 0 is not the image's";
    EXPECT_EQ(scaler.McuRestarts(), 1u);
    EXPECT_EQ(scaler.RunningVersion(), kNewVersion);
    EXPECT_FALSE(scaler.InIspMode());
    EXPECT_EQ(scaler.Flash().Status() & 0x9C, 0x9C) << "the status protection is back on";
    EXPECT_EQ(FifoWrites(), (image.size() + 255) / 256 - 1);
    EXPECT_EQ(McuRequests(), 0u) << "single-bank mode leaves the mailbox alone";
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
    EXPECT_EQ(reports.versions, std::vector<uint32_t>{0x01000007u}) << "the version before the update";
    EXPECT_TRUE(reports.Said("Erase Scaler block 2..."));
    EXPECT_FALSE(reports.Said("Erase Scaler block 3..."));
    EXPECT_TRUE(reports.Said("Write done."));
}

TEST_F(RealtekScalerUpdate, DualBankWritesTheNamedBankAndTheSecondPassConfirmsIt) {
    const Bytes running = ScalerImageBuilder(0x20000, 3).Version(kVersionOffset, kOldVersion).Build();
    sim::RealtekScaler& scaler = Place(DualBankScaler(running));
    ScalerSettings(kLayoutSettings + kPinSettings + "NewDifferBank=1\r\n");
    const Bytes image = ScalerImageBuilder(0x18000, 5).Version(kVersionOffset, kNewVersion).Build();
    kvi::RealtekScalerCtrl& c = Ctrl();

    ASSERT_EQ(Update(image), kvi::kDoneWaitScalerMcu);

    EXPECT_EQ(c.StartBank(), 8);
    EXPECT_EQ(c.UserFlagAddress(), 0xF0000u);
    EXPECT_EQ(scaler.Flash().Contents(0x80000, image.size()), image);
    EXPECT_EQ(scaler.Flash().Contents(0xF0000, 2), (Bytes{0xAA, 0xFF})) << "the new bank's flag";
    EXPECT_EQ(scaler.Flash().Contents(0, running.size()), running) << "the running bank is untouched";
    EXPECT_EQ(scaler.RunningBank(), 1u) << "it restarted into the new bank";
    EXPECT_EQ(scaler.CommittedBank(), 0u) << "not yet confirmed";
    EXPECT_TRUE(reports.Said("Wait for MCU reset"));

    // The device agent's call after its wait: alteration flags 0.
    dock->ClearRequests();
    item.AlterFlags = 0;
    EXPECT_EQ(ctrl->Isp(device.get(), &item), kvi::kOk);

    const std::vector<sim::RequestLogEntry> requests = dock->UsbRequests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_TRUE(hubdock::SameSetup(requests.front().setup, 0x40, 0x81, 0x0001, 0, 0)) << "the hub's ISP mode";
    for (size_t i = 1; i + 1 < requests.size(); i += 2) {
        EXPECT_TRUE(hubdock::SameSetup(requests[i].setup, 0x40, 0xAB, 0xCA6A, 0, 1));
        EXPECT_EQ(requests[i].dataOut, Bytes{6});
        EXPECT_TRUE(hubdock::SameSetup(requests[i + 1].setup, 0xC0, 0xAA, 0xCA6A, 0, 5));
    }
    EXPECT_TRUE(hubdock::SameSetup(requests.back().setup, 0x40, 0xAB, 0xCA6A, 0, 1));
    EXPECT_EQ(requests.back().dataOut, Bytes{7});
    EXPECT_EQ(scaler.CommittedBank(), 1u);
    dock->Replug();
    EXPECT_EQ(scaler.RunningVersion(), kNewVersion) << "the confirmed bank boots";
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
}

// ---- a mailbox that never answers ----

struct SilentMailbox {
    const char* name;
    bool mcuAnswers;    // the microcontroller answers at 0x6E
    bool mailboxOpens;  // asked there, it opens its mailbox at 0x6A
    size_t mcuRequests;  // the requests to the microcontroller and its mailbox until the update goes on
    uint64_t askingMs;   // the time those take at least
};

void PrintTo(const SilentMailbox& c, std::ostream* out) { *out << c.name; }

class RealtekSilentMailbox : public RealtekScalerUpdate, public ::testing::WithParamInterface<SilentMailbox> {};

// A scaler whose mailbox never answers has no second bank: with "NewDifferBank" its update asks
// for the mailbox as long as the handshake's polls last, then writes its only bank and restarts
// it, and the programmer's later updates are single-bank from the start.
TEST_P(RealtekSilentMailbox, UpdatesTheOnlyBankAndLaterUpdatesStaySingleBank) {
    const SilentMailbox& c = GetParam();
    const Bytes old = ScalerImageBuilder(0x10000, 3).Version(kVersionOffset, kOldVersion).Build();
    sim::RealtekScalerDescription d = Scaler();
    d.mcuAnswers = c.mcuAnswers;
    d.flashImages = {{0, old}};
    modelSettings.realtekMailboxOpens = c.mailboxOpens;
    sim::RealtekScaler& scaler = Place(d);
    ScalerSettings(kLayoutSettings + kPinSettings + "NewDifferBank=1\r\n");
    const Bytes image = ScalerImageBuilder(0x3000, 2).Version(kVersionOffset, kNewVersion).Build();
    kvi::RealtekScalerCtrl& programmer = Ctrl();
    const uint64_t start = clock.TickMs();

    EXPECT_EQ(Update(image), kvi::kDoneChipRestarted);

    EXPECT_EQ(McuRequests(), c.mcuRequests);
    EXPECT_GE(clock.TickMs() - start, c.askingMs);
    EXPECT_FALSE(programmer.NewDifferBank());
    EXPECT_EQ(scaler.Flash().Contents(0, image.size()), image) << "its only bank";
    EXPECT_EQ(scaler.Flash().Contents(image.size(), 0x10000 - image.size()), Bytes(0x10000 - image.size(), 0xFF))
        << "the rest of block 0, erased";
    EXPECT_EQ(scaler.McuRestarts(), 1u);
    EXPECT_FALSE(reports.Said("Wait for MCU reset"));
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
    dock->Replug();
    EXPECT_EQ(scaler.RunningVersion(), kNewVersion) << "it boots the new firmware";

    ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
    dock->ClearRequests();
    const Bytes next = ScalerImageBuilder(0x3000, 6).Version(kVersionOffset, kOldVersion).Build();
    EXPECT_EQ(Update(next), kvi::kDoneChipRestarted);
    EXPECT_EQ(McuRequests(), 0u) << "later updates stay single-bank";
    EXPECT_EQ(scaler.Flash().Contents(0, next.size()), next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealtekSilentMailbox,
    ::testing::Values(
        // 200 rounds of presence reads at 0x6E and 0x6A, none answered.
        SilentMailbox{"NoMicrocontroller", false, true, 400, 0},
        // The microcontroller answers at 0x6E and takes the request to open the mailbox 200
        // times, 50 ms before each look at 0x6A, which never answers.
        SilentMailbox{"MicrocontrollerWithoutMailbox", true, false, 1 + 200 * 2, 200 * 50}),
    [](const ::testing::TestParamInfo<SilentMailbox>& info) { return std::string(info.param.name); });

TEST_F(RealtekScalerUpdate, ASecondPassAfterPowerLossFailsAndTheConfirmedBankRuns) {
    const Bytes running = ScalerImageBuilder(0x20000, 3).Version(kVersionOffset, kOldVersion).Build();
    sim::RealtekScaler& scaler = Place(DualBankScaler(running));
    ScalerSettings(kLayoutSettings + kPinSettings + "NewDifferBank=1\r\n");
    Ctrl();
    ASSERT_EQ(Update(ScalerImageBuilder(0x8000, 5).Version(kVersionOffset, kNewVersion).Build()),
              kvi::kDoneWaitScalerMcu);
    dock->Replug();
    ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
    item.AlterFlags = 0;
    EXPECT_TRUE(kvi::Failed(ctrl->Isp(device.get(), &item)));
    EXPECT_EQ(scaler.RunningVersion(), kOldVersion);
}

// ---- the microcontroller's handshake ----

// The requests of a dual-bank update up to the answers it works with, in the order the mailbox
// fixes (counted from the update's first request).
constexpr uint64_t kFindMcu = 2;              // the probe at 0x6E, after the hub's ISP mode
constexpr uint64_t kSwitchToMailbox = 3;
constexpr uint64_t kMailboxProbe = 4;         // the first look at 0x6A
constexpr uint64_t kAskReady = 5;             // command 1, its answer at 6
constexpr uint64_t kAskStartBank = 7;         // command 2, its answer at 8
constexpr uint64_t kAskStartBankAgain = 9;    // command 2 once more, its answer at 10
constexpr uint64_t kAskUserFlag = 11;         // command 4, its answer at 12
constexpr uint64_t kHandshakeRequests = 12;

class RealtekDualBank : public RealtekScalerUpdate {
protected:
    void SetUp() override {
        RealtekScalerUpdate::SetUp();
        running = ScalerImageBuilder(0x20000, 3).Version(kVersionOffset, kOldVersion).Build();
        scaler = &Place(DualBankScaler(running));
        ScalerSettings(kLayoutSettings + kPinSettings + "NewDifferBank=1\r\n");
        Ctrl();
        before = scaler->Flash().Array();
    }
    // Request `number` of the next update (counted from its first) meets `kind`.
    void FaultAt(uint64_t number, sim::FaultKind kind) {
        sim::FaultRule rule = sim::FaultRule::OnUsbRequest(dock->UsbRequestCount() + number, kind);
        rule.times = 1;
        rule.replyBytes = 0;
        dock->InjectFault(rule);
    }
    // A clean update afterwards writes the bank the microcontroller names, not the one it runs,
    // and the scaler restarts into it.
    void ExpectACleanDualBankUpdate() {
        dock->ClearFaults();
        EXPECT_TRUE(ctrl->NewDifferBank()) << "the programmer stays dual-bank";
        ASSERT_EQ(Update(image), kvi::kDoneWaitScalerMcu);
        EXPECT_TRUE(scaler->Flash().Contents(0x80000, image.size()) == image) << "the bank it named";
        EXPECT_TRUE(scaler->Flash().Contents(0, running.size()) == running) << "the bank it ran";
        EXPECT_EQ(scaler->RunningVersion(), kNewVersion);
    }

    sim::RealtekScaler* scaler = nullptr;
    Bytes running;
    Bytes before;
    const Bytes image = ScalerImageBuilder(0x18000, 5).Version(kVersionOffset, kNewVersion).Build();
};

TEST_F(RealtekDualBank, AsksTheStartBankUntilTwoAnswersAgree) {
    ASSERT_EQ(Update(image), kvi::kDoneWaitScalerMcu);

    const std::vector<sim::RequestLogEntry> requests = dock->UsbRequests();
    ASSERT_GT(requests.size(), kHandshakeRequests);
    struct Expected {
        uint8_t type;
        uint16_t value;
        uint16_t length;
        Bytes out;
    };
    const std::vector<Expected> handshake = {
        {0xC0, 0x236E, 1, {}},   {0x40, 0x716E, 3, {0x81, 0xAA, 0x34}}, {0xC0, 0x236A, 1, {}},
        {0x40, 0xCA6A, 1, {1}},  {0xC0, 0x716A, 2, {}},                 {0x40, 0xCA6A, 1, {2}},
        {0xC0, 0xCA6A, 4, {}},   {0x40, 0xCA6A, 1, {2}},                {0xC0, 0xCA6A, 4, {}},
        {0x40, 0xCA6A, 1, {4}},  {0xC0, 0xCA6A, 5, {}}};
    EXPECT_TRUE(hubdock::SameSetup(requests[0].setup, 0x40, 0x81, 0x0001, 0, 0)) << "the hub's ISP mode";
    for (size_t i = 0; i < handshake.size(); ++i) {
        const Expected& e = handshake[i];
        const uint8_t request = e.type == 0x40 ? 0xAB : 0xAA;
        EXPECT_TRUE(hubdock::SameSetup(requests[i + 1].setup, e.type, request, e.value, 0, e.length)) << "request " << i + 2;
        if (e.type == 0x40) {
            EXPECT_EQ(requests[i + 1].dataOut, e.out) << "request " << i + 2;
        }
    }
    EXPECT_TRUE(hubdock::SameSetup(requests[kHandshakeRequests].setup, 0x40, 0xAB, 0x6F94, 0, 1))
        << "the scaler's ISP mode follows the last answer";
}

struct HandshakeFault {
    const char* name;
    uint64_t request;
    sim::FaultKind kind;
    kvi::Result expected;
};

void PrintTo(const HandshakeFault& c, std::ostream* out) { *out << c.name; }

class RealtekHandshakeFaults : public RealtekDualBank, public ::testing::WithParamInterface<HandshakeFault> {};

// Once the microcontroller has answered, a fault in the handshake ends the update before anything
// is erased, or the answers it works with are the ones the microcontroller meant; never is the
// bank it runs written, and the next update is dual-bank again.
TEST_P(RealtekHandshakeFaults, NeverTouchTheFlashOrLeaveTheProgrammerSingleBank) {
    const HandshakeFault& c = GetParam();
    FaultAt(c.request, c.kind);

    const kvi::Result result = Update(image);

    EXPECT_EQ(result, c.expected);
    if (kvi::Failed(result)) {
        EXPECT_TRUE(scaler->Flash().Array() == before) << "nothing erased or written";
        EXPECT_FALSE(reports.Said("Erase Scaler block 0..."));
        EXPECT_EQ(scaler->RunningVersion(), kOldVersion);
    } else {
        EXPECT_TRUE(scaler->Flash().Contents(0x80000, image.size()) == image) << "the bank it named";
        EXPECT_TRUE(scaler->Flash().Contents(0, running.size()) == running) << "the bank it runs";
    }
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
    dock->ClearFaults();
    dock->Replug();
    ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
    if (kvi::Failed(result)) ExpectACleanDualBankUpdate();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealtekHandshakeFaults,
    ::testing::Values(
        // Off the bus, nobody answers the presence reads, the scaler's ISP interface neither: that
        // is no scaler without a microcontroller.
        HandshakeFault{"DockGoneAtThePresenceRead", kFindMcu, sim::FaultKind::Disconnect, kvi::kUsbRequestFailed},
        HandshakeFault{"PowerLostAtThePresenceRead", kFindMcu, sim::FaultKind::PowerLoss, kvi::kUsbRequestFailed},
        // A request to open the mailbox that does not go through is a fault of the transfer, not a
        // mailbox that never answers.
        HandshakeFault{"SwitchToTheMailboxStalls", kSwitchToMailbox, sim::FaultKind::Stall, kvi::kUsbRequestFailed},
        HandshakeFault{"SwitchToTheMailboxTimesOut", kSwitchToMailbox, sim::FaultKind::Timeout,
                       kvi::kUsbRequestFailed},
        // The first look at the opened mailbox goes unanswered: the next round's request to open
        // it goes through and the mailbox answers, or it does not and the update ends; a mailbox
        // that never answers is one that stays silent while the microcontroller takes every
        // request.
        HandshakeFault{"FirstMailboxLookStalls", kMailboxProbe, sim::FaultKind::Stall, kvi::kDoneWaitScalerMcu},
        HandshakeFault{"FirstMailboxLookTimesOut", kMailboxProbe, sim::FaultKind::Timeout, kvi::kDoneWaitScalerMcu},
        HandshakeFault{"DockGoneAtTheFirstMailboxLook", kMailboxProbe, sim::FaultKind::Disconnect,
                       kvi::kUsbRequestFailed},
        HandshakeFault{"PowerLostAtTheFirstMailboxLook", kMailboxProbe, sim::FaultKind::PowerLoss,
                       kvi::kUsbRequestFailed},
        HandshakeFault{"ReadyQuestionFails", kAskReady, sim::FaultKind::Fail, kvi::kUsbRequestFailed},
        HandshakeFault{"ReadyAnswerShort", kAskReady + 1, sim::FaultKind::ShortReply, kvi::kUsbRequestFailed},
        HandshakeFault{"StartBankQuestionStalls", kAskStartBank, sim::FaultKind::Stall, kvi::kUsbRequestFailed},
        HandshakeFault{"StartBankAnswerShort", kAskStartBank + 1, sim::FaultKind::ShortReply, kvi::kUsbRequestFailed},
        HandshakeFault{"StartBankAskedAgainTimesOut", kAskStartBankAgain, sim::FaultKind::Timeout,
                       kvi::kUsbRequestFailed},
        HandshakeFault{"UserFlagQuestionStalls", kAskUserFlag, sim::FaultKind::Stall, kvi::kUsbRequestFailed},
        HandshakeFault{"UserFlagAnswerShort", kAskUserFlag + 1, sim::FaultKind::ShortReply, kvi::kUsbRequestFailed},
        // Acknowledged and never carried out: the answer read is the previous command's. The
        // start bank is asked until two answers agree, so the stale one is not used.
        HandshakeFault{"StartBankQuestionNeverCarriedOut", kAskStartBank, sim::FaultKind::Swallow,
                       kvi::kDoneWaitScalerMcu},
        HandshakeFault{"StartBankAskedAgainNeverCarriedOut", kAskStartBankAgain, sim::FaultKind::Swallow,
                       kvi::kDoneWaitScalerMcu},
        // The start bank's answer read as the user flag's address names none the scaler can hold.
        HandshakeFault{"UserFlagQuestionNeverCarriedOut", kAskUserFlag, sim::FaultKind::Swallow, kvi::kNoController}),
    [](const ::testing::TestParamInfo<HandshakeFault>& info) { return std::string(info.param.name); });

struct PulledCable {
    const char* name;
    uint64_t request;  // the handshake's fault
    sim::FaultKind kind;
    bool updateEnds;  // the fault ends the update: nothing is written
};

void PrintTo(const PulledCable& c, std::ostream* out) { *out << c.name; }

class RealtekPulledCable : public RealtekDualBank, public ::testing::WithParamInterface<PulledCable> {};

// The dual-bank protection outlives a fault in the handshake: the update either ends or writes
// the bank the microcontroller names, never the one it runs, so a cable pulled where the image
// is written leaves the scaler booting its firmware.
TEST_P(RealtekPulledCable, AfterAHandshakeFaultLeavesTheScalerBooting) {
    const PulledCable& c = GetParam();
    FaultAt(c.request, c.kind);
    // Well inside the write of the image's pieces.
    FaultAt(2000, sim::FaultKind::Disconnect);

    EXPECT_TRUE(kvi::Failed(Update(image)));
    dock->ClearFaults();
    dock->Replug();

    EXPECT_EQ(scaler->RunningVersion(), kOldVersion);
    if (c.updateEnds) {
        EXPECT_TRUE(scaler->Flash().Array() == before);
    } else {
        EXPECT_TRUE(scaler->Flash().Contents(0, 0x80000) == Bytes(before.begin(), before.begin() + 0x80000))
            << "the bank it runs and its flag";
    }
    ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
    ExpectACleanDualBankUpdate();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealtekPulledCable,
    ::testing::Values(PulledCable{"StalledStartBankQuestion", kAskStartBank, sim::FaultKind::Stall, true},
                      PulledCable{"TimedOutFirstMailboxLook", kMailboxProbe, sim::FaultKind::Timeout, false},
                      PulledCable{"TimedOutSwitchToTheMailbox", kSwitchToMailbox, sim::FaultKind::Timeout, true}),
    [](const ::testing::TestParamInfo<PulledCable>& info) { return std::string(info.param.name); });

// The image is read back before the user flag marks it: a piece lost where the CRC cannot see it
// fails the update with the new bank unflagged, and the microcontroller is not sent to it.
TEST_F(RealtekDualBank, AnImageThatDoesNotReadBackIsNeverFlagged) {
    LoseFirstFifoFill();
    // As in ALostPieceTheCrcCannotSeeIsFoundByReadingItBack: the first piece is erased bytes and
    // not sent, the second loses two bytes whose CRC-8 cancels.
    Bytes broken = ScalerImageBuilder(0x3000, 4).Erased(0, 0x200).Build();
    broken[0x100] = 0xFE;
    broken[0x101] = 0xF8;

    EXPECT_EQ(Update(broken), kvi::kDataMismatch);

    EXPECT_EQ(scaler->Flash().Contents(0xF0000, 2), (Bytes{0xFF, 0xFF})) << "the new bank carries no flag";
    EXPECT_EQ(scaler->McuRestarts(), 0u);
    dock->Replug();
    EXPECT_EQ(scaler->RunningVersion(), kOldVersion);
}

struct FaultCase {
    const char* name;
    std::function<void(sim::RealtekScalerDescription&)> dock;
    std::string settings;
    kvi::Result expected;
    const char* said = nullptr;  // the text reported, when the fault has one
};

class RealtekScalerFaults : public RealtekScalerUpdate, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RealtekScalerFaults, GiveTheirCodeAndKeepTheFirmware) {
    const FaultCase& c = GetParam();
    const Bytes old = ScalerImageBuilder(0x10000, 3).Version(kVersionOffset, kOldVersion).Build();
    sim::RealtekScalerDescription d = Scaler();
    d.flashImages = {{0, old}};
    if (c.dock) c.dock(d);
    sim::RealtekScaler& scaler = Place(d);
    ScalerSettings(kLayoutSettings + c.settings);
    Ctrl();

    EXPECT_EQ(Update(ScalerImageBuilder(0x9000, 4).Build()), c.expected);
    EXPECT_EQ(scaler.Flash().Contents(0, old.size()), old);
    if (c.said != nullptr) {
        EXPECT_TRUE(reports.Said(c.said)) << c.said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealtekScalerFaults,
    ::testing::Values(
        FaultCase{"InstructionNeverFinishes", [](sim::RealtekScalerDescription& d) { d.instructionHangs = true; },
                  kPinSettings, kvi::kScalerStatusTimeout},
        // Without the pin settings the status protection stays and the erase does nothing.
        FaultCase{"WriteProtectPinNotReleased", nullptr, "", kvi::kScalerCrcMismatch,
                  "kvi::RealtekScalerCtrl::EraseFlashBlock check CRC failed!"},
        FaultCase{"StartNotABlockStart", nullptr, kPinSettings + "FwUserCodeAddress=4096\r\n",
                  kvi::kScalerBadArgument},
        FaultCase{"WriteLengthZero", nullptr, kPinSettings + "I2cWriteLength=0\r\n", kvi::kScalerBadArgument},
        FaultCase{"WriteLengthAcrossPages", nullptr, kPinSettings + "I2cWriteLength=200\r\n",
                  kvi::kScalerBadArgument}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(RealtekScalerUpdate, AFirstPieceThatDidNotTakeStopsTheWrite) {
    Place(Scaler());
    ScalerSettings(kLayoutSettings + kPinSettings);
    Ctrl();
    LoseFirstFifoFill();

    EXPECT_EQ(Update(ScalerImageBuilder(0x3000, 4).Build()), kvi::kScalerCrcMismatch);
    EXPECT_EQ(FifoWrites(), 1u) << "no piece after the first";
    ASSERT_FALSE(reports.texts.empty());
    EXPECT_EQ(reports.texts.back().second.rfind("kvi::RealtekScalerCtrl::Isp CRC not match at 0, HW:", 0), 0u);
}

TEST_F(RealtekScalerUpdate, ALaterPieceThatDidNotTakeFailsTheWholeCheck) {
    Place(Scaler());
    ScalerSettings(kLayoutSettings + kPinSettings);
    Ctrl();
    // The first piece is erased bytes and is not sent: the fill lost is the second piece's.
    LoseFirstFifoFill();

    EXPECT_EQ(Update(ScalerImageBuilder(0x3000, 4).Erased(0, 0x100).Build()), kvi::kScalerCrcMismatch);
    ASSERT_FALSE(reports.texts.empty());
    EXPECT_EQ(reports.texts.back().second.rfind("kvi::RealtekScalerCtrl::Isp CRC not match, HW:", 0), 0u);
    EXPECT_FALSE(reports.Said("Write User Flag..."));
}

TEST_F(RealtekScalerUpdate, ALostPieceTheCrcCannotSeeIsFoundByReadingItBack) {
    Place(Scaler());
    ScalerSettings(kLayoutSettings + kPinSettings);
    Ctrl();
    LoseFirstFifoFill();
    // The first piece is erased and not sent; the second differs from erased bytes only in two
    // bytes whose CRC-8 cancels (0x01 then 0x07 flipped), so losing it leaves the image's CRC as
    // it was.
    Bytes image = ScalerImageBuilder(0x3000, 4).Erased(0, 0x200).Build();
    image[0x100] = 0xFE;
    image[0x101] = 0xF8;

    EXPECT_EQ(Update(image), kvi::kDataMismatch);
    EXPECT_TRUE(reports.Said("kvi::RealtekScalerCtrl::Isp data not written at 100!"));
    EXPECT_FALSE(reports.Said("Write User Flag..."));
}

TEST_F(RealtekScalerUpdate, SettingsRefusedBeforeAnyRequest) {
    Place(Scaler());
    ScalerSettings("FwUserCodeAddress=4096\r\n");
    Ctrl();
    EXPECT_EQ(Update(ScalerImageBuilder(0x100).Build()), kvi::kScalerBadArgument);
    EXPECT_TRUE(Setups().empty());
}

TEST_F(RealtekScalerUpdate, ThePartsOwnStatusProtectionIsSwitchedOffAndBackOn) {
    sim::RealtekScalerDescription d = Scaler();
    sim::RealtekScaler& scaler = Place(d);
    // The part answers C2 20 15; its entry reads the status with 0x05 and writes it with 0x01.
    m_scratch.Write("KVHub.ini", "[Scaler]\r\n" + kLayoutSettings + kPinSettings +
                                     "ExtraFlashSwWp=C22015, XYZ,C84016\r\n"
                                     "[C22015]\r\nSwWpReadCmd=5\r\nSwWpWriteCmd=1\r\nSwWpByteReserved=3\r\n"
                                     "SwWpByteValue=28\r\n");
    kvi::RealtekScalerCtrl& c = Ctrl();
    ASSERT_EQ(c.StatusProtections().size(), 2u) << "a text that is no ID is left out";
    EXPECT_EQ(c.StatusProtections()[0].jedecId, (kvi::RealtekScalerCtrl::FlashId{0xC2, 0x20, 0x15}));
    EXPECT_EQ(c.StatusProtections()[0].readOpcode, 0x05);
    EXPECT_EQ(c.StatusProtections()[1].readOpcode, 0xFF) << "unset";

    EXPECT_EQ(Update(ScalerImageBuilder(0x1000).Build()), kvi::kDoneChipRestarted);
    size_t statusReads = 0;
    for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
        statusReads += e.setup.value == 0x6194 && e.dataOut == Bytes{0x05} ? 1 : 0;
    }
    EXPECT_EQ(statusReads, 2u) << "once to switch it off, once to switch it on";
    EXPECT_EQ(scaler.Flash().Status() & 0x9C, 0x9C);
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
}

// ---- the image's version ----

struct VersionCase {
    const char* name;
    std::optional<std::string> settings;  // none: no settings file
    size_t fileSize;
    uint32_t expectedVersion;
    kvi::Result expected;
};

class RealtekImageVersion : public RealtekScalerUpdate, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(RealtekImageVersion, ReadsTheVersionBytesBigEndian) {
    const VersionCase& c = GetParam();
    Place(Scaler());
    if (c.settings) ScalerSettings(*c.settings);
    Ctrl();
    kvi::IspItem& i = Item(ScalerImageBuilder(c.fileSize).Version(0x10, {0x12, 0x34, 0x56, 0x78, 0x9A}).Build());
    i.Version = 0xDEAD;
    EXPECT_EQ(ctrl->GetBinFwVersion(device.get(), &i), c.expected);
    EXPECT_EQ(i.Version, c.expectedVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealtekImageVersion,
    ::testing::Values(VersionCase{"DefaultsNeedTheVersionAt0xFF000", std::nullopt, 0x1000, 0xDEAD, kvi::kNotSupported},
                      VersionCase{"AtItsAddress", "FwVersionAddress=16\r\n", 0x100, 0x12345678, kvi::kOk},
                      VersionCase{"TwoBytes", "FwVersionAddress=16\r\nFwVersionLength=2\r\n", 0x100, 0x12340000, kvi::kOk},
                      VersionCase{"PastTheEndCountsAsZero", "FwVersionAddress=16\r\n", 0x12, 0x12340000, kvi::kOk},
                      VersionCase{"MoreThanEightBytes", "FwVersionAddress=16\r\nFwVersionLength=9\r\n", 0x100, 0xDEAD,
                                  kvi::kNotSupported}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(RealtekScalerUpdate, AMissingImageFileCannotBeOpened) {
    Place(Scaler());
    Ctrl();
    kvi::IspItem missing;
    missing.FwPath = L"nowhere.bin";
    EXPECT_EQ(ctrl->GetBinFwVersion(device.get(), &missing), kvi::kFileOpenFailed);
    EXPECT_TRUE(reports.Said("kvi::RealtekScalerCtrl::GetBinFwVersion Unable to open file[nowhere.bin]!"));
}

// ---- the CRC ----

TEST(Crc8, IsTheSmbusCrcAndGivesTheErasedChecks) {
    const std::string check = "123456789";
    EXPECT_EQ(kvi::Crc8::Compute({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xF4);
    EXPECT_EQ(kvi::Crc8::Compute(Bytes(0x10000, 0xFF)), 0xDE);
    EXPECT_EQ(kvi::Crc8::Compute(Bytes(0x1000, 0xFF)), 0x09);
    const Bytes whole = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(kvi::Crc8::Compute({whole.data() + 3, 3}, kvi::Crc8::Compute({whole.data(), 3})),
              kvi::Crc8::Compute(whole));
}

// ---- the I2C command console ----

TEST_F(RealtekScalerUpdate, ConsoleRunsTheStepsItLists) {
    sim::RealtekScalerDescription d = Scaler();
    d.flashImages = {{0x20000, {0x11, 0x22, 0x33, 0x44}}};
    Place(d);
    Ctrl();
    kvi::I2cConfig config;
    ASSERT_EQ(ctrl->GetI2cConfig(device.get(), config), kvi::kOk);
    EXPECT_EQ(config.kind, 5u);
    EXPECT_EQ(config.fieldMask, 4);
    EXPECT_EQ(config.slaveAddress, 0x94);

    std::vector<kvi::I2cCommand> list;
    ASSERT_EQ(ctrl->ListCommands(device.get(), list), kvi::kOk);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_STREQ(list[1].name, "Read Fw Version");
    EXPECT_EQ(list[1].setup.request, 0x0B);
    EXPECT_EQ(list[10].fieldMask, 0x43F3Fu);

    uint8_t buffer[8] = {};
    // A transfer of `setup` with `capacity` bytes of `buffer` (none: no buffer).
    auto transfer = [&buffer](kvi::I2cSetup setup, uint16_t capacity, bool withBuffer = true) {
        kvi::I2cTransfer t;
        t.setup = setup;
        t.data = withBuffer ? buffer : nullptr;
        t.capacity = capacity;
        return t;
    };
    kvi::I2cTransfer enter = transfer({}, 0, false);
    EXPECT_EQ(ctrl->SendCmd(device.get(), enter), kvi::kOk);
    kvi::I2cTransfer id = transfer({0, 0x02, 0, 0, 3}, 3);
    ASSERT_EQ(ctrl->SendCmd(device.get(), id), kvi::kOk);
    EXPECT_EQ(id.returned, 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0xC2, 0x20, 0x15}));

    kvi::I2cTransfer read = transfer({0, 0x0A, 0x0002, 0x0001, 3}, 3);
    ASSERT_EQ(ctrl->SendCmd(device.get(), read), kvi::kOk);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x22, 0x33, 0x44}));

    // CRC of 0x20000..0x20003: the end first, then the start, little-endian.
    const uint8_t range[8] = {0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
    std::copy(std::begin(range), std::end(range), buffer);
    kvi::I2cTransfer crc = transfer({0, 0x07, 0, 0, 8}, 8);
    ASSERT_EQ(ctrl->SendCmd(device.get(), crc), kvi::kOk);
    EXPECT_EQ(crc.returned, 1);
    const Bytes four = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(buffer[0], kvi::Crc8::Compute(four));

    kvi::I2cTransfer tooSmall = transfer(read.setup, 2);
    EXPECT_EQ(ctrl->SendCmd(device.get(), tooSmall), kvi::kFail);
    kvi::I2cTransfer noBuffer = transfer(read.setup, 3, false);
    EXPECT_EQ(ctrl->SendCmd(device.get(), noBuffer), kvi::kScalerBadArgument);
    kvi::I2cTransfer raw = transfer({0xC0, 0xAA, 0x6F94, 0, 4}, 2);
    EXPECT_EQ(ctrl->SendCmd(device.get(), raw), kvi::kFail) << "the reply must fit the caller's buffer";
    kvi::I2cTransfer unknown = transfer({0, 0x09, 0, 0, 0}, 0, false);
    EXPECT_EQ(ctrl->SendCmd(device.get(), unknown), kvi::kFail);
}

}  // namespace
