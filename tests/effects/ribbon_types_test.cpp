#include "effects/ribbons/ribbon_types.h"

#include <gtest/gtest.h>

#include "effects/modules/effect_modules.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/runtime/effect_system.h"
#include "effects/types/catalogues.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::effects {
namespace {

TEST(RibbonTypes, EightEntriesWithKeysUnderTheBaseAndInstancesOfCountOne) {
  RegisterRibbonEffectTypes();
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  const int32_t members = catalogue->MemberCount();
  const int32_t keys = GetTypeRegistry()->Count();
  EXPECT_EQ(RegisterRibbonEffectTypes(), 0);  // again: no second record, no second key
  EXPECT_EQ(catalogue->MemberCount(), members);
  EXPECT_EQ(GetTypeRegistry()->Count(), keys);

  ASSERT_TRUE(RibbonTypeKey(0).IsSet());
  EXPECT_TRUE(RibbonTypeKey(0).IsA(*GetEffectModuleDescriptorTypeKey()));
  TypedMemberDesc* base = catalogue->FindTypedMember(RibbonEffectBaseTypeName);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->createInstance(), nullptr);
  for (int32_t order = 1; order < RibbonTypeCount; ++order) {
    TypedMemberDesc* entry = catalogue->FindTypedMember(RibbonTypeNames[order]);
    ASSERT_NE(entry, nullptr) << order;
    EXPECT_EQ(entry->parentName.View(), RibbonEffectBaseTypeName);
    EXPECT_TRUE(RibbonTypeKey(order).IsA(RibbonTypeKey(0))) << order;
    TypedInstance* instance = entry->createInstance();
    ASSERT_NE(instance, nullptr) << order;
    if (auto* ribbon = dynamic_cast<RibbonEffect*>(instance)) {
      EXPECT_EQ(ribbon->refCount.load(), 1);
      RibbonEffect::Release(ribbon);
    } else {
      delete instance;  // the particle trail is no ribbon effect
    }
  }
  TypedInstance* bolt = catalogue->FindTypedMember(LightningTypeName)->createInstance();
  EXPECT_NE(dynamic_cast<LightningEffect*>(bolt), nullptr);
  RibbonEffect::Release(static_cast<RibbonEffect*>(static_cast<LightningEffect*>(bolt)));
}

TEST(RibbonTypes, ABeamCopyOwnsItsTextsAndCurve) {
  RegisterRibbonEffectTypes();
  MemberDesc* entry = GetEffectModuleClassDesc()->FindMember(BeamTypeName);
  ASSERT_NE(entry, nullptr);
  DescriptorRef from = entry->CreateDescriptor();
  DescriptorRef to = entry->CreateDescriptor();
  auto* source = from.As<BeamSettings>();
  source->labelA = EngineString("start");
  source->labelB = EngineString("end");
  source->widthProfile.keys = {{0.0f, 1.0f}, {1.0f, 0.5f}};
  source->maxLength = 12.0f;
  source->widthCurve = FloatCurveRef::Adopt(new FloatCurve());
  entry->copyDescriptor(to.Get(), from.Get());
  source->labelA = EngineString("changed");
  source->widthProfile.keys[1].y = 9.0f;
  const auto* copy = to.As<BeamSettings>();
  EXPECT_EQ(copy->labelA.View(), "start");
  EXPECT_EQ(copy->labelB.View(), "end");
  EXPECT_EQ(copy->widthProfile.keys[1].y, 0.5f);
  EXPECT_EQ(copy->maxLength, 12.0f);
  EXPECT_EQ(copy->widthCurve.Get(), source->widthCurve.Get());  // curves are shared
}

TEST(RibbonTypes, EmitterShapeKeysRegisterLazilyUnderTheirParents) {
  TypeKey* member = GetEmitterShapeGroupMemberKey();
  TypeKey* shape = GetEmitterShapeTypeKey();
  TypeKey* group = GetEmitterShapeGroupKey();
  ASSERT_TRUE(member->IsSet() && shape->IsSet() && group->IsSet());
  EXPECT_TRUE(member->IsA(*group));
  EXPECT_TRUE(group->IsA(*shape));
  EXPECT_FALSE(shape->IsA(*group));
  const int32_t keys = GetTypeRegistry()->Count();
  EXPECT_EQ(GetEmitterShapeTypeKey(), shape);
  EXPECT_TRUE(GetEmitterShapeKeyA()->IsA(*shape));
  EXPECT_TRUE(GetEmitterShapeKeyB()->IsA(*shape));
  EXPECT_EQ(GetTypeRegistry()->Count(), keys + 2);
  EXPECT_EQ(NoTypeId(), -1);
}

TEST(RibbonModule, RegistersTypesAlwaysAndHandlersWithAnEnvironment) {
  EXPECT_EQ(GetScriptEnvironment(), nullptr);
  EXPECT_FALSE(RibbonModule::Init());
  EXPECT_NE(GetEffectModuleClassDesc()->FindMember(SweptRibbonTypeName), nullptr);
  RibbonModule::Shutdown();  // no environment: nothing to remove

  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  EXPECT_TRUE(RibbonModule::Init());
  for (uint32_t hash : EmitterShapeModule::ClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << hash;
  RibbonModule::Shutdown();
  for (uint32_t hash : EmitterShapeModule::ClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine::effects
