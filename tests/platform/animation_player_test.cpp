/*
 * Drives an AnimationPlayer by hand: clips are added, commands sent, time advanced, and the
 * layer's state read back. A clip has to be added and played before its layer has a state to read.
 * The tests cover the pair of previous and current time, clips that run backwards, and the ring
 * that records commands.
 */
#include "platform/animplayer/animation_player.h"

#include <gtest/gtest.h>

namespace engine::platform {

namespace {

TEST(AnimationPlayerTest, ALayersPlaybackStateHoldsItsClipFlagsAndBothTimes) {
  AnimationPlayer player(nullptr);
  AnimationPlayer::PlaybackState state;
  EXPECT_FALSE(player.GetPlaybackState(0, &state));  // no layer yet
  AnimationClip forward;
  forward.name = "walk";
  forward.end = 2.0f;
  player.AddClip(forward);
  player.Command({AnimationCommand::Kind::PlayFull, 0});
  player.Advance(0.5f, 1.0f);
  // Two advances, so that the previous time is not merely the start: 0 to 0.5, then 0.5 to 0.75.
  player.Advance(0.25f, 1.0f);
  ASSERT_TRUE(player.GetPlaybackState(0, &state));
  EXPECT_EQ(state.clipId, 0);
  ASSERT_NE(state.clip, nullptr);
  EXPECT_EQ(state.clip->name, "walk");
  EXPECT_FLOAT_EQ(state.previousTime, 0.5f);
  EXPECT_FLOAT_EQ(state.time, 0.75f);
  // A set time is its own previous time.
  player.SetClipTime(0, 1.5f);
  ASSERT_TRUE(player.GetPlaybackState(0, &state));
  EXPECT_FLOAT_EQ(state.previousTime, 1.5f);
}

TEST(AnimationPlayerTest, BackwardsClipsRunFromTheirEndToTheirStart) {
  AnimationPlayer player(nullptr);
  AnimationClip back;
  back.name = "rewind";
  back.end = 1.0f;
  // Added to the flags the clip has by default, not put in their place.
  back.flags |= ClipPlaysBackwards;
  player.AddClip(back);
  player.Command({AnimationCommand::Kind::PlayFull, 0});
  AnimationPlayer::PlaybackState state;
  ASSERT_TRUE(player.GetPlaybackState(0, &state));
  // The play command alone puts the clip at its end, before any advance.
  EXPECT_FLOAT_EQ(state.time, 1.0f);
  EXPECT_NE(state.flags & ClipPlaysBackwards, 0u);
  player.Advance(0.25f, 1.0f);
  ASSERT_TRUE(player.GetPlaybackState(0, &state));
  EXPECT_FLOAT_EQ(state.previousTime, 1.0f);
  EXPECT_FLOAT_EQ(state.time, 0.75f);
  // From 0.75 the advance would reach -1.25; the time is held at 0.
  player.Advance(2.0f, 1.0f);  // not looping: stops at the start, finished
  ASSERT_TRUE(player.GetPlaybackState(0, &state));
  EXPECT_FLOAT_EQ(state.time, 0.0f);
  ASSERT_EQ(player.FinishedClips().size(), 1u);
  EXPECT_FALSE(player.IsPlaying(0));
}

TEST(AnimationPlayerTest, TheCommandRecordKeepsTheNewestInARingOfItsSize) {
  AnimationPlayer player(nullptr);
  AnimationClip clip;
  clip.name = "walk";
  player.AddClip(clip);
  EXPECT_EQ(player.CommandRecordSize(), AnimationPlayer::DefaultCommandRecordSize);
  player.SetCommandRecordSize(3);
  // The times are 0 to 0.4 in steps of 0.1. A ring of three drops the first two, so kept[i] has
  // the time 0.1 * (i + 2).
  for (int i = 0; i < 5; ++i) player.Command({AnimationCommand::Kind::Seek, 0, 0, 0, 0, 0, 0.1f * static_cast<float>(i)});
  EXPECT_EQ(player.CommandCount(), 5u);
  std::vector<AnimationCommand> kept = player.Commands();
  ASSERT_EQ(kept.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(kept[i].time, 0.1f * static_cast<float>(i + 2)) << "oldest first";
  player.SetCommandRecordSize(1);  // a smaller ring keeps the newest
  ASSERT_EQ(player.Commands().size(), 1u);
  EXPECT_FLOAT_EQ(player.Commands()[0].time, 0.4f);
  // Growing the ring brings nothing back: it holds the one command kept, and the Stop makes two.
  player.SetCommandRecordSize(4);
  player.Command({AnimationCommand::Kind::Stop, 0});
  kept = player.Commands();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].kind, AnimationCommand::Kind::Stop);
  player.SetCommandRecordSize(0);
  player.Command({AnimationCommand::Kind::Stop, 0});
  EXPECT_TRUE(player.Commands().empty());
  // Five seeks and two stops; changing the ring's size does not touch the count.
  EXPECT_EQ(player.CommandCount(), 7u) << "applied and counted, not kept";
  player.ClearCommands();
  EXPECT_EQ(player.CommandCount(), 0u);
}

}  // namespace

}  // namespace engine::platform
