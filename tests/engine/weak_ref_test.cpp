/*
 * Checks the two kinds of reference the engine hands out: weak ones, which share a counted block
 * that can outlive its target, and counted ones, which keep their object alive. The weak tests
 * follow the block's count through assignment, copy, move, clearing and the target's death, and
 * use the pool's live count to show that the block is given back. The counted tests watch an
 * object's destructor and its reference count to show when the last owner lets go.
 */
#include "engine/weak_ref.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/weak_target.h"

namespace engine {
namespace {

using Target = testing::WeakTarget;

// A counted object that says when it goes.
struct Tracked : CountedObject {
  explicit Tracked(int* deaths) : deaths(deaths) {}
  // The counter belongs to the test and is written during destruction, so it has to outlive the
  // object.
  ~Tracked() override { ++*deaths; }
  int* deaths;
};

TEST(WeakRefTest, FirstReferenceCreatesTheBlockWithTheTargetsShare) {
  const int64_t poolBefore = GetSmallBlockPool().LiveBlocks();
  auto* target = new Target();
  WeakRef ref;
  ref.Assign(target);
  ASSERT_NE(target->block, nullptr);
  EXPECT_EQ(ref.Block(), target->block);
  EXPECT_EQ(target->block->Count(), 2);  // the target's own share plus the reference
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), poolBefore + 1);
  EXPECT_EQ(ref.Get(), target);

  WeakRef second;
  second.Assign(target);
  WeakRef copy(second);
  // Target, ref, second and copy hold one count each.
  EXPECT_EQ(target->block->Count(), 4);

  // Assigning the same object again releases one count and takes one.
  second.Assign(target);
  EXPECT_EQ(target->block->Count(), 4);

  // A null target only releases.
  second.Assign(static_cast<Target*>(nullptr));
  EXPECT_TRUE(second.IsNull());
  EXPECT_EQ(target->block->Count(), 3);

  // The target dies: the block stays for the references, which read null.
  WeakRefBlock* block = target->block;
  // The target gives up its share as it dies, which takes the count from 3 to the 2 held by copy
  // and ref.
  delete target;
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(block->Count(), 2);
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), poolBefore + 1);

  copy.Release();
  ref.Release();
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), poolBefore);
}

TEST(WeakRefTest, CopyMoveAndAssignmentKeepCountsBalanced) {
  Target target;
  WeakRef a;
  a.Assign(&target);
  WeakRefBlock* block = target.block;
  {
    WeakRef b = a;
    EXPECT_EQ(block->Count(), 3);
    // The move hands over b's count instead of adding one, so the target, a and c make 3.
    WeakRef c = std::move(b);
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(block->Count(), 3);
    c = a;  // same block: increment before release
    EXPECT_EQ(block->Count(), 3);
    WeakRef& self = c;
    c = self;  // self-assignment keeps the count
    EXPECT_EQ(block->Count(), 3);
  }
  EXPECT_EQ(block->Count(), 2);
}

TEST(WeakRefTest, ClearedTargetKeepsLaterReferencesNull) {
  Target target;
  WeakRef before;
  before.Assign(&target);
  // The target object is still alive here; only its block is cleared. A later Assign finds that
  // same block and so reads null too, rather than starting a fresh one.
  WeakRefBlock::ClearTarget(&target.block);
  WeakRef after;
  after.Assign(&target);
  EXPECT_EQ(before.Get(), nullptr);
  EXPECT_EQ(after.Get(), nullptr);
  EXPECT_EQ(after.Block(), before.Block());
}

TEST(WeakRefTest, ConcurrentFirstUsesAgreeOnOneBlock) {
  for (int round = 0; round < 20; ++round) {
    Target target;
    constexpr int Threads = 8;
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate. The block pointer in the target is the only thing they race for.
    std::vector<WeakRef> refs(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) threads.emplace_back([&, i] { refs[i].Assign(&target); });
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(target.block, nullptr);
    for (const WeakRef& ref : refs) EXPECT_EQ(ref.Block(), target.block);
    // Eight references and the target's own share give 9; a lost update or a second block would
    // show here.
    EXPECT_EQ(target.block->Count(), Threads + 1);
  }
}

TEST(WeakRefTest, ClearWeakRefArrayReleasesEveryElement) {
  const int64_t poolBefore = GetSmallBlockPool().LiveBlocks();
  {
    Target first;
    Target second;
    EngineArray array;
    for (Target* target : {&first, &second, static_cast<Target*>(nullptr), &first}) {
      auto* slot = static_cast<WeakRef*>(array.Grow(ElementWordOf<WeakRef>()));
      ASSERT_NE(slot, nullptr);
      // A null target leaves its slot as Grow returned it, so the array also holds an empty
      // reference to be cleared.
      if (target != nullptr) slot->Assign(target);
    }
    // first sits in the slots 0 and 3, and its own share makes 3.
    EXPECT_EQ(first.block->Count(), 3);
    ClearWeakRefArray(&array);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(first.block->Count(), 1);
    EXPECT_EQ(second.block->Count(), 1);
  }
  EXPECT_EQ(GetSmallBlockPool().LiveBlocks(), poolBefore);
}

TEST(CountedRefTest, AssignIncrementsBeforeItReleases) {
  int deaths = 0;
  // Adopt takes over the count the new object starts with, where building a reference from a raw
  // pointer, as below, adds one.
  CountedRef ref = CountedRef::Adopt(new Tracked(&deaths));
  EXPECT_EQ(ref->RefCount(), 1);

  // The only count is the reference's own: releasing first would delete it.
  ref.Assign(&ref);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(ref->RefCount(), 1);

  CountedRef other(ref.Get());
  EXPECT_EQ(ref->RefCount(), 2);
  other.Assign(&ref);
  EXPECT_EQ(ref->RefCount(), 2);

  CountedRef replacement = CountedRef::Adopt(new Tracked(&deaths));
  ref.Assign(&replacement);
  // ref has already moved on, so other held the first object's last count and this assignment
  // deletes it.
  other.Assign(&replacement);
  EXPECT_EQ(deaths, 1);  // the first object lost its last count
  EXPECT_EQ(replacement->RefCount(), 3);

  // The cast picks the overload that takes a reference; a null source just releases.
  ref.Assign(static_cast<const CountedRef*>(nullptr));
  other.Reset();
  replacement.Reset();
  EXPECT_EQ(deaths, 2);
}

TEST(CountedRefTest, ObjectsComeFromTheEngineAllocator) {
  int deaths = 0;
  const int64_t before = GetAllocationStats().liveBlocks;
  CountedRef ref = CountedRef::Adopt(new Tracked(&deaths));
  EXPECT_EQ(GetAllocationStats().liveBlocks, before + 1);
  ref.Reset();
  EXPECT_EQ(GetAllocationStats().liveBlocks, before);
  EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace engine
