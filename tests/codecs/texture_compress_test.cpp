/*
 * Checks the texture block encoders by feeding small pixel blocks and generated images through
 * every kernel set this processor can run. Results are compared with fixed bytes, with the block
 * decoders' output, or with the output of the other kernel sets. Most tests go through
 * GetTextureKernels for each variant, while a few call the EncodeBc1Blocks and EncodeEtc1Blocks
 * entry points, which take no variant. A surface holds only a pointer to its pixels, so the pixel
 * vector has to outlive each encode call. The random generators have fixed seeds, which the
 * measured error and PSNR limits depend on.
 */
#include "codecs/texture/texture_compress.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "codecs/texture/kernel_variants.h"
#include "codecs/codec_test_support.h"

namespace engine {
namespace {

using DecodeKind = BlockFormat;
using Image = RgbaImage;

// Reads four bytes with the lowest first, whatever the byte order of the host. The top byte is
// widened to unsigned before the shift, because a value of 128 or more shifted by 24 would not fit
// a signed int.
uint32_t Le32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Writes upper case pairs with one space between them and none at the end, so n bytes give 3n - 1
// characters. The BC3 test relies on this when it cuts the string: 8 bytes take 23 characters and
// byte 8 starts at character 24.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// One 4x4 block from a function of the entry index.
using PixelFn = std::function<std::array<uint8_t, 4>(int)>;
// Pixels are stored row by row, so i / 4 is the row and i % 4 the column. The result is 64 bytes
// with a stride of 16, the layout EncodeOne gives its surface.
std::vector<uint8_t> MakeBlock(const PixelFn& fn) {
  std::vector<uint8_t> px(64);
  for (int i = 0; i < 16; ++i) {
    const auto p = fn(i);
    std::memcpy(&px[4 * i], p.data(), 4);
  }
  return px;
}

// Encodes a single 4x4 block with the kernel of one variant and returns its bytes as text. Exactly
// one of the three calls runs for a given kind; the output buffer has room for the 16 bytes of
// BC3, while BC1 and ETC1 fill only the first 8.
std::string EncodeOne(TextureVariant v, const std::vector<uint8_t>& px, DecodeKind kind) {
  TextureSurface s{px.data(), 4, 4, 16};
  uint8_t out[16] = {};
  Etc1Options etc{6};
  const TextureKernels& k = GetTextureKernels(v);
  if (kind == DecodeKind::Bc1) k.bc1(&s, out);
  if (kind == DecodeKind::Bc3) k.bc3(&s, out);
  if (kind == DecodeKind::Etc1) k.etc1(&s, out, &etc);
  return Hex(out, kind == DecodeKind::Bc3 ? 16 : 8);
}

// Works on hand-made register values, so every level can be checked on any processor; only the
// comparison at the end of the test asks the real one.
TEST(InstructionSetLevelTest, RegisterRowsGiveTheirLevels) {
  constexpr uint32_t OSX = 1u << 27, AVX = 1u << 28, F16C = 1u << 29, RDRAND = 1u << 30,
                     FMA = 1u << 12, SSE41 = 1u << 19, SSE2 = 1u << 26;
  constexpr uint32_t AVX2 = 1u << 5, AVX512F = 1u << 16;
  constexpr uint32_t Avx512Dq = (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31);
  constexpr uint32_t Avx512Pf = (1u << 26) | (1u << 27) | (1u << 28);
  // Rows take single bits out of this set, as fullAvx & ~FMA does, to show what one missing
  // feature costs.
  const uint32_t fullAvx = OSX | AVX | F16C | RDRAND | FMA | SSE41;
  struct Row {
    const char* what;
    CpuidRegisters regs;
    int32_t level;
  };
  // Neighbouring rows differ in little, so each one pins a single condition. With the same feature
  // bits, 0xE7 in the last field gives level 6 and 0x7 only level 4. Dropping FMA takes an AVX2
  // machine from 4 to 3, and dropping the OSXSAVE bit takes it down to 1 although the AVX bits are
  // still set.
  const Row rows[] = {
      {"plain SSE2", {1, 0, SSE2, 0, 0}, 0},
      {"SSE4.1", {1, SSE41, SSE2, 0, 0}, 1},
      {"AVX without F16C", {7, OSX | AVX | SSE41, SSE2, 0, 6}, 2},
      {"AVX with F16C and RDRAND", {7, OSX | AVX | F16C | RDRAND | SSE41, SSE2, 0, 6}, 3},
      {"AVX2 with FMA", {7, fullAvx, SSE2, AVX2, 6}, 4},
      {"AVX2 without FMA", {7, fullAvx & ~FMA, SSE2, AVX2, 6}, 3},
      {"AVX2 state not enabled by the system", {7, fullAvx, SSE2, AVX2, 1}, 1},
      {"AVX-512 DQ/CD/BW/VL", {7, fullAvx, SSE2, AVX2 | AVX512F | Avx512Dq, 0xE7}, 6},
      {"AVX-512 PF/ER/CD", {7, fullAvx, SSE2, AVX2 | AVX512F | Avx512Pf, 0xE7}, 5},
      {"AVX-512 without the ZMM state", {7, fullAvx, SSE2, AVX2 | AVX512F | Avx512Dq, 0x7}, 4},
      {"leaf 7 not reported", {6, fullAvx, SSE2, AVX2 | AVX512F | Avx512Dq, 0xE7}, 3},
      {"no OSXSAVE", {7, fullAvx & ~OSX, SSE2, AVX2, 0}, 1},
      {"no SSE2", {1, 0, 0, 0, 0}, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ComputeInstructionSetLevel(row.regs), row.level) << row.what;
  }
  // Several levels share a kernel set: even level 6, reached with AVX-512, selects the Avx2
  // kernels.
  EXPECT_EQ(VariantForLevel(6), TextureVariant::Avx2);
  EXPECT_EQ(VariantForLevel(3), TextureVariant::Avx);
  EXPECT_EQ(VariantForLevel(1), TextureVariant::Sse41);
  EXPECT_EQ(VariantForLevel(0), TextureVariant::Sse2);
  // Detected once: the cached level is what this processor reports.
  EXPECT_EQ(GetInstructionSetLevel(), ComputeInstructionSetLevel(ReadCpuidRegisters()));
  EXPECT_EQ(GetInstructionSetLevel(), GetInstructionSetLevel());
}

// Runs each preset setter on a record full of filler and compares the fields with a table, so a
// changed preset value has to be changed here as well.
TEST(TexturePresetsTest, EveryPresetStoresItsRow) {
  using Setter = void (*)(Bc7Options*);
  struct Row {
    Setter set;
    // In order: modes 0 and 2, modes 1, 3 and 7, modes 4 and 5, and mode 6.
    std::array<int, 4> flags;
    std::array<int, 8> refine;  // -1: left as the caller had it
    int skip, m1, m3, m7, first, rot, channels;
  };
  const Row rows[] = {
      {SetBc7OpaqueEffort1, {0, 0, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, 1, 3, 1, 0, 0, 0, 3},
      {SetBc7OpaqueEffort2, {0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, 1, 3, 1, 0, 0, 0, 3},
      {SetBc7OpaqueEffort3, {0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 2, -1}, 1, 12, 4, 0, 0, 0, 3},
      {SetBc7OpaqueEffort4, {1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, -1}, 1, 12, 8, 0, 0, 2, 3},
      {SetBc7OpaqueEffort5, {1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, -1}, 0, 64, 64, 0, 0, 4, 3},
      {SetBc7AlphaEffort1, {0, 0, 1, 1}, {2, 1, 2, 1, 1, 1, 2, 2}, 1, 0, 0, 4, 3, 1, 4},
      {SetBc7AlphaEffort2, {0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, 1, 0, 0, 4, 3, 2, 4},
      {SetBc7AlphaEffort3, {0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, 1, 4, 4, 8, 3, 2, 4},
      {SetBc7AlphaEffort4, {1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, 1, 12, 8, 8, 0, 2, 4},
      {SetBc7AlphaEffort5, {1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, 4}, 0, 64, 64, 64, 0, 4, 4},
  };
  for (size_t r = 0; r < std::size(rows); ++r) {
    Bc7Options o;
    // The filler makes a field that the setter forgets stand out. With a zeroed record, a missed
    // field would pass wherever the table expects 0.
    std::memset(&o, 0x5A, sizeof(o));
    // Has to come after the memset. It gives the last count a known value, so a preset that leaves
    // it alone can be told from one that writes it.
    o.refineIterations[7] = 7;
    rows[r].set(&o);
    SCOPED_TRACE(r);
    EXPECT_EQ(o.tryModes0And2, rows[r].flags[0]);
    EXPECT_EQ(o.tryModes1And3And7, rows[r].flags[1]);
    EXPECT_EQ(o.tryModes4And5, rows[r].flags[2]);
    EXPECT_EQ(o.tryMode6, rows[r].flags[3]);
    for (int m = 0; m < 8; ++m) {
      // The opaque presets have -1 at index 7 and must leave the 7 set above, while the alpha
      // presets write 2 or 4 there.
      EXPECT_EQ(o.refineIterations[m], rows[r].refine[m] < 0 ? 7 : rows[r].refine[m]) << m;
    }
    EXPECT_EQ(o.skipMode2, rows[r].skip);
    EXPECT_EQ(o.mode1Partitions, rows[r].m1);
    EXPECT_EQ(o.mode3Partitions, rows[r].m3);
    EXPECT_EQ(o.mode7Partitions, rows[r].m7);
    EXPECT_EQ(o.firstRotatedChannel, rows[r].first);
    EXPECT_EQ(o.rotatedChannelRefineIterations, rows[r].rot);
    EXPECT_EQ(o.channels, rows[r].channels);
  }

  using Bc6hSetter = void (*)(Bc6hOptions*);
  // The five numbers follow the order of the comparison below: exhaustive modes, fast mode 1,
  // one-region refinements, two-region refinements and two-region partitions.
  const std::pair<Bc6hSetter, std::array<int, 5>> bc6h[] = {
      {SetBc6hEffort1, {0, 1, 0, 0, 0}},  {SetBc6hEffort2, {0, 1, 0, 1, 2}},
      {SetBc6hEffort3, {0, 0, 2, 2, 4}},  {SetBc6hEffort4, {1, 0, 2, 2, 10}},
      {SetBc6hEffort5, {1, 0, 2, 2, 32}}};
  for (const auto& [set, v] : bc6h) {
    Bc6hOptions o;
    std::memset(&o, 0x5A, sizeof(o));
    set(&o);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<int, 5>{o.exhaustiveModes, o.fastMode1, o.oneRegionRefineIterations,
                                  o.twoRegionRefineIterations, o.twoRegionPartitions}),
              v);
  }
  // Starts at 0 so that the 6 checked below can only come from the setter.
  Etc1Options e{0};
  SetEtc1Effort1(&e);
  EXPECT_EQ(e.groupingCandidates, 6);

  using Bc1Setter = void (*)(Bc1Options*);
  const std::pair<Bc1Setter, std::array<int, 4>> bc1[] = {{SetBc1Effort1, {3, 0, 0, 0}},
                                                          {SetBc1Effort2, {4, 1, 1, 1}}};
  for (const auto& [set, v] : bc1) {
    Bc1Options o;
    std::memset(&o, 0x5A, sizeof(o));
    set(&o);
    EXPECT_EQ((std::array<int, 4>{o.refineIterations, o.clusterFit, o.threeColourMode, o.endpointNeighbours}), v);
  }
  // A null record must be accepted; the check is that the call returns.
  SetBc1Effort1(nullptr);
}

// Uses surfaces whose rows past a given count cannot be read, so one stray read ends the test with
// a fault rather than a wrong value.
TEST(TextureWalkTest, ShortSurfacesAndUnusedRowsAreNeverRead) {
  Etc1Options etc{6};
  for (TextureVariant v : RunnableTextureVariants()) {
    const TextureKernels& k = GetTextureKernels(v);
    // Heights 0-3: nothing read (every row faults), nothing written.
    GuardedSurface none(16, 4, 0);
    for (int height = 0; height < 4; ++height) {
      TextureSurface s{none.pixels(), 16, height, 64};
      // The filler shows any write. For heights 0 to 3 the number of block rows, height / 4, is 0,
      // so all 256 bytes must keep it.
      std::vector<uint8_t> out(256, 0xCD);
      k.bc1(&s, out.data());
      k.bc3(&s, out.data());
      k.etc1(&s, out.data(), &etc);
      EXPECT_EQ(out, std::vector<uint8_t>(256, 0xCD));
    }
    // Height 10: rows 8 and 9 are on the guard page.
    GuardedSurface ten(8, 10, 8);
    // 10 / 4 gives two block rows, which cover rows 0 to 7. An encoder that rounded the height up
    // would touch row 8 and fault.
    TextureSurface s{ten.pixels(), 8, 10, 32};
    // Large enough for the biggest of the three formats: 2 x 2 BC3 blocks take 64 bytes. The
    // content is not compared, since only the reads matter here.
    std::vector<uint8_t> out(128, 0);
    k.bc1(&s, out.data());
    k.bc3(&s, out.data());
    k.etc1(&s, out.data(), &etc);
    // Width below 4: rows of no blocks.
    TextureSurface narrow{ten.pixels(), 3, 8, 32};
    std::vector<uint8_t> untouched(64, 0xCD);
    // The height of 8 would give two block rows, but 3 / 4 leaves no block in either of them, so
    // nothing may be written.
    k.bc1(&narrow, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xCD));
  }
  // Null arguments do nothing.
  uint8_t out[16];
  // The size and stride are valid, so the null pixel pointer is the only thing that can stop the
  // encoder.
  TextureSurface nullPixels{nullptr, 4, 4, 16};
  EncodeBc1Blocks(nullptr, out);
  EncodeBc1Blocks(&nullPixels, out);
  EncodeEtc1Blocks(&nullPixels, out, nullptr);
}

// Encodes a whole strip and then each of its blocks alone, and expects the same bytes. This shows
// that a block's result depends neither on its lane in a batch nor on its neighbours, and that it
// is stored in the right place.
TEST(TextureWalkTest, BlocksLandAtTheirOffsetsInAnyLane) {
  std::mt19937 rng(11);
  // Width 36: nine blocks per row, one full batch (or two) and a partial one.
  const int width = 36, height = 8;
  std::vector<uint8_t> px(width * height * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  for (TextureVariant v : RunnableTextureVariants()) {
    const TextureKernels& k = GetTextureKernels(v);
    for (DecodeKind kind : {DecodeKind::Bc1, DecodeKind::Bc3, DecodeKind::Etc1}) {
      const int bsize = kind == DecodeKind::Bc3 ? 16 : 8;
      std::vector<uint8_t> out(width * height * bsize / 16 * 1, 0);
      // A block row takes width * bsize / 4 bytes. For 8-byte blocks that is 36 * 8 / 4 = 72, so
      // the two rows need 144 bytes for their 18 blocks.
      out.resize(static_cast<size_t>(height / 4) * width * bsize / 4);
      TextureSurface s{px.data(), width, height, width * 4};
      Etc1Options etc{6};
      if (kind == DecodeKind::Bc1) k.bc1(&s, out.data());
      if (kind == DecodeKind::Bc3) k.bc3(&s, out.data());
      if (kind == DecodeKind::Etc1) k.etc1(&s, out.data(), &etc);
      for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 9; ++bx) {
          std::vector<uint8_t> alone(64);
          for (int r = 0; r < 4; ++r) {
            // Copies one 16-byte pixel row of the block. For block 8 of block row 1, the first row
            // starts at (4 * 36 + 32) * 4 = byte 704.
            std::memcpy(&alone[16 * r], &px[((4 * by + r) * width + 4 * bx) * 4], 16);
          }
          // For the last 8-byte block this is 72 + 8 * 8 = 136, so it ends exactly at byte 144.
          const size_t at = static_cast<size_t>(by) * width * bsize / 4 + bx * bsize;
          EXPECT_EQ(Hex(&out[at], bsize), EncodeOne(v, alone, kind))
              << TextureVariantName(v) << " block " << bx << "," << by;
        }
      }
    }
  }

  // Width 6: one block per row; row 1 starts at byte 12 and bytes 8-11 keep
  // their contents.
  std::vector<uint8_t> six(6 * 8 * 4, 200);
  // The row step is 6 * 8 / 4 = 12 bytes although only one 8-byte block is written per row. The 28
  // bytes are thus block 0, a gap of 4, block 1 at 12 to 19, and 8 bytes past the end that must
  // stay untouched.
  std::vector<uint8_t> out(28, 0xCD);
  TextureSurface s{six.data(), 6, 8, 24};
  EncodeBc1Blocks(&s, out.data());
  EXPECT_EQ(Hex(&out[8], 4), "CD CD CD CD");
  // All pixels have the same value, so the two blocks must be equal; a block written at the wrong
  // offset would leave filler here.
  EXPECT_EQ(Hex(&out[12], 8), Hex(&out[0], 8));
  EXPECT_EQ(Hex(&out[20], 8), "CD CD CD CD CD CD CD CD");

  // A negative stride walks the rows upwards: the same as the flipped image.
  std::vector<uint8_t> flipped(px.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(&flipped[y * width * 4], &px[(height - 1 - y) * width * 4], width * 4);
  }
  // The pointer names the last row in memory, 7 * 144 = 1008 bytes in, and each step goes back by
  // 144. Starting at the first row would walk out in front of the buffer.
  TextureSurface up{px.data() + (height - 1) * width * 4, width, height, -width * 4};
  TextureSurface down{flipped.data(), width, height, width * 4};
  std::vector<uint8_t> a(2 * width * 2), b(2 * width * 2);
  EncodeBc1Blocks(&up, a.data());
  EncodeBc1Blocks(&down, b.data());
  EXPECT_EQ(a, b);
}

// Values are narrowed to bytes without clamping, so callers have to stay within 0 to 255. Alpha is
// opaque unless given.
std::array<uint8_t, 4> Rgb(int r, int g, int b, int a = 255) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
          static_cast<uint8_t>(a)};
}

// Pins the exact output bytes for blocks with a special shape, such as flat colours, two colours,
// or colours whose covariances cancel, and then repeats each one with changing alpha.
TEST(Bc1EncoderTest, KnownBlocks) {
  struct Row {
    const char* what;
    PixelFn pixels;
    const char* bytes;
    // When null, the Avx2 variant has to give the same bytes as the others.
    const char* fusedBytes;  // where the fused variant differs
  };
  // A block is two little-endian 5:6:5 colours followed by one byte of 2-bit indices per row. In
  // the first row the colours are 0x640C and 0x62AC and every index is 3, one third of the first
  // plus two thirds of the second. Green is (130 + 2 * 85) / 3 = 100 exactly, while red and blue
  // decode to 99, which makes 2 squared levels per pixel and 32 over the block.
  const Row rows[] = {
      // A flat colour the 5:6:5 grid lacks comes out at a third between two
      // codes (32 squared levels off over the block, where the nearest 5:6:5
      // colour was 48).
      {"one colour", [](int) { return Rgb(100, 100, 100); }, "0C 64 AC 62 FF FF FF FF", nullptr},
      {"black", [](int) { return Rgb(0, 0, 0); }, "00 00 00 00 00 00 00 00", nullptr},
      {"white", [](int) { return Rgb(255, 255, 255); }, "FF FF FF FF 00 00 00 00", nullptr},
      {"white over black", [](int i) { return i < 8 ? Rgb(255, 255, 255) : Rgb(0, 0, 0); },
       "FF FF 00 00 00 00 55 55", nullptr},
      {"four grey rows",
       [](int i) {
         // With white and black as the stored colours, these are exactly the four palette entries.
         // Black is index 1 (0x55 for a row), 85 is index 3 (0xFF), 170 is index 2 (0xAA) and
         // white is index 0.
         const int v[4] = {0, 85, 170, 255};
         return Rgb(v[i / 4], v[i / 4], v[i / 4]);
       },
       "FF FF 00 00 55 FF AA 00", nullptr},
      {"ramp", [](int i) { return Rgb(16 * i, 8 * i, 255 - 16 * i); }, "65 D3 7C 18 55 FF AA 00",
       nullptr},
      {"two colours", [](int i) { return i < 5 ? Rgb(200, 30, 40) : Rgb(20, 180, 90); },
       "E5 C0 8B 15 00 54 55 55", nullptr},
      {"nearly flat", [](int i) { return i < 8 ? Rgb(100, 100, 100) : Rgb(101, 101, 101); },
       "2D 6B 2C 63 FF FF FF FF", nullptr},
      {"zero covariance product", [](int i) { return i < 8 ? Rgb(200, 50, 50) : Rgb(100, 100, 100); },
       "86 C1 2C 63 00 00 55 55", nullptr},
      // Two colours of equal R + G + B keep both colours in every variant.
      {"red and blue", [](int i) { return i < 8 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); },
       "00 F8 1F 00 00 00 55 55", nullptr},
  };
  for (TextureVariant v : RunnableTextureVariants()) {
    for (const Row& row : rows) {
      const char* expected =
          (v == TextureVariant::Avx2 && row.fusedBytes != nullptr) ? row.fusedBytes : row.bytes;
      EXPECT_EQ(EncodeOne(v, MakeBlock(row.pixels), DecodeKind::Bc1), expected)
          << row.what << " on " << TextureVariantName(v);
      // The alpha byte plays no part.
      const PixelFn& fn = row.pixels;
      // Alpha runs from 0 to 195 here, including values a punch-through encoder would treat as
      // transparent, and the bytes still must not change.
      const auto withAlpha = MakeBlock([&](int i) {
        auto p = fn(i);
        p[3] = static_cast<uint8_t>(i * 13);
        return p;
      });
      EXPECT_EQ(EncodeOne(v, withAlpha, DecodeKind::Bc1), expected) << row.what;
    }
  }
}

// The squared error over red, green and blue of one block encoded by a
// variant (null options: the call without settings) and decoded; every
// decoded pixel must be opaque (the transparent code is never used).
double Bc1BlockError(TextureVariant v, const std::vector<uint8_t>& px, const Bc1Options* options,
                     std::string* bytes = nullptr) {
  TextureSurface s{px.data(), 4, 4, 16};
  uint8_t out[8] = {};
  const TextureKernels& k = GetTextureKernels(v);
  // The plain kernel and the one with settings are separate entries in the table. Callers compare
  // the two by passing null or an options record.
  if (options == nullptr) {
    k.bc1(&s, out);
  } else {
    k.bc1Options(&s, out, options);
  }
  if (bytes != nullptr) *bytes = Hex(out, 8);
  uint8_t decoded[16][4];
  DecodeBc1Block(out, decoded);
  double error = 0;
  for (int i = 0; i < 16; ++i) {
    // In the three-colour mode of BC1, index 3 decodes to transparent black. An encoder that
    // picked that mode and used the index would fail here, even if black were the right colour.
    EXPECT_EQ(decoded[i][3], 255) << "pixel " << i;
    for (int ch = 0; ch < 3; ++ch) {
      const double d = static_cast<double>(decoded[i][ch]) - px[4 * i + ch];
      // A sum, not a mean: a block off by one level in two channels of every pixel gives 2 * 16 =
      // 32.
      error += d * d;
    }
  }
  return error;
}

// Holds each variant to measured error limits at both efforts. It also checks that effort 2 does
// not lose to effort 1 on any of these blocks, and that its result does not depend on the batch.
TEST(Bc1EffortTest, BlocksStayWithinTheirErrorsAndEffortTwoIsNeverWorse) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> noise;
  for (int n = 0; n < 3; ++n) {
    noise.push_back(MakeBlock([&](int) {
      return Rgb(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
    }));
  }
  // The limits are upper bounds, so a better encoder still passes. The 18 for three levels at
  // effort 2 equals six mid grey pixels decoded one level off in three channels: 6 * 3 * 1.
  struct Row {
    const char* what;
    std::vector<uint8_t> pixels;
    double effort1;  // the squared error at effort 1 (the call without settings), at most
    double effort2;  // and at effort 2
  };
  // The bounds are the errors measured (every variant gives them). The encoder of one
  // fit and one refinement, which measured nothing, gave red against blue
  // as its mean colour (an error of 520,848) and the flat grey as the
  // nearest 5:6:5 colour (48).
  const Row rows[] = {
      {"grey gradient", MakeBlock([](int i) { return Rgb(17 * i, 17 * i, 17 * i); }), 17400, 17400},
      {"diagonal ramp", MakeBlock([](int i) { return Rgb(40 + 10 * (i % 4) + 10 * (i / 4), 200 - 12 * (i % 4), 90); }),
       1604, 1460},
      {"red against blue", MakeBlock([](int i) { return i < 8 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); }), 0, 0},
      {"two colours", MakeBlock([](int i) { return i % 3 == 0 ? Rgb(200, 30, 40) : Rgb(20, 180, 90); }), 254, 254},
      {"flat grey off the grid", MakeBlock([](int) { return Rgb(100, 100, 100); }), 32, 32},
      // Black, mid grey and white: only the three-colour palette holds all three.
      {"three levels", MakeBlock([](int i) { return i < 5 ? Rgb(0, 0, 0) : (i < 11 ? Rgb(128, 128, 128) : Rgb(255, 255, 255)); }),
       20576, 18},
      {"noise a", noise[0], 86309, 85700},
      {"noise b", noise[1], 130658, 130658},
      {"noise c", noise[2], 120231, 120231},
  };
  Bc1Options effort1{}, effort2{};
  SetBc1Effort1(&effort1);
  SetBc1Effort2(&effort2);
  for (TextureVariant v : RunnableTextureVariants()) {
    for (const Row& row : rows) {
      std::string plain, preset;
      const double e1 = Bc1BlockError(v, row.pixels, nullptr, &plain);
      EXPECT_EQ(Bc1BlockError(v, row.pixels, &effort1, &preset), e1) << row.what;
      // Two different encodings can have the same error, so the bytes are compared too.
      EXPECT_EQ(preset, plain) << row.what << ": effort 1 is the call without settings";
      const double e2 = Bc1BlockError(v, row.pixels, &effort2);
      // Prints the measured errors, from which the limits in the table can be updated when the
      // encoder changes on purpose.
      std::printf("%s %s: %.0f / %.0f\n", row.what, TextureVariantName(v), e1, e2);
      EXPECT_LE(e1, row.effort1) << row.what << " on " << TextureVariantName(v);
      EXPECT_LE(e2, row.effort2) << row.what << " on " << TextureVariantName(v);
      // Compared with the error measured for this variant, not with the table, so the order of the
      // two efforts holds even when both are well below their limits.
      EXPECT_LE(e2, e1) << row.what << " on " << TextureVariantName(v);
    }
  }
  // Effort 2 stops its searches when no lane of a batch gains: each block
  // still comes out as it does alone, in any lane of a full or partial batch.
  {
    constexpr int Width = 36;  // nine blocks: a partial batch on every variant
    std::vector<uint8_t> strip(static_cast<size_t>(Width) * 4 * 4);
    for (auto& b : strip) b = static_cast<uint8_t>(rng() % 256);
    for (TextureVariant v : RunnableTextureVariants()) {
      TextureSurface whole{strip.data(), Width, 4, Width * 4};
      std::vector<uint8_t> blocks(9 * 8);
      // One call encodes all nine blocks, so blocks that stop gaining early share a batch with
      // blocks that are still being improved.
      GetTextureKernels(v).bc1Options(&whole, blocks.data(), &effort2);
      for (int b = 0; b < 9; ++b) {
        std::vector<uint8_t> alone(64);
        for (int r = 0; r < 4; ++r) std::memcpy(&alone[16 * r], &strip[(r * Width + 4 * b) * 4], 16);
        std::string bytes;
        // Only the bytes are wanted, so the returned error is dropped; the check for opaque pixels
        // inside still applies.
        Bc1BlockError(v, alone, &effort2, &bytes);
        EXPECT_EQ(Hex(&blocks[8 * b], 8), bytes) << "block " << b << " on " << TextureVariantName(v);
      }
    }
  }
  // A null settings record writes nothing; counts out of range are bounded.
  const auto block = MakeBlock([](int i) { return Rgb(16 * i, 8 * i, 255 - 16 * i); });
  TextureSurface s{block.data(), 4, 4, 16};
  uint8_t out[8];
  // Filler for the null call below. Without it, leftover stack content could not be told from
  // written bytes.
  std::memset(out, 0xA5, sizeof(out));
  EncodeBc1Blocks(&s, out, nullptr);
  EXPECT_EQ(Hex(out, 8), "A5 A5 A5 A5 A5 A5 A5 A5");
  // The first field asks for 1,073,741,824 refinements. The result has to match the record with 8,
  // so a wild count must not change the output.
  Bc1Options wild{1 << 30, 1, 1, 1};
  EncodeBc1Blocks(&s, out, &wild);
  uint8_t bounded[8];
  Bc1Options eight{8, 1, 1, 1};
  EncodeBc1Blocks(&s, bounded, &eight);
  EXPECT_EQ(Hex(out, 8), Hex(bounded, 8));
}

// Checks the two halves of a BC3 block apart: the first 8 bytes against fixed alpha blocks, the
// last 8 against what the BC1 kernel gives for the same pixels.
TEST(Bc3EncoderTest, KnownBlocksAndTheColourHalfIsBc1) {
  struct Row {
    const char* what;
    PixelFn pixels;
    const char* alpha;  // bytes 0-7
  };
  // Alpha is two end values followed by sixteen 3-bit indices, lowest bits first. In the first row
  // the ends are 255 and 0; the first eight indices are 0, and 49 92 24 is index 1 eight times. In
  // the 77 row the ends are 78 and 77, and index 1 everywhere picks 77 exactly.
  const Row rows[] = {
      {"opaque white over transparent black",
       [](int i) { return i < 8 ? Rgb(255, 255, 255, 255) : Rgb(0, 0, 0, 0); },
       "FF 00 00 00 00 49 92 24"},
      {"alpha 0-7 then 7", [](int i) { return Rgb(9, 9, 9, i < 8 ? i : 7); },
       "07 00 B9 CB 09 00 00 00"},
      {"alternating", [](int i) { return Rgb(9, 9, 9, i % 2 == 0 ? 255 : 0); },
       "FF 00 08 82 20 08 82 20"},
      {"opaque", [](int) { return Rgb(100, 100, 100, 255); }, "FF FF 49 92 24 49 92 24"},
      {"one alpha value", [](int) { return Rgb(100, 100, 100, 77); }, "4E 4D 49 92 24 49 92 24"},
  };
  for (TextureVariant v : RunnableTextureVariants()) {
    for (const Row& row : rows) {
      const auto block = MakeBlock(row.pixels);
      const std::string bc3 = EncodeOne(v, block, DecodeKind::Bc3);
      // The first 8 bytes fill characters 0 to 22; character 23 is the space in front of the
      // colour half.
      EXPECT_EQ(bc3.substr(0, 23), row.alpha) << row.what << " on " << TextureVariantName(v);
      EXPECT_EQ(bc3.substr(24), EncodeOne(v, block, DecodeKind::Bc1)) << row.what;
    }
    EXPECT_EQ(EncodeOne(v, MakeBlock([](int) { return Rgb(100, 100, 100, 255); }), DecodeKind::Bc3),
              "FF FF 49 92 24 49 92 24 0C 64 AC 62 FF FF FF FF");
    // A flat alpha block decodes to its value.
    uint8_t decoded[16][4];
    TextureSurface s{};
    // Kept in a named variable because the surface stores only its address; a temporary would be
    // gone before the encode.
    const auto flat = MakeBlock([](int) { return Rgb(1, 2, 3, 77); });
    s = {flat.data(), 4, 4, 16};
    uint8_t out[16];
    GetTextureKernels(v).bc3(&s, out);
    DecodeBc3Block(out, decoded);
    for (auto& p : decoded) EXPECT_EQ(p[3], 77);
  }
}

// Tests the inner steps of the ETC1 encoder one by one through the probes of each variant: ranking
// the groupings, rounding colours to codes, and packing the final eight bytes.
TEST(Etc1EncoderTest, GroupingKeysQuantiserAndPacking) {
  for (TextureVariant v : RunnableTextureVariants()) {
    SCOPED_TRACE(TextureVariantName(v));
    const texture_simd::Etc1Probes& probes = texture_simd::GetEtc1Probes(v);
    // Eight equal pixels: the one-group groupings estimate 0.
    float grey[3][8], black[3][8];
    for (int ch = 0; ch < 3; ++ch) {
      for (int p = 0; p < 8; ++p) {
        grey[ch][p] = 120.0f;
        black[ch][p] = 0.0f;
      }
    }
    // One key for each way to cut eight ordered pixels into four runs that may be empty: 11 choose
    // 3 = 165.
    int32_t keys[165];
    probes.groupingKeys(grey, keys);
    std::vector<int32_t> sorted(keys, keys + 165);
    std::sort(sorted.begin(), sorted.end());
    // The sort brings the lowest estimates to the front, and among equal estimates the cut
    // positions decide. The four values are 0, 0x008, 0x088 and 0x888, with four bits per cut: all
    // eight pixels in one of the four groups, the other three empty.
    EXPECT_EQ((std::vector<int32_t>(sorted.begin(), sorted.begin() + 4)),
              (std::vector<int32_t>{0, 8, 136, 2184}));
    probes.groupingKeys(black, keys);
    // 126977 is 31 * 4096 + 1, the estimate without its fraction above the twelve bits that hold
    // the cuts.
    EXPECT_EQ(keys[1], 126977);  // (0, 0, 1): estimate 31.5 from row 0

    // Differential codes held to -4..+3 of the first subblock's.
    struct Q {
      float value;
      // With -1 there is no earlier colour to stay near, so only the range 0 to 31 limits the
      // code.
      int32_t previous;
      int32_t code;
    };
    // The value 17 * 255 / 31 is code 17 exactly. After a previous code of 10 it is held to 10 + 3
    // = 13, and code 3 is raised to 10 - 4 = 6. Code 12 lies within reach and stays.
    const Q held[] = {{17 * 255.0f / 31, 10, 13}, {3 * 255.0f / 31, 10, 6}, {12 * 255.0f / 31, 10, 12},
                      {17 * 255.0f / 31, -1, 17}, {-20.0f, -1, 0},          {300.0f, -1, 31}};
    for (const Q& q : held) {
      int32_t codes[3];
      float colour[3] = {q.value, q.value, q.value};
      const int32_t prev[3] = {q.previous, q.previous, q.previous};
      probes.quantizeColor(codes, colour, 1, prev);
      EXPECT_EQ(codes[0], q.code) << q.value << " " << q.previous;
    }
    int32_t codes[3];
    float colour[3] = {170.0f, 300.0f, -5.0f};
    const int32_t prev[3] = {0, 0, 0};
    // Individual mode has 4-bit codes, 17 levels apart: 170 / 17 = 10, while 300 and -5 end at 15
    // and 0. If the previous colour of 0 still applied, no code could be above 3.
    probes.quantizeColor(codes, colour, 0, prev);  // individual mode ignores the previous colour
    EXPECT_EQ(codes[0], 10);
    EXPECT_EQ(colour[0], 170.0f);
    EXPECT_EQ(codes[1], 15);
    EXPECT_EQ(codes[2], 0);

    uint8_t out[8];
    const int32_t diffColours[6] = {16, 8, 4, 15, 8, 7};
    const int32_t diffTables[2] = {2, 5};
    const uint32_t zero[2] = {0, 0};
    probes.packBlock(out, diffColours, diffTables, zero, 1, 1);
    // Red is 16 * 8 plus the 3-bit delta 15 - 16 = -1, stored as 7, which gives 0x87. Green has
    // delta 0 and blue 3, giving 0x40 and 0x23. The fourth byte holds table 2 in the top three
    // bits, table 5 in the next three, then the differential and flip bits: 64 + 20 + 2 + 1 =
    // 0x57.
    EXPECT_EQ(Hex(out, 8), "87 40 23 57 00 00 00 00");
    const int32_t indColours[6] = {1, 2, 3, 4, 5, 6};
    const int32_t indTables[2] = {0, 7};
    // Index 3 on every pixel of subblock 0, 1 on subblock 1.
    const uint32_t selectors[2] = {0x33333333u, 0x00003333u};
    probes.packBlock(out, indColours, indTables, selectors, 0, 0);
    // Each colour byte holds the two subblocks' codes side by side, so 1 and 4 make 0x14. The
    // index word stores the high bits of all pixels first: 00 FF marks the eight pixels of
    // subblock 0, and FF FF sets the low bit on all sixteen.
    EXPECT_EQ(Hex(out, 8), "14 25 36 1C 00 FF FF FF");
    // Red delta bits for -4 and +3.
    const int32_t down[6] = {20, 8, 8, 16, 8, 8}, upc[6] = {20, 8, 8, 23, 8, 8};
    probes.packBlock(out, down, diffTables, zero, 1, 1);
    // Deltas are 3-bit two's complement: 16 - 20 = -4 is stored as 100, and the +3 below as 011.
    // These are the two ends of the range.
    EXPECT_EQ(out[0] & 7, 4);
    probes.packBlock(out, upc, diffTables, zero, 1, 1);
    EXPECT_EQ(out[0] & 7, 3);
    // Column 2, row 1: bit 9 and 25 of the index word in both orientations
    // (flip 0: subblock 1 pixel 1; flip 1: subblock 0 pixel 6).
    const uint32_t bit9and25 = __builtin_bswap32((1u << 9) | (1u << 25));
    // In a selector word each group of four bits follows the subblock's long side, the bit within
    // it the short side, and the upper 16 bits hold the high index bit. For flip 0 the pixel is
    // row 1 of its subblock's first column, 4 * 1 + 0 = 4; for flip 1 it is column 2, row 1, or 4
    // * 2 + 1 = 9.
    const uint32_t flip0[2] = {0, (1u << 4) | (1u << 20)};
    probes.packBlock(out, indColours, indTables, flip0, 0, 0);
    // The block stores its index word with the highest byte first, whereas Le32 reads the lowest
    // first, which is why the expected value is byte-swapped.
    EXPECT_EQ(Le32(out + 4), bit9and25);
    const uint32_t flip1[2] = {(1u << 9) | (1u << 25), 0};
    probes.packBlock(out, indColours, indTables, flip1, 0, 1);
    EXPECT_EQ(Le32(out + 4), bit9and25);
  }
}

// The error returned by the encoder decides between candidates, so it has to equal what a decoder
// would really produce. The test decodes random blocks and adds the error up again.
TEST(Etc1EncoderTest, KeptErrorIsTheDecodedErrorAndTiesKeepTheFirstCandidate) {
  std::mt19937 rng(5);
  for (TextureVariant v : RunnableTextureVariants()) {
    SCOPED_TRACE(TextureVariantName(v));
    const texture_simd::Etc1Probes& probes = texture_simd::GetEtc1Probes(v);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> px(64);
      for (auto& b : px) b = static_cast<uint8_t>(rng());
      uint8_t out[8];
      const float error = probes.encodeBlock(px.data(), 6, out);
      uint8_t decoded[16][4];
      DecodeEtc1Block(out, decoded);
      double direct = 0;
      for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          const double d = double(px[4 * i + ch]) - decoded[i][ch];
          direct += d * d;
        }
      }
      // The encoder returns a float, so the allowance grows with the sum: for an error of 100,000
      // it is 100.5.
      EXPECT_NEAR(error, direct, 1e-3 * direct + 0.5);
    }
    // A black block: every candidate is exact, so the first one stays:
    // flip 0 and differential.
    std::vector<uint8_t> flat(64, 0);
    uint8_t out[8];
    EXPECT_EQ(probes.encodeBlock(flat.data(), 6, out), 0.0f);
    // The low two bits of the fourth byte are the differential bit, worth 2, and the flip bit,
    // worth 1. A later candidate that replaced an equal one would change them.
    EXPECT_EQ(out[3] & 3, 2);
    // Out-of-range candidate counts are held to 1..165.
    probes.encodeBlock(flat.data(), 0, out);
    // Like the call with 0, this has no expected bytes; both counts must simply be handled.
    probes.encodeBlock(flat.data(), 1000, out);
  }
}

// Generated test images.
Image MakeImage(int w, int h, const std::function<std::array<uint8_t, 4>(int, int)>& fn) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  // Calls fn once per pixel, row by row. The noise image depends on this order, because its
  // function draws from a generator on each call.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto p = fn(x, y);
      std::memcpy(img.At(x, y), p.data(), 4);
    }
  }
  return img;
}

// Holds the four 64x64 test pictures, built once per test. Both sides are multiples of 4, so no
// pixel falls outside a whole block.
struct QualityImages {
  Image gradient, edges, noise, alphaRamp;
  QualityImages() {
    // Alpha rises with x as well, which lets the same picture serve the BC3 alpha row of the
    // quality table.
    gradient = MakeImage(64, 64, [](int x, int y) { return Rgb(x * 4, y * 4, 255 - x * 2, x * 4); });
    // Hard luminance edges off the block grid, on a tinted background.
    edges = MakeImage(64, 64, [](int x, int y) {
      // Cells are 6 wide and 10 high, so edges such as x = 6 or y = 10 run through the middle of
      // 4x4 blocks and both colours meet inside one block.
      const bool a = ((x / 6) + (y / 10)) % 2 == 0;
      return a ? Rgb(220, 200, 180) : Rgb(40, 50, 60);
    });
    std::mt19937 rng(3);
    noise = MakeImage(64, 64, [&](int x, int y) {
      // A single offset from -15 to 15 is shared by the three channels, so the noise changes
      // brightness and not hue.
      const int n = static_cast<int>(rng() % 31) - 15;
      return Rgb(std::clamp(128 + x + n, 0, 255), std::clamp(96 + y + n, 0, 255),
                 std::clamp(160 - x + n, 0, 255));
    });
    alphaRamp = MakeImage(64, 64, [](int x, int y) { return Rgb(200, 100, 50, (x + y) * 2); });
  }
};

// Encodes a whole picture with one variant. The size uses whole blocks only, so 64x64 takes 16 *
// 16 * 8 = 2048 bytes, or 4096 for BC3. The ETC1 record is filled by its preset before any kernel
// reads it.
std::vector<uint8_t> Encode(TextureVariant v, const Image& img, DecodeKind kind) {
  const int bsize = kind == DecodeKind::Bc3 ? 16 : 8;
  std::vector<uint8_t> out(static_cast<size_t>(img.width / 4) * (img.height / 4) * bsize);
  TextureSurface s{img.rgba.data(), img.width, img.height, img.width * 4};
  Etc1Options etc;
  SetEtc1Effort1(&etc);
  const TextureKernels& k = GetTextureKernels(v);
  if (kind == DecodeKind::Bc1) k.bc1(&s, out.data());
  if (kind == DecodeKind::Bc3) k.bc3(&s, out.data());
  if (kind == DecodeKind::Etc1) k.etc1(&s, out.data(), &etc);
  return out;
}

// Guards against quiet quality loss: each picture is encoded, decoded and compared with its PSNR
// figure. Variants other than Avx2 must also agree byte for byte.
TEST(TextureQualityTest, PsnrStaysAtItsFiguresAndVariantsAgree) {
  const QualityImages images;
  struct Row {
    const char* what;
    const Image* image;
    DecodeKind kind;
    // BC3 rows compare channel 3 alone, since the colour half is covered by BC1; the other rows
    // compare the three colour channels.
    int firstChannel, channels;
    double floor;  // the figure measured when the encoder was written (BC1: since
                   // its candidates are measured by their decoded error)
  };
  const Row rows[] = {
      {"BC1 gradient", &images.gradient, DecodeKind::Bc1, 0, 3, 38.38},
      {"BC1 edges", &images.edges, DecodeKind::Bc1, 0, 3, 46.19},
      {"BC1 noise", &images.noise, DecodeKind::Bc1, 0, 3, 39.15},
      {"ETC1 gradient", &images.gradient, DecodeKind::Etc1, 0, 3, 38.09},
      {"ETC1 edges", &images.edges, DecodeKind::Etc1, 0, 3, 35.98},
      {"ETC1 noise", &images.noise, DecodeKind::Etc1, 0, 3, 38.98},
      {"BC3 alpha gradient", &images.gradient, DecodeKind::Bc3, 3, 1, 54.15},
      {"BC3 alpha ramp", &images.alphaRamp, DecodeKind::Bc3, 3, 1, 53.18},
  };
  const std::vector<TextureVariant> variants = RunnableTextureVariants();
  for (const Row& row : rows) {
    double reference = -1;
    std::vector<uint8_t> referenceBlocks;
    for (TextureVariant v : variants) {
      const std::vector<uint8_t> blocks = Encode(v, *row.image, row.kind);
      const Image decoded = DecodeRgbaImage(blocks, row.image->width, row.image->height, row.kind);
      const double psnr = RgbaPsnr(*row.image, decoded, row.firstChannel, row.channels);
      std::printf("%s %s: %.2f dB\n", row.what, TextureVariantName(v), psnr);
      // A fixed minimum that holds even if someone lowers the figures in the table.
      EXPECT_GE(psnr, row.kind == DecodeKind::Bc3 ? 35.0 : 30.0) << row.what;
      EXPECT_GE(psnr, row.floor - 0.05) << row.what << " " << TextureVariantName(v);
      // Avx2 is allowed other bytes than the rest, but its quality must lie within 0.01 dB of the
      // reference. The reference is still -1 until a different variant has run, and then there is
      // nothing to compare with.
      if (v == TextureVariant::Avx2) {
        if (reference >= 0) {
          EXPECT_NEAR(psnr, reference, 0.01) << row.what;
        }
      } else if (referenceBlocks.empty()) {
        // The first variant other than Avx2 becomes the reference for those after it.
        referenceBlocks = blocks;
        reference = psnr;
      } else {
        EXPECT_EQ(blocks, referenceBlocks) << row.what << " " << TextureVariantName(v);
      }
    }
  }
}

// Compares the two efforts on whole pictures, where the block errors add up, instead of on single
// blocks.
TEST(Bc1EffortTest, EffortTwoRoundTripsImagesAtLeastAsWellAsEffortOne) {
  const QualityImages images;
  Bc1Options effort2{};
  SetBc1Effort2(&effort2);
  for (const Image* image : {&images.gradient, &images.edges, &images.noise}) {
    std::vector<uint8_t> blocks(static_cast<size_t>(image->width / 4) * (image->height / 4) * 8);
    TextureSurface s{image->rgba.data(), image->width, image->height, image->width * 4};
    // Goes through the public entry point, so this runs with the kernels it picks and not with
    // each variant in turn.
    EncodeBc1Blocks(&s, blocks.data(), &effort2);
    const Image decoded = DecodeRgbaImage(blocks, image->width, image->height, DecodeKind::Bc1);
    const double psnr2 = RgbaPsnr(*image, decoded, 0, 3);
    const double psnr1 = RoundTripPsnr(*image, DecodeKind::Bc1, false);
    std::printf("effort 2: %.2f dB, effort 1: %.2f dB\n", psnr2, psnr1);
    EXPECT_GE(psnr2, psnr1);
    // An absolute minimum beside the comparison, which alone would still pass if both efforts
    // became worse together.
    EXPECT_GE(psnr2, 38.0);
  }
}

}  // namespace
}  // namespace engine
