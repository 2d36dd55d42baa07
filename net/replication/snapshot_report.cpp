/*
 * Drives a host replicator and a client replicator against each other in one process and prints
 * what came across. PrintSnapshotReport changes script objects on the host for 30 frames while
 * PumpUpdates carries each update through a packet buffer to the client; the recordings of both
 * sides are then read back, compared and played. RunTimedField repeats the setup with one timed
 * flag and a net clock it steps by hand. Both runs exchange the class tables first, then enumerate
 * the classes into the serializers, then add the client, and only after that replicate objects.
 */
#include "net/replication/snapshot_report.h"

#include <memory>
#include <vector>

#include "engine/hash.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/script_object_serializer.h"
#include "net/replication/timed_fields.h"
#include "net/session/field_path.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/support/playback_report.h"
#include "net/support/script/net_value_codecs.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Time and frame are plain fields that the loops below advance on the server, so a run does not
// depend on real time. The client's stay at 1.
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
  // The host and peer classes are made under different names but carry this same alias, and their
  // members have the same order, so member 0 is health on both sides.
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
  // A recording that does not open leaves the summary at zero and `frames` untouched, which the
  // caller's comparison then reports as not equal.
  if (!reader.Open(std::make_shared<MemoryStream>(recorded.Data(), recorded.ByteSize()))) return summary;
  while (const RecordedFrame* frame = reader.ReadFrame()) {
    ++summary.frames;
    summary.commands += frame->commands_size();
    // Each frame is kept as its own string, so the lists stay usable after the reader has moved on
    // and can be compared with ==.
    frames->push_back(frame->SerializeAsString());
  }
  return summary;
}

// Writes updates from the server to the client until nothing is due (at
// most 16 a call); each is read and its delivery reported back.
void PumpUpdates(ReportReplicator* server, ReportReplicator* client, ConnectionHandle key, int32_t* updates,
                 int64_t* bytes) {
  std::vector<uint8_t> packet(1200);
  // The bound is taken from the count at entry: with *updates at 5 the call writes sequences 5 to
  // 20 at most. The count runs on across calls, so no sequence number is used twice for a
  // connection.
  for (int32_t sequence = *updates; server->HasPendingUpdate(key) && *updates < sequence + 16;) {
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{packet.data(), static_cast<int32_t>(packet.size())};
    writer.AttachBuffer(&view, 0, 0);
    // A refused write ends the call without using up its sequence number.
    if (!server->WriteClientUpdate(0, *updates, &writer)) break;
    BitReader reader;
    reader.Init(0);
    ConstBitBufferView in{packet.data(), static_cast<int32_t>(packet.size())};
    // The reader is limited to the bits just written, not to the packet's size, because the buffer
    // is reused and may still hold the tail of a longer earlier update.
    reader.AttachBuffer(&in, 0, writer.BitsWritten());
    const bool read = client->ReadClientUpdate(0, *updates, &reader) == 0;
    // The outcome is reported before the next update is written, as on a link without delay. An
    // update that could not be read is reported as not delivered and still uses up its sequence
    // number.
    server->OnUpdateDelivery(0, *updates, read);
    *bytes += writer.BytesWritten();
    ++*updates;
  }
}

// A beacon class: its lit flag a timed field of flag class `flagClass`,
// its replica member of the local replica class; each object made gets
// both members made.
ClassRef DeclareBeacon(ScriptVm* vm, std::string_view name, const ClassRef& flagClass, const ClassRef& replicaClass,
                       std::vector<ScriptRef>* made) {
  ClassRef beacon = vm->CreateClass(name);
  ClassLayout* layout = platform::LayoutOf(beacon.Get());
  layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString("ReportBeacon")});
  layout->AddMember("lit", platform::FieldMember, ScriptType::Object(flagClass->Name().View()))
      .AddAttribute(net_attributes::ReplicatedField);
  // The hook below addresses members by position, so lit has to stay member 0 and replica member
  // 1.
  layout->AddMember("replica", platform::FieldMember, ScriptType::Object(replicaClass->Name().View()))
      .AddAttribute(net_attributes::ObjectId);
  // The hook holds the class references by value but `made` as a bare pointer, so it has to be
  // cleared before that vector goes away.
  beacon->InstanceHook() = [vm, flagClass, replicaClass, made](ScriptRef instance) {
    for (uint32_t member = 0; member < 2; ++member) {
      made->emplace_back();
      // The address of the last element is passed into CreateObject, so making a flag or a replica
      // must not itself append to `made`; a reallocation would leave the pointer dangling.
      vm->CreateObject(vm->ObjectAllocator(), member == 0 ? flagClass : replicaClass, &made->back());
      if (platform::SetField(instance.Get(), member, ScriptValue::FromObject(made->back().Get())) != 0) return false;
    }
    return true;
  };
  return beacon;
}

// The two frame numbers stay at -1 when the flag was never set or never seen played.
struct TimedFieldRun {
  size_t bound = 0;
  int32_t period = 0;
  int32_t setFrame = -1;
  int32_t playedFrame = -1;
  int32_t committed = 0;
  size_t left = 0;
};

// The host's beacon is bound to its replica, its flag subscribed to the
// host's registry of sent values; the flag set there travels in an update
// and plays back on the client's clocked registry.
TimedFieldRun RunTimedField(ScriptVm& vm) {
  TimedFieldRun run;
  // The net clock is shared by the process; it is stepped by hand during the run and put back at
  // the end.
  const int32_t previousClock = GetNetClock();
  std::vector<ScriptRef> made;
  {
    const ClassRef replicaClass = vm.CreateClass("ReportLocalReplica");
    OwnedReplicatedScript::RegisterAlias(replicaClass.Get());
    const ClassRef sentClass = vm.CreateClass("ReportSentFlag");
    SentFlagScript::RegisterAlias(sentClass.Get());
    const ClassRef receivedClass = vm.CreateClass("ReportReceivedFlag");
    ReceivedFlagScript::RegisterAlias(receivedClass.Get());
    // The flags travel through the codecs of the flag classes, found by
    // these classes' names.
    RegisterValueSerializer(NameHash("ReportSentFlag"), &net_script::WriteNotifyingBoolValue,
                            &net_script::CodecNoOpRead, 0xffffffffu);
    RegisterValueSerializer(NameHash("ReportReceivedFlag"), &net_script::CodecNoOpWrite,
                            &net_script::ReadReceivedBoolValue, 0xffffffffu);
    const ClassRef hostBeacon = DeclareBeacon(&vm, "ReportHostBeacon", sentClass, replicaClass, &made);
    const ClassRef peerBeacon = DeclareBeacon(&vm, "ReportBeacon", receivedClass, replicaClass, &made);
    NetClassRegistry host;
    NetClassRegistry peer;
    host.RegisterHostClass(ClassOrObjectRef::FromClass(hostBeacon));
    peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerBeacon));
    host.VerifyPeerClassTable(peer.PeerClassPairs());
    peer.ApplyHostClassTable(host.HostRecords());
    // The registries a host's and a client's replica core keep.
    PeerFieldRegistry sent;
    // Both registries are declared outside the block of the serializers, since the event sinks
    // hold pointers to them and must be gone first.
    ClockedFieldRegistry clock;
    ReportReplicator server;
    ReportReplicator client;
    server.Init(nullptr, true);
    client.Init(nullptr, false);
    server.SetTickRate(20);
    client.SetTickRate(20);
    {
      ScriptObjectSerializer serverObjects(&server, &host);
      ScriptObjectSerializer clientObjects(&client, &peer);
      auto hostSink = std::make_shared<ReplicaEventSink>();
      hostSink->SetFieldRegistry(&sent);
      serverObjects.SetEventSink(hostSink);
      auto clientSink = std::make_shared<ClientEventSink>();
      clientSink->SetClock(&clock);
      clientSink->SetFieldRegistry(&clock);
      clientObjects.SetEventSink(clientSink);
      host.EnumerateClasses(&serverObjects);
      peer.EnumerateHostClassMap(&clientObjects);
      const ConnectionHandle key = MakeConnectionHandle(1, 0);
      server.AddClient(key);
      client.AddClient(key);
      // The peer is known before anything is subscribed; PeerFieldRegistry::Subscribe hands it to
      // each value that is added later.
      sent.AddPeer(PeerRef{1, key});

      ScriptRef beacon;
      vm.CreateObject(vm.ObjectAllocator(), hostBeacon, &beacon);
      serverObjects.Replicate(beacon.Get());
      // Counted right after Replicate, so it shows what replicating the beacon alone subscribed.
      run.bound = sent.Entries().size();
      ScriptValue lit;
      platform::GetField(beacon.Get(), 0, &lit);
      ScriptSentFlag* flag = SentFlagScript::NativeOf(lit.AsObject());
      int32_t updates = 0;
      int64_t bytes = 0;
      const int32_t start = 100000;
      for (int32_t frame = 0; frame < 12 && flag != nullptr; ++frame) {
        ++server.frame;
        server.now += 50;
        // The net clock and server.now advance by the same 50 ms, the period of 20 ticks a second.
        // Frame 4, where the flag is set, runs at 100000 + 4 * 50 = 100200.
        SetNetClock(start + frame * 50);
        if (frame == 4) {
          flag->SetFromScript(1);
          run.setFrame = frame;
        }
        // The order within a frame matters: the host gathers its changes before the updates are
        // written, the client takes in what it read, and the clock is sampled from the newest
        // update before Tick advances the values to the new estimate.
        serverObjects.Update(nullptr);
        PumpUpdates(&server, &client, key, &updates, &bytes);
        clientObjects.Update(nullptr);
        clock.SampleFrom(client.LastUpdateTime());
        clock.Tick();
        // The host's entity handle is translated to the client's own, and the copy is null until
        // the client has made the object.
        const ScriptEntity* copy = clientObjects.EntityOf(client.ToLocalHandle(serverObjects.GetEntityHandleOf(beacon.Get())));
        ScriptValue copyLit;
        const ScriptReceivedFlag* received =
            copy != nullptr && platform::GetField(copy->object.Get(), 0, &copyLit) == 0
                ? ReceivedFlagScript::NativeOf(copyLit.AsObject())
                : nullptr;
        // Only the first frame showing the value 1 is kept. It can be later than the set frame,
        // because the synced clock runs behind the newest received time by the configured delay.
        if (run.playedFrame < 0 && received != nullptr && received->value == 1) run.playedFrame = frame;
      }
      if (flag != nullptr && !flag->entries.empty()) {
        const TimelineRing& ring = flag->entries[0].ring;
        for (int32_t k = 0; k < ring.count; ++k) {
          // Ring slots are walked from the oldest and wrap: with head 6, count 3 and capacity 8
          // they are 6, 7 and 0. A slot counts as committed once its usableFrom is not zero.
          if (ring.usableFrom[static_cast<size_t>((ring.head + k) % ring.capacity)] != 0) ++run.committed;
        }
      }
      const ScriptEntity* bound = serverObjects.EntityOf(serverObjects.GetEntityHandleOf(beacon.Get()));
      // The period is 1000 / 20 = 50 ms, and 0 tells that the beacon was never bound to its local
      // replica.
      run.period = bound != nullptr && bound->localReplica != nullptr ? 1000 / server.TickRate() : 0;
      serverObjects.Remove(beacon.Get());
      // Counted before Shutdown, so that it shows what the removal itself released.
      run.left = sent.Entries().size();
      serverObjects.Shutdown();
      clientObjects.Shutdown();
    }
    server.Shutdown();
    client.Shutdown();
    for (const char* name : {"ReportHostBeacon", "ReportBeacon", "ReportSentFlag", "ReportReceivedFlag"}) {
      UnregisterValueSerializer(NameHash(name));
    }
    // The classes may outlive this run in the process's VM: their hooks
    // must not name `made`.
    hostBeacon->InstanceHook() = {};
    peerBeacon->InstanceHook() = {};
    // The objects are released only after both hooks are empty, while the class references are
    // still held.
    made.clear();
  }
  SetNetClock(previousClock);
  return run;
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
    // A disagreement does not stop the run; it only adds a note to the printed line.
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

    // The references keep the script objects alive, even those the host stops replicating later.
    std::vector<ScriptRef> ships(64);
    for (ScriptRef& ship : ships) {
      vm.CreateObject(vm.ObjectAllocator(), hostShip, &ship);
      serverObjects.Replicate(ship.Get());
    }
    int32_t updates = 0;
    int64_t bytes = 0;
    for (int32_t frame = 0; frame < 30; ++frame) {
      ++server.frame;
      server.now += 50;
      // Each frame changes every eighth ship, starting at the frame number modulo 8: frame 10
      // changes ships 2, 10, 18 and so on up to 58. A ship thus changes once in 8 frames, and an
      // update carries 8 changed ships rather than 64.
      for (size_t i = static_cast<size_t>(frame) % 8; i < ships.size(); i += 8) {
        FieldPath health;
        health.Push(0);
        AssignFieldPath(ships[i], health, ScriptValue::FromInt(frame));
        // Assigning the field is followed by an explicit mark; index 0 is health, the same member
        // the path above names.
        serverObjects.MarkChanged(ships[i].Get(), 0);
      }
      // Four of the 64 ships leave after most frames have run, so removals also cross to the
      // client and 60 ships stay replicated.
      if (frame == 20) {
        for (size_t i = 0; i < 4; ++i) serverObjects.Remove(ships[i].Get());
      }
      // Packets of 1,200 bytes until the client has everything due.
      PumpUpdates(&server, &client, key, &updates, &bytes);
    }
    std::fprintf(out, "snapshots: %d entities, %d updates, %lld bytes%s\n", client.EntityCount(),
                 updates, static_cast<long long>(bytes), agreed ? "" : " (class tables disagree)");
    server.RemoveRecorder(key);
    client.RemoveRecorder(key);
    std::vector<std::string> sentFrames;
    std::vector<std::string> receivedFrames;
    const RecordingSummary summary = ReadBack(sent, &sentFrames);
    ReadBack(received, &receivedFrames);
    // Equality is by the serialized bytes of each frame, in order. Two empty recordings would
    // compare equal too, so an empty one is reported as "no".
    std::fprintf(out, "recording: %d frames, %d commands, %zu bytes, equal %s\n", summary.frames,
                 summary.commands, sent.ByteSize(),
                 !sentFrames.empty() && sentFrames == receivedFrames ? "yes" : "no");
    const NetClassEntry* shipEntry = host.FindByClass(hostShip.Get());
    // The class id comes from the host's registry, as the recording played is the host's; 0 is
    // passed when the ship has no entry.
    const PlaybackSummary played =
        PlayRecordingBytes(sent.Data(), sent.ByteSize(), shipEntry != nullptr ? shipEntry->id : 0);
    // The note appears when playback did not end or did not end clean, so it covers both cases.
    std::fprintf(out, "playback: %d batches, %d objects (%d live), last due %d ms%s\n", played.batches,
                 played.created, played.live, played.lastDue, played.ended && played.clean ? "" : " (not ended)");
    server.Shutdown();
    client.Shutdown();
    UnregisterValueSerializer(NameHash("ReportHostShip"));
    UnregisterValueSerializer(NameHash("ReportSnapshotShip"));
  }
  // Runs after the block above has released its registries, replicators and ship references; only
  // the script environment is shared.
  const TimedFieldRun timed = RunTimedField(vm);
  std::fprintf(out,
               "timed fields: %zu flag bound on the host (every %d ms), set in frame %d, played on the client in "
               "frame %d, %d sends committed, %zu subscriptions left after its removal\n",
               timed.bound, timed.period, timed.setFrame, timed.playedFrame, timed.committed, timed.left);
}

}  // namespace engine
