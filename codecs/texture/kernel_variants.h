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

// Steps of the BC7 encoder on one block (lane 0 of a batch), for tests.
// Pixels are px[channel][pixel]; endpoint arrays hold 24 values
// (subset * 8 + endpoint * 4 + channel); packed indices two words.
struct Bc7Probes {
  void (*axisEndpoints)(float* endpoints8, const float (*px)[16], uint32_t mask, int channels,
                        bool clamped);
  void (*quantize)(int32_t* q24, const float* v24, int mode, int channels);
  void (*dequantize)(float* v24, const int32_t* q24, int mode);
  void (*quantizeScalar)(int32_t* q2, float* v2, int bits);
  float (*assignIndices)(uint32_t* indices, const float (*px)[16], int width, const float* endpoints24,
                         uint32_t partitionMap, int channels);
  void (*fit)(float* endpoints8, const float (*px)[16], int width, const uint32_t* indices,
              uint32_t mask, int channels);
  float (*initPartition)(int32_t* q24, uint32_t* indices, const float (*px)[16], int partition,
                         int mode);
  // Bit writer on one block's five words; `active` false leaves the lane out.
  void (*putBits)(uint32_t* words5, int32_t* position, int width, int32_t value, bool active);
  void (*putIndices)(uint32_t* words5, int32_t* position, const uint32_t* indices, int width,
                     uint32_t invertMask);
  void (*fixUpSingle)(int32_t* endpoints, int count, uint32_t* indices, int width);
  uint32_t (*fixUpPartition)(int32_t* endpoints24, const uint32_t* indices, int mode, int partition);
  void (*dropAnchorBits)(uint32_t* words5, int mode, int partition);
  // Packers: the finished block's five words.
  void (*packPartitioned)(uint32_t* words5, const int32_t* q24, const uint32_t* indices,
                          int partition, int mode);
  void (*packMode45)(uint32_t* words5, const int32_t* colour8, const uint32_t* colourIndices,
                     const int32_t* scalar2, const uint32_t* scalarIndices, int rotation,
                     int selector, int mode);
  void (*packMode6)(uint32_t* words5, const int32_t* q8, const uint32_t* indices);
  float (*mode6)(int32_t* q8, uint32_t* indices, const float (*px)[16], int channels, int iterations);
  float (*opaqueAlphaError)(const float (*px)[16], int channels);
  void (*quantizeDequantize)(int32_t* q24, float* v24, int mode, int channels);
  // Ranking: keys of the first `count` two-subset partitions, n sorted.
  void (*rank)(int32_t* keys, const float (*px)[16], int channels, int count, int n);
  // Off-axis energy of a scatter matrix (upper triangle, [4][4]) / of masked pixels.
  float (*axisResidual)(float (*matrix)[4], int channels);
  float (*subsetResidual)(const float (*px)[16], uint32_t mask, int channels);
  float (*assignScalar)(uint32_t* indices, const float* values16, int width, const float* ends2);
  void (*fitScalar)(float* ends2, const float* values16, int width, const uint32_t* indices);
  // A partitioned mode over a candidate list; returns the error (best id out).
  float (*partitioned)(int32_t* q24, uint32_t* indices, int32_t* id, const float (*px)[16], int mode,
                       const int32_t* list, int count, const Bc7Options& settings);
  // The shared selection sort on one lane's keys (count up to 200).
  void (*sortKeys)(int32_t* keys, int count, int n);
};

// Steps of the BC6H encoder on one block (lane 0), for tests.
struct Bc6hProbes {
  // Scales raw patterns (px[channel][pixel]) in place and analyses them.
  void (*prepare)(float (*px)[16], float* channelMin, float* channelMax, float* widest,
                  int32_t* widestChannel);
  int32_t (*code)(float value, int bits);
  float (*unquantize)(int32_t code, int bits);
  void (*window)(int32_t* low, int32_t* high, const float* channelMin, const float* channelMax,
                 float span, int bits, int favoured);
  float (*spanLimit)(int index);
  // Header chunks of a block's endpoint codes (16: four endpoints of four channels).
  void (*pack)(uint32_t* chunks4, const int32_t* q16, int mode);
  // One block of 16-bit patterns (rgb[pixel][channel]) through the whole
  // search: the block's words, its kept error, and the mode each cascade left.
  float (*encode)(uint32_t* words5, const uint16_t (*rgb)[3], const Bc6hOptions& settings,
                  int32_t* twoRegionCascade, int32_t* oneRegionCascade);
  uint32_t (*mirror)(uint32_t value, int n);
  // The block writers on one block: its five words (left as they are where
  // the writer does not write), its endpoint codes (8 for one region, 16 for
  // two) and indices, changed in place as the writer changes them.
  void (*writeOneRegion)(uint32_t* words5, int32_t* q8, uint32_t* indices2, int mode);
  void (*writeTwoRegion)(uint32_t* words5, int32_t* q16, uint32_t* indices2, int shape, int mode);
};

#define TEXTURE_VARIANT_DECLARATIONS \
  const TextureKernels& Kernels();   \
  const Etc1Probes& Probes();        \
  const Bc7Probes& Bc7ProbeTable();  \
  const Bc6hProbes& Bc6hProbeTable();
namespace avx2 { TEXTURE_VARIANT_DECLARATIONS }
namespace avx { TEXTURE_VARIANT_DECLARATIONS }
namespace sse41 { TEXTURE_VARIANT_DECLARATIONS }
namespace sse2 { TEXTURE_VARIANT_DECLARATIONS }
#undef TEXTURE_VARIANT_DECLARATIONS

const Etc1Probes& GetEtc1Probes(TextureVariant variant);
const Bc7Probes& GetBc7Probes(TextureVariant variant);
const Bc6hProbes& GetBc6hProbes(TextureVariant variant);

}  // namespace engine::texture_simd
