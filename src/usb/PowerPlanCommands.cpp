/*
 * Reads and changes the USB selective-suspend setting by running the system's power-configuration
 * tool, located by ToolPath in the system directory. Capture runs the tool and keeps its printed
 * text for parsing, while Run only checks that a command succeeded. QueryActiveScheme takes the
 * GUID printed after the first ": ". QuerySelectiveSuspend reads the last two eight-digit hex
 * numbers of a setting query. WriteSelectiveSuspend sends the AC set, the DC set and the
 * reactivation in that order, each only after the previous one succeeded. Every scheme argument
 * passes IsGuidText before it is put into a command line.
 */
#include "usb/PowerPlanCommands.h"

#include <cstdio>
#include <vector>

#include "core/Log.h"
#include "core/ProcessRunners.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace kvi {
namespace {

// These subgroup and setting GUIDs follow the scheme, in this order, in both the query and the two
// set-index commands.
constexpr char kUsbSubgroup[] = "2a737441-1930-4402-8d77-b2bebba308a3";
constexpr char kSelectiveSuspendSetting[] = "48e6b7a6-50f5-4782-a5d4-53bb8f07e226";
constexpr std::size_t kGuidTextLength = 36;
// The query of one setting prints its possible values too.
constexpr std::size_t kSettingQueryBytes = 4096;
constexpr uint32_t kSettleMs = 1500;
// The width of the numbers that HexNumbers accepts and HexValue reads: exactly eight hex digits
// after "0x".
constexpr std::size_t kIndexDigits = 8;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Appends a backslash only when the system folder lacks one. A failed or empty folder gives false,
// which both Capture and Run turn into kPowerCommandFailed.
bool ToolPath(std::string& path) {
    std::string folder;
    if (!platform::Os().SystemDirectory(folder) || folder.empty()) return false;
    if (folder.back() != '\\') folder += '\\';
    path = folder + "powercfg.exe";
    return true;
}

// Runs the tool with `arguments` and keeps up to `size` bytes of its output as text.
Result Capture(const std::string& arguments, std::size_t size, std::string& output) {
    std::string tool;
    if (!ToolPath(tool)) return kPowerCommandFailed;
    platform::CaptureRequest request;
    request.application = tool;
    request.commandLine = "\"" + tool + "\" " + arguments;
    request.keepBytes = size;
    std::vector<char> buffer(size);
    int code = 0;
    const Result result = CaptureRun(request, uint64_t{kWaitForeverSeconds} * 1000, buffer.data(), buffer.size(),
                                     kProcessWaitFailed, code);
    if (result != kOk) return result;
    // The text's length is the count CaptureRun reports in `code`, not the buffer's size, so
    // unused buffer bytes never become part of the output.
    output.assign(buffer.data(), static_cast<std::size_t>(code));
    return kOk;
}

Result Run(const std::string& arguments, const char* failureLine) {
    std::string tool;
    int exitCode = 0;
    Result result = ToolPath(tool) ? ShellRunAndWait(tool, arguments, "", kWaitForeverSeconds, &exitCode)
                                   : kPowerCommandFailed;
    // A tool that ran but exited nonzero is a failure too, so callers see one code for both cases.
    if (result == kOk && exitCode != 0) result = kPowerCommandFailed;
    if (result != kOk) Log(kLogError, "%s", failureLine);
    return result;
}

// Builds "verb scheme subgroup setting index". %03u pads the index to at least three digits, so
// index 1 gives "001". The 160-byte buffer holds a 16-character verb, three 36-character GUIDs,
// the spaces and any 32-bit index.
std::string SetIndexArguments(const char* verb, const std::string& scheme, uint32_t index) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %s %s %03u", verb, scheme.c_str(), kUsbSubgroup, kSelectiveSuspendSetting,
                  static_cast<unsigned>(index));
    return text;
}

uint32_t HexValue(const std::string& text, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < kIndexDigits; ++i) {
        const char c = text[at + i];
        // A digit maps directly. A letter is folded to lower case by setting bit 0x20, so 'A' and
        // 'a' both give 10. The caller has already checked that all eight characters are hex.
        const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        value = value << 4 | digit;
    }
    return value;
}

// The values of the "0x" numbers of eight hex digits in `text`, in order.
std::vector<uint32_t> HexNumbers(const std::string& text) {
    std::vector<uint32_t> numbers;
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) {
        const std::size_t digits = at + 2;
        // Fewer than eight characters remain, and every later "0x" lies further on, so the scan
        // can stop here.
        if (digits + kIndexDigits > text.size()) break;
        bool whole = true;
        for (std::size_t i = 0; i < kIndexDigits; ++i) whole = whole && IsHex(text[digits + i]);
        // A ninth hex digit right after the eighth means a longer number, which is passed over
        // rather than cut to eight digits.
        if (!whole || (digits + kIndexDigits < text.size() && IsHex(text[digits + kIndexDigits]))) continue;
        numbers.push_back(HexValue(text, digits));
    }
    return numbers;
}

}  // namespace

bool IsGuidText(const std::string& text) {
    if (text.size() != kGuidTextLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !IsHex(text[i])) return false;
    }
    return true;
}

Result QueryActiveScheme(std::string& scheme) {
    std::string output;
    const Result result = Capture("-GETACTIVESCHEME", kCaptureOutputBytes, output);
    if (result != kOk) return result;
    if (output.empty()) {
        Log(kLogError, "Power plan file format ERROR!\n");
        return kPowerPlanFormat1;
    }
    const std::size_t mark = output.find(": ");
    // At most 36 characters after the first ": " are taken. A missing mark or a shorter tail gives
    // a candidate that fails IsGuidText.
    const std::string candidate = mark == std::string::npos ? std::string() : output.substr(mark + 2, kGuidTextLength);
    if (!IsGuidText(candidate)) {
        Log(kLogError, "Power plan file format ERROR!\n");
        return kPowerPlanFormat2;
    }
    scheme = candidate;
    return kOk;
}

Result QuerySelectiveSuspend(const std::string& scheme, PlanIndexes& out) {
    if (!IsGuidText(scheme)) return kPowerPlanFormat2;
    std::string output;
    const Result result =
        Capture("/Q " + scheme + " " + kUsbSubgroup + " " + kSelectiveSuspendSetting, kSettingQueryBytes, output);
    if (result != kOk) return result;
    const std::vector<uint32_t> numbers = HexNumbers(output);
    if (numbers.size() < 2) {
        Log(kLogError, "Power plan file format ERROR!\n");
        return kPowerPlanFormat2;
    }
    out.ac = numbers[numbers.size() - 2];
    out.dc = numbers.back();
    return kOk;
}

Result WriteSelectiveSuspend(const std::string& scheme, const PlanIndexes& values, bool& touched) {
    touched = false;
    if (!IsGuidText(scheme)) return kPowerPlanFormat2;
    Result result = Run(SetIndexArguments("-SETACVALUEINDEX", scheme, values.ac), "Powercfg SetAcValueIndex ERROR!\n");
    // `touched` turns true as soon as the AC index is written, so a later DC or reactivation
    // failure still reports a changed plan.
    touched = result == kOk;
    if (result == kOk)
        result = Run(SetIndexArguments("-SETDCVALUEINDEX", scheme, values.dc), "Powercfg SetDcValueIndex ERROR!\n");
    if (result == kOk) result = Run("-SETACTIVE " + scheme, "Powercfg SetActive ERROR!\n");
    if (result != kOk) return result;
    platform::Clock().Sleep(kSettleMs);
    return kOk;
}

}  // namespace kvi
