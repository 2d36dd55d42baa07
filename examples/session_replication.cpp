// A host session and a client session on 127.0.0.1 replicating one moving
// entity's transform: the host moves it every frame, the client's copy
// follows and is printed.
//
// Each side is a stack of four objects, each kept by the next without
// being owned, so they are made in this order and go in the reverse one:
//   Transport          the UDP peers (net/transport/transport.h)
//   TransportBridge    the session's view of that transport
//   ConnectionManager  connection slots, handles and per-frame Update
//   EntityReplicator   entities, their fields and the updates that carry them
// The replicator's types are registered on both sides with the same id;
// the serializer is what turns an entity's object into bits and back.
//
// Both sides call EntityReplicator::AddClient for their handle of the
// connection: it attaches the replicator to the connection, and updates
// then travel inside the transport's packets. The client does it right
// after Connect, the host once it sees the connection established.
//
// Time: the transport and the replicator read the engine timer and the
// network clock. The example drives the timer by hand, 5 ms per frame, so
// it runs the same however busy the machine is, and steps the network
// clock (UpdateNetClock) each frame, as the session manager's frame update
// does in the program (this stack has no session manager):
// a field read is stamped with the update's time, and while that clock
// stands at 0 no entity on the client ever completes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>

#include "engine/log.h"
#include "engine/time.h"
#include "net/replication/entity_replicator.h"
#include "net/session/connection_manager.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

int64_t nowNs = 1'000'000'000;
int64_t ManualTimer(void*) { return nowNs; }

struct Transform {
  float x = 0, y = 0, z = 0;
  float yaw = 0;  // radians about y
};

// Field 0 of the type is the whole transform: four 32-bit floats, each
// under a key the reader checks (the tag bits catch a reader out of step).
constexpr engine::FieldKey kPositionKey = engine::FieldKey::Make(0x7a11u);
constexpr engine::FieldKey kYawKey = engine::FieldKey::Make(0x7a12u);

class TransformSerializer : public engine::EntitySerializer {
 public:
  // Nothing travels with the creation itself; the fields follow it.
  bool WriteCreation(engine::EntityReplicator*, engine::EntityHandle, void*, engine::BitWriter*) override {
    return true;
  }
  // The client's side: the object the new entity replicates into. The
  // host repeats an entity's creation with its fields until the client has
  // acknowledged one (so fields never reach a client that lacks the
  // entity), and each repeat is read here too: an entity that has its
  // object already keeps it, or every repeat would add a copy.
  void* ReadCreation(engine::EntityReplicator* replicator, engine::EntityHandle entity, engine::BitReader*) override {
    void* present = replicator->GetEntityObject(entity);
    return present != nullptr ? present : &copies.emplace_back();
  }
  void OnEntityComplete(engine::EntityReplicator*, engine::EntityHandle, void*) override { ++completed; }
  bool WriteField(engine::EntityReplicator*, engine::EntityHandle, void* object, int32_t,
                  engine::BitWriter* writer) override {
    const Transform& t = *static_cast<Transform*>(object);
    // WriteFloat writes the low n bits of the float's bit pattern: 32 for a
    // whole float.
    return writer->WriteFloat(kPositionKey, 32, t.x) && writer->WriteFloat(kPositionKey, 32, t.y) &&
           writer->WriteFloat(kPositionKey, 32, t.z) && writer->WriteFloat(kYawKey, 32, t.yaw);
  }
  void OnFieldDelivery(engine::EntityReplicator*, engine::EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(engine::EntityReplicator*, engine::EntityHandle, void* object, int32_t,
                 engine::BitReader* reader) override {
    Transform& t = *static_cast<Transform*>(object);
    return reader->ReadFloat(kPositionKey, 32, &t.x) && reader->ReadFloat(kPositionKey, 32, &t.y) &&
           reader->ReadFloat(kPositionKey, 32, &t.z) && reader->ReadFloat(kYawKey, 32, &t.yaw);
  }
  bool ReceiveEvent(engine::EntityReplicator*, engine::EntityHandle, void*, int32_t, engine::BitReader*) override {
    return false;
  }
  void OnEntityRemoved(engine::EntityReplicator*, engine::EntityHandle, void*) override {}

  std::deque<Transform> copies;  // the client's objects (stable addresses)
  int completed = 0;
};

// Updates are numbered by frame. In the program the frame counter moves
// with each frame the engine runs; here the example counts its own.
class Replicator : public engine::EntityReplicator {
 public:
  uint32_t Frame() override { return frame; }
  uint32_t frame = 1;
};

engine::TypeHandle RegisterTransformType(engine::EntityReplicator* replicator, TransformSerializer* serializer) {
  engine::ReplicatedTypeDesc desc;
  desc.typeId = 0x7a10u;  // the same on both sides
  desc.fieldCount = 1;
  desc.serializer = serializer;
  desc.name = engine::EngineString("Transform");
  return replicator->RegisterType(desc);
}

}  // namespace

int main() {
  engine::SetTimerSource(&ManualTimer);
  // Only warnings and errors on standard error: sessions tell every
  // connection step at the debug level.
  engine::SetLogLevelLimit(4);
  engine::GetTransportClock().Restart();  // the transport clock starts from the timer
  // Working loopback values for the transport settings, which all default
  // to 0 (an inert transport); examples/loopback_transport.cpp sets them
  // one by one. The old values come back when this goes.
  const engine::LoopbackTransportSettings settings;

  engine::Transport hostTransport, clientTransport;
  engine::TransportBridge hostBridge(&hostTransport), clientBridge(&clientTransport);
  engine::ConnectionManager host(&hostBridge), client(&clientBridge);
  Check(hostTransport.Startup(&hostBridge) && clientTransport.Startup(&clientBridge), "both transports started");
  hostTransport.SetServing(true);  // the host answers connect requests
  host.Start();
  client.Start();

  // Port 0: the system picks a free port; the host's is read back.
  const engine::NetEndpoint any = engine::NetEndpoint::FromText("udp://127.0.0.1:0");
  engine::NetEndpoint hostAddress;
  Check(host.OpenSocket(any) == 0 && client.OpenSocket(any) == 0 && host.GetSocketAddress(&hostAddress, 0),
        "sockets open");
  engine::SmallList8 noHandlers;

  TransformSerializer hostSerializer, clientSerializer;
  Replicator server, replica;
  server.Init(&host, true);
  replica.Init(&client, false);
  const engine::TypeHandle type = RegisterTransformType(&server, &hostSerializer);
  RegisterTransformType(&replica, &clientSerializer);

  // The host's entity: its object stays the host's; the replicator keeps a
  // pointer to it.
  Transform moving;
  const engine::EntityHandle entity = server.CreateEntity(type, &moving);
  Check(entity != 0, "the host's entity exists");

  const engine::ConnectionHandle connection = client.Connect(0, hostAddress, noHandlers, {});
  Check(connection != engine::kInvalidConnectionHandle, "the client connects");
  // Before the host can send: an update for a connection the client's
  // replicator does not know is not read.
  replica.AddClient(connection);

  bool joined = false;
  for (int frame = 0; frame < 400; ++frame) {
    // The host moves the entity along a circle and marks the field changed.
    const float angle = 0.01f * static_cast<float>(frame);
    moving = {5.0f * std::cos(angle), 1.0f, 5.0f * std::sin(angle), angle};
    server.MarkFieldDirty(entity, 0, false);

    ++server.frame;
    ++replica.frame;
    client.Update();  // poll, read, write and send, for the client's peer
    host.Update();
    // The host takes each established connection as a replication client.
    for (int32_t i = 0; i < engine::kConnectionSlots; ++i) {
      const engine::ConnectionHandle h = host.HandleOfIndex(i);
      if (host.IsEstablished(h) && server.FindClient(h) < 0) {
        server.AddClient(h);
        joined = true;
      }
    }
    nowNs += 5'000'000;
    engine::UpdateNetClock();

    if (frame % 100 == 99 && !clientSerializer.copies.empty()) {
      const Transform& copy = clientSerializer.copies.front();
      std::printf("frame %3d: host (%.2f, %.2f, %.2f) yaw %.2f, client copy (%.2f, %.2f, %.2f) yaw %.2f\n",
                  frame + 1, moving.x, moving.y, moving.z, moving.yaw, copy.x, copy.y, copy.z, copy.yaw);
    }
  }

  Check(joined && client.IsEstablished(connection), "the connection is established on both sides");
  Check(clientSerializer.copies.size() == 1 && clientSerializer.completed == 1, "the client has one copy");
  if (!clientSerializer.copies.empty()) {
    const Transform& copy = clientSerializer.copies.front();
    // The copy trails by the frames an update takes on the way.
    const float behind = std::fabs(copy.yaw - moving.yaw);
    Check(behind < 0.05f, "the copy follows within a few frames");
    Check(std::fabs(copy.x - 5.0f * std::cos(copy.yaw)) < 1e-4f && copy.y == 1.0f,
          "the copy is a transform the host had");
  }

  // Down in the reverse order.
  server.Shutdown();
  replica.Shutdown();
  client.Stop();
  host.Stop();
  clientTransport.Shutdown();
  hostTransport.Shutdown();
  engine::SetTimerSource(nullptr);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
