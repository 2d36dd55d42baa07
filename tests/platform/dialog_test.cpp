/*
 * Drives an in-memory dialog layer and checks its answers: items and their per-kind calls, sent
 * and posted messages, timers, list rows, window rectangles and tab areas, then the display list.
 * Each dialog test builds its own Dialog; where messages matter it attaches a plain function with
 * a user pointer, and that function reports through its return value or by writing to what the
 * pointer names. The clock, message queue, beep count, file answers and display adapters are
 * reached through free functions rather than a Dialog, so what one test leaves in them can reach
 * another.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os/dialog.h"
#include "platform/os/displays.h"

namespace engine::platform {
namespace {

// Folds all three message values into one sum, so a single returned number shows that each
// arrived. -1 means the user pointer was not handed on with the procedure.
int64_t Echo(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  return dialog->User() != nullptr ? static_cast<int64_t>(message + wParam) + lParam : -1;
}

TEST(DialogStandIn, ItemsAnswerOnlyForTheirKind) {
  Dialog dialog;
  ASSERT_TRUE(dialog.AddItem(1, DialogItemKind::ComboBox));
  ASSERT_TRUE(dialog.AddItem(2, DialogItemKind::Trackbar));
  ASSERT_TRUE(dialog.AddItem(3, DialogItemKind::Static));
  // The id alone must be unique: a different kind does not make 3 free again, and the count stays
  // at 3.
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
  // Selects an entry again because the failed selection above left none; without this the check
  // after the reset would hold even if the reset kept the selection.
  dialog.ComboSelect(1, 0);
  EXPECT_TRUE(dialog.ComboReset(1));
  EXPECT_EQ(dialog.ComboCount(1), 0);
  EXPECT_EQ(dialog.ComboSelection(1), ComboNone);

  // Trackbar ranges are put in order and hold the position.
  EXPECT_FALSE(dialog.TrackbarSetRange(1, 0, 10));
  // The order matters: 500 is set before the range, then 50..20 is turned into 20..50 and pulls
  // the position down to 50. Later -4 is raised to 20.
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
  // Shows that an existing item starts enabled, so the false for id 9 comes from the missing item
  // and not from a default.
  EXPECT_TRUE(dialog.IsItemEnabled(3));
}

TEST(DialogStandIn, MessagesGoToTheProcedure) {
  Dialog dialog;
  // With no procedure attached yet, a sent message is answered with 0.
  EXPECT_EQ(dialog.Send(DialogMessage::Command, 1), 0);
  int owner = 0;
  dialog.SetProcedure(&Echo, &owner);
  EXPECT_EQ(dialog.Send(DialogMessage::Notify, 2, 3), DialogMessage::Notify + 5);
  constexpr uint64_t command = CommandParam(1013, ComboSelectionEnd);
  EXPECT_EQ(CommandId(command), 1013);
  EXPECT_EQ(CommandNotification(command), ComboSelectionEnd);
  // The count runs on across dialogs, so the check compares with a reading taken just before
  // instead of a fixed number.
  const uint32_t beeps = DialogBeepCount();
  DialogBeep(0xFFFFFFFFu);
  EXPECT_EQ(DialogBeepCount(), beeps + 1);
}

// Records the id of each timer that fires and kills it from within its own message, so one
// SetTimer gives at most one record.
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
  // Counted from here, timer 2 is first due at 333. Setting it again at 200 moves that to 533, and
  // timer 1 becomes due at 300. At 400 only 1 has fired, which fails if the restart is ignored; at
  // 600 timer 2 has followed.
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

// The two numbers are used as row indexes, not as the rows' params, and the context must be the
// Dialog being sorted. Column 1 holds the key, so the digits decide and not the letters in column
// 0.
int32_t CompareFirstCell(int32_t a, int32_t b, void* context) {
  auto* dialog = static_cast<Dialog*>(context);
  return dialog->ListItemText(7, a, 1).compare(dialog->ListItemText(7, b, 1));
}

TEST(DialogStandIn, ListViewsFindWalkAndSortTheirRows) {
  Dialog dialog;
  dialog.AddItem(7, DialogItemKind::ListView);
  const char* rows[][2] = {{"c", "2"}, {"a", "1"}, {"b", "2"}};
  for (int i = 0; i < 3; ++i) {
    // Inserting at the current count appends, so "c", "a" and "b" become rows 0, 1 and 2 with
    // params 10, 11 and 12.
    const int32_t row = dialog.ListInsertItem(7, dialog.ListItemCount(7), rows[i][0], 10 + i);
    dialog.ListSetItemText(7, row, 1, rows[i][1]);
  }
  EXPECT_EQ(dialog.ListFindText(7, -1, "b"), 2);
  EXPECT_EQ(dialog.ListFindParam(7, -1, 11), 1);
  dialog.ListSetItemState(7, 0, ListStateSelected, ListStateSelected);
  dialog.ListSetItemState(7, 2, ListStateSelected | ListStateFocused, 3);
  EXPECT_EQ(dialog.ListSelectedCount(7), 2);
  // The search begins after the given row: row 0 is selected too, yet the answer is 2. A start of
  // -1 therefore includes row 0.
  EXPECT_EQ(dialog.ListNextItem(7, 0, ListNextSelected), 2);
  EXPECT_EQ(dialog.ListNextItem(7, -1, ListNextFocused), 2);
  ASSERT_TRUE(dialog.ListSort(7, &CompareFirstCell, &dialog));
  // Equal keys keep their order: "c" before "b".
  EXPECT_EQ(dialog.ListItemText(7, 0, 0), "a");
  EXPECT_EQ(dialog.ListItemText(7, 1, 0), "c");
  EXPECT_EQ(dialog.ListItemText(7, 2, 0), "b");
  // The param travels with its row: 12 was given to "b", which is still last.
  EXPECT_EQ(dialog.ListItemParam(7, 2), 12);
}

TEST(DialogStandIn, PostedMessagesWaitForTheLoopAndFileQuestionsTakeTheSetAnswers) {
  Dialog dialog;
  int owner = 0;
  dialog.SetProcedure(&Echo, &owner);
  // Posting only queues the message. Echo runs at the dispatch, which hands back its result, and
  // an empty queue then answers false instead of waiting.
  PostDialogMessage(&dialog, DialogMessage::Command, 1, 0);
  DialogQueuedMessage message;
  ASSERT_TRUE(GetDialogMessage(&message));
  EXPECT_EQ(DispatchDialogMessage(message), DialogMessage::Command + 1);
  EXPECT_FALSE(GetDialogMessage(&message));
  // Each question takes the next answer in order. Only the first succeeds, but failed questions
  // are counted as well, hence 3.
  SetOpenFileAnswers({"/a/b", ""});
  std::string answer;
  EXPECT_TRUE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_EQ(answer, "/a/b");
  EXPECT_FALSE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_FALSE(AskOpenFileName(&dialog, "", "", &answer));
  EXPECT_EQ(OpenFileQuestionCount(), 3u);
  EXPECT_FALSE(GetComputerName().empty());
}

// Each pair is a Size message's wParam, the kind of change, and its lParam, which packs the client
// width and height.
struct SizeLog {
  std::vector<std::pair<uint64_t, int64_t>> sizes;
};

int64_t LogSizes(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == DialogMessage::Size) static_cast<SizeLog*>(dialog->User())->sizes.emplace_back(wParam, lParam);
  return 0;
}

TEST(DialogStandIn, ChildRectanglesAreInTheParentsClientCoordinates) {
  Dialog top;
  // The frame is a thickness per side, not a rectangle: 406 - 3 - 3 leaves a client width of 400,
  // and 329 - 26 - 3 a height of 300.
  top.SetFrame(DialogRect{3, 26, 3, 3});
  ASSERT_TRUE(top.SetWindowPos(nullptr, 100, 50, 406, 329, WindowPosNoZOrder));
  EXPECT_EQ(top.WindowRect(), (DialogRect{100, 50, 506, 379}));
  EXPECT_EQ(top.ClientRect(), (DialogRect{0, 0, 400, 300}));
  Dialog child;
  child.SetParent(&top);
  child.AddItem(7, DialogItemKind::Static);
  ASSERT_TRUE(child.SetItemRect(7, DialogRect{1, 2, 11, 22}));
  child.SetWindowPos(nullptr, 10, 20, 50, 40, WindowPosNoZOrder);
  EXPECT_EQ(child.Placement(), (DialogRect{10, 20, 60, 60}));
  // Parent corner plus parent frame plus own offset: 100 + 3 + 10 = 113 and 50 + 26 + 20 = 96. The
  // child has no frame, so its item at (1, 2) lands on (114, 98).
  EXPECT_EQ(child.WindowRect(), (DialogRect{113, 96, 163, 136}));
  DialogRect item;
  ASSERT_TRUE(child.ItemWindowRect(7, &item));
  EXPECT_EQ(item, (DialogRect{114, 98, 124, 118}));
  EXPECT_FALSE(child.ItemWindowRect(8, &item));
  EXPECT_EQ(top.ScreenToClient(DialogPoint{114, 98}), (DialogPoint{11, 22}));
  EXPECT_EQ(child.ClientToScreen(DialogPoint{1, 2}), (DialogPoint{114, 98}));
  // Moving the parent carries the child along.
  top.SetWindowPos(nullptr, 0, 0, 0, 0, WindowPosNoSize | WindowPosNoZOrder);
  EXPECT_EQ(child.WindowRect(), (DialogRect{13, 46, 63, 86}));
}

TEST(DialogStandIn, SizeChangesSendTheClientSizeAndArePlainRecords) {
  Dialog dialog;
  dialog.SetFrame(DialogRect{2, 10, 2, 2});
  SizeLog log;
  dialog.SetProcedure(&LogSizes, &log);
  // The cases build on each other: each starts from the placement the one before it left, so they
  // cannot be reordered. The frame takes 4 from the width and 12 from the height, so 104 x 62
  // gives a client of 100 x 50.
  const struct {
    int32_t x, y, width, height;
    uint32_t flags;
    DialogRect placement;
    bool sizeSent;
    int32_t clientWidth, clientHeight;
  } cases[] = {
      {5, 6, 104, 62, WindowPosNoZOrder, {5, 6, 109, 68}, true, 100, 50},
      {9, 9, 104, 62, 0, {9, 9, 113, 71}, false, 0, 0},                              // moved only
      {0, 0, 30, 40, WindowPosNoMove, {9, 9, 39, 49}, true, 26, 28},
      {70, 80, 1, 1, WindowPosNoSize, {70, 80, 100, 120}, false, 0, 0},
      {0, 0, -5, -7, WindowPosNoMove | WindowPosNoZOrder, {70, 80, 70, 80}, true, 0, 0},  // no negative size
  };
  uint32_t calls = 0;
  for (const auto& c : cases) {
    log.sizes.clear();
    int marker = 0;
    ASSERT_TRUE(dialog.SetWindowPos(&marker, c.x, c.y, c.width, c.height, c.flags));
    EXPECT_EQ(dialog.Placement(), c.placement) << c.x << "," << c.width;
    const WindowPosRecord record = dialog.LastWindowPos();
    // Moves without a size message count as calls too.
    EXPECT_EQ(record.calls, ++calls);
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_EQ(record.insertAfter, &marker);
    ASSERT_EQ(log.sizes.size(), c.sizeSent ? 1u : 0u) << c.x << "," << c.width;
    if (!c.sizeSent) continue;
    EXPECT_EQ(log.sizes[0].first, SizeKind::Restored);
    EXPECT_EQ(SizeWidth(log.sizes[0].second), c.clientWidth);
    EXPECT_EQ(SizeHeight(log.sizes[0].second), c.clientHeight);
  }
  dialog.Destroy();
  EXPECT_FALSE(dialog.SetWindowPos(nullptr, 0, 0, 10, 10, 0));
}

TEST(DialogStandIn, TabControlsConvertBetweenWindowAndDisplayArea) {
  Dialog dialog;
  dialog.AddItem(1, DialogItemKind::TabControl);
  dialog.AddItem(2, DialogItemKind::Static);
  const DialogRect window{10, 20, 310, 220};
  DialogRect rect = window;
  ASSERT_TRUE(dialog.TabAdjustRect(1, false, &rect));
  EXPECT_EQ(rect, (DialogRect{10 + TabDisplayInsets.left, 20 + TabDisplayInsets.top, 310 - TabDisplayInsets.right,
                              220 - TabDisplayInsets.bottom}));
  // The rectangle still holds the display area from the call before, so growing it by the same
  // insets must give back the window.
  ASSERT_TRUE(dialog.TabAdjustRect(1, true, &rect));
  EXPECT_EQ(rect, window);
  EXPECT_FALSE(dialog.TabAdjustRect(2, false, &rect));
  EXPECT_FALSE(dialog.TabAdjustRect(9, false, &rect));
}

TEST(DisplayList, IsACopyOfWhatWasSet) {
  SetDisplayAdapters({DisplayAdapter{"a", {DisplayOutput{"o", {DisplayMode{800, 600, 60}}}}}});
  std::vector<DisplayAdapter> adapters = GetDisplayAdapters();
  ASSERT_EQ(adapters.size(), 1u);
  adapters[0].outputs.clear();
  EXPECT_EQ(GetDisplayAdapters()[0].outputs[0].modes[0].width, 800);
  // Empties the shared list again, so these adapters do not stay for later tests.
  SetDisplayAdapters({});
  EXPECT_TRUE(GetDisplayAdapters().empty());
}

}  // namespace
}  // namespace engine::platform
