/*
 * Checks who owns what when script objects are recorded as ObjectState and when the arrays of
 * ItemLists are copied, cleared and destroyed. Ownership is observed in two ways: through
 * refCount, compared with a baseline taken earlier in the test, and through gGone, where test
 * natives write their id as they are destroyed. EngineArray hands out raw storage, so the tests
 * construct records in place with placement new and end them through the clear functions, or by
 * destroying the ItemLists that hold them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/vm_test_support.h"
#include "world/timeline/timeline_object_state.h"

namespace engine {
namespace {

using scripttest::TestVm;

// Natives that note the order in which their objects go.
std::vector<int32_t> gGone;
// The id is written by the destructor, so it appears when the last count on the native goes and
// not when some reference to its script object is dropped.
struct OrderNative : CountedObject {
  explicit OrderNative(int32_t i) : id(i) {}
  ~OrderNative() override { gGone.push_back(id); }
  int32_t id;
};
void DestroyOrderHolder(ScriptNativePart* part) { CountedObject::Release(static_cast<OrderNative*>(part->word)); }
const ScriptHolderTable kOrderHolder{&DestroyOrderHolder};

struct ObjectStateTest : ::testing::Test {
  TestVm t;

  ScriptRef Ordered(int32_t id) {
    // The object comes with a native of its own, whose count must be given back before the slot is
    // overwritten, or nothing would release it. From then on kOrderHolder's destroy function
    // releases the replacement.
    ScriptRef object = t.NewObject();
    // Swap the test native for one that notes when it goes.
    CountedObject::Release(static_cast<CountedObject*>(object->NativePart()->word));
    object->InstallNativePart(&kOrderHolder, new OrderNative(id));
    return object;
  }
  // gGone is global and outlives a test, so ids left by an earlier one would break the exact
  // comparisons.
  void SetUp() override { gGone.clear(); }
};

TEST_F(ObjectStateTest, AnObjectsStateIsItsClassTwiceItsIndexAndCopiesOfItsFields) {
  ClassLayout* layout = platform::LayoutOf(t.testClass.Get());
  // Both members are added before the objects are created below, and their count of 2 is what the
  // state must reserve.
  layout->AddMember("text", platform::FieldMember, ScriptType());
  layout->AddMember("other", platform::FieldMember, ScriptType());
  ScriptRef held = t.NewObject();
  ScriptRef object = t.NewObject();
  ASSERT_EQ(platform::SetField(object.Get(), 0, ScriptValue::FromString("state")), 0);
  ASSERT_EQ(platform::SetField(object.Get(), 1, ScriptValue::FromObject(held.Get())), 0);
  // Taken after the field was set, so the count held by the object's own field is already in the
  // baseline.
  const int32_t heldCount = held->refCount;

  ObjectState state;
  // What the state held before goes.
  ScriptRef stale = t.NewObject();
  ObjectStateFromScriptObject(&state, stale.Get());
  ASSERT_EQ(ObjectStateFromScriptObject(&state, object.Get()), &state);
  EXPECT_EQ(state.target.Kind(), 1);
  EXPECT_EQ(state.target.GetClass().Get(), t.testClass.Get());
  ASSERT_EQ(state.pathCount, 1);
  EXPECT_EQ(state.path[0], 2 * platform::GetObjectIndex(object.Get()));
  ASSERT_EQ(state.values.count, 2);
  EXPECT_EQ(state.values.capacity, 2) << "exactly the field count is reserved";
  const auto* values = static_cast<const ScriptValue*>(state.values.items);
  ASSERT_NE(values[0].AsString(), nullptr);
  EXPECT_EQ(values[0].AsString()->View(), "state");
  EXPECT_EQ(values[1].AsObject(), held.Get());
  EXPECT_EQ(held->refCount, heldCount + 1) << "the copy holds its own count";

  // A copy is deep; its values go with it.
  {
    ObjectState copy(state);
    EXPECT_EQ(held->refCount, heldCount + 2);
    EXPECT_TRUE(copy.target.Equals(state.target));
    EXPECT_EQ(copy.path[0], state.path[0]);
  }
  EXPECT_EQ(held->refCount, heldCount + 1);

  // A null object leaves the empty state.
  ObjectStateFromScriptObject(&state, nullptr);
  EXPECT_EQ(state.target.Kind(), 0);
  EXPECT_EQ(state.pathCount, 0);
  EXPECT_EQ(state.values.count, 0);
  // Back at the baseline: resetting to the empty state destroyed the copied values and did not
  // just set their count to 0.
  EXPECT_EQ(held->refCount, heldCount);
}

TEST_F(ObjectStateTest, ValueArraysCopyIntoExactStorageAndAnEmptySourceGivesNone) {
  EngineArray empty;
  EngineArray out;
  out.count = 99;  // raw storage: not read
  ASSERT_TRUE(CopyConstructScriptValues(&out, empty));
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.items, nullptr);

  ScriptRef object = t.NewObject();
  EngineArray source;
  // Grow returns storage with no value in it, so the value is constructed there and not assigned.
  // The temporaries in the braces are gone once the loop ends, which is why they do not appear in
  // the count of 3 below.
  for (const ScriptValue& v : {ScriptValue::FromInt(3), ScriptValue::FromObject(object.Get()), ScriptValue()}) {
    ::new (source.Grow(kScriptValueArrayWord)) ScriptValue(v);
  }
  ASSERT_TRUE(CopyConstructScriptValues(&out, source));
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(out.capacity, 3);
  const auto* copied = static_cast<const ScriptValue*>(out.items);
  EXPECT_EQ(copied[0].AsInt(), 3);
  EXPECT_EQ(copied[1].AsObject(), object.Get());
  EXPECT_TRUE(copied[2].IsEmpty());
  EXPECT_EQ(object->refCount, 3) << "ours, the source's and the copy's";
  ClearScriptValueArray(&out);
  ClearScriptValueArray(&source);
  EXPECT_EQ(object->refCount, 1);
}

TEST_F(ObjectStateTest, ClearsReleaseWhatEveryRecordHoldsInOrderAndKeepOrFreeTheirStorage) {
  // Reference records: the second reference goes before the first.
  EngineArray references;
  for (int32_t i = 0; i < 2; ++i) {
    auto* r = ::new (references.Grow(ElementWordOf<ReferenceRecord>())) ReferenceRecord();
    r->first = Ordered(10 * i + 1);
    r->second = Ordered(10 * i + 2);
  }
  void* storage = references.items;
  ModuleArrayClear(&references);
  // Records go in index order, and inside a record the second reference goes first: 2, 1 for
  // record 0, then 12, 11 for record 1.
  EXPECT_EQ(gGone, (std::vector<int32_t>{2, 1, 12, 11}));
  EXPECT_EQ(references.count, 0);
  EXPECT_EQ(references.items, storage) << "the storage stays";
  ModuleArrayClear(&references);  // an empty array: nothing to touch
  EXPECT_EQ(gGone.size(), 4u);
  references.Free();

  // Item lists: references cleared and freed, states and buffers cleared.
  gGone.clear();
  EngineArray lists;
  auto* l = ::new (lists.Grow(ElementWordOf<ItemLists>())) ItemLists();
  auto* r = ::new (l->references.Grow(ElementWordOf<ReferenceRecord>())) ReferenceRecord();
  r->first = Ordered(1);
  ScriptRef valued = Ordered(2);
  auto* s = ::new (l->objectStates.Grow(ElementWordOf<ObjectStateRecord>())) ObjectStateRecord();
  ::new (s->state.values.Grow(kScriptValueArrayWord)) ScriptValue(ScriptValue::FromObject(valued.Get()));
  s->state.target = ClassOrObjectRef::FromClass(t.testClass);
  auto* b = ::new (l->byteBuffers.Grow(ElementWordOf<ByteBufferRecord>())) ByteBufferRecord();
  ASSERT_TRUE(b->bytes.Resize(16, MakeElementWord(1, 1)));
  // Drops the test's own reference, so the value inside the state is the last thing keeping object
  // 2 alive.
  valued.Reset();
  EXPECT_EQ(gGone, (std::vector<int32_t>{})) << "the state's value still holds it";
  ClearItemLists(&lists);
  // Id 1 sits in a reference record and id 2 in an object state, so this order shows that
  // references are cleared before states.
  EXPECT_EQ(gGone, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(l->references.items, nullptr);
  EXPECT_EQ(l->objectStates.count, 0);
  EXPECT_EQ(l->byteBuffers.count, 0);
  EXPECT_EQ(lists.count, 0);
  // Clearing lists set its count to 0 but kept its storage, so l can still be used here. The two
  // inner arrays kept theirs as well and must be freed before lists.Free takes away the memory l
  // points into.
  l->objectStates.Free();
  l->byteBuffers.Free();
  lists.Free();
}

// Copies of a step's lists own their arrays: the records are copied (the
// references counted once more), and each copy releases its own when it goes.
TEST_F(ObjectStateTest, ItemListsCopyTheirRecordsAndReleaseThemWhenTheyGo) {
  ScriptRef referenced = Ordered(1);
  ScriptRef valued = Ordered(2);
  auto fill = [&](ItemLists& l) {
    auto* r = ::new (l.references.Grow(ElementWordOf<ReferenceRecord>())) ReferenceRecord();
    r->first = referenced;
    r->a = 7;
    auto* s = ::new (l.objectStates.Grow(ElementWordOf<ObjectStateRecord>())) ObjectStateRecord();
    ::new (s->state.values.Grow(kScriptValueArrayWord)) ScriptValue(ScriptValue::FromObject(valued.Get()));
    s->step = 3;
    auto* b = ::new (l.byteBuffers.Grow(ElementWordOf<ByteBufferRecord>())) ByteBufferRecord();
    // ASSERT_TRUE returns from the enclosing function, which must be void. Here that is the
    // lambda, so a failure ends the fill and not the test.
    ASSERT_TRUE(b->bytes.Resize(4, MakeElementWord(1, 1)));
    std::memcpy(b->bytes.items, "abcd", 4);
    b->slot = 5;
  };
  // Baselines come before the fill, so the original and its copy add one count each, giving the +
  // 2 below.
  const int32_t referencedBase = referenced->refCount;
  const int32_t valuedBase = valued->refCount;
  auto original = std::make_unique<ItemLists>();
  fill(*original);
  auto copy = std::make_unique<ItemLists>(*original);
  EXPECT_EQ(referenced->refCount, referencedBase + 2);
  EXPECT_EQ(valued->refCount, valuedBase + 2);
  ASSERT_EQ(copy->byteBuffers.count, 1);
  ASSERT_EQ(copy->objectStates.count, 1);
  ASSERT_EQ(copy->references.count, 1);
  const auto& bytes = static_cast<const ByteBufferRecord*>(copy->byteBuffers.items)[0];
  EXPECT_NE(bytes.bytes.items, static_cast<const ByteBufferRecord*>(original->byteBuffers.items)[0].bytes.items);
  EXPECT_EQ(std::memcmp(bytes.bytes.items, "abcd", 4), 0);
  EXPECT_EQ(bytes.slot, 5);
  EXPECT_EQ(static_cast<const ObjectStateRecord*>(copy->objectStates.items)[0].step, 3);
  EXPECT_EQ(static_cast<const ReferenceRecord*>(copy->references.items)[0].a, 7);

  original.reset();
  EXPECT_EQ(referenced->refCount, referencedBase + 1) << "the copy keeps its own";
  EXPECT_EQ(valued->refCount, valuedBase + 1);

  // Assignment releases what the target held; self-assignment changes nothing.
  auto target = std::make_unique<ItemLists>();
  auto* r = ::new (target->references.Grow(ElementWordOf<ReferenceRecord>())) ReferenceRecord();
  r->first = Ordered(9);
  *target = *copy;
  EXPECT_EQ(gGone, (std::vector<int32_t>{9}));
  const ItemLists& same = *target;
  *target = same;
  // If assignment released the target before looking at its source, a self-assignment would empty
  // both and leave 0 records here.
  EXPECT_EQ(target->references.count, 1);
  EXPECT_EQ(referenced->refCount, referencedBase + 2);

  target.reset();
  copy.reset();
  EXPECT_EQ(referenced->refCount, referencedBase);
  EXPECT_EQ(valued->refCount, valuedBase);
  referenced.Reset();
  valued.Reset();
  // 9 went during the assignment. 1 and 2 follow in the order of the two resets above, which shows
  // that no list still held them.
  EXPECT_EQ(gGone, (std::vector<int32_t>{9, 1, 2}));
}

}  // namespace
}  // namespace engine
