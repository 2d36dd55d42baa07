// The pose loops over many channels (eight at a time with AVX2, four with
// SSE2, one by one for the rest) against the one-channel arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/animation/pose_math.h"

namespace engine {
namespace {

// 21 channels: two groups of eight, one of four and one more, so that every
// form of the loop runs; the shares leave whole groups and single channels
// alone.
constexpr uint32_t Channels = 21;

std::vector<float> Rotations(float phase) {
  std::vector<float> q(Channels * 4);
  for (uint32_t c = 0; c < Channels; ++c) {
    const float angle = phase + 0.37f * static_cast<float>(c);
    const float axis[3] = {std::sin(angle), std::cos(1.3f * angle), 0.4f};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float s = std::sin(angle) / length;
    // Every third one on the far side of the sphere: the shorter arc matters.
    const float sign = c % 3 == 0 ? -1.0f : 1.0f;
    q[c * 4 + 0] = sign * axis[0] * s;
    q[c * 4 + 1] = sign * axis[1] * s;
    q[c * 4 + 2] = sign * axis[2] * s;
    q[c * 4 + 3] = sign * std::cos(angle);
  }
  return q;
}

std::vector<float> Translations(float base) {
  std::vector<float> t(Channels * 4, 0.0f);
  for (uint32_t c = 0; c < Channels; ++c) {
    for (int i = 0; i < 3; ++i) t[c * 4 + i] = base + static_cast<float>(c) + 0.25f * static_cast<float>(i);
  }
  return t;
}

std::vector<float> Shares() {
  std::vector<float> share(Channels, 1.0f);
  for (uint32_t c = 0; c < 8; ++c) share[c] = 0.0f;  // a whole group left alone
  share[9] = share[17] = share[20] = 0.0f;
  return share;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << what << " value " << i;
}

TEST(PoseLoopsTest, OverrideAndAdditiveLayersMatchTheOneChannelArithmetic) {
  const float w = 0.7f;
  const std::vector<float> share = Shares();
  const std::vector<float> poseRotations = Rotations(0.2f), sampleRotations = Rotations(1.1f);
  const std::vector<float> poseTranslations = Translations(1.0f), sampleTranslations = Translations(-3.0f);
  for (const bool additive : {false, true}) {
    std::vector<float> rotations = poseRotations, translations = poseTranslations;
    if (additive) {
      posemath::AddChannels(Channels, w, share.data(), sampleRotations.data(), sampleTranslations.data(),
                            rotations.data(), translations.data());
    } else {
      posemath::OverrideChannels(Channels, w, share.data(), sampleRotations.data(), sampleTranslations.data(),
                                 rotations.data(), translations.data());
    }
    std::vector<float> wantRotations = poseRotations, wantTranslations = poseTranslations;
    const float identity[4] = {0, 0, 0, 1};
    for (uint32_t c = 0; c < Channels; ++c) {
      if (share[c] == 0.0f) continue;
      float* q = &wantRotations[c * 4];
      float* t = &wantTranslations[c * 4];
      const float* sq = &sampleRotations[c * 4];
      const float* st = &sampleTranslations[c * 4];
      if (additive) {
        float part[4], turned[4];
        posemath::MixRotation(identity, sq, w, part);
        posemath::Multiply(q, part, turned);
        std::memcpy(q, turned, sizeof turned);
        for (int i = 0; i < 3; ++i) t[i] += st[i] * w;
      } else {
        posemath::MixRotation(q, sq, w, q);
        for (int i = 0; i < 3; ++i) t[i] += (st[i] - t[i]) * w;
      }
    }
    ExpectNear(rotations, wantRotations, additive ? "additive rotation" : "override rotation");
    ExpectNear(translations, wantTranslations, additive ? "additive translation" : "override translation");
    // The channels left alone keep their values bit for bit.
    for (uint32_t c = 0; c < Channels; ++c) {
      if (share[c] != 0.0f) continue;
      EXPECT_EQ(std::memcmp(&rotations[c * 4], &poseRotations[c * 4], 16), 0) << "channel " << c;
      EXPECT_EQ(std::memcmp(&translations[c * 4], &poseTranslations[c * 4], 16), 0) << "channel " << c;
    }
  }
}

TEST(PoseLoopsTest, InterpolationAndMixingMatchTheOneChannelArithmetic) {
  const std::vector<float> a = Rotations(0.2f), b = Rotations(0.21f);
  std::vector<float> out(a.size());
  EXPECT_TRUE(posemath::NlerpRotations(Channels, a.data(), b.data(), 0.3f, out.data()));
  std::vector<float> want(a.size());
  for (uint32_t c = 0; c < Channels; ++c) posemath::MixRotation(&a[c * 4], &b[c * 4], 0.3f, &want[c * 4]);
  ExpectNear(out, want, "rotation");
  // A pair far apart in any group is reported, whichever loop met it.
  for (const uint32_t far : {2u, 12u, 19u, 20u}) {
    std::vector<float> turned = a;
    turned[far * 4 + 0] = -a[far * 4 + 3];
    turned[far * 4 + 3] = a[far * 4 + 0];
    EXPECT_FALSE(posemath::NlerpRotations(Channels, a.data(), turned.data(), 0.5f, out.data())) << "channel " << far;
  }
  // In place, as a fade mixes into its output.
  std::vector<float> mixed = b;
  posemath::NlerpRotations(Channels, a.data(), mixed.data(), 0.3f, mixed.data());
  ExpectNear(mixed, want, "rotation in place");

  const std::vector<float> from = Translations(0.0f), to = Translations(8.0f);
  std::vector<float> values = to;
  posemath::MixValues(Channels * 4, from.data(), values.data(), 0.25f, values.data());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(values[i], from[i] + (to[i] - from[i]) * 0.25f);
}

}  // namespace
}  // namespace engine
