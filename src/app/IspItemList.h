#pragma once
// The item list "IspItems": one digit per row, in row order, at most four, each naming what its
// row updates. From the digits follow each row's component, mode, firmware section, caption, its
// index in the device list and its Power Delivery index.
//
//   0 hub of chip series 2          4 Power Delivery controller behind the hub
//   1 hub of chip series 3          5 second Power Delivery controller behind the hub
//   2 series-3 hub with host bridge 6 scaler
//   3 Power Delivery/Billboard      7 hub of chip series 5
//     function over WinUSB
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb/ComponentType.h"

namespace app {

constexpr int kMaxRows = 4;

class IspItemList {
public:
    // 1 to 4 characters, each '0' to '7', with at most one '6'; false (and no rows) otherwise.
    bool Parse(const std::string& text);

    int Count() const { return static_cast<int>(m_digits.size()); }
    int Digit(int row) const { return m_digits[static_cast<size_t>(row)]; }
    // The list is exactly "3": only the Billboard function is updated.
    bool PdOnly() const { return m_digits.size() == 1 && m_digits[0] == 3; }
    bool Has(int digit) const;
    // How many rows have one of the digits.
    int CountOf(std::initializer_list<int> digits) const;

    // The index of a row left without a device: beyond every device list.
    static constexpr uint32_t kNoDevice = UINT32_MAX;

    // Index of the row's device in the device list; digits 4, 5 and 6 start at 0, the others
    // count from 0 in row order. A rescan may move digits 4 and 6.
    uint32_t DeviceIndex(int row) const { return m_deviceIndex[static_cast<size_t>(row)]; }
    // Places every row of `digit` on the listed device `index`; with none, the rows are left
    // without a device (they match nothing and are not updated) rather than kept on a device that
    // does not carry their chip.
    void PlaceRows(int digit, std::optional<size_t> index);
    // The row's firmware section: "Hub%d" and "PD%d" numbered from 1 over their rows, "Scaler".
    std::string FirmwareSection(int row) const;

    static bool IsHubDigit(int digit) { return digit == 0 || digit == 1 || digit == 2 || digit == 7; }
    static bool IsPdDigit(int digit) { return digit == 3 || digit == 4 || digit == 5; }
    static kvi::ComponentType TypeOf(int digit);
    // The message number of the row caption (43 hub, 48 Power Delivery, 49 scaler).
    static int CaptionMessage(int digit);

private:
    std::vector<int> m_digits;
    std::vector<uint32_t> m_deviceIndex;
};

}  // namespace app
