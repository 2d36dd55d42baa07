/*
 * Computes a 16-byte digest of a byte stream that arrives in pieces, and can spell it as hex text.
 * Init sets the starting state, Update gathers input into 64-byte blocks, Block mixes one block
 * into the four state words, and Final pads the stream through Update before writing the words
 * out. The fill level of the buffer is not stored but read from the low six bits of length_.
 */
#include "engine/digest128.h"

#include <cstring>

namespace engine {

namespace {

// Step i of the 64 adds entry i, so the order of the table is part of the result.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie in 1 to 31, since 0 would shift by 32, which is undefined. Rotate(0x80000001, 4)
// gives 0x00000018.
inline uint32_t Rotate(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// buffer_ needs no clearing, because a length_ of 0 marks it as empty.
void Digest128::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  length_ = 0;
}

// The four rounds written out step by step: constant shifts and message
// indices let the compiler keep everything in registers.
#define DIGEST128_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);                 \
  a = Rotate(a, s) + b;
// A bitwise choice without a branch: bits of y where x is set, bits of z elsewhere. With x 1100, y
// 1010 and z 0110 it gives 1010.
#define DIGEST128_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define DIGEST128_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define DIGEST128_H(x, y, z) ((x) ^ (y) ^ (z))
#define DIGEST128_I(x, y, z) ((y) ^ ((x) | ~(z)))

void Digest128::Block(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Built from single bytes, so the words come out the same on any byte order and the block may
    // be unaligned.
    m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 16; i += 4) {
    // The roles of a, b, c and d move round by one each step instead of the values being shuffled;
    // four steps bring them back in place.
    DIGEST128_STEP(DIGEST128_F, a, b, c, d, m[i], kSine[i], 7)
    DIGEST128_STEP(DIGEST128_F, d, a, b, c, m[i + 1], kSine[i + 1], 12)
    DIGEST128_STEP(DIGEST128_F, c, d, a, b, m[i + 2], kSine[i + 2], 17)
    DIGEST128_STEP(DIGEST128_F, b, c, d, a, m[i + 3], kSine[i + 3], 22)
  }
  for (int i = 16; i < 32; i += 4) {
    // The mask wraps the index into the 16 words: i = 16 takes words 1, 6, 11 and 0.
    DIGEST128_STEP(DIGEST128_G, a, b, c, d, m[(5 * i + 1) & 15], kSine[i], 5)
    DIGEST128_STEP(DIGEST128_G, d, a, b, c, m[(5 * i + 6) & 15], kSine[i + 1], 9)
    DIGEST128_STEP(DIGEST128_G, c, d, a, b, m[(5 * i + 11) & 15], kSine[i + 2], 14)
    DIGEST128_STEP(DIGEST128_G, b, c, d, a, m[(5 * i + 16) & 15], kSine[i + 3], 20)
  }
  for (int i = 32; i < 48; i += 4) {
    DIGEST128_STEP(DIGEST128_H, a, b, c, d, m[(3 * i + 5) & 15], kSine[i], 4)
    DIGEST128_STEP(DIGEST128_H, d, a, b, c, m[(3 * i + 8) & 15], kSine[i + 1], 11)
    DIGEST128_STEP(DIGEST128_H, c, d, a, b, m[(3 * i + 11) & 15], kSine[i + 2], 16)
    DIGEST128_STEP(DIGEST128_H, b, c, d, a, m[(3 * i + 14) & 15], kSine[i + 3], 23)
  }
  for (int i = 48; i < 64; i += 4) {
    DIGEST128_STEP(DIGEST128_I, a, b, c, d, m[(7 * i) & 15], kSine[i], 6)
    DIGEST128_STEP(DIGEST128_I, d, a, b, c, m[(7 * i + 7) & 15], kSine[i + 1], 10)
    DIGEST128_STEP(DIGEST128_I, c, d, a, b, m[(7 * i + 14) & 15], kSine[i + 2], 15)
    DIGEST128_STEP(DIGEST128_I, b, c, d, a, m[(7 * i + 21) & 15], kSine[i + 3], 21)
  }
  // Added to the old state, not stored over it, so that each block's result depends on the blocks
  // before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef DIGEST128_STEP
#undef DIGEST128_F
#undef DIGEST128_G
#undef DIGEST128_H
#undef DIGEST128_I

void Digest128::Update(const void* bytes, size_t size) {
  if (size == 0) return;  // nothing to add (and `bytes` may be null)
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // Must be taken before length_ grows, or it would describe the buffer after this call.
  size_t used = size_t(length_ & 63);
  length_ += size;
  if (used != 0) {
    // With 36 bytes waiting and 30 arriving, 28 fill the block and the last 2 start the next one.
    const size_t take = size < 64 - used ? size : 64 - used;
    std::memcpy(buffer_ + used, in, take);
    in += take;
    size -= take;
    if (used + take < 64) return;
    Block(buffer_);
  }
  // Whole blocks are hashed where they lie; only the remainder is copied into buffer_.
  for (; size >= 64; in += 64, size -= 64) Block(in);
  if (size > 0) std::memcpy(buffer_, in, size);
}

void Digest128::Final(uint8_t out[Size]) {
  // Saved first, because the padding goes through Update and would be counted too.
  const uint64_t bits = length_ * 8;
  static constexpr uint8_t kPad[64] = {0x80};
  const size_t used = size_t(length_ & 63);
  // Pads to 56 bytes past a block boundary, leaving room for the 8 length bytes. With 3 bytes used
  // it adds 53; with 60 used the length no longer fits, so it adds 60 and ends in a further block.
  Update(kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = uint8_t(bits >> (8 * i));
  // Completes the last block exactly, so Update runs Block and nothing stays in the buffer.
  Update(tail, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(state_[i] >> (8 * j));
  }
}

void Digest128::ToText(const uint8_t digest[Size], char out[TextSize]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < Size; ++i) {
    out[i * 2] = kDigits[digest[i] >> 4];
    out[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  out[Size * 2] = 0;
}

}  // namespace engine
