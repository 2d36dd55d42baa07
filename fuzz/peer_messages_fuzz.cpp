// A peer's messages and values through their readers. Byte 0 even: the
// rest is a session message received on an established slot, which the
// connection manager hands by its id to the remote-call channel (a call of
// a replicated object whose class has two remote methods) or to the
// timeline's session link (into the channel hub, then run); the input is
// cut at each 0xff byte into several messages in a row. Byte 0 odd: the
// rest goes to the reader of each value kind a peer sends by its type's
// stream functions: the request event, the duration, the id value (into
// a held object and into none, and the plain id-value readers) and the
// peer address (into a held object and into none). Byte 1 is the stream
// mode byte. The stubs stand in for the value classes' modules (their
// script classes, the effect definitions and the scene's objects).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_readers.h"
#include "peer_messages_stubs.h"

#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "effects/gameplay/request_streams.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/replication/remote_call_channel.h"
#include "net/session/class_schema.h"
#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/peer_address_value.h"
#include "net/session/session_script_parts.h"
#include "net/session/value_stream.h"
#include "net/support/net_fields.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"
#include "script/values/id_value.h"
#include "services/session/session_classes.h"
#include "world/timeline/bit_channel.h"
#include "world/timeline/session_channel_link.h"

namespace {

using namespace engine;
using fuzzing::ReaderOver;

class QuietTransport : public NullSessionTransport {
 public:
  uint8_t GetPeerFlagByte(int32_t) override { return mode; }
  uint8_t mode = 0;
};

class SilentSource : public BitChannelSource {
 public:
  void WriteInitialState(BitWriter*) override {}
  void WriteUpdates(BitWriter*) override {}
  void Receive(BitReader* reader, bool) override { reader->Skip(reader->BitsLeft()); }
};

// The replicated objects a peer's calls name: every odd id names the one
// object of the class Callee {int x; remote go(int a, string s); remote
// stop(); plain()}, an even id none (gone while the call travelled).
class Owner : public ReplicationOwner {
 public:
  int32_t MapRemoteId(int32_t* localId, uint32_t remoteId) override {
    *localId = static_cast<int32_t>(remoteId);
    return *localId;
  }
  bool IsRegistered(int32_t id) override { return (id & 1) != 0; }
  bool HasState(int32_t id, uint8_t) override { return (id & 1) != 0; }
  void SetState(int32_t, int32_t) override {}
  ReplicaObject* FindReplica(int32_t) override { return nullptr; }
  float GetTime() override { return 0.0f; }
  bool FindCallTarget(int32_t id, ScriptRef* object, const ReplicationDescriptor** descriptor) override {
    if ((id & 1) == 0) return false;
    *object = callee;
    *descriptor = &entry;
    return true;
  }
  ScriptRef callee;
  NetClassEntry entry;
};

struct Session {
  Session() {
    SetStandardErrorLogging(false);
    SetScriptEnvironment(&environment);
    // The callee's class and its entry.
    ClassRef calleeClass = vm.CreateClass("Callee");
    ClassLayout* layout = platform::LayoutOf(calleeClass.Get());
    layout->AddMember("x", platform::FieldMember, ScriptType::Int());
    platform::MemberInfo& go = layout->AddMember("go", platform::MethodMember, ScriptType::Void());
    go.AddAttribute(net_attributes::RemoteMethod);
    go.parameters.push_back({EngineString("a"), ScriptType::Int()});
    go.parameters.push_back({EngineString("s"), ScriptType::String()});
    layout->AddMember("stop", platform::MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod);
    layout->AddMember("plain", platform::MethodMember, ScriptType::Void());
    owner.entry.root = ClassOrObjectRef::FromClass(calleeClass);
    for (uint32_t member : {1u, 2u}) {
      FieldPath path;
      path.Push(member * 2);
      owner.entry.methodPaths.push_back(path);
    }
    vm.CreateObject(vm.ObjectAllocator(), calleeClass, &owner.callee);
    SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) { return true; });

    manager = std::make_unique<ConnectionManager>(&transport);
    manager->Start();
    if (!calls.Bind(manager.get(), &owner) || !link.Bind(manager.get(), &hub, true)) std::abort();
    hub.RegisterChannel("timeline", &source);
    SmallList8 handlers;
    if (!calls.AddTo(&handlers) || !link.AddTo(&handlers)) std::abort();
    manager->SetDefaultHandlers(&handlers);
    manager->SetSlotState(0, 3, 0);

    // The value classes a peer's values are read into.
    script::RegisterDurationValueSerializer();
    for (const char* name : {"Duration", "RequestEvent", "IdValue", "PeerAddress"}) classes.push_back(vm.CreateClass(name));
    script::LoadDurationClass(classes[0].Get());
    fuzzing::DefineValueClasses(classes[1].Get(), classes[2].Get());
    gameplay::RegisterRequestEventStreamFunctions();
    RegisterIdValueServices(nullptr);
    PeerAddressScript::Register(classes[3].Get());
    RegisterPeerAddressValueSerializer();
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  QuietTransport transport;
  std::unique_ptr<ConnectionManager> manager;
  Owner owner;
  RemoteCallChannel calls;
  BitChannelHub hub;
  SessionChannelLink link;
  SilentSource source;
  std::vector<ClassRef> classes;  // held: the classes' slots keep them weakly
};

// Reads a value of the type of `hash` through the stream functions its
// type registered, into `value`.
void ReadValue(uint32_t hash, const uint8_t* bytes, int32_t length, uint8_t mode, ScriptValue* value) {
  BitReader reader = ReaderOver(bytes, length, mode);
  ValueStreamContext context;
  context.reader = &reader;
  ReadScriptValue(FieldKey::Make(4), ScriptType::OfHash(ScriptTypeKind::Enum, hash), value, &context);
  reader.ReleaseErrorText();
}

ScriptValue Held(const ScriptRef& object) {
  ScriptValue value;
  value.SetObject(object.Get());
  return value;
}

void ReadValues(Session& session, const uint8_t* bytes, int32_t length, uint8_t mode) {
  (void)session;
  {
    ScriptRef event;
    gameplay::NewRequestEventObject(gameplay::EffectRequestEvent{}, &event);
    if (event.Get() == nullptr) std::abort();
    ScriptValue value = Held(event);
    ReadValue(gameplay::RequestEventClassHash, bytes, length, mode, &value);
  }
  {
    ScriptRef duration;
    const int64_t zero = 0;
    script::NewScriptDuration(&duration, &zero);
    if (duration.Get() == nullptr) std::abort();
    ScriptValue value = Held(duration);
    ReadValue(script::kDurationClassHash, bytes, length, mode, &value);
  }
  {
    ScriptRef id;
    if (!NewStringPairValue(&id, SessionTextPair{})) std::abort();
    ScriptValue held = Held(id);
    ReadValue(StringPairValueClassHash, bytes, length, mode, &held);
    ScriptValue none;
    ReadValue(StringPairValueClassHash, bytes, length, mode, &none);
    BitReader reader = ReaderOver(bytes, length, mode);
    IdValue plain;
    ReadIdValue(&reader, &plain);
    reader.ReleaseErrorText();
    BitReader keyed = ReaderOver(bytes, length, mode);
    uint32_t number = 0;
    ReadIdValue(FieldKey::Make(5), &keyed, &number);
    keyed.ReleaseErrorText();
  }
  {
    ScriptRef address;
    if (!PeerAddressScript::Box(&address, PeerRef{})) std::abort();
    ScriptValue held = Held(address);
    ReadValue(PeerAddressClassHash, bytes, length, mode, &held);
    ScriptValue none;
    ReadValue(PeerAddressClassHash, bytes, length, mode, &none);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  static Session* session = new Session();
  const uint8_t pick = data[0];
  const uint8_t mode = data[1];
  data += 2;
  size -= 2;
  // Each message in a heap block of exactly its size, so that any access
  // past its end shows.
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if ((pick & 1) == 0 && i < size && data[i] != 0xff) continue;
    if ((pick & 1) != 0 && i < size) continue;
    const auto length = static_cast<int32_t>(i - start);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(length) + 1]);
    if (length > 0) std::memcpy(bytes.get(), data + start, static_cast<size_t>(length));
    if ((pick & 1) == 0) {
      session->transport.mode = mode;
      if (!session->manager->IsEstablished(session->manager->HandleOfIndex(0))) session->manager->SetSlotState(0, 3, 0);
      BitReader message = ReaderOver(bytes.get(), length, mode);
      session->manager->ReceiveMessage(0, &message);
      message.ReleaseErrorText();
      session->hub.Run(0.1f);
    } else {
      ReadValues(*session, bytes.get(), length, mode);
    }
    start = i + 1;
  }
  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
