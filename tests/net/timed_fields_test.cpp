#include "net/replication/timed_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/replication/replicated_values.h"
#include "net/transport/transport_clock.h"

namespace engine {
namespace {

namespace rs = replication_settings;

struct FakeValue : TimedValue {
  void Configure(ReplicaListener*, int32_t capacity) override { ringCapacity = capacity; }
  void AddPeer(const PeerRef& peer) override { peers.push_back(peer.value); }
  void RemovePeer(const PeerRef& peer) override { removed.push_back(peer.value); }
  void Advance(uint32_t estimate, uint32_t) override {
    advancedTo.push_back(estimate);
    if (onAdvance) std::exchange(onAdvance, nullptr)();
  }
  void Commit() override { ++commits; }
  void Capture(const PeerRef& peer, uint32_t, uint32_t) override { captures.push_back(peer.value); }
  void Apply(uint8_t mode) override { applied.push_back(mode); }
  void Receive(const PeerRef& peer, const void* value) override { received.push_back({peer.value, value}); }
  bool PreferFront() const override { return front; }
  std::vector<uint32_t> captures;
  std::vector<uint8_t> applied;
  std::vector<std::pair<uint32_t, const void*>> received;
  int32_t ringCapacity = -1;
  std::vector<uint32_t> peers;
  std::vector<uint32_t> removed;
  std::vector<uint32_t> advancedTo;
  int32_t commits = 0;
  bool front = false;
  // What the value's script does when told of the change (once).
  std::function<void()> onAdvance;
};

class TimedFieldsTest : public ::testing::Test {
 protected:
  TimedFieldsTest() { rs::BufferTimeMs.SetValue(1000); }
  ~TimedFieldsTest() override {
    rs::BufferTimeMs.SetValue(0);
    rs::DoubleBuffer.SetValue(false);
    rs::ClockDelayMs.SetValue(0);
    rs::ClockWindowMin.SetValue(0);
    rs::ClockWindowMax.SetValue(0);
    SetNetClock(0);
  }
};

TEST_F(TimedFieldsTest, RingCapacitiesFollowThePeriodAndBadPeriodsAreRefused) {
  struct Case {
    int32_t period;
    bool doubled;
    int32_t clocked;
    int32_t peer;
  };
  // 1000 / 1 + 1 is 1,001: below the upper clamp, which the doubled buffer
  // reaches.
  const Case cases[] = {{50, false, 21, 21}, {1, false, 1001, 1001}, {1, true, 1024, 1001}, {1000, false, 4, 4},
                        {50, true, 41, 21},  {0, false, -1, -1},     {-5, false, -1, -1}};
  for (const Case& c : cases) {
    rs::DoubleBuffer.SetValue(c.doubled);
    ClockedFieldRegistry clocked;
    PeerFieldRegistry peers;
    FakeValue a;
    FakeValue b;
    clocked.Subscribe(1, 0, c.period, &a);
    peers.Subscribe(1, 0, c.period, &b);
    EXPECT_EQ(a.ringCapacity, c.clocked) << c.period;
    EXPECT_EQ(b.ringCapacity, c.peer) << c.period;
    EXPECT_EQ(clocked.Entries().size(), c.period > 0 ? 1u : 0u);
    EXPECT_EQ(peers.Entries().size(), c.period > 0 ? 1u : 0u);
  }
  // Computed in 64 bits: a large buffer clamps instead of overflowing.
  rs::BufferTimeMs.SetValue(0x7fffffff);
  EXPECT_EQ(TimedRingCapacity(0x7fffffff, 2, 1), 1024);
}

TEST_F(TimedFieldsTest, PeersReachEveryValueWhicheverCameFirst) {
  PeerFieldRegistry registry;
  FakeValue early[3];
  for (int32_t i = 0; i < 3; ++i) registry.Subscribe(7, i, 50, &early[i]);
  registry.AddPeer(PeerRef{1, 33});
  registry.AddPeer(PeerRef{1, 65});
  FakeValue late;
  late.front = true;
  registry.Subscribe(7, 3, 50, &late);
  for (const FakeValue& v : early) EXPECT_EQ(v.peers, (std::vector<uint32_t>{33, 65}));
  EXPECT_EQ(late.peers, (std::vector<uint32_t>{33, 65}));
  EXPECT_EQ(registry.Entries().front().value, &late);

  registry.RemovePeer(PeerRef{1, 33});
  EXPECT_EQ(registry.Peers().size(), 1u);
  EXPECT_EQ(late.removed, std::vector<uint32_t>{33});

  registry.AssignPeer(7, PeerRef{1, 0xffffffffu});  // ignored
  EXPECT_EQ(registry.Entries()[1].peer.value, 0u);
  registry.AssignPeer(7, PeerRef{1, 65});
  registry.BroadcastCommit(PeerRef{1, 65});  // every entry belongs to 65
  EXPECT_EQ(late.commits, 0);
  registry.BroadcastCommit(PeerRef{1, 99});
  EXPECT_EQ(late.commits, 1);
  EXPECT_EQ(registry.Entries()[0].pending, 0);

  registry.Unsubscribe(&late);
  EXPECT_EQ(registry.Entries().size(), 3u);
  registry.Unsubscribe(&late);  // a warning, nothing else
  EXPECT_EQ(registry.Entries().size(), 3u);
}

// The broadcasts skip the entries of the peer they are for (its own
// values) and, where they say so, the entries still pending.
TEST_F(TimedFieldsTest, PeerBroadcastsSkipTheirPeersEntriesAndPendingOnes) {
  PeerFieldRegistry registry;
  FakeValue own;    // object 1, belongs to peer 40
  FakeValue other;  // object 2, belongs to peer 41
  registry.Subscribe(1, 0, 50, &own);
  registry.Subscribe(2, 0x85, 50, &other);
  registry.AssignPeer(1, PeerRef{1, 40});
  registry.AssignPeer(2, PeerRef{1, 41});
  const PeerRef p40{1, 40};

  // Pending from subscription: no capture or apply reaches them yet.
  registry.BroadcastCapture(p40, 5, 6);
  registry.BroadcastApply(p40, 3);
  EXPECT_TRUE(other.captures.empty());
  EXPECT_TRUE(other.applied.empty());

  // A commit for 40 reaches only the other peer's entry, which stops
  // being pending; 40's own entry commits only through CommitPeer.
  registry.BroadcastCommit(p40);
  EXPECT_EQ(own.commits, 0);
  EXPECT_EQ(other.commits, 1);
  registry.BroadcastCapture(p40, 5, 6);
  registry.BroadcastApply(p40, 3);
  EXPECT_EQ(other.captures, std::vector<uint32_t>{40});
  EXPECT_EQ(other.applied, std::vector<uint8_t>{3});
  EXPECT_TRUE(own.captures.empty());
  registry.CommitPeer(p40);
  EXPECT_EQ(own.commits, 1);
  EXPECT_EQ(other.commits, 1);

  // Route: only when enabled, to the first entry of that object and field,
  // the field index compared as a signed byte.
  const int payload = 0;
  registry.Route(p40, 2, 0x85, &payload, false);
  EXPECT_TRUE(other.received.empty());
  registry.Route(p40, 2, static_cast<int8_t>(0x85), &payload, true);
  ASSERT_EQ(other.received.size(), 1u);
  EXPECT_EQ(other.received[0].first, 40u);
  EXPECT_EQ(other.received[0].second, &payload);
  registry.Route(p40, 1, 0x85, &payload, true);  // object 1 has no such field
  EXPECT_TRUE(own.received.empty());
}

TEST_F(TimedFieldsTest, ClockedBroadcastsLeaveTheOwnPeersValuesAndTimesConvertBothWays) {
  ClockedFieldRegistry registry;
  FakeValue own;
  FakeValue other;
  registry.Subscribe(1, 0, 50, &own);
  registry.Subscribe(2, 0, 50, &other);
  registry.SetOwnPeer(PeerRef{1, 40});
  registry.AssignPeer(1, PeerRef{1, 40});
  registry.AssignPeer(2, PeerRef{1, 41});
  registry.BroadcastCommit(PeerRef{1, 41});  // by ownPeer, not by the argument
  registry.BroadcastApply();
  registry.BroadcastCapture(PeerRef{1, 41}, 1, 2);  // by the argument
  EXPECT_EQ(own.commits, 0);
  EXPECT_TRUE(own.applied.empty());
  EXPECT_EQ(own.captures, std::vector<uint32_t>{41});
  EXPECT_EQ(other.commits, 1);
  EXPECT_EQ(other.applied.size(), 1u);
  EXPECT_TRUE(other.captures.empty());

  // Anchored at local 5000 on a newest sample of 900 with a 100 ms delay:
  // sender time 800 is local 5000, across the 32-bit wrap too.
  rs::ClockDelayMs.SetValue(100);
  registry.AddSample(900);
  SetNetClock(5000);
  registry.Resync();
  EXPECT_TRUE(registry.IsSynced());
  EXPECT_EQ(registry.LocalToRemote(5000), 800u);
  EXPECT_EQ(registry.LocalToRemote(5250), 1050u);
  EXPECT_EQ(registry.RemoteToLocal(800), 5000u);
  EXPECT_EQ(registry.RemoteToLocal(registry.LocalToRemote(3u)), 3u);

  // Reset forgets the clock and the own peer, once.
  registry.Reset();
  EXPECT_FALSE(registry.IsSynced());
  EXPECT_EQ(registry.SampleCount(), 0);
  EXPECT_EQ(registry.OwnPeer().value, 0xffffffffu);
  EXPECT_EQ(registry.ResyncCount(), 0);
}

TEST_F(TimedFieldsTest, SampleRingDropsTheOldestAndIgnoresStaleTimes) {
  ClockedFieldRegistry registry;
  for (uint32_t t = 1; t <= 9; ++t) registry.AddSample(t * 100);
  EXPECT_EQ(registry.SampleCount(), 8);
  EXPECT_EQ(registry.Newest(), 900u);
  EXPECT_EQ(registry.NewSample(), 1);
  registry.AddSample(900);
  EXPECT_EQ(registry.NewSample(), 0);
  EXPECT_EQ(registry.SampleCount(), 8);
  registry.SampleFrom(0);
  EXPECT_EQ(registry.SampleCount(), 8);

  // A synced clock with no new sample leaves its anchor alone.
  SetNetClock(5000);
  registry.Tick();
  EXPECT_EQ(registry.ResyncCount(), 0);
  registry.AddSample(900);
  SetNetClock(5100);
  registry.Tick();
  EXPECT_EQ(registry.ResyncCount(), 0);
}

TEST_F(TimedFieldsTest, EstimateStaysBetweenPreviousAndNewestWhenTheClockJumps) {
  rs::ClockWindowMin.SetValue(-100);
  rs::ClockWindowMax.SetValue(100);
  for (uint32_t base : {0u, 0xffffffffu - 1050u}) {
    ClockedFieldRegistry registry;
    FakeValue value;
    registry.Subscribe(1, 0, 50, &value);
    registry.AddSample(base + 1000);
    registry.AddSample(base + 1100);
    SetNetClock(5000);
    registry.Tick();  // anchors: the estimate is the newest sample
    ASSERT_EQ(registry.ResyncCount(), 0);
    EXPECT_EQ(registry.GetEstimate(), base + 1100);

    struct Step {
      int32_t clock;
      uint32_t sample;  // 0: none
      uint32_t estimate;
    };
    const Step steps[] = {
        {9000, 0, base + 1100},   // jumps ahead: held at the newest sample
        {1000, 0, base + 1100},   // jumps back: held at the previous estimate
        {5050, base + 1200, base + 1150},
        {5100, base + 1250, base + 1200},
    };
    for (const Step& s : steps) {
      if (s.sample != 0) registry.AddSample(s.sample);
      SetNetClock(s.clock);
      registry.Tick();
      EXPECT_EQ(registry.GetEstimate(), s.estimate) << base << " " << s.clock;
    }
    EXPECT_EQ(registry.ResyncCount(), 0);
    EXPECT_EQ(registry.OverrunCount(), 1u);
    EXPECT_EQ(value.advancedTo.size(), 5u);

    // A lead outside the window re-anchors.
    registry.AddSample(base + 2000);
    SetNetClock(5150);
    registry.Tick();
    EXPECT_EQ(registry.ResyncCount(), 1);
    EXPECT_EQ(registry.Lead(), 0);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TimedValueTeardownTest, ADestroyedValueLeavesItsRegistryAndANeverSubscribedOneCallsNobody) {
  replication_settings::BufferTimeMs.SetValue(1000);
  {
    FakeValue alone;  // never subscribed: its teardown touches no registry
    EXPECT_EQ(alone.Owner(), nullptr);
  }
  ClockedFieldRegistry clocked;
  PeerFieldRegistry peers;
  FakeValue kept;
  clocked.Subscribe(1, 0, 50, &kept);
  {
    FakeValue gone;
    clocked.Subscribe(2, 0, 50, &gone);
    EXPECT_EQ(gone.Owner(), &clocked);
    // Moving to another registry leaves the first one.
    peers.Subscribe(2, 0, 50, &gone);
    EXPECT_EQ(gone.Owner(), &peers);
    EXPECT_EQ(clocked.Entries().size(), 1u);
    ASSERT_EQ(peers.Entries().size(), 1u);
  }
  EXPECT_TRUE(peers.Entries().empty()) << "no entry left pointing at the dead value";
  ASSERT_EQ(clocked.Entries().size(), 1u);
  EXPECT_EQ(clocked.Entries()[0].value, &kept);
  clocked.Unsubscribe(&kept);
  EXPECT_EQ(kept.Owner(), nullptr);
  {
    // Two fields of one value: it stays owned until both have gone.
    FakeValue twice;
    clocked.Subscribe(4, 0, 50, &twice);
    clocked.Subscribe(4, 1, 50, &twice);
    clocked.Unsubscribe(&twice);
    EXPECT_EQ(twice.Owner(), &clocked);
  }
  EXPECT_TRUE(clocked.Entries().empty());
  // A registry that goes first leaves its values no owner to call.
  FakeValue outlives;
  {
    PeerFieldRegistry shortLived;
    shortLived.Subscribe(3, 0, 50, &outlives);
  }
  EXPECT_EQ(outlives.Owner(), nullptr);
  replication_settings::BufferTimeMs.SetValue(0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class ChangeLog : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override { return *localId = static_cast<int32_t>(remoteId); }
  bool IsRegistered(int32_t) override { return true; }
  bool HasState(int32_t, uint8_t) override { return true; }
  void SetState(int32_t, int32_t) override {}
  ReplicaObject* FindReplica(int32_t) override { return nullptr; }
  float GetTime() override { return 0.0f; }
  void OnTimedFieldChanged(int32_t id, int32_t field, int32_t kind) override { changes.push_back({id, field, kind}); }
  std::vector<std::vector<int32_t>> changes;
};

// The replicated value natives themselves, driven by the two registries.
TEST_F(TimedFieldsTest, ASentValueKeepsARingPerPeerAndReportsItselfUntilCaptured) {
  const PeerRef five{1, 5};
  const PeerRef six{1, 6};
  PeerFieldRegistry registry;
  SentFlag flag;
  registry.AddPeer(five);
  registry.Subscribe(7, 2, 50, &flag);
  registry.AddPeer(six);
  EXPECT_EQ(flag.binding, reinterpret_cast<uintptr_t>(&registry));
  ASSERT_EQ(flag.peers.size(), 2u);
  EXPECT_EQ(flag.entries[1].ring.capacity, 21);

  ChangeLog owner;
  registry.CollectChanges(&owner);
  EXPECT_TRUE(owner.changes.empty());
  flag.SetFromScript(1);
  registry.CollectChanges(&owner);
  EXPECT_EQ(owner.changes, (std::vector<std::vector<int32_t>>{{7, 2, 1}}));

  registry.BroadcastCapture(five, 100, 0);
  EXPECT_EQ(flag.entries[0].ring.count, 0) << "pending until the first commit broadcast";
  registry.BroadcastCommit(PeerRef{1, 9});
  registry.BroadcastCapture(five, 100, 0);
  ASSERT_EQ(flag.entries[0].ring.count, 1);
  EXPECT_EQ(flag.entries[1].ring.count, 0) << "only the peer written for";
  EXPECT_EQ(flag.entries[0].ring.usableFrom[0], 0u) << "the sample stays pending";
  EXPECT_FALSE(flag.IsChanged()) << "the capture clears the mark";
  EXPECT_EQ(flag.MarkUsable(five, 100), 0);

  registry.RemovePeer(five);
  ASSERT_EQ(flag.peers.size(), 1u);
  EXPECT_EQ(flag.peers[0].value, 6u);
}

// A value's change reaches its script, which lets another value go and
// subscribes a new one: the tick passes over the value gone, goes on with
// the rest, and leaves the new one to the next tick.
TEST_F(TimedFieldsTest, ATickGoesOnWhenAValueItAdvancesDropsOrAddsValues) {
  SetNetClock(1000);
  ClockedFieldRegistry clock;
  FakeValue a, b;
  auto c = std::make_unique<FakeValue>();
  FakeValue d;
  clock.Subscribe(1, 0, 50, &a);
  clock.Subscribe(2, 0, 50, &b);
  clock.Subscribe(3, 0, 50, c.get());
  a.onAdvance = [&] {
    c.reset();
    clock.Subscribe(4, 0, 50, &d);
  };
  clock.AddSample(100);
  clock.Tick();
  EXPECT_EQ(a.advancedTo.size(), 1u);
  EXPECT_EQ(b.advancedTo.size(), 1u) << "the rest of the walk";
  EXPECT_TRUE(d.advancedTo.empty()) << "subscribed during the tick";
  ASSERT_EQ(clock.Entries().size(), 3u);
  clock.Tick();
  EXPECT_EQ(a.advancedTo.size(), 2u);
  EXPECT_EQ(b.advancedTo.size(), 2u);
  EXPECT_EQ(d.advancedTo.size(), 1u);
}

TEST_F(TimedFieldsTest, AReceivedValueRecordsAtCaptureTimesAndPlaysBackAlongTheClock) {
  SetNetClock(1000);
  ClockedFieldRegistry clock;
  ReceivedFlag flag;
  EXPECT_EQ(flag.ring.Push(5), -1) << "unbound until subscribed";
  int32_t changes = 0;
  flag.onChanged = [&changes] { ++changes; };
  clock.Subscribe(3, 0, 50, &flag);
  EXPECT_EQ(flag.binding, reinterpret_cast<uintptr_t>(&clock));
  EXPECT_EQ(flag.ring.capacity, 21);

  const PeerRef host{1, 1};
  flag.value = 0;
  clock.BroadcastCapture(host, 100, 0);
  flag.value = 1;
  clock.BroadcastCapture(host, 200, 0);
  ASSERT_EQ(flag.ring.count, 2);
  flag.value = 0;
  clock.AddSample(100);
  clock.AddSample(200);
  clock.Tick();
  EXPECT_EQ(clock.GetEstimate(), 200u);
  EXPECT_EQ(flag.value, 1) << "the sample at the estimate";
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace engine
