/*
 * Parse fills two parallel vectors, one entry per row: the digit and its device index. PlaceRows
 * later rewrites the index for every row of one digit. The other members only read the digits.
 */
#include "app/IspItemList.h"

#include <algorithm>

namespace app {

bool IspItemList::Parse(const std::string& text) {
    m_digits.clear();
    m_deviceIndex.clear();
    if (text.empty() || text.size() > kMaxRows) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; })) return false;
    if (std::count(text.begin(), text.end(), '6') > 1) return false;
    uint32_t next = 0;
    for (const char c : text) {
        const int digit = c - '0';
        m_digits.push_back(digit);
        const bool followsHub = digit == 4 || digit == 5 || digit == 6;
        // Digits 4, 5 and 6 take index 0 and do not advance the counter, so "0346" gives the
        // indices 0, 1, 0, 0.
        m_deviceIndex.push_back(followsHub ? 0 : next++);
    }
    return true;
}

bool IspItemList::Has(int digit) const { return std::find(m_digits.begin(), m_digits.end(), digit) != m_digits.end(); }

int IspItemList::CountOf(std::initializer_list<int> digits) const {
    return static_cast<int>(std::count_if(m_digits.begin(), m_digits.end(), [&digits](int d) {
        return std::find(digits.begin(), digits.end(), d) != digits.end();
    }));
}

void IspItemList::PlaceRows(int digit, std::optional<size_t> index) {
    const uint32_t placed = index ? static_cast<uint32_t>(*index) : kNoDevice;
    for (size_t row = 0; row < m_digits.size(); ++row) {
        if (m_digits[row] == digit) m_deviceIndex[row] = placed;
    }
}

std::string IspItemList::FirmwareSection(int row) const {
    const int digit = Digit(row);
    if (digit == 6) return "Scaler";
    const bool hub = IsHubDigit(digit);
    int number = 0;
    // Counts the rows up to this one that are of the same kind, hub or not, leaving out the
    // scaler. For "0346", row 0 gives "Hub1" and row 2 gives "PD2".
    for (int i = 0; i <= row; ++i) {
        if (IsHubDigit(Digit(i)) == hub && Digit(i) != 6) ++number;
    }
    return (hub ? "Hub" : "PD") + std::to_string(number);
}

kvi::ComponentType IspItemList::TypeOf(int digit) {
    if (IsPdDigit(digit)) return kvi::ComponentType::PD;
    if (digit == 6) return kvi::ComponentType::Scaler;
    return kvi::ComponentType::Hub;
}

int IspItemList::CaptionMessage(int digit) {
    if (IsPdDigit(digit)) return 48;
    return digit == 6 ? 49 : 43;
}

}  // namespace app
