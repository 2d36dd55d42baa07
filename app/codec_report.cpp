#include "app/codec_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/block_decoders.h"
#include "app/glsl_compiler.h"
#include "codecs/bc7/bc7_tables.h"
#include "codecs/shaderblob/shader_blob.h"
#include "codecs/texture/texture_compress.h"

namespace engine {

namespace {

blockcheck::Image GeneratedImage() {
  blockcheck::Image img;
  img.width = 128;
  img.height = 128;
  img.rgba.resize(128 * 128 * 4);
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

double Measure(const blockcheck::Image& img, blockcheck::DecodeKind kind) {
  const int bsize = kind == blockcheck::DecodeKind::Bc3 ? 16 : 8;
  std::vector<uint8_t> blocks(static_cast<size_t>(img.width / 4) * (img.height / 4) * bsize);
  const TextureSurface surface{img.rgba.data(), img.width, img.height, img.width * 4};
  Etc1Options etc;
  SetEtc1Effort1(&etc);
  if (kind == blockcheck::DecodeKind::Bc1) EncodeBc1Blocks(&surface, blocks.data());
  if (kind == blockcheck::DecodeKind::Bc3) EncodeBc3Blocks(&surface, blocks.data());
  if (kind == blockcheck::DecodeKind::Etc1) EncodeEtc1Blocks(&surface, blocks.data(), &etc);
  const blockcheck::Image decoded = blockcheck::DecodeImage(blocks, img.width, img.height, kind);
  return kind == blockcheck::DecodeKind::Bc3 ? blockcheck::Psnr(img, decoded, 0, 4)
                                            : blockcheck::Psnr(img, decoded, 0, 3);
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
  blockcheck::Image img;
  img.width = img.height = 256;
  img.rgba.resize(256 * 256 * 4);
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
  std::vector<uint8_t> blocks(64 * 64 * 16);
  const TextureSurface surface{img.rgba.data(), 256, 256, 256 * 4};
  EncodeBc7Blocks(&surface, blocks.data(), &options);
  int mode6 = 0;
  for (size_t b = 0; b < blocks.size(); b += 16) mode6 += blockcheck::Bc7BlockMode(&blocks[b]) == 6;
  const blockcheck::Image decoded = blockcheck::DecodeImage(blocks, 256, 256, blockcheck::DecodeKind::Bc7,
                                                            PartitionMapTable, AnchorTable);
  std::fprintf(out, "bc7: 256x256 effort 1, mode 6 %d%%, PSNR %.1f dB\n", mode6 * 100 / 4096,
              blockcheck::Psnr(img, decoded, 0, 3));
}

// PSNR of every BC7 effort and every BC6H quality on small generated images.
void PrintPresetLadder(std::FILE* out) {
  blockcheck::Image img;
  img.width = img.height = 64;
  img.rgba.resize(64 * 64 * 4);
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
  void (*bc7[5])(Bc7Options*) = {SetBc7AlphaEffort1, SetBc7AlphaEffort2, SetBc7AlphaEffort3,
                                 SetBc7AlphaEffort4, SetBc7AlphaEffort5};
  std::fprintf(out, "bc7 efforts 1-5 (alpha presets):");
  const TextureSurface surface{img.rgba.data(), 64, 64, 256};
  std::vector<uint8_t> blocks(16 * 16 * 16);
  for (auto preset : bc7) {
    Bc7Options o{};
    preset(&o);
    EncodeBc7Blocks(&surface, blocks.data(), &o);
    const blockcheck::Image decoded = blockcheck::DecodeImage(blocks, 64, 64, blockcheck::DecodeKind::Bc7,
                                                              PartitionMapTable, AnchorTable);
    std::fprintf(out, " %.1f", blockcheck::Psnr(img, decoded, 0, 4));
  }
  std::fprintf(out, " dB; bc6h qualities 0-4:");
  void (*bc6h[5])(Bc6hSettings*) = {SetBc6hQuality0, SetBc6hQuality1, SetBc6hQuality2,
                                    SetBc6hQuality3, SetBc6hQuality4};
  const TextureSurface hdrSurface{reinterpret_cast<const uint8_t*>(hdr.data()), 64, 64, 64 * 8};
  for (auto preset : bc6h) {
    Bc6hSettings s{};
    preset(&s);
    EncodeBc6hBlocks(&hdrSurface, blocks.data(), &s);
    double sum = 0;
    for (int b = 0; b < 256; ++b) {
      uint16_t rgb[16][3];
      blockcheck::DecodeBc6h(&blocks[16 * b], rgb, nullptr, PartitionMapTable, AnchorTable);
      for (int i = 0; i < 16; ++i) {
        const int x = 4 * (b % 16) + i % 4, y = 4 * (b / 16) + i / 4;
        for (int c = 0; c < 3; ++c) {
          const double d = double(rgb[i][c]) - hdr[(y * 64 + x) * 4 + c];
          sum += d * d;
        }
      }
    }
    const double mse = sum / (64 * 64 * 3);
    std::fprintf(out, " %.1f", mse == 0 ? 99.0 : 10 * std::log10(double(0x7BFF) * 0x7BFF / mse));
  }
  std::fprintf(out, " dB\n");
}

}  // namespace

void PrintCodecReport(std::FILE* out) {
  const int32_t level = GetInstructionSetLevel();
  const blockcheck::Image img = GeneratedImage();
  std::fprintf(out, "codecs: level %d (%s), BC1 %.1f dB, BC3 %.1f dB, ETC1 %.1f dB", level,
              TextureVariantName(VariantForLevel(level)), Measure(img, blockcheck::DecodeKind::Bc1),
              Measure(img, blockcheck::DecodeKind::Bc3), Measure(img, blockcheck::DecodeKind::Etc1));
  const GlslCompileResult shader = CompileGlsl(ReportShader, GlslStage::Vertex, false, false);
  std::vector<uint8_t> blob;
  if (shader.words.empty() ||
      !CompressShaderBlob(shader.words.data(), shader.words.size() * 4, blob, 0)) {
    std::fprintf(out, ", shader blob failed\n");
    return;
  }
  std::vector<uint32_t> back(GetShaderBlobSpirvSize(blob.data(), blob.size()) / 4);
  const bool exact = DecompressShaderBlob(blob.data(), blob.size(), back.data(), back.size() * 4) &&
                     back == shader.words;
  std::fprintf(out, ", shader blob %.1f%% of %zu SPIR-V bytes, round trip %s\n",
              100.0 * double(blob.size()) / double(shader.words.size() * 4), shader.words.size() * 4,
              exact ? "exact" : "DIFFERS");
  PrintBc7Line(out);
  PrintPresetLadder(out);
}

}  // namespace engine
