#pragma once
// The description of one hub image, filled by CISP::GetBinInfo: the chip kind it was built for
// and, in the same record a hub's tool string uses, the static, firmware and vendor strings it
// carries, so that image and board compare field by field.
#include <cstdint>

#include "engine/KvToolString.h"

struct KvBinInfo {
    int32_t chipKind = -1;          // CHIP_ID_UNKNOWN when the image names no known chip
    int32_t stringInfoValid = 0;    // 1 when the image's static string was accepted
    KvToolString StringInfo;        // the dynamic string of an image stays empty
    uint8_t typeByte = 0;           // image byte 285; bit 7 the Type-C variant
    uint8_t BondingOption = 0;      // image byte 280
    int32_t sizeKb = 0;             // image byte 251
};
