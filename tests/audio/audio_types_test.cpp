/*
 * Checks that the type keys of the audio parts are registered once and under the expected parents,
 * that the module index collides with none of the listed class bits, and that the name tests
 * accept a type's own name and those of its ancestors. The key getters register on demand and hand
 * back one shared key, so the tests compare pointers and the registry's count.
 */
#include "audio/audio_types.h"

#include <gtest/gtest.h>

#include "core/objects/object_registries.h"
#include "core/reflection/typed_descriptor.h"

namespace engine {
namespace {

TEST(AudioTypesTest, KeysRegisterUnderTheirParentsOnce) {
  TypeKey* component = GetAudioComponentTypeKey();
  TypeKey* emitter = GetAudioEmitterComponentTypeKey();
  ASSERT_TRUE(component->IsSet());
  ASSERT_TRUE(emitter->IsSet());
  // Counted after both getters have run, so a repeated call that registered again would show as a
  // higher count.
  const int32_t count = GetTypeRegistry()->Count();
  EXPECT_EQ(GetAudioComponentTypeKey(), component);
  EXPECT_EQ(GetTypeRegistry()->Count(), count);
  EXPECT_TRUE(component->HasTypeIndex(GetSharedSubTypeKey()->TypeIndex()));
  EXPECT_TRUE(emitter->HasTypeIndex(GetModuleTypeKey()->TypeIndex()));
  EXPECT_FALSE(emitter->HasTypeIndex(GetSharedTypeKey()->TypeIndex()));
  EXPECT_EQ(GetAudioModuleIndex(), GetAudioModuleIndex());
}

// The module's index marks the object handler table beside the object
// model's classes: a bit shared with one of them would keep one side's
// handlers out of the table.
TEST(AudioTypesTest, TheModuleIndexSharesNoBitWithTheObjectModelsClasses) {
  const int32_t audio = GetAudioModuleIndex();
  const int32_t classBits[] = {GetTransformHolderClassBit(), GetVolumeComponentClassBit(),
                               GetModelObjectClassBit(),     GetModelVariationPartClassBit(),
                               GetEntityModuleClassBit(),    GetClusterProxyClassBit(),
                               GetAnimatedModelClassBit(),   GetEffectListClassBit()};
  for (int32_t bit : classBits) EXPECT_NE(audio, bit);
}

TEST(AudioTypesTest, NameTestsFollowTheAncestry) {
  struct Case {
    const char* name;
    bool base, trigger, zone, intermediate, emitter;
  };
  // Names high in the ancestry pass more tests: "Component" passes all five, "AudioComponent" only
  // the first three, a leaf name just its own. "Objects" and "Soun" show that whole names are
  // compared, not prefixes.
  const Case cases[] = {
      {GetTriggerComponentTypeName(), false, true, false, false, false},
      {GetZoneComponentTypeName(), false, false, true, false, false},
      {GetEmitterComponentTypeName(), false, false, false, false, true},
      {"AudioComponent", true, true, true, false, false},
      {"Component", true, true, true, true, true},
      {"Object", true, true, true, true, true},
      {"Objects", false, false, false, false, false},
      {"Soun", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAudioComponentBaseName(c.name), c.base) << c.name;
    EXPECT_EQ(IsTriggerComponentName(c.name), c.trigger) << c.name;
    EXPECT_EQ(IsZoneComponentName(c.name), c.zone) << c.name;
    EXPECT_EQ(IsIntermediateComponentName(c.name), c.intermediate) << c.name;
    EXPECT_EQ(IsEmitterComponentName(c.name), c.emitter) << c.name;
  }
  // A null name is answered with false.
  EXPECT_FALSE(IsAudioComponentBaseName(nullptr));
}

}  // namespace
}  // namespace engine
