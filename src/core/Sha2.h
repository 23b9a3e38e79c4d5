#pragma once
// SHA-256, SHA-384 and SHA-512 digests as FIPS 180-4 defines them, in steps (Init, Update,
// Final), in one call, and behind one generic context chosen by digest size.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kSha256DigestSize = 32;
constexpr uint32_t kSha384DigestSize = 48;
constexpr uint32_t kSha512DigestSize = 64;

struct Sha256Context {
    uint64_t count = 0;       // message length in bytes so far
    uint32_t hash[8] = {};    // working state
    uint8_t block[64] = {};   // the input block being filled
};

// Serves SHA-384 and SHA-512.
struct Sha512Context {
    uint64_t count[2] = {};   // message length in bytes so far, 128 bits, low word first
    uint64_t hash[8] = {};
    uint8_t block[128] = {};
};
using Sha384Context = Sha512Context;

// Null data (with a length above 0) or a null output makes a call do nothing.
void Sha256Init(Sha256Context& context);
void Sha256Update(const void* data, size_t length, Sha256Context& context);
void Sha256Final(uint8_t* digest, Sha256Context& context);  // 32 bytes
void Sha256(const void* data, size_t length, uint8_t* digest);

void Sha384Init(Sha384Context& context);
void Sha512Init(Sha512Context& context);
void Sha512Update(const void* data, size_t length, Sha512Context& context);
void Sha384Final(uint8_t* digest, Sha384Context& context);  // 48 bytes
void Sha512Final(uint8_t* digest, Sha512Context& context);  // 64 bytes
void Sha384(const void* data, size_t length, uint8_t* digest);
void Sha512(const void* data, size_t length, uint8_t* digest);

// One of the algorithms, chosen by Sha2Begin. A context that has not begun, or whose Sha2Begin
// failed, takes no data and gives no digest.
struct Sha2Context {
    Sha256Context sha256;
    Sha512Context sha512;
    uint32_t digestSize = 0;  // 32, 48 or 64; 0 when unusable
};

// 32 or 256 select SHA-256, 48 or 384 SHA-384, 64 or 512 SHA-512: 0. Any other size: 1, and
// the context becomes unusable.
int Sha2Begin(uint32_t digestSize, Sha2Context& context);
void Sha2Update(const void* data, size_t length, Sha2Context& context);
// Writes 32, 48 or 64 bytes and returns 0; 1 (nothing written) for an unusable context or a null
// output.
int Sha2Final(uint8_t* digest, Sha2Context& context);
// Begin, Update and Final in one call: 0, or 1 (nothing written) for an unsupported size.
int Sha2(uint32_t digestSize, uint8_t* digest, const void* data, size_t length);

// A text fingerprint of an image whose length is a multiple of 32: each 32-byte block gives the
// 16-bit sum of (j + 1) * b * b over its bytes b at positions j, stored low byte first; the text
// is the SHA-256 digest of these sums up to its first zero byte. False (text cleared) for a
// length that is not a multiple of 32 or null data with a length.
bool ImageFingerprint(const void* data, uint16_t length, std::string& text);
