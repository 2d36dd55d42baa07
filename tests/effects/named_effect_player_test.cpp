#include "effects/runtime/named_effect_player.h"

#include <gtest/gtest.h>

#include "effects/runtime/named_effect_classes.h"
#include "effects/types/effect_descriptors.h"
#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "engine/random.h"
#include "core/scene/model_instance.h"
#include "views/view_registry.h"

namespace engine {
namespace {

// An effect that stays busy until told it is idle.
class CountingEffect : public EffectInstance {
 public:
  bool IsIdle() override { return idle; }
  void OnPlay() override { ++plays; }
  void OnStop() override { ++stops; }
  bool idle = false;
  int plays = 0;
  int stops = 0;
};

struct Owner {
  WeakRefBlock* weak = nullptr;
  bool removed = false;
  ~Owner() { WeakRefBlock::DetachTarget(&weak); }
};

EffectOwner* AsOwner(Owner* owner) { return reinterpret_cast<EffectOwner*>(owner); }

TypedInstance* MakeCounting() { return new CountingEffect(); }
CatalogueDescriptor* MakeDescriptor() { return new EffectModuleDescriptor(); }

class NamedPlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Which busy instance a full pool replays is drawn from the global
    // generator: every case starts it from one fixed state, whatever ran before.
    savedRandom_ = GlobalRandomGenerator().GetState();
    GlobalRandomGenerator().Seed(0x2545f491u);
    RegisterTypeUnkeyed(&types_, "namedPlayerSpark", RootTypeName,
                        TypeFunctions{&MakeDescriptor, nullptr, &MakeCounting});
    player_.types = &types_;
    EffectOwnerHooks hooks;
    hooks.weakSlotOf = [](EffectOwner* owner) { return &reinterpret_cast<Owner*>(owner)->weak; };
    previous_ = SetEffectOwnerHooks(hooks);
    player_.world.ownerRemoved = [](EffectOwner* owner) { return reinterpret_cast<Owner*>(owner)->removed; };
  }
  void TearDown() override {
    player_.ReleaseAll();
    SetEffectOwnerHooks(previous_);
    GlobalRandomGenerator().Seed(savedRandom_);
  }
  CountingEffect* At(size_t i) const {
    return static_cast<CountingEffect*>(player_.FindPool(spark_)->Entries()[i].instance);
  }
  size_t Count() const { return player_.FindPool(spark_)->Entries().size(); }

  InternedString spark_ = InternedString::FromCString("namedPlayerSpark");
  TypeCatalogue types_{"NamedPlayerTest", "test", true};
  NamedEffectPlayer player_;
  EffectOwnerHooks previous_;
  uint32_t savedRandom_ = 0;
};

TEST_F(NamedPlayerFixture, PerNameLimitAndReuse) {
  struct Case {
    int32_t limit;
    size_t instances;  // after three plays while every instance is busy
  };
  for (const Case c : {Case{0, 3}, Case{1, 1}, Case{2, 2}}) {
    player_.ReleaseAll();
    player_.SetInstanceLimits({{c.limit, spark_}});
    Owner owner;
    for (int i = 0; i < 3; ++i) player_.Play(spark_, AsOwner(&owner), nullptr);
    EXPECT_EQ(Count(), c.instances) << c.limit;
    EXPECT_EQ(player_.FindPool(spark_)->MaxInstances(), c.limit);
  }
  // A limit set after the pool exists leaves that pool as it was.
  player_.SetInstanceLimits({});
  EXPECT_EQ(player_.FindPool(spark_)->MaxInstances(), 2);

  // An idle instance is reused before any is created.
  At(1)->idle = true;
  Owner other;
  player_.Play(spark_, AsOwner(&other), nullptr);
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(At(1)->plays, 2);
  EXPECT_EQ(player_.FindPool(spark_)->Entries()[1].owner.Get(), &other);
}

TEST_F(NamedPlayerFixture, OrphansStopEveryFrameUntilReplayed) {
  Owner* gone = new Owner();
  Owner kept;
  Owner removed;
  player_.Play(spark_, AsOwner(gone), nullptr);
  player_.Play(spark_, AsOwner(&kept), nullptr);
  player_.Play(spark_, AsOwner(&removed), nullptr);
  player_.Play(spark_, nullptr, nullptr);
  delete gone;
  removed.removed = true;
  player_.StopOrphans();
  player_.StopOrphans();
  EXPECT_EQ(At(0)->stops, 2);
  EXPECT_EQ(At(1)->stops, 0);
  EXPECT_TRUE(At(1)->IsPlaying());
  EXPECT_EQ(At(2)->stops, 2);
  EXPECT_EQ(At(3)->stops, 2);  // played without owner
  EXPECT_FALSE(At(0)->IsPlaying());
  // Reused once idle: it plays for its new owner and is left alone.
  At(0)->idle = true;
  player_.Play(spark_, AsOwner(&kept), nullptr);
  player_.StopOrphans();
  EXPECT_EQ(At(0)->stops, 2);
  EXPECT_TRUE(At(0)->IsPlaying());
}

TEST_F(NamedPlayerFixture, NamesDistanceAndUnknownTypes) {
  player_.Play(InternedString(), nullptr, nullptr);
  EXPECT_EQ(player_.PoolCount(), 0u);

  // An unknown type keeps its pool, empty, and plays nothing.
  const InternedString unknown = InternedString::FromCString("namedPlayerNoSuchEffect");
  player_.Play(unknown, nullptr, nullptr);
  ASSERT_NE(player_.FindPool(unknown), nullptr);
  EXPECT_TRUE(player_.FindPool(unknown)->Entries().empty());

  // With a distance, only a near view that does not cull lets it play.
  struct Case {
    int32_t views;
    bool culls;
    size_t instances;
  };
  static int32_t views = 0;
  static bool culls = false;
  player_.world.viewCount = [] { return views; };
  player_.world.viewPosition = [](int32_t i) { return Float3{i == 0 ? 100.0f : 1.0f, 0.0f, 0.0f}; };
  player_.world.viewCulls = [](int32_t, const Float3&) { return culls; };
  player_.maxDistance = 10.0f;
  for (const Case c : {Case{0, false, 0}, Case{1, false, 0}, Case{2, true, 0}, Case{2, false, 1}}) {
    views = c.views;
    culls = c.culls;
    player_.ReleaseAll();
    player_.Play(spark_, nullptr, nullptr);
    EXPECT_EQ(Count(), c.instances) << c.views << " " << c.culls;
  }
}

// The module's player is the process-wide one; shutting down releases its
// instances and leaves none.
TEST_F(NamedPlayerFixture, ModuleOwnsTheProcessWidePlayer) {
  ASSERT_TRUE(NamedEffectModule::Init());
  NamedEffectPlayer* player = GetNamedEffectPlayer();
  ASSERT_NE(player, nullptr);
  player->types = &types_;
  Owner* owner = new Owner();
  player->Play(spark_, AsOwner(owner), nullptr);
  auto* instance = static_cast<CountingEffect*>(player->FindPool(spark_)->Entries()[0].instance);
  delete owner;
  StopOrphanEffects();
  EXPECT_EQ(instance->stops, 1);
  NamedEffectModule::Shutdown();
  EXPECT_EQ(GetNamedEffectPlayer(), nullptr);
  StopOrphanEffects();  // without a player: nothing
}

// The module's player answers from the program: a play needs a registered
// view near the node that holds it in its view volume, and an owner the
// object model removed is stopped by the next frame's pass.
TEST_F(NamedPlayerFixture, TheModulesPlayerSeesTheRegisteredViewsAndRemovedOwners) {
  ASSERT_TRUE(NamedEffectModule::Init());
  NamedEffectPlayer* player = GetNamedEffectPlayer();
  ASSERT_NE(player, nullptr);
  player->types = &types_;
  player->maxDistance = 10.0f;
  View view;
  view.SetFrame(Float3{0.0f, 0.0f, 0.0f}, Float3{0.0f, 1.0f, 0.0f}, Float3{-1.0f, 0.0f, 0.0f}, Float3{0.0f, 0.0f, 1.0f});
  view.UpdateMatrices();
  View* previous = GetMainView();
  SceneNode node;
  Owner owner;
  const auto plays = [&](const Float3& at) {
    node.worldPosition = at;
    EffectPool* pool = player->FindPool(spark_);
    const size_t before = pool != nullptr ? pool->Entries().size() : 0;
    player->Play(spark_, AsOwner(&owner), &node);
    return player->FindPool(spark_)->Entries().size() > before;
  };
  SetView(0, nullptr, false);
  EXPECT_FALSE(plays(Float3{0.0f, 0.0f, 5.0f})) << "no view";
  ASSERT_TRUE(SetView(0, &view, false));
  struct Case {
    Float3 at;
    bool played;
  };
  for (const Case c : {Case{{0.0f, 0.0f, -5.0f}, false}, Case{{0.0f, 0.0f, 50.0f}, false},
                       Case{{0.0f, 0.0f, 5.0f}, true}}) {
    EXPECT_EQ(plays(c.at), c.played) << c.at.z;
  }
  SetView(0, previous, false);

  EffectOwnerHooks hooks = GetEffectOwnerHooks();
  hooks.removedOf = [](EffectOwner* o) { return reinterpret_cast<Owner*>(o)->removed; };
  SetEffectOwnerHooks(hooks);
  auto* instance = static_cast<CountingEffect*>(player->FindPool(spark_)->Entries()[0].instance);
  StopOrphanEffects();
  EXPECT_EQ(instance->stops, 0);
  owner.removed = true;
  StopOrphanEffects();
  EXPECT_EQ(instance->stops, 1);
  NamedEffectModule::Shutdown();
}

// Scripts reach the process-wide player through its global object: the
// distance and the limit list as properties, limits as value objects whose
// names are interned, so a limit set from a script caps the next new pool.
TEST_F(NamedPlayerFixture, ScriptClassesSetDistanceAndLimits) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* before = SetScriptEnvironment(&environment);
  ASSERT_TRUE(NamedEffectModule::Init());
  EXPECT_EQ(environment.HandlerCount(NamedEffectPlayerClassHash), 2);
  EXPECT_EQ(environment.HandlerCount(EffectInstanceLimitClassHash), 1);
  NamedEffectPlayer* player = GetNamedEffectPlayer();
  player->types = &types_;

  const ClassRef limitClass = vm.CreateClass("TestEffectLimit");
  const ClassRef playerClass = vm.CreateClass("TestEffectPlayer");
  DefineEffectInstanceLimitClass(limitClass.Get());
  DefineNamedEffectPlayerClass(playerClass.Get());
  ScriptRef object = NamedEffectPlayerObject();
  ASSERT_NE(object.Get(), nullptr);

  ScriptValue value;
  value.SetFloat(12.5f);
  EXPECT_FALSE(vm.SetProperty(object.Get(), PlayerMaxDistanceHash, &value));
  EXPECT_EQ(player->maxDistance, 12.5f);
  ScriptValue read;
  EXPECT_FALSE(vm.GetProperty(object.Get(), PlayerMaxDistanceHash, &read));
  EXPECT_EQ(read.AsFloat(), 12.5f);
  player->maxDistance = -1.0f;

  // One limit object, and an element that is no limit (the default limit).
  ScriptRef limit;
  vm.CreateObject(vm.ObjectAllocator(), limitClass, &limit);
  ASSERT_NE(limit.Get(), nullptr);
  value.SetInt(1);
  EXPECT_FALSE(vm.SetProperty(limit.Get(), LimitMaxInstancesHash, &value));
  value.SetString("namedPlayerSpark");
  EXPECT_FALSE(vm.SetProperty(limit.Get(), LimitNameHash, &value));
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("TestEffectLimit")));
  ScriptValue element;
  element.SetObject(limit.Get());
  GetScriptArray(array)->PushBack(element);
  element.SetInt(7);
  GetScriptArray(array)->PushBack(element);
  value.SetObject(array.Get());
  EXPECT_FALSE(vm.SetProperty(object.Get(), PlayerInstanceLimitsHash, &value));
  ASSERT_EQ(player->InstanceLimits().size(), 2u);
  EXPECT_EQ(player->InstanceLimits()[0].maxInstances, 1);
  EXPECT_EQ(player->InstanceLimits()[0].name, spark_);
  EXPECT_FALSE(player->InstanceLimits()[1].name.IsSet());

  // Read back: new limit objects holding copies of the values.
  EXPECT_FALSE(vm.GetProperty(object.Get(), PlayerInstanceLimitsHash, &read));
  ASSERT_TRUE(read.Is(ScriptValueTag::Object));
  const ScriptArrayPayload* limits = GetScriptArray(ScriptRef(read.AsObject()));
  ASSERT_NE(limits, nullptr);
  ASSERT_EQ(limits->Count(), 2);
  EXPECT_NE(limits->At(0).AsObject(), limit.Get());
  ScriptValue field;
  EXPECT_FALSE(vm.GetProperty(limits->At(0).AsObject(), LimitNameHash, &field));
  EXPECT_EQ(std::string_view(*field.AsString()), "namedPlayerSpark");
  EXPECT_FALSE(vm.GetProperty(limits->At(1).AsObject(), LimitMaxInstancesHash, &field));
  EXPECT_EQ(field.AsInt(), 0);

  // The script's limit caps the pool made after it: a busy instance replays.
  player->Play(spark_, nullptr, nullptr);
  player->Play(spark_, nullptr, nullptr);
  EXPECT_EQ(player->FindPool(spark_)->Entries().size(), 1u);

  // An empty array empties the list.
  ScriptRef empty;
  ASSERT_TRUE(NewScriptArray(&empty, ScriptType::Object("TestEffectLimit")));
  value.SetObject(empty.Get());
  EXPECT_FALSE(vm.SetProperty(object.Get(), PlayerInstanceLimitsHash, &value));
  EXPECT_TRUE(player->InstanceLimits().empty());

  // Shutdown takes the handlers and the global object; an object a script
  // kept reaches no player any more.
  NamedEffectModule::Shutdown();
  EXPECT_EQ(environment.HandlerCount(NamedEffectPlayerClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(EffectInstanceLimitClassHash), 0);
  EXPECT_EQ(NamedEffectPlayerObject().Get(), nullptr);
  EXPECT_TRUE(vm.GetProperty(object.Get(), PlayerMaxDistanceHash, &read));
  SetScriptEnvironment(before);
}

}  // namespace
}  // namespace engine
