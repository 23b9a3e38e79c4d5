/*
 * Turns an update result and two run modes into a plan of what to show: success, with or without
 * the post-run steps, or a failure's status line, boxes, warnings and rescan.
 */
#include "app/UpdateResultPlan.h"

namespace app {
namespace {

// Message numbers in the shared tables.
constexpr int kStatusComplete = 27;
constexpr int kStatusError = 28;
constexpr int kStatusNoSettingsFile = 54;

}  // namespace

bool UpdateResultPlan::Succeeded(kvi::Result r) {
    return r == kvi::kOk || r == kvi::kDoneResetDue || r == kvi::kDoneSharedFlashPd || r == kvi::kDoneChipRestarted;
}

UpdateResultPlan UpdateResultPlan::For(kvi::Result result, bool autoUninstall, bool pdOnly) {
    UpdateResultPlan plan;
    if (Succeeded(result)) {
        plan.success = true;
        // With auto-uninstall the status line shows completion and the box waits; otherwise there
        // is no status line and the box comes at once.
        plan.status = autoUninstall ? kStatusComplete : -1;
        plan.successBoxNow = !autoUninstall;
        return plan;
    }
    // Every failure shows message 28 unless a case below replaces it.
    plan.status = kStatusError;
    switch (result) {
        case kvi::kFileOpenFailed:
            plan.status = kStatusNoSettingsFile;
            break;
        case kvi::kHubWriteFailed:
        case kvi::kMStarUpdateFailed:
            break;
        case kvi::kPdFirmwareFailed:
        case kvi::kStoppedPdNotSink:
            plan.detachWarningFirst = !autoUninstall;
            plan.rescan = pdOnly ? Rescan::BillboardOrWinUsb : Rescan::AllTypes;
            break;
        case kvi::kPdAdapterAttached:
            plan.redWarning = "Please remove the type-C power adapter, then restart the ISP tool!!";
            plan.rescan = Rescan::Billboard;
            break;
        default:
            plan.errorBox = true;
            break;
    }
    return plan;
}

}  // namespace app
