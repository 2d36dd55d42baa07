#include "ui/request_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

struct Item final : QueuedRequestItem {
  explicit Item(std::vector<std::string>* said, std::string name) : said(said), name(std::move(name)) {}
  void Begin() override { said->push_back(name + " begin"); }
  void End() override { said->push_back(name + " end"); }
  std::vector<std::string>* said;
  std::string name;
};

struct Owner final : QueuedItemOwner {
  explicit Owner(std::vector<std::string>* said) : said(said) {}
  void TakeBack(QueuedRequestItem* item) override { said->push_back(static_cast<Item*>(item)->name + " back"); }
  std::vector<std::string>* said;
};

struct Helper final : RequestHelper {
  explicit Helper(bool* gone) : gone(gone) {}
  ~Helper() override { *gone = true; }
  bool* gone;
};

constexpr RequestCompletion Ok{0, "", true};

// Both parts must succeed, in either order; the first failure finishes the
// shown request (its items ended and handed back) and settles with its
// code and text; a later completion changes nothing.
TEST(RequestRecordsTest, ATwoPartRequestSettlesWhenBothPartsSucceedOrAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, RequestCompletion>> parts;  // 1 first, 2 second
    uint8_t state;
    int32_t code;
    bool finished;
  };
  const Case cases[] = {
      {"first then second", {{1, Ok}, {2, Ok}}, AsyncResult::HoldsPointer, 0, false},
      {"second then first", {{2, Ok}, {1, Ok}}, AsyncResult::HoldsPointer, 0, false},
      {"one part only", {{1, Ok}, {1, Ok}}, AsyncResult::Retrieved, 0, false},
      {"second fails", {{1, Ok}, {2, {404, "missing", false}}}, AsyncResult::HoldsText, 404, true},
      {"first fails, then second succeeds", {{1, {7, "refused", false}}, {2, Ok}}, AsyncResult::HoldsText, 7, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> said;
    Owner owner(&said);
    Item a(&said, "a"), b(&said, "b");
    bool helperGone = false;
    DualRequestRecord record;
    AsyncResult* made = AsyncResult::Create();
    record.result = made->Acquire();
    made->Release();
    record.shown = true;
    record.queue = {&a, &b};
    record.owner = &owner;
    record.helper = new Helper(&helperGone);
    for (const auto& [part, completion] : c.parts) {
      if (part == 1) CompleteFirstRequestPart(&record, completion);
      else CompleteSecondRequestPart(&record, completion);
    }
    EXPECT_EQ(record.result->GetState(), c.state) << c.name;
    if (c.state == AsyncResult::HoldsText) {
      EXPECT_EQ(record.result->Code(), c.code) << c.name;
    }
    if (c.finished) {
      EXPECT_EQ(said, (std::vector<std::string>{"a end", "a back", "b end", "b back"})) << c.name;
      EXPECT_TRUE(record.queue.empty() && !record.shown && helperGone) << c.name;
    } else {
      EXPECT_TRUE(said.empty()) << c.name;
      EXPECT_FALSE(helperGone) << c.name;
      record.Finish();  // the owner's end of the request
      EXPECT_TRUE(helperGone) << c.name;
    }
    record.Finish();  // again: the helper is released once
    record.result->Release();
  }
}

// A name-list load settles once its last name loads (only when armed); a
// failure takes its names out of the owner's set, settles with the code and
// text and drops the load's count, once.
TEST(RequestRecordsTest, ANameListLoadSettlesWhenItsListEmptiesOrAtItsFirstFailure) {
  PendingNameSet set;
  for (const char* name : {"hud.movie", "map.movie", "menu.movie"}) set.Add(name);
  auto* record = new PendingLoadRecord;
  AsyncResult* made = AsyncResult::Create();
  record->result = made->Acquire();
  made->Release();
  AsyncResult* watched = record->result->Acquire();
  record->owner = &set;
  record->names = {"hud", "map"};
  record->count = 2;
  CompleteListedName(record, "hud", Ok);
  EXPECT_EQ(record->names, std::vector<std::string>{"map"});
  CompleteListedName(record, "nobody", Ok);  // not listed: nothing
  EXPECT_FALSE(watched->IsSettled());
  record->armed = true;
  CompleteListedName(record, "map", Ok);
  EXPECT_EQ(watched->GetState(), AsyncResult::HoldsPointer);
  CompleteListedName(record, "map", {3, "late", false});  // settled already: no failure
  EXPECT_EQ(record->count, 2);
  PendingLoadRecord::Release(record);
  PendingLoadRecord::Release(record);
  watched->Release();

  record = new PendingLoadRecord;
  made = AsyncResult::Create();
  record->result = made->Acquire();
  made->Release();
  watched = record->result->Acquire();
  record->owner = &set;
  record->names = {"hud", "menu"};
  record->count = 2;
  CompleteListedName(record, "hud", {500, "unreadable", false});
  EXPECT_EQ(watched->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(watched->Code(), 500);
  EXPECT_EQ(watched->Text().View(), "unreadable");
  EXPECT_TRUE(record->closed);
  EXPECT_EQ(record->count, 1);
  EXPECT_FALSE(set.Contains("hud.movie") || set.Contains("menu"));
  EXPECT_TRUE(set.Contains("map"));
  CompleteListedName(record, "menu", {501, "again", false});  // closed: nothing
  EXPECT_EQ(watched->Code(), 500);
  EXPECT_EQ(record->count, 1);
  PendingLoadRecord::Release(record);
  watched->Release();
}

// A loaded name finishes the waits for it, directly or through the UI
// manager's name map; a failed one takes its key (the name before the
// separator) out of the set.
TEST(RequestRecordsTest, ANameSetFinishesTheWaitsOfALoadedNameAndDropsAFailedOne) {
  PendingNameSet set;
  set.SetNameMap([](std::string_view name) { return name == "start" ? std::string("menu") : std::string(name); });
  std::vector<std::string> finished;
  for (const char* name : {"menu", "start", "map"}) {
    set.Add(std::string(name) + ".movie");
    set.Wait(name, [&finished, name] { finished.push_back(name); });
  }
  CompleteSetName(&set, "menu", Ok);
  EXPECT_EQ(finished, (std::vector<std::string>{"menu", "start"}));
  EXPECT_EQ(set.WaitCount(), 1);
  CompleteSetName(&set, "map.movie", {404, "missing", false});
  EXPECT_FALSE(set.Contains("map"));
  EXPECT_TRUE(set.Contains("menu.movie"));
  EXPECT_EQ(set.WaitCount(), 1) << "a failure finishes no wait";
  CompleteSetName(&set, "map", Ok);
  EXPECT_EQ(finished.back(), "map");
  EXPECT_EQ(set.WaitCount(), 0);
}

}  // namespace
}  // namespace engine
