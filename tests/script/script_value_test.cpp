/*
 * Checks how tagged script values own what they carry, mostly by reading counts before and after
 * an operation: an object's refCount, a slot's count in the VM handle table, live heap blocks and
 * live pool blocks. The fixture supplies a new VM for each test, while the handle table, the
 * allocation statistics and the block pool are reached through global accessors, so tests compare
 * with a number taken earlier rather than with zero. Later tests follow strong and weak references
 * through the destruction of their object, box vectors into named classes and check type
 * descriptions, whose generic arguments are counted handles too.
 */
#include "engine/script/values/script_value.h"

#include <gtest/gtest.h>

#include <new>

#include "engine/script/values/script_type.h"
#include "script/values/script_vector.h"
#include "script/vm_test_support.h"

namespace engine {
namespace {

using scripttest::TestNative;
using scripttest::TestVm;

// Raw 32-byte storage for the raw operations, which do not release what the
// storage held before.
struct RawValue {
  // Aligned for ScriptValue because the bytes are used as one in place. No destructor runs for
  // that value, so what it owns is given back only by an explicit Destroy().
  alignas(ScriptValue) unsigned char bytes[sizeof(ScriptValue)];
  // The pointer comes from the byte array and not from the placement new that made the object,
  // hence std::launder.
  ScriptValue* get() { return std::launder(reinterpret_cast<ScriptValue*>(bytes)); }
  // Starts as an empty value, so a raw CopyFrom over it has nothing to leak.
  RawValue() { ::new (static_cast<void*>(bytes)) ScriptValue(); }
};

class ScriptValueTest : public ::testing::Test {
 protected:
  TestVm vms;
  VmHandleTable* table = GetVmHandleTable();
};

// Copy and destroy by tag: what a copy of a value does to the counts it
// touches, and what destroying both undoes.
TEST_F(ScriptValueTest, CopyAndDestroyPerTag) {
  ScriptRef object = vms.NewObject();
  const int32_t handleIndex = table->Acquire(nullptr, nullptr);
  ASSERT_GE(handleIndex, 0);
  VmHandle handle = VmHandle::Adopt(table, handleIndex);
  int pointee = 0;

  struct Case {
    const char* name;
    ScriptValue source;
    int32_t objectDelta;  // count change of `object` caused by one copy
    int32_t handleDelta;
  };
  // The string is too long for the inline buffer, so its copy must allocate and the block count
  // can show that Destroy frees it. The null object and null handle keep their tags but change no
  // count.
  Case cases[] = {
      {"empty", ScriptValue(), 0, 0},
      {"int", ScriptValue::FromInt(-7), 0, 0},
      {"bool", ScriptValue::FromBool(true), 0, 0},
      {"float", ScriptValue::FromFloat(2.5f), 0, 0},
      {"string", ScriptValue::FromString("a string longer than the inline buffer"), 0, 0},
      {"object", ScriptValue::FromObject(object.Get()), 1, 0},
      {"null object", ScriptValue::FromObject(nullptr), 0, 0},
      {"handle", ScriptValue::FromHandle(handle), 0, 1},
      {"null handle", ScriptValue::FromHandle(VmHandle()), 0, 0},
      {"pointer", ScriptValue::FromPointer(&pointee), 0, 0},
  };

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because the sources in the table hold counts of their own: `object`
    // stands at 2 here (the reference and the "object" case), at 3 while that case's copy lives,
    // and at 2 again after Destroy.
    const int32_t objectCount = object->refCount;
    const int32_t handleCount = table->CountOf(handleIndex);
    const int64_t blocks = GetAllocationStats().liveBlocks;

    RawValue raw;
    raw.get()->CopyFrom(c.source);
    ScriptValue* copy = raw.get();
    EXPECT_EQ(copy->Tag(), c.source.Tag());
    EXPECT_EQ(object->refCount, objectCount + c.objectDelta);
    EXPECT_EQ(table->CountOf(handleIndex), handleCount + c.handleDelta);
    // All these accessors are read for every tag, also where accessor and tag do not match; the
    // copy has to answer as its source does even then.
    EXPECT_EQ(copy->AsInt(), c.source.AsInt());
    EXPECT_EQ(copy->AsBool(), c.source.AsBool());
    EXPECT_EQ(copy->AsFloat(), c.source.AsFloat());
    EXPECT_EQ(copy->AsObject(), c.source.AsObject());
    EXPECT_EQ(copy->AsPointer(), c.source.AsPointer());
    if (c.source.AsString() != nullptr) {
      ASSERT_NE(copy->AsString(), nullptr);
      EXPECT_EQ(*copy->AsString(), *c.source.AsString());
      EXPECT_NE(copy->AsString()->Data(), c.source.AsString()->Data());  // a copy, not a share
    }

    // Gives back what the copy held while the source stays alive. The tag still names a payload
    // afterwards, but nothing releases it twice, since the raw storage ends without a destructor
    // call.
    copy->Destroy();
    EXPECT_EQ(copy->Tag(), c.source.Tag());  // destroy leaves the tag
    EXPECT_EQ(object->refCount, objectCount);
    EXPECT_EQ(table->CountOf(handleIndex), handleCount);
    EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
  }
}

// A null payload still copies its tag. A handle without a table has no count to change, yet its
// index is carried over: 41 in the source, 41 in the copy.
TEST_F(ScriptValueTest, NullPayloadsCopyWithoutCounts) {
  ScriptValue nullObject = ScriptValue::FromObject(nullptr);
  ScriptValue copy(nullObject);
  EXPECT_EQ(copy.Tag(), ScriptValueTag::Object);
  EXPECT_EQ(copy.AsObject(), nullptr);

  ScriptValue handleValue;
  VmHandle detached;
  detached.index = 41;
  handleValue.SetHandle(detached);
  ScriptValue handleCopy(handleValue);
  ASSERT_NE(handleCopy.AsHandle(), nullptr);
  EXPECT_EQ(handleCopy.AsHandle()->table, nullptr);
  EXPECT_EQ(handleCopy.AsHandle()->index, 41);
}

// For a tag it does not know, CopyFrom leaves the destination's tag and payload alone, here Float
// and 1.5. Assignment differs because it lets the old payload go as well, so the value has to end
// up empty.
TEST_F(ScriptValueTest, UnknownTagCopiesNothing) {
  ScriptValue source = ScriptValue::FromInt(5);
  source.SetRawTag(9);
  ScriptValue destination = ScriptValue::FromFloat(1.5f);
  destination.CopyFrom(source);
  EXPECT_EQ(destination.Tag(), ScriptValueTag::Float);
  EXPECT_EQ(destination.AsFloat(), 1.5f);

  // Assignment from such a value leaves an empty value, not a half-released one.
  ScriptRef object = vms.NewObject();
  ScriptValue holder = ScriptValue::FromObject(object.Get());
  holder = source;
  EXPECT_TRUE(holder.IsEmpty());
  // The count was 2 while `holder` carried the object; only the reference's own is left.
  EXPECT_EQ(object->refCount, 1);
  // Puts the tag back to 0 so that the destructor does not meet the unknown one.
  source.SetRawTag(0);
}

// A value holds one count of its object. Each object therefore reads 2 while its ScriptRef and the
// value both hold it, and 1 when only one of them does.
TEST_F(ScriptValueTest, AssignReleasesTheOldPayloadAndSurvivesSelfAssignment) {
  ScriptRef first = vms.NewObject();
  ScriptRef second = vms.NewObject();
  ScriptValue value = ScriptValue::FromObject(first.Get());
  // The alias makes source and destination the same object. The count of 2 afterwards shows that
  // the assignment neither took an extra count nor lost the one it had.
  ScriptValue& self = value;
  value = self;
  EXPECT_EQ(value.AsObject(), first.Get());
  EXPECT_EQ(first->refCount, 2);

  value = ScriptValue::FromObject(second.Get());
  EXPECT_EQ(first->refCount, 1);
  EXPECT_EQ(second->refCount, 2);

  // The value holds the last count of the object it is assigned a copy of.
  ScriptObject* last = second.Get();
  second.Reset();
  EXPECT_EQ(last->refCount, 1);
  // Building the temporary raises the count to 2 first, so releasing the value's old payload
  // cannot destroy the object midway. When the temporary is gone the count is 1 again.
  value.Assign(ScriptValue(value));
  EXPECT_EQ(value.AsObject(), last);
  EXPECT_EQ(last->refCount, 1);
  // Overwriting with an int drops the last count, and the VM's counter shows that the object was
  // really destroyed. `last` must not be read after that.
  const int64_t destroyed = vms.vm.DestroyedObjectCount();
  value.SetInt(3);
  EXPECT_EQ(vms.vm.DestroyedObjectCount(), destroyed + 1);
}

// The payload changes hands with no net change in count: the object stays at 2, one for `object`
// and one for `result`. Moving a value onto itself changes nothing, and moving it to a null
// destination releases the payload, which leaves 1.
TEST_F(ScriptValueTest, MoveIntoResultEmptiesTheSource) {
  ScriptRef object = vms.NewObject();
  ScriptValue result = ScriptValue::FromString("the old result, to be released");
  ScriptValue local = ScriptValue::FromObject(object.Get());
  local.MoveInto(&result);
  EXPECT_TRUE(local.IsEmpty());
  EXPECT_EQ(result.AsObject(), object.Get());
  EXPECT_EQ(object->refCount, 2);
  result.MoveInto(&result);
  EXPECT_EQ(result.AsObject(), object.Get());
  result.MoveInto(nullptr);
  EXPECT_EQ(object->refCount, 1);
}

TEST_F(ScriptValueTest, ClearScriptValueArrayDestroysEveryElement) {
  ScriptRef object = vms.NewObject();
  const int64_t blocks = GetAllocationStats().liveBlocks;
  EngineArray array;
  for (int i = 0; i < 3; ++i) {
    // Grow hands back the slot of the new element, and the placement new makes it an empty value
    // before a setter touches it. The three elements end as an object, a heap string and an empty
    // value.
    auto* slot = static_cast<ScriptValue*>(array.Grow(ElementWordOf<ScriptValue>()));
    ASSERT_NE(slot, nullptr);
    ::new (static_cast<void*>(slot)) ScriptValue();
    if (i == 0) slot->SetObject(object.Get());
    if (i == 1) slot->SetString("long enough to live on the heap");
  }
  EXPECT_EQ(object->refCount, 2);
  // The clear has two jobs: release each element and free the storage. The object falls from 2 to
  // 1, and the block count returns to its value from before the array, so neither the string nor
  // the items stay behind.
  ClearScriptValueArray(&array);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.items, nullptr);
  EXPECT_EQ(object->refCount, 1);
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
}

TEST_F(ScriptValueTest, ToObjectRefCountsOnlyObjectValues) {
  ScriptRef object = vms.NewObject();
  ScriptValue value = ScriptValue::FromObject(object.Get());
  {
    // The reference takes a count of its own instead of the value's, which makes three with
    // `object` and `value`; the end of the scope brings it back to 2.
    ScriptRef ref = value.ToObjectRef();
    EXPECT_EQ(ref.Get(), object.Get());
    EXPECT_EQ(object->refCount, 3);
  }
  EXPECT_EQ(object->refCount, 2);
  EXPECT_FALSE(ScriptValue::FromInt(1).ToObjectRef());
}

// --- References -------------------------------------------------------------

TEST_F(ScriptValueTest, ResolversRefuseDestroyedObjectsAndObjectsWithoutANativePart) {
  ScriptRef live = vms.NewObject();
  ASSERT_NE(TestVm::NativeOf(live), nullptr);
  // GetEmbedded gives the address of the word inside the native part, not its contents.
  EXPECT_EQ(live.GetEmbedded(), &live->NativePartAddress()->word);
  EXPECT_EQ(ResolveNativePointer(&live), TestVm::NativeOf(live));
  EXPECT_EQ(ResolveNativePointer(nullptr), nullptr);

  ScriptRef none;
  EXPECT_EQ(none.GetNativePointer(), nullptr);
  EXPECT_EQ(none.GetEmbedded(), nullptr);

  // No native part: flag bit 0 clear.
  ScriptRef bare = vms.NewObject();
  bare->flags = static_cast<uint16_t>(bare->flags & ~ScriptObject::HasNativePartFlag);
  EXPECT_EQ(bare.GetNativePointer(), nullptr);
  EXPECT_EQ(bare.GetEmbedded(), nullptr);
  EXPECT_EQ(bare.GetVector3(), nullptr);
  bare->flags |= ScriptObject::HasNativePartFlag;

  // Destroyed (bit 2) with its part still in place: the resolvers refuse it,
  // the thunks' weaker self test does not.
  ScriptRef marked = vms.NewObject();
  marked->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(marked.GetNativePointer(), nullptr);
  EXPECT_EQ(marked.GetEmbedded(), nullptr);
  EXPECT_NE(ResolveThunkSelf(marked.Get()), nullptr);
  // Cleared again before the reference goes, because this object was only marked and still has its
  // native part.
  marked->flags = static_cast<uint16_t>(marked->flags & ~ScriptObject::DestroyedFlag);

  // Destroyed by the VM while references remain: the native part is gone.
  ScriptRef killed = vms.NewObject();
  // Compared as a difference, since the objects made above still have their natives.
  const int32_t liveNatives = TestNative::live;
  vms.vm.KillObject(killed.Get());
  EXPECT_EQ(TestNative::live, liveNatives - 1);
  EXPECT_EQ(killed.GetNativePointer(), nullptr);
  EXPECT_EQ(ResolveThunkSelf(killed.Get()), nullptr);
}

// A weak block outlives its object. The object and its weak references share it by count, and the
// pool's live block count at the end shows that it goes with the last of them.
TEST_F(ScriptValueTest, WeakReferencesToScriptObjectsReadNullOnceTheObjectIsGone) {
  const int64_t poolBlocks = GetSmallBlockPool().LiveBlocks();
  WeakRef weak;
  WeakRef killedWeak;
  {
    ScriptRef object = vms.NewObject();
    AssignWeak(&weak, object.Get());
    // One count for the object itself and one for `weak`.
    EXPECT_EQ(object->weakBlock->Count(), 2);
    EXPECT_EQ(ScriptRef::FromWeak(weak).Get(), object.Get());

    ScriptRef killed = vms.NewObject();
    AssignWeak(&killedWeak, killed.Get());
    vms.vm.KillObject(killed.Get());
    EXPECT_EQ(killedWeak.Get(), nullptr);
    // A weak reference taken after the kill reads null as well.
    WeakRef late;
    late.Assign(killed.Get());
    EXPECT_EQ(late.Get(), nullptr);
    AssignWeak(&late, killed.Get());
    EXPECT_TRUE(late.IsNull());
  }
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_FALSE(ScriptRef::FromWeak(weak));
  // Both still hold their weak blocks although the objects are gone, so they must let go before
  // the pool is counted.
  weak.Release();
  killedWeak.Release();
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), poolBlocks);
}

// A vector boxed into a class the caller names, by that class's VM or a
// given one: the value lands in the new object; a class whose native part
// has no room for a vector (the test class holds a pointer), or no class,
// makes nothing and empties what the out reference held.
TEST_F(ScriptValueTest, VectorsBoxIntoAClassTheCallerNames) {
  ClassRef vectorClass = vms.vm.CreateClass("OtherVector");
  SetScriptVectorCallbacks(vectorClass.Get());
  Float3 read{};

  ScriptRef own;
  NewScriptVector3InClass(vectorClass, {1.0f, 2.0f, 3.0f}, &own);
  ASSERT_TRUE(ReadScriptVector3(own, &read));
  EXPECT_EQ(read.x, 1.0f);
  EXPECT_EQ(read.z, 3.0f);

  ScriptRef given;
  NewScriptVector3With(&vms.vm, vms.vm.ObjectAllocator(), vectorClass, {4.0f, 5.0f, 6.0f}, &given);
  ASSERT_TRUE(ReadScriptVector3(given, &read));
  EXPECT_EQ(read.x, 4.0f);
  EXPECT_EQ(read.z, 6.0f);

  // `own` and `given` still hold the vectors made above, so finding them empty shows that the
  // failed calls let those go.
  NewScriptVector3InClass(vms.testClass, {7.0f, 8.0f, 9.0f}, &own);
  EXPECT_FALSE(own);
  NewScriptVector3With(&vms.vm, vms.vm.ObjectAllocator(), ClassRef(), {7.0f, 8.0f, 9.0f}, &given);
  EXPECT_FALSE(given);
}

// --- Types ---------------------------------------------------------------------

TEST(ScriptTypeTest, KindsAndClassTests) {
  EXPECT_EQ(sizeof(ScriptType), 112u);
  EXPECT_TRUE(ScriptType::Int().IsInt());
  // An enum passes as an int, but not the other way round: IsEnum below refuses the Int kind even
  // when the name matches.
  EXPECT_TRUE(ScriptType::Enum("Mode").IsInt());
  EXPECT_FALSE(ScriptType::Float().IsInt());
  EXPECT_TRUE(ScriptType(ScriptTypeKind::OtherObject, "X").IsAnyObject());

  ScriptType vector = ScriptType::Object("Vector3");
  EXPECT_STREQ(vector.Name(), "Vector3");
  EXPECT_TRUE(vector.IsClass(NameHash("Vector3")));
  EXPECT_FALSE(vector.IsClass(NameHash("Vector4")));
  // Other kinds fail whatever their name.
  EXPECT_FALSE(ScriptType(ScriptTypeKind::OtherObject, "Vector3").IsClass(NameHash("Vector3")));
  EXPECT_TRUE(ScriptType::Enum("Mode").IsEnum(NameHash("Mode")));
  EXPECT_FALSE(ScriptType(ScriptTypeKind::Int, "Mode").IsEnum(NameHash("Mode")));
  EXPECT_STREQ(ScriptType().Name(), "");
}

// The arguments are held as counted handles: `element` reads 1 alone, 2 once `list` holds it, 3
// while `copy` lives and 2 after that.
TEST(ScriptTypeTest, CopyingAGenericTypeCountsItsTypeArguments) {
  VmHandle element = VmHandle::FromType(ScriptType::Object("Item"));
  ASSERT_FALSE(element.IsNull());
  ASSERT_NE(element.GetType(), nullptr);
  EXPECT_STREQ(element.GetType()->Name(), "Item");
  EXPECT_EQ(element.Count(), 1);

  ScriptType list = ScriptType::Object("List");
  list.SetGeneric(element, VmHandle());
  EXPECT_TRUE(list.IsGeneric());
  EXPECT_EQ(list.Flags() & ScriptType::GenericFlag, ScriptType::GenericFlag);
  EXPECT_EQ(element.Count(), 2);
  {
    ScriptType copy(list);
    EXPECT_EQ(element.Count(), 3);
    EXPECT_TRUE(copy.TypeArgument(1).IsNull());
    // An index past the arguments gives a null handle, just as an unset argument does.
    EXPECT_TRUE(copy.TypeArgument(5).IsNull());
  }
  EXPECT_EQ(element.Count(), 2);
}

}  // namespace
}  // namespace engine
