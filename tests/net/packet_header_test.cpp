// Packet numbering, the receive window, the four acknowledgement forms and
// the outcomes of sent packets.
#include <gtest/gtest.h>

#include <vector>

#include "engine/log_capture.h"
#include "net/transport/packet_assembly.h"
#include "net/transport/packet_header.h"
#include "net/transport/peer_event_table.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;
using nettest::ReaderOver;
using nettest::WriterOver;

constexpr int32_t kRow = 3;

struct Accepted {
  int32_t result;
  int32_t sequence;
};

Accepted Accept(PacketHeaderRecord& h, int32_t low, int32_t unresolved, bool sequenced = true) {
  PacketInfo info;
  const int32_t result = h.AcceptSequence(sequenced, low & 0xffff, unresolved, &info);
  return {result, info.sequence};
}

// Accepts and records a packet, as the receive path does.
void Receive(PacketHeaderRecord& h, int32_t low, int32_t unresolved) {
  const Accepted a = Accept(h, low, unresolved);
  ASSERT_EQ(a.result, 0);
  h.OnPacketReceived(a.sequence, GetTransportTimeMs());
}

class PacketHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetPeerEventTable().Clear();
    clock_.Advance(10);
    header_.SetPeerIndex(kRow);
    header_.Open(EngineString("peer"));
  }
  bool IssueRaised(int32_t kind) { return GetPeerEventTable().Entry(kRow, kind).mode == 1; }

  ManualClock clock_;
  PacketHeaderRecord header_;
};

TEST_F(PacketHeaderTest, ReconstructsNumbersNearTheNewest) {
  struct Case {
    int32_t firstLow;
    int32_t low;
    int32_t unresolved;
    int32_t result;
    int32_t sequence;
  };
  // Numbers far ahead of the window (no sender's window reaches them) and
  // behind it are refused; the refusal leaves the window where it was.
  const Case cases[] = {
      {65535, 0, 1, 0, 65536},
      {0, 4096, 1, 0, 4096},
      {0, 4097, 1, 2, -1},
      {0, 32768, 1, 2, -1},
      {0, 32769, 1, 2, -32767},
  };
  for (const Case& c : cases) {
    GetPeerEventTable().Clear();
    header_.Reset();
    const Accepted first = Accept(header_, c.firstLow, 1);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.sequence, c.firstLow);
    EXPECT_EQ(header_.ReceiveWindow().LastReleased(), c.firstLow - 1);
    header_.OnPacketReceived(first.sequence, GetTransportTimeMs());
    const int32_t newest = header_.ReceiveWindow().Newest();
    const int32_t released = header_.ReceiveWindow().LastReleased();
    const Accepted next = Accept(header_, c.low, c.unresolved);
    EXPECT_EQ(next.result, c.result) << c.low;
    EXPECT_EQ(next.sequence, c.sequence) << c.low;
    EXPECT_EQ(IssueRaised(6), c.result == 2);
    if (c.result == 2) {
      EXPECT_EQ(header_.ReceiveWindow().Newest(), newest) << c.low;
      EXPECT_EQ(header_.ReceiveWindow().LastReleased(), released) << c.low;
      // The sender's next real packet is still taken.
      EXPECT_EQ(Accept(header_, c.firstLow + 1, 1).result, 0) << c.low;
    }
  }
}

TEST_F(PacketHeaderTest, RefusesCopiesAndStalePackets) {
  Receive(header_, 5, 1);
  EXPECT_EQ(Accept(header_, 5, 1).result, 2);
  EXPECT_TRUE(IssueRaised(5));
  // The sender's last number, unsequenced, with nothing unresolved: accepted
  // although it is the window's base.
  EXPECT_EQ(Accept(header_, 5, 0, false).result, 0);
  EXPECT_EQ(Accept(header_, 4, 1).result, 2);
  EXPECT_TRUE(IssueRaised(6));
}

// While the switch is on, received packets are kept as Discarded (so the
// sender learns that nothing was taken from them); off again, as usual.
TEST_F(PacketHeaderTest, PacketsReceivedWhileDiscardingAreRecordedAsDiscarded) {
  EXPECT_FALSE(header_.GetDiscardIncoming());
  header_.SetDiscardIncoming(true);
  EXPECT_TRUE(header_.GetDiscardIncoming());
  Receive(header_, 5, 1);
  EXPECT_EQ(*header_.ReceiveStateOf(5), ReceiveState::Discarded);
  header_.SetDiscardIncoming(false);
  Receive(header_, 6, 2);
  EXPECT_EQ(*header_.ReceiveStateOf(6), ReceiveState::InOrder);
  EXPECT_EQ(*header_.ReceiveStateOf(5), ReceiveState::Discarded);  // not trimmed: the peer must hear of it
}

TEST_F(PacketHeaderTest, FirstHeaderOpensTheWindowAtTheSendersCursor) {
  // A first packet numbered past 65,535 keeps its full number.
  PacketInfo info;
  EXPECT_EQ(header_.AcceptSequence(true, 65536 & 0xffff, 3, &info, 65536), 0);
  EXPECT_EQ(info.sequence, 65536);
  header_.OnPacketReceived(info.sequence, GetTransportTimeMs());
  // The two packets sent before it (the sender's cursor is 65,533) are still
  // accepted when they arrive late, and are reported missing until then.
  EXPECT_EQ(header_.ReceiveWindow().LastReleased(), 65533);
  EXPECT_EQ(*header_.ReceiveStateOf(65534), ReceiveState::Missing);
  EXPECT_EQ(Accept(header_, 65534, 2).result, 0);
  EXPECT_EQ(Accept(header_, 65535, 3).result, 0);

  // A full number no numbering reaches is not trusted to place the window.
  header_.Reset();
  EXPECT_EQ(header_.AcceptSequence(true, 5, 1, &info, INT32_MIN + 5), 0);
  EXPECT_EQ(info.sequence, 5);
}

TEST_F(PacketHeaderTest, RequiredBitsFollowTheReceiveWindow) {
  EXPECT_EQ(header_.RequiredBits(0), 60);
  Receive(header_, 9, 1);  // in order: trimmed away at once
  EXPECT_EQ(header_.RequiredBits(0), 59);
  Receive(header_, 11, 2);  // 10 missing
  EXPECT_EQ(header_.RequiredBits(2), 67);
  Receive(header_, 201, 192);  // 10..201
  EXPECT_EQ(header_.ReceiveWindow().Count(), 192);
  EXPECT_EQ(header_.RequiredBits(1), 67 + 192);
}

// Reads the header section written in tag mode 0 field by field.
struct WrittenHeader {
  int32_t sequenced, low, full, unresolved, ack, newestDiscarded, formA, formB;
  int32_t settled = -1, exceptionOutOfOrder = -1, exceptionDiscarded = -1, exceptionIndex = -1;
  int32_t noAckInfo = -1, stateCount = -1, delay = -1;
  std::vector<ReceiveState> states;
};

WrittenHeader ParseHeader(const std::vector<uint8_t>& bytes) {
  BitReader r = ReaderOver(bytes, 0);
  auto bits = [&](int n) {
    int32_t v = 0;
    EXPECT_TRUE(r.ReadInt32(FieldKey::Make(0), n, &v));
    return v;
  };
  WrittenHeader h{};
  h.sequenced = bits(1);
  h.low = bits(16);
  h.full = bits(32);
  h.unresolved = bits(8);
  h.ack = bits(16);
  h.newestDiscarded = bits(1);
  h.formA = bits(1);
  h.formB = bits(1);
  auto readStates = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ReceiveState s;
      EXPECT_TRUE(ReadReceiveState(&r, &s));
      h.states.push_back(s);
    }
  };
  if (!h.formA && !h.formB) {
    h.settled = bits(1);
  } else if (!h.formA) {
    h.exceptionOutOfOrder = bits(1);
    h.exceptionDiscarded = bits(1);
    h.exceptionIndex = bits(3);
  } else if (!h.formB) {
    readStates(8);
  } else {
    h.noAckInfo = bits(1);
    if (h.noAckInfo) return h;
    h.stateCount = bits(8);
    readStates(h.stateCount);
  }
  h.delay = bits(10);
  return h;
}

WrittenHeader WriteAndParse(PacketHeaderRecord& h) {
  std::vector<uint8_t> bytes(256);
  BitWriter w = WriterOver(bytes, 0);
  int32_t sizes[kSizeRecordEntries] = {};
  h.Write(0, -1, &w, 0, 0, sizes);
  EXPECT_EQ(w.errorFlag, 0);
  EXPECT_EQ(sizes[kSizeHeader], w.BitsWritten() / 8);
  return ParseHeader(bytes);
}

TEST_F(PacketHeaderTest, WritesTheFourAcknowledgementForms) {
  WrittenHeader h = WriteAndParse(header_);  // nothing received yet
  EXPECT_EQ(h.formA * 2 + h.formB, 3);
  EXPECT_EQ(h.noAckInfo, 1);

  Receive(header_, 9, 1);
  h = WriteAndParse(header_);
  EXPECT_EQ(h.formA * 2 + h.formB, 0);
  EXPECT_EQ(h.ack, 9);

  // 10 missing, 11..13 in order: one exception at index 2.
  Receive(header_, 11, 2);
  Receive(header_, 12, 3);
  Receive(header_, 13, 4);
  h = WriteAndParse(header_);
  EXPECT_EQ(h.formA * 2 + h.formB, 1);
  EXPECT_EQ(h.exceptionIndex, 2);
  EXPECT_EQ(h.exceptionOutOfOrder, 0);
  EXPECT_EQ(h.exceptionDiscarded, 0);

  // 10 and 14 missing as well: eight codes, padded with in-order ones.
  Receive(header_, 15, 6);
  h = WriteAndParse(header_);
  EXPECT_EQ(h.formA * 2 + h.formB, 2);
  const std::vector<ReceiveState> eight = {ReceiveState::Missing, ReceiveState::InOrder, ReceiveState::InOrder,
                                           ReceiveState::InOrder, ReceiveState::Missing, ReceiveState::InOrder,
                                           ReceiveState::InOrder, ReceiveState::InOrder};
  EXPECT_EQ(h.states, eight);

  // 200 numbers held: 199 codes.
  Receive(header_, 209, 200);
  h = WriteAndParse(header_);
  EXPECT_EQ(h.formA * 2 + h.formB, 3);
  EXPECT_EQ(h.noAckInfo, 0);
  EXPECT_EQ(h.stateCount, 199);
}

TEST_F(PacketHeaderTest, AnAcknowledgementTooLongForThePacketGoesWithoutItsList) {
  Receive(header_, 9, 1);
  Receive(header_, 209, 200);  // 199 missing numbers: 162 bits each under text tags
  std::vector<uint8_t> bytes(1200);
  BitWriter w = WriterOver(bytes, 2);
  header_.Write(0, -1, &w, 0, 0, nullptr);
  EXPECT_EQ(w.errorFlag, 0);
  PacketHeaderRecord sender;
  sender.Open(EngineString("sender"));
  BitReader r = ReaderOver(bytes, 2);
  PacketInfo info;
  EXPECT_EQ(sender.Read(&info, &r), 0);  // read as "no acknowledgement information"
  EXPECT_EQ(r.BitsRead(), w.BitsWritten());
  EXPECT_TRUE(header_.WantsToSend(nullptr));  // the acknowledgement is still owed
}

TEST_F(PacketHeaderTest, AcknowledgementDelayIsHalvedAndCapped) {
  Receive(header_, 9, 1);
  clock_.Advance(5000);
  EXPECT_EQ(WriteAndParse(header_).delay, 1022);
  EXPECT_EQ(WriteAndParse(header_).delay, 1023);  // nothing new: not measured

  // A reader maps 1023 to "not measured": the answered packet's rtt is not
  // corrected.
  PacketHeaderRecord sender;
  sender.Open(EngineString("sender"));
  sender.SetAckTimeoutMs(100000);
  const int32_t n = sender.AssignSequence(GetTransportTimeMs());
  std::vector<uint8_t> bytes(256);
  BitWriter w = WriterOver(bytes, 0);
  ASSERT_FALSE(sender.Write(0, n, &w, 0, 0, nullptr));
  PacketInfo info;
  BitReader r = ReaderOver(bytes, 0);
  PacketHeaderRecord receiver;
  receiver.Open(EngineString("receiver"));
  ASSERT_EQ(receiver.Read(&info, &r), 0);
  receiver.OnPacketReceived(info.sequence, GetTransportTimeMs());
  std::vector<uint8_t> ack(256);
  BitWriter aw = WriterOver(ack, 0);
  receiver.Write(0, -1, &aw, 0, 0, nullptr);
  std::vector<uint8_t> again(256);
  BitWriter aw2 = WriterOver(again, 0);
  receiver.Write(0, -1, &aw2, 0, 0, nullptr);  // the same acknowledgement, delay 1023
  BitReader ar = ReaderOver(again, 0);
  PacketInfo ackInfo;
  ackInfo.receiveTime = GetTransportTimeMs();
  ASSERT_EQ(sender.Read(&ackInfo, &ar), 0);
  const AckEvent ev = sender.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckDeliveredInOrder);
  EXPECT_FALSE(ev.exact);
}

class SentPacketsTest : public PacketHeaderTest {
 protected:
  // An acknowledgement as the peer would send it.
  int32_t Ack(int32_t number, std::vector<ReceiveState> list = {}, bool settled = false) {
    return header_.ApplyAck(-1, number & 0xffff, false, list.data(), static_cast<int32_t>(list.size()), settled,
                            GetTransportTimeMs(), 0);
  }
};

TEST_F(SentPacketsTest, AssignsAtMost255Unresolved) {
  for (int i = 0; i < 255; ++i) ASSERT_NE(header_.AssignSequence(GetTransportTimeMs()), -1) << i;
  EXPECT_LT(header_.SendWindow().Count(), 256);
  EXPECT_EQ(header_.AssignSequence(GetTransportTimeMs()), -1);
  EXPECT_TRUE(IssueRaised(1));
}

TEST_F(SentPacketsTest, AnswersFollowTheAcknowledgementList) {
  header_.SetAckTimeoutMs(1000);
  IntSetting reorder(net_settings::ReorderLossThreshold, 3);
  int32_t n[5];
  for (int32_t& s : n) s = header_.AssignSequence(GetTransportTimeMs());
  clock_.Advance(30);
  // Newest answered, the one below out of order, the next missing.
  EXPECT_EQ(Ack(n[4], {ReceiveState::OutOfOrder, ReceiveState::Missing}), 0);
  EXPECT_TRUE(header_.SentPacketOf(n[4])->flags & kSentAnsweredAsNewest);
  EXPECT_TRUE(header_.SentPacketOf(n[3])->flags & kSentAnsweredOutOfOrder);
  EXPECT_FALSE(header_.SentPacketOf(n[2])->flags & kSentAnswered);
  // Beyond the list: answered while above the resolved cursor.
  EXPECT_TRUE(header_.SentPacketOf(n[1])->flags & kSentAnswered);
  EXPECT_EQ(header_.SentPacketOf(n[4])->rtt, 30);

  // Outcomes strictly in order: 0 and 1 delivered; 2 waits; early notice of 3.
  EXPECT_EQ(header_.NextAckEvent().kind, kAckDeliveredInOrder);
  EXPECT_EQ(header_.NextAckEvent().kind, kAckDeliveredInOrder);
  AckEvent ev = header_.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckEarlyOutOfOrder);
  EXPECT_EQ(ev.sequence, n[3]);
  EXPECT_EQ(header_.NextAckEvent().kind, kAckNone);  // the newest is never noticed early
}

TEST_F(SentPacketsTest, ADelayBeyondTheMeasuredTimeGivesNoSampleAndLogsOnlyWhenItCannotBeTrue) {
  struct Case {
    const char* what;
    int32_t delay;
    int32_t rtt;
    bool logged;
  };
  // 10 ms measured each time.
  const Case cases[] = {{"a true delay", 4, 6, false},
                        {"ahead by the clocks' granularity", 15, -1, false},
                        {"ahead by more than the clocks can be", 60, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = header_.AssignSequence(GetTransportTimeMs());
    header_.MarkSent(n);
    clock_.Advance(10);
    LogCapture log;
    ASSERT_EQ(header_.ApplyAck(-1, n & 0xffff, false, nullptr, 0, false, GetTransportTimeMs(), c.delay), 0);
    EXPECT_EQ(header_.SentPacketOf(n)->rtt, c.rtt);
    EXPECT_EQ(log.Contains("round trip"), c.logged);
    const AckEvent ev = header_.NextAckEvent();
    EXPECT_EQ(ev.rtt, c.rtt) << "no round trip sample for the estimates";
  }
}

TEST_F(SentPacketsTest, LateAnswerIsNoticedAfterTheLoss) {
  header_.SetAckTimeoutMs(100);
  const int32_t a = header_.AssignSequence(GetTransportTimeMs());
  const int32_t b = header_.AssignSequence(GetTransportTimeMs());
  clock_.Advance(150);
  AckEvent ev = header_.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckLost);
  EXPECT_EQ(ev.sequence, a);
  EXPECT_EQ(ev.rtt, 150);
  EXPECT_TRUE(IssueRaised(9));
  ev = header_.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckLost);
  EXPECT_EQ(ev.sequence, b);
  const int32_t c = header_.AssignSequence(GetTransportTimeMs());
  EXPECT_EQ(Ack(c, {ReceiveState::InOrder, ReceiveState::InOrder}), 0);
  EXPECT_EQ(header_.LateAnswers(), 2u);
  EXPECT_EQ(header_.NextAckEvent().kind, kAckDeliveredInOrder);  // c
  ev = header_.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckEarlyAfterLoss);
  EXPECT_EQ(ev.sequence, a);
  EXPECT_EQ(header_.NextAckEvent().kind, kAckEarlyAfterLoss);
  EXPECT_EQ(header_.NextAckEvent().kind, kAckNone);
  header_.ReleaseSettled();
  EXPECT_TRUE(header_.SendWindow().Empty());
}

// A packet lost by timeout is what an unreliable transport does on a healthy
// link: it is noted for the peer but writes no warning or error, while a
// peer answering out of all reason still does.
TEST_F(SentPacketsTest, LossByTimeoutIsNoWarningButAStaleAnswerIs) {
  auto loudLines = [](const LogCapture& log) {
    size_t n = 0;
    for (const LogEntry& e : log.Entries()) n += e.level >= 3 ? 1 : 0;
    return n;
  };
  // Past the table's first interval, when a first occurrence is written at once.
  clock_.Advance(net_settings::IssueReportInterval.Value() + 1);
  {
    LogCapture log;
    IntSetting tolerance(net_settings::StaleAckTolerance, 0);
    header_.AssignSequence(GetTransportTimeMs());
    EXPECT_EQ(Ack(header_.NewestSent() - 2), 2);
    EXPECT_TRUE(IssueRaised(4));
    EXPECT_EQ(loudLines(log), 1u) << "a stale acknowledgement is still reported";
  }
  header_.SetAckTimeoutMs(100);
  {
    LogCapture log;
    header_.AssignSequence(GetTransportTimeMs());
    clock_.Advance(150);
    EXPECT_EQ(header_.NextAckEvent().kind, kAckLost);
    EXPECT_TRUE(IssueRaised(9));
    EXPECT_EQ(loudLines(log), 0u) << "a loss by timeout reported as a warning or error";
  }
}

TEST_F(SentPacketsTest, StaleAcknowledgementsBelowTheTolerance) {
  header_.AssignSequence(GetTransportTimeMs());
  const int32_t base = header_.SendWindow().LastReleased();
  struct Case {
    int32_t ackBelowNewest;  // distance taken modulo 65,536 on the wire
    int32_t tolerance;
    int32_t result;
  };
  // 70,000 below travels as 4,464 below the newest, 4,463 below the base.
  const Case cases[] = {{70000, 4463, 0}, {70000, 4462, 2}, {1, 0, 0}, {2, 0, 2}};
  for (const Case& c : cases) {
    GetPeerEventTable().Clear();
    IntSetting tolerance(net_settings::StaleAckTolerance, c.tolerance);
    EXPECT_EQ(Ack(header_.NewestSent() - c.ackBelowNewest), c.result) << c.ackBelowNewest << " " << c.tolerance;
    EXPECT_EQ(IssueRaised(4), c.result == 2);
  }
  EXPECT_EQ(header_.SendWindow().LastReleased(), base);
}

TEST_F(SentPacketsTest, TimeoutZeroLosesEveryUnansweredPacket) {
  const int32_t n = header_.AssignSequence(GetTransportTimeMs());
  header_.SetPacketSize(n, 40);
  EXPECT_EQ(header_.BytesInFlight(), 40);
  const AckEvent ev = header_.NextAckEvent();
  EXPECT_EQ(ev.kind, kAckLost);
  EXPECT_EQ(ev.size, 40);
  EXPECT_EQ(header_.BytesInFlight(), 0);
}

// The oldest settled packet leaves the window on request: a delivered one at
// once, a lost one still waiting for a late answer only when forced; the
// window and counter reads follow the same numbers.
TEST_F(SentPacketsTest, TheOldestSettledPacketLeavesOnRequestAndTheStatsFollow) {
  header_.SetAckTimeoutMs(100);
  IntSetting margin(net_settings::LostRetentionMargin, 200);
  EXPECT_FALSE(header_.HasUnresolved());
  const int32_t a = header_.AssignSequence(GetTransportTimeMs());
  header_.SetPacketSize(a, 30);
  EXPECT_TRUE(header_.HasUnresolved());
  EXPECT_EQ(header_.NewestSent(), a);
  EXPECT_EQ(PacketHeaderRecord::SequenceSpan(), 0x10000);
  EXPECT_EQ(PacketHeaderRecord::HalfSequenceSpan(), 0x8000);
  int32_t kind = -1, sequence = -1;
  EXPECT_FALSE(header_.ReleaseOldestSettled(true, &kind, &sequence));  // not decided yet
  EXPECT_EQ(kind, 0);
  clock_.Advance(150);
  ASSERT_EQ(header_.NextAckEvent().kind, kAckLost);
  EXPECT_FALSE(header_.ReleaseOldestSettled(false, &kind, &sequence));  // a late answer may come
  const int32_t b = header_.AssignSequence(GetTransportTimeMs());
  header_.SetPacketSize(b, 20);
  int32_t stats[10];
  header_.GetWindowStats(stats);
  EXPECT_EQ(stats[3], b);
  EXPECT_EQ(stats[5], 1);  // b is not decided
  EXPECT_EQ(stats[6], 2);
  EXPECT_EQ(stats[7], 20);
  EXPECT_EQ(stats[8], 0x8000);
  EXPECT_EQ(stats[9], header_.AnswerLead());
  ASSERT_TRUE(header_.ReleaseOldestSettled(true, &kind, &sequence));
  EXPECT_EQ(kind, kAckReleased);
  EXPECT_EQ(sequence, a);
  EXPECT_EQ(Ack(b), 0);
  ASSERT_EQ(header_.NextAckEvent().kind, kAckDeliveredInOrder);
  ASSERT_TRUE(header_.ReleaseOldestSettled(false, &kind, &sequence));
  EXPECT_EQ(sequence, b);
  EXPECT_TRUE(header_.SendWindow().Empty());
  EXPECT_FALSE(header_.HasUnresolved());  // every number decided
  int32_t counters[5];
  header_.GetCounters(counters);
  EXPECT_EQ(counters[0], 2);
  EXPECT_EQ(counters[1] + counters[2] + counters[3] + counters[4], 0);
  header_.SetFailed(true);
  header_.GetWindowStats(stats);
  for (int32_t v : stats) EXPECT_EQ(v, 0);
}

// The one-bit trailer after a packet's sections: padding is skipped when
// its length is one that the packet can hold and its bits are there; a
// length of 0, one past 8 bits per payload byte, or padding cut short makes
// the packet unreadable.
TEST(PacketTrailerTest, PaddingIsSkippedOnlyWhenItsLengthHolds) {
  struct Case {
    bool padded;
    uint32_t length;     // written when padded
    int32_t bitsThere;   // padding bits actually present
    int32_t result;
  };
  const Case cases[] = {
      {false, 0, 0, 0}, {true, 16, 16, 0}, {true, 0, 0, 1}, {true, 8 * 4 + 1, 8 * 4 + 1, 1}, {true, 16, 8, 1},
  };
  const FieldKey any = FieldKey::Make(1);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(16);
    BitWriter w = WriterOver(bytes, 0);
    ASSERT_TRUE(w.WriteBool(any, c.padded));
    if (c.padded) {
      ASSERT_TRUE(w.WriteInt32B(any, 32, c.length));
    }
    for (int32_t i = 0; i < c.bitsThere; ++i) ASSERT_TRUE(w.WriteBool(any, false));
    BitReader r = ReaderOver(bytes, 0, w.BitsWritten());
    PacketSectionList none;  // the trailer alone
    PacketInfo info;
    EXPECT_EQ(none.ReadPacket(&r, &info, 4), c.result) << c.padded << " " << c.length << " " << c.bitsThere;
    if (c.result == 0) {
      EXPECT_EQ(r.BitsRead(), w.BitsWritten());
    }
    r.ReleaseErrorText();
  }
  // Nothing to read is no trailer.
  const std::vector<uint8_t> empty;
  BitReader r = ReaderOver(empty, 0);
  PacketInfo info;
  EXPECT_EQ(PacketSectionList().ReadPacket(&r, &info, 4), 1);
  r.ReleaseErrorText();
}

}  // namespace
}  // namespace engine
