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

// A clip of two frames in blocks, with a few channels turning far between
// them (redone spherically: some after one halving of the arc, some after
// more) and the rest near.
struct BlockClip {
  std::vector<float> rotations[2], translations[2], blocks, mids;
  std::vector<posemath::FarBlock> far;
  std::vector<float> signs;  // the pair's shorter-arc signs, as a clip's load finds them
  // Without `farToo` every pair lies near.
  BlockClip(float phase, float base, bool farToo = true) {
    rotations[0] = Rotations(phase);
    rotations[1] = Rotations(phase + 0.03f);
    for (const uint32_t c : {3u, 11u, 17u}) {
      if (!farToo) break;
      for (int i = 0; i < 4; ++i) rotations[1][c * 4 + i] = Rotations(phase + 1.9f)[c * 4 + i];
    }
    // Turned by 0.2, 0.26 and 0.34 rad: the first two halved once, the last twice.
    const float turns[][2] = {{6, 0.2f}, {13, 0.26f}, {9, 0.34f}};
    for (const auto& turn : turns) {
      if (!farToo) break;
      const uint32_t c = static_cast<uint32_t>(turn[0]);
      const float by[4] = {0.6f * std::sin(turn[1] / 2), 0.0f, 0.8f * std::sin(turn[1] / 2), std::cos(turn[1] / 2)};
      posemath::Multiply(&rotations[0][c * 4], by, &rotations[1][c * 4]);
    }
    translations[0] = Translations(base);
    translations[1] = Translations(base + 2.0f);
    const size_t block = posemath::BlockCount(Channels) * posemath::BlockFloats;
    blocks.resize(2 * block);
    for (int f = 0; f < 2; ++f) {
      posemath::PackBlocks(Channels, rotations[f].data(), translations[f].data(), blocks.data() + f * block);
    }
    far.resize(posemath::BlockCount(Channels));
    EXPECT_EQ(posemath::FarBlocks(Channels, rotations[0].data(), rotations[1].data(), far.data(), mids), farToo);
    if (const posemath::WideKernels* wide = posemath::ActiveWideKernels()) {
      signs.resize(posemath::BlockCount(Channels) * posemath::BlockChannels);
      wide->pairSigns(posemath::BlockCount(Channels), blocks.data(), blocks.data() + block, signs.data());
    }
  }
  // Without `knownSigns` the step finds the signs from the frames (and
  // takes the checked path for every block).
  posemath::BlockSample At(float t, bool knownSigns = true) const {
    posemath::BlockSample s;
    s.a = blocks.data();
    s.b = blocks.data() + posemath::BlockCount(Channels) * posemath::BlockFloats;
    s.t = t;
    s.far = far.data();
    s.mids = mids.data();
    if (knownSigns && !signs.empty()) s.signs = signs.data();
    return s;
  }
  // The same sample by the loops, pass by pass.
  void Sample(float t, std::vector<float>& q, std::vector<float>& p) const {
    q.assign(Channels * 4, 0.0f);
    p.assign(Channels * 4, 0.0f);
    posemath::SampleChannels(Channels, rotations[0].data(), rotations[1].data(), translations[0].data(),
                             translations[1].data(), t, q.data(), p.data());
  }
};

TEST(PoseLoopsTest, TheOnePassStepMatchesTheLoopsPassByPass) {
  const posemath::WideKernels* wide = posemath::ActiveWideKernels();
  if (wide == nullptr) GTEST_SKIP() << "no wide loops on this processor";
  // Each with pairs far apart, and all near.
  const BlockClip clips[2][4] = {{{0.2f, 1.0f}, {0.9f, -2.0f}, {0.5f, 0.5f}, {1.4f, 4.0f}},
                                 {{0.2f, 1.0f, false}, {0.9f, -2.0f, false}, {0.5f, 0.5f, false}, {1.4f, 4.0f, false}}};
  // Channels 5 and 18 of the state are still: they take the defaults.
  const std::vector<float> defaultRotations = Rotations(2.5f), defaultTranslations = Translations(9.0f);
  std::vector<float> defaults(posemath::BlockCount(Channels) * posemath::BlockFloats);
  posemath::PackBlocks(Channels, defaultRotations.data(), defaultTranslations.data(), defaults.data());
  std::vector<uint8_t> still(posemath::BlockCount(Channels), 0);
  still[0] = 1u << 5;
  still[2] = 1u << 2;
  std::vector<float> shares = Shares();
  shares.resize(posemath::BlockCount(Channels) * posemath::BlockChannels, 0.0f);
  std::vector<float> masked(shares.size(), 0.0f);
  for (uint32_t c = 8; c < Channels; c += 2) masked[c] = 1.0f;
  const std::vector<float> heldRotations = Rotations(3.1f), heldTranslations = Translations(-5.0f);

  enum class Fade { None, FromClip, FromPose };
  struct Case {
    float t;
    Fade fade;
    bool knownSigns;  // the samples' shorter-arc signs given, as a clip's load finds them
    bool near;        // the clips without far pairs
  };
  for (const Case& c : {Case{0.37f, Fade::FromClip, true, false}, Case{0.37f, Fade::FromClip, false, false},
                        Case{0.37f, Fade::FromClip, true, true}, Case{0.0f, Fade::FromPose, true, false},
                        Case{0.6f, Fade::FromPose, true, false}, Case{0.81f, Fade::None, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.t << (c.knownSigns ? "" : " signs unknown") << (c.near ? " near" : ""));
    const BlockClip& state = clips[c.near][0];
    const BlockClip& from = clips[c.near][1];
    const BlockClip& added = clips[c.near][2];
    const BlockClip& over = clips[c.near][3];
    const float fadeWeight = 0.3f, addWeight = 0.5f, overWeight = 0.7f;
    // Pass by pass.
    std::vector<float> q, p, fq, fp, sq, sp;
    state.Sample(c.t, q, p);
    for (const uint32_t s : {5u, 18u}) {
      std::memcpy(&q[s * 4], &defaultRotations[s * 4], 16);
      std::memcpy(&p[s * 4], &defaultTranslations[s * 4], 16);
    }
    if (c.fade != Fade::None) {
      if (c.fade == Fade::FromClip) {
        from.Sample(c.t * 0.5f, fq, fp);
      } else {
        fq = heldRotations;
        fp = heldTranslations;
      }
      posemath::NlerpRotations(Channels, fq.data(), q.data(), fadeWeight, q.data());
      posemath::MixValues(Channels * 4, fp.data(), p.data(), fadeWeight, p.data());
    }
    added.Sample(c.t, sq, sp);
    posemath::AddChannels(Channels, addWeight, shares.data(), sq.data(), sp.data(), q.data(), p.data());
    over.Sample(1.0f - c.t, sq, sp);
    posemath::OverrideChannels(Channels, overWeight, masked.data(), sq.data(), sp.data(), q.data(), p.data());

    // In one pass, into whole blocks.
    const size_t room = posemath::BlockCount(Channels) * posemath::BlockChannels * 4;
    std::vector<float> rotations(room, -7.0f), translations(room, -7.0f);
    std::vector<float> fromRotations = heldRotations, fromTranslations = heldTranslations;
    fromRotations.resize(room, 0.0f);
    fromTranslations.resize(room, 0.0f);
    posemath::BlockLayer layers[2];
    layers[0].sample = added.At(c.t, c.knownSigns);
    layers[0].weight = addWeight;
    layers[0].shares = shares.data();
    layers[0].additive = true;
    layers[1].sample = over.At(1.0f - c.t, c.knownSigns);
    layers[1].weight = overWeight;
    layers[1].shares = masked.data();
    posemath::BlockStep step;
    step.channels = Channels;
    step.state = state.At(c.t, c.knownSigns);
    step.state.still = still.data();
    step.state.defaults = defaults.data();
    step.fade = c.fade != Fade::None;
    step.fadeWeight = fadeWeight;
    step.from = from.At(c.t * 0.5f, c.knownSigns);
    if (c.fade == Fade::FromPose) {
      step.fromRotations = fromRotations.data();
      step.fromTranslations = fromTranslations.data();
    }
    step.layers = layers;
    step.layerCount = 2;
    step.rotations = rotations.data();
    step.translations = translations.data();
    wide->stepBlocks(step);

    // The channels of whole blocks round as the wide loops do, bit for bit;
    // the last ones as the four-wide and one-channel loops, nearly.
    for (uint32_t ch = 0; ch < Channels * 4; ++ch) {
      if (ch < 16 * 4) {
        EXPECT_EQ(rotations[ch], q[ch]) << "rotation value " << ch;
        EXPECT_EQ(translations[ch], p[ch]) << "translation value " << ch;
      } else {
        EXPECT_NEAR(rotations[ch], q[ch], 2e-6f) << "rotation value " << ch;
        EXPECT_NEAR(translations[ch], p[ch], 2e-6f) << "translation value " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace engine
