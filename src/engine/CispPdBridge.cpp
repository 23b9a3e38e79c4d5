// The Power Delivery bridge sub-commands as single engine operations: each opens (open-per-command)
// and selects the hub, sends one request 0xA9 (or a chunked transfer) and closes again.
#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"

using namespace kvflt;
using namespace pd_bridge;

namespace {

// Logged when the hub cannot be opened and selected: by PdTransfer only if its caller asks, by
// PdChunkedTransfer every time.
constexpr const char* kUnknownChipLine = "m_cIsp.HubInitial == CHIP_ID_UNKNOWN\n";
// What fills the last chunk of a write beyond the caller's bytes: erased flash.
constexpr uint8_t kChunkFiller = 0xFF;

// A device-to-host request whose wLength is the reply size; the readers take the reply from
// request.Data() once the send succeeds.
UsbSetup BridgeIn(uint16_t value, uint16_t length) { return {kRequestTypeVendorIn, kRequest, value, 0, length}; }
// With the default length of 0 the request has no data stage; only the single-chunk WriteFw passes
// a length.
UsbSetup BridgeOut(uint16_t value, uint16_t length = 0) { return {kRequestTypeVendorOut, kRequest, value, 0, length}; }

// The percent byte after `done` of `length` bytes, from `start` to `end`, truncated toward zero.
uint8_t Progress(uint8_t start, uint8_t end, int done, int length) {
    // Callers keep length above zero. Example: start 10, end 50 and 32 of 128 bytes done give
    // share 0.25 and 10 + 0.25 × 40 = 20.
    const float share = static_cast<float>(done) / static_cast<float>(length);
    return static_cast<uint8_t>(static_cast<float>(start) + share * static_cast<float>(end - start));
}

}  // namespace

// ---- The common frame ----

bool CISP::PdTransfer(int hub, RequestBuffer& request, const char* failLine, bool logSelectFailure) {
    bool sent = false;
    if (OpenAndSelectHub(hub) != 0) {
        if (logSelectFailure) Log(kLogError, "%s", kUnknownChipLine);
    } else {
        sent = SendCommand(request.Bytes(), request.Size());
        // A null failLine keeps a send failure silent, as GetPdIspType asks.
        if (!sent && failLine != nullptr) Log(kLogError, "%s", failLine);
    }
    // The close runs on both paths, a failed selection included, so an open-per-command device is
    // not left open by this frame.
    if (OpenPerCommand()) CloseDevice();
    return sent;
}

// ---- One request each ----

bool CISP::ReadRunningState(int hub, int& state) {
    RequestBuffer request(BridgeIn(kRunningState, kRunningStateSize));
    if (!PdTransfer(hub, request, "ReadRunningState SendCommand ERROR!\n", true)) return false;
    state = request.Data()[0];
    return true;
}

bool CISP::SetPdToSink(int hub) {
    RequestBuffer request(BridgeOut(kSink));
    return PdTransfer(hub, request, "SetPdToSink SendCommand ERROR!\n", true);
}

bool CISP::GetPdToSinkStatus(int hub, char& status) {
    RequestBuffer request(BridgeIn(kSink, kSinkStatusSize));
    if (!PdTransfer(hub, request, "GetPdToSinkStatus SendCommand ERROR!\n", true)) return false;
    status = static_cast<char>(request.Data()[0]);
    return true;
}

// Unlike most requests here, a failed selection is not logged; only a failed send is.
bool CISP::EnterPDISPMode(int hub) {
    RequestBuffer request(BridgeOut(kEnterIsp));
    return PdTransfer(hub, request, "EnterPDISPMode SendCommand ERROR!\n", false);
}

bool CISP::WriteFw(int hub, int bank, const uint8_t* eightBytes) {
    // Checked before anything is opened: a null buffer or a bank outside 0..kMaxChunkBank fails
    // without touching the device.
    if (eightBytes == nullptr || bank < 0 || bank > kMaxChunkBank) return false;
    // eightBytes supplies the kOneChunkSize-byte data stage; the last-chunk flag given to
    // ChunkValue is always false on this path.
    RequestBuffer request(BridgeOut(ChunkValue(kWriteChunk, bank, false), kOneChunkSize), eightBytes);
    return PdTransfer(hub, request, "WriteFw SendCommand ERROR!\n", true);
}

bool CISP::PdGetStatus(int hub, int bank, int& status) {
    RequestBuffer request(BridgeIn(BankStatusValue(bank), kBankStatusSize));
    if (!PdTransfer(hub, request, "PdGetStatus SendCommand ERROR!\n", true)) return false;
    status = request.Data()[0];
    return true;
}

bool CISP::PdHubSoftwareReset(int hub) {
    RequestBuffer request(BridgeOut(kSoftwareReset));
    return PdTransfer(hub, request, "PdHubSoftwareReset SendCommand ERROR!\n", true);
}

bool CISP::PdSelect(int hub, int port) {
    RequestBuffer request(BridgeOut(SelectPortValue(port)));
    return PdTransfer(hub, request, "Send PD Select Failed!\n", true);
}

bool CISP::GetPdIspType(int hub, int& count, int& method) {
    RequestBuffer request(BridgeIn(kIspType, kIspTypeSize));
    // Both failures are silent here. count is the first reply byte as it is; method is the second
    // byte mapped through UpdateMethodOf.
    if (!PdTransfer(hub, request, nullptr, false)) return false;
    count = request.Data()[0];
    method = UpdateMethodOf(request.Data()[1]);
    return true;
}

bool CISP::PdReadTheRunningBlock(int hub, uint8_t& block) {
    // The same version request as Pd_ReadFirmwareVersion; only the byte at kRunningBlockOffset is
    // kept.
    RequestBuffer request(BridgeIn(kVersion, kVersionSize));
    if (!PdTransfer(hub, request, "PdReadTheRunningBlock SendCommand ERROR!\n", false)) return false;
    block = request.Data()[kRunningBlockOffset];
    return true;
}

bool CISP::Pd_ReadFirmwareVersion(int hub, uint8_t (&record)[6]) {
    RequestBuffer request(BridgeIn(kVersion, kVersionSize));
    if (!PdTransfer(hub, request, "CISP::Pd_ReadFirmwareVersion SendCommand ERROR!\n", true)) return false;
    std::memcpy(record, request.Data(), sizeof record);
    return true;
}

bool CISP::HubGetsFlashControl(int hub) {
    RequestBuffer request(BridgeOut(kFlashControl));
    return PdTransfer(hub, request, "HubGetsFlashControl SendCommand ERROR!\n", false);
}

// ---- Chunked transfers ----

bool CISP::WriteFw(int hub, int bank, const uint8_t* source, int length, uint8_t& percent, uint8_t endPercent) {
    // Write and read share one loop; which of source and destination is non-null decides the
    // direction.
    return PdChunkedTransfer(hub, kWriteChunk, bank, source, nullptr, length, percent, endPercent);
}

bool CISP::ReadFw(int hub, int bank, uint8_t* destination, int length, uint8_t& percent, uint8_t endPercent) {
    return PdChunkedTransfer(hub, kReadChunk, bank, nullptr, destination, length, percent, endPercent);
}

bool CISP::PdChunkedTransfer(int hub, uint8_t sub, int bank, const uint8_t* source, uint8_t* destination, int length,
                             uint8_t& percent, uint8_t endPercent) {
    // Arguments are checked before the hub is opened, so a rejected call never opens or closes the
    // device.
    if (length <= 0 || bank < 0 || bank > kMaxChunkBank || (source == nullptr && destination == nullptr)) return false;
    bool done = false;
    if (OpenAndSelectHub(hub) != 0)
        Log(kLogError, "%s", kUnknownChipLine);
    else
        done = SendPdChunks(sub, bank, source, destination, length, percent, endPercent);
    if (OpenPerCommand()) CloseDevice();
    return done;
}

bool CISP::SendPdChunks(uint8_t sub, int bank, const uint8_t* source, uint8_t* destination, int length,
                        uint8_t& percent, uint8_t endPercent) {
    // Progress runs from the percent on entry toward endPercent, so one transfer can cover part of
    // a larger bar.
    const uint8_t start = percent;
    const uint8_t direction = source != nullptr ? kRequestTypeVendorOut : kRequestTypeVendorIn;
    for (int done = 0; done < length;) {
        const int size = std::min<int>(kChunkSize, length - done);
        // wLength is always a full kChunkSize, even for a short last chunk. Example: for two and a
        // half chunks the sizes are full, full, half, and only the third is flagged last.
        RequestBuffer chunk({direction, kRequest, ChunkValue(sub, bank, length - done <= kChunkSize), 0, kChunkSize});
        if (source != nullptr) {
            // Filling first makes the bytes past the caller's data in a short last chunk
            // erased-flash filler.
            std::memset(chunk.Data(), kChunkFiller, kChunkSize);
            std::memcpy(chunk.Data(), source + done, static_cast<size_t>(size));
        }
        // A failure stops the transfer: percent stays at the last completed chunk and destination
        // holds only the chunks read so far.
        if (!SendCommand(chunk.Bytes(), chunk.Size())) {
            Log(kLogError, source != nullptr ? "WriteFw SendCommand ERROR!\n" : "ReadFw SendCommand ERROR!\n");
            return false;
        }
        // Only size bytes are copied, so destination is never written past length even though each
        // reply is a full chunk.
        if (destination != nullptr) std::memcpy(destination + done, chunk.Data(), static_cast<size_t>(size));
        done += size;
        percent = Progress(start, endPercent, done, length);
    }
    return true;
}

// Opens, selects and closes nothing itself, so the hub must already be selected; chunks go through
// SendTwice and report no progress.
bool CISP::PdSendChunks(const uint8_t* source, int length) {
    if (source == nullptr || length <= 0) return false;
    for (int done = 0; done < length; done += kChunkSize) {
        const int size = std::min<int>(kChunkSize, length - done);
        RequestBuffer chunk(
            {kRequestTypeVendorOut, kRequest, DataWriteValue(length - done <= kChunkSize), 0, kChunkSize});
        std::memset(chunk.Data(), kChunkFiller, kChunkSize);
        std::memcpy(chunk.Data(), source + done, static_cast<size_t>(size));
        if (SendTwice(chunk.Bytes(), chunk.Size())) continue;
        Log(kLogError, "%s %04x\n", engine_error::k421WriteData, chunk.Setup().wIndex);
        return false;
    }
    return true;
}
