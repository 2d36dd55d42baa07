// Two packet stacks joined by an in-memory pipe that loses, repeats and
// reorders packets: every reliable message arrives once, whole and in order,
// and every tracked unreliable message is told once.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "net/transport/peer_event_table.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;
using nettest::PacketStack;

struct InFlight {
  int64_t arrival;
  std::vector<uint8_t> bytes;
};

// Chance comes from one seeded generator, so the same seed and the same calls replay the same
// losses, repeats and delays.
class LossyPipe {
 public:
  LossyPipe(uint32_t seed, int lossPercent, int duplicatePercent, int maxDelayMs)
      : rng_(seed), loss_(lossPercent), duplicate_(duplicatePercent), delay_(maxDelayMs) {}
  void Send(std::vector<uint8_t> bytes, int64_t now) {
    if (Roll() < loss_) return;
    // The repeat is queued first, as a copy, because the push below moves the bytes away. It draws
    // its own delay, so either of the two can arrive first.
    if (Roll() < duplicate_) queue_.push_back({now + Delay(), bytes});
    queue_.push_back({now + Delay(), std::move(bytes)});
  }
  // Packets whose time has come, in arrival order.
  std::vector<std::vector<uint8_t>> Arrived(int64_t now) {
    // A multimap puts equal keys behind those already present, so packets due at the same time
    // keep their queue order.
    std::multimap<int64_t, std::vector<uint8_t>> due;
    std::vector<InFlight> rest;
    for (InFlight& p : queue_) {
      if (p.arrival <= now) due.emplace(p.arrival, std::move(p.bytes));
      else rest.push_back(std::move(p));
    }
    queue_.swap(rest);
    std::vector<std::vector<uint8_t>> out;
    for (auto& [t, b] : due) out.push_back(std::move(b));
    return out;
  }

 private:
  int Roll() { return static_cast<int>(rng_() % 100); }
  // With delay_ at 60 this gives 5 to 64 ms: a packet sent at 0 can arrive at 64, after one sent
  // at 10 that arrives at 15. delay_ must not be 0, as it is the divisor.
  int64_t Delay() { return 5 + static_cast<int64_t>(rng_() % static_cast<uint32_t>(delay_)); }
  std::mt19937 rng_;
  int loss_, duplicate_, delay_;
  std::vector<InFlight> queue_;
};

// The content depends on seed and index alone. Indexes 0, 5, 10 and so on draw 1 to 6000 bytes,
// the others 1 to 300, so no message is empty.
std::vector<uint8_t> Message(uint32_t seed, int32_t index) {
  std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(index));
  const int32_t size = 1 + static_cast<int32_t>(rng() % (index % 5 == 0 ? 6000 : 300));
  std::vector<uint8_t> m(static_cast<size_t>(size));
  for (uint8_t& b : m) b = static_cast<uint8_t>(rng());
  return m;
}

class PacketPipeTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(PacketPipeTest, ReliableMessagesArriveOnceWholeInOrder) {
  const uint8_t mode = GetParam();
  ManualClock clock;
  clock.Advance(65530);  // with the seed rate below, numbering starts near the 16-bit wrap
  IntSetting tag(net_settings::NetworkTagMode, mode);
  IntSetting seed(net_settings::SequenceSeedRate, 1000);
  IntSetting reorder(net_settings::ReorderLossThreshold, 6);
  IntSetting perUpdate(net_settings::PacketsPerUpdate, 4);
  IntSetting retention(net_settings::LostRetentionMargin, 200);
  IntSetting interval(net_settings::IssueReportInterval, 1000000);
  GetPeerEventTable().Clear();

  // Under text tags every 1-bit field costs 81 bits: acknowledgements of a
  // lossy link need larger packets to fit.
  const int32_t payload = mode == 2 ? 8192 : 1200;
  PacketStack a("a", 0, payload), b("b", 1, payload);
  LossyPipe toB(11 + mode, 20, 10, 60), toA(23 + mode, 20, 10, 60);
  constexpr int32_t kMessages = 60;
  constexpr int32_t kUnreliable = 40;
  std::vector<std::vector<uint8_t>> sent[2];
  int32_t nextUnreliableId = 1000;
  int64_t now = 0;

  // Sends at most PacketsPerUpdate packets, 4 here, and stops early when nothing waits or no
  // packet was built. ProcessAcks runs even if nothing was sent. `now` is captured by reference,
  // so the pipe gets the current step's time.
  auto sendUpdate = [&](PacketStack& from, LossyPipe& pipe) {
    for (int32_t n = 0; n < net_settings::PacketsPerUpdate.Value(); ++n) {
      bool urgent = false;
      const bool wants = from.sections.WantsToSend(&urgent);
      const bool unreliableData = from.unreliable.HasDataToSend();
      if (!wants && !unreliableData) break;
      std::vector<uint8_t> packet = from.BuildPacket(mode, urgent || unreliableData);
      if (packet.empty()) break;
      pipe.Send(std::move(packet), now);
    }
    from.ProcessAcks();
  };

  int32_t step = 0;
  // The cap of 20000 steps is 200 seconds of simulated time: a stalled exchange ends there and
  // fails the checks below instead of hanging.
  for (; step < 20000; ++step) {
    FrozenTransportStep frozen;
    if (step < kMessages) {
      for (int32_t channel = 0; channel < 2; ++channel) {
        std::vector<uint8_t> m = Message(mode * 2 + static_cast<uint32_t>(channel), step);
        sent[channel].push_back(m);
        MessageBytes bytes{m.data(), static_cast<int32_t>(m.size())};
        (channel == 0 ? a.primary : a.secondary)->Send(-2, kPeerUserDataType, mode, &bytes, 0);
      }
    }
    if (step < kUnreliable) {
      uint8_t payload[32] = {static_cast<uint8_t>(step)};
      MessageBytes m{payload, sizeof payload};
      a.unreliable.Queue(nextUnreliableId++, mode, &m);
    }
    // Both sides send before either receives. The shortest delay is 5 ms, so a packet is picked up
    // in the next step at the earliest.
    sendUpdate(a, toB);
    sendUpdate(b, toA);
    for (auto& p : toB.Arrived(now)) b.Receive(p, mode);
    for (auto& p : toA.Arrived(now)) a.Receive(p, mode);
    // It is not enough that b holds everything: a must also have its 40 outcomes and two idle
    // channels.
    if (b.received[0].size() == kMessages && b.received[1].size() == kMessages &&
        a.outcomes.outcomes.size() == static_cast<size_t>(kUnreliable) && !a.primary->IsBusy() &&
        !a.secondary->IsBusy())
      break;
    clock.Advance(10);
    now += 10;
  }
  for (int32_t channel = 0; channel < 2; ++channel) {
    ASSERT_EQ(b.received[channel].size(), sent[channel].size()) << "channel " << channel;
    for (size_t i = 0; i < sent[channel].size(); ++i)
      ASSERT_EQ(b.received[channel][i], sent[channel][i]) << "channel " << channel << " message " << i;
  }
  EXPECT_FALSE(a.primary->Failed());
  EXPECT_EQ(b.unreadable, 0);
  EXPECT_GT(b.rejected, 0);  // the pipe repeated packets

  // 40 distinct ids, each counted once, rule out both a missing and a repeated outcome. Whether an
  // outcome meant delivery or loss is not checked.
  std::map<int32_t, int32_t> told;
  for (const auto& o : a.outcomes.outcomes) ++told[o.id];
  EXPECT_EQ(told.size(), static_cast<size_t>(kUnreliable));
  for (const auto& [id, count] : told) EXPECT_EQ(count, 1) << id;
}

INSTANTIATE_TEST_SUITE_P(TagModes, PacketPipeTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace engine
