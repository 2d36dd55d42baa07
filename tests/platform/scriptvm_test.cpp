/*
 * Exercises the script VM from outside: handle and index lists, object creation and death, native
 * storage inside an object's block, calls into members, errors and the deferred call queue. Each
 * test builds its own VM, table or queue, acts on it, and compares counts taken before and after.
 * Several of those counts live outside the test, such as live natives, pool blocks and engine
 * blocks, so a test resets its counter or takes a baseline first. Inner scopes and explicit resets
 * are part of the checks: references must be dropped before the lines that expect an object, class
 * or block to be gone.
 */
#include "platform/scriptvm/script_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/deferred_call.h"
#include "platform/scriptvm/vm_handle.h"
#include "script/vm_test_support.h"

namespace engine {
namespace {

using namespace engine::literals;
using platform::VmHandleNode;
using scripttest::TestNative;
using scripttest::TestVm;

// --- Handle table ------------------------------------------------------------

std::vector<int32_t> InUseOrder(const VmHandleTable& table) {
  // Follows the next indices from the first node in use until a negative one ends the walk. After
  // b is released out of a, b, c this gives a, c, so a broken link shows up as a wrong or short
  // vector.
  std::vector<int32_t> order;
  for (int32_t i = table.firstInUse; i >= 0; i = table.Node(i)->next) order.push_back(i);
  return order;
}

// Counts release callbacks for the whole process, so a test that reads it sets it to zero first.
// The callback ignores its argument, which lets nodes acquired with a null target be counted too.
int gReleasedTargets = 0;
void CountRelease(void*) { ++gReleasedTargets; }

TEST(VmHandleTableTest, ListsFreeListAndCounts) {
  gReleasedTargets = 0;
  VmHandleTable table;
  const int32_t a = table.Acquire(nullptr, &CountRelease);
  const int32_t b = table.Acquire(nullptr, &CountRelease);
  const int32_t c = table.Acquire(nullptr, &CountRelease);
  EXPECT_EQ(InUseOrder(table), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(table.lastInUse, c);
  // Minus one marks an empty free list: all three nodes are in use.
  EXPECT_EQ(table.freeHead, -1);

  // Adopt takes over the count that Acquire already gave the node. That is why one copy brings the
  // count to 2 and not 3.
  VmHandle handle = VmHandle::Adopt(&table, b);
  {
    VmHandle copy = handle;
    EXPECT_EQ(table.CountOf(b), 2);
    EXPECT_EQ(table.Node(b)->value, 2);  // the count is the node's third word
  }
  EXPECT_EQ(table.CountOf(b), 1);
  // Drops the count from 1 to 0. This one step runs the callback, unlinks b, joins a and c in both
  // directions and puts b at the head of the free list.
  handle.Reset();
  EXPECT_EQ(gReleasedTargets, 1);
  EXPECT_EQ(InUseOrder(table), (std::vector<int32_t>{a, c}));
  EXPECT_EQ(table.freeHead, b);
  EXPECT_EQ(table.Node(a)->next, c);
  EXPECT_EQ(table.Node(c)->previous, a);

  // Releasing a free node or a bad index changes nothing.
  table.Release(b);
  table.Release(99);
  // Adding a count to a free node must not bring it back to life: the count stays 0 and only a and
  // c are in use.
  table.AddCount(b);
  EXPECT_EQ(table.CountOf(b), 0);
  EXPECT_EQ(table.InUseCount(), 2);

  // The free node is reused first and goes to the end of the in-use list.
  const int32_t d = table.Acquire(nullptr, nullptr);
  EXPECT_EQ(d, b);
  EXPECT_EQ(InUseOrder(table), (std::vector<int32_t>{a, c, d}));
  // Freed nodes are pushed at the front of the free list. Releasing a and then c leaves c as the
  // head with a behind it.
  table.Release(a);
  table.Release(c);
  EXPECT_EQ(InUseOrder(table), (std::vector<int32_t>{d}));
  EXPECT_EQ(table.freeHead, c);
  EXPECT_EQ(table.Node(c)->next, a);
  // Three callbacks ran, for b, a and c. Node d was acquired without a callback and is still in
  // use, so it adds nothing.
  EXPECT_EQ(gReleasedTargets, 3);
}

// Collects the values in list order and checks the backward links on the way: each node must name
// the one visited just before it, and the tail must be the last one visited. For an empty list the
// tail is expected to be -1.
std::vector<int32_t> ListValues(const platform::IndexedLinkedList& list) {
  std::vector<int32_t> values;
  int32_t previous = -1;
  for (int32_t i = list.head; i >= 0; i = list.Node(i)->next) {
    EXPECT_EQ(list.Node(i)->previous, previous) << "node " << i;
    previous = i;
    values.push_back(list.Node(i)->value);
  }
  EXPECT_EQ(list.tail, previous);
  return values;
}

TEST(IndexedLinkedListTest, InsertsAfterAGivenNodeOrTheTailAndReusesFreeNodes) {
  platform::IndexedLinkedList list;
  const int32_t a = list.Insert(10, 5);  // an empty list ignores the position
  EXPECT_EQ(list.head, a);
  EXPECT_EQ(list.tail, a);
  EXPECT_EQ(list.Node(a)->previous, -1);
  EXPECT_EQ(list.Node(a)->next, -1);

  const int32_t b = list.Insert(20, -1);  // after the last node
  const int32_t c = list.Insert(30, b);   // after the last node, named
  EXPECT_EQ(list.tail, c);
  EXPECT_EQ(list.Node(c)->previous, b);
  // Inserting after a, which is not the tail, has to relink both neighbours: 10, 20, 30 becomes
  // 10, 15, 20, 30 and the tail stays c.
  const int32_t d = list.Insert(15, a);  // in the middle
  EXPECT_EQ(ListValues(list), (std::vector<int32_t>{10, 15, 20, 30}));
  EXPECT_EQ(list.Insert(1, 99), -1) << "no such node";
  // The refused insert must not use up a node, so the count is still the four that were really
  // added.
  EXPECT_EQ(list.nodes.count, 4);

  // A node on the free list is taken first and keeps its index.
  list.Node(d)->next = -1;
  list.freeHead = d;
  list.Node(a)->next = b;
  list.Node(b)->previous = a;
  EXPECT_EQ(list.Insert(40, -1), d);
  EXPECT_EQ(list.freeHead, -1);
  EXPECT_EQ(ListValues(list), (std::vector<int32_t>{10, 20, 30, 40}));
  // Still four nodes: the value 40 went into the slot of d, so the storage did not grow.
  EXPECT_EQ(list.nodes.count, 4);
}

// --- Objects ---------------------------------------------------------------------

TEST(ScriptVmObjectTest, CreateRunsConstructThenHookAndDestroyReleasesEverything) {
  TestVm vms;
  int hookRuns = 0;
  // Only a hook run that finds the native part adds to the counter. A hook called too early, or
  // twice, would both miss the expected value of 1.
  vms.testClass->InstanceHook() = [&hookRuns](ScriptRef instance) {
    // The native part is in place before the hook runs.
    hookRuns += TestVm::NativeOf(instance) != nullptr ? 1 : 0;
    return false;
  };
  // Both counts are shared with whatever else is alive in the process, so the checks below compare
  // with these starting values and not with zero.
  const int32_t natives = TestNative::live;
  const int64_t pool = GetSmallBlockPool().LiveBlocks();
  // Declared outside the inner scope so that it outlives the object and can show that the object
  // is gone.
  WeakRef weak;
  {
    ScriptRef object = vms.NewObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->refCount, 1);
    EXPECT_TRUE(object->HasNativePart());
    EXPECT_GE(object->nativeOffset, sizeof(ScriptObject));
    EXPECT_EQ(TestNative::live, natives + 1);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(vms.vm.ObjectAllocator()->LiveObjects(), 1);
    AssignWeak(&weak, object.Get());
    ASSERT_EQ(vms.vm.CreationCount(), 1);
    EXPECT_EQ(vms.vm.Creation(0).classHash, "TestNative"_nh);
  }
  EXPECT_EQ(TestNative::live, natives);
  EXPECT_EQ(vms.vm.ObjectAllocator()->LiveObjects(), 0);
  EXPECT_EQ(vms.vm.DestroyedObjectCount(), 1);
  EXPECT_EQ(weak.Get(), nullptr);
  // The weak reference has to be given up before the pool is compared with its baseline. It reads
  // null already, but it is still held until here.
  weak.Release();
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), pool);

  // The reference starts out holding a live object, so finding it empty afterwards proves that a
  // creation without a class clears the output.
  ScriptRef none = vms.NewObject();
  vms.vm.CreateObject(vms.vm.ObjectAllocator(), ClassRef(), &none);
  EXPECT_FALSE(none);  // cleared first, then no object
}

// A count changed by a plain read and write would lose steps when threads overlap, and the exact
// total below would then come out wrong.
TEST(ScriptVmObjectTest, CountsTakenOnSeveralThreadsAreNeverLost) {
  // Workers take counts when they post callbacks while the script thread
  // takes and drops its own.
  TestVm vms;
  ScriptRef object = vms.NewObject();
  ASSERT_TRUE(object);
  constexpr int kThreads = 4;
  constexpr int kSteps = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads get the raw pointer, so the reference held by the test is the only other count.
    // Each release follows an add by the same thread, which keeps the count from reaching zero
    // while they run.
    threads.emplace_back([raw = object.Get()] {
      for (int i = 0; i < kSteps; ++i) {
        raw->AddRef();
        if (i % 2 == 1) ScriptObject::Release(raw);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread adds 20000 counts and drops 10000, a net 10000. Four threads leave 40000, plus the
  // one held here: 40001.
  EXPECT_EQ(object->refCount, 1 + kThreads * kSteps / 2);
  // Hands back the 40000 surplus counts one by one. The count ends at 1, so the object must not
  // have been destroyed on the way.
  for (int i = 0; i < kThreads * kSteps / 2; ++i) ScriptObject::Release(object.Get());
  EXPECT_EQ(object->refCount, 1);
  EXPECT_EQ(vms.vm.DestroyedObjectCount(), 0);
}

TEST(ScriptVmObjectTest, CreateWithRunsTheInitializerInPlaceOfTheConstruct) {
  TestVm vms;
  // The native starts with the count of the test. The initializer adds a second for the object,
  // which is why the count reads 2 while the object lives and 1 after it is reset.
  auto* native = new TestNative();
  native->value = 11;
  ScriptConstructionRecord record;
  record.initializer = [native](ScriptObject* instance, void*) {
    native->AddRef();
    instance->InstallNativePart(&scripttest::kTestHolder, native);
    return false;
  };
  record.instanceCallable = vms.vm.InstanceCallable();
  record.label = TextRef("wrapped");
  // Taken after the native was made by hand, so an unchanged number after the creation means that
  // no second native was constructed.
  const int32_t natives = TestNative::live;
  ScriptRef out;
  ASSERT_TRUE(vms.vm.CreateObjectWith(vms.vm.ObjectAllocator(), vms.testClass, &record, &out));
  EXPECT_EQ(TestVm::NativeOf(out), native);
  EXPECT_EQ(TestNative::live, natives);  // the class's construct did not run
  EXPECT_EQ(vms.vm.InstanceCallableRuns(), 1);
  ASSERT_EQ(vms.vm.CreationCount(), 1);
  EXPECT_TRUE(vms.vm.Creation(0).withRecord);
  EXPECT_EQ(vms.vm.Creation(0).label, "wrapped");
  EXPECT_EQ(native->RefCount(), 2);
  out.Reset();
  EXPECT_EQ(native->RefCount(), 1);
  // Gives back the count that came with new; the object's own count went when the reference was
  // reset.
  CountedObject::Release(native);
  // A record kept for reuse does not show its old label on a plain creation.
  vms.vm.ClearRecords();
  out = vms.NewObject();
  ASSERT_EQ(vms.vm.CreationCount(), 1);
  EXPECT_EQ(vms.vm.Creation(0).label, "");
  out.Reset();

  EXPECT_FALSE(vms.vm.CreateObjectWith(vms.vm.ObjectAllocator(), ClassRef(), &record, &out));
  EXPECT_FALSE(out);
}

// A descriptor that counts its deletions.
struct CreationDescriptor : CountedObject {
  // Shared by all descriptors in the process, so the test below compares with the value it read at
  // the start.
  static inline int deleted = 0;
  ~CreationDescriptor() override { ++deleted; }
};

TEST(ScriptVmObjectTest, ObjectsMadeWithADescriptorKeepItForTheClassCallables) {
  TestVm vms;
  // Two separate lists record what the instance hook and the class's object callable each read
  // from the new object. Both must already see the descriptor while the creation is still running.
  std::vector<CountedObject*> seenByHook;
  std::vector<CountedObject*> seenBySlot;
  vms.testClass->InstanceHook() = [&seenByHook](ScriptRef instance) {
    seenByHook.push_back(ScriptVm::CreationDescriptorOf(instance.Get()));
    return false;
  };
  vms.testClass->ObjectCallable(0) = [&seenBySlot](ScriptObject* instance) {
    seenBySlot.push_back(ScriptVm::CreationDescriptorOf(instance));
    return false;
  };
  const int deleted = CreationDescriptor::deleted;
  auto* descriptor = new CreationDescriptor;
  {
    ScriptRef object;
    // Adopt hands the only count of the descriptor to the call. Since the object then holds
    // exactly one count, the descriptor is deleted together with the object and needs no release
    // here.
    ASSERT_TRUE(vms.vm.CreateObjectWithDescriptor(vms.vm.ObjectAllocator(), vms.testClass,
                                                  CountedRef::Adopt(descriptor), &object));
    ASSERT_TRUE(object);
    EXPECT_NE(TestVm::NativeOf(object), nullptr);  // the class's construct ran
    EXPECT_EQ(ScriptVm::CreationDescriptorOf(object.Get()), descriptor);
    EXPECT_EQ(descriptor->RefCount(), 1);  // the object's own count
    EXPECT_EQ(CreationDescriptor::deleted, deleted);
    ASSERT_EQ(vms.vm.CreationCount(), 1);
    // A creation with a descriptor is recorded like a plain one; only creation through a
    // construction record sets this flag.
    EXPECT_FALSE(vms.vm.Creation(0).withRecord);
  }
  EXPECT_EQ(CreationDescriptor::deleted, deleted + 1);  // went with the object
  EXPECT_EQ(seenByHook, std::vector<CountedObject*>({descriptor}));
  EXPECT_EQ(seenBySlot, std::vector<CountedObject*>({descriptor}));

  // A plain object and a killed one read none; a null descriptor keeps none.
  ScriptRef plain = vms.NewObject();
  EXPECT_EQ(ScriptVm::CreationDescriptorOf(plain.Get()), nullptr);
  EXPECT_EQ(ScriptVm::CreationDescriptorOf(nullptr), nullptr);
  ScriptRef killed;
  ASSERT_TRUE(vms.vm.CreateObjectWithDescriptor(vms.vm.ObjectAllocator(), vms.testClass,
                                                CountedRef::Adopt(new CreationDescriptor), &killed));
  // Killing ends the object although a reference to it is still held. The descriptor goes at that
  // moment and not when the last reference does, so the deletion count is already two above the
  // start.
  vms.vm.KillObject(killed.Get());
  EXPECT_EQ(CreationDescriptor::deleted, deleted + 2);  // released with the object's death
  EXPECT_EQ(ScriptVm::CreationDescriptorOf(killed.Get()), nullptr);
  ScriptRef without;
  ASSERT_TRUE(vms.vm.CreateObjectWithDescriptor(vms.vm.ObjectAllocator(), vms.testClass, CountedRef(), &without));
  EXPECT_EQ(ScriptVm::CreationDescriptorOf(without.Get()), nullptr);
  // The output still holds the object made two lines above, so this also checks that a refused
  // creation empties it.
  EXPECT_FALSE(vms.vm.CreateObjectWithDescriptor(vms.vm.ObjectAllocator(), ClassRef(), CountedRef(), &without));
  EXPECT_FALSE(without);
}

// The class reference is local to the inner scope. After that scope only the object keeps the
// class alive, and resetting the object must end the class, which the weak handle then shows.
TEST(ScriptVmObjectTest, ClassesLiveWhileObjectsHoldThem) {
  ScriptVm vm;
  WeakRef handle;
  ScriptRef object;
  {
    ClassRef scriptClass = vm.CreateClass("Plain");
    handle.Assign(scriptClass.Get());
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->HasNativePart());  // no size callable: no native part
    EXPECT_EQ(object.GetNativePointer(), nullptr);
  }
  EXPECT_NE(handle.Get(), nullptr);
  // A counted reference can be made from the weak handle only while the class lives; after the
  // reset below the same call gives an empty one.
  EXPECT_TRUE(ClassRef::FromWeak(handle));
  object.Reset();
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_FALSE(ClassRef::FromWeak(handle));
}

// A native made in its object's storage, counted by whoever keeps it; the
// last count hands the room back.
struct StoredNative {
  // Address of the object whose block holds this native. It is not counted, and it is needed after
  // the object's death to hand the room back.
  ScriptObject* object = nullptr;
  // Starts at one for the native part that will hold it; any further keeper adds its own.
  int32_t counts = 1;
  int32_t value = 0;
  static int live;
  StoredNative() { ++live; }
  ~StoredNative() { --live; }
  static void Drop(StoredNative* native) {
    // With two counts, the object's death takes it to 1 and returns here, and the later drop by
    // the test takes it to 0 and goes on.
    if (--native->counts > 0) return;
    // The address is copied out first, because the member cannot be read once the destructor has
    // run. The room is returned last, since the native lies in the very block that this gives up.
    ScriptObject* object = native->object;
    native->~StoredNative();
    ScriptVm::ReleaseNativeStorage(object);
  }
};
int StoredNative::live = 0;

void DropStoredPart(ScriptNativePart* part) {
  // The word is the native that the construct callable passed to InstallNativePart. Dropping it
  // gives up one count, so the native may live on; clearing the word keeps the part from naming it
  // afterwards.
  StoredNative::Drop(static_cast<StoredNative*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable kStoredHolder = {&DropStoredPart};

// Builds a class whose objects carry a native part and, behind it, room for one StoredNative. The
// size callable reports the part alone; the room is asked for separately at the end through
// SetNativeStorage.
ClassRef StoredNativeClass(ScriptVm& vm) {
  ClassRef scriptClass = vm.CreateClass("Stored");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  const ScriptConstructCallable construct = [](ScriptClass*, void*, ScriptObject* instance) {
    void* room = ScriptVm::ClaimNativeStorage(instance, sizeof(StoredNative), alignof(StoredNative));
    EXPECT_NE(room, nullptr);
    // One byte would fit in the room by size, so a null result here shows that a claim takes the
    // whole room and not just the bytes asked for.
    EXPECT_EQ(ScriptVm::ClaimNativeStorage(instance, 1, 1), nullptr) << "the room is taken once";
    // The expectation above does not stop the function, so this check keeps the placement new from
    // running on a null address.
    if (room == nullptr) return false;
    auto* native = ::new (room) StoredNative();
    native->object = instance;
    // Links the native to the object's part. From here on the object's death reaches
    // DropStoredPart, which gives up the native's first count.
    instance->InstallNativePart(&kStoredHolder, native);
    return false;
  };
  scriptClass->SetCallbacks(&size, nullptr, &construct);
  EXPECT_TRUE(ScriptVm::SetNativeStorage(scriptClass.Get(), sizeof(StoredNative), alignof(StoredNative)));
  return scriptClass;
}

// Runs the same life twice: once with the object as the only holder, once with an extra count that
// keeps the native alive past the object. In both runs the pool must end where it started.
TEST(ScriptVmObjectTest, ANativeInItsObjectsBlockOutlivesTheObjectAndThenReturnsTheBlock) {
  ScriptVm vm;
  ClassRef scriptClass = StoredNativeClass(vm);
  const int64_t pool = GetSmallBlockPool().LiveBlocks();
  for (bool keptLonger : {false, true}) {
    SCOPED_TRACE(keptLonger);
    WeakRef weak;
    StoredNative* native = nullptr;
    {
      ScriptRef object;
      vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
      ASSERT_TRUE(object && object->HasNativePart());
      native = static_cast<StoredNative*>(object->GetNativeObject());
      ASSERT_NE(native, nullptr);
      // The room follows the native part, inside the object's block.
      EXPECT_GE(reinterpret_cast<char*>(native), reinterpret_cast<char*>(object->NativePartAddress() + 1));
      AssignWeak(&weak, object.Get());
      // The second count stands for an outside keeper: the object's death now lowers the count
      // from 2 to 1 and the native stays.
      if (keptLonger) ++native->counts;
    }
    EXPECT_EQ(weak.Get(), nullptr) << "the object is dead either way";
    // The object counts as dead even while its block is still occupied by the native.
    EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
    EXPECT_EQ(StoredNative::live, keptLonger ? 1 : 0);
    if (keptLonger) {
      native->value = 7;  // its memory is still there
      EXPECT_EQ(native->value, 7);
      // Drops the last count, which destroys the native and lets the block return to the pool
      // before the comparison below.
      StoredNative::Drop(native);
    }
    EXPECT_EQ(StoredNative::live, 0);
    weak.Release();
    EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), pool);
  }
}

TEST(ScriptVmObjectTest, NativeStorageIsRefusedWhereItCannotServe) {
  ScriptVm vm;
  ClassRef plain = vm.CreateClass("NoPart");
  EXPECT_FALSE(ScriptVm::SetNativeStorage(nullptr, 8, 8));
  // The size is fine here, but an alignment of 3 is no power of two. The next call fails with 128,
  // which is one, so there is an upper limit as well; the last fails on its 4096 bytes, as 8 is
  // accepted as an alignment below.
  EXPECT_FALSE(ScriptVm::SetNativeStorage(plain.Get(), 8, 3));
  EXPECT_FALSE(ScriptVm::SetNativeStorage(plain.Get(), 8, 128));
  EXPECT_FALSE(ScriptVm::SetNativeStorage(plain.Get(), 4096, 8));
  // A class without a native part gets no room even when it asks.
  EXPECT_TRUE(ScriptVm::SetNativeStorage(plain.Get(), 32, 8));
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), plain, &object);
  ASSERT_TRUE(object);
  EXPECT_EQ(ScriptVm::ClaimNativeStorage(object.Get(), 8, 8), nullptr);

  ClassRef stored = vm.CreateClass("Part");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  stored->SetCallbacks(&size, nullptr, nullptr);
  // Sets aside 24 bytes at alignment 16, the limits that the claims in the loop are measured
  // against.
  ASSERT_TRUE(ScriptVm::SetNativeStorage(stored.Get(), 24, 16));
  struct Case {
    size_t size, alignment;
    bool served;
  };
  // Asking for 32 bytes exceeds the 24 set aside, 3 is not a usable alignment, and 24 at 16
  // matches exactly. Each case gets a new object, so a refused claim cannot affect the next one.
  for (const Case& c : {Case{32, 8, false}, Case{24, 3, false}, Case{24, 16, true}}) {
    SCOPED_TRACE(c.size * 100 + c.alignment);
    vm.CreateObject(vm.ObjectAllocator(), stored, &object);
    ASSERT_TRUE(object);
    void* room = ScriptVm::ClaimNativeStorage(object.Get(), c.size, c.alignment);
    EXPECT_EQ(room != nullptr, c.served);
    if (room != nullptr) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % 16, 0u);
      // A claimed room holds the block until it is released. Without this call the block would
      // stay behind when the object goes.
      ScriptVm::ReleaseNativeStorage(object.Get());  // no native made there after all
    }
  }
  object.Reset();
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
}

// Blocks carry no header: each goes back where its size and alignment sent
// it (the small-block pool or the engine allocator), also when a native in
// it outlives the object.
TEST(ScriptVmObjectTest, EveryBlockReturnsToTheAllocatorItCameFrom) {
  ScriptVm vm;
  ClassRef scriptClass = vm.CreateClass("Sized");
  // Measures the bytes in front of the native part with an object that has none. The probe dies
  // when the lambda returns, so it does not disturb the counts taken later.
  const size_t header = [&] {
    ScriptRef probe;
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &probe);  // also grows the VM's records once
    return ScriptVm::ObjectBaseSize(probe.Get());
  }();
  struct Case {
    size_t part, alignment, storage;
    bool pooled;
  };
  // The most that part and storage may take together if the whole block is still to fit the pool's
  // largest size.
  const size_t pooledMost = SmallBlockPool::MaxBlockSize - header;
  // The rows sit on both sides of the limit. A part of 16 with storage of pooledMost - 16 fills
  // the largest pooled block exactly, and 8 bytes more must go to the engine. Alignment can decide
  // it alone: the small rows at 64 and 4096 are not pooled, while 16 is.
  const Case cases[] = {
      {16, 8, 8, true},
      {16, 8, pooledMost - 16, true},
      {16, 8, pooledMost - 8, false},
      {pooledMost, 8, 0, true},
      {pooledMost + 8, 8, 0, false},
      {16, 16, 8, true},
      {48, 64, 8, false},
      {32, 4096, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << "/" << c.alignment << "/" << c.storage);
    const ScriptSizeCallable size = [&c] { return c.part; };
    const ScriptSizeCallable alignment = [&c] { return c.alignment; };
    scriptClass->SetCallbacks(&size, &alignment, nullptr);
    ASSERT_TRUE(ScriptVm::SetNativeStorage(scriptClass.Get(), c.storage, 8));
    // A first object of the size may have the pool carve a chunk (an engine
    // block that stays).
    {
      ScriptRef first;
      vm.CreateObject(vm.ObjectAllocator(), scriptClass, &first);
    }
    for (bool nativeOutlives : {false, true}) {
      // Clearing the records before the baselines lets the next creation's record reuse room that
      // has already grown, so that the engine's block count moves only because of the object
      // itself.
      vm.ClearRecords();
      const int64_t pool = GetSmallBlockPool().LiveBlocks();
      const int64_t engine = GetAllocationStats().liveBlocks;
      ScriptRef object;
      vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
      ASSERT_TRUE(object);
      // Exactly one of the two counters moves by one for each object, which tells which allocator
      // served the block.
      EXPECT_EQ(GetSmallBlockPool().LiveBlocks() - pool, c.pooled ? 1 : 0);
      EXPECT_EQ(GetAllocationStats().liveBlocks - engine, c.pooled ? 0 : 1);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(object->NativePartAddress()) % c.alignment, 0u);
      // The whole part and storage are the object's to write.
      std::memset(object->NativePartAddress(), 0xa5, c.part);
      // The plain address is kept because the room may have to be released after the counted
      // reference is gone.
      ScriptObject* raw = object.Get();
      char* room = nullptr;
      if (c.storage != 0) {
        room = static_cast<char*>(ScriptVm::ClaimNativeStorage(raw, c.storage, 8));
        ASSERT_NE(room, nullptr);
        std::memset(room, 0x5a, c.storage);
        // Released before the object dies, the room no longer holds the block, so the reset below
        // returns it at once.
        if (!nativeOutlives) ScriptVm::ReleaseNativeStorage(raw);
      }
      object.Reset();
      EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
      if (room != nullptr && nativeOutlives) {
        // The room stays whole until its native goes.
        EXPECT_EQ(room[c.storage - 1], 0x5a);
        EXPECT_EQ(GetSmallBlockPool().LiveBlocks() - pool, c.pooled ? 1 : 0);
        EXPECT_EQ(GetAllocationStats().liveBlocks - engine, c.pooled ? 0 : 1);
        // The object is dead by now, but its address still identifies the block that the claimed
        // room kept alive. This release sends it back to the allocator it came from.
        ScriptVm::ReleaseNativeStorage(raw);
      }
      EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), pool);
      EXPECT_EQ(GetAllocationStats().liveBlocks, engine);
    }
  }
}

int plainConstructRuns = 0;
// The increment is part of the returned expression, so the count rises on each run and the result
// is true. Other constructs in these tests return false, and an object is expected in either case.
bool CountPlainConstruct(ScriptClass*, void*, ScriptObject*) { return ++plainConstructRuns > 0; }

// A plain construct function is called directly; replacing it by another
// kind of callable, or by none, must stop those direct calls.
TEST(ScriptVmObjectTest, ObjectsRunTheConstructTheClassHoldsNowWhateverItsForm) {
  ScriptVm vm;
  ClassRef scriptClass = vm.CreateClass("ConstructForms");
  int lambdaRuns = 0;
  const ScriptSizeCallable size = [] { return size_t{16}; };
  const ScriptConstructCallable plain(&CountPlainConstruct);
  const ScriptConstructCallable lambda = [&lambdaRuns](ScriptClass*, void*, ScriptObject*) { return ++lambdaRuns > 0; };
  // The counter is shared by the process while the expected numbers below start from zero.
  plainConstructRuns = 0;
  struct Step {
    const ScriptConstructCallable* construct;
    int plainRuns, lambdaRuns;  // after one object
  };
  // One object per step. The second step must leave the plain count at 1 and raise the lambda's to
  // 1; a kept direct call would give 2 and 0 instead. The fourth has no construct, so neither
  // number moves.
  const Step steps[] = {{&plain, 1, 0}, {&lambda, 1, 1}, {&plain, 2, 1}, {nullptr, 2, 1}, {&lambda, 2, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    scriptClass->SetCallbacks(&size, nullptr, step.construct);
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
    ASSERT_TRUE(object);
    EXPECT_EQ(plainConstructRuns, step.plainRuns);
    EXPECT_EQ(lambdaRuns, step.lambdaRuns);
  }
}

// The VM works out a class's object layout once; whatever changes the
// callables or the storage afterwards shapes the very next object.
TEST(ScriptVmObjectTest, ANewObjectFollowsCallablesAndStorageChangedAfterEarlierObjects) {
  ScriptVm vm;
  ClassRef scriptClass = vm.CreateClass("Changing");
  int ranA = 0, ranB = 0;
  const ScriptConstructCallable constructA = [&ranA](ScriptClass*, void*, ScriptObject*) { return ++ranA < 0; };
  const ScriptConstructCallable constructB = [&ranB](ScriptClass*, void*, ScriptObject*) { return ++ranB < 0; };
  const ScriptSizeCallable size16 = [] { return size_t{16}; };
  const ScriptSizeCallable size48 = [] { return size_t{48}; };
  const ScriptSizeCallable align64 = [] { return size_t{64}; };
  ScriptRef probe;
  vm.CreateObject(vm.ObjectAllocator(), scriptClass, &probe);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->nativeOffset, 0) << "no callables, no part";
  // Narrowed to 16 bits to match the type of the offsets in the table below, where a part without
  // special alignment starts right behind this base size.
  const auto header = static_cast<uint16_t>(ScriptVm::ObjectBaseSize(probe.Get()));
  struct Step {
    const ScriptSizeCallable* size;
    const ScriptSizeCallable* alignment;
    const ScriptConstructCallable* construct;
    size_t storage;         // room asked for behind the part (0: none)
    uint16_t nativeOffset;  // of the new objects; 0: no part
    size_t roomAfterPart;   // bytes from the part to the room; 0: no room
    int ranA, ranB;         // the constructs' runs so far
  };
  // Each step changes only what differs from the step before: the storage
  // alone between the second and third steps and the fourth and fifth.
  const Step steps[] = {
      {&size16, nullptr, &constructA, 0, header, 0, 2, 0},
      {&size48, &align64, &constructB, 0, 128, 0, 2, 2},
      {&size48, &align64, &constructB, 8, 128, 48, 2, 4},
      {&size16, nullptr, &constructA, 8, header, 16, 4, 4},
      {&size16, nullptr, &constructA, 0, header, 0, 6, 4},
      {nullptr, nullptr, nullptr, 0, 0, 0, 6, 4},
  };
  std::vector<ScriptRef> kept;
  const Step* previous = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    // The callables are set again only when one of them differs. Setting them on every step could
    // hide a layout that wrongly survives a change of storage alone.
    if (previous == nullptr || previous->size != step.size || previous->alignment != step.alignment ||
        previous->construct != step.construct)
      scriptClass->SetCallbacks(step.size, step.alignment, step.construct);
    // The first step wants no storage and a new class has none, so nothing is set. Later a size of
    // zero takes an earlier room away again.
    if (previous != nullptr && previous->storage != step.storage) {
      ASSERT_TRUE(ScriptVm::SetNativeStorage(scriptClass.Get(), step.storage, 8));
    }
    previous = &step;
    // Two objects each time: the second is made from the kept layout.
    for (int i = 0; i < 2; ++i) {
      ScriptRef object;
      vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
      ASSERT_TRUE(object);
      EXPECT_EQ(object->nativeOffset, step.nativeOffset);
      void* room = ScriptVm::ClaimNativeStorage(object.Get(), 8, 8);
      EXPECT_EQ(room != nullptr, step.roomAfterPart != 0);
      if (room != nullptr) {
        EXPECT_EQ(static_cast<char*>(room) - reinterpret_cast<char*>(object->NativePartAddress()),
                  static_cast<ptrdiff_t>(step.roomAfterPart));
        // Gives the room back at once. The objects are kept for later, and a claim left open would
        // hold their blocks after they die.
        ScriptVm::ReleaseNativeStorage(object.Get());
      }
      kept.push_back(std::move(object));
    }
    EXPECT_EQ(ranA, step.ranA);
    EXPECT_EQ(ranB, step.ranB);
  }
  // Objects made under earlier layouts are still whole.
  EXPECT_EQ(kept[0]->nativeOffset, header);
  EXPECT_EQ(kept[2]->nativeOffset, 128);
  kept.clear();
  probe.Reset();
  EXPECT_EQ(vm.ObjectAllocator()->LiveObjects(), 0);
}

// However many objects a class has, together they hold a single count of it. The counts must
// therefore change only when a class gains its first object or loses its last.
TEST(ScriptVmObjectTest, ObjectsOfAClassShareOneCountOfIt) {
  ScriptVm vm;
  ClassRef first = vm.CreateClass("First");
  ClassRef second = vm.CreateClass("Second");
  std::vector<ScriptRef> objects(3);
  for (ScriptRef& object : objects) vm.CreateObject(vm.ObjectAllocator(), first, &object);
  // One count belongs to the test's reference and one to all three objects together; a count per
  // object would give 4.
  EXPECT_EQ(first->RefCount(), 2);
  // Moves one object over: two objects still share the count of the first class, and the second
  // class gains a shared count next to the reference held here.
  ASSERT_TRUE(ScriptVm::SetClass(objects[0].Get(), second));
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(second->RefCount(), 2);
  objects[1].Reset();
  EXPECT_EQ(first->RefCount(), 2);
  // The last object of a class gives its count back, and an object whose
  // class was dropped by everyone else keeps it.
  WeakRef weak;
  weak.Assign(first.Get());
  // Leaves the remaining object as the only holder of the class, so the class must still be found
  // through it.
  first.Reset();
  EXPECT_EQ(ScriptVm::ClassOfObject(objects[2].Get()), weak.Get());
  objects[2].Reset();
  EXPECT_EQ(weak.Get(), nullptr);
  objects[0].Reset();
  EXPECT_EQ(second->RefCount(), 1);
}

// --- Calls into scripts ------------------------------------------------------------

class ScriptMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptScope* scope = vms.testClass->Scope();
    // Declaring comes first and yields the handle, both as the return value and written into the
    // slot. The implementation is then attached by scope and name, and calls through the handle
    // reach it.
    handle = ScriptVm::DeclareMember(scope, "onEvent"_nh, &slot);
    vms.vm.ImplementMember(scope, "onEvent"_nh,
                           [this](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
                             ++runs;
                             lastSelf = self;
                             // Calls without arguments leave the result alone, so the ones made
                             // here with a null result never get to SetInt.
                             if (argc > 0) ReturnSum(argv, argc, result);
                             return false;
                           });
  }
  // Adds the arguments as integers and stores the total: 3 and 4 give 7.
  static void ReturnSum(ScriptValue* argv, int32_t argc, ScriptValue* result) {
    int32_t sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += argv[i].AsInt();
    result->SetInt(sum);
  }

  TestVm vms;
  uint64_t slot = 0;
  uint32_t handle = InvalidMemberHandle;
  int runs = 0;
  ScriptObject* lastSelf = nullptr;
};

TEST_F(ScriptMemberTest, DeclaredMembersRunTheirImplementationAndAreRecorded) {
  // The slot is 64 bits wide and the handle 32. Copying the first four bytes compares just the
  // handle and does not depend on the rest of the slot.
  uint32_t written;
  std::memcpy(&written, &slot, sizeof(written));
  EXPECT_EQ(written, handle);
  EXPECT_TRUE(vms.vm.MemberByHandle(handle).implemented);

  ScriptRef object = vms.NewObject();
  ScriptValue argv[2] = {ScriptValue::FromInt(2), ScriptValue::FromString("two")};
  EXPECT_TRUE(vms.vm.InvokeMember(object.Get(), handle, 2, argv));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(lastSelf, object.Get());
  ASSERT_EQ(vms.vm.InvocationCount(), 1);
  const platform::VmInvocation& call = vms.vm.Invocation(0);
  EXPECT_EQ(call.nameHash, "onEvent"_nh);
  EXPECT_EQ(call.argc, 2);
  // The record holds its own view of the arguments, integer and text, and can be read back after
  // the call has ended.
  EXPECT_EQ(call.arguments[0].intValue, 2);
  EXPECT_EQ(call.arguments[1].text, "two");
  EXPECT_EQ(argv[1].Tag(), ScriptValueTag::String);  // argv stays the caller's

  ScriptValue sumArgs[2] = {ScriptValue::FromInt(3), ScriptValue::FromInt(4)};
  ScriptValue result;
  EXPECT_TRUE(vms.vm.CallMember(object.Get(), handle, 2, sumArgs, &result));
  EXPECT_EQ(result.AsInt(), 7);
  EXPECT_TRUE(vms.vm.InvokeMemberOnRef(&object, handle, 0, nullptr));
  EXPECT_TRUE(vms.vm.InvokeByHash(object.Get(), "onEvent"_nh, 0, nullptr, nullptr));
  // Four routes reached the same implementation: by handle, by handle with a result, through a
  // reference, and by name hash.
  EXPECT_EQ(runs, 4);
}

// Records are bounded between clears (a program never clears them); the
// calls themselves all run. A test that reads back more raises the bound.
TEST_F(ScriptMemberTest, RecordsStopAtTheirBoundButCallsGoOn) {
  // Has to match the bound the VM starts with. With 4196 calls, 4096 are recorded and the last 100
  // run without a record.
  constexpr int kDefaultLimit = 4096;
  ScriptRef object = vms.NewObject();
  constexpr int kCalls = kDefaultLimit + 100;
  for (int i = 0; i < kCalls; ++i) vms.vm.InvokeMember(object.Get(), handle, 0, nullptr);
  EXPECT_EQ(runs, kCalls);
  EXPECT_EQ(vms.vm.InvocationCount(), kDefaultLimit);
  vms.vm.ClearRecords();
  vms.vm.InvokeMember(object.Get(), handle, 0, nullptr);
  EXPECT_EQ(vms.vm.InvocationCount(), 1);

  // One record is already there, so of the three calls below only the first still fits under a
  // bound of 2.
  vms.vm.SetRecordLimit(2);
  for (int i = 0; i < 3; ++i) vms.vm.InvokeMember(object.Get(), handle, 0, nullptr);
  EXPECT_EQ(vms.vm.InvocationCount(), 2);
  // Raising the bound keeps the two records and makes room again: 2 and 4196 give 4198, which is
  // below 8192.
  vms.vm.SetRecordLimit(2 * kDefaultLimit);
  for (int i = 0; i < kCalls; ++i) vms.vm.InvokeMember(object.Get(), handle, 0, nullptr);
  EXPECT_EQ(vms.vm.InvocationCount(), kCalls + 2);
}

// Each call breaks one condition: no object, a dead object, an object of another class, a handle
// that names nothing, an unknown name, or an empty reference. A refused call returns false, runs
// nothing and leaves no record.
TEST_F(ScriptMemberTest, CallsThatCannotReachAMemberDoNothing) {
  ScriptRef object = vms.NewObject();
  ScriptRef killed = vms.NewObject();
  vms.vm.KillObject(killed.Get());
  ClassRef otherClass = vms.vm.CreateClass("Other");
  ScriptRef stranger;
  vms.vm.CreateObject(vms.vm.ObjectAllocator(), otherClass, &stranger);

  EXPECT_FALSE(vms.vm.InvokeMember(nullptr, handle, 0, nullptr));
  EXPECT_FALSE(vms.vm.InvokeMember(killed.Get(), handle, 0, nullptr));
  EXPECT_FALSE(vms.vm.InvokeMember(stranger.Get(), handle, 0, nullptr));  // another class's object
  EXPECT_FALSE(vms.vm.InvokeMember(object.Get(), InvalidMemberHandle, 0, nullptr));
  EXPECT_FALSE(vms.vm.InvokeMember(object.Get(), 0, 0, nullptr));
  EXPECT_FALSE(vms.vm.InvokeByHash(object.Get(), "missing"_nh, 0, nullptr, nullptr));
  ScriptRef none;
  EXPECT_FALSE(vms.vm.InvokeMemberOnRef(&none, handle, 0, nullptr));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(vms.vm.InvocationCount(), 0);

  // A handle whose class went away names nothing.
  ScriptScope* otherScope = otherClass->Scope();
  // The same name declared in another class's scope gets its own handle. The slot is optional and
  // may be null.
  const uint32_t otherHandle = ScriptVm::DeclareMember(otherScope, "onEvent"_nh, nullptr);
  EXPECT_NE(otherHandle, handle);
  // Both references must go, since the object alone would keep the class alive and the handle
  // would still name its member.
  stranger.Reset();
  otherClass.Reset();
  EXPECT_EQ(vms.vm.MemberByHandle(otherHandle).kind, platform::VmMemberKind::None);
}

TEST(ScriptVmGlobalTest, GlobalFunctionsNeedNoObject) {
  ScriptVm vm;
  int calls = 0;
  const uint32_t handle = ScriptVm::DeclareMember(vm.GlobalScope(), "tick"_nh, nullptr);
  vm.ImplementMember(vm.GlobalScope(), "tick"_nh,
                     [&calls](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                       // Adds one only when no object is passed, so the total of 2 also proves
                       // that both calls arrived with a null self.
                       calls += self == nullptr ? 1 : 0;
                       return false;
                     });
  EXPECT_TRUE(vm.InvokeMember(nullptr, handle, 0, nullptr));
  EXPECT_TRUE(vm.InvokeByHash(nullptr, "tick"_nh, 0, nullptr, nullptr));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ScriptVm::BindMethod(nullptr, 1, nullptr, nullptr, nullptr), InvalidMemberHandle);
}

// --- Errors -------------------------------------------------------------------------

TEST(ScriptVmErrorTest, MadeErrorsBecomeCurrentWhenSet) {
  ScriptVm vm;
  EXPECT_EQ(vm.GetError().code, 0);
  ScriptError error;
  // Fills the caller's error only. The VM takes no notice until SetError makes the error current,
  // which the two checks of GetError around that call show.
  ScriptVm::MakeError(&error, "out of range");
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(vm.GetError().code, 0);  // making is not setting
  vm.SetError(error);
  EXPECT_EQ(vm.GetError().code, error.code);
  EXPECT_EQ(vm.GetError().message, "out of range");
  ASSERT_EQ(vm.ErrorCount(), 1);
  vm.ClearError();
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_TRUE(vm.GetError().message.Empty());
}

// --- Deferred calls --------------------------------------------------------------------

struct Received {
  // The handler files each argument by width, so the order within a vector is the order in which
  // the calls ran.
  std::vector<uint64_t> wide;
  std::vector<uint32_t> narrow;
  std::vector<uint8_t> bytes;
  int runs = 0;
};

TEST(DeferredCallTest, ArgumentsComeBackInOrderWhenTheQueueIsPumped) {
  DeferredCallQueue queue;
  Received received;
  // Reads must follow the order and sizes used when adding: 4 bytes, 8 bytes, 1 byte, then the
  // string. After the string nothing may remain.
  DeferredCallHandler handler = [&received](DeferredCallReader* reader) {
    ++received.runs;
    received.narrow.push_back(reader->Read<uint32_t>());
    received.wide.push_back(reader->Read<uint64_t>());
    received.bytes.push_back(reader->Read<uint8_t>());
    const auto* text = static_cast<const EngineString*>(reader->ReadArgument(sizeof(EngineString)));
    if (text != nullptr) {
      received.narrow.push_back(static_cast<uint32_t>(text->Length()));
      text->~EngineString();  // the handler owns what was constructed in place
    }
    EXPECT_EQ(reader->Remaining(), 0u);
    EXPECT_FALSE(reader->Failed());
  };

  for (uint32_t i = 0; i < 2; ++i) {
    // The call object is gone at the end of each pass, long before the pump, so the queue itself
    // has to carry the submitted arguments.
    DeferredCall call;
    DeferredCall::Begin(&queue, &call, &handler, TextRef("event"));
    EXPECT_TRUE(call.AddArgument4(10 + i));
    EXPECT_TRUE(call.AddArgument8(0x1122334455667788ull + i));
    EXPECT_TRUE(call.AddArgument1(static_cast<uint8_t>(i)));
    // Returns raw room inside the argument block, where the string is then constructed in place.
    // Nothing copies the string, so the handler that reads it must also destroy it.
    void* room = DeferredCall::ReserveArgument(&call, sizeof(EngineString), 0);
    ASSERT_NE(room, nullptr);
    ::new (room) EngineString("a text that lives on the heap");
    EXPECT_TRUE(DeferredCall::Submit(&call));
  }
  EXPECT_EQ(queue.PendingCount(), 2);
  EXPECT_EQ(queue.PendingLabel(0), "event");
  EXPECT_EQ(received.runs, 0);  // nothing runs before the pump

  // Measured after both submits, so the pump starts with the argument blocks and string buffers
  // allocated and the count has to fall.
  const int64_t blocks = GetAllocationStats().liveBlocks;
  EXPECT_EQ(queue.Pump(), 2);
  EXPECT_EQ(received.runs, 2);
  // Each call adds two entries, its number and the length of its text. The text has 29 characters,
  // which gives 10, 29, 11, 29.
  EXPECT_EQ(received.narrow, (std::vector<uint32_t>{10, 29, 11, 29}));
  EXPECT_EQ(received.wide, (std::vector<uint64_t>{0x1122334455667788ull, 0x1122334455667789ull}));
  EXPECT_EQ(received.bytes, (std::vector<uint8_t>{0, 1}));
  EXPECT_LT(GetAllocationStats().liveBlocks, blocks);  // argument blocks and strings went
  EXPECT_EQ(queue.Pump(), 0);
}

TEST(DeferredCallTest, ReadingPastTheArgumentsFailsWithoutReading) {
  DeferredCallQueue queue;
  bool failed = false;
  // Starts at 1 so that the zero returned by the failed read can be told apart from a read that
  // never happened.
  uint64_t readBack = 1;
  DeferredCallHandler handler = [&](DeferredCallReader* reader) {
    reader->Read<uint32_t>();
    // The first read used up all four bytes, so eight more are not there. The read gives zero and
    // marks the reader as failed, and even a single byte is refused after that.
    readBack = reader->Read<uint64_t>();  // only four bytes were added
    failed = reader->Failed();
    EXPECT_EQ(reader->ReadArgument(1), nullptr);
  };
  DeferredCall call;
  DeferredCall::Begin(&queue, &call, &handler);
  call.AddArgument4(7);
  ASSERT_TRUE(DeferredCall::Submit(&call));
  queue.Pump();
  EXPECT_TRUE(failed);
  EXPECT_EQ(readBack, 0u);
}

// A pump runs only the calls that were waiting when it began. Otherwise a handler that submits
// itself again could keep one pump running without end.
TEST(DeferredCallTest, CallsSubmittedWhilePumpingWaitForTheNextPump) {
  DeferredCallQueue queue;
  int inner = 0;
  DeferredCallHandler innerHandler = [&inner](DeferredCallReader*) { ++inner; };
  DeferredCallHandler outer = [&](DeferredCallReader*) {
    DeferredCall call;
    DeferredCall::Begin(&queue, &call, &innerHandler);
    DeferredCall::Submit(&call);
  };
  DeferredCall call;
  DeferredCall::Begin(&queue, &call, &outer);
  ASSERT_TRUE(DeferredCall::Submit(&call));
  // The outer call is the one that ran. The inner call was queued during this pump and is counted
  // by the next.
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(inner, 1);
}

TEST(DeferredCallTest, IncompleteCallsAreRefused) {
  DeferredCallQueue queue;
  DeferredCallHandler handler = [](DeferredCallReader*) {};
  DeferredCall notBegun;
  // Adding to a call that was never begun must do no harm; the submit after it is what reports the
  // failure.
  notBegun.AddArgument4(1);
  EXPECT_FALSE(DeferredCall::Submit(&notBegun));
  DeferredCall noHandler;
  DeferredCall::Begin(&queue, &noHandler, nullptr);
  EXPECT_FALSE(DeferredCall::Submit(&noHandler));
  EXPECT_EQ(queue.PendingCount(), 0);

  // A large argument block moves to the heap and still arrives whole.
  std::vector<uint8_t> big(300);
  // The values wrap at 256, so bytes 256 to 299 repeat 0 to 43. Within the first 256 all differ,
  // which makes a shifted or cut copy visible.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  bool same = false;
  DeferredCallHandler check = [&](DeferredCallReader* reader) {
    // Reading all 300 bytes as one argument also requires them to lie in one piece. The null check
    // comes before the comparison because a failed read returns no address.
    const void* bytes = reader->ReadArgument(big.size());
    same = bytes != nullptr && std::memcmp(bytes, big.data(), big.size()) == 0;
  };
  DeferredCall call;
  DeferredCall::Begin(&queue, &call, &check);
  ASSERT_TRUE(DeferredCall::AddArgument(&call, big.data(), big.size()));
  ASSERT_TRUE(DeferredCall::Submit(&call));
  queue.Pump();
  EXPECT_TRUE(same);
}

TEST(DeferredCallTest, WorkersSubmitAndTheOwnerPumps) {
  DeferredCallQueue queue;
  std::vector<int> seen(4 * 100, 0);
  // Runs only inside Pump, on the thread of the test and after the workers have been joined, so
  // the plain increment needs no lock.
  DeferredCallHandler handler = [&seen](DeferredCallReader* reader) { ++seen[reader->Read<uint32_t>()]; };
  std::vector<std::thread> workers;
  for (uint32_t w = 0; w < 4; ++w) {
    // The worker number is copied because the loop changes it while earlier threads run; the queue
    // and the handler are shared by reference.
    workers.emplace_back([&, w] {
      for (uint32_t i = 0; i < 100; ++i) {
        DeferredCall call;
        DeferredCall::Begin(&queue, &call, &handler);
        // Gives each call its own slot: worker 3 with step 99 writes 399, the last of the 400.
        call.AddArgument4(w * 100 + i);
        DeferredCall::Submit(&call);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(queue.SubmittedCount(), 400);
  EXPECT_EQ(queue.Pump(), 400);
  // The total alone would not notice one call lost and another run twice; one run per slot does.
  for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(ScriptVmClassTest, SetClassMovesALiveObjectOnly) {
  ScriptVm vm;
  ClassRef first = vm.CreateClass("First");
  ClassRef second = vm.CreateClass("Second");
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), first, &object);
  ASSERT_TRUE(object.Get() != nullptr);
  EXPECT_FALSE(ScriptVm::SetClass(nullptr, second));
  EXPECT_FALSE(ScriptVm::SetClass(object.Get(), ClassRef()));
  ASSERT_TRUE(ScriptVm::SetClass(object.Get(), second));
  EXPECT_EQ(ScriptVm::ClassOfObject(object.Get()), second.Get());
  // The object was the only one of the first class, so moving it gives that class's shared count
  // back and leaves the reference held here.
  EXPECT_EQ(first->RefCount(), 1);
  vm.KillObject(object.Get());
  // A killed object can no longer be moved, and it still reports the class it had when it died.
  EXPECT_FALSE(ScriptVm::SetClass(object.Get(), first));
  EXPECT_EQ(ScriptVm::ClassOfObject(object.Get()), second.Get());
}

TEST(ScriptVmObjectTest, ObjectsKeepTheirIndexAndShowTheirFieldValuesInMemberOrder) {
  ScriptVm vm;
  ClassRef holder = vm.CreateClass("Holder");
  ClassLayout* layout = platform::LayoutOf(holder.Get());
  // Members are numbered in the order they are added: count is 0, Run is 1 and name is 2. Fields
  // are written and read by these numbers.
  layout->AddMember("count", platform::FieldMember, ScriptType());
  layout->AddMember("Run", platform::MethodMember, ScriptType());
  layout->AddMember("name", platform::FieldMember, ScriptType());
  ScriptRef first, second;
  vm.CreateObject(vm.ObjectAllocator(), holder, &first);
  vm.CreateObject(vm.ObjectAllocator(), holder, &second);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(platform::GetObjectIndex(second.Get()), platform::GetObjectIndex(first.Get()) + 1);
  EXPECT_EQ(platform::GetObjectIndex(nullptr), -1);

  // Nothing written yet: no values.
  EXPECT_EQ(platform::GetFieldCount(first.Get()), 0);
  EXPECT_EQ(platform::GetFieldValues(first.Get()), nullptr);
  // Member 2 is written before member 0, so the checks show that values are placed by member
  // number and not by order of writing. The count then covers all three members, including the
  // method, whose place stays empty.
  ASSERT_EQ(platform::SetField(first.Get(), 2, ScriptValue::FromString("kept")), 0);
  ASSERT_EQ(platform::SetField(first.Get(), 0, ScriptValue::FromInt(7)), 0);
  ASSERT_EQ(platform::GetFieldCount(first.Get()), 3);
  const ScriptValue* values = platform::GetFieldValues(first.Get());
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0].AsInt(), 7);
  EXPECT_TRUE(values[1].IsEmpty()) << "a callable member holds no value";
  ASSERT_NE(values[2].AsString(), nullptr);
  EXPECT_EQ(values[2].AsString()->View(), "kept");

  // A destroyed object shows none, but keeps its index.
  const int32_t index = platform::GetObjectIndex(first.Get());
  vm.KillObject(first.Get());
  EXPECT_EQ(platform::GetFieldCount(first.Get()), 0);
  EXPECT_EQ(platform::GetFieldValues(first.Get()), nullptr);
  EXPECT_EQ(platform::GetObjectIndex(first.Get()), index);
}

TEST(VmHandleTableTest, AssignedHandlesFreeTheObjectWithTheLastRelease) {
  // A static local can be used by the lambda without a capture, which leaves the lambda
  // convertible to a plain function pointer. It keeps its value between runs, so it is set to zero
  // again below.
  static int freed = 0;
  freed = 0;
  // Lives on the stack, so the release callback must only count and never delete what it is given.
  int object = 0;
  auto release = [](void*) { ++freed; };
  VmHandle first;
  ASSERT_TRUE(first.Assign(&object, release));
  VmHandle second = first;
  EXPECT_EQ(first.Count(), 2);
  // Takes the count from 2 to 1 and empties this handle at once, while the entry stays alive
  // through the second one.
  first.Release();
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(freed, 0);
  second.Release();
  EXPECT_EQ(freed, 1);  // the second release frees it
  second.Release();     // an empty handle: nothing more
  EXPECT_EQ(freed, 1);

  // Assigning over a held entry drops it; null leaves the handle empty.
  int other = 0;
  ASSERT_TRUE(first.Assign(&object, release));
  // Replacing the held entry releases it, which brings the total from 1 to 2. Assigning null then
  // drops this one as well and makes it 3, with no new entry behind it.
  ASSERT_TRUE(first.Assign(&other, release));
  EXPECT_EQ(freed, 2);
  ASSERT_TRUE(first.Assign(nullptr, release));
  EXPECT_TRUE(first.IsNull());
  EXPECT_EQ(freed, 3);
}

}  // namespace
}  // namespace engine
