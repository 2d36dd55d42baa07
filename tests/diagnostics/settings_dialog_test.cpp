#include <gtest/gtest.h>

#include <string>

#include "core/events/engine_hooks.h"
#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/settings_dialog.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/log_capture.h"
#include "platform/os/dialog.h"
#include "platform/os/window.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {
namespace {

namespace Message = platform::DialogMessage;
namespace Item = SettingsDialogItem;

void Exec(const std::string& command) { ASSERT_TRUE(GetSettings()->Execute(TextRef(command), false)) << command; }

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 5; ++i) Exec("set tools.dialogPage" + std::to_string(i) + " false");
    Exec("set tools.restartA false");
    Exec("set tools.restartB false");
    Exec("set tools.dialogChoice first");
    Exec("set tools.pathInUse \"\"");
    Exec("set tools.pathPreset0 [\"/p\"]");
    platform::ResetMessageBoxRecord();
    platform::SetGameWindow(&mainWindow);
    mainWindow.SetVisible(true);
    SettingsDialog::OpeningHooks().clear();
  }
  void TearDown() override {
    SettingsDialog::OpeningHooks().clear();
    platform::SetGameWindow(nullptr);
    Exec("set tools.restartA false");
    Exec("set tools.pathPreset0 []");
    Exec("set tools.dialogChoice first");
    for (int i = 0; i < 5; ++i) Exec("set tools.dialogPage" + std::to_string(i) + " false");
    for (int i = 0; i < 3; ++i) Exec("set tools.machineSignature" + std::to_string(i) + " \"\"");
  }
  static void Post(uint64_t command) {
    platform::PostDialogMessage(CurrentSettingsDialog->Window(), Message::Command, command, 0);
  }
  platform::Window mainWindow{"game"};
};

TEST_F(SettingsDialogTest, WithNoPagesOkStillWritesTheChoiceAndRunsTheCommands) {
  SettingsDialog dialog;
  ASSERT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.Window()->TabCount(Item::Tabs), 0);
  EXPECT_TRUE(dialog.Window()->IsChecked(Item::Choice0));
  dialog.Window()->SetChecked(Item::Choice0, false);
  dialog.Window()->SetChecked(Item::Choice2, true);
  Post(platform::DialogOkId);
  LogCapture capture;
  EXPECT_EQ(dialog.RunModal(0), 1);
  EXPECT_EQ(DialogChoice.Value(), 2);
  EXPECT_TRUE(capture.Contains("tools.dialogPage3"));  // the last command ran
  EXPECT_TRUE(mainWindow.IsVisible());
  EXPECT_FALSE(dialog.Window()->IsShown());
  EXPECT_TRUE(SettingsDialog::displayChangePending);
  EXPECT_EQ(platform::GetMessageBoxRecord().count, 0u);
}

int32_t g_releases = 0;
bool g_windowVisibleAtRelease = false;
void CountRelease() {
  ++g_releases;
  g_windowVisibleAtRelease |= CurrentSettingsDialog != nullptr && CurrentSettingsDialog->Window()->IsShown();
}

TEST_F(SettingsDialogTest, EachModalLoopReleasesTheCursorBeforeTheDialogShows) {
  ASSERT_TRUE(AddCursorReleaseHook(&CountRelease));
  g_releases = 0;
  g_windowVisibleAtRelease = false;
  SettingsDialog dialog;
  ASSERT_TRUE(dialog.Open());
  // OK hides the dialog again; Cancel leaves it shown, so it goes last.
  for (const uint64_t close : {platform::DialogOkId, platform::DialogCancelId}) {
    Post(close);
    dialog.RunModal(0);
  }
  RemoveCursorReleaseHook(&CountRelease);
  EXPECT_EQ(g_releases, 2) << "once per loop, OK or Cancel";
  EXPECT_FALSE(g_windowVisibleAtRelease);
}

TEST_F(SettingsDialogTest, StartingWithoutTheDialogSetsTheActivationBitFromItsSetting) {
  const uint32_t savedFlags = LoadFlags(&EngineRunFlags);
  const MessageHandler savedHandler = GetMessageHandler();
  SetMessageHandler(nullptr);
  SettingsDialog dialog;
  Exec("set tools.restartB true");
  EXPECT_TRUE(dialog.StartWithoutDialog());
  EXPECT_EQ(GetMessageHandler(), &ShowMessageText);
  EXPECT_NE(LoadFlags(&EngineRunFlags) & EngineRunDeferredActivation, 0u);
  Exec("set tools.restartB false");
  EXPECT_TRUE(dialog.StartWithoutDialog());
  EXPECT_EQ(LoadFlags(&EngineRunFlags) & EngineRunDeferredActivation, 0u);
  EXPECT_EQ(dialog.Window(), nullptr);  // no window is made
  ClearFlags(&EngineRunFlags, ~0u);
  SetFlags(&EngineRunFlags, savedFlags);
  SetMessageHandler(savedHandler);
}

TEST_F(SettingsDialogTest, TheRadioGroupGivesTheChoiceInItsOrder) {
  const struct {
    int32_t radio;
    int32_t choice;
  } cases[] = {{Item::Choice0, 0}, {Item::Choice1, 1}, {Item::Choice2, 2}};
  for (const auto& c : cases) {
    SettingsDialog dialog;
    ASSERT_TRUE(dialog.Open());
    for (int32_t id : {Item::Choice0, Item::Choice1, Item::Choice2}) dialog.Window()->SetChecked(id, id == c.radio);
    Exec("set tools.dialogChoice third");
    dialog.Window()->Send(Message::Command, platform::DialogCancelId);
    EXPECT_EQ(DialogChoice.Value(), c.choice);
  }
}

TEST_F(SettingsDialogTest, CancelCommitsThePagesRunsNoCommandAndKeepsTheDialogShown) {
  Exec("set tools.dialogPage1 true");
  SettingsDialog dialog;
  ASSERT_TRUE(dialog.Open());
  ASSERT_EQ(dialog.PageCount(), 1);
  platform::Dialog* page = dialog.Slot(0).pageWindow;
  ASSERT_NE(page, nullptr);
  page->SetChecked(PathPageItem::FirstInUse, true);
  Post(platform::DialogCancelId);
  LogCapture capture;
  EXPECT_EQ(dialog.RunModal(0), 0);
  EXPECT_EQ(PathInUseText.Value().View(), "/p");  // the page got IDOK
  EXPECT_FALSE(capture.Contains("tools.dialogPage3"));
  EXPECT_FALSE(mainWindow.IsVisible());
  EXPECT_TRUE(dialog.Window()->IsShown());
}

TEST_F(SettingsDialogTest, ASecondLoopDoesNotReselectTheFirstPage) {
  Exec("set tools.dialogPage1 true");
  Exec("set tools.dialogPage2 true");
  SettingsDialog dialog;
  ASSERT_TRUE(dialog.Open());
  ASSERT_EQ(dialog.PageCount(), 2);
  Post(platform::DialogCancelId);
  dialog.RunModal(0);
  EXPECT_EQ(dialog.Window()->TabSelection(Item::Tabs), 0);
  EXPECT_TRUE(dialog.Slot(0).pageWindow->IsShown());
  // A page is selected by its id (the graphics page, 2, is the second
  // slot); an id no slot has changes nothing.
  dialog.SelectPage(2);
  dialog.SelectPage(7);
  Post(platform::DialogCancelId);
  dialog.RunModal(0);
  EXPECT_EQ(dialog.Window()->TabSelection(Item::Tabs), 1);
  EXPECT_TRUE(dialog.Slot(1).pageWindow->IsShown());
  EXPECT_FALSE(dialog.Slot(0).pageWindow->IsShown());
}

TEST_F(SettingsDialogTest, EveryPageCoversTheTabDisplayAreaAfterAResize) {
  for (int i = 0; i < 5; ++i) Exec("set tools.dialogPage" + std::to_string(i) + " true");
  platform::TextureRegister textures;
  SettingsDialog dialog;
  dialog.SetInspectorSources(&textures, nullptr);
  ASSERT_TRUE(dialog.Open());
  ASSERT_EQ(dialog.PageCount(), 5);
  platform::Dialog* window = dialog.Window();
  // Dragged away from the screen's corner: the pages are placed in client
  // coordinates, below the caption, whatever the dialog's screen place.
  window->SetWindowPos(nullptr, 200, 150, 0, 0, platform::WindowPosNoSize | platform::WindowPosNoZOrder);
  for (int32_t i = 0; i < dialog.PageCount(); ++i) {
    ASSERT_NE(dialog.Slot(i).pageWindow, nullptr) << i;
    EXPECT_EQ(dialog.Slot(i).pageWindow->LastWindowPos().calls, 0u) << i;  // a move is no resize
  }
  const platform::DialogRect& t = TemplateLayout::SettingsTabs;
  const platform::DialogRect& in = platform::TabDisplayInsets;
  const struct {
    platform::DialogRect tabs;  // where the layout has put the tab control
    bool minimise;
    int32_t width, height;
    platform::DialogRect page;
  } cases[] = {
      {t, false, 600, 500, {t.left + in.left, t.top + in.top, t.right - in.right, t.bottom - in.bottom}},
      {{20, 10, 580, 470}, false, 620, 520, {24, 34, 576, 466}},
      // Minimised: the client size is 0 x 0 but the tab control stays, so
      // the pages keep their size.
      {{20, 10, 580, 470}, true, 0, 0, {24, 34, 576, 466}},
      // A tab control smaller than its own borders: empty pages, never a
      // negative size.
      {{5, 5, 5, 5}, false, 40, 40, {9, 29, 9, 29}},
  };
  uint32_t calls = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(window->SetItemRect(Item::Tabs, c.tabs));
    if (c.minimise) {
      window->Send(Message::Size, platform::SizeKind::Minimized, platform::SizeParam(0, 0));
    } else {
      window->SetWindowPos(nullptr, 0, 0, c.width, c.height, platform::WindowPosNoMove | platform::WindowPosNoZOrder);
    }
    ++calls;
    for (int32_t i = 0; i < dialog.PageCount(); ++i) {
      const platform::Dialog* page = dialog.Slot(i).pageWindow;
      EXPECT_EQ(page->Placement(), c.page) << "page " << i << ", " << c.width << " x " << c.height;
      const platform::WindowPosRecord record = page->LastWindowPos();
      EXPECT_EQ(record.calls, calls) << i;
      EXPECT_EQ(record.flags, platform::WindowPosNoZOrder) << i;
      EXPECT_EQ(record.insertAfter, nullptr) << i;
    }
  }
  EXPECT_EQ(window->WindowRect().left, 200);  // resizing kept the place
}

TEST_F(SettingsDialogTest, ARestartSettingChangedUnderOkWarnsAndAnswersZero) {
  SettingsDialog dialog;
  ASSERT_TRUE(dialog.Open());
  SettingsDialog::OpeningHooks().push_back([] { GetSettings()->Execute(TextRef("set tools.restartA true"), false); });
  Post(platform::DialogOkId);
  EXPECT_EQ(dialog.RunModal(1), 0);
  const platform::MessageBoxRecord box = platform::GetMessageBoxRecord();
  EXPECT_EQ(box.count, 1u);
  EXPECT_EQ(box.type, RestartMessageType);
}

TEST_F(SettingsDialogTest, InsertionsAppendShiftOrAreIgnoredPastTwenty) {
  SettingsDialog dialog;
  dialog.InsertTemplatePage(-1, 10, 126, "a", nullptr);
  dialog.InsertTemplatePage(0, 11, 126, "b", nullptr);
  dialog.InsertTemplatePage(2, 12, 126, "c", nullptr);
  ASSERT_EQ(dialog.PageCount(), 3);
  EXPECT_EQ(dialog.Slot(0).pageId, 11);
  EXPECT_EQ(dialog.Slot(1).pageId, 10);
  EXPECT_EQ(dialog.Slot(2).pageId, 12);
  for (int i = 0; i < 20; ++i) dialog.InsertTemplatePage(-1, 20 + i, 126, "x", nullptr);
  EXPECT_EQ(dialog.PageCount(), 20);
  EXPECT_EQ(dialog.FindPage(36), 19);
  EXPECT_EQ(dialog.FindPage(37), -1);
}

TEST_F(SettingsDialogTest, TheMachineSignatureComparesWholeTexts) {
  Exec("set tools.machineSignature2 \"\"");
  CheckMachineSignature();
  const std::string machine = platform::GetComputerName() + MachineTextSuffix;
  EXPECT_EQ(MachineSignatureText2.Value().View(), machine);
  EXPECT_EQ(MachineSignatureText0.Value().View(), GetProcessorText());
  // A machine text that differs only far past any fixed buffer still differs.
  const std::string longer = machine + std::string(40, 'x');
  MachineSignatureText2.SetValue(longer);
  CheckMachineSignature();
  EXPECT_EQ(MachineSignatureText2.Value().View(), machine);
  MachineSignatureText2.SetValue(MachineOverrideText);
  CheckMachineSignature();
  EXPECT_EQ(MachineSignatureText2.Value().View(), MachineOverrideText);
}

}  // namespace
}  // namespace engine
