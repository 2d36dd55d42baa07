#pragma once
// The pose loops over many channels in a wider form than pose_math.h's
// SSE2 ones: eight channels a step with AVX2, on processors that have it.
// Each loop does the channels in whole groups of eight and answers how
// many it did; pose_math.h does the rest in its own loops, and all of
// them where the processor has no AVX2.
#include <cstdint>

namespace engine::posemath {

// Clip frames for the wide loops lie in blocks of eight channels: per block
// the rotations' x, y, z and w, then the translations' x, y and z, eight
// floats each (the channels past the last of a clip hold no turn and no
// move).
inline constexpr uint32_t BlockChannels = 8;
inline constexpr uint32_t BlockFloats = 7 * BlockChannels;
inline constexpr uint32_t BlockCount(uint32_t channels) { return (channels + BlockChannels - 1) / BlockChannels; }

// Where a block's frame pair lies far apart, known from the frames alone
// (channel j bit 1 << j): the channels whose rotations the wide loops and
// InterpolateRotations find far apart, those whose shorter arc flips the
// second rotation, and those that InterpolateRotation finishes after one
// halving of the arc when t lies on the side of the first (t < 0.5) and of
// the second; `mid` numbers the halving's midpoints (4 x 8 floats, x, y, z
// and w, at mids + 32 * mid).
struct FarBlock {
  uint8_t far = 0;
  uint8_t flip = 0;
  uint8_t low = 0;
  uint8_t high = 0;
  uint32_t mid = 0;
};

// A clip sampled between its frames a and b by t (frame a as it is when t
// is 0 or less or b is a), as SampleChannels does; the channels of a bit in
// `still` (per block, channel j bit 1 << j) take `defaults` (in blocks)
// instead. `far` (per block, null where no pair lies far) and `mids` as
// FarBlocks makes them for the pair.
struct BlockSample {
  const float* a = nullptr;
  const float* b = nullptr;
  float t = 0.0f;
  const uint8_t* still = nullptr;
  const float* defaults = nullptr;
  const FarBlock* far = nullptr;
  const float* mids = nullptr;
  // Per block, 8 floats: -0 where the pair's shorter arc flips b's
  // rotation, else 0 (as WideKernels::pairSigns makes them); null to find
  // it from the frames.
  const float* signs = nullptr;
};

// An Override or Additive layer over the pose, as OverrideChannels and
// AddChannels put it: its sample, weight and per-channel shares (a whole
// number of blocks of them).
struct BlockLayer {
  BlockSample sample;
  float weight = 0.0f;
  const float* shares = nullptr;
  bool additive = false;
};

// One step's pose in one pass over the channels: the state's clip sampled;
// with fade set, mixed from the pose faded from (a clip's sample, or with
// fromRotations set a pose of 4 floats per channel) by fadeWeight as
// MixStates does; then each layer put over it in turn. Far rotation pairs
// of a sample are redone as InterpolateRotations does. The result goes
// to `rotations` and `translations`, 4 floats per channel (the last 0).
// These and the pose faded from hold whole blocks of channels: the last
// block is read and written whole.
struct BlockStep {
  uint32_t channels = 0;
  BlockSample state;
  bool fade = false;
  float fadeWeight = 1.0f;
  BlockSample from;
  const float* fromRotations = nullptr;
  const float* fromTranslations = nullptr;
  const BlockLayer* layers = nullptr;
  uint32_t layerCount = 0;
  float* rotations = nullptr;
  float* translations = nullptr;
};

struct WideKernels {
  // As NlerpRotations; *close is false when a pair lay too far apart.
  uint32_t (*nlerpRotations)(uint32_t n, const float* a, const float* b, float t, float* out, bool* close);
  // As OverrideChannels and AddChannels.
  uint32_t (*overrideChannels)(uint32_t n, float w, const float* share, const float* sampleRotations,
                               const float* sampleTranslations, float* rotations, float* translations);
  uint32_t (*addChannels)(uint32_t n, float w, const float* share, const float* sampleRotations,
                          const float* sampleTranslations, float* rotations, float* translations);
  // out[i] = a[i] + (b[i] - a[i]) * t; out may be a or b.
  uint32_t (*lerpValues)(uint32_t n, const float* a, const float* b, float t, float* out);
  // The whole of BlockStep.
  void (*stepBlocks)(const BlockStep& step);
  // BlockSample::signs of `blocks` blocks of frames a and b.
  void (*pairSigns)(uint32_t blocks, const float* a, const float* b, float* signs);
};

// The AVX2 loops (built for AVX2 whatever the processor: call them only
// through ActiveWideKernels).
const WideKernels& Avx2Kernels();
// The wide loops this processor runs; null when it has none.
const WideKernels* ActiveWideKernels();

}  // namespace engine::posemath
