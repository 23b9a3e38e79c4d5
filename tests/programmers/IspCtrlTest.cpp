/*
 * Tests the base programmer: each operation of the base reports that it is not supported, the
 * callback record is copied when set, and LoadFile reads a whole file into an image buffer behind
 * a given number of leading zero bytes. The LoadFile tests run on an ImageHost, whose FaultyFiles
 * can make the size, seek or read step of every opened file fail. An open failure keeps the image
 * loaded before, while a failure after the open leaves no file data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programmers/ImageTestHost.h"
#include "programmers/IspCtrl.h"

namespace kvi {
namespace {

using image_test::FaultyFiles;
using image_test::ImageHost;

// Bytes seed, seed+7, seed+14, … wrapping modulo 256 (seed 1 gives 1, 8, 15), so files built from
// different seeds differ in content.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// True for an empty span as well, since all_of holds on no elements.
bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Even with a null device each call returns kNotSupported, so the base checks nothing before
// refusing.
TEST(IspCtrlTest, EveryOperationOfTheBaseIsNotSupported) {
    IspCtrl ctrl(ProgrammerKind::NuvotonMcu);
    IspItem item;
    EXPECT_EQ(ctrl.GetBinFwVersion(nullptr, &item), kNotSupported);
    EXPECT_EQ(ctrl.ReadVersion(nullptr, &item), kNotSupported);
    EXPECT_EQ(ctrl.DumpFlash(nullptr, &item), kNotSupported);
    EXPECT_EQ(ctrl.EraseFlash(nullptr, &item), kNotSupported);
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kNotSupported);
    EXPECT_EQ(ctrl.Reset(nullptr, &item), kNotSupported);
    EXPECT_EQ(kNotSupported, Code(0xE0000001));
}

// Does nothing; it only gives the record a function of the callback's signature.
void Ignore(void*, int, void*) {}

// Setting a record counts as enabled only with a non-null context, and a null record leaves no
// function behind.
TEST(IspCtrlTest, SetCallbackCopiesTheRecordAndNullDisables) {
    IspCtrl ctrl(ProgrammerKind::KvHub);
    int context = 0;
    CallbackRecord record;
    record.context = &context;
    record.function = &Ignore;
    record.status = 7;
    ctrl.SetCallback(&record);
    EXPECT_TRUE(ctrl.Enabled());
    record.status = 9;  // a copy: later changes of the client's record do not reach it
    EXPECT_EQ(ctrl.Record().status, 7u);

    record.context = nullptr;
    ctrl.SetCallback(&record);
    EXPECT_FALSE(ctrl.Enabled());
    ctrl.SetCallback(nullptr);
    EXPECT_FALSE(ctrl.Enabled());
    EXPECT_EQ(ctrl.Record().function, nullptr);
}

// Each test gets a fresh scratch folder and host; the kind only selects a concrete programmer for
// the base's LoadFile.
class LoadFileTest : public ::testing::Test {
protected:
    ImageHost host;
    IspCtrl ctrl{ProgrammerKind::RealtekScaler};
};

// The capacity is the file size plus the headroom, 300 + 16 = 316, with the 16 leading bytes zero
// and the file right behind them.
TEST_F(LoadFileTest, LoadsTheWholeFileBehindTheHeadroom) {
    const std::vector<uint8_t> data = Pattern(300, 1);
    ASSERT_EQ(ctrl.LoadFile(host.WriteFile("a.bin", data), 16), kOk);
    EXPECT_EQ(ctrl.FileSize(), 300u);
    EXPECT_EQ(ctrl.ImageCapacity(), 316u);
    EXPECT_TRUE(AllZero(ctrl.ImageBytes().first(16)));
    EXPECT_EQ(std::vector<uint8_t>(ctrl.FileData().begin(), ctrl.FileData().end()), data);
}

// The buffer is not shrunk for a smaller file, and the 3996 bytes past the new 100 are zeroed
// rather than left from the 4096-byte file.
TEST_F(LoadFileTest, ASmallerFileKeepsTheLargerBufferZeroFilledWhole) {
    ASSERT_EQ(ctrl.LoadFile(host.WriteFile("big.bin", Pattern(4096, 3)), 0), kOk);
    const std::vector<uint8_t> small = Pattern(100, 9);
    ASSERT_EQ(ctrl.LoadFile(host.WriteFile("small.bin", small), 0), kOk);
    EXPECT_EQ(ctrl.ImageCapacity(), 4096u);
    EXPECT_EQ(ctrl.FileSize(), 100u);
    EXPECT_EQ(std::vector<uint8_t>(ctrl.FileData().begin(), ctrl.FileData().end()), small);
    EXPECT_TRUE(AllZero(ctrl.ImageBytes().subspan(100)));
}

TEST_F(LoadFileTest, AMissingFileLeavesTheLoadedImageAsItWas) {
    const std::vector<uint8_t> data = Pattern(64, 5);
    ASSERT_EQ(ctrl.LoadFile(host.WriteFile("a.bin", data), 0), kOk);
    EXPECT_EQ(ctrl.LoadFile(host.PathOf("missing.bin"), 0), kFileOpenFailed);
    EXPECT_EQ(ctrl.LoadFile(L"", 0), kFileOpenFailed);
    EXPECT_EQ(std::vector<uint8_t>(ctrl.FileData().begin(), ctrl.FileData().end()), data);
}

// One way a load can fail once the file exists: the fault to inject, the file's size and the
// expected result.
struct LoadFault {
    const char* name;
    FaultyFiles::Fault fault;
    size_t fileSize;
    Result expected;
};

// An empty file fails as too short, and a size fault reports kReadFailed rather than a code of its
// own.
TEST_F(LoadFileTest, AFileThatCannotBeReadWhollyLoadsNothing) {
    const LoadFault cases[] = {
        {"empty file", FaultyFiles::Fault::None, 0, kImageTooShort},
        {"size unknown", FaultyFiles::Fault::Size, 64, kReadFailed},
        {"seek fails", FaultyFiles::Fault::Seek, 64, kSeekFailed},
        {"read fails", FaultyFiles::Fault::Read, 64, kReadFailed},
    };
    for (const LoadFault& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is cleared first so that good.bin loads and there is an image that the failing
        // load must drop.
        host.files.fault = FaultyFiles::Fault::None;
        ASSERT_EQ(ctrl.LoadFile(host.WriteFile("good.bin", Pattern(32, 1)), 0), kOk);
        const std::wstring path = host.WriteFile("bad.bin", Pattern(c.fileSize, 2));
        host.files.fault = c.fault;
        EXPECT_EQ(ctrl.LoadFile(path, 0), c.expected);
        EXPECT_EQ(ctrl.FileSize(), 0u);
        EXPECT_TRUE(ctrl.FileData().empty());
    }
}

}  // namespace
}  // namespace kvi
