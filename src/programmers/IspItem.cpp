/*
 * Moves hand an item's image and texts to a new owner and leave the source a default item;
 * ResetToDefaults builds on ResetToZero, changing only type and flags.
 */
#include "programmers/IspItem.h"

#include <algorithm>
#include <utility>

namespace kvi {

IspItem::IspItem(IspItem&& other) noexcept { TakeFrom(other); }

IspItem& IspItem::operator=(IspItem&& other) noexcept {
    if (this != &other) TakeFrom(other);
    return *this;
}

void IspItem::TakeFrom(IspItem& other) {
    Type = other.Type;
    Mode = other.Mode;
    AlterFlags = other.AlterFlags;
    FwPath = std::move(other.FwPath);
    Image = std::move(other.Image);
    Length = other.Length;
    PdIndex = other.PdIndex;
    PdPortsReported = other.PdPortsReported;
    ResetOption = other.ResetOption;
    Version = other.Version;
    SerialNumber = std::move(other.SerialNumber);
    // The source ends with type None and kAlterDefault, not zeroed fields.
    other.ResetToDefaults();
}

void IspItem::ResetToDefaults() {
    ResetToZero();
    Type = ComponentType::None;
    AlterFlags = kAlterDefault;
}

void IspItem::ResetToZero() {
    Type = ComponentType::Hub;
    Mode = 0;
    AlterFlags = 0;
    FwPath.clear();
    Image.Release();
    Length = 0;
    PdIndex = 0;
    PdPortsReported = 0;
    ResetOption = 0;
    Version = 0;
    SerialNumber.clear();
}

uint32_t IspItem::EffectiveAlterFlags() const {
    // E.g. 0x80000000 gives 0x1B (container ID, serial and time, checksum, recovery option); flags
    // 0 stay 0, no alteration.
    return AlterFlags == kAlterDefault ? uint32_t{kAlterDefaultSet} : AlterFlags;
}

// Capped by the buffer's size, so a Length above the allocation never spans past it.
std::span<uint8_t> IspItem::FileBytes() { return Image.Bytes().first(std::min<size_t>(Length, Image.Size())); }

std::span<const uint8_t> IspItem::FileBytes() const {
    return Image.Bytes().first(std::min<size_t>(Length, Image.Size()));
}

}  // namespace kvi
