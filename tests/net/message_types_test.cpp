// The nine message types behind their 24-bit header, and connectionless
// packets of several messages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/connectionless_layer.h"
#include "net/transport/message_types.h"
#include "net/transport/net_log.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ReaderOver;
using nettest::WriterOver;

MessageTypeTable Types() {
  MessageTypeTable t;
  t.DefineTransportTypes();
  return t;
}

TEST(MessageTypeTableTest, SizeBoundsPerType) {
  const MessageTypeTable types = Types();
  // One {min, max} pair per type, in type order. Equal bounds mean a fixed-size message; types 2
  // and 8 take from 1 byte up to 0x3FFFF, the largest length that 18 bits can announce.
  const int32_t bounds[9][2] = {{12, 12}, {8, 8}, {1, 0x3FFFF}, {60, 60}, {12, 12},
                                {48, 48}, {20, 20}, {8, 8},     {1, 0x3FFFF}};
  for (int32_t t = 0; t < 9; ++t) {
    ASSERT_NE(types.Entry(t), nullptr);
    EXPECT_EQ(types.Entry(t)->minSize, bounds[t][0]) << t;
    EXPECT_EQ(types.Entry(t)->maxSize, bounds[t][1]) << t;
  }
  // Types 9 to 15 are left undefined by the table: their name is empty, not null, and a header
  // carrying one is refused even with a plausible length of 8.
  for (int32_t t = 9; t < 16; ++t) {
    EXPECT_STREQ(types.GetName(t), "");
    std::vector<uint8_t> bytes(8);
    BitWriter w = WriterOver(bytes, 0);
    types.WriteHeader(&w, MakeMessageHeader(t, 8, 0));
    BitReader r = ReaderOver(bytes, 0);
    uint32_t header = 0;
    EXPECT_FALSE(types.ReadHeader(&r, &header)) << t;
  }
}

TEST(MessageTypeTableTest, HeaderLengthOutsideTheBoundsIsRefusedWithALog) {
  const MessageTypeTable types = Types();
  struct Case {
    int32_t type, length;
    bool ok;
  };
  // Type 3 is fixed at 60 bytes, so one byte off either way fails. Type 0 wants 12, so 11 fails;
  // types 2 and 8 start at 1, so a length of 0 fails and 1 passes.
  const Case cases[] = {{3, 59, false}, {3, 61, false}, {3, 60, true}, {0, 11, false}, {2, 0, false}, {8, 1, true}};
  for (const Case& c : cases) {
    LogCapture log;
    std::vector<uint8_t> bytes(8);
    BitWriter w = WriterOver(bytes, 0);
    types.WriteHeader(&w, MakeMessageHeader(c.type, c.length, 0));
    BitReader r = ReaderOver(bytes, 0);
    uint32_t header = 0;
    EXPECT_EQ(types.ReadHeader(&r, &header), c.ok) << c.type << " " << c.length;
    // The expected text spells out type 3's bounds, so the other refused cases are checked by
    // result alone. The capture is made anew for each case and holds no lines of an earlier one.
    if (c.type == 3 && !c.ok) {
      const std::string expected = std::to_string(c.length) + " outside 60..60";
      EXPECT_TRUE(log.Contains(expected)) << expected;
      for (const LogEntry& e : log.Entries()) {
        if (e.text.find("outside") != std::string::npos) {
          EXPECT_EQ(e.level, 4u) << e.text;  // the sender's doing: a warning
        }
      }
    }
  }
}

TEST(MessageTypeTableTest, ControlMessagesRoundTripInEveryTagMode) {
  const MessageTypeTable types = Types();
  for (uint8_t mode = 0; mode < 3; ++mode) {
    ConnectRequest request;
    // The structs are compared with memcmp below, so any padding must have known contents.
    // Clearing the whole object first gives it zeros; value by value assignment alone would leave
    // it undefined.
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.requesterId = 0xabcdef01u;
    for (int i = 0; i < 16; ++i) request.identity.bytes[i] = static_cast<uint8_t>(i * 7);
    request.identity.set = 1;
    request.nonce = 0x5eed1234u;
    for (int i = 0; i < 32; ++i) request.publicKey[i] = static_cast<uint8_t>(255 - i);
    // The third field is 16 here and must be read back; the refusal test below sends 17 in the
    // same place and must fail.
    DisconnectNotice notice{1, 2, 16, 0xffffffffu, 0x89abcdefu};  // no padding
    std::vector<uint8_t> bytes(256);
    BitWriter w = WriterOver(bytes, mode);
    types.WriteMessage(&w, kConnectRequestType, {reinterpret_cast<const uint8_t*>(&request), sizeof request});
    types.WriteMessage(&w, kDisconnectNoticeType, {reinterpret_cast<const uint8_t*>(&notice), sizeof notice});
    ASSERT_EQ(w.errorFlag, 0);
    // The reader takes each message's tag mode from its header.
    BitReader r = ReaderOver(bytes, 0);
    uint8_t buffer[96];
    int32_t type = -1, length = 0;
    ASSERT_TRUE(types.ReadMessage(&r, &type, buffer, sizeof buffer, &length)) << int(mode);
    EXPECT_EQ(type, kConnectRequestType);
    EXPECT_EQ(length, 60);
    EXPECT_EQ(std::memcmp(buffer, &request, sizeof request), 0);
    // The same reader goes on where the first message ended, so this also checks that reading the
    // request consumed exactly the bits written for it.
    ASSERT_TRUE(types.ReadMessage(&r, &type, buffer, sizeof buffer, &length));
    EXPECT_EQ(std::memcmp(buffer, &notice, sizeof notice), 0);
  }
}

// Codes 1 to 12 each have a name of their own; any other code the default.
TEST(MessageTypeTableTest, ConnectionEventsHaveTwelveNamesAndADefault) {
  const std::string fallback = ConnectionEventName(0);
  std::set<std::string> names;
  for (int32_t code = 1; code <= 12; ++code) {
    const std::string name = ConnectionEventName(code);
    EXPECT_FALSE(name.empty()) << code;
    EXPECT_NE(name, fallback) << code;
    names.insert(name);
  }
  // A set keeps one copy of equal strings, so a size of 12 shows that no two codes share a name.
  EXPECT_EQ(names.size(), 12u);
  for (const int32_t code : {-1, 13, 255}) EXPECT_EQ(ConnectionEventName(code), fallback) << code;
}

TEST(MessageTypeTableTest, RefusesBadReasonsOversizedPayloadsAndShortBodies) {
  const MessageTypeTable types = Types();
  DisconnectNotice notice{1, 2, 17, 0};
  std::vector<uint8_t> bytes(64);
  BitWriter w = WriterOver(bytes, 0);
  types.WriteMessage(&w, kDisconnectNoticeType, {reinterpret_cast<const uint8_t*>(&notice), sizeof notice});
  BitReader r = ReaderOver(bytes, 0);
  uint8_t buffer[64];
  int32_t type = -1, length = 0;
  EXPECT_FALSE(types.ReadMessage(&r, &type, buffer, sizeof buffer, &length));
  r.ReleaseErrorText();

  // 0x40000 bytes cannot be announced in 18 bits: refused, never written as 0.
  std::vector<uint8_t> big(0x40000);
  // 256 bytes larger than the payload, so lack of room in the output cannot be what refuses the
  // message.
  std::vector<uint8_t> out(0x40100);
  BitWriter bw = WriterOver(out, 0);
  types.WriteMessage(&bw, kPeerUserDataType, {big.data(), static_cast<int32_t>(big.size())});
  EXPECT_EQ(bw.errorFlag, 1);
  // The refusal comes before the header is written, so the packet under construction is left as it
  // was.
  EXPECT_EQ(bw.BitsWritten(), 0);
  bw.ReleaseErrorText();

  // A byte body announcing more than the bits that follow, and one longer
  // than the caller's buffer.
  std::vector<uint8_t> shortBody(16);
  BitWriter sw = WriterOver(shortBody, 0);
  // Announces 1000 bytes in a 16-byte buffer: after the 3-byte header only 13 are left to read.
  types.WriteHeader(&sw, MakeMessageHeader(kPeerUserDataType, 1000, 0));
  BitReader sr = ReaderOver(shortBody, 0);
  // Has room for all 1000 bytes, so the missing bits are what fails the read. The 0xcc fill shows
  // whether the destination was touched.
  std::vector<uint8_t> dest(2000, 0xcc);
  EXPECT_FALSE(types.ReadMessage(&sr, &type, dest.data(), static_cast<int32_t>(dest.size()), &length));
  EXPECT_EQ(dest[0], 0xcc);  // nothing zeroed for a refused header
  sr.ReleaseErrorText();
  BitReader sr2 = ReaderOver(shortBody, 0);
  EXPECT_FALSE(types.ReadMessage(&sr2, &type, dest.data(), 10, &length));
  sr2.ReleaseErrorText();
}

// One packet as the link was handed it. The exact bit count is kept beside the bytes because the
// last byte may be partly used, and a reader given whole bytes would run on into the unused bits.
struct SentPacket {
  int32_t slot;
  NetEndpoint to;
  std::vector<uint8_t> bytes;
  int32_t bits;
  std::vector<int32_t> ids;
};

// Stands at both ends of the layer: it records packets going out as their sender and messages
// coming in as their dispatcher. No socket is involved; a test feeds recorded bytes back through
// OnPacket. Everything is copied out of the pointers passed in, so the records hold after the
// caller reuses its buffers.
class RecordingLink : public ConnectionlessSender, public ConnectionlessDispatcher {
 public:
  void SendTracedBitStream(int32_t slot, BitWriter* w, const int32_t* ids, int32_t count,
                           const NetEndpoint& to) override {
    sent.push_back({slot, to, std::vector<uint8_t>(w->buffer, w->buffer + w->BytesWritten()), w->BitsWritten(),
                    std::vector<int32_t>(ids, ids + count)});
  }
  void OnConnectionlessMessage(int32_t, const NetEndpoint&, int32_t type, const ControlMessage& m) override {
    received.push_back({type, std::vector<uint8_t>(m.data, m.data + m.length)});
  }
  std::vector<SentPacket> sent;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> received;
};

// Endpoints made here differ in the low address byte alone, so equal ids compare equal and
// different ids count as different destinations.
NetEndpoint Endpoint(uint8_t id) {
  NetEndpoint e;
  e.kind = EndpointKind::Ipv4;
  e.ipv4 = 0x7f000000u | id;
  e.SetPorts(4000, 4000);
  return e;
}

class ConnectionlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    types_.DefineTransportTypes();
    layer_.Init(&link_, &types_);
    layer_.SetDispatcher(&link_);
    layer_.SetSocket(0);
  }
  bool Queue(uint8_t to, int32_t type, const void* payload, int32_t size) {
    MessageBytes m{static_cast<const uint8_t*>(payload), size};
    // The layer clears the caller's MessageBytes whether it accepts or refuses the message; the
    // check after it runs for both outcomes.
    const bool ok = layer_.QueueMessage(NextSequenceId(), Endpoint(to), type, &m);
    EXPECT_EQ(m.data, nullptr);
    return ok;
  }

  // Constructed before SetUp runs, so the limit is in place when the layer is initialised. The
  // layer is declared last and so destroyed first, while the link and table it points to still
  // exist.
  IntSetting limit_{net_settings::DatagramLimit, 202};
  MessageTypeTable types_;
  RecordingLink link_;
  ConnectionlessLayer layer_;
};

TEST_F(ConnectionlessTest, GathersMessagesPerDestination) {
  PingMessage ping;
  std::memset(static_cast<void*>(&ping), 0, sizeof ping);
  ping.sequence = 7;
  ping.sendTime = 1234;
  ping.flag = 1;
  EXPECT_TRUE(Queue(1, kPingType, &ping, sizeof ping));
  EXPECT_TRUE(Queue(1, kPingType, &ping, sizeof ping));
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(Queue(2, kPingType, &ping, sizeof ping));  // another endpoint: the open packet goes first
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].to, Endpoint(1));
  EXPECT_EQ(link_.sent[0].ids.size(), 2u);
  // A flush for one endpoint sends only the packet open for that endpoint.
  layer_.FlushFor(Endpoint(1));
  EXPECT_EQ(link_.sent.size(), 1u);
  EXPECT_FALSE(layer_.IsIdle());
  layer_.FlushFor(Endpoint(2));
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(link_.sent[1].to, Endpoint(2));
  EXPECT_TRUE(layer_.IsIdle());
  // Nothing is open any more, so this flush must not produce an empty packet.
  layer_.Flush();
  ASSERT_EQ(link_.sent.size(), 2u);

  BitReader r = ReaderOver(link_.sent[0].bytes, 0, link_.sent[0].bits);
  {
    const uint32_t threshold = NetLogThreshold();
    // Lowered so that the trace lines reach the capture, and put back right after the call so that
    // later tests keep their own threshold.
    SetNetLogThreshold(1);
    LogCapture log;
    EXPECT_TRUE(layer_.OnPacket(0, Endpoint(1), 0, &r));
    SetNetLogThreshold(threshold);
    // Each message read is traced as received under a fresh id.
    EXPECT_TRUE(log.Contains("(ping) received, 12 bytes"));
    // The messages were queued before the capture began, so such a line could come only from the
    // receiving path.
    EXPECT_FALSE(log.Contains("queued"));
  }
  ASSERT_EQ(link_.received.size(), 2u);
  EXPECT_EQ(std::memcmp(link_.received[0].second.data(), &ping, sizeof ping), 0);

  // A packet of a single "more = 0" dispatches nothing.
  std::vector<uint8_t> empty(1, 0);
  BitReader er = ReaderOver(empty, 0, 1);
  EXPECT_TRUE(layer_.OnPacket(0, Endpoint(1), 0, &er));
  EXPECT_EQ(link_.received.size(), 2u);
}

TEST_F(ConnectionlessTest, FullPacketsFlushAndOversizedMessagesAreRefused) {
  std::vector<uint8_t> data(150, 0x5a);
  // One 150-byte message fits the limit of 202, but two need at least 300, so each ends up in a
  // packet of its own.
  EXPECT_TRUE(Queue(1, kUserDatagramType, data.data(), 150));
  EXPECT_TRUE(Queue(1, kUserDatagramType, data.data(), 150));  // does not fit: the first packet goes
  EXPECT_EQ(link_.sent.size(), 1u);
  std::vector<uint8_t> huge(400, 1);
  EXPECT_FALSE(Queue(3, kUserDatagramType, huge.data(), 400));  // not even an empty packet holds it
  EXPECT_EQ(link_.sent.size(), 2u);  // endpoint 1's packet was flushed for endpoint 3
  layer_.Flush();
  EXPECT_EQ(link_.sent.size(), 2u);  // the fresh packet stayed empty; nothing sent for it

  // Without a socket a message is still accepted, but the flush drops it: the link hears nothing
  // and the layer is idle again.
  layer_.SetSocket(-1);
  EXPECT_TRUE(Queue(1, kUserDatagramType, data.data(), 10));
  layer_.Flush();
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_TRUE(layer_.IsIdle());
}

TEST_F(ConnectionlessTest, The1025thMessageOpensANewPacket) {
  // Makes the count, not the size, the limit that is met: 1024 one-byte messages with 3-byte
  // headers come to little over 4 KB. SetUp initialised the layer under the limit of 202, hence
  // the second Init.
  IntSetting limit(net_settings::DatagramLimit, 65536);
  layer_.Init(&link_, &types_);
  layer_.SetSocket(0);
  const uint8_t byte = 9;
  for (int i = 0; i < 1025; ++i) ASSERT_TRUE(Queue(1, kUserDatagramType, &byte, 1));
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].ids.size(), 1024u);
  // The 1025th message waits alone in the new packet, as nothing has flushed it.
  EXPECT_EQ(layer_.OpenMessageCount(), 1);
}

TEST_F(ConnectionlessTest, StopsAtTheFirstUnreadableMessage) {
  PingMessage ping{1, 2, 0};
  Queue(1, kPingType, &ping, sizeof ping);
  layer_.Flush();
  std::vector<uint8_t> bytes = link_.sent[0].bytes;
  // A ping body is 12 bytes, or 96 bits, so taking 30 bits off the end leaves its header whole and
  // its body short. The part that was read must not reach the dispatcher.
  BitReader r = ReaderOver(bytes, 0, link_.sent[0].bits - 30);  // cut inside the message
  EXPECT_FALSE(layer_.OnPacket(0, Endpoint(1), 0, &r));
  EXPECT_TRUE(link_.received.empty());
  r.ReleaseErrorText();
}

}  // namespace
}  // namespace engine
