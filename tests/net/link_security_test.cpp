// The link's packets over loopback sockets, plain and secured, and the
// packet cipher against reference vectors.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/net_link.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::BoolSetting;
using nettest::FloatSetting;
using nettest::IntSetting;

// Builds the same key block for the same seed, so two ends can agree on a key without sharing an
// object. Bytes wrap at 256: seed 99 gives 99 * 3 + 31 = 328, stored as 72. The initial counter is
// not set here.
CipherKeyBlock Block(uint8_t seed) {
  CipherKeyBlock b;
  for (int i = 0; i < 32; ++i) {
    b.encryptionKey[i] = static_cast<uint8_t>(seed + i);
    b.authenticationKey[i] = static_cast<uint8_t>(seed * 3 + i);
  }
  for (int i = 0; i < 4; ++i) b.salt[i] = static_cast<uint8_t>(0xa0 + seed + i);
  b.name = "key";
  return b;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Two digits and the terminating zero.
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

TEST(PacketCipherTest, TagsMatchTheReferenceVectors) {
  struct Case {
    std::string key, data, digest;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},  // an empty message has a tag too
  };
  for (const Case& c : cases) {
    CipherKeyBlock b;
    // The copy is unchecked, so a case's key must fit the field; the longest here has 20 bytes.
    std::memcpy(b.authenticationKey, c.key.data(), c.key.size());  // HMAC pads short keys with zeros
    PacketCipher cipher(b);
    uint8_t tag[32];
    ASSERT_TRUE(cipher.ComputeTag(reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<int32_t>(c.data.size()), tag));
    EXPECT_EQ(Hex(tag, 32), c.digest);
  }
}

// A sealed body is 8 bytes of counter in clear, then the encrypted 32-byte tag, then the encrypted
// packet. The caller leaves the first 40 bytes free and Seal fills them in place.
TEST(PacketCipherTest, SealIsCounterModeOverTagAndPacket) {
  const CipherKeyBlock block = Block(1);
  PacketCipher cipher(block);
  const uint8_t start[8] = {0, 0, 0, 0, 0, 0, 0x12, 0xfe};
  cipher.SetSendCounter(start);
  // With the tag, 32 + 57 = 89 bytes are encrypted, which is five AES blocks and 9 bytes, so a
  // partial last block is covered.
  std::vector<uint8_t> body(40 + 57);
  for (size_t i = 40; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  // Copied before sealing, because Seal overwrites the plain bytes.
  const std::vector<uint8_t> packet(body.begin() + 40, body.end());
  ASSERT_TRUE(cipher.Seal(body.data(), static_cast<int32_t>(body.size())));
  // The counter is big-endian and is raised before use: set to 0x12fe, the first packet carries
  // 0x12ff.
  const uint8_t first[8] = {0, 0, 0, 0, 0, 0, 0x12, 0xff};
  EXPECT_EQ(std::memcmp(body.data(), first, 8), 0);

  // The reference: AES-256-CTR from IV salt || counter || 00000002 over tag || packet.
  uint8_t tag[32];
  ASSERT_TRUE(cipher.ComputeTag(packet.data(), static_cast<int32_t>(packet.size()), tag));
  // Sized once: GCC's bounds check misreads a grow-by-insert here when the
  // thread sanitizer instruments it.
  std::vector<uint8_t> plain(32 + packet.size());
  std::memcpy(plain.data(), tag, 32);
  std::copy(packet.begin(), packet.end(), plain.begin() + 32);
  uint8_t iv[16];
  // Salt 4, counter 8 and block number 4 make up the 16 bytes of the IV.
  std::memcpy(iv, block.salt, 4);
  std::memcpy(iv + 4, first, 8);
  iv[12] = iv[13] = iv[14] = 0;
  iv[15] = 2;
  std::vector<uint8_t> expected(plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, block.encryptionKey, iv);
  // Counter mode needs no padding, so one update yields all 89 bytes and no final call is needed.
  EVP_EncryptUpdate(ctx, expected.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(std::memcmp(body.data() + 8, expected.data(), expected.size()), 0);

  std::vector<uint8_t> second(40 + 3, 1);
  ASSERT_TRUE(cipher.Seal(second.data(), 43));
  // The next step from 0x12ff must carry into the higher byte.
  const uint8_t carried[8] = {0, 0, 0, 0, 0, 0, 0x13, 0x00};
  EXPECT_EQ(std::memcmp(second.data(), carried, 8), 0);

  // The receiver gets the key block but no counter; the counter travels at the front of the body.
  PacketCipher receiver(block);
  ASSERT_TRUE(receiver.Open(body.data(), static_cast<int32_t>(body.size())));
  EXPECT_EQ(std::memcmp(body.data() + 40, packet.data(), packet.size()), 0);
}

// Every size round-trips, the largest datagram's and a longer body's too;
// one flipped bit fails the opening and leaves the body as it came.
TEST(PacketCipherTest, BodiesOfEverySizeOpenAndACorruptedOneIsLeftAlone) {
  const CipherKeyBlock block = Block(3);
  // 40 is an empty packet, with counter and tag alone, and 41 holds a single byte.
  for (const int32_t size : {40, 41, 2048, 2100, 4096}) {
    SCOPED_TRACE(size);
    PacketCipher sender(block), receiver(block);
    std::vector<uint8_t> body(static_cast<size_t>(size));
    for (int32_t i = 40; i < size; ++i) body[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> packet(body.begin() + 40, body.end());
    ASSERT_TRUE(sender.Seal(body.data(), size));
    std::vector<uint8_t> corrupted = body;
    // At size 40 the last byte belongs to the tag; at the larger sizes it belongs to the packet.
    // Both must fail the check.
    corrupted[static_cast<size_t>(size) - 1] ^= 0x10;
    const std::vector<uint8_t> sealed = corrupted;
    EXPECT_FALSE(receiver.Open(corrupted.data(), size));
    EXPECT_EQ(corrupted, sealed);
    // The same receiver opens the intact body, so a failed opening does not spoil the cipher for
    // later packets.
    ASSERT_TRUE(receiver.Open(body.data(), size));
    EXPECT_TRUE(std::equal(packet.begin(), packet.end(), body.begin() + 40));
  }
}

// In counter mode a counter used twice under one key and salt repeats the key stream, so ciphers
// made from the same block must not begin at the same value.
TEST(PacketCipherTest, TwoCiphersOfOneBlockStartAtDifferentCounters) {
  const CipherKeyBlock block = Block(2);
  PacketCipher a(block), b(block);
  std::vector<uint8_t> x(48, 0), y(48, 0);
  ASSERT_TRUE(a.Seal(x.data(), 48));
  ASSERT_TRUE(b.Seal(y.data(), 48));
  EXPECT_NE(std::memcmp(x.data(), y.data(), 8), 0);
}

TEST(CipherKeyPoolTest, TriesPendingKeysAndBindsTheOneThatOpens) {
  BoolSetting security(net_settings::PacketSecurity, true);
  CipherKeyPool pool;
  for (uint8_t k = 0; k < 3; ++k) ASSERT_TRUE(pool.AddKey(Block(k)));
  // The sender has one of the three pending keys; the keys that do not fit must leave the body
  // intact for the one that does.
  PacketCipher sender(Block(2));
  std::vector<uint8_t> body(40 + 20, 9);
  ASSERT_TRUE(sender.Seal(body.data(), 60));
  std::vector<uint8_t> corrupted = body;
  // Byte 20 lies within the encrypted tag, bytes 8 to 39.
  corrupted[20] ^= 1;
  const std::vector<uint8_t> before = corrupted;
  EXPECT_EQ(pool.TakeMatching(corrupted.data(), 60), nullptr);
  EXPECT_EQ(corrupted, before);  // a bad tag leaves the datagram unchanged
  // The match leaves the pool, which drops from 3 keys to 2, and the caller owns the returned
  // cipher and deletes it.
  PacketCipher* found = pool.TakeMatching(body.data(), 60);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->KeyId(), ComputeKeyId(Block(2)));
  EXPECT_EQ(pool.Count(), 2);
  delete found;
  // The two keys left and these thirty make 32, the most the pool takes.
  for (uint8_t k = 0; k < 30; ++k) ASSERT_TRUE(pool.AddKey(Block(static_cast<uint8_t>(10 + k))));
  EXPECT_FALSE(pool.AddKey(Block(99)));  // the 33rd
  // One byte short of the 40 that counter and tag need.
  uint8_t small[39] = {};
  PacketCipher c(Block(1));
  EXPECT_FALSE(c.Open(small, 39));
}

// When no pending key opens a datagram the pending ids are logged; the
// configured default key is tried only while it is allowed, is not used up,
// and a setting that holds no key gives none.
TEST(CipherKeyPoolTest, TheDefaultKeyIsTriedOnlyWhileItIsAllowed) {
  const CipherKeyBlock sender = Block(5);
  std::string hex;
  // Appends bytes as hex, high digit first. The setting's text is the encryption key,
  // authentication key, salt and initial counter in that order: 32 + 32 + 4 + 8 = 76 bytes, or 152
  // digits.
  auto add = [&](const uint8_t* bytes, int n) {
    static const char* const kDigits = "0123456789abcdef";
    for (int i = 0; i < n; ++i) (hex += kDigits[bytes[i] >> 4]) += kDigits[bytes[i] & 15];
  };
  add(sender.encryptionKey, 32);
  add(sender.authenticationKey, 32);
  add(sender.salt, 4);
  add(sender.initialCounter, 8);
  // The setting is shared by the whole process, so its value is kept here and put back at the end.
  const EngineString saved = net_settings::DefaultPacketKey.Value();
  net_settings::DefaultPacketKey.SetValue(hex);

  CipherKeyPool pool;
  ASSERT_TRUE(pool.AddKey(Block(1)));
  PacketCipher seal(sender);
  std::vector<uint8_t> body(40 + 16, 3);
  ASSERT_TRUE(seal.Seal(body.data(), 56));
  // A successful opening decrypts in place, so each later attempt starts from this sealed copy.
  const std::vector<uint8_t> sealed = body;
  {
    BoolSetting allowed(net_settings::AllowDefaultKey, false);
    // The line looked for is rate-limited; without the reset an earlier test could have used up
    // its allowance.
    ResetNetLogLimits();
    LogCapture log;
    EXPECT_EQ(pool.TakeMatching(body.data(), 56), nullptr);
    EXPECT_TRUE(log.Contains("pending key ids: " + std::to_string(ComputeKeyId(Block(1)))));
    EXPECT_EQ(body, sealed);
  }
  BoolSetting allowed(net_settings::AllowDefaultKey, true);
  // The second round would find nothing if the first had consumed the default key.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint8_t> copy = sealed;
    PacketCipher* found = pool.TakeMatching(copy.data(), 56);
    ASSERT_NE(found, nullptr) << round;
    EXPECT_EQ(found->KeyId(), ComputeKeyId(sender));
    EXPECT_EQ(copy[55], 3);  // opened in place
    delete found;
  }
  EXPECT_EQ(pool.Count(), 1);  // the pending key stays
  // Two bytes cannot fill a 76-byte key block, so the setting yields no key although the default
  // is allowed.
  net_settings::DefaultPacketKey.SetValue("00ff");
  std::vector<uint8_t> copy = sealed;
  EXPECT_EQ(pool.TakeMatching(copy.data(), 56), nullptr);
  net_settings::DefaultPacketKey.SetValue(saved.View());
}

// Two links share one socket system over loopback: A sends and B receives. Each has a
// connectionless layer, and B's layer reports to received_, which keeps the message types in order
// of arrival. A test calls Open before it uses Ping, since Ping needs B's address.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lines these tests look for are rate-limited: each test starts
    // with the limiter's window of its own.
    ResetNetLogLimits();
    SetNetworkWanted(true);
    system_.Update();
    a_.Init();
    b_.Init();
    a_.SetConnectionlessLayer(&layerA_);
    b_.SetConnectionlessLayer(&layerB_);
    // The message types are defined before the layers are initialised with the table.
    types_.DefineTransportTypes();
    layerA_.Init(&a_, &types_);
    layerB_.Init(&b_, &types_);
    layerB_.SetDispatcher(&received_);
  }
  void TearDown() override {
    // The links shut down while the network is still wanted; only then is it released and the
    // system updated.
    a_.Shutdown();
    b_.Shutdown();
    SetNetworkWanted(false);
    system_.Update();
  }
  void Open() {
    // Port 0 lets the system pick a free port, so B's real address has to be read back from its
    // socket.
    const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
    ASSERT_EQ(a_.OpenAnySocket(any), 0);
    ASSERT_EQ(b_.OpenAnySocket(any), 0);
    ASSERT_TRUE(b_.LocalAddress(0, &toB_));
    layerA_.SetSocket(0);
  }
  // Sends one ping to B and lets B's link deliver what came.
  void Ping(uint16_t sequence) {
    PingMessage ping;
    // The struct is sent as raw bytes, so padding is zeroed along with the fields.
    std::memset(static_cast<void*>(&ping), 0, sizeof ping);
    ping.sequence = sequence;
    MessageBytes m{reinterpret_cast<const uint8_t*>(&ping), sizeof ping};
    ASSERT_TRUE(layerA_.QueueMessage(-2, toB_, kPingType, &m));
    layerA_.Flush();
    // Packets pass through the shared socket queue, so it is pumped before B polls.
    for (int i = 0; i < 8; ++i) system_.Queue().Pump(false);
    b_.Poll(64);
  }

  struct Received : ConnectionlessDispatcher {
    void OnConnectionlessMessage(int32_t, const NetEndpoint&, int32_t type, const ControlMessage&) override {
      types.push_back(type);
    }
    std::vector<int32_t> types;
  };

  // Members are built in this order and destroyed in reverse: the limit is set before the links
  // exist, and the socket system outlives the links that point to it.
  IntSetting limit_{net_settings::DatagramLimit, 1200};
  SocketSystem system_;
  NetLink a_{&system_}, b_{&system_};
  MessageTypeTable types_;
  ConnectionlessLayer layerA_, layerB_;
  Received received_;
  NetEndpoint toB_;
};

TEST_F(LinkTest, ConnectionlessPacketsTravelPlain) {
  Open();
  Ping(1);
  Ping(2);
  EXPECT_EQ(received_.types, (std::vector<int32_t>{kPingType, kPingType}));
}

TEST_F(LinkTest, ALayerReceivesFromItsLinkWhileStarted) {
  Open();
  // With the layer detached by hand, the ping below can arrive only if Init registers the layer
  // with the link.
  b_.SetConnectionlessLayer(nullptr);
  layerB_.Shutdown();
  ASSERT_TRUE(layerB_.Init(&b_, &types_));  // takes the link's packets itself
  layerB_.SetDispatcher(&received_);
  Ping(1);
  EXPECT_EQ(received_.types.size(), 1u);
  // A layer that stopped (and may be gone) is handed nothing.
  auto* other = new ConnectionlessLayer();
  ASSERT_TRUE(other->Init(&b_, &types_));
  other->Shutdown();
  delete other;
  Ping(2);
  // The count also shows that layerB_ is not put back when the other layer leaves; it has to be
  // initialised again.
  EXPECT_EQ(received_.types.size(), 1u);
  layerB_.Init(&b_, &types_);
  layerB_.SetDispatcher(&received_);
}

TEST_F(LinkTest, EachDatagramIsTracedBothWays) {
  Open();
  const uint32_t before = NetLogThreshold();
  SetNetLogThreshold(2);
  LogCapture log;
  Ping(1);
  // Restored before the assertion, which would leave the test early on failure and keep the lower
  // threshold for later tests.
  SetNetLogThreshold(before);
  ASSERT_EQ(received_.types.size(), 1u);
  EXPECT_TRUE(log.Contains("(connectionless) to " + std::string(toB_.Describe().CStr())));
  // A's port is chosen by the system, so only the part of the address before it is matched.
  EXPECT_TRUE(log.Contains("bytes from udp://127.0.0.1:"));
}

TEST_F(LinkTest, BatchedPacketsGoOutAtTheFlushInOrder) {
  Open();
  struct Pings : ConnectionlessDispatcher {
    void OnConnectionlessMessage(int32_t, const NetEndpoint&, int32_t type, const ControlMessage& m) override {
      PingMessage ping;
      // A shorter message would make the copy below read past its end.
      if (type != kPingType || m.length < static_cast<int32_t>(sizeof ping)) return;
      std::memcpy(static_cast<void*>(&ping), m.data, sizeof ping);
      sequences.push_back(ping.sequence);
    }
    std::vector<uint16_t> sequences;
  } received;
  layerB_.SetDispatcher(&received);
  auto queuePing = [&](uint16_t sequence) {
    PingMessage ping;
    std::memset(static_cast<void*>(&ping), 0, sizeof ping);
    ping.sequence = sequence;
    MessageBytes m{reinterpret_cast<const uint8_t*>(&ping), sizeof ping};
    ASSERT_TRUE(layerA_.QueueMessage(-2, toB_, kPingType, &m));
    layerA_.Flush();  // one packet per ping
  };
  auto deliver = [&] {
    for (int i = 0; i < 8; ++i) system_.Queue().Pump(false);
    b_.Poll(256);
  };
  // The meter counts from the link's start, so the checks compare differences.
  const uint64_t sentBefore = a_.SentMeter().totalCount;
  a_.BeginBatch();
  // More than one batch holds: the first full batch goes out on its own.
  const uint16_t count = kMaxLinkBatch + 6;
  for (uint16_t s = 0; s < count; ++s) queuePing(s);
  // The batch goes out by itself when kMaxLinkBatch packets are in it, which leaves the last 6
  // waiting for the flush.
  EXPECT_EQ(a_.BatchedCount(), 6);
  EXPECT_EQ(a_.SentMeter().totalCount - sentBefore, static_cast<uint64_t>(kMaxLinkBatch));
  deliver();
  EXPECT_EQ(received.sequences.size(), static_cast<size_t>(kMaxLinkBatch));
  a_.FlushBatch();
  EXPECT_EQ(a_.SentMeter().totalCount - sentBefore, count);
  deliver();
  std::vector<uint16_t> expected(count);
  for (uint16_t s = 0; s < count; ++s) expected[s] = s;
  EXPECT_EQ(received.sequences, expected);
  // A batched send without a socket fails as an unbatched one does.
  LogCapture log;
  a_.BeginBatch();
  LinkPacket packet;
  packet.kind = kPeerPacket;
  // Open gives A a socket in slot 0 only. The failure must show at the send itself, not later at
  // the flush.
  packet.socketIndex = 1;
  packet.endpoint = toB_;
  EXPECT_FALSE(a_.SendPacket(packet));
  EXPECT_TRUE(log.Contains("no socket"));
  a_.FlushBatch();
  // The local dispatcher is about to go out of scope, so the layer must stop pointing to it.
  layerB_.SetDispatcher(&received_);
}

// The link holds two sockets: OpenAnySocket takes a free slot, -1 when
// both are held; a poll drains slot 0 before it reads slot 1.
TEST_F(LinkTest, TwoSocketsAreOpenedAnyFreeAndPolledSlotZeroFirst) {
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  ASSERT_EQ(b_.OpenAnySocket(any), 0);
  ASSERT_EQ(b_.OpenAnySocket(any), 1);
  EXPECT_EQ(b_.OpenAnySocket(any), -1);
  NetEndpoint toB0, toB1;
  ASSERT_TRUE(b_.LocalAddress(0, &toB0));
  ASSERT_TRUE(b_.LocalAddress(1, &toB1));
  struct Slots : ConnectionlessDispatcher {
    void OnConnectionlessMessage(int32_t slot, const NetEndpoint&, int32_t, const ControlMessage&) override {
      slots.push_back(slot);
    }
    std::vector<int32_t> slots;
  } received;
  layerB_.SetDispatcher(&received);
  // Each socket sends two pings to the other, slot 1's arriving first.
  for (const int32_t from : {0, 0, 1, 1}) {
    // Selects the slot the layer sends from; a packet sent from slot 0 is received on slot 1 and
    // the other way round.
    layerB_.SetSocket(from);
    PingMessage ping;
    std::memset(static_cast<void*>(&ping), 0, sizeof ping);
    MessageBytes m{reinterpret_cast<const uint8_t*>(&ping), sizeof ping};
    ASSERT_TRUE(layerB_.QueueMessage(-2, from == 0 ? toB1 : toB0, kPingType, &m));
    layerB_.Flush();
  }
  for (int i = 0; i < 8; ++i) system_.Queue().Pump(false);
  b_.Poll(64);
  // Arrival order by receiving slot was 1, 1, 0, 0, so this result comes from the polling order
  // and not from arrival.
  EXPECT_EQ(received.slots, (std::vector<int32_t>{0, 0, 1, 1}));

  b_.CloseSocket(5);  // not a slot: ignored
  EXPECT_TRUE(b_.SlotOpen(0) && b_.SlotOpen(1));
  b_.CloseSocket(0);
  EXPECT_FALSE(b_.SlotOpen(0));
  system_.Queue().Pump(false);  // the queue lets the released socket go
  // Slot 1 is still held, so the freed slot 0 is the one handed out.
  EXPECT_EQ(b_.OpenAnySocket(any), 0);
  b_.CloseAllSockets();
  EXPECT_FALSE(b_.SlotOpen(0) || b_.SlotOpen(1));
  layerB_.SetDispatcher(&received_);
}

// No socket is opened: the bytes go straight to ReadAndDeliver as if they had just arrived.
TEST_F(LinkTest, ReceivedHeadersAreChecked) {
  LogCapture log;
  struct Case {
    std::vector<uint8_t> body;
    bool accepted;
    const char* text;
  };
  // The second byte holds the tag mode in its low two bits, a reserved bit of value 4, and the
  // packet kind from bit 3 up. So 3 reads as tag mode 3, 4 sets the reserved bit, and 2 << 3 = 16
  // is kind 2 with the rest clear.
  const Case cases[] = {
      {{kLinkPacketVersion}, false, "1 bytes dropped: the header takes 2"},
      {{kLinkPacketVersion, 3}, false, "tag mode 3"},
      {{kLinkPacketVersion, 4}, false, "reserved bit"},
      {{7, 0}, false, "version 7"},
      {{kLinkPacketVersion, 0, 1, 2}, false, "4 bytes dropped: the header takes 6"},  // a peer packet's nonce cut
      {{kLinkPacketVersion, 2 << 3}, true, nullptr},  // kind 2: ignored
      {{kLinkPacketVersion, 3 << 3}, true, nullptr},
  };
  for (const Case& c : cases) {
    // An ignored kind still counts as accepted; it is just not delivered, which is why no type is
    // recorded below.
    EXPECT_EQ(b_.ReadAndDeliver(0, toB_, 0, c.body.data(), static_cast<int32_t>(c.body.size())), c.accepted);
    if (c.text) {
      EXPECT_TRUE(log.Contains(c.text)) << c.text;
    }
  }
  EXPECT_TRUE(received_.types.empty());
  // The size is 28 plus the payload rounded up to a multiple of 8: a payload of 9 takes 28 + 16 =
  // 44.
  EXPECT_EQ(LinkPacket::WireSize(0), 28);
  EXPECT_EQ(LinkPacket::WireSize(1), 36);
  EXPECT_EQ(LinkPacket::WireSize(8), 36);
  EXPECT_EQ(LinkPacket::WireSize(9), 44);
}

TEST_F(LinkTest, PacketsUpToTheLimitGoOut) {
  Open();
  std::vector<uint8_t> payload(1200);
  LinkPacket packet;
  packet.kind = kPeerPacket;
  packet.socketIndex = 0;
  packet.endpoint = toB_;
  packet.payload = payload.data();
  // A peer packet carries the receiver's nonce after the link header.
  EXPECT_EQ(a_.GetMaxPeerPayload(0), 1194);
  packet.length = 1194;
  EXPECT_TRUE(a_.SendPacket(packet));
  LogCapture log;
  packet.length = 1195;
  EXPECT_FALSE(a_.SendPacket(packet));
  EXPECT_TRUE(log.Contains("packet of 1201 bytes dropped: the limit is 1200"));
  packet.kind = kConnectionlessPacket;
  // Without a nonce only the 2 header bytes are taken off, so 1198 is the largest payload.
  packet.length = 1198;
  EXPECT_TRUE(a_.SendPacket(packet));
  // A traced stream is held to the same room, and says so in its own terms.
  std::vector<uint8_t> stream(1300);
  for (const int32_t bytes : {1198, 1199}) {
    BitWriter w = nettest::WriterOver(stream, 0);
    // Moving the cursor makes the writer report that many bytes written; their content does not
    // matter here.
    w.cursorBit = bytes * 8;
    const uint64_t sent = a_.SentMeter().totalCount;
    const int32_t id = 5;
    log.Clear();
    a_.SendTracedBitStream(0, &w, &id, 1, toB_);
    EXPECT_EQ(a_.SentMeter().totalCount - sent, bytes == 1198 ? 1u : 0u) << bytes;
    EXPECT_EQ(log.Contains("connectionless stream of 1199 bytes refused: the packet holds 1198"), bytes == 1199);
    // The stream is refused before it reaches the general size check, so that check's message must
    // not appear.
    EXPECT_FALSE(log.Contains("the limit is"));
  }
  packet.kind = kPeerPacket;
  BoolSetting security(net_settings::PacketSecurity, true);
  // Security takes another 40 bytes for counter and tag: 1200 - 2 - 40 = 1158. A peer packet's
  // nonce leaves 1158 - 4 = 1154, the length tried below.
  EXPECT_EQ(a_.GetMaxPayload(0), 1158);
  a_.SetLocalKey(Block(4));
  packet.length = 1154;
  EXPECT_TRUE(a_.SendPacket(packet));
  packet.length = 1155;
  EXPECT_FALSE(a_.SendPacket(packet));
}

TEST(LinkLimitTest, DatagramLimitIsGivenAlignedOrAsIs) {
  struct Case {
    int32_t limit;
    bool unaligned;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {1203, true, true, 1203}, {1203, false, true, 1200}, {7, false, true, 0}, {-5, true, false, 99},
      {-5, false, false, 99},
  };
  // The aligned form rounds down, 1203 to 1200 and 7 to 0. A negative limit is refused and leaves
  // the output at the 99 it started with.
  for (const Case& c : cases) {
    IntSetting limit(net_settings::DatagramLimit, c.limit);
    NetLink link(nullptr);
    uint32_t out = 99;
    EXPECT_EQ(link.GetDatagramLimit(c.unaligned, &out), c.ok) << c.limit;
    EXPECT_EQ(out, c.value) << c.limit << " " << c.unaligned;
  }
  // Once initialised the link keeps the limit it took.
  IntSetting limit(net_settings::DatagramLimit, 1203);
  NetLink link(nullptr);
  link.Init();
  IntSetting later(net_settings::DatagramLimit, 300);
  uint32_t out = 0;
  EXPECT_TRUE(link.GetDatagramLimit(false, &out));
  // The link still answers from the 1203 it took in Init, rounded down, and not from the later
  // 300.
  EXPECT_EQ(out, 1200u);
}

TEST_F(LinkTest, SecuredPacketsBindTheKeyThatOpensThem) {
  BoolSetting security(net_settings::PacketSecurity, true);
  Open();
  LogCapture log;
  a_.SetLocalKey(Block(7));
  std::vector<CipherKeyBlock> pending = {Block(5), Block(6), Block(7)};
  // The call takes the keys over and empties the caller's vector.
  b_.AddPendingKeys(&pending);
  EXPECT_TRUE(pending.empty());
  Ping(1);
  EXPECT_EQ(received_.types.size(), 1u);
  EXPECT_EQ(b_.BoundCount(), 1);
  // Binding moved the matching key out of the pool, from 3 to 2.
  EXPECT_EQ(b_.KeyPool()->Count(), 2);
  // The keys taken, and the binding, are notices of their own.
  auto levelOf = [&](std::string_view text) {
    for (const LogEntry& e : log.Entries())
      if (e.text.find(text) != std::string::npos) return e.level;
    return 0u;
  };
  EXPECT_EQ(levelOf("local key"), 3u);
  EXPECT_EQ(levelOf("pending key"), 3u);
  EXPECT_EQ(levelOf("bound to"), 3u);
  Ping(2);  // the bound key opens the next one
  EXPECT_EQ(received_.types.size(), 2u);
  // A sender with another key is not heard.
  a_.SetLocalKey(Block(9));
  // B has key 7 bound and keys 5 and 6 pending; none of them opens a packet sealed with key 9.
  Ping(3);
  EXPECT_EQ(received_.types.size(), 2u);
}

}  // namespace
}  // namespace engine
