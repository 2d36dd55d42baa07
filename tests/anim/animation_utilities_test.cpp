/*
 * Checks the helpers around the animation code: counted handles and their node table, objects held
 * in a model node's slots, text splitting, segment lookup, callable type names and per-thread
 * scratch blocks. The handle tests watch two things at once, the count in the shared VmHandleTable
 * and a counter that a destructor raises, so both a lost and a surplus count show. The node table
 * is reached through GetVmHandleTable and outlives a single test, so the tests look at the nodes
 * they took and not at totals.
 */
#include "anim/animation_utilities.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "anim/animation_asset_state.h"
#include "anim/counted_handle.h"
#include "core/scene/model_instance.h"
#include "engine/memory.h"
#include "engine/string.h"
#include "engine/thread_slot.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {
namespace {

// Raises the caller's counter when it is destroyed, so a test can tell one deletion from none or
// two. The int must outlive the object.
struct Probe final : CountedObject {
  explicit Probe(int* deaths) : deaths(deaths) {}
  ~Probe() override { ++*deaths; }
  int* deaths;
};

// Builds the state with placement new in EngineAlloc memory, so plain delete must not be used on
// it. The handle that receives it takes over its release.
AnimationAssetState* NewState() {
  void* memory = EngineAlloc(sizeof(AnimationAssetState), alignof(AnimationAssetState));
  return ::new (memory) AnimationAssetState();
}

TEST(CountedHandles, OfTwoHandlesTheFirstReleaseKeepsTheGraphAndTheSecondFreesBoth) {
  VmHandleTable* table = GetVmHandleTable();
  AnimationGraphHandle first(NewState());
  ASSERT_TRUE(first);
  const int32_t index = first.Index();
  AnimationGraphHandle second(first);
  EXPECT_EQ(table->CountOf(index), 2);
  first.Release();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.Index(), index) << "a released handle keeps its index";
  EXPECT_EQ(table->CountOf(index), 1);
  EXPECT_NE(second.Get(), nullptr);
  second.Release();
  EXPECT_EQ(table->CountOf(index), 0);
  // Holds because no other handle is released in between: the node freed last is the first to be
  // used again.
  EXPECT_EQ(table->freeHead, index) << "the node heads the free list";
  first.Release();  // an empty handle stays empty
  EXPECT_FALSE(first);

  AnimationGraphHandle reset(NewState());
  AnimationAssetState* held = reset.Get();
  const int32_t heldIndex = reset.Index();
  reset.Reset(held);  // to what it holds: the state stays, on its node
  EXPECT_EQ(reset.Get(), held);
  EXPECT_EQ(reset.Index(), heldIndex);
  EXPECT_EQ(table->CountOf(heldIndex), 1);
  reset.Reset(nullptr);
  EXPECT_FALSE(reset);
  EXPECT_EQ(reset.Index(), 0) << "reset to nothing keeps index 0";
}

TEST(CountedHandles, AnArrayOfThreeHandlesToOneObjectDeletesItOnce) {
  int deaths = 0;
  EngineArray handles;
  const CountedHandle handle = MakeCountedHandle(new Probe(&deaths));
  ASSERT_NE(handle.object, nullptr);
  for (int i = 0; i < 3; ++i) {
    // The handle from MakeCountedHandle already owns one count, which element 0 takes over. Only
    // elements 1 and 2 need a new one, giving three counts for three releases.
    if (i > 0) CopyCountedHandle(handle);
    handles.Grow(ElementWordOf<CountedHandle>(), &handle);
  }
  const int32_t capacity = handles.capacity;
  ReleaseHandleArray(&handles);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(handles.count, 0);
  EXPECT_EQ(handles.capacity, capacity) << "the storage stays";
  // ReleaseHandleArray ends the handles only, so the storage is returned here, with the same
  // element word that Grow used.
  handles.Free(ElementWordOf<CountedHandle>());
}

TEST(CountedHandles, CopiesOnOtherThreadsMeetNewNodesSafely) {
  // Plain ints are enough for both counters: while the counts balance, the last releases happen on
  // this thread after the joins.
  int deaths = 0;
  CountedHandle shared = MakeCountedHandle(new Probe(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        // The plain copy takes no count; CopyCountedHandle does. The count owned by shared keeps
        // the object alive throughout, and 2 x 2000 copy and release pairs cancel out to leave 1.
        CountedHandle copy = shared;
        CopyCountedHandle(copy);
        ReleaseCountedHandle(&copy);
      }
    });
  }
  // Meanwhile new nodes may move the node array.
  std::vector<CountedHandle> made;
  int madeDeaths = 0;
  for (int i = 0; i < 500; ++i) made.push_back(MakeCountedHandle(new Probe(&madeDeaths)));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(GetVmHandleTable()->CountOf(shared.index), 1);
  for (CountedHandle& h : made) ReleaseCountedHandle(&h);
  ReleaseCountedHandle(&shared);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(madeDeaths, 500);
}

struct Slotted final : NodeSlotObject {
  explicit Slotted(int* deaths) : deaths(deaths) {}
  ~Slotted() override { ++*deaths; }
  int* deaths;
};

TEST(TypedSlots, SettingTheHeldObjectAgainKeepsItsCountAndNullDropsIt) {
  // Slots are told apart by the address of the key, so both keys may hold 0.
  static const char key = 0;
  static const char other = 0;
  ModelNode node;
  int deaths = 0;
  auto* object = new Slotted(&deaths);
  ASSERT_TRUE(TypedSlotMap::Set(&node, &key, object));
  // One count belongs to this test, the other to the slot.
  EXPECT_EQ(object->RefCount(), 2);
  ASSERT_TRUE(TypedSlotMap::Set(&node, &key, object));
  EXPECT_EQ(object->RefCount(), 2) << "one count taken, one dropped";
  node.SetAttachment(&other, nullptr);
  // Gives up the test's own count. The slot now holds the last one, so replacing the object must
  // delete it.
  NodeSlotObject::Release(object);
  auto* replacement = new Slotted(&deaths);
  TypedSlotMap::Set(&node, &key, replacement);
  EXPECT_EQ(deaths, 1) << "the replaced object lost its last count";
  NodeSlotObject::Release(replacement);
  TypedSlotMap::Set(&node, &key, nullptr);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(node.FindAttachment(&key), nullptr);
  EXPECT_TRUE(TypedSlotMap::Set(&node, &key, nullptr)) << "emptying an empty slot";
}

TEST(AnimationTypeId, TwoThreadsGetOneId) {
  // Each thread writes its own element and the joins come before the reads, so no lock is needed.
  int32_t ids[2] = {};
  std::thread a([&ids] { ids[0] = GetAnimationTypeId(); });
  std::thread b([&ids] { ids[1] = GetAnimationTypeId(); });
  a.join();
  b.join();
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(GetAnimationTypeId(), ids[0]);
}

TEST(SplitTextTest, PartsBetweenSeparatorsWithoutEmptyOnes) {
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::string> parts;
  };
  // Empty parts are dropped wherever they arise: "|left||right|" has one in front, one in the
  // middle and one at the end, leaving two. An empty separator gives the text back whole.
  const Case cases[] = {{"single", "|", {"single"}},
                        {"|left||right|", "|", {"left", "right"}},
                        {"", "|", {}},
                        {"a::b::", "::", {"a", "b"}},
                        {"whole", "", {"whole"}}};
  for (const Case& c : cases) {
    EngineArray out;
    SplitText(c.text, c.separator, &out);
    ASSERT_EQ(out.count, static_cast<int32_t>(c.parts.size())) << c.text;
    for (int32_t i = 0; i < out.count; ++i) {
      EXPECT_EQ(ArrayAt<EngineString>(out, i).View(), c.parts[i]) << c.text;
      // The array knows only raw elements, so each string is ended by hand before Free returns the
      // storage.
      ArrayAt<EngineString>(out, i).~EngineString();
    }
    out.Free(ElementWordOf<EngineString>());
  }
}

TEST(SegmentSelection, AValueAtAThresholdFallsInTheNextSegment) {
  const float thresholds[] = {1.0f, 2.0f, 4.0f};
  ThresholdSegments segments{thresholds, 3, 7};
  const float values[] = {0.5f, 1.0f, 3.9f, 4.0f, 100.0f};
  // The segment equals the number of thresholds at or below the value: 3.9 has passed 1 and 2,
  // giving 2, while 4.0 has passed all three, giving 3, the last segment.
  const int32_t expected[] = {0, 1, 2, 3, 3};
  for (int i = 0; i < 5; ++i) {
    SelectThresholdSegment(&segments, values[i]);
    EXPECT_EQ(segments.current, expected[i]) << values[i];
  }
}

TEST(SegmentPlane, CrossingsAndSameSideEnds) {
  const float a[3] = {0, 0, 0};
  const float b[3] = {4, 2, 0};
  float out[3] = {};
  // The plane is x = 1. It lies at 1 / 4 of the way from a to b, so y is 0.25 * 2 = 0.5.
  ASSERT_TRUE(IntersectSegmentWithPlane(a, b, 0, 1.0f, out));
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FALSE(IntersectSegmentWithPlane(a, b, 0, 5.0f, out)) << "both ends below";
  EXPECT_FALSE(IntersectSegmentWithPlane(a, b, 2, 0.0f, out)) << "both ends exactly on the plane";
  EXPECT_FALSE(IntersectSegmentWithPlane(a, b, 3, 0.0f, out)) << "no such axis";
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(CallableTypeTest, TheTypeNameAndNamesOfTheSevenCharacterPrefixMatch) {
  struct Case {
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {GetCallableTypeName(), true},
      {"AnimCb:", true},
      {"AnimCb:any callable", true},
      {"AnimCb", false},  // shorter than the prefix
      {"AnimCb!", false},
      {"AnimationModuleCallableX", false},
      {"", false},
  };
  // The function takes the address of the name pointer, so null can occur at two levels, and both
  // must give false.
  for (const Case& c : cases) EXPECT_EQ(IsCallableType(nullptr, &c.name), c.expected) << c.name;
  const char* none = nullptr;
  EXPECT_FALSE(IsCallableType(nullptr, &none));
  EXPECT_FALSE(IsCallableType(nullptr, nullptr));
}

// A thread's scratch block goes with the thread through its slot; null is
// ignored.
TEST(ThreadScratchBlockTest, TheSlotDestroysTheBlockWhenTheThreadEnds) {
  const int32_t slot = ThreadSlot::Allocate();
  ASSERT_GE(slot, 0);
  bool stored = false;
  std::thread worker([&] {
    auto* block = static_cast<ThreadScratchBlock*>(EngineAlloc(sizeof(ThreadScratchBlock)));
    if (block == nullptr) return;
    block->fillCount = 100;
    stored = ThreadSlot::Set(slot, block, &DestroyThreadScratchBlock);
    // If the slot did not take the block, the worker still owns it and must destroy it itself.
    if (!stored) DestroyThreadScratchBlock(block);
  });
  worker.join();
  EXPECT_TRUE(stored);
  DestroyThreadScratchBlock(nullptr);
  // Freed only after the join, when the worker can no longer hold a block in the slot.
  ThreadSlot::Free(slot);
}

}  // namespace
}  // namespace engine
