#include <gtest/gtest.h>

#include <string>
#include <vector>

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

int64_t CountTimers(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t) {
  if (message == DialogMessage::Timer) {
    static_cast<std::vector<uint64_t>*>(dialog->User())->push_back(wParam);
    dialog->KillTimer(static_cast<uint32_t>(wParam));
  }
  return 0;
}

TEST(DialogStandIn, TimersFireOnTheVirtualClockAndRestartOnEverySet) {
  Dialog dialog;
  std::vector<uint64_t> fired;
  dialog.SetProcedure(&CountTimers, &fired);
  dialog.SetTimer(2, 333);
  AdvanceDialogClock(200);
  dialog.SetTimer(2, 333);  // restarted: due 333 ms from now
  dialog.SetTimer(1, 100);
  AdvanceDialogClock(200);
  EXPECT_EQ(fired, (std::vector<uint64_t>{1}));
  AdvanceDialogClock(200);
  EXPECT_EQ(fired, (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(dialog.HasTimer(2));
}

int32_t CompareFirstCell(int32_t a, int32_t b, void* context) {
  auto* dialog = static_cast<Dialog*>(context);
  return dialog->ListItemText(7, a, 1).compare(dialog->ListItemText(7, b, 1));
}

TEST(DialogStandIn, ListViewsFindWalkAndSortTheirRows) {
  Dialog dialog;
  dialog.AddItem(7, DialogItemKind::ListView);
  const char* rows[][2] = {{"c", "2"}, {"a", "1"}, {"b", "2"}};
  for (int i = 0; i < 3; ++i) {
    const int32_t row = dialog.ListInsertItem(7, dialog.ListItemCount(7), rows[i][0], 10 + i);
    dialog.ListSetItemText(7, row, 1, rows[i][1]);
  }
  EXPECT_EQ(dialog.ListFindText(7, -1, "b"), 2);
  EXPECT_EQ(dialog.ListFindParam(7, -1, 11), 1);
  dialog.ListSetItemState(7, 0, ListStateSelected, ListStateSelected);
  dialog.ListSetItemState(7, 2, ListStateSelected | ListStateFocused, 3);
  EXPECT_EQ(dialog.ListSelectedCount(7), 2);
  EXPECT_EQ(dialog.ListNextItem(7, 0, ListNextSelected), 2);
  EXPECT_EQ(dialog.ListNextItem(7, -1, ListNextFocused), 2);
  ASSERT_TRUE(dialog.ListSort(7, &CompareFirstCell, &dialog));
  // Equal keys keep their order: "c" before "b".
  EXPECT_EQ(dialog.ListItemText(7, 0, 0), "a");
  EXPECT_EQ(dialog.ListItemText(7, 1, 0), "c");
  EXPECT_EQ(dialog.ListItemText(7, 2, 0), "b");
  EXPECT_EQ(dialog.ListItemParam(7, 2), 12);
}

TEST(DialogStandIn, PostedMessagesWaitForTheLoopAndFileQuestionsTakeTheSetAnswers) {
  Dialog dialog;
  int owner = 0;
  dialog.SetProcedure(&Echo, &owner);
  PostDialogMessage(&dialog, DialogMessage::Command, 1, 0);
  DialogQueuedMessage message;
  ASSERT_TRUE(GetDialogMessage(&message));
  EXPECT_EQ(DispatchDialogMessage(message), DialogMessage::Command + 1);
  EXPECT_FALSE(GetDialogMessage(&message));
  SetOpenFileAnswers({"/a/b", ""});
  std::string answer;
  EXPECT_TRUE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_EQ(answer, "/a/b");
  EXPECT_FALSE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_FALSE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_EQ(OpenFileQuestionCount(), 3u);
  EXPECT_FALSE(GetComputerName().empty());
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
