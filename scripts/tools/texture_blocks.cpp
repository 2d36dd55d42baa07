// Encodes one RGBA8 image into texture blocks with the library's encoders,
// for the model generator (scripts/gen_models.py):
//   texture_blocks bc1|bc3|bc7 <width> <height> <in.rgba> <out.blocks>
// The input holds width x height x 4 bytes, rows top first; the output the
// ceil(width/4) x ceil(height/4) blocks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/texture/block_decode.h"
#include "engine/files.h"

int main(int argc, char** argv) {
  using namespace engine;
  if (argc != 6) {
    std::fprintf(stderr, "usage: texture_blocks bc1|bc3|bc7 <width> <height> <in.rgba> <out.blocks>\n");
    return 2;
  }
  const std::string kind = argv[1];
  BlockFormat format;
  if (kind == "bc1") {
    format = BlockFormat::Bc1;
  } else if (kind == "bc3") {
    format = BlockFormat::Bc3;
  } else if (kind == "bc7") {
    format = BlockFormat::Bc7;
  } else {
    std::fprintf(stderr, "texture_blocks: unknown format %s\n", argv[1]);
    return 2;
  }
  const long width = std::strtol(argv[2], nullptr, 10);
  const long height = std::strtol(argv[3], nullptr, 10);
  if (width < 1 || height < 1 || width > 4096 || height > 4096) {
    std::fprintf(stderr, "texture_blocks: size %ldx%ld outside 1..4096\n", width, height);
    return 2;
  }
  RgbaImage image(static_cast<int32_t>(width), static_cast<int32_t>(height));
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(argv[4], &bytes) || bytes.size() != image.rgba.size()) {
    std::fprintf(stderr, "texture_blocks: %s is not %ldx%ld RGBA bytes\n", argv[4], width, height);
    return 1;
  }
  image.rgba = bytes;
  Bc7Options options{};
  SetBc7OpaqueEffort3(&options);
  const std::vector<uint8_t> blocks = EncodeRgbaImage(image, format, &options);
  if (!WriteWholeFile(argv[5], blocks.data(), blocks.size())) {
    std::fprintf(stderr, "texture_blocks: %s could not be written\n", argv[5]);
    return 1;
  }
  return 0;
}
