#pragma once
// The kernel tables of the four instruction-set variants, each compiled in
// its own translation unit with its own instruction-set flags.
#include "codecs/texture/texture_compress.h"

namespace engine::texture_simd {

// Inner steps of the ETC1 encoder, one block in lane 0, for tests that check
// the search itself rather than only its blocks.
struct Etc1Probes {
  // The estimate keys of the 165 groupings of one subblock, in enumeration
  // order; pixels[channel][p], p = 4 * line + position.
  void (*groupingKeys)(const float (*pixels)[8], int32_t* keys);
  // Quantises a colour (replaced by its decoded value); previous red < 0: none.
  void (*quantizeColor)(int32_t* codes, float* colour, uint8_t differential,
                        const int32_t* previousColor);
  // Packs one block: colours red0, green0, blue0, red1, green1, blue1.
  void (*packBlock)(uint8_t* out8, const int32_t* colours, const int32_t* tables,
                    const uint32_t* selectorBits, uint8_t differential, int flip);
  // Encodes one 4x4 block of RGBA pixels; returns the kept total error.
  float (*encodeBlock)(const uint8_t* rgba64, int32_t groupingCandidates, uint8_t* out8);
};

#define TEXTURE_VARIANT_DECLARATIONS \
  const TextureKernels& Kernels();   \
  const Etc1Probes& Probes();
namespace avx2 { TEXTURE_VARIANT_DECLARATIONS }
namespace avx { TEXTURE_VARIANT_DECLARATIONS }
namespace sse41 { TEXTURE_VARIANT_DECLARATIONS }
namespace sse2 { TEXTURE_VARIANT_DECLARATIONS }
#undef TEXTURE_VARIANT_DECLARATIONS

const Etc1Probes& GetEtc1Probes(TextureVariant variant);

}  // namespace engine::texture_simd
