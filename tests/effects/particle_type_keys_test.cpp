#include "effects/particles/particle_type_keys.h"

#include <gtest/gtest.h>

#include "effects/modules/effect_modules.h"

namespace engine {
namespace {

TEST(ParticleTypeKeys, RegisteredOnFirstUseUnderTheirParents) {
  TypeKey* effect = GetParticleEffectTypeKey();
  ASSERT_TRUE(effect->IsSet());
  EXPECT_EQ(GetParticleEffectBaseTypeKey(), effect);
  // One key of that place: the particle types are effect descriptor types.
  EXPECT_EQ(effect, GetEffectDescriptorTypeKey());
  EXPECT_EQ(effect->indices.count, 1);  // the root key is never set: no parent
  for (TypeKey* key : {GetParticleTypeKeyA(), GetParticleTypeKeyB()}) {
    ASSERT_TRUE(key->IsSet());
    EXPECT_TRUE(key->IsA(*effect));
    EXPECT_EQ(key->indices.count, 2);
  }
  EXPECT_NE(GetParticleTypeKeyA()->TypeIndex(), GetParticleTypeKeyB()->TypeIndex());
  TypeKey* module = GetParticleModuleTypeKey();
  EXPECT_TRUE(module->IsA(*GetModuleTypeKey()));
  EXPECT_FALSE(module->IsA(*effect));
  const int32_t index = module->TypeIndex();
  EXPECT_EQ(GetParticleModuleTypeKey()->TypeIndex(), index);  // registered once
}

}  // namespace
}  // namespace engine
