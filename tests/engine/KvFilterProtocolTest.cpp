// The driver's record layout and the engine's error texts, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "engine/EngineErrors.h"
#include "engine/KvFilterProtocol.h"

namespace {

// The 15 bytes decode in order as a 32-bit field (04 03 02 01 gives 0x01020304), then five 16-bit
// words (02 00 gives 2, A8 F1 gives 0xF1A8, and so on), then one last byte, 0x7E, with every
// multi-byte field stored lowest byte first.
TEST(KvFilterProtocolTest, DeviceRecordsAreFifteenLittleEndianBytes) {
    const uint8_t bytes[15] = {0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0xA8, 0xF1, 0x25, 0x06, 0x01, 0x06, 0x10, 0x03, 0x7E};
    const kvflt::KV_USB_DEVICE device = kvflt::ReadDeviceRecord(bytes);
    EXPECT_EQ(device, (kvflt::KV_USB_DEVICE{0x01020304, 2, 0xF1A8, 0x0625, 0x0601, 0x0310, 0x7E}));
    uint8_t written[15] = {};
    // Writing the decoded record back must give the same 15 bytes, so a record survives a read
    // followed by a write unchanged.
    kvflt::WriteDeviceRecord(written, device);
    EXPECT_EQ(0, memcmp(written, bytes, sizeof bytes));
}

TEST(KvFilterProtocolTest, NumberedErrorTexts) {
    using namespace engine_error;
    // Each pair holds an engine constant and the exact text it must carry, including spaces, case
    // and final punctuation.
    const std::pair<const char*, const char*> texts[] = {
        {k301DetectHubFailed, "301 Error:Detect hub failed!"},
        {k304GetHubNumber, "304 Error:Get hub number ERROR!"},
        {k405ReadXrom, "405 Error:Read XROM Fail!"},
        {k406DataBufferNull, "406 Error:Data buffer is null!"},
        {k414TooManyFlashTypes, "414 Error:Too many flash type!"},
        {k415WriteFlashStatus, "415 Error:Write flash status ERROR!"},
        {k417ContainerId, "417 Error:Generate Container ID failed!"},
        {k418EraseFlash, "418 Error:Erase FLASH failed!"},
        {k419EraseByBlock, "419 Error:Erase FLASH by Block failed!"},
        {k420EraseBySector, "420 Error:Erase FLASH by Sector failed!"},
        {k425HubInfo, "425 Error:Get hub info ERROR! unknown chip type."},
        {k442NotErased, "442 XROM data is not been erased."},
        {k443ReadRdsr, "443 Read RDSR ERROR."},
        {k444Unprotect, "444 Un-protect flash ERROR."},
        {k445EnterIsp, "445 Enter ISP mode ERROR."},
        {k446FlashType, "446 Mismatched FLASH type."},
        {k447EraseTimeout, "447 Erase Dleay Time Out."},
        {k448AllocateMemory, "448 Allocate memory ERROR."},
    };
    // EXPECT_STREQ compares the characters of the two texts, not their addresses.
    for (const auto& [text, expected] : texts) EXPECT_STREQ(text, expected);
    // The address texts end with the request's wIndex.
    EXPECT_EQ(WithHex(k421WriteData, 0x1F00), "421 Error:Write data failed! address 0x1f00");
    EXPECT_EQ(WithHex(k422ReadData, 0x01D0), "422 Error:Read data failed! address 0x1d0");
    EXPECT_EQ(WithHex(k423Compare, 0), "423 Error:Data comparison ERROR! address 0x0");
}

}  // namespace
