#pragma once
// The process-wide hub ISP engine: CISP with the services that the programmers and the dialog
// call directly, all returning result codes, and one shared request buffer.
#include <cstdint>
#include <memory>

#include "core/Singleton.h"
#include "engine/Cisp.h"

namespace kvi {
class HubIniSetting;
}

class CIspEx : public CISP, public Singleton<CIspEx> {
public:
    // A 16-byte request header and up to 256 data bytes.
    static constexpr uint32_t kRequestBufferSize = 272;
    static constexpr int kBondingMatrixSize = 32;

    // GetInstance() gives the process-wide engine; tests may build their own.
    CIspEx();
    ~CIspEx() override;

    kvi::Result SetIspMode(bool leave) override;

    // Sends a request to the current hub through the filter driver (never HID): 0, 0xE0000102,
    // 0xE0000107 or 0xE0002004.
    kvi::Result SendRequest(uint8_t* request, uint32_t length);
    // Reopens the driver, enumerates, and sends the I/O-control request to every hub: 0,
    // 0xE0000102 (open failed) or 0xE0000103 (enumeration failed). The current hub is the last
    // one afterwards.
    kvi::Result ReopenDevice();

    // The shared request buffer; null when it could not be allocated.
    uint8_t* RequestBuffer() { return m_requestBuffer.get(); }
    kvi::HubIniSetting* HubIni() { return m_hubIniSetting; }

protected:
    void ResetBondingMatrix();

    std::unique_ptr<uint8_t[]> m_requestBuffer;
    kvi::HubIniSetting* m_hubIniSetting = nullptr;
    uint8_t m_bondingMatrix[kBondingMatrixSize] = {};
};
