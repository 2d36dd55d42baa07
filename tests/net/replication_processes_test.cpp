// A host and a client in two processes replicating script objects over UDP
// on 127.0.0.1, through a relay (in the host's process) that drops every
// twentieth datagram each way (5% loss): creations, changes, removals and
// events all arrive.
//
// The two processes run in lock step over a socket pair: the host steps,
// tells the client to step, and waits (poll, bounded) for the client's
// report of what it holds; no step waits on the clock. The client is
// killed when the host fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/replication/script_object_serializer.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"
#include "tests/net/process_control.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using nettest::LossyRelay;
using nettest::ManualClock;
using nettest::NullHandler;
using nettest::ReceiveAll;
using nettest::Replicator;
using nettest::SendAll;
using platform::FieldMember;

constexpr int32_t kObjects = 40;
// Limits each list of a report at both ends: the client refuses to send more and the host refuses
// to read more. The test raises 120 rounds of 8 events, 960 in all, which leaves room for repeated
// ones.
constexpr int32_t kMaxReported = 2048;

// What the client holds: the healths of its complete objects and the
// values its events carried, both sorted.
struct Report {
  std::vector<int32_t> health;
  std::vector<int32_t> events;
};

// Sends two counts, then the healths, then the events, as raw 32-bit integers. The receiver is the
// same program on the same machine, so no byte order has to be agreed on.
bool SendReport(int fd, const Report& report) {
  const int32_t counts[2] = {static_cast<int32_t>(report.health.size()), static_cast<int32_t>(report.events.size())};
  return SendAll(fd, counts, sizeof counts) &&
         SendAll(fd, report.health.data(), report.health.size() * sizeof(int32_t)) &&
         SendAll(fd, report.events.data(), report.events.size() * sizeof(int32_t));
}

// Reads in the order in which SendReport writes. On false the report may be partly filled, and the
// caller must not use it.
bool ReceiveReport(int fd, Report* report) {
  int32_t counts[2] = {};
  if (!ReceiveAll(fd, counts, sizeof counts)) return false;
  // The other process's counts are bounded before they size anything.
  if (counts[0] < 0 || counts[0] > kMaxReported || counts[1] < 0 || counts[1] > kMaxReported) return false;
  report->health.resize(static_cast<size_t>(counts[0]));
  report->events.resize(static_cast<size_t>(counts[1]));
  return ReceiveAll(fd, report->health.data(), report->health.size() * sizeof(int32_t)) &&
         ReceiveAll(fd, report->events.data(), report->events.size() * sizeof(int32_t));
}

enum : uint8_t { kStep = 'S', kQuit = 'Q' };

class ReplicationProcessesTest : public testing_support::ScriptFixture {
 protected:
  // The classes are declared before the test forks, so the child inherits them and both processes
  // work with the same layouts.
  ReplicationProcessesTest() {
    hostClass_ = Declare("HostThing", "Thing");
    peerClass_ = Declare("Thing", "Thing");
  }
  // A child is left here only when the test stopped early, because a normal end sets `child_` back
  // to -1. Killing and reaping it leaves neither a running client nor a zombie. The child itself
  // never gets here, as it leaves through _exit.
  ~ReplicationProcessesTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (control_ >= 0) close(control_);
    UnregisterValueSerializer(NameHash("HostThing"));
    UnregisterValueSerializer(NameHash("Thing"));
  }
  ClassRef Declare(std::string_view name, std::string_view alias) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString(alias)});
    layout->AddMember("health", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    // The only remote method of the class; the host raises it as event 0. It takes one integer,
    // which carries the value the test looks for later.
    platform::MemberInfo& hit = layout->AddMember("hit", platform::MethodMember, ScriptType::Void());
    hit.AddAttribute(net_attributes::RemoteMethod);
    hit.parameters.push_back({EngineString("damage"), ScriptType::Int()});
    return made;
  }
  static int32_t Health(const ScriptRef& object) {
    ScriptValue value;
    FieldPath path;
    path.Push(0);
    ResolveFieldPath(object, path, &value);
    return value.AsInt();
  }

  // The client's process: steps when told and answers with its report.
  [[noreturn]] void RunClient(int control, uint16_t relayPort) {
    ManualClock clock;
    clock.Advance(1);
    Transport transport;
    TransportBridge bridge{&transport};
    ConnectionManager manager{&bridge};
    int code = 0;
    // Every failure in the child has its own exit code, from 3 for the transport to 8 for a report
    // that could not be sent. The child leaves with _exit because it is a copy of the test
    // process: a plain exit would run the inherited exit handlers and flush output buffered before
    // the fork a second time.
    if (!transport.Startup(&bridge)) _exit(3);
    manager.Start();
    manager.MessageIds().Acquire(kSessionComponentKey, 5);
    if (manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) != 0) _exit(4);
    NetClassRegistry registry;
    registry.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    registry.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass_));
    // The host's table as the host builds it (the exchange itself is the
    // session component's, not this test's).
    NetClassRegistry hostTable;
    // Built from the same inherited class that the host registers, so the records match the host's
    // without being sent.
    hostTable.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
    registry.ApplyHostClassTable(hostTable.HostRecords());
    Replicator replicator;
    replicator.Init(&manager, false);
    ScriptObjectSerializer objects{&replicator, &registry};
    registry.EnumerateHostClassMap(&objects);
    // Static, so that the invoker below can reach it without a capture. It is never cleared and
    // gathers the events of the whole run.
    static std::vector<int32_t> hits;
    SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue* arguments, EngineString*) {
      hits.push_back(arguments[0].AsInt());
      return true;
    });
    SmallList8 none;
    const NetEndpoint relay = NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(relayPort));
    const ConnectionHandle handle = manager.Connect(0, relay, none, [](const EngineString&) {});
    // Attached before the first step, so no update from the host can find its client missing.
    // AddClient must answer 0, the first slot.
    if (handle == kInvalidConnectionHandle || replicator.AddClient(handle) != 0) _exit(5);
    for (;;) {
      uint8_t command = 0;
      // Fails when the host has closed its end or sends nothing within the bound, so the client
      // does not outlive a host that is gone.
      if (!ReceiveAll(control, &command, 1)) _exit(6);
      // Any command other than kQuit counts as a step.
      if (command == kQuit) break;
      ++replicator.frame;
      manager.Update();
      Report report;
      for (int32_t p = 0; p < replicator.EntityCount(); ++p) {
        auto* entity = static_cast<ScriptEntity*>(replicator.EntityAtPosition(p).object);
        // Objects that are still incomplete are left out, so the host sees a shorter list until
        // they are whole.
        if (entity != nullptr && entity->complete) report.health.push_back(Health(entity->object));
      }
      std::sort(report.health.begin(), report.health.end());
      // Each report carries all events so far, not just those since the last step, so the host may
      // overwrite one report with the next and lose nothing.
      report.events = hits;
      std::sort(report.events.begin(), report.events.end());
      // A report above the limit ends the client with code 7 before anything is sent.
      if (report.health.size() > kMaxReported || report.events.size() > kMaxReported) code = 7;
      if (code != 0 || !SendReport(control, report)) _exit(code != 0 ? code : 8);
      // The clock is advanced by the same 5 as the host's, once for each command, so both
      // processes keep the same pace.
      clock.Advance(5);
      UpdateNetClock();
    }
    SetRemoteCallInvoker(nullptr);
    _exit(0);
  }

  // For both of these, -1 means that there is nothing to clean up.
  pid_t child_ = -1;
  int control_ = -1;
  ClassRef hostClass_;
  ClassRef peerClass_;
};

TEST_F(ReplicationProcessesTest, CreationsChangesRemovalsAndEventsAllArriveAtFivePercentLoss) {
  // Events wait a few rotations to be sent; the same in both processes.
  nettest::IntSetting eventAge(session_settings::EventListAge, 8);
  LoopbackTransportSettings settings;
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The client learns the relay's port by being forked after it is bound.
  LossyRelay relay;

  // Nothing with a thread exists yet: the child is a copy of one thread.
  child_ = fork();
  ASSERT_GE(child_, 0);
  if (child_ == 0) {
    // Each process closes the end that it does not use. Otherwise it would hold the other's end
    // open itself, and a read would not see the end of the stream when the other process dies.
    close(pair[0]);
    // Does not return, so everything below runs in the host alone.
    RunClient(pair[1], relay.port);
  }
  close(pair[1]);
  control_ = pair[0];

  ManualClock clock;
  clock.Advance(1);
  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  ASSERT_TRUE(transport.Startup(&bridge));
  transport.SetServing(true);
  manager.Start();
  manager.MessageIds().Acquire(kSessionComponentKey, 5);
  NullHandler handler;
  SmallList8 defaults;
  defaults.FindOrAdd(kSessionComponentKey, &handler);
  manager.SetDefaultHandlers(&defaults);
  ASSERT_EQ(manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
  NetEndpoint hostAddress;
  ASSERT_TRUE(manager.GetSocketAddress(&hostAddress, 0));
  // The relay was bound before the fork, when the host had no socket yet, so it learns the host's
  // port only now.
  relay.SetHost(hostAddress.firstPort);
  NetClassRegistry registry;
  registry.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
  registry.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
  Replicator server;
  server.Init(&manager, true);
  ScriptObjectSerializer objects{&server, &registry};
  registry.EnumerateClasses(&objects);

  Report report;
  // One lock step: the host, the relay, the client (which answers), the relay.
  const auto step = [&]() -> bool {
    ++server.frame;
    manager.Update();
    relay.Pump();
    const uint8_t command = kStep;
    // Overwrites `report` with the client's newest state. A failure here means that the client is
    // gone or silent, and it ends the wait at once instead of using up the remaining steps.
    if (!SendAll(control_, &command, 1) || !ReceiveReport(control_, &report)) return false;
    relay.Pump();
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      const ConnectionHandle h = manager.HandleOfIndex(i);
      if (manager.IsEstablished(h) && server.FindClient(h) < 0) server.AddClient(h);
    }
    clock.Advance(5);
    UpdateNetClock();
    return true;
  };
  // Steps before it asks, because `report` is only as new as the last step. After changing values,
  // the test would otherwise judge them by an old report. The limit is 4000 steps.
  const auto stepUntil = [&](auto done) -> bool {
    for (int32_t i = 0; i < 4000; ++i) {
      if (!step()) return false;
      if (done()) return true;
    }
    return false;
  };

  ASSERT_TRUE(stepUntil([&] { return server.ConnectedMask() != 0; })) << "connected";
  std::vector<ScriptRef> things;
  std::vector<int32_t> health;
  // Writes the member, reports the change and notes the value in `health`, so the expected list
  // cannot drift from the objects. Slot i must already exist in both lists.
  const auto setHealth = [&](int32_t i, int32_t value) {
    FieldPath path;
    path.Push(0);
    AssignFieldPath(things[static_cast<size_t>(i)], path, ScriptValue::FromInt(value));
    objects.MarkChanged(things[static_cast<size_t>(i)].Get(), 0);
    health[static_cast<size_t>(i)] = value;
  };
  // Takes a copy, so `health` stays in object order for setHealth while the comparison uses the
  // sorted order of the client's report.
  const auto sorted = [](std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (int32_t i = 0; i < kObjects; ++i) {
    things.push_back(Object(hostClass_));
    // A placeholder that gives setHealth a slot to write to on the next line.
    health.push_back(0);
    setHealth(i, i);
    ASSERT_NE(objects.Replicate(things.back().Get()), 0u);
  }
  ASSERT_TRUE(stepUntil([&] { return report.health == sorted(health); })) << "created";

  std::vector<int32_t> events;
  for (int32_t round = 0; round < 120; ++round) {
    // Every third object gains 100, starting at the round's remainder by 3: round 4 changes
    // objects 1, 4, 7 and so on, so each object changes once in three rounds.
    for (int32_t i = round % 3; i < kObjects; i += 3) setHealth(i, health[static_cast<size_t>(i)] + 100);
    for (int32_t i = round % 5; i < kObjects; i += 5) {
      // Unique for each event, since i stays below 1000: round 7 raises 7002 for object 2, 7007
      // for object 7 and so on up to 7037. That makes 8 events a round.
      const int32_t value = round * 1000 + i;
      ASSERT_TRUE(objects.RaiseEvent(things[static_cast<size_t>(i)].Get(), 0, {ScriptValue::FromInt(value)}));
      events.push_back(value);
    }
    const std::vector<int32_t> wanted = sorted(health);
    // Only the healths are awaited here. Events may trail behind, and the wait after the loop
    // collects them.
    ASSERT_TRUE(stepUntil([&] { return report.health == wanted; })) << "changed, round " << round;
  }
  // Every event arrives; a resend after a false loss report may repeat one.
  const std::set<int32_t> expected(events.begin(), events.end());
  // std::includes needs sorted ranges, which the sets provide, and they also fold repeated events
  // into one.
  ASSERT_TRUE(stepUntil([&] {
    const std::set<int32_t> seen(report.events.begin(), report.events.end());
    return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
  })) << report.events.size() << " event calls of " << events.size();
  // The wait only proved that nothing is missing. Equality also rules out a value that the host
  // never raised.
  EXPECT_EQ(std::set<int32_t>(report.events.begin(), report.events.end()), expected) << "no event not raised";

  for (int32_t i = 0; i < 10; ++i) objects.Remove(things[static_cast<size_t>(i)].Get());
  // Both lists lose their first ten entries, so an index still means the same object in each.
  health.erase(health.begin(), health.begin() + 10);
  things.erase(things.begin(), things.begin() + 10);
  // The host must drop its ten entities as well, which leaves 30 at both ends.
  ASSERT_TRUE(stepUntil([&] { return report.health == sorted(health) && server.EntityCount() == kObjects - 10; }))
      << "removed";
  EXPECT_GE(relay.dropped, 5) << relay.received << " datagrams relayed";

  const uint8_t quit = kQuit;
  ASSERT_TRUE(SendAll(control_, &quit, 1));
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  // The child has been reaped, so the destructor must not signal this id, which the system may
  // give to another process.
  child_ = -1;
  // Code 0 is reached only through the quit command. Any other status, printed here, tells at
  // which point the client gave up or that a signal ended it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  server.Shutdown();
  manager.Stop();
  transport.Shutdown();
}

}  // namespace
}  // namespace engine
