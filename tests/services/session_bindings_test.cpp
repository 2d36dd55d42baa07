/*
 * These tests drive the session's script bindings through the VM. The fixture installs an
 * environment and defines the session classes, and a typical test then makes a script object,
 * links it to a recording backend and invokes members by hash. Results are checked in three
 * places: the value handed back, the backend's ordered list of operations, and the VM's reports of
 * rejected calls. Flow tests reach their state objects through a SessionFlow, whose state has to
 * be brought forward before the call under test. The binding tables are also compared row by row
 * with what the VM has bound.
 */
#include "services/session/session_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/session/session_classes.h"
#include "services/session/service_object_methods.h"
#include "services/session/session_flow.h"

namespace engine {
namespace {

using Strings = std::vector<std::string>;

// SetUp and TearDown both walk this list, so a class added here is defined and released together.
// B and C stand before D, whose default native makes one of each.
constexpr uint32_t kClasses[] = {EntryRecordClassHash, DetailRecordClassHash, SessionRequestClassHash, ServiceObjectBClassHash, ServiceObjectCClassHash, ServiceObjectAClassHash,
                                 ServiceObjectDClassHash, StringPairValueClassHash, FlowJoinedStateClassHash, FlowIdleStateClassHash,
                                 FlowRequestingStateClassHash, FlowSuspendedStateClassHash};

// The member order matters: environment_ is built from the address of vm_, so vm_ has to be
// declared first, and C++ then destroys it after the environment. backend_ comes last and goes
// first.
class SessionBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment in force before the test is kept so that TearDown can put it back.
    previous_ = SetScriptEnvironment(&environment_);
    for (uint32_t hash : kClasses) {
      // The hash in decimal keeps the class names apart, since the hashes differ.
      ClassRef made = environment_.BuildClass("Bound" + std::to_string(hash));
      ASSERT_TRUE(DefineSessionClass(hash, made.Get()));
    }
  }
  void TearDown() override {
    // The class handles come from a free function and are not fixture members, so they would keep
    // their references after the test. Releasing them here happens while vm_ and environment_
    // still exist.
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // This gives a raw pointer without a count of its own; it relies on the class handle, which
  // TearDown releases.
  ScriptClass* ClassOf(uint32_t hash) { return SessionClassHandle(hash)->Get().Get(); }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  platform::ServiceBackend backend_;
};

TEST_F(SessionBindingsTest, TablesHoldTheirRowsAndTheObjectClassIsFinalized) {
  // A row names a class, its table, the member hashes in table order and whether the class ends up
  // finalized. The hashes are compared by position, so reordering a table's entries fails the test
  // as much as changing one does.
  const struct {
    uint32_t classHash;
    ScriptBindingTable* table;
    std::vector<uint32_t> members;
    bool finalized;
  } kTables[] = {
      {ServiceObjectBClassHash, ServiceObjectBBindingTable(),
       {0x2651ad5b, 0xdbe978ea, 0x633a6f18, 0xfb26156c, 0x9a95fb21, 0x5488bd42}, true},
      {FlowRequestingStateClassHash, FlowRequestingStateBindingTable(), {0x7a74e324}, false},
      {SessionRequestClassHash, SessionRequestBindingTable(), {0xf0eeec3e, 0xb9c868ba, 0x420bafb1}, true},
      {ServiceObjectAClassHash, ServiceObjectABindingTable(),
       {0x81b98952, 0x9bfa4564, 0x7512347c, 0xc9f9800f, 0xf53772ab, 0xf75fb4a8, 0xc5d767e4, 0x67dd3d01}, true},
      {FlowIdleStateClassHash, FlowIdleStateBindingTable(), {0x697ddde6, 0x5282e8f0}, false},
      {EntryRecordClassHash, EntryRecordBindingTable(), {0xadcc8ab3, 0xee681236, 0xbad1f8a3, 0x0adb8c87, 0xc94b2173},
       false},
      {DetailRecordClassHash, DetailRecordBindingTable(),
       {0x12b07dd1, 0x6c87d32c, 0x58e9e3e1, 0x5046e2d6, 0x0adb8c87, 0x99bac060, 0xe8cc4ee6}, false},
  };
  for (const auto& t : kTables) {
    // A wrong count has to stop the test here, because the loop below uses the expected size to
    // index the table.
    ASSERT_EQ(t.table->EntryCount(), static_cast<int32_t>(t.members.size()));
    for (size_t i = 0; i < t.members.size(); ++i) {
      EXPECT_EQ(t.table->EntryAt(static_cast<int32_t>(i))->MemberHash(), t.members[i]) << i;
      // The request and entry records expose nothing but properties. The detail record mixes both:
      // its entries 0 and 1 are methods, and those from index 2 on are properties.
      const bool properties = t.classHash == SessionRequestClassHash || t.classHash == EntryRecordClassHash ||
                              (t.classHash == DetailRecordClassHash && i >= 2);
      EXPECT_EQ(t.table->EntryAt(static_cast<int32_t>(i))->Kind(),
                properties ? ScriptEntryKind::Property : ScriptEntryKind::Method);
      // The same hash is looked up in the class's scope in the VM, which shows that the row was
      // really bound and with the same kind as in the table.
      const platform::VmMemberInfo bound = vm_.FindMember(ClassOf(t.classHash)->Scope(), t.members[i]);
      EXPECT_EQ(bound.kind, properties ? platform::VmMemberKind::Property : platform::VmMemberKind::Method);
      if (properties) {
        // The module's property words: 2 for the three read-only ones, 1 for the rest.
        const bool readOnly = t.members[i] == 0xadcc8ab3 || t.members[i] == 0xee681236 || t.members[i] == 0x5046e2d6;
        EXPECT_EQ(bound.flags, readOnly ? 2u : 1u) << std::hex << t.members[i];
      }
    }
    EXPECT_EQ(ClassOf(t.classHash)->IsFinalized(), t.finalized);
  }
  // The suspended state is defined like the others but binds nothing, so its scope stays empty.
  EXPECT_EQ(vm_.MemberCount(ClassOf(FlowSuspendedStateClassHash)->Scope()), 0);
}

TEST_F(SessionBindingsTest, ObjectBMethodsReachTheBackend) {
  ScriptRef b;
  ASSERT_TRUE(NewServiceObject(&b, ServiceObjectBClassHash));
  // The methods reach the backend through this pointer, so it has to be set before the first
  // invoke.
  ServiceObjectOf(b)->backend = &backend_;
  ScriptRef pair;
  ASSERT_TRUE(NewStringPairValue(&pair, SessionTextPair{"first", "second"}));

  ScriptValue result;
  ScriptValue pairArg = ScriptValue::FromObject(pair.Get());
  EXPECT_TRUE(vm_.InvokeByHash(b.Get(), 0xdbe978ea, 1, &pairArg, &result));
  // A key and an int go in here; the 6 is looked for again below in the backend's own storage.
  ScriptValue setArgs[2] = {ScriptValue::FromString("k"), ScriptValue::FromInt(6)};
  EXPECT_TRUE(vm_.InvokeByHash(b.Get(), 0x5488bd42, 2, setArgs, &result));
  ScriptValue intArg = ScriptValue::FromInt(3);
  EXPECT_TRUE(vm_.InvokeByHash(b.Get(), 0xfb26156c, 1, &intArg, &result));
  // The list follows the order of the calls: the pair method, the setter, then the int method.
  // Entry 0 is therefore the pair call, whose text2 must be the pair's second half.
  EXPECT_EQ(backend_.Operations(), (Strings{"ObjectBRecordCommand1", "SetValue", "ObjectBCommand"}));
  EXPECT_EQ(backend_.Calls()[0].text2, "second");
  // Object B's values land in the backend's scope 2, while object A's setter is checked against
  // scope 0 in a later test.
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(backend_.Scope(2), "k")), 6);

  // One argument too many: the count is reported and nothing runs.
  backend_.ClearCalls();
  ScriptValue two[2] = {ScriptValue::FromInt(1), ScriptValue::FromInt(2)};
  // Reports pile up over the VM's life, so the old count doubles as the index of the next one. If
  // it is 0, the count error is report 0 and the type error after it is report 1.
  const int32_t reports = vm_.ReportCount();
  vm_.InvokeByHash(b.Get(), 0xfb26156c, 2, two, &result);
  ASSERT_EQ(vm_.ReportCount(), reports + 1);
  EXPECT_EQ(vm_.Report(reports).kind, platform::VmReportKind::ArgumentCount);
  // Another class where the pair goes: argument 0 is reported.
  ScriptValue notAPair = ScriptValue::FromObject(b.Get());
  // The argument is a live object, just of class B instead of the pair class, so this exercises
  // the class check and not a null check.
  vm_.InvokeByHash(b.Get(), 0x2651ad5b, 1, &notAPair, &result);
  ASSERT_EQ(vm_.ReportCount(), reports + 2);
  EXPECT_EQ(vm_.Report(reports + 1).kind, platform::VmReportKind::ArgumentType);
  EXPECT_EQ(vm_.Report(reports + 1).index, 0);
  // The calls were cleared before the two bad invokes, so an empty list shows that neither got
  // past argument checking.
  EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(SessionBindingsTest, RequestPropertiesReadAndWriteTheRecord) {
  SessionRequest record;
  record.id = 4;
  record.text = EngineString("lobby");
  ScriptRef boxed;
  ASSERT_TRUE(BoxSessionRequest(&boxed, record));
  ScriptValue value;
  // Property access returns false on success, the reverse of the InvokeByHash checks in these
  // tests. Here true means that an error was raised.
  EXPECT_FALSE(vm_.GetProperty(boxed.Get(), 0xf0eeec3e, &value));
  EXPECT_EQ(value.AsInt(), 4);
  EXPECT_FALSE(vm_.GetProperty(boxed.Get(), 0xb9c868ba, &value));
  EXPECT_EQ(std::string(value.AsString()->View()), "lobby");
  ScriptValue number = ScriptValue::FromInt(11);
  // This hash is the record's value field: the 11 written here is read back below straight from
  // the native record.
  EXPECT_FALSE(vm_.SetProperty(boxed.Get(), 0x420bafb1, &number));
  ScriptValue text = ScriptValue::FromString("arena");
  EXPECT_FALSE(vm_.SetProperty(boxed.Get(), 0xb9c868ba, &text));
  // Reading the boxed record directly shows that the setters changed the native data, without
  // depending on the getters.
  EXPECT_EQ(SessionRequestOf(boxed)->value, 11);
  EXPECT_EQ(SessionRequestOf(boxed)->text.View(), "arena");
  ScriptValue wrong = ScriptValue::FromString("x");
  EXPECT_TRUE(vm_.SetProperty(boxed.Get(), 0xf0eeec3e, &wrong));  // a text for an int: reported, kept
  // The rejected write leaves the id at the 4 it was boxed with.
  EXPECT_EQ(SessionRequestOf(boxed)->id, 4);
  EXPECT_EQ(record.value, 0);  // the box holds a copy
}

TEST_F(SessionBindingsTest, ObjectAMethodsAndAGoneNative) {
  ScriptRef a;
  ASSERT_TRUE(NewServiceObject(&a, ServiceObjectAClassHash));
  ServiceObjectOf(a)->backend = &backend_;
  // Answers are stored under the operation's name, so the text has to match the name the backend
  // records for the call below.
  backend_.SetBoolAnswer("ObjectACommand3", true);
  ScriptValue result;
  ScriptValue text[2] = {ScriptValue::FromString("k"), ScriptValue::FromString("v")};
  EXPECT_TRUE(vm_.InvokeByHash(a.Get(), 0x81b98952, 2, text, &result));
  // The backend's prepared true comes back as the script result, which shows that the method
  // passes the answer on.
  EXPECT_TRUE(vm_.InvokeByHash(a.Get(), 0x67dd3d01, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(backend_.Operations(), (Strings{"SetValue", "ObjectACommand3"}));
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(backend_.Scope(0), "k")), "v");

  // Without its native the object reports a bad self and calls nothing.
  backend_.ClearCalls();
  // Once the native is gone the test calls the bound thunk directly, so that the thunk's own check
  // of its self is what gets tested.
  vm_.KillObject(a.Get());
  const int32_t reports = vm_.ReportCount();
  const ScriptMethodThunk thunk = vm_.FindMember(ClassOf(ServiceObjectAClassHash)->Scope(), 0xf75fb4a8).thunk;
  ASSERT_NE(thunk, nullptr);
  // For a thunk, true means that it failed, in the same sense as for the property calls.
  EXPECT_TRUE(vm_.CallThunk(thunk, a.Get(), 0, nullptr, &result));
  // The report has to exist before it is read by index, hence the assert.
  ASSERT_EQ(vm_.ReportCount(), reports + 1);
  EXPECT_EQ(vm_.Report(reports).kind, platform::VmReportKind::BadSelf);
  EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(SessionBindingsTest, TheIdleStateStartsARequestWithItsDocument) {
  SessionFlow flow(&backend_, 0);
  // The flow hears that the service is available before the idle state is asked to start a
  // request.
  flow.OnAvailabilityResult(true);
  ScriptRef request;
  SessionRequest record;
  record.id = 9;
  ASSERT_TRUE(BoxSessionRequest(&request, record));
  MemberDocument content = MemberDocument::NewObject();
  MemberDocument::SetMember(&content, "mode", MemberDocument::FromInt(2));
  ScriptRef document;
  // The fixture defines no document class, so making the document may fail. The test is then
  // skipped, because the call below needs a document argument.
  if (!NewScriptDocument(&document, content)) GTEST_SKIP() << "no document class here";
  ScriptValue args[2] = {ScriptValue::FromObject(request.Get()), ScriptValue::FromObject(document.Get())};
  ScriptValue result;
  // The two arguments are the boxed request and the document. The call has to move the flow on and
  // also hand both over to the backend.
  EXPECT_TRUE(vm_.InvokeByHash(flow.StateScriptObject(FlowState::Idle).Get(), 0x697ddde6, 2, args, &result));
  EXPECT_EQ(flow.State(), FlowState::Requesting);
  ASSERT_EQ(backend_.Operations(), (Strings{"StartRequest"}));
  const auto& call = backend_.Calls().back();
  // The request is a pointer in the recorded call, so it is checked before its id is read.
  ASSERT_NE(call.request, nullptr);
  EXPECT_EQ(call.request->id, 9);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(call.document, "mode")), 2);
}

TEST_F(SessionBindingsTest, RecordPropertiesAndTheReadOnlyPair) {
  EntryRecord record;
  record.first = EngineString("a");
  record.second = EngineString("b");
  ScriptRef entry;
  ASSERT_TRUE(BoxEntryRecord(&entry, record));
  ScriptValue value;
  EXPECT_FALSE(vm_.GetProperty(entry.Get(), 0xadcc8ab3, &value));
  // The property combines the record's two texts into a pair object, with second as the display
  // form. Holding it in a reference keeps it alive when value is used again.
  ScriptRef pair = value.ToObjectRef();
  ASSERT_NE(StringPairOf(pair), nullptr);
  EXPECT_EQ(StringPairOf(pair)->display.View(), "b");

  ScriptValue replacement = ScriptValue::FromObject(pair.Get());
  {
    // The capture sits in a block of its own, so the single expected entry can come only from the
    // write inside it.
    LogCapture capture;
    EXPECT_TRUE(vm_.SetProperty(entry.Get(), 0xadcc8ab3, &replacement));  // read-only: an error
    // Logged at level 5 with the class's name and the property's name.
    const std::vector<LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 5u);
    // The log arguments are the class name, then the property name.
    EXPECT_EQ(entries[0].arguments, (Strings{std::string(ClassOf(EntryRecordClassHash)->Name().View()), "user"}));
  }
  // Besides being logged, the failed write leaves an error in the VM. It is cleared below so that
  // it does not carry over into the calls that follow.
  EXPECT_NE(vm_.GetError().code, 0);
  EXPECT_EQ(EntryRecordOf(entry)->first.View(), "a");
  vm_.ClearError();

  ScriptValue flag = ScriptValue::FromBool(true);
  EXPECT_FALSE(vm_.SetProperty(entry.Get(), 0x0adb8c87, &flag));
  // The entry record has two flags, and this property must touch flagB alone; checking flagA
  // catches a binding to the wrong field.
  EXPECT_TRUE(EntryRecordOf(entry)->flagB);
  EXPECT_FALSE(EntryRecordOf(entry)->flagA);

  DetailRecord detail;
  detail.first = EngineString("x");
  ScriptRef boxed;
  ASSERT_TRUE(BoxDetailRecord(&boxed, detail));
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(boxed.Get(), 0x6c87d32c, 0, nullptr, &result));
  // The test sets nothing but first, so 3 is the answer of a record whose other fields hold their
  // defaults.
  EXPECT_EQ(result.AsInt(), 3);
  EXPECT_TRUE(vm_.InvokeByHash(boxed.Get(), 0x12b07dd1, 0, nullptr, &result));
  // The first pair is held while the second is made. Without that reference its memory could be
  // reused, and comparing the two addresses would prove nothing.
  ScriptRef first = result.ToObjectRef();
  EXPECT_TRUE(vm_.InvokeByHash(boxed.Get(), 0x12b07dd1, 0, nullptr, &result));
  ScriptRef second = result.ToObjectRef();
  ASSERT_NE(StringPairOf(first), nullptr);
  EXPECT_NE(first.Get(), second.Get());  // a new pair on every call
  StringPairOf(first)->text = EngineString("changed");
  // Changing the returned pair leaves the record's text at "x", so the pair holds a copy and is no
  // view into the record.
  EXPECT_EQ(DetailRecordOf(boxed)->first.View(), "x");
}

TEST_F(SessionBindingsTest, ObjectDMembersFollowItsMethods) {
  ScriptBindingTable* table = ServiceObjectDBindingTable();
  // Sixteen entries split into eleven methods, indexes 0 to 10, and five members, indexes 11 to
  // 15.
  ASSERT_EQ(table->EntryCount(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(table->EntryAt(i)->Kind(), i < 11 ? ScriptEntryKind::Method : ScriptEntryKind::Member) << i;
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i)) << i;
  }
  // The first member owns the twelfth slot, which holds the member's handle now the table is applied.
  const ScriptBindingEntry* first = table->EntryAt(ServiceObjectDFirstMemberSlot);
  EXPECT_EQ(first->MemberHash(), 0x22b7b5c1u);
  uint32_t handle = 0;
  // The slot is found by its byte offset from the start of the table. Copying the bytes out avoids
  // reading them through a pointer of an unrelated type.
  std::memcpy(&handle, reinterpret_cast<const char*>(table) + first->SlotOffset(), sizeof(handle));
  EXPECT_EQ(handle, vm_.FindMember(ClassOf(ServiceObjectDClassHash)->Scope(), 0x22b7b5c1u).handle);
  EXPECT_NE(handle, platform::InvalidMemberHandle);
  EXPECT_TRUE(ClassOf(ServiceObjectDClassHash)->IsFinalized());

  ScriptRef d;
  // D is created through the VM, so it gets its default native, which comes with its child
  // objects.
  vm_.CreateObject(vm_.ObjectAllocator(), SessionClassHandle(ServiceObjectDClassHash)->Get(), &d);
  ServiceObjectDNative* native = ServiceObjectDOf(d);
  ASSERT_NE(native, nullptr);
  // SetBackend is used in place of a plain assignment because it also passes the backend to the
  // children.
  native->SetBackend(&backend_);
  backend_.SetTextAnswer("ObjectDQuery1", "answer");
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(d.Get(), 0xd2fe55dd, 0, nullptr, &result));
  EXPECT_EQ(std::string(result.AsString()->View()), "answer");
  EXPECT_TRUE(vm_.InvokeByHash(d.Get(), 0x715db947, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), native->childB.Get());
  EXPECT_TRUE(vm_.InvokeByHash(d.Get(), 0x715db947, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), native->childB.Get());  // the same object every time
  EXPECT_TRUE(vm_.InvokeByHash(d.Get(), 0x00a7e14e, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), nullptr);  // the backend has no B sub-object
  EXPECT_TRUE(vm_.InvokeByHash(d.Get(), 0xa079d11e, 0, nullptr, &result));
  // Five invokes leave three operations: the two reads of childB are answered from the native
  // without asking the backend.
  EXPECT_EQ(backend_.Operations(), (Strings{"ObjectDQuery1", "HasSubObjectB", "ObjectDOperation1"}));
}

TEST_F(SessionBindingsTest, JoinedStateThroughItsThunks) {
  ScriptBindingTable* table = FlowJoinedStateBindingTable();
  ASSERT_EQ(table->EntryCount(), 20);
  EXPECT_EQ(table->EntryAt(13)->Kind(), ScriptEntryKind::Method);
  // The table changes from methods to members at index 14, and the first member is the one raised
  // when the session is left.
  EXPECT_EQ(table->EntryAt(14)->MemberHash(), FlowJoinedLeftMember);
  EXPECT_TRUE(ClassOf(FlowJoinedStateClassHash)->IsFinalized());

  SessionFlow flow(&backend_, 0);
  // This is a raw pointer without a count, so flow has to stay alive for as long as joined is
  // used.
  ScriptObject* joined = flow.StateScriptObject(FlowState::Joined).Get();
  ScriptValue result;
  ScriptValue set[2] = {ScriptValue::FromString("ready"), ScriptValue::FromBool(true)};
  // The value is written before the flow has joined. The write is accepted early, and the bool
  // lookup after OnJoined finds it.
  EXPECT_TRUE(vm_.InvokeByHash(joined, 0xd26457d5, 2, set, &result));
  ScriptValue get[2] = {ScriptValue::FromString("ready"), ScriptValue::FromInt(-1)};
  flow.OnJoined();
  EXPECT_TRUE(vm_.InvokeByHash(joined, 0x3eccfe1c, 2, get, &result));
  EXPECT_EQ(result.AsInt(), -1);  // a bool is not an int
  ScriptValue getBool[2] = {ScriptValue::FromString("ready"), ScriptValue::FromBool(false)};
  EXPECT_TRUE(vm_.InvokeByHash(joined, 0xf2c659a9, 2, getBool, &result));
  EXPECT_TRUE(result.AsBool());

  // The filler writes into the request the backend gives out. The 77 then has to survive boxing
  // and show up in the script object.
  backend_.SetRequestFiller(Callable<void(SessionRequest*)>([](SessionRequest* request) { request->id = 77; }));
  EXPECT_TRUE(vm_.InvokeByHash(joined, 0x10d6e748, 0, nullptr, &result));
  ScriptRef request = result.ToObjectRef();
  ASSERT_NE(SessionRequestOf(request), nullptr);
  EXPECT_EQ(SessionRequestOf(request)->id, 77);

  // The count is taken just before leaving, so that the growth checked below belongs to this call.
  const int32_t invocations = vm_.InvocationCount();
  // One call has three effects: the flow moves to Leaving, the backend is told to leave, and
  // script is notified through the left member.
  EXPECT_TRUE(vm_.InvokeByHash(joined, 0xff975336, 0, nullptr, &result));
  EXPECT_EQ(flow.State(), FlowState::Leaving);
  EXPECT_EQ(backend_.Operations().back(), "Leave");
  EXPECT_GT(vm_.InvocationCount(), invocations);  // the left member heard it
}

// The joined state's bool lookup takes the value document's member only
// while the state is active and only when the member is a bool.
TEST_F(SessionBindingsTest, TheJoinedBoolLookupFallsBackUnlessActiveWithABool) {
  SessionFlow flow(&backend_, 0);
  ScriptObject* joined = flow.StateScriptObject(FlowState::Joined).Get();
  ScriptValue result;
  // Both members are written before the state is active, so the lookups below differ only in
  // state, key and default.
  ScriptValue setBool[2] = {ScriptValue::FromString("ready"), ScriptValue::FromBool(true)};
  ASSERT_TRUE(vm_.InvokeByHash(joined, 0xd26457d5, 2, setBool, &result));
  ScriptValue setInt[2] = {ScriptValue::FromString("count"), ScriptValue::FromInt(3)};
  ASSERT_TRUE(vm_.InvokeByHash(joined, 0x7216371b, 2, setInt, &result));
  // The lambda shares result with the test, and the invoke must succeed even when the lookup falls
  // back. A missing key is no script error.
  const auto lookup = [&](const char* key, bool fallback) {
    ScriptValue get[2] = {ScriptValue::FromString(key), ScriptValue::FromBool(fallback)};
    EXPECT_TRUE(vm_.InvokeByHash(joined, 0xf2c659a9, 2, get, &result)) << key;
    return result.AsBool();
  };
  // The stored value is true and the default false, so an answer of true would show that the
  // document was read too early.
  EXPECT_FALSE(lookup("ready", false)) << "not active yet";
  flow.OnJoined();
  const struct {
    const char* key;
    bool fallback;
    bool expected;
  } cases[] = {
      {"ready", false, true},   // a bool member
      {"missing", true, true},  // no member: the default
      {"missing", false, false},
      {"count", true, true},  // a number, not a bool: the default
      {"count", false, false},
  };
  // The missing and number keys are tried with both defaults. A lookup that gave a fixed answer,
  // or turned the 3 into true, would fail one of the two rows.
  for (const auto& c : cases) EXPECT_EQ(lookup(c.key, c.fallback), c.expected) << c.key << " " << c.fallback;
}

TEST_F(SessionBindingsTest, BothSixthOperationMethodsReachTheBackendAndOneAnswers) {
  ScriptBindingTable* table = ServiceObjectCBindingTable();
  // Fourteen entries, with the change from methods to members between indexes 9 and 10.
  ASSERT_EQ(table->EntryCount(), 14);
  EXPECT_EQ(table->EntryAt(9)->Kind(), ScriptEntryKind::Method);
  EXPECT_EQ(table->EntryAt(10)->Kind(), ScriptEntryKind::Member);
  EXPECT_TRUE(ClassOf(ServiceObjectCClassHash)->IsFinalized());

  ScriptRef c;
  ASSERT_TRUE(NewServiceObject(&c, ServiceObjectCClassHash));
  ServiceObjectOf(c)->backend = &backend_;
  ScriptRef answer;
  ASSERT_TRUE(NewStringPairValue(&answer, SessionTextPair{"promise", ""}));
  // The answer is in place before both calls, so the null from the first method shows that it
  // drops the answer, not that there was none.
  backend_.SetObjectAnswer(answer);
  ScriptRef pair;
  ASSERT_TRUE(NewStringPairValue(&pair, SessionTextPair{"in", ""}));
  ScriptValue arg = ScriptValue::FromObject(pair.Get());
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(c.Get(), 0x2810df9a, 1, &arg, &result));
  EXPECT_EQ(result.AsObject(), nullptr);
  EXPECT_TRUE(vm_.InvokeByHash(c.Get(), 0xc2e972a9, 1, &arg, &result));
  // The second method hands back the backend's very object: the pointers match, so nothing was
  // copied or boxed again.
  EXPECT_EQ(result.AsObject(), answer.Get());
  EXPECT_EQ(backend_.Operations(), (Strings{"ObjectCOperation6", "ObjectCOperation6"}));
  EXPECT_EQ(backend_.Calls()[0].object, pair.Get());
}

TEST_F(SessionBindingsTest, TheRequestingStateCancelsThroughItsFlow) {
  SessionFlow flow(&backend_, 0);
  flow.OnAvailabilityResult(true);
  // Null for both arguments is accepted, and the backend still records a StartRequest.
  flow.StartRequest(nullptr, nullptr);
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(flow.StateScriptObject(FlowState::Requesting).Get(), 0x7a74e324, 0, nullptr, &result));
  EXPECT_EQ(flow.State(), FlowState::Cancelling);
  // The list covers the whole test, so the request made during preparation comes before the
  // cancel.
  EXPECT_EQ(backend_.Operations(), (Strings{"StartRequest", "Cancel"}));
}

// The session's text pair is the identifier value: its members read the
// identifier and its display form, the global function the identifier, and
// its values travel as the identifier text, the display form rebuilt on
// reading.
TEST_F(SessionBindingsTest, TheTextPairIsTheIdentifierValue) {
  ScriptRef a, b, empty;
  // The pairs a and b share their text but not their display form, so the equality check below
  // shows that the display form is left out.
  ASSERT_TRUE(NewStringPairValue(&a, SessionTextPair{EngineString("00ff"), EngineString("shown")}));
  ASSERT_TRUE(NewStringPairValue(&b, SessionTextPair{EngineString("00ff"), EngineString("other")}));
  ASSERT_TRUE(NewStringPairValue(&empty, SessionTextPair{}));
  // A value that is not a string becomes "?", which no check here expects. The check then fails
  // cleanly instead of reading through null, and "" still means an empty text.
  auto text = [](const ScriptValue& v) { return v.AsString() != nullptr ? std::string(v.AsString()->View()) : "?"; };
  ScriptValue result;
  ASSERT_TRUE(vm_.InvokeByHash(a.Get(), 0x02628345, 0, nullptr, &result));
  EXPECT_EQ(text(result), "shown");
  struct EqualsCase {
    ScriptObject* argument;
    bool expected;
  } cases[] = {{b.Get(), true}, {empty.Get(), false}, {nullptr, false}};
  // Measured against "00ff", the same text is equal, while an empty pair and a null object both
  // are not.
  for (const EqualsCase& c : cases) {
    ScriptValue argument = ScriptValue::FromObject(c.argument);
    ASSERT_TRUE(vm_.InvokeByHash(a.Get(), 0x1574e16a, 1, &argument, &result));
    EXPECT_EQ(result.AsBool(), c.expected);
  }
  ScriptValue none = ScriptValue::FromObject(nullptr);
  // A null argument counts as having no text, so it equals the empty pair.
  ASSERT_TRUE(vm_.InvokeByHash(empty.Get(), 0x1574e16a, 1, &none, &result));
  EXPECT_TRUE(result.AsBool()) << "no text on either side";
  // This member tells whether the pair has a text: false for the empty pair, true for "00ff".
  ASSERT_TRUE(vm_.InvokeByHash(empty.Get(), 0x52ddb65f, 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());
  ASSERT_TRUE(vm_.InvokeByHash(a.Get(), 0x52ddb65f, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());

  // Registration comes before the bind, which makes the function's thunk available in the global
  // scope. The serializer looked up further down depends on the registration too.
  RegisterIdValueServices(&environment_);
  environment_.BindGlobalFunctions();
  const platform::VmMemberInfo getText = vm_.FindMember(vm_.GlobalScope(), IdValueTextFunctionHash);
  ASSERT_NE(getText.thunk, nullptr);
  // The cast gives both list elements the same type, without which the loop's list could not be
  // deduced.
  for (ScriptObject* object : {a.Get(), static_cast<ScriptObject*>(nullptr)}) {
    ScriptValue argument = ScriptValue::FromObject(object);
    // A global function has no self, so null is passed for it. A null argument yields an empty
    // text and no failure.
    getText.thunk(&vm_, nullptr, 1, &argument, &result);
    EXPECT_EQ(text(result), object != nullptr ? "00ff" : "");
  }

  const ValueSerializer* serializer = FindValueSerializer(StringPairValueClassHash);
  ASSERT_NE(serializer, nullptr);
  std::vector<uint8_t> bytes(64);
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  ASSERT_TRUE(serializer->write(&writer, ScriptValue::FromObject(a.Get()), *serializer));
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&in, 0, 0);
  ScriptValue read;
  ASSERT_TRUE(serializer->read(&reader, &read, *serializer));
  const SessionTextPair* pair = StringPairOf(ScriptRef(read.AsObject()));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(std::string(pair->text.View()), "00ff");
  // The display form "shown" did not travel. The reader derives a new one from "00ff", so the two
  // sides may differ in display but not in identity.
  EXPECT_EQ(std::string(pair->display.View()), std::string(ObfuscateId("00ff").View()));
  // The serializer lookup takes no environment, so a registration left behind could be seen by
  // later tests. The checks below confirm that the serializer and the handler are both gone.
  UnregisterIdValueServices(&environment_);
  EXPECT_EQ(FindValueSerializer(StringPairValueClassHash), nullptr);
  EXPECT_EQ(environment_.HandlerCount(IdValueTextFunctionHash), 0);
}

// The family's helpers: text arrays keep only the texts, and an entry's data
// value is a document object of its own.
TEST_F(SessionBindingsTest, TextArraysAndEntryDataValues) {
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::String()));
  for (const ScriptValue& v : {ScriptValue::FromString("a"), ScriptValue::FromInt(5), ScriptValue::FromString("b")})
    GetScriptArray(array)->PushBack(v);
  EngineArray texts;
  // Three values go in and two come out. The 5 is dropped without leaving a gap, so "b" moves up
  // to index 1.
  ToTextArray(array, &texts);
  ASSERT_EQ(texts.count, 2);
  EXPECT_EQ(std::string(ArrayAt<EngineString>(texts, 1).View()), "b");
  // An empty reference is valid input and clears the output: the two texts from the call before
  // must not remain.
  ToTextArray(ScriptRef(), &texts);
  EXPECT_EQ(texts.count, 0);
  // The array is freed by hand at the end of its use.
  texts.Free();

  EntryRecord record;
  record.data = MemberDocument::NewObject();
  // The reference has to be kept as long as copy is used, since copy points into the object it
  // holds.
  const ScriptRef value = record.GetDataValue();
  const MemberDocument* copy = GetScriptDocument(value);
  ASSERT_NE(copy, nullptr);
  // Equal contents at a different address: script gets its own document and cannot change the
  // record through it.
  EXPECT_TRUE(MemberDocument::Equals(copy, &record.data));
  EXPECT_NE(copy, &record.data);
}

}  // namespace
}  // namespace engine
