#pragma once
// The list pages of the texture inspector: DialogWindow ties an object to
// its dialog window (one shared procedure finds the object there), and
// ListPage adds the behaviour both list pages share: a refill and a summary
// paced by two one-shot window timers (so a burst of changes causes one of
// each), the selection kept across refills, sorting by a clicked column,
// copying rows as text, and a filter of kept rows built from the selection.
//
// Runs on the thread that owns the dialog's windows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/dialog.h"

namespace engine {

namespace ListPageItem {
constexpr int32_t List = 1195;
constexpr int32_t Summary = 1296;
constexpr int32_t KeepSelection = 1294;
constexpr int32_t KeptOnly = 1308;
constexpr int32_t ClearSelection = 1310;
}  // namespace ListPageItem

// Timer 1 recomputes the summary, timer 2 refills the list.
inline constexpr uint32_t SummaryTimer = 1;
inline constexpr uint32_t RefillTimer = 2;
inline constexpr uint32_t SummaryDelayMs = 666;
inline constexpr uint32_t RefillDelayMs = 333;
// What the row copy puts between cells (also after the last) and rows.
inline constexpr const char* CopyCellSeparator = "\t";
inline constexpr const char* CopyRowTerminator = "\n";
// Texts longer than the desktop's buffers are cut: keys, cells and copies
// to 255 characters, sort texts to 63.
inline constexpr size_t ListTextLimit = 255;
inline constexpr size_t SortTextLimit = 63;

class DialogWindow {
 public:
  // Binds the object to the window (its procedure and user word).
  explicit DialogWindow(platform::Dialog* window);
  // Unbinds the window when it is still set.
  virtual ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  virtual void Init() {}
  virtual void RequestRefresh() {}
  // WM_NOTIFY goes to OnNotify, WM_COMMAND to OnCommand; the result is 0.
  virtual int32_t WindowProc(uint32_t message, uint64_t wParam, int64_t lParam);
  virtual void OnCommand(uint64_t) {}
  virtual void OnNotify(int32_t, const platform::DialogNotifyHeader*) {}

  // The shared procedure: messages of a window without its object (or bound
  // to another) are answered with 0; WM_DESTROY makes the object forget the
  // window.
  static int64_t DialogProc(platform::Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);

  platform::Dialog* Window() const { return window_; }

 protected:
  platform::Dialog* window_;
};

class ListPage : public DialogWindow {
 public:
  ListPage(void* owner, platform::Dialog* window) : DialogWindow(window), owner_(owner) {}

  void Init() override;
  // Refills at once, then schedules the summary.
  void RequestRefresh() override;
  int32_t WindowProc(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void OnCommand(uint64_t wParam) override;
  void OnNotify(int32_t controlId, const platform::DialogNotifyHeader* header) override;
  virtual void Refill() {}
  virtual void Summarize() {}

  // keptKeys becomes a sorted copy; with updateBox, box 1308 is enabled and
  // checked for a non-empty set (unchecked and disabled otherwise); then the
  // refill and the summary are scheduled.
  void SetKeptKeys(const std::vector<std::string>& keys, bool updateBox);
  void ScheduleRefill(uint32_t ms);
  void StopRefillTimer();
  void ScheduleSummary();
  void StopSummaryTimer();
  std::string GetRowText(int32_t row) const;
  int32_t FindRowByText(const std::string& text) const;
  int64_t GetRowParam(int32_t row) const;
  int32_t FindRowByParam(int64_t param) const;
  bool IsKept(const std::string& text) const;
  // The column-0 texts of the selected rows in list order, then (when there
  // was one) the focused row's text, empty when no row has the focus.
  void GetSelectionKeys(std::vector<std::string>* out) const;
  // Selects the rows of the keys and focuses the last key's row.
  void RestoreSelection(const std::vector<std::string>& keys, bool scroll);
  void ClearSelection();
  // The selected rows (every row when none is) as text to the clipboard.
  void CopyRows();
  // The sort of LVN_COLUMNCLICK: by sortColumn as text, then by name.
  void SortRows();
  static int32_t CompareRows(int32_t a, int32_t b, void* page);

  int32_t SortColumn() const { return sortColumn_; }
  int32_t SortDirection() const { return sortDirection_; }
  const std::vector<std::string>& KeptKeys() const { return keptKeys_; }
  void* Owner() const { return owner_; }

 protected:
  void* owner_;
  int32_t sortColumn_ = 0;
  int32_t sortDirection_ = 1;
  int32_t columnCount_ = 0;
  std::vector<std::string> keptKeys_;
};

}  // namespace engine
