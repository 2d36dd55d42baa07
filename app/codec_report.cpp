/*
 * Runs the texture and shader codecs on data generated in code and prints how well each result
 * survives the round trip. PrintCodecReport builds its first line in pieces, then PrintBc7Line and
 * PrintPresetLadder each add a line from images of their own. A shader that fails to compile or
 * compress ends the report early, so the BC7 and BC6H lines are then absent.
 */
#include "app/codec_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/glsl_compiler.h"
#include "codecs/shaderblob/shader_blob.h"
#include "codecs/texture/block_decode.h"
#include "codecs/texture/texture_compress.h"

namespace engine {

namespace {

// Red, green and alpha are smooth ramps that peak at 254, so the casts never wrap. Blue is a
// checkerboard of 16-pixel tiles; as 16 is a multiple of 4, its edges fall between blocks and blue
// is constant inside each one.
RgbaImage GeneratedImage() {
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

const char* const ReportShader = R"(#version 450
layout(set = 0, binding = 0) uniform Frame { mat4 viewProjection; vec4 tint; } frame;
layout(location = 0) in vec3 position;
layout(location = 0) out vec4 colour;
void main() {
  colour = frame.tint.zyxw;
  gl_Position = frame.viewProjection * vec4(position, 1.0);
})";

void PrintBc7Line(std::FILE* out) {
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
  Bc7Options options{};
  SetBc7OpaqueEffort1(&options);
  const std::vector<uint8_t> blocks = EncodeRgbaImage(img, BlockFormat::Bc7, &options);
  int mode6 = 0;
  // Each block is 16 bytes, and the comparison adds 1 for a mode 6 block and 0 for another.
  for (size_t b = 0; b < blocks.size(); b += 16) mode6 += Bc7BlockMode(&blocks[b]) == 6;
  const RgbaImage decoded = DecodeRgbaImage(blocks, 256, 256, BlockFormat::Bc7);
  // 4096 is the block count, 64 by 64. The percentage is cut to a whole number: 1000 blocks print
  // as 24.
  std::fprintf(out, "bc7: 256x256 effort 1, mode 6 %d%%, PSNR %.1f dB\n", mode6 * 100 / 4096,
              RgbaPsnr(img, decoded, 0, 3));
}

// PSNR of every BC7 effort and every BC6H quality on small generated images.
void PrintPresetLadder(std::FILE* out) {
  RgbaImage img(64, 64);
  std::vector<uint16_t> hdr(64 * 64 * 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(40 + x * 3);
      p[1] = static_cast<uint8_t>(230 - y * 2);
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 180 : 70);
      p[3] = static_cast<uint8_t>(x * 4);
      uint16_t* h = &hdr[(y * 64 + x) * 4];
      h[0] = static_cast<uint16_t>(0x3000 + x * 60);
      h[1] = static_cast<uint16_t>(0x2800 + y * 90);
      h[2] = static_cast<uint16_t>(((x / 8 + y / 8) % 2) ? 0x4800 : 0x3400);
      h[3] = 0;
    }
  }
  // Kept in ascending effort, because the printed figures are told apart only by their position in
  // the line.
  void (*bc7[5])(Bc7Options*) = {SetBc7AlphaEffort1, SetBc7AlphaEffort2, SetBc7AlphaEffort3,
                                 SetBc7AlphaEffort4, SetBc7AlphaEffort5};
  std::fprintf(out, "bc7 efforts 1-5 (alpha presets):");
  for (auto preset : bc7) {
    // Fresh zeroed options for each preset, so nothing carries over from the one before.
    Bc7Options o{};
    preset(&o);
    std::fprintf(out, " %.1f", RoundTripPsnr(img, BlockFormat::Bc7, true, &o));
  }
  std::fprintf(out, " dB; bc6h qualities 0-4:");
  void (*bc6h[5])(Bc6hSettings*) = {SetBc6hQuality0, SetBc6hQuality1, SetBc6hQuality2,
                                    SetBc6hQuality3, SetBc6hQuality4};
  // 64x64 pixels make 16 by 16 blocks of 16 bytes each.
  std::vector<uint8_t> blocks(16 * 16 * 16);
  // The surface points into hdr without owning it, so hdr must outlive the encodes. A row is 64
  // pixels of four 16-bit channels, 512 bytes.
  const TextureSurface hdrSurface{reinterpret_cast<const uint8_t*>(hdr.data()), 64, 64, 64 * 8};
  for (auto preset : bc6h) {
    Bc6hSettings s{};
    preset(&s);
    EncodeBc6hBlocks(&hdrSurface, blocks.data(), &s);
    double sum = 0;
    for (int b = 0; b < 256; ++b) {
      uint16_t rgb[16][3];
      DecodeBc6hBlock(&blocks[16 * b], rgb);
      for (int i = 0; i < 16; ++i) {
        // Blocks run row by row, as do the pixels in each: b = 17 and i = 6 give x = 4 + 2 = 6 and
        // y = 4 + 1 = 5.
        const int x = 4 * (b % 16) + i % 4, y = 4 * (b / 16) + i / 4;
        for (int c = 0; c < 3; ++c) {
          // The error is taken between the raw 16-bit codes, not the half-float values they
          // encode. The fourth channel is left out, as the decoder returns three.
          const double d = double(rgb[i][c]) - hdr[(y * 64 + x) * 4 + c];
          sum += d * d;
        }
      }
    }
    const double mse = sum / (64 * 64 * 3);
    // The peak is on the same raw scale as the error: a mean squared error of 31743, which is
    // 0x7BFF, would print 45.0. Exact results print 99.0, which avoids a division by zero.
    std::fprintf(out, " %.1f", mse == 0 ? 99.0 : 10 * std::log10(double(0x7BFF) * 0x7BFF / mse));
  }
  std::fprintf(out, " dB\n");
}

}  // namespace

void PrintCodecReport(std::FILE* out) {
  const int32_t level = GetInstructionSetLevel();
  const RgbaImage img = GeneratedImage();
  std::fprintf(out, "codecs: level %d (%s), BC1 %.1f dB, BC3 %.1f dB, ETC1 %.1f dB", level,
              TextureVariantName(VariantForLevel(level)), RoundTripPsnr(img, BlockFormat::Bc1, false),
              RoundTripPsnr(img, BlockFormat::Bc3, true), RoundTripPsnr(img, BlockFormat::Etc1, false));
  const GlslCompileResult shader = CompileGlsl(ReportShader, GlslStage::Vertex, false, false);
  std::vector<uint8_t> blob;
  // An empty result counts as a failed compile and is tested first, so the compressor never
  // receives it. The message closes the line left open above.
  if (shader.words.empty() ||
      !CompressShaderBlob(shader.words.data(), shader.words.size() * 4, blob, 0)) {
    std::fprintf(out, ", shader blob failed\n");
    return;
  }
  // The blob reports its unpacked size in bytes, while the buffer counts 32-bit words.
  std::vector<uint32_t> back(GetShaderBlobSpirvSize(blob.data(), blob.size()) / 4);
  // Decompression has to come first, as it fills the buffer being compared; a differing word count
  // also makes the vectors unequal.
  const bool exact = DecompressShaderBlob(blob.data(), blob.size(), back.data(), back.size() * 4) &&
                     back == shader.words;
  // The ratio is compressed to original size: 300 bytes from 1200 print as 25.0%.
  std::fprintf(out, ", shader blob %.1f%% of %zu SPIR-V bytes, round trip %s\n",
              100.0 * double(blob.size()) / double(shader.words.size() * 4), shader.words.size() * 4,
              exact ? "exact" : "DIFFERS");
  PrintBc7Line(out);
  PrintPresetLadder(out);
}

}  // namespace engine
