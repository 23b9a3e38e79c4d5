// The main dialog updating the virtual dock from the press of Start Update to the result.
#include "app/DialogDockFixture.h"

namespace dialog_test {
namespace {

class DialogUpdate : public DialogDockTest {};

TEST_F(DialogUpdate, ASeries5HubIsUpdatedFromStartToTheSuccessBoxAndBootsTheNewVersion) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", image));
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_EQ(user.Text(app::kRowCaption0), "USB Hub");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdCancel);
    EXPECT_EQ(Status(), "Firmware update complete.");
    EXPECT_EQ(user.ProgressHistory(app::kRowBar0).back(), 100);
    EXPECT_EQ(VersionAfterReplug(), 0x0200);
}

}  // namespace
}  // namespace dialog_test
