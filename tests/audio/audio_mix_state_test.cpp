#include "audio/audio_mix_state.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "tests/audio/audio_fixture.h"

namespace engine::audiotest {
namespace {

class AudioMixStateTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    DefineLoop("snapA", 1u << 5);
    DefineLoop("snapB", 1u << 5);
    DefineLoop("heading", 1u << 8);
  }
  // Starts a blend A-B from `homeA`, moves it to `position` and ends it.
  void BlendTo(float position) {
    BlendSetup setup;
    setup.nameA = "snapA";
    setup.nameB = "snapB";
    mix.SetBlendSetup(setup);
    mix.SetBlend(true, true, position);
    ASSERT_NE(mix.flags & MixBlendActive, 0u);
    mix.Update(0.1f);  // without BlendEnabled the position jumps
    EXPECT_FLOAT_EQ(mix.blendPosition, position);
    mix.SetBlend(false, true, 0.0f);
  }
  AudioMixState mix;
};

TEST_F(AudioMixStateTest, SnapshotsStartFadeAndIgnoreTheRunningName) {
  mix.StartSnapshot("snapA");
  Advance();
  AudioEventInstance* a = mix.current.instance;
  ASSERT_NE(a, nullptr);
  mix.StartSnapshot("snapA");
  EXPECT_EQ(mix.current.instance, a);
  EXPECT_EQ(events.LiveInstanceCount(), 1);
  // An empty name only fades the old one out.
  mix.StartSnapshot("");
  EXPECT_EQ(mix.current.instance, nullptr);
  EXPECT_EQ(mix.previous.instance, a);
  EXPECT_NE(a->state & platform::AudioInstanceStopping, 0u);
  Advance();
  mix.Update(0.1f);
  EXPECT_EQ(mix.previous.instance, nullptr);
}

TEST_F(AudioMixStateTest, ParametersAreSentAtOnceAndFadeLater) {
  mix.StartSnapshot("snapA");
  mix.SetParameter("wet", 0.8f, 2.0f);  // new: recorded without a fade
  const MixParameter* p = mix.FindParameter("wet");
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->current, 0.8f);
  float sent = 0.0f;
  ASSERT_TRUE(mix.current.instance->NamedValue("wet", &sent));
  EXPECT_FLOAT_EQ(sent, 0.8f);
  mix.RecordParameter("wet", 0.0f, 2.0f);  // existing: fades
  mix.Update(1.0f);
  EXPECT_NEAR(mix.FindParameter("wet")->current, 0.4f, 1e-5f);
  mix.Update(1.5f);  // past the fade: lands on the target
  EXPECT_FLOAT_EQ(mix.FindParameter("wet")->current, 0.0f);
  // A new snapshot starts with the parameters.
  mix.StartSnapshot("snapB");
  ASSERT_TRUE(mix.current.instance->NamedValue("wet", &sent));
  EXPECT_FLOAT_EQ(sent, 0.0f);
}

TEST_F(AudioMixStateTest, BlendOfEqualEndsPlaysOneSnapshot) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapA";
  mix.SetBlendSetup(setup);
  mix.SetBlend(true, true, 0.5f);
  EXPECT_EQ(mix.flags & MixBlendActive, 0u);
  ASSERT_NE(mix.current.instance, nullptr);
  EXPECT_EQ(events.LiveInstanceCount(), 1);
}

TEST_F(AudioMixStateTest, EndingABlendKeepsTheNearerEnd) {
  struct Case {
    float position;
    const char* kept;
  };
  for (const Case& c : {Case{0.5f, "snapA"}, Case{0.51f, "snapB"}}) {
    mix.Reset();
    Advance();
    BlendTo(c.position);
    ASSERT_NE(mix.current.instance, nullptr) << c.position;
    EXPECT_EQ(mix.current.instance->EventName(), c.kept) << c.position;
    EXPECT_EQ(mix.flags & (MixBlendActive | MixBlendSnapshots), 0u);
  }
}

TEST_F(AudioMixStateTest, EnabledBlendMovesByItsSpeedAndSetsLevels) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapB";
  mix.SetBlendSetup(setup);
  mix.flags |= MixBlendEnabled;
  mix.SetBlend(true, true, 1.0f);
  EXPECT_FLOAT_EQ(mix.snapshotB.instance->IndexedValue(5), 0.0f);  // the far end starts silent
  mix.Update(0.25f);
  EXPECT_FLOAT_EQ(mix.blendPosition, 0.25f);
  EXPECT_FLOAT_EQ(mix.snapshotA.instance->IndexedValue(5), 0.75f);
  EXPECT_FLOAT_EQ(mix.snapshotB.instance->IndexedValue(5), 0.25f);
  // Refused while active.
  mix.StartSnapshot("heading");
  EXPECT_EQ(mix.current.instance, nullptr);
}

// Ended while it moves, a blend keeps the end it moves to as current and
// runs there; only then is the other end stopped and the blend cleared.
TEST_F(AudioMixStateTest, ABlendEndedWhileMovingRunsHomeBeforeTheOtherEndStops) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapB";
  mix.SetBlendSetup(setup);
  mix.flags |= MixBlendEnabled;
  mix.SetBlend(true, true, 1.0f);
  mix.Update(0.25f);
  platform::AudioEventInstance* a = mix.snapshotA.instance;
  platform::AudioEventInstance* b = mix.snapshotB.instance;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->AddRef();
  mix.SetBlend(false, false, 0.0f);
  EXPECT_EQ(mix.flags & MixBlendActive, 0u);
  EXPECT_EQ(mix.current.instance, b) << "the end the blend moves to";
  EXPECT_EQ(mix.snapshotA.instance, a) << "still sounding while the blend runs";
  EXPECT_EQ(a->state & platform::AudioInstanceFinished, 0u);
  mix.Update(0.25f);
  EXPECT_FLOAT_EQ(mix.blendPosition, 0.5f);
  mix.Update(1.0f);
  EXPECT_EQ(mix.current.instance, b);
  EXPECT_FLOAT_EQ(b->IndexedValue(5), 1.0f);
  EXPECT_NE(a->state & platform::AudioInstanceFinished, 0u) << "the far end stopped at once";
  EXPECT_EQ(mix.snapshotA.instance, nullptr);
  EXPECT_EQ(mix.snapshotB.instance, nullptr);
  EXPECT_EQ(mix.flags & (MixBlendSnapshots | MixBlendMoving), 0u);
  EXPECT_FLOAT_EQ(mix.blendPosition, -1.0f);
  platform::AudioEventInstance::Release(a);
}

// An end that finishes by itself ends the blend on the end still playing.
TEST_F(AudioMixStateTest, AnEndThatFinishesCollapsesTheBlendOntoTheOther) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapB";
  mix.SetBlendSetup(setup);
  mix.SetBlend(true, true, 0.5f);
  ASSERT_NE(mix.flags & MixBlendSnapshots, 0u);
  Advance();  // both ends start
  platform::AudioEventInstance* b = mix.snapshotB.instance;
  mix.snapshotA.instance->Stop(true);
  mix.Update(0.1f);
  EXPECT_EQ(mix.current.instance, b);
  EXPECT_EQ(mix.current.name.View(), "snapB");
  EXPECT_EQ(mix.snapshotA.instance, nullptr);
  EXPECT_EQ(mix.snapshotB.instance, nullptr);
  EXPECT_EQ(mix.flags & (MixBlendActive | MixBlendSnapshots | MixBlendMoving), 0u);
}

// A snapshot started while an ended blend still moves home replaces the end
// the blend lands on; neither end plays on beside it.
TEST_F(AudioMixStateTest, SnapshotStartedWhileABlendGoesHomeStopsBothEnds) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapB";
  mix.SetBlendSetup(setup);
  mix.flags |= MixBlendEnabled;
  mix.SetBlend(true, true, 1.0f);
  mix.Update(0.25f);
  mix.SetBlend(false, true, 0.0f);  // ended while moving: B wins, the move goes on
  ASSERT_NE(mix.flags & MixBlendMoving, 0u);
  AudioEventInstance* a = mix.snapshotA.instance;
  AudioEventInstance* b = mix.snapshotB.instance;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->AddRef();
  b->AddRef();
  mix.StartSnapshot("heading");
  ASSERT_NE(mix.current.instance, nullptr);
  EXPECT_EQ(mix.current.instance->EventName(), "heading");
  EXPECT_EQ(mix.flags & (MixBlendMoving | MixBlendSnapshots), 0u);
  EXPECT_EQ(mix.snapshotA.instance, nullptr);
  EXPECT_EQ(mix.snapshotB.instance, nullptr);
  EXPECT_NE(a->state & (platform::AudioInstanceStopping | platform::AudioInstanceFinished), 0u);
  EXPECT_NE(b->state & (platform::AudioInstanceStopping | platform::AudioInstanceFinished), 0u);
  AudioEventInstance::Release(a);
  AudioEventInstance::Release(b);
}

// The request names both flags and the target; the state steps that follow
// keep their single argument.
TEST_F(AudioMixStateTest, BlendLogsNameTheRequestAndEachStep) {
  BlendSetup setup;
  setup.nameA = "snapA";
  setup.nameB = "snapB";
  mix.SetBlendSetup(setup);
  LogCapture log;
  mix.SetBlend(true, false, 0.75f);
  ASSERT_NE(mix.flags & MixBlendActive, 0u);
  EXPECT_TRUE(log.Contains("set blend: enable true, home A false, target 0.75"));
  EXPECT_TRUE(log.Contains("blend: start"));
  EXPECT_TRUE(log.Contains("blend: snapshots started"));
}

TEST_F(AudioMixStateTest, HeadingOfThePrimaryView) {
  mix.StartSnapshot("heading");
  g_hasView = true;
  g_view = Matrix4::RotateY(0.5f);
  mix.Update(0.1f);
  EXPECT_NEAR(std::fabs(mix.current.instance->IndexedValue(8)), 0.5f, 1e-4f);
}

}  // namespace
}  // namespace engine::audiotest
