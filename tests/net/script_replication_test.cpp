/*
 * Carries script objects from a host registry and replicator to a peer pair through in-memory bit
 * buffers and checks what comes out the other end. The fixture first registers a host class and a
 * peer class, matches their tables and turns them into replicated types; a test then replicates
 * objects on the server side, and Exchange writes one update, reads it on the client and reports
 * its delivery. Value serializers, error texts, the remote call invoker and the session settings
 * are reached without an instance, so they outlive a test and have to be put back by the code that
 * touches them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/log_capture.h"
#include "net/session/session_settings.h"
#include "net/replication/replication_frame.h"
#include "net/replication/script_object_serializer.h"
#include "net/session/path_text.h"
#include "net/session/query_messages.h"
#include "net/session/remote_call_codec.h"
#include "net/session/value_stream.h"
#include "platform/scriptvm/member_ref.h"
#include "tests/net/clocked_replicator.h"
#include "tests/net/script_fixture.h"
#include "tests/support/bit_stream_buffer.h"

namespace engine {
namespace {

using platform::FieldMember;

using testing_support::ClockedReplicator;

// Path to a direct member of an object. A step holds the member index times two, so member 3
// becomes step 6; the search for the meet method further down compares against the same doubled
// value.
FieldPath Member(uint32_t index) {
  FieldPath path;
  path.Push(index * 2);
  return path;
}

// A host class and the peer class its alias names, each with an int, a
// text and a reference to another object of its own class.
class ScriptReplicationTest : public testing_support::ScriptFixture {
 protected:
  // The order counts: classes are registered, then the tables are matched, and only then are the
  // classes enumerated into types, because the types go by host ids that the peer learns from the
  // host's records.
  ScriptReplicationTest() {
    const ClassRef hostClass = Declare("HostThing", {net_attributes::AliasA, "Thing"});
    const ClassRef peerClass = Declare("Thing", {net_attributes::AliasA, "Thing"});
    // The buddy fields and the parameter of meet are object references, so both registries are
    // given the serializer's reference codecs before a class that uses them is registered.
    host.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    peer.SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
    hostEntry = host.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass));
    peerEntry = peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass));
    // The tables are matched in both directions: the host checks the pairs the peer offers, and
    // the peer takes over the host's records.
    EXPECT_TRUE(host.VerifyPeerClassTable(peer.PeerClassPairs()));
    peer.ApplyHostClassTable(host.HostRecords());
    server.Init(nullptr, true);
    client.Init(nullptr, false);
    // Each side's classes become replicated types under the host's ids.
    host.EnumerateClasses(&serverObjects);
    peer.EnumerateHostClassMap(&clientObjects);
    uint32_t hostId = 0;
    // The two classes have different names, so the host id is what ties them together: the peer
    // maps its own entry's id to it, and both replicators must know a type under that one number.
    EXPECT_TRUE(peer.FindAlias(peerEntry->id, &hostId));
    EXPECT_NE(client.FindType(hostId), 0u);
    EXPECT_NE(server.FindType(hostId), 0u);
    // Both sides add their single client under the same key; Exchange then addresses it as client
    // 0 on each side.
    server.AddClient(kKey);
    client.AddClient(kKey);
  }
  // The serializers were registered under the name hashes of the two classes and would still be
  // there for the next test, as would an error text left by a read or write that was meant to
  // fail.
  ~ScriptReplicationTest() override {
    UnregisterValueSerializer(NameHash("HostThing"));
    UnregisterValueSerializer(NameHash("Thing"));
    ClearReaderErrorText();
    ClearWriterErrorText();
  }

  // Declares a class whose object-typed members refer to the class itself, so a HostThing's buddy
  // is a HostThing and a Thing's buddy is a Thing. An attribute with an empty text is added
  // without arguments rather than with an empty string.
  ClassRef Declare(std::string_view name, std::pair<std::string_view, std::string_view> attribute) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddAttribute(attribute.first,
                         attribute.second.empty() ? std::vector<ScriptValue>{}
                                                  : std::vector<ScriptValue>{ScriptValue::FromString(attribute.second)});
    layout->AddMember("health", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember("name", FieldMember, ScriptType::String()).AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember("buddy", FieldMember, ScriptType::Object(name)).AddAttribute(net_attributes::ReplicatedField);
    // Declared before meet on purpose of order: hit is the first remote method of the class, and
    // the first test raises it as method 0 with its one int argument.
    platform::MemberInfo& hit = layout->AddMember("hit", platform::MethodMember, ScriptType::Void());
    hit.AddAttribute(net_attributes::RemoteMethod);
    hit.parameters.push_back({EngineString("damage"), ScriptType::Int()});
    platform::MemberInfo& meet = layout->AddMember("meet", platform::MethodMember, ScriptType::Void());
    meet.AddAttribute(net_attributes::RemoteMethod);
    meet.parameters.push_back({EngineString("other"), ScriptType::Object(name)});
    return made;
  }
  // The member is looked up in the layout of the object's own class, so the same call works for
  // host objects and for the client's copies. A failed assertion leaves only this helper; the
  // calling test carries on.
  void Set(const ScriptRef& object, std::string_view member, const ScriptValue& value) {
    const int32_t index = platform::FindLayout(ScriptVm::ClassOfObject(object.Get()))->FindMember(member);
    ASSERT_TRUE(AssignFieldPath(object, Member(static_cast<uint32_t>(index)), value));
  }
  // If the path does not resolve, the failure is recorded and the caller gets a
  // default-constructed value.
  ScriptValue Get(const ScriptRef& object, std::string_view member) {
    const int32_t index = platform::FindLayout(ScriptVm::ClassOfObject(object.Get()))->FindMember(member);
    ScriptValue out;
    EXPECT_TRUE(ResolveFieldPath(object, Member(static_cast<uint32_t>(index)), &out));
    return out;
  }
  // Field index of a member in the entry's order.
  int32_t FieldOf(const NetClassEntry& entry, std::string_view member) {
    // Replication addresses a field by its position in fieldPaths, which is a different number
    // from the member index that Member takes. The result is -1 when no replicated field has that
    // member name.
    for (size_t i = 0; i < entry.fieldPaths.size(); ++i) {
      if (FindMemberAtPathOf(entry.root, entry.fieldPaths[i])->name.View() == member) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // Moves one update from server to client 0. The assertions return from this helper alone, so an
  // update that the client could not read is never reported as delivered, although the calling
  // test goes on.
  void Exchange(int32_t sequence) {
    std::vector<uint8_t> bytes(4096, 0);
    BitWriter writer;
    writer.Init(0);  // the tag mode of a client without a connection manager
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, 0);
    ASSERT_TRUE(server.WriteClientUpdate(0, sequence, &writer));
    BitReader reader;
    reader.Init(0);
    ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
    // The reader is bounded by the bits actually written, not by the 4096 bytes of the buffer, so
    // the zeros behind the update are not part of its input.
    reader.AttachBuffer(&in, 0, writer.BitsWritten());
    ASSERT_EQ(client.ReadClientUpdate(0, sequence, &reader), 0) << GetReaderErrorText();
    // Reporting delivery is what lets the server act on the acknowledgement: it moves the client's
    // baseline and frees an entity whose removal has arrived.
    server.OnUpdateDelivery(0, sequence, true);
  }
  // Lists the client's copies by entity position. Tests that replicate a and then b rely on this
  // order and take objects[0] as the copy of a and objects[1] as the copy of b.
  std::vector<ScriptRef> ClientObjects() {
    std::vector<ScriptRef> out;
    for (int32_t p = 0; p < client.EntityCount(); ++p) {
      // The cast holds because the client's types are registered through clientObjects, whose
      // entities are ScriptEntity instances.
      out.push_back(static_cast<ScriptEntity*>(client.EntityAtPosition(p).object)->object);
    }
    return out;
  }

  static constexpr ConnectionHandle kKey = MakeConnectionHandle(1, 0);
  NetClassRegistry host;
  NetClassRegistry peer;
  // Both entries come from the registration calls of the registries above; the fixture keeps the
  // pointers and does not free them.
  NetClassEntry* hostEntry = nullptr;
  NetClassEntry* peerEntry = nullptr;
  ClockedReplicator server;
  ClockedReplicator client;
  // Declared after the replicators and registries whose addresses they take, so they are
  // constructed after them and destroyed before them.
  ScriptObjectSerializer serverObjects{&server, &host};
  ScriptObjectSerializer clientObjects{&client, &peer};
};

// Follows two objects through creation, a remote call, a field change and a removal. Frame and
// time are stepped by hand before the later updates, while the event goes out in the frame in
// which it was raised.
TEST_F(ScriptReplicationTest, ObjectsOfADeclaredClassAreCreatedChangedAndRemoved) {
  const ClassRef hostClass = hostEntry->root.GetClass();
  const ScriptRef a = Object(hostClass);
  const ScriptRef b = Object(hostClass);
  Set(a, "health", ScriptValue::FromInt(10));
  Set(a, "name", ScriptValue::FromString("first"));
  // b names a, and a is replicated first, so the copy of a is already there when b's reference is
  // read. The next test takes the opposite order.
  Set(b, "buddy", ScriptValue::FromObject(a.Get()));
  ASSERT_NE(serverObjects.Replicate(a.Get()), 0u);
  ASSERT_NE(serverObjects.Replicate(b.Get()), 0u);
  int completed = 0;
  int removed = 0;
  clientObjects.onComplete = [&](ScriptEntity*) { ++completed; };
  clientObjects.onRemoved = [&](ScriptEntity*) { ++removed; };

  Exchange(0);
  std::vector<ScriptRef> objects = ClientObjects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(completed, 2);
  // a is a HostThing, but its copy is an instance of the peer class that the alias names.
  EXPECT_EQ(ScriptVm::ClassOfObject(objects[0].Get()), peerEntry->root.GetClass().Get());
  EXPECT_EQ(Get(objects[0], "health").AsInt(), 10);
  EXPECT_EQ(Get(objects[0], "name").AsString()->View(), "first");
  EXPECT_EQ(Get(objects[1], "buddy").AsObject(), objects[0].Get());  // the reference names the client's copy

  // An event runs the remote method on the client's copy.
  static std::vector<std::pair<ScriptObject*, int32_t>> hits;
  // The list is static so that the invoker, a lambda without captures, can reach it. Being static
  // it also keeps its entries if the test runs again in the same process.
  hits.clear();
  SetRemoteCallInvoker([](ScriptObject* holder, uint32_t, int32_t, uint64_t, ScriptValue* arguments, EngineString*) {
    hits.push_back({holder, arguments[0].AsInt()});
    return true;
  });
  EXPECT_TRUE(serverObjects.RaiseEvent(a.Get(), 0, {ScriptValue::FromInt(33)}));
  // The size of methodPaths is the first index past the last method. The refused call must also
  // send nothing, which is why exactly one hit is expected below.
  EXPECT_FALSE(serverObjects.RaiseEvent(a.Get(), static_cast<int32_t>(hostEntry->methodPaths.size()), {}));  // no such method
  Exchange(10);
  // Taken out before the assertions, since a failing ASSERT leaves the test at once and the
  // invoker would stay installed for later ones.
  SetRemoteCallInvoker(nullptr);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], std::make_pair(objects[0].Get(), 33));

  server.frame = 2;
  server.now = 200;
  Set(a, "health", ScriptValue::FromInt(20));
  // Set writes to the script object without going through the serializer, so the change is named
  // to it here, by replicated field index and not by member index.
  serverObjects.MarkChanged(a.Get(), FieldOf(*hostEntry, "health"));
  Exchange(1);
  EXPECT_EQ(Get(objects[0], "health").AsInt(), 20);

  server.frame = 3;
  server.now = 300;
  serverObjects.Remove(b.Get());
  {
    // The inner scope ends this capture before the next one is opened, so the removal's own
    // message does not count among the entries that must be absent later.
    LogCapture removal;
    Exchange(2);
    std::vector<std::vector<std::string>> named;
    for (const LogEntry& entry : removal.Entries()) {
      // The message is the pattern with its placeholders unfilled; the values stand apart in the
      // arguments, with the class name first.
      if (entry.message == "replicated {} {}:{} removed") named.push_back(entry.arguments);
    }
    ASSERT_EQ(named.size(), 1u);
    EXPECT_FALSE(named[0][0].empty());  // the class name
  }
  EXPECT_EQ(removed, 1);
  // Entities are counted here, not script objects: the objects vector still holds a reference to
  // the removed copy of b.
  EXPECT_EQ(client.EntityCount(), 1);
  EXPECT_EQ(server.EntityCount(), 1);  // acknowledged: freed on the server too

  // A removed object is replicated no more: a later change of it names no
  // entity and logs nothing.
  LogCapture log;
  server.frame = 4;
  server.now = 400;
  serverObjects.MarkChanged(b.Get(), FieldOf(*hostEntry, "health"));
  // b is still a live script object held by the test; only its entity is gone, and 0 is the handle
  // that stands for none.
  EXPECT_EQ(serverObjects.GetEntityHandleOf(b.Get()), 0u);
  Exchange(3);
  // The update's delivery still moves the client's baseline (its own record).
  std::vector<LogEntry> other;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.message != "client {} (tag mode {}) baseline {} now at update {}") other.push_back(entry);
  }
  EXPECT_EQ(other.size(), 0u) << (other.empty() ? "" : other[0].text);
}

// The copy of a completes while its buddy is still unknown, because b follows later in the same
// update. That field stays pending, gets its value once b is here and runs its listeners only
// then.
TEST_F(ScriptReplicationTest, FieldsNamingEntitiesNotHereYetApplyOnceTheyAreComplete) {
  ClassLayout* layout = nullptr;
  const ClassRef watcherClass = Class("Watcher", &layout);
  layout->AddMember("onChange", platform::EventMember, ScriptType::Void())
      .parameters.push_back({EngineString("t"), ScriptType::Float()});
  std::vector<float> heard;
  // The event member is declared in the class scope and then given a native body that records the
  // float it is called with. A call with any other argument count records -1, which would break
  // the comparisons below.
  ScriptVm::DeclareMember(watcherClass->Scope(), NameHash("onChange"), nullptr);
  vm_.ImplementMember(watcherClass->Scope(), NameHash("onChange"),
                      [&heard](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                        heard.push_back(argc == 1 ? argv[0].AsFloat() : -1.0f);
                        return true;
                      });
  const ScriptRef watcher = Object(watcherClass);
  ScriptRef handler;
  // The handler refers to onChange on this one watcher, and this reference is what the listener
  // lists of a replica are filled with.
  ASSERT_TRUE(MemberRef::Create(&vm_, watcher.Get(), "onChange", &handler));

  // a names b, which comes after it; b names itself.
  const ClassRef hostClass = hostEntry->root.GetClass();
  const ScriptRef a = Object(hostClass);
  const ScriptRef b = Object(hostClass);
  Set(a, "buddy", ScriptValue::FromObject(b.Get()));
  Set(b, "buddy", ScriptValue::FromObject(b.Get()));
  ASSERT_NE(serverObjects.Replicate(a.Get()), 0u);
  ASSERT_NE(serverObjects.Replicate(b.Get()), 0u);
  // Taken from the peer's entry because the listeners are attached to the client's replica;
  // MarkChanged further down uses the host's entry for the same reason on its side.
  const int32_t buddy = FieldOf(*peerEntry, "buddy");
  const int32_t health = FieldOf(*peerEntry, "health");
  std::vector<ScriptEntity*> completed;
  ScriptObject* buddyOfFirst = nullptr;
  // The listeners are attached only at the moment a completes. The single entry expected in heard
  // must therefore come from a field applied after that moment, the pending buddy, although health
  // has the same handler.
  clientObjects.onComplete = [&](ScriptEntity* entity) {
    completed.push_back(entity);
    // Only the first completion matters for the listeners; the one for b is counted and nothing
    // more.
    if (completed.size() > 1) return;
    buddyOfFirst = Get(entity->object, "buddy").AsObject();
    entity->replica->fieldListeners[buddy].push_back(handler);
    entity->replica->fieldListeners[health].push_back(handler);
  };

  Exchange(0);
  ASSERT_EQ(completed.size(), 2u) << "entities that name each other or themselves complete";
  const std::vector<ScriptRef> objects = ClientObjects();
  EXPECT_EQ(completed[0]->object.Get(), objects[0].Get());
  EXPECT_EQ(buddyOfFirst, nullptr) << "b was not here when a completed";
  EXPECT_EQ(Get(objects[0], "buddy").AsObject(), objects[1].Get());
  EXPECT_EQ(Get(objects[1], "buddy").AsObject(), objects[1].Get());
  EXPECT_EQ(heard, std::vector<float>{0.1f}) << "the buddy's listener, with the update's time";
  // With both entities present, neither copy may have a field left waiting.
  EXPECT_EQ(completed[0]->replica->pendingMask, 0u);
  EXPECT_EQ(completed[1]->replica->pendingMask, 0u);

  // A value that names no entity runs the field's listeners at once.
  server.frame = 2;
  server.now = 200;
  Set(a, "health", ScriptValue::FromInt(7));
  serverObjects.MarkChanged(a.Get(), FieldOf(*hostEntry, "health"));
  Exchange(1);
  // The server's time of 200 is heard as 0.2, so the listener gets thousandths of it. The new
  // entry is from health, and a changed field does not complete the entity again, so completed
  // stays at 2.
  EXPECT_EQ(heard, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(completed.size(), 2u);

  // Counted references never free an object that names itself.
  Set(b, "buddy", ScriptValue::FromObject(nullptr));
  // The client's copy of b names itself just as b does, so that cycle has to be cut too, here by
  // clearing buddy on each copy.
  for (const ScriptRef& object : ClientObjects()) Set(object, "buddy", ScriptValue::FromObject(nullptr));
}

// One encoded reference to a is read at three moments: while a is replicated, after its slot is
// freed, and after another object has taken the slot. Only the first may succeed.
TEST_F(ScriptReplicationTest, ReferencesToAReusedSlotFail) {
  const ScriptType type = ScriptType::Object("HostThing");
  const ScriptRef a = Object(hostEntry->root.GetClass());
  const EntityHandle handle = serverObjects.Replicate(a.Get());
  ASSERT_NE(handle, 0u);
  // Keeps the number of written bits with the bytes, since the reader has to stop at that count
  // and not at the 16 bytes.
  struct Buffer {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
    int32_t bits = 0;
  };
  const auto write = [&](ScriptObject* object) {
    Buffer buffer;
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{buffer.bytes.data(), 16};
    writer.AttachBuffer(&view, 0, 0);
    ValueStreamContext context;
    context.writer = &writer;
    context.owner = &serverObjects;
    EXPECT_TRUE(WriteScriptValue(FieldKey::Make(1), type, ScriptValue::FromObject(object), &context));
    buffer.bits = writer.BitsWritten();
    return buffer;
  };
  // The owner in the context turns an object into a handle and a handle back into an object.
  // Reading and writing both use the server's serializer, so the reference resolves to a itself
  // and not to a copy.
  const auto read = [&](const Buffer& buffer, ScriptValue* value) {
    BitReader reader;
    reader.Init(0);
    ConstBitBufferView in{buffer.bytes.data(), 16};
    reader.AttachBuffer(&in, 0, buffer.bits);
    ValueStreamContext context;
    context.reader = &reader;
    context.owner = &serverObjects;
    return ReadScriptValue(FieldKey::Make(1), type, value, &context);
  };
  const Buffer toA = write(a.Get());
  const Buffer none = write(nullptr);
  ScriptValue value;
  ASSERT_TRUE(read(toA, &value));
  EXPECT_EQ(value.AsObject(), a.Get());
  // A null reference is a value in its own right: the read succeeds and yields null, unlike the
  // read of a freed handle below, which fails.
  ASSERT_TRUE(read(none, &value));
  EXPECT_EQ(value.AsObject(), nullptr);

  // The slot is freed: the handle names nothing and does not read. Then it
  // is reused by another object: the old handle no longer resolves.
  server.FreeEntity(handle);
  EXPECT_FALSE(read(toA, &value));
  ClearReaderErrorText();
  const ScriptRef c = Object(hostEntry->root.GetClass());
  // Makes sure that the slot really is reused. With another index the last read would only repeat
  // the case of the freed slot, and the generation check would go untested.
  ASSERT_EQ(EntityIndexOf(serverObjects.Replicate(c.Get())), EntityIndexOf(handle));
  LogCapture log;
  EXPECT_FALSE(read(toA, &value));
  EXPECT_TRUE(log.Contains("object " + std::to_string(EntityIndexOf(handle)) + ":" +
                           std::to_string(EntityGenerationOf(handle)) + " of another generation"));
}

// A host class with two aliases maps onto two peer classes: the first is
// the type of the host id, the second (for objects owned here) shares it.
TEST_F(ScriptReplicationTest, AHostIdsSecondClassSharesTheTypeOfItsFirst) {
  // The fixture's classes are already registered in both registries at this point; the new pair is
  // added to them.
  ClassLayout* layout = nullptr;
  const ClassRef hostPair = Class("HostPair", &layout);
  layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString("Pair")});
  layout->AddAttribute(net_attributes::AliasB, {ScriptValue::FromString("PairMine")});
  layout->AddMember("hp", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  // A peer class gives its own name as AliasA, and that is the text the host's two aliases refer
  // to: Pair for the first, PairMine for the second.
  const auto peerClass = [&](std::string_view name) {
    ClassLayout* peerLayout = nullptr;
    ClassRef made = Class(name, &peerLayout);
    peerLayout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString(name)});
    peerLayout->AddMember("hp", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    return made;
  };
  const NetClassEntry* hostEntryOfPair = host.RegisterHostClass(ClassOrObjectRef::FromClass(hostPair));
  ASSERT_NE(hostEntryOfPair, nullptr);
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass("Pair"))), nullptr);
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(peerClass("PairMine"))), nullptr);
  LogCapture log;
  // The constructor has applied and enumerated these tables once already. The second pass must
  // bring in the new records without registering a type again, which the captured log would show.
  peer.ApplyHostClassTable(host.HostRecords());
  peer.EnumerateHostClassMap(&clientObjects);
  EXPECT_FALSE(log.Contains("registered twice"));
  const TypeHandle type = client.FindType(hostEntryOfPair->id);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(client.GetTypeDesc(type).name.View(), "Pair");
  // The flag set to true asks for the class used for objects owned here, so the same host id gives
  // PairMine while its type is named Pair.
  EXPECT_EQ(peer.GetHostClassRef(hostEntryOfPair->id, true)->Name().View(), "PairMine");
  // The fixture's destructor removes only HostThing and Thing, so the names added here are removed
  // by hand.
  for (std::string_view name : {"HostPair", "Pair", "PairMine"}) UnregisterValueSerializer(NameHash(name));
}

// A replicated field inside a nested object that is not there is named by
// its whole path, on the side that writes it and on the side that reads it.
TEST_F(ScriptReplicationTest, AFieldThatCannotBeReachedIsNamedByItsPath) {
  // Inner is not registered as a class of its own; its hp is replicated only as part of the class
  // that nests it.
  ClassLayout* inner = nullptr;
  const ClassRef innerClass = Class("Inner", &inner);
  inner->AddMember("hp", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
  const auto declare = [&](std::string_view name) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    layout->AddAttribute(net_attributes::AliasA, {ScriptValue::FromString("Outer")});
    layout->AddMember("inner", FieldMember, ScriptType::Object("Inner")).AddAttribute(net_attributes::NestedObject);
    return made;
  };
  NetClassEntry* hostOuter = host.RegisterHostClass(ClassOrObjectRef::FromClass(declare("HostOuter")));
  NetClassEntry* peerOuter = peer.RegisterPeerClass(ClassOrObjectRef::FromClass(declare("Outer")));
  ASSERT_NE(hostOuter, nullptr);
  ASSERT_NE(peerOuter, nullptr);
  // The nested member is no field itself but a step on the way to hp, so the single path is
  // .inner.hp and its field index is 0.
  ASSERT_EQ(hostOuter->fieldPaths.size(), 1u);
  peer.ApplyHostClassTable(host.HostRecords());
  host.EnumerateClasses(&serverObjects);
  peer.EnumerateHostClassMap(&clientObjects);

  const ScriptRef a = Object(hostOuter->root.GetClass());
  const EntityHandle handle = serverObjects.Replicate(a.Get());
  ASSERT_NE(handle, 0u);
  // Writes field 0 straight through the serializer into a scratch buffer. The bytes are thrown
  // away; only success or failure matters.
  const auto written = [&] {
    std::vector<uint8_t> bytes(64, 0);
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{bytes.data(), 64};
    writer.AttachBuffer(&view, 0, 0);
    return serverObjects.WriteField(&server, handle, server.GetEntityObject(handle), 0, &writer);
  };
  LogCapture log;
  EXPECT_FALSE(written()) << "no inner object to write from";
  EXPECT_TRUE(log.Contains("replicated field .inner.hp of HostOuter cannot be reached"));

  // The client's copy has no inner object to read into.
  const ScriptRef held = Object(innerClass);
  ASSERT_NE(held.Get(), nullptr);
  // With an inner object in place the host can write the field. The client's copy of a still has
  // none, which moves the failure to the reading side.
  Set(a, "inner", ScriptValue::FromObject(held.Get()));
  EXPECT_TRUE(written());
  log.Clear();
  // Done by hand instead of with Exchange, which asserts that the client reads the update without
  // error. Here the result of the read is left unchecked and the logged path is what counts.
  std::vector<uint8_t> bytes(4096, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(server.WriteClientUpdate(0, 0, &writer));
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  client.ReadClientUpdate(0, 0, &reader);
  EXPECT_TRUE(log.Contains("replicated field .inner.hp of Outer cannot be reached"));
  ClearReaderErrorText();
  UnregisterValueSerializer(NameHash("HostOuter"));
  UnregisterValueSerializer(NameHash("Outer"));
}

// A creation for a handle that has its object already hands that object
// back, creates nothing and says so.
TEST_F(ScriptReplicationTest, AnEventsObjectArgumentNamesTheReceiversCopy) {
  const ClassRef hostClass = hostEntry->root.GetClass();
  const ScriptRef a = Object(hostClass);
  const ScriptRef b = Object(hostClass);
  ASSERT_NE(serverObjects.Replicate(a.Get()), 0u);
  ASSERT_NE(serverObjects.Replicate(b.Get()), 0u);
  // Both copies have to exist on the client before the calls arrive, so that the holder and the
  // argument can be resolved there.
  Exchange(0);
  const std::vector<ScriptRef> objects = ClientObjects();
  ASSERT_EQ(objects.size(), 2u);

  static std::vector<std::pair<ScriptObject*, ScriptObject*>> met;
  met.clear();
  SetRemoteCallInvoker([](ScriptObject* holder, uint32_t, int32_t count, uint64_t, ScriptValue* arguments, EngineString*) {
    // A call with the wrong number of arguments is recorded with a null second object, which fails
    // the comparison with the copy of b.
    met.push_back({holder, count == 1 ? arguments[0].AsObject() : nullptr});
    return true;
  });
  const int32_t index = platform::FindLayout(hostClass.Get())->FindMember("meet");
  // Raised both ways: by the method's event kind and by the called member.
  int32_t kind = -1;
  // An event kind is the position of the method in methodPaths. It is found by the path whose only
  // step is the member index times two; the check of the count keeps a longer path with the same
  // first step from matching.
  for (size_t k = 0; k < hostEntry->methodPaths.size(); ++k) {
    const FieldPath& path = hostEntry->methodPaths[k];
    if (path.count == 1 && path.steps[0] == static_cast<uint32_t>(index) * 2) kind = static_cast<int32_t>(k);
  }
  ASSERT_GE(kind, 0);
  // Raised after the frame's rotation, which drops events not yet sent.
  EXPECT_TRUE(serverObjects.RaiseEvent(a.Get(), kind, {ScriptValue::FromObject(b.Get())}));
  // This form takes the plain member index, neither the event kind nor the doubled step of a path.
  EXPECT_TRUE(serverObjects.RaiseMethod(a.Get(), MethodReference{a.Get(), static_cast<uint32_t>(index)},
                                        {ScriptValue::FromObject(b.Get())}));
  Exchange(1);
  SetRemoteCallInvoker(nullptr);
  ASSERT_EQ(met.size(), 2u);
  for (const auto& [holder, other] : met) {
    EXPECT_EQ(holder, objects[0].Get());
    EXPECT_EQ(other, objects[1].Get()) << "the reference names the client's copy of b";
  }
}

TEST_F(ScriptReplicationTest, AQueryBodysReferenceToAReplicatedObjectNamesTheReadersCopy) {
  ClassLayout* layout = nullptr;
  const ClassRef probeClass = Class("Probe", &layout);
  // The field has the peer class as its type although a HostThing is written into it, since the
  // reading side puts its own Thing there.
  layout->AddMember("who", FieldMember, ScriptType::Object("Thing"));
  // Probe is in neither registry, so its codec is put together here: field 0 is who, its only
  // member, and the creation marker lets the reader make the instance, as it starts from an empty
  // value.
  ScriptCodec* codec = RegisterScriptCodec(probeClass->NameHash());
  codec->AddField(0);
  codec->scriptClass.Assign(probeClass.Get());
  codec->creationMarker = ScriptCodec::CreateMissingInstance;
  const ScriptRef a = Object(hostEntry->root.GetClass());
  ASSERT_NE(serverObjects.Replicate(a.Get()), 0u);
  Exchange(0);
  const std::vector<ScriptRef> objects = ClientObjects();
  ASSERT_EQ(objects.size(), 1u);

  const ScriptRef probe = Object(probeClass);
  Set(probe, "who", ScriptValue::FromObject(a.Get()));
  testing_support::BitStreamBuffer s(1);
  // The body is written with the server's serializer as owner and read with the client's, under
  // the same key. The reference therefore leaves as a and comes back as the client's copy of a.
  ASSERT_TRUE(WriteQueryBody(&s.writer, "Probe", FieldKey::Make(0x046a2c99u), probe.Get(), &serverObjects))
      << GetWriterErrorText();
  BitReader r = s.Reader();
  ScriptValue read;
  ASSERT_TRUE(ReadQueryBody(&r, "Probe", FieldKey::Make(0x046a2c99u), NetEndpoint(), &clientObjects, &read))
      << GetReaderErrorText();
  ASSERT_NE(read.AsObject(), nullptr);
  EXPECT_EQ(Get(ScriptRef(read.AsObject()), "who").AsObject(), objects[0].Get());
  UnregisterValueSerializer(probeClass->NameHash());
}

TEST_F(ScriptReplicationTest, ACreationForAPresentObjectKeepsIt) {
  const ScriptRef a = Object(hostEntry->root.GetClass());
  const EntityHandle handle = serverObjects.Replicate(a.Get());
  void* entity = server.GetEntityObject(handle);
  ASSERT_NE(entity, nullptr);
  std::vector<uint8_t> bytes(64, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), 64};
  writer.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(serverObjects.WriteCreation(&server, handle, entity, &writer));
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView in{bytes.data(), 64};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  LogCapture log;
  // The creation is read by the same serializer that wrote it, where the handle already has its
  // object. The returned pointer must be the existing entity, and a must keep its handle.
  EXPECT_EQ(serverObjects.ReadCreation(&server, handle, &reader), entity);
  EXPECT_EQ(serverObjects.GetEntityHandleOf(a.Get()), handle);
  EXPECT_TRUE(log.Contains("object " + std::to_string(EntityIndexOf(handle)) + ":" +
                           std::to_string(EntityGenerationOf(handle)) + ", which is here already"));
}

// Covers two kinds of report on field writes: a warning from a size threshold upwards, and a
// message at each full interval of failures in a row.
TEST_F(ScriptReplicationTest, LargeAndFailingFieldWritesAreReported) {
  const ScriptRef a = Object(hostEntry->root.GetClass());
  Set(a, "name", ScriptValue::FromString("a name of some length"));
  const EntityHandle handle = serverObjects.Replicate(a.Get());
  void* entity = server.GetEntityObject(handle);
  const int32_t name = FieldOf(*hostEntry, "name");
  // The argument limits how many bits the writer may use. 512 covers the whole 64-byte buffer and
  // the name fits; 8 leaves a single byte, too little for it, so the write fails.
  const auto write = [&](int32_t bits) {
    std::vector<uint8_t> bytes(64, 0);
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{bytes.data(), 64};
    writer.AttachBuffer(&view, 0, bits);
    const bool wrote = serverObjects.WriteField(&server, handle, entity, name, &writer);
    ClearWriterErrorText();
    return std::pair{wrote, writer.BytesWritten()};
  };
  // The size is measured rather than assumed, so the thresholds below stay right next to the limit
  // even if the encoding changes.
  const int32_t bytes = write(512).second;
  // The settings are shared with other tests and are put back at the end. Only EXPECT checks
  // follow, so a failed check does not skip that.
  const int32_t savedThreshold = session_settings::ObjectMessageLimitA.Value();
  const int32_t savedInterval = session_settings::ObjectMessageLimitB.Value();
  LogCapture log;
  // The limit is inclusive: a threshold one byte above the measured size gives no warning, and a
  // threshold equal to it does.
  for (const auto& [threshold, warned] : {std::pair{bytes + 1, false}, std::pair{bytes, true}}) {
    session_settings::ObjectMessageLimitA.SetValue(threshold);
    log.Clear();
    EXPECT_TRUE(write(512).first);
    EXPECT_EQ(log.Contains("is large"), warned) << threshold;
    if (warned) {
      EXPECT_TRUE(log.Contains(std::to_string(bytes) + " bytes, warned from " + std::to_string(bytes)));
    }
  }
  // With an interval of 10, the 10th and 20th failures in a row are reported;
  // a success in between starts the count again.
  session_settings::ObjectMessageLimitA.SetValue(0);
  session_settings::ObjectMessageLimitB.SetValue(10);
  log.Clear();
  const auto reports = [&] {
    size_t n = 0;
    // Each comparison adds 1 for a matching entry and 0 otherwise.
    for (const LogEntry& entry : log.Entries()) n += entry.text.find("keeps failing") != std::string::npos;
    return n;
  };
  // Nine failures, a success and eleven failures make 20 in all. Without the fresh start after the
  // success, the 10th and the 20th would both fall in the second loop and give two reports instead
  // of one.
  for (int32_t i = 0; i < 9; ++i) EXPECT_FALSE(write(8).first);
  EXPECT_TRUE(write(512).first);
  for (int32_t i = 0; i < 11; ++i) EXPECT_FALSE(write(8).first);
  EXPECT_EQ(reports(), 1u);  // the 10th after the success, not the 10th overall
  // The run stands at 11 here, so nine more bring it to exactly 20 and to the second report.
  for (int32_t i = 0; i < 9; ++i) EXPECT_FALSE(write(8).first);
  EXPECT_EQ(reports(), 2u);
  EXPECT_TRUE(log.Contains("10 failures, reported every 10"));
  EXPECT_TRUE(log.Contains("20 failures, reported every 10"));
  session_settings::ObjectMessageLimitA.SetValue(savedThreshold);
  session_settings::ObjectMessageLimitB.SetValue(savedInterval);
}

// What the serializer tells its replica's event sink.
class RecordingSink : public ReplicaEventSink {
 public:
  void SetLocalConnection(ReplicaSinkId id) override { connections.push_back(id.value); }
  void OnFieldDelivery(ReplicaSinkId id, int32_t field, int32_t client, bool delivered) override {
    deliveries.push_back({id.value, field, client, delivered});
  }
  void OnTypeAnnounced(EntityReplicator* replicator, TypeHandle type, const NetClassEntry& entry,
                       int32_t tickRate) override {
    // Validity is asked during the call itself, because the type may be cleared by the time the
    // test looks at the record.
    announced.push_back({type, entry.id, tickRate, replicator->IsTypeValid(type)});
  }
  void Update(EntityReplicator* replicator, void* argument) override {
    updates.push_back({replicator, argument});
  }
  struct Delivery {
    uint32_t entity;
    int32_t field;
    int32_t client;
    bool delivered;
    // Member-by-member equality lets whole records and vectors of them be compared in one check.
    bool operator==(const Delivery&) const = default;
  };
  struct Announced {
    TypeHandle type;
    uint32_t id;
    int32_t tickRate;
    bool valid;
    bool operator==(const Announced&) const = default;
  };
  std::vector<uint32_t> connections;
  std::vector<Delivery> deliveries;
  std::vector<Announced> announced;
  std::vector<std::pair<EntityReplicator*, void*>> updates;
};

TEST_F(ScriptReplicationTest, TheEventSinkHearsConnectionDeliveriesAnnouncedTypesAndFrames) {
  // Ownership is shared: the test keeps its own reference, so the records can still be read after
  // the serializer has let the sink go.
  auto sink = std::make_shared<RecordingSink>();
  serverObjects.SetEventSink(sink);
  serverObjects.SetAnnounce(true);
  server.SetTickRate(30);
  // The constructor has already registered this class with the server, so the replicator is reset
  // before the class is registered again, now with a sink and announcement in place.
  server.Reset();
  const TypeHandle type = serverObjects.RegisterClassType(*hostEntry);
  ASSERT_NE(type, 0u);
  EXPECT_EQ(host.QueuedRegistrationCount(), 1);
  EXPECT_TRUE(sink->announced.empty()) << "only once the registration is finished";

  // The reset finishes the registration while the type still stands, then clears the types.
  serverObjects.ResetHandler();
  ASSERT_EQ(sink->announced.size(), 1u);
  // The true for validity, next to the invalid type on the following line, shows the order: the
  // announcement came before the types were cleared. The 30 is the tick rate set above.
  EXPECT_EQ(sink->announced[0], (RecordingSink::Announced{type, hostEntry->id, 30, true}));
  EXPECT_FALSE(server.IsTypeValid(type));
  EXPECT_EQ(host.QueuedRegistrationCount(), 0);

  const ConnectionHandle connection = MakeConnectionHandle(5, 3);
  serverObjects.SetLocalConnectionHandle(connection);
  EXPECT_EQ(sink->connections, std::vector<uint32_t>{connection});
  EXPECT_EQ(serverObjects.LocalConnectionHandle(), connection);

  // The object is null here; the sink must get the handle, field, client and outcome exactly as
  // they were passed in.
  serverObjects.OnFieldDelivery(&server, 0x2001u, nullptr, 2, 4, false);
  EXPECT_EQ(sink->deliveries, (std::vector<RecordingSink::Delivery>{{0x2001u, 2, 4, false}}));

  // The frame: the sink's update, then the module's frame items.
  int32_t steps = 0;
  // At the first frame steps is 0 and one update must already be recorded, at the second it is 1
  // and there must be two, so the sink runs before the items. The address of steps is the key for
  // removal.
  GetReplicationFrameState().items.Add(&steps, [&steps, &sink] {
    EXPECT_EQ(sink->updates.size(), static_cast<size_t>(steps + 1));
    ++steps;
  });
  int argument = 0;
  serverObjects.Update(&argument);
  serverObjects.Update(&argument);
  // The frame state outlives the test while the item refers to its local variables, so the item
  // has to go before they do.
  GetReplicationFrameState().items.Remove(&steps);
  EXPECT_EQ(steps, 2);
  ASSERT_EQ(sink->updates.size(), 2u);
  EXPECT_EQ(sink->updates[0], std::make_pair(static_cast<EntityReplicator*>(&server), static_cast<void*>(&argument)));

  // Without announcement a registration queues nothing.
  serverObjects.SetAnnounce(false);
  EXPECT_NE(serverObjects.RegisterClassType(*hostEntry), 0u);
  EXPECT_EQ(host.QueuedRegistrationCount(), 0);

  // Shutdown lets the sink go; a registration that captured it still reaches it.
  serverObjects.SetAnnounce(true);
  server.Reset();
  const TypeHandle last = serverObjects.RegisterClassType(*hostEntry);
  // Shutdown also finishes the registration that is still queued. The sink has then heard two
  // announcements, since the registration made without announcement left no record.
  serverObjects.Shutdown();
  EXPECT_EQ(serverObjects.EventSink(), nullptr);
  EXPECT_EQ(host.QueuedRegistrationCount(), 0);
  ASSERT_EQ(sink->announced.size(), 2u);
  EXPECT_EQ(sink->announced[1].type, last);
}

// A host id whose record names a second class (the one its objects take
// when they are owned here) is one replicated type, the primary class's:
// the second class shares it, so no type is registered twice and the type
// found for the id stays the primary's.
class ScriptReplicationTypesTest : public testing_support::ScriptFixture {};

// Starts from a plain script fixture because the host class needs a second alias here, and the
// registries must not already hold other classes named HostThing and Thing.
TEST_F(ScriptReplicationTypesTest, ASecondClassOfAHostIdSharesThePrimarysType) {
  // Cleans up in a destructor so that it also happens when an ASSERT leaves the test early.
  // Declared first, it runs after the registries and the serializer below are gone.
  struct Serializers {
    ~Serializers() {
      for (std::string_view name : {"HostThing", "Thing", "OwnThing"}) UnregisterValueSerializer(NameHash(name));
      ClearReaderErrorText();
      ClearWriterErrorText();
    }
  } serializers;
  const auto declare = [&](std::string_view name, std::vector<std::pair<std::string_view, std::string_view>> marks) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    for (const auto& [attribute, text] : marks) layout->AddAttribute(attribute, {ScriptValue::FromString(text)});
    layout->AddMember("health", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    return made;
  };
  const ClassRef hostClass = declare("HostThing", {{net_attributes::AliasA, "Thing"}, {net_attributes::AliasB, "OwnThing"}});
  const ClassRef thing = declare("Thing", {{net_attributes::AliasA, "Thing"}});
  const ClassRef ownThing = declare("OwnThing", {{net_attributes::AliasA, "OwnThing"}});
  NetClassRegistry host;
  NetClassRegistry peer;
  ASSERT_NE(host.RegisterHostClass(ClassOrObjectRef::FromClass(hostClass)), nullptr);
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(thing)), nullptr);
  ASSERT_NE(peer.RegisterPeerClass(ClassOrObjectRef::FromClass(ownThing)), nullptr);
  ASSERT_TRUE(host.VerifyPeerClassTable(peer.PeerClassPairs()));
  peer.ApplyHostClassTable(host.HostRecords());
  uint32_t hostId = 0;
  ASSERT_TRUE(peer.FindAlias(NameHash("Thing"), &hostId));
  // Checks the precondition: if the record named no second class, the absence of a double
  // registration below would prove nothing.
  ASSERT_EQ(peer.GetHostClassRef(hostId, true).Get(), ownThing.Get()) << "the record names the second class";

  ClockedReplicator client;
  client.Init(nullptr, false);
  ScriptObjectSerializer objects{&client, &peer};
  LogCapture log;
  peer.EnumerateHostClassMap(&objects);
  EXPECT_FALSE(log.Contains("registered twice"));
  const TypeHandle type = client.FindType(hostId);
  ASSERT_NE(type, 0u);
  // The name tells which of the two classes the type was made from; OwnThing here would mean that
  // the second class had taken the id over.
  EXPECT_EQ(client.GetTypeDesc(type).name.View(), "Thing");
}

}  // namespace
}  // namespace engine
