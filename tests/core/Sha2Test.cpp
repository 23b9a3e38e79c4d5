/*
 * Checks SHA-256, SHA-384 and SHA-512 against the FIPS 180 examples and against messages at the
 * padding boundaries. Each digest is computed three ways: with one-shot calls, with
 * Init/Update/Final fed in chunks of many sizes, and with the generic Sha2 functions that choose
 * the algorithm by digest size. Every output goes into a buffer pre-filled with a guard byte, and
 * each check also asserts that no byte past the digest changed. Further tests cover refused sizes,
 * contexts that never began, null arguments, the SHA-512 byte counter's carry, and
 * ImageFingerprint, which hashes 16-bit sums of the 32-byte blocks of an image.
 */
#include "core/Sha2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Algo { Sha256, Sha384, Sha512 };

// Writes lowercase hex, high nibble first, so results compare directly with the published digest
// strings.
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

uint32_t DigestSize(Algo algo) {
    // Returns 32, 48 or 64 bytes per algorithm; any other value falls to the SHA-512 size.
    switch (algo) {
        case Algo::Sha256: return kSha256DigestSize;
        case Algo::Sha384: return kSha384DigestSize;
        default: return kSha512DigestSize;
    }
}

// Largest digest plus room for a guard band that no call may touch.
struct Output {
    // 96 bytes is the 64-byte SHA-512 digest plus 32 guard bytes; UntouchedFrom(0) checks that a
    // refused call wrote nothing at all.
    static constexpr uint8_t kGuard = 0xA5;
    uint8_t bytes[96];
    Output() { std::memset(bytes, kGuard, sizeof bytes); }
    std::string Hex(uint32_t size) const { return ::Hex(bytes, size); }
    bool UntouchedFrom(size_t from) const {
        for (size_t i = from; i < sizeof bytes; ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
};

std::string OneShot(Algo algo, const std::string& message) {
    Output out;
    switch (algo) {
        case Algo::Sha256: Sha256(message.data(), message.size(), out.bytes); break;
        case Algo::Sha384: Sha384(message.data(), message.size(), out.bytes); break;
        case Algo::Sha512: Sha512(message.data(), message.size(), out.bytes); break;
    }
    // Proves the one-shot call wrote exactly the digest and nothing after it.
    EXPECT_TRUE(out.UntouchedFrom(DigestSize(algo)));
    return out.Hex(DigestSize(algo));
}

// Fills a context with junk before Init, so Init must set every field.
template <typename Context>
Context Junk() {
    // 0xCD in every byte makes a field that Init forgot to set change the digest, so the
    // comparison fails.
    Context context;
    std::memset(static_cast<void*>(&context), 0xCD, sizeof context);
    return context;
}

template <typename Context, typename Update>
void Feed(const std::string& message, size_t chunk, Context& context, Update update) {
    // Splits the message into consecutive pieces of `chunk` bytes, with a shorter last piece: 10
    // bytes in chunks of 3 are fed as 3, 3, 3 and 1. An empty message makes no Update call at all.
    for (size_t at = 0; at < message.size(); at += chunk)
        update(message.data() + at, std::min(chunk, message.size() - at), context);
}

std::string Stepwise(Algo algo, const std::string& message, size_t chunk) {
    Output out;
    if (algo == Algo::Sha256) {
        auto context = Junk<Sha256Context>();
        Sha256Init(context);
        Feed(message, chunk, context, Sha256Update);
        Sha256Final(out.bytes, context);
    } else {
        auto context = Junk<Sha512Context>();
        // SHA-384 uses the SHA-512 context and Sha512Update; only its Init and Final calls differ.
        algo == Algo::Sha384 ? Sha384Init(context) : Sha512Init(context);
        Feed(message, chunk, context, Sha512Update);
        algo == Algo::Sha384 ? Sha384Final(out.bytes, context) : Sha512Final(out.bytes, context);
    }
    EXPECT_TRUE(out.UntouchedFrom(DigestSize(algo)));
    return out.Hex(DigestSize(algo));
}

// `size` is what Sha2Begin receives, in bytes or bits, while `written` is the digest length in
// bytes, which is checked and returned. Begin and Final return 0 on success.
std::string Generic(uint32_t size, uint32_t written, const std::string& message, size_t chunk) {
    Output out;
    Sha2Context context;
    EXPECT_EQ(Sha2Begin(size, context), 0);
    Feed(message, chunk, context, Sha2Update);
    EXPECT_EQ(Sha2Final(out.bytes, context), 0);
    EXPECT_TRUE(out.UntouchedFrom(written));
    return out.Hex(written);
}

struct Vector {
    const char* name;
    Algo algo;
    std::string message;
    const char* digest;
};

// Lets gtest print a failing parameter by its name instead of dumping a message of a million
// bytes.
void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }

const std::string kAbc = "abc";
// k448 and k896 are named for their lengths in bits: 56 and 112 bytes.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const std::string kMillionA(1000000, 'a');

std::string As(size_t n) { return std::string(n, 'a'); }

// The FIPS 180 examples, and messages at the padding boundaries (the length field fits in the
// last block at 55 / 111 bytes and needs another block from 56 / 112 on).
const Vector kVectors[] = {
    {"Sha256Abc", Algo::Sha256, kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"Sha256Empty", Algo::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Sha256TwoBlock", Algo::Sha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Sha256MillionA", Algo::Sha256, kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"Sha256A55", Algo::Sha256, As(55), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"Sha256A56", Algo::Sha256, As(56), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"Sha256A63", Algo::Sha256, As(63), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"Sha256A64", Algo::Sha256, As(64), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"Sha384Abc", Algo::Sha384, kAbc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"Sha384Empty", Algo::Sha384, "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"Sha384TwoBlock", Algo::Sha384, k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"Sha384MillionA", Algo::Sha384, kMillionA,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"Sha384A111", Algo::Sha384, As(111),
     "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fdacc80a"},
    {"Sha384A112", Algo::Sha384, As(112),
     "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f791fcd"},
    {"Sha512Abc", Algo::Sha512, kAbc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"Sha512Empty", Algo::Sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
     "63b931bd47417a81a538327af927da3e"},
    {"Sha512TwoBlock", Algo::Sha512, k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"Sha512MillionA", Algo::Sha512, kMillionA,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"Sha512A111", Algo::Sha512, As(111),
     "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c"
     "68d04e297b0eb7b2b4d60fc6b566a2"},
    {"Sha512A112", Algo::Sha512, As(112),
     "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719e"
     "cbb152f58f130a407c8830604b70ca"},
    {"Sha512A127", Algo::Sha512, As(127),
     "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e088769a5c1eff4782ace147dce3"
     "642554199876374291f5d921629502"},
    {"Sha512A128", Algo::Sha512, As(128),
     "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abd"
     "fbe351909519a846d465c59582f321"},
};

// Sizes around the 64- and 128-byte blocks and the 55/56 and 111/112 padding points, so pieces end
// inside, exactly on and just past a block boundary.
const size_t kChunks[] = {1, 3, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000};

class Sha2VectorTest : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha2VectorTest, OneShotGivesThePublishedDigest) {
    const Vector& v = GetParam();
    EXPECT_EQ(OneShot(v.algo, v.message), v.digest);
}

TEST_P(Sha2VectorTest, PiecesOfAnySizeGiveTheSameDigest) {
    const Vector& v = GetParam();
    for (size_t chunk : kChunks) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        EXPECT_EQ(Stepwise(v.algo, v.message, chunk), v.digest);
    }
}

TEST_P(Sha2VectorTest, GenericContextAcceptsBothSizeNames) {
    const Vector& v = GetParam();
    const uint32_t bytes = DigestSize(v.algo);
    // Both the byte and bit forms of a size are accepted, for example 32 and 256 for SHA-256, and
    // must give the same digest.
    for (uint32_t size : {bytes, bytes * 8}) {
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(Generic(size, bytes, v.message, 64), v.digest);
        EXPECT_EQ(Generic(size, bytes, v.message, 129), v.digest);
        Output out;
        EXPECT_EQ(Sha2(size, out.bytes, v.message.data(), v.message.size()), 0);
        EXPECT_EQ(out.Hex(bytes), v.digest);
        EXPECT_TRUE(out.UntouchedFrom(bytes));
    }
}

// Each vector's name becomes the test name, so the names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Fips180, Sha2VectorTest, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<Vector>& info) { return std::string(info.param.name); });

TEST(Sha2Test, UnsupportedSizesAreRefusedWithoutWriting) {
    // Only 32, 48 and 64 bytes, or 256, 384 and 512 bits, are accepted; 28, 224 and 128 are
    // refused like 0 and 0xFFFFFFFF.
    for (uint32_t size : {0u, 1u, 16u, 28u, 128u, 224u, 1024u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Output out;
        EXPECT_EQ(Sha2(size, out.bytes, "abc", 3), 1);
        EXPECT_TRUE(out.UntouchedFrom(0));

        Sha2Context context;
        ASSERT_EQ(Sha2Begin(32, context), 0);
        // A refused Sha2Begin overrides the earlier successful one, so the Update that follows and
        // the Final both come to nothing.
        EXPECT_EQ(Sha2Begin(size, context), 1);  // a failed begin leaves even a good context unusable
        Sha2Update("abc", 3, context);
        EXPECT_EQ(Sha2Final(out.bytes, context), 1);
        EXPECT_TRUE(out.UntouchedFrom(0));
    }
}

TEST(Sha2Test, ContextThatNeverBeganGivesNoDigest) {
    // A default-constructed context has never begun, so Final returns 1 and writes no bytes.
    Sha2Context context;
    Sha2Update("abc", 3, context);
    Output out;
    EXPECT_EQ(Sha2Final(out.bytes, context), 1);
    EXPECT_TRUE(out.UntouchedFrom(0));
    ASSERT_EQ(Sha2Begin(64, context), 0);
    // A null output is refused even after a successful Begin.
    EXPECT_EQ(Sha2Final(nullptr, context), 1);
}

TEST(Sha2Test, NullDataWithALengthIsIgnored) {
    Output out;
    // Null data with a non-zero length is hashed as an empty message, so the digest equals the
    // empty-message SHA-256 vector.
    Sha256(nullptr, 100, out.bytes);
    EXPECT_EQ(out.Hex(32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256("abc", 3, nullptr);  // no output: nothing happens
}

TEST(Sha2Test, Sha512ByteCountCarriesIntoItsHighWord) {
    Sha512Context context;
    Sha512Init(context);
    // Setting the low word 10 below its maximum and adding 20 bytes gives 2^64 + 10: the low word
    // wraps to 10 and 1 carries into the high word.
    context.count[0] = ~uint64_t{0} - 9;
    Sha512Update(k896.data(), 20, context);
    EXPECT_EQ(context.count[0], 10u);
    EXPECT_EQ(context.count[1], 1u);
}

// ---- Image fingerprint ----

struct FingerprintCase {
    const char* name;
    std::vector<uint8_t> image;
    const char* text;  // hex of the expected text
};

std::vector<uint8_t> Sequence(size_t n) {
    std::vector<uint8_t> bytes(n);
    // Bytes 0, 1, 2 and so on, wrapping after 255.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

std::vector<uint8_t> FirstByte(uint8_t value) {
    // One 32-byte block whose first byte is `value` and whose other bytes are zero.
    std::vector<uint8_t> bytes(32, 0);
    bytes[0] = value;
    return bytes;
}

TEST(ImageFingerprintTest, TextIsTheDigestOfTheBlockSumsUpToItsFirstZero) {
    // Each expected value is the hex of the returned text. The text is the SHA-256 digest of the
    // little-endian 16-bit block sums, cut at the digest's first zero byte, so it can be shorter
    // than 32 bytes, as the last case's 5 bytes show.
    const FingerprintCase cases[] = {
        // No image: the digest of no sums.
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // Sums 00 00 00 00.
        {"zeros", std::vector<uint8_t>(64, 0), "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119"},
        // 528 * 255 * 255 kept as 16 bits: 0xE210, stored 10 E2.
        {"all ff", std::vector<uint8_t>(32, 0xFF), "d0565a63e68acafcefa330cb8720c4d6b26bd76b688f3357e5315acafd3b9d3e"},
        // Weights by position across two blocks: sums B0 E9 B0 D1.
        {"sequence", Sequence(64), "7ab0fec4aba0c567e491dabb6c32aeb9a6a87d111534308319eab7e47e4a3012"},
        // Sum 625 (71 02); the digest d0 91 86 36 86 00 ... stops at its zero.
        {"digest with zero", FirstByte(25), "d091863686"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from "old" shows the text is replaced.
        std::string text = "old";
        // The image length is passed as a 16-bit value.
        ASSERT_TRUE(ImageFingerprint(c.image.data(), static_cast<uint16_t>(c.image.size()), text));
        EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), c.text);
    }
}

TEST(ImageFingerprintTest, LengthMustBeAMultipleOf32) {
    // 65504 is 2047 * 32, the largest multiple of 32 below 65536.
    std::vector<uint8_t> image(65504, 0x5A);  // the largest 16-bit multiple of 32 is accepted
    std::string text;
    EXPECT_TRUE(ImageFingerprint(image.data(), 65504, text));
    // Lengths that are not multiples of 32 fail and leave the text empty.
    for (uint16_t length : {1, 31, 33, 63, 65535}) {
        text = "old";
        EXPECT_FALSE(ImageFingerprint(image.data(), length, text)) << length;
        EXPECT_EQ(text, "");
    }
    // A null image is refused even with a valid length.
    EXPECT_FALSE(ImageFingerprint(nullptr, 32, text));
}

}  // namespace
