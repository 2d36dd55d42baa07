// The module's small records, the disposal of its engine-heap objects and
// the delivery of contacts to script members.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "core/scene/model_instance.h"
#include "engine/callable.h"
#include "physics/character_controller.h"
#include "physics/physics_disposal.h"
#include "physics/physics_support.h"
#include "platform/physics/middleware_runtime.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

TEST(PhysicsSupport, ColoursPackTheLowBytesOfTheirChannels) {
  struct Case {
    float rgba[4];
    uint32_t packed;
  };
  // Channels pack from the top byte down as alpha, red, green, blue: {255, 128, 0, 255} gives ff,
  // ff, 80, 00. The second case shows that a channel wraps instead of clamping: 257 is 0x101 and
  // keeps 0x01, while 3.9 is cut to 3.
  const Case cases[] = {{{255, 128, 0, 255}, 0xffff8000u}, {{257, 0, 3.9f, 0}, 0x00010003u}, {{0, 0, 0, 0}, 0u}};
  for (const Case& c : cases) EXPECT_EQ(PackColour(c.rgba), c.packed);
}

// Owned storage goes back once; borrowed storage is never freed; a second
// release finds nothing to free.
TEST(PhysicsSupport, ArraysOfArraysReleaseOwnedStorageOnce) {
  uint32_t borrowed[4] = {};
  EngineArrayOfArrays outer;
  // The outer array and the first inner one must come from the engine's allocator, because Release
  // hands them back to it. The memory is raw, so the two inner arrays are constructed in place.
  outer.data = static_cast<EngineItemArray*>(phx::Engine::Allocate(2 * sizeof(EngineItemArray)));
  new (&outer.data[0]) EngineItemArray{static_cast<uint32_t*>(phx::Engine::Allocate(3 * sizeof(uint32_t))), 2, 3};
  // NotOwnedBit shares the capacity word with the capacity itself, here 4. Without the bit,
  // Release would pass this stack array to the engine's heap.
  new (&outer.data[1]) EngineItemArray{borrowed, 4, EngineItemArray::NotOwnedBit | 4};
  outer.size = 2;
  outer.capacityWord = 2;
  outer.Release();
  EXPECT_EQ(outer.data, nullptr);
  // A released array counts as borrowed with capacity 0, so the second Release has no storage it
  // could free again.
  EXPECT_EQ(outer.capacityWord, EngineItemArray::NotOwnedBit);
  outer.Release();
  EXPECT_EQ(outer.size, 0);
  EXPECT_EQ(outer.data, nullptr);
}

TEST(PhysicsSupport, TheLastReleaseOfAListedObjectUnlistsIt) {
  // The list is shared by the whole process, so the test compares against the count it found and
  // not against zero.
  const int32_t before = ListedCountedObject::ListedCount();
  ListedCountedObject* a = ListedCountedObject::Create();
  ListedCountedObject* b = ListedCountedObject::Create();
  // A new object starts with one reference, so this makes two holders of a: the alias below and a
  // itself.
  a->count.fetch_add(1);
  ListedCountedObject::ModuleValue() = 7.0f;
  // Release takes the pointer by reference and nulls it. Going through an alias keeps a usable for
  // its own release later.
  ListedCountedObject* alias = a;
  ListedCountedObject::Release(alias);
  EXPECT_EQ(ListedCountedObject::ListedCount(), before + 2) << "still counted: still listed";
  EXPECT_EQ(ListedCountedObject::ModuleValue(), 7.0f);
  ListedCountedObject::Release(b);
  EXPECT_EQ(b, nullptr);
  ListedCountedObject::Release(a);
  EXPECT_EQ(ListedCountedObject::ListedCount(), before);
  // ModuleValue belongs to the class and not to one object. It survived the release that left a
  // counted, and is back at its reset value once both objects are gone.
  EXPECT_EQ(ListedCountedObject::ModuleValue(), ListedCountedObject::ModuleValueReset);
  ListedCountedObject* none = nullptr;
  // A null pointer is accepted; getting past this call is the whole check.
  ListedCountedObject::Release(none);
}

// Callables, inline arrays and a weak array: each clear lets go of what its
// elements hold; the callables' storage stays for reuse.
TEST(PhysicsSupport, ClearsReleaseWhatTheyHold) {
  // The use count shows who still holds the value: 1 for this variable and 1 for each callable
  // that captured it, so 3 once two of the three are set.
  auto held = std::make_shared<int>(0);
  EngineArray callables;
  const uint32_t word = ElementWordOf<Callable<void()>>();
  for (int i = 0; i < 3; ++i) {
    // Grow returns raw room for one more element. The callable has to be constructed there before
    // the assignment below, which expects a live object on its left side.
    auto* c = static_cast<Callable<void()>*>(callables.Grow(word));
    ASSERT_NE(c, nullptr);
    ::new (c) Callable<void()>();
    if (i != 1) *c = [held] { ++*held; };  // the middle one stays empty
  }
  EXPECT_EQ(held.use_count(), 3);
  ClearCallables(callables);
  EXPECT_EQ(held.use_count(), 1) << "each set callable destroyed";
  EXPECT_EQ(callables.count, 0);
  EXPECT_NE(callables.items, nullptr) << "storage kept";
  // Clearing destroyed the elements but kept the block, so it still has to be freed here.
  callables.Free();

  InlineArrayBlock block;
  block.used = 2;
  // Three arrays get storage though only two are marked as used, which shows that Clear goes by
  // the used count and not by which arrays hold something.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(block.arrays[i].ConstructSized(4, ElementWordOf<int32_t>()));
  block.Clear();
  EXPECT_EQ(block.used, 0);
  EXPECT_EQ(block.arrays[0].items, nullptr);
  EXPECT_EQ(block.arrays[1].count, 0);
  EXPECT_NE(block.arrays[2].items, nullptr) << "an array not in use is left alone";
  // Clear passed this one over, so its storage is still the test's to free.
  block.arrays[2].Free();

  struct Target {
    WeakRefBlock* block = nullptr;
  } target;
  WeakArray weak;
  // The target's slot and the weak array point at the same block. With the increment below it has
  // two shares, and Clear must give back exactly one.
  weak.block = WeakRefBlock::GetOrCreate(&target.block, &target);
  ++weak.block->count;  // the array's own share
  ASSERT_TRUE(weak.array.ConstructSized(2, ElementWordOf<int64_t>()));
  weak.Clear();
  EXPECT_EQ(weak.block, nullptr);
  EXPECT_EQ(target.block->Count(), 1) << "only the target's share is left";
  EXPECT_EQ(weak.array.count, 0);
  EXPECT_EQ(weak.array.items, nullptr);
  WeakRefBlock::DetachTarget(&target.block);
}

// A model's mesh node read as triangles; what is not there gives none.
TEST(PhysicsSupport, AModelMeshNodeIsATriangleSource) {
  ModelResource resource;
  for (int i = 0; i < 2; ++i) {
    ModelNodeTemplate t;
    t.name = i == 0 ? "root" : "mesh";
    // Parents are indices into the same list: the root gets -1 for none, and the mesh gets 0, the
    // root.
    t.parent = i - 1;
    resource.nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
  }
  std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(&resource, Matrix4(), 1));
  // A right-handed triangle facing +z, then one whose corners are collinear.
  model->Nodes().At(1)->meshTriangles = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  // Three sources on one model: the node with triangles, the root without any, and index 5 in a
  // model of two nodes. Building a source for a bad index is allowed; only reading from it fails.
  const ModelMeshShapeSource source(model.get(), 1), bare(model.get(), 0), outside(model.get(), 5);
  // The sevens are a marker: if a failed call wrote to its output, they would be gone.
  Float3 corners[3], normal{7, 7, 7};
  Vector4 wide[3];
  ASSERT_TRUE(source.Corners(0, corners));
  EXPECT_FLOAT_EQ(corners[1].x, 2.0f);
  ASSERT_TRUE(source.Corners(0, wide));
  EXPECT_FLOAT_EQ(wide[2].y, 2.0f);
  EXPECT_FLOAT_EQ(wide[2].w, 0.0f);
  ASSERT_TRUE(source.Normal(0, &normal));
  // The edges (2, 0, 0) and (0, 2, 0) have the cross product (0, 0, 4), which is scaled to length
  // 1.
  EXPECT_FLOAT_EQ(normal.z, 1.0f);
  normal = Float3{7, 7, 7};
  // Corners succeeds for a triangle that has no normal, so a caller must check the two results
  // separately.
  EXPECT_TRUE(source.Corners(1, corners));
  EXPECT_FALSE(source.Normal(1, &normal)) << "no area, no normal";
  EXPECT_FLOAT_EQ(normal.x, 7.0f);
  // Six corners make triangles 0 and 1, so 2 is the first index past the end.
  for (int32_t t : {2, -1}) EXPECT_FALSE(source.Corners(t, corners)) << t;
  EXPECT_FALSE(bare.Corners(0, corners)) << "a node without a mesh";
  EXPECT_FALSE(outside.Corners(0, corners));
  // The source does not keep the model alive; it notices the loss and fails instead of reading the
  // freed node.
  model.reset();
  EXPECT_FALSE(source.Corners(0, corners)) << "the model went";
}

TEST(PhysicsSupport, AWeakTargetRecordAssignedToItselfKeepsItsCount) {
  struct Target {
    WeakRefBlock* block = nullptr;
    WeakRefBlock** WeakBlockSlot() { return &block; }
  } target;
  WeakTargetRecord record;
  record.target.Assign(&target);
  record.g = 5;
  const int32_t count = target.block->count;
  // Giving up the old share before taking the new one could drop the last share of the very block
  // being copied, so the count must come out unchanged.
  record.Assign(record);
  EXPECT_EQ(target.block->count, count);
  WeakTargetRecord copy;
  copy.Assign(record);
  EXPECT_EQ(target.block->count, count + 1);
  EXPECT_EQ(copy.g, 5);
  // This brings the count back to where it started, so the two framed records below account for
  // exactly two more shares.
  copy.target.Release();
  // With a frame: the record as above, the vectors after it.
  WeakTargetRecordWithFrame framed, other;
  framed.record.Assign(record);
  framed.frame[2] = Vector4{1, 2, 3, 4};
  other.Assign(framed);
  EXPECT_EQ(target.block->count, count + 2);
  EXPECT_EQ(other.record.g, 5);
  EXPECT_FLOAT_EQ(other.frame[2].z, 3.0f);
  other.Assign(other);
  EXPECT_EQ(target.block->count, count + 2);
  other.record.target.Release();
  framed.record.target.Release();
  record.target.Release();
  WeakRefBlock::DetachTarget(&target.block);
}

class Probe final : public EngineHeapObject {
 public:
  ~Probe() override { ++destroyed; }
  // The size that is freed when the record holds FixedSizeMark in place of a size.
  size_t FixedSize() const override { return 64; }
  static inline int32_t destroyed = 0;
};

// The block is 64 bytes whatever size is recorded, and Probe must fit in it. A different recorded
// size, such as 48, shows in FreedBytes which of the two was used.
Probe* MakeProbe(uint16_t recorded) {
  auto* p = new (EngineHeapObject::Allocate(64)) Probe();
  p->InitRecord(recorded);
  return p;
}

// On a thread inside the runtime, the module's objects are made and freed
// through the thread's context allocator (reached through the context slot);
// outside it, straight from the engine's heap. Blocks of either way may be
// freed by the other.
TEST(PhysicsDisposal, ObjectsGoThroughTheThreadsRuntimeContext) {
  // Counts the calls and forwards them to the engine's heap, so a block made without this
  // allocator can still be freed through it.
  class Counting final : public phx::Allocator {
   public:
    void* Allocate(size_t size) override {
      ++allocations;
      return phx::Engine::Allocate(size);
    }
    void Free(void* block, size_t size) override {
      ++frees;
      phx::Engine::Free(block, size);
    }
    int32_t allocations = 0, frees = 0;
  } counting;
  // Has to be made before the thread enters the runtime. If the thread is already inside, this
  // case cannot be set up, and one free fewer is expected at the end.
  Probe* outside = phx::GetMiddlewareThreadContext() == nullptr ? MakeProbe(64) : nullptr;
  // Remembers who entered, so that the test leaves the runtime only if it was the one to enter it.
  const bool entered = phx::GetMiddlewareThreadContext() != nullptr;
  if (!entered) {
    ASSERT_TRUE(phx::EnterMiddlewareThread(nullptr));
  }
  phx::MiddlewareThreadContext* context = phx::GetMiddlewareThreadContext();
  ASSERT_NE(context, nullptr);
  phx::Allocator* saved = context->allocator;
  context->allocator = &counting;
  EngineHeapObject::Dispose(MakeProbe(48), DisposeFreeMemory);
  if (outside != nullptr) EngineHeapObject::Dispose(outside, DisposeFreeMemory);
  // The counting allocator is a local, so the context must get its own back before the test ends
  // or the thread leaves.
  context->allocator = saved;
  if (!entered) phx::LeaveMiddlewareThread();
  EXPECT_EQ(counting.allocations, 1);
  EXPECT_EQ(counting.frees, outside != nullptr ? 2 : 1);
}

// Flags 0 and 0 + 2 destroy without freeing; a 0xffff record frees the
// class's size; an object that is not reference-managed is never released.
TEST(PhysicsDisposal, ObjectsGoBackToTheHeapTheyCameFrom) {
  const size_t freed = EngineHeapObject::FreedBytes();
  const int32_t destroyed = Probe::destroyed;
  for (uint32_t flags : {0u, DisposeFreeMemory | DisposeInPlace}) {
    Probe* p = MakeProbe(64);
    EngineHeapObject::Dispose(p, flags);
    EXPECT_EQ(EngineHeapObject::FreedBytes(), freed) << flags;
    // The destructor has run but the block was kept under both flag values, so only the memory is
    // given back here.
    phx::Engine::Free(p, 64);
  }
  EXPECT_EQ(Probe::destroyed, destroyed + 2);
  EngineHeapObject::Dispose(MakeProbe(FixedSizeMark), DisposeFreeMemory);
  EXPECT_EQ(EngineHeapObject::FreedBytes(), freed + 64);

  // A recorded size of 0 marks the object as not reference-managed. ReleaseReference still nulls
  // the caller's pointer but leaves the count at 1, so the object has to be disposed of directly.
  Probe* unmanaged = MakeProbe(0);
  EngineHeapObject* held = unmanaged;
  EngineHeapObject::ReleaseReference(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(unmanaged->Count(), 1) << "size 0: no release";
  EngineHeapObject::Dispose(unmanaged, DisposeFreeMemory);

  Probe* counted = MakeProbe(48);
  // The count shares one word with the recorded size. Adding 1 takes the count from 1 to 2 and
  // leaves the 48 intact.
  counted->word.fetch_add(1);
  EngineHeapObject* first = counted;
  EngineHeapObject::ReleaseReference(first);
  EXPECT_EQ(counted->Count(), 1);
  EXPECT_EQ(counted->RecordedSize(), 48);
  EngineHeapObject* last = counted;
  // Read after the first release, so the 48 bytes can only come from the last one.
  const size_t before = EngineHeapObject::FreedBytes();
  EngineHeapObject::ReleaseReference(last);
  EXPECT_EQ(EngineHeapObject::FreedBytes(), before + 48);
}

// A contact arrives as (vector, vector, value, object); a target destroyed
// before the queue runs gets no call.
TEST(PhysicsContacts, ContactsReachTheMemberInOrderAndNotAGoneTarget) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ClassRef vectorClass = vm.CreateClass("Vector");
  // The contact's two vectors reach the member as script objects, so their class is set up before
  // anything is delivered.
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef cls = vm.CreateClass("Target");
  // The declaration gives the handle that deliveries use; the body is attached to the same member
  // further down.
  const uint32_t handle = ScriptVm::DeclareMember(cls->Scope(), ImpactMember, nullptr);
  struct Seen {
    Float3 a, b;
    float value;
    ScriptObject* object;
    int32_t argc;
  };
  std::vector<Seen> seen;
  vm.ImplementMember(cls->Scope(), ImpactMember, [&seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
    Seen s{};
    s.argc = argc;
    // The arguments are read only if all four came, so a wrong count fails the check on argc and
    // nothing is read past the end of argv.
    if (argc == 4) {
      ReadScriptVector3(ScriptRef(argv[0].AsObject()), &s.a);
      ReadScriptVector3(ScriptRef(argv[1].AsObject()), &s.b);
      s.value = argv[2].AsFloat();
      s.object = argv[3].AsObject();
    }
    seen.push_back(s);
    return false;
  });
  ScriptRef target, other;
  vm.CreateObject(vm.ObjectAllocator(), cls, &target);
  vm.CreateObject(vm.ObjectAllocator(), cls, &other);
  // Delivery only queues the call; the member runs inside Pump.
  ASSERT_TRUE(DeliverContactToScript(&vm.EventQueue(), target.Get(), handle, {1, 2, 3}, {0, 1, 0}, 4.5f, other.Get()));
  vm.EventQueue().Pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argc, 4);
  EXPECT_FLOAT_EQ(seen[0].a.z, 3.0f);
  EXPECT_FLOAT_EQ(seen[0].b.y, 1.0f);
  EXPECT_FLOAT_EQ(seen[0].value, 4.5f);
  EXPECT_EQ(seen[0].object, other.Get());

  // The order is the point here: queued while the target lives, killed, then pumped. The size
  // stays at 1 from the first contact.
  DeliverContactToScript(&vm.EventQueue(), target.Get(), handle, {}, {}, 1.0f, nullptr);
  vm.KillObject(target.Get());
  vm.EventQueue().Pump();
  EXPECT_EQ(seen.size(), 1u);
  // Objects and the vector class are let go while the machine still exists, and the previous
  // machine is put back last.
  target.Reset();
  other.Reset();
  SetScriptVectorClass(nullptr);
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
