// Compresses a generated 64x64 RGBA image to BC1 and to BC7.
//
// BC1 keeps two 5:6:5 colours and sixteen 2-bit indices per 4x4 block (8
// bytes); the example decodes it again and measures the error. BC7 blocks
// (16 bytes) start with their mode: the lowest set bit of the first byte, so
// a first byte of 0 is no valid block at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace {

constexpr int kSize = 64;
constexpr int kBlocks = (kSize / 4) * (kSize / 4);
int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// The colour channel `c` (0 red, 1 green, 2 blue) of a 5:6:5 word, widened
// to 8 bits.
int Channel565(uint16_t colour, int c) {
  if (c == 0) return ((colour >> 11) & 31) * 255 / 31;
  if (c == 1) return ((colour >> 5) & 63) * 255 / 63;
  return (colour & 31) * 255 / 31;
}

// The largest difference of any colour channel between the image and its
// decoded BC1 blocks (laid out row of blocks after row of blocks).
int LargestBc1Error(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& blocks) {
  int largest = 0;
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* block = &blocks[b * 8];
    const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
    const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
      const int x = (b % (kSize / 4)) * 4 + i % 4;
      const int y = (b / (kSize / 4)) * 4 + i / 4;
      const int index = (indices >> (2 * i)) & 3;
      for (int c = 0; c < 3; ++c) {
        const int a = Channel565(c0, c), z = Channel565(c1, c);
        // Four-colour blocks (c0 > c1): the two ends and two thirds between.
        // Three-colour blocks: the ends, their middle and black.
        const int palette[4] = {a, z, c0 > c1 ? (2 * a + z) / 3 : (a + z) / 2, c0 > c1 ? (a + 2 * z) / 3 : 0};
        largest = std::max(largest, std::abs(palette[index] - pixels[(y * kSize + x) * 4 + c]));
      }
    }
  }
  return largest;
}

}  // namespace

int main() {
  // Smooth gradients: every 4x4 block is close to a line in colour space,
  // which is what both formats store well.
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &pixels[(y * kSize + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>(128 + (x - y));
      p[3] = 255;
    }
  }
  // The encoders read the image through a surface: first pixel, size and
  // the bytes from one row to the next.
  const engine::TextureSurface surface{pixels.data(), kSize, kSize, kSize * 4};

  // BC1 needs no settings.
  std::vector<uint8_t> bc1(kBlocks * 8, 0);
  engine::EncodeBc1Blocks(&surface, bc1.data());
  const int bc1Error = LargestBc1Error(pixels, bc1);
  std::printf("bc1: %d blocks, %zu bytes, largest channel error %d\n", kBlocks, bc1.size(), bc1Error);
  Check(bc1Error <= 16, "bc1 decodes to within 16 of the image in every channel");

  // BC7 takes a settings record that says which modes to try. Fill it from
  // a preset: a record left zeroed enables no mode and makes no valid block.
  engine::Bc7Options options{};
  engine::SetBc7OpaqueEffort2(&options);
  std::vector<uint8_t> bc7(kBlocks * 16, 0);
  engine::EncodeBc7Blocks(&surface, bc7.data(), &options);
  int valid = 0;
  int modeCount[8] = {};
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t first = bc7[b * 16];
    if (first == 0) continue;
    ++valid;
    ++modeCount[__builtin_ctz(first)];
  }
  std::printf("bc7: %d blocks, %zu bytes, %d with a valid mode (modes 0-7:", kBlocks, bc7.size(), valid);
  for (int m = 0; m < 8; ++m) std::printf(" %d", modeCount[m]);
  std::printf(")\n");
  Check(valid == kBlocks, "every bc7 block carries a valid mode");

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
