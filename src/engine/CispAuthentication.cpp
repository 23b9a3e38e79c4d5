// The hub's authentication of an image (signature and hash sent with request 0xA4, its verdict
// polled), and the display scaler's requests behind the same code: its result, firmware version
// and public key.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;

namespace {

// Every authentication and scaler exchange in this file uses request 0xA4, and the third setup
// field picks the operation from the codes below: signature piece, hash, verdict, scaler result,
// version, key piece, or key toggle.
constexpr uint8_t kAuthRequest = 0xA4;
constexpr uint16_t kSignaturePiece = 0x0000;
constexpr uint16_t kHash = 0x0001;
constexpr uint16_t kAuthorization = 0x0002;
constexpr uint16_t kScalerResult = 0x0004;
constexpr uint16_t kScalerVersion = 0x0005;
constexpr uint16_t kScalerKeyPiece = 0x0006;
constexpr uint16_t kToggleKey = 0x0103;
// The signature and the scaler key travel in 32-byte pieces, and each piece's wIndex is its byte
// offset: piece 3 goes at offset 96.
constexpr uint16_t kPiece = 32;
constexpr uint32_t kAfterRequestMs = 120;
constexpr uint32_t kAuthPollMs = 300;
// AwaitAuthorization gives up only after it reads again, so the limit is exceeded rather than met.
// If the clock advances only through the 300 ms sleeps, the reads fall near 300, 600, 900, 1200,
// 1500 and 1800 ms, and the check after the 1800 ms read returns kAuthTimedOut.
constexpr uint64_t kAuthLimitMs = 1500;
constexpr uint32_t kToggleAfterMs = 240;
// A verdict byte of 0xFF means the hub has not finished checking, and ReadAuthorization turns it
// into 0, which means no verdict yet.
constexpr uint8_t kStillChecking = 0xFF;
constexpr int kKeyPieceTries = 3;
constexpr int kVersionTries = 2;
constexpr uint32_t kVersionPauseMs = 200;
// A version reply counts only when its first byte is 6, and the six text bytes that follow it
// become the version.
constexpr uint8_t kVersionValid = 6;
constexpr size_t kVersionLength = 6;
constexpr uint32_t kAfterAcceptMs = 200;
constexpr uint32_t kAfterNoticeMs = 300;

}  // namespace

// For a vendor-in setup the buffer is built without data, and after the command the first wLength
// reply bytes are copied into data. Any other request type sends data as the payload. In both
// cases data must hold wLength bytes.
bool CISP::SmallRequest(const UsbSetup& setup, uint8_t* data) {
    const bool in = setup.bmRequestType == kRequestTypeVendorIn;
    RequestBuffer request(setup, in ? nullptr : data);
    if (!SendCommand(request.Bytes(), request.Size())) return false;
    if (in && data != nullptr && setup.wLength != 0) std::memcpy(data, request.Data(), setup.wLength);
    return true;
}

// ---- The image's authentication ----

bool CISP::SendSignatureAndHashSelected(const uint8_t* signature, const uint8_t* hash) {
    // Each 32-byte piece is a separate request at offset kPiece × piece, so piece 2 covers bytes
    // 64 to 95. The hash goes only after every piece has been accepted.
    for (uint16_t piece = 0; piece < kSignatureSize / kPiece; ++piece) {
        const bool sent = SmallRequest({kRequestTypeVendorOut, kAuthRequest, kSignaturePiece,
                                        static_cast<uint16_t>(kPiece * piece), kPiece},
                                       const_cast<uint8_t*>(signature + kPiece * piece));
        // The pause follows every piece, a failed one too, before the result is checked.
        platform::Clock().Sleep(kAfterRequestMs);
        if (!sent) {
            Log(kLogError, "Send Signature failed!\n");
            return false;
        }
    }
    Log(kLogError, "Send Signature Success\n");
    // The hash goes in a single request of kHashSize bytes at offset 0.
    const bool sent = SmallRequest({kRequestTypeVendorOut, kAuthRequest, kHash, 0, kHashSize}, const_cast<uint8_t*>(hash));
    platform::Clock().Sleep(kAfterRequestMs);
    Log(kLogError, sent ? "Send Hash Success\n" : "Send Hash failed!\n");
    return sent;
}

// Null pointers or a failed hub selection return false before anything is sent. Otherwise the send
// result passes through ClosedAfter.
bool CISP::sendSignatureAndHash(int hub, const uint8_t* signature, const uint8_t* hash) {
    if (signature == nullptr || hash == nullptr || OpenAndSelectHub(hub) != 0) return false;
    return ClosedAfter(SendSignatureAndHashSelected(signature, hash));
}

// A failed request and a pending check both give 0, so callers cannot tell them apart. A reply of
// 0 becomes kAuthRefused, and any other byte is returned as it is. This expects the hub to be
// selected already.
int CISP::ReadAuthorization() {
    uint8_t reply = 0;
    if (!SmallRequest({kRequestTypeVendorIn, kAuthRequest, kAuthorization, 0, 1}, &reply)) {
        Log(kLogError, "getHubauthorization SendCommand fail!\n");
        return 0;
    }
    if (reply == kStillChecking) return 0;
    return reply == 0 ? kAuthRefused : reply;
}

int CISP::getHubauthorization(int hub) {
    if (OpenAndSelectHub(hub) != 0) {
        Log(kLogError, "getHubauthorization OpenDevice fail.\n");
        return 0;
    }
    const int verdict = ReadAuthorization();
    ClosedAfter(true);
    return verdict;
}

// The time limit counts from before the first sleep, and the last error reads "wait Hub
// authorization" while the verdict is pending. The result is the first nonzero verdict or
// kAuthTimedOut. The hub must already be selected.
int CISP::AwaitAuthorization() {
    const uint64_t sent = platform::Clock().TickMs();
    platform::Clock().Sleep(kAuthPollMs);
    for (;;) {
        const int verdict = ReadAuthorization();
        if (verdict != 0) return verdict;
        SetLastError("wait Hub authorization");
        // TickMs values are unsigned 64-bit, and the difference is measured from the send time
        // taken before polling began.
        if (platform::Clock().TickMs() - sent > kAuthLimitMs) return kAuthTimedOut;
        platform::Clock().Sleep(kAuthPollMs);
    }
}

// Null pointers, a failed selection, or a failed send all give kAuthSendFailed. Otherwise the
// result is whatever AwaitAuthorization returns, and the hub is closed afterwards either way.
int CISP::AuthenticateHubImage(int hub, const uint8_t* signature, const uint8_t* hash) {
    if (signature == nullptr || hash == nullptr || OpenAndSelectHub(hub) != 0) return kAuthSendFailed;
    const int verdict = SendSignatureAndHashSelected(signature, hash) ? AwaitAuthorization() : kAuthSendFailed;
    ClosedAfter(true);
    return verdict;
}

// This runs on an already selected hub and does not check its pointers itself;
// UpdateHubFirmwareSigned checks them first. Only kAuthAccepted returns true. A refusal, or any
// other nonzero verdict byte, gets the "failed" text, and that text also becomes the last error.
bool CISP::AuthorizeWrite(const uint8_t* signature, const uint8_t* hash, std::string& verification) {
    if (!SendSignatureAndHashSelected(signature, hash)) {
        verification = "Send Signature and Hash Failed";
        SetLastError(verification);
        Log(kLogError, "Send Signature and Hash Failed.\n");
        return false;
    }
    const int verdict = AwaitAuthorization();
    if (verdict == kAuthTimedOut) {
        verification = "Hub authorization Time Out";
        SetLastError(verification);
        Log(kLogError, "Hub authorization Time Out.\n");
        return false;
    }
    verification = verdict == kAuthAccepted ? "Hub Firmware verification is successful."
                                            : "Hub Firmware verification is failed.";
    Log(kLogError, "%s\n", verification.c_str());
    SetLastError(verification);
    return verdict == kAuthAccepted;
}

// Whether hub `hub`'s authentication kind (or, for kind 3, the other hub's) is `kind`.
bool CISP::AuthKindIs(int hub, int otherHub, int kind) const {
    // A hub of authentication kind 3 takes its kind from otherHub: hub kind 3 with otherHub kind 1
    // matches kind 1.
    return HubAuthKind(hub) == kind || (HubAuthKind(hub) == 3 && HubAuthKind(otherHub) == kind);
}

// This chooses the authentication step handed to WriteHubFirmware. Kind 1 gets a full
// authorization that must be accepted. Kind 2 with notifyKind2 gets a send-and-read that always
// returns true. Every other case passes an empty step.
bool CISP::UpdateHubFirmwareSigned(int hub, int otherHub, bool notifyKind2, int chipKind, int bank, uint8_t eraseMode,
                                   int unitSelector, uint8_t* image, uint32_t length, uint8_t* progress,
                                   const char* toolId, const char* date, const uint8_t* signature,
                                   const uint8_t* hash) {
    if (signature == nullptr || hash == nullptr) return false;
    std::function<bool()> step;
    if (AuthKindIs(hub, otherHub, 1)) {
        // The lambda captures the signature, hash and progress pointers by value, so what they
        // point to must stay valid until WriteHubFirmware runs the step.
        step = [=, this] {
            std::string verification;
            if (AuthorizeWrite(signature, hash, verification)) {
                platform::Clock().Sleep(kAfterAcceptMs);
                return true;
            }
            // A refused or timed-out authorization sets progress to 100 before the step reports
            // failure.
            if (progress != nullptr) *progress = 100;
            return false;
        };
    } else if (notifyKind2 && AuthKindIs(hub, otherHub, 2)) {
        step = [=, this] {
            if (SendSignatureAndHashSelected(signature, hash)) {
                platform::Clock().Sleep(kAfterNoticeMs);
                // The verdict is read and then dropped. A kind-2 step returns true even when the
                // send fails.
                ReadAuthorization();
            }
            return true;
        };
    }
    return WriteHubFirmware(hub, chipKind, bank, eraseMode, unitSelector, image, length, progress, toolId, date, step);
}

bool CISP::ToggleFwsendPublicKey(int hub) {
    if (OpenAndSelectHub(hub) != 0) return false;
    // The toggle is a zero-length out request, so nothing is passed as data.
    if (!SmallRequest({kRequestTypeVendorOut, kAuthRequest, kToggleKey, 0, 0}, nullptr)) {
        Log(kLogError, "ToggleFwsendPublicKey failed!\n");
        return ClosedAfter(false);
    }
    Log(kLogError, "ToggleFwsendPublicKey Success\n");
    platform::Clock().Sleep(kToggleAfterMs);
    return ClosedAfter(true);
}

// ---- The scaler's requests ----

bool CISP::ReadScalerKeyPiece(uint16_t piece, uint8_t* destination) {
    // The last piece may be shorter than 32 bytes. With a 100-byte key text, for example, piece 3
    // starts at offset 96 and asks for 4 bytes.
    const uint16_t offset = static_cast<uint16_t>(kPiece * piece);
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(kPiece, kPublicKeyTextSize - offset));
    // The reply buffer always holds a full piece, because the requested length is never above
    // kPiece.
    uint8_t reply[kPiece] = {};
    for (int attempt = 0; attempt < kKeyPieceTries; ++attempt) {
        if (attempt != 0) platform::Clock().Sleep(kAfterRequestMs);
        // A reply that starts with its own offset is the scaler saying the key is not ready.
        const bool read = SmallRequest({kRequestTypeVendorIn, kAuthRequest, kScalerKeyPiece, offset, length}, reply);
        // The offset is compared big-endian: for offset 0x0040 a reply starting 0x00 0x40 is
        // retried. For piece 0 this means a reply starting with two zero bytes is taken as not
        // ready.
        if (read && !(reply[0] == (offset >> 8) && reply[1] == (offset & 0xFF))) {
            // Each piece lands at its own offset, so destination must hold kPublicKeyTextSize
            // bytes.
            std::memcpy(destination + offset, reply, length);
            return true;
        }
        Log(kLogError, "Read PublicKey Failed!\n");
    }
    return false;
}

int CISP::getScalerPublicKey(int hub, uint8_t* destination) {
    if (destination == nullptr || OpenAndSelectHub(hub) != 0) return 0;
    // Ceiling division counts a partial last piece as a whole one.
    const uint16_t pieces = static_cast<uint16_t>((kPublicKeyTextSize + kPiece - 1) / kPiece);
    bool read = true;
    // Reading stops at the first piece that fails all three attempts, and pieces read before it
    // stay in destination.
    for (uint16_t piece = 0; piece < pieces && read; ++piece) read = ReadScalerKeyPiece(piece, destination);
    return ClosedAfter(read) ? 1 : 0;
}

// result is written only when the read succeeds; otherwise it keeps the caller's value.
int CISP::getScalerResult(int hub, int& result) {
    uint8_t reply = 0;
    if (OpenAndSelectHub(hub) != 0) return 0;
    const bool read = SmallRequest({kRequestTypeVendorIn, kAuthRequest, kScalerResult, 0, 1}, &reply);
    if (read) result = reply;
    return ClosedAfter(read) ? 1 : 0;
}

// version is cleared first, so a failed selection or two unusable replies return an empty string.
// The same text is both returned and left in version.
std::string CISP::getScalerFwVersion(std::string& version, int hub) {
    version.clear();
    if (OpenAndSelectHub(hub) != 0) return version;
    uint8_t reply[16] = {};
    for (int attempt = 0; attempt < kVersionTries; ++attempt) {
        if (attempt != 0) platform::Clock().Sleep(kVersionPauseMs);
        // The full 16 bytes are requested. The six bytes after the marker are copied with their
        // length, so embedded zero bytes stay in the string.
        if (SmallRequest({kRequestTypeVendorIn, kAuthRequest, kScalerVersion, 0, sizeof reply}, reply) &&
            reply[0] == kVersionValid) {
            version.assign(reinterpret_cast<const char*>(reply + 1), kVersionLength);
            break;
        }
        // This is logged both when the request fails and when it succeeds but lacks the marker
        // byte 6.
        Log(kLogError, "getScalerFwVersion SendCommand fail!\n");
    }
    // The hub is closed with true whether or not a version was read.
    ClosedAfter(true);
    return version;
}
