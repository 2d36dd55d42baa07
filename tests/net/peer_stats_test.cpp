/*
 * Checks how peer figures travel from a host's stats handler to a client's. The host writes its
 * messages into a fake transport that records them, and a test hands the recorded bytes to the
 * client handler, which decodes them into one entry per slot. Messages built by hand cover what
 * the host would not send on demand, such as old sequences and a cut-off entry. A manual clock and
 * scoped settings decide when the host sends and when an entry counts as stale.
 */
#include "net/session/peer_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/session/connection_manager.h"
#include "net/session/session_settings.h"
#include "script/bitstream/message_header.h"
#include "tests/net/net_test_support.h"
#include "tests/net/session_test_support.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using nettest::ManualClock;
using nettest::SettingScope;
using testing_support::BitStreamBuffer;
using testing_support::FakeSessionTransport;

class PeerStatsTest : public ::testing::Test {
 protected:
  // The host becomes the default handler for its key before the two slots enter state 3, which
  // makes both peers its subscribers. The client's manager has no slot set up, so the client is
  // attached by hand.
  PeerStatsTest() {
    manager.Start();
    clientManager.Start();
    host.Init(&manager, true);
    client.Init(&clientManager, false);
    SmallList8 defaults;
    defaults.FindOrAdd(kPeerStatsKey, &host);
    manager.SetDefaultHandlers(&defaults);
    transport.flagBytes[1] = 1;  // the second peer reads hashed tags
    manager.SetSlotState(0, 3, 0);
    manager.SetSlotState(1, 3, 0);
    client.Attach(clientHandle);
  }
  // The managers stop while the handlers still exist, since members are destroyed after this body.
  // Clearing the error texts keeps a failed read in one test from showing up in the next.
  ~PeerStatsTest() override {
    manager.Stop();
    clientManager.Stop();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // Decodes a recorded copy in the tag mode it was written in; a reader in another mode would
  // expect different tags. Answers false if the kind is missing or not 0, before the client sees
  // the message.
  bool Feed(const FakeSessionTransport::Sent& sent) {
    BitReader reader;
    reader.Init(sent.tagMode);
    ConstBitBufferView view{sent.bytes.data(), static_cast<int32_t>(sent.bytes.size())};
    reader.AttachBuffer(&view, 0, static_cast<int32_t>(sent.bytes.size()) * 8);
    // Past the message kind, as the session's receiver hands it on.
    int32_t kind = -1;
    if (!reader.ReadInt32(kMessageKindKey, kMessageKindBits, &kind) || kind != 0) return false;
    return client.OnMessage(clientHandle, &reader, 0);
  }
  // A message of the sequence with one entry for slot 2 whose link figure
  // is `link`.
  bool FeedSequence(uint32_t sequence, int32_t link) {
    // Starts at the message id, without the kind that Feed has to read past. The order and widths
    // of the fields must match what the handler reads.
    BitStreamBuffer stream(0, 64);
    stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, client.FirstMessageId());
    stream.writer.WriteInt32B(kStatsSequenceKey, 32, sequence);
    stream.writer.WriteInt32B(kStatsSlotKey, 5, 2);
    stream.writer.WriteInt32(kStatsLinkKey, 9, link);
    stream.writer.WriteInt32B(kStatsWideKey, 25, 0);
    stream.writer.WriteInt32(kStatsHostKey, 8, 0);
    stream.writer.WriteInt32(kStatsRangeKey, 5, 0);
    BitReader reader = stream.Reader();
    return client.OnMessage(clientHandle, &reader, 0);
  }

  ManualClock clock;
  FakeSessionTransport transport;
  FakeSessionTransport clientTransport;
  // Declared after the transports and before the handlers: each manager holds a pointer to its
  // transport, and the handlers are destroyed first.
  ConnectionManager manager{&transport};
  ConnectionManager clientManager{&clientTransport};
  PeerStatsHandler host;
  PeerStatsHandler client;
  ConnectionHandle clientHandle = MakeConnectionHandle(1, 0);
};

TEST_F(PeerStatsTest, TheHostSendsOneCopyPerTagModeAtItsInterval) {
  EXPECT_EQ(host.SubscriberCount(), 2);
  host.Update();  // interval 0: every update
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(transport.sent[0].peer, 0);
  EXPECT_EQ(transport.sent[0].tagMode, 0);
  EXPECT_EQ(transport.sent[1].peer, 1);
  EXPECT_EQ(transport.sent[1].tagMode, 1);
  EXPECT_EQ(transport.sent[1].sendClass, kStatsSendClass);
  EXPECT_NE(transport.sent[0].bytes, transport.sent[1].bytes);  // tagged differently
  host.Update();
  EXPECT_EQ(transport.sent.size(), 4u);

  SettingScope interval(session_settings::StatsIntervalMs, 100);
  transport.sent.clear();
  // The interval counts from the last send: nothing goes out at 99 ms, two copies at 100, none at
  // 199 and two more at 200. An update that sends nothing does not restart the wait.
  clock.Advance(99);
  host.Update();
  EXPECT_TRUE(transport.sent.empty());
  clock.Advance(1);
  host.Update();
  ASSERT_EQ(transport.sent.size(), 2u);
  clock.Advance(99);
  host.Update();
  EXPECT_EQ(transport.sent.size(), 2u);
  clock.Advance(1);
  host.Update();
  EXPECT_EQ(transport.sent.size(), 4u);

  // A subscriber that leaves gets no more copies.
  manager.SetSlotState(1, 0, 0);
  EXPECT_EQ(host.SubscriberCount(), 1);
}

TEST_F(PeerStatsTest, FiguresArriveClampedToTheirFields) {
  // Each figure lies outside its field: 600.7 becomes 511 in 9 bits, -3 becomes 0, the 26-bit
  // count becomes 0x1ffffff in 25 bits, and 300 becomes 255 in 8 bits.
  transport.statusValue = 600.7f;
  transport.statusRatio = -3.0f;
  transport.statusEvents = 0x3ffffffu;
  transport.figure = 300.0f;
  manager.Update();  // the status records are copied
  transport.sent.clear();
  host.Update();
  ASSERT_EQ(transport.sent.size(), 2u);
  for (const FakeSessionTransport::Sent& sent : transport.sent) {
    SCOPED_TRACE(sent.tagMode);
    ASSERT_TRUE(Feed(sent));
    // Each copy describes both peers, not just the one it is sent to.
    for (uint32_t slot = 0; slot < 2; ++slot) {
      const PeerStatsEntry& entry = client.GetEntry(slot);
      EXPECT_EQ(entry.linkValue, 511.0f);
      EXPECT_EQ(entry.rangeValue, 0.0f);
      EXPECT_EQ(entry.hostValue, 255.0f);
      EXPECT_EQ(entry.wideValue, 0x1ffffffu);
      EXPECT_EQ(entry.valid, 1);
    }
  }
  EXPECT_TRUE(host.GetEntry(manager.HandleOfIndex(0)).valid);
}

TEST_F(PeerStatsTest, OlderSequencesAreIgnoredAcrossTheWrapToo) {
  struct Case {
    uint32_t first;
    uint32_t second;
    bool taken;
  };
  // Order is judged by the wrapped 32-bit difference. From 0xfffffff0 to 5 is 21 steps forward, so
  // 5 is newer; the reverse is 21 steps back and is ignored. An equal sequence is taken.
  const Case cases[] = {
      {100, 100, true}, {100, 50, false}, {100, 101, true}, {0xfffffff0u, 5, true}, {5, 0xfffffff0u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    client.Attach(clientHandle);  // a new subscription takes any first sequence
    ASSERT_TRUE(FeedSequence(c.first, 10));
    EXPECT_TRUE(FeedSequence(c.second, 20));  // ignored, not an error
    EXPECT_EQ(client.GetEntry(2).linkValue, c.taken ? 20.0f : 10.0f);
  }
}

TEST_F(PeerStatsTest, EntriesOlderThanTwiceTheIntervalAreStaleUnlessKept) {
  SettingScope interval(session_settings::StatsIntervalMs, 100);
  ASSERT_TRUE(FeedSequence(1, 10));
  // A reference to the client's own entry, so the checks below follow its age without fetching it
  // again.
  const PeerStatsEntry& entry = client.GetEntry(2);
  EXPECT_TRUE(PeerStatsHandler::IsEntryFresh(entry));
  // Exactly twice the interval, 200 ms, is still fresh; 201 is not.
  clock.Advance(200);
  EXPECT_TRUE(PeerStatsHandler::IsEntryFresh(entry));
  clock.Advance(1);
  EXPECT_FALSE(PeerStatsHandler::IsEntryFresh(entry));
  SettingScope keep(session_settings::KeepStatsForever, true);
  EXPECT_TRUE(PeerStatsHandler::IsEntryFresh(entry));
  // Keeping entries forever lifts the age limit only: an entry that was never filled is still not
  // fresh.
  EXPECT_FALSE(PeerStatsHandler::IsEntryFresh(PeerStatsEntry{}));
}

TEST_F(PeerStatsTest, UnreadableFiguresAnswerFalse) {
  BitStreamBuffer stream(0, 64);
  stream.writer.WriteInt32(kMessageIdKey, kMessageIdBits, client.FirstMessageId());
  stream.writer.WriteInt32B(kStatsSequenceKey, 32, 7);
  stream.writer.WriteInt32B(kStatsSlotKey, 5, 3);  // the entry stops after its slot
  stream.writer.WriteInt32B(kStatsSlotKey, 5, 0);
  BitReader reader = stream.Reader();
  EXPECT_FALSE(client.OnMessage(clientHandle, &reader, 0));
  // The slot number was read before the failure, yet the entry must not be marked valid.
  EXPECT_EQ(client.GetEntry(3).valid, 0);
}

}  // namespace
}  // namespace engine
