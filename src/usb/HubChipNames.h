#pragma once
// Display names of hub chip series and package variants, and the short texts that name dump
// files.
#include <cstdint>
#include <string>
#include <string_view>

#include "usb/UsbDevInfo.h"

namespace kvi {

// The display name of a series for a device whose decoded hub record is `hub` (null for a device
// without hub strings): "KV6431 series hub (SPI FLASH)", "KV6443-S series hub", the package
// variant of a series 3 hub followed by " hub", ... "Unknown" for a series without a name.
std::string SeriesDisplayName(int32_t series, const KvHubInfo* hub);

// The package variant of a series 3 hub. `model` is the static string from position 8 (its
// character 4 is the revision's first digit); the low seven bits of `bonding` pick the pattern.
// A missing or zero revision character ends the text where it would stand.
std::string GetHubVariantName(std::string_view model, uint8_t bonding);

// The series name for the model in `model` (the static string from position 8): the variant name
// for "6469", "KV6445 series" for "6445". False, with `out` untouched, for any other model.
bool SeriesNameFromModel(std::string_view model, uint8_t bonding, std::string& out);

// "6431", "644x", "6443", "6469", "6807", "6445", "6910" for series 0-6; empty otherwise.
std::string_view SeriesModelText(int32_t series);
// "Hub", "Billboard", "DFU", "SdCr", "SimCr" for access kinds 0-4; empty otherwise.
std::string_view DeviceKindText(uint32_t accessKind);

}  // namespace kvi
