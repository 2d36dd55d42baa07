/*
 * Checks update groups and entity worlds, first through direct calls and then in real frames on
 * worker threads. In the direct tests an add or removal either acts at once or waits in a queue
 * until ApplyPending, and a recording group logs what it is told so that order and entity state
 * can be compared. The frame tests start the job system, build chains of attached entities and let
 * TickFrame run the worlds. A clock shared by the workers then proves that parents were updated
 * before their children. Names and sub-worlds are kept as plain pointers to worlds on the stack,
 * so the tests remove them before those worlds go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_demo.h"
#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/entity/update_group.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "entity_test_support.h"

namespace engine {
namespace {

// A group without instances that writes down what it hears. OnRemove reads
// the entity it is given, so a freed entity would show up under a memory
// checker.
class RecordingGroup : public EntityUpdateGroup {
 public:
  RecordingGroup() : EntityUpdateGroup("recording", nullptr, 0) {}
  // The flags are copied at the moment of the call, because the entity may be gone by the time a
  // test looks at the list. A null member is logged with flags 0.
  void OnAdd(Entity* member) override { events.push_back({true, member, member != nullptr ? member->Flags() : 0}); }
  void OnRemove(Entity* member) override {
    events.push_back({false, member, member != nullptr ? member->Flags() : 0});
  }
  struct Event {
    bool add;
    Entity* entity;
    uint32_t flags;
  };
  std::vector<Event> events;
};

// Lists the members in entry order with duplicates kept, so a comparison also checks positions,
// not just who is in the group.
std::vector<Entity*> Members(const EntityUpdateGroup& group) {
  std::vector<Entity*> members;
  for (int32_t i = 0; i < group.MemberCount(); ++i) members.push_back(group.MemberAt(i).entity);
  return members;
}

TEST(EntityUpdateGroupTest, DeferredAddThenRemoveTellsAddThenRemove) {
  OwnedEntity e;
  RecordingGroup group;
  // The second argument chooses the moment: false queues the change for ApplyPending, true makes
  // it now.
  group.Add(e.get(), false);
  group.Remove(e.get(), false);
  EXPECT_EQ(group.MemberCount(), 0) << "nothing happens before the frame preparation";
  // PendingCount covers adds and removals, 1 + 1 = 2, while PendingAdds counts the add alone.
  EXPECT_EQ(group.PendingCount(), 2);
  EXPECT_EQ(group.PendingAdds(), 1);
  group.ApplyPending();
  // The pair is not cancelled out in the queue: the group hears both, in call order, even though
  // the entity ends up outside.
  ASSERT_EQ(group.events.size(), 2u);
  EXPECT_TRUE(group.events[0].add);
  EXPECT_FALSE(group.events[1].add);
  EXPECT_EQ(group.events[1].entity, e.get());
  EXPECT_EQ(group.MemberCount(), 0);
  EXPECT_EQ(group.PendingCount(), 0);
  EXPECT_EQ(group.PendingAdds(), 0);
}

TEST(EntityUpdateGroupTest, ImmediateRemovalSwapsWithTheLastAndIgnoresStrangers) {
  OwnedEntity a;
  OwnedEntity b;
  OwnedEntity c;
  OwnedEntity stranger;
  RecordingGroup group;
  for (Entity* e : {a.get(), b.get(), c.get()}) group.Add(e, true);
  EXPECT_EQ(Members(group), (std::vector<Entity*>{a.get(), b.get(), c.get()}));

  group.Remove(c.get(), true);
  EXPECT_EQ(Members(group), (std::vector<Entity*>{a.get(), b.get()})) << "the last entry only shrinks the list";
  group.Remove(stranger.get(), true);
  EXPECT_EQ(Members(group), (std::vector<Entity*>{a.get(), b.get()}));
  group.Add(c.get(), true);
  // The last entry moves into the freed slot: {a, b, c} without a becomes {c, b}. Code that
  // removes while walking the list by index has to expect this change of order.
  group.Remove(a.get(), true);
  EXPECT_EQ(Members(group), (std::vector<Entity*>{c.get(), b.get()}));
  // Three adds, the removals of c and the stranger, c added again and a removed: 3 + 2 + 1 + 1 =
  // 7.
  EXPECT_EQ(group.events.size(), 7u) << "every change is told, also the stranger's removal";

  group.Add(b.get(), true);
  EXPECT_EQ(group.CountMemberEntries(b.get()), 2) << "a second add is a second entry";
}

TEST(EntityUpdateGroupTest, EntityDestroyedWhileQueuedStaysReadableUntilApplied) {
  RecordingGroup group;
  Entity* created = Entity::Create();
  group.Add(created, false);
  // This gives up the test's own reference while the add is still queued, so from here on only the
  // group keeps the entity readable.
  created->Release();  // created and destroyed in one frame

  Entity* member = Entity::Create();
  group.Add(member, true);
  // The add took effect at once and the removal waits, so `member` is still listed when its owner
  // lets go of it.
  group.Remove(member, false);
  member->Release();

  group.ApplyPending();
  // The immediate add of `member`, then the queue in call order.
  ASSERT_EQ(group.events.size(), 3u);
  // Event 0 is the immediate add of `member`. The queued add of `created` comes next, then the
  // queued removal of `member`.
  EXPECT_EQ(group.events[1].entity, created);
  EXPECT_TRUE(group.events[1].add);
  EXPECT_FALSE(group.events[2].add);
  EXPECT_EQ(group.events[2].entity, member);
  // Tearing the entity down cleared the Active bit, yet its flags could still be read when
  // OnRemove ran.
  EXPECT_EQ(group.events[2].flags & Entity::Active, 0u) << "torn down, not freed";
  EXPECT_EQ(Members(group), (std::vector<Entity*>{created})) << "the queued add went in";

  // A torn-down member is never run; the group lets go of it at its removal.
  group.RunMember(0);
  // `created` must not be used after this, since its creator released it long ago.
  group.Remove(created, true);
  EXPECT_EQ(group.MemberCount(), 0);
}

TEST(EntityUpdateGroupTest, MemberFunctionGetsTheOffsetPointer) {
  // Static, so that the lambda below can reach it without a capture and still convert to a plain
  // function pointer. It is cleared first because its contents outlive one run of the test.
  static std::vector<void*> calls;
  calls.clear();
  EntityUpdateGroup::Descriptor descriptor;
  descriptor.memberFunction = [](void* member) {
    calls.push_back(member);
    return true;
  };
  // The function receives the entity's address moved on by this many bytes. Here it only stores
  // the pointer and does not read through it, so the value 8 need not match a real member.
  descriptor.memberOffset = 8;
  descriptor.groupTag = 0;
  EntityUpdateGroup group("scheduled", &descriptor, 0);
  EXPECT_EQ(group.GroupTag(), 0);
  OwnedEntity e;
  group.Add(e.get(), true);
  // Null is accepted as an entry and takes up index 1; running that index must not call the
  // function.
  group.Add(nullptr, true);
  group.RunMember(0);
  group.RunMember(1);
  ASSERT_EQ(calls.size(), 1u) << "a null entry does nothing";
  EXPECT_EQ(calls[0], reinterpret_cast<char*>(e.get()) + 8);
}

TEST(EntityUpdateGroupTest, CostsAreStoredSmoothedAndCapped) {
  OwnedEntity e;
  RecordingGroup group;
  group.Add(e.get(), true);
  // Without balancing the measurement is dropped and the marker for an unmeasured member stays.
  group.RecordCost(0, 5.0f);
  EXPECT_EQ(group.MemberAt(0).cost, UnmeasuredCost) << "only with balancing";

  group.SetBalance(true);
  // A cost above the cap is thrown away rather than clamped, so one odd measurement does not count
  // at all.
  group.RecordCost(0, CostCap * 2);
  EXPECT_EQ(group.MemberAt(0).cost, UnmeasuredCost) << "above the cap";
  group.RecordCost(0, 8.0f);
  EXPECT_EQ(group.MemberAt(0).cost, 8.0f) << "the first measurement replaces the marker";
  // 4 is below the stored 8, so the pair of weights for a falling cost applies; the 100 further
  // down is above the stored value and uses the pair for a rising one.
  group.RecordCost(0, 4.0f);
  EXPECT_FLOAT_EQ(group.MemberAt(0).cost, 8.0f * CheaperKeepWeight + 4.0f * CheaperNewWeight);
  // Read back before the next measurement, because the new value is blended with this one.
  const float stored = group.MemberAt(0).cost;
  group.RecordCost(0, 100.0f);
  EXPECT_FLOAT_EQ(group.MemberAt(0).cost, 100.0f * DearerNewWeight + stored * DearerKeepWeight);
}

TEST(EntityUpdateGroupTest, BalancingSortsByCostAndCutsBatches) {
  // Declared before the group, so the entities outlive it. The unique_ptr keeps each OwnedEntity
  // in place while the vector grows.
  std::vector<std::unique_ptr<OwnedEntity>> entities;
  RecordingGroup group;
  group.batchLimit = 4;

  // Without balancing nothing is sorted and every entry keeps a run of 1.
  for (int i = 0; i < 12; ++i) {
    entities.push_back(std::make_unique<OwnedEntity>());
    group.Add(entities.back()->get(), false);
  }
  group.ApplyPending();
  for (int32_t i = 0; i < group.MemberCount(); ++i) {
    EXPECT_EQ(group.MemberAt(i).entity, entities[static_cast<size_t>(i)]->get());
    EXPECT_EQ(group.MemberAt(i).batchRun, 1);
  }

  group.SetBalance(true);
  // Six dear members, four cheap ones (their sum stays below the minimum
  // batch cost), two unmeasured.
  for (int32_t i = 0; i < 10; ++i) group.RecordCost(i, i < 6 ? 50.0f : 1.0f);
  // Sorting and cutting into batches happen here, not in RecordCost, so new costs change the order
  // only at the next frame preparation.
  group.ApplyPending();
  std::vector<float> costs;
  std::vector<int32_t> runs;
  for (int32_t i = 0; i < group.MemberCount(); ++i) {
    costs.push_back(group.MemberAt(i).cost);
    runs.push_back(group.MemberAt(i).batchRun);
  }
  // Dearest first, with the unmeasured members ahead of the dear ones, since their cost is not
  // known yet.
  EXPECT_EQ(costs, (std::vector<float>{-1, -1, 50, 50, 50, 50, 50, 50, 1, 1, 1, 1}));
  // Dear members run alone, cheap ones in batches up to the limit, and the
  // unmeasured ones lead into the first measured batch.
  EXPECT_EQ(runs, (std::vector<int32_t>{3, 2, 1, 1, 1, 1, 1, 1, 4, 3, 2, 1}));
  // batchRun holds the size of a batch that starts at that entry. From index 0 it takes the two
  // unmeasured members and the first 50, which makes 3. The next five run alone and the last four
  // share one batch: 3 + 5 + 4 = 12 members.
  EXPECT_EQ(group.ComputeBatchSize(0), 3);
  EXPECT_EQ(group.ComputeBatchSize(8), 4);

  // An immediate add with balancing goes to the front.
  OwnedEntity front;
  group.Add(front.get(), true);
  EXPECT_EQ(group.MemberAt(0).entity, front.get());
  // The new first entry extends the run behind it, min(4, 3 + 1) = 4, without a new sort.
  EXPECT_EQ(group.MemberAt(0).batchRun, std::min(group.batchLimit, group.MemberAt(1).batchRun + 1));

  RecordingGroup empty;
  empty.SetBalance(true);
  empty.batchLimit = 7;
  empty.Add(front.get(), true);
  // The run may be larger than the number of members, 7 against 1, so it is an upper limit and not
  // a count.
  EXPECT_EQ(empty.MemberAt(0).batchRun, 7) << "the only member takes the batch limit";
}

TEST(EntityWorldNamesTest, RegisterKeepsTheFirstWorldForAKey) {
  EntityWorld first("first", 0);
  EntityWorld second("second", 0);
  const InternedString key = InternedString::FromCString("entity-test-world");
  const InternedString otherKey = InternedString::FromCString("entity-test-other");
  EXPECT_EQ(FindWorldByName(key), nullptr);
  EXPECT_TRUE(RegisterWorldName(key, &first));
  // The refusal leaves the first entry in place; a key has to be unregistered before it can name
  // another world.
  EXPECT_FALSE(RegisterWorldName(key, &second));
  EXPECT_TRUE(RegisterWorldName(otherKey, &second));
  EXPECT_EQ(FindWorldByName(key), &first);
  EXPECT_EQ(FindWorldByName(otherKey), &second);

  OwnedEntity e;
  // Looks the world up by text and finds the one registered under the interned key.
  EXPECT_TRUE(e->SetWorldByName("entity-test-other"));
  EXPECT_EQ(e->GetWorld(), &second);
  // An unknown name changes nothing: the entity keeps the world it had.
  EXPECT_FALSE(e->SetWorldByName("entity-test-missing"));
  EXPECT_EQ(e->GetWorld(), &second);
  // Takes the entity out of `second` before that world leaves scope.
  e->SetWorld(nullptr, true);

  // The table of names outlives this test, so both keys must go while the worlds they point to
  // still exist.
  EXPECT_TRUE(UnregisterWorldName(key));
  EXPECT_FALSE(UnregisterWorldName(key));
  EXPECT_EQ(FindWorldByName(key), nullptr);
  EXPECT_EQ(FindWorldByName(otherKey), &second);
  EXPECT_TRUE(UnregisterWorldName(otherKey));
}

TEST(EntityWorldNamesTest, SubWorldsAreRemovedByValue) {
  EntityWorld main("main", 0);
  EntityWorld a("a", 0);
  EntityWorld b("b", 0);
  EXPECT_TRUE(main.AddSubWorld(&a));
  EXPECT_TRUE(main.AddSubWorld(&b));
  EXPECT_TRUE(main.RemoveSubWorld(&a));
  EXPECT_FALSE(main.RemoveSubWorld(&a));
  ASSERT_EQ(main.SubWorldCount(), 1);
  // The list closes up after a removal: b moves from index 1 to index 0.
  EXPECT_EQ(main.SubWorldAt(0), &b);
}

// ---------------------------------------------------------------------------
// The real frame: worlds as replicated jobs on the workers

// Stamps each transform update from one clock shared by all workers.
class StampComponent : public EntityComponent {
 public:
  explicit StampComponent(std::atomic<int64_t>* clock) : clock_(clock) {}
  ~StampComponent() override { Detach(); }
  void OnTransformChanged(const TransformChange*) override {
    // fetch_add hands out each number once, so a smaller stamp means the earlier update, whichever
    // worker ran it.
    stamp = clock_->fetch_add(1);
    updates.fetch_add(1);
  }
  int64_t stamp = -1;
  // Atomic, so that two workers updating the same entity by mistake would still be counted as two.
  std::atomic<int32_t> updates{0};

 private:
  // Not owned: the clock has to outlive the component.
  std::atomic<int64_t>* clock_;
};

// Starts the job system, the thread pools and the worlds for a test and stops them in reverse
// order, so the worlds are gone before the workers they run on.
class EntityFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLogLevelLimit(4);
    // Fixed before the job system starts, so the test does not depend on how many processors the
    // machine has.
    SetProcessorCountOverride(8);
    JobWorkerThreads->SetValue(4);
    ASSERT_TRUE(StartJobSystem());
    JobWorkerThreads->SetValue(0);
    ASSERT_TRUE(CreateEntityWorlds());
  }
  void TearDown() override {
    DestroyEntityWorlds();
    StopJobSystem();
    DestroyThreadPools();
    SetProcessorCountOverride(0);
    SetLogLevelLimit(logLimit_);
  }
  // Read when the fixture is constructed, before SetUp changes the limit, so TearDown puts back
  // the old one.
  uint32_t logLimit_ = GetLogLevelLimit();
};

TEST_F(EntityFrameTest, ParentsAreUpdatedBeforeChildrenAcrossWorkersAndWorlds) {
  // With a single instance the members would run one after another and the order check would prove
  // little.
  ASSERT_EQ(DefaultEntityWorld->InstanceCount(), 4);
  // Leaves live in a world of their own that runs after the default world.
  EntityWorld leafWorld("leaves", -1);
  DefaultEntityWorld->AddSubWorld(&leafWorld);

  // 300 chains of three give 900 entities, enough for parents and children to land on different
  // workers.
  constexpr int kChains = 300;
  std::atomic<int64_t> clock{0};
  struct Chain {
    Entity* root;
    Entity* mid;
    Entity* leaf;
    std::unique_ptr<StampComponent> stamps[3];
  };
  std::vector<Chain> chains(kChains);
  for (int i = 0; i < kChains; ++i) {
    Chain& c = chains[static_cast<size_t>(i)];
    c.root = Entity::Create("root");
    c.mid = Entity::Create("mid");
    c.leaf = Entity::Create("leaf", &leafWorld);
    // Distinct axes for the two offsets, so a missing or doubled parent transform shows up in the
    // leaf's position.
    c.mid->SetLocalMatrix(Matrix4::Translation({1, 0, 0}));
    c.leaf->SetLocalMatrix(Matrix4::Translation({0, 1, 0}));
    ASSERT_TRUE(c.mid->AttachWithLocal(AttachmentRef::Adopt(NewEntityFollowAttachment(c.root)).Get(), c.mid->LocalMatrix()));
    ASSERT_TRUE(c.leaf->AttachWithLocal(AttachmentRef::Adopt(NewEntityFollowAttachment(c.mid)).Get(), c.leaf->LocalMatrix()));
    Entity* members[3] = {c.root, c.mid, c.leaf};
    for (int k = 0; k < 3; ++k) {
      c.stamps[k] = std::make_unique<StampComponent>(&clock);
      c.stamps[k]->SetEntity(members[k]);
      c.stamps[k]->Register();
    }
  }

  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    for (Chain& c : chains) {
      // Only the root is moved by hand; mid and leaf must follow through their attachments.
      c.root->SetWorldMatrix(Matrix4::Translation({static_cast<float>(frame), 0, 0}));
      for (auto& s : c.stamps) s->updates.store(0);
    }
    TickFrame();
    // Failures are tallied, so a fault gives one message with a number per frame instead of
    // hundreds.
    int wrongOrder = 0;
    int wrongCount = 0;
    int wrongMatrix = 0;
    for (Chain& c : chains) {
      // A skipped entity would keep its stamp from the last frame and might still pass here; the
      // update count, reset before the frame, catches that case.
      if (!(c.stamps[0]->stamp < c.stamps[1]->stamp && c.stamps[1]->stamp < c.stamps[2]->stamp)) ++wrongOrder;
      for (auto& s : c.stamps) wrongCount += s->updates.load() != 1 ? 1 : 0;
      // Frame 2 puts the root at (2, 0, 0); adding mid's (1, 0, 0) and the leaf's (0, 1, 0) gives
      // (3, 1, 0).
      const Matrix4 expected = Matrix4::Translation({static_cast<float>(frame) + 1, 1, 0});
      if (!c.leaf->WorldMatrix().NearlyEquals(expected, 1e-5f)) ++wrongMatrix;
    }
    EXPECT_EQ(wrongOrder, 0) << "chains whose children ran before their parents";
    EXPECT_EQ(wrongCount, 0) << "entities not updated exactly once";
    EXPECT_EQ(wrongMatrix, 0) << "leaves at the wrong place";
  }

  for (Chain& c : chains) {
    // Components go before their entities, and entities from leaf to root, so nothing is released
    // while something attached to it is still in use.
    for (auto& s : c.stamps) s.reset();
    c.leaf->Release();
    c.mid->Release();
    c.root->Release();
  }
  // leafWorld is a local, so the default world must drop its pointer before this test returns.
  DefaultEntityWorld->RemoveSubWorld(&leafWorld);
  TickFrame();  // the deferred removals are applied
  EXPECT_EQ(leafWorld.MemberCount(), 0);
}

TEST_F(EntityFrameTest, DemoSceneCountsAnUpdateOfEveryEntityInEveryFrame) {
  ASSERT_TRUE(StartEntityDemo(4, 3));
  EXPECT_FALSE(StartEntityDemo(4, 3)) << "one scene at a time";
  // Four times three entities, which over five frames give the 60 updates that stopping reports.
  EXPECT_EQ(EntityDemoEntityCount(), 12);
  for (int frame = 0; frame < 5; ++frame) TickFrame();
  // The roots turn every frame, so every entity of every chain is updated.
  EXPECT_EQ(StopEntityDemo(), 12 * 5);
  // With no scene running, stopping is allowed and reports nothing.
  EXPECT_EQ(StopEntityDemo(), 0);
  EXPECT_NE(DefaultEntityWorld, nullptr) << "worlds made by others are left alone";
}

TEST_F(EntityFrameTest, AnEmptyWorldStillRunsBetweenTheBarriers) {
  EXPECT_EQ(DefaultEntityWorld->MemberCount(), 0);
  TickFrame();
  // Having no members must not keep the world's instances from completing, or the end node would
  // not complete in this frame.
  EXPECT_TRUE(EntityWorldsEndNode->IsCompleted());
  EXPECT_TRUE(DefaultEntityWorld->Instance(0)->IsCompleted());
}

}  // namespace
}  // namespace engine
