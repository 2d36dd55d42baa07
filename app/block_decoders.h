/*
 * Expands compressed 4x4 blocks into RGBA bytes and scores the result against another image. Each
 * block decoder writes sixteen pixels row by row; DecodeImage picks one by kind, walks the blocks
 * and copies their pixels into an Image, which Psnr can then compare. Block data must be complete,
 * and width and height are expected to be multiples of 4.
 */
#pragma once
// Reference decoders of the BC1, BC3 and ETC1 block formats, written from the
// published formats, and image helpers for measuring the encoders.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace blockcheck {

// The top byte is widened before its shift, since a value of 128 or more would not fit a signed
// int.
inline uint32_t Le32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// rgba[16][4] out.
inline void DecodeBc1(const uint8_t* block, uint8_t (*rgba)[4], bool forceFourColour = false) {
  const uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
  int pal[4][4];
  const auto expand = [](uint32_t w, int* out) {
    const int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
    // Repeating the top bits in the low ones stretches the range to full scale: 31 becomes 248 | 7
    // = 255, and 16 becomes 128 | 4 = 132.
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
    out[3] = 255;
  };
  expand(c0, pal[0]);
  expand(c1, pal[1]);
  for (int ch = 0; ch < 3; ++ch) {
    // The order of the endpoints selects the mode. Channel ends 255 and 0 give 170 and 85 with
    // four colours; otherwise the third entry is their midpoint 127 and the fourth is transparent
    // black.
    if (c0 > c1 || forceFourColour) {
      pal[2][ch] = (2 * pal[0][ch] + pal[1][ch]) / 3;
      pal[3][ch] = (pal[0][ch] + 2 * pal[1][ch]) / 3;
    } else {
      pal[2][ch] = (pal[0][ch] + pal[1][ch]) / 2;
      pal[3][ch] = 0;
    }
  }
  pal[2][3] = 255;
  pal[3][3] = (c0 > c1 || forceFourColour) ? 255 : 0;
  const uint32_t idx = Le32(block + 4);
  for (int i = 0; i < 16; ++i) {
    const int k = (idx >> (2 * i)) & 3;
    for (int ch = 0; ch < 4; ++ch) rgba[i][ch] = static_cast<uint8_t>(pal[k][ch]);
  }
}

inline void DecodeBc3(const uint8_t* block, uint8_t (*rgba)[4]) {
  // Colour sits in the last eight bytes, where endpoint order selects no mode. This call also sets
  // every alpha to 255, so the real alpha has to be written afterwards.
  DecodeBc1(block + 8, rgba, true);
  const int a0 = block[0], a1 = block[1];
  int pal[8] = {a0, a1};
  // Ends 200 and 60 give six steps between them, the first (6 * 200 + 60) / 7 = 180. Ends 60 and
  // 200 give four, the first (4 * 60 + 200) / 5 = 88, plus fixed 0 and 255.
  if (a0 > a1) {
    for (int k = 2; k < 8; ++k) pal[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  } else {
    for (int k = 2; k < 6; ++k) pal[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
  uint64_t bits = 0;
  // The 3-bit indices cross byte borders (pixel 2 uses bits 6 to 8), so all six bytes are joined
  // first.
  for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i) rgba[i][3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

inline void DecodeEtc1(const uint8_t* block, uint8_t (*rgba)[4]) {
  static const int table[8][4] = {{2, 8, -2, -8},      {5, 17, -5, -17},    {9, 29, -9, -29},
                                  {13, 42, -13, -42},  {18, 60, -18, -60},  {24, 80, -24, -80},
                                  {33, 106, -33, -106}, {47, 183, -47, -183}};
  const bool diff = (block[3] & 2) != 0, flip = (block[3] & 1) != 0;
  int base[2][3];
  for (int ch = 0; ch < 3; ++ch) {
    const int b = block[ch];
    // Differential mode stores five bits and a signed 3-bit step: byte 134 gives c0 = 16, d = 6 -
    // 8 = -2 and c1 = 14. The other mode stores two independent 4-bit values, and times 17 maps 15
    // to 255.
    if (diff) {
      const int c0 = b >> 3;
      int d = b & 7;
      if (d >= 4) d -= 8;
      const int c1 = c0 + d;
      base[0][ch] = (c0 << 3) | (c0 >> 2);
      base[1][ch] = (c1 << 3) | (c1 >> 2);
    } else {
      base[0][ch] = (b >> 4) * 17;
      base[1][ch] = (b & 15) * 17;
    }
  }
  const int t0 = block[3] >> 5, t1 = (block[3] >> 2) & 7;
  const uint32_t idx = (block[4] << 24) | (block[5] << 16) | (block[6] << 8) | block[7];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int sub = flip ? (y >= 2) : (x >= 2);
      // Indices run down the columns, with low bits in the lower half-word and high bits in the
      // upper: x = 1, y = 2 reads bits 6 and 22.
      const int bit = 4 * x + y;
      const int p = ((idx >> bit) & 1) | (((idx >> (16 + bit)) & 1) << 1);
      const int m = table[sub ? t1 : t0][p];
      for (int ch = 0; ch < 3; ++ch) {
        const int v = base[sub][ch] + m;
        rgba[4 * y + x][ch] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      rgba[4 * y + x][3] = 255;
    }
  }
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
  uint8_t* At(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* At(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

enum class DecodeKind { Bc1, Bc3, Etc1 };

inline Image DecodeImage(const std::vector<uint8_t>& blocks, int width, int height, DecodeKind kind) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  const int bsize = kind == DecodeKind::Bc3 ? 16 : 8;
  for (int by = 0; by < height / 4; ++by) {
    for (int bx = 0; bx < width / 4; ++bx) {
      // A row of blocks takes width * bsize / 4 bytes: 256 for a 128-pixel width with 8-byte
      // blocks.
      const uint8_t* block = blocks.data() + static_cast<size_t>(by) * width * bsize / 4 + bx * bsize;
      uint8_t px[16][4];
      if (kind == DecodeKind::Bc1) DecodeBc1(block, px);
      if (kind == DecodeKind::Bc3) DecodeBc3(block, px);
      if (kind == DecodeKind::Etc1) DecodeEtc1(block, px);
      for (int i = 0; i < 16; ++i) std::memcpy(out.At(4 * bx + i % 4, 4 * by + i / 4), px[i], 4);
    }
  }
  return out;
}

// PSNR over the given channels (first, count).
inline double Psnr(const Image& a, const Image& b, int firstChannel, int channels) {
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int ch = firstChannel; ch < firstChannel + channels; ++ch) {
        const double d = double(a.At(x, y)[ch]) - double(b.At(x, y)[ch]);
        sum += d * d;
        ++n;
      }
    }
  }
  const double mse = sum / double(n);
  // Identical images report 99 instead of dividing by zero; a mean squared error of 1 gives about
  // 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace blockcheck
