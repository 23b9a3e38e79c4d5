#include "engine/IspEx.h"

#include <algorithm>
#include <new>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/EngineErrors.h"

CIspEx::CIspEx()
    : m_requestBuffer(new (std::nothrow) uint8_t[kRequestBufferSize]()),
      m_hubIniSetting(kvi::HubIniSetting::GetInstance()) {
    SetOpenPerCommand(false);
    ResetBondingMatrix();
}

CIspEx::~CIspEx() { m_requestBuffer.reset(); }

kvi::Result CIspEx::SetIspMode(bool leave) {
    // With no buffer there is nothing to send, so the call fails with kFail.
    if (!m_requestBuffer) return kvi::kFail;
    // Only the 16-byte header is cleared and sent; this request carries no data bytes.
    std::fill_n(m_requestBuffer.get(), kvflt::kRequestHeaderSize, uint8_t{0});
    kvflt::WriteSetup(m_requestBuffer.get(), IspModeSetup(leave));
    return SendRequest(m_requestBuffer.get(), kvflt::kRequestHeaderSize);
}

kvi::Result CIspEx::SendRequest(uint8_t* request, uint32_t length) { return SendToDriver(request, length, true); }

kvi::Result CIspEx::ReopenDevice() {
    FreeBlocks();
    CloseDriverHandle();
    ChooseRequestCodes();
    if (!OpenDriverHandle()) return kvi::kDriverOpenFailed;
    if (!GetDeviceInfo()) return kvi::kDriverEnumFailed;
    // Each hub becomes current in turn to get its I/O-control request, so the last hub stays
    // current afterwards.
    for (int hub = 0; hub < HubCount(); ++hub) {
        m_currentHub = hub;
        SetIOControl();
    }
    return kvi::kOk;
}
