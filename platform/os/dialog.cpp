/*
 * Keeps dialogs, their items, timers and messages as plain data, with no real window behind them.
 * Item calls look an item up by id, and mostly by kind, and answer a failure value when nothing
 * fits. Messages reach a dialog's procedure through Send: at once on a size change or Destroy,
 * from AdvanceDialogClock when a timer is due, or through one shared queue that the caller drains
 * with GetDialogMessage and DispatchDialogMessage. The clock and the set of live dialogs share one
 * lock, the queue has its own, and the message box and file records a third; item calls take none.
 */
#include "platform/os/dialog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace engine::platform {

namespace {

struct ComboEntry {
  std::string text;
  uintptr_t data = 0;
};

// One list view row. The first cell is the row's own text and later cells belong to further
// columns; there may be fewer cells than columns, and ListItemText answers empty text for the
// rest.
struct ListRow {
  std::vector<std::string> cells;
  int64_t param = 0;
  uint32_t state = 0;
};

// One record serves every kind of item, and a kind leaves the fields it does not use at their
// defaults. Combo boxes and tab controls share `selection`; tab controls and list boxes share
// `lines`.
struct Item {
  DialogItemKind kind = DialogItemKind::Static;
  // Tab labels and list box lines.
  std::vector<std::string> lines;
  int32_t topIndex = 0;
  // List views.
  std::vector<std::pair<std::string, int32_t>> columns;
  std::vector<ListRow> rows;
  uint32_t extendedStyle = 0;
  int32_t visibleRow = -1;
  std::string text;
  bool enabled = true;
  bool shown = true;
  bool checked = false;
  std::vector<ComboEntry> entries;
  int32_t selection = ComboNone;
  int32_t minimum = 0;
  int32_t maximum = 100;
  int32_t tickFrequency = 1;
  int32_t position = 0;
  DialogRect rect;  // in the dialog's client coordinates
};

std::atomic<uint32_t> gBeeps{0};

struct Timer {
  uint32_t interval = 0;
  uint64_t due = 0;
  uint64_t order = 0;  // set order: timers due at once fire in it
};

// The live dialogs (for the clock) and the clock itself, and the posted
// messages: never destroyed, so a dialog may outlive the other statics.
std::mutex& DialogsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<Dialog*>& LiveDialogs() {
  static auto* dialogs = new std::set<Dialog*>;
  return *dialogs;
}
// Guarded by DialogsLock. The clock starts at 0 and moves only in AdvanceDialogClock, so timers do
// not depend on real time.
uint64_t gClock = 0;
uint64_t gTimerOrder = 0;

std::mutex& QueueLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// One queue for all dialogs, in posting order. Entries hold a bare dialog pointer, which is why a
// dialog drops its own entries when it is destroyed or deleted.
std::deque<DialogQueuedMessage>& Queue() {
  static auto* queue = new std::deque<DialogQueuedMessage>;
  return *queue;
}

// Guards the three records below: message boxes shown, file answers still to give and file
// questions asked.
std::mutex gBoxLock;
MessageBoxRecord gBoxes;
std::vector<std::string> gFileAnswers;
uint32_t gFileQuestions = 0;

}  // namespace

struct Dialog::Impl {
  std::map<int32_t, Item> items;
  DialogProcedure procedure = nullptr;
  void* user = nullptr;
  bool shown = false;
  bool destroyed = false;
  // Not owned. ClientOrigin follows it on each coordinate call, so the parent must outlive the
  // link.
  Dialog* parent = nullptr;
  int32_t focus = 0;
  std::map<uint32_t, Timer> timers;
  DialogRect placement;  // in the parent's client coordinates
  // Border widths on each side, not a rectangle: they are taken off the placement to get the
  // client area.
  DialogRect frame;
  WindowPosRecord lastPos;

  // Screen position of the client area's corner, found by walking up the parents through
  // ClientToScreen. With placement left 100 and frame left 8 the local x is 108, and a parent
  // whose client area starts at 50 makes it 158. A dialog that is its own parent counts as top
  // level, or the walk would not end.
  DialogPoint ClientOrigin(const Dialog* self) const {
    DialogPoint origin{placement.left + frame.left, placement.top + frame.top};
    if (parent != nullptr && parent != self) {
      const DialogPoint parentOrigin = parent->ClientToScreen(DialogPoint{});
      origin.x += parentOrigin.x;
      origin.y += parentOrigin.y;
    }
    return origin;
  }
  // Clamped at 0, as the frame may be wider than the placement: width 10 with borders of 8 and 8
  // gives 0, not -6.
  DialogPoint ClientSize() const {
    return DialogPoint{std::max(0, placement.Width() - frame.left - frame.right),
                       std::max(0, placement.Height() - frame.top - frame.bottom)};
  }

  Item* Find(int32_t id) {
    auto it = items.find(id);
    return it != items.end() ? &it->second : nullptr;
  }
  const Item* Find(int32_t id) const {
    auto it = items.find(id);
    return it != items.end() ? &it->second : nullptr;
  }
  // An item of another kind counts as missing, so a combo call on a tab control fails instead of
  // changing the selection both kinds use.
  Item* Of(int32_t id, DialogItemKind kind) {
    Item* item = Find(id);
    return item != nullptr && item->kind == kind ? item : nullptr;
  }
  const Item* Of(int32_t id, DialogItemKind kind) const {
    const Item* item = Find(id);
    return item != nullptr && item->kind == kind ? item : nullptr;
  }
  bool Checkable(const Item* item) const {
    return item != nullptr && (item->kind == DialogItemKind::CheckBox || item->kind == DialogItemKind::Button ||
                               item->kind == DialogItemKind::Radio);
  }
  const ListRow* Row(int32_t id, int32_t row) const {
    const Item* item = Of(id, DialogItemKind::ListView);
    if (item == nullptr || row < 0 || row >= static_cast<int32_t>(item->rows.size())) return nullptr;
    return &item->rows[static_cast<size_t>(row)];
  }
};

Dialog::Dialog() : impl_(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(DialogsLock());
  LiveDialogs().insert(this);
}

// Taken off the list first so the clock no longer finds it; the inner block frees that lock before
// the queue's is taken. Unlike Destroy, this sends no message.
Dialog::~Dialog() {
  {
    std::lock_guard<std::mutex> lock(DialogsLock());
    LiveDialogs().erase(this);
  }
  DropDialogMessages(this);
}

// emplace keeps the item already there, so a repeated id answers false and changes nothing.
bool Dialog::AddItem(int32_t id, DialogItemKind kind) {
  Item item;
  item.kind = kind;
  return impl_->items.emplace(id, std::move(item)).second;
}

bool Dialog::HasItem(int32_t id) const { return impl_->Find(id) != nullptr; }
int32_t Dialog::ItemCount() const { return static_cast<int32_t>(impl_->items.size()); }

bool Dialog::SetItemText(int32_t id, std::string_view text) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->text.assign(text);
  return true;
}

std::string Dialog::ItemText(int32_t id) const {
  const Item* item = impl_->Find(id);
  return item != nullptr ? item->text : std::string();
}

bool Dialog::EnableItem(int32_t id, bool enabled) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->enabled = enabled;
  return true;
}

bool Dialog::IsItemEnabled(int32_t id) const {
  const Item* item = impl_->Find(id);
  return item != nullptr && item->enabled;
}

bool Dialog::ShowItem(int32_t id, bool shown) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->shown = shown;
  return true;
}

bool Dialog::IsItemShown(int32_t id) const {
  const Item* item = impl_->Find(id);
  return item != nullptr && item->shown;
}

// Only check boxes, buttons and radio items hold a check. Checking a radio item does not uncheck
// the others; that is left to the caller.
bool Dialog::SetChecked(int32_t id, bool checked) {
  Item* item = impl_->Find(id);
  if (!impl_->Checkable(item)) return false;
  item->checked = checked;
  return true;
}

bool Dialog::IsChecked(int32_t id) const {
  const Item* item = impl_->Find(id);
  return impl_->Checkable(item) && item->checked;
}

int32_t Dialog::ComboAdd(int32_t id, std::string_view text, uintptr_t data) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return ComboNone;
  item->entries.push_back(ComboEntry{std::string(text), data});
  return static_cast<int32_t>(item->entries.size()) - 1;
}

bool Dialog::ComboReset(int32_t id) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return false;
  item->entries.clear();
  // The old index would name an entry that is gone.
  item->selection = ComboNone;
  return true;
}

int32_t Dialog::ComboCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  return item != nullptr ? static_cast<int32_t>(item->entries.size()) : 0;
}

std::string Dialog::ComboText(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->entries.size())) return std::string();
  return item->entries[static_cast<size_t>(index)].text;
}

uintptr_t Dialog::ComboData(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->entries.size())) return 0;
  return item->entries[static_cast<size_t>(index)].data;
}

// An index outside the entries clears the selection, which is how a caller deselects. No message
// goes to the procedure.
int32_t Dialog::ComboSelect(int32_t id, int32_t index) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return ComboNone;
  item->selection = index >= 0 && index < static_cast<int32_t>(item->entries.size()) ? index : ComboNone;
  return item->selection;
}

int32_t Dialog::ComboSelection(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  return item != nullptr ? item->selection : ComboNone;
}

bool Dialog::TrackbarSetRange(int32_t id, int32_t minimum, int32_t maximum) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  // The ends may come in either order, but std::clamp needs them sorted: a range of 10 to 0
  // becomes 0 to 10, and a position of 50 then moves to 10.
  item->minimum = std::min(minimum, maximum);
  item->maximum = std::max(minimum, maximum);
  item->position = std::clamp(item->position, item->minimum, item->maximum);
  return true;
}

bool Dialog::TrackbarSetTickFrequency(int32_t id, int32_t frequency) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  item->tickFrequency = frequency;
  return true;
}

// Held inside the current range, so the range has to be set first: with the default 0 to 100, a
// position of 300 is kept as 100, and a wider range set later does not bring it back.
bool Dialog::TrackbarSetPosition(int32_t id, int32_t position) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  item->position = std::clamp(position, item->minimum, item->maximum);
  return true;
}

int32_t Dialog::TrackbarPosition(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->position : 0;
}

int32_t Dialog::TrackbarMin(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->minimum : 0;
}

int32_t Dialog::TrackbarMax(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->maximum : 0;
}

int32_t Dialog::TrackbarTickFrequency(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->tickFrequency : 0;
}

void Dialog::SetProcedure(DialogProcedure procedure, void* user) {
  impl_->procedure = procedure;
  impl_->user = user;
}

void* Dialog::User() const { return impl_->user; }

// Runs the procedure at once on the caller's thread and gives its answer, or 0 without one. It
// does not look at `destroyed`; DispatchDialogMessage checks that before calling it.
int64_t Dialog::Send(uint32_t message, uint64_t wParam, int64_t lParam) {
  return impl_->procedure != nullptr ? impl_->procedure(this, message, wParam, lParam) : 0;
}

// ---- tab controls ------------------------------------------------------------------

bool Dialog::TabAdjustRect(int32_t id, bool larger, DialogRect* rect) const {
  // `larger` goes from the display area out to the control's rectangle, otherwise inwards. The
  // sign makes the two exact opposites: with a left inset of 4, say, left 10 becomes 14 inwards,
  // and 14 becomes 10 again outwards.
  if (impl_->Of(id, DialogItemKind::TabControl) == nullptr || rect == nullptr) return false;
  const int32_t sign = larger ? -1 : 1;
  rect->left += sign * TabDisplayInsets.left;
  rect->top += sign * TabDisplayInsets.top;
  rect->right -= sign * TabDisplayInsets.right;
  rect->bottom -= sign * TabDisplayInsets.bottom;
  return true;
}

int32_t Dialog::TabInsert(int32_t id, int32_t index, std::string_view label) {
  Item* item = impl_->Of(id, DialogItemKind::TabControl);
  if (item == nullptr) return -1;
  const int32_t at = std::clamp(index, 0, static_cast<int32_t>(item->lines.size()));
  item->lines.insert(item->lines.begin() + at, std::string(label));
  // The first tab becomes selected. A later tab put at or before the selected one moves the index
  // up: with 1 selected, inserting at 0 makes it 2, so the same label stays selected.
  if (item->selection == ComboNone) item->selection = 0;
  else if (at <= item->selection) ++item->selection;
  return at;
}

int32_t Dialog::TabCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::TabControl);
  return item != nullptr ? static_cast<int32_t>(item->lines.size()) : 0;
}

std::string Dialog::TabLabel(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::TabControl);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->lines.size())) return std::string();
  return item->lines[static_cast<size_t>(index)];
}

int32_t Dialog::TabSelection(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::TabControl);
  return item != nullptr ? item->selection : -1;
}

// Answers the selection from before the call, also when a bad index leaves it unchanged. A missing
// item or one of another kind gives -1.
int32_t Dialog::TabSelect(int32_t id, int32_t index) {
  Item* item = impl_->Of(id, DialogItemKind::TabControl);
  if (item == nullptr) return -1;
  const int32_t before = item->selection;
  if (index >= 0 && index < static_cast<int32_t>(item->lines.size())) item->selection = index;
  return before;
}

// ---- list views ----------------------------------------------------------------------

int32_t Dialog::ListInsertColumn(int32_t id, int32_t index, std::string_view title, int32_t width) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return -1;
  const int32_t at = std::clamp(index, 0, static_cast<int32_t>(item->columns.size()));
  item->columns.insert(item->columns.begin() + at, {std::string(title), width});
  return at;
}

bool Dialog::ListDeleteColumn(int32_t id, int32_t index) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->columns.size())) return false;
  item->columns.erase(item->columns.begin() + index);
  return true;
}

int32_t Dialog::ListColumnCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  return item != nullptr ? static_cast<int32_t>(item->columns.size()) : 0;
}

int32_t Dialog::ListColumnWidth(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->columns.size())) return 0;
  return item->columns[static_cast<size_t>(index)].second;
}

int32_t Dialog::ListInsertItem(int32_t id, int32_t index, std::string_view text, int64_t param) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return -1;
  // Rows at and after this index move down by one, so row numbers a caller kept may go stale;
  // ListFindParam can find a row again by its `param`.
  const int32_t at = std::clamp(index, 0, static_cast<int32_t>(item->rows.size()));
  ListRow row;
  row.cells.emplace_back(text);
  row.param = param;
  item->rows.insert(item->rows.begin() + at, std::move(row));
  return at;
}

bool Dialog::ListSetItemText(int32_t id, int32_t row, int32_t column, std::string_view text) {
  // Row answers a const pointer, but the row itself is not const, so writing through the cast is
  // allowed.
  auto* entry = const_cast<ListRow*>(impl_->Row(id, row));
  if (entry == nullptr || column < 0) return false;
  // Missing cells up to the column are added empty: a row with one cell, given column 3, ends with
  // four, cells 1 and 2 being empty. The column count is not checked.
  if (entry->cells.size() <= static_cast<size_t>(column)) entry->cells.resize(static_cast<size_t>(column) + 1);
  entry->cells[static_cast<size_t>(column)].assign(text);
  return true;
}

std::string Dialog::ListItemText(int32_t id, int32_t row, int32_t column) const {
  const ListRow* entry = impl_->Row(id, row);
  if (entry == nullptr || column < 0 || static_cast<size_t>(column) >= entry->cells.size()) return std::string();
  return entry->cells[static_cast<size_t>(column)];
}

int64_t Dialog::ListItemParam(int32_t id, int32_t row) const {
  const ListRow* entry = impl_->Row(id, row);
  return entry != nullptr ? entry->param : 0;
}

int32_t Dialog::ListItemCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  return item != nullptr ? static_cast<int32_t>(item->rows.size()) : 0;
}

bool Dialog::ListDeleteAll(int32_t id) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return false;
  item->rows.clear();
  return true;
}

bool Dialog::ListSetItemState(int32_t id, int32_t row, uint32_t state, uint32_t mask) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return false;
  // Only bits in the mask change: state 0011 with new bits 0100 and mask 0110 becomes 0101.
  auto apply = [&](ListRow& entry) { entry.state = (entry.state & ~mask) | (state & mask); };
  // -1 stands for every row and succeeds on an empty list too.
  if (row == -1) {
    for (ListRow& entry : item->rows) apply(entry);
    return true;
  }
  if (row < 0 || row >= static_cast<int32_t>(item->rows.size())) return false;
  // One row holds the focus.
  if ((mask & state & ListStateFocused) != 0) {
    // Reached only when the focus is being set; clearing it leaves the other rows alone. This must
    // come before apply, which then sets the bit on the chosen row.
    for (ListRow& entry : item->rows) entry.state &= ~ListStateFocused;
  }
  apply(item->rows[static_cast<size_t>(row)]);
  return true;
}

uint32_t Dialog::ListItemState(int32_t id, int32_t row) const {
  const ListRow* entry = impl_->Row(id, row);
  return entry != nullptr ? entry->state : 0;
}

// Searches after `start`, so -1 begins at row 0, and passing back the last answer walks on through
// the matches. With several flags, a row that has any one of them is enough.
int32_t Dialog::ListNextItem(int32_t id, int32_t start, uint32_t flags) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return -1;
  for (int32_t row = std::max(start + 1, 0); row < static_cast<int32_t>(item->rows.size()); ++row) {
    if (flags == ListNextAll || (item->rows[static_cast<size_t>(row)].state & flags) != 0) return row;
  }
  return -1;
}

int32_t Dialog::ListSelectedCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return 0;
  return static_cast<int32_t>(std::count_if(item->rows.begin(), item->rows.end(),
                                            [](const ListRow& r) { return (r.state & ListStateSelected) != 0; }));
}

int32_t Dialog::ListFindText(int32_t id, int32_t start, std::string_view text) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return -1;
  for (int32_t row = std::max(start + 1, 0); row < static_cast<int32_t>(item->rows.size()); ++row) {
    const ListRow& entry = item->rows[static_cast<size_t>(row)];
    // The whole first cell must be equal, case included; a prefix does not match.
    if (!entry.cells.empty() && entry.cells.front() == text) return row;
  }
  return -1;
}

int32_t Dialog::ListFindParam(int32_t id, int32_t start, int64_t param) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return -1;
  for (int32_t row = std::max(start + 1, 0); row < static_cast<int32_t>(item->rows.size()); ++row) {
    if (item->rows[static_cast<size_t>(row)].param == param) return row;
  }
  return -1;
}

bool Dialog::ListSort(int32_t id, ListCompare compare, void* context) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr || compare == nullptr) return false;
  // Insertion sort over the live rows: the comparison reads rows by their
  // current index, so the rows must stay in place between its calls.
  std::vector<ListRow>& rows = item->rows;
  // Rows before i are sorted; row i moves forward by swaps until the one before it is not greater.
  // Params 3, 1, 2 compared by value become 1, 3, 2 and then 1, 2, 3. Equal rows are not swapped,
  // so they keep their order.
  for (int32_t i = 1; i < static_cast<int32_t>(rows.size()); ++i) {
    for (int32_t j = i; j > 0 && compare(j - 1, j, context) > 0; --j) std::swap(rows[j - 1], rows[j]);
  }
  return true;
}

bool Dialog::ListSetExtendedStyle(int32_t id, uint32_t style) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return false;
  item->extendedStyle = style;
  return true;
}

uint32_t Dialog::ListExtendedStyle(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  return item != nullptr ? item->extendedStyle : 0;
}

bool Dialog::ListEnsureVisible(int32_t id, int32_t row) {
  Item* item = impl_->Of(id, DialogItemKind::ListView);
  if (item == nullptr) return false;
  // Stored as given, without a check against the row count, for ListVisibleRow to answer.
  item->visibleRow = row;
  return true;
}

int32_t Dialog::ListVisibleRow(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListView);
  return item != nullptr ? item->visibleRow : -1;
}

// ---- list boxes ------------------------------------------------------------------------

int32_t Dialog::ListBoxAdd(int32_t id, std::string_view text) {
  Item* item = impl_->Of(id, DialogItemKind::ListBox);
  if (item == nullptr) return -1;
  item->lines.emplace_back(text);
  return static_cast<int32_t>(item->lines.size()) - 1;
}

bool Dialog::ListBoxReset(int32_t id) {
  Item* item = impl_->Of(id, DialogItemKind::ListBox);
  if (item == nullptr) return false;
  item->lines.clear();
  // Back to the first line, since the old top index may lie past the lines added next.
  item->topIndex = 0;
  return true;
}

int32_t Dialog::ListBoxCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListBox);
  return item != nullptr ? static_cast<int32_t>(item->lines.size()) : 0;
}

std::string Dialog::ListBoxText(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListBox);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->lines.size())) return std::string();
  return item->lines[static_cast<size_t>(index)];
}

int32_t Dialog::ListBoxTopIndex(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ListBox);
  return item != nullptr ? item->topIndex : -1;
}

bool Dialog::ListBoxSetTopIndex(int32_t id, int32_t index) {
  Item* item = impl_->Of(id, DialogItemKind::ListBox);
  // 0 is accepted for an empty list box too; any other index must name a line.
  if (item == nullptr || index < 0 || (index > 0 && index >= static_cast<int32_t>(item->lines.size()))) return false;
  item->topIndex = index;
  return true;
}

// ---- geometry ------------------------------------------------------------------------------

bool Dialog::SetWindowPos(const void* insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t flags) {
  if (impl_->destroyed) return false;
  DialogRect& place = impl_->placement;
  // The old size is read before left and top change, because right and bottom are set again from
  // it below: moving a dialog that spans 0 to 100 to left 20, without sizing, gives right 120.
  const int32_t oldWidth = place.Width();
  const int32_t oldHeight = place.Height();
  if ((flags & WindowPosNoMove) == 0) {
    place.left = x;
    place.top = y;
  }
  const int32_t newWidth = (flags & WindowPosNoSize) == 0 ? std::max(0, width) : oldWidth;
  const int32_t newHeight = (flags & WindowPosNoSize) == 0 ? std::max(0, height) : oldHeight;
  place.right = place.left + newWidth;
  place.bottom = place.top + newHeight;
  // Recorded before Send, so a procedure handling the size message sees the new placement and this
  // call's record.
  impl_->lastPos.calls += 1;
  impl_->lastPos.flags = flags;
  impl_->lastPos.insertAfter = insertAfter;
  // The message goes out only when the outer size changed, but it carries the client size. A call
  // that just moves the dialog sends nothing.
  if (newWidth != oldWidth || newHeight != oldHeight) {
    const DialogPoint size = impl_->ClientSize();
    Send(DialogMessage::Size, SizeKind::Restored, SizeParam(size.x, size.y));
  }
  return true;
}

WindowPosRecord Dialog::LastWindowPos() const { return impl_->lastPos; }
DialogRect Dialog::Placement() const { return impl_->placement; }

// The placement is relative to the parent's client area, so the parent converts the corner;
// without a parent it is already in screen coordinates.
DialogRect Dialog::WindowRect() const {
  const DialogRect& place = impl_->placement;
  if (impl_->parent == nullptr || impl_->parent == this) return place;
  const DialogPoint origin = impl_->parent->ClientToScreen(DialogPoint{place.left, place.top});
  return DialogRect{origin.x, origin.y, origin.x + place.Width(), origin.y + place.Height()};
}

DialogRect Dialog::ClientRect() const {
  const DialogPoint size = impl_->ClientSize();
  return DialogRect{0, 0, size.x, size.y};
}

void Dialog::SetFrame(DialogRect insets) { impl_->frame = insets; }

DialogPoint Dialog::ScreenToClient(DialogPoint point) const {
  const DialogPoint origin = impl_->ClientOrigin(this);
  return DialogPoint{point.x - origin.x, point.y - origin.y};
}

DialogPoint Dialog::ClientToScreen(DialogPoint point) const {
  const DialogPoint origin = impl_->ClientOrigin(this);
  return DialogPoint{point.x + origin.x, point.y + origin.y};
}

bool Dialog::SetItemRect(int32_t id, DialogRect rect) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->rect = rect;
  return true;
}

bool Dialog::ItemWindowRect(int32_t id, DialogRect* screen) const {
  const Item* item = impl_->Find(id);
  if (item == nullptr || screen == nullptr) return false;
  // The screen position of client point (0, 0) is the offset that converts all four sides.
  const DialogPoint origin = ClientToScreen(DialogPoint{});
  *screen = DialogRect{item->rect.left + origin.x, item->rect.top + origin.y, item->rect.right + origin.x,
                       item->rect.bottom + origin.y};
  return true;
}

// ---- the window ---------------------------------------------------------------------------

void Dialog::Show(bool shown) { impl_->shown = shown; }
bool Dialog::IsShown() const { return impl_->shown; }
void Dialog::SetParent(Dialog* parent) { impl_->parent = parent; }
Dialog* Dialog::Parent() const { return impl_->parent; }
void Dialog::SetFocusItem(int32_t id) { impl_->focus = id; }
int32_t Dialog::FocusItem() const { return impl_->focus; }

// The procedure hears of it while the dialog still counts as alive and its timers are there; only
// then are the flags set. Dropping the messages last also removes those the procedure posted
// meanwhile. The items stay readable, and a later call does nothing.
void Dialog::Destroy() {
  if (impl_->destroyed) return;
  Send(DialogMessage::Destroy);
  impl_->destroyed = true;
  impl_->shown = false;
  impl_->timers.clear();
  DropDialogMessages(this);
}

bool Dialog::IsDestroyed() const { return impl_->destroyed; }

void Dialog::SetTimer(uint32_t timerId, uint32_t ms) {
  if (impl_->destroyed) return;
  std::lock_guard<std::mutex> lock(DialogsLock());
  // Setting an id again replaces the timer and restarts its wait. The new order number puts it
  // behind timers already waiting for the same time.
  impl_->timers[timerId] = Timer{ms, gClock + ms, ++gTimerOrder};
}

bool Dialog::KillTimer(uint32_t timerId) { return impl_->timers.erase(timerId) > 0; }
bool Dialog::HasTimer(uint32_t timerId) const { return impl_->timers.count(timerId) > 0; }

void DialogBeep(uint32_t) { gBeeps.fetch_add(1, std::memory_order_relaxed); }
uint32_t DialogBeepCount() { return gBeeps.load(std::memory_order_relaxed); }

// Plays the timers due within the next `ms` one by one, moving the clock from one due time to the
// next. A 30 ms timer set at 0 fires at 30, 60 and 90 in an advance of 100, and is next due at
// 120.
void AdvanceDialogClock(uint32_t ms) {
  uint64_t end = 0;
  {
    std::lock_guard<std::mutex> lock(DialogsLock());
    end = gClock + ms;
  }
  for (;;) {
    // The earliest due timer of any live dialog up to the end.
    Dialog* dialog = nullptr;
    uint32_t timerId = 0;
    {
      // Searched afresh each round, since a procedure may have set or killed timers or deleted a
      // dialog.
      std::lock_guard<std::mutex> lock(DialogsLock());
      uint64_t bestDue = UINT64_MAX;
      uint64_t bestOrder = UINT64_MAX;
      for (Dialog* d : LiveDialogs()) {
        for (const auto& [id, timer] : d->impl_->timers) {
          if (timer.due > end) continue;
          if (timer.due < bestDue || (timer.due == bestDue && timer.order < bestOrder)) {
            bestDue = timer.due;
            bestOrder = timer.order;
            dialog = d;
            timerId = id;
          }
        }
      }
      if (dialog == nullptr) {
        gClock = end;
        return;
      }
      // The clock stands at the due time while the procedure runs, so a timer it sets counts from
      // there and not from the end.
      gClock = std::max(gClock, bestDue);
      Timer& timer = dialog->impl_->timers[timerId];
      // Counted from the old due time, so no drift builds up. An interval of 0 counts as 1;
      // otherwise the timer would stay due and the loop would not end.
      timer.due += std::max<uint32_t>(timer.interval, 1);
      // The new number puts it behind timers already waiting: with A every 10 and B every 20, set
      // in that order, B fires before A at 20.
      timer.order = ++gTimerOrder;
    }
    // Sent outside the lock, because the procedure may call SetTimer or DialogClockNow, which take
    // it, and one thread cannot take a std::mutex twice.
    dialog->Send(DialogMessage::Timer, timerId);
  }
}

uint64_t DialogClockNow() {
  std::lock_guard<std::mutex> lock(DialogsLock());
  return gClock;
}

void PostDialogMessage(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  std::lock_guard<std::mutex> lock(QueueLock());
  Queue().push_back(DialogQueuedMessage{dialog, message, wParam, lParam});
}

bool GetDialogMessage(DialogQueuedMessage* out) {
  std::lock_guard<std::mutex> lock(QueueLock());
  if (Queue().empty()) return false;
  *out = Queue().front();
  Queue().pop_front();
  return true;
}

int64_t DispatchDialogMessage(const DialogQueuedMessage& message) {
  // A message taken out before its dialog was destroyed is no longer in the queue to be dropped,
  // so the flag is checked here. The dialog object itself must still exist.
  if (message.dialog == nullptr || message.dialog->IsDestroyed()) return 0;
  return message.dialog->Send(message.message, message.wParam, message.lParam);
}

void DropDialogMessages(const Dialog* dialog) {
  std::lock_guard<std::mutex> lock(QueueLock());
  Queue().erase(std::remove_if(Queue().begin(), Queue().end(),
                              [&](const DialogQueuedMessage& m) { return m.dialog == dialog; }),
               Queue().end());
}

size_t PendingDialogMessages() {
  std::lock_guard<std::mutex> lock(QueueLock());
  return Queue().size();
}

// Shows nothing and does not wait: it records the call and answers OK whatever the type asks for.
// Text, caption and type are those of the last box, while the count adds up.
int32_t ShowMessageBox(Dialog*, std::string_view text, std::string_view caption, uint32_t type) {
  std::lock_guard<std::mutex> lock(gBoxLock);
  ++gBoxes.count;
  gBoxes.text.assign(text);
  gBoxes.caption.assign(caption);
  gBoxes.type = type;
  return DialogOkId;
}

MessageBoxRecord GetMessageBoxRecord() {
  std::lock_guard<std::mutex> lock(gBoxLock);
  return gBoxes;
}

void ResetMessageBoxRecord() {
  std::lock_guard<std::mutex> lock(gBoxLock);
  gBoxes = MessageBoxRecord();
}

void SetOpenFileAnswers(std::initializer_list<std::string_view> answers) {
  std::lock_guard<std::mutex> lock(gBoxLock);
  gFileAnswers.assign(answers.begin(), answers.end());
  // Stored back to front so that pop_back gives them in the order listed: answers a, b are kept as
  // b, a, and the first question gets a.
  std::reverse(gFileAnswers.begin(), gFileAnswers.end());
  gFileQuestions = 0;
}

bool AskOpenFileName(Dialog*, std::string_view, std::string_view, std::string* out) {
  std::lock_guard<std::mutex> lock(gBoxLock);
  ++gFileQuestions;
  if (gFileAnswers.empty()) return false;
  std::string answer = std::move(gFileAnswers.back());
  gFileAnswers.pop_back();
  // An empty answer is used up but counts as no file chosen, and `out` keeps its value.
  if (answer.empty()) return false;
  *out = std::move(answer);
  return true;
}

uint32_t OpenFileQuestionCount() {
  std::lock_guard<std::mutex> lock(gBoxLock);
  return gFileQuestions;
}

std::string GetComputerName() {
  char name[256] = {};
  // One byte is held back and the array starts zeroed, so the name ends with a zero even if it was
  // cut.
  if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
  return std::string(name);
}

}  // namespace engine::platform
