// The library's block decoders against its encoders: the round trips the
// program's report prints, BC7's fixed alpha in the modes without alpha
// bits, and the whole-block rule at the edges of a surface.
#include "codecs/texture/block_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace engine {
namespace {

// The images of the program's codec report (app/codec_report.cpp), pixel
// for pixel, so the figures below are the ones it prints.
RgbaImage ReportImage() {
  RgbaImage img(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 2);
      p[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 200 : 60);
      p[3] = static_cast<uint8_t>(x + y);
    }
  }
  return img;
}

RgbaImage ReportBc7Image() {
  RgbaImage img(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(((x / 32 + y / 32) % 2) ? 220 : 40);
      p[3] = 255;
    }
  }
  return img;
}

// The ladder's 64x64 image and its half-float twin.
RgbaImage LadderImage(std::vector<uint16_t>* hdr) {
  RgbaImage img(64, 64);
  hdr->assign(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(40 + x * 3);
      p[1] = static_cast<uint8_t>(230 - y * 2);
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 180 : 70);
      p[3] = static_cast<uint8_t>(x * 4);
      uint16_t* h = &(*hdr)[(y * 64 + x) * 4];
      h[0] = static_cast<uint16_t>(0x3000 + x * 60);
      h[1] = static_cast<uint16_t>(0x2800 + y * 90);
      h[2] = static_cast<uint16_t>(((x / 8 + y / 8) % 2) ? 0x4800 : 0x3400);
    }
  }
  return img;
}

// The report's BC6H figure: PSNR of the half-float patterns against the
// largest finite half.
double Bc6hPsnr(const std::vector<uint16_t>& hdr, void (*preset)(Bc6hSettings*)) {
  Bc6hSettings settings{};
  preset(&settings);
  std::vector<uint8_t> blocks(16 * 16 * 16);
  const TextureSurface surface{reinterpret_cast<const uint8_t*>(hdr.data()), 64, 64, 64 * 8};
  EncodeBc6hBlocks(&surface, blocks.data(), &settings);
  double sum = 0;
  for (int b = 0; b < 256; ++b) {
    uint16_t rgb[16][3];
    DecodeBc6hBlock(&blocks[16 * b], rgb);
    for (int i = 0; i < 16; ++i) {
      const int x = 4 * (b % 16) + i % 4, y = 4 * (b / 16) + i / 4;
      for (int c = 0; c < 3; ++c) {
        const double d = double(rgb[i][c]) - hdr[(y * 64 + x) * 4 + c];
        sum += d * d;
      }
    }
  }
  const double mse = sum / (64 * 64 * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(double(0x7BFF) * 0x7BFF / mse);
}

TEST(BlockDecodeTest, EachFormatRoundTripsAtTheFigureTheReportPrints) {
  const RgbaImage image = ReportImage();
  const RgbaImage bc7Image = ReportBc7Image();
  std::vector<uint16_t> hdr;
  const RgbaImage ladder = LadderImage(&hdr);
  Bc7Options opaque{};
  SetBc7OpaqueEffort1(&opaque);
  Bc7Options alpha[5] = {};
  void (*alphaPresets[5])(Bc7Options*) = {SetBc7AlphaEffort1, SetBc7AlphaEffort2, SetBc7AlphaEffort3,
                                          SetBc7AlphaEffort4, SetBc7AlphaEffort5};
  for (int i = 0; i < 5; ++i) alphaPresets[i](&alpha[i]);
  void (*bc6h[5])(Bc6hSettings*) = {SetBc6hQuality0, SetBc6hQuality1, SetBc6hQuality2, SetBc6hQuality3,
                                    SetBc6hQuality4};
  struct Row {
    const char* what;
    double psnr;
    double floor;  // the figure the report prints, to its one decimal
  };
  // Less the rounding of that decimal and the spread of the instruction-set
  // variants (a hundredth of a dB).
  const Row rows[] = {
      {"BC1", RoundTripPsnr(image, BlockFormat::Bc1, false), 41.5},
      {"BC3", RoundTripPsnr(image, BlockFormat::Bc3, true), 42.6},
      {"ETC1", RoundTripPsnr(image, BlockFormat::Etc1, false), 42.5},
      {"BC7 effort 1", RoundTripPsnr(bc7Image, BlockFormat::Bc7, false, &opaque), 50.2},
      {"BC7 alpha effort 1", RoundTripPsnr(ladder, BlockFormat::Bc7, true, &alpha[0]), 46.3},
      {"BC7 alpha effort 5", RoundTripPsnr(ladder, BlockFormat::Bc7, true, &alpha[4]), 52.5},
      {"BC6H quality 0", Bc6hPsnr(hdr, bc6h[0]), 58.3},
      {"BC6H quality 4", Bc6hPsnr(hdr, bc6h[4]), 64.3},
  };
  for (const Row& row : rows) {
    std::printf("%s: %.2f dB\n", row.what, row.psnr);
    EXPECT_GE(row.psnr, row.floor - 0.07) << row.what;
  }
}

TEST(BlockDecodeTest, Bc7ModesWithoutAlphaBitsDecodeOpaque) {
  // A block of only its mode bit: every end point and p-bit 0, black. The
  // p-bit must not reach the fixed alpha of 255.
  for (int mode = 0; mode < 4; ++mode) {
    uint8_t block[16] = {};
    block[0] = static_cast<uint8_t>(1 << mode);
    BlockRgba rgba;
    DecodeBc7Block(block, rgba);
    for (int p = 0; p < 16; ++p) {
      EXPECT_EQ(rgba[p][0], 0) << "mode " << mode;
      EXPECT_EQ(rgba[p][3], 255) << "mode " << mode << " pixel " << p;
    }
  }
  // And every block the encoder writes in those modes for an opaque image.
  const RgbaImage image = ReportBc7Image();
  Bc7Options options{};
  SetBc7OpaqueEffort3(&options);
  const std::vector<uint8_t> blocks = EncodeRgbaImage(image, BlockFormat::Bc7, &options);
  int lowModes = 0;
  for (size_t b = 0; b < blocks.size(); b += 16) {
    const int mode = Bc7BlockMode(&blocks[b]);
    if (mode < 0 || mode > 3) continue;
    ++lowModes;
    BlockRgba rgba;
    DecodeBc7Block(&blocks[b], rgba);
    for (int p = 0; p < 16; ++p) ASSERT_EQ(rgba[p][3], 255) << "block " << b / 16 << " mode " << mode;
  }
  EXPECT_GT(lowModes, 0) << "the image gave no block of modes 0 to 3";
}

TEST(BlockDecodeTest, EverySizeEncodesToWholeBlocksAndDecodesToItsPixels) {
  // A smooth opaque image of each size from 1 x 1 to 33 x 33: the padded
  // blocks cover every pixel, the last partial row and column included.
  struct Format {
    BlockFormat format;
    double psnr;  // the round trip's floor over colour on such an image
  };
  const Format formats[] = {
      {BlockFormat::Bc1, 30.0}, {BlockFormat::Bc3, 30.0}, {BlockFormat::Etc1, 30.0}, {BlockFormat::Bc7, 36.0}};
  for (const Format& f : formats) {
    for (int32_t h = 1; h <= 33; ++h) {
      for (int32_t w = 1; w <= 33; ++w) {
        RgbaImage image(w, h);
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.At(x, y);
            p[0] = static_cast<uint8_t>(60 + 5 * x);
            p[1] = static_cast<uint8_t>(60 + 4 * y);
            p[2] = static_cast<uint8_t>(200 - 3 * x - 2 * y);
            p[3] = 255;
          }
        }
        const std::vector<uint8_t> blocks = EncodeRgbaImage(image, f.format);
        ASSERT_EQ(blocks.size(), static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(f.format))
            << static_cast<int>(f.format) << " " << w << "x" << h;
        const RgbaImage decoded = DecodeRgbaImage(blocks, w, h, f.format);
        int worst = 0;
        for (size_t i = 0; i < image.rgba.size(); ++i)
          worst = std::max(worst, std::abs(int(image.rgba[i]) - int(decoded.rgba[i])));
        EXPECT_LE(worst, 40) << static_cast<int>(f.format) << " " << w << "x" << h;
        EXPECT_GE(RgbaPsnr(image, decoded, 0, 3), f.psnr) << static_cast<int>(f.format) << " " << w << "x" << h;
      }
    }
  }
}

}  // namespace
}  // namespace engine
