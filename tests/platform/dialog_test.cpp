#include <gtest/gtest.h>

#include "platform/os/dialog.h"
#include "platform/os/displays.h"

namespace engine::platform {
namespace {

int64_t Echo(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  return dialog->User() != nullptr ? static_cast<int64_t>(message + wParam) + lParam : -1;
}

TEST(DialogStandIn, ItemsAnswerOnlyForTheirKind) {
  Dialog dialog;
  ASSERT_TRUE(dialog.AddItem(1, DialogItemKind::ComboBox));
  ASSERT_TRUE(dialog.AddItem(2, DialogItemKind::Trackbar));
  ASSERT_TRUE(dialog.AddItem(3, DialogItemKind::Static));
  EXPECT_FALSE(dialog.AddItem(3, DialogItemKind::Button));
  EXPECT_EQ(dialog.ItemCount(), 3);

  // Combo calls on another kind or an unknown id fail; a selection outside
  // the list clears it.
  EXPECT_EQ(dialog.ComboAdd(3, "x"), ComboNone);
  EXPECT_EQ(dialog.ComboAdd(9, "x"), ComboNone);
  EXPECT_EQ(dialog.ComboAdd(1, "a", 7), 0);
  EXPECT_EQ(dialog.ComboAdd(1, "b"), 1);
  EXPECT_EQ(dialog.ComboSelect(1, 1), 1);
  EXPECT_EQ(dialog.ComboSelect(1, 2), ComboNone);
  EXPECT_EQ(dialog.ComboSelection(1), ComboNone);
  EXPECT_EQ(dialog.ComboData(1, 0), 7u);
  EXPECT_EQ(dialog.ComboData(1, 5), 0u);
  EXPECT_EQ(dialog.ComboText(1, -1), "");
  dialog.ComboSelect(1, 0);
  EXPECT_TRUE(dialog.ComboReset(1));
  EXPECT_EQ(dialog.ComboCount(1), 0);
  EXPECT_EQ(dialog.ComboSelection(1), ComboNone);

  // Trackbar ranges are put in order and hold the position.
  EXPECT_FALSE(dialog.TrackbarSetRange(1, 0, 10));
  EXPECT_TRUE(dialog.TrackbarSetPosition(2, 500));
  EXPECT_TRUE(dialog.TrackbarSetRange(2, 50, 20));
  EXPECT_EQ(dialog.TrackbarMin(2), 20);
  EXPECT_EQ(dialog.TrackbarMax(2), 50);
  EXPECT_EQ(dialog.TrackbarPosition(2), 50);
  dialog.TrackbarSetPosition(2, -4);
  EXPECT_EQ(dialog.TrackbarPosition(2), 20);

  // Statics cannot be checked; unknown items have no text and are off.
  EXPECT_FALSE(dialog.SetChecked(3, true));
  EXPECT_FALSE(dialog.SetItemText(9, "x"));
  EXPECT_FALSE(dialog.IsItemEnabled(9));
  EXPECT_TRUE(dialog.IsItemEnabled(3));
}

TEST(DialogStandIn, MessagesGoToTheProcedure) {
  Dialog dialog;
  EXPECT_EQ(dialog.Send(DialogMessage::Command, 1), 0);
  int owner = 0;
  dialog.SetProcedure(&Echo, &owner);
  EXPECT_EQ(dialog.Send(DialogMessage::Notify, 2, 3), DialogMessage::Notify + 5);
  constexpr uint64_t command = CommandParam(1013, ComboSelectionEnd);
  EXPECT_EQ(CommandId(command), 1013);
  EXPECT_EQ(CommandNotification(command), ComboSelectionEnd);
  const uint32_t beeps = DialogBeepCount();
  DialogBeep(0xFFFFFFFFu);
  EXPECT_EQ(DialogBeepCount(), beeps + 1);
}

TEST(DisplayList, IsACopyOfWhatWasSet) {
  SetDisplayAdapters({DisplayAdapter{"a", {DisplayOutput{"o", {DisplayMode{800, 600, 60}}}}}});
  std::vector<DisplayAdapter> adapters = GetDisplayAdapters();
  ASSERT_EQ(adapters.size(), 1u);
  adapters[0].outputs.clear();
  EXPECT_EQ(GetDisplayAdapters()[0].outputs[0].modes[0].width, 800);
  SetDisplayAdapters({});
  EXPECT_TRUE(GetDisplayAdapters().empty());
}

}  // namespace
}  // namespace engine::platform
