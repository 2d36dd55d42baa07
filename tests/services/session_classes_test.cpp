/*
 * These tests cover the native side of the session's script classes: how records are boxed, how
 * service objects and their natives hold each other, and when the typed accessors answer null.
 * Objects come either from the VM with their default natives or from the boxing helpers. Most
 * checks then look straight at the native data and reference counts, not through script calls. The
 * class handles are shared state outside the fixture, so SetUp fills them and TearDown empties
 * them for every test.
 */
#include "services/session/session_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

// This list serves the release and the handle checks, where order does not matter. It puts D
// before B and C, so SetUp keeps a list of its own, and a new class has to be added to both.
constexpr uint32_t kAllClasses[] = {EntryRecordClassHash,    DetailRecordClassHash,   ServiceObjectAClassHash,
                                    ServiceObjectDClassHash, ServiceObjectCClassHash, ServiceObjectBClassHash,
                                    SessionRequestClassHash, StringPairValueClassHash,
                                    FlowJoinedStateClassHash, FlowIdleStateClassHash,
                                    FlowRequestingStateClassHash, FlowSuspendedStateClassHash};

class SessionClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    // B and C before D: D's default native makes one of each.
    for (uint32_t hash : {ServiceObjectBClassHash, ServiceObjectCClassHash, EntryRecordClassHash,
                          DetailRecordClassHash, ServiceObjectAClassHash, ServiceObjectDClassHash,
                          SessionRequestClassHash, StringPairValueClassHash, FlowJoinedStateClassHash,
                          FlowIdleStateClassHash, FlowRequestingStateClassHash, FlowSuspendedStateClassHash}) {
      ClassRef made = environment_.BuildClass("Session" + std::to_string(hash));
      ASSERT_TRUE(DefineSessionClass(hash, made.Get()));
    }
  }
  void TearDown() override {
    for (uint32_t hash : kAllClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // Creation through the VM supplies no record, so the object holds whatever its class builds by
  // default. The class handle has to be set at this point.
  ScriptRef MakeDefault(uint32_t hash) {
    ScriptRef made;
    vm_.CreateObject(vm_.ObjectAllocator(), SessionClassHandle(hash)->Get(), &made);
    return made;
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

TEST_F(SessionClassesTest, ScriptMadeRecordsHoldTheirDefaults) {
  const ScriptRef detail = MakeDefault(DetailRecordClassHash);
  const DetailRecord* record = DetailRecordOf(detail);
  ASSERT_NE(record, nullptr);
  // The defaults are not all zero: script sees -1 and 3 in a new detail record, and -1 as the id
  // of a new request.
  EXPECT_EQ(record->numberA, -1);
  EXPECT_EQ(record->numberB, 3);
  EXPECT_FALSE(record->flagA || record->flagB);

  const ScriptRef entry = MakeDefault(EntryRecordClassHash);
  ASSERT_NE(EntryRecordOf(entry), nullptr);
  EXPECT_EQ(MemberDocument::GetType(&EntryRecordOf(entry)->data), MemberType::Null);

  const ScriptRef request = MakeDefault(SessionRequestClassHash);
  ASSERT_NE(SessionRequestOf(request), nullptr);
  EXPECT_EQ(SessionRequestOf(request)->id, -1);
  EXPECT_TRUE(SessionRequestOf(request)->text.Empty());
  EXPECT_EQ(SessionRequestOf(request)->value, 0);

  // Another class's object is never read as this one's record.
  EXPECT_EQ(EntryRecordOf(detail), nullptr);
  // The accessors check the class of the object, so a mismatch gives null instead of a misread
  // payload.
  EXPECT_EQ(ServiceObjectOf(detail), nullptr);
}

TEST_F(SessionClassesTest, BoxingCopiesTheRecordIntoEachObject) {
  EntryRecord source;
  source.first = EngineString("one");
  source.third = EngineString("three");
  source.flagB = true;
  ScriptRef a;
  ScriptRef b;
  ASSERT_TRUE(BoxEntryRecord(&a, source));
  ASSERT_TRUE(BoxEntryRecord(&b, source));
  ASSERT_NE(a.Get(), b.Get());
  // Three records exist by now: the source and one in each box. Changing the one in a must leave
  // the other two at "one".
  EntryRecordOf(a)->first = EngineString("changed");
  EXPECT_EQ(std::string(EntryRecordOf(b)->first.View()), "one");
  EXPECT_EQ(std::string(EntryRecordOf(b)->third.View()), "three");
  EXPECT_TRUE(EntryRecordOf(b)->flagB);
  EXPECT_EQ(std::string(source.first.View()), "one");

  ScriptRef pair;
  ASSERT_TRUE(NewStringPairValue(&pair, SessionTextPair{EngineString("x"), EngineString("y")}));
  EXPECT_EQ(std::string(StringPairOf(pair)->display.View()), "y");
}

TEST_F(SessionClassesTest, UndefinedClassesMakeNothingAndLeaveOutEmpty) {
  // The class is taken away by hand to make boxing fail. TearDown releases this handle a second
  // time, so Release has to accept an empty one.
  SessionClassHandle(EntryRecordClassHash)->ref.Release();
  // The output starts out holding an object, so the null check below shows that a failed call
  // clears it.
  ScriptRef out = MakeDefault(DetailRecordClassHash);
  EXPECT_FALSE(BoxEntryRecord(&out, EntryRecord{}));
  EXPECT_EQ(out.Get(), nullptr);
  // The detail class is defined, but it is a record class, so no service object can be made from
  // it.
  EXPECT_FALSE(NewServiceObject(&out, DetailRecordClassHash));
  EXPECT_FALSE(DefineSessionClass(0x12345678, nullptr));
}

TEST_F(SessionClassesTest, DestroyedObjectsAnswerNullToReferences) {
  ScriptRef request;
  ASSERT_TRUE(BoxSessionRequest(&request, SessionRequest{7, EngineString("r"), 2}));
  // Setting just the flag makes the object look destroyed while its payload stays in place, which
  // lets the two ways of access be compared.
  request.Get()->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(SessionRequestOf(request), nullptr);
  // The thunk form still finds the payload.
  EXPECT_NE(ValueNativeHolder<SessionRequest>::OfPart(request.Get()), nullptr);
  // The complement is computed as an int, hence the cast back to the width of the flags. With the
  // bit cleared, the same record and its id of 7 are readable again.
  request.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  EXPECT_EQ(SessionRequestOf(request)->id, 7);
}

TEST_F(SessionClassesTest, ServiceObjectsPointBackAtTheirObjectWithoutHoldingIt) {
  ScriptRef object;
  ASSERT_TRUE(NewServiceObject(&object, ServiceObjectAClassHash));
  ServiceObjectNative* native = ServiceObjectOf(object);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->weakSelf.GetAs<ScriptObject>(), object.Get());
  // The count of 1 belongs to the local reference. The native's pointer back adds nothing,
  // otherwise object and native would keep each other alive.
  EXPECT_EQ(object.Get()->refCount, 1);

  // A count held elsewhere keeps the native past its object; the owner
  // reference then reads null.
  native->AddRef();
  object.Reset();
  // The object held one count and the test added another. Resetting the object gives up its own,
  // so the 1 left is the test's.
  EXPECT_EQ(native->count.load(), 1);
  EXPECT_EQ(native->weakSelf.GetAs<ScriptObject>(), nullptr);
  // This drops the last count, so native must not be used after it. Releasing null is allowed and
  // does nothing.
  ServiceObjectNative::Release(native);
  ServiceObjectNative::Release(nullptr);
}

TEST_F(SessionClassesTest, ServiceObjectDOwnsItsChildrenAndSharesItsBackend) {
  const ScriptRef object = MakeDefault(ServiceObjectDClassHash);
  ServiceObjectDNative* native = ServiceObjectDOf(object);
  ASSERT_NE(native, nullptr);
  ASSERT_NE(ServiceObjectOf(native->childA), nullptr);
  ASSERT_NE(ServiceObjectOf(native->childB), nullptr);
  // The child's single count is the one held by childA, so it lives as long as D's native keeps
  // that reference.
  EXPECT_EQ(native->childA.Get()->refCount, 1);
  // This address is a mere marker with no backend behind it. The test works because the pointer is
  // stored and compared, not followed.
  auto* backend = reinterpret_cast<ServiceBackend*>(0x10);
  native->SetBackend(backend);
  EXPECT_EQ(ServiceObjectOf(native->childA)->backend, backend);
  EXPECT_EQ(ServiceObjectOf(native->childB)->backend, backend);
  EXPECT_EQ(native->weakSelf.GetAs<ScriptObject>(), object.Get());
}

TEST_F(SessionClassesTest, ReleasingWithoutAnEnvironmentKeepsTheHandles) {
  // Without an environment the call must leave the handles set. The second call, with one, empties
  // them, and TearDown then meets handles that are already empty.
  ReleaseSessionClasses(nullptr);
  for (uint32_t hash : kAllClasses) EXPECT_TRUE(SessionClassHandle(hash)->IsSet());
  ReleaseSessionClasses(&environment_);
  for (uint32_t hash : kAllClasses) EXPECT_FALSE(SessionClassHandle(hash)->IsSet());
}

TEST_F(SessionClassesTest, PairEventsBoxThePairWhenTheyRunAndSkipDestroyedTargets) {
  // The member is declared and given a body that reports no error, so that the VM has something to
  // call and records each delivery.
  const uint32_t member = ScriptVm::DeclareMember(vm_.GlobalScope(), 0x5a17e001, nullptr);
  vm_.ImplementMember(vm_.GlobalScope(), 0x5a17e001,
                      [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; });
  ScriptRef live;
  ScriptRef doomed;
  ASSERT_TRUE(NewServiceObject(&live, ServiceObjectAClassHash));
  ASSERT_TRUE(NewServiceObject(&doomed, ServiceObjectAClassHash));
  const SessionTextPair pair{EngineString("first"), EngineString("second")};
  ASSERT_TRUE(PostStringPairEvent(live.Get(), member, pair, true));
  ASSERT_TRUE(PostStringPairEvent(doomed.Get(), member, pair, false));
  // The flag is set after posting, so the event is already queued and the check has to happen when
  // it runs.
  doomed.Get()->flags |= ScriptObject::DestroyedFlag;
  // Clearing the records lets the invocation count below start from zero.
  vm_.ClearRecords();
  const int64_t destroyedBefore = vm_.DestroyedObjectCount();
  vm_.EventQueue().Pump();
  // The flag was set by hand, so it is taken off again before the object's reference goes away.
  doomed.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);

  // Two events were posted and one was delivered. It carries two arguments, the boxed pair and the
  // bool posted with it.
  ASSERT_EQ(vm_.InvocationCount(), 1);
  EXPECT_EQ(vm_.Invocation(0).object, live.Get());
  EXPECT_EQ(vm_.Invocation(0).argc, 2);
  EXPECT_TRUE(vm_.Invocation(0).arguments[1].boolValue);
  // The queued events let go of their targets and pairs.
  EXPECT_EQ(live.Get()->refCount, 1);
  EXPECT_EQ(doomed.Get()->refCount, 1);
  // The pair is boxed for the delivery and let go afterwards, so the number of destroyed objects
  // has grown.
  EXPECT_GT(vm_.DestroyedObjectCount(), destroyedBefore);  // the boxed pair
}

TEST_F(SessionClassesTest, FlowStateObjectsStartDetachedAndTheJoinedStateOwnsAnObjectA) {
  for (uint32_t hash : {FlowIdleStateClassHash, FlowRequestingStateClassHash, FlowSuspendedStateClassHash,
                        FlowJoinedStateClassHash}) {
    ScriptRef state;
    ASSERT_TRUE(NewServiceObject(&state, hash)) << std::hex << hash;
    const FlowStateObject* object = FlowStateOf(state);
    ASSERT_NE(object, nullptr) << std::hex << hash;
    // A new state object belongs to no flow and is inactive; here it is made without a
    // SessionFlow.
    EXPECT_EQ(object->flow, nullptr);
    EXPECT_FALSE(object->active);
  }
  ScriptRef joined;
  ASSERT_TRUE(NewServiceObject(&joined, FlowJoinedStateClassHash));
  FlowJoinedStateNative* native = FlowJoinedStateOf(joined);
  ASSERT_NE(native, nullptr);
  // The joined state's native comes with a service object as its child, ready without any further
  // call.
  EXPECT_NE(ServiceObjectOf(native->child), nullptr);
  EXPECT_EQ(native->weakSelf.GetAs<ScriptObject>(), joined.Get());
  // Records are not state objects.
  ScriptRef request;
  ASSERT_TRUE(BoxSessionRequest(&request, SessionRequest{}));
  EXPECT_EQ(FlowStateOf(request), nullptr);
}

}  // namespace
}  // namespace engine
