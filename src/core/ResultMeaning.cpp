/*
 * Maps each result code to a sentence a user can act on, by a front-to-back search of one constant
 * table of code and text pairs, and formats a code as eight upper-case hex digits followed by that
 * sentence. ResultWithMeaning builds on ResultMeaning. ResultMeaning falls back to one fixed
 * sentence for any value the table lacks, so neither function fails or returns null.
 */
#include "core/ResultMeaning.h"

#include <cstdio>

namespace kvi {
namespace {

// One table entry. The text is a string literal with static storage, so a caller may keep the
// returned pointer for as long as it likes.
struct Meaning {
    Result code;
    const char* text;
};

constexpr Meaning kMeanings[] = {
    {kOk, "success"},
    {kFilterDriverInstalled, "the class filter driver is installed"},
    {kDoneResetDue, "component written; the updated components are reset when the caller asked for it"},
    {kDoneSharedFlashPd, "component written: a Power Delivery image in the flash that the hub shares"},
    {kStoppedPdNotSink,
     "update stopped: the Power Delivery controller was not switched to sink (a power adapter is attached, "
     "or the switch failed)"},
    {kDoneChipRestarted, "component written and the programmer has already restarted its chip"},
    {kDoneWaitScalerMcu, "component written; the scaler's microcontroller must restart before the second pass"},
    {kStopMaskRomSwitched, "scan ended: a dock at the firmware filter's version was switched to its mask-ROM code"},
    {kFail, "failure without a code of its own (an invalid argument, no current device, a step that failed)"},
    {kNotSupported, "not supported by this programmer or interface"},
    {kFlashTableEmpty, "the flash-part table holds no part"},
    {kFileOpenFailed, "a file (firmware image, settings file) cannot be found or opened"},
    {kReadFailed, "reading failed (an image file, a child process's output, a file without version information)"},
    {kSeekFailed, "seeking in an image file failed"},
    {kCloseFailed, "closing an image file failed"},
    {kPipeCreateFailed, "creating the output pipe for a child process failed"},
    {kPipeCloseFailed, "closing the pipe's write end failed"},
    {kProcessCreateFailed, "creating the child process failed"},
    {kProcessWaitFailed, "waiting for a child process failed or ran out of time"},
    {kShellLaunchFailed, "launching a program through the shell failed"},
    {kTimeout, "time-out: a launched program did not end in time, or the hub's flash status stayed busy"},
    {kPdDeviceNotBack,
     "the Power Delivery/Billboard device did not come back as expected after its reset, or its flash bank could "
     "not be read"},
    {kHubWriteFailed, "the hub firmware write through the older engine's flows failed"},
    {kPdFirmwareFailed, "a Power Delivery firmware operation failed as a whole"},
    {kMStarUpdateFailed, "the MStar scaler update failed"},
    {kNoDevice, "the scan found no device (none enumerated, or none left after the dock filters)"},
    {kDeviceNotInList, "the device is not, or no longer, in the filter driver's list"},
    {kDriverOpenFailed, "the filter driver cannot be opened"},
    {kDriverEnumFailed, "enumeration through the filter driver failed"},
    {kHubIndexOutOfRange, "the selected hub index exceeds the driver's device list"},
    {kNoImage, "no image: no item, no file path, or no image kind for the component"},
    {kImageHubMismatch, "the image does not match the hub"},
    {kImageTooShort, "the image is cut short: it ends before a field it must hold or the size its header declares"},
    {kImageInvalid, "the image is not valid for the component"},
    {kBondingIncompatible,
     "the image is for another chip series, or the image and the board belong to incompatible IC bondings"},
    {kBondingRefused, "the bonding matrix does not allow this board with this image"},
    {kPackageMismatch, "the image's package variant differs from the board's"},
    {kDriverFilesMissing, "files of a driver package are missing"},
    {kFilterDriverNotInstalled, "the class filter driver is not installed"},
    {kPowerNoHub, "no hub is given to change"},
    {kPowerNoMethod, "the power manager has no method for this Windows version"},
    {kPowerPlanFormat1, "the power-plan query output has an unexpected format"},
    {kPowerPlanFormat2, "the power-plan query output has an unexpected format"},
    {kPowerCommandFailed, "the power-configuration tool could not be run or failed"},
    {kPowerHubWriteFailed, "writing a hub's selective-suspend setting failed"},
    {kRegionMissing, "the flash region or image kind does not exist on this hub"},
    {kEnterIspFailed, "entering ISP mode failed, or setting the flash write address failed"},
    {kLeaveIspFailed, "leaving ISP mode or restarting the controller failed"},
    {kUsbRequestFailed, "a USB request to the hub could not be sent"},
    {kMcuReplyWrong, "the microcontroller's reply is wrong"},
    {kNotApplicationMode,
     "the controller is not in application mode, or the hub image's header check byte is wrong"},
    {kFlashReadFailed, "reading failed, or no part of the flash-part table matches the flash"},
    {kEraseFailed, "erasing failed"},
    {kDataMismatch, "data read back differ from the data written"},
    {kWriteFailed, "writing failed"},
    {kVerifyFailed, "verification failed"},
    {kImageTooLarge, "the image is larger than its flash region, or the controller offers no region to write"},
    {kProgrammerCreateFailed, "the flash programmer could not be created"},
    {kAddressBeyondFlash, "the address range lies beyond the flash size"},
    {kOtherImageInPlace, "the update would write over another component's image in the hub's flash"},
    {kModeNotTaken, "the item's mode is not one that this hub's update takes with these settings"},
    {kSameImageTwice, "two items of the run would write the same image"},
    {kNoController, "no controller: no programmer for the component, or the chip behind the hub does not answer"},
    {kScalerBadArgument, "invalid argument to a Realtek scaler flash step"},
    {kScalerStatusTimeout, "the Realtek scaler's status register did not reach the expected value in time"},
    {kScalerCrcMismatch, "the Realtek scaler's hardware CRC differs from the image's"},
    {kHubBlockCheckFailed, "the hub's block check after writing failed"},
    {kPdOpenFailed, "the Power Delivery/Billboard function could not be opened over WinUSB"},
    {kPdNotSink, "the Power Delivery controller was not switched to sink"},
    {kPdNoIspMode, "the Power Delivery controller did not enter its ISP mode"},
    {kPdIspPollLimit, "the Power Delivery controller did not report ISP mode within the poll limit"},
    {kPdAdapterAttached, "a power adapter is attached, or the adapter readings could not be taken"},
    {kPdRunningBlockUnreadable, "the Power Delivery controller's running block could not be read"},
    {kPdBridgeStatusUnreadable, "the Power Delivery bridge status could not be read"},
    {kPdRecoveryUnsupported, "Power Delivery recovery over I2C is not supported by the hub's firmware version"},
    {kPdBankSignatureBad, "a Power Delivery flash bank failed its signature check after a reset"},
    {kSetupClassDevsFailed, "SetupDiGetClassDevs failed"},
    {kSetupInstallParamsFailed, "SetupDiSetClassInstallParams failed"},
    {kSetupChangeStateFailed, "SetupDiChangeState failed"},
    {kShellExecuteFailed, "ShellExecuteEx failed"},
    {kShellInstanceFailed, "ShellExecuteEx returned an instance value of 32 or less"},
    {kLaunchWaitFailed, "waiting for a launched program failed, or the driver-install tool failed"},
    {kCompanionNotStarted, "the companion application was not started again"},
};

}  // namespace

// Walks the whole table on each call. The table needs no order, so a new entry can go anywhere,
// but among entries with the same value only the first is ever returned.
const char* ResultMeaning(Result result) {
    for (const Meaning& m : kMeanings) {
        if (m.code == result) return m.text;
    }
    // Returned for any value without an entry, including values built with Code() that have no
    // name. Like the table's texts, it is a literal, never null.
    return "a code the code list does not name";
}

// Builds the hex form of the code, then appends the meaning in parentheses. Example:
// kFileOpenFailed is -536870909 as an int; the cast gives 3758096387, printed as 0xE0000003,
// followed by " (a file (firmware image, settings file) cannot be found or opened)".
std::string ResultWithMeaning(Result result) {
    // Sixteen bytes hold "0x", eight hex digits and the terminator with room to spare, because a
    // 32-bit value never needs more than eight hex digits.
    char code[16];
    // The cast matches %X, which takes an unsigned value, so a negative failure code prints as its
    // 32-bit pattern and kOk prints as 0x00000000.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
    return std::string(code) + " (" + ResultMeaning(result) + ")";
}

}  // namespace kvi
