#pragma once
// The pose loops over many channels in a wider form than pose_math.h's
// SSE2 ones: eight channels a step with AVX2, on processors that have it.
// Each loop does the channels in whole groups of eight and answers how
// many it did; pose_math.h does the rest in its own loops, and all of
// them where the processor has no AVX2.
#include <cstdint>

namespace engine::posemath {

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
};

// The AVX2 loops (built for AVX2 whatever the processor: call them only
// through ActiveWideKernels).
const WideKernels& Avx2Kernels();
// The wide loops this processor runs; null when it has none.
const WideKernels* ActiveWideKernels();

}  // namespace engine::posemath
