/*
 * Plays recordings built in memory through the registry and checks when each batch runs and what
 * each command does. Play builds the recording and starts the registry on it; from then on a Step
 * runs the session's frame callbacks, which read or retry at most one batch. Control commands in
 * the batches anchor the timing or stop the playback, and PlaybackSession::SetMode resumes it. The
 * recording factory logs each create, field, update and destroy, so most tests compare its lists
 * after each step.
 */
#include "net/support/net_playback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/stream.h"
#include "net/session/connection_manager.h"
#include "net/session/recording_stream.h"
#include "net/session/session_objects.h"
#include "net/support/net_object_registry.h"
#include "net/transport/transport_clock.h"
#include "tests/net/net_test_support.h"
#include "tests/net/playback_support.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using namespace playbacktest;
using Call = KeepingFactory::Call;

class PlaybackTest : public ::testing::Test {
 protected:
  // The type is registered before Init so that create commands can find its factory by hash. An
  // ASSERT that fails in here ends Play but not the calling test.
  void Play(const std::vector<RecordedFrame>& frames, const RecordingHeader& header = RecordingHeader()) {
    bytes_ = RecordingBytes(frames, header);
    registry = std::make_unique<NetObjectRegistry>();
    ASSERT_NE(registry->RegisterType(TestType(&factory, 2)), 0u);
    playback = std::make_unique<PlaybackSession>(&session);
    registry->Init(std::make_shared<MemoryStream>(bytes_.data(), bytes_.size()), nullptr, playback.get(), &session);
    playback->AttachClock(nullptr, registry.get());
    ASSERT_TRUE(registry->StreamOpen());
  }
  void Step() { session.AfterFrameUpdate().Invoke(); }
  // The net clock is updated after the manual clock moves, so that the next Step sees the new
  // time.
  void Advance(int64_t ms) {
    clock.Advance(ms);
    UpdateNetClock();
  }
  uint32_t Now() const { return static_cast<uint32_t>(GetTransportTimeMs()); }

  // Members are destroyed in reverse order, so the registry goes while the playback session, the
  // connection manager and the transport still exist.
  nettest::ManualClock clock;
  testing_support::FakeSessionTransport transport;
  ConnectionManager session{&transport};
  KeepingFactory factory;  // outlives the registry, which destroys through it
  std::unique_ptr<PlaybackSession> playback;
  std::unique_ptr<NetObjectRegistry> registry;
  std::string bytes_;
};

// The batches carry the times 7, 100007 and 200007 and the clock is not moved at all. Without an
// anchor the due time is the recorded time itself and holds nothing back.
TEST_F(PlaybackTest, WithoutControlCommandsOneBatchPlaysPerStepWhateverItsTime) {
  std::vector<RecordedFrame> frames;
  for (uint32_t i = 0; i < 3; ++i) {
    frames.push_back(Frame(100000 * i + 7));
    AddCreate(&frames.back(), 10 + i, i);
  }
  Play(frames);
  for (size_t i = 1; i <= 3; ++i) {
    Step();
    EXPECT_EQ(factory.created.size(), i);
  }
  EXPECT_EQ(registry->DueTime(), 200007);
  // The fourth step finds no further batch. Reaching the end this way ends the playback without an
  // error text.
  Step();
  EXPECT_TRUE(registry->PlaybackEnded());
  EXPECT_EQ(registry->BatchesPlayed(), 3);
  EXPECT_TRUE(registry->stream.GetErrorText().empty());
}

TEST_F(PlaybackTest, AnAnchoredBatchWaitsForItsDueTimeAndNothingIsReadMeanwhile) {
  std::vector<RecordedFrame> frames{Frame(1000), Frame(1500), Frame(1600)};
  // Control 4 ties the recorded time 1000 to the clock at the moment the batch plays. The batch
  // recorded at 1500 is then due 1500 - 1000 = 500 ms after the anchor.
  AddControl(&frames[0], 4);
  AddCreate(&frames[1], 1);
  AddCreate(&frames[2], 2);
  Play(frames);
  Advance(10);
  const uint32_t anchor = Now();
  Step();
  // One millisecond short of the 500: this step reads the second batch but parks it in
  // pendingBatch, so two frames are read and one has played.
  Advance(499);
  Step();
  EXPECT_TRUE(factory.created.empty());
  EXPECT_EQ(static_cast<uint32_t>(registry->DueTime()), anchor + 500);
  EXPECT_NE(registry->pendingBatch, nullptr);
  EXPECT_EQ(registry->stream.FramesRead(), 2) << "the waiting batch is retried, no further one read";
  Step();
  EXPECT_TRUE(factory.created.empty());
  // Now the clock equals the due time exactly, and that already counts as due.
  Advance(1);
  Step();
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{1}));
  EXPECT_EQ(registry->pendingBatch, nullptr);
  Step();  // 1600 is due at anchor + 600
  EXPECT_EQ(factory.created.size(), 1u);
}

TEST_F(PlaybackTest, AnAnchorInABatchOfTimeZeroLeavesTheTimingUnanchored) {
  std::vector<RecordedFrame> frames{Frame(0), Frame(90000)};
  // A batch time of 0 cannot serve as an anchor, so timeOffset stays 0 and the batch at 90000
  // plays on the very next step.
  AddControl(&frames[0], 4);
  AddCreate(&frames[1], 1);
  Play(frames);
  Advance(10);
  Step();
  Step();
  EXPECT_EQ(registry->timeOffset, 0);
  EXPECT_EQ(factory.created.size(), 1u) << "unanchored batches play as they are read";
}

TEST_F(PlaybackTest, DueTimesCompareAcrossTheClocksWrap) {
  // Anchored 256 ms before the clock wraps, the next batch is due past it.
  std::vector<RecordedFrame> frames{Frame(1000), Frame(1200)};
  AddControl(&frames[0], 4);
  AddCreate(&frames[1], 1);
  Play(frames);
  // The difference is taken in 32 bits, so the clock lands on 0xffffff00 whatever time it started
  // from.
  Advance(static_cast<int64_t>(0xffffff00u - Now()));
  ASSERT_EQ(Now(), 0xffffff00u);
  Step();
  Step();
  Advance(199);
  Step();
  EXPECT_TRUE(factory.created.empty()) << "a due time past the wrap is still ahead";
  Advance(1);
  Step();
  EXPECT_EQ(factory.created.size(), 1u);
}

TEST_F(PlaybackTest, StopsHoldTheRestOfTheirBatchUntilResumedEvenWhenTheRestStopsAgain) {
  std::vector<RecordedFrame> frames{Frame(1000), Frame(1100), Frame(1200)};
  AddCreate(&frames[0], 1);
  AddControl(&frames[0], 2);  // last command: nothing pending
  // Here the stop comes first, so reading this batch creates nothing and leaves its other four
  // commands pending.
  AddControl(&frames[1], 2);
  AddCreate(&frames[1], 2);
  AddCreate(&frames[1], 3);
  AddControl(&frames[1], 2);
  AddCreate(&frames[1], 4);
  AddCreate(&frames[2], 5);
  Play(frames);
  Step();
  EXPECT_EQ(registry->playbackFlag, 1);
  EXPECT_EQ(registry->pendingBatch, nullptr);
  Step();
  EXPECT_EQ(registry->stream.FramesRead(), 1) << "stopped: nothing read";
  // Mode 3 clears playbackFlag. Without it further steps read nothing, as the step before this one
  // shows.
  playback->SetMode(3);
  Step();
  EXPECT_EQ(registry->stream.FramesRead(), 2);
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{1}));
  playback->SetMode(3);
  Step();
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{1, 2, 3})) << "the rest runs before a new batch";
  EXPECT_EQ(registry->stream.FramesRead(), 2);
  EXPECT_NE(registry->pendingBatch, nullptr) << "the rest after the second stop stays";
  playback->SetMode(3);
  // Running the held rest uses up the whole step: object 4 is created, but the batch with object 5
  // is not read until the next one.
  Step();
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{1, 2, 3, 4}));
  Step();
  EXPECT_EQ(factory.created.back(), 5u);
}

TEST_F(PlaybackTest, ModesPauseTheSessionsCallbacksAndOnlyThreeEndsAStop) {
  Play({Frame(1)});
  playback->SetMode(2);
  EXPECT_TRUE(transport.globalFlag);
  playback->SetMode(4);
  EXPECT_FALSE(transport.globalFlag);
  // Set by hand in place of a stop command, to show that modes 4 and 7 leave a stop in force.
  registry->playbackFlag = 1;
  playback->SetMode(4);
  EXPECT_EQ(registry->playbackFlag, 1);
  playback->SetMode(7);
  EXPECT_EQ(registry->playbackFlag, 1);
  playback->SetMode(3);
  EXPECT_EQ(registry->playbackFlag, 0);
  registry.reset();
  playback->SetMode(3);  // the registry is gone: only the flag
  EXPECT_FALSE(transport.globalFlag);
}

TEST_F(PlaybackTest, ObjectsAreMatchedByIndexAndRefusedCommandsChangeNothing) {
  // The three handles share index 5 and differ only in generation: 8197, 16389 and 24581.
  const uint32_t first = 1u << 13 | 5, second = 2u << 13 | 5, third = 3u << 13 | 5;
  std::vector<RecordedFrame> frames{Frame(1), Frame(2), Frame(3), Frame(4)};
  AddCreate(&frames[0], first, 11);
  AddCreate(&frames[0], second, 22);  // index 5 is taken: ignored
  // Generation 2 was never created, but the index decides: the field reaches the object made by
  // first, and the factory is told the handle from the command.
  AddField(&frames[0], second, 63, 7);
  AddField(&frames[0], first, 64, 8);  // outside the mask: skipped
  AddUpdate(&frames[0], first, 9, 99);
  AddField(&frames[0], 6, 1, 1);  // no object at 6
  AddUpdate(&frames[0], 4u << 13 | 6, 2, 2);  // nor for an update
  AddCreate(&frames[0], 7, 0, 0x1111u);  // unknown type: nothing
  // A destroy kind carrying a create body would destroy object 0.
  AddCreate(&frames[1], 0, 1);
  // Kind and body disagree in this command. It must change nothing, so the object at index 0
  // created just before it stays present.
  RecordedCommand* wrong = frames[1].add_commands();
  wrong->set_kind(recording::ObjectRemoved);
  *wrong->mutable_objectcreated()->mutable_payload() = CreationPayload(kTypeHash, 0);
  frames[1].add_commands();  // no body at all
  // The live object has generation 1 and is destroyed all the same. The second destroy then finds
  // index 5 empty, so the factory hears of only one.
  AddDestroy(&frames[2], third);
  AddDestroy(&frames[2], third);
  AddCreate(&frames[3], third, 33);
  Play(frames);
  LogCapture log;
  Step();
  // Each refused command leaves its own level-4 record with index and generation.
  std::vector<std::vector<std::string>> refused;
  std::vector<std::string> messages;
  for (const LogEntry& entry : log.Entries()) {
    // Keeps the records about index 6. The second argument is the generation: 0 for the plain
    // handle 6 of the field, 4 for 4 << 13 | 6 of the update.
    if (entry.level != 4 || entry.arguments.size() != 2 || entry.arguments[0] != "6") continue;
    refused.push_back(entry.arguments);
    messages.push_back(entry.message);
  }
  EXPECT_EQ(refused, (std::vector<std::vector<std::string>>{{"6", "0"}, {"6", "4"}}));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0], messages[1]);
  EXPECT_EQ(factory.created, (std::vector<uint32_t>{first}));
  EXPECT_EQ(static_cast<KeepingFactory::Object*>(registry->ObjectAt(5))->value, 11u);
  EXPECT_EQ(factory.fields, (std::vector<Call>{{second, 63, 7}}));
  // Only bit 63 is set, so the skipped field 64 left no trace in the mask.
  EXPECT_EQ(registry->receivedFields[5], uint64_t{1} << 63);
  EXPECT_EQ(factory.updates, (std::vector<Call>{{first, 9, 99}}));
  EXPECT_FALSE(registry->IsPresent(7));
  Step();
  EXPECT_TRUE(registry->IsPresent(0));
  EXPECT_TRUE(factory.destroyed.empty());
  Step();
  EXPECT_EQ(factory.destroyed, (std::vector<uint32_t>{third})) << "a destroy of any generation";
  EXPECT_FALSE(registry->IsPresent(5));
  Step();
  EXPECT_EQ(registry->receivedFields[5], 0u) << "a create clears the received fields";
  EXPECT_EQ(registry->generation[5], 3u);
  registry.reset();
  // One destroy came from the recording; the other two are object 0 and the object recreated at
  // index 5.
  EXPECT_EQ(factory.destroyed.size(), 3u) << "the registry destroys what lives";
}

TEST_F(PlaybackTest, CompletenessCountsReceivedFieldsAgainstTheType) {
  std::vector<RecordedFrame> frames{Frame(1)};
  AddCreate(&frames[0], 4);
  AddField(&frames[0], 4, 0, 0);
  // The same field again sets the same bit, so the mask stays 1 and the two-field type is still
  // incomplete. Or-ing in 2 gives 3, both fields.
  AddField(&frames[0], 4, 0, 0);
  Play(frames);
  Step();
  EXPECT_TRUE(registry->IsComplete(4, false));
  EXPECT_FALSE(registry->IsComplete(4, true)) << "one of two fields";
  registry->receivedFields[4] |= 2;
  EXPECT_TRUE(registry->IsComplete(4, true));
  EXPECT_FALSE(registry->IsComplete(3, false));
}

TEST(NetObjectRegistryTypesTest, RegistrationsCountGenerationsAndRefuseAnIndexALiveObjectUses) {
  KeepingFactory factory;
  auto registry = std::make_unique<NetObjectRegistry>();
  for (uint32_t i = 0; i < 512; ++i) {
    const uint32_t handle = registry->RegisterType(TestType(&factory));
    // A type handle has its index in the low 9 bits and its generation above them: the first is 0
    // | 1 << 9 = 512, the last 511 | 512 << 9 = 262655.
    ASSERT_EQ(handle, i | (i + 1) << 9) << i;
    EXPECT_EQ(registry->typeGeneration[i], i + 1);
  }
  // All 512 indexes are used, so the next registration comes round to index 0. This object's type
  // handle has that index, which makes the registration fail with handle 0.
  registry->Place(77, registry->typeGeneration[0] << 9 | 0, new KeepingFactory::Object);
  EXPECT_EQ(registry->RegisterType(TestType(nullptr)), 0u) << "index 0's object would reach another factory";
  EXPECT_EQ(registry->types[0].factory, &factory);
  // Clears the presence bit by hand, after which the registry no longer counts the object as live.
  // That is why the object is handed to the factory here.
  registry->present[77 >> 5] = 0;
  factory.Destroy(77, registry->ObjectAt(77));
  // The refused attempt used up no generation: the one that succeeds gets 513, right after 512.
  EXPECT_EQ(registry->RegisterType(TestType(&factory)), 0u | 513u << 9);
  EXPECT_TRUE(registry->HasFactory(513u << 9));
  EXPECT_FALSE(std::make_unique<NetObjectRegistry>()->HasFactory(1));
}

TEST(RecordingPlaybackLimitsTest, ALengthPastTheLimitOrTheFileEndsThePlaybackWithAnErrorText) {
  const auto withLength = [](uint32_t length) {
    std::string bytes = RecordingBytes({});
    // The last four bytes of an empty recording are replaced by the length, lowest byte first:
    // 0xa00000 becomes 00 00 a0 00. 64 bytes follow, so a length of 65 runs one byte past the
    // file.
    bytes.resize(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i) & 0xff));
    bytes += std::string(64, '\0');
    return bytes;
  };
  // The registry goes before the session it was started on (members are
  // destroyed last to first).
  struct Played {
    testing_support::FakeSessionTransport transport;
    ConnectionManager session{&transport};
    std::unique_ptr<NetObjectRegistry> registry = std::make_unique<NetObjectRegistry>();
    NetObjectRegistry* operator->() const { return registry.get(); }
  };
  const auto play = [](const std::string& bytes, int32_t steps) {
    // Held by pointer so that the transport and the session keep their addresses when the result
    // is returned.
    auto played = std::make_unique<Played>();
    NetObjectRegistry* registry = played->registry.get();
    registry->Init(std::make_shared<MemoryStream>(bytes.data(), bytes.size()), nullptr, nullptr, &played->session);
    for (int32_t i = 0; i < steps; ++i) registry->PlaybackStep();
    return played;
  };
  for (uint32_t length : {0xa00000u, 65u, 0xffffffffu}) {
    const auto played = play(withLength(length), 2);
    const Played& registry = *played;
    EXPECT_TRUE(registry->PlaybackEnded()) << length;
    EXPECT_FALSE(registry->stream.GetErrorText().empty()) << length;
    EXPECT_EQ(registry->BatchesPlayed(), 0);
  }
  // A batch that does not parse is skipped; the next one plays.
  std::string bytes = RecordingBytes({});
  bytes.resize(bytes.size() - 4);
  // A length of 3 and three bytes that do not parse. The explicit size 7 is needed because the
  // literal contains zeros, at which a plain C string would end.
  bytes += std::string("\x03\0\0\0\xff\xff\xff", 7);
  bytes += RecordingBytes({Frame(2)}).substr(2);
  const auto played = play(bytes, 1);
  const Played& registry = *played;
  EXPECT_FALSE(registry->PlaybackEnded());
  EXPECT_FALSE(registry->stream.GetErrorText().empty());
  // The first step used itself up on the broken batch and counted nothing. This one plays the
  // batch of time 2, so the count becomes 1.
  registry->PlaybackStep();
  EXPECT_EQ(registry->BatchesPlayed(), 1);
  EXPECT_EQ(registry->DueTime(), 2);
}

}  // namespace
}  // namespace engine
