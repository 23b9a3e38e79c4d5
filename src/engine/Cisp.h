#pragma once
// The hub ISP engine. CISP holds everything the engine knows between calls: the filter-driver
// handle and the hub list, the tool strings and chip kinds of the hubs, the flash-part table and
// the per-hub flash values, the settings of section "KVHub", the last-error text. Its operations
// are spread over several files by concern:
//   Cisp.cpp            construction, destruction, the plain IC-bonding check
//   CispTransport.cpp   opening the filter driver, enumeration and pairing, the senders
//   CispHubSelect.cpp   selecting a hub, its device record and tool string
//   CispIspMode.cpp     ISP mode and the small one-request helpers
//   CispSettings.cpp    the settings loader
//   CispFlashTable.cpp  the flash-part table, flash identification and the derived sizes
//   CispHidTransport.cpp  the HID path of the senders
// A failing operation stores its text in the last-error string (success leaves it) and returns
// false, -1 or 255; the CIspEx wrappers return result codes.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ResultCodes.h"
#include "engine/EngineSettings.h"
#include "engine/KvFilterProtocol.h"
#include "engine/KvToolString.h"
#include "platform/DevicePort.h"

// Chip kind of a hub that could not be identified.
constexpr int CHIP_ID_UNKNOWN = -1;

// One entry of the enumeration table: a usable driver record with its IDs.
struct HubEnumEntry {
    uint8_t paired = 0;
    char containerId[kvflt::kContainerIdCapacity] = {};  // zero-padded text
    char instanceId[kvflt::kInstanceIdCapacity] = {};    // upper case, zero-terminated
    kvflt::KV_USB_DEVICE device;
};

// What the engine derives per hub from the hub's identified flash part.
struct HubFlashState {
    int32_t flashIndex = 0;
    int32_t eraseDelay = 0;     // milliseconds
    int32_t writeDelay = 0;     // milliseconds; slept by SendCommand after each write-code request
    int32_t statusKind = 0;     // byte 23
    int32_t sizeUnit = 0;       // byte 21
    int32_t eraseTimeUnit = 0;  // byte 22
    int32_t rwMethod = 0;       // from the method query
    int32_t extra26 = 0;        // byte 26
    int32_t extra27 = 0;        // byte 27
    int32_t eraseUnit = 0;      // bytes
    int32_t multiTokenWriteSize = 0;
    int32_t multiTokenReadSize = 0;
    int32_t flashSizeKb = 0;
};

class CISP {
public:
    static constexpr int kMaxHubs = 8;
    static constexpr int kEnumTableSize = 32;
    static constexpr int kToolStringCount = 32;
    static constexpr int kMaxFlashParts = 256;
    static constexpr int kFlashRecordSize = 28;
    // More records than this in the driver's list are not believed.
    static constexpr uint32_t kMaxDriverRecords = 4096;

    // Mode, read and write codes; the A codes while a valid XROM image was found.
    static constexpr uint8_t kModeCode = 0x81, kReadCode = 0x82, kWriteCode = 0x83;
    static constexpr uint8_t kModeCodeA = 0xA1, kReadCodeA = 0xA2, kWriteCodeA = 0xA3;
    // The I/O-control request.
    static constexpr uint8_t kIoControlRequest = 0x90;

    // Pipe kinds of GetHubInfo.
    static constexpr int kPipeUsb2 = 2;
    static constexpr int kPipeUsb3 = 3;

    // Reads the settings (LoadSettings) at the end.
    CISP();
    virtual ~CISP();
    CISP(const CISP&) = delete;
    CISP& operator=(const CISP&) = delete;

    // ---- Virtual operations ----
    // The IC-bonding check; not supported by the plain engine.
    virtual kvi::Result CheckIcBonding(int maskRom, const char* boardText, uint8_t boardBonding, const char* imageText,
                                       uint8_t imageType, uint8_t imageBonding);
    // Sends the mode request (enter: wValue 1, leave: wValue 0) through SendCommandEx.
    virtual kvi::Result SetIspMode(bool leave);

    // ---- Filter-driver transport (CispTransport.cpp) ----
    // Chooses the request codes, reopens the driver and enumerates.
    bool OpenDevice();
    // Frees both blocks, closes the handle when open.
    void CloseDevice();
    // Reads and filters the driver's device list into at most 8 hubs.
    bool GetDeviceInfo();
    // Sends one KV_USB_REQUEST of `length` bytes to the current hub; true when sent.
    bool SendCommand(uint8_t* request, uint32_t length);
    // The same as a result code: 0, 0xE0000102, 0xE0000107 or 0xE0002004.
    kvi::Result SendCommandEx(uint8_t* request, uint32_t length);

    // ---- Hub selection (CispHubSelect.cpp) ----
    bool SetHubIndex(int index);
    // Opens the driver first in open-per-command mode; 0 or -1.
    int OpenAndSelectHub(int index);
    // The device record of hub `index` on the side named by `pipeKind` (2 USB 2, 3 USB 3, else
    // the primary record).
    bool GetHubInfo(kvflt::KV_USB_DEVICE& out, int index, int pipeKind);
    // The tool string of hub `index`.
    bool GetKVString(int index, KvToolString& out);

    // ---- ISP mode and small requests (CispIspMode.cpp) ----
    // The I/O-control request 0x40 0x90 through SendCommand.
    bool SetIOControl();
    // Switches hub `hub` into (leave false) or out of ISP mode; entering waits for the flash.
    // (Defined in CispFlashTable.cpp for now.)
    bool ModifyHubIspMode(int hub, bool leave);
    // RDSR: 0 ready, 1 busy, 255 failure.
    uint8_t ReadStatusRegister();
    // Polls the status register until ready; gives up after max(timeout, 1500) ms.
    bool WaitReady(uint32_t timeoutMs);

    // ---- Flash-part table and flash identification (CispFlashTable.cpp) ----
    bool LoadFlashTable();
    bool GetFlashIndex(uint8_t& index, int hub);
    void SetFlashParameters(int hub, int index);
    void SetMultiTokenSizes(int index, int hub, int chipKind);
    void GetMultiDataSize(int index, int hub);
    int GetWriteChunkSize(int index, int hub, int chipKind);
    int GetReadChunkSize(int chipKind);
    int GetRwMethod(int hub, int index);

    // ---- State ----
    const std::string& LastError() const { return m_lastError; }
    EngineSettings& Settings() { return m_settings; }
    const EngineSettings& Settings() const { return m_settings; }

    bool IsDriverOpen() const { return m_hDriver != platform::kInvalidDevice; }
    int CurrentHubIndex() const { return m_currentHub; }
    // The number of hubs of the primary block, 0 without one.
    int HubCount() const;
    const kvflt::KV_USB_DEVICE_ENUM* PrimaryBlock() const { return m_pKvUsbDevEnum.get(); }
    const kvflt::KV_USB_DEVICE_ENUM* AlternateBlock() const { return m_pKvUsbDevEnumAlternate.get(); }
    const HubEnumEntry& EnumEntry(int i) const { return m_enumTable[static_cast<size_t>(i)]; }
    // Upper-case instance ID of hub i's primary side; empty when none.
    const char* HubInstanceId(int i) const { return m_hubInstanceIds[static_cast<size_t>(i)].data(); }

    uint8_t ModeCode() const { return m_modeCode; }
    uint8_t ReadCode() const { return m_readCode; }
    uint8_t WriteCode() const { return m_writeCode; }
    void SetACodeFlag(bool on) { m_aCodeFlag = on ? 1 : 0; }

    // True when hub `hub` of the current list was reported as mask code 0600: read-code requests
    // to it are reported as sent without being sent.
    bool IsMaskCode0600(int hub) const;
    bool AnyMaskCode0600() const;

    bool OpenPerCommand() const { return m_openPerCommand != 0; }
    void SetOpenPerCommand(bool on) { m_openPerCommand = on ? 1 : 0; }

    HubFlashState& HubFlash(int hub) { return m_hubFlash[static_cast<size_t>(hub)]; }
    int FlashPartCount() const { return m_flashPartCount; }
    const uint8_t* FlashPart(int index) const { return m_flashTable[static_cast<size_t>(index)].data(); }
    void SetImageSize(int32_t bytes) { m_imageSize = bytes; }

    const std::string& SettingsPath() const { return m_settingsPath; }
    const std::string& FlashTablePath() const { return m_flashTablePath; }
    bool FlashTableFound() const { return m_flashTableFound != 0; }
    const std::string& WorkingDirectory() const { return m_workingDirectory; }

protected:
    // Stores `text` as the last error.
    void SetLastError(std::string text) { m_lastError = std::move(text); }
    // Stores `text` and logs it (with a line feed) as an error.
    void Fail(const std::string& text);

    // Reads the settings file, starts the log and loads the flash-part table.
    void LoadSettings();
    void ChooseFlashTable(const std::string& programFolder);
    void ReadKvHubSettings();

    // The mode request: enter (wValue 1) or leave (wValue 0) ISP mode.
    kvflt::UsbSetup IspModeSetup(bool leave) const;

    // The request codes of the next open.
    void ChooseRequestCodes();
    // Opens "\\.\kvusbflt"; logs a failure with the platform's error code.
    bool OpenDriverHandle();
    void CloseDriverHandle();
    // Frees both blocks (and with them the hub list).
    void FreeBlocks();
    // The checks that the senders share: an open driver with a hub list (else 0xE0000102), and a
    // current hub inside it (else 0xE0000107).
    kvi::Result CheckDriverReady();
    kvi::Result CheckCurrentHub();
    // Sends `request` to the current hub's primary record without further checks; `error` is the
    // platform's error code of a failure.
    bool SendToCurrentHub(uint8_t* request, uint32_t length, uint32_t& error);
    // The checks and the send with their failure texts; the failure line shows the error code in
    // hexadecimal when `hexErrorLine` is set.
    kvi::Result SendToDriver(uint8_t* request, uint32_t length, bool hexErrorLine);
    // The HID path of the senders ("HIDRule").
    bool SendHidCommand(uint8_t* request, uint32_t length);

    // Enumeration steps.
    bool QueryDeviceCount(uint32_t& count);
    bool QueryDeviceList(uint32_t count, uint32_t& serialNo, std::vector<kvflt::KV_USB_DEVICE>& records);
    void ApplyTypeFixes(std::vector<kvflt::KV_USB_DEVICE>& records, std::vector<uint32_t>& maskCodeHandles);
    bool BuildEnumTable(const std::vector<kvflt::KV_USB_DEVICE>& records, int& entries);
    bool QueryIdText(uint32_t code, uint32_t handle, uint32_t capacity, char* out, const char* errorText);
    void SelectPairedHubs(int entries, kvflt::KV_USB_DEVICE_ENUM& primary, kvflt::KV_USB_DEVICE_ENUM& alternate);
    void SelectSingleSideHubs(int entries, kvflt::KV_USB_DEVICE_ENUM& primary, kvflt::KV_USB_DEVICE_ENUM& alternate);
    void AddHub(const HubEnumEntry& primary, const HubEnumEntry& alternate, kvflt::KV_USB_DEVICE_ENUM& primaryBlock,
                kvflt::KV_USB_DEVICE_ENUM& alternateBlock);

    // ---- Members ----
    std::array<HubEnumEntry, kEnumTableSize> m_enumTable{};
    std::array<KvToolString, kToolStringCount> m_toolStrings{};
    std::string m_lastError;
    std::string m_workingDirectory;
    EngineSettings m_settings;

    std::array<int32_t, kMaxHubs> m_multiTokenMode{};
    std::array<int32_t, kMaxHubs> m_chipKind{};
    std::array<int32_t, kMaxHubs> m_maskRom{};
    std::array<uint8_t, kMaxHubs> m_maskCode0600{};  // per hub of the current list
    int32_t m_toolStringV5 = 0;
    int32_t m_imageSize = 0;  // bytes

    uint8_t m_modeCode = kModeCode;
    uint8_t m_readCode = kReadCode;
    uint8_t m_writeCode = kWriteCode;
    int32_t m_aCodeFlag = 0;

    std::string m_settingsPath;
    std::string m_flashTablePath;
    int32_t m_flashTableFound = 0;

    platform::DeviceHandle m_hDriver = platform::kInvalidDevice;
    std::unique_ptr<kvflt::KV_USB_DEVICE_ENUM> m_pKvUsbDevEnum;
    std::unique_ptr<kvflt::KV_USB_DEVICE_ENUM> m_pKvUsbDevEnumAlternate;
    std::array<std::array<char, kvflt::kInstanceIdCapacity>, kMaxHubs> m_hubInstanceIds{};

    std::array<std::array<uint8_t, kFlashRecordSize>, kMaxFlashParts> m_flashTable{};
    int32_t m_flashPartCount = 0;

    uint8_t m_containerId[16] = {};
    char m_containerIdText[36] = {};

    int32_t m_openPerCommand = 1;
    int32_t m_currentHub = 0;

    std::array<HubFlashState, kMaxHubs> m_hubFlash{};
    uint16_t m_hostBridgeRegionSize = 0;  // bytes
    int32_t m_hostBridgeWriteSize = 0;
    int32_t m_hostBridgeReadSize = 0;
};
