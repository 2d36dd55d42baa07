/*
 * Checks the UI's constant tables without a fixture: flags by position and by name, settings at
 * their defaults, and interned names against their source text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/ui_globals.h"

namespace engine {
namespace {

TEST(UiGlobals, TheFlagTableRunsInAscendingOrder) {
  const int32_t expected[UiFlagCount] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80};
  for (int32_t i = 0; i < UiFlagCount; ++i) {
    EXPECT_EQ(UiFlagTableAt(i).flag, expected[i]) << i;
    EXPECT_EQ(FindUiFlag(UiFlagTableAt(i).name.View()), expected[i]);
  }
  // Record 0 holds 0x80 while table position 0 holds 1, so an index into one does not fit the
  // other.
  EXPECT_EQ(UiFlagRecord(0).flag, 0x80);  // the records keep their own order
  // The table's flags run from 1 to 0x80, so 0 can mean that no flag matched.
  EXPECT_EQ(FindUiFlag("none"), 0);
}

TEST(UiGlobals, SettingsDefaultToZeroOrEmptyAndNamesAreDistinct) {
  for (auto* setting : {&uiHostWidthSetting, &uiHostHeightSetting, &uiVideoPlaneWidthSetting,
                        &uiVideoPlaneHeightSetting, &uiLooseMinSizeSetting}) {
    EXPECT_EQ(setting->DefaultValue(), 0);
  }
  for (auto* setting : {&uiPackageRootBSetting, &uiPackageRootASetting, &uiLooseRootSetting,
                        &uiMovieDependencySetting, &uiScreensDocumentSetting}) {
    EXPECT_TRUE(setting->DefaultValue().Empty());
  }
  std::set<std::string> names;
  for (int32_t i = 0; i < UiNameCount; ++i) {
    const InternedString name = GetUiName(static_cast<UiName>(i));
    EXPECT_EQ(name, InternedString::FromCString(UiNameText(static_cast<UiName>(i))));  // interned once
    names.insert(name.CStr());
  }
  // The set drops repeated text, so two UiName values sharing a string would leave fewer than
  // UiNameCount entries.
  EXPECT_EQ(names.size(), static_cast<size_t>(UiNameCount));
  EXPECT_EQ(GetUiText(UiText::MovieSuffix).View(), ".uimovie");
}

}  // namespace
}  // namespace engine
