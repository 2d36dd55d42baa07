/*
 * Checks an entity from creation to its last release: the pool and global array that hold it, its
 * weak references, its components' notifications and its membership in worlds. The plain tests at
 * the top run without the global worlds; the fixture tests build them first and destroy them
 * afterwards. GetWorld() answers a move at once, while a world's member list follows a deferred
 * change at ApplyPending(), so these tests apply both sides before counting entries. Frame marks
 * are single bits that mean something only when compared with CurrentFrameParity().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "entity_test_support.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

TEST(EntityObjectTest, NewEntityBeforeTheWorldsJoinsNone) {
  // Needs a process state in which no worlds exist; with a default world present the entity would
  // join it and the checks below would not hold.
  ASSERT_EQ(DefaultEntityWorld, nullptr);
  OwnedEntity e;
  ASSERT_NE(e.get(), nullptr);
  EXPECT_EQ(e->RefCount(), 1);
  EXPECT_EQ(e->GetWorld(), nullptr);
  // Without a world the membership mark stays clear whatever the frame's parity is.
  EXPECT_EQ(e->Flags() & Entity::MembershipParity, 0u);
  const uint32_t parityBit = CurrentFrameParity() != 0 ? Entity::UpdatedParity : 0u;
  // UpdatedParity is masked out because its starting value depends on the frame in which the
  // entity is made; the next line checks it alone.
  EXPECT_EQ(e->Flags() & ~Entity::UpdatedParity,
            Entity::TransformDirty | Entity::InheritRotation | Entity::InheritPosition | Entity::Active);
  EXPECT_EQ(e->Flags() & Entity::UpdatedParity, parityBit);
  EXPECT_TRUE(e->LocalMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_TRUE(e->PreviousWorldMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  ASSERT_GE(e->GlobalIndex(), 0);
  EXPECT_EQ(GetGlobalEntity(e->GlobalIndex()), e.get());
  EXPECT_EQ(e->GetWeakBlock()->object, e.get());
}

// More entities than one chunk of the pool holds: each is whole, line
// aligned and apart from the others, and the memory of released ones is
// handed out again in a fresh state.
TEST(EntityObjectTest, ManyEntitiesStayApartAndReleasedMemoryIsReused) {
  constexpr int kCount = 12000;
  std::vector<Entity*> made;
  for (int i = 0; i < kCount; ++i) {
    Entity* e = Entity::Create();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(Entity), 0u);
    e->SetLocalMatrix(Matrix4::Translation({static_cast<float>(i), 0, 0}));
    made.push_back(e);
  }
  std::vector<Entity*> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) {
    // In address order, a gap of at least sizeof(Entity) between neighbours proves that no two
    // entities overlap, also across chunks.
    ASSERT_GE(reinterpret_cast<uintptr_t>(sorted[i]) - reinterpret_cast<uintptr_t>(sorted[i - 1]), sizeof(Entity));
  }
  for (int i = 0; i < kCount; ++i) {
    // Read back only after all writes, so an overlap would show as a wrong number. Whole numbers
    // up to 11999 are exact in a float, hence no tolerance.
    ASSERT_EQ(made[i]->LocalMatrix().GetTranslation().x, static_cast<float>(i)) << "entity " << i;
  }
  Entity* last = made.back();
  last->Release();
  made.pop_back();
  Entity* again = Entity::Create();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, last) << "the released slot comes first";
  // The slot last held a translation of x = 11999, so an identity here shows that creation resets
  // the reused memory.
  EXPECT_TRUE(again->LocalMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_EQ(again->RefCount(), 1);
  made.push_back(again);
  // Released from the newest to the oldest, so each entity sits in the last slot of the global
  // array and no other index has to move.
  for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Release();
}

TEST(EntityObjectTest, GlobalArraySwapRemovesAndFixesTheMovedIndex) {
  // Indices are taken relative to the count at the start, since other entities may already be
  // listed.
  const int32_t base = GetGlobalEntityCount();
  Entity* a = Entity::Create();
  Entity* b = Entity::Create();
  Entity* c = Entity::Create();
  Entity* d = Entity::Create();
  ASSERT_EQ(GetGlobalEntityCount(), base + 4);
  EXPECT_EQ(a->GlobalIndex(), base);
  EXPECT_EQ(d->GlobalIndex(), base + 3);

  // The last slot only shrinks the array.
  d->Release();
  EXPECT_EQ(GetGlobalEntityCount(), base + 3);
  EXPECT_EQ(a->GlobalIndex(), base);
  EXPECT_EQ(b->GlobalIndex(), base + 1);
  EXPECT_EQ(c->GlobalIndex(), base + 2);

  // Any other slot takes the last entity, whose index follows.
  a->Release();
  // The array was [a, b, c]; c fills the slot of a, giving [c, b], and b keeps its index.
  EXPECT_EQ(GetGlobalEntityCount(), base + 2);
  EXPECT_EQ(c->GlobalIndex(), base);
  EXPECT_EQ(GetGlobalEntity(base), c);
  EXPECT_EQ(GetGlobalEntity(base + 1), b);
  EXPECT_EQ(b->GlobalIndex(), base + 1);

  // b is now in the last slot although c was created later, so this release moves nothing.
  b->Release();
  EXPECT_EQ(GetGlobalEntity(base), c);
  c->Release();
  EXPECT_EQ(GetGlobalEntityCount(), base);
}

TEST(EntityObjectTest, WeakReferencesReadTheEntityAsDeadAfterTheLastRelease) {
  Entity* e = Entity::Create();
  WeakRef weak;
  weak.Assign(e);
  e->AddRef();
  e->Release();
  // The count went from 1 to 2 and back to 1, and a release that leaves a count must not cut the
  // weak reference.
  EXPECT_EQ(weak.Get(), e) << "one count left";
  e->Release();
  EXPECT_EQ(weak.Get(), nullptr);
  // The block outlives the entity, which is what lets a weak reference be asked after the entity's
  // memory has gone back to the pool.
  EXPECT_EQ(weak.Block()->Count(), 1) << "only the reference's own count keeps the block";
}

TEST(EntityObjectTest, ActiveChangesAreToldOnce) {
  Log log;
  OwnedEntity e;
  // Declaration order matters: locals die in reverse, so the component detaches while its entity
  // still exists, and the log its handlers write to goes last.
  LoggingComponent component(&log, "c");
  component.SetEntity(e.get());
  component.Register();
  log.clear();

  e->SetActive(true);
  EXPECT_TRUE(log.empty());
  e->SetActive(false);
  e->SetActive(false);
  EXPECT_FALSE(e->IsActive());
  e->SetActive(true);
  // Four calls give two lines: the first true and the second false repeat the current state and
  // are not passed on.
  EXPECT_EQ(log, (Log{"c:inactive", "c:active"}));
}

TEST(EntityObjectTest, InactiveEntityIsNotUpdated) {
  Log log;
  OwnedEntity e;
  LoggingComponent component(&log, "c");
  component.SetEntity(e.get());
  component.Register();
  e->SetActive(false);
  EXPECT_FALSE(e->Update(nullptr));
  EXPECT_EQ(component.transformChanges, 0);
  EXPECT_NE(e->Flags() & Entity::TransformDirty, 0u) << "the dirty mark waits for an active update";
  e->SetActive(true);
  EXPECT_TRUE(e->Update(nullptr));
  EXPECT_EQ(component.transformChanges, 1);
  EXPECT_EQ(e->Flags() & Entity::TransformDirty, 0u);
}

// ---------------------------------------------------------------------------
// With the worlds

TEST_F(EntityWorldsTest, NewEntityJoinsTheDefaultWorldDeferred) {
  OwnedEntity e;
  EXPECT_EQ(e->GetWorld(), DefaultEntityWorld);
  // The entity already names its world, but the member list gains its entry only when the world
  // applies its pending changes.
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(e.get()), 0);
  EXPECT_EQ((e->Flags() & Entity::MembershipParity) != 0, CurrentFrameParity() != 0);
  ApplyAll();
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(e.get()), 1);

  EntityWorld other("other", 0);
  OwnedEntity f(&other);
  EXPECT_EQ(f->GetWorld(), &other);
  other.ApplyPending();
  EXPECT_EQ(other.CountMemberEntries(f.get()), 1);
  // Leaving on the last release is deferred too, so the world has to apply once more before its
  // count drops to 0.
  f.Reset();
  other.ApplyPending();
  EXPECT_EQ(other.MemberCount(), 0);
}

TEST_F(EntityWorldsTest, SetWorldMovesMembershipAndTellsComponents) {
  Log log;
  OwnedEntity e;
  LoggingComponent component(&log, "c");
  component.SetEntity(e.get());
  component.Register();
  ApplyAll();
  EntityWorld other("other", 0);
  log.clear();

  e->SetWorld(DefaultEntityWorld, false);
  EXPECT_TRUE(log.empty()) << "the current world changes nothing";

  e->SetWorld(&other, true);
  EXPECT_EQ(log, (Log{"c:world"}));
  EXPECT_EQ(component.lastWorld, &other);
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(e.get()), 0) << "immediate";
  EXPECT_EQ(other.CountMemberEntries(e.get()), 1);
  // An immediate move leaves the mark opposite to the frame's parity, whereas a newly created
  // entity's mark agrees with it.
  EXPECT_NE((e->Flags() & Entity::MembershipParity) != 0, CurrentFrameParity() != 0);

  e->SetWorld(DefaultEntityWorld, false);
  EXPECT_EQ(other.CountMemberEntries(e.get()), 1) << "deferred";
  ApplyAll();
  // A deferred move touches two lists: the old world drops its entry and the new one adds it.
  // ApplyAll() does not reach `other`, so it is applied by hand.
  other.ApplyPending();
  EXPECT_EQ(other.CountMemberEntries(e.get()), 0);
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(e.get()), 1);

  e->Suspend();
  log.clear();
  e->SetWorld(&other, true);
  EXPECT_TRUE(log.empty()) << "a suspended entity stays where it is";
  EXPECT_EQ(e->GetWorld(), SuspendedEntityWorld);
}

TEST_F(EntityWorldsTest, SuspendTakesAncestorsAlongAndResumeReturnsEach) {
  Log log;
  EntityWorld other("other", 0);
  OwnedEntity root;
  // The middle entity belongs to another world than its parent and child, so resuming must bring
  // back a world per entity and not one for the whole chain.
  OwnedEntity mid(&other);
  OwnedEntity leaf;
  ASSERT_TRUE(mid->AttachToEntity(root.get()));
  ASSERT_TRUE(leaf->AttachToEntity(mid.get()));
  LoggingComponent rootComponent(&log, "root");
  rootComponent.SetEntity(root.get());
  rootComponent.Register();
  LoggingComponent leafComponent(&log, "leaf");
  leafComponent.SetEntity(leaf.get());
  leafComponent.Register();
  ApplyAll();
  other.ApplyPending();
  log.clear();

  leaf->Suspend();
  // The walk goes from the leaf up to the root. The middle entity is suspended as well but has no
  // component to write a line.
  EXPECT_EQ(log, (Log{"leaf:suspend", "root:suspend"}));
  for (Entity* e : {root.get(), mid.get(), leaf.get()}) {
    EXPECT_TRUE(e->IsSuspended());
    EXPECT_EQ(e->GetWorld(), SuspendedEntityWorld);
  }
  EXPECT_EQ(mid->GetSavedWorld(), &other);
  EXPECT_EQ(root->GetSavedWorld(), DefaultEntityWorld);
  ApplyAll();
  other.ApplyPending();
  EXPECT_EQ(SuspendedEntityWorld->MemberCount(), 3);
  EXPECT_EQ(other.MemberCount(), 0);
  EXPECT_EQ(SuspendedEntityWorld->TotalCount(), 0) << "suspended members are held, not run";

  // Suspending again (a second child, or the same entity) keeps the
  // remembered worlds.
  mid->Suspend();
  // Saving again at this point would store the suspended world itself, and Resume() could then no
  // longer find the way back to `other`.
  EXPECT_EQ(mid->GetSavedWorld(), &other);

  log.clear();
  leaf->Resume();
  EXPECT_EQ(log, (Log{"leaf:resume", "root:resume"}));
  EXPECT_EQ(root->GetWorld(), DefaultEntityWorld);
  EXPECT_EQ(mid->GetWorld(), &other);
  EXPECT_EQ(leaf->GetWorld(), DefaultEntityWorld);
  // A null saved world goes with an entity that is not suspended.
  EXPECT_EQ(leaf->GetSavedWorld(), nullptr);
  ApplyAll();
  other.ApplyPending();
  EXPECT_EQ(SuspendedEntityWorld->MemberCount(), 0);
  EXPECT_EQ(other.CountMemberEntries(mid.get()), 1);
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(root.get()), 1);

  // Resuming an entity that is not suspended leaves it in its world.
  log.clear();
  root->Resume();
  EXPECT_TRUE(log.empty());
  ApplyAll();
  EXPECT_EQ(DefaultEntityWorld->CountMemberEntries(root.get()), 1);
}

TEST_F(EntityWorldsTest, DestroyedSuspendedEntityLeavesTheSuspendedWorld) {
  Entity* e = Entity::Create();
  ApplyAll();
  e->Suspend();
  ApplyAll();
  ASSERT_EQ(SuspendedEntityWorld->CountMemberEntries(e), 1);
  e->Release();
  ApplyAll();
  // The entity is gone by now, yet its entry must still be taken out of the world that held it,
  // not out of the one it was suspended from.
  EXPECT_EQ(SuspendedEntityWorld->MemberCount(), 0);
}

TEST_F(EntityWorldsTest, UpdateWorldFollowsTheMembershipMark) {
  OwnedEntity e;
  EntityWorld other("other", 0);
  // Running the members is what records the default world as the entity's running world.
  RunDefaultWorld();
  EXPECT_EQ(e->GetRunningWorld(), DefaultEntityWorld);
  EXPECT_EQ(e->GetUpdateWorld(), DefaultEntityWorld);

  // Moved at once in this frame: the running world no longer counts.
  e->SetWorld(&other, true);
  EXPECT_EQ(e->GetUpdateWorld(), &other);
  // The next frame's reset makes the world that ran it count again.
  NextFrame();
  EXPECT_EQ(e->GetUpdateWorld(), DefaultEntityWorld);
}

TEST_F(EntityWorldsTest, ResettingOneEntitysMarksMakesItUnupdatedAndItsRunningWorldCount) {
  OwnedEntity e;
  EntityWorld other("other", 0);
  RunDefaultWorld();
  const uint32_t parity = CurrentFrameParity();
  // Equal to the frame's parity means already updated in this frame; the reset below turns the bit
  // to the opposite value.
  ASSERT_EQ((e->Flags() & Entity::UpdatedParity) != 0, parity != 0);
  e->SetWorld(&other, true);
  ASSERT_EQ(e->GetUpdateWorld(), &other);

  e->ResetFrameMarks();
  EXPECT_EQ((e->Flags() & Entity::UpdatedParity) != 0, parity == 0);
  EXPECT_EQ((e->Flags() & Entity::MembershipParity) != 0, parity != 0);
  EXPECT_EQ(e->GetUpdateWorld(), DefaultEntityWorld);
  // `other` is destroyed before `e`, so the entity is moved out at once while both still exist.
  e->SetWorld(DefaultEntityWorld, true);
}

// The walk over the children: the parent's push mark reaches each live
// child, a child of the walking world is updated from the parent, one of
// another world not yet updated this frame is left to its own world, and a
// dead entry is dropped on the way.
TEST_F(EntityWorldsTest, ChildWalkUpdatesChildrenOfItsWorldAndDropsTheDead) {
  EntityWorld other("other", 0);
  OwnedEntity parent;
  OwnedEntity child;
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  child->SetLocalMatrix(Matrix4::Translation({1, 0, 0}));
  Entity* stray = Entity::Create();
  // Listed without an attachment, so the stray's release does not take its entry out; the count of
  // 2 is one live child and one dead entry.
  parent->AddChild(stray);
  stray->Release();
  ASSERT_EQ(parent->ChildCount(), 2);
  ApplyAll();

  parent->SetWorldMatrix(Matrix4::Translation({0, 0, 5}));
  parent->UpdateChildren(true, DefaultEntityWorld);
  EXPECT_EQ(parent->ChildCount(), 1);
  EXPECT_EQ(parent->ChildAt(0), child.get());
  // Local (1,0,0) under the parent at (0,0,5) gives (1,0,5).
  EXPECT_TRUE(child->WorldMatrix().NearlyEquals(Matrix4::Translation({1, 0, 5}), 1e-5f));
  EXPECT_EQ(child->Flags() & (Entity::TransformDirty | Entity::PushDirtyToChildren), 0u);

  child->SetWorld(&other, true);
  NextFrame();
  parent->SetWorldMatrix(Matrix4::Translation({0, 0, 9}));
  parent->UpdateChildren(false, nullptr);
  // The parent is at z = 9 now, but the child still shows 5: the walk left its matrix alone and
  // only marked it.
  EXPECT_TRUE(child->WorldMatrix().NearlyEquals(Matrix4::Translation({1, 0, 5}), 1e-5f));
  EXPECT_EQ(child->Flags() & Entity::MatrixChangedMark, Entity::MatrixChangedMark) << "marked for its own world";
  child->SetWorld(DefaultEntityWorld, true);
}

}  // namespace
}  // namespace engine
