#pragma once
// One hub's tool string: the hub maker's vendor string descriptors as the engine keeps them
// (static string 0x81/0x84, dynamic string 0x82/0x85, firmware string 0x83, vendor string 0x86).
// Image descriptions use the same record.
#include <cstdint>

// The static string after its version character.
struct KvStaticStr {
    char MaskID[8] = {};        // the chip's 4-digit code and 3 more characters (characters 1-7)
    char MaskType[7] = {};      // model and bonding (characters 8-13)
    char RunningHubID[8] = {};  // part code of the running chip (characters 14-20)
    char Field5[7] = {};        // characters 21-26
    char Field6[5] = {};        // characters 27-30
};

struct KvToolString {
    static constexpr int kDynamicSize = 32;
    static constexpr int kBonding1Offset = 9;

    char InstanceID[260] = {};
    char DevicePath[260] = {};
    char Version = 0;  // static character 0 ('1', '2', '3', ...)
    KvStaticStr StaticStr;
    uint8_t DynamicStr[kDynamicSize] = {};  // character 0 'M' in mask-ROM code; character 9 Bonding1
    char FirmwareStr[31] = {};
    uint8_t VendorStr[14] = {};

    char Bonding1() const { return static_cast<char>(DynamicStr[kBonding1Offset]); }
};
