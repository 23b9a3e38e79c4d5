#pragma once
// The process-wide hub ISP engine: CISP with the services that the programmers and the dialog
// call directly, all returning result codes, and one shared request buffer. Besides IspEx.cpp:
//   IspExBonding.cpp   the IC-bonding check
//   IspExPdBridge.cpp  the Power Delivery update type and version queries
//   IspExServices.cpp  vendor request, host-bridge version, hub lookup, status requests, tables
#include <cstdint>
#include <memory>

#include "core/Singleton.h"
#include "engine/Cisp.h"
#include "engine/IcBonding.h"

namespace kvi {
class HubIniSetting;
class KvDevice;
}

class CIspEx : public CISP, public Singleton<CIspEx> {
public:
    // A 16-byte request header and up to 256 data bytes.
    static constexpr uint32_t kRequestBufferSize = 272;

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

    // ---- IC bonding (IspExBonding.cpp) ----
    // Whether an image made for `imageText` may go onto a board of `boardText` (the 6-character
    // model-and-bonding texts): 0 allowed (or confirmed by the user when "BondingOptionAllPackages"
    // is set), 0xE0000205 no bonding information in the image, 0xE0000206 incompatible,
    // 0xE0000207 refused by the matrix, 0xE0000208 package mismatch.
    kvi::Result CheckIcBonding(int maskRom, const char* boardText, uint8_t boardBonding, const char* imageText,
                               uint8_t imageType, uint8_t imageBonding) override;
    // -1 unless the text's model is "6443"; then its bonding class (BondingCharactersClass).
    static int BondingClassOf(const char* text);
    // By characters 4 and 5: "00" or "10" 0, "20" 1, "30" 2, "50" 3, anything else 4.
    static int BondingCharactersClass(const char* text);
    // The matrix entry of a hub state and a class pair; 0xE0000206 for a class outside 0-3.
    kvi::Result SetBondingMatrix(int maskRom, int boardClass, int imageClass, uint8_t value);
    // 0 when the pair is allowed, 0xE0000207 when not, 0xE0000206 for a class outside 0-3.
    kvi::Result GetBondingMatrix(int maskRom, int boardClass, int imageClass) const;
    void ResetBondingMatrix();

    // ---- Power Delivery bridge queries (IspExPdBridge.cpp) ----
    using CISP::GetPdIspType;
    // The number of PD controllers and their update method (1 shared memory, 2 I2C, 3 Billboard,
    // 0 unknown): from the settings' "IspType" and "PdCount" when set, else asked of the hub.
    kvi::Result GetPdIspType(int& count, int& type);
    // The firmware version of PD port `port` (1, else port 0) as four BCD digits (1234 gives
    // 0x1234). A version above 9999 has no such form and is an error.
    kvi::Result ReadPdVersion(uint16_t& version, int port);

    // ---- Services (IspExServices.cpp) ----
    // One control transfer of up to 256 data bytes through the request buffer; an IN request's
    // reply goes to `data`.
    kvi::Result VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                              uint32_t length);
    // The host-bridge firmware version of the current hub; -1 when no bank holds a host image.
    int ReadHostBridgeVersion();
    // The index of the hub that `device` is (either USB side); -1 when none.
    int FindHubIndex(const kvi::KvDevice* device) const;
    // Makes the device's hub the current one; 0xE0000101 when it is not in the list.
    kvi::Result SelectHubByDevice(const kvi::KvDevice* device);
    // Hub status requests 0xB0.
    kvi::Result PollingHubStatus(uint8_t& status);
    kvi::Result SetHubBusy(uint8_t value);
    kvi::Result SetDFPPower(uint8_t value);
    kvi::Result GetDFPPowerStatus(uint8_t& status);
    kvi::Result SetUpdateResult(uint8_t value);
    // Image size of a chip kind: 1 0x4000, 2 0x5000, 7, 9, 12 0x6000, 11 and 13-16 -1, else 0.
    static int ImageSizeOfKind(int kind);
    // 1 for kinds 11, 13, 16; 0 for 7, 9, 12, 14, 15; -1 otherwise.
    static int KindGroup(int kind);
    // 1 for a USB-C hub: kinds 9 and 15, and kind 11 with one of its USB-C bonding bytes.
    static int IsUsbCHub(int kind, uint8_t bonding);

protected:
    // Sends a 0xB0 status request; `reply` receives the data byte of an IN request. Logs `okLine`
    // or `failLine` with `name` and the value (or the platform's error code).
    kvi::Result HubStatusRequest(const char* name, const kvflt::UsbSetup& setup, uint8_t* reply, const char* okLine,
                                 const char* failLine);
    // Sends the 0xA9 request `setup` through the request buffer; its reply is in the buffer.
    kvi::Result SendBridgeQuery(const kvflt::UsbSetup& setup);

    std::unique_ptr<uint8_t[]> m_requestBuffer;
    kvi::HubIniSetting* m_hubIniSetting = nullptr;
    kvi::IcBondingMatrix m_bondingMatrix;
};
