// The Power Delivery queries of CIspEx: the controllers' update method and their firmware version,
// asked through the hub's bridge request in the engine's shared request buffer.
#include <algorithm>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/IspEx.h"

using namespace kvflt;
using namespace pd_bridge;

namespace {

// The largest value that four BCD digits can hold.
constexpr uint16_t kMaxFourDigits = 9999;

// 1234 gives 0x1234.
uint16_t FourDigitBcd(uint16_t value) {
    // Each pass moves the lowest decimal digit into the next nibble: 1234 gives 4, then 3 at bit
    // 4, 2 at bit 8 and 1 at bit 12, which makes 0x1234.
    uint16_t bcd = 0;
    for (int shift = 0; shift < 16; shift += 4, value = static_cast<uint16_t>(value / 10))
        bcd = static_cast<uint16_t>(bcd | (value % 10) << shift);
    return bcd;
}

void LogVersionFailure(int line, kvi::Result code) {
    Log(kLogError, "%s() ln:%d fail!(0x%08X)\n", "CIspEx::ReadPdVersion", line, static_cast<unsigned>(code));
}

}  // namespace

kvi::Result CIspEx::SendBridgeQuery(const UsbSetup& setup) {
    if (!m_requestBuffer) return kvi::kFail;
    // The header is followed by wLength bytes of room for the reply, which lands at
    // kRequestDataOffset.
    const uint32_t size = kRequestHeaderSize + setup.wLength;
    std::fill_n(m_requestBuffer.get(), size, uint8_t{0});
    WriteSetup(m_requestBuffer.get(), setup);
    return SendRequest(m_requestBuffer.get(), size);
}

kvi::Result CIspEx::GetPdIspType(int& count, int& type) {
    // A nonzero IspType in the settings takes precedence over asking the hub, and PdCount is then
    // used as it stands.
    if (m_hubIniSetting != nullptr && m_hubIniSetting->IspType != 0) {
        type = m_hubIniSetting->IspType;
        count = m_hubIniSetting->PdCount;
        return kvi::kOk;
    }
    const kvi::Result result = SendBridgeQuery({kRequestTypeVendorIn, kRequest, kIspType, 0, kIspTypeSize});
    if (result != kvi::kOk) return result;
    const uint8_t* reply = m_requestBuffer.get() + kRequestDataOffset;
    // Byte 0 of the reply is the controller count, and byte 1 is the raw method, which
    // UpdateMethodOf maps.
    count = reply[0];
    type = UpdateMethodOf(reply[1]);
    return kvi::kOk;
}

kvi::Result CIspEx::ReadPdVersion(uint16_t& version, int port) {
    const kvi::Result result = SendBridgeQuery({kRequestTypeVendorIn, kRequest, kVersion, 0, kVersionSize});
    if (result != kvi::kOk) {
        // __LINE__ identifies which failure point is logged.
        LogVersionFailure(__LINE__, result);
        return result;
    }
    const uint16_t raw = VersionOfPort(m_requestBuffer.get() + kRequestDataOffset, port);
    // The check runs before conversion because a larger value would lose its top digit in four
    // nibbles.
    if (raw > kMaxFourDigits) {
        LogVersionFailure(__LINE__, kvi::kFail);
        return kvi::kFail;
    }
    version = FourDigitBcd(raw);
    return kvi::kOk;
}
