// The main dialog's settings, items and display.
#include <cstdio>
#include <memory>
#include <optional>

#include "app/CISPDockingDlg.h"
#include "app/CMessageDialog.h"
#include "app/DialogIds.h"
#include "app/HostBridgeVersion.h"
#include "core/FilterDriverState.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "agent/DeviceAgent.h"
#include "agent/KvDeviceManager.h"
#include "programmers/ImageFile.h"
#include "programmers/pd/KvPdCtrl.h"

namespace app {
namespace {

// The window title used when no settings file is found.
constexpr const char* kResourceTitle = "ISP Docking";
constexpr size_t kVendorPdByte = 12;
// The marker of a version that could not be read. Hex turns it into "ffffffff", and
// RefreshCurrentVersions leaves a cell unchanged when it gets that text.
constexpr uint32_t kUnknownVersion = 0xFFFFFFFFu;

// Lowercase hex without a prefix, so 0x1201 gives "1201". The 12 bytes hold 8 digits and the
// terminator.
std::string Hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// True for any nonzero byte at that index; a device with no vendor string gives false.
bool VendorByte(const kvi::KvDevice& device, size_t index) {
    const char* vendor = device.VendorString();
    return vendor != nullptr && vendor[index] != 0;
}

}  // namespace

// Unlike VendorByte, this needs the byte to be exactly 1.
bool CISPDockingDlg::NamesPd(const kvi::KvDevice& device) {
    const char* vendor = device.VendorString();
    return vendor != nullptr && vendor[kVendorPdByte] == 1;
}

bool CISPDockingDlg::NamesScaler(const kvi::KvDevice& device) {
    return VendorByte(device, 3) || VendorByte(device, 4);
}

// Scans the whole list and keeps the last index the test accepts: if devices 0 and 2 are accepted,
// the result is 2.
std::optional<size_t> CISPDockingDlg::LastListed(bool (*names)(const kvi::KvDevice&)) const {
    std::optional<size_t> last;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (names(*m_devices[i])) last = i;
    }
    return last;
}

std::string CISPDockingDlg::Message(int number) const {
    // A number outside the table gives an empty string instead of an out-of-range read.
    return number >= 0 && number < kMessageCount ? m_messages[static_cast<size_t>(number)] : "";
}

void CISPDockingDlg::SetStatus(int message) {
    platform::Ui().SetControlText(kStatusLine, Message(message));
    platform::Ui().RefreshNow();
}

kvi::KvDevice* CISPDockingDlg::DeviceOf(int row) const {
    const uint32_t index = m_rows.DeviceIndex(row);
    // DeviceIndex is unsigned, so any index that is not below the device count, however large,
    // gives null.
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}

void CISPDockingDlg::ShowErrorAndQuit(const std::string& text) {
    platform::Ui().ShowMessageBox({text, std::nullopt, platform::kMbOk, true});
    EndDialogNow(0);
}

void CISPDockingDlg::ShowWarning(const std::string& text) const { CMessageDialog(text, "Warning", kRed).DoModal(); }

// The two version columns: their headers and the rows' cells, which the resource hides.
void CISPDockingDlg::ShowVersionColumns(bool shown) const {
    platform::Ui().ShowControl(kCurrentHeader, shown);
    platform::Ui().ShowControl(kUpdateHeader, shown);
    for (int row = 0; row < kMaxRows; ++row) {
        platform::Ui().ShowControl(kCurrentCell0 + row, shown);
        platform::Ui().ShowControl(kUpdateCell0 + row, shown);
    }
}

bool CISPDockingDlg::LoadSettings() {
    char path[kIniValueSize] = {};
    m_settingsFile = IniFile::FindSettingsFile(path, sizeof path);
    // Without a settings file the dialog keeps the default title and has no rows. Setup still goes
    // on, but CheckDevicesMatchItems never passes.
    if (!m_settingsFile) {
        platform::Ui().SetWindowTitle(kResourceTitle);
        return true;
    }
    m_settings.Load(IniFile(path));
    ShowVersionColumns(m_settings.showFwVersion);
    platform::Ui().SetWindowTitle(m_settings.WindowTitle());
    if (LoadIspItems()) return true;
    // An invalid IspItems value ends the tool; the false return stops OnInitDialog.
    ShowErrorAndQuit("ISP Items are not valid! Please check the INI file.");
    return false;
}

bool CISPDockingDlg::LoadIspItems() {
    if (!m_rows.Parse(m_settings.ispItems)) return false;
    // With only Power Delivery rows, automatic uninstall is turned off whatever the file says.
    if (m_rows.PdOnly()) m_settings.autoUninstall = false;
    return true;
}

bool CISPDockingDlg::LoadFirmwareFiles() {
    char path[kIniValueSize] = {};
    // No settings file means no rows, so there are no images to check.
    if (!IniFile::FindSettingsFile(path, sizeof path)) return true;
    const IniFile ini(path);
    for (int row = 0; row < m_rows.Count(); ++row) {
        char value[kIniValueSize] = {};
        ini.GetString("BinFile", m_rows.FirmwareSection(row).c_str(), value);
        m_firmwarePaths[static_cast<size_t>(row)] = value;
    }
    // Every path is read first and then checked in row order. The first row whose file is empty or
    // does not exist ends the tool.
    for (int row = 0; row < m_rows.Count(); ++row) {
        const std::string& file = m_firmwarePaths[static_cast<size_t>(row)];
        if (file.empty() || !platform::Files().Exists(file)) {
            ShowErrorAndQuit("Firmware file is not found!");
            return false;
        }
    }
    return true;
}

void CISPDockingDlg::InitUiState() {
    platform::IUserInterface& ui = platform::Ui();
    for (int row = 0; row < kMaxRows; ++row) {
        // All four rows are hidden and cleared; SetItemCaptions then shows only the rows in use.
        ui.ShowControl(kRowBar0 + row, false);
        ui.SetProgress(kRowBar0 + row, 0);
        ui.SetControlText(kRowCaption0 + row, "");
    }
    ui.ShowControl(kDriverBar, false);
    ui.SetProgress(kDriverBar, 0);
    ui.SetControlText(kStartButton, Message(0));
    ui.SetControlText(kItemsLabel, Message(50));
    ui.ShowIconOnButton(kPicture, kPictureSize);
    ui.SetControlText(kBanner, "");
    SetStatus(1);
    // Start stays disabled until a scan finds a dock that matches the items.
    ui.EnableControl(kStartButton, false);
    SetItemCaptions();
}

std::string CISPDockingDlg::RowCaption(int row) const {
    const int digit = m_rows.Digit(row);
    const std::string caption = Message(IspItemList::CaptionMessage(digit));
    // A digit-2 row writes both the hub and its host bridge, so its caption gets the extra suffix.
    return digit == 2 ? caption + " / Host Bridge" : caption;
}

void CISPDockingDlg::SetItemCaptions() {
    for (int row = 0; row < m_rows.Count(); ++row) {
        platform::Ui().SetControlText(kRowCaption0 + row, RowCaption(row));
        platform::Ui().ShowControl(kRowBar0 + row, true);
        platform::Ui().SetProgress(kRowBar0 + row, 0);
    }
    platform::Ui().RefreshNow();
}

int CISPDockingDlg::ModeOf(int digit) const {
    // Recovery settings give mode 0 and their absence gives mode 1. Digit 5 is always 1 and
    // unlisted digits are 0; for example, digit 4 without pdRecovery gives 1.
    if (IspItemList::IsHubDigit(digit)) return m_settings.hubRecovery ? 0 : 1;
    if (digit == 3 || digit == 4) return m_settings.pdRecovery ? 0 : 1;
    return digit == 5 ? 1 : 0;
}

bool CISPDockingDlg::RefreshItemList() {
    // Rows left without a device keep all-zero items.
    for (kvi::IspItem& item : m_items) item.ResetToZero();
    // A dock that names no scaler leaves the scaler row without a device: its image is not read
    // against a hub, and the dock does not match the items.
    m_rows.PlaceRows(6, LastListed(&NamesScaler));
    // Counts Power Delivery rows in order, giving each one PdIndex 0, 1, and so on. Rows skipped
    // for lack of a device do not advance it.
    int pdIndex = 0;
    for (int row = 0; row < m_rows.Count(); ++row) {
        kvi::KvDevice* device = DeviceOf(row);
        if (device == nullptr) continue;
        const int digit = m_rows.Digit(row);
        if (IspItemList::IsPdDigit(digit) && !m_recovery[static_cast<size_t>(row)])
            device->SetVersion(kvi::ComponentType::PD, device->GetVersion(kvi::ComponentType::PD));
        kvi::IspItem& item = m_items[static_cast<size_t>(row)];
        item.Type = IspItemList::TypeOf(digit);
        item.Mode = ModeOf(digit);
        platform::Text().AnsiToWide(m_firmwarePaths[static_cast<size_t>(row)], item.FwPath);
        item.Version = 0;
        item.AlterFlags = kvi::kAlterFirstPass;
        // The first bad image ends the tool and stops the loop; later rows keep zeroed items.
        if (!ReadImageVersion(row, item, pdIndex)) return false;
    }
    return true;
}

bool CISPDockingDlg::ReadImageVersion(int row, kvi::IspItem& item, int& pdIndex) {
    const int digit = m_rows.Digit(row);
    kvi::Result r = kvi::kOk;
    if (IspItemList::IsPdDigit(digit)) {
        kvi::KvPdCtrl image;
        // A Power Delivery image is read without a device. The row takes the current index, and
        // the counter then moves on.
        item.PdIndex = pdIndex++;
        r = image.GetBinFwVersion(nullptr, &item);
    } else {
        // Every other image is read by the agent against the row's device.
        r = m_agent->GetBinFwVersion(DeviceOf(row), &item);
    }
    if (r != kvi::kOk) {
        RefuseFirmwareFile(row);
        return false;
    }
    std::string text = Hex(item.Version);
    if (digit == 2) {
        std::string missing;
        const std::optional<std::string> hostBridge = HostBridgeVersionOfFile(item.FwPath, missing);
        if (!hostBridge) {
            RefuseFirmwareFile(row, missing + "; the row of a hub with its host bridge (IspItems digit 2) writes both");
            return false;
        }
        // The Update cell of a digit-2 row has two lines: the hub image's version, then the
        // host-bridge version found in the same file.
        text += "\n" + *hostBridge;
    }
    // Digit-6 rows never fill their Update cell, and no cell is filled unless showFwVersion is
    // set.
    if (m_settings.showFwVersion && digit != 6) platform::Ui().SetControlText(kUpdateCell0 + row, text);
    return true;
}

void CISPDockingDlg::RefuseFirmwareFile(int row, const std::string& why) {
    const std::string& path = m_firmwarePaths[static_cast<size_t>(row)];
    const std::string fault = kvi::ImageFile::FaultOf(path);
    // The file's own fault takes priority over the caller's reason. When both are empty no log
    // line is written, but the box still appears.
    const std::string said = fault.empty() ? why : fault;
    if (!said.empty()) Log(kLogError | kLogEcho, "Firmware file \"%s\" %s.\n", path.c_str(), said.c_str());
    ShowErrorAndQuit("Firmware file is not valid!");
}

bool CISPDockingDlg::CheckDevicesMatchItems() {
    // No rows (no settings file): a dock is nothing to update, and an update of no rows would end
    // in the success box.
    if (m_rows.Count() == 0) return false;
    // The index of the next listed device. Each row other than digits 4, 5 and 6 takes one, in
    // list order.
    size_t next = 0;
    for (int row = 0; row < m_rows.Count(); ++row) {
        const int digit = m_rows.Digit(row);
        if (digit == 4 || digit == 5) {
            // Digits 4 and 5 take no device. They need forcePdMode, or at least one listed device
            // that names a Power Delivery controller.
            bool named = m_settings.forcePdMode;
            for (const auto& device : m_devices) named = named || NamesPd(*device);
            if (!named) {
                WarningBox("There is no Power Delivery on your device. Please check the hardware!",
                           platform::kMbIconError);
                return false;
            }
            continue;
        }
        if (digit == 6) {
            if (DeviceOf(row) == nullptr) return false;
            continue;
        }
        // Every other row takes the next listed device; a row left without one does not match.
        if (next >= m_devices.size()) return false;
        const kvi::KvDevice& device = *m_devices[next++];
        const int32_t series = device.ProfileRef().Series();
        // The chip series each digit needs: digit 0 needs series 2, digits 1 and 2 need series 3,
        // digit 7 needs series 5, and digit 3 needs a billboard device. Any other digit does not
        // fit. For example, rows 1 and 3 match the list [series-3 hub, billboard device].
        const bool fits = (digit == 0 && series == 2) || ((digit == 1 || digit == 2) && series == 3) ||
                          (digit == 7 && series == 5) ||
                          (digit == 3 && device.Info().AccessKind == kvi::kAccessBillboard);
        if (!fits) return false;
    }
    // Current versions are read only while the filter driver is installed.
    if (kvi::GetFilterDriverState() == kvi::kFilterDriverInstalledState) RefreshCurrentVersions();
    return true;
}

void CISPDockingDlg::RefreshCurrentVersions() {
    if (!m_settings.showFwVersion) return;
    int pdIndex = 0;
    for (int row = 0; row < m_rows.Count(); ++row) {
        // The first row without a device ends the refresh, so the cells of later rows stay as they
        // were.
        if (DeviceOf(row) == nullptr) return;
        const std::string text = CurrentVersionText(row, pdIndex);
        if (text != Hex(kUnknownVersion)) platform::Ui().SetControlText(kCurrentCell0 + row, text);
    }
}

std::string CISPDockingDlg::CurrentVersionText(int row, int& pdIndex) {
    kvi::KvDevice& device = *DeviceOf(row);
    const int digit = m_rows.Digit(row);
    // A true entry marks the row's device as being in its mask-ROM code; every entry starts as
    // true.
    const bool maskRom = m_recovery[static_cast<size_t>(row)];
    const auto hubVersion = static_cast<uint32_t>(device.GetVersion(kvi::ComponentType::Hub));
    CIspEx& engine = *CIspEx::GetInstance();
    kvi::KvDeviceManager& manager = *kvi::KvDeviceManager::GetInstance();
    switch (digit) {
        case 0:
        case 1:
        case 7:
            return Hex(hubVersion);
        case 2:
            if (maskRom) return "0\n0";
            // A host-bridge read that fails gives -1, which shows as "ffffffff" on the second
            // line. The cell is still set, because its two-line text never equals the unknown
            // marker.
            return Hex(hubVersion) + "\n" + Hex(static_cast<uint32_t>(ReadHostBridgeVersion(device)));
        case 3:
            // Kept in the image's encoding (the digits of 1201 as 0x1201), as the Update cell is.
            return Hex(static_cast<uint32_t>(device.GetVersion(kvi::ComponentType::PD)));
        case 4:
        case 5: {
            // With forcePdMode set outside mask ROM, the cached Power Delivery version is cleared
            // and read again through the agent.
            if (m_settings.forcePdMode && !maskRom) {
                device.SetVersion(kvi::ComponentType::PD, 0);
                m_agent->ReadComponentVersion(&device, &m_items[static_cast<size_t>(row)]);
            }
            uint16_t version = 0xFFFF;
            // The port is the row's position among the Power Delivery rows and advances even when
            // the read fails.
            const int port = pdIndex++;
            const bool read = manager.PreProcessIsp(&device, false) == kvi::kOk &&
                              engine.ReadPdVersion(version, port) == kvi::kOk;
            // The post-processing step runs whether or not the pre-processing step succeeded.
            manager.PostProcessIsp(nullptr);
            return read ? Hex(version) : Hex(kUnknownVersion);
        }
        default:
            return "";
    }
}

int CISPDockingDlg::ReadHostBridgeVersion(kvi::KvDevice& device) {
    CIspEx& engine = *CIspEx::GetInstance();
    kvi::KvDeviceManager& manager = *kvi::KvDeviceManager::GetInstance();
    int hostBridge = -1;
    if (manager.PreProcessIsp(&device, false) == kvi::kOk) {
        const int hub = engine.CurrentHubIndex();
        uint8_t part = 0;
        // The host-bridge version is read only after the flash part has been identified; otherwise
        // the result stays -1.
        if (engine.GetFlashIndex(part, hub)) hostBridge = engine.ReadHostBridgeVersion();
        // Identifying the flash part has put the hub into ISP mode, where it answers only flash
        // requests: it goes back to its firmware whatever the read found, a part the table does not
        // know too.
        if (engine.FlashIndexEntersIspMode(hub)) engine.ModifyHubIspMode(hub, true);
    }
    manager.PostProcessIsp(nullptr);
    return hostBridge;
}

void CISPDockingDlg::UpdateProgress() {
    // The row is read once from the shared atomic. A row index at or past the row count updates
    // nothing.
    const int row = m_currentRow;
    if (row >= m_rows.Count()) return;
    const int digit = m_rows.Digit(row);
    // Status message 29 is for Power Delivery rows, 31 for digit 6, and 33 for every other digit.
    const int status = IspItemList::IsPdDigit(digit) ? 29 : digit == 6 ? 31 : 33;
    platform::Ui().SetControlText(kStatusLine, Message(status));
    // The percent is the value the kMsgProgress handler last stored in the shared record.
    platform::Ui().SetProgress(kRowBar0 + row, m_record.SharedPercent());
    platform::Ui().RefreshNow();
}

}  // namespace app
