#include "gameobjects/framework/object_spawner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/object_registry.h"
#include "core/objects/spawn_record.h"
#include "core/objects/transform_holder.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "gameobjects/spawner_descriptor.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class Part : public GameComponentDescriptor {};
DescriptorBase* CreatePart() { return new Part; }
// A transform component that reports a fixed placement.
class PlacedHolder : public TransformHolder {
 public:
  bool GetTransform(Matrix4* out) const override {
    *out = Matrix4();
    out->m[3][0] = 7.0f;
    return true;
  }
};
RefHolderBase* MakePlaced(PartList*, ClassDesc*, PartEntry*) { return new PlacedHolder; }

std::vector<float> g_spawnedAtX;
bool RecordPlacement(GameObject*, void* argument, void*, void*) {
  const auto* params = static_cast<const ObjectCreateParams*>(argument);
  g_spawnedAtX.push_back(params->record != nullptr ? params->record->transform.m[3][0] : -1.0f);
  return true;
}

class ObjectSpawnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    if (GetModuleClassDesc()->FindProperty("SpawnerPlaced") == nullptr) {
      PropertyDesc* p = RegisterComponentType(nullptr, "SpawnerPlaced", "test", {&CreatePart, nullptr, nullptr, nullptr});
      p->createPart = &MakePlaced;
    }
    g_spawnedAtX.clear();
  }
  void TearDown() override {
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }

  CountedRef MakeType(const char* className) {
    auto* type = new ObjectType;
    type->scriptClass = vm_.CreateClass(className);
    const ScriptSizeCallable size = [] { return size_t{16}; };
    type->scriptClass->SetCallbacks(&size, nullptr, nullptr);
    PropertyDesc* p = GetModuleClassDesc()->FindProperty("SpawnerPlaced");
    auto* d = static_cast<Part*>(p->create());
    d->typeRecord = p;
    type->components.Add("body", d);
    CountedObject::Release(d);
    type->components.RebuildIndex();
    type->hooks.Insert(InitHookKind(), 10, &RecordPlacement);
    type->Resolve();
    return CountedRef::Adopt(type);
  }
  static CountedRef MakeDescriptor(const CountedRef& type, const char* prefix = "", bool replace = true) {
    auto* d = new SpawnerDescriptor;
    d->spawnType = type;
    d->namePrefix = EngineString(prefix);
    d->replaceSpawned = replace;
    return CountedRef::Adopt(d);
  }
  static std::vector<GameObject*> LiveOfType(const CountedRef& type) {
    std::vector<GameObject*> found;
    const GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) {
      auto* o = dynamic_cast<GameObject*>(registry.At(i));
      if (o != nullptr && (o->objectFlags & RegisteredObject::TornDown) == 0 && o->Type() == type.Get()) {
        found.push_back(o);
      }
    }
    return found;
  }

  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
};

TEST_F(ObjectSpawnerTest, SpawnersNameTheirObjectsFromOneCounterInSpawnOrder) {
  const CountedRef type = MakeType("Crate");
  CountedRef descriptor = MakeDescriptor(type);
  ObjectSpawner* first = ObjectSpawner::Create();
  ObjectSpawner* second = ObjectSpawner::Create();
  first->ApplyDescriptor(descriptor);
  second->ApplyDescriptor(descriptor);
  const uint32_t counter = SpawnCounterValue();
  const ScriptRef a = first->Spawn();
  const ScriptRef b = second->SpawnAt(nullptr);  // no transform: the identity
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  const std::vector<GameObject*> live = LiveOfType(type);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0]->GetName().View(), SpawnedObjectName("Crate", counter).View());
  EXPECT_EQ(live[1]->GetName().View(), SpawnedObjectName("Crate", counter + 1).View());
  EXPECT_EQ(g_spawnedAtX, (std::vector<float>{0.0f, 0.0f}));
  // Without a type nothing is spawned and the counter stays.
  ObjectSpawner* empty = ObjectSpawner::Create();
  EXPECT_FALSE(empty->Spawn());
  EXPECT_EQ(SpawnCounterValue(), counter + 2);
  for (ObjectSpawner* s : {first, second, empty}) CountedObject::Release(s);
}

TEST_F(ObjectSpawnerTest, AReplacedDescriptorReplacesDestroysOrRetypesWhatWasSpawned) {
  enum class Expect { Replaced, Destroyed, Untouched, Retyped };
  struct Case {
    const char* name;
    const char* newClass;  // null: no type
    bool oldReplaces;
    Expect expect;
  } cases[] = {
      {"other class", "Barrel", true, Expect::Replaced},
      {"no type", nullptr, true, Expect::Destroyed},
      {"kept by the old descriptor", "Barrel", false, Expect::Untouched},
      {"same class", "Crate", true, Expect::Retyped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CountedRef oldType = MakeType("Crate");
    ObjectSpawner* spawner = ObjectSpawner::Create();
    spawner->ApplyDescriptor(MakeDescriptor(oldType, "box", c.oldReplaces));
    spawner->Spawn();
    spawner->Spawn();
    g_spawnedAtX.clear();
    const CountedRef newType = c.newClass != nullptr ? MakeType(c.newClass) : CountedRef();
    spawner->ChangeDescriptor(MakeDescriptor(newType, "box"));
    const size_t oldLeft = LiveOfType(oldType).size();
    const size_t newMade = newType ? LiveOfType(newType).size() : 0;
    switch (c.expect) {
      case Expect::Replaced:
        EXPECT_EQ(oldLeft, 0u);
        EXPECT_EQ(newMade, 2u);
        EXPECT_EQ(g_spawnedAtX, (std::vector<float>{7.0f, 7.0f}));  // where the old ones were
        break;
      case Expect::Destroyed:
        EXPECT_EQ(oldLeft, 0u);
        break;
      case Expect::Untouched:
        EXPECT_EQ(oldLeft, 2u);
        EXPECT_EQ(newMade, 0u);
        break;
      case Expect::Retyped:
        EXPECT_EQ(oldLeft, 0u);
        EXPECT_EQ(newMade, 2u);
        EXPECT_TRUE(g_spawnedAtX.empty());  // the same objects, nothing spawned
        break;
    }
    EXPECT_EQ(spawner->Descriptor()->spawnType.Get(), newType.Get());
    CountedObject::Release(spawner);
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
  }
}

TEST_F(ObjectSpawnerTest, TheDescriptorInterfaceReadsAndReplacesTheSpawnersDescriptor) {
  EXPECT_FALSE(SpawnerInterfaceGet(nullptr));
  SpawnerInterfaceSet(nullptr, CountedRef());  // nothing to change
  const CountedRef crate = MakeType("Crate");
  const CountedRef barrel = MakeType("Barrel");
  ObjectSpawner* spawner = ObjectSpawner::Create();
  EXPECT_FALSE(SpawnerInterfaceGet(spawner)) << "no descriptor yet";
  const CountedRef first = MakeDescriptor(crate, "box");
  spawner->ApplyDescriptor(first);
  {
    const int32_t before = first.Get()->RefCount();
    const CountedRef read = SpawnerInterfaceGet(spawner);
    EXPECT_EQ(read.Get(), first.Get());
    EXPECT_EQ(first.Get()->RefCount(), before + 1) << "the caller's count";
  }
  spawner->Spawn();
  // The replacement goes through the spawner's change: what it spawned is
  // replaced by objects of the new class.
  const CountedRef second = MakeDescriptor(barrel, "box");
  SpawnerInterfaceSet(spawner, second);
  EXPECT_EQ(SpawnerInterfaceGet(spawner).Get(), second.Get());
  EXPECT_TRUE(LiveOfType(crate).empty());
  EXPECT_EQ(LiveOfType(barrel).size(), 1u);
  CountedObject::Release(spawner);
}

}  // namespace
}  // namespace engine
