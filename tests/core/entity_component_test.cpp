/*
 * Checks the bond between an entity and its components, then the script object that stands in for
 * an entity. Components log their callbacks as "name:event" strings, so comparing a Log shows
 * which callbacks ran and in what order, while reference counts and a WeakRef show when an entity
 * ends. Where a test uses both calls, it links a component with SetEntity before listing it with
 * Register. The script tests also need an environment and the entity reference class, which their
 * fixture installs and takes down.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/entity_script.h"
#include "engine/script/script_environment.h"
#include "entity_test_support.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Copies the list in its current order, so one vector comparison covers membership, order and
// duplicates. The pointers are borrowed and hold no count.
std::vector<EntityComponent*> ListOf(const Entity& e) {
  std::vector<EntityComponent*> list;
  for (int32_t i = 0; i < e.ComponentCount(); ++i) list.push_back(e.ComponentAt(i));
  return list;
}

TEST(EntityComponentTest, ListIsSortedByOrderAndEqualOrdersKeepArrival) {
  OwnedEntity e;
  LoggingComponent six(nullptr, "6", 6);
  LoggingComponent twoA(nullptr, "2a", 2);
  LoggingComponent twoB(nullptr, "2b", 2);
  LoggingComponent nine(nullptr, "9", 9);
  LoggingComponent twoC(nullptr, "2c", 2);
  // Arrival order is 6, 2, 2, 9, 2: each later 2 has to go behind the 2s already listed and ahead
  // of 6 and 9.
  for (LoggingComponent* c : {&six, &twoA, &twoB, &nine, &twoC}) {
    c->SetEntity(e.get());
    c->Register();
  }
  EXPECT_EQ(ListOf(*e.get()), (std::vector<EntityComponent*>{&twoA, &twoB, &twoC, &six, &nine}));
  std::vector<int32_t> orders;
  for (int32_t i = 0; i < e->ComponentCount(); ++i) orders.push_back(e->ComponentOrderAt(i));
  EXPECT_EQ(orders, (std::vector<int32_t>{2, 2, 2, 6, 9}));

  // Notifications go in list order.
  Log log;
  LoggingComponent first(&log, "first", 0);
  LoggingComponent last(&log, "last", 100);
  LoggingComponent middle(&log, "middle", 5);
  // Registered out of order so that arrival and list order differ. The five components above are
  // still listed but have a null log, so they add no lines.
  for (LoggingComponent* c : {&last, &first, &middle}) {
    c->SetEntity(e.get());
    c->Register();
  }
  // Drops the attach lines written by SetEntity.
  log.clear();
  e->NotifyComponents(nullptr);
  EXPECT_EQ(log, (Log{"first:notify", "middle:notify", "last:notify"}));
}

TEST(EntityComponentTest, RemovalTakesEveryEntryAndRecomputesTheUpdateFlag) {
  OwnedEntity e;
  LoggingComponent twice(nullptr, "twice", 1, /*needsUpdate=*/false);
  LoggingComponent needy(nullptr, "needy", 2, /*needsUpdate=*/true);
  LoggingComponent other(nullptr, "other", 3, /*needsUpdate=*/false);
  EXPECT_FALSE(e->AddComponent(&twice, 1));
  // A second entry for the same component under another order, which leaves the list as twice(1),
  // needy(2), other(3), twice(4) once all are added.
  EXPECT_FALSE(e->AddComponent(&twice, 4));
  EXPECT_TRUE(e->AddComponent(&needy, 2));
  // The result speaks for the component being added, not for the entity: it is false here although
  // needy is already listed.
  EXPECT_FALSE(e->AddComponent(&other, 3));
  EXPECT_NE(e->Flags() & Entity::ComponentsNeedUpdate, 0u);

  // The two entries sit at opposite ends of the list, so a removal that stopped at the first match
  // would leave the one with order 4.
  e->RemoveComponent(&twice);
  EXPECT_EQ(ListOf(*e.get()), (std::vector<EntityComponent*>{&needy, &other}));
  EXPECT_NE(e->Flags() & Entity::ComponentsNeedUpdate, 0u) << "another removal keeps it";

  e->RemoveComponent(&needy);
  EXPECT_EQ(e->Flags() & Entity::ComponentsNeedUpdate, 0u) << "the only needy component went";

  // Puts the update flag back first; otherwise the check after ClearComponents would pass without
  // it doing anything.
  e->AddComponent(&needy, 2);
  e->ClearComponents();
  EXPECT_EQ(e->ComponentCount(), 0);
  EXPECT_EQ(e->Flags() & Entity::ComponentsNeedUpdate, 0u);
}

TEST(EntityComponentTest, LinkOperationsCountAndTell) {
  Log log;
  OwnedEntity e;
  LoggingComponent c(&log, "c");
  c.SetEntity(e.get());
  // One count belongs to the OwnedEntity, the other to the component's link.
  EXPECT_EQ(e->RefCount(), 2);
  c.SetEntity(e.get());
  EXPECT_EQ(e->RefCount(), 2) << "relinking the same entity keeps the count";
  EXPECT_EQ(log, (Log{"c:attach", "c:detach", "c:attach"}));

  log.clear();
  OwnedEntity f;
  // Moving the link shifts one count from e to f, with one detach and one attach; the release
  // below adds the final detach.
  c.SetEntity(f.get());
  EXPECT_EQ(e->RefCount(), 1);
  EXPECT_EQ(f->RefCount(), 2);
  c.ReleaseEntity();
  EXPECT_EQ(c.GetEntity(), nullptr);
  EXPECT_EQ(f->RefCount(), 1);
  EXPECT_EQ(log, (Log{"c:detach", "c:attach", "c:detach"}));
}

TEST(EntityComponentTest, CreateEntityReleasesThePreviousOneUntold) {
  Log log;
  Entity* old = Entity::Create();
  WeakRef oldWeak;
  // Lets the test see the old entity end without keeping it alive.
  oldWeak.Assign(old);
  LoggingComponent c(&log, "c");
  c.SetEntity(old);
  old->Release();  // the component's count is the only one left
  log.clear();

  ASSERT_TRUE(c.CreateEntity("made"));
  EXPECT_EQ(log, (Log{"c:attach"})) << "no detach for the old entity";
  EXPECT_EQ(oldWeak.Get(), nullptr);
  ASSERT_NE(c.GetEntity(), nullptr);
  // SetEntity adds a count to the one its caller holds; here the component takes over the first
  // count, so the entity ends with the link.
  EXPECT_EQ(c.GetEntity()->RefCount(), 1) << "the construction count is the component's";
}

TEST(EntityComponentTest, DetachRunsTheOverrideAndTheBaseDestructorLeavesNoDanglingEntry) {
  Log log;
  OwnedEntity e;
  {
    // The derived destructor detaches: its own OnDetach is heard.
    LoggingComponent c(&log, "c");
    c.unregisterOnDetach = true;
    c.SetEntity(e.get());
    c.Register();
    // Leaves just what the end of this scope logs. A virtual call made from the base destructor
    // would no longer reach the derived override, hence the detach in the derived one.
    log.clear();
  }
  EXPECT_EQ(log, (Log{"c:detach"}));
  EXPECT_EQ(e->ComponentCount(), 0);
  EXPECT_EQ(e->RefCount(), 1);

  // A component class that never detaches: the base destructor still takes
  // it out of the list and drops the link.
  struct Careless : EntityComponent {};
  // Held by pointer so that reset() runs the destructor while the entity is still alive to be
  // inspected.
  auto careless = std::make_unique<Careless>();
  careless->SetEntity(e.get());
  careless->Register();
  careless.reset();
  EXPECT_EQ(e->ComponentCount(), 0);
  EXPECT_EQ(e->RefCount(), 1);
  e->NotifyComponents(nullptr);  // nothing left to reach
}

TEST(EntityComponentTest, DetachOfTheLastCountWhileListed) {
  Log log;
  Entity* e = Entity::Create();
  WeakRef weak;
  weak.Assign(e);
  LoggingComponent c(&log, "c");
  c.SetEntity(e);
  c.Register();
  // From here the component holds the last count, so Detach ends the entity while its list still
  // names c.
  e->Release();
  c.Detach();
  EXPECT_EQ(weak.Get(), nullptr) << "the link was the last count";
  EXPECT_EQ(c.GetEntity(), nullptr);
}

// ---------------------------------------------------------------------------
// Handing an entity to scripts

class EntityScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    entityClass_ = vm_.CreateClass("EntityRef");
    const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
    const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
    entityClass_->SetCallbacks(&size, &alignment, nullptr);
    EntityRefClassSlot().Assign(entityClass_.Get());
  }
  // The class slot and the environment outlive a single test, so both are put back; the slot lets
  // go of its class while vm_ still exists.
  void TearDown() override {
    EntityRefClassSlot().Release();
    SetScriptEnvironment(previous_);
  }

  // Declared first because environment_ takes its address; members are destroyed in reverse, so
  // the VM also outlasts entityClass_.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef entityClass_;
};

TEST_F(EntityScriptTest, ScriptObjectResolvesToItsEntityWeakly) {
  LoggingComponent c(nullptr, "c");
  ScriptRef object;
  c.GetEntityScriptObject(&object);
  EXPECT_FALSE(object) << "no entity, no object";

  Entity* e = Entity::Create();
  c.SetEntity(e);
  e->Release();
  c.GetEntityScriptObject(&object);
  ASSERT_TRUE(object);
  EXPECT_EQ(ResolveEntityScriptRef(&object), e);
  EXPECT_EQ(e->RefCount(), 1) << "the object holds no strong count";

  LoggingComponent other(nullptr, "other");
  // The trip through the script object gives this component a count of its own, making two.
  other.SetEntityFromScriptRef(&object);
  EXPECT_EQ(other.GetEntity(), e);
  EXPECT_EQ(e->RefCount(), 2);

  // Both counts go, which ends the entity while the script object lives on; it must then resolve
  // to null rather than to a stale pointer.
  c.ReleaseEntity();
  other.ReleaseEntity();
  EXPECT_EQ(ResolveEntityScriptRef(&object), nullptr) << "the entity is gone";
}

TEST_F(EntityScriptTest, DeadOrForeignReferencesClearTheLink) {
  OwnedEntity e;
  LoggingComponent c(nullptr, "c");
  ScriptRef object;
  c.SetEntity(e.get());
  c.GetEntityScriptObject(&object);
  ASSERT_TRUE(object);

  // Another class whose part holds something else.
  ClassRef foreignClass = vm_.CreateClass("Foreign");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  foreignClass->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef foreign;
  vm_.CreateObject(vm_.ObjectAllocator(), foreignClass, &foreign);
  ASSERT_TRUE(foreign);
  // Static, so its address stays valid however long the object refers to it.
  static const ScriptHolderTable kOtherHolder{nullptr};
  // The part holds the pointer of a live entity on purpose: a lookup that skipped the check of
  // what kind of part it is would find e and keep the link.
  foreign->InstallNativePart(&kOtherHolder, e.get());

  LoggingComponent d(nullptr, "d");
  d.SetEntityFromScriptRef(&object);
  EXPECT_EQ(d.GetEntity(), e.get());
  d.SetEntityFromScriptRef(&foreign);
  EXPECT_EQ(d.GetEntity(), nullptr);
  // Links d again so that the killed object has something to clear. The entity itself stays alive,
  // so it is the object's state that decides.
  d.SetEntityFromScriptRef(&object);
  vm_.KillObject(object.Get());
  d.SetEntityFromScriptRef(&object);
  EXPECT_EQ(d.GetEntity(), nullptr);
  const ScriptRef empty;
  d.SetEntityFromScriptRef(&empty);
  EXPECT_EQ(d.GetEntity(), nullptr);
}

}  // namespace
}  // namespace engine
