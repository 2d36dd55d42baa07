/*
 * Tests how a composite object builds, finds, rebuilds and destroys its parts from an object
 * descriptor, and how the helpers under it behave when called directly. Test parts log the values
 * applied to them in `applied`, with -1 for a null descriptor, and TestPart::live counts those
 * that exist. That counter and the small block pool are shared by the tests, so one that leaks a
 * part upsets the live checks of later ones. Descriptors come with a creator's count, which a test
 * must either release or hand over with CountedRef::Adopt.
 */
#include <gtest/gtest.h>

#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/script/part_script.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "objects_test_support.h"

namespace engine {
namespace {

using objtest::NewDescriptor;
using objtest::NewObjectDescriptor;
using objtest::TestDescriptor;
using objtest::TestPart;
using objtest::TestTypes;

// An object built from a descriptor (the descriptor's own count released).
CompositeObject* NewObject(ObjectDescriptor* descriptor) {
  auto* object = new CompositeObject();
  object->SetDescriptor(descriptor);
  DescriptorBase::Release(descriptor);
  return object;
}

TEST(ObjectPartTest, PartsGetTheTypeDefaultThenTheEntryDescriptor) {
  TestTypes& types = TestTypes::Get();
  // The base type has a default of 1, so its part logs 1, then the entry's 7. The derived type has
  // none, so its part logs -1, then 9.
  CompositeObject* object = NewObject(NewObjectDescriptor({NewDescriptor(types.base, 7), NewDescriptor(types.derived, 9)}));
  ASSERT_EQ(object->PartCount(), 2);
  auto* withDefault = static_cast<TestPart*>(object->PartAt(0));
  auto* withoutDefault = static_cast<TestPart*>(object->PartAt(1));
  EXPECT_EQ(withDefault->applied, (std::vector<int>{1, 7}));
  EXPECT_EQ(withoutDefault->applied, (std::vector<int>{-1, 9}));  // a null default is still applied
  EXPECT_EQ(withDefault->Owner(), object);
  EXPECT_EQ(withDefault->Descriptor()->typeRecord, types.base);
  delete object;
  EXPECT_EQ(TestPart::live, 0);
}

TEST(ObjectPartTest, LookupFindsThePartOfATypeOrOfADerivedType) {
  TestTypes& types = TestTypes::Get();
  // The derived part comes first, so it answers for its base type too.
  CompositeObject* object =
      NewObject(NewObjectDescriptor({NewDescriptor(types.derived, 1), NewDescriptor(types.other, 2), NewDescriptor(types.base, 3)}));
  EXPECT_EQ(object->FindPart(&types.derivedKey), object->PartAt(0));
  // The exact base part at index 2 is passed over: list order decides, not the closest type.
  EXPECT_EQ(object->FindPart(&types.baseKey), object->PartAt(0));
  EXPECT_EQ(object->FindPart(&types.otherKey), object->PartAt(1));
  // Unmapped, unset and out-of-range type indices give null.
  TypeKey unset;
  EXPECT_EQ(object->FindPart(&unset), nullptr);
  EXPECT_EQ(object->FindPart(-1), nullptr);
  // TypeSlots is one past the last valid index, so this checks the upper bound as -1 checks the
  // lower.
  EXPECT_EQ(object->FindPart(PartLayout::TypeSlots), nullptr);
  EXPECT_EQ(object->FindPart(GetModelObjectTypeKey()), nullptr);
  EXPECT_EQ(object->GetModelInstance(), nullptr);
  delete object;
}

TEST(ObjectPartTest, ModelInstanceLookupAndTakeReleaseTheReference) {
  // Static, so a repeated run in the same process reuses the type instead of declaring it again.
  static PropertyDesc* modelType =
      DeclarePartType(nullptr, "TestModelPart", "test", {nullptr, nullptr, &ModelObject::Create, GetModelObjectTypeKey(), nullptr});
  CompositeObject* object = NewObject(NewObjectDescriptor({NewDescriptor(modelType, 0)}));
  auto* part = static_cast<ModelObject*>(object->FindPart(GetModelObjectTypeKey()));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(object->GetModelInstance(), nullptr);  // a model part without a model
  // The pointer is only compared, so the address of a field inside the part will do. Nothing may
  // be called through it.
  auto* model = reinterpret_cast<ModelInstance*>(&part->holderFlags);
  part->model = model;
  EXPECT_EQ(object->GetModelInstance(), model);

  // Taken before the first weak reference to the object, so the weak block counts as extra until
  // it is given back.
  const int64_t blocksBefore = GetSmallBlockPool().LiveBlocks();
  WeakRef live;
  live.Assign(object);
  EXPECT_EQ(TakeModelInstance(&live), model);
  EXPECT_TRUE(live.IsNull());

  WeakRef dead;
  dead.Assign(object);
  // Cleared before the delete so that teardown does not find a pointer that is no real
  // ModelInstance.
  part->model = nullptr;
  delete object;  // the reference now holds the block's last count
  EXPECT_EQ(TakeModelInstance(&dead), nullptr);
  EXPECT_TRUE(dead.IsNull());
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), blocksBefore);  // the block went back to the pool

  WeakRef empty;
  EXPECT_EQ(TakeModelInstance(&empty), nullptr);
}

TEST(ObjectPartTest, RebuildKeepsMatchingPartsCreatesMissingOnesAndDestroysTheRest) {
  TestTypes& types = TestTypes::Get();
  CompositeObject* object = NewObject(NewObjectDescriptor({NewDescriptor(types.base, 1), NewDescriptor(types.other, 2)}));
  // Kept to compare addresses: the same pointer at a new index proves the part was moved, not made
  // again.
  RefHolderBase* kept = object->PartAt(1);
  // Going from {base, other} to {other, derived} moves the `other` part from index 1 to 0,
  // destroys the base part and creates a derived one, so the live count stays at 2.
  ASSERT_TRUE(object->SetDescriptor(NewObjectDescriptor({NewDescriptor(types.other, 5), NewDescriptor(types.derived, 6)})));
  DescriptorBase::Release(object->descriptor.GetAs<DescriptorBase>());  // drop the creator's count
  ASSERT_EQ(object->PartCount(), 2);
  EXPECT_EQ(object->PartAt(0), kept);
  EXPECT_EQ(static_cast<TestPart*>(kept)->applied.back(), 5);  // replaced descriptor
  EXPECT_EQ(static_cast<TestPart*>(object->PartAt(1))->applied, (std::vector<int>{-1, 6}));
  EXPECT_EQ(TestPart::live, 2);
  EXPECT_EQ(object->FindPart(&types.otherKey), kept);

  // A type whose create function makes nothing leaves an empty slot.
  EXPECT_FALSE(object->SetDescriptor(NewObjectDescriptor({NewDescriptor(types.empty, 0), NewDescriptor(types.other, 8)})));
  // SetDescriptor returned false, yet the new descriptor is in place, so its creator's count has
  // to be dropped just as after a success.
  DescriptorBase::Release(object->descriptor.GetAs<DescriptorBase>());
  ASSERT_EQ(object->PartCount(), 2);
  EXPECT_EQ(object->PartAt(0), nullptr);
  EXPECT_EQ(object->PartAt(1), kept);
  // The derived part had no entry in the new list and is gone; the empty slot adds nothing to the
  // count.
  EXPECT_EQ(TestPart::live, 1);

  // A null descriptor leaves no entries, so even the part kept through both rebuilds is destroyed.
  object->SetDescriptor(nullptr);
  EXPECT_EQ(object->PartCount(), 0);
  EXPECT_EQ(TestPart::live, 0);
  delete object;
}

TEST(ObjectPartTest, DestroyedPartClearsItsWeakReferences) {
  TestTypes& types = TestTypes::Get();
  const int64_t blocksBefore = GetSmallBlockPool().LiveBlocks();
  PartEntry entry;
  entry.descriptor = CountedRef::Adopt(NewDescriptor(types.other, 1));
  PartList list;
  RefHolderBase* part = CreateAndAddPart(&list, nullptr, &entry);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(list.parts.count, 1);
  EXPECT_FALSE(part->scriptObject);  // no script class, no script object
  // The weak block is made on demand: none exists until the first WeakRef is assigned.
  EXPECT_EQ(part->weakBlock, nullptr);
  WeakRef ref;
  ref.Assign(part);
  DestroyPart(part);
  EXPECT_EQ(ref.Get(), nullptr);
  // The reference keeps the block alive after the part is gone, so the pool can only be compared
  // once it is released.
  ref.Release();
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), blocksBefore);
  list.parts.Free();

  // A null part is no part: nothing is read from it.
  PartEntry none;
  EXPECT_EQ(CreateAndAddPart(nullptr, nullptr, &none), nullptr);
  DestroyPart(nullptr);
}

struct ReplacedCall {
  int calls = 0;
  const DescriptorBase* before = nullptr;
  const DescriptorBase* after = nullptr;
};
// Global because the listener captures nothing and needs somewhere to write. The test resets it
// first, so counts do not carry over.
ReplacedCall g_replaced;

TEST(ObjectPartTest, SetDescriptorNotifiesThenAppliesACountedCopy) {
  TestTypes& types = TestTypes::Get();
  g_replaced = ReplacedCall{};
  auto* previous = SetDescriptorReplacedListener([](ScriptObject*, const DescriptorBase* before, const DescriptorBase* after) {
    ++g_replaced.calls;
    g_replaced.before = before;
    g_replaced.after = after;
  });
  // Built directly rather than through CreateAndAddPart, so no type default is applied and the log
  // starts with 4.
  TestPart part;
  TestDescriptor* first = NewDescriptor(types.base, 4);
  part.SetDescriptor(CountedRef::Adopt(first));
  EXPECT_EQ(first->RefCount(), 1);  // the part's count only
  EXPECT_EQ(part.Descriptor(), first);
  part.SetDescriptor(DescriptorRef());
  EXPECT_EQ(g_replaced.calls, 2);
  // The part held the only count on `first`, so after the second call only its address may be
  // compared; it must not be read.
  EXPECT_EQ(g_replaced.before, first);
  EXPECT_EQ(g_replaced.after, nullptr);
  EXPECT_EQ(part.applied, (std::vector<int>{4, -1}));
  // The listener is shared by the whole process, so the earlier one is put back for other tests.
  SetDescriptorReplacedListener(previous);
}

TEST(ObjectPartTest, FindPartEntryByTypeNameTakesTheFirstMatch) {
  TestTypes& types = TestTypes::Get();
  ObjectDescriptor* d = NewObjectDescriptor(
      {NewDescriptor(types.other, 1), NewDescriptor(types.base, 2), NewDescriptor(types.base, 3)});
  PartEntry probe;
  probe.descriptor = CountedRef::Adopt(NewDescriptor(types.base, 0));
  // The probe's value 0 equals none of the entries' values; only the type counts, and of the base
  // entries at 1 and 2 the first wins.
  EXPECT_EQ(FindPartEntryByTypeName(&probe, d->layout.partEntries), 1);
  probe.descriptor = CountedRef::Adopt(NewDescriptor(types.derived, 0));
  // Unlike FindPart, the name match ignores inheritance: a derived probe does not find the base
  // entries.
  EXPECT_EQ(FindPartEntryByTypeName(&probe, d->layout.partEntries), -1);
  EXPECT_EQ(FindPartEntryByTypeName(&probe, EngineArray{}), -1);
  DescriptorBase::Release(d);
}

}  // namespace
}  // namespace engine
