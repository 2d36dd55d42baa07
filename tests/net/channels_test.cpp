// Reliable channel fragments, their section codes and reassembly; the
// unreliable channel's queue, outcomes and providers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "engine/log_capture.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/reliable_channel.h"
#include "net/transport/unreliable_channel.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::ManualClock;
using nettest::OutcomeLog;
using nettest::ReaderOver;
using nettest::WriterOver;

class ReliableChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    types_.DefineTransportTypes();
    owner_.address = "peer";
    owner_.connectionState = 5;
    owner_.maxPayloadBytes = 1200;
    sender_->Attach(&owner_, &types_);
    sender_->Establish();
    receiver_->Attach(&owner_, &types_);
    receiver_->Establish();
  }
  void Send(int32_t bytes, uint8_t fill = 1) {
    std::vector<uint8_t> data(static_cast<size_t>(bytes), fill);
    MessageBytes m{data.data(), bytes};
    sender_->Send(-2, kPeerUserDataType, 0, &m, 0);
    EXPECT_EQ(m.data, nullptr);
  }
  // One packet section of `bits` room, read by the receiver.
  std::vector<uint8_t> WriteSection(int32_t packet, int32_t bits = 8 * 1200) {
    std::vector<uint8_t> bytes(static_cast<size_t>((bits + 7) / 8));
    BitWriter w = WriterOver(bytes, 0);
    w.bitCapacity = bits;
    int32_t sizes[kSizeRecordEntries] = {};
    sender_->Write(0, packet, &w, 0, 0, sizes);
    EXPECT_EQ(w.errorFlag, 0);
    return bytes;
  }
  int32_t ReadSection(const std::vector<uint8_t>& bytes, int32_t packet) {
    BitReader r = ReaderOver(bytes, 0);
    PacketInfo info;
    info.sequence = packet;
    return receiver_->Read(&info, &r);
  }
  std::vector<std::vector<uint8_t>> Reassembled() {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buffer(kMaxMessageBytes);
    ReassembledMessage m;
    while (receiver_->Reassemble(0, buffer.data(), kMaxMessageBytes, &m))
      out.emplace_back(buffer.begin(), buffer.begin() + m.size);
    return out;
  }

  ManualClock clock_;
  MessageTypeTable types_;
  ChannelOwner owner_;
  std::unique_ptr<ReliableChannel> sender_ = std::make_unique<ReliableChannel>();
  std::unique_ptr<ReliableChannel> receiver_ = std::make_unique<ReliableChannel>();
};

TEST_F(ReliableChannelTest, CutsMessagesIntoFragments) {
  EXPECT_EQ(sender_->LengthBits(), 10);
  Send(381);  // 24 header bits + 381 bytes = 3 x 1,024 bits
  EXPECT_EQ(sender_->SendWindow().Count(), 3);
  EXPECT_EQ(sender_->CountOutstanding(kPeerUserDataType, 0), 3u);
  EXPECT_EQ(ReadSection(WriteSection(1), 1), 0);
  const auto messages = Reassembled();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::vector<uint8_t>(381, 1));

  sender_->SetFragmentSize(0, 0);
  EXPECT_EQ(sender_->FragmentBytes(), 1);
  EXPECT_EQ(sender_->LengthBits(), 3);
  sender_->SetFragmentSize(0, 500);
  EXPECT_EQ(sender_->FragmentBytes(), 128);
}

// Before a channel is established only fragment 1 travels: the connection's
// first message, filled into the fragment reserved for it. Its arrival as an
// accept establishes the receiving side, which refuses any other fragment
// first. A reserved fragment reset before it is filled leaves the counts as
// they were.
TEST_F(ReliableChannelTest, TheFirstMessageTravelsAloneUntilEstablished) {
  ReliableChannel fresh;
  fresh.Attach(&owner_, &types_);
  EXPECT_EQ(fresh.ReserveFirstFragment(), 128);
  fresh.Reset();
  EXPECT_TRUE(fresh.NothingOutstanding());

  sender_ = std::make_unique<ReliableChannel>();
  receiver_ = std::make_unique<ReliableChannel>();
  sender_->Attach(&owner_, &types_);
  receiver_->Attach(&owner_, &types_);
  ASSERT_EQ(sender_->ReserveFirstFragment(), 128);
  Send(10);  // fragment 2 waits behind the unfilled first one
  bool urgent = false;
  EXPECT_FALSE(sender_->WantsToSend(&urgent));
  EXPECT_EQ(ReadSection(WriteSection(1), 1), 0);
  EXPECT_TRUE(Reassembled().empty());

  uint8_t accept[sizeof(ConnectAccept)];
  for (size_t i = 0; i < sizeof accept; ++i) accept[i] = static_cast<uint8_t>(i + 1);
  MessageBytes m{accept, sizeof accept};
  sender_->SendFirstMessage(kConnectAcceptType, &m, 0);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(sender_->CountOutstanding(kConnectAcceptType, 0), 1u);
  EXPECT_TRUE(sender_->WantsToSend(&urgent));
  EXPECT_TRUE(urgent);
  EXPECT_FALSE(receiver_->Established());
  EXPECT_EQ(ReadSection(WriteSection(2), 2), 0);
  EXPECT_TRUE(receiver_->Established());
  std::vector<uint8_t> buffer(kMaxMessageBytes);
  ReassembledMessage first;
  ASSERT_TRUE(receiver_->Reassemble(0, buffer.data(), kMaxMessageBytes, &first));
  EXPECT_EQ(first.type, kConnectAcceptType);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + first.size),
            std::vector<uint8_t>(accept, accept + sizeof accept));
  EXPECT_FALSE(receiver_->Reassemble(0, buffer.data(), kMaxMessageBytes, &first));  // fragment 2 not sent yet

  // A receiver not established refuses a section that starts past fragment 1.
  sender_->OnFinalAck(2, true, false);
  sender_->Establish();
  const std::vector<uint8_t> second = WriteSection(3);
  ReliableChannel stranger;
  stranger.Attach(&owner_, &types_);
  BitReader r = ReaderOver(second, 0);
  PacketInfo info;
  info.sequence = 3;
  EXPECT_EQ(stranger.Read(&info, &r), 2);
  EXPECT_EQ(ReadSection(second, 3), 0);
  EXPECT_EQ(Reassembled(), (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(10, 1)}));
}

// The nine statistics (receive newest, released, count, queue bytes; the
// same for sending; a ninth left 0) and the window queries, through a
// three-fragment message that is sent, acknowledged and reassembled.
TEST_F(ReliableChannelTest, StatisticsAndQueriesFollowTheWindows) {
  const auto stats = [](const ReliableChannel& c) {
    std::array<uint32_t, 9> out;
    out.fill(99);
    c.GetStats(out.data());
    return out;
  };
  ReliableChannel detached;
  EXPECT_EQ(stats(detached), (std::array<uint32_t, 9>{}));

  EXPECT_TRUE(sender_->AllInFlight());
  EXPECT_FALSE(sender_->IsBusy());
  Send(381);  // three full fragments
  EXPECT_EQ(stats(*sender_), (std::array<uint32_t, 9>{0, 0, 0, 0, 3, 0, 3, 3 * (40 + 128), 0}));
  EXPECT_FALSE(sender_->AllInFlight());
  EXPECT_TRUE(sender_->HasUnsentFragments());
  EXPECT_EQ(sender_->FreeSendBytes(), 128 * (2048 - 3));
  EXPECT_EQ(sender_->MaxQueuedBytes(), 128u * 2048u);

  const std::vector<uint8_t> section = WriteSection(1);
  EXPECT_TRUE(sender_->AllInFlight());
  EXPECT_FALSE(sender_->HasUnsentFragments());
  EXPECT_EQ(ReadSection(section, 1), 0);
  EXPECT_EQ(stats(*receiver_), (std::array<uint32_t, 9>{3, 0, 3, 3 * (24 + 128), 0, 0, 0, 0, 0}));
  EXPECT_EQ(Reassembled().size(), 1u);
  EXPECT_EQ(stats(*receiver_), (std::array<uint32_t, 9>{3, 3, 0, 0, 0, 0, 0, 0, 0}));

  sender_->OnFinalAck(1, true, false);
  EXPECT_EQ(stats(*sender_), (std::array<uint32_t, 9>{0, 0, 0, 0, 3, 3, 0, 0, 0}));
  EXPECT_FALSE(sender_->IsBusy());
}

// Fragments are copied bit by bit out of the section into the receiver's
// scratch bytes; a message reassembled from them must be exactly the bytes
// sent, nothing of the scratch bytes' earlier contents (run under memcheck:
// the bytes go on to handlers and, relayed, onto the wire).
TEST_F(ReliableChannelTest, ReassembledMessagesHoldOnlyTheBytesSent) {
  int32_t packet = 1;
  for (const int32_t size : {1, 5, 100, 125, 200, 381}) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 29 + size);
    MessageBytes m{data.data(), size};
    sender_->Send(-2, kPeerUserDataType, 0, &m, 0);
    EXPECT_EQ(ReadSection(WriteSection(packet), packet), 0) << size;
    ++packet;
    const auto messages = Reassembled();
    ASSERT_EQ(messages.size(), 1u) << size;
    EXPECT_EQ(messages[0], data) << size;
  }
}

// Taken in place, an untagged byte body is read where it was joined and
// the delivery buffer is left alone; a tagged one is copied as before. Both
// give the bytes sent.
TEST_F(ReliableChannelTest, MessagesTakenInPlaceHoldTheBytesSent) {
  int32_t packet = 1;
  for (const uint8_t tagMode : {uint8_t{0}, uint8_t{1}}) {
    for (const int32_t size : {1, 125, 381}) {
      std::vector<uint8_t> data(static_cast<size_t>(size));
      for (int32_t i = 0; i < size; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + size);
      MessageBytes m{data.data(), size};
      sender_->Send(-2, kPeerUserDataType, tagMode, &m, 0);
      EXPECT_EQ(ReadSection(WriteSection(packet), packet), 0) << size;
      ++packet;
      std::vector<uint8_t> buffer(kMaxMessageBytes, 0xEE);
      ReassembledMessage r;
      ASSERT_TRUE(receiver_->Reassemble(tagMode, buffer.data(), kMaxMessageBytes, &r, true)) << size;
      ASSERT_NE(r.data, nullptr);
      EXPECT_EQ(r.type, kPeerUserDataType);
      EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + r.size), data) << size << " mode " << int{tagMode};
      EXPECT_EQ(r.data == buffer.data(), tagMode != 0) << size;
      if (tagMode == 0) {
        EXPECT_EQ(buffer[0], 0xEE);
      }
      EXPECT_FALSE(receiver_->Reassemble(tagMode, buffer.data(), kMaxMessageBytes, &r, true));
    }
  }
}

TEST_F(ReliableChannelTest, RefusesOversizedMessagesAndAFullWindow) {
  Send(0x40001);
  Send(0x40000);  // passes the first check, but not with its header
  EXPECT_EQ(sender_->SendWindow().Count(), 0);
  EXPECT_FALSE(sender_->Failed());
  Send(0x3FFFD);  // exactly 2,048 fragments
  EXPECT_EQ(sender_->SendWindow().Count(), 2048);
  EXPECT_FALSE(sender_->Failed());
  EXPECT_TRUE(sender_->Congested());
  Send(1);
  EXPECT_TRUE(sender_->Failed());
  EXPECT_EQ(sender_->SendWindow().Count(), 2048);
  int32_t reason = 0;
  EXPECT_TRUE(sender_->Check(&reason, 0));
  EXPECT_EQ(reason, 10);
}

TEST_F(ReliableChannelTest, AWindowFilledOverAndOverIsReportedOncePerSecond) {
  LogCapture log;
  auto warnings = [&] {
    std::vector<std::string> lines;
    for (const LogEntry& e : log.Entries())
      if (e.text.find("window past") != std::string::npos) lines.push_back(e.text);
    return lines;
  };
  int32_t packet = 100;
  // Past three quarters of the window, then drained.
  auto fillAndDrain = [&] {
    Send(1540 * 128 - 3);
    EXPECT_TRUE(sender_->Congested());
    while (!sender_->SendWindow().Empty()) {
      WriteSection(packet);
      sender_->OnPacketAck(packet++, true);
    }
    Send(1);  // the count is looked at when a message is queued
    EXPECT_FALSE(sender_->Congested());
  };
  for (int i = 0; i < 50; ++i) fillAndDrain();
  EXPECT_EQ(warnings().size(), 1u);
  clock_.Advance(1000);
  fillAndDrain();
  const std::vector<std::string> lines = warnings();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("line: 1)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("line: 50)"), std::string::npos) << lines[1];
  EXPECT_FALSE(sender_->Failed());
}

// Fragments sent one per packet; the lost ones are re-armed, the others
// acknowledged; the next section codes what is left.

TEST_F(ReliableChannelTest, SequenceCodesOfASection) {
  struct Case {
    int32_t count;
    std::set<int32_t> lost;
    // (step, near, field) per fragment; field -1 when absent
    std::vector<std::array<int32_t, 3>> codes;
  };
  const Case cases[] = {
      {9, {5, 6, 9}, {{0, 1, 5}, {1, 1, -1}, {1, 0, 2}}},
      {18, {1, 17}, {{0, 1, 1}, {1, 0, 15}}},
      {18, {1, 18}, {{0, 1, 1}, {0, 1, 18}}},
  };
  for (const Case& c : cases) {
    sender_->Reset();
    sender_->Establish();
    for (int32_t i = 0; i < c.count; ++i) Send(5);
    const int32_t oneFragment = sender_->RequiredBits(0) + 3;
    for (int32_t i = 1; i <= c.count; ++i) WriteSection(100 + i, oneFragment);
    for (int32_t i = 1; i <= c.count; ++i) sender_->OnPacketAck(100 + i, c.lost.count(i) == 0);
    EXPECT_EQ(sender_->SendWindow().Oldest(), *c.lost.begin());
    std::vector<uint8_t> bytes = WriteSection(500);
    BitReader r = ReaderOver(bytes, 0);
    auto bit = [&](int n) {
      int32_t v = 0;
      EXPECT_TRUE(r.ReadInt32(FieldKey::Make(0), n, &v));
      return v;
    };
    EXPECT_EQ(bit(1), 1);
    for (const auto& code : c.codes) {
      EXPECT_EQ(bit(1), code[0]);
      EXPECT_EQ(bit(1), code[1]);
      if (code[0] == 0) {
        EXPECT_EQ(bit(12), code[2]);
      } else if (code[1] == 0) {
        EXPECT_EQ(bit(4), code[2]);
      }
      EXPECT_EQ(bit(1), 1);  // each message is one last fragment
      const int32_t bits = bit(10) + 1;
      r.Skip(bits);
    }
    EXPECT_EQ(bit(1), 0);
    EXPECT_EQ(bit(1), 0);
  }
}

TEST(FragmentSequenceTest, TwelveBitFieldsExpandAgainstTheBase) {
  EXPECT_EQ(ExpandFragmentSequence(2, 4094), 4098);
  EXPECT_EQ(ExpandFragmentSequence(4000, 10), -96);
  EXPECT_EQ(ExpandFragmentSequence(5, 0), 5);
  EXPECT_EQ(ExpandFragmentSequence(2048 + 10, 10), 2058);
  EXPECT_EQ(ExpandFragmentSequence(2049 + 10, 10), 2059 - 4096);
}

TEST_F(ReliableChannelTest, FarFragmentsExpandPastAPartialMessage) {
  // Fragments 1..10 of an unfinished message are held: the base stays 0.
  uint8_t payload[128] = {};
  for (int32_t s = 1; s <= 10; ++s) ASSERT_TRUE(receiver_->AcceptFragment(s, false, 1024, 128, 0, payload));
  EXPECT_EQ(receiver_->ReceiveWindow().LastReleased(), 0);
  EXPECT_EQ(receiver_->ContiguousReceived(), 10);
  // The sender may already be 2,048 past the last fragment it saw answered.
  std::vector<uint8_t> bytes(64);
  BitWriter w = WriterOver(bytes, 0);
  auto put = [&](int32_t v, int n) { w.WriteInt32(FieldKey::Make(0), n, v); };
  put(1, 1);
  put(0, 1), put(1, 1), put(2058 & 0xfff, 12);
  put(1, 1), put(7, 10);
  put(0xff, 8);
  put(0, 1), put(0, 1);
  BitReader r = ReaderOver(bytes, 0);
  PacketInfo info;
  info.sequence = 9;
  EXPECT_EQ(receiver_->Read(&info, &r), 0);
  EXPECT_EQ(receiver_->ReceiveWindow().Newest(), 2058);
}

TEST_F(ReliableChannelTest, ContiguousRunFollowsGapsAndResets) {
  uint8_t payload[128] = {};
  auto accept = [&](int32_t s) { ASSERT_TRUE(receiver_->AcceptFragment(s, false, 1024, 128, 0, payload)); };
  accept(1);
  accept(3);
  EXPECT_EQ(receiver_->ContiguousReceived(), 1);  // 2 is missing
  accept(2);
  accept(5);
  EXPECT_EQ(receiver_->ContiguousReceived(), 3);
  accept(4);
  EXPECT_EQ(receiver_->ContiguousReceived(), 5);
  // A reset receive side starts the run again from its new base.
  receiver_->ResetReceive();
  EXPECT_EQ(receiver_->ContiguousReceived(), 0);
  accept(2);
  EXPECT_EQ(receiver_->ContiguousReceived(), 0);
  accept(1);
  EXPECT_EQ(receiver_->ContiguousReceived(), 2);
}

TEST_F(ReliableChannelTest, AcknowledgementsReleaseInOrder) {
  Send(5);
  Send(5);
  Send(5);
  const int32_t oneFragment = sender_->RequiredBits(0) + 3;
  const std::vector<uint8_t> sections[] = {WriteSection(1, oneFragment), WriteSection(2, oneFragment),
                                           WriteSection(3, oneFragment)};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadSection(sections[i], i + 1), 0);
  EXPECT_EQ(Reassembled().size(), 3u);
  sender_->OnPacketAck(2, true);
  sender_->OnPacketAck(3, true);
  EXPECT_EQ(sender_->SendWindow().Count(), 3);
  sender_->OnPacketAck(1, true);
  EXPECT_EQ(sender_->SendWindow().Count(), 0);
  EXPECT_TRUE(sender_->NothingOutstanding());

  // A lost fragment is re-armed and goes again; the receiver keeps one copy.
  Send(7, 3);
  const std::vector<uint8_t> first = WriteSection(4);
  sender_->OnPacketAck(4, false);
  EXPECT_TRUE(sender_->HasUnsentFragments());
  const std::vector<uint8_t> again = WriteSection(5);
  EXPECT_EQ(ReadSection(first, 4), 0);
  EXPECT_EQ(ReadSection(again, 5), 0);
  EXPECT_EQ(Reassembled().size(), 1u);
}

// Released fragments leave the outstanding counts of their own key, also
// when one release takes fragments of several messages and keys.
TEST_F(ReliableChannelTest, OutstandingCountsFollowEachKeyThroughReleases) {
  auto send = [&](int32_t bytes, uint8_t key) {
    std::vector<uint8_t> data(static_cast<size_t>(bytes), key);
    MessageBytes m{data.data(), bytes};
    sender_->Send(-2, kPeerUserDataType, 0, &m, key);
  };
  send(381, 1);  // three fragments
  send(5, 2);
  send(5, 1);
  auto outstanding = [&](uint8_t key) { return sender_->CountOutstanding(kPeerUserDataType, key); };
  EXPECT_EQ(outstanding(1), 4u);
  EXPECT_EQ(outstanding(2), 1u);
  const int32_t oneFragment = sender_->RequiredBits(0) + 3;
  for (int32_t packet = 1; packet <= 5; ++packet) WriteSection(packet, oneFragment);
  sender_->OnPacketAck(1, true);
  sender_->OnPacketAck(2, true);
  EXPECT_EQ(outstanding(1), 2u);
  sender_->OnPacketAck(4, true);  // behind fragment 3: nothing released yet
  EXPECT_EQ(outstanding(2), 1u);
  sender_->OnPacketAck(3, true);
  EXPECT_EQ(outstanding(1), 1u);
  EXPECT_EQ(outstanding(2), 0u);
  sender_->OnPacketAck(5, true);
  EXPECT_EQ(outstanding(1), 0u);
  EXPECT_TRUE(sender_->NothingOutstanding());
}

TEST_F(ReliableChannelTest, ReceiverBoundsWhatPeersSend) {
  // A fragment before establishment other than 1 rejects the packet.
  std::unique_ptr<ReliableChannel> fresh = std::make_unique<ReliableChannel>();
  fresh->Attach(&owner_, &types_);
  Send(5);
  Send(5);
  const int32_t oneFragment = sender_->RequiredBits(0) + 3;
  WriteSection(1, oneFragment);
  std::vector<uint8_t> second = WriteSection(2, oneFragment);
  BitReader r = ReaderOver(second, 0);
  PacketInfo info;
  info.sequence = 2;
  GetPeerEventTable().Clear();
  EXPECT_EQ(fresh->Read(&info, &r), 2);

  // A "last" length beyond the fragment size is a stream error.
  std::vector<uint8_t> bytes(64);
  BitWriter w = WriterOver(bytes, 0);
  auto put = [&](int32_t v, int n) { w.WriteInt32(FieldKey::Make(0), n, v); };
  put(1, 1);
  put(0, 1), put(1, 1), put(1, 12);
  put(1, 1), put(1023, 10);
  std::unique_ptr<ReliableChannel> small = std::make_unique<ReliableChannel>();
  small->Attach(&owner_, &types_);
  small->Establish();
  small->SetFragmentSize(0, 100);  // 800 bits, yet the 10-bit field says 1,024
  BitReader br = ReaderOver(bytes, 0);
  PacketInfo binfo;
  binfo.sequence = 1;
  EXPECT_EQ(small->Read(&binfo, &br), 1);
  br.ReleaseErrorText();

  // Fragments far beyond the window have no place.
  EXPECT_TRUE(receiver_->AcceptFragment(-5, true, 8, 1, 0, bytes.data()));  // old: ignored
  EXPECT_TRUE(receiver_->AcceptFragment(4096, true, 8, 1, 0, bytes.data()));
  EXPECT_FALSE(receiver_->AcceptFragment(4097, true, 8, 1, 0, bytes.data()));
}

class RecordingProvider : public SectionProvider {
 public:
  explicit RecordingProvider(const char* name) : name_(name) {}
  bool HasData(int32_t) override { return hasData; }
  bool Write(int32_t, int32_t, BitWriter* w) override { return w->WriteInt32(FieldKey::Make(1), 20, 0xabcde); }
  int32_t Read(int32_t, int32_t, BitReader* r) override {
    int32_t v = 0;
    if (!r->ReadInt32(FieldKey::Make(1), 20, &v)) return 1;
    reads.push_back(v);
    return 0;
  }
  void OnPacketAck(int32_t, int32_t sequence, bool delivered, bool) override { acks.push_back({sequence, delivered}); }
  void OnDetach(int32_t) override { ++detached; }
  const char* Name() const override { return name_; }

  bool hasData = true;
  std::vector<int32_t> reads;
  std::vector<std::pair<int32_t, bool>> acks;
  int32_t detached = 0;

 private:
  const char* name_;
};

class UnreliableChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.peerIndex = 4;
    owner_.connectionState = 5;
    owner_.maxPayloadBytes = 1200;
    owner_.outcomes = &outcomes_;
    sender_.Attach(&owner_);
    receiver_.Attach(&owner_);
  }
  void Queue(int32_t id, int32_t size) {
    std::vector<uint8_t> data(static_cast<size_t>(size), static_cast<uint8_t>(id));
    MessageBytes m{data.data(), size};
    sender_.Queue(id, 0, &m);
  }
  std::vector<uint8_t> Write(int32_t packet, int32_t bits) {
    std::vector<uint8_t> bytes(2048);
    BitWriter w = WriterOver(bytes, 0);
    w.bitCapacity = bits;
    sender_.Write(0, packet, &w, 0, 0, nullptr);
    EXPECT_EQ(w.errorFlag, 0);
    EXPECT_EQ(w.bitCapacity, bits);  // narrowing undone
    return bytes;
  }
  int32_t Read(const std::vector<uint8_t>& bytes, int32_t packet) {
    BitReader r = ReaderOver(bytes, 0);
    PacketInfo info;
    info.sequence = packet;
    const int32_t result = receiver_.Read(&info, &r);
    r.ReleaseErrorText();
    return result;
  }

  ChannelOwner owner_;
  OutcomeLog outcomes_;
  UnreliableChannel sender_;
  UnreliableChannel receiver_;
};

TEST_F(UnreliableChannelTest, QueuesSmallMessagesAndKeepsWhatDoesNotFit) {
  Queue(1, 1023);
  Queue(2, 1024);
  EXPECT_EQ(sender_.QueuedCount(), 1);
  sender_.DiscardQueued();
  Queue(1, 10);
  Queue(2, 200);
  Queue(3, 10);
  const std::vector<uint8_t> first = Write(1, 8 * 100);
  EXPECT_EQ(sender_.QueuedCount(), 1);  // the second message waits for the next packet
  EXPECT_EQ(Read(first, 1), 0);
  ASSERT_EQ(receiver_.ReceivedCount(), 2);
  EXPECT_EQ(receiver_.Received(1).data[0], 3);
  receiver_.DropReceived();
  const std::vector<uint8_t> next = Write(2, 8 * 1200);
  EXPECT_EQ(sender_.QueuedCount(), 0);
  EXPECT_EQ(Read(next, 2), 0);
  ASSERT_EQ(receiver_.ReceivedCount(), 1);
  EXPECT_EQ(receiver_.Received(0).length, 200);
  EXPECT_EQ(receiver_.Received(0).data[0], 2);
}

// A length of 0 ends the section's message list on the wire, so an empty
// message cannot travel: queued, it cut off the messages behind it while
// their sender was told they arrived.
TEST_F(UnreliableChannelTest, RefusesAnEmptyMessage) {
  LogCapture log;
  Queue(1, 0);
  EXPECT_EQ(sender_.QueuedCount(), 0);
  EXPECT_TRUE(log.Contains("empty unreliable message 1 refused"));
  Queue(2, 5);
  EXPECT_EQ(Read(Write(6, 8 * 1200), 6), 0);
  ASSERT_EQ(receiver_.ReceivedCount(), 1);
  EXPECT_EQ(receiver_.Received(0).length, 5);
  sender_.OnFinalAck(6, true, false);
  ASSERT_EQ(outcomes_.outcomes.size(), 1u);
  EXPECT_EQ(outcomes_.outcomes[0].id, 2);
}

TEST_F(UnreliableChannelTest, DeliversAPacketsMessagesInOrderUnlessDiscarding) {
  const auto deliver = [&](int32_t packet) {
    std::vector<std::pair<int32_t, uint8_t>> got;
    receiver_.DeliverReceived([&](const UnreliableMessage& u) {
      for (int32_t i = 0; i < u.length; ++i) EXPECT_EQ(u.data[i], u.data[0]);
      got.emplace_back(u.length, u.data[0]);
    });
    EXPECT_EQ(receiver_.ReceivedCount(), 0) << packet;
    return got;
  };
  Queue(1, 10);
  Queue(2, 300);
  Queue(3, 1);
  EXPECT_EQ(Read(Write(1, 8 * 1200), 1), 0);
  const std::vector<std::pair<int32_t, uint8_t>> expected{{10, 1}, {300, 2}, {1, 3}};
  EXPECT_EQ(deliver(1), expected);

  owner_.discardIncoming = true;
  Queue(4, 10);
  EXPECT_EQ(Read(Write(2, 8 * 1200), 2), 0);
  EXPECT_TRUE(deliver(2).empty());
}

TEST_F(UnreliableChannelTest, TellsEachOutcomeOnce) {
  Queue(7, 10);
  Queue(9, 10);
  Write(3, 8 * 1200);
  sender_.OnFinalAck(3, false, false);
  ASSERT_EQ(outcomes_.outcomes.size(), 2u);
  EXPECT_EQ(outcomes_.outcomes[0].id, 7);
  EXPECT_EQ(outcomes_.outcomes[1].id, 9);
  EXPECT_TRUE(outcomes_.outcomes[0].lost && outcomes_.outcomes[1].lost);
  EXPECT_EQ(outcomes_.outcomes[0].peer, 4);
  sender_.OnFinalAck(3, false, false);
  sender_.OnEarlyAck(3, true, false);
  EXPECT_EQ(outcomes_.outcomes.size(), 2u);

  // Unsequenced packets carry messages but record no ids.
  Queue(11, 10);
  Write(-1, 8 * 1200);
  sender_.OnFinalAck(-1, true, false);
  EXPECT_EQ(outcomes_.outcomes.size(), 2u);
}

TEST_F(UnreliableChannelTest, ProvidersWriteReadAndHearOutcomes) {
  RecordingProvider a("a"), b("b"), c("c");
  EXPECT_TRUE(sender_.AddTailProvider(&a));
  EXPECT_TRUE(sender_.AddTailProvider(&b));
  EXPECT_TRUE(sender_.AddTailProvider(&a));  // already there
  EXPECT_FALSE(sender_.AddTailProvider(&c));
  EXPECT_TRUE(receiver_.AddTailProvider(&c));
  EXPECT_TRUE(receiver_.AddTailProvider(&b));
  b.hasData = false;
  const std::vector<uint8_t> bytes = Write(5, 8 * 1200);
  EXPECT_EQ(Read(bytes, 5), 0);
  EXPECT_EQ(c.reads, std::vector<int32_t>{0xabcde});
  sender_.OnFinalAck(5, true, false);
  EXPECT_EQ(a.acks.size(), 1u);

  // Data for a provider this side does not have is a stream error.
  UnreliableChannel bare;
  bare.Attach(&owner_);
  BitReader r = ReaderOver(bytes, 0);
  PacketInfo info;
  info.sequence = 5;
  EXPECT_EQ(bare.Read(&info, &r), 0);  // no tail providers: the tail bits are not read
  RecordingProvider d("d");
  sender_.RemoveTailProvider(&b);
  std::vector<uint8_t> head(64);
  BitWriter hw = WriterOver(head, 0);
  hw.WriteBool(FieldKey::Make(0x405403bcu), true);  // head data, but no head provider here
  BitReader hr = ReaderOver(head, 0);
  EXPECT_EQ(receiver_.Read(&info, &hr), 1);
  hr.ReleaseErrorText();
  sender_.Detach();
  EXPECT_EQ(a.detached, 1);
}

}  // namespace
}  // namespace engine
