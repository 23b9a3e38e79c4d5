#pragma once
// The hub-tool settings of section "KVHub" as the engine reads them, with the values a fresh
// engine holds before (or without) a settings file.
#include <cstdint>
#include <string>

struct EngineSettings {
    int32_t euserAutoUninstall = 0;          // "EUserAutoUninstall"; not consulted by the engine
    int32_t notCheckKV5826Bonding = 0;       // "NotCheckKV5826Bonding"
    std::string addPidVid;                   // "AddPIDVID"; not consulted
    int32_t bondingOptionAllPackages = 0;    // "BondingOptionAllPackages"
    int32_t disableCheckMaskId = 1;          // "DisableCheckMaskID" (1 without a settings file)
    int32_t isSupportHostBridge = 0;         // "IsSupportHostBridge"
    int32_t isSupportPowerDelivery = 0;      // "IsSupportPowerDelivery"
    int32_t isSupportRecovery = 0;           // "IsSupportRecovery": 0, 1 or 2; not consulted
    int32_t uuuIsp = 0;                      // "UUUIsp": pairing of USB 2 and USB 3 sides
    int32_t supportMultiInOut = 1;           // "SupportmultiINOUT" (1 without a settings file)
    int32_t fwRecovery = 0;                  // "FWRecovery"
    int32_t supportUuHub = 0;                // "SupportUUHub": keep type-2 records
    int32_t debugSwVersion = 0;              // "DebugSWVersion"; not consulted
    int32_t checkShareFlashMode = 0;         // "CheckShareFlashMode"
    int32_t loadBinShowCheckSum = 0;         // "LoadBinShowCheckSum"; not consulted
    int32_t supportKv6910 = 0;               // "SupportKV6910"; not consulted
    int32_t pdRecovery = 0;                  // "PdRecovery"
    int32_t bbRecovery = 0;                  // "BBRecovery"
    int32_t hidRule = 0;                     // "HIDRule": the HID transport
    int32_t isConfirmMultipleHubUpdate = 0;  // "isconfirmmultiplehubupdate"; not consulted
    int32_t ispType = 0;                     // "IspType": 1 ShareMemory, 2 i2c, 3 Billboard
    int32_t pdCount = 0;                     // "PdCount"
    int32_t notAutoReset = 0;                // "NotAutoReset"; not consulted
    int32_t maxRetryTimes = 3;               // "MaxRetryTimes": tries per Billboard transfer
    int32_t retryTimeInterval = 0;           // "RetryTimeInterval"
    int32_t readTimeInterval = 0;            // "ReadTimeInterval"
    int32_t writeTimeInterval = 0;           // "WriteTimeInterval"
    int32_t supportMultiFileMode = 0;        // "SupportMultiFileMode"; not consulted
    int32_t scalerMode = 0;                  // "ScalerMode"; not consulted
    int32_t billBoardMode = 0;               // "BillBoardMode"; not consulted
    int32_t pdMode = 0;                      // "PDMode" read as a flag; not consulted
    int32_t pdModeNumber = 2;                // "PDMode" read as a number; not consulted
    int32_t supportEepXRom = 0;              // "SupportEepXRom"
    int32_t sameGuid = 0;                    // "SameGuid"
    int32_t longSerialNumber = 0;            // "LongSerialNumber"
    int32_t supportU2Only = 0;               // "SupportU2Only": exactly "1"
    int32_t programOptBit12 = 0;             // "ProgramOpt" & 0x1000
    std::string serialNumber;                // "SerialNumber", validated
    int32_t supportHidMode = 0;              // "SupportHidMode"; not consulted
    int32_t uuidCustomer = 0;                // "UuidCustomer"
    int32_t vzt = 0;                         // "VZT"

    bool operator==(const EngineSettings&) const = default;
};
