/*
 * Drives BitChannelHub objects through whole exchanges: opening a channel, sending its initial
 * state, streaming updates, acknowledging, repeating and closing. Most tests register a ByteSource
 * under the same name on both hubs of a ChannelLoop and let Pump run and deliver frame by frame.
 * What the hub asks for comes from the source's pending bytes, and what arrives is collected in
 * its received list. Other tests use a hub without a peer, or hand it messages built bit by bit
 * with RawMessage. A channel's stream starts after the opening exchange, so tests of the stream
 * pump a few frames first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/log_capture.h"
#include "world/timeline/bit_channel.h"
#include "world/timeline/channel_loop.h"

namespace engine {
namespace {

// Writes the queued bytes as its updates and an initial state of the given
// bytes; keeps every message it receives.
class ByteSource : public BitChannelSource {
 public:
  // Stays as it is when written, unlike pending, so a link that is opened again would get the same
  // initial state.
  std::vector<uint8_t> initial;
  // Emptied by the write, so each queued byte enters the stream once.
  std::vector<uint8_t> pending;
  // One element per Receive call; its size therefore counts messages, not chunks. receivedLocal
  // runs parallel to it.
  std::vector<std::vector<uint8_t>> received;
  std::vector<bool> receivedLocal;
  int opened = 0;
  bool echo = false;

  void WriteInitialState(BitWriter* writer) override {
    for (uint8_t b : initial) writer->WriteSmall(b, 8);
  }
  void WriteUpdates(BitWriter* writer) override {
    for (uint8_t b : pending) writer->WriteSmall(b, 8);
    pending.clear();
  }
  // Takes whole bytes while at least 8 bits are left; a shorter rest would be dropped. The sources
  // here write whole bytes, so nothing is lost.
  void Receive(BitReader* reader, bool local) override {
    std::vector<uint8_t> bytes;
    while (reader->BitsLeft() >= 8) bytes.push_back(reader->ReadSmall(8));
    received.push_back(std::move(bytes));
    receivedLocal.push_back(local);
  }
  void OnPeerOpened() override { ++opened; }
  bool WantsLocalEcho() override { return echo; }
};

// One frame is a run, a delivery and a step of 1.0 in time. The time is the caller's variable, so
// a later call goes on from where the last one stopped.
void Pump(ChannelLoop& loop, float& now, int frames) {
  for (int i = 0; i < frames; ++i) {
    loop.Run(now);
    loop.Deliver();
    now += 1.0f;
  }
}

TEST(TimelineChannel, SerialsWrapToOneAndNeverGiveZero) {
  BitChannelHub hub;
  int32_t last = 0;
  // The calls give 1 to 65535, the full range of 16 bits without 0. Zero has to stay free because
  // a link whose channel is gone has localSerial 0.
  for (int i = 0; i < 65535; ++i) last = hub.NextSerial();
  EXPECT_EQ(last, 65535);
  EXPECT_EQ(hub.NextSerial(), 1);
}

TEST(TimelineChannel, ChunkRoomLeavesSpaceForTheTags) {
  EXPECT_EQ(BitChannelHub::ChunkRoom(0), 7192);
  // The argument selects how fields are tagged. At 1 the tags take 72 bits, which leaves 7120.
  EXPECT_EQ(BitChannelHub::ChunkRoom(1), 7192 - 72);
  char text[16];
  // At 2 the tags depend on the length of a hash written as text. One tag costs 16 + 8 x length
  // bits, and eight of them make the 128 + 64 x length below.
  const int32_t length = FormatFieldHashText(text, 0xb2b09f5cu);
  const int32_t kindLength = FormatFieldHashText(text, 0x4a072a12u);
  EXPECT_EQ(BitChannelHub::ChunkRoom(2), 7192 - (128 + 64 * length) - (16 + 8 * kindLength));
}

TEST(TimelineChannel, RegisteringAnExistingNameKeepsTheFirstSource) {
  BitChannelHub hub;
  ByteSource a, b;
  EXPECT_TRUE(hub.RegisterChannel("moves", &a));
  // The second call still succeeds, but source a goes on serving the channel and b is not
  // attached.
  EXPECT_TRUE(hub.RegisterChannel("moves", &b));
  EXPECT_EQ(hub.Channels()[0].source.Get(), &a);
  EXPECT_FALSE(hub.RegisterChannel("", &a));
  EXPECT_EQ(hub.AddPeer(7), -1);  // keys below 32 mark free entries
}

TEST(TimelineChannel, TheHubNamesItsSessionAndSenderUntilTheSessionCloses) {
  BitChannelHub unbound;
  EXPECT_EQ(unbound.GetSession(), nullptr);
  EXPECT_EQ(unbound.GetSender(), nullptr);
  ChannelLoop loop;
  BitChannelHub& hub = loop.Local();
  EXPECT_NE(hub.GetSession(), nullptr);
  EXPECT_NE(hub.GetSender(), nullptr);
  hub.OnSessionClosed();
  EXPECT_EQ(hub.GetSession(), nullptr);
  EXPECT_EQ(hub.GetSender(), nullptr);
}

TEST(TimelineChannel, InitialStateThenStreamReachThePeerInOrder) {
  ChannelLoop loop;
  ByteSource local, remote;
  local.initial = {1, 2, 3};
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  // The frames give the opening exchange and the initial state time to pass before any update is
  // queued.
  Pump(loop, now, 4);
  ASSERT_GE(remote.received.size(), 1u);
  EXPECT_EQ(remote.received[0], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(local.opened, 1);

  // A stream longer than one chunk arrives as one message.
  local.pending.assign(2000, 0);
  // 2000 bytes are 16000 bits, against 7192 bits of room in a chunk. As 7 is odd, the pattern runs
  // through 256 different values before it repeats, so chunks joined in the wrong order would
  // show.
  for (size_t i = 0; i < local.pending.size(); ++i) local.pending[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> expected = local.pending;
  Pump(loop, now, 8);
  ASSERT_EQ(remote.received.size(), 2u);
  EXPECT_EQ(remote.received[1], expected);
}

TEST(TimelineChannel, EmptyInitialStateStartsTheStreamAtOnce) {
  ChannelLoop loop;
  ByteSource local, remote;
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  Pump(loop, now, 3);
  local.pending = {9, 8};
  Pump(loop, now, 3);
  // No empty message stands in for the missing initial state: the first thing received is the
  // update.
  ASSERT_EQ(remote.received.size(), 1u);
  EXPECT_EQ(remote.received[0], (std::vector<uint8_t>{9, 8}));
}

// Every sent message leaves three level-1 records under one sequence id
// (its kind, its channel, its payload bytes); a data message leaves them
// before and after its payload.
TEST(TimelineChannel, SentMessagesAreTracedWithKindChannelAndSize) {
  ChannelLoop loop;
  ByteSource local, remote;
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  // The opening exchange is over before the capture begins, so its messages do not mix with the
  // data traffic examined below.
  Pump(loop, now, 3);
  SetStandardErrorLogging(false);
  std::vector<LogEntry> entries;
  {
    LogCapture capture;
    local.pending.assign(100, 3);
    Pump(loop, now, 3);
    for (const LogEntry& e : capture.Entries())
      if (e.function == "BitChannelHub::TraceMessage") entries.push_back(e);
  }
  SetStandardErrorLogging(true);
  ASSERT_EQ(remote.received.size(), 1u);
  ASSERT_FALSE(entries.empty());
  // The loop below walks in steps of three, so an incomplete group would shift each later index.
  ASSERT_EQ(entries.size() % 3, 0u);
  std::vector<size_t> data;
  bool sawAck = false;
  for (size_t i = 0; i < entries.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(entries[i + k].level, 1u);
      ASSERT_EQ(entries[i + k].arguments.size(), 3u);
      EXPECT_EQ(entries[i + k].arguments[0], entries[i].arguments[0]) << "one sequence id per message";
    }
    EXPECT_EQ(entries[i + 1].arguments[1], "0") << "the channel's index";
    // Keeps the index of the group's first record; its payload count is then two records further
    // on.
    if (entries[i].arguments[2] == "data") data.push_back(i);
    sawAck = sawAck || entries[i].arguments[2] == "data acknowledgement";
  }
  EXPECT_TRUE(sawAck);
  ASSERT_EQ(data.size(), 2u) << "one chunk, traced before and after its payload";
  EXPECT_NE(entries[data[0]].arguments[0], entries[data[1]].arguments[0]);
  // The payload counts differ by just the 100 queued bytes, which leaves the tags out of the sum.
  EXPECT_EQ(std::stoi(entries[data[1] + 2].arguments[2]) - std::stoi(entries[data[0] + 2].arguments[2]), 100);
}

TEST(TimelineChannel, LostAcknowledgementRepeatsTheChunkWhichIsStoredOnce) {
  ChannelLoop loop;
  ByteSource local, remote;
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  Pump(loop, now, 3);
  local.pending.assign(1800, 5);  // two chunks
  loop.Run(now);
  // The first data message goes out; its acknowledgement is lost.
  const int64_t dataSent = loop.MessagesSent();
  // Messages are numbered from 0, so the number sent so far is also the index of the next one.
  loop.DropMessage(dataSent);  // the answer is the next message sent
  loop.Deliver();
  now += 1.0f;
  Pump(loop, now, 8);
  // The repeated chunk must be recognised: stored twice, it would make the message longer than
  // 1800 bytes.
  ASSERT_EQ(remote.received.size(), 1u);
  EXPECT_EQ(remote.received[0].size(), 1800u);
}

TEST(TimelineChannel, LocalEchoGivesBackTheBitsJustWritten) {
  BitChannelHub hub;
  ByteSource source;
  source.echo = true;
  hub.RegisterChannel("moves", &source);
  source.pending = {4, 5};
  // No peer is needed for the echo; the hub hands it over in the same run that writes the bits.
  hub.Run(0.0f);
  hub.Run(1.0f);  // nothing new: no echo
  ASSERT_EQ(source.received.size(), 1u);
  EXPECT_EQ(source.received[0], (std::vector<uint8_t>{4, 5}));
  EXPECT_TRUE(source.receivedLocal[0]);
}

// A channel's writer that failed takes its messages out of the shared writer
// text when the channel is given up, its session closes or its hub goes,
// whichever comes first.
TEST(TimelineChannel, AFailedChannelWriterReleasesTheWriterTextWithTheChannel) {
  // The message is static because the writer is given its address and the failure outlasts this
  // call.
  struct FailingSource : ByteSource {
    void WriteUpdates(BitWriter* writer) override {
      static BitStreamMessage overflow{"the updates do not fit", -1};
      writer->Fail(&overflow);
    }
  };
  enum class End { kUnregister, kSessionClosed, kHubGone };
  for (const End end : {End::kUnregister, End::kSessionClosed, End::kHubGone}) {
    const int kase = static_cast<int>(end);
    // The text is shared by the whole process, so it is emptied first to keep the length checks
    // free of earlier failures.
    ClearWriterErrorText();
    FailingSource source;
    {
      // The hub lives in an inner block while the source is declared outside it. The hub therefore
      // goes first, and its own clean-up can be checked after the block.
      BitChannelHub hub;
      hub.RegisterChannel("moves", &source);
      hub.Run(0.0f);
      // Without text at this point, the zero lengths checked later would prove nothing.
      ASSERT_GT(GetWriterErrorTextLength(), 0) << kase;
      if (end == End::kUnregister) {
        hub.UnregisterChannel(&source);
        EXPECT_EQ(GetWriterErrorTextLength(), 0) << "given up";
        ByteSource next;
        hub.RegisterChannel("moves", &next);
        next.pending = {1};
        hub.Run(1.0f);
        EXPECT_EQ(hub.Channels()[0].WrittenBits(), 8) << "the record reopened writes again";
        hub.UnregisterChannel(&next);
      } else if (end == End::kSessionClosed) {
        hub.OnSessionClosed();
        EXPECT_EQ(GetWriterErrorTextLength(), 0) << "session closed";
        EXPECT_TRUE(hub.Channels().empty());
      }
    }
    // For the case where the hub goes, this is the first check of the release; for the other two
    // it shows that the destructor leaves the length at zero.
    EXPECT_EQ(GetWriterErrorTextLength(), 0) << kase;
  }
}

TEST(TimelineChannel, DestroyedSourceIsReleasedAndPeersKeepKnownLinks) {
  ChannelLoop loop;
  auto local = std::make_unique<ByteSource>();
  ByteSource remote;
  loop.Local().RegisterChannel("moves", local.get());
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  Pump(loop, now, 3);
  // The source goes without unregistering; the hub notices at its next run and frees the record.
  local.reset();
  loop.Run(now);
  EXPECT_TRUE(loop.Local().Channels()[0].IsFree());
  const BitChannelLink& link = loop.Local().Peers()[0].links[0];
  EXPECT_EQ(link.channelIndex, -1);
  EXPECT_EQ(link.localSerial, 0);
  // The other side still has its channel open, so its serial is kept while the local half of the
  // link is cleared.
  EXPECT_NE(link.remoteSerial, 0);
}

TEST(TimelineChannel, BacklogBeyondTheLimitRestartsTheLink) {
  ChannelLoop loop;
  ByteSource local, remote;
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  Pump(loop, now, 3);
  // A restarted link takes a new serial, which is how the restart is recognised below.
  const int32_t serial = loop.Local().Peers()[0].links[0].localSerial;
  // 307201 bytes are 2457608 bits, 8 more than the limit of 2457600.
  local.pending.assign(2457600 / 8 + 1, 1);
  loop.Run(now);  // written now, not yet behind
  loop.Run(now);  // the backlog is seen
  EXPECT_NE(loop.Local().Peers()[0].links[0].localSerial, serial);
  EXPECT_EQ(loop.Local().Peers()[0].links[0].openAcked, 0);
}

TEST(TimelineChannel, CompactionMovesAcknowledgedBytesOut) {
  ChannelLoop loop;
  ByteSource local, remote;
  loop.Local().RegisterChannel("moves", &local);
  loop.Remote().RegisterChannel("moves", &remote);
  float now = 0.0f;
  Pump(loop, now, 3);
  // 64768 bits need at least ten chunks of 7192 bits, since nine hold 64728; the twenty frames
  // below leave time for their answers.
  local.pending.assign(64768 / 8, 3);
  Pump(loop, now, 20);
  ASSERT_EQ(remote.received.size(), 1u);
  local.pending = {42};
  loop.Run(now);
  // The acknowledged 64,768 bits left the front; the new byte follows them.
  EXPECT_EQ(loop.Local().Channels()[0].WrittenBits(), 8);
  EXPECT_EQ(loop.Local().Channels()[0].buffer[0], 42);
  // Positions count from the front of the buffer, so the acknowledged position moves back with the
  // bytes, from 64768 to 0.
  EXPECT_EQ(loop.Local().Peers()[0].links[0].streamAcked, 0);
}

// Builds a message of the hub's id block by hand.
struct RawMessage {
  // The writer works directly in this storage, so it must not be resized once the constructor has
  // attached it.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
  BitWriter writer;
  // The kind comes first, in 5 bits; the caller then adds the fields that this kind needs.
  RawMessage(int32_t kind) {
    writer.Init(0);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
    writer.WriteInt32(FieldKey::Make(0xb2b09f5cu), 5, kind);
  }
  bool SendTo(BitChannelHub& hub) {
    BitReader reader;
    reader.Init(0);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    // The reader ends at the writer's cursor. The unused zero bytes behind it are out of reach, so
    // a message without its fields really is cut short.
    reader.AttachBuffer(&view, 0, writer.cursorBit);
    const bool ok = hub.OnMessage(&reader, 0);
    reader.ReleaseErrorText();
    return ok;
  }
};

TEST(TimelineChannel, PeerInputIsBounded) {
  ChannelLoop loop;
  BitChannelHub& hub = loop.Remote();
  // Opens for names without a local channel stop at the link limit.
  for (uint32_t i = 0; i < 100; ++i) {
    // The names differ in each round, so each message asks for a link of its own. Those beyond the
    // limit are still accepted as messages but add no link.
    RawMessage open(0);
    open.writer.WriteNameHash(FieldKey::Make(0x21fcfa20u), 1000 + i);
    open.writer.WriteInt32(FieldKey::Make(0x7610b27eu), 32, 5);
    EXPECT_TRUE(open.SendTo(hub));
  }
  EXPECT_EQ(hub.Peers()[0].links.size(), static_cast<size_t>(kBitChannelMaxForeignLinks));

  // Chunks that would pass the receive buffer drop the message.
  ByteSource source;
  BitChannelHub& local = loop.Local();
  local.RegisterChannel("moves", &source);
  BitChannelLink& link = local.MutablePeers()[0].links[0];
  // The link is set up by hand as if a stream were nearly full: 4 bits remain, and the chunk below
  // carries 8. The serials in the message, 77 and the link's own, must match the link so that the
  // size is what stops it.
  link.remoteSerial = 77;
  link.receivedBits = kBitChannelBufferBits - 4;
  RawMessage data(2);
  data.writer.WriteU16(FieldKey::Make(0xb384f60au), 16, 77);
  data.writer.WriteU16(FieldKey::Make(0x9696899eu), 16, static_cast<uint16_t>(link.localSerial));
  data.writer.WriteU16(FieldKey::Make(0xf30ac1deu), 16, 8);
  data.writer.WriteBool(FieldKey::Make(0x9b8f4f35u), true);
  data.writer.WriteBool(FieldKey::Make(0x611b6654u), false);
  data.writer.WriteU16(FieldKey::Make(0xd48df59du), 8, 0xff);
  EXPECT_FALSE(data.SendTo(local));
  // The part received earlier is dropped too, so the stream does not go on from a gap.
  EXPECT_EQ(link.receivedBits, 0);
  EXPECT_TRUE(source.received.empty());

  // A message cut short and an id outside the table are refused.
  RawMessage unknown(3);
  // The kind is a known one, but none of its fields follow.
  EXPECT_FALSE(unknown.SendTo(local));
  RawMessage foreign(9);
  EXPECT_FALSE(foreign.SendTo(local));
}

}  // namespace
}  // namespace engine
