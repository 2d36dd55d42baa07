// A peer's process killed (SIGKILL) in the middle of a session on
// 127.0.0.1: during the join handshake, during a large reliable message to
// it or from it, and while 1,000 entities are replicated to the client. The side that
// survives notices within its no-delivery timeout, frees the connection
// slot, the transport record, its replicas and every count, logs one line,
// and a fresh peer then joins: a new client in the freed slot, or, when the
// host was killed, a new host the client joins.
//
// The processes run in lock step over socket pairs: the test's process
// steps, tells the peer's process to step and waits (poll, bounded) for its
// report; time is each process's own test clock, advanced per step, so no
// step waits on the clock.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/log_capture.h"
#include "net/replication/entity_replicator.h"
#include "net/session/connection_manager.h"
#include "net/session/replica_core.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/support/class_table_channel.h"
#include "net/transport/loopback_check.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "tests/net/net_test_support.h"
#include "tests/net/process_control.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;
using nettest::ReceiveAll;
using nettest::SendAll;

constexpr int32_t kTimeoutMs = 1000;  // no delivery for this long: the peer is gone
constexpr int32_t kStepMs = 5;
constexpr int32_t kEntities = 1000;
constexpr int32_t kLargeBytes = 200000;
constexpr uint32_t kTypeId = 0x5eed0001u;
constexpr FieldKey kValueKey = FieldKey::Make(0x2b7e1516u);

enum : uint8_t { kQuit = 'Q', kStep = 'S', kAdmit = 'A', kReplicate = 'R', kSendLarge = 'L' };

// What a peer's process answers after each step.
struct Report {
  int32_t joined = 0;
  int32_t established = 0;
  int32_t complete = 0;  // entities received whole
  int32_t largeBusy = 0;  // the large message still in flight from it
  int32_t clients = 0;    // replication clients it serves
};

// Entities of one int: the host writes its value, the client keeps it in a
// table of its own, indexed by entity index.
class ValueSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator*, EntityHandle entity, BitReader*) override {
    ++created;
    return &values[EntityIndexOf(entity) % values.size()];
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override { ++complete; }
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* writer) override {
    return writer->WriteInt32B(kValueKey, 32, static_cast<uint32_t>(*static_cast<int32_t*>(object)));
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t, BitReader* reader) override {
    uint32_t value = 0;
    if (!reader->ReadInt32B(kValueKey, 32, &value)) return false;
    *static_cast<int32_t*>(object) = static_cast<int32_t>(value);
    return true;
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return true; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override { ++removed; }

  std::vector<int32_t> values = std::vector<int32_t>(kMaxEntities, 0);
  int32_t created = 0;
  int32_t complete = 0;
  int32_t removed = 0;
};

// One side of the session: transport, bridge, connection manager and the
// replica core, with a replicated type of its own.
struct Side {
  explicit Side(bool isHost) : host(isHost) {}

  bool Start(const ScriptRef& owner) {
    if (!transport.Startup(&bridge)) return false;
    if (host) transport.SetServing(true);
    manager.Start();
    core.Init(owner, &manager, host, false);
    if (host) {
      SmallList8 defaults;
      defaults.FindOrAdd(kHandshakeKey, &core.Handshake());
      manager.SetDefaultHandlers(&defaults);
    } else {
      core.Handshake().SetNextHandlers(&core.HandlersFull());
    }
    return RegisterType() && manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) == 0;
  }
  bool RegisterType() {
    ReplicatedTypeDesc desc;
    desc.typeId = kTypeId;
    desc.fieldCount = 1;
    desc.serializer = &serializer;
    desc.name = "Value";
    type = core.Replicator()->RegisterType(desc);
    return type != 0;
  }
  uint16_t Port() {
    NetEndpoint address;
    return manager.GetSocketAddress(&address, 0) ? address.firstPort : 0;
  }
  bool Connect(uint16_t port) {
    SmallList8 outgoing;
    outgoing.FindOrAdd(kHandshakeKey, &core.Handshake());
    toHost = manager.Connect(0, NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(port)), outgoing, {});
    return toHost != kInvalidConnectionHandle;
  }
  // One frame: the replicator sends at most one update per frame.
  void Step() {
    ++GetFrameScheduler().frameCounter;
    manager.Update();
  }
  // Host: a client that has joined gets the replicator and the statistics,
  // as a role above the reduced set gives them. Only once the client has
  // its Welcome: an update it reads before that is not read at all.
  void Admit() {
    for (int32_t i = 0; host && i < core.NetPeer().PeerCount(); ++i) {
      const ConnectionHandle handle = core.NetPeer().PeerAt(i);
      if (core.Replicator()->FindClient(handle) < 0) manager.SwapHandlers(handle, core.HandlersFull());
    }
  }
  void Replicate() {
    for (int32_t i = 0; i < kEntities; ++i) {
      serializer.values[static_cast<size_t>(i)] = 7000 + i;
      const EntityHandle entity = core.Replicator()->CreateEntity(type, &serializer.values[static_cast<size_t>(i)]);
      core.Replicator()->MarkFieldDirty(entity, 0, false);
    }
  }
  // The first connection slot in use, or -1.
  int32_t UsedSlot() const {
    for (int32_t i = 0; i < kConnectionSlots; ++i)
      if (manager.SlotAt(i)->state != SlotState::Free) return i;
    return -1;
  }
  int32_t PeerIndexOf(ConnectionHandle handle) const { return static_cast<int32_t>(SlotIndexOf(handle)); }
  ConnectionHandle Connection() const { return host ? manager.HandleOfIndex(UsedSlot()) : toHost; }
  void SendLarge() {
    std::vector<uint8_t> bytes(kLargeBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    manager.Transport()->SendBuffer(0, PeerIndexOf(Connection()), ConfiguredTagMode(), bytes.data(), kLargeBytes, 0);
  }
  bool LargeBusy() {
    const int32_t slot = UsedSlot();
    PeerRecord* record = slot >= 0 ? transport.Peer(slot) : nullptr;
    return record != nullptr && record->Sections().primary->IsBusy();
  }
  Report Describe() {
    Report report;
    report.joined = core.NetPeer().Joined() ? 1 : 0;
    report.established = manager.AnyEstablished() ? 1 : 0;
    report.complete = serializer.complete;
    report.largeBusy = LargeBusy() ? 1 : 0;
    report.clients = __builtin_popcount(core.Replicator()->ConnectedMask());
    return report;
  }
  // Nothing of any peer is left: slots, transport records, replication
  // clients and replicas, peers, statistics.
  std::string Leftovers() {
    std::string left;
    for (int32_t i = 0; i < kConnectionSlots; ++i)
      if (manager.SlotAt(i)->state != SlotState::Free) left += " slot" + std::to_string(i);
    for (int32_t i = 0; i < transport.PeerCount(); ++i)
      if (transport.Peer(i) != nullptr)
        left += " record" + std::to_string(i) + ":" + PeerSlotStateName(transport.SlotState(i));
    if (core.Replicator()->ConnectedMask() != 0) left += " replication-client";
    if (!host && core.Replicator()->EntityCount() != 0) left += " replicas";
    if (core.NetPeer().PeerCount() != 0) left += " peers";
    if (core.NetPeer().Joined()) left += " joined";
    for (uint32_t slot = 0; slot < 32; ++slot)
      if (core.PeerStats().GetEntry(slot).valid) left += " stats" + std::to_string(slot);
    return left;
  }
  void Stop() {
    manager.DisconnectAll(reason_names::Stop);
    core.Release();
    manager.Stop();
    ClassTableChannel::Destroy();
    transport.Shutdown();
  }

  bool host;
  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  ReplicaCore core;
  ValueSerializer serializer;
  TypeHandle type = 0;
  ConnectionHandle toHost = kInvalidConnectionHandle;
};

// LargeMessage: one to the victim; LargeMessageIn: one from it, half received.
enum class Moment { Handshake, LargeMessage, LargeMessageIn, Replication };
enum class Victim { Client, Host };

struct Case {
  Moment moment;
  Victim victim;
  const char* name;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The settings both processes run with: the loopback transport's, the
// stall check on (no delivery for kTimeoutMs after a connection of 200 ms
// that keeps sending), the handshake's own waits at the same timeout, and
// issue reports at a rate a log can take.
struct VanishSettings {
  LoopbackTransportSettings loopback;
  IntSetting window{net_settings::ServiceSettingA, 60000};
  IntSetting report{net_settings::ServiceSettingB, 60000};
  IntSetting connected{net_settings::ServiceSettingC, 200};
  IntSetting delivery{net_settings::ServiceSettingD, kTimeoutMs};
  IntSetting accept{net_settings::AcceptTimeout, kTimeoutMs};
  IntSetting connect{net_settings::ConnectTimeout, kTimeoutMs};
  IntSetting stats{session_settings::StatsIntervalMs, 0};
  // Network issues (packets lost by timeout) reported once a minute.
  IntSetting issues{net_settings::IssueReportInterval, 60000};
};

class VanishingPeersTest : public testing_support::ScriptFixture, public testing::WithParamInterface<Case> {
 protected:
  struct Child {
    pid_t pid = -1;
    int control = -1;
  };

  ~VanishingPeersTest() override {
    for (Child& child : children_) {
      if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
      }
      if (child.control >= 0) close(child.control);
    }
  }

  // The peer's process: a host that sends its port, or a client that is
  // sent the host's port first; then it steps when told and reports.
  [[noreturn]] void RunPeer(int control, bool host) {
    ManualClock clock;
    clock.Advance(1);
    Side side(host);
    const ClassRef ownerClass = Class("Owner");
    if (!side.Start(Object(ownerClass))) _exit(3);
    if (host) {
      const uint16_t port = side.Port();
      if (!SendAll(control, &port, sizeof port)) _exit(4);
    } else {
      uint16_t port = 0;
      if (!ReceiveAll(control, &port, sizeof port) || !side.Connect(port)) _exit(5);
    }
    for (;;) {
      uint8_t command = 0;
      if (!ReceiveAll(control, &command, 1)) _exit(6);
      if (command == kQuit) break;
      if (command == kAdmit) side.Admit();
      if (command == kReplicate) side.Replicate();
      if (command == kSendLarge) side.SendLarge();
      side.Step();
      const Report report = side.Describe();
      if (!SendAll(control, &report, sizeof report)) _exit(7);
      clock.Advance(kStepMs);
      UpdateNetClock();
    }
    _exit(0);
  }

  // Forked before anything with a thread exists: each child is a copy of
  // one thread.
  void Spawn(bool host) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pair[0]);
      RunPeer(pair[1], host);
    }
    close(pair[1]);
    children_.push_back(Child{pid, pair[0]});
  }

  bool Command(Child& child, uint8_t command, Report* report) {
    return SendAll(child.control, &command, 1) && ReceiveAll(child.control, report, sizeof *report);
  }

  void Kill(Child& child) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
    close(child.control);
    child.control = -1;
  }

  std::vector<Child> children_;
};

TEST_P(VanishingPeersTest, TheSurvivorFreesEverythingWithinItsTimeoutAndAFreshPeerJoins) {
  const Case& c = GetParam();
  const bool hostDies = c.victim == Victim::Host;
  VanishSettings settings;
  // The victim and its replacement.
  Spawn(hostDies);
  Spawn(hostDies);

  ManualClock clock;
  clock.Advance(1);
  const uint32_t frames = GetFrameScheduler().frameCounter;
  Side self(!hostDies);
  const ClassRef ownerClass = Class("Owner");
  ASSERT_TRUE(self.Start(Object(ownerClass)));

  Report peer;
  // The peer's process comes up: a client is told this host's port, a
  // host tells this client its own.
  const auto join = [&](Child& child) -> bool {
    if (hostDies) {
      uint16_t port = 0;
      return ReceiveAll(child.control, &port, sizeof port) && self.Connect(port);
    }
    const uint16_t port = self.Port();
    return SendAll(child.control, &port, sizeof port);
  };
  const auto step = [&](Child* child, uint8_t command = kStep) -> bool {
    // The host admits the client to the full set once the client has joined.
    if (!hostDies && peer.joined == 1) self.Admit();
    if (hostDies && command == kStep && self.core.NetPeer().Joined() && peer.clients == 0) command = kAdmit;
    self.Step();
    if (child != nullptr && !Command(*child, command, &peer)) return false;
    clock.Advance(kStepMs);
    UpdateNetClock();
    return true;
  };
  const auto stepUntil = [&](Child* child, auto&& done, int32_t steps = 4000) -> bool {
    for (int32_t i = 0; i < steps; ++i) {
      if (done()) return true;
      if (!step(child)) return false;
    }
    return done();
  };
  const auto clientJoined = [&] { return hostDies ? self.core.NetPeer().Joined() : peer.joined == 1; };
  const auto hostHasClient = [&] { return hostDies ? peer.clients == 1 : self.core.Replicator()->ConnectedMask() != 0; };
  const auto replicasHere = [&] { return hostDies ? self.serializer.complete : peer.complete; };

  Child& victim = children_[0];
  ASSERT_TRUE(join(victim));
  int32_t usedSlot = -1;
  switch (c.moment) {
    case Moment::Handshake:
      // Killed as soon as this side's connection is up, before the client
      // has its Welcome: the peer does not step again after this side's.
      for (int32_t i = 0; i < 4000; ++i) {
        self.Step();
        const int32_t slot = self.UsedSlot();
        if (slot >= 0 && self.manager.SlotAt(slot)->state == SlotState::Established) break;
        ASSERT_TRUE(Command(victim, kStep, &peer));
        clock.Advance(kStepMs);
        UpdateNetClock();
      }
      ASSERT_GE(self.UsedSlot(), 0);
      ASSERT_EQ(self.manager.SlotAt(self.UsedSlot())->state, SlotState::Established);
      ASSERT_FALSE(clientJoined());
      break;
    case Moment::LargeMessage: {
      ASSERT_TRUE(stepUntil(&victim, [&] { return clientJoined() && hostHasClient(); }));
      self.SendLarge();
      ASSERT_TRUE(step(&victim));
      ASSERT_TRUE(step(&victim));
      ASSERT_TRUE(self.LargeBusy()) << "the message is still on its way when the peer dies";
      break;
    }
    case Moment::LargeMessageIn:
      ASSERT_TRUE(stepUntil(&victim, [&] { return clientJoined() && hostHasClient(); }));
      ASSERT_TRUE(step(&victim, kSendLarge));
      ASSERT_TRUE(step(&victim));
      ASSERT_TRUE(step(&victim));
      ASSERT_EQ(peer.largeBusy, 1) << "the message is still on its way when its sender dies";
      break;
    case Moment::Replication:
      ASSERT_TRUE(stepUntil(&victim, [&] { return clientJoined() && hostHasClient(); }));
      if (hostDies) {
        ASSERT_TRUE(step(&victim, kReplicate));
      } else {
        self.Replicate();
      }
      ASSERT_TRUE(stepUntil(&victim, [&] { return replicasHere() > 0; }));
      ASSERT_LT(replicasHere(), kEntities) << "killed in the middle of the transfer";
      break;
  }
  usedSlot = self.UsedSlot();
  ASSERT_GE(usedSlot, 0);

  const int32_t received = self.core.Replicator()->EntityCount();
  Kill(victim);
  LogCapture log;
  // Noticed within the timeout (and a few steps of the stall check).
  const int32_t bound = (kTimeoutMs + 250) / kStepMs;
  int32_t steps = 0;
  while (self.Leftovers() != "" && steps < bound) {
    ASSERT_TRUE(step(nullptr));
    ++steps;
  }
  EXPECT_EQ(self.Leftovers(), "") << "after " << steps * kStepMs << " ms";
  EXPECT_GE(steps * kStepMs, kTimeoutMs / 2) << "not before the peer could have gone quiet";
  if (hostDies) {
    // Those that came in before the kill and those still on their way.
    EXPECT_EQ(self.serializer.removed, self.serializer.created) << "each replica removed once";
    EXPECT_GE(self.serializer.created, received);
  }
  self.serializer.complete = 0;
  // One line says so; the rate-limited issue reports aside, nothing else
  // is logged at the default level.
  std::vector<std::string> lines, issues;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.level < 3) continue;
    (entry.category == kNetIssueCategory ? issues : lines).push_back(entry.text);
  }
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines).substr(0, 3000);
  EXPECT_NE(lines[0].find("lost"), std::string::npos) << lines[0];
  EXPECT_LE(issues.size(), 4u) << testing::PrintToString(issues);

  // The host's types went with its replicas; the next host's Welcome
  // brings them again.
  if (!self.core.Replicator()->IsTypeValid(self.type)) {
    ASSERT_TRUE(self.RegisterType());
  }
  // A fresh peer joins; a new client takes the freed slot, and for the
  // replication case the whole set arrives.
  Child& fresh = children_[1];
  ASSERT_TRUE(join(fresh));
  ASSERT_TRUE(stepUntil(&fresh, [&] { return clientJoined() && hostHasClient(); }));
  if (!hostDies) {
    EXPECT_EQ(self.UsedSlot(), usedSlot);
  }
  if (c.moment == Moment::Replication) {
    if (hostDies) {
      ASSERT_TRUE(step(&fresh, kReplicate));
    }
    ASSERT_TRUE(stepUntil(&fresh, [&] { return replicasHere() == kEntities; }));
  }

  const uint8_t quit = kQuit;
  ASSERT_TRUE(SendAll(fresh.control, &quit, 1));
  int status = 0;
  ASSERT_EQ(waitpid(fresh.pid, &status, 0), fresh.pid);
  fresh.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  self.Stop();
  GetFrameScheduler().frameCounter = frames;
}

INSTANTIATE_TEST_SUITE_P(Moments, VanishingPeersTest,
                         testing::Values(Case{Moment::Handshake, Victim::Client, "ClientInTheHandshake"},
                                         Case{Moment::LargeMessage, Victim::Client, "ClientDuringALargeMessage"},
                                         Case{Moment::LargeMessageIn, Victim::Client, "ClientSendingALargeMessage"},
                                         Case{Moment::Replication, Victim::Client, "ClientDuringReplication"},
                                         Case{Moment::Handshake, Victim::Host, "HostInTheHandshake"},
                                         Case{Moment::LargeMessage, Victim::Host, "HostDuringALargeMessage"},
                                         Case{Moment::LargeMessageIn, Victim::Host, "HostSendingALargeMessage"},
                                         Case{Moment::Replication, Victim::Host, "HostDuringReplication"}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
