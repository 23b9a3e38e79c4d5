#include "FlowFloor.h"

#include <functional>
#include <map>

#include "sim/dock/SpiFlashPart.h"

namespace bench {
namespace {

uint64_t Ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// A wait for a chip that is busy for `busyMs` after the request that started it: the status
// reads it takes and the time it sleeps between them.
struct Wait {
    uint64_t polls = 0;
    uint64_t sleptMs = 0;
};

// Reads the status first and sleeps `sleepMs` before each further read.
Wait PollThenSleep(uint64_t busyMs, uint64_t sleepMs, uint64_t transferMs) {
    uint64_t k = 1;
    while (k * transferMs + (k - 1) * sleepMs < busyMs) ++k;
    return {k, (k - 1) * sleepMs};
}

// Sleeps `sleepMs` before each status read.
Wait SleepThenPoll(uint64_t busyMs, uint64_t sleepMs, uint64_t transferMs) {
    uint64_t k = 1;
    while (k * (sleepMs + transferMs) < busyMs) ++k;
    return {k, k * sleepMs};
}

class Floor {
public:
    Floor& Add(std::string what, uint64_t requests, uint64_t waitMs = 0) {
        m_floor.terms.push_back({std::move(what), requests, waitMs});
        return *this;
    }
    // `count` steps of `requests` each, each followed by `wait` and `extraMs`.
    Floor& Each(std::string what, uint64_t count, uint64_t requests, Wait wait = {}, uint64_t extraMs = 0) {
        return Add(std::move(what), count * (requests + wait.polls), count * (wait.sleptMs + extraMs));
    }
    FlowFloor Done() {
        m_floor.known = true;
        return m_floor;
    }

private:
    FlowFloor m_floor;
};

struct Inputs {
    uint64_t image;  // bytes
    const sim::DockModelSettings& dock;
    uint64_t t;      // one control transfer, ms
};

// The flash parts of the docks the flows run on (the typical 25-series part).
const sim::SpiFlashPart& Part() {
    static const sim::SpiFlashPart part = sim::SpiFlashPart::Typical("bench", 0xEF, 0x40, 0x14, 0x100000);
    return part;
}
uint64_t SectorEraseMs() { return Part().EraseMs(0x1000); }
uint64_t PageProgramMs() { return Part().pageProgramMs; }
uint64_t StatusWriteMs() { return Part().statusWriteMs; }

// The engine finds its hubs by their tool strings, read from the ports the hub's two sides hang
// on (five strings each, through the host's hub driver: outside the dock's request log), each
// read followed by a 5 ms wait.
constexpr uint64_t kToolStringReads = 2 * 5;
constexpr uint64_t kToolStringWaitMs = 5;

Floor& ToolStrings(Floor& f, const Inputs& in) {
    return f.Add("the hubs' tool strings read from their ports, 5 ms after each (port requests)", 0,
                 kToolStringReads * (in.t + kToolStringWaitMs));
}

// --- The hub's own flash on the flash-programmer road ---

constexpr uint64_t kHubPollMs = 30;       // status poll interval of the hub's ISP requests
constexpr uint64_t kHubChunk = 256;       // read chunk on USB 3 and the part's page, one write each
constexpr uint64_t kSlaveChunk = 64;      // the slave hub's programmer has no device: 64-byte chunks

Wait HubSectorWait(const Inputs& in) { return PollThenSleep(SectorEraseMs(), kHubPollMs, in.t); }
Wait HubPageWait(const Inputs& in) { return PollThenSleep(PageProgramMs(), kHubPollMs, in.t); }

// Erase (polled sectors), blank check of the last KB, program (a status poll per chunk), verify.
void HubWrite(Floor& f, const Inputs& in, uint64_t writeChunk, bool blankCheck) {
    f.Each("erase: 4 KB sectors, the status read every 30 ms until done", Ceil(in.image, 0x1000), 1,
           HubSectorWait(in));
    if (blankCheck) f.Add("blank check: the last KB read", Ceil(1024, kHubChunk));
    f.Each("program: one request per chunk, each followed by its status poll", Ceil(in.image, writeChunk), 1,
           HubPageWait(in));
}

FlowFloor NewerHub(const Inputs& in) {
    Floor f;
    f.Add("the dock acquired: the I/O-control request", 1)
        .Add("ISP mode entered twice with its ready poll, the flash part identified", 5)
        .Each("bank choice: each bank's header and its whole image read", 2, 1 + Ceil(in.image, kHubChunk));
    HubWrite(f, in, kHubChunk, true);
    return f.Add("verify: the bank read back", Ceil(in.image, kHubChunk)).Add("ISP mode left", 1).Done();
}

FlowFloor SlaveHubAsGiven(const Inputs& in) {
    Floor f;
    f.Add("bridge check of the slave hub", 1).Add("ISP mode entered with its ready poll", 2);
    // The slave's flash holds its old image: it is erased first, and every chunk is read back,
    // so that a chunk that did not take fails the update instead of passing.
    HubWrite(f, in, kSlaveChunk, false);
    return f.Add("read-back of every chunk", Ceil(in.image, kSlaveChunk)).Add("ISP mode left", 1).Done();
}

FlowFloor SlaveHubNewerRoad(const Inputs& in) {
    Floor f;
    f.Add("bridge check of the slave hub", 1).Add("ISP mode entered twice with its ready poll, the flash part identified", 5);
    HubWrite(f, in, kHubChunk, true);
    return f.Add("verify: the image read back", Ceil(in.image, kHubChunk)).Add("ISP mode left", 1).Done();
}

// --- The hub's own flash on the engine's road (older chip kinds) ---

constexpr uint64_t kEnginePollMs = 50;        // the engine's ready wait
constexpr uint64_t kRegionReadWaitMs = 1000;  // before the first packet of a region read
constexpr uint64_t kOlderPauseMs = 1000;      // after leaving ISP mode, and after a writer
constexpr uint64_t kOlderDockWriteDelayMs = 2;  // the part record's write delay on these docks
constexpr uint64_t kMultiTokenWrite = 512;
constexpr uint64_t kMultiTokenRead = 0x8000;
constexpr uint64_t kIdentify = 3;             // ISP entry, its ready poll, the part's ID read

// One engine image write into a region of `region` bytes: the part identified, sector erase
// (identification, ISP entry), blank check of the last KB, multi-token packets each with its
// ready poll, the region read back.
void EngineWrite(Floor& f, const Inputs& in, uint64_t region, uint64_t readPacket) {
    const Wait erase = PollThenSleep(SectorEraseMs() - kOlderDockWriteDelayMs, kEnginePollMs, in.t);
    const uint64_t pages = kMultiTokenWrite / Part().pageSize;
    f.Add("write: the flash part identified", kIdentify)
        .Add("erase: the part identified, ISP mode entered with its ready poll", kIdentify + 2)
        .Each("erase: 4 KB sectors, the part's write delay, then the ready wait every 50 ms", region / 0x1000, 1,
              erase, kOlderDockWriteDelayMs)
        .Add("blank check: the part identified, the region read's wait, the last KB", kIdentify + Ceil(1024, readPacket),
             kRegionReadWaitMs)
        .Each("write: multi-token packets, the hub programming their pages in turn, each with its ready poll",
              Ceil(region, kMultiTokenWrite), 1, PollThenSleep(PageProgramMs(), kEnginePollMs, in.t),
              (pages - 1) * PageProgramMs())
        .Add("read-back of the region in multi-token packets", Ceil(region, kMultiTokenRead));
}

void EngineEnd(Floor& f) {
    f.Add("ISP mode left, its pause", 1, kOlderPauseMs).Add("the writer's pause", 0, kOlderPauseMs);
}

FlowFloor OlderKind7(const Inputs& in) {
    constexpr uint64_t region = 0x6000;
    constexpr uint64_t readPacket = 128;
    Floor f;
    ToolStrings(f, in)
        .Add("the hub's identification", kIdentify)
        .Add("bank query: ISP mode entered with its ready poll", 2)
        .Each("bank query, each bank: tag, version, stored sum; the part identified; the region read after its wait",
              2, 3 + kIdentify + Ceil(region, readPacket), {}, kRegionReadWaitMs);
    EngineWrite(f, in, region, readPacket);  // bank 0 (bank 1 holds the running image)
    EngineEnd(f);
    return f.Done();
}

FlowFloor OlderKind11(const Inputs& in) {
    const uint64_t region = in.image;  // the image's size byte names its whole length
    Floor f;
    ToolStrings(f, in).Add("the hub's identification", kIdentify);
    // Bank 1 lies where a series 3 hub may keep a host-bridge image behind its own: what lies
    // there is read before anything is erased, and taken as free only on three reads that agree.
    f.Add("before the erase, at 64 KB: ISP mode entered twice with its ready poll, the flash part identified, "
          "the header read until three reads agree, ISP mode left",
          5 + 3 + 1);
    EngineWrite(f, in, region, 256);  // bank 0
    EngineWrite(f, in, region, 256);  // bank 1: both banks, "FWRecovery" asks for it
    EngineEnd(f);
    return f.Done();
}

// --- The hub maker's Power Delivery controller ---

constexpr uint64_t kSinkSettleMs = 2000;
constexpr uint64_t kIspEntryPollMs = 100;
constexpr uint64_t kBridgeChunk = 64;
constexpr uint64_t kRunningBankRead = 0x10000;

FlowFloor PdBridge(const Inputs& in) {
    // "PdRecovery" with the controller running bank 0 (its running block 3): the running image is
    // copied into bank 1, then the new image goes to bank 0; each bank written, its status read,
    // read back.
    const Wait entry = SleepThenPoll(in.dock.pdIspEntryMs, kIspEntryPollMs, in.t);
    Floor f;
    return f.Add("the dock acquired: the I/O-control request", 1)
        .Add("update method queried by the device manager and by the programmer", 2)
        .Add("controller selected, its running state read, its running block read until two reads agree", 4)
        .Add("switched to sink: request, 2000 ms, sink status", 2, kSinkSettleMs)
        .Add("PD ISP mode entered, its running state read every 100 ms", 1 + entry.polls, entry.sleptMs)
        .Add("bank 0 status and a 64 KB read of the running image", 1 + Ceil(kRunningBankRead, kBridgeChunk))
        .Each("each bank: ISP entry, written in 64-byte chunks, status, read back", 2,
              1 + Ceil(in.image, kBridgeChunk) + 1 + Ceil(in.image, kBridgeChunk))
        .Done();
}

constexpr uint64_t kWinUsbChunk = 4096;
constexpr uint64_t kReopenSleepMs = 1000;

FlowFloor PdWinUsb(const Inputs& in) {
    // The function re-enumerates after the reset into its ISP code; each look for it sleeps 1000 ms
    // first, and a look that does not find it sleeps 1000 ms more.
    const uint64_t back = in.dock.billboardReenumerationMs;
    const uint64_t misses = back > kReopenSleepMs ? Ceil(back - kReopenSleepMs, 2 * kReopenSleepMs) : 0;
    const uint64_t chunks = Ceil(in.image, kWinUsbChunk);
    Floor f;
    return f.Add("model check and run status", 2)
        .Add("switched to sink: request, 2000 ms, sink status", 2, kSinkSettleMs)
        .Add("reset into the ISP code", 1)
        .Add("the function found again after it re-enumerated, its run status", 1,
             misses * 2 * kReopenSleepMs + kReopenSleepMs)
        .Add("the running bank 0 copied: its first chunk for the size, then the image", 1 + chunks)
        .Each("each bank (1, then 0): erase, written in 4 KB chunks, read back", 2, 1 + 2 * chunks)
        .Add("reset into bank 0", 1)
        .Done();
}

FlowFloor PdSharedFlash(const Inputs& in) {
    const Wait entry = PollThenSleep(in.dock.pdIspEntryMs, kIspEntryPollMs, in.t);
    const Wait erase = PollThenSleep(SectorEraseMs(), kEnginePollMs, in.t);
    Floor f;
    f.Add("the dock acquired: the I/O-control request", 1)
        .Add("update method queried by the device manager", 1)
        .Add("switched to sink: running state, request, 2000 ms, sink status", 3, kSinkSettleMs)
        .Add("PD ISP mode entered, its running state read every 100 ms", 1 + entry.polls, entry.sleptMs)
        .Add("the flash handed over to the hub", 1)
        .Add("update method queried by the programmer", 1)
        .Add("the hub's identification with its firmware-update I/O byte", kIdentify + 1);
    return ToolStrings(f, in)
        .Add("the flash part identified", kIdentify)
        .Add("erase: the part identified, ISP mode entered with its ready poll", kIdentify + 2)
        .Each("erase: 4 KB sectors, the ready wait every 50 ms", Ceil(in.image, 0x1000), 1, erase)
        .Add("blank check: the part identified, the region read's wait, the last KB", kIdentify + Ceil(1024, 64),
             kRegionReadWaitMs)
        .Add("write: the image in one request, the hub programming its pages in turn", 1,
             (Ceil(in.image, Part().pageSize) - 1) * PageProgramMs())
        // A deliberate extra: the whole image is read back (a 16-byte tail alone passes a write
        // that failed in its middle).
        .Add("read-back of the whole image", 1)
        .Add("the pause before the done event", 0, 1000)
        .Done();
}

// --- TI's Power Delivery controller ---

constexpr uint64_t kTiEraseSleepMs = 1000;
constexpr uint64_t kTiChunk = 64;
constexpr uint64_t kTask = 2;  // a 4CC task and the read of its output

FlowFloor TiPd(const Inputs& in) {
    // The erase runs while the update sleeps its 1000 ms; a write answered busy is sent again
    // after 1 ms (none while the controller is done with a chunk before the next one comes).
    const uint64_t busy = in.dock.tiWriteBusyMs;
    const uint64_t resends = busy > kTask * in.t ? Ceil(busy - kTask * in.t, 1 + kTask * in.t) : 0;
    Floor f;
    return f.Add("the dock acquired: the I/O-control request", 1)
        .Add("mode register (\"APP\") and boot flags", 2)
        .Each("each region: address (FLrr), erase (FLem) and its 1000 ms, start address (FLad)", 2, 3 * kTask, {},
              kTiEraseSleepMs)
        .Each("each region: 64-byte chunks (FLwd) with their status", 2 * Ceil(in.image, kTiChunk), kTask * (1 + resends),
              {}, resends)
        .Each("each region: verify (FLvy)", 2, kTask)
        .Add("restart (GPsl)", kTask)
        .Done();
}

// --- Realtek scaler ---

constexpr uint64_t kRealtekPollMs = 300;
constexpr uint64_t kMailboxSleepMs = 50;
constexpr uint64_t kMailboxConfirmMs = 10;
constexpr uint64_t kRealtekPiece = 256;
constexpr uint64_t kRealtekBlock = 0x10000;
constexpr uint64_t kVersionBytes = 5;
constexpr uint64_t kResetTimeoutMs = 5000;  // "ResetTimeoutMs" default
constexpr uint64_t kRestartRoundMs = 500;

FlowFloor Realtek(const Inputs& in) {
    // A busy bit reads set `realtekBusyPolls` times, each read followed by a 300 ms sleep; the
    // flash's own erase and program times end within those sleeps.
    const uint64_t busyPolls = in.dock.realtekBusyPolls;
    const Wait busy{1 + busyPolls, busyPolls * kRealtekPollMs};
    const uint64_t crc = 6 + 1 + 1 + busy.polls + 1;  // end and start address, read/set 6F, wait, result
    const uint64_t instruction = 6;                   // address, opcode, start
    const uint64_t pieces = Ceil(in.image, kRealtekPiece);
    const uint64_t piece = 5 + 1 + 1 + 1;             // mode, length, address; ready; data; start
    const uint64_t erase = instruction + busy.polls + crc;
    Floor f;
    return f.Add("the dock acquired, the hub's ISP-mode request", 2)
        // A deliberate extra: the start bank is asked twice, since a question the microcontroller
        // never carried out reads the previous answer, which looks like one naming bank 0.
        .Add("mailbox: the microcontroller found, start bank (twice) and user-flag address asked (50 ms each)",
             1 + 5 * 2, 5 * kMailboxSleepMs)
        .Add("scaler ISP mode", 2)
        .Add("the version before the update read", 4 + 1 + kVersionBytes)
        .Add("default register values", 21)
        .Add("flash ID instruction", instruction + busy.polls + 3, busy.sleptMs)
        // The settings of this dock name no write-protect GPIO or pin: there is nothing to lift.
        .Add("software write protection off", 4 + busy.polls, busy.sleptMs)
        .Add("user-flag sector erased, its CRC checked", erase, 2 * busy.sleptMs)
        .Each("64 KB blocks erased, each CRC checked", Ceil(in.image, kRealtekBlock), erase, {}, 2 * busy.sleptMs)
        .Each("256-byte pieces programmed, each waited for", pieces, piece + busy.polls, {}, busy.sleptMs)
        .Add("CRC of the first piece and of the whole image", 2 * crc, 2 * busy.sleptMs)
        .Add("user flag: its sector erased", instruction + busy.polls, busy.sleptMs)
        // A deliberate extra: the first byte that is not 0xFF of each piece is read back (the 8-bit
        // CRC alone passes 1 in 256 pieces that were written wrong), between the flag sector's
        // erase and its check, which cannot see an erase that went elsewhere.
        .Each("read-back of one byte per piece", pieces, 4 + 2)
        .Add("user flag: its sector's CRC checked, the flag written", crc + piece + busy.polls, 2 * busy.sleptMs)
        .Add("software write protection on, microcontroller reset", 4 + busy.polls + 2, busy.sleptMs)
        .Add("the agent's wait for the restart, the dock acquired again", 2, kResetTimeoutMs + kRestartRoundMs)
        .Add("second pass: the hub's ISP-mode request, the bank confirmed (10 ms)", 1 + 2 + 1, kMailboxConfirmMs)
        .Done();
}

// --- MStar scaler ---

constexpr uint64_t kDdcSleepMs = 120;
constexpr uint64_t kRegisterSettleMs = 200;
constexpr uint64_t kEraseWaitMs = 10;
constexpr uint64_t kPageWaitMs = 5;
constexpr uint64_t kMStarPiece = 4096;
constexpr uint64_t kMStarRead = 64;

FlowFloor MStar(const Inputs& in) {
    // Chip "TSUM_G": the I2C bus switch to channel 0 and the two register write-backs.
    const uint64_t pieces = Ceil(in.image, kMStarPiece);
    const Wait status = SleepThenPoll(StatusWriteMs(), kEraseWaitMs, in.t);
    const Wait sector = SleepThenPoll(SectorEraseMs(), kEraseWaitMs, in.t);
    const Wait page = SleepThenPoll(PageProgramMs(), kPageWaitMs, in.t);
    Floor f;
    return f.Add("the dock acquired: the I/O-control request", 1)
        .Add("DDC/CI bank query, 120 ms before and after each transfer", 2, 3 * kDdcSleepMs)
        .Add("serial-debug mode (twice, 1 ms apart), CPU stop, bus switch, single step, I2C control", 2 + 2 + 7 + 1 + 2, 1)
        .Add("two register write-backs, each verified after 200 ms", 2 * 5, 2 * kRegisterSettleMs)
        .Add("write protection GPIO: read, set, verified", 10)
        .Add("ISP mode (twice, 1 ms apart), flash ID", 2 + 4, 1)
        .Each("4 KB sectors: write enable, status write and its wait, write enable, erase and its wait", pieces,
              2 + 2 + 2 + 2, {}, status.sleptMs + sector.sleptMs)
        .Each("sector waits' status reads", pieces, status.polls + sector.polls)
        .Each("pages of 256 bytes in five packets, each waited for", pieces * (kMStarPiece / 256), 5, page)
        .Each("verify: each piece read in 64-byte reads", pieces, 3 + kMStarPiece / kMStarRead)
        .Add("ISP mode left", 3)
        .Done();
}

// --- Nuvoton microcontroller ---

FlowFloor Nuvoton(const Inputs& in) {
    const uint64_t packets = in.image > 48 ? Ceil(in.image - 48, 56) : 0;
    Floor f;
    return f.Add("the dock acquired: the I/O-control request", 1)
        .Add("pass-through on, 30 ms", 1, 30)
        .Add("packet-number sync, reply read after 100 ms", 2, 100)
        .Add("start of the APROM update (it erases), reply read after 2000 ms", 2, 2000)
        .Each("56-byte packets, each reply read after 100 ms", packets, 2, {}, 100)
        .Add("pass-through off", 1)
        .Done();
}

}  // namespace

uint64_t FlowFloor::Requests() const {
    uint64_t n = 0;
    for (const FloorTerm& term : terms) n += term.requests;
    return n;
}

uint64_t FlowFloor::Ms(uint32_t transferMs) const {
    uint64_t ms = 0;
    for (const FloorTerm& term : terms) ms += term.requests * transferMs + term.waitMs;
    return ms;
}

FlowFloor FloorOf(const std::string& flow, uint64_t imageBytes, const sim::DockModelSettings& settings) {
    static const std::map<std::string, std::function<FlowFloor(const Inputs&)>> models = {
        {"hub series 4", NewerHub},
        {"hub series 5", NewerHub},
        {"hub kind 7 (older road)", OlderKind7},
        {"hub kind 11 (older road)", OlderKind11},
        {"slave hub mode 6", SlaveHubAsGiven},
        {"slave hub mode 7", SlaveHubNewerRoad},
        {"PD through the bridge", PdBridge},
        {"PD over WinUSB", PdWinUsb},
        {"PD in the shared flash", PdSharedFlash},
        {"TI PD", TiPd},
        {"Realtek scaler", Realtek},
        {"MStar scaler", MStar},
        {"Nuvoton MCU", Nuvoton},
    };
    const auto model = models.find(flow);
    if (model == models.end()) return {};
    return model->second(Inputs{imageBytes, settings, settings.controlTransferMs});
}

}  // namespace bench
