// Selecting the hub that the senders address, and reading a hub's device record and tool string.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"

using namespace kvflt;
using namespace engine_error;

namespace {

// A text field of fixed capacity, up to its first zero.
template <size_t N>
std::string_view Field(const char (&text)[N]) {
    // Without a zero in the field, the view spans all N characters.
    return std::string_view(text, strnlen(text, N));
}

// Gives four upper-case hex digits, so 0x1a2b becomes "1A2B". The eight-byte buffer holds them and
// the terminator.
std::string UpperHex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

// Selection needs an open driver, a non-zero handle and the device table. Only an index from 0 to
// HubCount() - 1 is taken.
bool CISP::SetHubIndex(int index) {
    if (!IsDriverOpen()) {
        SetLastError(k301DetectHubFailed);
        return false;
    }
    if (m_hDriver == 0 || !m_pKvUsbDevEnum) {
        Log(kLogError, m_hDriver == 0 ? "Invalid driver handle.\n" : "driver memory block is null!\n");
        Log(kLogError, "Get device number ERROR!\n");
        SetLastError(k304GetHubNumber);
        return false;
    }
    if (index >= 0 && index < HubCount()) {
        m_currentHub = index;
        return true;
    }
    // An index out of range records the index and the count, so index 5 with 3 hubs gives "5 num
    // 3".
    SetLastError(std::to_string(index) + " num " + std::to_string(HubCount()));
    return false;
}

int CISP::OpenAndSelectHub(int index) {
    bool opened = true;
    // Selection is tried even after a failed open, and its error text then replaces the open
    // error. The result is 0 only when both steps succeeded.
    if (OpenPerCommand() && !OpenDevice()) {
        SetLastError(kOpenDeviceUnknownChip);
        opened = false;
    }
    if (!SetHubIndex(index)) {
        SetLastError(kSetIndexUnknownChip);
        return -1;
    }
    return opened ? 0 : -1;
}

bool CISP::GetHubInfo(KV_USB_DEVICE& out, int index, int pipeKind) {
    if (!IsDriverOpen() || m_hDriver == 0 || !m_pKvUsbDevEnum) {
        const bool handleValid = IsDriverOpen() && m_hDriver != 0;
        Log(kLogError, handleValid ? "driver memory block is null!\n" : "Invalid driver handle.\n");
        Log(kLogError, "Get device number ERROR!\n");
        Log(kLogError, "Can't get hub number!\n");
        return false;
    }
    if (index < 0 || index >= HubCount()) {
        Log(kLogError, "Invalid hub index. iHubIndex %d hub_num %d\n", index, HubCount());
        return false;
    }
    const KV_USB_DEVICE& primary = m_pKvUsbDevEnum->devices[static_cast<size_t>(index)];
    const KV_USB_DEVICE& alternate = m_pKvUsbDevEnumAlternate->devices[static_cast<size_t>(index)];
    // Any pipe kind other than USB 2 or USB 3 takes the primary record as it is.
    if (pipeKind != kPipeUsb2 && pipeKind != kPipeUsb3) {
        out = primary;
        return true;
    }
    const bool wantUsb3 = pipeKind == kPipeUsb3;
    // A bcdUSB of 0x0300 or above counts as USB 3. The primary record wins when both fit, so a USB
    // 3 request with primary 0x0210 and alternate 0x0320 returns the alternate.
    auto fits = [wantUsb3](const KV_USB_DEVICE& d) { return (d.bcdUSB >= 0x0300) == wantUsb3; };
    if (fits(primary) || fits(alternate)) {
        out = fits(primary) ? primary : alternate;
        return true;
    }
    Log(kLogError, wantUsb3 ? "Specified USB3.0 Command Pipe Not Exist!\n" : "Specified USB2.0 Command Pipe Not Exist!\n");
    SetLastError(WithDecimal("Cannot get hub info! hub_idx", index));
    Log(kLogError, "Cannot get hub info! hub_idx %d\n", index);
    return false;
}

bool CISP::GetKVString(int index, KvToolString& out) {
    if (!m_pKvUsbDevEnum) {
        Log(kLogError, "driver memory block is null!\n");
        return false;
    }
    // An empty instance ID counts as invalid, just like an index out of range.
    if (index < 0 || index >= HubCount() || HubInstanceId(index)[0] == '\0') {
        Log(kLogError, "GetKVString::InstanceID() is invalid.\n");
        return false;
    }
    const KV_USB_DEVICE& device = m_pKvUsbDevEnum->devices[static_cast<size_t>(index)];
    const std::string vid = UpperHex4(device.VID);
    const std::string pid = UpperHex4(device.PID);
    const std::string_view instance(HubInstanceId(index), strnlen(HubInstanceId(index), kInstanceIdCapacity));
    // A tool string matches only when its InstanceID contains the VID text, the PID text and the
    // hub's instance ID. For VID 0x1A2B it must contain "1A2B", and the first match in table order
    // is returned.
    for (size_t i = 0; i < m_toolStrings.size(); ++i) {
        std::string_view id = Field(m_toolStrings[i].InstanceID);
        if (id.find(vid) == std::string_view::npos || id.find(pid) == std::string_view::npos ||
            id.find(instance) == std::string_view::npos)
            continue;
        out = m_toolStrings[i];
        Log(kLogInfo, "GetKVString::Found KV tool string. %d\n", static_cast<int>(i));
        return true;
    }
    Log(kLogError, "GetKVString::Unable to find KV tool string\n");
    return false;
}

// GetHubInfo only gates the lookup here, and its record is discarded. In open-per-command mode the
// driver is closed whether the lookup succeeded or not.
bool CISP::GetKVStringOfHub(int index, KvToolString& out) {
    bool found = false;
    if (OpenAndSelectHub(index) == 0) {
        KV_USB_DEVICE record;
        if (GetHubInfo(record, index, 0))
            found = GetKVString(index, out);
        else
            SetLastError(k425HubInfo);
    }
    if (OpenPerCommand()) CloseDevice();
    return found;
}
