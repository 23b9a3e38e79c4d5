#pragma once
// One KV_USB_REQUEST as the engine builds it: the 16-byte header with the setup fields filled and
// wLength zeroed data bytes behind it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/KvFilterProtocol.h"

namespace kvflt {

class RequestBuffer {
public:
    explicit RequestBuffer(const UsbSetup& setup) : m_bytes(kRequestHeaderSize + setup.wLength, 0) {
        WriteSetup(m_bytes.data(), setup);
    }
    // An OUT request carrying `data` (setup.wLength bytes).
    RequestBuffer(const UsbSetup& setup, const uint8_t* data) : RequestBuffer(setup) {
        if (data != nullptr && setup.wLength != 0) std::memcpy(Data(), data, setup.wLength);
    }

    uint8_t* Bytes() { return m_bytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() { return m_bytes.data() + kRequestDataOffset; }
    const uint8_t* Data() const { return m_bytes.data() + kRequestDataOffset; }
    uint16_t DataSize() const { return static_cast<uint16_t>(m_bytes.size() - kRequestHeaderSize); }
    UsbSetup Setup() const { return ReadSetup(m_bytes.data()); }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace kvflt
