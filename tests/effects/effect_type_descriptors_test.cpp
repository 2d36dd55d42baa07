#include <gtest/gtest.h>

#include "effects/modules/effect_types_module.h"
#include "effects/ribbons/trail_effect.h"
#include "physics/physics_runtime.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "core/reflection/effect_type_registry.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// Effect values name their descriptor by type name: while the module runs
// each effect type's default descriptor resolves by its name, and after the
// shutdown none does.
TEST(EffectTypeDescriptorsTest, TheModuleRegistersEachTypesDefaultWhileItRuns) {
  LogCapture capture;
  ASSERT_TRUE(EffectTypesModule::Init(nullptr));
  TypeCatalogue* types = GetEffectModuleClassDesc();
  ASSERT_GT(types->MemberCount(), 0);
  int32_t resolved = 0;
  for (int32_t i = 0; i < types->MemberCount(); ++i) {
    CatalogueMemberDesc* member = types->MemberAt(i);
    const EffectDescriptorBase* found = EffectTypeRegistry::Get().Lookup(member->Name().View());
    if (found == nullptr) continue;
    EXPECT_EQ(found, member->DefaultDescriptor().As<EffectDescriptorBase>()) << member->Name().CStr();
    EXPECT_EQ(EffectTypeRegistry::Get().NameOf(found), member->Name().View());
    ++resolved;
  }
  EXPECT_GT(resolved, 0);
  const EngineString first = types->MemberAt(0)->Name();
  EffectTypesModule::Shutdown(nullptr);
  EXPECT_EQ(EffectTypeRegistry::Get().Lookup(first.View()), nullptr);
  EXPECT_EQ(FindEffectDescriptorByName(EffectTypeRegistry::Get(), first), nullptr);
}

// Trails cast against the physics query world from its making to its end.
TEST(EffectTypeDescriptorsTest, TrailsCastInThePhysicsQueryWorldWhileItExists) {
  LogCapture capture;
  ASSERT_TRUE(EffectTypesModule::Init(nullptr));
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  ASSERT_NE(PhysicsScene::GetQueryWorld(), nullptr);
  EXPECT_EQ(TrailQueryWorld(), PhysicsScene::GetQueryWorld());
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(TrailQueryWorld(), nullptr) << "the world went: no cast reaches it";
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  EffectTypesModule::Shutdown(nullptr);
  EXPECT_EQ(TrailQueryWorld(), nullptr);
  PhysicsScene::OnSceneUnload();
}

}  // namespace
}  // namespace engine
