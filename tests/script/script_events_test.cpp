/*
 * Posts events of each argument shape to a script object, pumps the queue and compares what a
 * recording member received. Posting copies or counts what an event needs, and nothing is invoked
 * until Pump; the one exception is an event raised for immediate delivery. Much of the checking is
 * about ownership: reference counts, weak counts, record destructions and live memory blocks must
 * return to their starting values whether an event runs, is dropped or is cleared. Two smaller
 * tests cover the VM handle list and name hashing.
 */
#include "script/events/script_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "platform/scriptvm/vm_handle.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

using namespace engine::literals;

// What one invocation of the member saw.
struct Seen {
  int32_t argc;
  // The value tags as plain integers, in argument order and as many as argc.
  std::vector<int32_t> tags;
  std::vector<std::string> text;  // per argument: its value as text
};

// Makes one target object whose "onEvent" member stores each call in seen. The tests post through
// the member handle, so the member has to be declared before it is used.
class ScriptEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's VM becomes the process-wide one for the test; the earlier VM is kept so that
    // TearDown can restore it.
    previousVm = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    // Vector arguments are turned into objects of this class, so without it Describe could not
    // recognise them as vectors.
    SetScriptVectorClass(vectorClass.Get());
    targetClass = vm.CreateClass("Target");
    member = ScriptVm::DeclareMember(targetClass->Scope(), "onEvent"_nh, nullptr);
    vm.ImplementMember(targetClass->Scope(), "onEvent"_nh,
                       [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         // Tags and texts are copied out during the call, because the arguments
                         // belong to the event and are released once it has run.
                         Seen s{argc, {}, {}};
                         for (int32_t i = 0; i < argc; ++i) {
                           s.tags.push_back(static_cast<int32_t>(argv[i].Tag()));
                           s.text.push_back(Describe(argv[i]));
                         }
                         seen.push_back(s);
                         return false;
                       });
    vm.CreateObject(vm.ObjectAllocator(), targetClass, &target);
  }
  void TearDown() override {
    // The target is released and the vector class cleared while the VM that made them is still
    // installed and alive.
    target.Reset();
    SetScriptVectorClass(nullptr);
    SetScriptVm(previousVm);
  }
  // A vector is shown by its x alone, cut to an integer, so the tests give their vectors different
  // x values: {2, 0, 0} becomes "v2". Tags not handled here, such as Bool, give "?".
  static std::string Describe(const ScriptValue& v) {
    if (v.Is(ScriptValueTag::Int)) return std::to_string(v.AsInt());
    if (v.Is(ScriptValueTag::Float)) return std::to_string(v.AsFloat());
    if (v.Is(ScriptValueTag::String)) return std::string(v.AsString()->View());
    if (v.Is(ScriptValueTag::Object)) {
      Float3 f;
      ScriptRef ref(v.AsObject());
      if (ReadScriptVector3(ref, &f)) return std::string("v").append(std::to_string(static_cast<int>(f.x)));
      return v.AsObject() != nullptr ? "object" : "null";
    }
    return "?";
  }
  ScriptEventQueue& Queue() { return vm.EventQueue(); }

  // Declared before the references and so destroyed after them; the classes and the target need
  // their VM until they are released.
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef vectorClass, targetClass;
  uint32_t member = InvalidMemberHandle;
  ScriptRef target;
  std::vector<Seen> seen;
};

int g_recordsDestroyed = 0;
struct Record {
  int32_t value;
};
// Tells an event how to carry a record of a type it doesn't know: the size to reserve, how to copy
// it in, how to turn it into a script value and how to destroy the copy. The counter sees only
// copies destroyed through this table, not the tests' local records.
const ScriptEventRecordOps kRecordOps{
    sizeof(Record), [](void* to, const void* from) { ::new (to) Record(*static_cast<const Record*>(from)); },
    [](void* record, ScriptValue* out) { out->SetInt(static_cast<Record*>(record)->value); },
    [](void*) { ++g_recordsDestroyed; }};

// The twelve posts are in the order of ScriptEventArgumentCounts, which is indexed by the same i
// as seen. A new kind has to be posted at its place in that table or the later counts no longer
// line up.
TEST_F(ScriptEventsTest, EveryKindArrivesWithItsArgumentsInOrder) {
  ScriptObject* t = target.Get();
  const Float3 v1{1, 0, 0}, v2{2, 0, 0};
  const Float3 four[4] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  const Record record{42};
  g_recordsDestroyed = 0;  // whatever an earlier test left
  ASSERT_TRUE(PostScriptEvent(&Queue(), t, member));
  ASSERT_TRUE(PostScriptEventInt(&Queue(), t, member, 7));
  ASSERT_TRUE(PostScriptEventFloat2(&Queue(), t, member, 1.5f, 2.5f));
  ASSERT_TRUE(PostScriptEventVectorFloat(&Queue(), t, member, v1, 0.5f));
  ASSERT_TRUE(PostScriptEventVector2Float(&Queue(), t, member, v1, v2, 0.5f));
  ASSERT_TRUE(PostScriptEventObjectVector2(&Queue(), t, member, t, v1, v2));
  ASSERT_TRUE(PostScriptEventObjectVector4(&Queue(), t, member, t, four));
  ASSERT_TRUE(PostScriptEventVector4FloatString(&Queue(), t, member, four, 0.25f, "ledge"));
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&Queue(), t, member, "name", &record, kRecordOps, 1.0f, 2.0f));
  // The point becomes an object of a class the fixture doesn't install, so the argument still
  // arrives, as a null object.
  ASSERT_TRUE(PostScriptEventWithVector(&Queue(), t, member, ScriptPointIndex{{3, 0, 0}, 9}));
  ASSERT_TRUE(PostScriptEventWithString(&Queue(), t, member, "text"));
  ASSERT_TRUE(PostScriptEventVector2FloatObject(&Queue(), t, member, v1, v2, 0.5f, t));
  EXPECT_TRUE(seen.empty()) << "nothing runs before the queue is pumped";
  // Pump answers with the number of events it ran, and seen holds them in posting order: seen[5]
  // is the sixth post.
  EXPECT_EQ(Queue().Pump(), 12);
  ASSERT_EQ(seen.size(), 12u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].argc, ScriptEventArgumentCounts[i]) << i;
  EXPECT_EQ(seen[1].text[0], "7");
  EXPECT_EQ(seen[3].text[0], "v1") << "vectors become new vector objects";
  EXPECT_EQ(seen[5].text, (std::vector<std::string>{"object", "v1", "v2"}));
  EXPECT_EQ(seen[6].text[4], "v4");
  EXPECT_EQ(seen[7].text[5], "ledge");
  EXPECT_EQ(seen[8].text[0], "name");
  EXPECT_EQ(seen[8].text[1], "42") << "the record converted on the script side";
  EXPECT_EQ(seen[9].text[0], "null") << "no point class installed";
  // One record was posted, so exactly one copy was destroyed, after its value had been read for
  // the call.
  EXPECT_EQ(g_recordsDestroyed, 1);
}

TEST_F(ScriptEventsTest, NullAndDestroyedTargetsDropTheEventButReleaseItsValues) {
  g_recordsDestroyed = 0;
  const Record record{1};
  ASSERT_TRUE(PostScriptEvent(&Queue(), nullptr, member)) << "a null target is queued";
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&Queue(), target.Get(), member, "gone", &record, kRecordOps, 0, 0));
  vm.KillObject(target.Get());
  // Both events count as processed although neither reaches the member.
  EXPECT_EQ(Queue().Pump(), 2);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(g_recordsDestroyed, 1) << "the record is still destroyed";

  // Released (not just killed) between posting and running: the weak
  // reference sees it gone.
  ScriptRef other;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &other);
  ASSERT_TRUE(PostScriptEventInt(&Queue(), other.Get(), member, 3));
  // Drops the last reference instead of marking the object. The event held none of its own to the
  // target, so it must find it gone and not follow a stale pointer.
  other.Reset();
  EXPECT_EQ(Queue().Pump(), 1);
  EXPECT_TRUE(seen.empty());
}

// Events that never run (their queue cleared or destroyed with them
// pending) still let go of their weak targets, texts, records and counted
// values.
TEST_F(ScriptEventsTest, DroppedEventsReleaseWhatTheyHold) {
  g_recordsDestroyed = 0;
  ScriptObject* t = target.Get();
  WeakRef held;
  held.Assign(t);  // keeps the weak block, so its count can be read throughout
  // Read after held was assigned, so the baseline already includes that reference.
  const int32_t weakCount = t->weakBlock->Count();
  const int32_t refCount = t->refCount;
  const std::string longText(200, 'x');  // long enough to live on the heap
  const Record record{5};
  // The array takes no count on the target: the count is back at its baseline after Clear while
  // the array still exists. Posting is what adds the reference.
  const ScriptEventValue values[] = {ScriptEventValue::String(longText), ScriptEventValue::Value(t),
                                     ScriptEventValue::Record(&record, kRecordOps)};
  // Taken after the text and the values are built, so any blocks of theirs are in the baseline and
  // the difference comes from the queued copies.
  const int64_t blocks = GetAllocationStats().liveBlocks;

  ASSERT_TRUE(PostScriptEventWithString(&Queue(), t, member, longText));
  ASSERT_TRUE(PostScriptEventStringRecordFloat2(&Queue(), t, member, longText, &record, kRecordOps, 1, 2));
  ASSERT_TRUE(PostScriptEventValues(&Queue(), held, member, values, 3));
  // Each of the three events holds its target weakly, which gives 3. The target is also an
  // argument in the third one alone, which gives the single counted reference.
  EXPECT_EQ(t->weakBlock->Count(), weakCount + 3);
  EXPECT_EQ(t->refCount, refCount + 1);
  Queue().Clear();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(t->weakBlock->Count(), weakCount);
  EXPECT_EQ(t->refCount, refCount);
  // The second and third posts each carried a copy of the record; the first carried just a text.
  EXPECT_EQ(g_recordsDestroyed, 2);
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks) << "the texts were freed";

  {
    // The queue is destroyed at the end of this block with its event still pending, which must
    // release the same things as Clear. That brings the destroyed records to 3.
    ScriptEventQueue queue;
    ASSERT_TRUE(PostScriptEventValues(&queue, held, member, values, 3));
  }
  EXPECT_EQ(t->weakBlock->Count(), weakCount);
  EXPECT_EQ(t->refCount, refCount);
  EXPECT_EQ(g_recordsDestroyed, 3);
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
}

// The shapes movie handlers post: each delivers its tags in order; a dead
// object argument still arrives as an object value, and its count (and the
// target's) is back where it was once the event has run.
TEST_F(ScriptEventsTest, HandlerShapesDeliverTheirTagsAndRestoreCounts) {
  ScriptObject* t = target.Get();
  ScriptRef argument;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &argument);
  // Taken before any post, as the values both counts must return to once the events have run.
  const int32_t targetCount = t->refCount, argumentCount = argument->refCount;
  ASSERT_TRUE(PostScriptEventFloat(&Queue(), t, member, 0.5f));
  ASSERT_TRUE(PostScriptEventTwoInts(&Queue(), t, member, 3, 4));
  ASSERT_TRUE(PostScriptEventObject(&Queue(), t, member, argument.Get()));
  ASSERT_TRUE(PostScriptEventObjectString(&Queue(), t, member, argument.Get(), "named"));
  EXPECT_EQ(argument->refCount, argumentCount + 2) << "object arguments are counted while queued";
  vm.KillObject(argument.Get());
  EXPECT_EQ(Queue().Pump(), 4);
  const int32_t S = static_cast<int32_t>(ScriptValueTag::String), O = static_cast<int32_t>(ScriptValueTag::Object);
  const struct {
    std::vector<int32_t> tags;
    std::vector<std::string> text;
  } expected[] = {
      {{static_cast<int32_t>(ScriptValueTag::Float)}, {std::to_string(0.5f)}},
      {{static_cast<int32_t>(ScriptValueTag::Int), static_cast<int32_t>(ScriptValueTag::Int)}, {"3", "4"}},
      {{O}, {"object"}},
      {{O, S}, {"object", "named"}},
  };
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].argc, static_cast<int32_t>(expected[i].tags.size())) << i;
    EXPECT_EQ(seen[i].tags, expected[i].tags) << i;
    EXPECT_EQ(seen[i].text, expected[i].text) << i;
  }
  EXPECT_EQ(t->refCount, targetCount);
  EXPECT_EQ(argument->refCount, argumentCount);

  // A target destroyed before the run: no call, the text still freed.
  const int64_t blocks = GetAllocationStats().liveBlocks;
  // The text is long enough to need its own memory block. With a null target the event is still
  // processed, so Pump answers 1, seen stays at 4 and the block is freed.
  ASSERT_TRUE(PostScriptEventObjectString(&Queue(), nullptr, member, nullptr, std::string(200, 'y')));
  EXPECT_EQ(Queue().Pump(), 1);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
}

// A native object's event goes to its own VM, even while the process-wide
// pointer names another one (modules swap it during a run).
TEST_F(ScriptEventsTest, RaisedEventsGoToTheVmOfTheObject) {
  // Installed as the process-wide VM to act as a wrong destination; its queue must stay empty.
  ScriptVm other;
  ScriptVm* const before = SetScriptVm(&other);
  EXPECT_EQ(ScriptVmOf(target.Get()), &vm);
  // With true the member runs inside this call, so seen grows without a pump. With false the event
  // waits in the queue of the object's own VM.
  EXPECT_TRUE(RaiseScriptEvent(target.Get(), member, true));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(RaiseScriptEvent(target.Get(), member, false));
  EXPECT_EQ(other.EventQueue().Pump(), 0);
  // The fixture's VM is put back before the local one goes out of scope, and the check with a null
  // object at the end relies on it.
  SetScriptVm(before);
  EXPECT_EQ(Queue().Pump(), 1);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(ScriptVmOf(nullptr), &vm);  // no object: the process-wide VM
}

// The argument is counted while the call waits, and a dropped call must give that count back just
// as a delivered one does. The first target is killed after posting, the second stays alive and
// receives the same argument.
TEST_F(ScriptEventsTest, ADeferredMemberCallOnADestroyedTargetInvokesNothingAndReleasesItsArgument) {
  ScriptRef argument;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &argument);
  const int32_t count = argument->refCount;
  ASSERT_TRUE(PostDeferredMemberCall(&Queue(), target.Get(), member, argument.Get()));
  EXPECT_GT(argument->refCount, count) << "the argument is held while queued";
  vm.KillObject(target.Get());
  EXPECT_EQ(Queue().Pump(), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(argument->refCount, count);
  // A live target gets the object.
  ScriptRef live;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &live);
  ASSERT_TRUE(PostDeferredMemberCall(&Queue(), live.Get(), member, argument.Get()));
  EXPECT_EQ(Queue().Pump(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text[0], "object");
}

TEST_F(ScriptEventsTest, AStatusAndAValueArriveAsGivenAndAreReleasedWithADroppedCall) {
  ASSERT_TRUE(PostDeferredMemberCallWithStatus(&Queue(), target.Get(), member, 7, ScriptValue::FromString("done")));
  ScriptRef argument;
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &argument);
  const int32_t count = argument->refCount;
  ScriptValue held = ScriptValue::FromObject(argument.Get());
  // The value is moved into the event, so its reference passes on with it. The count can be back
  // at the baseline after the pump even though held is still in scope.
  ASSERT_TRUE(PostDeferredMemberCallWithStatus(&Queue(), target.Get(), member, -2, std::move(held)));
  EXPECT_EQ(Queue().Pump(), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, (std::vector<std::string>{"7", "done"}));
  EXPECT_EQ(seen[1].text, (std::vector<std::string>{"-2", "object"}));
  EXPECT_EQ(argument->refCount, count);

  // A destroyed target: nothing runs, the value and its text are let go.
  const int64_t blocks = GetAllocationStats().liveBlocks;
  // One dropped call holds a text and the other an object, so the block count and the reference
  // count each check one kind of release.
  ASSERT_TRUE(PostDeferredMemberCallWithStatus(&Queue(), target.Get(), member, 1,
                                               ScriptValue::FromString(std::string(200, 'z'))));
  ASSERT_TRUE(PostDeferredMemberCallWithStatus(&Queue(), target.Get(), member, 1, ScriptValue::FromObject(argument.Get())));
  EXPECT_GT(argument->refCount, count) << "the value holds its object while queued";
  vm.KillObject(target.Get());
  EXPECT_EQ(Queue().Pump(), 2);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(argument->refCount, count);
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
}

// Nodes in use form a doubly linked list by index, with -1 marking either end. Acquire links the
// node at the tail even when it reuses a freed index, so list order follows acquisition and not
// the index: after releasing a, the list runs b, then c in a's old slot.
TEST(VmHandleTable, FollowsTheIndexedListInsertRule) {
  platform::VmHandleTable table;
  const int32_t a = table.Acquire(nullptr, nullptr);
  EXPECT_EQ(table.firstInUse, a);
  EXPECT_EQ(table.lastInUse, a);
  EXPECT_EQ(table.Node(a)->previous, -1);
  EXPECT_EQ(table.Node(a)->next, -1);
  const int32_t b = table.Acquire(nullptr, nullptr);
  EXPECT_EQ(table.lastInUse, b) << "appended after the last node";
  EXPECT_EQ(table.Node(b)->previous, a);
  EXPECT_EQ(table.Node(a)->next, b);
  table.Release(a);
  const int32_t c = table.Acquire(nullptr, nullptr);
  EXPECT_EQ(c, a) << "a free node is reused by its index";
  EXPECT_EQ(table.lastInUse, c);
  EXPECT_EQ(table.Node(c)->previous, b);
}

TEST(NameHashes, SignedBytesAndTheTerminatingZero) {
  EXPECT_EQ(NameHash("abc"), 0x3d0b40a0u);
  EXPECT_EQ(NameHash(""), 0u);
  // The same bytes hashed as unsigned values differ for a byte of 0x80 or more.
  const char high[] = "a\xe9";
  uint32_t unsignedHash = 0;
  // Repeats the mixing step by hand with the byte as an unsigned value: 0xe9 is added as 233,
  // while as a signed 8-bit value it is -23 and would be added as 0xffffffe9.
  auto step = [](uint32_t h, uint32_t b) {
    h += b;
    h += h << 10;
    return h ^ (h >> 6);
  };
  // The view has length 2 and leaves out the terminating zero, so the next line mixes that zero in
  // separately before the final shifts.
  for (unsigned char c : std::string_view(high, 2)) unsignedHash = step(unsignedHash, c);
  unsignedHash = step(unsignedHash, 0);
  unsignedHash += unsignedHash << 3;
  unsignedHash ^= unsignedHash >> 11;
  unsignedHash += unsignedHash << 15;
  EXPECT_NE(NameHash(high), unsignedHash);
}

}  // namespace
}  // namespace engine
