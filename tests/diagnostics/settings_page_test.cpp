#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/settings_page.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/log_capture.h"
#include "platform/os/dialog.h"
#include "platform/os/displays.h"

namespace engine {
namespace {

namespace Message = platform::DialogMessage;
namespace Item = PathPageItem;
using platform::CommandParam;
using platform::Dialog;

void Exec(const std::string& command) { ASSERT_TRUE(GetSettings()->Execute(TextRef(command), false)) << command; }

// Gives every setting the pages touch a known value (and the document its
// "tools" object), and puts them back afterwards.
class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    platform::SetOpenFileAnswers({});
    platform::ResetMessageBoxRecord();
  }
  static void Reset() {
    Exec("set tools.pathPreset 0");
    Exec("set tools.pathInUse \"\"");
    for (int32_t i = 0; i < PathPresetCount; ++i) Exec("set tools.pathPreset" + std::to_string(i) + " []");
    for (const char* name : {"pathOption0", "pathOption1", "pathOption2"}) {
      WriteBoolSetting(nullptr, std::string("tools.") + name, false);
    }
    WriteStringSetting(nullptr, "tools.pathFile", "");
  }
  Dialog parent;
};

class BindingPage : public SettingsPage {
 public:
  BindingPage() : SettingsPage(118) {}
  bool OnInitDialog() override {
    BindCheckBox("tools", "pathOption0", Item::Option0, 1, 0);
    BindCheckBox("tools", "pathOption1", Item::Option1, 0, 0);
    BindInt("tools", "pathPreset", Item::FirstEdit, 0, 14, 0);
    BindText("tools", "pathFile", Item::File, 0);
    // A float binding over a setting of another type: the item shows the
    // default until the page stores a number there.
    BindFloat("tools", "pathOption2", Item::FirstEdit + 1, 25, 200, 0);
    return false;
  }
  void OnLoad() override { ++loads; }
  void OnApply() override { ++applies; }
  int32_t OnMessage(uint32_t message, uint64_t, int64_t) override { return message == Message::InitDialog ? 1 : 0; }
  int loads = 0;
  int applies = 0;
};

TEST_F(SettingsPageTest, BindingsCarrySettingsToItemsAndBackWithInvertedCheckBoxes) {
  WriteBoolSetting(nullptr, "tools.pathOption0", true);
  WriteBoolSetting(nullptr, "tools.pathOption1", true);
  Exec("set tools.pathPreset 7");
  WriteStringSetting(nullptr, "tools.pathFile", "/some/file");
  BindingPage page;
  Dialog* window = page.Create(&parent);
  ASSERT_EQ(page.Bindings().size(), 5u);
  EXPECT_EQ(page.Bindings()[0].settingName, "tools.pathOption0");
  EXPECT_EQ(page.Bindings()[4].kind, ControlBindingKind::Float);
  EXPECT_EQ(page.Bindings()[4].rangeA, 25);
  EXPECT_EQ(page.Bindings()[4].rangeB, 200);
  window->Send(Message::User);
  EXPECT_EQ(page.loads, 1);
  EXPECT_FALSE(window->IsChecked(Item::Option0));  // inverted
  EXPECT_TRUE(window->IsChecked(Item::Option1));
  EXPECT_EQ(window->ItemText(Item::FirstEdit), "7");
  EXPECT_EQ(window->ItemText(Item::File), "/some/file");
  EXPECT_EQ(window->ItemText(Item::FirstEdit + 1), "0.00");

  window->SetItemText(Item::FirstEdit + 1, "2.5");
  window->SetChecked(Item::Option1, false);
  window->SetItemText(Item::FirstEdit, "x");  // not a number: 0
  window->SetItemText(Item::File, "/other");
  window->Send(Message::Command, platform::DialogOkId);
  EXPECT_EQ(page.applies, 1);
  bool value = false;
  ASSERT_TRUE(ReadBoolSetting(nullptr, "tools.pathOption0", value));
  EXPECT_TRUE(value);  // unchecked, inverted: true
  ASSERT_TRUE(ReadBoolSetting(nullptr, "tools.pathOption1", value));
  EXPECT_FALSE(value);
  EXPECT_EQ(PathPresetIndex.Value(), 0);
  EXPECT_EQ(PathInUseText.Value().View(), "");
  EngineString file;
  ASSERT_TRUE(ReadTextSetting(nullptr, "tools.pathFile", file));
  EXPECT_EQ(file.View(), "/other");
  float number = 0.0f;
  ASSERT_TRUE(ReadFloatSetting(nullptr, "tools.pathOption2", number));
  EXPECT_EQ(number, 2.5f);
}

TEST_F(SettingsPageTest, ThePresetPageShowsTheStoredPresetAndMarksOnlyTheFirstLocationInUse) {
  Exec("set tools.pathPreset3 [\"/a\", \"/b\", \"/b\"]");
  Exec("set tools.pathInUse /b");
  struct Case {
    int32_t stored;
    int32_t shown;
  } cases[] = {{3, 3}, {15, 0}, {-2, 0}};
  for (const Case& c : cases) {
    Exec("set tools.pathPreset " + std::to_string(c.stored));
    PathPresetPage page;
    Dialog* window = page.Create(&parent);
    for (int32_t i = 0; i < PathPresetCount; ++i) {
      EXPECT_EQ(window->IsChecked(Item::PresetRadios[i]), i == c.shown) << c.stored << " " << i;
    }
    if (c.shown != 3) continue;
    EXPECT_EQ(window->ItemText(Item::FirstEdit), "/a");
    EXPECT_EQ(window->ItemText(Item::FirstEdit + 3), "");  // past the preset's count
    EXPECT_FALSE(window->IsChecked(Item::FirstInUse));
    EXPECT_TRUE(window->IsChecked(Item::FirstInUse + 1));
    EXPECT_FALSE(window->IsChecked(Item::FirstInUse + 2));  // the same text again
    EXPECT_TRUE(window->IsItemEnabled(Item::FirstEdit + 1));
    EXPECT_FALSE(window->IsItemEnabled(Item::FirstBrowse + 2));
  }
}

TEST_F(SettingsPageTest, OkStoresTheCheckedPresetAndARadioClickSwitchesPresets) {
  Exec("set tools.pathPreset1 [\"/one\"]");
  Exec("set tools.pathPreset2 [\"/two\"]");
  Exec("set tools.pathPreset 1");
  PathPresetPage page;
  Dialog* window = page.Create(&parent);
  window->SetItemText(Item::FirstEdit + 1, "/one-b");
  // Clicking preset 2 keeps the edits of preset 1 and shows preset 2.
  window->SetChecked(Item::PresetRadios[1], false);
  window->SetChecked(Item::PresetRadios[2], true);
  window->Send(Message::Command, CommandParam(Item::PresetRadios[2], 0));
  EXPECT_EQ(PathPresetIndex.Value(), 2);
  ASSERT_EQ(PathPresetTexts[1].Count(), 8);
  EXPECT_EQ(PathPresetTexts[1].At(1).View(), "/one-b");
  EXPECT_EQ(window->ItemText(Item::FirstEdit), "/two");

  window->SetItemText(Item::FirstEdit + 4, "/two-e");
  window->SetChecked(Item::FirstInUse + 4, true);
  window->Send(Message::Command, CommandParam(Item::FirstInUse + 4, 0));
  EXPECT_TRUE(window->IsItemEnabled(Item::FirstEdit + 4));
  window->Send(Message::Command, platform::DialogOkId);
  EXPECT_EQ(PathPresetTexts[2].At(4).View(), "/two-e");
  EXPECT_EQ(PathInUseText.Value().View(), "/two-e");

  // A location too long for the desktop's buffers is refused, not cut.
  LogCapture capture;
  window->SetItemText(Item::FirstEdit + 5, std::string(300, 'x'));
  window->Send(Message::Command, platform::DialogOkId);
  EXPECT_EQ(PathPresetTexts[2].At(5).View(), "");
  EXPECT_TRUE(capture.Contains("refused"));
}

TEST_F(SettingsPageTest, BrowsingWithoutTheSupportLibraryAsksUntilAFolderHoldsTheMarker) {
  char pattern[] = "/tmp/path_page_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::FILE* marker = std::fopen((folder + "/" + PathMarkerFileName).c_str(), "w");
  ASSERT_NE(marker, nullptr);
  std::fclose(marker);

  PathPresetPage page;
  Dialog* window = page.Create(&parent);
  const std::string good = folder + "/" + PathMarkerFileName;
  platform::SetOpenFileAnswers({"/nowhere/file", good});
  window->Send(Message::Command, CommandParam(Item::FirstBrowse + 2, 0));
  EXPECT_EQ(window->ItemText(Item::FirstEdit + 2), folder);
  EXPECT_EQ(platform::OpenFileQuestionCount(), 2u);
  EXPECT_EQ(platform::GetMessageBoxRecord().count, 1u);
  // Cancelling leaves the edit as it is.
  platform::SetOpenFileAnswers({""});
  window->Send(Message::Command, CommandParam(Item::FirstBrowse + 3, 0));
  EXPECT_EQ(window->ItemText(Item::FirstEdit + 3), "");
  std::filesystem::remove_all(folder);
}

TEST_F(SettingsPageTest, TheListPageShowsTheFirstPresetDisabledAndWritesTheLocationInUse) {
  Exec("set tools.pathPreset0 [\"/p\", \"/q\"]");
  Exec("set tools.pathInUse /q");
  PathListPage page;
  Dialog* window = page.Create(&parent);
  EXPECT_EQ(window->ItemText(Item::FirstEdit + 1), "/q");
  EXPECT_TRUE(window->IsChecked(Item::FirstInUse + 1));
  EXPECT_FALSE(window->IsItemEnabled(Item::FirstEdit + 1));
  window->SetChecked(Item::FirstInUse + 1, false);
  window->SetChecked(Item::FirstInUse, true);
  window->Send(Message::Command, platform::DialogOkId);
  EXPECT_EQ(PathInUseText.Value().View(), "/p");
}

class GraphicsPageTest : public ::testing::Test {
 protected:
  Dialog parent;
};

TEST_F(GraphicsPageTest, QualityGroupsSliderAndSizeTextFollowTheRecord) {
  GraphicsPage page(nullptr);
  Dialog* window = page.Create(&parent);
  DisplaySettings record;
  record.SetQualityLevel(0, 3);
  record.SetQualityLevel(1, 1);
  record.renderScale = 0.5f;
  GraphicsPage::FillControls(window, nullptr, &record);
  EXPECT_TRUE(window->IsChecked(1410));
  EXPECT_FALSE(window->IsChecked(1407));
  EXPECT_TRUE(window->IsChecked(1481));
  EXPECT_EQ(window->TrackbarMin(1369), 25000);
  EXPECT_EQ(window->TrackbarMax(1369), 200000);
  EXPECT_EQ(window->TrackbarTickFrequency(1369), 5000);
  EXPECT_EQ(window->TrackbarPosition(1369), 50000);
  EXPECT_EQ(window->ItemText(1378), "50% (640 x 360)");

  // A group with none of its three radios checked reads as level 3.
  for (int32_t id : GraphicsQualityItems[2]) window->SetChecked(id, false);
  DisplaySettings read;
  GraphicsPage::ReadControls(window, &read);
  EXPECT_EQ(read.QualityLevel(0), 3);
  EXPECT_EQ(read.QualityLevel(1), 1);
  EXPECT_EQ(read.QualityLevel(2), 3);
  EXPECT_FLOAT_EQ(read.renderScale, 0.5f);

  // Without a display page the slider text uses 1280 x 720.
  window->TrackbarSetPosition(1369, 150000);
  EXPECT_EQ(window->Send(Message::Notify, 1369), 1);
  EXPECT_EQ(window->ItemText(1378), "150% (1920 x 1080)");
  // A preset sets every group.
  window->Send(Message::Command, CommandParam(1484, 0));
  for (const auto& group : GraphicsQualityItems) EXPECT_TRUE(window->IsChecked(group[3]));
}

TEST_F(GraphicsPageTest, TheDisplayPageAnswers1280By720WithoutAResolutionChosen) {
  platform::SetDisplayAdapters({platform::DisplayAdapter{"gpu", {{"out", {{1920, 1080, 60}}}}}});
  DisplaySettingsPage display;
  Dialog* window = display.Create(&parent);
  EXPECT_EQ(display.GetSelectedResolution().width, 1920);
  for (int32_t id : {DisplayPageItem::Resolution, DisplayPageItem::RefreshRate}) {
    window->ComboSelect(DisplayPageItem::Resolution, 0);
    window->ComboSelect(DisplayPageItem::RefreshRate, 0);
    window->ComboSelect(id, platform::ComboNone);
    const ResolutionEntry entry = display.GetSelectedResolution();
    EXPECT_EQ(entry.width, 1280);
    EXPECT_EQ(entry.height, 720);
  }
  EXPECT_NE(display.GetSelectedAdapter(), nullptr);
  EXPECT_EQ(display.GetSelectedModeIndex(), 0);
  platform::SetDisplayAdapters({});
}

}  // namespace
}  // namespace engine
