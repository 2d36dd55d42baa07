/*
 * Drives a transform sender and receiver against each other through in-memory bit streams and
 * checks that both sides keep identical snapshot histories. A test moves the entity, sets the
 * sequence and the acknowledged index in a shared context, lets the replicator write for one peer
 * and hands the bits to the receiver. Each side stores the result in a 64-entry ring at sequence
 * modulo 64, and later messages are coded against the acknowledged entry, so a difference in one
 * entry would spread to those after it. Further tests cover field order, expiry, rolled-back
 * writes, trace output, refused input and peer removal. The last one runs a complete two-peer
 * check and examines its summary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "engine/log_capture.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_check.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"
#include "net/transport/net_log.h"
#include "tests/core/entity_script_support.h"
#include "tests/net/replication_test_support.h"

namespace engine {
namespace {

using testing_support::BitPipe;
using testing_support::DeltaFloatsScope;

// Works out to 67. The low five bits are 3, which is the peer number the trace test expects in the
// sender's log arguments.
constexpr uint32_t kPeer = 2u << 5 | 3u;

// Both sides of one client update, with the snapshot time following the
// sequence.
struct FakeContext : LocalSnapshotContext {
  // The peer must be the one the fixture adds to the replicator, or every write is refused. The
  // message number 77 comes back through Recorder, which shows that it was passed along with the
  // send.
  FakeContext() {
    peer = kPeer;
    message = 77;
  }
  // Makes the time predictable from the sequence: sequence 5 gives 1005, which the history test
  // expects to reach OnSnapshot.
  uint32_t ReadSnapshotTime() const override { return 1000u + static_cast<uint32_t>(sequence); }
};

// Keeps peers and values in two parallel lists, so entry i of each describes the same send.
struct Recorder : TransformSendRecorder {
  void RecordSend(const PeerAddress& peer, uint32_t value) override {
    sends.push_back(peer.value);
    values.push_back(value);
  }
  std::vector<uint32_t> sends, values;
};

// Notes each notification before forwarding it to the base class, so tests can check the order and
// number of calls while the receiver behaves as usual.
class RecordingReceiver : public TransformReceiver {
 public:
  void OnFirstTransform(uint8_t parent, const Float3& p, const Quaternion& r) override {
    calls.push_back("first");
    TransformReceiver::OnFirstTransform(parent, p, r);
  }
  void OnSnapshot(uint32_t time, uint8_t parent, const Float3& p, const Quaternion& r, const Float3& v,
                  const Float3& w) override {
    calls.push_back("snapshot");
    lastTime = time;
    lastParent = parent;
    TransformReceiver::OnSnapshot(time, parent, p, r, v, w);
  }
  std::vector<std::string> calls;
  uint32_t lastTime = 0;
  uint8_t lastParent = 0;
};

// Compares bytes, not numbers: 0.0 and -0.0 count as different, and a NaN equals itself when its
// bits match. This is stricter than a tolerance because both sides must hold the same baseline for
// later deltas to decode alike.
bool SameSnapshot(const TransformSnapshot& a, const TransformSnapshot& b) {
  return std::memcmp(&a, &b, sizeof(TransformSnapshot)) == 0;
}

// The first bit at or after `from` where the key's hash text starts (text
// tags are not byte aligned), or -1.
int32_t FindTextTag(const BitPipe& pipe, uint32_t key, int32_t from) {
  char text[16];
  const int length = FormatFieldHashText(text, key);
  const int32_t bits = pipe.writer.cursorBit;
  // Tries every bit offset. The bound keeps the whole text inside the bits actually written, so
  // unused buffer space can't produce a match.
  for (int32_t start = from; start + 8 * length <= bits; ++start) {
    bool match = true;
    for (int i = 0; i < length && match; ++i) {
      uint32_t c = 0;
      for (int b = 0; b < 8; ++b) {
        const int32_t bit = start + 8 * i + b;
        // Bits are gathered lowest first within each byte: stream bit 13 is bit 5 of byte 1, since
        // 13 >> 3 is 1 and 13 & 7 is 5.
        c |= static_cast<uint32_t>((pipe.buffer[static_cast<size_t>(bit >> 3)] >> (bit & 7)) & 1u) << b;
      }
      match = c == static_cast<uint8_t>(text[i]);
    }
    if (match) return start;
  }
  return -1;
}

Matrix4 Pose(const Float3& position, const Float3& degrees) {
  return Matrix4::FromQuaternionTranslation(Quaternion::FromEulerAngles(degrees), position);
}

// One replicated entity, its sender and one receiver, over fresh pipes.
class TransformLink : public ::testing::Test {
 protected:
  // Sender and receiver get separate settings objects, as two machines would. A test that changes
  // one must change the other in the same way, because the quantizers are kept in the settings and
  // nothing here copies them across.
  TransformLink() {
    entity_ = Entity::Create("mover");
    replicator_.SetEntity(entity_);
    replicator_.settings.native = &senderSettings_;
    replicator_.sendRecorder = &recorder_;
    replicator_.AddPeer(PeerAddress{1, kPeer});
    receiver_.settings.native = &receiverSettings_;
  }
  // The replicator lets go of the entity while it still exists; the replicator member itself is
  // destroyed only after this body has run.
  ~TransformLink() override {
    replicator_.Detach();
    entity_->Release();
  }
  // Writes the sequence against the acknowledged index and reads it back;
  // false when either side failed.
  bool Step(int32_t sequence, int32_t ack, uint8_t mode = 1, int32_t* bits = nullptr) {
    context_.sequence = sequence;
    context_.ack = ack;
    BitPipe pipe(mode);
    pipe.writer.context = &context_;
    // A refused write returns before `bits` is filled in, so the caller's value stays as it was.
    // After a successful write it is set even if the read then fails.
    if (!replicator_.WriteForPeer(pipe.writer)) return false;
    if (bits) *bits = pipe.writer.BitsWritten();
    return receiver_.ReadMessage(pipe.Read());
  }
  // The same for a sender and receiver of the test's own.
  bool Exchange(TransformReplicator& sender, RecordingReceiver& receiver, int32_t sequence, int32_t ack) {
    context_.sequence = sequence;
    context_.ack = ack;
    BitPipe pipe(1);
    pipe.writer.context = &context_;
    return sender.WriteForPeer(pipe.writer) && receiver.ReadMessage(pipe.Read());
  }
  // Looks only at the first peer's history. The index wraps, so sequence 70 is compared in entry 6
  // on both sides.
  bool Agree(int32_t sequence) {
    return SameSnapshot(replicator_.History(0).ring[sequence % 64], receiver_.receiveHistory[sequence % 64]);
  }

  Entity* entity_ = nullptr;
  TransformReplicationSettings senderSettings_;
  TransformReplicationSettings receiverSettings_;
  TransformReplicator replicator_;
  RecordingReceiver receiver_;
  FakeContext context_;
  Recorder recorder_;
};

TEST_F(TransformLink, SettingsTableRoundTripsWithBothHistoriesEqualBitForBit) {
  EntityScriptFixture script;
  // Held here, not by the fixture's replicator: the objects belong to this
  // test's VM and must go before it does.
  const ScriptRef velocity = script.Vector({3, -4, 1.5f});
  const ScriptRef angularVelocity = script.Vector({0, 90, 0});
  struct Case {
    const char* name;
    void (*set)(TransformReplicationSettings*);
  };
  const Case cases[] = {
      {"defaults", [](TransformReplicationSettings*) {}},
      {"all parts", [](TransformReplicationSettings* s) { s->sendVelocity = s->sendAngularVelocity = 1; }},
      {"first axis only", [](TransformReplicationSettings* s) { s->rotationFirstAxisOnly = 1; }},
      {"two axes, coarse", [](TransformReplicationSettings* s) {
         s->rotationTwoAxes = 1;
         s->positionPrecision = 0.25f;
         s->anglePrecision = 5;
       }},
      {"bounded, parent-relative", [](TransformReplicationSettings* s) {
         s->boundedPosition = 1;
         s->positionRange = 50;
         s->parentRelative = 1;
         s->sendVelocity = 1;
       }},
  };
  // Runs the table with delta coding on and off, since the histories have to agree whichever way
  // the values travel.
  for (bool deltas : {true, false}) {
    DeltaFloatsScope scope(deltas);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (deltas ? " with deltas" : " absolute"));
      // Sender, receiver and settings are new for each case: the first message fixes most
      // quantizers, so reused settings would carry one case's precision into the next.
      TransformReplicator sender;
      sender.SetEntity(entity_);
      sender.velocityRef = velocity;
      sender.angularVelocityRef = angularVelocity;
      TransformReplicationSettings a, b;
      c.set(&a);
      c.set(&b);
      sender.settings.native = &a;
      sender.AddPeer(PeerAddress{1, kPeer});
      RecordingReceiver receiver;
      receiver.settings.native = &b;
      int32_t ack = -1;
      // Eighty sequences go past the 64-entry ring, so entries 0 to 15 are overwritten and
      // compared a second time.
      for (int32_t seq = 0; seq < 80; ++seq) {
        // The second angle runs from -170 to 106.5 degrees and so changes sign on the way. x ends
        // near 29.2, inside the range of 50 that the bounded case sets, so nothing is clamped
        // there.
        entity_->SetWorldMatrix(Pose({0.37f * seq, 1.0f, -0.11f * seq}, {2.0f * seq, 3.5f * seq - 170, 1.0f * seq}));
        ASSERT_TRUE(Exchange(sender, receiver, seq, ack)) << seq;
        ASSERT_TRUE(SameSnapshot(sender.History(0).ring[seq % 64], receiver.receiveHistory[seq % 64])) << seq;
        // After sequence 2 the acknowledgement stays at 1, so sequence 3 is coded against a
        // baseline two messages old. At sequence 64 the index wraps to 0.
        if (seq % 3 != 2) ack = seq % 64;  // some acknowledgements are lost
      }
      sender.Detach();
    }
  }
}

// The script writes the velocities it hands the replicator: one it made not
// finite is sent as none, and both sides keep numbers.
TEST_F(TransformLink, VelocitiesTheScriptMadeNotFiniteAreSentAsNone) {
  // Declared before the references so that it is destroyed after them; they belong to its VM.
  EntityScriptFixture script;
  const ScriptRef velocity = script.Vector({3, -4, 1.5f});
  const ScriptRef angularVelocity = script.Vector({0, 90, 0});
  TransformReplicationSettings a, b;
  a.sendVelocity = a.sendAngularVelocity = b.sendVelocity = b.sendAngularVelocity = 1;
  TransformReplicator sender;
  sender.SetEntity(entity_);
  sender.velocityRef = velocity;
  sender.angularVelocityRef = angularVelocity;
  sender.settings.native = &a;
  sender.AddPeer(PeerAddress{1, kPeer});
  RecordingReceiver receiver;
  receiver.settings.native = &b;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Float3 bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
  int32_t ack = -1;
  for (int32_t seq = 0; seq < 8; ++seq) {
    const bool broken = seq % 2 == 1;
    // Odd sequences are the broken ones. Sequences 1, 3 and 5 pick bad vectors 1, 0 and 2 for the
    // velocity and 2, 1 and 0 for the angular velocity, so each bad vector is tried in both
    // places.
    WriteScriptVector3(velocity, broken ? bad[seq % 3] : Float3{3, -4, 1.5f});
    WriteScriptVector3(angularVelocity, broken ? bad[(seq + 1) % 3] : Float3{0, 90, 0});
    entity_->SetWorldMatrix(Pose({0.5f * seq, 1.0f, 0}, {0, 10.0f * seq, 0}));
    sender.CaptureEntity();
    ASSERT_TRUE(Exchange(sender, receiver, seq, ack)) << seq;
    const TransformSnapshot& got = receiver.receiveHistory[seq % 64];
    EXPECT_TRUE(IsFinite(got.velocity) && IsFinite(got.angularVelocity)) << seq;
    if (broken) {
      EXPECT_EQ(LengthSquared(got.velocity), 0.0f) << seq;
    }
    EXPECT_TRUE(SameSnapshot(sender.History(0).ring[seq % 64], got)) << seq;
    // Every message is acknowledged, broken ones included, so the next message is coded against
    // the snapshot a broken one left. A NaN stored there could spread into later values.
    ack = seq % 64;
  }
  sender.Detach();
}

TEST_F(TransformLink, QuantizersAreFixedByTheFirstMessageButThePositionBoxFollows) {
  // Both sides need the same flag, since it changes how the position is coded.
  senderSettings_.boundedPosition = receiverSettings_.boundedPosition = 1;
  entity_->SetWorldMatrix(Pose({500, 0, 0}, {}));
  ASSERT_TRUE(Step(0, -1));
  EXPECT_FLOAT_EQ(receiver_.receiveHistory[0].position.x, 200);  // clamped into the range box
  // A later anglePrecision is ignored; a later positionRange counts.
  senderSettings_.anglePrecision = receiverSettings_.anglePrecision = 30;
  // The entity still stands at x = 500, so only the wider box can move the decoded position from
  // 200 to 400.
  senderSettings_.positionRange = receiverSettings_.positionRange = 400;
  ASSERT_TRUE(Step(1, 0));
  // Still the precision in force at the first message, not the 30 set since.
  EXPECT_FLOAT_EQ(senderSettings_.angleQuantizer.precision, 1);
  EXPECT_FLOAT_EQ(receiver_.receiveHistory[1].position.x, 400);
  EXPECT_FLOAT_EQ(senderSettings_.angularVelocityMagnitudeQuantizer.precision,
                  senderSettings_.angularVelocityMagnitudePrecision);
}

TEST_F(TransformLink, FieldsFollowTheWireOrder) {
  // {settings, tags expected in order}
  struct Case {
    const char* name;
    void (*set)(TransformReplicationSettings*);
    std::vector<uint32_t> keys;
  };
  // Angle 1 comes first on the wire, then 0, then 2. With both axis flags set, the two-axis choice
  // wins and angle 0 is still sent. When the parent is unknown, the parent field is written all
  // the same, but the position goes out as a world position.
  const Case cases[] = {
      {"defaults", [](TransformReplicationSettings*) {},
       {TransformExpiredKey, TransformWorldPositionKey, TransformAngle1Key, TransformAngle0Key, TransformAngle2Key}},
      {"first axis", [](TransformReplicationSettings* s) { s->rotationFirstAxisOnly = 1; },
       {TransformExpiredKey, TransformWorldPositionKey, TransformAngle1Key}},
      {"two axes", [](TransformReplicationSettings* s) { s->rotationTwoAxes = 1; },
       {TransformExpiredKey, TransformWorldPositionKey, TransformAngle1Key, TransformAngle0Key}},
      {"both flags", [](TransformReplicationSettings* s) { s->rotationTwoAxes = s->rotationFirstAxisOnly = 1; },
       {TransformExpiredKey, TransformWorldPositionKey, TransformAngle1Key, TransformAngle0Key}},
      {"unknown parent, velocities", [](TransformReplicationSettings* s) {
         s->parentRelative = 1;
         s->sendRotation = 0;
         s->sendVelocity = s->sendAngularVelocity = 1;
       },
       {TransformExpiredKey, TransformParentKey, TransformWorldPositionKey, TransformVelocityKey,
        TransformAngularVelocityKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransformReplicationSettings s;
    c.set(&s);
    replicator_.settings.native = &s;
    // Text tags: every field's key text can be found in the stream, in order.
    BitPipe pipe(2, 2048);
    // Mode 2 puts each key's hash text in the stream, which is what makes the fields searchable.
    pipe.writer.context = &context_;
    ASSERT_TRUE(replicator_.WriteForPeer(pipe.writer));
    int32_t at = 0;
    for (uint32_t key : c.keys) {
      at = FindTextTag(pipe, key, at);
      ASSERT_GE(at, 0) << std::hex << key;
      // The next search starts one bit past this match, so a tag only counts if it begins later
      // than the one before it.
      ++at;
    }
    // Local position is expected in none of the cases and angle 2 only in the default one;
    // wherever a key isn't expected, its tag must be absent.
    for (uint32_t key : {TransformLocalPositionKey, TransformAngle2Key}) {
      if (std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end()) continue;
      EXPECT_LT(FindTextTag(pipe, key, 0), 0) << std::hex << key;
    }
  }
}

TEST_F(TransformLink, HistoriesZeroSkippedEntriesAndExpireAfter64Sequences) {
  entity_->SetWorldMatrix(Pose({1, 2, 3}, {0, 45, 0}));
  // Plants a stale value far from the entry about to be written, so the zeroing can be seen.
  receiver_.receiveHistory[40].position.x = 9;  // the first message zeroes all 64 entries
  ASSERT_TRUE(Step(5, -1));
  EXPECT_EQ(receiver_.receiveHistory[40].position.x, 0);
  EXPECT_EQ(replicator_.History(0).lastIndex, 5);
  EXPECT_EQ(replicator_.History(0).lastSequence, 5);
  // The snapshot notification comes before the one for the first transform.
  EXPECT_EQ(receiver_.calls, (std::vector<std::string>{"snapshot", "first"}));
  EXPECT_EQ(receiver_.lastTime, 1005u);
  EXPECT_EQ(recorder_.sends, std::vector<uint32_t>{kPeer});
  EXPECT_EQ(recorder_.values, std::vector<uint32_t>{77});

  // c = last + 1 zeroes exactly that entry; the others stay.
  receiver_.receiveHistory[7].position.x = 9;
  // The receiver's last index is 5 here. Clearing up to 6 therefore touches entry 6 alone and
  // leaves 7, while clearing up to 5 goes all the way round the ring and takes entry 5 with it.
  receiver_.receiveHistory[4].position.x = 9;
  receiver_.ClearHistoryUpTo(6);
  EXPECT_EQ(receiver_.receiveHistory[7].position.x, 9);
  receiver_.ClearHistoryUpTo(5);  // c = last: all 64 entries
  EXPECT_EQ(receiver_.receiveHistory[4].position.x, 0);
  EXPECT_EQ(receiver_.receiveHistory[5].position.x, 0);

  // Entry 5 was just cleared on the receiver alone, so this step checks that the message is read
  // and that "first" isn't repeated, not that the histories agree.
  ASSERT_TRUE(Step(6, 5));
  EXPECT_EQ(receiver_.calls.size(), 3u);  // first transform only once
  // 64 sequences since the last write: expired, the zero baseline although
  // an acknowledgement is named.
  entity_->SetWorldMatrix(Pose({1.5f, 2, 3}, {0, 46, 0}));
  // 70 - 6 is 64, exactly the limit. Sequence 70 also lands in entry 6, the very entry the
  // acknowledgement names.
  context_.sequence = 70;
  context_.ack = 6;
  BitPipe pipe(1);
  pipe.writer.context = &context_;
  ASSERT_TRUE(replicator_.WriteForPeer(pipe.writer));
  bool expired = false;
  // Each Read() call hands out a reader at the start of the stream, so looking at the flag here
  // takes nothing from the full read below.
  ASSERT_TRUE(pipe.Read().ReadBool(FieldKey::Make(TransformExpiredKey), &expired));
  EXPECT_TRUE(expired);
  ASSERT_TRUE(receiver_.ReadMessage(pipe.Read()));
  EXPECT_TRUE(Agree(70));
}

// Each message traces, on both sides, the baseline it is written and read
// against and the entry it leaves in the history, so a trace of a session
// shows which state a peer decoded against.
TEST_F(TransformLink, EveryMessageTracesItsBaselineAndItsHistoryEntry) {
  // The threshold is remembered because it outlives this test and would otherwise change what
  // later tests log.
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  SetStandardErrorLogging(false);
  std::vector<LogEntry> entries;
  {
    LogCapture capture;
    entity_->SetWorldMatrix(Pose({1, 2, 3}, {}));
    // EXPECT rather than ASSERT: an early return from this block would skip the lines below that
    // restore logging.
    EXPECT_TRUE(Step(3, -1));
    entity_->SetWorldMatrix(Pose({4, 2, 3}, {}));
    EXPECT_TRUE(Step(4, 3));
    entries = capture.Entries();
  }
  SetStandardErrorLogging(true);
  SetNetLogThreshold(threshold);
  std::vector<LogEntry> sent, received;
  for (const LogEntry& e : entries) {
    if (e.category != "net.replication") continue;
    // The receiver's prefix is tested first because its messages also begin with "transform " and
    // would otherwise be counted as sent.
    if (e.message.rfind("transform receiver", 0) == 0)
      received.push_back(e);
    else if (e.message.rfind("transform ", 0) == 0)
      sent.push_back(e);
  }
  // Two entries for each of two messages: the baseline chosen, then the snapshot stored.
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<std::string> first{std::to_string(kPeer & 31u), "zero", "-1"};
  EXPECT_EQ(sent[0].arguments, first) << "nothing acknowledged: the zero baseline";
  EXPECT_EQ(sent[1].arguments[0], "3");
  EXPECT_NE(sent[1].arguments[1].find("p (1.0"), std::string::npos) << sent[1].arguments[1];
  const std::vector<std::string> second{std::to_string(kPeer & 31u), "acknowledged", "3"};
  EXPECT_EQ(sent[2].arguments, second);
  EXPECT_EQ(sent[3].arguments[0], "4");
  EXPECT_NE(sent[3].arguments[1].find("p (4.0"), std::string::npos) << sent[3].arguments[1];

  // The receiver (without an entity here): per message its baseline index,
  // the baseline and decoded positions, the snapshot's position and the
  // entry it stores.
  ASSERT_EQ(received.size(), 8u);
  // Each message leaves four receiver entries, so the second group starts at index 4. Its baseline
  // position begins with 1.0, the x decoded from the first message.
  for (int32_t m = 0; m < 2; ++m) {
    const LogEntry* r = &received[static_cast<size_t>(4 * m)];
    EXPECT_NE(r[0].message.find("without an entity"), std::string::npos) << r[0].message;
    EXPECT_EQ(r[0].arguments, std::vector<std::string>{m == 0 ? "-1" : "3"});
    ASSERT_EQ(r[1].arguments.size(), 2u);
    EXPECT_EQ(r[1].arguments[0].rfind(m == 0 ? "(0.0" : "(1.0", 0), 0u) << r[1].arguments[0];
    EXPECT_EQ(r[1].arguments[1].rfind(m == 0 ? "(1.0" : "(4.0", 0), 0u) << r[1].arguments[1];
    EXPECT_EQ(r[2].arguments.size(), 3u);
    EXPECT_EQ(r[3].arguments[0], m == 0 ? "3" : "4");
    EXPECT_NE(r[3].arguments[1].find(m == 0 ? "p (1.0" : "p (4.0"), std::string::npos) << r[3].arguments[1];
  }
}

TEST_F(TransformLink, ARolledBackWriteLeavesNoBaselineBehind) {
  DeltaFloatsScope deltas(true);
  entity_->SetWorldMatrix(Pose({10, 0, 0}, {}));
  ASSERT_TRUE(Step(0, -1));
  // Sequence 1 is written, but the update writer rewinds it: the peer gets
  // update 1 without this entity.
  entity_->SetWorldMatrix(Pose({12, 0, 0}, {}));
  // The write succeeds and fills the sender's entry 1, but the bits are never given to the
  // receiver, whose entry 1 has been zero since the first message.
  context_.sequence = 1;
  context_.ack = 0;
  BitPipe dropped(1);
  dropped.writer.context = &context_;
  ASSERT_TRUE(replicator_.WriteForPeer(dropped.writer));
  // Without this the sender would keep x = 12 as the baseline for update 1. The next message could
  // then carry only the step from 12 to 13, which the receiver would add to zero.
  replicator_.DiscardWrite(PeerAddress{1, kPeer}, 1);
  // The peer acknowledges update 1; the next message is decoded against it.
  entity_->SetWorldMatrix(Pose({13, 0, 0}, {}));
  ASSERT_TRUE(Step(2, 1));
  EXPECT_TRUE(Agree(2));
  EXPECT_FLOAT_EQ(receiver_.receiveHistory[2].position.x, 13);
}

TEST_F(TransformLink, FailuresStoreNothingAndCarryTheirMessages) {
  // One good message sets the receiver's last index to 0, the value the failures below must leave
  // unchanged.
  ASSERT_TRUE(Step(0, -1));
  // No settings: the fixed message.
  RecordingReceiver bare;
  BitPipe pipe(1);
  pipe.writer.context = &context_;
  context_.sequence = 1;
  context_.ack = 0;
  ASSERT_TRUE(replicator_.WriteForPeer(pipe.writer));
  // Error text builds up over several failures, so it has to be empty for the length check to
  // measure this message alone.
  ClearReaderErrorText();
  EXPECT_FALSE(bare.ReadMessage(pipe.Read()));
  EXPECT_EQ(GetReaderErrorTextLength(), 218);

  // An empty stream: the expired flag fails with its message.
  BitReader empty = testing_support::ReaderOver(nullptr, 0, 0, 0);
  empty.context = &context_;
  ClearReaderErrorText();
  EXPECT_FALSE(receiver_.ReadMessage(empty));
  const std::string text = GetReaderErrorText();
  ASSERT_GE(text.size(), 298u);  // after the stream's own shortage message
  // Only the last 298 characters are examined, since the stream's own message stands in front of
  // them.
  EXPECT_EQ(text.substr(text.size() - 298).rfind("TransformReceiver: the expired flag", 0), 0u);
  EXPECT_EQ(receiver_.lastHistoryIndex, 0);

  // A cut message: nothing stored, no notification.
  BitPipe cut(1);
  cut.writer.context = &context_;
  ASSERT_TRUE(replicator_.WriteForPeer(cut.writer));
  // Takes four bits off the end, so the message starts out valid and runs short only in its last
  // part.
  cut.writer.cursorBit -= 4;
  const size_t calls = receiver_.calls.size();
  EXPECT_FALSE(receiver_.ReadMessage(cut.Read()));
  EXPECT_EQ(receiver_.calls.size(), calls);
  EXPECT_EQ(receiver_.lastHistoryIndex, 0);

  // Indices from the peer's header outside the ring are refused.
  for (int32_t bad : {64, -2, 1000}) {
    context_.readIndex = bad;
    BitPipe again(1);
    again.writer.context = &context_;
    ASSERT_TRUE(replicator_.WriteForPeer(again.writer));
    EXPECT_FALSE(receiver_.ReadMessage(again.Read())) << bad;
  }
  // Ends the override, so the read index follows the sequence again.
  context_.readIndex = LocalSnapshotContext::kFollowSequence;
  // An unknown peer or missing settings writes nothing.
  context_.peer = 99;
  BitPipe unknown(1);
  unknown.writer.context = &context_;
  // The refusal comes before the first bit is written, so the stream needs no rewinding.
  EXPECT_FALSE(replicator_.WriteForPeer(unknown.writer));
  EXPECT_EQ(unknown.writer.BitsWritten(), 0);
}

TEST_F(TransformLink, PeersComeAndGoWithTheirHistories) {
  replicator_.AddPeer(PeerAddress{1, 40});
  replicator_.AddPeer(PeerAddress{1, 41});
  // Adding a peer twice has no effect: the count is three with the fixture's own peer.
  replicator_.AddPeer(PeerAddress{1, 40});
  ASSERT_EQ(replicator_.PeerCount(), 3);
  ASSERT_TRUE(Step(3, -1));
  replicator_.RemovePeer(PeerAddress{1, kPeer});
  EXPECT_EQ(replicator_.PeerCount(), 2);
  EXPECT_EQ(replicator_.PeerIndex(41), 0);  // the last moved into the gap
  // The history moves along with its peer. Peer 41 was never written to, so its last index is -1;
  // a 3 here would be left over from the removed peer.
  EXPECT_EQ(replicator_.History(0).lastIndex, -1);
  // Removing a peer that was never added is ignored.
  replicator_.RemovePeer(PeerAddress{1, 7});
  EXPECT_EQ(replicator_.PeerCount(), 2);
}

TEST_F(TransformLink, ASteadyMoverStaysSmall) {
  DeltaFloatsScope deltas(true);
  int32_t bits = 0;
  for (int32_t seq = 0; seq < 10; ++seq) {
    entity_->SetWorldMatrix(Pose({0.1f * seq, 0, 0.05f * seq}, {0, 1.0f * seq, 0}));
    // Mode 0 writes no tags, so this counts payload alone. Each message is acknowledged before the
    // next, and `bits` ends up holding the size of the last one, when the deltas are well under
    // way.
    ASSERT_TRUE(Step(seq, seq == 0 ? -1 : seq - 1, 0, &bits));
  }
  EXPECT_LE(bits, 96);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TransformReplicationCheckTest, TwoPeersFollowTheMoverWithAgreeingHistories) {
  const TransformCheckResult r = RunTransformReplicationCheck(70);
  EXPECT_EQ(r.peers, 2);
  // 70 frames to each of two peers.
  EXPECT_EQ(r.messages, 140);
  EXPECT_TRUE(r.historiesAgree);
  EXPECT_LT(r.largestError, 0.01f);
  EXPECT_GT(r.bitsPerMessage, 0.0f);
  // 100 ms behind a mover of about one unit per 33 ms frame.
  EXPECT_EQ(r.playedFrames, 66);  // frames 4 to 69
  // 100 ms is about three 33 ms frames, and at one unit per frame the played position trails by
  // about three units.
  EXPECT_NEAR(r.largestLag, 3.0f, 0.1f);
}

}  // namespace
}  // namespace engine
