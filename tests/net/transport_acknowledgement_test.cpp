// When acknowledgements go out: a receiver with nothing of its own to send
// answers in its next update with one unsequenced packet that covers every
// packet it took (one update later when the sender filled its update, and
// when the sender's stream pauses while its timeout leaves room), so a
// sender's window frees without waiting for a keep-alive; and a sender whose
// acknowledged fragments wait behind a missing one sends nothing for them. The transport clock is driven by hand and never moves in the
// measured part, so no keep-alive and no retransmission timer can help.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/transport/transport.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;

class Sink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t* data, int32_t length, uint8_t) override {
    messages.emplace_back(data, data + length);
  }
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  std::vector<std::vector<uint8_t>> messages;
};

class AcknowledgementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(host_.Startup(&hostSink_));
    ASSERT_TRUE(client_.Startup(&clientSink_));
    host_.SetServing(true);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    ASSERT_EQ(host_.OpenSocket(any), 0);
    ASSERT_EQ(client_.OpenSocket(any), 0);
    NetEndpoint to;
    ASSERT_TRUE(host_.LocalAddress(0, &to));
    peer_ = client_.Connect(0, to);
    ASSERT_GE(peer_, 0);
    // The handshake's retries need time; loopback answers within a step.
    for (int i = 0; i < 200 && !(Connected() && Quiet()); ++i) {
      clock_.Advance(1);
      Step();
    }
    ASSERT_TRUE(Connected());
    // From here on the clock stands still: keep-alives are never due.
    for (int i = 0; i < 4; ++i) Step();
  }
  bool Connected() {
    return client_.PeerState(peer_) == kPeerConnected && HostPeer() && HostPeer()->ConnectionState() == kPeerConnected;
  }
  bool Quiet() { return Client().Sections().primary->SendWindow().Empty(); }
  PeerRecord& Client() { return *client_.Peer(peer_); }
  PeerRecord* HostPeer() {
    for (int32_t i = 0; i < 2; ++i)
      if (PeerRecord* p = host_.Peer(i)) return p;
    return nullptr;
  }
  void Step() {
    client_.Poll();
    client_.Update();
    host_.Poll();
    host_.Update();
  }
  void Send(int32_t size, uint8_t fill) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size), fill);
    MessageBytes m{bytes.data(), size};
    ASSERT_TRUE(client_.SendBuffer(peer_, SendClass::Primary, 0, &m));
  }

  ManualClock clock_;
  IntSetting limit_{net_settings::DatagramLimit, 1400};
  IntSetting peers_{net_settings::PeerCount, 2};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 8};
  IntSetting keepAlive_{net_settings::KeepAliveInterval, 100};
  IntSetting retry_{net_settings::ConnectRetryInterval, 20};
  IntSetting attempts_{net_settings::ConnectAttemptLimit, 100};
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 100000};
  IntSetting acceptTimeout_{net_settings::AcceptTimeout, 100000};
  IntSetting minRto_{net_settings::MinRetransmitTimeout, 100000};  // nothing is declared lost here
  IntSetting reorder_{net_settings::ReorderLossThreshold, 8};
  IntSetting retention_{net_settings::LostRetentionMargin, 100};
  bool up_ = (SetNetworkModuleUp(true), true);
  Sink hostSink_, clientSink_;
  Transport host_, client_;
  int32_t peer_ = -1;
};

TEST_F(AcknowledgementTest, LargeMessagesNeverWaitForAKeepAlive) {
  // Eight 64 KB messages are twice the send window of 2,048 fragments: the
  // later ones get room only from the host's acknowledgements.
  constexpr int32_t kSize = 65536;
  int32_t sent = 0;
  for (int step = 0; step < 1000 && hostSink_.messages.size() < 8; ++step) {
    if (sent < 8 && Client().Sections().primary->FreeSendBytes() >= kSize + 256)
      Send(kSize, static_cast<uint8_t>(sent++));
    Step();
  }
  ASSERT_EQ(hostSink_.messages.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_EQ(hostSink_.messages[i].size(), static_cast<size_t>(kSize));
    EXPECT_EQ(hostSink_.messages[i][kSize - 1], static_cast<uint8_t>(i));
  }
}

TEST_F(AcknowledgementTest, OneUnsequencedPacketAnswersEveryPacketOfAnUpdate) {
  PeerRecord& host = *HostPeer();
  Send(8000, 1);  // about 60 fragments: several packets in one update
  const int32_t clientBefore = Client().PacketsSent();
  client_.Update();
  const int32_t dataPackets = Client().PacketsSent() - clientBefore;
  ASSERT_GE(dataPackets, 5);

  const int32_t hostBefore = host.PacketsSent();
  const int32_t hostSequence = host.Sections().header.NewestSent();
  host_.Poll();
  host_.Update();
  ASSERT_EQ(hostSink_.messages.size(), 1u);
  EXPECT_EQ(host.PacketsSent(), hostBefore + 1);
  // Unsequenced: it takes no number and asks for no answer.
  EXPECT_EQ(host.Sections().header.NewestSent(), hostSequence);

  // That one packet answers all of them: the whole message leaves the window.
  client_.Poll();
  EXPECT_TRUE(Client().Sections().primary->SendWindow().Empty());
  EXPECT_EQ(Client().Sections().header.HighestAnswered(), Client().Sections().header.NewestSent());
  const int32_t clientAfter = Client().PacketsSent();
  client_.Update();
  EXPECT_EQ(Client().PacketsSent(), clientAfter);
  host_.Poll();
  host_.Update();
  EXPECT_EQ(host.PacketsSent(), hostBefore + 1);
}

TEST_F(AcknowledgementTest, APeerThatFillsItsUpdateIsAnsweredAfterItsNextOne) {
  PeerRecord& host = *HostPeer();
  Send(12000, 2);  // more fragments than the eight packets of one update hold
  const int32_t hostBefore = host.PacketsSent();
  client_.Update();
  ASSERT_EQ(Client().Sections().header.NewestSent() - Client().Sections().header.ResolvedCursor(), 8);
  host_.Poll();
  host_.Update();
  EXPECT_EQ(host.PacketsSent(), hostBefore);  // more is coming: the answer waits
  client_.Update();  // the rest of the message
  host_.Poll();
  host_.Update();
  ASSERT_EQ(hostSink_.messages.size(), 1u);
  EXPECT_EQ(host.PacketsSent(), hostBefore + 1);
  client_.Poll();
  EXPECT_TRUE(Client().Sections().primary->SendWindow().Empty());
  EXPECT_EQ(Client().Sections().header.HighestAnswered(), Client().Sections().header.NewestSent());
}

// A stream that fills update after update is answered when it pauses, as
// long as the answer still reaches the sender well inside its loss timeout
// (taken as the receiver's own: half of what it leaves past a round trip)
// and covers at most 64 packets; with no time to spare it is answered every
// other update, as a peer stepped once a frame always is.
TEST_F(AcknowledgementTest, AStreamIsAnsweredWhenItPausesWhileTheTimeoutLeavesRoom) {
  struct Case {
    int32_t rtoMs;      // the host's timeout (its round trip is 0)
    int32_t stepMs;     // the clock's advance before each host update
    int32_t messages;   // 64 KB messages sent at once: 52 packets each
    int32_t answersMin, answersMax;
  };
  const Case cases[] = {
      {1000, 0, 1, 1, 1},  // one answer, after the last update of the message
      {1000, 1, 1, 1, 1},
      {4, 2, 1, 3, 4},     // 2 ms to spare: never held twice
      {1000, 0, 2, 2, 2},  // 104 packets: once at 64, once at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rtoMs << " ms, " << c.stepMs << " ms a step, " << c.messages);
    PeerRecord& host = *HostPeer();
    for (int32_t m = 0; m < c.messages; ++m) Send(65536, static_cast<uint8_t>(m));
    const size_t delivered = hostSink_.messages.size();
    const int32_t before = host.PacketsSent();
    for (int i = 0; i < 40 && hostSink_.messages.size() < delivered + static_cast<size_t>(c.messages); ++i) {
      host.Estimates().rto = c.rtoMs;
      host.Estimates().srtt = 0.0f;
      client_.Update();
      clock_.Advance(c.stepMs);
      host_.Poll();
      host_.Update();
      client_.Poll();
    }
    ASSERT_EQ(hostSink_.messages.size(), delivered + static_cast<size_t>(c.messages));
    const int32_t answers = host.PacketsSent() - before;
    EXPECT_GE(answers, c.answersMin);
    EXPECT_LE(answers, c.answersMax);
    // Every packet was answered: the client's window is empty.
    EXPECT_TRUE(Client().Sections().primary->SendWindow().Empty());
    EXPECT_EQ(Client().Sections().header.HighestAnswered(), Client().Sections().header.NewestSent());
  }
}

// A packet keeps a fragment's room for the secondary channel only while
// that channel has fragments to send: alone, the primary channel puts ten
// fragments in each 1,400-byte packet, and beside a busy secondary channel
// both get into every packet.
TEST_F(AcknowledgementTest, AnIdleSecondaryChannelTakesNoFragmentsRoom) {
  ReliableChannel& primary = *Client().Sections().primary;
  ReliableChannel& secondary = *Client().Sections().secondary;
  Send(65536, 4);  // 513 fragments
  client_.Update();
  EXPECT_EQ(primary.PendingNotWritten(), 513 - 8 * 10);

  std::vector<uint8_t> bytes(8000, 5);
  MessageBytes m{bytes.data(), static_cast<int32_t>(bytes.size())};
  ASSERT_TRUE(client_.SendBuffer(peer_, SendClass::Secondary, 0, &m));
  const int32_t primaryBefore = primary.PendingNotWritten();
  client_.Update();
  // Eight packets, each with at least one fragment of either channel.
  EXPECT_LE(secondary.PendingNotWritten(), 63 - 8);
  EXPECT_LE(primary.PendingNotWritten(), primaryBefore - 8);
  EXPECT_GT(secondary.PendingNotWritten(), 0);
}

TEST_F(AcknowledgementTest, FragmentsAcknowledgedBehindAMissingOneSendNoEmptyPackets) {
  Send(3000, 3);  // three packets; the host does not read them here
  client_.Update();
  PacketHeaderRecord& header = Client().Sections().header;
  ReliableChannel& primary = *Client().Sections().primary;
  ASSERT_GE(header.NewestSent() - header.ResolvedCursor(), 3);
  // Only the last packet is answered: its fragments wait behind the others,
  // acknowledged but not released, and nothing is pending.
  primary.OnPacketAck(header.NewestSent(), true);
  ASSERT_TRUE(primary.HasUnsentFragments());
  bool urgent = false;
  ASSERT_FALSE(primary.WantsToSend(&urgent));
  const int32_t before = Client().PacketsSent();
  for (int i = 0; i < 3; ++i) client_.Update();
  EXPECT_EQ(Client().PacketsSent(), before);
}

}  // namespace
}  // namespace engine
