/*
 * Tests the BC6H encoder from its smallest steps up to whole surfaces: range preparation,
 * quantization, header and delta packing, the two block writers, the mode search and image
 * quality. The inner steps are reached through a probe table belonging to one kernel variant,
 * while the entry tests call the kernels or the front end. Written blocks are decoded again, so
 * the error the search reports can be held against the error of the bits it produced. Pixels are
 * half-float bit patterns handled as integers, three channels per pixel in the probes and four in
 * surfaces.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/bc7/bc7_tables.h"
#include "codecs/codec_test_support.h"
#include "codecs/texture/block_decode.h"
#include "codecs/texture/kernel_variants.h"
#include "codecs/texture/texture_compress.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

using texture_simd::Bc6hProbes;
using texture_simd::GetBc6hProbes;

// Takes the variant matching this machine's instruction set, so a test using it covers one variant
// per run. Tests that must compare variants loop over RunnableTextureVariants instead.
const Bc6hProbes& Probes() { return GetBc6hProbes(VariantForLevel(GetInstructionSetLevel())); }

using Preset = void (*)(Bc6hSettings*);
// The position in this array is the quality number; the loops below depend on that order.
const Preset Presets[5] = {SetBc6hQuality0, SetBc6hQuality1, SetBc6hQuality2, SetBc6hQuality3,
                           SetBc6hQuality4};

// Stores each word low byte first whatever the host's byte order: 0x44332211 becomes 11 22 33 44.
// The writers' fifth word is not part of the block and is left out.
void ToBytes(const uint32_t* words, uint8_t* bytes) {
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  }
}

// interp receives the interpolated values in the endpoint scale. The quality test needs only the
// final half-float patterns and passes null for it.
void Decode(const uint8_t* block, uint16_t (*rgb)[3], int32_t (*interp)[3]) {
  DecodeBc6hBlock(block, rgb, interp);
}

// The error the encoder measures: per pixel the squared distance, in the
// endpoint scale, of the decoded value from the scaled pixel, truncated.
double DecodedError(const uint8_t* block, const uint16_t (*rgb)[3]) {
  uint16_t out[16][3];
  int32_t interp[16][3];
  Decode(block, out, interp);
  double total = 0;
  for (int p = 0; p < 16; ++p) {
    double e = 0;
    for (int c = 0; c < 3; ++c) {
      // The decoder ends by multiplying with 31/64, so the source pixel is scaled by 64/31 to meet
      // the interpolated value before that step. Pattern 0x7BFF, 31743, becomes about 65533.9.
      const float scaled = (static_cast<float>(rgb[p][c]) * (1.0f / 31.0f)) * 64.0f;
      const double d = double(interp[p][c]) - double(scaled);
      e += d * d;
    }
    // The fraction is dropped once per pixel, after the three channels are added. Truncating each
    // channel would give a smaller total than the encoder's.
    total += std::trunc(e);
  }
  return total;
}

TEST(Bc6hStateTest, PreparationAndQuantization) {
  const Bc6hProbes& p = Probes();
  float px[4][16] = {};
  for (int i = 0; i < 16; ++i) px[0][i] = px[1][i] = px[2][i] = 500;
  float lo[3], hi[3], widest;
  int32_t channel;
  p.prepare(px, lo, hi, &widest, &channel);
  EXPECT_EQ(widest, 0.0f);
  // All three ranges are zero here, and the first channel is the answer.
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(lo[1], hi[1]);
  EXPECT_EQ(px[3][0], 0.0f);
  // Ranges after scaling: (100, 250, 250) gives green, (250, 100, 250) red.
  const auto widestOf = [&](float r, float g, float b) {
    float q[4][16] = {};
    for (int i = 0; i < 16; ++i) {
      // Only pixel 0 differs from zero, so a channel's range is its own value. The factor 31/64
      // cancels the scaling that prepare applies, leaving the ranges the caller named.
      q[0][i] = i == 0 ? r * 31.0f / 64.0f : 0;
      q[1][i] = i == 0 ? g * 31.0f / 64.0f : 0;
      q[2][i] = i == 0 ? b * 31.0f / 64.0f : 0;
    }
    float l[3], h[3], w;
    int32_t c;
    p.prepare(q, l, h, &w, &c);
    return c;
  };
  // Green and blue tie at 250 and the lower channel wins; in the next case red wins over blue in
  // the same way.
  EXPECT_EQ(widestOf(100, 250, 250), 1);
  EXPECT_EQ(widestOf(250, 100, 250), 0);
  float big[4][16] = {};
  big[0][0] = 0x7BFF;
  big[1][0] = 0x7C00;
  // The pixels are scaled in place. 0x7C00 is 31744 = 31 * 1024, so it lands exactly on 65536, one
  // past the 16-bit range.
  p.prepare(big, lo, hi, &widest, &channel);
  EXPECT_NEAR(big[0][0], 65533.9f, 0.1f);
  EXPECT_EQ(big[1][0], 65536.0f);

  // Unquantize then quantize gives the code back, for every precision.
  for (int bits : {6, 7, 8, 9, 10, 11, 12, 16}) {
    const int32_t top = (1 << bits) - 1;
    // The 16-bit codes are sampled at every seventh value; the narrower precisions are tested
    // completely.
    for (int32_t q = 0; q <= top; q += bits == 16 ? 7 : 1) {
      ASSERT_EQ(p.code(p.unquantize(q, bits), bits), q) << bits;
    }
    // Values outside the range clamp to the first and the last code.
    EXPECT_EQ(p.code(-1.0f, bits), 0);
    EXPECT_EQ(p.code(70000.0f, bits), top);
    EXPECT_EQ(p.unquantize(0, bits), 0.0f);
    if (bits < 15) {
      // The top code is a case of its own. For code 63 at 6 bits the general formula would give
      // ((63 << 16) + 0x8000) >> 6 = 65024, short of the full range.
      EXPECT_EQ(p.unquantize(top, bits), 65535.0f);
    }
  }
  EXPECT_EQ(p.unquantize(12345, 16), 12345.0f);
  // The general formula at work: ((1 << 16) + 0x8000) >> 10 = 96, the middle of the code's
  // interval.
  EXPECT_EQ(p.unquantize(1, 10), 96.0f);
}

TEST(Bc6hPackingTest, HeaderChunksAndDeltaBounds) {
  const Bc6hProbes& p = Probes();
  uint32_t c[4];
  const auto pack = [&](int mode, std::array<int32_t, 16> q) {
    // A marker that shows whether pack wrote the last chunk or left it alone.
    c[3] = 0xABCDu;
    p.pack(c, q.data(), mode);
  };
  // Codes come four to an endpoint with the fourth unused. Mode index 10 stores both endpoints in
  // full, ten bits a channel, so chunks 1 and 2 are simply the two endpoints and chunk 0 is the
  // mode code.
  pack(10, {1, 2, 3, 0, 4, 5, 6, 0});
  EXPECT_EQ(c[0], 3u);
  EXPECT_EQ(c[1], 1u + (2u << 10) + (3u << 20));
  EXPECT_EQ(c[2], 4u + (5u << 10) + (6u << 20));
  EXPECT_EQ(c[3], 0xABCDu);  // one-region modes leave chunk 3 alone
  std::array<int32_t, 16> same{};
  for (int e = 0; e < 4; ++e) {
    same[4 * e] = 100;
    same[4 * e + 1] = 200;
    same[4 * e + 2] = 300;
  }
  pack(0, same);
  EXPECT_EQ(c[0], 0u);
  EXPECT_EQ(c[1], 100u + (200u << 10) + (300u << 20));
  EXPECT_EQ(c[2], 0u);
  EXPECT_EQ(c[3], 0u);
  auto below = same;
  // One below the base is a delta of -1, which in a 5-bit two's complement field reads 31.
  below[4] = 99;
  pack(0, below);
  EXPECT_EQ(c[2], 31u);
  std::array<int32_t, 16> zero{};
  zero[14] = 15;  // region 1 endpoint 1 blue
  pack(0, zero);
  EXPECT_EQ(c[0], 0u);
  EXPECT_EQ(c[1], 0u);
  // The delta 15 has its low four bits set, and the format scatters them. Chunk 2 starts at block
  // bit 35 and chunk 3 at bit 65, so block bits 50, 60, 70 and 76 appear as bits 15 and 25 here
  // and 5 and 11 below. The fifth bit belongs to chunk 0 and is clear.
  EXPECT_EQ(c[2], (1u << 15) + (1u << 25));
  EXPECT_EQ(c[3], (1u << 5) + (1u << 11));
  std::array<int32_t, 16> high{};
  // Equal endpoints make the deltas vanish, leaving only the base's bits above the tenth. They are
  // stored in reverse behind the 4-bit delta: bit 15 lands at bit 4 of chunk 2 and bit 10 at bit
  // 9.
  high[0] = high[4] = 1 << 15;
  pack(13, high);
  EXPECT_EQ(c[0], 15u);
  EXPECT_EQ(c[1], 0u);
  EXPECT_EQ(c[2], 1u << 4);
  high[0] = high[4] = 1 << 10;
  pack(13, high);
  EXPECT_EQ(c[2], 1u << 9);
  // A 12-bit base has two such bits behind an 8-bit delta, reversed again: bit 11 goes to bit 8
  // and bit 10 to bit 9.
  high[0] = high[4] = 1 << 11;
  pack(12, high);
  EXPECT_EQ(c[2], 1u << 8);
  high[0] = high[4] = 1 << 10;
  pack(12, high);
  EXPECT_EQ(c[2], 1u << 9);
  pack(5, {});
  EXPECT_EQ(c[0], 14u);
  EXPECT_EQ(c[1] | c[2] | c[3], 0u);

  // Every delta at its bounds passes, for every delta mode and channel.
  const int deltas[14][3] = {{5, 5, 5}, {6, 6, 6}, {5, 4, 4}, {4, 5, 4}, {4, 4, 5}, {5, 5, 5}, {6, 5, 5},
                             {5, 6, 5}, {5, 5, 6}, {0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {8, 8, 8}, {4, 4, 4}};
  for (int mode = 0; mode < 14; ++mode) {
    // These two modes store every endpoint in full and have no delta fields.
    if (mode == 9 || mode == 10) continue;
    for (int c2 = 0; c2 < 3; ++c2) {
      const int n = deltas[mode][c2];
      // An n-bit signed field reaches from -(1 << (n - 1)) to (1 << (n - 1)) - 1, so -16 to 15 for
      // n = 5. Nothing is compared: a delta that pack rejects ends the program.
      for (int32_t d : {-(1 << (n - 1)), (1 << (n - 1)) - 1}) {
        std::array<int32_t, 16> q{};
        for (int e = 0; e < 4; ++e) q[4 * e + c2] = 300;
        q[4 + c2] = 300 + d;
        pack(mode, q);
      }
    }
  }
}

TEST(Bc6hPackingDeathTest, ADeltaBeyondItsFieldStops) {
  const Bc6hProbes& p = Probes();
  uint32_t c[4];
  std::array<int32_t, 16> q{};
  // Region 1 endpoint 1 blue against a base of 0: 15 is the highest and -16 the lowest delta that
  // five bits hold.
  q[14] = 16;
  EXPECT_DEATH(p.pack(c, q.data(), 0), "above its field");
  q[14] = -17;
  EXPECT_DEATH(p.pack(c, q.data(), 0), "below its field");
  // The lowest valid delta has to return normally, so this call runs in the test process itself.
  q[14] = -16;
  p.pack(c, q.data(), 0);
  EXPECT_DEATH(p.pack(c, q.data(), 14), "unknown mode");
}

// Each delta check of the packing stops with a text of its own: the lower
// and upper bound of every group of modes sharing a delta layout.
TEST(Bc6hPackingDeathTest, EachDeltaCheckHasItsOwnText) {
  const Bc6hProbes& p = Probes();
  const struct {
    int mode;
    const char* group;
    int redBits;
  } groups[] = {{0, "mode index 0", 5},         {1, "mode index 1", 6},   {3, "mode indices 2 to 4", 4},
                {5, "mode index 5", 5},         {8, "mode indices 6 to 8", 5}, {11, "mode index 11", 9},
                {12, "mode index 12", 8},       {13, "mode index 13", 4}};
  for (const auto& g : groups) {
    std::array<int32_t, 16> q{};
    q[0] = 600;  // red base; region 0 endpoint 1 red gives the delta
    uint32_t c[4];
    // The first value outside the field on each side: with 5 bits, 600 + 16 here and 600 - 17
    // below.
    q[4] = 600 + (1 << (g.redBits - 1));
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(p.pack(c, q.data(), g.mode), std::string("above its field \\(") + g.group + "\\)");
    q[4] = 600 - (1 << (g.redBits - 1)) - 1;
    EXPECT_DEATH(p.pack(c, q.data(), g.mode), std::string("below its field \\(") + g.group + "\\)");
  }
}

TEST(Bc6hPackingTest, MirrorReversesTheLowBits) {
  const Bc6hProbes& p = Probes();
  const struct {
    uint32_t value;
    int n;
    uint32_t mirrored;
  } cases[] = {{0, 2, 0}, {1, 2, 2}, {2, 2, 1}, {3, 2, 3}, {1, 6, 32}, {0x34, 6, 0x0B}, {0x3F, 6, 0x3F}};
  // 0x34 is 110100 in six bits and reads 001011, or 0x0B, backwards.
  for (const auto& c : cases) EXPECT_EQ(p.mirror(c.value, c.n), c.mirrored) << c.value << " " << c.n;
  EXPECT_DEATH(p.mirror(1, 3), "never asks for");
}

// The one-region writer: mode code and header chunks, then pixel 0's index
// in 3 bits and the others in 4; an upper-half anchor swaps the endpoints
// and inverts every index, so the block decodes to the same values.
TEST(Bc6hWriterTest, OneRegionBlockBitsAndAnchorSwap) {
  const Bc6hProbes& p = Probes();
  using U128 = unsigned __int128;
  // Joins the words into one number, word 0 lowest, so a field can be checked by its block bit
  // position even where it crosses a word border.
  const auto value = [](const uint32_t* w) {
    return U128(w[0]) | (U128(w[1]) << 32) | (U128(w[2]) << 64) | (U128(w[3]) << 96);
  };
  const U128 a = 1 + (2 << 10) + (3 << 20), b = 4 + (5 << 10) + (6 << 20);
  for (uint32_t index : {0u, 15u}) {
    // Every bit starts set, so the writer has to clear the words itself before it adds fields.
    uint32_t words[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    int32_t q[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    uint32_t indices[2] = {0x11111111u * index, 0x11111111u * index};
    p.writeOneRegion(words, q, indices, 10);
    EXPECT_EQ(words[4], 0u);
    // The mode code fills bits 0 to 4, endpoint 0 starts at bit 5 and endpoint 1 at bit 35. Index
    // 15 at pixel 0 forces the swap, so b comes first.
    const U128 expected = index == 0 ? 3 + (a << 5) + (b << 35) : 3 + (b << 5) + (a << 35);
    EXPECT_TRUE(value(words) == expected) << index;
    // The swap and the inverted indices are written back into the caller's arrays: 15 becomes 15 -
    // 15 = 0.
    EXPECT_EQ(q[0], index == 0 ? 1 : 4);
    EXPECT_EQ(indices[0], 0u);
  }
  // Pixel 0 at 8 is stored as 7 and every other index i as 15 - i.
  uint32_t words[5] = {};
  int32_t q[8] = {100, 200, 300, 0, 110, 210, 310, 0};
  uint32_t indices[2] = {0x76543218u, 0xFEDCBA98u};
  p.writeOneRegion(words, q, indices, 11);
  const U128 v = value(words);
  // Pixel 0 starts at bit 65 and has three bits, its top bit being implied zero. The missing bit
  // is why pixel i, from 1 on, starts at 64 + 4 * i.
  EXPECT_EQ(uint32_t(v >> 65) & 7u, 7u);
  for (int i = 1; i < 16; ++i) {
    const uint32_t original = i < 8 ? (0x76543218u >> (4 * i)) & 15u : (0xFEDCBA98u >> (4 * (i - 8))) & 15u;
    EXPECT_EQ(uint32_t(v >> (64 + 4 * i)) & 15u, 15u - original) << i;
  }
  EXPECT_EQ(q[0], 110);  // the deltas are taken from the new endpoint 0
}

// The two-region writer: a region whose anchor index lies in the upper half
// is written swapped with its indices as 7 - i, which is the block the
// equivalent encoding (endpoints swapped, indices inverted) gives.
TEST(Bc6hWriterTest, TwoRegionAnchorSwapsGiveTheEquivalentBlock) {
  const Bc6hProbes& p = Probes();
  std::mt19937 rng(17);
  for (int shape : {0, 13, 31}) {
    // The high nibble names the anchor pixel of region 1; region 0 is anchored at pixel 0.
    const int anchor = static_cast<int>(AnchorTable[shape] >> 4);
    uint32_t idx[2] = {};
    for (int i = 0; i < 16; ++i) {
      uint32_t x = rng() % 8;
      // Anchors of 5 and 6 are both in the upper half of the 3-bit range, so both regions must be
      // swapped.
      if (i == 0) x = 5;
      if (i == anchor) x = 6;
      idx[i / 8] |= x << (4 * (i % 8));
    }
    // Mode index 9 stores its 6-bit endpoints in full, so they can trade places without a delta
    // leaving its field.
    const int32_t codes[16] = {10, 20, 30, 0, 40, 50, 60, 0, 5, 6, 7, 0, 60, 61, 62, 0};
    int32_t q[16];
    std::memcpy(q, codes, sizeof(q));
    uint32_t direct[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    uint32_t indices[2] = {idx[0], idx[1]};
    p.writeTwoRegion(direct, q, indices, shape, 9);
    EXPECT_EQ(direct[4], 0u);
    // The shape occupies block bits 77 to 81, and 77 is bit 13 of word 2.
    EXPECT_EQ((direct[2] >> 13) & 31u, uint32_t(shape));
    EXPECT_EQ(q[0], 40);
    EXPECT_EQ(q[8], 60);
    // Both regions swapped by hand: no anchor needs a swap any more.
    int32_t swapped[16];
    for (int r = 0; r < 2; ++r) {
      std::memcpy(&swapped[8 * r], &codes[8 * r + 4], 16);
      std::memcpy(&swapped[8 * r + 4], &codes[8 * r], 16);
    }
    // Each nibble is at most 7, so one subtraction inverts all eight indices without borrowing
    // between them.
    uint32_t inverted[2] = {0x77777777u - idx[0], 0x77777777u - idx[1]};
    uint32_t equivalent[5] = {};
    p.writeTwoRegion(equivalent, swapped, inverted, shape, 9);
    EXPECT_EQ(std::memcmp(direct, equivalent, sizeof(direct)), 0) << shape;
  }
}

// Every window of every searched mode fits the mode's deltas, whatever the
// centre: the span limits are safe.
TEST(Bc6hSearchTest, WindowsFitTheDeltaFields) {
  const Bc6hProbes& p = Probes();
  const int bits[14] = {10, 7, 11, 11, 11, 9, 8, 8, 8, 6, 10, 11, 12, 16};
  const int deltas[14] = {5, 6, 4, 0, 0, 5, 5, 0, 0, 0, 0, 9, 8, 4};
  for (int index : {0, 1, 2, 5, 6, 11, 12, 13}) {
    const float span = p.spanLimit(index);
    // Indices 2 and 6 each stand for three layouts that differ in which channel gets one more
    // delta bit. Green is named as the widest here, so green is expected to have it.
    const bool family = index == 2 || index == 6;
    for (float centre = 0; centre <= 65535; centre += 1.37f) {
      const float lo[3] = {centre, centre, centre}, hi[3] = {centre, centre, centre};
      int32_t low[4], high[4];
      p.window(low, high, lo, hi, span, bits[index], family ? 1 : -1);
      for (int c = 0; c < 3; ++c) {
        const int n = deltas[index] + (family && c == 1 ? 1 : 0);
        // The bound is the smaller of the field's two limits, so edges this far apart fit
        // whichever of them becomes the base. A 5-bit field allows 15.
        ASSERT_LE(high[c] - low[c], (1 << (n - 1)) - 1) << index << " centre " << centre;
      }
    }
  }
}

std::array<uint16_t, 48> Flat(uint16_t v) {
  std::array<uint16_t, 48> a;
  a.fill(v);
  return a;
}

TEST(Bc6hSearchTest, CascadesPresetsAndTheKeptError) {
  std::mt19937 rng(3);
  Bc6hSettings q0{}, q2{};
  SetBc6hQuality0(&q0);
  SetBc6hQuality2(&q2);
  for (TextureVariant v : RunnableTextureVariants()) {
    SCOPED_TRACE(TextureVariantName(v));
    const Bc6hProbes& p = GetBc6hProbes(v);
    // A flat block ends the cascades at 2 and 13.
    auto flat = Flat(0x3C00);
    uint32_t words[5];
    // The mode indices at which the two-region and the one-region cascade ended.
    int32_t two, one;
    p.encode(words, reinterpret_cast<const uint16_t(*)[3]>(flat.data()), q2, &two, &one);
    EXPECT_EQ(two, 2);
    EXPECT_EQ(one, 13);
    EXPECT_EQ(words[4], 0u);
    // A block that spans everything keeps 9 and 10.
    std::array<uint16_t, 48> wide{};
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) wide[3 * i + c] = (i % 2) ? 0x7BFF : 0;
    }
    const float e2 = p.encode(words, reinterpret_cast<const uint16_t(*)[3]>(wide.data()), q2, &two, &one);
    // Both of these modes store their endpoints in full, so no span is too wide for them.
    EXPECT_EQ(two, 9);
    EXPECT_EQ(one, 10);
    // Quality 0 never writes a two-region block.
    p.encode(words, reinterpret_cast<const uint16_t(*)[3]>(wide.data()), q0, &two, &one);
    uint8_t bytes[16];
    ToBytes(words, bytes);
    EXPECT_GE(bytes[0] & 3, 2);
    // These four 5-bit codes are the one-region modes; the two-region codes do not end in two set
    // bits.
    EXPECT_TRUE((bytes[0] & 31) == 3 || (bytes[0] & 31) == 7 || (bytes[0] & 31) == 11 ||
                (bytes[0] & 31) == 15);
    // Blue widest at index 2 goes to index 4 (format code 10).
    std::array<uint16_t, 48> blue{};
    for (int i = 0; i < 16; ++i) {
      blue[3 * i] = 0x3000;
      blue[3 * i + 1] = 0x3000;
      blue[3 * i + 2] = static_cast<uint16_t>(0x3000 + i * 4);
    }
    p.encode(words, reinterpret_cast<const uint16_t(*)[3]>(blue.data()), q2, &two, &one);
    // Index 4 is the layout that gives blue the extra delta bit.
    EXPECT_EQ(two, 4);

    // Random and checkerboard blocks under every preset: the kept error is
    // never negative and is the decoded block's error.
    for (int trial = 0; trial < 12; ++trial) {
      std::array<uint16_t, 48> rgb;
      // The first six trials stay below 0x7C00, the half-float pattern of infinity; the later ones
      // use any 16 bits.
      for (auto& x : rgb) x = static_cast<uint16_t>(rng() % (trial < 6 ? 0x7C00 : 0x10000));
      if (trial == 0) rgb = wide;
      double previous = -1;
      for (int q = 0; q < 5; ++q) {
        Bc6hSettings s{};
        Presets[q](&s);
        const float error = p.encode(words, reinterpret_cast<const uint16_t(*)[3]>(rgb.data()), s, &two, &one);
        ToBytes(words, bytes);
        ASSERT_GE(error, 0.0f);
        EXPECT_NEAR(error, DecodedError(bytes, reinterpret_cast<const uint16_t(*)[3]>(rgb.data())),
                    1e-4 * error + 64.0)
            << "quality " << q;
        // previous is set at quality 0 only, so this compares the highest preset with the lowest,
        // not with its neighbour.
        if (q == 4) {
          EXPECT_LE(error, previous * 1.0001 + 1) << trial;
        }
        if (q == 0) previous = error;
      }
    }
    (void)e2;
  }
}

TEST(Bc6hEntryTest, WalkOffsetsAndIgnoredChannel) {
  Bc6hSettings s{};
  SetBc6hQuality2(&s);
  std::mt19937 rng(8);
  for (TextureVariant v : RunnableTextureVariants()) {
    const TextureKernels& k = GetTextureKernels(v);
    // Height 3: nothing written.
    std::vector<uint16_t> px(10 * 8 * 4);
    for (auto& x : px) x = static_cast<uint16_t>(rng() % 0x7C00);
    std::vector<uint8_t> out(80, 0xCD);
    // Three rows contain no whole block, so the filling must survive.
    TextureSurface three{reinterpret_cast<const uint8_t*>(px.data()), 10, 3, 80};
    k.bc6h(&three, out.data(), &s);
    EXPECT_EQ(out, std::vector<uint8_t>(80, 0xCD));
    // 10 x 8: the second row at byte 40, bytes 32-39 kept.
    TextureSurface ten{reinterpret_cast<const uint8_t*>(px.data()), 10, 8, 80};
    k.bc6h(&ten, out.data(), &s);
    // Ten pixels hold two whole blocks, 32 bytes, but a row of blocks advances the output by 10 *
    // 4 = 40 bytes.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.begin() + 40), std::vector<uint8_t>(8, 0xCD));
    // Channel 3 never changes the output.
    std::vector<uint16_t> other = px;
    for (size_t i = 3; i < other.size(); i += 4) other[i] = static_cast<uint16_t>(rng());
    // Both outputs start zeroed, so the gaps that the kernel skips compare equal.
    std::vector<uint8_t> a(80), b(80);
    TextureSurface sa{reinterpret_cast<const uint8_t*>(px.data()), 10, 8, 80};
    TextureSurface sb{reinterpret_cast<const uint8_t*>(other.data()), 10, 8, 80};
    k.bc6h(&sa, a.data(), &s);
    k.bc6h(&sb, b.data(), &s);
    EXPECT_EQ(a, b);
    // Width 20: every block equals the block alone; a negative pitch walks up.
    std::vector<uint16_t> wide(20 * 4 * 4);
    for (auto& x : wide) x = static_cast<uint16_t>(rng() % 0x10000);  // patterns above 0x7C00 too
    std::vector<uint8_t> ow(80);
    TextureSurface sw{reinterpret_cast<const uint8_t*>(wide.data()), 20, 4, 160};
    k.bc6h(&sw, ow.data(), &s);
    for (int bx = 0; bx < 5; ++bx) {
      std::vector<uint16_t> alone(64);
      // A source row of 160 bytes is 80 values, and a block takes 16 of them, 32 bytes, from each
      // of four rows.
      for (int r = 0; r < 4; ++r) std::memcpy(&alone[16 * r], &wide[r * 80 + 16 * bx], 32);
      std::vector<uint8_t> one(16);
      TextureSurface sa1{reinterpret_cast<const uint8_t*>(alone.data()), 4, 4, 32};
      k.bc6h(&sa1, one.data(), &s);
      EXPECT_EQ(std::memcmp(one.data(), &ow[16 * bx], 16), 0) << bx;
    }
    std::vector<uint16_t> flipped(px.size());
    for (int y = 0; y < 8; ++y) std::memcpy(&flipped[y * 40], &px[(7 - y) * 40], 80);
    // Starts at the last row with a pitch of -80, so surface row y is row 7 - y of px, the order
    // that flipped holds from top to bottom.
    TextureSurface up{reinterpret_cast<const uint8_t*>(px.data() + 7 * 40), 10, 8, -80};
    TextureSurface down{reinterpret_cast<const uint8_t*>(flipped.data()), 10, 8, 80};
    k.bc6h(&up, a.data(), &s);
    k.bc6h(&down, b.data(), &s);
    EXPECT_EQ(a, b);
  }
}

// Unlike BC7, every BC6H record tries modes: the one-region modes are always
// searched, so a zeroed record encodes as quality 0 does and is not refused.
TEST(Bc6hEntryTest, ZeroedSettingsEncodeAsQualityZero) {
  std::mt19937 rng(9);
  std::vector<uint16_t> px(8 * 8 * 4);
  for (auto& x : px) x = static_cast<uint16_t>(rng() % 0x7C00);
  const TextureSurface surface{reinterpret_cast<const uint8_t*>(px.data()), 8, 8, 64};
  Bc6hSettings zeroed{}, quality0{};
  SetBc6hQuality0(&quality0);
  LogCapture log;
  // Different fillings: the outputs can match only if both calls wrote every byte.
  std::vector<uint8_t> fromZeroed(64, 0xA5), fromQuality0(64, 0x5A);
  EncodeBc6hBlocks(&surface, fromZeroed.data(), &zeroed);
  EncodeBc6hBlocks(&surface, fromQuality0.data(), &quality0);
  EXPECT_EQ(fromZeroed, fromQuality0);
  EXPECT_EQ(log.Count(), 0u);
}

TEST(Bc6hQualityTest, EveryPresetAtLeastAsGoodAsTheOneBelow) {
  // A smooth half-float gradient (positive patterns up to 0x7BFF).
  const int w = 32, h = 32;
  std::vector<uint16_t> px(w * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint16_t* p = &px[(y * w + x) * 4];
      p[0] = static_cast<uint16_t>(0x3000 + x * 120);
      p[1] = static_cast<uint16_t>(0x2000 + y * 200);
      p[2] = static_cast<uint16_t>(0x3800 + (x + y) * 50);
      p[3] = 0;
    }
  }
  // Measures the bit patterns as integers against a peak of 0x7BFF. An exact result answers 99 dB,
  // which avoids dividing by a zero mean.
  const auto psnrOf = [&](const std::vector<uint8_t>& blocks) {
    double sum = 0;
    for (int by = 0; by < h / 4; ++by) {
      for (int bx = 0; bx < w / 4; ++bx) {
        uint16_t rgb[16][3];
        Decode(&blocks[(by * (w / 4) + bx) * 16], rgb, nullptr);
        for (int i = 0; i < 16; ++i) {
          const uint16_t* src = &px[((4 * by + i / 4) * w + 4 * bx + i % 4) * 4];
          for (int c = 0; c < 3; ++c) {
            const double d = double(rgb[i][c]) - src[c];
            sum += d * d;
          }
        }
      }
    }
    const double mse = sum / (w * h * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(double(0x7BFF) * 0x7BFF / mse);
  };
  double previous = 0;
  for (int q = 0; q < 5; ++q) {
    Bc6hSettings s{};
    Presets[q](&s);
    std::vector<uint8_t> reference;
    double referencePsnr = -1;
    for (TextureVariant v : RunnableTextureVariants()) {
      // A block is 16 bytes for 16 pixels, so the output takes one byte per pixel.
      std::vector<uint8_t> blocks(w * h);
      TextureSurface surface{reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 8};
      GetTextureKernels(v).bc6h(&surface, blocks.data(), &s);
      const double psnr = psnrOf(blocks);
      // The AVX2 variant may choose other blocks and has to match in quality only; the remaining
      // variants must agree byte for byte.
      if (v == TextureVariant::Avx2) {
        if (referencePsnr >= 0) {
          EXPECT_NEAR(psnr, referencePsnr, 0.01);
        }
        continue;
      }
      if (reference.empty()) {
        reference = blocks;
        referencePsnr = psnr;
      } else {
        EXPECT_EQ(blocks, reference) << "quality " << q << " " << TextureVariantName(v);
      }
    }
    std::printf("BC6H quality %d: %.2f dB\n", q, referencePsnr);
    // Each preset may fall 0.05 dB short of the one below. After the loop previous holds the
    // highest preset's result.
    EXPECT_GE(referencePsnr, previous - 0.05) << q;
    previous = referencePsnr;
  }
  EXPECT_GE(previous, 35.0);
}

}  // namespace
}  // namespace engine
