/*
 * Checks the relay that copies a talker's voice packets to its listeners, first with direct calls
 * and at the end over whole loopback sessions. Tests hand an upstream block to Read, which queues
 * its packets per listener, then take a downstream block out with Write and parse it again.
 * Records come from session slots or direct AddConnection calls, and a listener needs a record of
 * its own to get packets. The two answers have opposite senses: true from Read means failure, true
 * from Write means success.
 */
#include "audio/voice/voice_relay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_stream.h"
#include "engine/log_capture.h"
#include "net/session/peer_ref.h"
#include "tests/audio/voice_fixture.h"
#include "tests/net/session_test_support.h"

namespace engine::voicetest {
namespace {

using testing_support::FakeSessionTransport;

// An upstream block of the given packets, as a client writes it.
std::vector<uint8_t> UpstreamBlock(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> bytes;
  for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
  std::vector<uint8_t> out(bytes.size() + 64);
  BitWriter w = Writer(out);
  // The byte total goes first because a reader needs it to size the field that follows. It is cast
  // to 16 bits, so the packets passed in must not add up to more than 65,535 bytes.
  w.WriteU16(FieldKey::Make(VoiceTotalKey), 16, static_cast<uint16_t>(bytes.size()));
  w.WriteBitsAt(FieldKey::Make(VoiceBytesKey), bytes.data(), 0, 8 * static_cast<int32_t>(bytes.size()));
  // The talker count is zero going upstream: the relay knows the talker from the connection id
  // given to Read.
  w.WriteU16(FieldKey::Make(VoiceTalkerCountKey), 16, 0);
  return out;
}

// Adds a relay joined to a session manager over a fake transport, so tests can open and close
// slots without a network.
class VoiceRelayTest : public VoiceFixture {
 protected:
  void SetUp() override {
    VoiceFixture::SetUp();
    // The error texts belong to no reader or writer object, so they are cleared on both sides of a
    // test to keep a provoked failure from showing up in the next one.
    ClearReaderErrorText();
    ClearWriterErrorText();
    relay.AttachSession(&manager);
    // The relay joins the list before the list becomes the manager's default, so slots established
    // later report to it.
    ASSERT_TRUE(relay.AddTo(&handlers));
    manager.SetDefaultHandlers(&handlers);
  }
  void TearDown() override {
    ClearReaderErrorText();
    ClearWriterErrorText();
    VoiceFixture::TearDown();
  }
  // The session establishes slot `index`; the relay hears of it.
  ConnectionHandle Connect(int32_t index) {
    manager.SetSlotState(index, 3, 0);
    return manager.HandleOfIndex(index);
  }
  std::vector<uint32_t> Listeners(ConnectionHandle talker) {
    for (int32_t i = 0; i < relay.RecordCount(); ++i) {
      const VoiceTalkerRecord& r = relay.RecordAt(i);
      if (r.connectionId == talker) return std::vector<uint32_t>(r.listeners.keys, r.listeners.keys + r.listeners.count);
    }
    // An unknown talker gives the same empty list as a talker without listeners; a test that must
    // tell them apart also checks the record count.
    return {};
  }

  // Destruction runs from the bottom up: the relay goes before the handler list and the manager it
  // is registered with, and the manager before its transport.
  FakeSessionTransport transport;
  ConnectionManager manager{&transport};
  SmallList8 handlers;
  VoiceRelay relay;
};

TEST_F(VoiceRelayTest, SessionConnectionsBecomeSortedTalkerRecords) {
  const ConnectionHandle a = Connect(3);
  const ConnectionHandle b = Connect(1);
  EXPECT_GE(relay.ChannelId(), 0);
  EXPECT_EQ(relay.ChannelKey(), VoiceChannelKey);
  ASSERT_EQ(relay.RecordCount(), 2);
  // Slot 3 was connected before slot 1, and the test does not assume which handle is smaller, only
  // that the smaller one comes first.
  EXPECT_EQ(relay.RecordAt(0).connectionId, std::min(a, b));
  // Each connection's kind-1 sink reaches the relay.
  EXPECT_EQ(manager.SlotAt(3)->sinksKind1[0].handler, &relay);
  // An id with the top bit set sorts last; adding twice keeps one record.
  relay.AddConnection(0x80000001u);
  relay.AddConnection(0x80000001u);
  relay.AddConnection(5);
  ASSERT_EQ(relay.RecordCount(), 4);
  EXPECT_EQ(relay.RecordAt(0).connectionId, 5u);
  // Ids compare as unsigned. Read as signed, 0x80000001 would be -2147483647 and would land before
  // 5.
  EXPECT_EQ(relay.RecordAt(3).connectionId, 0x80000001u);
  manager.CloseSlot(3);
  EXPECT_EQ(relay.RecordCount(), 3);
  EXPECT_EQ(manager.SlotAt(3)->sinksKind1[0].handler, nullptr);
}

// A relay bound through a replica's session sits in both of its handler
// sets, hears the connections made with them, and leaves the sets when it
// goes; a replica that goes first is simply not reached.
TEST_F(VoiceRelayTest, ARelayBoundThroughAReplicaJoinsItsHandlerSets) {
  FakeSessionTransport replicaTransport;
  ConnectionManager connections(&replicaTransport);
  auto core = std::make_unique<ReplicaCore>();
  core->BindSession(&connections, true);
  ASSERT_TRUE(core->IsBound());
  // Kept as an address to search for after the relay is destroyed; the test does not dereference
  // it.
  const SlotHandler* gone = nullptr;
  {
    VoiceRelay bound;
    gone = &bound;
    bound.AttachReplica(core.get());
    EXPECT_EQ(bound.Session(), &connections);
    EXPECT_GE(core->HandlersFull().Find(&bound), 0);
    EXPECT_GE(core->HandlersReduced().Find(&bound), 0);
    SmallList8 set = core->HandlersFull();
    connections.SetDefaultHandlers(&set);
    connections.SetSlotState(4, 3, 0);
    EXPECT_EQ(bound.RecordCount(), 1);
    connections.CloseSlot(4);
  }
  EXPECT_LT(core->HandlersFull().Find(gone), 0);
  EXPECT_LT(core->HandlersReduced().Find(gone), 0);

  // Heap ownership lets the test choose the order of destruction: here the core goes first and the
  // relay second, the reverse of the block above.
  auto outliving = std::make_unique<VoiceRelay>();
  outliving->AttachReplica(core.get());
  core->UnbindSession();
  core.reset();
  outliving.reset();  // the sets are gone with their core: nothing to leave
}

TEST_F(VoiceRelayTest, ASessionThatGoesFirstIsNotReached) {
  // Both are on the heap so that the session can be destroyed in mid-test while the relay lives
  // on.
  auto transport2 = std::make_unique<FakeSessionTransport>();
  auto session = std::make_unique<ConnectionManager>(transport2.get());
  VoiceRelay other;
  other.AttachSession(session.get());
  SmallList8 set;
  ASSERT_TRUE(other.AddTo(&set));
  session->SetDefaultHandlers(&set);
  session->SetSlotState(2, 3, 0);
  ASSERT_EQ(other.RecordCount(), 1);
  EXPECT_EQ(other.Session(), session.get());
  session.reset();  // no detach: the relay still holds the record
  EXPECT_EQ(other.Session(), nullptr);
  other.RemoveConnection(other.RecordAt(0).connectionId);  // reaches no session
  EXPECT_EQ(other.RecordCount(), 0);
}

TEST_F(VoiceRelayTest, ListenerListsChangeOnlyAsAsked) {
  for (uint32_t id : {10u, 20u, 30u}) relay.AddConnection(id);
  // The capture starts after the records are made, so anything AddConnection logs stays out of the
  // counts below.
  LogCapture capture;
  relay.AddListener(20, 30);
  relay.AddListener(20, 30);
  relay.AddListener(20, 10);
  relay.AddListener(30, 20);
  relay.AddListener(10, 20);
  // 30 was added twice and ahead of 10, yet the list reads {10, 30}: keys are kept sorted and a
  // repeat is dropped without a log entry.
  EXPECT_EQ(Listeners(20), (std::vector<uint32_t>{10, 30}));
  EXPECT_TRUE(relay.IsListener(20, 30));
  EXPECT_FALSE(relay.IsListener(20, 20));  // not its own listener
  EXPECT_EQ(capture.Count(), 0u);

  relay.RemoveListener(20, 99);  // absent listener
  relay.AddListener(99, 10);     // unknown talker
  EXPECT_FALSE(relay.IsListener(99, 10));
  // Three entries come from the three calls since the last count, the IsListener question about
  // unknown talker 99 included.
  ASSERT_EQ(capture.Count(), 3u);
  for (const LogEntry& e : capture.Entries()) EXPECT_EQ(e.level, 4u);
  EXPECT_EQ(Listeners(20), (std::vector<uint32_t>{10, 30}));

  // The connection leaves every list, records before it included.
  relay.RemoveConnection(20);
  // 20 was the sole listener of both 10 and 30, so both lists end up empty. The record count of 2
  // below proves that the talkers themselves are still there.
  EXPECT_EQ(Listeners(30), std::vector<uint32_t>{});
  EXPECT_EQ(Listeners(10), std::vector<uint32_t>{});
  EXPECT_EQ(relay.RecordCount(), 2);
}

TEST_F(VoiceRelayTest, RecordsAndListenersStopAtThirtyTwo) {
  for (uint32_t id = 1; id <= 33; ++id) relay.AddConnection(id);
  EXPECT_EQ(relay.RecordCount(), VoiceTableCapacity);
  // Ids 100 to 132 are 33 listeners: 100 to 131 fill the list and 132 is turned away. None of them
  // has a record, which AddListener does not require.
  for (uint32_t id = 100; id < 133; ++id) relay.AddListener(1, id);
  EXPECT_EQ(static_cast<int32_t>(Listeners(1).size()), VoiceTableCapacity);
  EXPECT_FALSE(relay.IsListener(1, 132));
}

TEST_F(VoiceRelayTest, UpstreamPacketsReachListenersWithRecordsOnly) {
  for (uint32_t id : {1u, 2u, 3u}) relay.AddConnection(id);
  relay.AddListener(1, 2);
  relay.AddListener(1, 3);
  relay.AddListener(1, 77);  // no record: hears nothing
  const std::vector<uint8_t> block = UpstreamBlock({Packet(20, 1), Packet(30, 2)});
  BitReader r = Reader(block);
  EXPECT_FALSE(relay.Read(1, &r));
  // Two packets for two listeners with records make 4; listener 77 adds nothing to the count.
  EXPECT_EQ(relay.RelayedPackets(), 4);
  EXPECT_FALSE(relay.HasData(1));
  EXPECT_TRUE(relay.HasData(2));

  // Listener 2's downstream block names talker 1 for both packets.
  std::vector<uint8_t> down(4096);
  BitWriter w = Writer(down);
  ASSERT_TRUE(relay.Write(2, &w));
  EXPECT_FALSE(relay.HasData(2));
  BitReader dr = Reader(down);
  uint16_t total = 0, talkers = 0;
  uint8_t bytes[64];
  ASSERT_TRUE(dr.ReadU16(FieldKey::Make(VoiceTotalKey), 16, &total));
  EXPECT_EQ(total, 50);
  // ReadBits counts in bits, so the 20 + 30 bytes are asked for as 400.
  ASSERT_TRUE(dr.ReadBits(FieldKey::Make(VoiceBytesKey), bytes, 8 * total));
  ASSERT_TRUE(dr.ReadU16(FieldKey::Make(VoiceTalkerCountKey), 16, &talkers));
  // The count is of talker entries, one per packet, not of different talkers: talker 1 is entered
  // twice.
  EXPECT_EQ(talkers, 2);

  // An unknown connection: its block is read and dropped; HasData answers
  // true and Write writes nothing and answers true.
  BitReader r2 = Reader(block);
  // A block from an unknown connection is not a failure, so Read still answers false.
  EXPECT_FALSE(relay.Read(9, &r2));
  EXPECT_EQ(relay.RelayedPackets(), 4);
  EXPECT_TRUE(relay.HasData(9));
  std::vector<uint8_t> none(64);
  BitWriter nw = Writer(none);
  EXPECT_TRUE(relay.Write(9, &nw));
  EXPECT_EQ(nw.cursorBit, 0);
}

// Downstream blocks carry every queued packet once, in order, with its
// talker, whether the packets lie in one piece in the queue's ring or wrap
// past its end; untagged and tagged streams alike.
TEST(VoiceDownstreamBlockTest, PacketsWrappingTheRingComeOutInOrder) {
  for (uint8_t mode : {0, 1}) {
    auto queue = std::make_unique<VoiceListenerQueue>();
    // Both counters live outside the lambdas, so numbering and checking carry on from one block to
    // the next.
    uint32_t sent = 0;
    uint32_t received = 0;
    auto deliver = [&](int32_t n) {
      for (int32_t i = 0; i < n; ++i, ++sent) {
        std::vector<uint8_t> p = Packet(1000, sent);
        // The last byte carries the low 8 bits of the sequence, so a packet cut short or joined
        // wrongly at the ring's end is noticed even if its header is intact.
        p[999] = static_cast<uint8_t>(sent);
        // Talker ids run from 32 to 95 and then repeat, so packet 64 is from 32 again.
        // Neighbouring packets always differ in talker, which exposes an entry that slipped by
        // one.
        ASSERT_TRUE(queue->Deliver(p.data(), TalkerRef{1, 32u + (sent % 64u)}, 1));
      }
    };
    auto drainBlock = [&] {
      std::vector<uint8_t> down(40000);
      BitWriter w = Writer(down, mode);
      ASSERT_TRUE(WriteDownstreamVoiceBlock(&w, queue.get()));
      BitReader r = Reader(down, mode);
      uint16_t total = 0, count = 0;
      // This buffer relies on a block carrying at most VoicePacketMaxBytes of packet data; what
      // remains in the queue waits for a later block.
      std::vector<uint8_t> bytes(VoicePacketMaxBytes);
      ASSERT_TRUE(r.ReadU16(FieldKey::Make(VoiceTotalKey), 16, &total));
      ASSERT_TRUE(r.ReadBits(FieldKey::Make(VoiceBytesKey), bytes.data(), 8 * total));
      ASSERT_TRUE(r.ReadU16(FieldKey::Make(VoiceTalkerCountKey), 16, &count));
      ASSERT_EQ(total, 1000 * count);
      for (uint16_t i = 0; i < count; ++i, ++received) {
        EXPECT_EQ(VoicePacketHeader::Read(bytes.data() + 1000 * i).sequence, received);
        EXPECT_EQ(bytes[1000 * i + 999], static_cast<uint8_t>(received));
        PeerRef ref;
        // The talker refs follow all the packet bytes, in packet order, so the loop walks the byte
        // buffer and the stream side by side.
        ASSERT_TRUE(ReadPeerRef(&r, FieldKey::Make(VoiceTalkerRefKey), &ref));
        EXPECT_EQ(ref.value, 32u + (received % 64u));
      }
    };
    deliver(65);  // 65,000 of the ring's 65,536 bytes
    // This drain must free at least 15,464 bytes, because 65,000 + 16,000 exceeds the ring by that
    // much and the deliveries below would otherwise fail.
    drainBlock();
    // The first of these packets starts at byte 65,000 of the ring: 536 bytes fit before the end
    // and 464 continue at the start.
    deliver(16);  // past the end: the last blocks straddle it
    while (received < sent) drainBlock();
    EXPECT_TRUE(queue->Packets().IsEmpty());
    EXPECT_EQ(queue->TalkerCount(), 0);
  }
}

TEST_F(VoiceRelayTest, AFullListenerQueueAddsNoTalkerEntry) {
  relay.AddConnection(1);
  relay.AddConnection(2);
  relay.AddListener(1, 2);
  const std::vector<uint8_t> block = UpstreamBlock({Packet(16000, 1)});
  for (int i = 0; i < 5; ++i) {
    BitReader r = Reader(block);
    // A full listener queue loses the packet but does not fail the talker's block, so the fifth
    // Read also answers false.
    EXPECT_FALSE(relay.Read(1, &r));
  }
  // Records are sorted by id, so index 1 is connection 2, the listener.
  const VoiceListenerQueue* queue = relay.RecordAt(1).queue;
  EXPECT_EQ(relay.RelayedPackets(), 4);  // the fifth did not fit in 65,536 bytes
  // Four packets take 64,000 bytes and leave 1,536. An entry for the refused fifth would have no
  // packet to pair with and would put later packets under the wrong talker.
  EXPECT_EQ(queue->TalkerCount(), 4);
}

TEST_F(VoiceRelayTest, ATruncatedBlockIsAFailure) {
  relay.AddConnection(1);
  std::vector<uint8_t> block = UpstreamBlock({Packet(40, 1)});
  // The reader may use 100 bits, while the 40-byte packet alone needs 320, so the total can be
  // read but the bytes cannot.
  BitReader r = Reader(block, 1, 100);
  EXPECT_TRUE(relay.Read(1, &r));
}

TEST_F(VoiceRelayTest, LinksWithoutChatOrConnectionSendNothing) {
  FakeSessionTransport clientTransport;
  ConnectionManager client{&clientTransport};
  VoiceLink link;
  VoiceChat* chat = new VoiceChat(48000, 1);
  chat->Start();
  const std::vector<uint8_t> speech = Pcm(3, true);
  // The chat gets real speech first, so the refusals below come from the missing binding and not
  // from having nothing to send.
  ASSERT_TRUE(chat->PushPcm(speech.data(), static_cast<int32_t>(speech.size())));
  chat->Update(60);

  // Unbound: no upstream block; a downstream block is read and dropped.
  EXPECT_FALSE(link.HasData(1));
  std::vector<uint8_t> out(4096);
  BitWriter w = Writer(out);
  EXPECT_FALSE(link.Write(1, &w));
  EXPECT_EQ(w.cursorBit, 0);

  link.Bind(&client, nullptr);
  SmallList8 set;
  ASSERT_TRUE(link.AddTo(&set));
  client.SetDefaultHandlers(&set);
  client.SetSlotState(0, 3, 0);
  const ConnectionHandle server = client.HandleOfIndex(0);
  // The link learned this id through the handler set when the slot was established; the test did
  // not pass it in.
  EXPECT_EQ(link.ConnectionId(), server);
  EXPECT_FALSE(link.HasData(server));  // chat-less

  // Binding again with a chat keeps the connection id already learned, so the link can send
  // without a new connect. Bind also has to come before Release, while the creator's reference
  // still keeps the chat alive.
  link.Bind(&client, chat);
  VoiceChat::Release(chat);  // the link holds it now
  EXPECT_TRUE(link.HasData(server));
  // The link answers for the exact handle it was connected with and refuses another one.
  EXPECT_FALSE(link.HasData(server + 32));
  link.OnDisconnect();
  EXPECT_FALSE(link.HasData(server));
  EXPECT_FALSE(link.Write(server, &w));
}

TEST_F(VoiceRelayTest, TwoLinkedChatsHearEachOther) {
  VoiceChat* chats[2] = {new VoiceChat(48000, 1), new VoiceChat(48000, 1)};
  VoiceLink links[2];
  FakeSessionTransport clientTransport[2];
  ConnectionManager clients[2] = {ConnectionManager{&clientTransport[0]}, ConnectionManager{&clientTransport[1]}};
  ConnectionHandle onServer[2];
  for (int i = 0; i < 2; ++i) {
    chats[i]->Start();
    links[i].Bind(&clients[i], chats[i]);
    VoiceChat::Release(chats[i]);
    clients[i].SetSlotState(0, 3, 0);
    // These links are in no handler set, so the test reports the connection to them itself.
    links[i].OnConnect(clients[i].HandleOfIndex(0));
    onServer[i] = Connect(4 + i);
  }
  // Listening goes one way, so hearing each other takes two entries.
  relay.AddListener(onServer[0], onServer[1]);
  relay.AddListener(onServer[1], onServer[0]);
  for (uint32_t frame = 1; frame <= 30; ++frame) {
    for (int i = 0; i < 2; ++i) {
      // Starting at 960 * frame continues the tone where the last frame stopped, without a jump in
      // the wave. 960 samples are 20 ms at 48 kHz, matching the time step given to Update.
      const std::vector<uint8_t> speech = Pcm(1, true, 960 * frame);
      chats[i]->BeginTransmit();
      chats[i]->PushPcm(speech.data(), static_cast<int32_t>(speech.size()));
      chats[i]->Update(20 * frame);
      std::vector<uint8_t> up(8192);
      BitWriter w = Writer(up);
      const ConnectionHandle toServer = links[i].ConnectionId();
      if (links[i].HasData(toServer) && links[i].Write(toServer, &w)) {
        // The block goes straight from the link's buffer to the relay, without passing through
        // either transport.
        BitReader r = Reader(up);
        ASSERT_FALSE(relay.Read(onServer[i], &r));
      }
    }
    // Downstream runs in its own loop after both uploads, so client 0 can hear in this step what
    // client 1 has just sent.
    for (int i = 0; i < 2; ++i) {
      if (!relay.HasData(onServer[i])) continue;
      std::vector<uint8_t> down(8192);
      BitWriter w = Writer(down);
      ASSERT_TRUE(relay.Write(onServer[i], &w));
      BitReader r = Reader(down);
      ASSERT_FALSE(links[i].Read(links[i].ConnectionId(), &r));
    }
    // The second Update at the same time value comes after the downstream blocks have arrived, so
    // the chats can work on them within this step.
    for (VoiceChat* chat : chats) chat->Update(20 * frame);
  }
  EXPECT_GT(relay.RelayedPackets(), 20);
  for (int i = 0; i < 2; ++i) {
    // Streams are looked up by the talker's slot on the server, not on the client: chat 0 finds
    // the other voice at index 5, from Connect(4 + 1).
    VoiceReceiveStream* heard = chats[i]->StreamAt(static_cast<int32_t>(SlotIndexOf(onServer[1 - i])));
    ASSERT_NE(heard, nullptr) << i;
    EXPECT_GT(heard->FramesDecoded(), 10) << i;
  }
}

TEST_F(VoiceRelayTest, FindStreamByTalkerComparesClientFlagAndId) {
  const int32_t group = events.OpenVoiceGroup("find");
  VoiceReceiveStream a(TalkerRef{1, 3}, 48000, 1, group);
  VoiceReceiveStream b(TalkerRef{0, 3}, 48000, 1, group);
  VoiceReceiveStream* streams[] = {&a, &b};
  unsigned char raw[sizeof(TalkerRef)];
  std::memset(raw, 0xab, sizeof(raw));  // the bytes between the fields differ
  TalkerRef key;
  // The key takes on the 0xab filler before its fields are set. Comparing whole structs as raw
  // memory could then miss a match; comparing the two fields finds it.
  std::memcpy(&key, raw, sizeof(key));
  key.isClient = 0;
  key.id = 3;
  // Both streams have id 3, so the client flag alone picks b at index 1 here and a at index 0
  // below.
  EXPECT_EQ(FindStreamByTalker(streams, 2, key), 1);
  key.isClient = 1;
  EXPECT_EQ(FindStreamByTalker(streams, 2, key), 0);
  key.id = 4;
  EXPECT_EQ(FindStreamByTalker(streams, 2, key), -1);
}

}  // namespace
}  // namespace engine::voicetest

#include "audio/voice/voice_demo.h"
#include "tests/net/net_test_support.h"

namespace engine::voicetest {
namespace {

// The whole road of the voice over a session on loopback: both clients
// reach the relay through real connections, and each one's voice comes
// back to the other in the connections' packets and is played.
TEST_F(VoiceFixture, TwoClientsHearEachOtherThroughARelayOnLoopback) {
  nettest::ManualClock clock;
  VoiceRelayLoopback loopback;
  ASSERT_TRUE(loopback.Start());
  VoiceRelayReport report;
  // The step limit makes a session that never connects fail at the expectations instead of
  // hanging; a working one leaves early, once both sides have decoded more than 5 frames.
  for (int32_t step = 0; step < 4000; ++step) {
    loopback.Step();
    clock.Advance(20);
    report = loopback.Report();
    if (report.decoded[0] > 5 && report.decoded[1] > 5) break;
  }
  EXPECT_EQ(report.talkers, 2);
  EXPECT_EQ(report.listeners, 2);
  EXPECT_GT(report.relayed, 10);
  EXPECT_EQ(report.started, 2);
  EXPECT_GT(report.decoded[0], 5);
  EXPECT_GT(report.decoded[1], 5);
  loopback.Stop();
  // Report is asked again after Stop, since the copy taken in the loop still holds the old count
  // of 2.
  EXPECT_EQ(loopback.Report().talkers, 0) << "the relay's records leave with their connections";
}

}  // namespace
}  // namespace engine::voicetest
