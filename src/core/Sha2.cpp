/*
 * Computes SHA-256 over 32-bit words, and SHA-384 and SHA-512 over 64-bit words, with one
 * compression function that Params configures by word type and one buffering and padding path
 * chosen by block size. Each Update adds to the byte count, then Absorb fills the context's block
 * and compresses it whenever it is full. Final pads the partial block with the bit length,
 * compresses, and writes the digest; this changes the context's state, so Init must run before the
 * context is used again. Sha2Context dispatches on its stored digest size, and ImageFingerprint
 * hashes per-block sums of an image with SHA-256.
 */
#include "core/Sha2.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- Round constants and initial states ----

constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Round constants of the 64-bit variants, one for each of their 80 rounds, as FIPS 180-4 gives
// them.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// SHA-256's starting state, which Sha256Init copies into a freshly zeroed context.
constexpr uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// SHA-384's starting state. Apart from the output length, this is all that separates SHA-384 from
// SHA-512 here.
constexpr uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                                  0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

constexpr uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// ---- The compression function, shared by both word sizes ----

// Rotation and shift amounts of the four sigma functions: Sigma0, Sigma1 (rotations), then
// sigma0 and sigma1 (two rotations and a shift each).
template <typename Word>
struct Params;

// 32-bit words: SHA-256's 64 rounds, its rotation and shift amounts in the order BigSigma and
// SmallSigma read them, and its constant table.
template <>
struct Params<uint32_t> {
    static constexpr int kRounds = 64;
    static constexpr int kBigSigma0[3] = {2, 13, 22};
    static constexpr int kBigSigma1[3] = {6, 11, 25};
    static constexpr int kSmallSigma0[3] = {7, 18, 3};
    static constexpr int kSmallSigma1[3] = {17, 19, 10};
    static constexpr const uint32_t* kK = kK256;
};

// 64-bit words: the 80 rounds, amounts and constants shared by SHA-384 and SHA-512.
template <>
struct Params<uint64_t> {
    static constexpr int kRounds = 80;
    static constexpr int kBigSigma0[3] = {28, 34, 39};
    static constexpr int kBigSigma1[3] = {14, 18, 41};
    static constexpr int kSmallSigma0[3] = {1, 8, 7};
    static constexpr int kSmallSigma1[3] = {19, 61, 6};
    static constexpr const uint64_t* kK = kK512;
};

// Right rotation. Every amount in Params lies between 1 and one less than the word width, so
// neither shift reaches the width of Word. Example: Rotr<uint32_t>(0x00000001, 1) gives
// 0x80000000.
template <typename Word>
constexpr Word Rotr(Word x, int n) {
    return static_cast<Word>(x >> n | x << (8 * sizeof(Word) - static_cast<size_t>(n)));
}

template <typename Word>
constexpr Word BigSigma(Word x, const int (&r)[3]) {
    return Rotr(x, r[0]) ^ Rotr(x, r[1]) ^ Rotr(x, r[2]);
}

// The third amount is a plain shift, which drops bits instead of wrapping them. This function only
// feeds the message schedule.
template <typename Word>
constexpr Word SmallSigma(Word x, const int (&r)[3]) {
    return Rotr(x, r[0]) ^ Rotr(x, r[1]) ^ static_cast<Word>(x >> r[2]);
}

// The first byte becomes the most significant: bytes 01 02 03 04 load as 0x01020304 for a 32-bit
// word.
template <typename Word>
Word LoadBigEndian(const uint8_t* p) {
    Word w = 0;
    for (size_t i = 0; i < sizeof(Word); ++i) w = static_cast<Word>(w << 8 | p[i]);
    return w;
}

// The inverse of LoadBigEndian: the most significant byte goes first.
template <typename Word>
void StoreBigEndian(Word w, uint8_t* p) {
    for (size_t i = 0; i < sizeof(Word); ++i) p[i] = static_cast<uint8_t>(w >> (8 * (sizeof(Word) - 1 - i)));
}

// Compresses one block of 16 big-endian words into the state.
template <typename Word>
void Compress(Word (&hash)[8], const uint8_t* block) {
    using P = Params<Word>;
    // The message schedule holds one word per round. The first 16 words come straight from the
    // block; each later one comes from earlier words.
    Word w[P::kRounds];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian<Word>(block + t * sizeof(Word));
    for (int t = 16; t < P::kRounds; ++t) {
        // Mixes the words 2, 7, 15 and 16 places back. The cast keeps the sum wrapped modulo the
        // word width.
        w[t] = static_cast<Word>(SmallSigma(w[t - 2], P::kSmallSigma1) + w[t - 7] + SmallSigma(w[t - 15], P::kSmallSigma0) +
                                 w[t - 16]);
    }
    // Works on copies of the state, so the old state is still available for the addition at the
    // end.
    Word a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int t = 0; t < P::kRounds; ++t) {
        // Each bit of e selects the bit of f where it is 1 and the bit of g where it is 0.
        Word choose = static_cast<Word>((e & f) ^ (~e & g));
        // Each bit is set where at least two of a, b and c have it set.
        Word majority = static_cast<Word>((a & b) ^ (a & c) ^ (b & c));
        Word t1 = static_cast<Word>(h + BigSigma(e, P::kBigSigma1) + choose + P::kK[t] + w[t]);
        Word t2 = static_cast<Word>(BigSigma(a, P::kBigSigma0) + majority);
        // Each variable moves down one place per round; only e and a take newly computed values.
        h = g;
        g = f;
        f = e;
        e = static_cast<Word>(d + t1);
        d = c;
        c = b;
        b = a;
        a = static_cast<Word>(t1 + t2);
    }
    const Word result[8] = {a, b, c, d, e, f, g, h};
    // Adds the round output to the previous state word by word, modulo the word width. Both Update
    // and Final depend on this result.
    for (int i = 0; i < 8; ++i) hash[i] = static_cast<Word>(hash[i] + result[i]);
}

// ---- Buffering and padding, shared by both block sizes ----

// Adds `length` bytes to a block of which `used` bytes are filled, compressing each full block.
template <typename Word, size_t N>
void Absorb(Word (&hash)[8], uint8_t (&block)[N], size_t used, const uint8_t* data, size_t length) {
    // Each pass copies as much as fits into the block. A full block is compressed and the fill
    // restarts at 0, so a leftover stays in block for the next Update or Final, and the count
    // modulo N still tells how much is pending.
    while (length > 0) {
        size_t take = std::min(length, N - used);
        std::memcpy(block + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used == N) {
            Compress(hash, block);
            used = 0;
        }
    }
}

// Pads the block (0x80, zeros, the big-endian bit length in the last N / 8 bytes), compresses the
// last block or two and writes the first `digestSize` bytes of the big-endian state.
template <typename Word, size_t N>
void Finish(Word (&hash)[8], uint8_t (&block)[N], size_t used, const uint8_t (&bitLength)[N / 8], uint8_t* digest,
            size_t digestSize) {
    // The length field starts at byte 56 of a 64-byte block and at byte 120 of a 128-byte block.
    constexpr size_t kLengthAt = N - N / 8;
    block[used++] = 0x80;
    // When the 0x80 byte leaves no room for the length field, this block is zero-filled and
    // compressed, and the length goes into a second block. Example with N = 64: 56 pending bytes
    // make used 57, above 56, so two blocks are compressed. With 55 pending bytes, used becomes 56
    // and the length fits in the same block.
    if (used > kLengthAt) {
        std::memset(block + used, 0, N - used);
        Compress(hash, block);
        used = 0;
    }
    std::memset(block + used, 0, kLengthAt - used);
    std::memcpy(block + kLengthAt, bitLength, N / 8);
    Compress(hash, block);
    // The full state in big-endian order. SHA-384 copies out only the first 48 of its 64 bytes.
    uint8_t full[8 * sizeof(Word)];
    for (int i = 0; i < 8; ++i) StoreBigEndian(hash[i], full + i * sizeof(Word));
    std::memcpy(digest, full, digestSize);
}

// True only for a null pointer with bytes to read. A null pointer with length 0 counts as empty
// input.
bool BadInput(const void* data, size_t length) { return data == nullptr && length > 0; }

void Sha512FinalBytes(uint8_t* digest, Sha512Context& context, size_t digestSize) {
    if (digest == nullptr) return;
    uint8_t bitLength[16];
    // The bit length is the 128-bit byte count times 8, stored as two big-endian words. The high
    // word also takes the top three bits of count[0]. Example: count[0] = 2^61 and count[1] = 0
    // give a high word of 1 and a low word of 0.
    StoreBigEndian<uint64_t>(context.count[1] << 3 | context.count[0] >> 61, bitLength);
    StoreBigEndian<uint64_t>(context.count[0] << 3, bitLength + 8);
    Finish(context.hash, context.block, static_cast<size_t>(context.count[0] % 128), bitLength, digest, digestSize);
}

}  // namespace

// ---- SHA-256 ----

void Sha256Init(Sha256Context& context) {
    // Assigning a value-initialized context zeroes the count and the block before the starting
    // state is copied in.
    context = Sha256Context{};
    std::copy(std::begin(kInit256), std::end(kInit256), context.hash);
}

void Sha256Update(const void* data, size_t length, Sha256Context& context) {
    // Rejected and empty input returns before the count changes, so the count always equals the
    // bytes absorbed.
    if (BadInput(data, length) || length == 0) return;
    // The offset into the block is taken before this call's length is added to the count.
    size_t used = static_cast<size_t>(context.count % 64);
    context.count += length;
    Absorb(context.hash, context.block, used, static_cast<const uint8_t*>(data), length);
}

void Sha256Final(uint8_t* digest, Sha256Context& context) {
    if (digest == nullptr) return;
    uint8_t bitLength[8];
    // Multiplying the byte count by 8 gives bits: 3 bytes are stored as a length of 24.
    StoreBigEndian<uint64_t>(context.count << 3, bitLength);
    Finish(context.hash, context.block, static_cast<size_t>(context.count % 64), bitLength, digest,
           kSha256DigestSize);
}

void Sha256(const void* data, size_t length, uint8_t* digest) {
    Sha256Context context;
    Sha256Init(context);
    Sha256Update(data, length, context);
    Sha256Final(digest, context);
}

// ---- SHA-384 and SHA-512 ----

void Sha384Init(Sha384Context& context) {
    // Sha384Context is the same type as Sha512Context, so this reset clears the whole shared
    // context.
    context = Sha512Context{};
    std::copy(std::begin(kInit384), std::end(kInit384), context.hash);
}

void Sha512Init(Sha512Context& context) {
    context = Sha512Context{};
    std::copy(std::begin(kInit512), std::end(kInit512), context.hash);
}

void Sha512Update(const void* data, size_t length, Sha512Context& context) {
    if (BadInput(data, length) || length == 0) return;
    size_t used = static_cast<size_t>(context.count[0] % 128);
    uint64_t before = context.count[0];
    context.count[0] += length;
    // When the low word wraps past zero, the carry goes into the high word, keeping a 128-bit byte
    // count.
    if (context.count[0] < before) ++context.count[1];
    Absorb(context.hash, context.block, used, static_cast<const uint8_t*>(data), length);
}

void Sha384Final(uint8_t* digest, Sha384Context& context) { Sha512FinalBytes(digest, context, kSha384DigestSize); }

void Sha512Final(uint8_t* digest, Sha512Context& context) { Sha512FinalBytes(digest, context, kSha512DigestSize); }

void Sha384(const void* data, size_t length, uint8_t* digest) {
    Sha384Context context;
    Sha384Init(context);
    Sha512Update(data, length, context);
    Sha384Final(digest, context);
}

void Sha512(const void* data, size_t length, uint8_t* digest) {
    Sha512Context context;
    Sha512Init(context);
    Sha512Update(data, length, context);
    Sha512Final(digest, context);
}

// ---- Generic SHA-2 ----

int Sha2Begin(uint32_t digestSize, Sha2Context& context) {
    // Accepts the size in bytes or in bits, so 32 and 256 both select SHA-256.
    switch (digestSize) {
        case 32:
        case 256:
            Sha256Init(context.sha256);
            context.digestSize = kSha256DigestSize;
            return 0;
        case 48:
        case 384:
            Sha384Init(context.sha512);
            context.digestSize = kSha384DigestSize;
            return 0;
        case 64:
        case 512:
            Sha512Init(context.sha512);
            context.digestSize = kSha512DigestSize;
            return 0;
        default:
            // A size of 0 marks the context unusable: Update then ignores data and Final returns
            // 1. The two inner contexts keep whatever they held before.
            context.digestSize = 0;
            return 1;
    }
}

void Sha2Update(const void* data, size_t length, Sha2Context& context) {
    // Sizes 48 and 64 share the 64-bit path; the size only matters at Final. A size of 0 matches
    // neither test.
    if (context.digestSize == kSha256DigestSize) {
        Sha256Update(data, length, context.sha256);
    } else if (context.digestSize != 0) {
        Sha512Update(data, length, context.sha512);
    }
}

int Sha2Final(uint8_t* digest, Sha2Context& context) {
    // A null output or an unusable context returns 1 with nothing written. Otherwise, 32 goes to
    // SHA-256, while 48 and 64 go to the shared 64-bit Final with that output length.
    if (digest == nullptr || context.digestSize == 0) return 1;
    if (context.digestSize == kSha256DigestSize) {
        Sha256Final(digest, context.sha256);
    } else {
        Sha512FinalBytes(digest, context.sha512, context.digestSize);
    }
    return 0;
}

int Sha2(uint32_t digestSize, uint8_t* digest, const void* data, size_t length) {
    Sha2Context context;
    // A failed Begin returns before any hashing. A null digest still gets hashed, and then
    // Sha2Final returns 1.
    if (Sha2Begin(digestSize, context) != 0) return 1;
    Sha2Update(data, length, context);
    return Sha2Final(digest, context);
}

// ---- Image fingerprint ----

bool ImageFingerprint(const void* data, uint16_t length, std::string& text) {
    // Since length is a uint16_t of at most 65535, there are at most 2047 whole blocks, and their
    // 4094 sum bytes fit the 4096-byte buffer.
    constexpr size_t kBlock = 32;
    text.clear();
    // A length of 0 passes both checks and yields the text of the SHA-256 of no bytes.
    if (length % kBlock != 0 || BadInput(data, length)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t sums[65536 / 16] = {};
    const size_t blocks = length / kBlock;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t c = 0;
        for (size_t j = 0; j < kBlock; ++j) {
            uint32_t b = bytes[i * kBlock + j];
            // Weights each byte by its position and squares it. The largest possible block sum is
            // 528 × 255 × 255 = 34,333,200, well inside uint32_t; only its low 16 bits are kept.
            c += static_cast<uint32_t>(j + 1) * b * b;
        }
        sums[2 * i] = static_cast<uint8_t>(c);
        sums[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    uint8_t digest[kSha256DigestSize];
    Sha256(sums, 2 * blocks, digest);
    // The text stops at the digest's first zero byte, so it holds raw digest bytes, not hex. It
    // can be shorter than 32 bytes, and empty when the first byte is zero.
    const uint8_t* end = std::find(digest, digest + kSha256DigestSize, uint8_t{0});
    text.assign(reinterpret_cast<const char*>(digest), static_cast<size_t>(end - digest));
    return true;
}
