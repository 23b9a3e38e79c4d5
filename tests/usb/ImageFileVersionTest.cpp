/*
 * Writes scratch images and checks that the version is the little-endian word at bytes 270 and
 * 271, so 0x34 then 0x12 gives 0x1234, while a 271-byte file or a missing one gives 0.
 */
#include "usb/ImageFileVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScratchFolder.h"

namespace {

TEST(ImageFileVersionTest, ReadsTheVersionWordAtByte270) {
    testing_support::ScratchFolder folder;
    std::string image(300, '\0');
    image[270] = '\x34';
    image[271] = '\x12';
    folder.Write("hub.bin", image);
    folder.Write("short.bin", std::string(271, '\x55'));
    EXPECT_EQ(kvi::ReadImageFileVersion(folder.Path("hub.bin")), 0x1234);
    EXPECT_EQ(kvi::ReadImageFileVersion(folder.Path("short.bin")), 0);
    EXPECT_EQ(kvi::ReadImageFileVersion(folder.Path("missing.bin")), 0);
}

}  // namespace
