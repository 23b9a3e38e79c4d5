// The hub's digest and signature engine (request 0xAC) and its hash and RSA engines (driven
// through register requests), and the checks of a written image built on them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "core/Sha2.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;

namespace {

// Request number shared by every digest and signature engine call. The setup's value field picks
// the operation: 0x0000 enables the engine, 0x000B writes or verifies the digest, 0x020B reads it
// back, 0x010C writes the signature (OUT) or reads the public key (IN), 0x000C verifies the
// signature, and 0x020C reads the signature (IN) or loads the key (OUT, index 0xFF00).
constexpr uint8_t kDigestEngine = 0xAC;
// For register requests, the setup's value field carries the register number and its length field
// carries the byte count moved.
constexpr uint8_t kRegisterRead = 0x72;
constexpr uint8_t kRegisterWrite = 0x73;
// The digest engine's signature is 64 bytes, unlike the 256-byte RSA signature in an image
// trailer.
constexpr size_t kEngineSignature = 64;
constexpr size_t kModulus = 256;
// The step pause follows each register write. The poll interval separates the reads of PollEngine,
// which reads at most 100 times, so one wait can last about 99 seconds.
constexpr uint32_t kEngineStepMs = 100;
constexpr uint32_t kEnginePollMs = 1000;
constexpr int kEnginePolls = 100;
// The trailer behind a signed image of L bytes: its key text from L + 4, its signature at L + 530.
constexpr size_t kKeyTextOffset = 4;
// For an image of L = 4096 bytes, the key text spans 4100..4625 (526 bytes) and the signature
// spans 4626..4881. The buffer must therefore hold L + 786 bytes.
constexpr size_t kTrailerSignature = 530;
constexpr size_t kTrailerSize = kTrailerSignature + kModulus;
// Each modulus byte is written as two hexadecimal digits, so 512 digits give 256 bytes.
constexpr size_t kModulusDigits = 2 * kModulus;
// This last error is set only when a verdict is zero and the refused units were erased, or there
// were none to erase.
constexpr const char* kVerificationFailed = "Hub Firmware verification is failed.";

// Hash engine registers.
constexpr uint16_t kHashStart = 0x0005, kHashDigest = 0x0006, kHashLength = 0x0005, kHashStatus = 0x0306,
                   kHashFlag = 0x0006, kHashResult = 0x0106;
// RSA engine registers.
constexpr uint16_t kRsaModulus = 0x0008, kRsaSignature = 0x0108, kRsaBusy = 0x0009, kRsaStart = 0x0008,
                   kRsaStatus = 0x0208, kRsaResult = 0x0108, kRsaVerdict = 0x0109;
// Status value that PollEngine waits for on the hash and RSA status registers.
constexpr uint8_t kEngineDone = 2;

// Both builders leave the index at 0 and send the register number in the value field.
UsbSetup RegisterRead(uint16_t value, uint16_t length) { return {kRequestTypeVendorIn, kRegisterRead, value, 0, length}; }
UsbSetup RegisterWrite(uint16_t value, uint16_t length) { return {kRequestTypeVendorOut, kRegisterWrite, value, 0, length}; }

// The first run of 512 hexadecimal digits in `text` as 256 bytes; false when there is none.
bool ParseModulus(const uint8_t* text, size_t size, uint8_t* modulus) {
    // `run` counts the hex digits that end at i. The first time it reaches 512, the window that
    // ends at i is decoded. For example, two non-hex bytes followed by 600 digits reach 512 at i =
    // 513, so decoding starts at offset 2, and the rest of a longer run is ignored.
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = std::isxdigit(text[i]) != 0 ? run + 1 : 0;
        if (run < kModulusDigits) continue;
        const uint8_t* digits = text + i + 1 - kModulusDigits;
        for (size_t b = 0; b < kModulus; ++b)
            modulus[b] = static_cast<uint8_t>(CISP::HexDigitValue(static_cast<char>(digits[2 * b])) << 4 |
                                              CISP::HexDigitValue(static_cast<char>(digits[2 * b + 1])));
        return true;
    }
    return false;
}

// The search covers only the three marker characters, not the terminator, and may match anywhere
// in the key text.
bool HoldsKeyMarker(const uint8_t* text, size_t size) {
    static constexpr char kMarker[] = "E =";
    return std::search(text, text + size, kMarker, kMarker + 3) != text + size;
}

}  // namespace

// ---- The digest and signature engine ----

bool CISP::DigestEngineRequest(const char* name, const UsbSetup& setup, uint8_t* data) {
    // A failed request is only logged under the caller's name. No last error is set here.
    if (SmallRequest(setup, data)) return true;
    Log(kLogError, "fn:%s() SendCommand ERROR!\n", name);
    return false;
}

// The device is opened first. If that fails, the engine request is never sent.
bool CISP::EnableSHA256Engine() {
    if (!OpenDevice()) {
        Fail("Unable to open device after deactivating selective suspend.");
        return false;
    }
    return DigestEngineRequest("CISP::EnableSHA256Engine", {kRequestTypeVendorOut, kDigestEngine, 0x0000, 0, 0}, nullptr);
}

bool CISP::WriteDigest(const uint8_t* digest) {
    // SmallRequest takes a mutable pointer, so the const is cast away for this OUT request of
    // kHashSize bytes.
    return DigestEngineRequest("CISP::WriteDigest", {kRequestTypeVendorOut, kDigestEngine, 0x000B, 0, kHashSize},
                               const_cast<uint8_t*>(digest));
}

// One byte is read into `verdict`, and VerificationOutcome treats any nonzero value as accepted.
// If the request fails, the caller's value stays as it was.
bool CISP::VerifyDigest(uint8_t& verdict) {
    return DigestEngineRequest("CISP::VerifyDigest", {kRequestTypeVendorIn, kDigestEngine, 0x000B, 0, 1}, &verdict);
}

bool CISP::GetDigest() {
    // The reply lands in a local buffer and is dropped. Only whether the request went through is
    // returned, and the same holds for GetSignature and GetPublicKey.
    uint8_t reply[kHashSize];
    return DigestEngineRequest("CISP::GetDigest", {kRequestTypeVendorIn, kDigestEngine, 0x020B, 0, kHashSize}, reply);
}

bool CISP::WriteSignature(const uint8_t* signature) {
    return DigestEngineRequest("CISP::WriteSignature",
                               {kRequestTypeVendorOut, kDigestEngine, 0x010C, 0, kEngineSignature},
                               const_cast<uint8_t*>(signature));
}

bool CISP::VerifySignature(uint8_t& verdict) {
    return DigestEngineRequest("CISP::VerifySignature", {kRequestTypeVendorIn, kDigestEngine, 0x000C, 0, 1}, &verdict);
}

bool CISP::GetSignature() {
    uint8_t reply[kEngineSignature];
    return DigestEngineRequest("CISP::GetSignature",
                               {kRequestTypeVendorIn, kDigestEngine, 0x020C, 0, kEngineSignature}, reply);
}

bool CISP::GetPublicKey() {
    uint8_t reply[kEngineSignature];
    return DigestEngineRequest("CISP::GetPublicKey",
                               {kRequestTypeVendorIn, kDigestEngine, 0x010C, 0, kEngineSignature}, reply);
}

// An OUT request with index 0xFF00 and no data stage.
bool CISP::LoadPublicKeyToHWEngine() {
    return DigestEngineRequest("CISP::LoadPublicKeyToHWEngine",
                               {kRequestTypeVendorOut, kDigestEngine, 0x020C, 0xFF00, 0}, nullptr);
}

// Only chip kind 11 erases anything. The low nibble of bankState picks 32 KB banks among 0 and 2,
// and the high nibble picks among 4 and 6. For example, 0x41 erases banks 0, 2 and 6, while nibble
// values outside the cases add nothing. Other kinds return true at once.
bool CISP::EraseRefusedUnits(int hub, int chipKind, int bankState) {
    if (chipKind != 11) return true;
    std::vector<int> units;
    switch (bankState & 0x0F) {
        case 1: units = {0, 2}; break;
        case 4: units = {2}; break;
        case 2: case 8: units = {0}; break;
        default: break;
    }
    switch (bankState & 0xF0) {
        case 0x10: units.insert(units.end(), {4, 6}); break;
        case 0x40: units.push_back(6); break;
        case 0x20: case 0x80: units.push_back(4); break;
        default: break;
    }
    for (int unit : units) {
        // The first failed bank erase stops the loop. The false result makes VerificationOutcome
        // skip its error text.
        if (!EraseBank32K(hub, unit)) return false;
    }
    return true;
}

int CISP::VerifyHubDigest(int hub, const uint8_t* image, const uint8_t* extra, uint32_t imageLength,
                          uint32_t extraLength, int bankState, int chipKind) {
    // On these refusals 0 is returned before any device work and without closing.
    if ((image == nullptr && imageLength != 0) || (extra == nullptr && extraLength != 0) || OpenAndSelectHub(hub) != 0)
        return 0;
    Sha256Context context;
    Sha256Init(context);
    // The image and the extra bytes are hashed as one stream, in that order.
    Sha256Update(image, imageLength, context);
    Sha256Update(extra, extraLength, context);
    uint8_t digest[kHashSize];
    Sha256Final(digest, context);
    // The digest is sent with its byte order reversed.
    std::reverse(digest, digest + kHashSize);
    uint8_t verdict = 0;
    // If the write fails, `verdict` stays 0 and the path counts as a failed check. The readbacks'
    // results are ignored, and only VerifyDigest can set `verdict`.
    if (WriteDigest(digest)) {
        GetDigest();
        GetSignature();
        GetPublicKey();
        VerifyDigest(verdict);
    } else {
        Log(kLogError, "Write Hub Digest fail\n");
    }
    return VerificationOutcome(hub, chipKind, bankState, verdict, "Verify Hub Digest fail\n");
}

int CISP::VerifyHubSignature(int hub, const uint8_t* signature, int bankState, int chipKind) {
    // The key must be loaded and the 64-byte signature written before the readbacks and the
    // verify. If either step fails, the verdict stays 0.
    if (signature == nullptr || OpenAndSelectHub(hub) != 0) return 0;
    uint8_t verdict = 0;
    if (!LoadPublicKeyToHWEngine()) {
        SetLastError("Load PublicKey to HWEngine is failed.");
        Log(kLogError, "Load PublicKey to HWEngine is failed\n");
    } else if (!WriteSignature(signature)) {
        SetLastError("WriteSignature is failed.");
        Log(kLogError, "WriteSignature is failed\n");
    } else {
        GetPublicKey();
        GetDigest();
        GetSignature();
        VerifySignature(verdict);
    }
    return VerificationOutcome(hub, chipKind, bankState, verdict, "Verify Hub Signature fail\n");
}

// A nonzero verdict closes the device (when it is opened per command) and returns 1. A zero
// verdict erases the refused units, closes the device and returns 0. The error text is set only if
// that erase succeeded.
int CISP::VerificationOutcome(int hub, int chipKind, int bankState, uint8_t verdict, const char* failLine) {
    if (verdict != 0) return ClosedAfter(true) ? 1 : 0;
    if (EraseRefusedUnits(hub, chipKind, bankState)) {
        SetLastError(kVerificationFailed);
        Log(kLogError, "%s", failLine);
    }
    ClosedAfter(false);
    return 0;
}

// ---- The hash and RSA engines ----

bool CISP::PollEngine(uint16_t reg, uint8_t until) {
    // The first read happens immediately, and each later read waits 1000 ms before it. A failed
    // transfer ends the wait with false, and so do 100 reads that never show `until`.
    for (int poll = 0; poll < kEnginePolls; ++poll) {
        if (poll != 0) platform::Clock().Sleep(kEnginePollMs);
        uint8_t value = 0;
        if (!SmallRequest(RegisterRead(reg, 1), &value)) return false;
        if (value == until) return true;
    }
    return false;
}

int CISP::RunHubHashEngine(const uint8_t* image, uint32_t length) {
    // The SHA-256 is computed on the host and written to the engine. The return value reports only
    // that every request went through, and the bytes read back are not compared.
    if (image == nullptr && length != 0) return 0;
    uint8_t digest[kHashSize];
    Sha256(image, length, digest);
    uint8_t byte = 0;
    uint8_t lengthBytes[2] = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0x0F)};
    uint8_t result[kHashSize];
    // The order is fixed: read the start register, write the digest, write the length, then wait
    // for status 2. Each write is followed by a 100 ms pause.
    if (!SmallRequest(RegisterRead(kHashStart, 1), &byte)) return 0;
    platform::Clock().Sleep(kEngineStepMs);
    if (!SmallRequest(RegisterWrite(kHashDigest, kHashSize), digest)) return 0;
    platform::Clock().Sleep(kEngineStepMs);
    if (!SmallRequest(RegisterWrite(kHashLength, 2), lengthBytes)) return 0;
    platform::Clock().Sleep(kEngineStepMs);
    if (!PollEngine(kHashStatus, kEngineDone)) return 0;
    // Before the flag and result reads there are longer 1000 ms pauses instead of the 100 ms step.
    platform::Clock().Sleep(kEnginePollMs);
    if (!SmallRequest(RegisterRead(kHashFlag, 1), &byte)) return 0;
    platform::Clock().Sleep(kEnginePollMs);
    return SmallRequest(RegisterRead(kHashResult, kHashSize), result) ? 1 : 0;
}

int CISP::RunHubRsaEngine(const uint8_t* image, uint32_t length, size_t bufferSize) {
    // The key text and the signature lie behind the image: a buffer without them is refused
    // before anything is sent.
    if (image == nullptr || bufferSize < static_cast<size_t>(length) + kTrailerSize) {
        Fail("RSA check refused: the image has no key and signature behind it.");
        return 0;
    }
    // The key text is the 526 bytes between the length field and the signature. It must hold the
    // "E =" marker and a 512-digit run, or nothing is sent.
    const uint8_t* keyText = image + length + kKeyTextOffset;
    const size_t keyTextSize = kTrailerSignature - kKeyTextOffset;
    uint8_t modulus[kModulus];
    if (!HoldsKeyMarker(keyText, keyTextSize) || !ParseModulus(keyText, keyTextSize, modulus)) {
        Fail("RSA check refused: the image's key text holds no key.");
        return 0;
    }
    // Both the modulus and the signature are sent in reverse byte order. reverse_copy takes the
    // trailer's last 256 bytes, last byte first.
    std::reverse(modulus, modulus + kModulus);
    uint8_t signature[kModulus];
    std::reverse_copy(image + length + kTrailerSignature, image + length + kTrailerSize, signature);
    uint8_t byte = 0;
    uint8_t result[kHashSize];
    if (!SmallRequest(RegisterWrite(kRsaModulus, kModulus), modulus)) return 0;
    platform::Clock().Sleep(kEngineStepMs);
    // After each 256-byte write, the busy register must read 0 before the next step.
    if (!PollEngine(kRsaBusy, 0)) return 0;
    if (!SmallRequest(RegisterWrite(kRsaSignature, kModulus), signature)) return 0;
    platform::Clock().Sleep(kEngineStepMs);
    if (!PollEngine(kRsaBusy, 0)) return 0;
    // Reading the start register begins the check, and the status must then reach 2. The result
    // and verdict bytes are read, but 1 only reports that the requests went through.
    if (!SmallRequest(RegisterRead(kRsaStart, 1), &byte)) return 0;
    if (!PollEngine(kRsaStatus, kEngineDone)) return 0;
    if (!SmallRequest(RegisterRead(kRsaResult, kHashSize), result)) return 0;
    return SmallRequest(RegisterRead(kRsaVerdict, 1), &byte) ? 1 : 0;
}
