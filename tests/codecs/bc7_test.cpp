/*
 * Tests the BC7 encoder from the bottom up: partition tables, bit writing, packing of each mode,
 * quantization, endpoint fits, index choice and partition ranking, then whole surfaces with their
 * settings, refusals and quality. Probes expose the inner steps of one kernel variant, and packed
 * blocks are decoded again so that the checks rest on the bits written. The probes take pixels as
 * one row of sixteen floats per channel, whereas surfaces hold interleaved bytes. Indices travel
 * as one nibble per pixel, eight to a word, whatever width the block stores.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/bc7/bc7_tables.h"
#include "codecs/codec_test_support.h"
#include "codecs/texture/block_decode.h"
#include "codecs/texture/kernel_variants.h"
#include "codecs/texture/texture_compress.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

using texture_simd::Bc7Probes;
using texture_simd::GetBc7Probes;

// Covers the variant that fits this machine; tests that compare variants fetch each one's probes
// themselves.
const Bc7Probes& Probes() { return GetBc7Probes(VariantForLevel(GetInstructionSetLevel())); }

// One block ordered by channel first and pixel second. It starts zeroed, so a test may fill only
// the channels it needs.
struct Pixels {
  float px[4][16] = {};
};

// Draws 64 whole values from 0 to 255 from the caller's generator. The fixed seeds make runs
// repeat, but an added or removed draw changes all the data after it.
Pixels RandomPixels(std::mt19937& rng) {
  Pixels p;
  for (auto& channel : p.px) {
    for (float& v : channel) v = static_cast<float>(rng() % 256);
  }
  return p;
}

void DecodeBlock(const uint8_t* block, uint8_t (*rgba)[4]) {
  DecodeBc7Block(block, rgba);
}

// Writes the low byte first and only four words. The writers are given a fifth for bits that run
// past 127, and the tests check that it ends up zero.
void ToBytes(const uint32_t* words, uint8_t* bytes) {
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  }
}

TEST(Bc7TablesTest, SubsetMasksFollowThePartitions) {
  for (int id = 0; id < PartitionIdCount; ++id) {
    // The low half marks the pixels of subset 0 and the high half those of subset 1. Subset 2 is
    // whatever neither half marks.
    const uint32_t lo = SubsetMaskTable[id] & 0xFFFF, hi = SubsetMaskTable[id] >> 16;
    EXPECT_EQ(lo & hi, 0u) << id;
    int counts[3] = {0, 0, 0};
    for (int p = 0; p < 16; ++p) {
      const uint32_t s = (PartitionMapTable[id] >> (2 * p)) & 3;
      // Ids below 64 are the two-subset partitions, the rest have three subsets. The map holds two
      // bits per pixel.
      ASSERT_LT(s, id < 64 ? 2u : 3u) << id;
      ++counts[s];
      EXPECT_EQ(((lo >> p) & 1) != 0, s == 0) << id;
      EXPECT_EQ(((hi >> p) & 1) != 0, s == 1) << id;
    }
    if (id < 64) {
      EXPECT_EQ(lo | hi, 0xFFFFu) << id;
    } else {
      EXPECT_GT(counts[2], 0) << id;
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    // Anchors lie in their subsets.
    const uint32_t a1 = AnchorTable[id] >> 4, a2 = AnchorTable[id] & 15;
    EXPECT_EQ((PartitionMapTable[id] >> (2 * a1)) & 3, 1u) << id;
    if (id >= 64) {
      EXPECT_EQ((PartitionMapTable[id] >> (2 * a2)) & 3, 2u) << id;
    }
  }
}

TEST(Bc7BitWriterTest, FieldsIndicesAndFixUps) {
  const Bc7Probes& p = Probes();
  uint32_t w[5] = {};
  int32_t pos = 2;
  // 2 + 30 bits end exactly at the word border, so nothing may spill into the next word.
  p.putBits(w, &pos, 30, (1 << 30) - 1, true);
  EXPECT_EQ(w[0], 0xFFFFFFFCu);
  EXPECT_EQ(w[1], 0u);
  std::memset(w, 0, sizeof(w));
  pos = 5;
  // Starting at bit 5, 27 bits fit into word 0 and the remaining three go to word 1, which reads
  // 7.
  p.putBits(w, &pos, 30, (1 << 30) - 1, true);
  EXPECT_EQ(w[0], 0xFFFFFFE0u);
  EXPECT_EQ(w[1], 0x7u);
  EXPECT_EQ(pos, 35);
  std::memset(w, 0, sizeof(w));
  pos = 0;
  p.putBits(w, &pos, 7, 64, true);
  EXPECT_EQ(w[0], 1u << 6);
  // An inactive lane is neither examined nor written, even with a value that
  // does not fit.
  p.putBits(w, &pos, 3, 8, false);
  EXPECT_EQ(w[0], 1u << 6);
  // The position still advances from 7 to 10, which keeps an inactive lane in step with the
  // layout.
  EXPECT_EQ(pos, 10);

  for (int n : {2, 3, 4}) {
    uint32_t z[5] = {};
    int32_t at = 0;
    const uint32_t idx[2] = {0, 0};
    p.putIndices(z, &at, idx, n, 0);
    // Pixel 0 is the anchor and is stored without its top bit, so the sixteen indices take one bit
    // less than 16 * n.
    EXPECT_EQ(at, 16 * n - 1);
  }

  // Single-subset fix-up: n = 2, index 2 swaps and inverts, 1 stays.
  int32_t ends[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t idx[2] = {0x12121212u & 0x33333333u, 0};
  // Pixel 0 has index 2 and pixel 1 index 1. The swap turns each i into 3 - i, which gives 1 and
  // 2, or 0x21 in the low byte.
  idx[0] = 2 | (1 << 4);
  p.fixUpSingle(ends, 4, idx, 2);
  EXPECT_EQ(ends[0], 5);
  EXPECT_EQ(idx[0] & 0xFF, 0x21u);
  idx[0] = 1;
  const int32_t kept[8] = {5, 6, 7, 8, 1, 2, 3, 4};
  // An anchor of 1 has its top bit clear, so the endpoints stay as the first call left them.
  p.fixUpSingle(ends, 4, idx, 2);
  EXPECT_EQ(std::memcmp(ends, kept, sizeof(kept)), 0);
  // n = 4: indices 0..15 unchanged; pixel 0 at 8 gives 15 - i.
  uint32_t ramp[2] = {0x76543210u, 0xFEDCBA98u};
  p.fixUpSingle(ends, 4, ramp, 4);
  EXPECT_EQ(ramp[0], 0x76543210u);
  // Pixel 0 at 8 becomes 7, pixel 1 at 1 becomes 14 and pixel 8 at 0 becomes 15. The ramp before
  // it has pixel 0 at 0 and is left alone.
  uint32_t eight[2] = {0x76543218u, 0xFEDCBA90u};
  p.fixUpSingle(ends, 4, eight, 4);
  EXPECT_EQ(eight[0], 0x89ABCDE7u);
  EXPECT_EQ(eight[1], 0x0123456Fu);

  // Partitioned fix-up: with 3-bit indices an anchor index of 4 counts.
  int32_t q[24] = {};
  for (int i = 0; i < 24; ++i) q[i] = i;
  const uint32_t anchor = AnchorTable[64 + 0] >> 4;
  uint32_t pidx[2] = {0, 0};
  // Index 4 is the lowest 3-bit index with its top bit set, placed on subset 1's anchor alone.
  pidx[anchor / 8] |= 4u << (4 * (anchor % 8));
  const uint32_t invert = p.fixUpPartition(q, pidx, 0, 64);
  // The answer is a mask of the pixels whose indices have to be inverted, here all of subset 1.
  EXPECT_EQ(invert, SubsetMaskTable[64] >> 16);
  // Subset 1's endpoints are at 8 to 11 and 12 to 15 and trade places; subset 0 keeps its own.
  EXPECT_EQ(q[8], 12);
  EXPECT_EQ(q[12], 8);
  EXPECT_EQ(q[0], 0);
  uint32_t none[2] = {0x33333333u, 0x33333333u};
  int32_t untouched[24] = {};
  EXPECT_EQ(p.fixUpPartition(untouched, none, 1, 5), 0u);  // 3-bit indices of 3 stay

  // Anchor at pixel 15 (partition 0): its top bit is bit 128 and nothing moves.
  uint32_t block[5] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0};
  ASSERT_EQ(AnchorTable[0] >> 4, 15u);
  p.dropAnchorBits(block, 3, 0);
  EXPECT_EQ(block[2], 0x33333333u);
  EXPECT_EQ(block[3], 0x44444444u);
}

TEST(Bc7BitWriterDeathTest, ValuesThatDoNotFitStopTheProgram) {
  const Bc7Probes& p = Probes();
  uint32_t w[5] = {};
  int32_t pos = 0;
  // Three bits hold 0 to 7. A death test runs its statement in a child process, so w and pos
  // remain unchanged here.
  EXPECT_DEATH(p.putBits(w, &pos, 3, 8, true), "does not fit");
  EXPECT_DEATH(p.putBits(w, &pos, 3, -1, true), "does not fit");
  int32_t q[24] = {};
  float v[24] = {};
  EXPECT_DEATH(p.quantize(q, v, 8, 3), "unknown mode");
  EXPECT_DEATH(p.quantize(q, v, -1, 3), "unknown mode");
  int32_t s[2];
  float sv[2] = {0, 0};
  EXPECT_DEATH(p.quantizeScalar(s, sv, 3), "unsupported width");
  Pixels px;
  uint32_t idx[2] = {0xAAAAAAAAu, 0xBBBBBBBBu};
  // Widths 2, 3 and 4 are the index widths of BC7; 1 and 5 lie just outside on either side.
  EXPECT_DEATH(p.assignIndices(idx, px.px, 1, v, 0, 3), "unsupported width");
  EXPECT_DEATH(p.assignIndices(idx, px.px, 5, v, 0, 3), "unsupported width");
}

// Widens a value to 8 bits by repeating its top bits below: the 5-bit 17 gives 136 | 4 = 140, and
// the top code always gives 255. It needs at least 4 bits, since the second shift would be
// negative below that.
int Expand(int value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

TEST(Bc7PackerTest, EveryModeDecodesToItsEndpointsAndIndices) {
  const Bc7Probes& p = Probes();
  std::mt19937 rng(9);
  // Interpolation weights out of 64 for 2-, 3- and 4-bit indices. Each table is symmetric, so
  // swapping the endpoints and inverting the index gives the same colour.
  static const int w2[4] = {0, 21, 43, 64}, w3[8] = {0, 9, 18, 27, 37, 46, 55, 64},
                   w4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  const auto weight = [&](int bits, int i) { return bits == 2 ? w2[i] : (bits == 3 ? w3[i] : w4[i]); };
  for (int trial = 0; trial < 200; ++trial) {
    for (int mode : {0, 1, 2, 3, 7}) {
      const int subsets = (mode == 0 || mode == 2) ? 3 : 2;
      const int width = mode <= 1 ? 3 : 2;
      // The largest code with the p-bit counted in: mode 0 has four colour bits and a p-bit, hence
      // 31. Mode 2 has five colour bits and no p-bit. The zeros belong to modes this loop skips.
      const int tops[8] = {31, 127, 31, 255, 0, 0, 0, 63};
      const int bits[8] = {5, 7, 5, 8, 0, 0, 0, 6};
      // Mode 0 has a partition field of four bits and reaches only the first 16 three-subset
      // partitions, which start at id 64.
      const int partition = (subsets == 3 ? 64 : 0) + static_cast<int>(rng() % (mode == 0 ? 16 : 64));
      int32_t q[24] = {};
      for (int s = 0; s < subsets; ++s) {
        const int32_t pbit0 = static_cast<int32_t>(rng() & 1), pbit1 = static_cast<int32_t>(rng() & 1);
        for (int e = 0; e < 2; ++e) {
          for (int c = 0; c < 4; ++c) {
            int32_t v = static_cast<int32_t>(rng() % (tops[mode] + 1));
            // The p-bit is the lowest bit of every channel's code, so the random codes must agree
            // on it or the block could not hold them. Mode 1 shares one between both endpoints;
            // modes 0, 3 and 7 have one for each.
            if (mode == 1) v = (v & ~1) | pbit0;                 // one p-bit per subset
            if (mode == 0 || mode == 3 || mode == 7) v = (v & ~1) | (e ? pbit1 : pbit0) ;
            q[8 * s + 4 * e + c] = v;
          }
        }
        if (mode == 0 || mode == 3 || mode == 7) {
          for (int c = 0; c < 4; ++c) q[8 * s + 4 + c] = (q[8 * s + 4 + c] & ~1) | pbit1;
        }
      }
      uint32_t idx[2] = {0, 0};
      // Anchor pixels get random indices too, so some have the top bit set and make the packer
      // swap endpoints. The decoded colours must be the same either way.
      for (int px = 0; px < 16; ++px) idx[px / 8] |= (rng() % (1u << width)) << (4 * (px % 8));
      uint32_t words[5];
      p.packPartitioned(words, q, idx, partition, mode);
      ASSERT_EQ(words[4], 0u);
      uint8_t bytes[16], rgba[16][4];
      ToBytes(words, bytes);
      ASSERT_EQ(Bc7BlockMode(bytes), mode);
      DecodeBlock(bytes, rgba);
      for (int px = 0; px < 16; ++px) {
        const int s = static_cast<int>((PartitionMapTable[partition] >> (2 * px)) & 3);
        const int i = static_cast<int>((idx[px / 8] >> (4 * (px % 8))) & 15);
        // Modes 0 to 3 store no alpha, so only red, green and blue are compared.
        for (int c = 0; c < (mode == 7 ? 4 : 3); ++c) {
          const int e0 = Expand(q[8 * s + c], bits[mode]), e1 = Expand(q[8 * s + 4 + c], bits[mode]);
          const int w = weight(width, i);
          EXPECT_EQ(rgba[px][c], ((64 - w) * e0 + w * e1 + 32) >> 6)
              << "mode " << mode << " partition " << partition << " pixel " << px;
        }
      }
    }
  }
  // Partition fields: mode 2 id 127 writes 63, mode 0 id 79 writes 15.
  int32_t q[24] = {};
  uint32_t idx[2] = {0, 0}, words[5];
  p.packPartitioned(words, q, idx, 127, 2);
  // The field holds the id without the 64 that marks three subsets: 127 - 64 = 63. Mode 2's own
  // code takes three bits, which is the shift.
  EXPECT_EQ((words[0] >> 3) & 63, 63u);
  p.packPartitioned(words, q, idx, 79, 0);
  EXPECT_EQ((words[0] >> 1) & 15, 15u);
  // Mode 1 takes each subset's p-bit from its endpoint 0's red only.
  q[0] = 1;
  q[8] = 0;
  // Subset 1's green has its low bit set while its red does not. The expected p-bits 1 and 0 show
  // that green is not consulted.
  q[9] = 1;
  p.packPartitioned(words, q, idx, 0, 1);
  EXPECT_EQ((words[2] >> 16) & 3, 1u);  // bits 80 and 81

  // Modes 4 and 5, both index selectors and every rotation.
  for (int trial = 0; trial < 200; ++trial) {
    for (int mode : {4, 5}) {
      const int selector = mode == 4 ? static_cast<int>(rng() & 1) : 0;
      const int rotation = static_cast<int>(rng() % 4);
      const int colourBits = mode == 4 ? 5 : 7, scalarBits = mode == 4 ? 6 : 8;
      // In mode 4 the selector decides which part gets the 3-bit indices: 1 gives them to the
      // colour, 0 to the scalar. Mode 5 uses two bits for both.
      const int colourWidth = selector ? 3 : 2, scalarWidth = mode == 4 ? (selector ? 2 : 3) : 2;
      int32_t colour[8], scalar[2];
      for (int32_t& v : colour) v = static_cast<int32_t>(rng() % (1u << colourBits));
      for (int32_t& v : scalar) v = static_cast<int32_t>(rng() % (1u << scalarBits));
      uint32_t ci[2] = {0, 0}, si[2] = {0, 0};
      for (int px = 0; px < 16; ++px) {
        ci[px / 8] |= (rng() % (1u << colourWidth)) << (4 * (px % 8));
        si[px / 8] |= (rng() % (1u << scalarWidth)) << (4 * (px % 8));
      }
      uint32_t words[5];
      p.packMode45(words, colour, ci, scalar, si, rotation, selector, mode);
      ASSERT_EQ(words[4], 0u);
      uint8_t bytes[16], rgba[16][4];
      ToBytes(words, bytes);
      DecodeBlock(bytes, rgba);
      for (int px = 0; px < 16; ++px) {
        int out[4];
        const int cidx = static_cast<int>((ci[px / 8] >> (4 * (px % 8))) & 15);
        const int sidx = static_cast<int>((si[px / 8] >> (4 * (px % 8))) & 15);
        for (int c = 0; c < 3; ++c) {
          const int w = weight(colourWidth, cidx);
          out[c] = ((64 - w) * Expand(colour[c], colourBits) + w * Expand(colour[4 + c], colourBits) + 32) >> 6;
        }
        const int w = weight(scalarWidth, sidx);
        out[3] = ((64 - w) * Expand(scalar[0], scalarBits) + w * Expand(scalar[1], scalarBits) + 32) >> 6;
        // The probe's rotation names the channel coded apart, 0 for red up to 3 for alpha. The
        // block's field counts 0 as no swap, so rotation 3 becomes field 0 and rotation 0 becomes
        // field 1, the swap of alpha with red.
        const int code = (rotation + 1) & 3;
        if (code) std::swap(out[3], out[code - 1]);
        for (int c = 0; c < 4; ++c) {
          EXPECT_EQ(rgba[px][c], out[c]) << "mode " << mode << " selector " << selector << " rotation "
                                         << rotation;
        }
      }
    }
  }

  // Mode 6.
  for (int trial = 0; trial < 200; ++trial) {
    int32_t q8[8];
    const int32_t p0 = static_cast<int32_t>(rng() & 1), p1 = static_cast<int32_t>(rng() & 1);
    for (int c = 0; c < 4; ++c) {
      // Seven colour bits and a p-bit already make a full 8-bit value, so the comparison below
      // needs no expansion.
      q8[c] = static_cast<int32_t>((rng() % 128) * 2) | p0;
      q8[4 + c] = static_cast<int32_t>((rng() % 128) * 2) | p1;
    }
    // Mode 6 has 4-bit indices, so any random nibble is valid.
    uint32_t i6[2] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
    uint32_t words[5];
    p.packMode6(words, q8, i6);
    uint8_t bytes[16], rgba[16][4];
    ToBytes(words, bytes);
    DecodeBlock(bytes, rgba);
    for (int px = 0; px < 16; ++px) {
      const int w = weight(4, static_cast<int>((i6[px / 8] >> (4 * (px % 8))) & 15));
      for (int c = 0; c < 4; ++c) EXPECT_EQ(rgba[px][c], ((64 - w) * q8[c] + w * q8[4 + c] + 32) >> 6);
    }
  }
}

TEST(Bc7QuantizeTest, TheFormatsCases) {
  const Bc7Probes& p = Probes();
  struct Row {
    const char* what;
    int mode, channels;
    std::array<float, 8> in;
    std::array<int32_t, 8> out;
  };
  // The p-bit goes to the smaller total error over the channels that count. In mode 6 with four
  // channels even codes cost 3 * 0.36 + 0.01 = 1.09 and odd ones 3 * 0.16 + 0.81 = 1.29, so even
  // wins. With three channels alpha drops out, odd wins with 0.48 against 1.08, and alpha follows
  // to 201. In the mode 1 tie either shared bit is off by 2 at one end, and 1 is taken.
  const Row rows[] = {
      {"mode 0 black and white", 0, 3, {0, 0, 0, 0, 255, 255, 255, 255}, {0, 0, 0, 0, 31, 31, 31, 31}},
      {"mode 3 100.5", 3, 3, {100.5f, 100.5f, 100.5f, 0, 0, 0, 0, 0}, {101, 101, 101, 1, 0, 0, 0, 0}},
      {"mode 6 four channels", 6, 4, {100.6f, 100.6f, 100.6f, 200.1f, 0, 0, 0, 0}, {100, 100, 100, 200, 0, 0, 0, 0}},
      {"mode 6 three channels", 6, 3, {100.6f, 100.6f, 100.6f, 200.1f, 0, 0, 0, 0}, {101, 101, 101, 201, 0, 0, 0, 0}},
      {"mode 7 130", 7, 4, {130, 130, 130, 130, 130, 130, 130, 130}, {32, 32, 32, 32, 32, 32, 32, 32}},
      {"mode 1 tie", 1, 3, {0, 0, 0, 0, 255, 255, 255, 255}, {1, 1, 1, 1, 127, 127, 127, 127}},
      {"mode 2 tops", 2, 3, {255, -4, 300, 0, 0, 0, 0, 0}, {31, 0, 31, 0, 0, 0, 0, 0}},
      {"mode 5 top", 5, 3, {255, 0, 0, 0, 0, 0, 0, 0}, {127, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    float v[24] = {};
    int32_t q[24] = {};
    std::memcpy(v, row.in.data(), sizeof(float) * 8);
    p.quantize(q, v, row.mode, row.channels);
    EXPECT_EQ((std::array<int32_t, 8>{q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]}), row.out) << row.what;
  }
  // Expansions.
  struct Exp {
    int mode;
    int32_t value;
    float expanded;
  };
  // The expansion repeats the top bits, so each top code reaches 255. Modes 3 and 6 have 8-bit
  // codes with the p-bit and pass through unchanged.
  const Exp expansions[] = {{0, 1, 8}, {2, 1, 8}, {4, 1, 8}, {1, 1, 2}, {5, 1, 2}, {7, 1, 4},
                            {0, 31, 255}, {1, 127, 255}, {7, 63, 255}, {3, 77, 77}, {6, 200, 200}};
  for (const Exp& e : expansions) {
    int32_t q[24] = {};
    float v[24] = {};
    q[0] = e.value;
    p.dequantize(v, q, e.mode);
    EXPECT_EQ(v[0], e.expanded) << e.mode << " " << e.value;
  }
  int32_t s[2];
  float sv[2] = {255, 0};
  // The call writes the code into s and replaces sv with the value that code decodes to.
  p.quantizeScalar(s, sv, 6);
  EXPECT_EQ(s[0], 63);
  EXPECT_EQ(sv[0], 255.0f);
  EXPECT_EQ(s[1], 0);
  // With eight bits every byte value must come back exactly.
  for (int v = 0; v < 256; ++v) {
    float x[2] = {static_cast<float>(v), 0};
    p.quantizeScalar(s, x, 8);
    EXPECT_EQ(x[0], static_cast<float>(v));
  }
}

TEST(Bc7FitTest, AxisEndpointsAndLeastSquares) {
  const Bc7Probes& p = Probes();
  std::mt19937 rng(4);
  Pixels a = RandomPixels(rng);
  Pixels b = a;
  // Pixels outside the mask and the alpha with three channels do not count.
  for (int px = 8; px < 16; ++px) {
    // Gives b other colours in pixels 8 to 15. With the alpha change below, everything that should
    // be ignored differs between the two blocks.
    for (int c = 0; c < 4; ++c) b.px[c][px] = 17;
  }
  for (int px = 0; px < 16; ++px) b.px[3][px] = 3;
  float ea[8] = {}, eb[8] = {};
  p.axisEndpoints(ea, a.px, 0xFF, 3, false);
  // The low sixteen bits select the same pixels 0 to 7 as 0xFF; the set bits above them must have
  // no effect.
  p.axisEndpoints(eb, b.px, 0xFFFF00FF, 3, false);
  EXPECT_EQ(std::memcmp(ea, eb, sizeof(ea)), 0);
  EXPECT_EQ(ea[3], 0.0f);  // the fourth slot keeps what the caller had

  // Equal pixels: the spread guard pulls the endpoints apart.
  Pixels flat;
  for (auto& channel : flat.px) {
    for (float& v : channel) v = 90;
  }
  float ef[8] = {};
  p.axisEndpoints(ef, flat.px, 0xFFFF, 3, false);
  EXPECT_LT(ef[0], 90.0f);
  EXPECT_GT(ef[4], 90.0f);
  // The endpoints lie a distance of 1 apart along the grey diagonal, which is 1 / sqrt(3), about
  // 0.577, in each of three equal channels.
  EXPECT_NEAR(ef[4] - ef[0], 1.0f / std::sqrt(3.0f), 0.01f);

  // Pixels on a line from P to Q give P and Q.
  Pixels line;
  for (int px = 0; px < 16; ++px) {
    const float t = static_cast<float>(px) / 15.0f;
    // The line runs from (10, 40, 200) to (210, 140, 50), with its first and last pixels exactly
    // at the ends.
    line.px[0][px] = 10 + 200 * t;
    line.px[1][px] = 40 + 100 * t;
    line.px[2][px] = 200 - 150 * t;
  }
  float el[8] = {};
  p.axisEndpoints(el, line.px, 0xFFFF, 3, false);
  EXPECT_NEAR(el[0], 10, 0.1);
  EXPECT_NEAR(el[1], 40, 0.1);
  EXPECT_NEAR(el[2], 200, 0.1);
  EXPECT_NEAR(el[4], 210, 0.1);
  // No pixel selected: the clamped form turns the NaNs into 0.
  float en[8] = {};
  p.axisEndpoints(en, line.px, 0, 3, true);
  // Slots 3 and 7 are left out because a three-channel call does not write them.
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(en[i], 0.0f);

  // Least squares: one index gives the mean; indices 0 and top give both means.
  uint32_t idx[2] = {0x22222222u, 0x22222222u};
  float fit[8] = {};
  p.fit(fit, a.px, 2, idx, 0xFFFF, 3);
  float mean = 0;
  for (float v : a.px[0]) mean += v;
  EXPECT_NEAR(fit[0], mean / 16, 0.05);
  EXPECT_EQ(fit[0], fit[4]);
  // Pixels 0 to 7 sit on endpoint 0 and pixels 8 to 15 on endpoint 1. The halves do not influence
  // each other, so each endpoint is the mean of its own half.
  uint32_t split[2] = {0x00000000u, 0x33333333u};
  p.fit(fit, a.px, 2, split, 0xFFFF, 3);
  float lo = 0, hi = 0;
  for (int px = 0; px < 8; ++px) lo += a.px[1][px];
  for (int px = 8; px < 16; ++px) hi += a.px[1][px];
  EXPECT_NEAR(fit[1], lo / 8, 0.05);
  EXPECT_NEAR(fit[5], hi / 8, 0.05);
}

TEST(Bc7IndexTest, ProjectionsAndTies) {
  const Bc7Probes& p = Probes();
  Pixels px;
  for (int i = 0; i < 16; ++i) {
    // Sixteen even grey steps from 0 to 240, with the endpoints below set to the first and the
    // last.
    px.px[0][i] = px.px[1][i] = px.px[2][i] = static_cast<float>(16 * i);
  }
  float ends[24] = {};
  for (int c = 0; c < 3; ++c) {
    ends[c] = 0;
    ends[4 + c] = 240;
  }
  uint32_t idx[2];
  const float error = p.assignIndices(idx, px.px, 4, ends, 0, 3);
  EXPECT_EQ(idx[0] & 15, 0u);          // pixel at e0
  EXPECT_EQ(idx[1] >> 28, 15u);        // pixel at e1
  EXPECT_EQ(error, std::floor(error));  // whole
  // Coinciding endpoints: index 1 everywhere, error the squared distance.
  float same[24] = {};
  for (int c = 0; c < 3; ++c) same[c] = same[4 + c] = 100;
  p.assignIndices(idx, px.px, 3, same, 0, 3);
  EXPECT_EQ(idx[0], 0x11111111u);
  EXPECT_EQ(idx[1], 0x11111111u);
  // Alpha does not count with three channels; every variant agrees.
  std::mt19937 rng(8);
  for (int trial = 0; trial < 50; ++trial) {
    Pixels r = RandomPixels(rng);
    float e[24];
    for (float& v : e) v = static_cast<float>(rng() % 256);
    float reference = -1;
    uint32_t refIdx[2] = {};
    for (TextureVariant v : RunnableTextureVariants()) {
      uint32_t out[2];
      // Three subsets, 3-bit indices and all four channels. Unlike in the image tests, the AVX2
      // variant gets no tolerance here: error and indices must be identical.
      const float err = GetBc7Probes(v).assignIndices(out, r.px, 3, e, PartitionMapTable[70], 4);
      if (reference < 0) {
        reference = err;
        refIdx[0] = out[0];
        refIdx[1] = out[1];
      }
      EXPECT_EQ(err, reference);
      EXPECT_EQ(out[0], refIdx[0]);
      EXPECT_EQ(out[1], refIdx[1]);
    }
  }
}

// Encodes one 4x4 block through a variant's kernel.
std::array<uint8_t, 16> EncodeBlock(TextureVariant v, const std::vector<uint8_t>& rgba,
                                    const Bc7Options& options) {
  TextureSurface s{rgba.data(), 4, 4, 16};
  std::array<uint8_t, 16> out{};
  // Calls the kernel directly, so settings that the front end would refuse still reach it.
  GetTextureKernels(v).bc7(&s, out.data(), &options);
  return out;
}

TEST(Bc7Mode6Test, CandidatesAndTheEntry) {
  std::mt19937 rng(12);
  Bc7Options opaque{}, alpha{};
  SetBc7OpaqueEffort1(&opaque);
  SetBc7AlphaEffort1(&alpha);
  alpha.tryModes4And5 = 0;  // until modes 4 and 5 are built, compare mode 6 alone
  for (TextureVariant v : RunnableTextureVariants()) {
    SCOPED_TRACE(TextureVariantName(v));
    const Bc7Probes& p = GetBc7Probes(v);
    for (int trial = 0; trial < 30; ++trial) {
      std::vector<uint8_t> rgba(64);
      for (auto& b : rgba) b = static_cast<uint8_t>(rng());
      Pixels px;
      for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) px.px[c][i] = rgba[4 * i + c];
      }
      // Kept error = the decoded block's error; with three channels the
      // alpha decodes to 254 or 255.
      for (int channels : {3, 4}) {
        int32_t q[8];
        uint32_t idx[2];
        // Answers the error of the endpoints and indices it leaves in q and idx; the last argument
        // is the number of refinements.
        const float error = p.mode6(q, idx, px.px, channels, 2);
        uint32_t words[5];
        p.packMode6(words, q, idx);
        uint8_t bytes[16], decoded[16][4];
        ToBytes(words, bytes);
        DecodeBlock(bytes, decoded);
        double direct = 0;
        for (int i = 0; i < 16; ++i) {
          for (int c = 0; c < channels; ++c) {
            const double d = double(decoded[i][c]) - rgba[4 * i + c];
            direct += d * d;
          }
          if (channels == 3) {
            EXPECT_GE(decoded[i][3], 254);
          }
        }
        // The comparison can be exact: both sums are whole and at most 64 * 65025 = 4161600, below
        // the 2^24 up to which a float holds every integer.
        EXPECT_EQ(error, direct);
      }
      // The entry with mode 6 alone gives mode 6 blocks; refine 0 still encodes.
      const auto block = EncodeBlock(v, rgba, opaque);
      EXPECT_EQ(Bc7BlockMode(block.data()), 6);
      Bc7Options noRefine = opaque;
      // The iteration counts are indexed by mode number. With none the first fit has to be a
      // complete result already.
      noRefine.refineIterations[6] = 0;
      EXPECT_EQ(Bc7BlockMode(EncodeBlock(v, rgba, noRefine).data()), 6);
    }
    // No mode group: zeros.
    Bc7Options nothing{};
    nothing.channels = 3;
    std::vector<uint8_t> grey(64, 128);
    EXPECT_EQ(EncodeBlock(v, grey, nothing), (std::array<uint8_t, 16>{}));
    // The opaque-alpha error.
    Pixels a;
    for (float& x : a.px[3]) x = 255;
    EXPECT_EQ(p.opaqueAlphaError(a.px, 4), 0.0f);
    a.px[3][5] = 0;
    // One alpha of 0 where 255 is assumed costs 255 * 255 = 65025. With three channels alpha is
    // ignored and the error stays 0.
    EXPECT_EQ(p.opaqueAlphaError(a.px, 4), 65025.0f);
    EXPECT_EQ(p.opaqueAlphaError(a.px, 3), 0.0f);
  }
}

TEST(Bc7EntryTest, WalkOffsetsAndUnreadRows) {
  Bc7Options o{};
  SetBc7OpaqueEffort1(&o);
  for (TextureVariant v : RunnableTextureVariants()) {
    const TextureKernels& k = GetTextureKernels(v);
    // Height 3 writes nothing; height 7 reads only rows 0-3.
    GuardedSurface g(8, 7, 4);
    TextureSurface three{g.pixels(), 8, 3, 32};
    std::vector<uint8_t> out(64, 0xCD);
    k.bc7(&three, out.data(), &o);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xCD));
    TextureSurface seven{g.pixels(), 8, 7, 32};
    k.bc7(&seven, out.data(), &o);
    // Width 6, height 8: the second block at byte 24, bytes 16-23 kept.
    std::mt19937 rng(2);
    std::vector<uint8_t> six(6 * 8 * 4);
    for (auto& b : six) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> o6(48, 0xCD);
    TextureSurface s6{six.data(), 6, 8, 24};
    k.bc7(&s6, o6.data(), &o);
    // Six pixels hold one whole block, yet a row of blocks advances the output by 6 * 4 = 24
    // bytes, so the gap keeps its filling.
    EXPECT_EQ(std::vector<uint8_t>(o6.begin() + 16, o6.begin() + 24), std::vector<uint8_t>(8, 0xCD));
    EXPECT_EQ(Bc7BlockMode(&o6[24]), 6);
    // Width 20: every block equals the block encoded alone.
    std::vector<uint8_t> wide(20 * 4 * 4);
    for (auto& b : wide) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> ow(5 * 16);
    TextureSurface sw{wide.data(), 20, 4, 80};
    k.bc7(&sw, ow.data(), &o);
    for (int bx = 0; bx < 5; ++bx) {
      std::vector<uint8_t> alone(64);
      // A source row is 80 bytes, and a block takes 16 of them from each of four rows.
      for (int r = 0; r < 4; ++r) std::memcpy(&alone[16 * r], &wide[r * 80 + 16 * bx], 16);
      const auto one = EncodeBlock(v, alone, o);
      EXPECT_EQ(std::memcmp(one.data(), &ow[16 * bx], 16), 0) << bx << " " << TextureVariantName(v);
    }
  }
}

TEST(Bc7EntryTest, SettingsThatTryNoModeAreRefused) {
  Bc7Options effort{};
  SetBc7OpaqueEffort3(&effort);
  Bc7Options noCounts{};  // the two-subset group with no candidates
  noCounts.tryModes1And3And7 = 1;
  Bc7Options pastLastChannel{};  // modes 4 and 5 rotating nothing
  pastLastChannel.tryModes4And5 = 1;
  pastLastChannel.channels = 3;
  // Rotation runs from this channel up to the last one, and with three channels the last is 2, so
  // nothing is left to try.
  pastLastChannel.firstRotatedChannel = 3;
  Bc7Options notOne{};  // a group runs only on exactly 1
  notOne.tryModes0And2 = notOne.tryMode6 = 2;
  Bc7Options mode7Only{};
  mode7Only.tryModes1And3And7 = 1;
  mode7Only.mode7Partitions = 1;
  struct Case {
    const char* name;
    Bc7Options options;
    bool refused;
  };
  const Case cases[] = {{"zeroed", Bc7Options{}, true},
                        {"no partition counts", noCounts, true},
                        {"first rotated past the channels", pastLastChannel, true},
                        {"flags of 2", notOne, true},
                        {"mode 7 alone", mode7Only, false},
                        {"effort 3", effort, false}};
  std::mt19937 rng(5);
  std::vector<uint8_t> px(8 * 8 * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  const TextureSurface surface{px.data(), 8, 8, 32};
  for (const Case& c : cases) {
    // A new capture for each case, so the count covers this case's call alone.
    LogCapture log;
    std::vector<uint8_t> out(4 * 16, 0xA5);
    EncodeBc7Blocks(&surface, out.data(), &c.options);
    // The predicate has to agree with what the front end did, or callers asking beforehand would
    // get a wrong answer.
    EXPECT_EQ(Bc7OptionsTryAnyMode(c.options), !c.refused) << c.name;
    if (c.refused) {
      // A refusal leaves the output as it was instead of writing zero blocks, and logs exactly
      // once.
      EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xA5)) << c.name;
      ASSERT_EQ(log.Count(), 1u) << c.name;
      EXPECT_EQ(log.Entries()[0].level, 5u);
      EXPECT_TRUE(log.Contains("BC7 settings try no mode")) << c.name;
    } else {
      EXPECT_EQ(log.Count(), 0u) << c.name;
      EXPECT_NE(out, std::vector<uint8_t>(out.size(), 0xA5)) << c.name;
    }
  }
}

TEST(Bc7EntryTest, RandomSettingsAndPixelsReachNoInternalCheck) {
  std::mt19937 rng(21);
  std::vector<uint8_t> px(16 * 8 * 4);
  std::vector<uint8_t> out(16 * 8 * 4);
  for (int trial = 0; trial < 60; ++trial) {
    // A quarter of the bytes are forced to 0 or 255, which brings in extreme values and sharp
    // contrasts.
    for (auto& b : px) b = static_cast<uint8_t>(rng() % 4 == 0 ? 255 * (rng() & 1) : rng());
    Bc7Options o;
    std::memset(&o, 0, sizeof(o));
    // Flags run from 0 to 2, since a group runs only on exactly 1 and 2 has to count as off.
    o.tryModes0And2 = static_cast<uint8_t>(rng() % 3);
    o.tryModes1And3And7 = static_cast<uint8_t>(rng() % 3);
    o.tryModes4And5 = static_cast<uint8_t>(rng() % 3);
    o.tryMode6 = static_cast<uint8_t>(rng() % 2);
    for (int32_t& r : o.refineIterations) r = static_cast<int32_t>(rng() % 6) - 1;
    // From -50 to 149, so the counts cover negative values, zero and more than the 64 partitions
    // there are.
    o.mode1Partitions = static_cast<int32_t>(rng() % 200) - 50;
    o.mode3Partitions = static_cast<int32_t>(rng() % 200) - 50;
    o.mode7Partitions = static_cast<int32_t>(rng() % 200) - 50;
    o.firstRotatedChannel = static_cast<int32_t>(rng() % 9) - 2;
    o.rotatedChannelRefineIterations = static_cast<int32_t>(rng() % 4);
    // Channel counts from 0 to 6 go beyond the 3 and 4 that the other tests use.
    o.channels = static_cast<int32_t>(rng() % 7);
    TextureSurface s{px.data(), 16, 8, 64};
    // The kernel itself: the front end refuses records that try no mode.
    GetTextureKernels(VariantForLevel(GetInstructionSetLevel())).bc7(&s, out.data(), &o);
  }
  // Nothing is compared: a failed internal check would have ended the program before this point.
  SUCCEED();
}

TEST(Bc7QualityTest, EffortOnePresetsOnGradientsAndAlphaRamps) {
  RgbaImage gradient, ramp;
  for (RgbaImage* img : {&gradient, &ramp}) {
    img->width = img->height = 64;
    img->rgba.resize(64 * 64 * 4);
  }
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* g = gradient.At(x, y);
      g[0] = static_cast<uint8_t>(x * 4);
      g[1] = static_cast<uint8_t>(y * 4);
      g[2] = static_cast<uint8_t>(255 - x * 2);
      g[3] = 255;
      uint8_t* r = ramp.At(x, y);
      r[0] = 200;
      r[1] = static_cast<uint8_t>(100 + x);
      r[2] = 50;
      r[3] = static_cast<uint8_t>((x + y) * 2);
    }
  }
  struct Row {
    const char* what;
    const RgbaImage* image;
    void (*preset)(Bc7Options*);
    int channels;
    // The quality in dB that the preset has to reach, less the 0.05 allowed below.
    double floor;
  };
  const Row rows[] = {{"opaque gradient", &gradient, SetBc7OpaqueEffort1, 3, 39.83},
                      {"alpha ramp", &ramp, SetBc7AlphaEffort1, 4, 54.73}};
  for (const Row& row : rows) {
    Bc7Options o{};
    row.preset(&o);
    std::vector<uint8_t> referenceBlocks;
    double reference = -1;
    for (TextureVariant v : RunnableTextureVariants()) {
      std::vector<uint8_t> blocks(16 * 16 * 16);
      TextureSurface s{row.image->rgba.data(), 64, 64, 256};
      GetTextureKernels(v).bc7(&s, blocks.data(), &o);
      const RgbaImage decoded = DecodeRgbaImage(blocks, 64, 64, BlockFormat::Bc7);
      // The opaque row leaves alpha out of the measure, as its encoder ignores that channel.
      const double psnr = RgbaPsnr(*row.image, decoded, 0, row.channels);
      std::printf("BC7 %s %s: %.2f dB\n", row.what, TextureVariantName(v), psnr);
      EXPECT_GE(psnr, 38.0) << row.what;
      EXPECT_GE(psnr, row.floor - 0.05) << row.what;
      // The AVX2 variant is held to the reference's quality within 0.01 dB. The first other
      // variant sets the reference blocks, and the rest must reproduce them byte for byte.
      if (v == TextureVariant::Avx2) {
        if (reference >= 0) {
          EXPECT_NEAR(psnr, reference, 0.01);
        }
      } else if (referenceBlocks.empty()) {
        referenceBlocks = blocks;
        reference = psnr;
      } else {
        EXPECT_EQ(blocks, referenceBlocks) << row.what << " " << TextureVariantName(v);
      }
    }
  }
}

TEST(Bc7RankingTest, KeysScoresAndTheSort) {
  const Bc7Probes& p = Probes();
  // The selection sort: [5, 5, 1] with n 1 gives [1, 5, 5]; n 0 keeps the
  // order; negative keys first.
  int32_t keys[3] = {5, 5, 1};
  p.sortKeys(keys, 3, 1);
  EXPECT_EQ((std::array<int32_t, 3>{keys[0], keys[1], keys[2]}), (std::array<int32_t, 3>{1, 5, 5}));
  int32_t keep[3] = {3, -2, 1};
  p.sortKeys(keep, 3, 0);
  EXPECT_EQ(keep[0], 3);
  p.sortKeys(keep, 3, 3);
  EXPECT_EQ((std::array<int32_t, 3>{keep[0], keep[1], keep[2]}), (std::array<int32_t, 3>{-2, 1, 3}));

  // A flat block: every score truncates alike, so the partitions rank in order.
  Pixels flat;
  for (auto& channel : flat.px) {
    for (float& v : channel) v = 77;
  }
  int32_t ranked[64];
  p.rank(ranked, flat.px, 3, 64, 64);
  // The low six bits of a key are the partition number and the score lies above them, so equal
  // scores fall back to the partition order.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(ranked[i] & 63, i);

  // Alpha plays no part with three channels.
  std::mt19937 rng(6);
  Pixels a = RandomPixels(rng), b = a;
  for (float& v : b.px[3]) v = 13;
  int32_t ka[64], kb[64];
  // Only the first 10 places are sorted, but the comparison covers all 64 keys, including the rest
  // in whatever order the sort left them.
  p.rank(ka, a.px, 3, 64, 10);
  p.rank(kb, b.px, 3, 64, 10);
  EXPECT_EQ(std::memcmp(ka, kb, sizeof(ka)), 0);

  // A zero matrix leaves twice the epsilon of the diagonal.
  for (int channels : {3, 4}) {
    float zero[4][4] = {};
    EXPECT_NEAR(p.axisResidual(zero, channels), 2.0f / 1024.0f, 1e-5f);
  }

  // Two ramps on different lines laid out as a partition rank it first.
  const int target = 13;
  Pixels ramps;
  int k0 = 0, k1 = 0;
  for (int px = 0; px < 16; ++px) {
    const bool first = (SubsetMaskTable[target] >> px) & 1;
    // Each subset counts its own pixels, so its colours step evenly along one straight line of its
    // own. Only the matching partition separates the two lines.
    const float t = static_cast<float>(first ? k0++ : k1++);
    ramps.px[0][px] = first ? 10 + 20 * t : 200 - 15 * t;
    ramps.px[1][px] = first ? 30 + 10 * t : 40 + 5 * t;
    ramps.px[2][px] = first ? 60 + 5 * t : 220 - 20 * t;
  }
  p.rank(ranked, ramps.px, 3, 64, 1);
  EXPECT_EQ(ranked[0] & 63, target);
  // A single subset's residual of a straight ramp is about the epsilon's.
  EXPECT_LT(p.subsetResidual(ramps.px, SubsetMaskTable[target] & 0xFFFF, 3), 0.01f);
}

TEST(Bc7ModesTest, PartitionedAndRotatedModes) {
  const Bc7Probes& p = Probes();
  std::mt19937 rng(15);
  Bc7Options o{};
  SetBc7OpaqueEffort4(&o);
  Pixels px = RandomPixels(rng);
  int32_t list[64];
  for (int i = 0; i < 64; ++i) list[i] = i;
  // Refinement keeps the best of the start and every iteration.
  for (int mode : {0, 1, 2, 3, 7}) {
    int32_t q[24];
    uint32_t idx[2];
    int32_t id;
    Bc7Options none = o;
    none.refineIterations[mode] = 0;
    // Without refinement this is the first fit's error. The refined run keeps its best result, so
    // it can equal this but not exceed it.
    const float start = p.partitioned(q, idx, &id, px.px, mode, list, 8, none);
    const float refined = p.partitioned(q, idx, &id, px.px, mode, list, 8, o);
    EXPECT_LE(refined, start) << mode;
    // The list holds numbers from 0 to 63 for every mode. Modes 0 and 2 answer with the full id,
    // 64 higher, as the packer expects.
    EXPECT_GE(id, (mode == 0 || mode == 2) ? 64 : 0);
    // A count of zero tries nothing.
    EXPECT_EQ(p.partitioned(q, idx, &id, px.px, mode, list, 0, o), __builtin_inff());
    EXPECT_EQ(id, -1);
  }
  // Equal candidates: the earlier list position stays.
  Pixels flat;
  for (auto& channel : flat.px) {
    for (float& v : channel) v = 128;
  }
  int32_t q[24];
  uint32_t idx[2];
  int32_t id;
  int32_t reversed[64];
  for (int i = 0; i < 64; ++i) reversed[i] = 63 - i;
  // The four candidates are 63, 62, 61 and 60. A later one must be strictly better to win, so 63
  // stays although it is the highest number.
  p.partitioned(q, idx, &id, flat.px, 3, reversed, 4, o);
  EXPECT_EQ(id, 63);

  // Scalar channel: endpoints 0 and 64 decode to 0, 21, 43, 64; 32 ties to 2.
  float values[16] = {0, 21, 43, 64, 32, 70, -5, 64};
  for (int i = 8; i < 16; ++i) values[i] = 21;
  const float ends[2] = {0, 64};
  uint32_t si[2];
  p.assignScalar(si, values, 2, ends);
  // 32 is 11 away from both 21 and 43, and the tie goes to the upper index. Pixel 0 is the lowest
  // nibble, so the digits read from right to left.
  EXPECT_EQ(si[0] & 0xFFFFF, 0x23210u);  // pixels 0-4: 0, 1, 2, 3, 2
  EXPECT_EQ((si[0] >> 20) & 0xFFF, 0x303u);  // 70 -> 3, -5 -> 0, 64 -> 3
  const float backwards[2] = {64, 0};
  p.assignScalar(si, values, 2, backwards);
  // With the endpoints reversed the value 0 lies on the second one, index 3.
  EXPECT_EQ(si[0] & 15, 3u);
  // The fit of eight 10s at index 0 and eight 200s at the top.
  float fitValues[16];
  uint32_t fitIdx[2] = {0x00000000u, 0x33333333u};
  for (int i = 0; i < 16; ++i) fitValues[i] = i < 8 ? 10.0f : 200.0f;
  float fitted[2];
  p.fitScalar(fitted, fitValues, 2, fitIdx);
  EXPECT_NEAR(fitted[0], 10, 0.05);
  EXPECT_NEAR(fitted[1], 200, 0.05);
  uint32_t same[2] = {0x11111111u, 0x11111111u};
  p.fitScalar(fitted, fitValues, 2, same);
  // A single index cannot tell the two endpoints apart, so both get the mean: (8 * 10 + 8 * 200) /
  // 16 = 105.
  EXPECT_EQ(fitted[0], 105.0f);
  EXPECT_EQ(fitted[1], 105.0f);
}

// The error a partitioned mode keeps is the error of the block it packs:
// red, green and blue for modes 0 to 3 (which decode alpha as 255), all four
// channels for mode 7 whatever the channel count.
TEST(Bc7ModesTest, PartitionedErrorIsThePackedBlocksError) {
  const Bc7Probes& p = Probes();
  std::mt19937 rng(27);
  int32_t list[64];
  for (int i = 0; i < 64; ++i) list[i] = i;
  for (int trial = 0; trial < 20; ++trial) {
    const Pixels px = RandomPixels(rng);
    for (int mode : {0, 1, 2, 3, 7}) {
      for (int channels : {3, 4}) {
        Bc7Options o{};
        SetBc7AlphaEffort4(&o);
        // Overrides the preset's count, so mode 7 is also run with three channels, where it still
        // has to measure alpha.
        o.channels = channels;
        int32_t q[24];
        uint32_t idx[2];
        int32_t id;
        const float kept = p.partitioned(q, idx, &id, px.px, mode, list, 6, o);
        uint32_t words[5];
        // The error was taken before packing; endpoint swaps at the anchors must not change what
        // the block decodes to.
        p.packPartitioned(words, q, idx, id, mode);
        uint8_t bytes[16], decoded[16][4];
        ToBytes(words, bytes);
        DecodeBlock(bytes, decoded);
        double direct = 0;
        for (int i = 0; i < 16; ++i) {
          for (int c = 0; c < (mode == 7 ? 4 : 3); ++c) {
            const double d = double(decoded[i][c]) - px.px[c][i];
            direct += d * d;
          }
          if (mode != 7) {
            EXPECT_EQ(decoded[i][3], 255);
          }
        }
        EXPECT_EQ(kept, direct) << "mode " << mode << " channels " << channels;
      }
    }
  }
}

// Equal errors keep the mode tried first: a black block is exact in every
// mode, so the block is the first mode of the first group that runs.
TEST(Bc7EntryTest, EqualErrorsKeepTheFirstModeTried) {
  std::vector<uint8_t> black(64, 0);
  for (int i = 0; i < 16; ++i) black[4 * i + 3] = 255;
  const TextureSurface surface{black.data(), 4, 4, 16};
  struct Case {
    int groupsOff;  // the leading mode groups switched off
    int mode;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, 6}}) {
    Bc7Options o{};
    SetBc7AlphaEffort5(&o);
    // Listed in the order in which the groups are tried, so switching off the first n moves the
    // tie to the first mode of the next group.
    uint8_t* groups[3] = {&o.tryModes0And2, &o.tryModes1And3And7, &o.tryModes4And5};
    for (int g = 0; g < c.groupsOff; ++g) *groups[g] = 0;
    std::array<uint8_t, 16> block{};
    EncodeBc7Blocks(&surface, block.data(), &o);
    EXPECT_EQ(Bc7BlockMode(block.data()), c.mode) << c.groupsOff;
  }
}

std::vector<int> BlockModes(TextureVariant v, const std::vector<uint8_t>& rgba, int w, int h,
                            const Bc7Options& o, std::vector<uint8_t>* blocksOut = nullptr) {
  // Collects one mode per block in output order. The caller can also have the blocks through
  // blocksOut, which may be null.
  TextureSurface s{rgba.data(), w, h, w * 4};
  std::vector<uint8_t> blocks(static_cast<size_t>(w / 4) * (h / 4) * 16);
  GetTextureKernels(v).bc7(&s, blocks.data(), &o);
  std::vector<int> modes;
  for (size_t b = 0; b < blocks.size(); b += 16) modes.push_back(Bc7BlockMode(&blocks[b]));
  if (blocksOut) *blocksOut = blocks;
  return modes;
}

TEST(Bc7ModesTest, SettingsChooseTheModesTried) {
  std::mt19937 rng(33);
  std::vector<uint8_t> rgba(32 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) {
    // About half of the alphas are 255 and the others random, so opaque and translucent pixels mix
    // within a block.
    rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? (rng() % 2 ? 255 : rng()) : rng());
  }
  const TextureVariant v = VariantForLevel(GetInstructionSetLevel());
  Bc7Options o{};
  SetBc7OpaqueEffort5(&o);
  o.skipMode2 = 1;
  for (int m : BlockModes(v, rgba, 32, 16, o)) EXPECT_NE(m, 2);
  // Mode 7 with no candidates never appears.
  Bc7Options two{};
  SetBc7AlphaEffort3(&two);
  two.mode7Partitions = 0;
  for (int m : BlockModes(v, rgba, 32, 16, two)) EXPECT_NE(m, 7);
  // A first rotated channel of 3 with three channels leaves modes 4 and 5 out.
  Bc7Options rotated{};
  SetBc7OpaqueEffort4(&rotated);
  rotated.firstRotatedChannel = 3;
  for (int m : BlockModes(v, rgba, 32, 16, rotated)) EXPECT_TRUE(m != 4 && m != 5);
  // Modes 4 and 5 alone: with three channels the rotation never keeps alpha
  // apart; with four from channel 3 it always does.
  Bc7Options only45{};
  SetBc7OpaqueEffort4(&only45);
  only45.tryModes0And2 = only45.tryModes1And3And7 = only45.tryMode6 = 0;
  std::vector<uint8_t> blocks;
  for (int m : BlockModes(v, rgba, 32, 16, only45, &blocks)) EXPECT_TRUE(m == 4 || m == 5);
  for (size_t b = 0; b < blocks.size(); b += 16) {
    const int mode = Bc7BlockMode(&blocks[b]);
    // A mode's code is that many zero bits and a one, so the 2-bit rotation field starts at bit
    // mode + 1, bit 5 for mode 4 and bit 6 for mode 5.
    const int rotation = (blocks[b] >> (mode + 1)) & 3;
    // Field 0 would mean that alpha is the channel coded apart, and with three channels alpha is
    // not a candidate.
    EXPECT_NE(rotation, 0);
  }
  only45.channels = 4;
  // Alpha is then the only channel to code apart, so every block must carry field 0.
  only45.firstRotatedChannel = 3;
  BlockModes(v, rgba, 32, 16, only45, &blocks);
  for (size_t b = 0; b < blocks.size(); b += 16) {
    const int mode = Bc7BlockMode(&blocks[b]);
    EXPECT_EQ((blocks[b] >> (mode + 1)) & 3, 0);
  }
  // A first rotated channel past the last of four: modes 4 and 5 try nothing
  // and every block is what the other groups make of it alone.
  Bc7Options past{};
  SetBc7AlphaEffort4(&past);
  past.firstRotatedChannel = 4;
  std::vector<uint8_t> without;
  for (int m : BlockModes(v, rgba, 32, 16, past, &blocks)) EXPECT_TRUE(m != 4 && m != 5);
  // Switching the group off has to give the same bytes as leaving it on with no channel to rotate.
  past.tryModes4And5 = 0;
  BlockModes(v, rgba, 32, 16, past, &without);
  EXPECT_EQ(blocks, without);
}

TEST(Bc7QualityTest, EveryPresetAtLeastAsGoodAsTheOneBelow) {
  RgbaImage gradient, ramp;
  for (RgbaImage* img : {&gradient, &ramp}) {
    img->width = img->height = 32;
    img->rgba.resize(32 * 32 * 4);
  }
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* g = gradient.At(x, y);
      g[0] = static_cast<uint8_t>(40 + x * 5);
      g[1] = static_cast<uint8_t>(230 - y * 4);
      g[2] = static_cast<uint8_t>(60 + (x + y) * 2);
      g[3] = 255;
      uint8_t* r = ramp.At(x, y);
      r[0] = static_cast<uint8_t>(128 + x * 3);
      r[1] = static_cast<uint8_t>(y * 7);
      r[2] = static_cast<uint8_t>(100 + x * 2 - y);
      // No ramp leaves the byte range, the highest value being 62 * 4 = 248 here, so the casts do
      // not wrap and break the slope.
      r[3] = static_cast<uint8_t>((x + y) * 4);
    }
  }
  void (*opaque[5])(Bc7Options*) = {SetBc7OpaqueEffort1, SetBc7OpaqueEffort2, SetBc7OpaqueEffort3,
                                    SetBc7OpaqueEffort4, SetBc7OpaqueEffort5};
  void (*alpha[5])(Bc7Options*) = {SetBc7AlphaEffort1, SetBc7AlphaEffort2, SetBc7AlphaEffort3,
                                   SetBc7AlphaEffort4, SetBc7AlphaEffort5};
  for (int set = 0; set < 2; ++set) {
    const RgbaImage& img = set == 0 ? gradient : ramp;
    // Alpha counts for the ramp only; the opaque presets are measured on red, green and blue.
    const int channels = set == 0 ? 3 : 4;
    double previous = 0;
    for (int effort = 0; effort < 5; ++effort) {
      Bc7Options o{};
      (set == 0 ? opaque : alpha)[effort](&o);
      std::vector<uint8_t> blocks(8 * 8 * 16);
      TextureSurface s{img.rgba.data(), 32, 32, 128};
      EncodeBc7Blocks(&s, blocks.data(), &o);
      const RgbaImage decoded = DecodeRgbaImage(blocks, 32, 32, BlockFormat::Bc7);
      const double psnr = RgbaPsnr(img, decoded, 0, channels);
      std::printf("BC7 %s effort %d: %.2f dB\n", set == 0 ? "opaque" : "alpha", effort + 1, psnr);
      // A higher effort may lose up to 0.05 dB to the one below. previous ends with effort 5,
      // which has to reach 42 dB for both images.
      EXPECT_GE(psnr, previous - 0.05) << effort;
      previous = psnr;
    }
    EXPECT_GE(previous, 42.0);
  }
}

}  // namespace
}  // namespace engine
