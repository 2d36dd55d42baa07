// Compresses a generated 64x64 texture to BC1 and to BC7, decodes both back
// with the library's block decoders and prints the PSNR of each against the
// original (codecs/texture/block_decode.h).
//
// BC1 keeps 4 bits per pixel and no useful alpha; BC7 keeps 8 bits per pixel
// and, on smooth colour like this, measures several dB better. The
// encoders write whole 4x4 blocks only: a texture whose sides are no
// multiple of 4 loses its last columns and rows, so pad it first.
#include <cstdio>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "codecs/texture/texture_compress.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

}  // namespace

int main() {
  // Gradients with a soft diagonal band: each 4x4 block is close to a line
  // in colour space, what both formats store well.
  engine::RgbaImage texture(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = texture.At(x, y);
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>(x + y < 64 ? 64 + x + y : 255 - (x + y - 64));
      p[3] = 255;
    }
  }

  // BC1: no settings. EncodeRgbaImage sizes the block buffer and calls
  // EncodeBc1Blocks on the image's surface.
  const std::vector<uint8_t> bc1 = engine::EncodeRgbaImage(texture, engine::BlockFormat::Bc1);
  const engine::RgbaImage bc1Back = engine::DecodeRgbaImage(bc1, 64, 64, engine::BlockFormat::Bc1);
  const double bc1Psnr = engine::RgbaPsnr(texture, bc1Back, 0, 3);

  // BC7 takes a settings record; fill it from a preset (a zeroed record
  // tries no mode, and the encoder refuses it).
  engine::Bc7Options options{};
  engine::SetBc7OpaqueEffort2(&options);
  const std::vector<uint8_t> bc7 = engine::EncodeRgbaImage(texture, engine::BlockFormat::Bc7, &options);
  const engine::RgbaImage bc7Back = engine::DecodeRgbaImage(bc7, 64, 64, engine::BlockFormat::Bc7);
  const double bc7Psnr = engine::RgbaPsnr(texture, bc7Back, 0, 3);

  std::printf("bc1: %zu bytes, PSNR %.1f dB\n", bc1.size(), bc1Psnr);
  std::printf("bc7: %zu bytes, PSNR %.1f dB (block modes of the first row:", bc7.size(), bc7Psnr);
  for (int b = 0; b < 16; ++b) std::printf(" %d", engine::Bc7BlockMode(&bc7[static_cast<size_t>(b) * 16]));
  std::printf(")\n");
  const uint8_t* original = texture.At(37, 21);
  const uint8_t* decoded = bc7Back.At(37, 21);
  std::printf("pixel (37, 21): original %d %d %d, bc7 %d %d %d\n", original[0], original[1], original[2],
              decoded[0], decoded[1], decoded[2]);

  Check(bc1Psnr > 30.0, "bc1 keeps the texture above 30 dB");
  Check(bc7Psnr > bc1Psnr, "bc7 keeps it better than bc1");
  Check(bc7Back.At(63, 63)[3] == 255, "bc7 keeps the texture opaque");
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
