/*
 * Decodes BC1, BC3, ETC1, BC7 and BC6H texture blocks into 4x4 pixels, and measures how much an
 * image loses in a round trip through a block format. Each block decoder reads its endpoints,
 * builds the colours between them and picks one per pixel by a small index, writing pixels row by
 * row. The image functions sit on top: EncodeRgbaImage pads to whole blocks and calls the
 * encoders, DecodeRgbaImage walks the blocks and clips them to the image, and RoundTripPsnr joins
 * the two and compares. BC6H stays outside that path, since its output is 16-bit RGB. No state is
 * kept between calls beyond constant tables.
 */
#include "codecs/texture/block_decode.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <utility>

#include "codecs/bc7/bc7_tables.h"

namespace engine {

namespace {

// The top byte is widened to unsigned before the shift, because a value of 128 or more would not
// fit a signed int.
uint32_t Le32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Bits of a block from bit 0 up, least significant first.
struct Bc7BitReader {
  // Each Read continues where the previous one stopped, so fields must be read in the order the
  // format stores them. Reading 0 bits returns 0 and moves nothing, which lets fields missing from
  // a mode be read without a test. There is no bounds check: the widths of a mode must add up to
  // at most 128.
  const uint8_t* block;
  int position = 0;
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++position) {
      v |= static_cast<uint32_t>((block[position >> 3] >> (position & 7)) & 1) << i;
    }
    return v;
  }
};

struct Bc7ModeInfo {
  int subsets, partitionBits, rotationBits, selectorBits, colourBits, alphaBits, endpointPBits,
      sharedPBits, indexBits, index2Bits;
};
// Indexed by mode number, 0 to 7. Each row fills the 128 bits exactly: mode 0 takes 1 mode bit, 4
// partition bits, 72 colour bits, 6 p-bits and 48 - 3 index bits.
const Bc7ModeInfo& Bc7Mode(int m) {
  static const Bc7ModeInfo modes[8] = {
      {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
      {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
      {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};
  return modes[m];
}

// The field layout of each BC6H mode as the format writes it (v[a:b] takes
// bits b up or down to a), parsed once per block.
struct Bc6hFormatMode {
  int code, transformed, endpointBits, deltaBits[3];
  const char* layout;
};
// The ten layouts with two regions come first and the four with one region last; DecodeBc6hBlock
// tells them apart by the position in this table, so the order matters.
const Bc6hFormatMode* Bc6hFormatModes() {
  static const Bc6hFormatMode modes[14] = {
      {0, 1, 10, {5, 5, 5}, "m[1:0],g2[4],b2[4],b3[4],r0[9:0],g0[9:0],b0[9:0],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
      {1, 1, 7, {6, 6, 6}, "m[1:0],g2[5],g3[4],g3[5],r0[6:0],b3[0],b3[1],b2[4],g0[6:0],b2[5],b3[2],g2[4],b0[6:0],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]"},
      {2, 1, 11, {5, 4, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[4:0],r0[10],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
      {6, 1, 11, {4, 5, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],g3[4],g2[3:0],g1[4:0],g0[10],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[3:0],b3[0],b3[2],r3[3:0],g2[4],b3[3]"},
      {10, 1, 11, {4, 4, 5}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],b2[4],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[4:0],b0[10],b2[3:0],r2[3:0],b3[1],b3[2],r3[3:0],b3[4],b3[3]"},
      {14, 1, 9, {5, 5, 5}, "m[4:0],r0[8:0],b2[4],g0[8:0],g2[4],b0[8:0],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
      {18, 1, 8, {6, 5, 5}, "m[4:0],r0[7:0],g3[4],b2[4],g0[7:0],b3[2],g2[4],b0[7:0],b3[3],b3[4],r1[5:0],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[5:0],r3[5:0]"},
      {22, 1, 8, {5, 6, 5}, "m[4:0],r0[7:0],b3[0],b2[4],g0[7:0],g2[5],g2[4],b0[7:0],g3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[5:0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
      {26, 1, 8, {5, 5, 6}, "m[4:0],r0[7:0],b3[1],b2[4],g0[7:0],b2[5],g2[4],b0[7:0],b3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[5:0],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"},
      {30, 0, 6, {6, 6, 6}, "m[4:0],r0[5:0],g3[4],b3[0],b3[1],b2[4],g0[5:0],g2[5],b2[5],b3[2],g2[4],b0[5:0],g3[5],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]"},
      {3, 0, 10, {10, 10, 10}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[9:0],g1[9:0],b1[9:0]"},
      {7, 1, 11, {9, 9, 9}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[8:0],r0[10],g1[8:0],g0[10],b1[8:0],b0[10]"},
      {11, 1, 12, {8, 8, 8}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[7:0],r0[10:11],g1[7:0],g0[10:11],b1[7:0],b0[10:11]"},
      {15, 1, 16, {4, 4, 4}, "m[4:0],r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10:15],g1[3:0],g0[10:15],b1[3:0],b0[10:15]"},
  };
  return modes;
}

// Reads the header fields of a layout: fields[0] the mode code, 1 + 3e + c
// endpoint e channel c. Returns the number of header bits read.
int ReadBc6hHeader(const uint8_t* block, const char* layout, uint32_t* fields) {
  std::memset(fields, 0, 13 * sizeof(uint32_t));
  int position = 0;
  for (const char* t = layout; *t;) {
    const char v = *t++;
    int e = 0;
    if (v != 'm') e = *t++ - '0';
    ++t;  // '['
    int a = 0, b = -1;
    while (*t >= '0' && *t <= '9') a = a * 10 + (*t++ - '0');
    if (*t == ':') {
      ++t;
      b = 0;
      while (*t >= '0' && *t <= '9') b = b * 10 + (*t++ - '0');
    }
    // A single number such as g2[4] is a range of one bit.
    if (b < 0) b = a;
    ++t;  // ']'
    if (*t == ',') ++t;
    // For example g2 lands in 1 + 3 * 2 + 1 = 8.
    const int field = v == 'm' ? 0 : 1 + 3 * e + (v == 'r' ? 0 : (v == 'g' ? 1 : 2));
    const int step = a >= b ? 1 : -1;
    // The second number is the bit read first: r0[9:0] fills bits 0 up to 9, while r0[10:15]
    // starts at bit 15 and goes down to 10. The end test follows the read so that a one-bit range
    // is still read once.
    for (int bit = b;; bit += step) {
      fields[field] |= static_cast<uint32_t>((block[position >> 3] >> (position & 7)) & 1) << bit;
      ++position;
      if (bit == a) break;
    }
  }
  return position;
}

}  // namespace

// Blends two 5:6:5 end colours into a palette of four and looks up two bits per pixel. The order
// of the ends chooses the palette: c0 > c1 gives two blends at thirds, otherwise one midpoint and
// a transparent black. forceFourColour ignores that order, as BC3 colour blocks need.
void DecodeBc1Block(const uint8_t* block, uint8_t (*rgba)[4], bool forceFourColour) {
  const uint32_t c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
  int pal[4][4];
  const auto expand = [](uint32_t w, int* out) {
    const int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
    // Repeating the top bits in the low ones maps the full range exactly: 31 becomes 248 | 7 = 255
    // and 0 stays 0.
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
    out[3] = 255;
  };
  expand(c0, pal[0]);
  expand(c1, pal[1]);
  for (int ch = 0; ch < 3; ++ch) {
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

// The colour half is decoded first because DecodeBc1Block also writes alpha, which the loop at the
// end replaces.
void DecodeBc3Block(const uint8_t* block, uint8_t (*rgba)[4]) {
  DecodeBc1Block(block + 8, rgba, true);
  const int a0 = block[0], a1 = block[1];
  int pal[8] = {a0, a1};
  // With a0 > a1 six blends lie between the ends; otherwise there are four, and the last two
  // entries are fixed at 0 and 255. For a0 = 0 and a1 = 255, entry 2 is (4 * 0 + 255) / 5 = 51.
  if (a0 > a1) {
    for (int k = 2; k < 8; ++k) pal[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  } else {
    for (int k = 2; k < 6; ++k) pal[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
  uint64_t bits = 0;
  // The sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are gathered
  // into one number first.
  for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i) rgba[i][3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

// Splits the block into two halves, each with a base colour and a row of the modifier table; a
// pixel is its half's base plus one modifier on all three channels, clamped to 0-255. The flip bit
// puts the halves one above the other instead of side by side.
void DecodeEtc1Block(const uint8_t* block, uint8_t (*rgba)[4]) {
  static const int table[8][4] = {{2, 8, -2, -8},      {5, 17, -5, -17},    {9, 29, -9, -29},
                                  {13, 42, -13, -42},  {18, 60, -18, -60},  {24, 80, -24, -80},
                                  {33, 106, -33, -106}, {47, 183, -47, -183}};
  const bool diff = (block[3] & 2) != 0, flip = (block[3] & 1) != 0;
  int base[2][3];
  for (int ch = 0; ch < 3; ++ch) {
    const int b = block[ch];
    if (diff) {
      const int c0 = b >> 3;
      int d = b & 7;
      // The second base is a signed 3-bit step from the first. For byte 0x87, c0 is 16 and d goes
      // from 7 to -1, so c1 is 15 and the bases widen to 132 and 123.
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
      // Indices run down the columns while the output runs along rows: x = 1, y = 2 uses bit 6 but
      // writes pixel 9. The low index bit comes from the lower 16 bits of `idx`, the high one from
      // the upper 16.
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

// The mode is the number of zero bits before the first set one, so the lowest set bit decides. A
// first byte of 0 is no mode and gives -1, which DecodeBc7Block turns into transparent black.
int32_t Bc7BlockMode(const uint8_t* block) {
  for (int m = 0; m < 8; ++m) {
    if ((block[0] >> m) & 1) return m;
  }
  return -1;
}

void DecodeBc7Block(const uint8_t* block, uint8_t (*rgba)[4]) {
  const int mode = Bc7BlockMode(block);
  if (mode < 0) {
    std::memset(rgba, 0, 64);
    return;
  }
  const Bc7ModeInfo& info = Bc7Mode(mode);
  Bc7BitReader r{block};
  // Passes the mode's zero bits and the set bit that ends them.
  r.Read(mode + 1);
  const int partition = static_cast<int>(r.Read(info.partitionBits));
  const int rotation = static_cast<int>(r.Read(info.rotationBits));
  const int selector = static_cast<int>(r.Read(info.selectorBits));
  const int ends = 2 * info.subsets;
  int e[6][4] = {};
  // The stream holds one channel of every end before the next channel, so the channel loop must be
  // the outer one.
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < ends; ++k) e[k][c] = static_cast<int>(r.Read(info.colourBits));
  }
  for (int k = 0; k < ends; ++k) e[k][3] = info.alphaBits ? static_cast<int>(r.Read(info.alphaBits)) : 255;
  int cbits = info.colourBits, abits = info.alphaBits;
  // P-bits extend the stored channels only: in modes without alpha bits the
  // alpha of every end is the fixed 255, which a shift would turn into 254.
  const int channels = info.alphaBits ? 4 : 3;
  if (info.endpointPBits) {
    for (int k = 0; k < ends; ++k) {
      const int p = static_cast<int>(r.Read(1));
      for (int c = 0; c < channels; ++c) e[k][c] = (e[k][c] << 1) | p;
    }
    ++cbits;
    if (abits) ++abits;
  } else if (info.sharedPBits) {
    for (int s = 0; s < info.subsets; ++s) {
      const int p = static_cast<int>(r.Read(1));
      for (int k = 2 * s; k < 2 * s + 2; ++k) {
        for (int c = 0; c < channels; ++c) e[k][c] = (e[k][c] << 1) | p;
      }
    }
    ++cbits;
    if (abits) ++abits;
  }
  for (int k = 0; k < ends; ++k) {
    for (int c = 0; c < 4; ++c) {
      const int bits = c < 3 ? cbits : abits;
      // Without stored alpha the value is already 255 and abits is 0, which would make the second
      // shift below negative.
      if (c == 3 && info.alphaBits == 0) continue;
      // Widens to 8 bits by repeating the top bits, after the p-bits have been added: 21 in five
      // bits becomes 168 | 5 = 173. Eight stored bits pass unchanged.
      e[k][c] = (e[k][c] << (8 - bits)) | (e[k][c] >> (2 * bits - 8));
    }
  }
  // The shared tables hold the 64 partitions of two subsets first and those of three from entry 64
  // on. With one subset there is no entry, and map 0 puts all pixels in subset 0.
  const int partitionId = info.subsets == 3 ? 64 + partition : (info.subsets == 2 ? partition : -1);
  const uint32_t map = partitionId >= 0 ? PartitionMapTable[partitionId] : 0u;
  int anchor[3] = {0, 0, 0};
  if (info.subsets == 2) anchor[1] = static_cast<int>(AnchorTable[partitionId] >> 4);
  if (info.subsets == 3) {
    anchor[1] = static_cast<int>(AnchorTable[partitionId] >> 4);
    anchor[2] = static_cast<int>(AnchorTable[partitionId] & 15);
  }
  int index[16], index2[16] = {};
  for (int p = 0; p < 16; ++p) {
    const int s = static_cast<int>((map >> (2 * p)) & 3);
    // Each subset has one anchor pixel whose index is stored without its top bit, that bit being
    // 0. Reading the full width there would shift every later index.
    const bool isAnchor = p == anchor[s];
    index[p] = static_cast<int>(r.Read(info.indexBits - (isAnchor ? 1 : 0)));
  }
  if (info.index2Bits) {
    for (int p = 0; p < 16; ++p) index2[p] = static_cast<int>(r.Read(info.index2Bits - (p == 0 ? 1 : 0)));
  }
  static const int w2[4] = {0, 21, 43, 64}, w3[8] = {0, 9, 18, 27, 37, 46, 55, 64},
                   w4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  const auto weight = [&](int bits, int i) { return bits == 2 ? w2[i] : (bits == 3 ? w3[i] : w4[i]); };
  for (int p = 0; p < 16; ++p) {
    const int s = static_cast<int>((map >> (2 * p)) & 3);
    int colourBitsIdx = info.indexBits, alphaBitsIdx = info.indexBits;
    int ci = index[p], ai = index[p];
    if (info.index2Bits) {
      // The selector swaps the roles of the two index sets, so the width must travel with the
      // index: in mode 4 colour then gets the 3-bit weights and alpha the 2-bit ones.
      if (selector) {
        ci = index2[p];
        colourBitsIdx = info.index2Bits;
      } else {
        ai = index2[p];
        alphaBitsIdx = info.index2Bits;
      }
    }
    int out[4];
    for (int c = 0; c < 4; ++c) {
      const int w = c < 3 ? weight(colourBitsIdx, ci) : weight(alphaBitsIdx, ai);
      // Weights are in 64ths and 32 rounds to nearest: between 0 and 255 a weight of 21 gives
      // (5355 + 32) >> 6 = 84.
      out[c] = ((64 - w) * e[2 * s][c] + w * e[2 * s + 1][c] + 32) >> 6;
    }
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It must follow the
    // interpolation, as the channel stored as alpha used its own indices.
    if (rotation) std::swap(out[3], out[rotation - 1]);
    for (int c = 0; c < 4; ++c) rgba[p][c] = static_cast<uint8_t>(out[c]);
  }
}

// Decodes an unsigned BC6H block to half-float bits per channel. `interpolated` may be null;
// otherwise it receives the blended values before the final scaling. A reserved mode code gives
// all zeros in both outputs.
void DecodeBc6hBlock(const uint8_t* block, uint16_t (*rgb)[3], int32_t (*interpolated)[3]) {
  const int low2 = block[0] & 3;
  // Modes 0 and 1 have a two-bit code; when the low bits are 2 or 3 the code is five bits long.
  const int code = low2 < 2 ? low2 : (block[0] & 31);
  const Bc6hFormatMode* modes = Bc6hFormatModes();
  int index = -1;
  for (int m = 0; m < 14; ++m) {
    if (modes[m].code == code) index = m;
  }
  if (index < 0) {
    std::memset(rgb, 0, 16 * 3 * sizeof(uint16_t));
    if (interpolated) std::memset(interpolated, 0, 16 * 3 * sizeof(int32_t));
    return;
  }
  const Bc6hFormatMode& mode = modes[index];
  uint32_t f[13];
  const int headerBits = ReadBc6hHeader(block, mode.layout, f);
  const bool twoRegions = index < 10;
  const int ends = twoRegions ? 4 : 2;
  const int32_t epbMask = (1 << mode.endpointBits) - 1;
  int32_t e[4][3];
  for (int k = 0; k < ends; ++k) {
    for (int c = 0; c < 3; ++c) {
      int32_t v = static_cast<int32_t>(f[1 + 3 * k + c]);
      if (k > 0 && mode.transformed) {
        const int n = mode.deltaBits[c];
        // Ends other than the first are stored as signed differences in transformed modes. With n
        // = 5 a stored 31 becomes -1; the mask below then wraps the sum to the endpoint width.
        if (v & (1 << (n - 1))) v -= 1 << n;  // sign-extend the delta
        v = (static_cast<int32_t>(f[1 + c]) + v) & epbMask;
      }
      // Unquantize.
      int32_t u;
      if (mode.endpointBits >= 15) {
        u = v;
      } else if (v == 0) {
        u = 0;
      } else if (v == epbMask) {
        u = 0xFFFF;
      } else {
        // Scales to 16 bits at the middle of the step: 512 in ten bits becomes 32800. The two
        // extremes are handled above so that they reach exactly 0 and 0xFFFF.
        u = ((v << 15) + 0x4000) >> (mode.endpointBits - 1);
      }
      e[k][c] = u;
    }
  }
  Bc7BitReader r{block};
  r.position = headerBits;
  const int shape = twoRegions ? static_cast<int>(r.Read(5)) : 0;
  const uint32_t map = twoRegions ? PartitionMapTable[shape] : 0u;
  // With one region only pixel 0 is an anchor, and -1 matches no pixel. The index bits then number
  // 63, against 46 with two regions.
  const int anchor1 = twoRegions ? static_cast<int>(AnchorTable[shape] >> 4) : -1;
  const int bits = twoRegions ? 3 : 4;
  static const int w3[8] = {0, 9, 18, 27, 37, 46, 55, 64},
                   w4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
  for (int p = 0; p < 16; ++p) {
    const bool anchor = p == 0 || p == anchor1;
    const int i = static_cast<int>(r.Read(bits - (anchor ? 1 : 0)));
    const int s = static_cast<int>((map >> (2 * p)) & 3);
    const int w = bits == 3 ? w3[i] : w4[i];
    for (int c = 0; c < 3; ++c) {
      const int32_t v = ((64 - w) * e[2 * s][c] + w * e[2 * s + 1][c] + 32) >> 6;
      if (interpolated) interpolated[p][c] = v;
      // Scaling by 31/64 takes the largest value, 0xFFFF, to 0x7BFF, the largest finite half
      // float, so no pixel becomes infinity or NaN.
      rgb[p][c] = static_cast<uint16_t>((v * 31) >> 6);
    }
  }
}

int32_t BlockBytes(BlockFormat format) {
  return format == BlockFormat::Bc3 || format == BlockFormat::Bc7 ? 16 : 8;
}

// Repeats the last column and row into the added area rather than filling it with a fixed colour,
// which would pull the endpoints of edge blocks away from the image. A 5x3 image becomes 8x4; one
// without pixels gives an empty image.
RgbaImage PadToWholeBlocks(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return RgbaImage();
  const int32_t width = (image.width + 3) / 4 * 4;
  const int32_t height = (image.height + 3) / 4 * 4;
  RgbaImage padded(width, height);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t sy = std::min(y, image.height - 1);
    for (int32_t x = 0; x < width; ++x) std::memcpy(padded.At(x, y), image.At(std::min(x, image.width - 1), sy), 4);
  }
  return padded;
}

// Pads only when a side is not a multiple of four; otherwise the caller's image is encoded
// directly. `bc7` matters for Bc7 alone, and null selects the settings of SetBc7OpaqueEffort1.
std::vector<uint8_t> EncodeRgbaImage(const RgbaImage& image, BlockFormat format, const Bc7Options* bc7) {
  const bool whole = image.width % 4 == 0 && image.height % 4 == 0;
  const RgbaImage padded = whole ? RgbaImage() : PadToWholeBlocks(image);
  const RgbaImage& source = whole ? image : padded;
  const int32_t bytes = BlockBytes(format);
  // A row of blocks takes width / 4 blocks, so an 8x8 image in Bc1 needs 2 * 8 * 8 / 4 = 32 bytes,
  // four blocks of eight.
  std::vector<uint8_t> blocks(static_cast<size_t>(source.height / 4) * source.width * bytes / 4);
  if (blocks.empty()) return blocks;
  const TextureSurface surface = source.Surface();
  switch (format) {
    case BlockFormat::Bc1:
      EncodeBc1Blocks(&surface, blocks.data());
      break;
    case BlockFormat::Bc3:
      EncodeBc3Blocks(&surface, blocks.data());
      break;
    case BlockFormat::Etc1: {
      Etc1Options options{};
      SetEtc1Effort1(&options);
      EncodeEtc1Blocks(&surface, blocks.data(), &options);
      break;
    }
    case BlockFormat::Bc7: {
      Bc7Options opaque{};
      SetBc7OpaqueEffort1(&opaque);
      EncodeBc7Blocks(&surface, blocks.data(), bc7 != nullptr ? bc7 : &opaque);
      break;
    }
  }
  return blocks;
}

// `width` and `height` are the size of the image wanted, not the padded one. Partial blocks at the
// right and bottom count as whole ones in the layout, and their pixels beyond the image are
// dropped.
RgbaImage DecodeRgbaImage(const std::vector<uint8_t>& blocks, int32_t width, int32_t height, BlockFormat format) {
  RgbaImage out(width, height);
  const int32_t bytes = BlockBytes(format);
  const int32_t across = (width + 3) / 4;
  for (int32_t by = 0; by < (height + 3) / 4; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      const size_t at = (static_cast<size_t>(by) * across + bx) * static_cast<size_t>(bytes);
      // When the data ends early, the image is returned with the blocks decoded so far.
      if (at + static_cast<size_t>(bytes) > blocks.size()) return out;
      const uint8_t* block = blocks.data() + at;
      BlockRgba pixels;
      switch (format) {
        case BlockFormat::Bc1: DecodeBc1Block(block, pixels); break;
        case BlockFormat::Bc3: DecodeBc3Block(block, pixels); break;
        case BlockFormat::Etc1: DecodeEtc1Block(block, pixels); break;
        case BlockFormat::Bc7: DecodeBc7Block(block, pixels); break;
      }
      for (int i = 0; i < 16; ++i) {
        const int32_t x = 4 * bx + i % 4, y = 4 * by + i / 4;
        if (x < width && y < height) std::memcpy(out.At(x, y), pixels[i], 4);
      }
    }
  }
  return out;
}

// Compares the area both images share, over `channels` channels from firstChannel on, stopping at
// the fourth. A constant difference of 1 gives about 48.1 dB.
double RgbaPsnr(const RgbaImage& a, const RgbaImage& b, int32_t firstChannel, int32_t channels) {
  double sum = 0;
  size_t n = 0;
  for (int32_t y = 0; y < a.height && y < b.height; ++y) {
    for (int32_t x = 0; x < a.width && x < b.width; ++x) {
      for (int32_t ch = firstChannel; ch < firstChannel + channels && ch < 4; ++ch) {
        const double d = double(a.At(x, y)[ch]) - double(b.At(x, y)[ch]);
        sum += d * d;
        ++n;
      }
    }
  }
  const double mse = n == 0 ? 0.0 : sum / double(n);
  // An error of exactly 0 would divide by zero, so equal images, and those with no shared pixels,
  // report 99.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Decoding to the image's own size keeps the padding out of the measurement. Without withAlpha
// only the three colour channels count.
double RoundTripPsnr(const RgbaImage& image, BlockFormat format, bool withAlpha, const Bc7Options* bc7) {
  const RgbaImage decoded = DecodeRgbaImage(EncodeRgbaImage(image, format, bc7), image.width, image.height, format);
  return RgbaPsnr(image, decoded, 0, withAlpha ? 4 : 3);
}

}  // namespace engine
