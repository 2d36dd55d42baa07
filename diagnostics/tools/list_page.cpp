/*
 * Routes a dialog window's messages to the object bound to it and runs a list control on top of
 * that. DialogProc finds the object through the window's user word and calls its virtual
 * WindowProc, which passes notifications to OnNotify and clicks to OnCommand. Those change the
 * sort, the selection or the kept keys, and changes that affect the rows or the summary restart a
 * timer. When the timer message arrives, ListPage::WindowProc calls the virtual Refill or
 * Summarize.
 */
#include "diagnostics/tools/list_page.h"

#include <algorithm>
#include <cstring>

#include "platform/os/clipboard.h"

namespace engine {

namespace {

namespace Message = platform::DialogMessage;
namespace Item = ListPageItem;
using platform::Dialog;

// The limit counts bytes: with 255, a 300-byte text keeps its first 255 and a shorter one is
// unchanged.
std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

// ---- DialogWindow ---------------------------------------------------------------------

DialogWindow::DialogWindow(Dialog* window) : window_(window) {
  if (window_ != nullptr) window_->SetProcedure(&DialogWindow::DialogProc, this);
}

DialogWindow::~DialogWindow() {
  // window_ is already null when the window went first, and the user word differs when another
  // object has been bound since; that newer binding must stay.
  if (window_ != nullptr && window_->User() == this) window_->SetProcedure(nullptr, nullptr);
}

int32_t DialogWindow::WindowProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == Message::Notify) {
    OnNotify(static_cast<int32_t>(wParam), reinterpret_cast<const platform::DialogNotifyHeader*>(lParam));
  } else if (message == Message::Command) {
    OnCommand(wParam);
  }
  return 0;
}

int64_t DialogWindow::DialogProc(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* object = static_cast<DialogWindow*>(dialog->User());
  if (object == nullptr || object->window_ != dialog) return 0;
  if (message == Message::Destroy) {
    // Keeps the destructor from touching a dead window. WindowProc overrides do not see this
    // message.
    object->window_ = nullptr;
    return 0;
  }
  return object->WindowProc(message, wParam, lParam);
}

// ---- ListPage ----------------------------------------------------------------------------

void ListPage::Init() { SetKeptKeys({}, true); }

void ListPage::RequestRefresh() {
  Refill();
  ScheduleSummary();
}

int32_t ListPage::WindowProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == Message::Notify) {
    const auto* header = reinterpret_cast<const platform::DialogNotifyHeader*>(lParam);
    if (header != nullptr && header->controlId == Item::List && header->code == platform::NotifyListKeyDown &&
        header->key == platform::KeySpace) {
      CopyRows();
    }
    // The space key goes on to OnNotify after the copy, so an override can still react to it.
    OnNotify(static_cast<int32_t>(wParam), header);
  } else if (message == Message::Timer) {
    if (wParam == SummaryTimer) {
      // A window timer repeats until killed. Killing it before the work makes it one-shot and lets
      // a timer restarted by Summarize survive.
      window_->KillTimer(SummaryTimer);
      Summarize();
    } else if (wParam == RefillTimer) {
      window_->KillTimer(RefillTimer);
      Refill();
    }
  } else if (message == Message::Command) {
    OnCommand(wParam);
  }
  return 0;
}

void ListPage::OnCommand(uint64_t wParam) {
  // The whole word is compared: only clicks (notification 0) act.
  if (wParam == static_cast<uint64_t>(Item::KeepSelection)) {
    std::vector<std::string> keys;
    // The last key is the focused row's text, so that row is kept even when it is not selected.
    // With no selection the keys are empty, which clears the kept set and disables the box.
    GetSelectionKeys(&keys);
    SetKeptKeys(keys, true);
  } else if (wParam == static_cast<uint64_t>(Item::KeptOnly)) {
    ScheduleRefill(RefillDelayMs);
    ScheduleSummary();
  } else if (wParam == static_cast<uint64_t>(Item::ClearSelection)) {
    ClearSelection();
    ScheduleSummary();
    window_->SetFocusItem(Item::List);
  }
}

void ListPage::OnNotify(int32_t controlId, const platform::DialogNotifyHeader* header) {
  if (controlId != Item::List || header == nullptr) return;
  if (header->code == platform::NotifyListColumnClick) {
    if (header->subItem == sortColumn_) {
      sortDirection_ = -sortDirection_;
    } else {
      // The direction carries over: after a descending sort of column 2, a first click on column 0
      // sorts it descending too.
      sortColumn_ = header->subItem;
    }
    SortRows();
  } else if (header->code == platform::NotifyListItemChanged) {
    ScheduleSummary();
  }
}

void ListPage::SetKeptKeys(const std::vector<std::string>& keys, bool updateBox) {
  keptKeys_ = keys;
  // IsKept does a binary search, so the keys must stay sorted. Duplicates do no harm there.
  std::sort(keptKeys_.begin(), keptKeys_.end());
  if (updateBox) {
    const bool any = !keptKeys_.empty();
    if (any) window_->EnableItem(Item::KeptOnly, true);
    window_->SetChecked(Item::KeptOnly, any);
    if (!any) window_->EnableItem(Item::KeptOnly, false);
  }
  ScheduleRefill(RefillDelayMs);
  ScheduleSummary();
}

void ListPage::ScheduleRefill(uint32_t ms) {
  // Restarts the countdown. With 333 ms, calls at 0, 200 and 400 ms give one refill at about 733
  // ms.
  window_->KillTimer(RefillTimer);
  window_->SetTimer(RefillTimer, ms);
}

void ListPage::StopRefillTimer() { window_->KillTimer(RefillTimer); }

void ListPage::ScheduleSummary() {
  // The summary delay is twice RefillDelayMs, so when both are scheduled together the refill comes
  // due first and the summary sees the new rows.
  window_->KillTimer(SummaryTimer);
  window_->SetTimer(SummaryTimer, SummaryDelayMs);
}

void ListPage::StopSummaryTimer() { window_->KillTimer(SummaryTimer); }

std::string ListPage::GetRowText(int32_t row) const {
  return Cut(window_->ListItemText(Item::List, row, 0), ListTextLimit);
}

int32_t ListPage::FindRowByText(const std::string& text) const { return window_->ListFindText(Item::List, -1, text); }

int64_t ListPage::GetRowParam(int32_t row) const { return window_->ListItemParam(Item::List, row); }

int32_t ListPage::FindRowByParam(int64_t param) const { return window_->ListFindParam(Item::List, -1, param); }

bool ListPage::IsKept(const std::string& text) const {
  return std::binary_search(keptKeys_.begin(), keptKeys_.end(), text);
}

void ListPage::GetSelectionKeys(std::vector<std::string>* out) const {
  out->clear();
  out->reserve(static_cast<size_t>(window_->ListSelectedCount(Item::List)) + 1);
  for (int32_t row = window_->ListNextItem(Item::List, -1, platform::ListNextSelected); row >= 0;
       row = window_->ListNextItem(Item::List, row, platform::ListNextSelected)) {
    out->push_back(GetRowText(row));
  }
  // Without a selection no focus key is added either, so RestoreSelection does nothing with the
  // result.
  if (out->empty()) return;
  const int32_t focused = window_->ListNextItem(Item::List, -1, platform::ListNextFocused);
  // The last slot belongs to the focus. The empty text holds that place, or RestoreSelection would
  // take the last selected row for the focused one.
  out->push_back(focused >= 0 ? GetRowText(focused) : std::string());
}

void ListPage::RestoreSelection(const std::vector<std::string>& keys, bool scroll) {
  if (keys.empty()) return;
  // The loop includes the last key, so the focused row is selected as well. Keys whose rows are
  // gone are skipped.
  for (const std::string& key : keys) {
    const int32_t row = FindRowByText(key);
    if (row >= 0) window_->ListSetItemState(Item::List, row, platform::ListStateSelected, platform::ListStateSelected);
  }
  const int32_t focused = FindRowByText(keys.back());
  if (focused < 0) return;
  window_->ListSetItemState(Item::List, focused, platform::ListStateFocused, platform::ListStateFocused);
  if (scroll) window_->ListEnsureVisible(Item::List, focused);
}

void ListPage::ClearSelection() {
  // The search restarts at the top each time because a cleared row no longer matches; the loop
  // ends when no selected row is left.
  for (int32_t row = window_->ListNextItem(Item::List, -1, platform::ListNextSelected); row >= 0;
       row = window_->ListNextItem(Item::List, -1, platform::ListNextSelected)) {
    window_->ListSetItemState(Item::List, row, 0, platform::ListStateFocused | platform::ListStateSelected);
  }
}

void ListPage::CopyRows() {
  const uint32_t flags = window_->ListSelectedCount(Item::List) == 0 ? platform::ListNextAll : platform::ListNextSelected;
  std::string text;
  for (int32_t row = window_->ListNextItem(Item::List, -1, flags); row >= 0;
       row = window_->ListNextItem(Item::List, row, flags)) {
    // columnCount_ starts at 0; while it stays there, a copied row is just its terminator.
    for (int32_t column = 0; column < columnCount_; ++column) {
      text += Cut(window_->ListItemText(Item::List, row, column), ListTextLimit);
      text += CopyCellSeparator;
    }
    text += CopyRowTerminator;
  }
  platform::SetClipboardText(text);
}

void ListPage::SortRows() { window_->ListSort(Item::List, &ListPage::CompareRows, this); }

int32_t ListPage::CompareRows(int32_t a, int32_t b, void* context) {
  auto* page = static_cast<ListPage*>(context);
  const Dialog* window = page->window_;
  auto compareColumn = [&](int32_t column) {
    const std::string left = Cut(window->ListItemText(Item::List, a, column), SortTextLimit);
    const std::string right = Cut(window->ListItemText(Item::List, b, column), SortTextLimit);
    // Byte order, not numeric: "10" sorts before "9". The result is reduced to -1, 0 or 1 before
    // the direction multiplies it.
    const int32_t order = std::strcmp(left.c_str(), right.c_str());
    return (order > 0) - (order < 0);
  };
  int32_t result = compareColumn(page->sortColumn_);
  // Texts equal in their first 63 bytes count as a tie, which column 0 decides. The direction
  // applies to the tie-break too.
  if (result == 0 && page->sortColumn_ != 0) result = compareColumn(0);
  return result * page->sortDirection_;
}

}  // namespace engine
