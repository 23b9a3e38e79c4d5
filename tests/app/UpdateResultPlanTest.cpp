// What the user gets for each result of an update.
#include <gtest/gtest.h>

#include <string>

#include "app/UpdateResultPlan.h"

namespace {

using app::UpdateResultPlan;
using Rescan = UpdateResultPlan::Rescan;

// One row per result code and flag pair passed to UpdateResultPlan::For, with every plan field
// expected back. The first field only labels the trace.
struct Case {
    const char* name;
    uint32_t code;
    bool autoUninstall;
    bool pdOnly;
    bool success;
    int status;
    bool successBoxNow;
    bool detachFirst;
    std::string redWarning;
    Rescan rescan;
    bool errorBox;
};

TEST(UpdateResultPlan, EachResultGetsItsMessages) {
    const std::string adapter = "Please remove the type-C power adapter, then restart the ISP tool!!";
    // Rows vary one input at a time. For example, 0xE00000F2 with autoUninstall rescans AllTypes
    // with no detach warning. Without autoUninstall the detach warning comes first. With pdOnly
    // the rescan narrows to BillboardOrWinUsb.
    const Case cases[] = {
        {"done, post-run steps follow", 0, true, false, true, 27, false, false, "", Rescan::None, false},
        {"reset due, post-run steps follow", 0x70002000, true, false, true, 27, false, false, "", Rescan::None, false},
        {"shared flash written", 0x70002002, true, false, true, 27, false, false, "", Rescan::None, false},
        {"chip restarted", 0x70002004, true, false, true, 27, false, false, "", Rescan::None, false},
        {"done without post-run steps", 0, false, false, true, -1, true, false, "", Rescan::None, false},
        {"second pass reaching the dialog", 0x70002005, true, false, false, 28, false, false, "", Rescan::None, true},
        {"no settings file", 0xE0000003, true, false, false, 54, false, false, "", Rescan::None, false},
        {"hub write", 0xE00000F0, true, false, false, 28, false, false, "", Rescan::None, false},
        {"MStar update", 0xE00000F6, false, false, false, 28, false, false, "", Rescan::None, false},
        {"PD firmware", 0xE00000F2, true, false, false, 28, false, false, "", Rescan::AllTypes, false},
        {"PD firmware, no post-run", 0xE00000F2, false, false, false, 28, false, true, "", Rescan::AllTypes, false},
        {"PD firmware, PD only", 0xE00000F2, false, true, false, 28, false, true, "", Rescan::BillboardOrWinUsb, false},
        {"not switched to sink", 0x70002003, true, false, false, 28, false, false, "", Rescan::AllTypes, false},
        {"not switched to sink, PD only", 0x70002003, false, true, false, 28, false, true, "",
         Rescan::BillboardOrWinUsb, false},
        {"adapter attached", 0xE0002406, true, false, false, 28, false, false, adapter, Rescan::Billboard, false},
        {"device gone", 0xE0000101, true, false, false, 28, false, false, "", Rescan::None, true},
        {"image too short", 0xE0000204, false, false, false, 28, false, false, "", Rescan::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw codes are cast to kvi::Result, so the test also covers values that no named constant
        // need stand for.
        const UpdateResultPlan plan =
            UpdateResultPlan::For(static_cast<kvi::Result>(c.code), c.autoUninstall, c.pdOnly);
        EXPECT_EQ(plan.success, c.success);
        EXPECT_EQ(plan.status, c.status);
        EXPECT_EQ(plan.successBoxNow, c.successBoxNow);
        EXPECT_EQ(plan.detachWarningFirst, c.detachFirst);
        // A null redWarning is compared as an empty string, so a row with "" expects no red
        // warning at all.
        EXPECT_EQ(plan.redWarning ? std::string(plan.redWarning) : std::string(), c.redWarning);
        EXPECT_EQ(plan.rescan, c.rescan);
        EXPECT_EQ(plan.errorBox, c.errorBox);
    }
}

}  // namespace
