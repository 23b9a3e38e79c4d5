#pragma once
// Result codes of the newer code: a signed 32-bit value, 0 success, the top bit set for a failure
// (except the stop signal kStopMaskRomSwitched, which callers compare by value before any sign
// test), 0x7000xxxx success with information.
#include <cstdint>

namespace kvi {

using Result = int;

constexpr Result Code(uint32_t value) { return static_cast<Result>(value); }

// Success and information.
constexpr Result kOk = 0;
constexpr Result kFilterDriverInstalled = Code(0x70000300);
constexpr Result kDoneResetDue = Code(0x70002000);
constexpr Result kDoneSharedFlashPd = Code(0x70002002);
constexpr Result kStoppedPdNotSink = Code(0x70002003);
constexpr Result kDoneChipRestarted = Code(0x70002004);
constexpr Result kDoneWaitScalerMcu = Code(0x70002005);
constexpr Result kStopMaskRomSwitched = Code(0x90000200);

// General failures.
constexpr Result kFail = Code(0xE0000000);
constexpr Result kNotSupported = Code(0xE0000001);
constexpr Result kFlashTableEmpty = Code(0xE0000002);
constexpr Result kFileOpenFailed = Code(0xE0000003);
constexpr Result kReadFailed = Code(0xE0000004);
constexpr Result kSeekFailed = Code(0xE0000006);
constexpr Result kCloseFailed = Code(0xE0000007);
constexpr Result kPipeCreateFailed = Code(0xE0000008);
constexpr Result kPipeCloseFailed = Code(0xE000000B);
constexpr Result kProcessCreateFailed = Code(0xE000000C);
constexpr Result kProcessWaitFailed = Code(0xE000000E);
constexpr Result kShellLaunchFailed = Code(0xE0000010);
constexpr Result kTimeout = Code(0xE0000011);
constexpr Result kPdDeviceNotBack = Code(0xE0000012);
constexpr Result kHubWriteFailed = Code(0xE00000F0);
constexpr Result kPdFirmwareFailed = Code(0xE00000F2);
constexpr Result kMStarUpdateFailed = Code(0xE00000F6);

// Device and filter-driver access.
constexpr Result kNoDevice = Code(0xE0000100);
constexpr Result kDeviceNotInList = Code(0xE0000101);
constexpr Result kDriverOpenFailed = Code(0xE0000102);
constexpr Result kDriverEnumFailed = Code(0xE0000103);
constexpr Result kHubIndexOutOfRange = Code(0xE0000107);

// Firmware image and IC bonding.
constexpr Result kNoImage = Code(0xE0000200);
constexpr Result kImageHubMismatch = Code(0xE0000202);
constexpr Result kImageTooShort = Code(0xE0000204);
constexpr Result kImageInvalid = Code(0xE0000205);
constexpr Result kBondingIncompatible = Code(0xE0000206);
constexpr Result kBondingRefused = Code(0xE0000207);
constexpr Result kPackageMismatch = Code(0xE0000208);

// Driver packages.
constexpr Result kDriverFilesMissing = Code(0xE0000300);
constexpr Result kFilterDriverNotInstalled = Code(0xE0000301);

// USB power settings.
constexpr Result kPowerNoHub = Code(0xE0001000);
constexpr Result kPowerNoMethod = Code(0xE0001002);
constexpr Result kPowerPlanFormat1 = Code(0xE0001003);
constexpr Result kPowerPlanFormat2 = Code(0xE0001004);
// The power-configuration tool could not be found or ended with a failure.
constexpr Result kPowerCommandFailed = Code(0xE0001005);
constexpr Result kPowerHubWriteFailed = Code(0xE0001007);

// Flash programming steps.
constexpr Result kRegionMissing = Code(0xE0002001);
constexpr Result kEnterIspFailed = Code(0xE0002002);
constexpr Result kLeaveIspFailed = Code(0xE0002003);
constexpr Result kUsbRequestFailed = Code(0xE0002004);
constexpr Result kMcuReplyWrong = Code(0xE0002006);
constexpr Result kNotApplicationMode = Code(0xE0002007);
constexpr Result kImageCheckByteWrong = Code(0xE0002007);  // the hub image's header check byte
constexpr Result kFlashReadFailed = Code(0xE0002008);
constexpr Result kEraseFailed = Code(0xE0002009);
constexpr Result kDataMismatch = Code(0xE000200A);
constexpr Result kWriteFailed = Code(0xE000200B);
constexpr Result kVerifyFailed = Code(0xE000200C);
constexpr Result kImageTooLarge = Code(0xE000200D);
constexpr Result kProgrammerCreateFailed = Code(0xE000200E);
constexpr Result kAddressBeyondFlash = Code(0xE0002010);
// The update would write over another component's image in the hub's flash.
constexpr Result kOtherImageInPlace = Code(0xE0002011);
// The item's mode is not one that the hub's update takes with these settings.
constexpr Result kModeNotTaken = Code(0xE0002012);
// Two items of one run would write the same image (one chip, or one component's place in the
// hub's flash).
constexpr Result kSameImageTwice = Code(0xE0002013);

// Controllers behind the hub, block check, Power Delivery.
constexpr Result kNoController = Code(0xE0002101);
constexpr Result kScalerBadArgument = Code(0xE0002102);
constexpr Result kScalerStatusTimeout = Code(0xE0002104);
constexpr Result kScalerCrcMismatch = Code(0xE0002105);
constexpr Result kHubBlockCheckFailed = Code(0xE0002202);
constexpr Result kPdOpenFailed = Code(0xE0002401);
constexpr Result kPdNotSink = Code(0xE0002403);
constexpr Result kPdNoIspMode = Code(0xE0002404);
constexpr Result kPdIspPollLimit = Code(0xE0002405);
constexpr Result kPdAdapterAttached = Code(0xE0002406);
constexpr Result kPdRunningBlockUnreadable = Code(0xE0002407);
constexpr Result kPdBridgeStatusUnreadable = Code(0xE0002408);
constexpr Result kPdRecoveryUnsupported = Code(0xE0002409);
constexpr Result kPdBankSignatureBad = Code(0xE000240A);

// Failed platform calls.
constexpr Result kSetupClassDevsFailed = Code(0xE0010000);
constexpr Result kSetupInstallParamsFailed = Code(0xE0010003);
constexpr Result kSetupChangeStateFailed = Code(0xE0010004);
constexpr Result kShellExecuteFailed = Code(0xE0010100);
constexpr Result kShellInstanceFailed = Code(0xE0010101);
constexpr Result kLaunchWaitFailed = Code(0xE0010104);
constexpr Result kCompanionNotStarted = Code(0xE0010107);

// A failure: the top bit set, except the stop signal, which is tested by value.
constexpr bool Failed(Result r) { return r < 0 && r != kStopMaskRomSwitched; }
constexpr bool Succeeded(Result r) { return r >= 0; }

}  // namespace kvi
