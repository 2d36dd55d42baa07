// How a session host's cost grows with its clients: one host and 1, 4, 16
// and 32 clients (the transport's peer limit) on 127.0.0.1, each a
// transport, a connection manager and an entity replicator in this process,
// as examples/session_replication.cpp sets one pair up. The host replicates
// 1,000 entities, each moving on a circle of 10 m at 10 m/s, its position a
// boxed vector on a 1 cm grid (its grids made once), at 60 updates a second
// for 5 s (300 updates, after every client holds every entity). Time runs by hand, 1/60 s per
// update, so the transports' timers see the rate the game runs at however
// fast the program goes.
//
// The row's time is the host's per update: moving the entities and marking
// them changed, then its manager's Update (reading the clients' packets,
// writing and sending theirs); the clients' own updates are not timed.
// After each row: the bytes the host's transport sent per client per
// second, and the largest distance between a client's copy and the host's
// entity after the clients read the update (the copy trails by the updates
// on the way, and by what did not fit into the packets of one update).
//
// The host runs twice: writing its clients' updates at packet time on its
// own thread (the table's row), and with the job system's worker pool
// (8 workers), which writes them all at once before the send pass and
// resolves their delivery reports after it; the line under the row gives
// both times, bytes and errors.
//
// When the peer transport library is installed, the same number of its
// clients connect to one of its hosts, and every update the host sends each
// of them one reliable message of the bytes ours sent that client per update
// (the bare reliable traffic of the same bytes, no replication) and services
// its host; its time per update is the same part of the loop, and the ratio
// is ours / peer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_jobs.h"
#include "bench/loopback_net.h"
#include "engine/log.h"
#include "engine/time.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/quantized_vector.h"
#include "net/session/connection_manager.h"
#include "net/session/transport_bridge.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "scale_table.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int32_t kEntities = 1000;
constexpr int32_t kRate = 60;
constexpr int32_t kUpdates = 5 * kRate;
constexpr int64_t kUpdateNs = 1'000'000'000 / kRate;
constexpr float kRadius = 10.0f;
constexpr float kSpeed = 10.0f;  // m/s along the circle
constexpr float kPrecision = 0.01f;
const Float3 kBoxMin{-64, -8, -64};
const Float3 kBoxMax{64, 8, 64};
constexpr FieldKey kPositionKey = FieldKey::Make(0x5ca1e001u);
constexpr uint32_t kTypeId = 0x5ca1e000u;
// Set-up steps (connecting, creating every entity at every client) are
// bounded: a run that does not get there reports it and stops.
constexpr int32_t kSetUpLimit = 3000;

int64_t g_nowNs = 1'000'000'000;
int64_t ManualTimer(void*) { return g_nowNs; }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Where entity `i` is at update `u`.
Float3 PositionAt(int32_t i, int32_t u) {
  const float phase = 6.2831853f * static_cast<float>(i) / static_cast<float>(kEntities);
  const float angle = phase + kSpeed / kRadius * static_cast<float>(u) / static_cast<float>(kRate);
  const float row = static_cast<float>(i % 16) * 0.5f - 4.0f;
  return Float3{kRadius * std::cos(angle) + static_cast<float>(i % 7), row, kRadius * std::sin(angle)};
}

// One field, the position. The host's objects are its entities' positions;
// a client's copies sit at the host's entity index.
class PositionSerializer : public EntitySerializer {
 public:
  struct Copy {
    Float3 position{};
    bool complete = false;
  };

  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader*) override {
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &copies[EntityIndexOf(entity)];
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void* object) override {
    static_cast<Copy*>(object)->complete = true;
    ++completed;
  }
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* writer) override {
    return box.Write(writer, kPositionKey, *static_cast<Float3*>(object));
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t, BitReader* reader) override {
    return ReadBoxedVector3(reader, kPositionKey, kBoxMin, kBoxMax, kPrecision, &static_cast<Copy*>(object)->position);
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return false; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}

  const BoxedVector3Writer box{kBoxMin, kBoxMax, kPrecision};
  std::vector<Copy> copies = std::vector<Copy>(kMaxEntities);  // stable addresses
  int32_t completed = 0;
};

class Replicator : public EntityReplicator {
 public:
  uint32_t Frame() override { return frame; }
  uint32_t frame = 1;
};

TypeHandle RegisterPositionType(EntityReplicator* replicator, PositionSerializer* serializer) {
  ReplicatedTypeDesc desc;
  desc.typeId = kTypeId;
  desc.fieldCount = 1;
  desc.serializer = serializer;
  desc.name = EngineString("Position");
  return replicator->RegisterType(desc);
}

// One side of the session: made in this order, gone in the reverse one.
struct Side {
  explicit Side(bool host) {
    ok = transport.Startup(&bridge);
    if (host) transport.SetServing(true);
    manager.Start();
    ok = ok && manager.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")) == 0;
    replicator.Init(&manager, host);
    type = RegisterPositionType(&replicator, &serializer);
  }
  ~Side() {
    replicator.Shutdown();
    manager.Stop();
    transport.Shutdown();
  }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  Transport transport;
  TransportBridge bridge{&transport};
  ConnectionManager manager{&bridge};
  PositionSerializer serializer;
  Replicator replicator;
  TypeHandle type = 0;
  bool ok = false;
};

struct Figures {
  bool ok = false;
  double hostSeconds = 0;            // median per update
  double bytesPerClientUpdate = 0;   // sent by the host's transport
  double largestError = 0;           // metres
};

Figures RunOurs(int32_t clients, ThreadPool* pool) {
  Figures figures;
  Side host(true);
  host.replicator.SetUpdatePool(pool);
  std::vector<std::unique_ptr<Side>> others;
  for (int32_t c = 0; c < clients; ++c) others.push_back(std::make_unique<Side>(false));
  NetEndpoint hostAddress;
  if (!host.ok || !host.manager.GetSocketAddress(&hostAddress, 0)) return figures;
  std::vector<Float3> positions(kEntities);
  std::vector<EntityHandle> entities;
  for (int32_t i = 0; i < kEntities; ++i) {
    positions[static_cast<size_t>(i)] = PositionAt(i, 0);
    entities.push_back(host.replicator.CreateEntity(host.type, &positions[static_cast<size_t>(i)]));
    if (entities.back() == 0) return figures;
  }
  SmallList8 none;
  for (auto& client : others) {
    if (!client->ok) return figures;
    const ConnectionHandle h = client->manager.Connect(0, hostAddress, none, {});
    if (h == kInvalidConnectionHandle) return figures;
    client->replicator.AddClient(h);  // before the host can send
  }

  int32_t update = 0;
  // One update of the session; `timed` takes the host's part.
  auto step = [&](std::vector<double>* timed) {
    ++update;
    const auto start = Clock::now();
    for (int32_t i = 0; i < kEntities; ++i) {
      positions[static_cast<size_t>(i)] = PositionAt(i, update);
      host.replicator.MarkFieldDirty(entities[static_cast<size_t>(i)], 0, false);
    }
    ++host.replicator.frame;
    host.manager.Update();
    if (timed != nullptr) timed->push_back(Seconds(start));
    for (int32_t i = 0; i < kConnectionSlots; ++i) {
      const ConnectionHandle h = host.manager.HandleOfIndex(i);
      if (host.manager.IsEstablished(h) && host.replicator.FindClient(h) < 0) host.replicator.AddClient(h);
    }
    for (auto& client : others) {
      ++client->replicator.frame;
      client->manager.Update();
    }
    g_nowNs += kUpdateNs;
    UpdateNetClock();
  };
  auto everyoneHasAll = [&] {
    for (auto& client : others)
      if (client->serializer.completed < kEntities) return false;
    return true;
  };
  for (int32_t s = 0; s < kSetUpLimit && !everyoneHasAll(); ++s) step(nullptr);
  if (!everyoneHasAll()) {
    std::printf("# %d clients: not every client had every entity after %d updates\n", clients, kSetUpLimit);
    return figures;
  }

  auto sentBytes = [&] {
    uint64_t total = 0;
    for (int32_t p = 0; p < host.transport.PeerCount(); ++p)
      if (PeerRecord* peer = host.transport.Peer(p)) total += peer->Meters().sent.totalValue;
    return total;
  };
  const uint64_t bytesBefore = sentBytes();
  std::vector<double> times;
  times.reserve(kUpdates);
  double largest = 0;
  for (int32_t u = 0; u < kUpdates; ++u) {
    step(&times);
    for (auto& client : others) {
      for (int32_t i = 0; i < kEntities; ++i) {
        const PositionSerializer::Copy& copy =
            client->serializer.copies[EntityIndexOf(entities[static_cast<size_t>(i)])];
        const Float3& at = positions[static_cast<size_t>(i)];
        const float dx = copy.position.x - at.x, dy = copy.position.y - at.y, dz = copy.position.z - at.z;
        largest = std::max(largest, static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)));
      }
    }
  }
  figures.ok = true;
  figures.hostSeconds = Median(times);
  figures.bytesPerClientUpdate =
      static_cast<double>(sentBytes() - bytesBefore) / static_cast<double>(clients) / static_cast<double>(kUpdates);
  figures.largestError = largest;
  return figures;
}

#ifdef HAVE_PEER_TRANSPORT
// The peer library: one host, `clients` client hosts, every update one
// reliable message of `bytes` to each client.
double RunPeer(int32_t clients, int32_t bytes, double* wireBytesPerClientUpdate) {
  enet_initialize();
  ENetHost* server = ::bench::CreatePeerHost(static_cast<size_t>(clients));
  std::vector<ENetHost*> hosts;
  std::vector<ENetPeer*> peers;  // the server's side of each client
  double result = -1.0;
  int32_t connected = 0;
  auto service = [&](ENetHost* h) {
    ENetEvent event;
    while (enet_host_service(h, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT && h == server) {
        peers.push_back(event.peer);
        ++connected;
      }
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  };
  if (server != nullptr) {
    const ENetAddress to = ::bench::PeerLoopbackAddress(::bench::PeerHostEndpoint(server).firstPort);
    for (int32_t c = 0; c < clients; ++c) {
      hosts.push_back(::bench::CreatePeerHost(1));
      if (hosts.back() != nullptr) enet_host_connect(hosts.back(), &to, 1, 0);
    }
    const auto start = Clock::now();
    while (connected < clients && Seconds(start) < 10.0) {
      service(server);
      for (ENetHost* h : hosts)
        if (h != nullptr) service(h);
    }
  }
  if (connected == clients) {
    std::vector<uint8_t> payload(static_cast<size_t>(std::max(bytes, 1)), 0x5c);
    std::vector<double> times;
    const enet_uint32 sentBefore = server->totalSentData;
    for (int32_t u = 0; u < kUpdates; ++u) {
      const auto start = Clock::now();
      for (ENetPeer* peer : peers)
        enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
      service(server);
      times.push_back(Seconds(start));
      for (ENetHost* h : hosts) service(h);
    }
    result = Median(times);
    *wireBytesPerClientUpdate = static_cast<double>(server->totalSentData - sentBefore) /
                                static_cast<double>(clients) / static_cast<double>(kUpdates);
  }
  for (ENetHost* h : hosts)
    if (h != nullptr) enet_host_destroy(h);
  if (server != nullptr) enet_host_destroy(server);
  enet_deinitialize();
  return result;
}
constexpr const char* kPeer = "peer transport";
#else
constexpr const char* kPeer = nullptr;
#endif

}  // namespace

int main(int argc, char** argv) {
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  SetTimerSource(&ManualTimer);
  GetTransportClock().Restart();
  scale::PrintMachine("session");
  std::printf("# %d entities at %d updates a second for %d updates; --seconds does not apply\n", kEntities, kRate,
              kUpdates);
  const ::bench::LoopbackSettings settings(kConnectionSlots);
  const engine::bench::JobSystem jobs;
  SetLogLevelLimit(4);
  {
    scale::Table table("session", "host per update", "client", "clients", kPeer, true);
    for (int32_t clients : {1, 4, 16, 32}) {
      if (!options.Wanted(clients)) continue;
      const Figures ours = RunOurs(clients, nullptr);
      const Figures pooled = RunOurs(clients, WorkerPool);
      if (!ours.ok || !pooled.ok) {
        std::printf("# %d clients: the session did not run\n", clients);
        continue;
      }
      double theirs = -1.0;
      double peerWire = 0.0;
#ifdef HAVE_PEER_TRANSPORT
      theirs = RunPeer(clients, static_cast<int32_t>(std::lround(ours.bytesPerClientUpdate)), &peerWire);
#endif
      table.Add(clients, ours.hostSeconds, theirs);
      std::printf("  at %d clients: %.0f bytes per client per second", clients, ours.bytesPerClientUpdate * kRate);
      if (peerWire > 0) std::printf(" (peer %.0f)", peerWire * kRate);
      std::printf(", largest position error at a client %.3f m\n", ours.largestError);
      std::printf("  at %d clients with %u workers: host %.3f ms per update (%.3f ms without), %.0f bytes per client "
                  "per second, largest position error %.3f m\n",
                  clients, WorkerPool->GetWorkerCount(), pooled.hostSeconds * 1e3, ours.hostSeconds * 1e3,
                  pooled.bytesPerClientUpdate * kRate, pooled.largestError);
    }
  }
  SetTimerSource(nullptr);
  return 0;
}
