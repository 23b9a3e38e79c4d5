#pragma once
// One update item: which component of the dock is programmed, how, from which image file, and
// what the programmer reports back. The item owns its image: it can be moved to a new owner, never
// copied into a second one.
#include <cstdint>
#include <span>
#include <string>

#include "programmers/ImageBuffer.h"
#include "usb/ComponentType.h"

namespace kvi {

// Image alterations the hub image parser applies before writing (IspItem::AlterFlags).
enum : uint32_t {
    kAlterContainerId = 0x01,     // a new container ID
    kAlterSerialAndTime = 0x02,   // the board's chip identification and the date
    kAlterOptionByMode = 0x04,    // the option byte from the item's mode
    kAlterChecksum = 0x08,        // the checksum
    kAlterOptionRecovery = 0x10,  // the option byte from the recovery setting
    kAlterDefault = 0x80000000u,  // stands for kAlterDefaultSet
    // No alteration: marks an item that has not had its second pass (the device agent clears the
    // flags for the second pass after 0x70002005), so that flags 0 never stand for a first pass.
    kAlterFirstPass = 0x40000000u,
    kAlterDefaultSet = kAlterContainerId | kAlterSerialAndTime | kAlterChecksum | kAlterOptionRecovery,
};

struct IspItem {
    IspItem() = default;
    ~IspItem() = default;
    IspItem(const IspItem&) = delete;
    IspItem& operator=(const IspItem&) = delete;
    // The new owner takes the image and the texts; the source is left as a default item.
    IspItem(IspItem&& other) noexcept;
    IspItem& operator=(IspItem&& other) noexcept;

    // Every field to its default (type None, alteration flags kAlterDefault), the image released.
    void ResetToDefaults();
    // Every field to zero (type Hub, mode 0, no alterations, empty texts, no image): the state in
    // which the dialog re-initialises its items before it fills them.
    void ResetToZero();

    // The alteration flags in force: kAlterDefault stands for kAlterDefaultSet.
    uint32_t EffectiveAlterFlags() const;

    bool HasImage() const { return !Image.Empty(); }
    // Bytes allocated for the image (never less than Length while an image is loaded).
    uint32_t Capacity() const { return static_cast<uint32_t>(Image.Size()); }
    // The loaded file's bytes: the first Length bytes of the image buffer (fewer when the buffer is
    // shorter).
    std::span<uint8_t> FileBytes();
    std::span<const uint8_t> FileBytes() const;

    ComponentType Type = ComponentType::None;
    int32_t Mode = 0;
    uint32_t AlterFlags = kAlterDefault;
    std::wstring FwPath;       // full path of the image file; an item without one is skipped
    ImageBuffer Image;         // the loaded image, 0xFF beyond the file
    uint32_t Length = 0;       // bytes of the image file
    int32_t PdIndex = 0;       // which Power Delivery port of the dock (0 or 1)
    // After a version read of the hub maker's Power Delivery controllers through the hub: bit n set
    // when port n reported a firmware version (0: not read so).
    uint8_t PdPortsReported = 0;
    uint8_t ResetOption = 0;   // 0 a plain Power Delivery reset; other values check the bank first
    uint32_t Version = 0;      // the image's or the running firmware's version, as last reported
    std::string SerialNumber;  // when not empty, the serial number stamped into a hub image

private:
    void TakeFrom(IspItem& other);
};

}  // namespace kvi
