#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/list_page.h"
#include "platform/os/clipboard.h"
#include "platform/os/dialog.h"

namespace engine {
namespace {

namespace Item = ListPageItem;
namespace Message = platform::DialogMessage;
using platform::Dialog;
using platform::DialogNotifyHeader;

// Rows {name, value}; the page refills them on its timer.
class RowsPage : public ListPage {
 public:
  RowsPage(Dialog* window, std::vector<std::pair<std::string, std::string>> rows)
      : ListPage(nullptr, window), rows_(std::move(rows)) {
    columnCount_ = 2;
  }
  void Refill() override {
    ++refills;
    std::vector<std::string> keys;
    GetSelectionKeys(&keys);
    window_->ListDeleteAll(Item::List);
    for (size_t i = 0; i < rows_.size(); ++i) {
      const int32_t row = window_->ListInsertItem(Item::List, window_->ListItemCount(Item::List), rows_[i].first,
                                                  static_cast<int64_t>(i));
      window_->ListSetItemText(Item::List, row, 1, rows_[i].second);
    }
    RestoreSelection(keys, true);
  }
  void Summarize() override { ++summaries; }
  int refills = 0;
  int summaries = 0;

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

class ListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddTemplateItems(DialogTemplate::ModelList, &window);
    page = std::make_unique<RowsPage>(&window, std::vector<std::pair<std::string, std::string>>{
                                                   {"b", "20"}, {"a", "100"}, {"c", "20"}});
    page->Init();
    platform::AdvanceDialogClock(1000);
  }
  void Click(int32_t column) {
    DialogNotifyHeader header{Item::List, platform::NotifyListColumnClick, column, 0};
    window.Send(Message::Notify, Item::List, reinterpret_cast<int64_t>(&header));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < window.ListItemCount(Item::List); ++i) names.push_back(window.ListItemText(Item::List, i, 0));
    return names;
  }
  void Select(int32_t row, uint32_t state = platform::ListStateSelected) {
    window.ListSetItemState(Item::List, row, state, state);
  }
  Dialog window;
  std::unique_ptr<RowsPage> page;
};

TEST_F(ListPageTest, ChangesWithinTheDelayCauseOneRefillAndOneSummary) {
  EXPECT_EQ(page->refills, 1);
  EXPECT_EQ(page->summaries, 1);
  for (int i = 0; i < 3; ++i) {
    window.Send(Message::Command, Item::KeptOnly);
    platform::AdvanceDialogClock(100);
  }
  EXPECT_EQ(page->refills, 1);
  platform::AdvanceDialogClock(333);
  EXPECT_EQ(page->refills, 2);
  platform::AdvanceDialogClock(666);
  EXPECT_EQ(page->summaries, 2);
  platform::AdvanceDialogClock(5000);  // one-shot: nothing more
  EXPECT_EQ(page->refills, 2);
  EXPECT_EQ(page->summaries, 2);
}

// A stopped timer takes its scheduled refill or summary with it; rows are
// found again by the record index they carry.
TEST_F(ListPageTest, StoppedTimersRunNothingAndRowsAreFoundByTheirParameter) {
  page->ScheduleRefill(333);
  page->ScheduleSummary();
  page->StopRefillTimer();
  page->StopSummaryTimer();
  EXPECT_FALSE(window.HasTimer(2));
  EXPECT_FALSE(window.HasTimer(1));
  platform::AdvanceDialogClock(5000);
  EXPECT_EQ(page->refills, 1);
  EXPECT_EQ(page->summaries, 1);

  Click(0);  // the sorted column again: descending, c, b, a; the parameters stay the rows' records
  ASSERT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(page->FindRowByParam(1), 2);  // "a" was the second record
  EXPECT_EQ(page->GetRowParam(page->FindRowByParam(2)), 2);
  EXPECT_EQ(page->FindRowByParam(7), -1);
}

TEST_F(ListPageTest, ColumnClicksToggleTheDirectionAndKeepItForAnotherColumn) {
  Click(1);  // column 1 while sorted by 0: ascending by value as text, ties by name
  EXPECT_EQ(page->SortColumn(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  Click(1);
  EXPECT_EQ(page->SortDirection(), -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
  Click(0);
  EXPECT_EQ(page->SortDirection(), -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(ListPageTest, SpaceCopiesTheSelectedRowsOrEveryRow) {
  DialogNotifyHeader space{Item::List, platform::NotifyListKeyDown, 0, platform::KeySpace};
  window.Send(Message::Notify, Item::List, reinterpret_cast<int64_t>(&space));
  std::string text;
  ASSERT_TRUE(platform::GetClipboardText(&text));
  EXPECT_EQ(text, "b\t20\t\na\t100\t\nc\t20\t\n");
  Select(2);
  Select(0);
  window.Send(Message::Notify, Item::List, reinterpret_cast<int64_t>(&space));
  ASSERT_TRUE(platform::GetClipboardText(&text));
  EXPECT_EQ(text, "b\t20\t\nc\t20\t\n");
}

TEST_F(ListPageTest, KeepingTheSelectionFiltersAndSurvivesARefill) {
  // Nothing selected: no keys, box 1308 unchecked and disabled.
  window.Send(Message::Command, Item::KeepSelection);
  EXPECT_TRUE(page->KeptKeys().empty());
  EXPECT_FALSE(window.IsChecked(Item::KeptOnly));
  EXPECT_FALSE(window.IsItemEnabled(Item::KeptOnly));
  // Selected but nothing focused: an empty key ends the list.
  Select(1);
  window.Send(Message::Command, Item::KeepSelection);
  EXPECT_EQ(page->KeptKeys(), (std::vector<std::string>{"", "a"}));
  EXPECT_TRUE(window.IsChecked(Item::KeptOnly));
  EXPECT_TRUE(page->IsKept("a"));
  EXPECT_FALSE(page->IsKept("b"));
  platform::AdvanceDialogClock(333);
  EXPECT_EQ(window.ListItemState(Item::List, 1), platform::ListStateSelected);  // restored, nothing focused
  EXPECT_EQ(window.ListNextItem(Item::List, -1, platform::ListNextFocused), -1);
  window.Send(Message::Command, Item::ClearSelection);
  EXPECT_EQ(window.ListSelectedCount(Item::List), 0);
  EXPECT_EQ(window.FocusItem(), Item::List);
}

TEST_F(ListPageTest, AWindowDestroyedFirstIsForgotten) {
  window.Destroy();
  EXPECT_EQ(page->Window(), nullptr);
  EXPECT_EQ(window.Send(Message::Command, Item::KeptOnly), 0);
  page.reset();
}

}  // namespace
}  // namespace engine
