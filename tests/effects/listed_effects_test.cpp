#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/components/effect_list.h"
#include "core/scene/scene_hooks.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/model_volumes.h"
#include "effects/modules/module_settings.h"
#include "platform/rendersystems/render_systems.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/listed_effects.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/runtime/effect_system.h"
#include "effects/types/catalogues.h"
#include "effects/types/type_catalogue.h"

namespace engine {
namespace {

// The effect lists make real effect instances of the module catalogue once
// the effect system installs its side.
TEST(ListedEffects, EffectListsMakeInstancesOfTheCatalogueAndNameTheirTypes) {
  ASSERT_TRUE(InitEffectModules());
  InstallListedEffects();
  const ListedEffectFactory factory = GetListedEffectFactory();
  ASSERT_NE(factory.createInstance, nullptr);
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  int32_t made = 0;
  for (int32_t i = 0; i < catalogue->MemberCount(); ++i) {
    CatalogueMemberDesc* member = catalogue->MemberAt(i);
    if (member == nullptr || !member->IsTyped()) continue;
    DescriptorBase* descriptor = factory.createDescriptor(member->Name().View(), DocumentTable());
    if (descriptor == nullptr) continue;
    EXPECT_EQ(EffectTypeName(descriptor), member->Name().View());
    ListedEffect* listed = factory.createInstance(descriptor);
    if (listed != nullptr) {
      ++made;
      listed->TakeDescriptor(engine::DescriptorRef(descriptor));
      listed->Start();
      listed->Pause(-1);
      listed->Unpause(-1);
      listed->OnExpired();
      EXPECT_FALSE(listed->IsRunning());
      listed->Release();
    }
    DescriptorBase::Release(descriptor);
  }
  EXPECT_GT(made, 0) << "some module type makes an effect instance";
  EXPECT_EQ(factory.createDescriptor("no such type", DocumentTable()), nullptr);
  UninstallListedEffects();
  EXPECT_EQ(GetListedEffectFactory().createInstance, nullptr);
  ShutdownEffectModules();
  ReleaseEffectCatalogues();
}

// An instance that notes which of its hooks the effect list reaches.
struct NotingInstance final : EffectInstance {
  void SetSpawnValue(float value) override { spawnValue = value; }
  void ApplyPointerB(void* pointer) override { parameter = pointer; }
  bool Accepts() override { return accepts; }
  void Apply(void*, EffectOwner*, float frameTime) override { applied += frameTime; }
  void SetNamedValue(const NamedValueRef* entry, float value, uint8_t flags) override {
    namedIndex = entry != nullptr ? entry->index : -1;
    namedValue = value;
    namedFlags = flags;
  }
  void Tick() override { ++ticks; }
  float spawnValue = 0.0f;
  void* parameter = nullptr;
  bool accepts = false;
  float applied = 0.0f;
  int32_t namedIndex = 0;
  float namedValue = 0.0f;
  uint8_t namedFlags = 0;
  int32_t ticks = 0;
};

// What the effect list hands its instances (the spawn value, the
// parameter object, the variation, the prepare step and the accepted
// update) arrives at the effect instance's own hooks.
TEST(ListedEffects, TheListsCallsReachTheInstanceHooks) {
  InstallListedEffects();
  TypedMemberDesc* member = new TypedMemberDesc("NotingEffect");
  member->createDescriptor = []() -> CatalogueDescriptor* { return new EffectDescriptorBase(); };
  static NotingInstance* made = nullptr;
  member->createInstance = []() -> TypedInstance* { return made = new NotingInstance(); };
  CatalogueDescriptorRef descriptor = member->CreateDescriptor();
  ASSERT_TRUE(descriptor);

  ListedEffect* listed = GetListedEffectFactory().createInstance(descriptor.Get());
  ASSERT_NE(listed, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(InstanceOfListed(listed), made);
  listed->SetVariation(0, 3, 1.5f, 2);
  EXPECT_EQ(made->namedIndex, 3);
  EXPECT_FLOAT_EQ(made->namedValue, 1.5f);
  EXPECT_EQ(made->namedFlags, 2);
  listed->Prepare();
  EXPECT_EQ(made->ticks, 1) << "the list's prepare step ticks the instance whatever its state";
  listed->SetFloat(0.25f);
  EXPECT_FLOAT_EQ(made->spawnValue, 0.25f);
  int marker = 0;
  listed->SetParameter(reinterpret_cast<ScriptObject*>(&marker));
  EXPECT_EQ(made->parameter, &marker);

  listed->Update(nullptr, 0.5f);
  EXPECT_FLOAT_EQ(made->applied, 0.0f) << "an instance that does not accept gets no update";
  made->accepts = true;
  listed->Update(nullptr, 0.5f);
  EXPECT_FLOAT_EQ(made->applied, 0.5f);

  listed->Release();
  made = nullptr;
  descriptor = CatalogueDescriptorRef();
  delete member;
  UninstallListedEffects();
}

// A ribbon effect an effect list makes for its owner is ticked and drawn
// by the ribbon renderer from its attach on; released by the list, it
// stays in its slot until the renderer's next tick lets it go.
TEST(ListedEffects, ARibbonOfAListJoinsTheRendererAndLeavesAtItsNextTick) {
  InstallListedEffects();
  RegisterRibbonEffectTypes();
  CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(ManualRibbonTypeName);
  ASSERT_NE(member, nullptr);
  CatalogueDescriptorRef descriptor = member->CreateDescriptor();
  ASSERT_TRUE(descriptor);
  ListedEffect* listed = GetListedEffectFactory().createInstance(descriptor.Get());
  ASSERT_NE(listed, nullptr);
  listed->BindToOwner(nullptr);  // as the list binds every instance it creates
  auto* ribbon = dynamic_cast<RibbonEffect*>(InstanceOfListed(listed));
  ASSERT_NE(ribbon, nullptr);
  const int32_t slot = ribbon->rendererSlot;
  ASSERT_NE(slot, -1);
  RibbonRenderer& renderer = GetRibbonRenderer();
  EXPECT_EQ(renderer.EffectAt(slot), ribbon);
  ribbon->OnAttach(nullptr, nullptr);  // a second attach keeps the slot
  EXPECT_EQ(ribbon->rendererSlot, slot);

  listed->Release();
  ASSERT_EQ(renderer.EffectAt(slot), ribbon) << "the renderer may still be ticking it";
  EXPECT_NE(ribbon->removeRequested, 0);
  std::atomic<int32_t> counter{0};
  const Float3 viewer{0, 0, 0};
  renderer.UpdateSlots(&counter, RibbonFrame{&viewer, 1}, 0.0f);
  EXPECT_EQ(renderer.EffectAt(slot), nullptr);
  descriptor = CatalogueDescriptorRef();
  UninstallListedEffects();
}

// The scene's teardown takes every ribbon out of the renderer; one that a
// list still holds lives on, out of the renderer, until the list lets it go.
TEST(ListedEffects, ARibbonOfAListOutlivesTheScenesTeardownUntilTheListLetsGo) {
  InstallListedEffects();
  RibbonModule::Init();  // no script environment: the types and the teardown hook
  CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(ManualRibbonTypeName);
  ASSERT_NE(member, nullptr);
  CatalogueDescriptorRef descriptor = member->CreateDescriptor();
  ListedEffect* listed = GetListedEffectFactory().createInstance(descriptor.Get());
  ASSERT_NE(listed, nullptr);
  listed->BindToOwner(nullptr);
  auto* ribbon = dynamic_cast<RibbonEffect*>(InstanceOfListed(listed));
  ASSERT_NE(ribbon, nullptr);
  const int32_t slot = ribbon->rendererSlot;
  ASSERT_NE(slot, -1);
  WeakRef watch;
  watch.Assign(ribbon, ribbon->WeakBlockSlot());

  RunSceneHooks(SceneHookList::SceneUnload);
  RibbonRenderer& renderer = GetRibbonRenderer();
  EXPECT_EQ(renderer.EffectAt(slot), nullptr);
  ASSERT_TRUE(watch.IsAlive()) << "the list still points at it";
  EXPECT_EQ(ribbon->rendererSlot, -1);
  EXPECT_EQ(ribbon->refCount.load(), 1);

  listed->Release();
  EXPECT_FALSE(watch.IsAlive()) << "the list held the last reference";
  watch.Release();
  RibbonModule::Shutdown();
  descriptor = CatalogueDescriptorRef();
  UninstallListedEffects();
}

// An effect list that reuses an instance under a new descriptor hands the
// module its new settings record: a registered box volume follows it.
TEST(ListedEffects, ANewDescriptorForAReusedInstanceReachesItsSettings) {
  ASSERT_TRUE(InitEffectModules());
  InstallListedEffects();
  platform::GetBoxVolumeTable().Clear();
  CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(BoxVolumeTypeName);
  ASSERT_NE(member, nullptr);
  CatalogueDescriptorRef first = member->CreateDescriptor();
  CatalogueDescriptorRef second = member->CreateDescriptor();
  ASSERT_TRUE(first && second);
  second.As<BoxVolumeModuleSettings>()->centre = Float3{1.0f, 2.0f, 3.0f};

  ListedEffect* listed = GetListedEffectFactory().createInstance(first.Get());
  ASSERT_NE(listed, nullptr);
  listed->BindToOwner(nullptr);  // registers the box
  ASSERT_EQ(platform::GetBoxVolumeTable().Count(), 1);
  EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->centre.y, 0.0f);
  listed->TakeDescriptor(engine::DescriptorRef(second.Get()));  // as the list's reconciling does
  EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->centre.y, 2.0f);
  listed->Release();
  platform::GetBoxVolumeTable().Clear();
  first = CatalogueDescriptorRef();
  second = CatalogueDescriptorRef();
  UninstallListedEffects();
  ShutdownEffectModules();
  ReleaseEffectCatalogues();
}

// A box volume that goes takes its entry out of the table: the slot is off
// and the next box takes it, so spawning boxes does not grow the table.
TEST(ListedEffects, ABoxVolumeThatGoesFreesItsEntry) {
  ASSERT_TRUE(InitEffectModules());
  InstallListedEffects();
  platform::GetBoxVolumeTable().Clear();
  CatalogueMemberDesc* member = GetEffectModuleClassDesc()->FindMember(BoxVolumeTypeName);
  ASSERT_NE(member, nullptr);
  CatalogueDescriptorRef settings = member->CreateDescriptor();
  ASSERT_TRUE(settings);
  for (int32_t round = 0; round < 3; ++round) {
    ListedEffect* listed = GetListedEffectFactory().createInstance(settings.Get());
    ASSERT_NE(listed, nullptr);
    listed->BindToOwner(nullptr);
    ASSERT_EQ(platform::GetBoxVolumeTable().Count(), 1);
    EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->enabled, 1);
    listed->Release();
    EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->enabled, 0);
    EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->node, nullptr);
  }
  platform::GetBoxVolumeTable().Clear();
  settings = CatalogueDescriptorRef();
  UninstallListedEffects();
  ShutdownEffectModules();
  ReleaseEffectCatalogues();
}

}  // namespace
}  // namespace engine
