/*
 * Checks how the effect type keys chain under their parents and how the effect modules start, fail
 * and shut down. The key tests work on the process-wide type registry, so they compare its count
 * before and after a call and never expect a fixed number. Keys handed over by address are
 * statics, since a key can be registered only once in a process. The start-up tests drive the
 * sub-module runner with small recording callbacks, then the real modules against a script
 * environment that is current only for the length of the test.
 */
#include "effects/modules/effect_modules.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Letters of the callbacks that ran, in the order they ran. It outlives a single run, so it is
// cleared before each one.
std::string g_ran;

// The letter is appended before the comma yields the result, so a callback that fails still leaves
// its mark.
bool RunsA() { return g_ran += 'a', true; }
bool FailsB() { return g_ran += 'b', false; }
bool RunsC() { return g_ran += 'c', true; }

}  // namespace

TEST(EffectModules, TheFourDescriptorKeysChainEachUnderTheOneBefore) {
  TypeKey* keys[] = {GetEffectDescriptorTypeKey(), GetEffectModuleDescriptorTypeKey(),
                     GetDerivedModuleDescriptorTypeKey(), GetDerivedModuleDescriptorTypeKeyB()};
  // Read after the four getters have run: their own registrations are already counted, and growth
  // from here on would mean a key was registered twice.
  const int32_t registered = GetTypeRegistry()->Count();
  EXPECT_EQ(GetDerivedModuleDescriptorTypeKeyB(), keys[3]);  // asked again: nothing new
  EXPECT_EQ(GetTypeRegistry()->Count(), registered);
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(keys[i]->IsSet());
    // A key is under itself and the earlier keys, not under the later ones: for i = 2 the answers
    // for j = 0 to 3 are true, true, true, false.
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(keys[i]->IsA(*keys[j]), j <= i) << i << " " << j;
  }
  // The root key is never set, so the first key has no parent.
  EXPECT_EQ(keys[0]->indices.count, 1);

  TypeKey* extended = GetExtendedResourceModuleSettingsTypeKey();
  EXPECT_TRUE(extended->IsA(*keys[3]));
  EXPECT_TRUE(GetBoxVolumeModuleSettingsTypeKey()->IsA(*keys[0]));
  // This key branches off at the first key, so despite its name it is not a kind of the module
  // descriptor.
  EXPECT_FALSE(GetBoxVolumeModuleSettingsTypeKey()->IsA(*keys[1]));
  // Registration by address: under the parent once, never again.
  static TypeKey byAddress;  // a type slot of its own, taken once
  RegisterTypeKeyUnderCurveResourceModuleSettings(&byAddress);
  ASSERT_TRUE(byAddress.IsSet());
  EXPECT_TRUE(byAddress.IsA(*keys[3]));
  const int32_t count = GetTypeRegistry()->Count();
  // The second call names keys[0], a parent higher up the chain. A key registered anew would lose
  // keys[3], which the check after the count would show.
  RegisterTypeKeyUnderEffectDescriptorBase(&byAddress);
  EXPECT_EQ(GetTypeRegistry()->Count(), count);
  EXPECT_TRUE(byAddress.IsA(*keys[3]));
  // No check follows; returning from a null address is the whole result.
  RegisterTypeKeyUnderEffectModuleDescriptor(nullptr);
}

TEST(EffectModules, EachSettingsKeyRegistersUnderItsOwnParent) {
  TypeKey* base = GetEffectDescriptorTypeKey();
  TypeKey* module = GetEffectModuleDescriptorTypeKey();
  struct Case {
    const char* name;
    TypeKey* (*getter)();
    TypeKey* parent;
    // A key the tested one could wrongly land under: the level below its parent, or for the
    // trigger the effect branch.
    TypeKey* notUnder;
  };
  const Case cases[] = {
      {"distance fade", &GetDistanceFadeSettingsTypeKey, base, module},
      {"node light", &GetNodeLightSettingsTypeKey, base, module},
      {"colour fade", &GetColourFadeSettingsTypeKey, base, module},
      {"material animation", &GetMaterialAnimSettingsTypeKey, base, module},
      {"volume record", &GetVolumeRecordModuleSettingsTypeKey, base, module},
      {"model override", &GetModelOverrideModuleSettingsTypeKey, base, module},
      {"box volume", &GetBoxVolumeModuleSettingsTypeKey, base, module},
      {"pass-through", &GetModuleSettingsPassThroughTypeKey, module, GetDerivedModuleDescriptorTypeKey()},
      {"effect trigger", &GetEffectTriggerSettingsTypeKey, GetModuleTypeKey(), base},
  };
  for (const Case& c : cases) {
    TypeKey* key = c.getter();
    ASSERT_TRUE(key->IsSet()) << c.name;
    EXPECT_EQ(c.getter(), key) << c.name;
    EXPECT_TRUE(key->IsA(*c.parent)) << c.name;
    EXPECT_FALSE(key->IsA(*c.notUnder)) << c.name;
    // The nine keys are siblings or sit on separate branches, so none may be a kind of another. A
    // row skips itself because a key is always under itself.
    for (const Case& other : cases) {
      if (&other == &c) continue;
      EXPECT_FALSE(key->IsA(*other.getter())) << c.name << " under " << other.name;
    }
  }
}

TEST(EffectModules, EachRegistrationByAddressPutsTheKeyUnderItsParent) {
  struct Case {
    void (*registerKey)(TypeKey*);
    TypeKey* parent;
    TypeKey* notUnder;
  };
  const Case cases[] = {
      {&RegisterTypeKeyUnderModuleKey, GetModuleTypeKey(), GetEffectDescriptorTypeKey()},
      {&RegisterTypeKeyUnderEffectDescriptorBase, GetEffectDescriptorTypeKey(), GetEffectModuleDescriptorTypeKey()},
      {&RegisterTypeKeyUnderEffectModuleDescriptor, GetEffectModuleDescriptorTypeKey(),
       GetDerivedModuleDescriptorTypeKey()},
      {&RegisterTypeKeyUnderResourceModuleSettings, GetDerivedModuleDescriptorTypeKey(),
       GetDerivedModuleDescriptorTypeKeyB()},
      {&RegisterTypeKeyUnderCurveResourceModuleSettings, GetDerivedModuleDescriptorTypeKeyB(),
       GetExtendedResourceModuleSettingsTypeKey()},
  };
  // Type slots of their own, taken once per process.
  static TypeKey keys[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].registerKey(&keys[i]);
    ASSERT_TRUE(keys[i].IsSet()) << i;
    EXPECT_TRUE(keys[i].IsA(*cases[i].parent)) << i;
    EXPECT_FALSE(keys[i].IsA(*cases[i].notUnder)) << i;
    // A set key stays where it is, whichever function is given it.
    const int32_t count = GetTypeRegistry()->Count();
    // The function of the next case, wrapping from the last to the first, is offered the key
    // already set. Its parent is one the key does not have, so a move would show below.
    cases[(i + 1) % std::size(cases)].registerKey(&keys[i]);
    EXPECT_EQ(GetTypeRegistry()->Count(), count) << i;
    EXPECT_FALSE(keys[i].IsA(*cases[(i + 1) % std::size(cases)].parent)) << i;
  }
  // Under the root, which is never set: a key of no parent.
  static TypeKey rootless;
  RegisterTypeKeyUnderRoot(&rootless);
  ASSERT_TRUE(rootless.IsSet());
  EXPECT_EQ(rootless.indices.count, 1);
}

TEST(EffectModules, AFailingSubModuleStopsTheStartUpWithItsOwnFatalPair) {
  const EffectSubModule modules[] = {{"Effect modules", "first failed", &RunsA, nullptr},
                                     {"Effect modules", "second failed", &FailsB, nullptr},
                                     {"Effect modules", "third failed", &RunsC, nullptr}};
  LogCapture capture;
  g_ran.clear();
  // The run stops at the first false: the third callback leaves no letter, and only the failing
  // entry's text reaches the log.
  EXPECT_FALSE(RunEffectSubModules(modules, 3));
  EXPECT_EQ(g_ran, "ab");
  EXPECT_TRUE(capture.Contains("second failed"));
  EXPECT_FALSE(capture.Contains("first failed"));
  g_ran.clear();
  // The count bounds the run, so with 1 the failing second entry is never reached.
  EXPECT_TRUE(RunEffectSubModules(modules, 1));
  EXPECT_EQ(g_ran, "a");
}

TEST(EffectModules, StartUpRegistersBothClassHandlersAndShutdownWithdrawsThem) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // The modules register with whichever environment is current, so this one is set before Init and
  // the former one is put back at the end.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(InitEffectModules());
  EXPECT_EQ(environment.HandlerCount(VolumeRecordClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(ArcComponentClassHash), 1);
  ShutdownEffectModules();
  EXPECT_EQ(environment.HandlerCount(VolumeRecordClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(ArcComponentClassHash), 0);
  EXPECT_FALSE(HasVolumeRecordClass());
  SetScriptEnvironment(nullptr);
  // Without an environment both steps are skipped and nothing fails.
  EXPECT_TRUE(InitEffectModules());
  ShutdownEffectModules();
  SetScriptEnvironment(previous);
}

}  // namespace engine
