/*
 * Answers the hub's vendor requests for its authentication engines from the scripted public
 * fields, and records each request it accepts so DataOf and Count can check them afterwards.
 * Request filters by bRequest (for 0x72/0x73 also by an engine wValue), stores an OUT payload with
 * the record, then hands the request to AuthRequest, DigestRequest or EngineRegister. Each
 * scripted list has its own counter that advances on every read. Digest and signature bytes
 * written by OUT 0xAC are kept and echoed back by later IN reads.
 */
#include "sim/dock/HubAuthResponder.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// bmRequestType of a vendor device-to-host (IN) and host-to-device (OUT) request.
constexpr uint8_t kIn = 0xC0;
constexpr uint8_t kOut = 0x40;
constexpr uint8_t kAuth = 0xA4;
constexpr uint8_t kMoveFlash = 0xA5;
constexpr uint8_t kDigestEngine = 0xAC;
constexpr uint8_t kReadRegister = 0x72;
constexpr uint8_t kWriteRegister = 0x73;
// The key text is served in 32-byte pieces: wIndex / 32 picks the piece whose not-ready counter
// applies, e.g. wIndex 70 falls in piece 2.
constexpr size_t kKeyPiece = 32;

// The register wValues of the hash and RSA engines.
bool IsEngineRegister(uint16_t value) {
    switch (value) {
        case 0x0005: case 0x0006: case 0x0106: case 0x0306:
        case 0x0008: case 0x0108: case 0x0208: case 0x0009: case 0x0109:
            return true;
        default:
            return false;
    }
}

}  // namespace

uint8_t HubAuthResponder::Next(const std::vector<uint8_t>& replies, size_t& asked) {
    // An empty list answers 0; otherwise the read index is clamped to the last entry, so {0xFF, 1}
    // answers 0xFF, then 1 on every later read.
    if (replies.empty()) return 0;
    return replies[std::min(asked++, replies.size() - 1)];
}

std::optional<HubAnswer> HubAuthResponder::Request(const UsbSetup& setup, uint8_t* data) {
    const bool engine = (setup.request == kReadRegister || setup.request == kWriteRegister) && IsEngineRegister(setup.value);
    if (setup.request != kAuth && setup.request != kMoveFlash && setup.request != kDigestEngine && !engine)
        return std::nullopt;
    AuthRequestRecord record{setup, {}};
    // Only an OUT request with a buffer carries a payload, setup.length bytes of it; IN records
    // keep no data.
    if (setup.requestType == kOut && data != nullptr) record.data.assign(data, data + setup.length);
    m_received.push_back(record);
    if (setup.request == kAuth) return AuthRequest(setup, data);
    // The flash-data move is accepted only as OUT; an IN read stalls.
    if (setup.request == kMoveFlash) return setup.requestType == kOut ? HubAnswer::Done : HubAnswer::Stalled;
    if (setup.request == kDigestEngine) return DigestRequest(setup, data);
    return EngineRegister(setup, data);
}

HubAnswer HubAuthResponder::AuthRequest(const UsbSetup& setup, uint8_t* data) {
    const bool in = setup.requestType == kIn;
    // OUT requests are accepted for wValue 0, 1 and 0x0103 only, and change nothing; any other OUT
    // wValue stalls.
    if (!in) return setup.value <= 0x0001 || setup.value == 0x0103 ? HubAnswer::Done : HubAnswer::Stalled;
    std::memset(data, 0, setup.length);
    switch (setup.value) {
        case 0x0002: data[0] = Next(authorization, m_authorizationAsked); return HubAnswer::Done;
        case 0x0004: data[0] = scalerResult; return HubAnswer::Done;
        case 0x0005:
            std::memcpy(data, scalerVersionReply.data(), std::min<size_t>(setup.length, scalerVersionReply.size()));
            return HubAnswer::Done;
        case 0x0006: {
            const size_t piece = setup.index / kKeyPiece;
            if (m_keyPieceAsked.size() <= piece) m_keyPieceAsked.resize(piece + 1, 0);
            // The counter rises on every ask of that piece; while it is below scalerKeyNotReady,
            // the reply is the request's own offset, big-endian, e.g. wIndex 0x0040 answers 0x00,
            // 0x40.
            if (m_keyPieceAsked[piece]++ < scalerKeyNotReady) {
                data[0] = static_cast<uint8_t>(setup.index >> 8);
                data[1] = static_cast<uint8_t>(setup.index & 0xFF);
                return HubAnswer::Done;
            }
            // Copies only as far as the key text reaches; bytes past its end stay zero from the
            // memset.
            for (size_t i = 0; i < setup.length && setup.index + i < scalerKey.size(); ++i)
                data[i] = static_cast<uint8_t>(scalerKey[setup.index + i]);
            return HubAnswer::Done;
        }
        default: return HubAnswer::Stalled;
    }
}

HubAnswer HubAuthResponder::DigestRequest(const UsbSetup& setup, uint8_t* data) {
    if (setup.requestType == kOut) {
        // Each write replaces the digest or signature kept before; OUT data under other wValues is
        // accepted and dropped.
        if (setup.value == 0x000B) m_digest.assign(data, data + setup.length);
        if (setup.value == 0x010C) m_signature.assign(data, data + setup.length);
        return HubAnswer::Done;
    }
    std::memset(data, 0, setup.length);
    const std::vector<uint8_t>* echo = nullptr;
    switch (setup.value) {
        case 0x000B: data[0] = digestVerdict; return HubAnswer::Done;
        case 0x000C: data[0] = signatureVerdict; return HubAnswer::Done;
        case 0x020B: echo = &m_digest; break;
        case 0x020C: echo = &m_signature; break;
        case 0x010C: return HubAnswer::Done;  // the public key: zeros
        default: return HubAnswer::Stalled;
    }
    // At most setup.length bytes are echoed; with nothing stored yet, the reply stays all zeros.
    if (!echo->empty()) std::memcpy(data, echo->data(), std::min<size_t>(setup.length, echo->size()));
    return HubAnswer::Done;
}

HubAnswer HubAuthResponder::EngineRegister(const UsbSetup& setup, uint8_t* data) {
    // Engine register writes are accepted but change nothing a later read returns.
    if (setup.request == kWriteRegister) return setup.requestType == kOut ? HubAnswer::Done : HubAnswer::Stalled;
    if (setup.requestType != kIn) return HubAnswer::Stalled;
    std::memset(data, 0, setup.length);
    // A zero-length read fills nothing and advances no scripted list.
    if (setup.length == 0) return HubAnswer::Done;
    switch (setup.value) {
        case 0x0306: data[0] = Next(hashStatus, m_hashStatusAsked); break;
        case 0x0009: data[0] = Next(rsaBusy, m_rsaBusyAsked); break;
        case 0x0208: data[0] = Next(rsaStatus, m_rsaStatusAsked); break;
        case 0x0006: case 0x0109: data[0] = 1; break;
        default: break;  // starts and result blocks read zeros
    }
    return HubAnswer::Done;
}

std::vector<uint8_t> HubAuthResponder::DataOf(uint8_t request, uint16_t value) const {
    std::vector<uint8_t> joined;
    for (const AuthRequestRecord& r : m_received) {
        // Only OUT records carry data, whereas Count counts requests of both directions.
        if (r.setup.request == request && r.setup.value == value && r.setup.requestType == kOut)
            joined.insert(joined.end(), r.data.begin(), r.data.end());
    }
    return joined;
}

size_t HubAuthResponder::Count(uint8_t request, uint16_t value) const {
    return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(), [&](const AuthRequestRecord& r) {
        return r.setup.request == request && r.setup.value == value;
    }));
}

}  // namespace sim
