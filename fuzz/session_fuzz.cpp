// Feeds arbitrary bytes to the session's readers: a received session
// message through the connection manager's id dispatch (into a handler that
// reads a peer reference and a text), the same bytes through the message
// kind dispatch (lead-in and body readers), then through the reader of
// every script value kind, objects of a self-nesting class with arrays and
// maps among them (class names on or off by bit 2 of the mode byte), and
// the class-table arrays and the creation header.
//
// Input: byte 0 is the stream mode byte, byte 1 the unhandled-message limit;
// the rest is the message, copied into a heap block of exactly its size so
// that any access past the end shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_readers.h"

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/method_events.h"
#include "net/session/class_tables.h"
#include "net/session/connection_manager.h"
#include "net/session/message_receiver.h"
#include "net/session/object_codec.h"
#include "net/session/null_session_transport.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/peer_ref.h"
#include "net/session/text_field.h"
#include "net/session/value_stream.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace {

using namespace engine;

// The null transport, with the stream mode of the input.
class QuietTransport : public NullSessionTransport {
 public:
  uint8_t GetPeerFlagByte(int32_t) override { return mode; }
  uint8_t mode = 0;
};

class ReadingHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return 0; }
  bool OnMessage(ConnectionHandle, BitReader* reader, uint64_t) override {
    int32_t id = 0;
    PeerRef ref;
    EngineString text;
    return reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id) && ReadPeerRef(reader, FieldKey::Make(1), &ref) &&
           ReadTextField(reader, FieldKey::Make(2), &text);
  }
  void Detach(ConnectionHandle, uint64_t) override {}
};

class FramedHandler : public MessageHandler {
 public:
  void ReadLeadIn(PeerRef, BitReader* reader) override {
    PeerRef ref;
    ReadPeerRef(reader, FieldKey::Make(5), &ref);
  }
  void ReadBody(PeerRef, BitReader* reader) override {
    EngineString text;
    ReadTextField(reader, FieldKey::Make(6), &text);
  }
};

// A VM with the class Node {int n; Node next; Array<Node> kids; Map<int>
// tags} coded field by field, and Leaf derived from it.
struct Scripts {
  Scripts() {
    SetScriptEnvironment(&environment);
    node = vm.CreateClass("Node");
    ClassLayout* layout = platform::LayoutOf(node.Get());
    layout->AddMember("n", platform::FieldMember, ScriptType::Int());
    layout->AddMember("next", platform::FieldMember, ScriptType::Object("Node"));
    layout->AddMember("kids", platform::FieldMember, MakeScriptArrayType(ScriptType::Object("Node")));
    layout->AddMember("tags", platform::FieldMember, MakeScriptMapType(ScriptType::Int()));
    leaf = vm.CreateClass("Leaf");
    ClassLayout* leafLayout = platform::LayoutOf(leaf.Get());
    leafLayout->SetParent(node);
    leafLayout->AddMember("n", platform::FieldMember, ScriptType::Int());
    for (const ClassRef& c : {node, leaf}) {
      ScriptCodec* codec = RegisterScriptCodec(c->NameHash());
      codec->scriptClass.Assign(c.Get());
      codec->creationMarker = ScriptCodec::CreateMissingInstance;
      const int32_t fields = c.Get() == node.Get() ? 4 : 1;
      for (int32_t i = 0; i < fields; ++i) codec->AddField(i);
    }
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef node;
  ClassRef leaf;
};

// Callee {int x; remote go(int a, Node n); remote stop(); plain()}, with
// the entry of its two remote methods.
struct Calls {
  explicit Calls(ScriptVm* vm) {
    callee = vm->CreateClass("Callee");
    ClassLayout* layout = platform::LayoutOf(callee.Get());
    layout->AddMember("x", platform::FieldMember, ScriptType::Int());
    platform::MemberInfo& go = layout->AddMember("go", platform::MethodMember, ScriptType::Void());
    go.AddAttribute(net_attributes::RemoteMethod);
    go.parameters.push_back({EngineString("a"), ScriptType::Int()});
    go.parameters.push_back({EngineString("n"), ScriptType::Object("Node")});
    layout->AddMember("stop", platform::MethodMember, ScriptType::Void()).AddAttribute(net_attributes::RemoteMethod);
    layout->AddMember("plain", platform::MethodMember, ScriptType::Void());
    entry.root = ClassOrObjectRef::FromClass(callee);
    for (uint32_t member : {1u, 2u}) {
      FieldPath path;
      path.Push(member * 2);
      entry.methodPaths.push_back(path);
    }
  }
  ClassRef callee;
  NetClassEntry entry;
};

bool ReadPair(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  int32_t x = 0;
  if (!reader->ReadInt32(FieldKey::Make(3), 12, &x)) return false;
  *value = ScriptValue::FromInt(x);
  return true;
}

// A replicated type of two 8-bit fields and two event kinds that read one
// 8-bit value each; creations make no object of their own.
class ByteSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator* r, EntityHandle e, BitReader*) override {
    void* present = r->GetEntityObject(e);
    return present != nullptr ? present : &object;
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
  bool WriteField(EntityReplicator*, EntityHandle, void*, int32_t, BitWriter*) override { return false; }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void*, int32_t field, BitReader* reader) override {
    return reader->ReadU8(FieldKey::Make(9), 8, &object[field & 1]);
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader* reader) override {
    uint8_t value = 0;
    return reader->ReadU8(FieldKey::Make(10), 8, &value);
  }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}
  uint8_t object[2] = {};
};

struct Replicators {
  Replicators() {
    ReplicatedTypeDesc desc;
    desc.typeId = NameHash("Bytes");
    desc.fieldCount = 2;
    desc.eventKindCount = 2;
    desc.serializer = &serializer;
    for (EntityReplicator* r : {&client, &server}) {
      r->Init(nullptr, r == &server);
      r->RegisterType(desc);
      r->AddClient(MakeConnectionHandle(1, 0));
    }
    server.CreateEntity(server.FindType(desc.typeId), &serializer.object);
  }
  ByteSerializer serializer;
  EntityReplicator client;
  EntityReplicator server;
};

using fuzzing::ReaderOver;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  net_settings::MaxUnhandledMessages.SetValue(data[1] & 7);
  const auto length = static_cast<int32_t>(size - 2 > 4096 ? 4096 : size - 2);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(length) + 1]);
  std::memcpy(bytes.get(), data + 2, static_cast<size_t>(length));

  static QuietTransport transport;
  static ConnectionManager* manager = [] {
    auto* made = new ConnectionManager(&transport);
    made->Start();
    made->MessageIds().Acquire(0xa, 3);
    made->MessageIds().Acquire(0xb, 2);
    RegisterValueSerializer(NameHash("Pair"), nullptr, &ReadPair, 0);
    SetStandardErrorLogging(false);
    return made;
  }();
  static Scripts* scripts = new Scripts();
  static ReadingHandler handler;
  transport.mode = mode;
  if (!manager->IsEstablished(manager->HandleOfIndex(0))) {
    SmallList8 set;
    set.FindOrAdd(0xb, &handler);
    manager->SetDefaultHandlers(&set);
    manager->SetSlotState(0, 3, 0);
  }
  BitReader message = ReaderOver(bytes.get(), length, mode);
  manager->ReceiveMessage(0, &message);

  static FramedHandler framed;
  MessageHandler* current = &framed;
  MessageReceiver receiver(&current);
  receiver.Dispatch(PeerRef::FromSigned(1), {bytes.get(), length, mode});

  static const ScriptType types[] = {ScriptType::Int(),   ScriptType::Float(),
                                     ScriptType::Bool(),  ScriptType::String(),
                                     ScriptType(ScriptTypeKind::Enum, "Pair"), ScriptType(ScriptTypeKind::Enum, "None"),
                                     ScriptType::Object("Thing"), ScriptType::Void(),
                                     ScriptType::Object("Node"), MakeScriptArrayType(ScriptType::Object("Node")),
                                     MakeScriptMapType(ScriptType::Int())};
  for (const ScriptType& type : types) {
    BitReader reader = ReaderOver(bytes.get(), length, mode);
    ValueStreamContext context;
    context.reader = &reader;
    context.writeClassNames = (mode >> 2) & 1;
    ScriptValue value;
    ReadScriptValue(FieldKey::Make(4), type, &value, &context);
    reader.ReleaseErrorText();
  }
  // The class tables a peer or host sends.
  {
    BitReader reader = ReaderOver(bytes.get(), length, mode);
    std::vector<PeerClassPair> pairs;
    ReadPairArray(FieldKey::Make(7), &reader, &pairs);
    BitReader hostReader = ReaderOver(bytes.get(), length, mode);
    std::vector<HostClassRecord> records;
    ReadHostRecordArray(FieldKey::Make(8), &hostReader, &records);
    uint32_t classId = 0;
    PeerRef owner;
    BitReader creation = ReaderOver(bytes.get(), length, mode);
    ReadCreationHeader(&creation, &classId, &owner);
  }
  // Both entity update readers; the client forgets its entities and times
  // after each input.
  static Replicators* replicators = new Replicators();
  {
    // The client records what it reads, into a stream emptied per input.
    static MemoryStream& recorded = *new MemoryStream();
    static const bool recording = [] {
      replicators->client.AddRecorderOnStream(MakeConnectionHandle(1, 0), &recorded, "fuzz");
      replicators->client.WriteRecorderHeader(MakeConnectionHandle(1, 0));
      return true;
    }();
    (void)recording;
    recorded.Clear();
    BitReader update = ReaderOver(bytes.get(), length, mode);
    replicators->client.ReadClientUpdate(0, 0, &update);
    BitReader events = ReaderOver(bytes.get(), length, mode);
    replicators->server.ReadServerEventUpdate(0, &events);
    replicators->client.RemoveClient(MakeConnectionHandle(1, 0), 0);
    replicators->client.RegisterType(replicators->server.GetTypeDesc(replicators->server.FindType(NameHash("Bytes"))));
    replicators->client.AddClient(MakeConnectionHandle(1, 0));
  }
  // A received remote call, by call index and by member index.
  static Calls* calls = new Calls(&scripts->vm);
  // A received method event of each kind (one past the methods among
  // them), the second method flagged as read but not run.
  {
    static MethodEventContext* method = [] {
      auto* made = new MethodEventContext();
      scripts->vm.CreateObject(scripts->vm.ObjectAllocator(), calls->callee, &made->object);
      calls->entry.methodFlags = {false, true};
      made->entry = &calls->entry;
      SetRemoteCallInvoker([](ScriptObject*, uint32_t, int32_t, uint64_t, ScriptValue*, EngineString*) { return true; });
      return made;
    }();
    for (int32_t kind = 0; kind < 3; ++kind) {
      BitReader reader = ReaderOver(bytes.get(), length, mode);
      ReceiveMethodEvent(*method, PeerRef(), &reader, kind);
    }
  }
  for (const NetClassEntry* entry : {static_cast<const NetClassEntry*>(&calls->entry), static_cast<const NetClassEntry*>(nullptr)}) {
    BitReader reader = ReaderOver(bytes.get(), length, mode);
    RemoteCall call;
    ReadRemoteCall(calls->callee.Get(), FieldKey::Make(0xf017e49au), &reader, &call, entry);
  }
  (void)scripts;
  ClearReaderErrorText();
  ClearWriterErrorText();
  return 0;
}
