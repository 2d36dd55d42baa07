// What a sender on the same machine can do to a host: spoofed connect
// requests, floods of them, floods of bad datagrams. The live peer stays
// connected, the host keeps nothing per spoofed sender, and the log stays
// short.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's count of the bytes its allocator holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstring>
#include <random>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/datagram_link.h"
#include "net/transport/transport.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;

// The heap in use, from the allocator in use (the sanitizers bring their own).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string Lines(const LogCapture& log) {
  std::string all;
  for (const LogEntry& e : log.Entries())
    if (e.level >= 3) all += e.text + "\n";
  return all.substr(0, 6000);
}

class NullSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
};

// A host and a connected client on loopback, stepped on a hand-driven clock.
class HostileSendersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Advance(1);
    ASSERT_TRUE(host_.Startup(&hostSink_));
    ASSERT_TRUE(client_.Startup(&clientSink_));
    host_.SetServing(true);
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    ASSERT_EQ(host_.OpenSocket(any), 0);
    ASSERT_EQ(client_.OpenSocket(any), 0);
    ASSERT_TRUE(host_.LocalAddress(0, &hostAddress_));
    ASSERT_TRUE(client_.LocalAddress(0, &clientAddress_));
    const int32_t peer = client_.Connect(0, hostAddress_);
    ASSERT_GE(peer, 0);
    for (int32_t step = 0; step < 400 && !Connected(); ++step) Step(true);
    ASSERT_TRUE(Connected());
  }
  void TearDown() override {
    client_.Shutdown();
    host_.Shutdown();
  }
  bool Connected() {
    return client_.PeerState(0) == kPeerConnected && host_.PeerState(0) == kPeerConnected;
  }
  void Step(bool clientToo, int32_t advanceMs = 10) {
    if (clientToo) {
      client_.Poll();
      client_.Update();
    }
    host_.Poll();
    host_.Update();
    clock_.Advance(advanceMs);
  }
  // A connect request as a sender at `from` would put it in one packet,
  // with the echo of the cookie a challenge to `from` carried.
  void Request(const NetEndpoint& from, uint32_t requesterId, const PeerIdentity& identity, bool echo,
               uint32_t forged = 0) {
    FrozenTransportStep frozen;
    host_.OnConnectionlessPacket(0, from);
    if (echo) {
      ReservedControlMessage e{forged ? forged : host_.CookieFor(from), 0};
      host_.OnConnectionlessMessage(0, from, kReservedControlType,
                                    ControlMessage{reinterpret_cast<const uint8_t*>(&e), sizeof e, 0, 0});
    }
    ConnectRequest r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.requesterId = requesterId;
    r.identity = identity;
    host_.OnConnectionlessMessage(0, from, kConnectRequestType,
                                  ControlMessage{reinterpret_cast<const uint8_t*>(&r), sizeof r, 0, 0});
  }
  PeerIdentity ClientIdentity() { return client_.Sockets().Book().OwnIdentity(); }

  ManualClock clock_;
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  IntSetting peers_{net_settings::PeerCount, 4};
  IntSetting perUpdate_{net_settings::PacketsPerUpdate, 4};
  IntSetting keepAlive_{net_settings::KeepAliveInterval, 20};
  IntSetting retry_{net_settings::ConnectRetryInterval, 40};
  IntSetting attempts_{net_settings::ConnectAttemptLimit, 1000};
  IntSetting connectTimeout_{net_settings::ConnectTimeout, 60000};
  IntSetting acceptTimeout_{net_settings::AcceptTimeout, 60000};
  IntSetting minRto_{net_settings::MinRetransmitTimeout, 100};
  IntSetting noDelivery_{net_settings::ServiceSettingD, 2000};
  NullSink hostSink_, clientSink_;
  Transport host_, client_;
  NetEndpoint hostAddress_, clientAddress_;
};

// The datagram a sender at `from` would send: a connectionless packet of
// the echo (when given) and a connect request, sealed with `key`.
class PacketTap : public ConnectionlessSender {
 public:
  void SendTracedBitStream(int32_t, BitWriter* writer, const int32_t*, int32_t, const NetEndpoint&) override {
    payload.assign(writer->buffer, writer->buffer + writer->BytesWritten());
    tagMode = static_cast<uint8_t>(writer->modeByte & 3);
  }
  std::vector<uint8_t> payload;
  uint8_t tagMode = 0;
};

// The link body (40 bytes of room for the security header first when
// `key` is given, then sealed with it).
std::vector<uint8_t> RequestBody(const CipherKeyBlock* key, const NetEndpoint& to, const uint32_t* echo,
                                 uint32_t requesterId, const PeerIdentity& identity) {
  MessageTypeTable types;
  types.DefineTransportTypes();
  PacketTap tap;
  ConnectionlessLayer layer;
  layer.Init(&tap, &types);
  layer.SetSocket(0);
  if (echo) {
    ReservedControlMessage e{*echo, 0};
    MessageBytes m{reinterpret_cast<const uint8_t*>(&e), sizeof e};
    layer.QueueMessage(1, to, kReservedControlType, &m);
  }
  ConnectRequest r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  r.requesterId = requesterId;
  r.identity = identity;
  MessageBytes m{reinterpret_cast<const uint8_t*>(&r), sizeof r};
  layer.QueueMessage(2, to, kConnectRequestType, &m);
  layer.Flush();
  const size_t room = key ? kSecurityHeaderBytes : 0;
  std::vector<uint8_t> body(room + kLinkHeaderBytes + tap.payload.size());
  body[room] = kLinkPacketVersion;
  body[room + 1] = static_cast<uint8_t>(tap.tagMode | (kConnectionlessPacket << 3));
  std::memcpy(body.data() + room + kLinkHeaderBytes, tap.payload.data(), tap.payload.size());
  if (key) {
    PacketCipher cipher(*key);
    EXPECT_TRUE(cipher.Seal(body.data(), static_cast<int32_t>(body.size())));
  }
  return body;
}
std::vector<uint8_t> SealedRequest(const CipherKeyBlock& key, const NetEndpoint& to, const uint32_t* echo,
                                   uint32_t requesterId, const PeerIdentity& identity) {
  return RequestBody(&key, to, echo, requesterId, identity);
}

// Sends datagrams from any source address of 127.0.0.0/8 (the system picks
// the source a message asks for among its own addresses, and all of
// 127.0.0.0/8 is): a spoofer on the same machine.
class SpoofingSocket {
 public:
  SpoofingSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0) bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  ~SpoofingSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Send(const uint8_t* data, size_t size, uint32_t sourceIpv4, const NetEndpoint& to) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = htonl(to.ipv4);
    dest.sin_port = htons(to.firstPort);
    iovec part{const_cast<uint8_t*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr m{};
    m.msg_name = &dest;
    m.msg_namelen = sizeof dest;
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(sourceIpv4);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return sendmsg(fd_, &m, 0) == static_cast<ssize_t>(size);
  }
  bool Open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};



TEST_F(HostileSendersTest, ASpoofedConnectNeverTakesTheLivePeer) {
  const NetEndpoint spoofed = NetEndpoint::FromText("udp://127.0.0.9:40100");
  struct Case {
    const char* what;
    NetEndpoint from;
    uint32_t requesterId;
    bool newIdentity, echo;
  };
  // The peer's identity from elsewhere (a move, with or without the proof
  // of receiving there), a restart claimed from its own endpoint, a new
  // participant claimed at its endpoint.
  const Case cases[] = {{"move without echo", spoofed, 7, false, false},
                        {"move with echo", spoofed, 7, false, true},
                        {"restart at its endpoint", clientAddress_, 99, false, true},
                        {"newcomer at its endpoint", clientAddress_, 1, true, true}};
  for (const Case& c : cases) {
    PeerIdentity identity = ClientIdentity();
    if (c.newIdentity) identity.bytes[0] ^= 0xff;
    Request(c.from, c.requesterId, identity, c.echo);
    EXPECT_EQ(host_.PeerState(0), kPeerConnected) << c.what;
    EXPECT_EQ(host_.GetPeerEndpoint(0), clientAddress_) << c.what;
    for (int32_t step = 0; step < 20; ++step) Step(true);
    EXPECT_TRUE(Connected()) << c.what;
  }
  // Once the old endpoint has been silent for the no-delivery time, the
  // participant may come back from the new one. The stall check is off
  // here, so the record is still live when the move comes: the silence
  // alone lets it through (10 s while the no-delivery time is 0).
  IntSetting noStallCheck(net_settings::ServiceSettingD, 0);
  for (int32_t step = 0; step < 900; ++step) Step(false);
  Request(spoofed, 7, ClientIdentity(), true);
  EXPECT_EQ(host_.GetPeerEndpoint(0), clientAddress_) << "9 s of silence are not enough";
  for (int32_t step = 0; step < 110; ++step) Step(false);
  ASSERT_GT(host_.PeerState(0), kPeerDisconnected);
  Request(spoofed, 7, ClientIdentity(), true);
  EXPECT_EQ(host_.GetPeerEndpoint(0), spoofed);
}

TEST_F(HostileSendersTest, AMillionSpoofedRequestsLeaveNothingBehind) {
  SpoofingSocket spoofer;
  ASSERT_TRUE(spoofer.Open());
  LogCapture log;
  // A request as a spoofed sender would send it, framed: half of them with
  // an echo it had to guess, as it never sees its challenge.
  PeerIdentity identity;
  identity.set = 1;
  identity.bytes[0] = 0x5f;
  const uint32_t guess = 0x1234567u;
  std::vector<uint8_t> frames[2];
  for (int32_t k = 0; k < 2; ++k) {
    const std::vector<uint8_t> body = RequestBody(nullptr, hostAddress_, k ? &guess : nullptr, 3, identity);
    frames[k].resize(body.size() + 16);
    const int32_t n = host_.Sockets().Queue().EncodeFrame(body.data(), static_cast<int32_t>(body.size()),
                                                           frames[k].data(), static_cast<int32_t>(frames[k].size()));
    ASSERT_GT(n, 0);
    frames[k].resize(static_cast<size_t>(n));
  }
  auto flood = [&](int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) {
      const std::vector<uint8_t>& datagram = frames[i & 1];
      // Distinct sources over 127.0.0.0/8 (127.0.0.1 is the host's own).
      spoofer.Send(datagram.data(), datagram.size(), 0x7f000000u | static_cast<uint32_t>(i + 2), hostAddress_);
      // A frame every 200 datagrams: the host's socket holds them.
      if (i % 200 == 199) Step(true, 1);
    }
  };
  flood(0, 2000);  // the path warmed up
  for (int32_t step = 0; step < 50; ++step) Step(true);
  const size_t idleHeap = HeapInUse();
  const int64_t challengedBefore = host_.ChallengesSent();
  // The challenges are made and queued as always; the system's part of
  // sending a million of them to nobody is left out of the test's time.
  host_.SetConnectionlessSocket(-1);
  flood(2000, 1000000);
  host_.SetConnectionlessSocket(0);
  for (int32_t step = 0; step < 50; ++step) Step(true);
  // Nearly all arrived (the host's socket may drop a few) and each got its
  // one answer.
  EXPECT_GT(host_.ChallengesSent() - challengedBefore, 990000);
  const size_t floodHeap = HeapInUse();
  EXPECT_LT(floodHeap, idleHeap + idleHeap / 10) << idleHeap << " before, " << floodHeap << " after";
  EXPECT_EQ(host_.Sockets().Book().Count(), 1) << "the client alone";
  for (int32_t i = 1; i < host_.PeerCount(); ++i) EXPECT_EQ(host_.PeerState(i), kPeerClosed) << i;
  EXPECT_TRUE(Connected());
  size_t lines = 0;
  for (const LogEntry& e : log.Entries()) lines += e.level >= 3;
  EXPECT_LE(lines, 60u) << Lines(log);
}

TEST_F(HostileSendersTest, BadDatagramsGiveAFewLinesAndSummaries) {
  LogCapture log;
  std::unique_ptr<DatagramLink> sender(DatagramLink::Create(EndpointKind::Ipv4));
  ASSERT_TRUE(sender->Bind(NetEndpoint::FromText("udp://127.0.0.1:0")));
  std::mt19937 rng(175);
  uint8_t datagram[600];
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % sizeof datagram);
    for (int32_t k = 0; k < n; ++k) datagram[k] = static_cast<uint8_t>(rng());
    // Two in three pass the frame header and reach the link and the layers.
    if (i % 3 != 0 && n > 4) {
      datagram[0] = 0x52;
      datagram[1] = 0x1f;
      datagram[2] = kLinkPacketVersion;
      datagram[3] = static_cast<uint8_t>((datagram[3] & 3) | ((i % 2) << 3));
    }
    sender->SendTo(datagram, n, hostAddress_);
    // About a second of the flood: 64 datagrams a millisecond.
    if (i % 64 == 63) Step(true, 1);
  }
  for (int32_t step = 0; step < 200; ++step) Step(true);
  size_t lines = 0, summaries = 0;
  for (const LogEntry& e : log.Entries()) {
    if (e.level < 3) continue;
    ++lines;
    summaries += e.text.find(" more like ") != std::string::npos;
  }
  EXPECT_LE(lines, 60u) << Lines(log);
  EXPECT_GT(summaries, 0u) << "what was held back is counted";
  EXPECT_TRUE(Connected());
}

// Datagrams longer than the host's 1,200-byte buffer, as framed datagrams
// of the largest size a link sends without fragments: each one is read,
// counted and dropped, and what comes behind it is still read in the same
// poll, so the peers keep their connections however long the flood runs.
TEST_F(HostileSendersTest, LongDatagramsAreReadPastAndCounted) {
  std::unique_ptr<DatagramLink> sender(DatagramLink::Create(EndpointKind::Ipv4));
  ASSERT_TRUE(sender->Bind(NetEndpoint::FromText("udp://127.0.0.1:0")));
  std::vector<uint8_t> longOne(1472, 0xa5);
  longOne[0] = 0x52;
  longOne[1] = 0x1f;
  std::vector<uint8_t> notAFrame(1472, 0x33);
  const int64_t before = host_.Link().DroppedDatagrams();
  // 100 a second for 20 s against frames of 33 ms (a paced host's): three
  // or four in every frame; every tenth one is not even a frame.
  int32_t sent = 0;
  for (int32_t step = 0; step < 600; ++step) {
    for (int32_t k = 0; k < (step % 3 == 0 ? 4 : 3); ++k) {
      const std::vector<uint8_t>& d = (sent % 10 == 9) ? notAFrame : longOne;
      sent += sender->SendTo(d.data(), static_cast<int32_t>(d.size()), hostAddress_) > 0;
    }
    Step(true, 33);
    ASSERT_TRUE(Connected()) << "after " << step * 33 << " ms of the flood";
  }
  // Those that were frames reached the link and were dropped there; the
  // others went at the receive queue (logged there).
  const int64_t dropped = host_.Link().DroppedDatagrams() - before;
  EXPECT_GE(dropped, sent * 8 / 10 - 50) << sent << " sent";
  EXPECT_LE(dropped, sent);
}

// A poll reads until the sockets are empty or its budget ends; the budget
// is reported and the rest is read by the next polls.
TEST_F(HostileSendersTest, APollStopsAtItsBudgetAndSaysSo) {
  LogCapture log;
  std::unique_ptr<DatagramLink> sender(DatagramLink::Create(EndpointKind::Ipv4));
  ASSERT_TRUE(sender->Bind(NetEndpoint::FromText("udp://127.0.0.1:0")));
  // Frames whose link packet is refused (version 0): each one costs a read.
  const uint8_t bad[8] = {0x52, 0x1f, 0, 0, 1, 2, 3, 4};
  for (int32_t batch = 0; batch < 8; ++batch) {
    for (int32_t i = 0; i < 200; ++i) sender->SendTo(bad, sizeof bad, hostAddress_);
    host_.Sockets().Queue().Pump(false);
  }
  const int32_t waiting = host_.Sockets().Queue().QueuedCount(0);
  ASSERT_GT(waiting, 1100);
  const int64_t stops = host_.Link().BudgetStops();
  {
    FrozenTransportStep frozen;
    EXPECT_EQ(host_.Link().Poll(1000), 1000);
  }
  EXPECT_EQ(host_.Link().BudgetStops(), stops + 1);
  EXPECT_TRUE(log.Contains("poll budget reached"));
  EXPECT_EQ(host_.Sockets().Queue().QueuedCount(0), waiting - 1000);
  for (int32_t step = 0; step < 20; ++step) Step(true);
  EXPECT_EQ(host_.Sockets().Queue().QueuedCount(0), 0);
  EXPECT_TRUE(Connected());
}

// The plain link body of one connectionless message.
template <class T>
std::vector<uint8_t> ControlBody(const NetEndpoint& to, int32_t type, const T& record) {
  MessageTypeTable types;
  types.DefineTransportTypes();
  PacketTap tap;
  ConnectionlessLayer layer;
  layer.Init(&tap, &types);
  layer.SetSocket(0);
  MessageBytes m{reinterpret_cast<const uint8_t*>(&record), sizeof record};
  layer.QueueMessage(1, to, type, &m);
  layer.Flush();
  std::vector<uint8_t> body(kLinkHeaderBytes + tap.payload.size());
  body[0] = kLinkPacketVersion;
  body[1] = static_cast<uint8_t>(tap.tagMode | (kConnectionlessPacket << 3));
  std::memcpy(body.data() + kLinkHeaderBytes, tap.payload.data(), tap.payload.size());
  return body;
}

// What a sender that forges the client's address and port (but does not
// see its traffic) can send: a disconnect notice with the right ids, and
// peer packets with any sequence number. None of it acts: the notice and
// the packets lack the nonce the host gave the connection, and the host's
// receive window stays where the client's packets expect it.
TEST_F(HostileSendersTest, ForgedNoticesAndPacketsFromThePeersAddressDoNothing) {
  PeerRecord& hostPeer = *host_.Peer(0);
  const PacketHeaderRecord& window = hostPeer.Sections().header;
  auto deliver = [&](const std::vector<uint8_t>& body) {
    FrozenTransportStep frozen;
    host_.Link().ReadAndDeliver(0, clientAddress_, GetTransportTimeMs(), body.data(), static_cast<int32_t>(body.size()));
  };
  std::mt19937 rng(192);
  for (int32_t round = 0; round < 20; ++round) {
    // Ids as the host's log or any earlier capture would give them; the
    // nonce guessed.
    const DisconnectNotice notice{static_cast<uint32_t>(hostPeer.PeerIndex()),
                                  static_cast<uint32_t>(hostPeer.RemoteIndex()), 6, 0,
                                  round == 0 ? 0u : static_cast<uint32_t>(rng())};
    deliver(ControlBody(hostAddress_, kDisconnectNoticeType, notice));
    ASSERT_EQ(host_.PeerState(0), kPeerConnected) << "round " << round;
    // Peer packets of random bytes: a random sequence number and anything
    // after it, under a guessed nonce.
    const int32_t newest = window.ReceiveWindow().Newest();
    const int64_t foreign = host_.Link().ForeignPeerPackets();
    for (int32_t k = 0; k < 50; ++k) {
      std::vector<uint8_t> body(kLinkHeaderBytes + kPeerNonceBytes + 1 + rng() % 60);
      for (uint8_t& b : body) b = static_cast<uint8_t>(rng());
      body[0] = kLinkPacketVersion;
      body[1] = static_cast<uint8_t>(rng() % 3);  // a peer packet in any tag mode
      deliver(body);
    }
    EXPECT_EQ(host_.Link().ForeignPeerPackets(), foreign + 50);
    EXPECT_EQ(window.ReceiveWindow().Newest(), newest) << "round " << round;
    for (int32_t step = 0; step < 5; ++step) Step(true);
  }
  for (int32_t step = 0; step < 300; ++step) Step(true);
  EXPECT_TRUE(Connected()) << "3 s on: the client's packets were never taken for stale";
}

// Handshakes that prove their address (they echo the cookie) but never
// finish, 40 a second from one machine on ever new ports: they take no
// record a player needs, and a player that joins meanwhile is admitted.
TEST_F(HostileSendersTest, AHandshakeFloodFromOneSourceLeavesRoomForAPlayer) {
  std::vector<std::unique_ptr<DatagramLink>> ports;
  uint32_t next = 0;
  auto handshake = [&] {
    // A socket of its own per handshake, so the host's answers reach one.
    ports.emplace_back(DatagramLink::Create(EndpointKind::Ipv4));
    ASSERT_TRUE(ports.back()->Bind(NetEndpoint::FromText("udp://127.0.0.66:0")));
    ports.back()->SetBlocking(false);
    NetEndpoint from;
    ASSERT_TRUE(ports.back()->GetLocalAddress(&from));
    PeerIdentity identity;
    identity.set = 1;
    ++next;
    std::memcpy(identity.bytes, &next, sizeof next);
    Request(from, next, identity, true);
    // Whatever the host sends it is read and dropped.
    uint8_t sink[2048];
    NetEndpoint at;
    for (auto& p : ports)
      while (p->ReceiveFrom(sink, sizeof sink, &at) > 0) {
      }
  };
  for (int32_t step = 0; step < 100; ++step) {  // the flood runs for a second first
    if (step % 5 != 4) handshake();
    if (step % 5 == 1) handshake();
    Step(true, 25);
  }
  NullSink joinerSink;
  Transport joiner;
  ASSERT_TRUE(joiner.Startup(&joinerSink));
  ASSERT_EQ(joiner.OpenSocket(NetEndpoint::FromText("udp://127.0.0.2:0")), 0);
  ASSERT_GE(joiner.Connect(0, hostAddress_), 0);
  int32_t admittedAfterMs = -1;
  for (int32_t step = 0; step < 200 && admittedAfterMs < 0; ++step) {
    handshake();
    joiner.Poll();
    joiner.Update();
    Step(true, 25);
    if (joiner.PeerState(0) == kPeerConnected) admittedAfterMs = step * 25;
  }
  EXPECT_GE(admittedAfterMs, 0) << "the joining player was never admitted";
  EXPECT_LT(admittedAfterMs, 5000);
  EXPECT_TRUE(Connected()) << "the player already in stays";
  int32_t halfOpen = 0;
  for (int32_t i = 0; i < host_.PeerCount(); ++i)
    halfOpen += host_.PeerState(i) == kPeerAccepted;
  EXPECT_LE(halfOpen, 2) << "half-open handshakes of one source";
  // Once the flood ends, what it left is freed after the handshake timeout
  // (3 s unless set); the players stay.
  for (int32_t step = 0; step < 130; ++step) {
    joiner.Poll();
    joiner.Update();
    Step(true, 25);
  }
  for (int32_t i = 0; i < host_.PeerCount(); ++i) EXPECT_NE(host_.PeerState(i), kPeerAccepted) << i;
  EXPECT_TRUE(Connected());
  EXPECT_EQ(joiner.PeerState(0), kPeerConnected);
  joiner.Shutdown();
}

class SecuredHostileSendersTest : public HostileSendersTest {
 protected:
  nettest::BoolSetting security_{net_settings::PacketSecurity, true};
  // Delivered as the link's poll would: opened, then read.
  bool Deliver(std::vector<uint8_t> body, const NetEndpoint& from) {
    FrozenTransportStep frozen;
    NetLink& link = host_.Link();
    if (!link.OpenIncoming(body.data(), static_cast<int32_t>(body.size()), from)) return false;
    link.ReadAndDeliver(0, from, 0, body.data() + kSecurityHeaderBytes,
                        static_cast<int32_t>(body.size()) - kSecurityHeaderBytes);
    return true;
  }
};

TEST_F(SecuredHostileSendersTest, AMoveIsTakenOnlyWithThePeersKey) {
  ASSERT_TRUE(host_.Link().IsSecured(0));
  ASSERT_NE(ProcessKeyBlock(), nullptr);
  const NetEndpoint moved = NetEndpoint::FromText("udp://127.0.0.9:40200");
  const uint32_t cookie = host_.CookieFor(moved);
  CipherKeyBlock foreign;
  foreign.encryptionKey[0] = 1;
  // A stranger's key does not open at all; the process's key without the
  // echo (a replayed request) gets a challenge, not the peer.
  EXPECT_FALSE(Deliver(SealedRequest(foreign, hostAddress_, &cookie, 7, ClientIdentity()), moved));
  EXPECT_TRUE(Deliver(SealedRequest(*ProcessKeyBlock(), hostAddress_, nullptr, 7, ClientIdentity()), moved));
  EXPECT_EQ(host_.GetPeerEndpoint(0), clientAddress_);
  for (int32_t step = 0; step < 20; ++step) Step(true);
  EXPECT_TRUE(Connected());
  // With the key and the echo the participant moves at once, however
  // lively its old endpoint is.
  EXPECT_TRUE(Deliver(SealedRequest(*ProcessKeyBlock(), hostAddress_, &cookie, 7, ClientIdentity()), moved));
  EXPECT_EQ(host_.GetPeerEndpoint(0), moved);
}

TEST(AddressBookTest, IsBoundedIndexedAndForgetsWhatHoldsNoPeer) {
  ManualClock clock;
  AddressBook book;
  auto endpoint = [](int32_t i) {
    NetEndpoint e = NetEndpoint::FromText("udp://127.0.0.1:2000");
    e.ipv4 += static_cast<uint32_t>(i);
    return e;
  };
  auto identity = [](int32_t i) {
    PeerIdentity id;
    std::memcpy(id.bytes, &i, sizeof i);
    id.set = 1;
    return id;
  };
  for (int32_t i = 0; i < AddressBook::kCapacity + 10; ++i) {
    book.SetIdentity(endpoint(i), identity(i));
    clock.Advance(1);
  }
  EXPECT_EQ(book.Count(), AddressBook::kCapacity);
  PeerIdentity found;
  EXPECT_FALSE(book.FindIdentity(endpoint(5), &found)) << "the oldest went";
  ASSERT_TRUE(book.FindIdentity(endpoint(500), &found));
  EXPECT_TRUE(found.Matches(identity(500)));
  NetEndpoint at;
  ASSERT_TRUE(book.FindEndpoint(identity(700), &at));
  EXPECT_EQ(at, endpoint(700));
  // A new identity replaces the old one in both indexes.
  book.SetIdentity(endpoint(700), identity(-1));
  EXPECT_FALSE(book.FindEndpoint(identity(700), &at));
  ASSERT_TRUE(book.FindEndpoint(identity(-1), &at));
  EXPECT_EQ(at, endpoint(700));
  // Expiry keeps the endpoints that hold a peer.
  clock.Advance(AddressBook::kExpiryMs);
  const NetEndpoint held = endpoint(900);
  book.Expire(GetTransportTimeMs(), [](void* h, const NetEndpoint& e) { return e == *static_cast<NetEndpoint*>(h); },
              const_cast<NetEndpoint*>(&held));
  EXPECT_EQ(book.Count(), 1);
  EXPECT_TRUE(book.FindEndpoint(identity(900), &at));
}

}  // namespace
}  // namespace engine
