/*
 * Checks the status board from both sides against hand-written fakes, with no sockets involved.
 * The source fake supplies peer states and statistics, which the board turns into records the
 * first test reads back. In the second test, connection events go into the board and come out as
 * slot changes on the listener fake, which keeps the states the board reads back. Service holds
 * dropped along the way are logged by the source fake.
 */
#include "net/transport/peer_status_board.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/transport/peer_record.h"

namespace engine {
namespace {

class RecordingListener : public TransportEventListener {
 public:
  int32_t GetSlotState(int32_t index) override { return states[index]; }
  void SetSlotState(int32_t index, int32_t state, int32_t) override {
    // The index is used unchecked, so the board has to drop indices outside the table before it
    // calls here.
    calls.push_back({index, state});
    states[index] = state;
  }
  void SetSlotEndpoint(int32_t index, NetEndpoint*) override { endpoints.push_back(index); }
  void ReceiveMessage(int32_t index, BitReader* reader) override {
    // The slot is established by the time the message is read.
    stateAtMessage = states[index];
    reader->ReadU8(FieldKey::Make(0x12345678u), 8, &firstByte);
  }
  struct Call {
    int32_t index, state;
  };
  int32_t states[kStatusBoardPeers] = {};
  std::vector<Call> calls;
  std::vector<int32_t> endpoints;
  // Starts at a value no slot is given here, so reading 3 later proves that a message arrived.
  int32_t stateAtMessage = -1;
  uint8_t firstByte = 0;
};

class FakeSource : public PeerStatusSource {
 public:
  bool SocketsRunning() const override { return running; }
  int32_t PeerTableSize() const override { return 2; }
  // Every peer but 0 reports a redial delay, even past the table size of 2, so "free" for record 5
  // shows that the board did not take this answer.
  int32_t PeerStateOf(int32_t peer) const override { return peer == 0 ? kSlotConnected : kSlotRedialDelay; }
  int32_t CloseReasonOf(int32_t peer) const override { return peer == 1 ? 3 : 0; }
  void GetPeerStats(int32_t peer, PeerStatsRecord* out) override {
    // Counted before the range check, so queries for peers past the table count too.
    ++queries;
    if (peer >= 2) return;
    out->valid = 1;
    out->receiveRate = 12.75f;
    out->sendRateScaled = 900 + peer;
    out->blockValue = 2.5f;
  }
  bool CopyPeerEndpoint(int32_t, NetEndpoint* out) const override {
    *out = NetEndpoint{};
    return true;
  }
  // Packs both arguments into one number: service 0 with peer 4 gives 4, while service 1 would
  // give 104.
  void ReleaseServiceHold(int32_t service, int32_t peer) override { released.push_back(service * 100 + peer); }
  bool running = true;
  int32_t queries = 0;
  std::vector<int32_t> released;
};

TEST(PeerStatusBoardTest, RefreshCopiesStatsNamesStatesAndLeavesRecordsWhileStopped) {
  RecordingListener listener;
  FakeSource source;
  PeerStatusBoard board(&listener, &source);
  board.Refresh();
  EXPECT_EQ(board.Record(0).receiveRate, 12);  // toward zero
  EXPECT_EQ(board.Record(1).sendRateScaled, 901);
  EXPECT_FLOAT_EQ(board.Record(0).blockValue, 2.5f);
  EXPECT_EQ(board.Record(0).statusText.View(), "connected");
  EXPECT_EQ(board.Record(1).statusText.View(), PeerStatusText("redial delay", DisconnectReasonName(3)).View());
  // Beyond the table: the name of state 0 and a zeroed record.
  EXPECT_EQ(board.Record(5).statusText.View(), "free");
  EXPECT_EQ(board.Record(5).sendRateScaled, 0);

  source.running = false;
  const int32_t before = source.queries;
  board.Refresh();
  board.RefreshMeters(true, true);
  EXPECT_EQ(source.queries, before);
  EXPECT_EQ(board.Record(0).receiveRate, 12);
  source.running = true;
  board.RefreshMeters(true, true);
  // The same call added nothing while sockets were stopped; now it makes nine queries.
  EXPECT_EQ(source.queries, before + 9);
}

TEST(PeerStatusBoardTest, EventsBecomeSlotStates) {
  RecordingListener listener;
  FakeSource source;
  PeerStatusBoard board(&listener, &source);
  board.OnDialing(3, 0);
  EXPECT_EQ(listener.states[3], 1);
  board.OnConnectResult(3, true);
  EXPECT_EQ(listener.states[3], 3);
  EXPECT_EQ(listener.endpoints, std::vector<int32_t>{3});
  board.OnConnectResult(3, true);  // already established: nothing more
  EXPECT_EQ(listener.endpoints.size(), 1u);

  // A message of a dropped slot establishes it again before it is read.
  listener.states[3] = 4;
  // The listener reads 8 bits, so it must see the first byte, 0x5a.
  const uint8_t payload[] = {0x5a, 0, 0, 0};
  board.OnMessage(3, payload, sizeof payload, 0);
  EXPECT_EQ(listener.stateAtMessage, 3);
  EXPECT_EQ(listener.firstByte, 0x5a);

  // A failed attempt and a lost peer free their slots and drop service 0's hold.
  board.OnDialing(4, 0);
  board.OnConnectResult(4, false);
  EXPECT_EQ(listener.states[4], 0);
  board.OnPeerLost(3);
  EXPECT_EQ(listener.states[3], 0);
  // In event order: the failed attempt of 4, then the loss of 3.
  EXPECT_EQ(source.released, (std::vector<int32_t>{4, 3}));
  // Indices outside the 32 peers are ignored.
  const size_t calls = listener.calls.size();
  // 32 is the first index past the end.
  board.OnDialing(32, 0);
  board.OnPeerLost(-1);
  board.OnMessage(40, payload, sizeof payload, 0);
  EXPECT_EQ(listener.calls.size(), calls);
}

}  // namespace
}  // namespace engine
