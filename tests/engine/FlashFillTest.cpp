// The erased-flash helpers: the blank check over any length and the 0xFF filler's pieces.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "engine/FlashFill.h"

namespace {

// The cases cover both ends and the 255/256 boundary. An empty range, even from a null pointer,
// counts as blank.
TEST(FlashFill, IsAllFFFindsAnyOtherByte) {
    std::vector<uint8_t> bytes(300, 0xFF);
    EXPECT_TRUE(IsAllFF(bytes.data(), bytes.size()));
    EXPECT_TRUE(IsAllFF(nullptr, 0)) << "no bytes are blank";
    // Each position is set to 0xFE and then restored, so every case starts from an all-0xFF
    // buffer; the prefix before the changed byte must still read as blank.
    for (size_t at : {size_t{0}, size_t{255}, size_t{256}, size_t{299}}) {
        SCOPED_TRACE(at);
        bytes[at] = 0xFE;
        EXPECT_FALSE(IsAllFF(bytes.data(), bytes.size()));
        EXPECT_TRUE(IsAllFF(bytes.data(), at)) << "the bytes before it";
        bytes[at] = 0xFF;
    }
}

// Records the size of every write it gets.
class PieceRecorder : public std::streambuf {
public:
    // One entry per xsputn call, so the test sees how AppendFF splits its output.
    std::vector<std::streamsize> pieces;
    std::string bytes;

protected:
    // Returning n tells the stream that every byte was taken, so the writer never sees a short
    // write.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pieces.push_back(n);
        bytes.append(s, static_cast<size_t>(n));
        return n;
    }
};

// 600 bytes split as 256 + 256 + 88, and a length of 0 writes nothing at all.
TEST(FlashFill, AppendFFWritesPiecesOfAtMost256Bytes) {
    PieceRecorder recorder;
    std::ostream out(&recorder);
    AppendFF(out, 600);
    EXPECT_EQ(recorder.pieces, (std::vector<std::streamsize>{256, 256, 88}));
    EXPECT_EQ(recorder.bytes, std::string(600, '\xFF'));
    recorder.pieces.clear();
    AppendFF(out, 0);
    EXPECT_TRUE(recorder.pieces.empty());
}

}  // namespace
