/*
 * Builds the text of each vendor string from the hub's facts. Text sends an index to the identity,
 * the firmware string or one of the three composed strings, and returns nothing for an unknown
 * index. The composed strings pad or cut each fact to a fixed width with Field, so every character
 * keeps its position whatever length the facts have.
 */
#include "sim/dock/HubStringModel.h"

namespace sim {
namespace {

// `text` cut or padded with '0' to `width` characters.
std::string Field(const std::string& text, size_t width) {
    // For example, "64" at width 4 becomes "6400", and "ABCDE" becomes "ABCD".
    std::string field = text.substr(0, width);
    field.resize(width, '0');
    return field;
}

char Flag(bool set) { return set ? '1' : '0'; }

char HexDigit(std::optional<uint16_t> version) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Only the low nibble shows: version 0x1A gives 'A', and no version gives '0'.
    return version ? kDigits[*version & 0xF] : '0';
}

void AppendWord(std::string& text, std::optional<uint16_t> version) {
    // Appends three characters: '1' or '0' for presence, then the raw low and high bytes. Version
    // 0x0102 appends '1', 0x02, 0x01, and these bytes need not be printable.
    text += Flag(version.has_value());
    const uint16_t value = version.value_or(0);
    text += static_cast<char>(value & 0xFF);
    text += static_cast<char>(value >> 8);
}

}  // namespace

std::optional<std::string> HubStringModel::Text(uint8_t index, bool maskRom) const {
    // A hub with no identity answers no string at all, not even the identity index.
    if (m_facts.identity.empty()) return std::nullopt;
    switch (index) {
        case kStringIdentity: return m_facts.identity;
        case kStringStaticUsb2:
        case kStringStaticUsb3:
            if (!m_facts.hasStaticString) return std::nullopt;
            return StaticText();
        case kStringDynamicUsb2:
        case kStringDynamicUsb3: return DynamicText(maskRom);
        case kStringFirmware: return m_facts.firmware;
        case kStringVendor: return VendorText();
        default: return std::nullopt;
    }
}

std::string HubStringModel::StaticText() const {
    return std::string(1, m_facts.staticVersion) + Field(m_facts.chipCode, 4) + Field(m_facts.codeSuffix, 3) +
           Field(m_facts.model, 4) + Field(m_facts.revision, 2) + Field(m_facts.runningHubId, 7) +
           m_facts.staticTail;
}

std::string HubStringModel::DynamicText(bool maskRom) const {
    std::string text(1, maskRom ? 'M' : '0');
    text += Field(m_facts.firmwareDigits, 8);
    AppendModelVersions(text);
    return text;
}

void HubStringModel::AppendModelVersions(std::string& text) const {
    const std::string model = Field(m_facts.model, 4);
    // The 6807 gets three hex digits and no bonding character; every other model gets the bonding
    // character, and the 6445 also gets a '0' and two words.
    if (model == "6807") {
        text += HexDigit(m_facts.pdVersion);
        text += HexDigit(m_facts.sdVersion);
        text += HexDigit(m_facts.simVersion);
        return;
    }
    text += m_facts.bonding;
    if (model == "6445") {
        text += '0';
        AppendWord(text, m_facts.pdVersion);
        AppendWord(text, m_facts.devVersion);
    }
}

std::string HubStringModel::VendorText() const {
    // Fifteen characters, with '1' at 0 and '0' elsewhere; positions 1, 5, 7-9, 11 and 13 are
    // never changed.
    std::string text = "100000000000000";
    text[2] = Flag(m_facts.firmwareUpdateIo);
    text[3] = Flag(m_facts.mstarScaler);
    text[4] = Flag(m_facts.realtekScaler);
    text[6] = Flag(m_facts.tiPd);
    text[10] = m_facts.bankLayout;
    text[12] = Flag(m_facts.kvPd);
    text[14] = Flag(m_facts.mcu);
    return text + m_facts.vendorTail;
}

}  // namespace sim
