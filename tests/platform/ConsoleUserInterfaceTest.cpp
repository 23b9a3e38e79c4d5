// The Linux build's stand-in for message boxes: the question is printed and answered safely.
#include <gtest/gtest.h>

#include "platform/Host.h"
#include "platform/UserInterface.h"
#include "platform/linux/ConsoleUserInterface.h"

namespace {

// The Yes/No box is printed as the title in brackets followed by the text, and the answer is No.
TEST(ConsoleUserInterfaceTest, AYesNoQuestionIsPrintedAndAnsweredNo) {
    platform::ConsoleUserInterface ui;
    testing::internal::CaptureStdout();
    const int answer = ui.ShowMessageBox("Are you sure?", "Warning", platform::kMbYesNo | platform::kMbIconWarning);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, platform::kIdNo);
    EXPECT_NE(printed.find("[Warning] Are you sure?"), std::string::npos);
}

// A plain OK box returns kIdOk. The captured output is read only so the capture ends before the
// next test.
TEST(ConsoleUserInterfaceTest, AMessageIsAcknowledged) {
    platform::ConsoleUserInterface ui;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ui.ShowMessageBox("Done.", "", platform::kMbOk), platform::kIdOk);
    testing::internal::GetCapturedStdout();
}

// SystemHost must always provide a user interface, because callers use ui without checking it.
TEST(ConsoleUserInterfaceTest, TheSystemHostHasAUserInterface) { EXPECT_NE(platform::SystemHost().ui, nullptr); }

}  // namespace
