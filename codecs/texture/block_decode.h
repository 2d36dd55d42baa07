#pragma once
// Block decoders of every format the encoders of texture_compress.h write:
// BC1, BC3, ETC1, BC7 (all eight modes) and unsigned BC6H, each written from
// the published format, and the helpers that measure an encoder by a round
// trip: a whole surface encoded, decoded into an RGBA image and compared
// by PSNR.
//
// Blocks are whole 4x4 blocks, laid out as the encoders write them (see
// texture_compress.h). The whole-image calls below cover every pixel: an
// image whose width or height is no multiple of 4 is padded to whole
// blocks, its last column and row repeated, as a block texture of that
// size is stored (ceil(width/4) x ceil(height/4) blocks, row by row).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace engine {

// A decoded block: pixel 4y + x, four 8-bit channels (red, green, blue,
// alpha).
using BlockRgba = uint8_t[16][4];

// BC1 (8 bytes): two 5:6:5 colours and 2-bit indices; a first colour not
// above the second selects the three-colour palette with transparent black,
// unless `forceFourColour` (the colour half of a BC3 block).
void DecodeBc1Block(const uint8_t* block, uint8_t (*rgba)[4], bool forceFourColour = false);
// BC3 (16 bytes): an 8-byte alpha block (two ends, 3-bit indices) before a
// four-colour BC1 block.
void DecodeBc3Block(const uint8_t* block, uint8_t (*rgba)[4]);
// ETC1 (8 bytes): two half-blocks of a base colour and a modifier table;
// alpha is 255.
void DecodeEtc1Block(const uint8_t* block, uint8_t (*rgba)[4]);
// The BC7 mode of a block (the lowest set bit of its first byte), -1 for
// the reserved encoding.
int32_t Bc7BlockMode(const uint8_t* block);
// BC7 (16 bytes), every mode; modes without alpha bits (0 to 3) decode with
// alpha 255; a reserved block decodes to zeros.
void DecodeBc7Block(const uint8_t* block, uint8_t (*rgba)[4]);
// Unsigned BC6H (16 bytes): the half-float bit patterns of the 16 pixels
// and, when `interpolated` is given, the values in the 0-65535 endpoint
// scale before the last 31/64 step. A reserved mode decodes to zeros.
void DecodeBc6hBlock(const uint8_t* block, uint16_t (*rgb)[3], int32_t (*interpolated)[3] = nullptr);

// The formats of 8-bit RGBA surfaces.
enum class BlockFormat : int32_t { Bc1, Bc3, Etc1, Bc7 };
// Bytes per block: 8 for BC1 and ETC1, 16 for BC3 and BC7.
int32_t BlockBytes(BlockFormat format);

// An 8-bit RGBA image, rows packed (stride width * 4).
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  RgbaImage() = default;
  RgbaImage(int32_t w, int32_t h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* At(int32_t x, int32_t y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  TextureSurface Surface() const { return {rgba.data(), width, height, width * 4}; }
};

// The image padded to whole blocks (edge pixels repeated); an empty image
// for an empty one.
RgbaImage PadToWholeBlocks(const RgbaImage& image);
// The image encoded whole: ETC1 at effort 1, BC7 with the given settings
// (null: opaque effort 1). ceil(width/4) x ceil(height/4) blocks, in the
// encoders' layout over the padded image.
std::vector<uint8_t> EncodeRgbaImage(const RgbaImage& image, BlockFormat format, const Bc7Options* bc7 = nullptr);
// Blocks of a width x height image, as EncodeRgbaImage writes them, decoded
// into an image of that size (the padding dropped); blocks missing from a
// short `blocks` leave their pixels zero.
RgbaImage DecodeRgbaImage(const std::vector<uint8_t>& blocks, int32_t width, int32_t height, BlockFormat format);
// PSNR in dB over `channels` channels from `firstChannel` of two images of
// one size: 10 log10(255^2 / mean squared error), 99 for equal images.
double RgbaPsnr(const RgbaImage& a, const RgbaImage& b, int32_t firstChannel, int32_t channels);
// Encode, decode, compare: the PSNR of the round trip over colour (three
// channels) or, with `withAlpha`, all four.
double RoundTripPsnr(const RgbaImage& image, BlockFormat format, bool withAlpha, const Bc7Options* bc7 = nullptr);

}  // namespace engine
