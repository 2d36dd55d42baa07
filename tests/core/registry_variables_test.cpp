/*
 * Checks that the registry variables form one unbroken run of 42 entries in the settings, and that
 * their default values and lists are as expected. Positions are found by object address, so the
 * run may start anywhere.
 */
#include "core/globals/registry_variables.h"

#include <gtest/gtest.h>

#include "core/globals/command_registry.h"

namespace engine {
namespace {

int32_t IndexOf(const ConfigVariable* variable) {
  CommandRegistry* registry = GetSettings();
  for (int32_t k = 0; k < registry->VariableCount(); ++k)
    if (registry->VariableAt(k) == variable) return k;
  // Not registered; the caller asserts a result of at least 0 before counting on from it.
  return -1;
}

TEST(RegistryVariablesTest, FortyTwoConsecutiveInlineEntriesWithTheirDefaults) {
  const int32_t first = IndexOf(RegistryResourcesDescriptionsAsValues.Object());
  ASSERT_GE(first, 0);
  EXPECT_EQ(IndexOf(RegistryEngineProfile.Object()), first + 41);
  // Bit 0 is masked out, so flags of 4 and 5 both pass, but no others.
  for (int32_t k = first; k < first + 42; ++k) EXPECT_EQ(GetSettings()->VariableAt(k)->Flags() & ~1u, 4u) << k;

  EXPECT_EQ(RegistryNetTimeoutMs->Value(), 1000);            // #31
  EXPECT_TRUE(RegistryEnginePauseWhenUnfocused->Value());    // #39
  EXPECT_EQ(RegistryEngineSettingsVersion->Value(), 1);      // #41
  EXPECT_EQ(RegistryUiScalePercent->Value(), 0);
  EXPECT_EQ(RegistryUiLanguage->Value().View(), DefaultLanguageText);
  EXPECT_TRUE(RegistryEngineLogFile->Value().View().empty());
  EXPECT_EQ(GetSettings()->FindVariable("render.shaderCacheFolder"), RegistryRenderShaderCacheFolder.Object());
}

TEST(RegistryVariablesTest, ListsHoldTheirOneDefaultOrNothingAtAll) {
  const EngineArray& languages = RegistryResourcesLanguages->Values();
  ASSERT_EQ(languages.count, 1);
  EXPECT_EQ(static_cast<const EngineString*>(languages.items)[0].View(), DefaultLanguageText);
  const EngineArray& peers = RegistryNetPeers->Values();
  // A list with one empty string differs from an empty list: this has a count of 1, the folders
  // below 0.
  ASSERT_EQ(peers.count, 1);
  EXPECT_TRUE(static_cast<const EngineString*>(peers.items)[0].View().empty());
  const EngineArray& folders = RegistryResourcesSearchFolders->Values();
  EXPECT_EQ(folders.count, 0);
  EXPECT_EQ(folders.items, nullptr);  // no storage either
}

}  // namespace
}  // namespace engine
