/*
 * Drives an event system without configuring any output, so instance states, instance limits and
 * voice buffers are checked through the records alone. Time passes only when a test calls
 * AdvanceFrame for events or AdvanceVoice for voice streams, which keeps the timing under the
 * test's control. Each non-null instance from CreateInstance carries a count for the caller, which
 * the tests give back with Release once they have read its final state.
 */
#include "platform/audio/audio_event_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::platform {
namespace {

AudioEventDefinition Event(const char* name, float duration, int32_t limit, bool stealing) {
  AudioEventDefinition d;
  d.name = name;
  d.duration = duration;
  d.maxInstances = limit;
  d.stealing = stealing;
  return d;
}

TEST(AudioEventSystemTest, InstancesMoveThroughTheirStates) {
  AudioEventSystem system;
  system.DefineEvent(Event("short", 0.5f, -1, false));
  AudioStartRecord record;
  EXPECT_EQ(system.CreateInstance("short", record), nullptr);  // not started
  system.Start();
  EXPECT_EQ(system.CreateInstance("missing", record), nullptr);
  AudioEventInstance* e = system.CreateInstance("short", record);
  ASSERT_NE(e, nullptr);
  // Comparing with the whole mask requires both bits; a test against zero would pass with either
  // one.
  EXPECT_EQ(e->state & (AudioInstanceStarting | AudioInstancePositional), AudioInstanceStarting | AudioInstancePositional);
  system.AdvanceFrame(0.1f);
  EXPECT_NE(e->state & AudioInstanceValid, 0u);
  e->SetPaused(true);
  system.AdvanceFrame(1.0f);  // paused: no time passes
  EXPECT_NE(e->state & AudioInstanceValid, 0u);
  e->SetPaused(false);
  // Only unpaused time counts: 0.1 + 0.6 = 0.7 s, past the 0.5 s duration.
  system.AdvanceFrame(0.6f);
  EXPECT_EQ(e->state & AudioInstanceValid, 0u);
  EXPECT_NE(e->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(system.LiveInstanceCount(), 0);
  EXPECT_EQ(e->RefCount(), 1);  // only the caller's count is left
  AudioEventInstance::Release(e);

  AudioEventInstance* loop = system.CreateInstance("short", record);
  loop->Stop(false);
  EXPECT_NE(loop->state & AudioInstanceStopping, 0u);
  // A frame of zero length is enough to take a stopping instance to finished.
  system.AdvanceFrame(0.0f);
  EXPECT_NE(loop->state & AudioInstanceFinished, 0u);
  AudioEventInstance::Release(loop);
}

TEST(AudioEventSystemTest, InstanceLimitRefusesOrSteals) {
  AudioEventSystem system;
  system.Start();
  // No frame is advanced in this test, so an instance can finish only by being stolen.
  system.DefineEvent(Event("capped", 0.0f, 1, false));
  system.DefineEvent(Event("stolen", 0.0f, 1, true));
  AudioStartRecord record;
  AudioEventInstance* a = system.CreateInstance("capped", record);
  EXPECT_EQ(system.CreateInstance("capped", record), nullptr);
  AudioEventInstance* old = system.CreateInstance("stolen", record);
  AudioEventInstance* fresh = system.CreateInstance("stolen", record);
  ASSERT_NE(fresh, nullptr);
  // The stolen instance can still be read because the caller's count on it is not yet released.
  EXPECT_NE(old->state & AudioInstanceFinished, 0u);
  EXPECT_EQ(system.LiveInstanceCount("stolen"), 1);
  for (AudioEventInstance* i : {a, old, fresh}) AudioEventInstance::Release(i);
}

TEST(AudioEventSystemTest, PlayedVoiceIsKeptInABoundedRingOfTheNewestBytes) {
  AudioEventSystem system;
  system.Start();
  const int32_t stream = system.OpenVoiceStream(system.OpenVoiceGroup("talk"));
  ASSERT_GE(stream, 0);
  // Three seconds in 20 ms frames, each frame's samples holding its number.
  int16_t frame[960];
  for (int16_t n = 0; n < 150; ++n) {
    for (int16_t& s : frame) s = n;
    // Each pass writes 960 samples (1,920 bytes) and then plays 0.02 s, so the data is queued
    // before its time passes.
    ASSERT_TRUE(system.WriteStream(stream, frame, sizeof(frame)));
    system.AdvanceVoice(0.02f);
  }
  ASSERT_EQ(system.PlayedBytes(stream), AudioEventSystem::StreamCapacityBytes);
  std::vector<int16_t> played(AudioEventSystem::StreamCapacityBytes / 2);
  ASSERT_EQ(system.ReadPlayed(stream, played.data(), AudioEventSystem::StreamCapacityBytes),
            AudioEventSystem::StreamCapacityBytes);
  // The last second: frames 100 to 149 (a float frame time plays a sample
  // short now and then, so frame 99's end may be in it).
  EXPECT_GE(played.front(), 99);
  EXPECT_EQ(played.back(), 149);
  // Reading takes the bytes out of the ring, so a full read leaves it empty.
  EXPECT_EQ(system.PlayedBytes(stream), 0);
}

}  // namespace
}  // namespace engine::platform
