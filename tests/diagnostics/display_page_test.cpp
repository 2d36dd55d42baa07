#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/tools/display_page.h"
#include "platform/os/dialog.h"
#include "platform/os/displays.h"
#include "platform/os/library.h"
#include "platform/os/window.h"

namespace engine {
namespace {

namespace Item = DisplayPageItem;
using platform::CommandParam;
using platform::ComboNone;
using platform::ComboSelectionEnd;
using platform::Dialog;
using platform::DialogMessage::Command;
using platform::DialogMessage::Notify;
using platform::DialogMessage::ShowWindow;
using platform::DialogOkId;
using platform::DisplayAdapter;

std::vector<DisplayModeRequest> gApplied;
void RecordRequest(const DisplayModeRequest& request) { gApplied.push_back(request); }

class DisplayPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first output repeats a mode and mixes the sizes; the second has no
    // modes; the third adapter has no outputs.
    platform::SetDisplayAdapters({
        DisplayAdapter{"first", {{"one", {{1920, 1080, 60}, {1280, 720, 60}, {1920, 1080, 144}, {1920, 1080, 60}}},
                                 {"two", {}}}},
        DisplayAdapter{"second", {{"wide", {{2560, 1440, 75}}}}},
        DisplayAdapter{"third", {}},
    });
    CreateDisplayPageItems(&dialog);
    gApplied.clear();
    previousService = SetDisplayService(&RecordRequest);
  }
  void TearDown() override {
    SetDisplayService(previousService);
    SetDisplayAdapterLocked(false);
    platform::SetDisplayAdapters({});
  }

  void Choose(DisplayPage& page, int32_t id, int32_t entry) {
    dialog.ComboSelect(id, entry);
    EXPECT_EQ(page.HandleMessage(Command, CommandParam(id, ComboSelectionEnd)), 1);
  }
  std::vector<std::string> Entries(int32_t id) const {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < dialog.ComboCount(id); ++i) texts.push_back(dialog.ComboText(id, i));
    return texts;
  }

  Dialog dialog;
  DisplayDialogSettings settings;
  DisplayService previousService = nullptr;
};

TEST_F(DisplayPageTest, SetUpFillsTheBoxesAndRestoresTheStoredChoice) {
  settings.refreshRate = 60;
  DisplayPage page(&dialog, settings);
  page.SetUp();
  EXPECT_EQ(Entries(Item::WindowMode).size(), 3u);
  EXPECT_EQ(dialog.ComboSelection(Item::WindowMode), 0);
  EXPECT_FALSE(dialog.IsItemEnabled(Item::Option));
  EXPECT_EQ(page.ControlEntries().size(), 1u);
  EXPECT_EQ(dialog.TrackbarMin(Item::Value1), 2);
  EXPECT_EQ(dialog.TrackbarMax(Item::Value1), 52);
  EXPECT_EQ(dialog.TrackbarTickFrequency(Item::Value1), 5);
  for (int32_t id : {Item::Value2, Item::Value3}) {
    EXPECT_EQ(dialog.TrackbarMin(id), 0);
    EXPECT_EQ(dialog.TrackbarMax(id), 200);
    EXPECT_EQ(dialog.TrackbarTickFrequency(id), 1);
  }
  EXPECT_EQ(Entries(Item::Adapter), (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_NE(page.SelectedAdapter(), nullptr);
  EXPECT_EQ(page.SelectedAdapter()->name, "first");
  EXPECT_EQ(Entries(Item::Output), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(page.SelectedOutput(), 0);
  // Modes grouped by size in the order met, repeated rates once; the stored
  // windowed size and rate are chosen.
  EXPECT_EQ(Entries(Item::Resolution), (std::vector<std::string>{"1920 x 1080", "1280 x 720"}));
  EXPECT_EQ(dialog.ComboSelection(Item::Resolution), 1);
  EXPECT_EQ(Entries(Item::RefreshRate), (std::vector<std::string>{"60 Hz"}));
  EXPECT_EQ(page.Resolutions()[0].rates.size(), 2u);
  EXPECT_TRUE(dialog.IsItemEnabled(DialogOkId));
  EXPECT_TRUE(dialog.IsItemEnabled(Item::Adapter));

  // The window mode is clamped; a stored output past the adapter's is the
  // first; the module's lock disables the adapter box.
  const struct {
    int32_t stored;
    int32_t shown;
  } modes[] = {{-3, 0}, {1, 1}, {2, 2}, {7, 2}};
  for (const auto& mode : modes) {
    Dialog other;
    CreateDisplayPageItems(&other);
    DisplayDialogSettings stored;
    stored.windowMode = mode.stored;
    stored.adapterIndex = 1;
    stored.outputIndex = 4;
    SetDisplayAdapterLocked(true);
    DisplayPage locked(&other, stored);
    locked.SetUp();
    EXPECT_EQ(other.ComboSelection(Item::WindowMode), mode.shown) << mode.stored;
    EXPECT_EQ(other.ComboSelection(Item::Adapter), 1);
    EXPECT_EQ(other.ComboSelection(Item::Output), 0);
    EXPECT_FALSE(other.IsItemEnabled(Item::Adapter));
  }
}

TEST_F(DisplayPageTest, ChoicesRefillTheDependentBoxesAndReachTheDisplayService) {
  settings.fullScreenWidth = 1920;
  settings.fullScreenHeight = 1080;
  settings.refreshRate = 144;
  DisplayPage page(&dialog, settings);
  page.SetUp();
  // Windowed 1280 x 720 at first; a resolution choice shows its rates from
  // the first.
  Choose(page, Item::Resolution, 0);
  EXPECT_EQ(Entries(Item::RefreshRate), (std::vector<std::string>{"60 Hz", "144 Hz"}));
  EXPECT_EQ(dialog.ComboSelection(Item::RefreshRate), 0);
  Choose(page, Item::RefreshRate, 1);
  DisplayDialogSettings read;
  ASSERT_TRUE(page.ReadDisplayDialog(&read));
  EXPECT_EQ(read.windowMode, 0);
  EXPECT_EQ(read.windowedWidth, 1920);
  EXPECT_EQ(read.windowedHeight, 1080);
  EXPECT_EQ(read.refreshRate, 144);

  // Full screen starts from the stored full-screen size and its rate.
  Choose(page, Item::WindowMode, 1);
  EXPECT_EQ(dialog.ComboSelection(Item::Resolution), 0);
  EXPECT_EQ(dialog.ComboSelection(Item::RefreshRate), 1);
  Choose(page, Item::Resolution, 1);
  ASSERT_TRUE(page.Apply());
  ASSERT_EQ(gApplied.size(), 1u);
  EXPECT_EQ(gApplied[0].windowMode, 1);
  EXPECT_EQ(gApplied[0].width, 1280);
  EXPECT_EQ(gApplied[0].height, 720);
  EXPECT_EQ(gApplied[0].refreshRate, 60);
  // The page's own record is left as it was.
  EXPECT_EQ(page.Settings().fullScreenWidth, 1920);

  // An output without modes offers the size the page starts from.
  Choose(page, Item::Output, 1);
  EXPECT_EQ(Entries(Item::Resolution), (std::vector<std::string>{"1920 x 1080"}));
  EXPECT_EQ(dialog.ComboSelection(Item::RefreshRate), 0);
  // Another adapter refills its outputs.
  Choose(page, Item::Adapter, 1);
  EXPECT_EQ(Entries(Item::Output), (std::vector<std::string>{"wide"}));
  EXPECT_EQ(Entries(Item::Resolution), (std::vector<std::string>{"2560 x 1440"}));

  // No resolution chosen: the default size; OK goes off without a rate.
  dialog.ComboSelect(Item::RefreshRate, ComboNone);
  EXPECT_EQ(page.HandleMessage(Command, CommandParam(Item::RefreshRate, ComboSelectionEnd)), 1);
  EXPECT_FALSE(dialog.IsItemEnabled(DialogOkId));
  ASSERT_TRUE(page.ReadDisplayDialog(&read));
  EXPECT_EQ(read.fullScreenWidth, 1280);
  EXPECT_EQ(read.fullScreenHeight, 720);
  // Other notifications of the boxes are not handled.
  EXPECT_EQ(page.HandleMessage(Command, CommandParam(Item::Adapter, 1)), 0);
}

TEST_F(DisplayPageTest, AnIncompleteChoiceOnlyBeeps) {
  DisplayPage page(&dialog, settings);
  page.SetUp();
  // An adapter without outputs: the fallback size, but nothing to read.
  Choose(page, Item::Adapter, 2);
  EXPECT_EQ(page.SelectedOutput(), ComboNone);
  EXPECT_EQ(Entries(Item::Resolution), (std::vector<std::string>{"1280 x 720"}));
  DisplayDialogSettings read;
  read.adapterIndex = 9;
  const uint32_t beeps = platform::DialogBeepCount();
  EXPECT_FALSE(page.ReadDisplayDialog(&read));
  EXPECT_EQ(read.adapterIndex, 9);
  EXPECT_FALSE(page.Apply());
  EXPECT_EQ(platform::DialogBeepCount(), beeps + 2);
  EXPECT_TRUE(gApplied.empty());

  // No adapters at all: nothing chosen, OK off.
  platform::SetDisplayAdapters({});
  Dialog empty;
  CreateDisplayPageItems(&empty);
  DisplayPage none(&empty, settings);
  none.SetUp();
  EXPECT_EQ(none.SelectedAdapter(), nullptr);
  EXPECT_FALSE(empty.IsItemEnabled(DialogOkId));
  EXPECT_EQ(none.SelectedResolution().width, 1280);
  EXPECT_EQ(none.SelectedResolution().height, 720);
}

TEST_F(DisplayPageTest, TrackbarsShowTheirValuesAndReset) {
  settings.values[0] = 2.5f;
  settings.values[1] = 0.5f;
  settings.values[2] = -0.25f;
  DisplayPage page(&dialog, settings);
  page.SetUp();
  EXPECT_EQ(dialog.Send(ShowWindow, 1), 0);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value1), 25);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value2), 50);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value3), 75);
  EXPECT_EQ(dialog.ItemText(Item::Value3Text), "-0.25");

  const struct {
    int32_t trackbar;
    int32_t position;
    int32_t text;
    float shown;
  } drags[] = {{Item::Value1, 40, Item::Value1Text, 4.0f},
               {Item::Value1, 90, Item::Value1Text, 5.2f},  // kept inside the range
               {Item::Value2, 150, Item::Value2Text, 1.5f},
               {Item::Value3, 150, Item::Value3Text, 0.5f}};
  for (const auto& drag : drags) {
    dialog.TrackbarSetPosition(drag.trackbar, drag.position);
    EXPECT_EQ(dialog.Send(Notify, static_cast<uint64_t>(drag.trackbar)), 1);
    EXPECT_FLOAT_EQ(GetDialogItemFloat(&dialog, drag.text), drag.shown) << drag.trackbar;
  }
  EXPECT_EQ(dialog.Send(Notify, static_cast<uint64_t>(Item::Adapter)), 0);
  DisplayDialogSettings read;
  ASSERT_TRUE(page.ReadDisplayDialog(&read));
  EXPECT_FLOAT_EQ(read.values[0], 5.2f);
  EXPECT_FLOAT_EQ(read.values[2], 0.5f);

  EXPECT_EQ(dialog.Send(Command, CommandParam(Item::Reset, 0)), 0);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value1), 10);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value2), 100);
  EXPECT_EQ(dialog.TrackbarPosition(Item::Value3), 100);
  EXPECT_FLOAT_EQ(GetDialogItemFloat(&dialog, Item::Value1Text), DisplayValue3Offset);
  EXPECT_FLOAT_EQ(GetDialogItemFloat(&dialog, Item::Value2Text), DisplayValue3Offset);
  EXPECT_FLOAT_EQ(GetDialogItemFloat(&dialog, Item::Value3Text), 0.0f);
  EXPECT_EQ(dialog.Send(0x0200, 0), 0);
}

TEST_F(DisplayPageTest, TheDefaultServiceSizesTheGameWindow) {
  SetDisplayService(nullptr);
  platform::Window window("game", 800, 600);
  platform::Window* previous = platform::GetGameWindow();
  platform::SetGameWindow(&window);
  settings.refreshRate = 60;
  DisplayPage page(&dialog, settings);
  page.SetUp();
  Choose(page, Item::Resolution, 0);
  EXPECT_TRUE(page.Apply());
  EXPECT_EQ(window.Width(), 1920);
  EXPECT_EQ(window.Height(), 1080);
  platform::SetGameWindow(previous);
}

TEST(DisplaySupportLibrary, LoadsOnlyFromTheProgramFolder) {
  char out[DisplaySupportBufferSize] = {};
  // The second argument goes as a byte, the buffer's capacity with it.
  EXPECT_EQ(CallDisplaySupport("base", 0x101, out), 7);
  EXPECT_STREQ(out, "base|1|260");
  EXPECT_EQ(CallProgramLibrary(DisplaySupportLibraryName, "NoSuchEntry", "base", 0, out), -1);
  EXPECT_EQ(CallProgramLibrary("libnosuchlibrary.so", DisplaySupportEntryName, "base", 0, out), -1);
  for (const char* name : {"", ".", "..", "../tests/libdisplaysupport.so", "/usr/lib/libdisplaysupport.so",
                           "sub\\libdisplaysupport.so"}) {
    EXPECT_EQ(platform::OpenProgramLibrary(name), nullptr) << name;
  }
  EXPECT_FALSE(platform::GetProgramFolder().empty());
}

}  // namespace
}  // namespace engine
