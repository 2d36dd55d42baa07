/*
 * Plays a host and a peer one after the other in one process and prints how far they agree. Both
 * sides work on the same process-wide class tables, so the host runs in its own block, its
 * messages and class names are copied out, the tables are cleared and the messages are fed to the
 * peer. Objects are then created by table index, and a separate clock run supplies the last
 * figure. Process state is saved on entry and put back at the end, part by the SavedTables
 * destructor and part by hand.
 */
#include "net/replication/class_table_report.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "net/replication/received_objects.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/timed_fields.h"
#include "net/session/class_schema.h"
#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "net/support/class_table_channel.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Keeps what one side sends.
class CapturingTransport : public NullSessionTransport {
 public:
  void SendBuffer(uint32_t, int32_t, uint8_t tagMode, const uint8_t* data, int32_t size, int32_t) override {
    // The bytes are copied because they are replayed after the host side is destroyed. The tag
    // mode is kept because each reader is initialised with it.
    sent.push_back({tagMode, std::vector<uint8_t>(data, data + size)});
  }
  struct Message {
    uint8_t tagMode;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> sent;
};

const char* const kClassNames[] = {"ReportVessel", "ReportCargo", "ReportMarker"};

// One side: a connection manager whose slot 0 holds the other side, with
// the channel among its handlers.
struct Side {
  explicit Side(bool host) {
    manager.Start();
    channel.Init(&manager, host);
    SmallList8 handlers;
    channel.AddTo(&handlers);
    manager.SetDefaultHandlers(&handlers);
  }
  ~Side() {
    channel.Shutdown();
    manager.Stop();
  }
  void Join() { manager.SetSlotState(0, 3, 0); }

  // The manager takes this object's address, so the transport is declared first and destroyed
  // last.
  CapturingTransport transport;
  ConnectionManager manager{&transport};
  ClassTableChannel channel;
};

struct SavedTables {
  SavedTables() : active(ActiveClassTable()), saved(SavedClassTable()), handler(GetClassTableHandler()) {}
  ~SavedTables() {
    ActiveClassTable() = active;
    SavedClassTable() = saved;
    SetClassTableHandler(handler);
  }
  // Both tables are held by value, so clearing the live ones leaves these copies alone; the
  // handler is only a pointer.
  ReplicatedClassTable active;
  ReplicatedClassTable saved;
  ClassTableHandler* handler;
};

}  // namespace

void PrintClassTableReport(FILE* out) {
  // Declared first, so its destructor runs last, after the script scope and the classes below are
  // gone.
  auto tables = std::make_unique<SavedTables>();
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  ScriptClass* previousBase = ReferenceOnlyBaseClass();
  SetReferenceOnlyBaseClass(nullptr);
  // The hub handle, the base class and the clock are not part of SavedTables. They are restored by
  // the last statements, so an early return added in between would have to restore them too.
  const WeakRef previousHub = ReplicaHubScript::Handle().ref;
  const int32_t previousClock = GetNetClock();

  ClassRef hub = vm.CreateClass("ReportReplicaHub");
  ReplicaHubScript::Register(hub.Get());
  std::vector<ClassRef> classes;
  std::vector<ScriptRef> hubs;
  for (const char* name : kClassNames) {
    classes.push_back(environment.BuildClass(name));
    ClassLayout* layout = platform::LayoutOf(classes.back().Get());
    layout->AddMember("count", platform::FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember("replica", platform::FieldMember, ScriptType::Object("ReportReplicaHub"))
        .AddAttribute(net_attributes::ObjectId);
    // For an instance, the hook appends a reference to hubs, has the VM create a hub object into
    // it and stores that in field 1, the "replica" member added second above. It captures vm, hub
    // and hubs by reference, so it must not run after this function returns.
    classes.back()->InstanceHook() = [&vm, &hub, &hubs](ScriptRef instance) {
      hubs.emplace_back();
      vm.CreateObject(vm.ObjectAllocator(), hub, &hubs.back());
      return platform::SetField(instance.Get(), 1, ScriptValue::FromObject(hubs.back().Get())) == 0;
    };
  }

  // The host's table reaches the joining peer.
  std::vector<CapturingTransport::Message> announced;
  std::vector<std::string> hostNames;
  {
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
    Side host(true);
    for (const ClassRef& c : classes) ReplicatedClassTable::Register(c);
    host.Join();
    announced = host.transport.sent;
    // The names are copied into strings because the table they come from is cleared before the
    // peer starts.
    for (int32_t i = 0; i < ActiveClassTable().Count(); ++i) hostNames.emplace_back(ActiveClassTable().At(i).name.View());
  }
  int32_t agreed = 0;
  int32_t created = 0;
  {
    // Without this the peer would start from the tables the host filled. It then registers in
    // reverse, ReportMarker first, so its calls do not simply repeat the host's sequence.
    ActiveClassTable().Clear();
    SavedClassTable().Clear();
    Side peer(false);
    // The peer runs the same scripts: its own table names the same classes.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) ReplicatedClassTable::Register(*it);
    peer.Join();
    for (CapturingTransport::Message& m : announced) {
      BitReader reader;
      reader.Init(m.tagMode);
      ConstBitBufferView view{m.bytes.data(), static_cast<int32_t>(m.bytes.size())};
      // The view is sized in bytes but the attached range in bits: a 12-byte message gives 96.
      reader.AttachBuffer(&view, 0, static_cast<int32_t>(m.bytes.size()) * 8);
      peer.manager.ReceiveMessage(0, &reader);
      reader.ReleaseErrorText();
    }
    for (int32_t i = 0; i < ActiveClassTable().Count() && i < static_cast<int32_t>(hostNames.size()); ++i) {
      // Agreement is by position: a host order of A, B, C against A, C, B counts 1.
      if (ActiveClassTable().At(i).name.View() == hostNames[static_cast<size_t>(i)]) ++agreed;
    }
    // One announced object of each agreed class, named by its table index.
    for (int32_t i = 0; i < agreed; ++i) {
      const ClassRef scriptClass = ReplicatedClassTable::ClassAt(static_cast<uint16_t>(i));
      NetClassEntry descriptor;
      BuildClassEntry(ClassOrObjectRef::FromClass(scriptClass), &descriptor);
      ScriptRef object;
      ReplicaObject* replica = nullptr;
      if (CreateReceivedObjectWith(&descriptor, scriptClass, i + 1, PeerRef{1, 0}, &object, WeakRef(), &replica)) {
        ++created;
      }
    }
  }

  // The peer's clock follows snapshots sent every 50 ms, received 10 ms
  // apart from their send times.
  ClockedFieldRegistry clock;
  const int32_t start = 100000;
  for (int32_t frame = 0; frame < 20; ++frame) {
    // Send time and net clock both advance by 50, so their difference stays 95010: 5000 against
    // 100010 in the first frame, 5950 against 100960 in the last.
    clock.AddSample(static_cast<uint32_t>(5000 + frame * 50));
    SetNetClock(start + frame * 50 + 10);
    clock.Tick();
  }
  const int64_t lead = clock.Lead();

  std::fprintf(out, "class tables: %d of %d classes agreed, %d objects created, clock lead %lld ms\n", agreed,
               static_cast<int32_t>(hostNames.size()), created, static_cast<long long>(lead));

  // The hub references are dropped before the hub handle and the base class go back to their
  // earlier values.
  hubs.clear();
  SetNetClock(previousClock);
  ReplicaHubScript::Handle().ref = previousHub;
  SetReferenceOnlyBaseClass(previousBase);
}

}  // namespace engine
