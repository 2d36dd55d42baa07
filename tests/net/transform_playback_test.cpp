/*
 * Drives transform replication from the sending entity to the played-back one and checks
 * positions, sample counts and trace lines. One fixture feeds timed samples to a buffer that moves
 * an entity, one passes a replicator's messages through a bit pipe into an interpolating receiver,
 * and one exercises the replicator's capture, quantizing and per-peer history alone. Time is
 * simulated: a test sets the net clock or passes times in, so the order of clock, sample and
 * update decides the result. The clock, frame delta, log threshold and configuration variables
 * outlive a test, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/globals/config_variable.h"
#include "engine/array.h"
#include "core/jobs/frame_pacing.h"
#include "engine/log_capture.h"
#include "net/replication/interpolating_receiver.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/remote_transform_buffer.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/transform_replicator.h"
#include "net/support/setting_writers.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "script/values/script_vector.h"
#include "tests/core/entity_script_support.h"
#include "tests/net/replication_test_support.h"

namespace engine {
namespace {

// Test positions differ along x alone, so one number is enough to tell which sample, or which mix
// of two, an entity shows.
Matrix4 At(float x) { return Matrix4::Translation({x, 0, 0}); }

// The first sample anchors playback 50 ms before its own time, at the clock value of that moment.
// With the clock at 1000 and a first sample at 100 the base is 50, so playback is 50 + (clock -
// 1000). The expected fractions in these tests follow from that formula.
class RemoteBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity = Entity::Create("remote");
    buffer.SetEntity(entity);
    SetNetClock(1000);
  }
  void TearDown() override {
    // The buffer lets go of the entity before the fixture gives up its own reference. A test may
    // already have detached the buffer, so detaching has to work twice.
    buffer.Detach();
    entity->Release();
    SetNetClock(0);
  }
  float X() const { return entity->WorldMatrix().GetTranslation().x; }

  Entity* entity = nullptr;
  RemoteTransformBuffer buffer;
};

TEST_F(RemoteBufferTest, SteadySamplesPlayBetweenTwoAndStoppedOnesEndOnTheNewest) {
  for (int32_t i = 0; i < 10; ++i) {
    SetNetClock(1000 + 50 * i);
    buffer.AddSample(At(static_cast<float>(i)), 100 + 50 * static_cast<uint32_t>(i));
    // For i = 3 the clock is 1175 and playback 50 + 175 = 225. That lies between the samples at
    // 200 (x = 2) and 250 (x = 3), so x is 2.5, which is i - 0.5.
    SetNetClock(1000 + 50 * i + 25);
    buffer.Update();
    // At i = 0 playback is 75, ahead of the sole sample at 100, so there is no pair to interpolate
    // between yet.
    if (i > 0) {
      EXPECT_NEAR(X(), i - 0.5f, 1e-4f) << i;
    }  // 25 ms past the older of two
  }
  // The count stands at -1 as long as no drift has re-anchored playback; the first re-anchoring
  // brings it to 0.
  EXPECT_EQ(buffer.resyncCount, -1);
  // Playback is now 50 + 4000 = 4050, far past the newest sample at 550. The entity rests on that
  // sample and the older ones are dropped, leaving one.
  SetNetClock(5000);
  buffer.Update();
  EXPECT_FLOAT_EQ(X(), 9);
  EXPECT_EQ(buffer.SampleCount(), 1);
}

TEST_F(RemoteBufferTest, RefusedSamplesFullBuffersAndDrift) {
  buffer.AddSample(At(0), 100);
  buffer.AddSample(At(1), 100);  // same time: dropped
  EXPECT_EQ(buffer.SampleCount(), 1);
  EXPECT_FALSE(buffer.lastSampleAccepted);
  buffer.AddSample(At(2), 900);  // far ahead, but the drift check is skipped once
  EXPECT_EQ(buffer.resyncCount, -1);
  // The clock has not moved, so playback is still at 50 while this sample claims 2000. That gap
  // re-anchors the base to 50 ms before the sample, 1950.
  buffer.AddSample(At(3), 2000);  // checked now: re-anchored
  EXPECT_EQ(buffer.resyncCount, 0);
  EXPECT_EQ(buffer.playbackBase, 2000u - 50u);

  RemoteTransformBuffer full;
  // Times run from 10 to 2570, one sample more than the buffer holds. The oldest gives way to the
  // newest, which leaves 20 at the front.
  for (uint32_t i = 1; i <= 257; ++i) full.AddSample(At(0), i * 10);
  EXPECT_EQ(full.SampleCount(), RemoteTransformBuffer::kCapacity);
  EXPECT_EQ(full.SampleAt(0).time, 20u);
}

TEST_F(RemoteBufferTest, PlaybackNeverGoesBackEvenFromBelowZero) {
  // A first sample at 20 ms puts the playback base below zero.
  buffer.AddSample(At(0), 20);
  buffer.AddSample(At(1), 70);
  EXPECT_EQ(buffer.resyncCount, -1);
  // The base is 20 - 50 = -30 and 80 ms have passed, so playback is 50. Between the samples at 20
  // and 70 that is (50 - 20) / 50 = 0.6.
  SetNetClock(1080);  // playback 50
  buffer.Update();
  EXPECT_NEAR(X(), 0.6f, 1e-4f);
  buffer.playbackBase -= 40;  // a re-anchoring that would move playback back
  // With the base lowered to -70, playback would be 81 - 70 = 11. The earlier 50 is held instead,
  // so the entity does not run backwards.
  SetNetClock(1081);
  buffer.Update();
  EXPECT_EQ(buffer.lastPlayback, 50u);
  // Playback computes to 200 - 70 = 130, beyond the held 50 and the last sample at 70, so it moves
  // on again and ends on the newest position.
  SetNetClock(1200);
  buffer.Update();
  EXPECT_FLOAT_EQ(X(), 1);
}

TEST_F(RemoteBufferTest, AJumpSnapsToTheNewerPosition) {
  buffer.AddSample(At(0), 100);
  buffer.AddSample(At(50), 150);
  SetNetClock(1025);  // halfway
  buffer.Update();
  EXPECT_FLOAT_EQ(X(), 50);
}

// The playback traces what each sample and each step did: a step between
// two samples names both and its fraction, a jump the sample it snaps to.

// A script's samples go through the buffer's method: one whose matrix is
// not finite is refused with a script error and never reaches the entity.
TEST_F(RemoteBufferTest, AScriptSampleThatIsNotFiniteIsRefused) {
  EntityScriptFixture script;
  ClassRef bufferClass = script.vm.CreateClass("RemoteTransformBuffer");
  RemoteTransformBufferScript::Register(bufferClass.Get());
  ScriptRef object;
  script.vm.CreateObject(script.vm.ObjectAllocator(), bufferClass, &object);
  RemoteTransformBuffer* scripted = RemoteTransformBufferScript::NativeOf(object.Get());
  ASSERT_NE(scripted, nullptr);
  ScriptValue entityValue = ScriptValue::FromObject(script.EntityObject(entity).Get());
  // False is the result of a successful write here: the check on GetEntity below confirms that the
  // entity was bound.
  EXPECT_FALSE(script.vm.SetProperty(object.Get(), 0x9a5e2683u, &entityValue));
  // The fixture's buffer drives the same entity, so it is detached to leave the scripted one as
  // the only source of movement.
  buffer.Detach();
  ASSERT_EQ(scripted->GetEntity(), entity);
  // The finite case comes last because an accepted sample stays in the buffer; before it the count
  // has to be 0 after each refusal.
  struct Case {
    float x;
    bool taken;
  } const cases[] = {{std::numeric_limits<float>::quiet_NaN(), false},
                     {std::numeric_limits<float>::infinity(), false},
                     {4.0f, true}};
  int32_t time = 100;
  for (const Case& c : cases) {
    ScriptRef matrix = script.Matrix(At(c.x));
    // The time grows by 10 with each call (110, 120, 130), so a refusal cannot come from the rule
    // that drops samples with an equal time.
    script.Call(object.Get(), 0x3f3e031eu, {ScriptValue::FromObject(matrix.Get()), ScriptValue::FromInt(time += 10)});
    // Taking the error in each round keeps a refused case from being counted against the next one.
    EXPECT_EQ(script.TakeError(), !c.taken) << c.x;
    EXPECT_EQ(scripted->SampleCount(), c.taken ? 1 : 0) << c.x;
    scripted->Update();
    EXPECT_TRUE(std::isfinite(X())) << c.x;
  }
  EXPECT_FLOAT_EQ(X(), 4);
  // The component's own intake drops one too, whoever offers it.
  Matrix4 bad = At(1);
  // The translation stays finite here and a different element is spoilt, so the check has to look
  // beyond the position.
  bad.m[0][0] = std::numeric_limits<float>::quiet_NaN();
  // Time 1000 is later than the stored 130, which again rules out the equal-time refusal.
  scripted->AddSample(bad, 1000);
  EXPECT_EQ(scripted->SampleCount(), 1);
  EXPECT_FALSE(scripted->lastSampleAccepted);
  // The scripted buffer is bound to the fixture's entity and has to let go before TearDown
  // releases it.
  scripted->Detach();
}

TEST_F(RemoteBufferTest, PlaybackStepsAreTraced) {
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  SetStandardErrorLogging(false);
  std::vector<std::string> lines;
  {
    LogCapture capture;
    buffer.Update();
    buffer.AddSample(At(0), 100);
    buffer.AddSample(At(1), 150);
    SetNetClock(1075);  // playback 125: halfway between the two
    buffer.Update();
    buffer.AddSample(At(500), 200);
    SetNetClock(1110);  // playback 160: towards a sample 499 away
    buffer.Update();
    SetNetClock(2000);
    buffer.Update();
    // The capture holds whatever was logged in this scope. Matching the prefix at position 0 keeps
    // the playback lines alone, so the indices below do not depend on other logging.
    for (const LogEntry& e : capture.Entries())
      if (e.message.rfind("remote transform", 0) == 0) lines.push_back(e.text);
  }
  // Logging is put back before the first assertion that can end the test, so a wrong line count
  // does not leave later tests with changed logging.
  SetStandardErrorLogging(true);
  SetNetLogThreshold(threshold);
  // The checks go by index, so a trace line added to or removed from sampling or playback shifts
  // them and has to be matched here.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_NE(lines[0].find("no samples"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("100"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(0.000, 0.000, 0.000)"), std::string::npos) << lines[1];
  // Playback 125 between the samples at 100 and 150 gives the fraction 25 / 50 = 0.5.
  EXPECT_NE(lines[4].find("between samples"), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("0.5"), std::string::npos) << lines[4];
  EXPECT_NE(lines[7].find("jump"), std::string::npos) << lines[7];
  EXPECT_NE(lines[7].find("200"), std::string::npos) << lines[7];
  // At clock 2000 playback is 1050, past the last sample at 200, so the step reports that the
  // newest was taken.
  EXPECT_NE(lines[9].find("newest taken"), std::string::npos) << lines[9];
}

// Interpolating receiver: messages become samples; updates play them back.
class InterpolatingReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sender = Entity::Create("sender");
    remote = Entity::Create("remote");
    replicator.SetEntity(sender);
    replicator.settings.native = &settings;
    receiver.SetEntity(remote);
    receiver.settings.native = &receiverSettings;
    // The peer value 33 must equal context.peer, since the context is what tells the replicator
    // whom it is writing for.
    replicator.AddPeer(PeerAddress{1, 33});
    context.peer = 33;
  }
  void TearDown() override {
    receiver.Detach();
    replicator.Detach();
    remote->Release();
    sender->Release();
  }
  // Runs one whole message: move the sender, write for the peer, read the same bits into the
  // receiver. A failing ASSERT leaves this helper only, not the calling test, and the
  // acknowledgement then stays at the previous message.
  void Send(float x, int32_t sequence, uint32_t time) {
    sender->SetWorldMatrix(At(x));
    context.sequence = sequence;
    context.time = time;
    testing_support::BitPipe pipe(1);
    pipe.writer.context = &context;
    ASSERT_TRUE(replicator.WriteForPeer(pipe.writer));
    BitReader& in = pipe.Read();
    in.context = &context;
    ASSERT_TRUE(receiver.ReadMessage(in));
    // Set after the read succeeded, so the next write sees this message as acknowledged. The value
    // wraps at 64: sequence 64 is acknowledged as 0.
    context.ack = sequence % 64;
  }
  float X() const { return remote->WorldMatrix().GetTranslation().x; }

  Entity* sender = nullptr;
  Entity* remote = nullptr;
  TransformReplicationSettings settings, receiverSettings;
  TransformReplicator replicator;
  InterpolatingTransformReceiver receiver;
  LocalSnapshotContext context;
};

TEST_F(InterpolatingReceiverTest, UnboundAndNeverCopiedLeavesTheEntityAlone) {
  remote->SetWorldMatrix(At(7));
  TransformSample s;
  s.transform = At(1);
  // The timeline is not configured and nothing was copied in, so applying a sample has no effect
  // and the entity keeps its 7.
  receiver.ApplySample(s, true);
  EXPECT_FLOAT_EQ(X(), 7);
  EXPECT_EQ(receiver.GetLagDistance(), 0);
}

TEST_F(InterpolatingReceiverTest, SamplesPlayBackAndTheVelocityComesFromTheWindow) {
  receiver.timeline.Configure(1, 64);
  const float savedSpeed = MaxInterpolationSpeed.Value();
  MaxInterpolationSpeed.SetValue(100);
  SetNetClock(1);
  Send(0, 0, 100);
  Send(1, 1, 200);
  Send(3, 2, 300);
  ASSERT_EQ(receiver.timeline.ring.count, 3);
  receiver.UpdateTimeline(250, 100);
  EXPECT_NEAR(X(), 2, 0.02f);  // halfway between 1 and 3 (straight: no velocity sent)
  // The newest sample is at 3 and the entity at 2, so it lags by 1. The tolerance leaves room for
  // positions rounded on their way through the message.
  EXPECT_NEAR(receiver.GetLagDistance(), 1, 0.02f);
  ScriptRef none;
  TransformChange change{};
  receiver.writeVelocityToInfo = 1;
  Matrix4 world = remote->WorldMatrix();
  receiver.AdjustTransform(&change, &world);
  EXPECT_NEAR(change.vector.x, 20, 0.2f);  // window 50 reaches past 200: (3 - 1) / 0.1 s
  MaxInterpolationSpeed.SetValue(savedSpeed);
  SetNetClock(0);
}

// Samples of the clock's first milliseconds: a window reaching back past
// time 0 spans from the oldest sample, as it does past any older time.
TEST_F(InterpolatingReceiverTest, AWindowReachingPastTheClocksStartSpansFromTheOldestSample) {
  receiver.timeline.Configure(1, 64);
  SetNetClock(1);
  Send(0, 0, 10);
  Send(1, 1, 20);
  Send(3, 2, 30);
  TransformChange change{};
  receiver.writeVelocityToInfo = 1;
  Matrix4 world = remote->WorldMatrix();
  // No timeline update ran before this call, so the velocity comes from the stored samples and not
  // from the played-back position. Reaching 50 ms back from 30 would give -20, before the clock's
  // start.
  receiver.AdjustTransform(&change, &world);
  EXPECT_NEAR(change.vector.x, 150, 2.0f);  // (3 - 0) / 0.02 s, not (3 - 1) / 0.01 s
  SetNetClock(0);
}

TEST_F(InterpolatingReceiverTest, CopiesJumpAtOnceAndChangesAreTold) {
  InterpolatingTransformReceiver other;
  other.Live().transform.SetTranslation({4, 0, 0});
  receiver.CopyFrom(other);  // unbound, but copied: applied as a jump
  EXPECT_EQ(receiver.copied, 1);
  EXPECT_FLOAT_EQ(X(), 4);

  receiver.timeline.Configure(1, 8);
  int32_t changes = 0;
  receiver.timeline.onChanged = [&changes] { ++changes; };
  receiver.SeekTimeline(100, 100);  // no sample: the entity stays on the live sample
  EXPECT_FLOAT_EQ(X(), 4);
  SetNetClock(1);
  // The target is built in the live sample, stored in the ring, and then the live sample gets its
  // old content back. That is why the ring shows 6 while the live sample still shows 4.
  receiver.OnTarget(50, kNoParentIndex, {6, 0, 0}, {}, {}, {});
  EXPECT_EQ(receiver.timeline.ring.count, 1);
  EXPECT_FLOAT_EQ(receiver.Live().transform.GetTranslation().x, 4) << "the live sample is set back";
  EXPECT_FLOAT_EQ(receiver.timeline.values[0].transform.GetTranslation().x, 6);
  // The sample at 50 is the only one, so time 60 holds it. The callback fires because the entity
  // moves from the copied sample to this one.
  receiver.UpdateTimeline(60, 100);
  EXPECT_EQ(changes, 1);
  EXPECT_FLOAT_EQ(X(), 6);
  receiver.UpdateTimeline(70, 100);  // the same sample: no change
  EXPECT_EQ(changes, 1);
  SetNetClock(0);
}

TEST_F(InterpolatingReceiverTest, InsideTheTransformUpdateTheEntityTakesTheSampleThere) {
  receiver.timeline.Configure(1, 8);
  receiver.Register();
  const bool saved = ApplyInTransformUpdate.Value();
  // The setting's parent object, which the bool writer needs, made first.
  EngineArray none;
  ASSERT_TRUE(WriteSettingIntArray(nullptr, "net.receiverTestParent", none));
  SetApplyInTransformUpdate(true);
  ASSERT_TRUE(ApplyInTransformUpdate.Value()) << "written through the settings";
  SetNetClock(1);
  Send(2, 0, 100);
  // Moves the entity away from the sent position, so the next check can tell whether the timeline
  // update touched it.
  remote->SetWorldMatrix(At(0));
  receiver.UpdateTimeline(100, 100);
  EXPECT_FLOAT_EQ(X(), 0);  // not applied by the timeline update
  remote->UpdateTransform();
  EXPECT_NEAR(X(), 2, 0.01f);
  SetApplyInTransformUpdate(saved);
  ApplyInTransformUpdate.SetValue(saved);
  SetNetClock(0);
}

TEST_F(InterpolatingReceiverTest, ParentIndicesBeyondTheTableGiveNoParent) {
  // Knows a single index: 0 gives the attachment, and anything else gives null, as a table would
  // for an index past its end.
  struct OneParent : ReplicatedParentTable {
    uint8_t IndexOf(const TransformAttachment*) const override { return kNoParentIndex; }
    TransformAttachment* AttachmentAt(uint8_t index) const override { return index == 0 ? attachment : nullptr; }
    TransformAttachment* attachment = nullptr;
  } table;
  table.attachment = new TransformAttachment;
  receiverSettings.PrepareQuantizers();
  receiver.timeline.Configure(1, 8);
  receiver.SetParentTable(&table);
  receiver.OnTarget(10, 0, {1, 0, 0}, {}, {}, {});
  receiver.OnTarget(20, 9, {1, 0, 0}, {}, {}, {});
  EXPECT_EQ(receiver.timeline.values[0].parent, table.attachment);
  EXPECT_EQ(receiver.timeline.values[1].parent, nullptr);
  EXPECT_EQ(receiver.Live().parent, nullptr);  // the workspace is restored
  // Stored sample 0 points at the attachment, so the timeline is sized down to nothing before the
  // attachment is released.
  receiver.timeline.Configure(1, 0);
  TransformAttachment::Release(table.attachment);
}

TEST_F(InterpolatingReceiverTest, OffsetsShrinkByTheirExcessInOneFrame) {
  const float previousDelta = FrameDeltaTime;
  FrameDeltaTime = 0.01f;
  receiver.timeline.Configure(1, 8);
  receiver.offsetSmoothing = 1;
  receiver.maxOffset = 0.5f;
  remote->SetWorldMatrix(At(2));
  // Smoothing has to begin before the sample is applied, because the offset is the distance
  // between where the entity is now and where the sample puts it.
  receiver.BeginOffsetSmoothing();
  TransformSample s;  // at the origin: an offset of 2
  receiver.ApplySample(s, false);
  // The entity is placed with the full offset, 0 + 2 = 2, and the stored offset is cut to the
  // limit of 0.5 afterwards. The excess of 1.5 therefore shows in a later frame, not in this one.
  EXPECT_LE(Length(receiver.offset), 0.5f + 1e-5f);
  EXPECT_NEAR(X(), 2, 1e-5f);  // the entity stays where it was
  FrameDeltaTime = previousDelta;
}

TEST_F(InterpolatingReceiverTest, OffsetsNeverGrowWhateverTheDecaySpeed) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The limits of 5 and infinity both exceed the starting offset of 2, so cutting by excess plays
  // no part and only the decay can change the offset.
  struct Case {
    float decaySpeed, maxOffset, delta;
  } const cases[] = {
      {kInf, 5, 0},       // infinity times no frame time is no number
      {-kInf, kInf, 0.01f},
      {-3, kInf, 0.01f},  // a negative speed would push the entity away
  };
  const float previousDelta = FrameDeltaTime;
  receiver.timeline.Configure(1, 8);
  SetNetClock(1);
  receiver.OnTarget(50, kNoParentIndex, {0, 0, 0}, {}, {}, {});
  for (const Case& c : cases) {
    FrameDeltaTime = c.delta;
    receiver.offsetSmoothing = 1;
    receiver.offsetDecaySpeed = c.decaySpeed;
    receiver.maxOffset = c.maxOffset;
    remote->SetWorldMatrix(At(2));
    receiver.BeginOffsetSmoothing();
    for (int frame = 0; frame < 3; ++frame) {
      // The single sample at 50 answers for times 60 to 62, so the target stays at 0 and x changes
      // through the offset alone.
      receiver.UpdateTimeline(60 + frame, 100);
      EXPECT_LE(Length(receiver.offset), 2 + 1e-5f) << c.decaySpeed << " " << c.maxOffset;
      EXPECT_TRUE(std::isfinite(X())) << c.decaySpeed << " " << c.maxOffset;
    }
  }
  SetNetClock(0);
  FrameDeltaTime = previousDelta;
}


// The replicator's capture, change detection and per-peer timelines.
class ReplicatorComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity = Entity::Create("sender");
    replicator.SetEntity(entity);
    replicator.settings.native = &settings;
    // Timelines are sized before the peer is added, so the peer's history gets its room for 8
    // samples.
    replicator.timelines.Configure(1, 8);
    replicator.AddPeer(peer);
  }
  void TearDown() override {
    replicator.Detach();
    entity->Release();
  }
  Entity* entity = nullptr;
  TransformReplicationSettings settings;
  TransformReplicator replicator;
  const PeerAddress peer{1, 33};
};

TEST_F(ReplicatorComponentTest, ChangesDecideWhatIsSent) {
  entity->SetWorldMatrix(At(1));
  EXPECT_TRUE(replicator.NeedsSend());  // not change-driven: always
  replicator.DetectChange(entity->WorldMatrix());
  EXPECT_EQ(replicator.timelines.dirty, 1);

  replicator.flags = TransformReplicator::kChangeDriven;
  replicator.DetectChange(entity->WorldMatrix());  // first look: moved from the origin
  // Recording for the peer clears the dirty state, so the same matrix looked at again counts as
  // unchanged.
  replicator.RecordForPeer(peer, 10);
  replicator.DetectChange(entity->WorldMatrix());
  EXPECT_EQ(replicator.timelines.dirty, 0);
  EXPECT_FALSE(replicator.NeedsSend());
  // A forced send holds until the next recording and needs no change in the transform.
  replicator.ForceSend();
  EXPECT_TRUE(replicator.NeedsSend());
  replicator.RecordForPeer(peer, 20);
  EXPECT_FALSE(replicator.NeedsSend());

  EntityScriptFixture script;
  ScriptRef velocity = script.Vector({0, 0, 0});
  replicator.velocityRef = velocity;
  // Takes the zero velocity as the value to compare with. The two writes below lie on either side
  // of the threshold: 5e-7 is ignored, 1e-4 marks a change.
  replicator.DetectChange(entity->WorldMatrix());
  WriteScriptVector3(velocity, {5e-7f, 0, 0});  // below the threshold
  replicator.DetectChange(entity->WorldMatrix());
  EXPECT_EQ(replicator.timelines.dirty, 0);
  WriteScriptVector3(velocity, {1e-4f, 0, 0});
  replicator.DetectChange(entity->WorldMatrix());
  EXPECT_EQ(replicator.timelines.dirty, 1);
  // The script fixture is a local and goes away before the replicator, so the reference is dropped
  // while the script side still exists.
  replicator.velocityRef = ScriptRef();
}

TEST_F(ReplicatorComponentTest, RecordingKeepsCurrentAndReadsApplyTheCommittedState) {
  entity->SetWorldMatrix(At(1.234f));
  replicator.CaptureEntity();
  EXPECT_TRUE(replicator.hasCaptured);
  replicator.RecordForPeer(peer, 10);
  EXPECT_FLOAT_EQ(replicator.Current().transform.GetTranslation().x, 1.234f);  // current untouched
  const TransformSample& stored = replicator.timelines.entries[0].values[0];
  EXPECT_NEAR(stored.transform.GetTranslation().x, 1.23f, 1e-4f);  // on the 0.01 grid
  // A recorded sample cannot be read back until it is marked usable. Until then a read falls back
  // on the current sample, which is why the entity gets 1.234 first and the rounded 1.23 after the
  // marking.
  EXPECT_EQ(replicator.timelines.entries[0].ring.usableFrom[0], 0u);  // pending

  // Nothing committed yet: current stays and is still put on the entity.
  entity->SetWorldMatrix(At(5));
  replicator.ReadPeerState(peer, 10, 100);
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, 1.234f);
  ASSERT_TRUE(replicator.timelines.MarkUsable(peer, 10, 1));
  replicator.ReadPeerState(peer, 10, 100);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 1.23f, 1e-4f);

  // Removing the peer keeps histories and timelines parallel.
  replicator.AddPeer(PeerAddress{1, 34});
  // The removed peer was the first in the list, so the remaining one has to move to index 0 in the
  // histories and in the timelines alike.
  replicator.RemovePeer(peer);
  EXPECT_EQ(replicator.PeerCount(), 1);
  ASSERT_EQ(replicator.timelines.peers.size(), 1u);
  EXPECT_EQ(replicator.timelines.peers[0].value, 34u);
}

TEST_F(ReplicatorComponentTest, RestoringNeedsACapture) {
  EXPECT_FALSE(replicator.RestoreCaptured(false));
  entity->SetWorldMatrix(At(2));
  replicator.CaptureEntity();
  entity->SetWorldMatrix(At(9));
  EXPECT_TRUE(replicator.RestoreCaptured(false));
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, 2);
  TransformReplicator detached;
  // With no entity there is nothing to put back, and the call reports success although nothing was
  // captured.
  EXPECT_TRUE(detached.RestoreCaptured(true));
}

// The quantized sample is what the receivers rebuild from the messages,
// whose quantizers the first message fixed: tuning values changed after it
// do not move the sample off those grids.
TEST_F(ReplicatorComponentTest, QuantizingFollowsTheQuantizersTheMessagesUse) {
  entity->SetWorldMatrix(Matrix4::RotateY(0.5f) * Matrix4::Translation({1.234f, 0, 0}));
  replicator.CaptureEntity();
  TransformSample first = replicator.Current();
  first.velocity = {5, 0, 0};
  TransformSample later = first;
  replicator.QuantizeSample(&first);  // prepares the quantizers
  settings.positionPrecision = 1.0f;
  settings.anglePrecision = 45.0f;
  settings.maxSpeed = 1.0f;
  settings.velocityMagnitudePrecision = 2.0f;
  replicator.QuantizeSample(&later);
  // A position grid of 1 would have moved x to 1, and a top speed of 1 could not hold a velocity
  // of 5.
  EXPECT_NEAR(later.transform.GetTranslation().x, 1.23f, 1e-4f);
  EXPECT_NEAR(Length(later.velocity), 5.0f, 1e-3f);
  EXPECT_TRUE(Quaternion::NearlyEquals(later.rotation, first.rotation, 1e-5f));
  // The rotation of 0.5 rad is about 28.6 degrees. On a 45 degree grid it would round to 45
  // degrees, or 0.7853982 rad, so this excludes the changed precision.
  EXPECT_FALSE(Quaternion::NearlyEquals(later.rotation, Quaternion::FromMatrix(Matrix4::RotateY(0.7853982f)), 1e-3f));
}

// A child's sample holds its parent-relative transform: its quantized
// rotation must be put back relative to the parent too, or a turned
// parent turns the child a second time.
TEST_F(ReplicatorComponentTest, AQuantizedChildKeepsItsWorldRotationUnderATurnedParent) {
  Entity* parent = Entity::Create("parent");
  parent->SetWorldMatrix(Matrix4::RotateY(1.5707964f) * Matrix4::Translation({10, 0, 0}));
  ASSERT_TRUE(entity->AttachToEntity(parent));
  const Matrix4 world = Matrix4::RotateY(0.5f) * Matrix4::Translation({10, 2, 5});
  entity->SetWorldMatrix(world);
  replicator.CaptureEntity();
  TransformSample q = replicator.Current();
  ASSERT_NE(q.parent, nullptr);
  // The parent is turned by 1.57 rad, so the child's relative angle is 0.5 - 1.57 = -1.07. Storing
  // the world angle there instead would give 0.5 + 1.57 = 2.07 in the world.
  replicator.QuantizeSample(&q);
  const Matrix4 back = q.GetWorldTransform();
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(back.m[r][c], world.m[r][c], 0.02f) << r << "," << c;
  // Put back on the entity, the child stands where it was captured.
  entity->SetWorldMatrix(Matrix4::Translation({0, 0, 0}));
  replicator.ApplySample(q);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(entity->WorldMatrix().m[r][c], world.m[r][c], 0.02f) << r << "," << c;
  // The child gives up its attachment before the parent it refers to is released.
  entity->ClearParentAttachment();
  parent->Release();
}

TEST_F(ReplicatorComponentTest, CaptureRestoreAndApplyAreTraced) {
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  SetStandardErrorLogging(false);
  std::vector<std::string> lines;
  {
    LogCapture capture;
    entity->SetWorldMatrix(At(2));
    replicator.CaptureEntity();
    entity->SetWorldMatrix(At(9));
    // Restoring logs twice, once for itself and once for applying the sample, which makes three
    // lines with the capture.
    ASSERT_TRUE(replicator.RestoreCaptured(true));
    for (const LogEntry& e : capture.Entries())
      if (e.message.rfind("transform replicator: ", 0) == 0) lines.push_back(e.text);
  }
  SetStandardErrorLogging(true);
  SetNetLogThreshold(threshold);
  // Captured, restored (with the quantize flag), then applied: each with
  // the state it names.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("captured"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("restored"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("true"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("applied"), std::string::npos) << lines[2];
  // The entity stood at 9 when it was restored, so a 2 in each line shows that the captured state
  // is reported. Quantizing leaves 2 as it is because it lies on the 0.01 grid.
  for (const std::string& line : lines) EXPECT_NE(line.find("world (2.000, 0.000, 0.000)"), std::string::npos) << line;
}

}  // namespace
}  // namespace engine
