#include <gtest/gtest.h>

#include <memory>

#include "core/components/effect_list.h"
#include "effects/modules/effect_modules.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/listed_effects.h"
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

}  // namespace
}  // namespace engine
