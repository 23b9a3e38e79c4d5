#pragma once
// The hub's authentication engines as a scripted responder: the image authentication and the
// scaler's requests (0xA4), the flash-data move (0xA5), the digest and signature engine (0xAC)
// and the hash and RSA engines behind the register requests (0x72/0x73 with their own wValues).
// What these engines compute lies in the hub's firmware; the test sets the verdicts and checks
// what the responder received.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/dock/UsbSetup.h"
#include "sim/dock/VirtualHub.h"

namespace sim {

struct AuthRequestRecord {
    UsbSetup setup;
    std::vector<uint8_t> data;  // what an OUT request carried
};

class HubAuthResponder {
public:
    // Each list is answered in turn, its last entry repeating.
    std::vector<uint8_t> authorization = {1};  // 0xA4 wValue 2: 0xFF still checking, 0 refused, 1 accepted
    std::vector<uint8_t> hashStatus = {2};     // register 0x0306: 2 done
    std::vector<uint8_t> rsaBusy = {0};        // register 0x0009: 0 ready
    std::vector<uint8_t> rsaStatus = {2};      // register 0x0208: 2 done
    uint8_t digestVerdict = 1;                 // 0xAC wValue 0x000B IN
    uint8_t signatureVerdict = 1;              // 0xAC wValue 0x000C IN
    uint8_t scalerResult = 0;                  // 0xA4 wValue 4
    // 0xA4 wValue 5: the 16-byte reply (byte 0 = 6 and the version after it when valid).
    std::vector<uint8_t> scalerVersionReply = {6, 'V', '1', '.', '0', '2', ' '};
    // 0xA4 wValue 6: the scaler's 530-byte key text, and how often each piece first answers with
    // its own offset (not ready) before the text.
    std::string scalerKey;
    int scalerKeyNotReady = 0;

    // The request if it is one of the engines'; none otherwise.
    std::optional<HubAnswer> Request(const UsbSetup& setup, uint8_t* data);
    const std::vector<AuthRequestRecord>& Received() const { return m_received; }
    // The OUT data received with `request` and `value`, in order, joined.
    std::vector<uint8_t> DataOf(uint8_t request, uint16_t value) const;
    size_t Count(uint8_t request, uint16_t value) const;

private:
    static uint8_t Next(const std::vector<uint8_t>& replies, size_t& asked);
    HubAnswer AuthRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer DigestRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer EngineRegister(const UsbSetup& setup, uint8_t* data);

    std::vector<AuthRequestRecord> m_received;
    size_t m_authorizationAsked = 0;
    size_t m_hashStatusAsked = 0;
    size_t m_rsaBusyAsked = 0;
    size_t m_rsaStatusAsked = 0;
    std::vector<int> m_keyPieceAsked;
    std::vector<uint8_t> m_digest;
    std::vector<uint8_t> m_signature;
};

}  // namespace sim
