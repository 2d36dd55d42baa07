#include "net/replication/snapshot_report.h"

#include <memory>
#include <vector>

#include "engine/hash.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "net/replication/script_object_serializer.h"
#include "net/session/field_path.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/support/playback_report.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

class ReportReplicator : public EntityReplicator {
 public:
  uint32_t Now() override { return now; }
  uint32_t Frame() override { return frame; }
  uint32_t now = 1;
  uint32_t frame = 1;
};

ClassRef DeclareShip(ScriptVm* vm, std::string_view name) {
  ClassRef made = vm->CreateClass(name);
  ClassLayout* layout = platform::LayoutOf(made.Get());
  layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString("ReportSnapshotShip")});
  layout->AddMember("health", platform::FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  layout->AddMember("speed", platform::FieldMember, ScriptType::Float()).AddAttribute(net_attributes::ReplicatedField);
  return made;
}

struct RecordingSummary {
  int32_t frames = 0;
  int32_t commands = 0;
};

// Reads a recording back; the frames' serialized forms go to `frames`.
RecordingSummary ReadBack(const MemoryStream& recorded, std::vector<std::string>* frames) {
  RecordingSummary summary;
  RecordingReader reader;
  if (!reader.Open(std::make_shared<MemoryStream>(recorded.Data(), recorded.ByteSize()))) return summary;
  while (const RecordedFrame* frame = reader.ReadFrame()) {
    ++summary.frames;
    summary.commands += frame->commands_size();
    frames->push_back(frame->SerializeAsString());
  }
  return summary;
}

}  // namespace

void PrintSnapshotReport(FILE* out) {
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  {
    const ClassRef hostShip = DeclareShip(&vm, "ReportHostShip");
    const ClassRef peerShip = DeclareShip(&vm, "ReportSnapshotShip");
    NetClassRegistry host;
    NetClassRegistry peer;
    host.RegisterHostClass(ClassOrObjectRef::FromClass(hostShip));
    peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerShip));
    const bool agreed = host.VerifyPeerClassTable(peer.PeerClassPairs());
    peer.ApplyHostClassTable(host.HostRecords());
    ReportReplicator server;
    ReportReplicator client;
    server.Init(nullptr, true);
    client.Init(nullptr, false);
    ScriptObjectSerializer serverObjects(&server, &host);
    ScriptObjectSerializer clientObjects(&client, &peer);
    host.EnumerateClasses(&serverObjects);
    peer.EnumerateHostClassMap(&clientObjects);
    const ConnectionHandle key = MakeConnectionHandle(1, 0);
    server.AddClient(key);
    client.AddClient(key);
    // Both sides record the connection: what the host wrote and what the
    // client read must come back as the same frames.
    MemoryStream sent;
    MemoryStream received;
    server.AddRecorderOnStream(key, &sent, "snapshot report (host)");
    client.AddRecorderOnStream(key, &received, "snapshot report (client)");
    server.WriteRecorderHeader(key);
    client.WriteRecorderHeader(key);

    std::vector<ScriptRef> ships(64);
    for (ScriptRef& ship : ships) {
      vm.CreateObject(vm.ObjectAllocator(), hostShip, &ship);
      serverObjects.Replicate(ship.Get());
    }
    std::vector<uint8_t> packet(1200);
    int32_t updates = 0;
    int64_t bytes = 0;
    for (int32_t frame = 0; frame < 30; ++frame) {
      ++server.frame;
      server.now += 50;
      for (size_t i = static_cast<size_t>(frame) % 8; i < ships.size(); i += 8) {
        FieldPath health;
        health.Push(0);
        AssignFieldPath(ships[i], health, ScriptValue::FromInt(frame));
        serverObjects.MarkChanged(ships[i].Get(), 0);
      }
      if (frame == 20) {
        for (size_t i = 0; i < 4; ++i) serverObjects.Remove(ships[i].Get());
      }
      // Packets of 1,200 bytes until the client has everything due.
      for (int32_t sequence = updates; server.HasPendingUpdate(key) && updates < sequence + 16;) {
        BitWriter writer;
        writer.Init(0);
        BitBufferView view{packet.data(), static_cast<int32_t>(packet.size())};
        writer.AttachBuffer(&view, 0, 0);
        if (!server.WriteClientUpdate(0, updates, &writer)) break;
        BitReader reader;
        reader.Init(0);
        ConstBitBufferView in{packet.data(), static_cast<int32_t>(packet.size())};
        reader.AttachBuffer(&in, 0, writer.BitsWritten());
        const bool read = client.ReadClientUpdate(0, updates, &reader) == 0;
        server.OnUpdateDelivery(0, updates, read);
        bytes += writer.BytesWritten();
        ++updates;
      }
    }
    std::fprintf(out, "snapshots: %d entities, %d updates, %lld bytes%s\n", client.EntityCount(),
                 updates, static_cast<long long>(bytes), agreed ? "" : " (class tables disagree)");
    server.RemoveRecorder(key);
    client.RemoveRecorder(key);
    std::vector<std::string> sentFrames;
    std::vector<std::string> receivedFrames;
    const RecordingSummary summary = ReadBack(sent, &sentFrames);
    ReadBack(received, &receivedFrames);
    std::fprintf(out, "recording: %d frames, %d commands, %zu bytes, equal %s\n", summary.frames,
                 summary.commands, sent.ByteSize(),
                 !sentFrames.empty() && sentFrames == receivedFrames ? "yes" : "no");
    const NetClassEntry* shipEntry = host.FindByClass(hostShip.Get());
    const PlaybackSummary played =
        PlayRecordingBytes(sent.Data(), sent.ByteSize(), shipEntry != nullptr ? shipEntry->id : 0);
    std::fprintf(out, "playback: %d batches, %d objects (%d live), last due %d ms%s\n", played.batches,
                 played.created, played.live, played.lastDue, played.ended && played.clean ? "" : " (not ended)");
    server.Shutdown();
    client.Shutdown();
    UnregisterValueSerializer(NameHash("ReportHostShip"));
    UnregisterValueSerializer(NameHash("ReportSnapshotShip"));
  }
}

}  // namespace engine
