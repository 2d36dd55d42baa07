// Sockets, links and endpoints over real UDP sockets on 127.0.0.1, datagram
// framing and the payload codecs, the receive queue and the network thread.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/log_capture.h"
#include "engine/time.h"
#include "net/transport/datagram_link.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/net_log.h"
#include "net/transport/net_socket.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/socket_system.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "net_test_support.h"
#include "support/test_files.h"

namespace engine {
namespace {

using nettest::IntSetting;

class NetworkUp : public ::testing::Test {
 protected:
  void SetUp() override { SetNetworkModuleUp(true); }
  void TearDown() override {
    SetNetworkModuleUp(false);
    SetNetLogThreshold(3);
  }
};

NetEndpoint Loopback(uint16_t first, uint16_t last) {
  NetEndpoint e;
  e.kind = EndpointKind::Ipv4;
  e.ipv4 = 0x7f000001u;
  e.SetPorts(first, last);
  return e;
}

// A link bound to a port the system chose.
std::unique_ptr<DatagramLink> BoundLink() {
  std::unique_ptr<DatagramLink> link(DatagramLink::Create(EndpointKind::Ipv4));
  EXPECT_TRUE(link->Bind(Loopback(0, 0)));
  EXPECT_TRUE(link->SetBlocking(false));
  return link;
}

uint16_t PortOf(PortLink& link) {
  NetEndpoint local;
  EXPECT_TRUE(link.GetLocalAddress(&local));
  return local.firstPort;
}

using SocketTest = NetworkUp;

TEST_F(SocketTest, ResultCodesAndWaits) {
  std::unique_ptr<DatagramLink> link = BoundLink();
  SetNetLogThreshold(1);
  {
    LogCapture log;
    uint8_t buffer[16];
    uint8_t address[128];
    uint32_t length = sizeof address;
    EXPECT_EQ(link->Socket().ReceiveFrom(buffer, sizeof buffer, address, &length), -2);
    for (const LogEntry& e : log.Entries()) EXPECT_LT(e.level, 3u) << e.text;  // traces only
  }
  // 70 sockets: 64 waited on, 70 reported.
  std::vector<std::unique_ptr<DatagramLink>> links;
  std::vector<NetSocket*> sockets;
  for (int i = 0; i < 70; ++i) {
    links.push_back(BoundLink());
    sockets.push_back(&links.back()->Socket());
  }
  {
    LogCapture log;
    EXPECT_EQ(WaitReadable(sockets.data(), 70, 0), 0);
    EXPECT_TRUE(log.Contains("waits on 70 sockets"));
  }
  {
    LogCapture log;
    EXPECT_EQ(WaitReadable(nullptr, 0, 0), 0);
    EXPECT_TRUE(log.Contains("wait without an open socket"));
  }
  NetSocket never(SocketKind::Datagram, EndpointKind::Ipv4);
  {
    LogCapture log;
    EXPECT_TRUE(never.Close());
    EXPECT_TRUE(never.Shutdown(0));
    EXPECT_EQ(never.Handle(), -1);
    EXPECT_EQ(log.Count(), 0u);
  }
  // Asking for the handle creates the socket; a closed one is made anew.
  const int32_t handle = never.GetHandle();
  EXPECT_GE(handle, 0);
  EXPECT_TRUE(never.IsOpen());
  EXPECT_EQ(never.GetHandle(), handle);
  EXPECT_TRUE(never.Close());
  EXPECT_FALSE(never.IsOpen());
  EXPECT_GE(never.GetHandle(), 0);
}

// Each option id names its system level and option in the trace; the IPv6
// one alone is not a socket-level option. A socket without a handle refuses
// options and is not created by the refusal.
TEST_F(SocketTest, OptionsTraceTheirLevelAndName) {
  SetNetLogThreshold(1);
  NetSocket unopened(SocketKind::Datagram, EndpointKind::Ipv6);
  const int32_t one = 1;
  {
    LogCapture log;
    EXPECT_FALSE(unopened.SetOption(2, &one, sizeof one));
    EXPECT_FALSE(unopened.IsOpen());
    EXPECT_TRUE(log.Contains("that is not open"));
  }
  ASSERT_GE(unopened.GetHandle(), 0);
  const int expected[][2] = {{SOL_SOCKET, SO_REUSEADDR}, {SOL_SOCKET, SO_LINGER},    {SOL_SOCKET, SO_BROADCAST},
                             {SOL_SOCKET, SO_SNDBUF},    {SOL_SOCKET, SO_RCVBUF},    {IPPROTO_IPV6, IPV6_V6ONLY}};
  for (int32_t id = 0; id < 6; ++id) {
    LogCapture log;
    unopened.SetOption(id, &one, sizeof one);  // linger takes no int: only the trace matters here
    const std::string line =
        "set option level " + std::to_string(expected[id][0]) + " name " + std::to_string(expected[id][1]);
    EXPECT_TRUE(log.Contains(line)) << id << ": " << line;
  }
}

// A send to a port nobody listens on comes back refused from the next
// call: -3, logged at level 3 with the error, not as a failure of this side.
TEST_F(SocketTest, ARefusedSendIsLoggedAsAConnectionError) {
  uint16_t port = 0;
  {
    std::unique_ptr<DatagramLink> gone = BoundLink();
    port = PortOf(*gone);
  }
  NetSocket s(SocketKind::Datagram, EndpointKind::Ipv4);
  ASSERT_TRUE(s.Connect(Loopback(port, port)));
  ResetNetLogLimits();
  LogCapture log;
  int32_t r = 1;
  for (int i = 0; i < 1000 && r == 1; ++i) {
    r = s.Send("x", 1);
    if (r == 1) std::this_thread::yield();
  }
  ASSERT_EQ(r, -3);
  const std::string line = "socket call failed: error " + std::to_string(ECONNREFUSED);
  bool found = false;
  for (const LogEntry& e : log.Entries()) {
    if (e.text.find(line) == std::string::npos) continue;
    found = true;
    EXPECT_EQ(e.level, 3u) << e.text;
  }
  EXPECT_TRUE(found) << line;
  EXPECT_EQ(LastSocketFailureCode(), ECONNREFUSED);
}

TEST_F(SocketTest, LinksBindTheFirstFreePortOfARange) {
  std::unique_ptr<DatagramLink> taken = BoundLink();
  const uint16_t p = PortOf(*taken);
  ASSERT_LT(p, 65534);
  std::unique_ptr<DatagramLink> link(DatagramLink::Create(EndpointKind::Ipv4));
  ASSERT_TRUE(link->Bind(Loopback(p, static_cast<uint16_t>(p + 2))));
  const uint16_t bound = PortOf(*link);
  EXPECT_NE(bound, p);
  EXPECT_TRUE(bound == p + 1 || bound == p + 2);
  SetNetLogThreshold(1);
  {
    LogCapture log;
    EXPECT_TRUE(link->SetBlocking(true));  // a new socket is blocking: no call
    EXPECT_EQ(log.Count(), 0u);
  }
  LogCapture log;
  std::unique_ptr<DatagramLink> backwards(DatagramLink::Create(EndpointKind::Ipv4));
  EXPECT_FALSE(backwards->Bind(Loopback(p + 2, p)));
  EXPECT_FALSE(backwards->IsOpen());
  EXPECT_FALSE(log.Contains("bind"));
  EXPECT_EQ(backwards->SendTo("x", 1, NetEndpoint{}), -3);
}

TEST_F(SocketTest, DatagramsTravelOverLoopback) {
  std::unique_ptr<DatagramLink> a = BoundLink(), b = BoundLink();
  const NetEndpoint toB = Loopback(PortOf(*b), PortOf(*b));
  EXPECT_EQ(a->SendTo("hello", 5, toB), 5);
  char buffer[64] = {};
  NetEndpoint from;
  int32_t n = 0;
  for (int i = 0; i < 1000 && (n = b->ReceiveFrom(buffer, sizeof buffer, &from)) == -2; ++i) std::this_thread::yield();
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(from, Loopback(PortOf(*a), PortOf(*a)));
  a->Close();
  EXPECT_EQ(a->Flags() & (kLinkReadable | kLinkReadinessKnown | kLinkBlocking), 0u);
  EXPECT_FALSE(a->IsReadable());
  EXPECT_EQ(a->ReceiveFrom(buffer, sizeof buffer, &from), -3);
}

// Bytes that tell a datagram of a batch from every other one.
std::vector<uint8_t> BatchBytes(int32_t index, int32_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (int32_t k = 0; k < size; ++k) bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(index * 31 + k);
  return bytes;
}

// Sends the batch (sizes[i] bytes to receivers[to[i]]) and checks every
// result is the whole datagram.
void SendBatchTo(PortLink& sender, const std::vector<int32_t>& sizes, const std::vector<int32_t>& to,
                 const std::vector<PortLink*>& receivers) {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<LinkDatagram> batch(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    bytes.push_back(BatchBytes(static_cast<int32_t>(i), sizes[i]));
    PortLink& r = *receivers[to.empty() ? 0 : static_cast<size_t>(to[i])];
    batch[i].data = bytes.back().data();
    batch[i].size = sizes[i];
    batch[i].endpoint = Loopback(PortOf(r), PortOf(r));
  }
  sender.SendBatch(batch.data(), static_cast<int32_t>(batch.size()));
  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(batch[i].result, sizes[i]) << "datagram " << i;
}

// Receives in batches of `take` until `expected` (indexes into sizes) came
// or nothing more arrives; checks each one's bytes, length and sender.
void ExpectBatchArrives(PortLink& receiver, PortLink& sender, const std::vector<int32_t>& sizes,
                        const std::vector<int32_t>& expected, int32_t take) {
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(take), std::vector<uint8_t>(2048));
  std::vector<LinkDatagram> batch(static_cast<size_t>(take));
  size_t next = 0;
  for (int spin = 0; spin < 100000 && next < expected.size(); ++spin) {
    for (int32_t k = 0; k < take; ++k) {
      batch[static_cast<size_t>(k)].data = buffers[static_cast<size_t>(k)].data();
      batch[static_cast<size_t>(k)].size = 2048;
    }
    const int32_t n = receiver.ReceiveBatch(batch.data(), take);
    if (n == -2) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_GE(n, 1);
    ASSERT_LE(static_cast<size_t>(n), expected.size() - next) << "more datagrams than were sent";
    for (int32_t k = 0; k < n; ++k, ++next) {
      const int32_t index = expected[next];
      const LinkDatagram& d = batch[static_cast<size_t>(k)];
      ASSERT_EQ(d.result, sizes[static_cast<size_t>(index)]) << "datagram " << index;
      EXPECT_EQ(std::vector<uint8_t>(d.data, d.data + d.result), BatchBytes(index, d.result)) << index;
      EXPECT_EQ(d.endpoint, Loopback(PortOf(sender), PortOf(sender)));
    }
  }
  EXPECT_EQ(next, expected.size());
  LinkDatagram extra;
  extra.data = buffers[0].data();
  extra.size = 2048;
  EXPECT_EQ(receiver.ReceiveBatch(&extra, 1), -2) << "a datagram more than was sent";
}

TEST_F(SocketTest, BatchesArriveWholeAndInOrderThroughJoiningLinks) {
  struct Case {
    const char* name;
    std::vector<int32_t> sizes;
    std::vector<int32_t> to;  // receiver of each (empty: all to the first)
  };
  const std::vector<Case> cases = {
      {"equal, the last shorter", {1000, 1000, 1000, 1000, 1000, 300}, {}},
      {"growing sizes", {100, 200, 300, 50}, {}},
      {"a shorter one ends a run", {500, 400, 500, 500, 1}, {}},
      {"more segments than one send takes", std::vector<int32_t>(70, 100), {}},
      {"more bytes than one send takes", std::vector<int32_t>(60, 1400), {}},
      {"two addresses in turn", {600, 600, 600, 600, 600, 600, 600}, {0, 0, 1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DatagramLink> sender = BoundLink(), first = BoundLink(), second = BoundLink();
    EXPECT_TRUE(first->EnableReceiveJoining());
    EXPECT_TRUE(second->EnableReceiveJoining());
    SendBatchTo(*sender, c.sizes, c.to, {first.get(), second.get()});
    EXPECT_FALSE(sender->OffloadRefused());
    for (int32_t r = 0; r < 2; ++r) {
      std::vector<int32_t> expected;
      for (size_t i = 0; i < c.sizes.size(); ++i)
        if ((c.to.empty() ? 0 : c.to[i]) == r) expected.push_back(static_cast<int32_t>(i));
      ExpectBatchArrives(r == 0 ? *first : *second, *sender, c.sizes, expected, 32);
    }
  }
}

TEST_F(SocketTest, AJoinedBufferIsCutBackIntoItsDatagrams) {
  std::unique_ptr<DatagramLink> sender = BoundLink(), receiver = BoundLink();
  ASSERT_TRUE(receiver->EnableReceiveJoining());
  std::vector<int32_t> sizes(8, 1200);
  sizes.push_back(700);
  SendBatchTo(*sender, sizes, {}, {receiver.get()});
  ASSERT_FALSE(sender->OffloadRefused());
  NetSocket* socket = &receiver->Socket();
  for (int i = 0; i < 1000 && WaitReadable(&socket, 1, 0) == 0; ++i) std::this_thread::yield();
  // Three of them; the other six came in the same buffer, so the socket has
  // nothing more while the link still holds them.
  std::vector<uint8_t> buffers(3 * 2048);
  LinkDatagram three[3];
  for (int k = 0; k < 3; ++k) three[k].data = buffers.data() + 2048 * k, three[k].size = 2048;
  ASSERT_EQ(receiver->ReceiveBatch(three, 3), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::vector<uint8_t>(three[k].data, three[k].data + 1200), BatchBytes(k, 1200));
  EXPECT_EQ(WaitReadable(&socket, 1, 0), 0);
  EXPECT_TRUE(receiver->HasHeldDatagrams());
  EXPECT_TRUE(receiver->IsReadable());
  // One at a time, as a single receive.
  NetEndpoint from;
  ASSERT_EQ(receiver->ReceiveFrom(buffers.data(), 2048, &from), 1200);
  EXPECT_EQ(std::vector<uint8_t>(buffers.begin(), buffers.begin() + 1200), BatchBytes(3, 1200));
  EXPECT_EQ(from, Loopback(PortOf(*sender), PortOf(*sender)));
  // A buffer shorter than the datagram takes its start and tells its full
  // length, as a plain receive does.
  std::fill(buffers.begin(), buffers.end(), 0);
  LinkDatagram shortOne;
  shortOne.data = buffers.data();
  shortOne.size = 100;
  ASSERT_EQ(receiver->ReceiveBatch(&shortOne, 1), 1);
  EXPECT_EQ(shortOne.result, 1200);
  EXPECT_EQ(std::vector<uint8_t>(buffers.begin(), buffers.begin() + 100), BatchBytes(4, 100));
  EXPECT_EQ(buffers[100], 0);
  // The rest, the shorter last one with them.
  const std::vector<int32_t> rest = {5, 6, 7, 8};
  ExpectBatchArrives(*receiver, *sender, sizes, rest, 32);
  EXPECT_FALSE(receiver->HasHeldDatagrams());
}

TEST_F(SocketTest, ARefusedOffloadSendsEverythingThePlainWay) {
  std::unique_ptr<DatagramLink> sender = BoundLink(), receiver = BoundLink();
  // Without checksums the system refuses to cut datagrams.
  const int off = 1;
  ASSERT_EQ(setsockopt(sender->Socket().Handle(), SOL_SOCKET, SO_NO_CHECK, &off, sizeof off), 0);
  std::vector<int32_t> sizes = {40, 900, 900, 900, 900, 500, 20};
  std::vector<int32_t> all(sizes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "refused" : "remembered");
    SendBatchTo(*sender, sizes, {}, {receiver.get()});
    EXPECT_TRUE(sender->OffloadRefused());
    ExpectBatchArrives(*receiver, *sender, sizes, all, 4);
  }
  // A new socket tries again.
  ASSERT_TRUE(sender->Bind(Loopback(0, 0)));
  EXPECT_FALSE(sender->OffloadRefused());
}

using EndpointTest = NetworkUp;

TEST_F(EndpointTest, TextsBecomeEndpoints) {
  NetEndpoint e = NetEndpoint::FromText("udp://127.0.0.1:5000");
  ASSERT_EQ(e.kind, EndpointKind::Ipv4);
  EXPECT_EQ(e.firstPort, 5000);
  EXPECT_EQ(e.lastPort, 5000);
  EXPECT_EQ(std::string(e.Format().CStr()), "127.0.0.1:5000");
  EXPECT_EQ(std::string(e.Describe().CStr()), "udp://127.0.0.1:5000");
  NetEndpoint range = NetEndpoint::FromText("udp://localhost:5000-5010");
  EXPECT_EQ(range.lastPort, 5010);
  EXPECT_NE(range, e);  // same address and first port, other last port

  uint8_t record[64];
  EXPECT_EQ(e.ToSockaddr(record, 15), -1);
  EXPECT_EQ(e.ToSockaddr(record, 16), 16);

  NetEndpoint six = NetEndpoint::FromText("udp6://::1:7000");
  ASSERT_EQ(six.kind, EndpointKind::Ipv6);
  EXPECT_EQ(six.words[7], 1);
  EXPECT_EQ(six.firstPort, 7000);

  NetEndpoint n = NetEndpoint::FromText("slot://42");
  EXPECT_EQ(n.numberedKind, 2);
  EXPECT_EQ(n.number, 42);
  EXPECT_EQ(n.channel, 48800);
  EXPECT_EQ(NetEndpoint::FromText("slot://*@direct").number, -1);

  const char* refused[] = {"slot://42@nobody", "udp://127.0.0.1:1-2-3", "udp://127.0.0.1:99999", "none://1.2.3.4:5",
                           "127.0.0.1:5000", "udp://127.0.0.1", "slot://1@direct@x"};
  for (const char* text : refused) {
    LogCapture log;
    NetEndpoint bad;
    EXPECT_FALSE(bad.ParseAddress(text)) << text;
    EXPECT_TRUE(log.Contains("does not parse")) << text;
  }
  EXPECT_TRUE(NetEndpoint::FromText("127.0.0.1:5000").Empty());

  {
    // With the network down numeric addresses still parse; a name lookup is
    // refused, and the log says why rather than only that the address does
    // not parse.
    SetNetworkModuleUp(false);
    LogCapture log;
    EXPECT_EQ(NetEndpoint::FromText("udp://127.0.0.1:5000"), e);
    EXPECT_EQ(NetEndpoint::FromText("udp6://::1:7000"), six);
    EXPECT_EQ(NetEndpoint::FromText("udp6://2001:db8::7:7000").words[7], 7);
    EXPECT_EQ(NetEndpoint::FromText("udpx://127.0.0.1:5000:7").extra, 7);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_TRUE(NetEndpoint::FromText("udp://localhost:5000").Empty());
    EXPECT_TRUE(log.Contains("the network is not started"));
    SetNetworkModuleUp(true);
  }
  {
    // Digits and dots that make no IPv4 address are never looked up as a name.
    LogCapture log;
    EXPECT_TRUE(NetEndpoint::FromText("udp://999.1.1.1:1").Empty());
    EXPECT_TRUE(NetEndpoint::FromText("udp://127.0.0.1 x:1").Empty());
    EXPECT_FALSE(log.Contains("name lookup"));
    EXPECT_TRUE(log.Contains("'udp://999.1.1.1:1' does not parse"));
  }
  {
    LogCapture log;
    EXPECT_TRUE(NetEndpoint::FromText("127.0.0.1:4000").Empty());
    EXPECT_TRUE(log.Contains("it has no scheme"));
  }

  NetEndpoint ext = NetEndpoint::FromText("udpx://127.0.0.1:5000:7");
  EXPECT_EQ(ext.extra, 7);
  EXPECT_EQ(ext.ToSockaddr(record, 64), -1);
  EXPECT_TRUE(NetEndpoint::FromText("udpx://127.0.0.1:5000:7-8").Empty());
}

TEST_F(EndpointTest, RegistryKeepsTheFirstOfAName) {
  SchemeRegistry registry;
  NetEndpoint first;
  first.channel = 1;
  NetEndpoint second;
  second.channel = 2;
  EXPECT_TRUE(registry.Register("b", EndpointKind::Ipv4, 0, first));
  EXPECT_TRUE(registry.Register("a", EndpointKind::Ipv6, 1, first));
  EXPECT_TRUE(registry.Register("b", EndpointKind::Numbered, 1, second));
  EXPECT_EQ(registry.Count(), 2);
  ASSERT_NE(registry.Find("b"), nullptr);
  EXPECT_EQ(registry.Find("b")->prototype.channel, 1);
  uint8_t plain = 9;
  EXPECT_TRUE(registry.FindPlain("a", &plain));
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(registry.Find("c"), nullptr);
  // The process's registry: a known scheme gives its default value, an
  // unknown one an empty endpoint and a level-6 line.
  EXPECT_EQ(NetEndpoint::FromScheme("slot").kind, EndpointKind::Numbered);
  LogCapture log;
  EXPECT_TRUE(NetEndpoint::FromScheme("nosuch").Empty());
  const std::vector<LogEntry> lines = log.Entries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 6u);
}

TEST_F(EndpointTest, ReverseLookupOnlyForAddressSchemesWhileUp) {
  EngineString name("unchanged");
  NetEndpoint numbered;
  numbered.kind = EndpointKind::Numbered;
  {
    LogCapture log;
    EXPECT_FALSE(ReverseLookup(numbered, &name));
    EXPECT_TRUE(log.Contains("no reverse name lookup for addresses of scheme slot"));
  }
  const NetEndpoint loopback = Loopback(5000, 5000);
  SetNetworkModuleUp(false);
  EXPECT_FALSE(ReverseLookup(loopback, &name));
  EXPECT_EQ(name, EngineString("unchanged"));
  SetNetworkModuleUp(true);
  // The loopback address has a name wherever the hosts file lists it.
  std::string hosts;
  if (FILE* f = std::fopen("/etc/hosts", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) hosts += line;
    std::fclose(f);
  }
  if (hosts.find("127.0.0.1") != std::string::npos) {
    EXPECT_TRUE(ReverseLookup(loopback, &name));
    EXPECT_FALSE(name.Empty());
    EXPECT_NE(name, EngineString("unchanged"));
  }
}

TEST(FramingTest, FrameHeadersNameTheMode) {
  DatagramQueue queue;
  queue.Reset();
  const uint8_t payload[] = {1, 2, 3};
  uint8_t frame[16];
  ASSERT_EQ(queue.EncodeFrame(payload, 3, frame, sizeof frame), 5);
  EXPECT_EQ(frame[0], 0x52);
  EXPECT_EQ(frame[1], 0x1F);
  uint8_t out[16];
  EXPECT_EQ(queue.DecodeFrame(frame, 5, out, sizeof out), 3);
  EXPECT_EQ(std::memcmp(out, payload, 3), 0);
  EXPECT_EQ(queue.EncodeFrame(payload, 3, frame, 4), 0);  // the codec's failure is not a frame

  DictionaryCodec* send = DictionaryCodec::Create("");
  DictionaryCodec* receive = DictionaryCodec::Create("");
  send->SetDictionary(payload, 3);
  receive->SetDictionary(payload, 3);
  DatagramQueue compressed;
  compressed.Reset();
  compressed.SetCodecs(1, send, receive);
  uint8_t roomy[64];
  ASSERT_GT(compressed.EncodeFrame(payload, 3, roomy, sizeof roomy), 2);
  EXPECT_EQ(roomy[1], 0x3F);

  ResetNetLogLimits();  // a run before this one may have used the interval's line
  LogCapture log;
  const uint8_t cases[][2] = {{0x52, 0x3F}, {0x52, 0x5F}, {0x52, 0xFF}, {0x51, 0x1F}, {0x52, 0x1E}};
  for (const auto& header : cases) {
    uint8_t datagram[5] = {header[0], header[1], 1, 2, 3};
    EXPECT_EQ(queue.DecodeFrame(datagram, 5, out, sizeof out), 0) << int(header[1]);
  }
  EXPECT_EQ(queue.DecodeFrame(frame, 1, out, sizeof out), 0);
  EXPECT_TRUE(log.Contains("not a frame"));
  EXPECT_TRUE(log.Contains("this side runs 0"));
}

// A path setting for the length of a scope.
class PathSetting {
 public:
  PathSetting(StringVariable& variable, const std::string& value)
      : variable_(variable), saved_(variable.Value().View()) {
    variable.SetValue(value);
  }
  ~PathSetting() { variable_.SetValue(saved_); }

 private:
  StringVariable& variable_;
  std::string saved_;
};

// Mode 1 takes the dictionary codecs when both files are there; a missing
// one (the sending side's looked for first) is said once, at level 6, and
// the queue runs mode 0.
TEST(FramingTest, TheDictionaryModeNeedsBothFilesAndFallsBackWithoutThem) {
  testing::TempFolder folder("dictionaries");
  const std::string send = folder.Path() + "/send", receive = folder.Path() + "/receive";
  for (const std::string& path : {send, receive}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("dictionary words dictionary words", f);
    std::fclose(f);
  }
  const std::string noSend = folder.Path() + "/no-send", noReceive = folder.Path() + "/no-receive";
  struct Case {
    std::string send, receive;
    int32_t mode;
    std::string missing;
  };
  const Case cases[] = {{send, receive, 1, ""},
                        {send, noReceive, 0, noReceive},
                        {noSend, noReceive, 0, noSend},
                        {noSend, receive, 0, noSend}};
  IntSetting mode(net_settings::CompressionMode, 1);
  for (const Case& c : cases) {
    PathSetting sendPath(net_settings::SendDictionaryPath, c.send);
    PathSetting receivePath(net_settings::ReceiveDictionaryPath, c.receive);
    LogCapture log;
    DatagramQueue queue;
    queue.Reset();
    EXPECT_EQ(queue.CompressionMode(), c.mode) << c.send << " " << c.receive;
    const uint8_t payload[] = {1, 2, 3};
    uint8_t frame[64];
    ASSERT_GT(queue.EncodeFrame(payload, 3, frame, sizeof frame), 2);
    EXPECT_EQ(frame[1], c.mode == 1 ? 0x3F : 0x1F);
    size_t lines = 0;
    for (const LogEntry& e : log.Entries()) {
      if (e.level != 6) continue;
      ++lines;
      EXPECT_NE(e.text.find(c.missing), std::string::npos) << e.text;
    }
    EXPECT_EQ(lines, c.missing.empty() ? 0u : 1u) << c.send << " " << c.receive;
  }
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(PayloadCodecTest, DictionaryCodecFramesAndBounds) {
  std::vector<uint8_t> dictionary(70000);
  for (size_t i = 0; i < dictionary.size(); ++i) dictionary[i] = static_cast<uint8_t>("transport "[i % 10]);
  dictionary[70000 - 65536] = 0xEE;  // the first byte that counts
  testing::TempFolder folder("dictionary");
  const std::string path = folder.Path() + "/dictionary";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(dictionary.data(), 1, dictionary.size(), f);
  std::fclose(f);
  DictionaryCodec* codec = DictionaryCodec::Create(path);
  ASSERT_TRUE(codec->Loaded());
  EXPECT_EQ(codec->DictionarySize(), 65536);
  EXPECT_EQ(codec->Dictionary()[0], 0xEE);
  DictionaryCodec* missing = DictionaryCodec::Create(folder.Path() + "/none");
  EXPECT_FALSE(missing->Loaded());
  missing->Release();

  const std::vector<uint8_t> text(dictionary.begin(), dictionary.begin() + 1200);
  std::vector<uint8_t> out(4096), back(4096);
  int32_t size = 0, restored = 0;
  ASSERT_EQ(codec->Compress(text.data(), 1200, out.data(), 4096, &size), CodecResult::Ok);
  EXPECT_LT(size, 100);
  EXPECT_TRUE(out[1] & 0x80);
  ASSERT_EQ(codec->Decompress(out.data(), size, back.data(), 4096, &restored), CodecResult::Ok);
  EXPECT_EQ(restored, 1200);
  EXPECT_EQ(std::memcmp(back.data(), text.data(), 1200), 0);

  const std::vector<uint8_t> noise = RandomBytes(1200, 5);
  ASSERT_EQ(codec->Compress(noise.data(), 1200, out.data(), 4096, &size), CodecResult::Ok);
  EXPECT_EQ(size, 1202);
  EXPECT_FALSE(out[1] & 0x80);
  const int32_t bound = CompressBound(1200) + 2;
  EXPECT_EQ(codec->Compress(noise.data(), 1200, out.data(), bound - 1, &size), CodecResult::OutputTooSmall);
  EXPECT_EQ(size, bound);
  EXPECT_EQ(codec->Compress(noise.data(), 1200, out.data(), bound, &size), CodecResult::Ok);

  // What a peer sends is bounded before use.
  const uint8_t stored[] = {0x10, 0x00, 1, 2, 3};  // 16 bytes announced, 3 follow
  EXPECT_EQ(codec->Decompress(stored, sizeof stored, back.data(), 4096, &restored), CodecResult::Failed);
  EXPECT_EQ(codec->Decompress(stored, 1, back.data(), 4096, &restored), CodecResult::Failed);
  EXPECT_EQ(codec->Compress(noise.data(), 0x8000, out.data(), 4096, &size), CodecResult::Failed);
  const uint8_t garbage[] = {0x10, 0x80, 0xff, 0xff, 0xff};
  EXPECT_EQ(codec->Decompress(garbage, sizeof garbage, back.data(), 4096, &restored), CodecResult::Failed);
  codec->Release();
}

TEST(PayloadCodecTest, HistoryCodecRestartsItsRingOnBothEnds) {
  HistoryCodec sender, receiver;
  std::vector<uint8_t> out(70000), back(70000);
  int32_t size = 0, restored = 0;
  const std::vector<uint8_t> a = RandomBytes(35000, 1);
  for (int i = 0; i < 2; ++i) {  // 70,000 bytes in use
    ASSERT_EQ(sender.Compress(a.data(), 35000, out.data(), 70000, &size), CodecResult::Ok);
    ASSERT_EQ(receiver.Decompress(out.data(), size, back.data(), 70000, &restored), CodecResult::Ok);
  }
  EXPECT_EQ(sender.RingUsed(), 70000);
  const std::vector<uint8_t> big = RandomBytes(65000, 2);
  ASSERT_EQ(sender.Compress(big.data(), 65000, out.data(), 70000, &size), CodecResult::Ok);
  EXPECT_EQ(sender.RingUsed(), 65000);  // placed at offset 0
  ASSERT_EQ(receiver.Decompress(out.data(), size, back.data(), 70000, &restored), CodecResult::Ok);
  EXPECT_EQ(receiver.RingUsed(), 65000);
  EXPECT_EQ(std::memcmp(back.data(), big.data(), 65000), 0);
  // A repeat compresses against the history.
  ASSERT_EQ(sender.Compress(big.data(), 1000, out.data(), 70000, &size), CodecResult::Ok);
  EXPECT_LT(size, 100);
  ASSERT_EQ(receiver.Decompress(out.data(), size, back.data(), 70000, &restored), CodecResult::Ok);
  EXPECT_EQ(std::memcmp(back.data(), big.data(), 1000), 0);
  EXPECT_EQ(sender.Compress(big.data(), 0x10000, out.data(), 70000, &size), CodecResult::Failed);
  const uint8_t garbage[] = {4, 0, 0xff};
  EXPECT_EQ(receiver.Decompress(garbage, sizeof garbage, back.data(), 70000, &restored), CodecResult::Failed);
  EXPECT_EQ(receiver.RingUsed(), 66000);
}

class QueueTest : public NetworkUp {
 protected:
  void SetUp() override {
    NetworkUp::SetUp();
    queue_.Reset();
    // The queue's warnings are read here; the lines of an earlier test
    // (its released links) must not have spent their sites' burst.
    ResetNetLogLimits();
  }
  void Send(PortLink& from, PortLink& to, const void* data, int32_t size) {
    uint8_t frame[4096];
    const int32_t n = queue_.EncodeFrame(static_cast<const uint8_t*>(data), size, frame, sizeof frame);
    ASSERT_EQ(from.SendTo(frame, n, Loopback(PortOf(to), PortOf(to))), n);
  }
  DatagramQueue queue_;
};

TEST_F(QueueTest, RegistersTwoLinksAndReadsEachInOrder) {
  PortLink* a = BoundLink().release();
  PortLink* b = BoundLink().release();
  std::unique_ptr<PortLink> c = BoundLink();
  EXPECT_EQ(queue_.Register(a), 0);
  EXPECT_EQ(queue_.Register(b), 1);
  EXPECT_EQ(queue_.Register(c.get()), -1);
  std::unique_ptr<PortLink> sender = BoundLink();
  for (int i = 0; i < 3; ++i) Send(*sender, *b, &i, sizeof i);
  Send(*sender, *a, "a", 1);
  EXPECT_TRUE(queue_.Pump(false));
  uint8_t buffer[64];
  NetEndpoint from;
  int32_t time = 0;
  EXPECT_EQ(queue_.Dequeue(1, buffer, sizeof buffer, &from, &time), 4);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(from, Loopback(PortOf(*sender), PortOf(*sender)));
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, &from, &time), 1);
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, &from, &time), 0);  // empty
  EXPECT_EQ(queue_.Dequeue(1, buffer, sizeof buffer, &from, &time), 4);
  EXPECT_EQ(buffer[0], 1);
  // Longer than the reader's buffer: dropped with an error, nothing written past it.
  uint8_t small[2] = {7, 7};
  EXPECT_EQ(queue_.Dequeue(1, small, 2, &from, &time), -1);
  EXPECT_EQ(small[0], 7);
  EXPECT_EQ(queue_.QueuedCount(1), 0);

  // A released link's slot is taken again; a link going with nothing queued
  // says nothing, one going with unread datagrams drops them in a debug
  // line (its owner closed it: nobody reads them).
  {
    LogCapture log;
    EXPECT_FALSE(queue_.IsReleasePending(a));
    EXPECT_TRUE(queue_.RequestRelease(a));
    EXPECT_TRUE(queue_.IsReleasePending(a));
    EXPECT_FALSE(queue_.IsReleasePending(b));
    queue_.LockedProcessReleases();
    EXPECT_FALSE(log.Contains("queued datagrams dropped"));
  }
  EXPECT_EQ(queue_.Register(c.release()), 0);
  Send(*sender, *b, "b", 1);
  EXPECT_TRUE(queue_.Pump(false));
  LogCapture log;
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(2);
  EXPECT_TRUE(queue_.RequestRelease(b));
  queue_.LockedProcessReleases();
  SetNetLogThreshold(threshold);
  EXPECT_TRUE(log.Contains("slot 1 released: 1 queued datagrams dropped"));
  for (const LogEntry& e : log.Entries()) EXPECT_LT(e.level, 4) << e.text;
}

TEST_F(QueueTest, OnePumpStepTakesEveryWaitingDatagramInOrder) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  // More than two receive batches' worth.
  const int32_t count = 2 * kReceiveBatch + 7;
  for (int32_t i = 0; i < count; ++i) Send(*sender, *link, &i, sizeof i);
  EXPECT_TRUE(queue_.Pump(false));
  EXPECT_EQ(queue_.QueuedCount(0), count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = -1;
    NetEndpoint from;
    ASSERT_EQ(queue_.Dequeue(0, reinterpret_cast<uint8_t*>(&value), sizeof value, &from, nullptr), 4);
    EXPECT_EQ(value, i);
    EXPECT_EQ(from, Loopback(PortOf(*sender), PortOf(*sender)));
  }
}

// A slot rebound to another link reads that link from then on, naming it
// in a trace; rebinding a slot to the link it has says nothing.
TEST_F(QueueTest, AReboundSlotReadsItsNewLink) {
  std::unique_ptr<PortLink> before = BoundLink();
  PortLink* after = BoundLink().release();
  ASSERT_EQ(queue_.Register(before.get()), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  LogCapture log;
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(2);
  queue_.Rebind(after, 0);
  const size_t lines = log.Count();
  queue_.Rebind(after, 0);
  queue_.Rebind(before.get(), 1);  // a free slot is left alone
  SetNetLogThreshold(threshold);
  EXPECT_TRUE(log.Contains("slot 0 now reads another link: " + std::string(after->Describe().View())));
  EXPECT_EQ(log.Count(), lines);
  Send(*sender, *before, "x", 1);
  Send(*sender, *after, "y", 1);
  EXPECT_TRUE(queue_.Pump(false));
  uint8_t byte = 0;
  EXPECT_EQ(queue_.Dequeue(0, &byte, 1, nullptr, nullptr), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(queue_.Dequeue(0, &byte, 1, nullptr, nullptr), 0);
  EXPECT_EQ(queue_.Dequeue(1, &byte, 1, nullptr, nullptr), 0);
}

TEST_F(QueueTest, AJoiningLinkFeedsTheQueueInOrder) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  ASSERT_TRUE(link->EnableReceiveJoining());
  std::unique_ptr<PortLink> sender = BoundLink();
  // One offloaded send of more datagrams than one receive batch takes.
  const int32_t count = kReceiveBatch + 9;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<LinkDatagram> batch(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> payload(300, static_cast<uint8_t>(i));
    std::memcpy(payload.data(), &i, sizeof i);
    frames.emplace_back(400);
    const int32_t n = queue_.EncodeFrame(payload.data(), 300, frames.back().data(), 400);
    batch[static_cast<size_t>(i)].data = frames.back().data();
    batch[static_cast<size_t>(i)].size = n;
    batch[static_cast<size_t>(i)].endpoint = Loopback(PortOf(*link), PortOf(*link));
  }
  sender->SendBatch(batch.data(), count);
  for (int spin = 0; spin < 1000 && queue_.QueuedCount(0) < count; ++spin) {
    queue_.Pump(false);
    if (queue_.QueuedCount(0) < count) std::this_thread::yield();
  }
  ASSERT_EQ(queue_.QueuedCount(0), count);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t buffer[512];
    ASSERT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 300);
    int32_t value = -1;
    std::memcpy(&value, buffer, sizeof value);
    EXPECT_EQ(value, i);
    EXPECT_EQ(buffer[299], static_cast<uint8_t>(i));
  }
}

TEST_F(QueueTest, OversizedAndForeignDatagramsAreDropped) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  std::vector<uint8_t> big(3000, 1);
  big[0] = 0x52;
  big[1] = 0x1F;
  ASSERT_EQ(sender->SendTo(big.data(), 3000, Loopback(PortOf(*link), PortOf(*link))), 3000);
  ASSERT_EQ(sender->SendTo("\x52\x1F" "ok", 4, Loopback(PortOf(*link), PortOf(*link))), 4);
  LogCapture log;
  queue_.Pump(false);
  EXPECT_TRUE(log.Contains("3000 bytes dropped"));
  uint8_t buffer[4096];
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 2);  // only the small one
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 0);
}

TEST_F(QueueTest, TheRingDropsOldRecordsWarningOnlyForUnreadOnes) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  std::vector<uint8_t> payload(2000, 3);
  uint8_t buffer[4096];
  // 262 records of 2,012 bytes fill the 512 KB ring; the first one is read.
  Send(*sender, *link, payload.data(), 2000);
  queue_.Pump(false);
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 2000);
  {
    LogCapture log;
    for (int i = 0; i < 260; ++i) {
      Send(*sender, *link, payload.data(), 2000);
      if (i % 20 == 19) queue_.Pump(false);  // within the socket's receive buffer
    }
    queue_.Pump(false);
    EXPECT_FALSE(log.Contains("dropped for room"));  // the read record went silently
  }
  LogCapture log;
  Send(*sender, *link, payload.data(), 2000);
  queue_.Pump(false);
  EXPECT_TRUE(log.Contains("unread datagram of 2000 bytes dropped for room"));
  EXPECT_EQ(queue_.QueuedCount(0), 260);
}

TEST_F(QueueTest, TheNetworkThreadPumpsTheLinks) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  NetworkThread thread;
  ASSERT_TRUE(thread.Start(&queue_));
  for (int i = 0; i < 20; ++i) Send(*sender, *link, &i, sizeof i);
  uint8_t buffer[64];
  int32_t received = 0;
  for (int spin = 0; spin < 2000000 && received < 20; ++spin) {
    const int32_t n = queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr);
    if (n == 4) {
      int32_t value;
      std::memcpy(&value, buffer, 4);
      EXPECT_EQ(value, received);
      ++received;
    } else {
      std::this_thread::yield();
    }
  }
  thread.Stop();
  EXPECT_EQ(received, 20);
}

TEST_F(QueueTest, TheNetworkThreadIsNamedAndARefusedThreadLeavesNothingRunning) {
  NetworkThread thread;
  ASSERT_TRUE(thread.Start(&queue_));
  platform::OsThreadRecord record;
  ASSERT_TRUE(platform::GetThreadRecord(thread.Os(), &record));
  EXPECT_STREQ(record.name, NetworkThread::kName);
  EXPECT_EQ(record.requestedStackBytes, NetworkThread::kStackBytes);
  EXPECT_GE(record.stackBytes, NetworkThread::kStackBytes);
  thread.Stop();
  EXPECT_FALSE(thread.Running());

  // A stack no system can give: the start answers false instead of ending
  // the process, and a later start with a sound stack still works.
  EXPECT_FALSE(thread.Start(&queue_, int64_t{1} << 50));
  EXPECT_FALSE(thread.Running());
  thread.Stop();
  EXPECT_TRUE(thread.Start(&queue_));
  EXPECT_TRUE(thread.Running());
}

TEST_F(QueueTest, TheNetworkThreadNotesAPassOfAMillisecondOrMore) {
  nettest::ManualClock clock;
  GetPeerEventTable().Clear();
  IntSetting stall(net_settings::StallThreshold, 0);
  LogCapture log;
  clock.Advance(5000);  // past the throttle's first interval
  DatagramQueue idle;  // never enabled: the pass pumps nothing and waits for nothing
  NetworkThread::Pass(&idle);  // the first pass only takes its stamp
  clock.AdvanceMicroseconds(999);
  NetworkThread::Pass(&idle);
  clock.AdvanceMicroseconds(2);  // crosses a millisecond boundary in a 2 us pass
  NetworkThread::Pass(&idle);
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).mode, 0);
  EXPECT_FALSE(log.Contains("network thread stalled"));

  clock.Advance(3);
  NetworkThread::Pass(&idle);
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).mode, 2);
  EXPECT_TRUE(log.Contains("network thread stalled (3 ms)"));
  // A timer stepping back is a gap as well, kept as the entry's largest.
  clock.Advance(-7);
  NetworkThread::Pass(&idle);
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).aggregate, 7);

  // A threshold passes gaps up to itself.
  GetPeerEventTable().Clear();
  IntSetting limit(net_settings::StallThreshold, 10);
  clock.Advance(10);
  NetworkThread::Pass(&idle);
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).mode, 0);
  clock.Advance(11);
  NetworkThread::Pass(&idle);
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).aggregate, 11);

  // A thread started later measures from its own first pass, not from the
  // last pass before the transport stopped.
  GetPeerEventTable().Clear();
  clock.Advance(1000);
  NetworkThread thread;
  ASSERT_TRUE(thread.Start(&idle));
  for (int spin = 0; spin < 1000000 && __atomic_load_n(&GetTransportClock().loopStamp, __ATOMIC_ACQUIRE) == 0; ++spin)
    std::this_thread::yield();
  thread.Stop();
  EXPECT_EQ(GetPeerEventTable().Entry(0, 24).mode, 0);
}

namespace {
// Each read of the timer moves it a millisecond on, so the order of reads
// shows where in the step the pump stamped the end of its wait.
int64_t SteppingTicks(void* self) { return static_cast<std::atomic<int64_t>*>(self)->fetch_add(1000000) + 1000000; }
}  // namespace

TEST_F(QueueTest, ThePumpTellsWhenItsIdleWaitEnded) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  int64_t end = 0;
  queue_.Pump(false, &end);
  EXPECT_EQ(end, 0) << "a step that does not wait has no wait to report";

  std::atomic<int64_t> ticks{1000000000};
  SetTimerSource(&SteppingTicks, &ticks);
  const int64_t before = GetTimerTicks();
  EXPECT_TRUE(queue_.Pump(true, &end));
  const int64_t after = GetTimerTicks();
  SetTimerSource(nullptr);
  EXPECT_GT(end, before);
  EXPECT_LT(end, after);

  DatagramQueue empty;
  empty.Reset();
  end = 0;
  SetTimerSource(&SteppingTicks, &ticks);
  const int64_t start = GetTimerTicks();
  EXPECT_FALSE(empty.Pump(true, &end)) << "no link: the step idles, then says it did nothing";
  SetTimerSource(nullptr);
  EXPECT_GT(end, start);
}

TEST(SocketSystemTest, FollowsTheNetworkWantedFlag) {
  SocketSystem system;
  std::string order;
  system.AddStartListener([](void* c) { *static_cast<std::string*>(c) += 's'; }, &order);
  system.AddOpenListener([](void* c) { *static_cast<std::string*>(c) += 'o'; }, &order);
  system.AddStopListener([](void* c) { *static_cast<std::string*>(c) += 'x'; }, &order);
  system.AddCloseListener([](void* c) { *static_cast<std::string*>(c) += 'c'; }, &order);
  system.Stop();
  EXPECT_EQ(order, "");
  // Each change of the flag is written once at the default threshold.
  const auto flagLines = [](const LogCapture& log) {
    int32_t n = 0;
    for (const LogEntry& e : log.Entries())
      if (e.level == 3u && e.text.find("network") != std::string::npos) ++n;
    return n;
  };
  {
    LogCapture log;
    SetNetworkWanted(true);
    system.Update();
    system.Update();
    EXPECT_EQ(flagLines(log), 1);
  }
  EXPECT_EQ(order, "os");
  EXPECT_TRUE(IsNetworkModuleUp());
  EXPECT_TRUE(system.Book().OwnIdentity().set);
  {
    LogCapture log;
    SetNetworkWanted(false);
    system.Update();
    system.Update();
    EXPECT_EQ(flagLines(log), 1);
  }
  EXPECT_EQ(order, "osxc");
  EXPECT_FALSE(IsNetworkModuleUp());
}

TEST(AddressBookTest, OneIdentityPerEndpoint) {
  AddressBook book;
  PeerIdentity a, b;
  MakeRandomIdentity(&a);
  MakeRandomIdentity(&b);
  const NetEndpoint e = Loopback(5000, 5000);
  book.SetIdentity(e, a);
  book.SetIdentity(e, b);
  EXPECT_EQ(book.Count(), 1);
  PeerIdentity found;
  ASSERT_TRUE(book.FindIdentity(e, &found));
  EXPECT_EQ(std::memcmp(found.bytes, b.bytes, 16), 0);
  NetEndpoint where;
  EXPECT_TRUE(book.FindEndpoint(b, &where));
  EXPECT_EQ(where, e);
  PeerIdentity unset = b;
  unset.set = 0;
  EXPECT_FALSE(book.FindEndpoint(unset, &where));
  EXPECT_FALSE(unset.Matches(unset));
  book.SetIdentity(NetEndpoint{}, a);
  EXPECT_TRUE(book.FindIdentity(NetEndpoint{}, &found));  // two empty endpoints are the same
}

int64_t gFakeTicks = 0;
int64_t FakeTicks(void*) { return gFakeTicks; }

// Only while a connection is under way (its other side sends): an idle
// reader's empty reads are what an idle host does, and say nothing.
TEST_F(QueueTest, ReadsThatMostlyFindNothingWhileTrafficIsExpectedAreReportedEveryFiveSeconds) {
  queue_.Register(BoundLink().release());
  gFakeTicks = 1'000'000'000;  // 1 s, so the window's start is never 0
  SetTimerSource(&FakeTicks);
  LogCapture log;
  uint8_t buffer[16];
  const auto readFor = [&](int32_t calls, int64_t stepMs) {
    for (int32_t i = 0; i < calls; ++i) {
      gFakeTicks += stepMs * 1'000'000;
      queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr);
    }
  };
  readFor(200, 100);  // 20 s of an idle host's reads
  EXPECT_FALSE(log.Contains("of reads found a datagram"));
  queue_.SetTrafficExpected(true);
  readFor(40, 100);  // 4 s of empty reads: the window is not over yet
  EXPECT_FALSE(log.Contains("of reads found a datagram"));
  readFor(20, 100);  // past 5 s with 51 or more calls, none finding anything
  EXPECT_TRUE(log.Contains("0% of reads found a datagram in the last 5 s (0 of 5"));
  log.Clear();
  readFor(10, 600);  // a full window but only 10 calls: too few to judge
  EXPECT_FALSE(log.Contains("of reads found a datagram"));
  SetTimerSource(nullptr);
}

// A datagram that waited in the queue while the reader kept calling tells
// that the reader fell behind; one that arrives on a link quiet for a while
// and is read at once tells nothing.
TEST_F(QueueTest, OnlyADatagramThatWaitedTellsOfAReaderFallenBehind) {
  PortLink* link = BoundLink().release();
  ASSERT_EQ(queue_.Register(link), 0);
  std::unique_ptr<PortLink> sender = BoundLink();
  uint8_t buffer[64];
  nettest::ManualClock clock;
  Send(*sender, *link, "a", 1);
  ASSERT_TRUE(queue_.Pump(false));
  ASSERT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 1);
  {
    // Quiet for 200 ms, the reader calling all along; then a datagram read
    // as it arrives.
    LogCapture log;
    clock.Advance(200);
    EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 0);
    Send(*sender, *link, "b", 1);
    ASSERT_TRUE(queue_.Pump(false));
    EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 1);
    EXPECT_FALSE(log.Contains("after it arrived"));
  }
  // A datagram left queued for 200 ms while the reader called: a warning.
  LogCapture log;
  Send(*sender, *link, "c", 1);
  ASSERT_TRUE(queue_.Pump(false));
  clock.Advance(200);
  EXPECT_EQ(queue_.Dequeue(1, buffer, sizeof buffer, nullptr, nullptr), 0);  // another slot: nothing
  EXPECT_EQ(queue_.Dequeue(0, buffer, sizeof buffer, nullptr, nullptr), 1);
  EXPECT_TRUE(log.Contains("after it arrived")) << "the datagram waited 200 ms";
}

}  // namespace
}  // namespace engine
