/*
 * Checks ConnectionManager against a FakeSessionTransport that records sends, disconnects, sinks
 * and steps, and tests the id range and reason name tables on their own. Tests move slots with
 * SetSlotState, whose numbers mean 0 Free, 1 Reserved, 2 Connecting, 3 Established and 4 Dropped,
 * or start an attempt with Connect after choosing the slot through nextPeer. Establish installs
 * one handler as the default set and brings a slot to Established; Receive builds a small message
 * and passes it in as if from that slot's peer. RecordingHandlers append to the shared log, which
 * tests clear when only later calls matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/session/connection_manager.h"
#include "net/session/session_trace.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"
#include "tests/net/net_test_support.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;
using testing_support::RecordingHandler;
using testing_support::SomePeerEndpoint;
using nettest::IntSetting;

class ConnectionManagerTest : public ::testing::Test {
 protected:
  ConnectionManagerTest() { manager.Start(); }
  ~ConnectionManagerTest() override {
    manager.Stop();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }

  // A message holding only its kind (none when negative) and id, in tag
  // mode 0.
  struct Message {
    // The reader is attached to these bytes, so the two stay in one object that callers pass by
    // pointer.
    uint8_t bytes[8] = {};
    BitReader reader;
  };
  // Without a kind the message starts at its id, the form DispatchMessage takes; ReceiveMessage
  // expects the kind first. ASSERT_TRUE returns from this helper alone, so a test goes on after a
  // failure here.
  void MakeMessage(int32_t id, Message* m, int32_t kind = -1) {
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{m->bytes, sizeof(m->bytes)};
    writer.AttachBuffer(&view, 0, 64);
    if (kind >= 0) {
      ASSERT_TRUE(writer.WriteInt32(kMessageKindKey, kMessageKindBits, kind));
    }
    ASSERT_TRUE(writer.WriteInt32(kMessageIdKey, kMessageIdBits, id));
    m->reader.Init(0);
    ConstBitBufferView in{m->bytes, sizeof(m->bytes)};
    // The reader covers all 64 bits although kind and id fill only 7, which is why a received
    // message counts as 8 bytes.
    m->reader.AttachBuffer(&in, 0, 64);
  }
  void Receive(int32_t index, int32_t id, int32_t kind = 0) {
    Message m;
    MakeMessage(id, &m, kind);
    manager.ReceiveMessage(index, &m.reader);
  }
  // The key names the id block the handler answers for; the wildcard takes any id in the table.
  ConnectionHandle Establish(int32_t index, SlotHandler* handler, uint32_t key = kWildcardMessageKey) {
    SmallList8 set;
    set.FindOrAdd(key, handler);
    manager.SetDefaultHandlers(&set);
    manager.SetSlotState(index, 3, 0);
    return manager.HandleOfIndex(index);
  }

  FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  std::vector<std::string> log;
};

// A handle is generation << 5 | slot index, with one generation counter for all slots. The first
// connection, on slot 9, gets 1 << 5 | 9 = 41.
TEST_F(ConnectionManagerTest, HandlesCarryIndexAndGenerationAndTheGenerationWrapsFrom127To1) {
  transport.nextPeer = 9;
  SmallList8 none;
  const ConnectionHandle first = manager.Connect(0, SomePeerEndpoint(), none, {});
  EXPECT_EQ(SlotIndexOf(first), 9u);
  EXPECT_EQ(GenerationOf(first), 1u);
  EXPECT_EQ(first, (1u << 5) | 9u);
  // Preparing slot 31 125 times takes the counter from 1 to 126, while slot 9 keeps generation 1,
  // so a handle for slot 9 with generation 126 matches nothing.
  for (int32_t i = 0; i < 125; ++i) manager.PrepareSlot(31, NetEndpoint{}, none);
  EXPECT_EQ(manager.GenerationCounter(), 126u);
  EXPECT_FALSE(manager.IsConnecting(MakeConnectionHandle(126, 9)));
  manager.PrepareSlot(31, NetEndpoint{}, none);
  EXPECT_EQ(manager.SlotAt(31)->generation, 127u);
  // 127 << 5 | 31 = 4064 + 31 = 4095, twelve bits all set.
  EXPECT_EQ(manager.HandleOfIndex(31), 4095u) << "the largest handle a peer reference carries";
  // The counter skips 0 when it wraps, since 0 is the generation of a slot never prepared.
  manager.PrepareSlot(31, NetEndpoint{}, none);
  EXPECT_EQ(manager.SlotAt(31)->generation, 1u);
}

TEST_F(ConnectionManagerTest, ConnectWithoutAPeerTouchesNoSlot) {
  // A peer of -1 means the transport has no slot to give; Connect must return before it prepares
  // one, or a generation would be used up.
  transport.nextPeer = -1;
  SmallList8 none;
  EXPECT_EQ(manager.Connect(0, SomePeerEndpoint(), none, {}), kInvalidConnectionHandle);
  EXPECT_EQ(manager.GenerationCounter(), 0u);
  for (int32_t i = 0; i < kConnectionSlots; ++i) EXPECT_EQ(manager.SlotAt(i)->state, SlotState::Free);
}

TEST_F(ConnectionManagerTest, AnAddressTextThatDoesNotParseIsRefusedAtOnceWithOneErrorNamingIt) {
  SmallList8 none;
  for (const char* text : {"", "banana", "999.1.1.1:1", "udp://999.1.1.1:1", "udp://banana"}) {
    // Capturing starts before the parse, so an error logged by both FromText and Connect would
    // count as two.
    LogCapture log;
    const NetEndpoint endpoint = NetEndpoint::FromText(text);
    EXPECT_EQ(manager.Connect(0, endpoint, none, {}), kInvalidConnectionHandle) << text;
    int32_t errors = 0;
    for (const LogEntry& entry : log.Entries()) {
      if (entry.level < 5) continue;
      ++errors;
      std::string quoted(1, '\'');
      quoted.append(text).push_back('\'');
      EXPECT_NE(entry.text.find(quoted), std::string::npos) << entry.text;
    }
    EXPECT_EQ(errors, 1) << text;
  }
  EXPECT_EQ(transport.peerRequests, 0) << "the transport was never asked to dial";
  EXPECT_EQ(manager.GenerationCounter(), 0u);
  for (int32_t i = 0; i < kConnectionSlots; ++i) EXPECT_EQ(manager.SlotAt(i)->state, SlotState::Free);
}

TEST_F(ConnectionManagerTest, FreeSlotHandlesAndStaleHandlesReachNothing) {
  // Generation 0 would match every free slot.
  EXPECT_EQ(manager.FindSlot(MakeConnectionHandle(0, 3)), nullptr);
  RecordingHandler handler(&log, "h");
  const ConnectionHandle old = Establish(3, &handler);
  EXPECT_TRUE(manager.IsEstablished(old));
  manager.SetSlotState(3, 0, 0);
  manager.SetSlotState(3, 3, 0);  // the slot is reused by a new connection
  EXPECT_TRUE(manager.IsEstablished(manager.HandleOfIndex(3)));
  EXPECT_FALSE(manager.IsEstablished(old));
  EXPECT_TRUE(manager.GetSlotEndpoint(old).Empty());
  BitWriter writer;
  uint8_t bytes[4] = {1, 2, 3, 4};
  // The writer is filled by hand: a cursor at bit 32 makes this a 4-byte message without any
  // encoding.
  writer.buffer = bytes;
  writer.cursorBit = 32;
  manager.SendToSlot(1, old, writer, 0);
  EXPECT_TRUE(transport.sent.empty());
  manager.Disconnect(old, reason_names::Generic);
  EXPECT_TRUE(transport.disconnects.empty());
  // The same writer goes out once the handle carries the slot's current generation, so the refusal
  // above was due to the stale one.
  manager.SendToSlot(1, manager.HandleOfIndex(3), writer, 2);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].bytes.size(), 4u);
  EXPECT_EQ(transport.sent[0].sendClass, 2);
}

TEST_F(ConnectionManagerTest, SlotStateRequestsFollowTheTable) {
  RecordingHandler handler(&log, "h");
  Establish(4, &handler);
  EXPECT_EQ(transport.sinks[4][0].size(), 1u);
  EXPECT_EQ(transport.sinks[4][1].size(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"attach h"}));
  manager.SetSlotState(4, 3, 0);  // established already: nothing
  manager.SetSlotState(4, 1, 0);  // used slot: nothing
  EXPECT_EQ(manager.SlotAt(4)->state, SlotState::Established);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(transport.sinks[4][1].size(), 2u);
  manager.SetSlotState(4, 2, 0);  // always leaves state 2
  EXPECT_EQ(manager.SlotAt(4)->state, SlotState::Connecting);
  manager.SetSlotState(4, 4, 0);
  EXPECT_EQ(manager.SlotAt(4)->state, SlotState::Dropped);
  manager.SetSlotState(4, 0, 0);
  EXPECT_EQ(manager.SlotAt(4)->state, SlotState::Free);
  EXPECT_EQ(log.back(), "detach h 7");
  EXPECT_TRUE(transport.sinks[4][0].empty());
  EXPECT_TRUE(transport.sinks[4][1].empty());
  // Reserving through SetSlotState does not prepare the slot, so it draws no generation and stays
  // at 0.
  manager.SetSlotState(5, 1, 0);
  EXPECT_EQ(manager.SlotAt(5)->state, SlotState::Reserved);
  EXPECT_EQ(manager.SlotAt(5)->generation, 0u);
}

TEST_F(ConnectionManagerTest, OnlyAFailedConnectionAttemptReportsItsReason) {
  std::vector<std::string> reasons;
  SmallList8 none;
  transport.nextPeer = 2;
  // The failure is taken from this record when the slot closes; its code 6 gives the name Link6.
  transport.records[2] = {6, 0, 0};
  const ConnectionHandle attempt =
      manager.Connect(0, SomePeerEndpoint(), none, [&](const EngineString& r) { reasons.emplace_back(r.View()); });
  EXPECT_TRUE(manager.IsConnecting(attempt));
  manager.SetSlotState(2, 0, 0);
  EXPECT_EQ(reasons, (std::vector<std::string>{std::string(reason_names::Link6)}));

  const ConnectionHandle made =
      manager.Connect(0, SomePeerEndpoint(), none, [&](const EngineString& r) { reasons.emplace_back(r.View()); });
  // Once established, the attempt has succeeded, so closing the slot later must not call the
  // failure callback.
  manager.SetSlotState(2, 3, 0);
  EXPECT_TRUE(manager.IsEstablished(made));
  manager.SetSlotState(2, 0, 0);
  EXPECT_EQ(reasons.size(), 1u);
}

// A failed attempt's line names the address it went to and what the
// failure most likely means; the reason handed to the caller stays the
// transport's name for it.
TEST_F(ConnectionManagerTest, AFailedAttemptSaysWhichAddressFailedAndWhy) {
  struct Case {
    PeerDisconnectRecord record;
    std::string_view reason;
    const char* line;
  };
  // Codes 2, 16 and 9 have a line of their own; code 6 shows the general form, which ends with a
  // reason text.
  const Case cases[] = {
      {{2, 0, 0}, reason_names::Link2,
       "no host answering at udp://127.0.0.1:47330 (is the host running, on that address and port?)"},
      {{16, 0, 0}, reason_names::Link16, "the host at udp://127.0.0.1:47330 refused the connection"},
      {{9, 0, 0}, reason_names::Link9, "the host at udp://127.0.0.1:47330 stopped answering"},
      {{6, 0, 0}, reason_names::Link6, "the connection to udp://127.0.0.1:47330 failed: link: connection reset"},
  };
  const NetEndpoint host = NetEndpoint::FromText("udp://127.0.0.1:47330");
  ASSERT_FALSE(host.Empty());
  SmallList8 none;
  transport.nextPeer = 2;
  for (const Case& c : cases) {
    transport.records[2] = c.record;
    std::string reason;
    // A fresh capture each round keeps a line from an earlier case from satisfying this one.
    LogCapture capture;
    const ConnectionHandle attempt =
        manager.Connect(0, host, none, [&](const EngineString& r) { reason = std::string(r.View()); });
    ASSERT_TRUE(manager.IsConnecting(attempt)) << c.line;
    manager.SetSlotState(2, 0, 0);
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(capture.Contains(c.line)) << c.line;
  }
}

TEST_F(ConnectionManagerTest, SwappingHandlersCarriesTokensOverAndDetachesTheRest) {
  RecordingHandler a(&log, "a"), b(&log, "b"), c(&log, "c");
  a.token = 1;
  b.token = 2;
  c.token = 3;
  SmallList8 set;
  set.FindOrAdd(10, &a);
  set.FindOrAdd(11, &b);
  manager.SetDefaultHandlers(&set);
  // SetDefaultHandlers empties the set it is given, so a set cannot be used again without
  // refilling.
  EXPECT_EQ(set.Count(), 0);
  manager.SetSlotState(0, 3, 0);
  const ConnectionHandle handle = manager.HandleOfIndex(0);
  log.clear();

  SmallList8 same;
  same.FindOrAdd(10, &a);
  same.FindOrAdd(11, &b);
  manager.SwapHandlers(handle, same);
  EXPECT_TRUE(log.empty());

  SmallList8 next;
  next.FindOrAdd(12, &c);
  next.FindOrAdd(11, &b);
  // New handlers attach before old ones detach. b is in both sets, so it gets no call and its
  // token 2 stays beside it in position 1; c's token 3 takes position 0 and a leaves with token 1.
  manager.SwapHandlers(handle, next);
  EXPECT_EQ(log, (std::vector<std::string>{"attach c", "detach a 1"}));
  const ConnectionSlot* slot = manager.FindSlot(handle);
  EXPECT_EQ(slot->tokens[0], 3u);
  EXPECT_EQ(slot->tokens[1], 2u);
  EXPECT_EQ(slot->tokens[2], 0u);
}

TEST_F(ConnectionManagerTest, AHandlerClosingTheSlotInAttachStopsTheEstablishment) {
  RecordingHandler a(&log, "a"), b(&log, "b");
  // The slot closes in the middle of establishing; that has to be noticed after the attach call,
  // or b would be attached to a free slot.
  a.onAttach = [&](ConnectionHandle) { manager.CloseSlot(1); };
  SmallList8 set;
  set.FindOrAdd(1, &a);
  set.FindOrAdd(2, &b);
  manager.SetDefaultHandlers(&set);
  manager.SetSlotState(1, 3, 0);
  EXPECT_EQ(manager.SlotAt(1)->state, SlotState::Free);
  // The token of the closing call never reached the slot, so nothing is
  // detached, and the fresh record keeps its unset tokens.
  EXPECT_EQ(log, (std::vector<std::string>{"attach a"}));
  EXPECT_EQ(manager.SlotAt(1)->tokens[0], ~0ull);
}

TEST_F(ConnectionManagerTest, SinksReachTheirHandlerOnlyFromConnecting) {
  // The answers differ from those a sink gives on its own: WantsToWrite true against false,
  // WritePayload false against true. The return value therefore shows who answered. GetName is not
  // counted in calls.
  struct Handler : PacketHandler {
    bool WantsToWrite(ConnectionHandle) override { return ++calls, true; }
    bool WritePayload(ConnectionHandle, int32_t, BitWriter*) override { return ++calls, false; }
    int32_t ReadPayload(ConnectionHandle h, int32_t, BitReader*) override { return ++calls, seen = h, 0; }
    void OnDelivery(ConnectionHandle, int32_t, bool, bool) override { ++calls; }
    void OnReset(ConnectionHandle) override { ++calls; }
    const char* GetName(int32_t, int32_t, int32_t) override { return "sink"; }
    int32_t calls = 0;
    ConnectionHandle seen = 0;
  } handler;
  transport.nextPeer = 6;
  SmallList8 none;
  const ConnectionHandle handle = manager.Connect(0, SomePeerEndpoint(), none, {});
  ASSERT_EQ(manager.AddPacketSink(handle, 1, &handler), 0);
  // The manager wraps the handler in a PacketSink; the test calls that wrapper as the transport
  // would.
  PacketSink* sink = transport.sinks[6][1][0];

  // While the slot is only Reserved, the sink answers by itself and passes on just GetName.
  manager.SlotAt(6)->state = SlotState::Reserved;
  EXPECT_FALSE(sink->WantsToWrite(6));
  EXPECT_TRUE(sink->WritePayload(6, 0, nullptr));
  EXPECT_STREQ(sink->GetName(0, 0, 0), "sink");
  EXPECT_EQ(handler.calls, 0);

  manager.SlotAt(6)->state = SlotState::Connecting;
  transport.peerEndpoint.kind = EndpointKind::Ipv4;
  transport.peerEndpoint.firstPort = 4000;
  // A payload read while Connecting is what establishes the slot, and it gives the slot the
  // endpoint the transport reports for the peer.
  EXPECT_EQ(sink->ReadPayload(6, 0, nullptr), 0);
  EXPECT_EQ(manager.SlotAt(6)->state, SlotState::Established);
  EXPECT_EQ(manager.SlotAt(6)->endpoint, transport.peerEndpoint);
  EXPECT_EQ(handler.seen, handle);
  EXPECT_TRUE(sink->WantsToWrite(6));
  EXPECT_FALSE(sink->WritePayload(6, 0, nullptr));
  manager.RemovePacketSink(handle, 1, &handler);
  // The sink remains callable after its handler is removed and then reports the payload as not
  // taken.
  EXPECT_EQ(sink->ReadPayload(6, 0, nullptr), kPayloadNotTaken);
}

TEST(IdRangeTableTest, BlocksAreAcquiredOnceAndStayAddressable) {
  // 0xa gets ids 0 to 4 and 0xb gets 5; asking for 0xa again returns its start 0 and ignores the
  // new count, so 6 entries stand.
  IdRangeTable table;
  EXPECT_EQ(table.Acquire(0xa, 5), 0);
  EXPECT_EQ(table.Acquire(0xb, 1), 5);
  EXPECT_EQ(table.Acquire(0xa, 3), 0);
  EXPECT_EQ(table.EntryCount(), 6);
  EXPECT_EQ(table.BlockCount(), 2);
  EXPECT_EQ(table.EntryAt(4).localIndex, 4);
  EXPECT_EQ(table.EntryAt(5).key, 0xbu);
  EXPECT_EQ(table.Acquire(0xc, 0), 6) << "an empty block starts at the entry count";
  // Ids 6 to 31 go to 0xd: 6 + 26 = 32 fills the table, since a message id has 5 bits.
  EXPECT_EQ(table.Acquire(0xd, 26), 6);
  EXPECT_EQ(table.Acquire(0xe, 1), -1) << "id 32 cannot travel in 5 bits";
  EXPECT_EQ(table.EntryCount(), 32);
}

TEST_F(ConnectionManagerTest, MessagesReachTheOwnerOfTheirIdAndFailuresCountToTheLimit) {
  IntSetting limit(net_settings::MaxUnhandledMessages, 2);
  // 0xa owns ids 0 and 1, 0xb owns id 2, and the slot only has a handler for 0xb.
  manager.MessageIds().Acquire(0xa, 2);
  manager.MessageIds().Acquire(0xb, 1);
  RecordingHandler handler(&log, "h");
  handler.token = 42;
  const ConnectionHandle handle = Establish(8, &handler, 0xb);
  log.clear();

  // A known id without a handler is skipped, not failed, so it adds nothing toward the limit.
  Receive(8, 0);  // owned by 0xa, which this slot has no handler for
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.SlotAt(8)->unhandledCount, 0);

  Receive(8, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"message h"}));
  EXPECT_EQ(handler.lastToken, 42u);

  handler.answer = false;
  Receive(8, 2);
  Receive(8, 9);  // past the table's entries: a failed message
  EXPECT_TRUE(manager.IsEstablished(handle));
  EXPECT_EQ(transport.events.size(), 2u);
  // The third failure passes the limit of 2: two are tolerated, the next closes the connection
  // with ProtocolError.
  Receive(8, 2);
  EXPECT_FALSE(manager.IsEstablished(handle));
  ASSERT_EQ(transport.disconnects.size(), 1u);
  EXPECT_EQ(transport.disconnects[0].second, ReasonHash(reason_names::ProtocolError));
}

// The kind in front of the id decides whether the slot's handlers see the
// message: 0 and 1 reach them, 2 and 3 are dropped uncounted, and a
// message too short for its kind counts as failed.
TEST_F(ConnectionManagerTest, TheMessageKindDecidesWhoReadsTheMessage) {
  IntSetting limit(net_settings::MaxUnhandledMessages, 2);
  manager.MessageIds().Acquire(0xb, 1);
  RecordingHandler handler(&log, "h");
  Establish(8, &handler, 0xb);
  for (const int32_t kind : {0, 1, 2, 3}) {
    log.clear();
    Receive(8, 0, kind);
    EXPECT_EQ(log.size(), kind < 2 ? 1u : 0u) << kind;
    EXPECT_EQ(manager.SlotAt(8)->unhandledCount, 0) << kind;
  }
  uint8_t empty[1] = {};
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView in{empty, 1};
  // One bit is less than the 2 bits of a message kind, so the read fails before any id is looked
  // at.
  reader.AttachBuffer(&in, 0, 1);
  log.clear();
  manager.ReceiveMessage(8, &reader);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(manager.SlotAt(8)->unhandledCount, 1);
  EXPECT_STREQ(GetReaderErrorText(), "") << "the failed message's error text is dropped";
}

TEST_F(ConnectionManagerTest, AWildcardAtTheFrontTakesEveryMessage) {
  manager.MessageIds().Acquire(0xa, 1);
  manager.MessageIds().Acquire(0xb, 1);
  RecordingHandler first(&log, "first"), second(&log, "second");
  SmallList8 set;
  set.FindOrAdd(kWildcardMessageKey, &first);
  set.FindOrAdd(0xb, &second);
  manager.SetDefaultHandlers(&set);
  manager.SetSlotState(0, 3, 0);
  log.clear();
  // Id 1 belongs to 0xb, which has its own handler, yet the wildcard stands earlier in the set and
  // wins.
  Receive(0, 0);
  Receive(0, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"message first", "message first"}));

  Message m;
  MakeMessage(1, &m);
  // Dispatch reads the id to find the owner and then puts the cursor back at 0.
  EXPECT_TRUE(manager.DispatchMessage(0, &m.reader));
  EXPECT_EQ(m.reader.cursorBit, 0) << "the handler reads the message from its id";
  // Only ids 0 and 1 exist, so id 5 fails even with a wildcard handler.
  MakeMessage(5, &m);
  EXPECT_FALSE(manager.DispatchMessage(0, &m.reader));
  ClearReaderErrorText();
}

TEST_F(ConnectionManagerTest, BeginMessageWritesTheIdInThePeersTagModeAndBroadcastsGoToAll) {
  transport.flagBytes[3] = 1;  // hashed tags
  RecordingHandler handler(&log, "h");
  const ConnectionHandle handle = Establish(3, &handler);
  BitWriter writer;
  // The id is the block's first id plus the local index, here 4 + 2 = 6.
  manager.BeginMessage(handle, 4, 2, &writer);
  EXPECT_EQ(writer.Mode(), TagMode::Hashed);
  EXPECT_EQ(writer.buffer, manager.MessageBuffer(1));
  // Each field has an 8-bit tag in this mode: 8 + 2 + 8 + 5 = 23 bits, sent as 3 bytes.
  EXPECT_EQ(writer.BitsWritten(), 8 + kMessageKindBits + 8 + kMessageIdBits);
  manager.SendOrBroadcast(5, true, 1, kInvalidConnectionHandle, writer);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].peer, -1);
  EXPECT_EQ(transport.sent[0].tagMode, 1);
  EXPECT_EQ(transport.sent[0].bytes.size(), 3u);

  BitReader reader;
  reader.Init(1);
  ConstBitBufferView in{transport.sent[0].bytes.data(), 3};
  reader.AttachBuffer(&in, 0, 24);
  int32_t kind = -1;
  ASSERT_TRUE(reader.ReadInt32(kMessageKindKey, kMessageKindBits, &kind));
  EXPECT_EQ(kind, 0);
  int32_t id = 0;
  ASSERT_TRUE(reader.ReadInt32(kMessageIdKey, kMessageIdBits, &id));
  EXPECT_EQ(id, 6);
}

// With the network log at level 1 every message the session sends or
// takes carries its trace lines: trace id, peer and size in bytes; a send
// without a trace id writes none.
TEST_F(ConnectionManagerTest, MessagesSentAndReceivedLeaveTraceLinesAtLevelOne) {
  RecordingHandler handler(&log, "h");
  const ConnectionHandle handle = Establish(3, &handler);
  BitWriter writer;
  manager.BeginMessage(handle, 4, 0, &writer);
  for (int32_t i = 0; i < 3; ++i) writer.WriteInt32(FieldKey::Make(1), 8, i);
  // Rounds up to whole bytes: untagged, 2 + 5 + 3 * 8 = 31 bits make 4 bytes.
  const int32_t bytes = (writer.BitsWritten() + 7) / 8;
  // The member initializer saves the old threshold before the constructor body lowers it, and the
  // destructor restores it also when an ASSERT leaves the test early.
  struct Threshold {
    uint32_t before = NetLogThreshold();
    Threshold() { SetNetLogThreshold(1); }
    ~Threshold() { SetNetLogThreshold(before); }
  } threshold;
  auto lines = [](const LogCapture& capture, std::string_view message) {
    std::vector<std::vector<std::string>> found;
    for (const LogEntry& e : capture.Entries()) {
      if (e.text.find(message) != std::string::npos) found.push_back(e.arguments);
    }
    return found;
  };
  {
    LogCapture capture;
    manager.SendToSlot(77, handle, writer, 0);
    // This send goes out too, so three messages leave and only two have lines.
    manager.SendToSlot(kNoTraceId, handle, writer, 0);
    manager.SendOrBroadcast(78, true, 0, kInvalidConnectionHandle, writer);
    using Lines = std::vector<std::vector<std::string>>;
    const std::string n = std::to_string(bytes);
    EXPECT_EQ(lines(capture, "message: trace id"), (Lines{{"77", "C", "3", n}, {"78", "C", "-1", n}}));
    EXPECT_EQ(lines(capture, "packet sent"), (Lines{{"77", "C", n}, {"78", "C", n}}));
  }
  EXPECT_EQ(transport.sent.size(), 3u) << "tracing changes nothing that is sent";

  LogCapture capture;
  Receive(3, 0);
  const auto received = lines(capture, "packet received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0][1], "B");
  EXPECT_EQ(received[0][2], "8");  // the whole 8-byte message
}

TEST_F(ConnectionManagerTest, OutOfBandMessagesLeadWithTheirKind) {
  struct Source : OutOfBandSource {
    bool WriteQuery(BitWriter* w) override { return w->WriteInt32(FieldKey::Make(1), 8, 0x5a); }
    bool WriteReply(BitWriter* w, const NetEndpoint&) override { return w->WriteInt32(FieldKey::Make(1), 8, 0xa5); }
  } source;
  EXPECT_TRUE(manager.SendOutOfBand(&source, 0, NetEndpoint{}));
  EXPECT_TRUE(manager.SendOutOfBandReply(&source, 0, NetEndpoint{}));
  ASSERT_EQ(transport.unconnected.size(), 2u);
  // The kind takes the low 2 bits of the first byte, 0 for a query and 1 for a reply, and pushes
  // the value up: 0x5a becomes 0x68, 0x01 and 0xa5 becomes 0x95, 0x02.
  EXPECT_EQ(transport.unconnected[0], (std::vector<uint8_t>{(0x5a << 2) & 0xff, 0x5a >> 6}));
  EXPECT_EQ(transport.unconnected[1], (std::vector<uint8_t>{(0xa5 << 2 | 1) & 0xff, 0xa5 >> 6}));

  struct Overflowing : OutOfBandSource {
    bool WriteQuery(BitWriter* w) override {
      for (int32_t i = 0; i < 300; ++i) w->WriteInt32(FieldKey::Make(1), 8, i);
      return !w->errorFlag;
    }
    bool WriteReply(BitWriter*, const NetEndpoint&) override { return true; }
  } overflowing;
  EXPECT_FALSE(manager.SendOutOfBand(&overflowing, 0, NetEndpoint{}));
  EXPECT_EQ(transport.unconnected.size(), 2u) << "a query that did not fit its 256 bytes is not sent";
  // The failed write's error text is dropped too, so it does not linger into a later message.
  EXPECT_EQ(GetWriterErrorTextLength(), 0);
}

TEST_F(ConnectionManagerTest, DisconnectAllClosesPreparedSlotsAndForgetsTheDefaults) {
  RecordingHandler handler(&log, "h");
  Establish(1, &handler);
  manager.SetSlotState(2, 1, 0);  // reserved, never prepared
  manager.DisconnectAll(reason_names::Stop);
  EXPECT_EQ(transport.disconnectAllHash, ReasonHash(reason_names::Stop));
  EXPECT_EQ(manager.SlotAt(1)->state, SlotState::Free);
  // Only prepared slots are closed here; slot 2 was merely reserved and has no handlers to detach.
  EXPECT_EQ(manager.SlotAt(2)->state, SlotState::Reserved);
  EXPECT_EQ(manager.DefaultHandlers().Count(), 0);
  EXPECT_FALSE(manager.AcceptsIncoming());
  EXPECT_EQ(transport.resets, 1);
}

TEST_F(ConnectionManagerTest, SingleHandlerSwapDropTestLoggedCloseAndTransportReset) {
  RecordingHandler a(&log, "a"), b(&log, "b");
  a.token = 4;
  b.token = 5;
  const ConnectionHandle handle = Establish(1, &a, 10);
  log.clear();
  // One handler under the wildcard key takes the place of the whole set.
  manager.SwapToSingleHandler(handle, &b);
  EXPECT_EQ(log, (std::vector<std::string>{"attach b", "detach a 4"}));
  const ConnectionSlot* slot = manager.FindSlot(handle);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->handlers.Count(), 1);
  EXPECT_EQ(slot->handlers.keys[0], kWildcardMessageKey);

  // Dropped counts only off the listening socket.
  manager.SetListenSocket(0);
  EXPECT_FALSE(manager.IsDroppedOffListener(1)) << "established, not dropped";
  manager.SetSlotState(1, 4, 0);
  EXPECT_TRUE(manager.IsDroppedOffListener(1));
  // Being dropped is not enough: the slot's socket must also differ from the listening socket,
  // here 0. Index 32 is past the last slot and gives false.
  manager.SlotAt(1)->socketIndex = 0;
  EXPECT_FALSE(manager.IsDroppedOffListener(1));
  EXPECT_FALSE(manager.IsDroppedOffListener(32));

  log.clear();
  {
    LogCapture capture;
    manager.CloseSlotLogged(1);
    EXPECT_TRUE(capture.Contains("slot 1 is free"));
  }
  EXPECT_EQ(manager.SlotAt(1)->state, SlotState::Free);
  EXPECT_EQ(log, (std::vector<std::string>{"detach b 5"}));
  EXPECT_EQ(manager.FindSlot(handle), nullptr);

  std::vector<int> order;
  const int32_t first = manager.OnTransportResetList().Add([&] { order.push_back(1); });
  const int32_t second = manager.OnTransportResetList().Add([&] { order.push_back(2); });
  manager.OnTransportReset();
  EXPECT_EQ(transport.resets, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // The callbacks hold a reference to the local order, and the manager lives longer than this test
  // body, so they are removed here.
  manager.OnTransportResetList().Remove(first);
  manager.OnTransportResetList().Remove(second);
}

TEST_F(ConnectionManagerTest, UpdateRunsTheListsAroundTheTransportStepsUnlessThePeerFlagIsSet) {
  manager.BeforeFrameUpdate().Add([&] { transport.steps.push_back("before"); });
  manager.AfterFrameUpdate().Add([&] { transport.steps.push_back("after-frame"); });
  manager.AfterBoardUpdate().Add([&] { transport.steps.push_back("after-board"); });
  transport.statusValue = 11;
  manager.Update();
  EXPECT_EQ(transport.steps,
            (std::vector<std::string>{"before", "frame", "copy", "after-frame", "board", "after-board"}));
  EXPECT_EQ(manager.PeerStatus(MakeConnectionHandle(3, 5)).blockValue, 11);
  transport.steps.clear();
  // With this flag the callback lists are skipped while the transport still does its three steps.
  transport.globalFlag = true;
  manager.Update();
  EXPECT_EQ(transport.steps, (std::vector<std::string>{"frame", "copy", "board"}));

  // One callable is left, in the after-board list; Stop logs it once and empties the list.
  manager.BeforeFrameUpdate().Clear();
  manager.AfterFrameUpdate().Clear();
  LogCapture capture;
  manager.Stop();
  EXPECT_EQ(capture.Count(), 1u) << "only the list left holding callables is reported";
  EXPECT_EQ(manager.AfterBoardUpdate().Size(), 0u);
  EXPECT_EQ(manager.ReasonNames().Count(), 0);
  EXPECT_FALSE(transport.HasStatusBoard());
  // The fixture's destructor calls Stop again, so the manager is started to pair with it.
  manager.Start();
}

TEST(ReasonNamesTest, HashesTableOrderAndRecords) {
  // Empty text hashes to 0, the value that stands for no reason given in the records below.
  EXPECT_EQ(ReasonHash(""), 0u);
  EXPECT_EQ(ReasonHash("name"), 0xe6e17f14u);
  EXPECT_EQ(ReasonHash("value"), 0x1e720953u);

  ReasonNameTable table;
  table.Register("N1");
  table.Register("N2");
  table.Register("N3");
  table.Register("N2");
  // The last entry moves into the gap: N1, N2, N3 becomes N3, N2. Positions are not stable across
  // Unregister.
  table.Unregister("N1");
  ASSERT_EQ(table.Count(), 2);
  EXPECT_EQ(table.NameAt(0).View(), "N3");
  EXPECT_EQ(table.NameAt(1).View(), "N2");
  EXPECT_EQ(table.HashOfName("N3"), ReasonHash("N3"));
  EXPECT_EQ(table.HashOfName("none"), kGenericReasonHash);

  struct Case {
    PeerDisconnectRecord record;
    std::string_view name;
  };
  const uint32_t n2 = ReasonHash("N2");
  // A known hash decides first. With the generic hash, code 7 goes by its subcode, so 10 gives
  // Remote9 and 3 gives RemoteOther. Different link codes can share a name: 5 gives Link2, as code
  // 2 does, and 10 gives Link9, as code 9 does.
  const Case cases[] = {
      {{7, 0, n2}, "N2"},
      {{7, 10, kGenericReasonHash}, reason_names::Remote9},
      {{7, 14, kGenericReasonHash}, reason_names::Remote14},
      {{7, 3, kGenericReasonHash}, reason_names::RemoteOther},
      {{8, 0, n2}, "N2"},
      {{8, 0, 0x1234}, reason_names::Generic},
      {{8, 0, kGenericReasonHash}, reason_names::Unspecified},
      {{5, 0, 0}, reason_names::Link2},
      {{10, 0, 0}, reason_names::Link9},
      {{16, 0, 0}, reason_names::Link16},
      {{0, 0, 0}, reason_names::Unspecified},
      // A peer that named no reason: nothing is wrong, nothing is logged.
      {{7, 0, 0}, reason_names::NoneGiven},
      {{8, 0, 0}, reason_names::NoneGiven},
  };
  LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(table.NameOfRecord(c.record).View(), c.name) << c.record.code << "/" << c.record.subCode;
  }
  EXPECT_EQ(log.Count(), 1u) << "only the unknown hash 0x1234 is worth a warning";

  ReasonNameTable full;
  for (int32_t i = 0; i < ReasonNameTable::kCapacity; ++i) full.Register(std::to_string(i));
  // A full table does not take the new name, so looking it up gives the generic hash like any
  // unknown name.
  full.Register("one more");
  EXPECT_EQ(full.Count(), ReasonNameTable::kCapacity);
  EXPECT_EQ(full.HashOfName("one more"), kGenericReasonHash);
}

}  // namespace
}  // namespace engine
