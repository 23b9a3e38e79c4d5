/*
 * Holds constant C strings that engine files share, and declares the two helpers that put a number
 * after one of them. Each numbered text begins with its three-digit code. The address texts end
 * with a trailing space, so a number appended by WithHex follows directly.
 */
#pragma once
// The engine's numbered last-error texts and the other texts that several of its files store.

#include <string>

namespace engine_error {

constexpr const char* k301DetectHubFailed = "301 Error:Detect hub failed!";
constexpr const char* k304GetHubNumber = "304 Error:Get hub number ERROR!";
constexpr const char* k405ReadXrom = "405 Error:Read XROM Fail!";
constexpr const char* k406DataBufferNull = "406 Error:Data buffer is null!";
constexpr const char* k414TooManyFlashTypes = "414 Error:Too many flash type!";
constexpr const char* k415WriteFlashStatus = "415 Error:Write flash status ERROR!";
constexpr const char* k417ContainerId = "417 Error:Generate Container ID failed!";
constexpr const char* k418EraseFlash = "418 Error:Erase FLASH failed!";
constexpr const char* k419EraseByBlock = "419 Error:Erase FLASH by Block failed!";
constexpr const char* k420EraseBySector = "420 Error:Erase FLASH by Sector failed!";
// Followed by the request's wIndex as "0x%x".
constexpr const char* k421WriteData = "421 Error:Write data failed! address ";
// Like k421WriteData, this ends in "address " with a trailing space, so the appended number
// follows it directly.
constexpr const char* k422ReadData = "422 Error:Read data failed! address ";
constexpr const char* k423Compare = "423 Error:Data comparison ERROR! address ";
constexpr const char* k425HubInfo = "425 Error:Get hub info ERROR! unknown chip type.";
// Codes 442 to 448 have no "Error:" after the number, unlike the lower codes.
constexpr const char* k442NotErased = "442 XROM data is not been erased.";
constexpr const char* k443ReadRdsr = "443 Read RDSR ERROR.";
constexpr const char* k444Unprotect = "444 Un-protect flash ERROR.";
constexpr const char* k445EnterIsp = "445 Enter ISP mode ERROR.";
constexpr const char* k446FlashType = "446 Mismatched FLASH type.";
constexpr const char* k447EraseTimeout = "447 Erase Dleay Time Out.";
constexpr const char* k448AllocateMemory = "448 Allocate memory ERROR.";

// The firmware writes' refusals, before anything is erased.
constexpr const char* kWriteRefusedBank = "Write refused: the bank cannot hold the image, or the hub cannot address it.";
// Unlike the numbered texts above, the two refusal texts carry no code.
constexpr const char* kWriteRefusedMaskCode0600 = "Write refused: a hub of mask code 0600 cannot read its flash back.";

// The texts from here on carry no number. kNoIniFile is a notice that default settings are in use,
// not a failure text.
constexpr const char* kDriverHandleInvalid = "driver handle is invalid!";
constexpr const char* kDriverBlockNull = "driver memory block is null!";
constexpr const char* kGetDeviceNumber = "Get device number ERROR!";
constexpr const char* kOpenDeviceUnknownChip = "Open Device ERROR! unknown chip type.";
constexpr const char* kSetIndexUnknownChip = "Set index ERROR! unknown chip type.";
constexpr const char* kIspMode = "ISP mode ERROR!";
constexpr const char* kHubIndex = "Hub index ERROR!";
constexpr const char* kNoIniFile = "Ini file doesn't exist, using default setting";

// A text followed by a number: "421 Error:Write data failed! address 0x1f00", "... ERROR! 31".
std::string WithHex(const char* text, unsigned value);
// Takes a long long, so a negative value is written with its minus sign.
std::string WithDecimal(const char* text, long long value);

}  // namespace engine_error
