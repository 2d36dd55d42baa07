/*
 * Raises script members on native service objects and checks what the script VM receives. A raise
 * only queues an event; the call is made when the VM's event queue is pumped. So the tests take
 * InvocationCount() just before Pump() and read the new entries of the invocation log from that
 * index on. The fixture supplies the defined classes and one D object, held through d_, that the
 * tests raise on or kill.
 */
#include "services/session/session_events.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/session/session_bindings.h"
#include "services/session/session_records.h"
#include "services/session/service_object_methods.h"

namespace engine {
namespace {

// SetUp and TearDown both walk this list, so a class added here is built, defined and later
// released without further changes.
constexpr uint32_t kClasses[] = {EntryRecordClassHash, ServiceObjectBClassHash, ServiceObjectCClassHash,
                                 ServiceObjectAClassHash, ServiceObjectDClassHash, StringPairValueClassHash};

class SessionEventsTest : public ::testing::Test {
 protected:
  // Installs environment_ before building classes and keeps the one it replaces for TearDown.
  // Joining "Events" with the decimal hash gives each class its own name.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    for (uint32_t hash : kClasses) {
      ClassRef made = environment_.BuildClass("Events" + std::to_string(hash));
      // The class handle is read right after the loop to create d_, so every class has to be
      // defined by then; a failed definition stops SetUp here.
      ASSERT_TRUE(DefineSessionClass(hash, made.Get()));
    }
    vm_.CreateObject(vm_.ObjectAllocator(), SessionClassHandle(ServiceObjectDClassHash)->Get(), &d_);
    ASSERT_NE(ServiceObjectDOf(d_), nullptr);
  }
  // The order matters. The object is let go first, then the pump empties the queue of events a
  // test left behind, for example after a failed ASSERT, while the classes and the environment
  // still exist. Only then are the class handles released and the previous environment put back.
  void TearDown() override {
    d_.Reset();
    vm_.EventQueue().Pump();
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // Declared before environment_, whose initializer takes its address. Members are destroyed in
  // reverse order, so d_ goes first and the VM last.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ScriptRef d_;
};

TEST_F(SessionEventsTest, RecordArraysArriveAsNewObjectsAndAGoneTargetGetsNoCall) {
  EngineArray records;
  ASSERT_TRUE(records.Resize(2, EntryRecordWord));
  // The records are constructed in place here, before a field of element 1 is assigned below.
  for (int32_t i = 0; i < 2; ++i) ::new (&ArrayAt<EntryRecord>(records, i)) EntryRecord();
  ArrayAt<EntryRecord>(records, 1).third = EngineString("second");
  const WeakRef& owner = ServiceObjectDOf(d_)->weakSelf;
  // First slot + 1 picks the second member of D's table, the one whose name hash is checked after
  // the pump.
  ASSERT_TRUE(RaiseEntryRecordArrayMember(owner, ServiceObjectDBindingTable(), ServiceObjectDFirstMemberSlot + 1,
                                          records));
  ArrayAt<EntryRecord>(records, 1).third = EngineString("changed");  // the event holds its own copy
  // Taken after the raise and before the pump, so a difference of exactly 1 shows that the pump
  // made the call and not the raise.
  const int32_t before = vm_.InvocationCount();
  vm_.EventQueue().Pump();
  ASSERT_EQ(vm_.InvocationCount(), before + 1);
  const platform::VmInvocation& call = vm_.Invocation(before);
  EXPECT_EQ(call.nameHash, 0xaac33a2fu);
  EXPECT_EQ(call.arguments[0].tag, ScriptValueTag::Object);

  // The conversion the event runs: new objects holding copies.
  ScriptValue converted;
  // This converts the test's own array, not the queued copy, so the text found in element 1 is
  // "changed" and not "second".
  ASSERT_TRUE(NewEntryRecordArrayValue(&converted, records));
  {
    ScriptArrayPayload* payload = GetScriptArray(converted.ToObjectRef());
    ASSERT_NE(payload, nullptr);
    ASSERT_EQ(payload->Count(), 2);
    EXPECT_EQ(EntryRecordOf(payload->At(1).ToObjectRef())->third.View(), "changed");
  }

  // The target dies before the pump: no call.
  ASSERT_TRUE(RaiseEntryRecordArrayMember(owner, ServiceObjectDBindingTable(), ServiceObjectDFirstMemberSlot + 1,
                                          records));
  // The event is already queued when its target dies. The raise itself succeeded, so the target
  // has to be checked through the weak reference at delivery, and the count stays at before + 1.
  vm_.KillObject(d_.Get());
  vm_.EventQueue().Pump();
  EXPECT_EQ(vm_.InvocationCount(), before + 1);
  DestroyEntryRecordArray(&records);
}

TEST_F(SessionEventsTest, TextComesBeforeTheIntegerAndPairsArriveAsObjects) {
  const WeakRef& owner = ServiceObjectDOf(d_)->weakSelf;
  // Any member of D's table serves to show the argument order.
  ASSERT_TRUE(RaiseStringIntMember(owner, ServiceObjectDBindingTable(), ServiceObjectDFirstMemberSlot + 3, "text", 5));
  // The pair is a temporary that is gone before the pump, so the event can't rely on it. It is
  // raised second and therefore appears at before + 1.
  ASSERT_TRUE(RaiseStringPairMember(owner, ServiceObjectDBindingTable(), ServiceObjectDFirstMemberSlot,
                                    SessionTextPair{"a", "b"}));
  const int32_t before = vm_.InvocationCount();
  vm_.EventQueue().Pump();
  ASSERT_EQ(vm_.InvocationCount(), before + 2);
  const platform::VmInvocation& first = vm_.Invocation(before);
  ASSERT_EQ(first.argc, 2);
  EXPECT_EQ(first.arguments[0].tag, ScriptValueTag::String);
  EXPECT_EQ(std::string(first.arguments[0].text.View()), "text");
  EXPECT_EQ(first.arguments[1].intValue, 5);
  const platform::VmInvocation& second = vm_.Invocation(before + 1);
  EXPECT_EQ(second.arguments[0].tag, ScriptValueTag::Object);
  EXPECT_NE(second.arguments[0].object, nullptr);
}

// Each of D's and C's raisers reaches its own member: D's availability as
// its first child or no object, C's pairs as pair objects.
TEST_F(SessionEventsTest, TheObjectRaisersReachTheirMembersInTableOrder) {
  ServiceObjectDNative& d = *ServiceObjectDOf(d_);
  EngineArray entries;
  // Both availability raises go to member 0 and differ only in the argument, which is why the
  // expected list starts with the same hash twice.
  ASSERT_TRUE(ServiceObjectD::RaiseAvailability(d, true));
  ASSERT_TRUE(ServiceObjectD::RaiseAvailability(d, false));
  ASSERT_TRUE(ServiceObjectD::RaiseEntries(d, entries));
  ASSERT_TRUE(ServiceObjectD::RaiseFlag(d, true));
  ASSERT_TRUE(ServiceObjectD::RaiseText(d, "t"));
  ASSERT_TRUE(ServiceObjectD::RaiseDocument(d, MemberDocument::NewValue()));
  ScriptRef c;
  vm_.CreateObject(vm_.ObjectAllocator(), SessionClassHandle(ServiceObjectCClassHash)->Get(), &c);
  std::string display;
  // The handler runs inside Pump(), so display stays empty until then. Member 3 is reached by
  // RaisePairEvent4 with "x" and "y"; reading "y" shows that the second text ends up in the pair's
  // display field.
  ASSERT_TRUE(vm_.ImplementMember(SessionClassHandle(ServiceObjectCClassHash)->Get()->Scope(), ServiceObjectCMembers[3],
                                  [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
                                    const IdValue* pair = StringPairOf(ScriptRef(argv[0].AsObject()));
                                    display = pair != nullptr ? std::string(pair->display.View()) : "?";
                                    return false;
                                  }));
  ServiceObjectNative& cNative = *ServiceObjectOf(c);
  ASSERT_TRUE(ServiceObjectC::RaisePairEvent1(cNative, "a", "b"));
  ASSERT_TRUE(ServiceObjectC::RaisePairEvent2(cNative, "a", "b"));
  ASSERT_TRUE(ServiceObjectC::RaisePairEvent3(cNative, "a", "b"));
  ASSERT_TRUE(ServiceObjectC::RaisePairEvent4(cNative, "x", "y"));
  // An index with no pair event is refused and queues nothing. That leaves six raises on D and
  // four on C, the ten calls counted after the pump.
  EXPECT_FALSE(ServiceObjectC::RaisePairEvent(cNative, 5, "x", "y"));
  const int32_t before = vm_.InvocationCount();
  vm_.EventQueue().Pump();
  ASSERT_EQ(vm_.InvocationCount(), before + 10);
  // Listed in the order of the raises above, since the queue delivers events in the order they
  // were posted.
  const uint32_t expected[] = {ServiceObjectDMembers[0], ServiceObjectDMembers[0], ServiceObjectDMembers[1],
                               ServiceObjectDMembers[2], ServiceObjectDMembers[3], ServiceObjectDMembers[4],
                               ServiceObjectCMembers[0], ServiceObjectCMembers[1], ServiceObjectCMembers[2],
                               ServiceObjectCMembers[3]};
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(vm_.Invocation(before + i).nameHash, expected[i]) << i;
  // Offsets from before follow the raise order: 0 and 1 are availability, 3 the flag, 4 the text
  // and 5 the document.
  EXPECT_EQ(vm_.Invocation(before).arguments[0].object, d.childA.Get());
  EXPECT_EQ(vm_.Invocation(before + 1).arguments[0].object, nullptr);
  EXPECT_EQ(vm_.Invocation(before + 3).arguments[0].tag, ScriptValueTag::Bool);
  EXPECT_TRUE(vm_.Invocation(before + 3).arguments[0].boolValue);
  EXPECT_EQ(std::string(vm_.Invocation(before + 4).arguments[0].text.View()), "t");
  EXPECT_EQ(vm_.Invocation(before + 5).arguments[0].tag, ScriptValueTag::Object);  // a new document value
  EXPECT_NE(vm_.Invocation(before + 5).arguments[0].object, nullptr);
  EXPECT_EQ(display, "y");
}

}  // namespace
}  // namespace engine
