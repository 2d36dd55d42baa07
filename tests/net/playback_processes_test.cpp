// A host and a client in two processes replicate script objects over UDP
// on 127.0.0.1 (through the loss relay) while the client records its
// connection to a file; a third process plays the file back on a test
// clock. Every batch plays at the first step at which it is due, never
// before, and every recorded object appears with its batch.
//
// The processes run in lock step over socket pairs (bounded waits, no
// step waits on the clock); children are killed when the test fails.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "net/replication/script_object_serializer.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/support/net_object_registry.h"
#include "net/support/net_playback.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "tests/net/lossy_relay.h"
#include "tests/net/net_test_support.h"
#include "tests/net/playback_support.h"
#include "tests/net/process_control.h"
#include "tests/net/script_fixture.h"
#include "tests/net/session_test_support.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

using nettest::ManualClock;
using nettest::NullHandler;
using nettest::ReceiveAll;
using nettest::Replicator;
using nettest::SendAll;

// Four waves of six objects give 24 creations, and removing 5 of them leaves 19. Those totals are
// what the host waits for on the client and what the recording and the playback are checked
// against.
constexpr int32_t kWaves = 4;
constexpr int32_t kPerWave = 6;
constexpr int32_t kRemoved = 5;
// Bounds a count read from the socket before it sizes a vector, so a garbled length fails the read
// instead of asking for a huge allocation.
constexpr int32_t kMaxEvents = 4096;
// One-byte commands from the host to the client. A kStep is answered with the client's count of
// complete objects; a kQuit ends its loop and gets no answer, only the exit status.
enum : uint8_t { kStep = 'S', kQuit = 'Q' };

// What a played-back recording did, in local milliseconds since the first
// batch was played: each batch's play time, each created and destroyed
// object's handle and time.
struct Played {
  std::vector<int32_t> batches;
  std::vector<std::pair<uint32_t, int32_t>> created;
  std::vector<std::pair<uint32_t, int32_t>> destroyed;
  // Only the number of field reads is compared in the end, so the field index is not kept.
  std::vector<std::pair<uint32_t, int32_t>> fields;
};

// Sends a count, then the raw bytes of the pairs. The raw layout is fine because both ends are
// forks of one program. sizeof does not evaluate v[0], so an empty vector asks for zero bytes and
// touches no element.
bool SendPairs(int fd, const std::vector<std::pair<uint32_t, int32_t>>& v) {
  const int32_t n = static_cast<int32_t>(v.size());
  return SendAll(fd, &n, sizeof n) && SendAll(fd, v.data(), v.size() * sizeof v[0]);
}
// Mirrors SendPairs: 24 pairs arrive as the count 24 and then 192 bytes. It fails without sizing
// the vector when the count is negative or above kMaxEvents.
bool ReceivePairs(int fd, std::vector<std::pair<uint32_t, int32_t>>* v) {
  int32_t n = 0;
  if (!ReceiveAll(fd, &n, sizeof n) || n < 0 || n > kMaxEvents) return false;
  v->resize(static_cast<size_t>(n));
  return ReceiveAll(fd, v->data(), v->size() * sizeof (*v)[0]);
}

// Stamps each callback with the time the playback loop last stored through `now`. Both pointers
// are borrowed, must be set before the first callback and must outlive the registry, which still
// calls Destroy while it is torn down.
class ClockedFactory : public NetObjectFactory {
 public:
  void* Create(BitReader*, uint32_t handle) override {
    played->created.push_back({handle, *now});
    // The factory stands in as the object for every handle. Nothing is allocated here, so Destroy
    // frees nothing.
    return this;
  }
  void ReadField(BitReader*, uint32_t handle, int32_t, void*) override { played->fields.push_back({handle, *now}); }
  void Destroy(uint32_t handle, void*) override { played->destroyed.push_back({handle, *now}); }
  Played* played = nullptr;
  const int32_t* now = nullptr;
};

// The third process: plays the file one millisecond a step until it ends.
[[noreturn]] void RunPlayback(int control, const std::string& path, uint32_t typeHash) {
  // This runs in a forked child, so it leaves through _exit and never returns into the test runner
  // it inherited. Each failure has its own status for the parent to print: 3 for opening the file,
  // 4 for the type, 5 for a playback that did not end, 6 for sending the results.
  ManualClock clock;
  clock.Advance(7);
  UpdateNetClock();
  testing_support::FakeSessionTransport transport;
  ConnectionManager session(&transport);
  Played played;
  int32_t now = 0;
  ClockedFactory factory;
  factory.played = &played;
  factory.now = &now;
  auto file = std::make_shared<FileStream>();
  if (!file->OpenOnPath(path, FileStream::ModeRead)) _exit(3);
  {
    auto registry = std::make_unique<NetObjectRegistry>();
    NetTypeRecord type;
    type.typeHash = typeHash;
    type.factory = &factory;
    // The type must be known before the first step, because a recorded creation names its type
    // only by hash.
    if (registry->RegisterType(type) == 0) _exit(4);
    PlaybackSession playback(&session);
    registry->Init(file, nullptr, &playback, &session);
    playback.AttachClock(nullptr, registry.get());
    // Stays -1 until the first batch plays, and `now` stays 0 until then, so whatever that batch
    // creates is stamped 0. If it plays at local time 12, a callback at local time 15 is stamped
    // 3.
    int32_t start = -1;
    // The end of the file alone is not enough to stop: a batch already read may still be waiting
    // for its time. The step limit stands for 200 seconds of test clock and keeps a stuck playback
    // from looping forever.
    for (int32_t step = 0; step < 200000 && !(registry->PlaybackEnded() && registry->pendingBatch == nullptr);
         ++step) {
      const int32_t local = GetTransportTimeMs();
      // Set before the step runs, since the factory reads it from inside the callbacks.
      if (start >= 0) now = local - start;
      // A changed count shows that this step played something. One entry is added per step, so two
      // batches played in one step would leave the parent with fewer entries than recorded frames.
      const int32_t before = registry->BatchesPlayed();
      session.AfterFrameUpdate().Invoke();
      if (registry->BatchesPlayed() != before) {
        if (start < 0) start = local;
        played.batches.push_back(local - start);
      }
      clock.Advance(1);
      UpdateNetClock();
    }
    if (!registry->PlaybackEnded()) _exit(5);
    // Reset by hand because `playback` was declared later and would otherwise be destroyed first,
    // while the registry still holds the pointer it got in Init. The Destroy calls made here carry
    // the last value of `now`.
    registry.reset();  // what still lives goes with the table
  }
  // The batch times get a filler handle of 0 so that they can travel through SendPairs like the
  // other lists.
  std::vector<std::pair<uint32_t, int32_t>> batches;
  for (int32_t t : played.batches) batches.push_back({0, t});
  // The parent reads the four lists in this same order; nothing in the stream tells them apart.
  if (!SendPairs(control, batches) || !SendPairs(control, played.created) || !SendPairs(control, played.destroyed) ||
      !SendPairs(control, played.fields))
    _exit(6);
  _exit(0);
}

// Owns the child processes and the parent's end of the control socket. An ASSERT leaves the test
// body early, so the cleanup has to happen in the destructor.
class PlaybackProcessesTest : public testing_support::ScriptFixture {
 protected:
  PlaybackProcessesTest() {
    // The two classes differ in name but carry the same alias and the same field, so the alias is
    // what the host's class and the client's class have in common. Both exist before the fork, and
    // the client therefore has them too.
    hostClass_ = Declare("HostThing", "Thing");
    peerClass_ = Declare("Thing", "Thing");
  }
  ~PlaybackProcessesTest() override {
    // The test sets a pid back to -1 once it has reaped that child, so only children still running
    // or not yet waited for are killed here. The waitpid keeps them from staying behind as
    // zombies.
    for (pid_t child : {client_, player_}) {
      if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
    if (control_ >= 0) close(control_);
    UnregisterValueSerializer(NameHash("HostThing"));
    UnregisterValueSerializer(NameHash("Thing"));
  }
  ClassRef Declare(std::string_view name, std::string_view alias) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString(alias)});
    layout->AddMember("health", platform::FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    return made;
  }

  // The client: records its connection into the file, steps when told and
  // answers with the number of complete objects it holds.
  [[noreturn]] void RunClient(int control, uint16_t relayPort, const std::string& path) {
    // Runs in the forked child and ends only through _exit, with statuses 3 to 9 marking the step
    // that failed.
    ManualClock clock;
    clock.Advance(1);
    Transport transport;
    TransportBridge bridge{&transport};
    ConnectionManager manager{&bridge};
    if (!transport.Startup(&bridge)) _exit(3);
    manager.Start();
    manager.MessageIds().Acquire(kSessionComponentKey, 5);
    if (manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) != 0) _exit(4);
    NetClassRegistry registry;
    registry.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    registry.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass_));
    // The host's class table is built here from the inherited host class instead of being
    // received, so the peer class can be matched before any object arrives.
    NetClassRegistry hostTable;
    hostTable.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
    registry.ApplyHostClassTable(hostTable.HostRecords());
    Replicator replicator;
    replicator.Init(&manager, false);
    ScriptObjectSerializer objects{&replicator, &registry};
    registry.EnumerateHostClassMap(&objects);
    SmallList8 none;
    const NetEndpoint relay = NetEndpoint::FromText("udp://127.0.0.1:" + std::to_string(relayPort));
    const ConnectionHandle handle = manager.Connect(0, relay, none, [](const EngineString&) {});
    if (handle == kInvalidConnectionHandle || replicator.AddClient(handle) != 0) _exit(5);
    // The recorder is attached, and its header written, before the first Update, so the recording
    // covers the connection from its start.
    if (!replicator.AddRecorder(handle, path)) _exit(6);
    replicator.WriteRecorderHeader(handle);
    // The connection's role change its view records anchors the playback.
    if (replicator.FindRecorder(handle)->AddSessionEvent(4) == nullptr) _exit(7);
    for (;;) {
      uint8_t command = 0;
      // Waiting here is what keeps the client in lock step: it does nothing until the host sends a
      // command. If the host goes away, the read fails and the child exits.
      if (!ReceiveAll(control, &command, 1)) _exit(8);
      if (command == kQuit) break;
      ++replicator.frame;
      manager.Update();
      int32_t complete = 0;
      // Objects that have arrived only in part are not counted, so the host can wait for a wave to
      // be whole on this side.
      for (int32_t p = 0; p < replicator.EntityCount(); ++p) {
        auto* entity = static_cast<ScriptEntity*>(replicator.EntityAtPosition(p).object);
        if (entity != nullptr && entity->complete) ++complete;
      }
      if (!SendAll(control, &complete, sizeof complete)) _exit(9);
      // The host advances its own clock by the same 5 ms after reading the answer, so both clocks
      // move at one pace.
      clock.Advance(5);
      UpdateNetClock();
    }
    // The recorder must be closed explicitly: _exit runs no destructors, and data still buffered
    // in this process would not reach the file.
    replicator.RemoveRecorder(handle);
    replicator.Shutdown();
    manager.Stop();
    transport.Shutdown();
    _exit(0);
  }

  pid_t client_ = -1;
  pid_t player_ = -1;
  // The parent's end of the socket pair, used first for the client and later for the player.
  int control_ = -1;
  ClassRef hostClass_;
  ClassRef peerClass_;
};

TEST_F(PlaybackProcessesTest, ARecordedSessionPlaysBackInAThirdProcessWithItsObjectsOnTime) {
  testing::TempFolder folder("playback-processes");
  ASSERT_TRUE(folder.Ok());
  const std::string path = folder.Path("client.rec");
  // Created before either fork, so the children start with a copy of it.
  LoopbackTransportSettings settings;
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Opened before the fork because the client needs the relay's port as an argument.
  nettest::LossyRelay relay;
  client_ = fork();
  ASSERT_GE(client_, 0);
  if (client_ == 0) {
    // Each side closes the end it does not use. A child holding a copy of the parent's end would
    // never see the socket close when the parent dies.
    close(pair[0]);
    RunClient(pair[1], relay.port, path);
  }
  close(pair[1]);
  control_ = pair[0];

  {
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
    // Port 0 let the system choose, so the host's port is known only now. The relay must learn it
    // before the first step pumps.
    relay.SetHost(hostAddress.firstPort);
    NetClassRegistry registry;
    registry.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    registry.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass_));
    Replicator server;
    server.Init(&manager, true);
    ScriptObjectSerializer objects{&server, &registry};
    registry.EnumerateClasses(&objects);

    int32_t complete = 0;
    // One lock step. The relay is pumped after the host's update and again after the client's, so
    // datagrams can cross in both directions within a step. It returns false when the client no
    // longer answers.
    const auto step = [&]() -> bool {
      ++server.frame;
      manager.Update();
      relay.Pump();
      const uint8_t command = kStep;
      if (!SendAll(control_, &command, 1) || !ReceiveAll(control_, &complete, sizeof complete)) return false;
      relay.Pump();
      for (int32_t i = 0; i < kConnectionSlots; ++i) {
        const ConnectionHandle h = manager.HandleOfIndex(i);
        // A negative FindClient means the connection is not a client yet, which keeps a connection
        // from being added twice.
        if (manager.IsEstablished(h) && server.FindClient(h) < 0) server.AddClient(h);
      }
      clock.Advance(5);
      UpdateNetClock();
      return true;
    };
    // Tests the condition after each step, so at least one step always runs. The limit of 4000
    // steps is 20 seconds of test clock, which leaves room for lost datagrams to be sent again.
    const auto stepUntil = [&](auto done) -> bool {
      for (int32_t i = 0; i < 4000; ++i) {
        if (!step()) return false;
        if (done()) return true;
      }
      return false;
    };
    ASSERT_TRUE(stepUntil([&] { return server.ConnectedMask() != 0; })) << "connected";
    std::vector<ScriptRef> things;
    for (int32_t wave = 0; wave < kWaves; ++wave) {
      for (int32_t i = 0; i < kPerWave; ++i) {
        things.push_back(Object(hostClass_));
        ASSERT_NE(objects.Replicate(things.back().Get()), 0u);
      }
      const int32_t total = static_cast<int32_t>(things.size());
      // The total grows 6, 12, 18, 24. Waiting for each one keeps a later wave from being created
      // before the earlier one is complete on the client.
      ASSERT_TRUE(stepUntil([&] { return complete == total; })) << "wave " << wave;
      for (int32_t i = 0; i < 7; ++i) ASSERT_TRUE(step());  // a pause the playback must keep
    }
    // These are the first five objects of the first wave, so the client should fall from 24
    // complete objects to 19.
    for (int32_t i = 0; i < kRemoved; ++i) objects.Remove(things[static_cast<size_t>(i)].Get());
    ASSERT_TRUE(stepUntil([&] { return complete == kWaves * kPerWave - kRemoved; })) << "removed";
    const uint8_t quit = kQuit;
    ASSERT_TRUE(SendAll(control_, &quit, 1));
    int status = 0;
    // The file is read only after the client has exited, because it finishes the recording on its
    // way out.
    ASSERT_EQ(waitpid(client_, &status, 0), client_);
    client_ = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    server.Shutdown();
    manager.Stop();
    transport.Shutdown();
  }
  close(control_);
  control_ = -1;

  // What the recording holds: each batch's time, which batch creates and
  // removes which object, and the objects' type.
  std::vector<int32_t> times;
  // Both maps lead from an object's handle to the index of its batch in `times`.
  std::map<uint32_t, size_t> createdIn, removedIn;
  size_t fieldCommands = 0;
  uint32_t typeHash = 0;
  {
    auto file = std::make_shared<FileStream>();
    ASSERT_TRUE(file->OpenOnPath(path, FileStream::ModeRead));
    RecordingReader reader;
    ASSERT_TRUE(reader.Open(file));
    while (const RecordedFrame* frame = reader.ReadFrame()) {
      for (const RecordedCommand& c : frame->commands()) {
        if (c.kind() == recording::ObjectCreated) {
          // The frame's own time is pushed after its commands, so times.size() is still this
          // frame's index.
          createdIn.emplace(c.objectcreated().objectid(), times.size());
          const BitPayload& p = c.objectcreated().payload();
          std::vector<uint8_t> bytes(p.data().begin(), p.data().end());
          BitReader r = nettest::ReaderOver(bytes, ConfiguredTagMode(), static_cast<int32_t>(BitCountOf(p)));
          // All objects share one host class, so the first creation's hash serves for the whole
          // recording.
          if (typeHash == 0) r.ReadNameHash(playbacktest::kTypeKey, &typeHash);
        }
        if (c.kind() == recording::ObjectRemoved) removedIn.emplace(c.objectremoved().objectid(), times.size());
        if (c.kind() == recording::ObjectState) ++fieldCommands;
      }
      times.push_back(static_cast<int32_t>(frame->timems()));
    }
    // ReadFrame ends the loop with null, and the error text tells a clean end from a broken file.
    ASSERT_TRUE(reader.GetErrorText().empty()) << reader.GetErrorText();
    ASSERT_FALSE(times.empty());
  }
  ASSERT_EQ(createdIn.size(), static_cast<size_t>(kWaves * kPerWave));
  ASSERT_EQ(removedIn.size(), static_cast<size_t>(kRemoved));
  ASSERT_NE(typeHash, 0u);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  player_ = fork();
  ASSERT_GE(player_, 0);
  if (player_ == 0) {
    close(pair[0]);
    RunPlayback(pair[1], path, typeHash);
  }
  close(pair[1]);
  control_ = pair[0];
  std::vector<std::pair<uint32_t, int32_t>> batches, created, destroyed, fields;
  // The results are read before waiting for the child. A player blocked on a full socket buffer
  // would never exit if the parent waited first.
  ASSERT_TRUE(ReceivePairs(control_, &batches));
  ASSERT_TRUE(ReceivePairs(control_, &created));
  ASSERT_TRUE(ReceivePairs(control_, &destroyed));
  ASSERT_TRUE(ReceivePairs(control_, &fields));
  int status = 0;
  ASSERT_EQ(waitpid(player_, &status, 0), player_);
  player_ = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Batch i is due at its time's distance from the first (anchoring) one;
  // it plays at the first step at or after that, one batch a step.
  ASSERT_EQ(batches.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    const int32_t due = times[i] - times[0];
    const int32_t played = batches[i].second;
    EXPECT_GE(played, due) << "batch " << i << " early";
    // Recorded times 100, 105, 105 give due times 0, 5, 5. The first two batches play at 0 and 5,
    // and the third at max(5, 5 + 1) = 6, since a step plays one batch.
    const int32_t earliest = i == 0 ? due : std::max(due, batches[i - 1].second + 1);
    EXPECT_EQ(played, earliest) << "batch " << i << " late";
  }
  ASSERT_EQ(created.size(), createdIn.size());
  for (const auto& [handle, at] : created) {
    ASSERT_EQ(createdIn.count(handle), 1u) << handle;
    EXPECT_EQ(at, batches[createdIn[handle]].second) << "object " << handle << " appears with its batch";
  }
  size_t removed = 0;
  for (const auto& [handle, at] : destroyed) {
    if (removedIn.count(handle) == 0) continue;  // destroyed with the table at the end
    ++removed;
    EXPECT_EQ(at, batches[removedIn[handle]].second) << "object " << handle << " goes with its batch";
  }
  EXPECT_EQ(removed, static_cast<size_t>(kRemoved));
  // Five objects go with their batches and nineteen with the registry, so every creation has its
  // Destroy.
  EXPECT_EQ(destroyed.size(), created.size()) << "the rest went with the table";
  EXPECT_GT(fieldCommands, 0u);
  EXPECT_EQ(fields.size(), fieldCommands) << "every recorded field reaches its object";
}

}  // namespace
}  // namespace engine
