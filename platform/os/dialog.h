#pragma once
// A headless model of the desktop's dialog boxes as the tool windows use
// them: items addressed by their numeric ids (static texts, buttons, check
// boxes, radio buttons, edit fields, combo boxes, trackbars, tab controls,
// list views and list boxes), each with a text and an enabled state; combo
// boxes with their entries, item data and selection; trackbars with a
// range, a tick frequency and a position kept inside the range; tab
// controls with labels and a current tab; list views with columns and rows
// (texts, a parameter, selected and focused states), found by text or
// parameter and sorted by a comparison of row indexes; list boxes with
// lines and a top line. A dialog has a shown state, a parent, a focused
// item and window timers that fire on a virtual clock the test advances
// (AdvanceDialogClock), never on wall-clock time. A message sent to a
// dialog goes to its procedure at once; posted messages wait in one
// process-wide queue for a message loop (GetDialogMessage, which answers
// "no more" instead of blocking when the queue is empty). Nothing appears on
// screen: a test does what a user would (choose an entry, drag a trackbar)
// and sends the message the desktop would send then. Message boxes are
// counted and the file-open question is answered from a list the test sets.
//
// Dialogs and their items have rectangles: a dialog's window rectangle
// lies in its parent's client coordinates (the screen's for a dialog with
// no parent) and its client area sits inside its frame; an item's
// rectangle lies in its dialog's client coordinates. Moving or sizing a
// dialog (SetWindowPos) is recorded, and a size change sends WM_SIZE with
// the new client size, as the desktop does.
//
// One dialog is used by one thread at a time (the thread that owns its
// window); the clock, the queue, the beep and message box counters are
// process-wide.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace engine::platform {

namespace DialogMessage {
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Size = 0x0005;  // wParam: a SizeKind; lParam: SizeParam(client width, height)
constexpr uint32_t ShowWindow = 0x0018;
constexpr uint32_t Notify = 0x004E;  // wParam: the id of the item that notifies
constexpr uint32_t InitDialog = 0x0110;
constexpr uint32_t Command = 0x0111;  // wParam: CommandParam(id, notification)
constexpr uint32_t Timer = 0x0113;    // wParam: the timer id
constexpr uint32_t User = 0x0400;
}  // namespace DialogMessage

// The wParam of WM_SIZE and its lParam: the client width in the low 16
// bits, the height in the next 16.
namespace SizeKind {
constexpr uint64_t Restored = 0;
constexpr uint64_t Minimized = 1;
constexpr uint64_t Maximized = 2;
}  // namespace SizeKind
constexpr int64_t SizeParam(int32_t width, int32_t height) {
  return static_cast<int64_t>((static_cast<uint32_t>(height) & 0xffffu) << 16 | (static_cast<uint32_t>(width) & 0xffffu));
}
constexpr int32_t SizeWidth(int64_t lParam) { return static_cast<int32_t>(lParam & 0xffff); }
constexpr int32_t SizeHeight(int64_t lParam) { return static_cast<int32_t>((lParam >> 16) & 0xffff); }

// A rectangle: left and top inside it, right and bottom just past it. Also
// the four insets of a frame or margin.
struct DialogRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const DialogRect&) const = default;
};
struct DialogPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const DialogPoint&) const = default;
};

// SetWindowPos flags: keep the size, keep the place, keep the z-order.
constexpr uint32_t WindowPosNoSize = 0x1;
constexpr uint32_t WindowPosNoMove = 0x2;
constexpr uint32_t WindowPosNoZOrder = 0x4;
// The last SetWindowPos of a dialog and how many there were.
struct WindowPosRecord {
  uint32_t calls = 0;
  uint32_t flags = 0;
  const void* insertAfter = nullptr;
};

// A tab control's display area lies inside its window rectangle by these
// insets: the border on three sides, the row of tabs and the border on top.
constexpr DialogRect TabDisplayInsets{4, 24, 4, 4};

// The OK button's id and the combo box notification of a confirmed choice.
constexpr int32_t DialogOkId = 1;
constexpr uint32_t ComboSelectionEnd = 9;
// "No entry" of the combo box calls.
constexpr int32_t ComboNone = -1;
constexpr int32_t DialogCancelId = 2;

// Notification codes of WM_NOTIFY headers.
constexpr int32_t NotifyListItemChanged = -101;
constexpr int32_t NotifyListColumnClick = -108;
constexpr int32_t NotifyListKeyDown = -155;
constexpr int32_t NotifyTabSelectionChange = -551;
// The header a WM_NOTIFY carries in lParam (a pointer to it): the sender's
// id, the code, and for list notifications the column (column click) and
// the key (key down).
struct DialogNotifyHeader {
  int32_t controlId = 0;
  int32_t code = 0;
  int32_t subItem = 0;
  uint16_t key = 0;
};
constexpr uint16_t KeySpace = 0x20;

// List view row states and the walk flags of ListNextItem.
constexpr uint32_t ListStateFocused = 1;
constexpr uint32_t ListStateSelected = 2;
constexpr uint32_t ListNextAll = 0;
constexpr uint32_t ListNextFocused = 1;
constexpr uint32_t ListNextSelected = 2;

// The wParam of a command: the item id in the low 16 bits, the notification
// in the next 16.
constexpr uint64_t CommandParam(int32_t id, uint32_t notification) {
  return (static_cast<uint64_t>(notification & 0xffffu) << 16) | (static_cast<uint32_t>(id) & 0xffffu);
}
constexpr int32_t CommandId(uint64_t wParam) { return static_cast<int32_t>(wParam & 0xffffu); }
constexpr uint32_t CommandNotification(uint64_t wParam) { return static_cast<uint32_t>((wParam >> 16) & 0xffffu); }

enum class DialogItemKind : uint8_t { Static, Button, CheckBox, Edit, ComboBox, Trackbar, Radio, TabControl, ListView, ListBox };

class Dialog;
// (dialog, message, wParam, lParam) -> the message's result.
using DialogProcedure = int64_t (*)(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);

class Dialog {
 public:
  Dialog();
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Items are made by the dialog's template. False when the id is taken.
  bool AddItem(int32_t id, DialogItemKind kind);
  bool HasItem(int32_t id) const;
  int32_t ItemCount() const;

  // Every item. Calls on an unknown id do nothing and return false (or
  // the empty text).
  bool SetItemText(int32_t id, std::string_view text);
  std::string ItemText(int32_t id) const;
  bool EnableItem(int32_t id, bool enabled);
  bool IsItemEnabled(int32_t id) const;
  // Items are shown when made.
  bool ShowItem(int32_t id, bool shown);
  bool IsItemShown(int32_t id) const;

  // Check boxes, radio buttons and buttons.
  bool SetChecked(int32_t id, bool checked);
  bool IsChecked(int32_t id) const;

  // Combo boxes; other items and unknown ids answer ComboNone, 0 or false.
  // Adding gives the new entry's index.
  int32_t ComboAdd(int32_t id, std::string_view text, uintptr_t data = 0);
  bool ComboReset(int32_t id);
  int32_t ComboCount(int32_t id) const;
  std::string ComboText(int32_t id, int32_t index) const;
  uintptr_t ComboData(int32_t id, int32_t index) const;
  // Selects an entry; ComboNone, or an index outside the list, clears the
  // selection and returns ComboNone.
  int32_t ComboSelect(int32_t id, int32_t index);
  int32_t ComboSelection(int32_t id) const;

  // Trackbars. A range whose ends are swapped is put in order; the position
  // is kept inside the range.
  bool TrackbarSetRange(int32_t id, int32_t minimum, int32_t maximum);
  bool TrackbarSetTickFrequency(int32_t id, int32_t frequency);
  bool TrackbarSetPosition(int32_t id, int32_t position);
  int32_t TrackbarPosition(int32_t id) const;
  int32_t TrackbarMin(int32_t id) const;
  int32_t TrackbarMax(int32_t id) const;
  int32_t TrackbarTickFrequency(int32_t id) const;

  // Tab controls: a label inserted at `index` (clamped to the count) gives
  // its index; the current tab is -1 when there is none.
  int32_t TabInsert(int32_t id, int32_t index, std::string_view label);
  int32_t TabCount(int32_t id) const;
  std::string TabLabel(int32_t id, int32_t index) const;
  int32_t TabSelection(int32_t id) const;
  int32_t TabSelect(int32_t id, int32_t index);  // the previous tab
  // Converts a rectangle between a tab control's window rectangle and its
  // display area: larger false gives the display area of a window
  // rectangle, true the window rectangle of a display area. False for other
  // items.
  bool TabAdjustRect(int32_t id, bool larger, DialogRect* rect) const;

  // List views. Columns and rows are inserted at an index (clamped); the
  // calls give the new index, -1 for other items.
  int32_t ListInsertColumn(int32_t id, int32_t index, std::string_view title, int32_t width);
  bool ListDeleteColumn(int32_t id, int32_t index);
  int32_t ListColumnCount(int32_t id) const;
  int32_t ListColumnWidth(int32_t id, int32_t index) const;
  int32_t ListInsertItem(int32_t id, int32_t index, std::string_view text, int64_t param);
  bool ListSetItemText(int32_t id, int32_t row, int32_t column, std::string_view text);
  std::string ListItemText(int32_t id, int32_t row, int32_t column) const;
  int64_t ListItemParam(int32_t id, int32_t row) const;
  int32_t ListItemCount(int32_t id) const;
  bool ListDeleteAll(int32_t id);
  // Sets the state bits under `mask`; row -1 means every row.
  bool ListSetItemState(int32_t id, int32_t row, uint32_t state, uint32_t mask);
  uint32_t ListItemState(int32_t id, int32_t row) const;
  // The next row after `start` (-1: from the first) that matches the flags
  // (ListNextAll, ListNextFocused, ListNextSelected); -1 when none.
  int32_t ListNextItem(int32_t id, int32_t start, uint32_t flags) const;
  int32_t ListSelectedCount(int32_t id) const;
  // The first row after `start` whose column-0 text (exact) or parameter
  // matches; -1 when none.
  int32_t ListFindText(int32_t id, int32_t start, std::string_view text) const;
  int32_t ListFindParam(int32_t id, int32_t start, int64_t param) const;
  // Sorts the rows in place with a comparison of two current row indexes
  // (negative, zero, positive), as the desktop's sort that hands indexes
  // does; rows that compare equal keep their order.
  using ListCompare = int32_t (*)(int32_t a, int32_t b, void* context);
  bool ListSort(int32_t id, ListCompare compare, void* context);
  bool ListSetExtendedStyle(int32_t id, uint32_t style);
  uint32_t ListExtendedStyle(int32_t id) const;
  bool ListEnsureVisible(int32_t id, int32_t row);
  int32_t ListVisibleRow(int32_t id) const;  // the last row made visible, -1

  // List boxes.
  int32_t ListBoxAdd(int32_t id, std::string_view text);
  bool ListBoxReset(int32_t id);
  int32_t ListBoxCount(int32_t id) const;
  std::string ListBoxText(int32_t id, int32_t index) const;
  int32_t ListBoxTopIndex(int32_t id) const;  // -1 for other items
  bool ListBoxSetTopIndex(int32_t id, int32_t index);

  // Geometry. The window rectangle in the parent's client coordinates (the
  // screen's without a parent); a negative width or height is taken as 0.
  // A size change sends WM_SIZE (SizeKind::Restored, the client size);
  // WindowPosNoMove and WindowPosNoSize keep the place or the size. The
  // dialog keeps no z-order: insertAfter is only recorded.
  bool SetWindowPos(const void* insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
  WindowPosRecord LastWindowPos() const;
  DialogRect Placement() const;     // in the parent's client coordinates
  DialogRect WindowRect() const;    // on the screen
  DialogRect ClientRect() const;    // 0, 0, client width, client height
  // The frame's insets around the client area (caption and borders); none
  // at creation.
  void SetFrame(DialogRect insets);
  DialogPoint ScreenToClient(DialogPoint point) const;
  DialogPoint ClientToScreen(DialogPoint point) const;
  // An item's rectangle in the dialog's client coordinates (empty at
  // creation) and on the screen.
  bool SetItemRect(int32_t id, DialogRect rect);
  bool ItemWindowRect(int32_t id, DialogRect* screen) const;

  // The window: shown or hidden (hidden at creation), the parent, the item
  // with the keyboard focus (0: none), destroyed once (WM_DESTROY is sent).
  void Show(bool shown);
  bool IsShown() const;
  void SetParent(Dialog* parent);
  Dialog* Parent() const;
  void SetFocusItem(int32_t id);
  int32_t FocusItem() const;
  void Destroy();
  bool IsDestroyed() const;

  // Window timers: (re)starts timer `timerId` to fire `ms` after the
  // clock's now and every `ms` after that until killed.
  void SetTimer(uint32_t timerId, uint32_t ms);
  bool KillTimer(uint32_t timerId);
  bool HasTimer(uint32_t timerId) const;

  // The procedure and the word the dialog keeps for its owner object.
  void SetProcedure(DialogProcedure procedure, void* user);
  void* User() const;
  // Runs the procedure with the message; 0 without one.
  int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);

 private:
  friend void AdvanceDialogClock(uint32_t ms);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The desktop's default beep (type 0xFFFFFFFF: the simple beep); counted.
void DialogBeep(uint32_t type);
uint32_t DialogBeepCount();

// The virtual clock of the window timers: moves it on by `ms`, sending
// WM_TIMER to every live dialog's timers as they come due, in time order.
// Call on the thread that owns the dialogs.
void AdvanceDialogClock(uint32_t ms);
uint64_t DialogClockNow();

// The message queue of the dialogs' message loops.
struct DialogQueuedMessage {
  Dialog* dialog = nullptr;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};
void PostDialogMessage(Dialog* dialog, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);
// Takes the oldest posted message; false when none is left (the loop ends
// as it would on the quit message).
bool GetDialogMessage(DialogQueuedMessage* out);
// Sends it to its dialog (nothing for a destroyed or null one).
int64_t DispatchDialogMessage(const DialogQueuedMessage& message);
// Drops every posted message for `dialog` (a dialog going away).
void DropDialogMessages(const Dialog* dialog);
size_t PendingDialogMessages();

// Message boxes: counted, with the last text, caption and type; the answer
// is IDOK.
struct MessageBoxRecord {
  uint32_t count = 0;
  std::string text;
  std::string caption;
  uint32_t type = 0;
};
int32_t ShowMessageBox(Dialog* owner, std::string_view text, std::string_view caption, uint32_t type);
MessageBoxRecord GetMessageBoxRecord();
void ResetMessageBoxRecord();

// The file-open question: answered from the list the test set, in order;
// an empty answer, or an exhausted list, is the user cancelling (false).
void SetOpenFileAnswers(std::initializer_list<std::string_view> answers);
bool AskOpenFileName(Dialog* owner, std::string_view initial, std::string_view filter, std::string* out);
uint32_t OpenFileQuestionCount();

// The computer's name (the host name), whole.
std::string GetComputerName();

}  // namespace engine::platform
