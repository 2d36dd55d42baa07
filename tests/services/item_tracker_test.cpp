#include "services/documents/item_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/jobs/frame_graph.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/http/http_text.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/log_capture.h"
#include "platform/online/online_platform.h"
#include "services/documents/document_settings.h"
#include "services/documents/document_utilities.h"
#include "services/documents/named_entry_list.h"

namespace engine {
namespace {

using Change = std::tuple<std::string, int32_t, int32_t>;

MemberDocument Parse(const char* text) {
  MemberDocument value;
  EXPECT_TRUE(MemberDocument::ParseView(text, value)) << text;
  return value;
}

class ItemTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLimit_ = GetLogLevelLimit();
    SetLogLevelLimit(0);
    platform::ResetOnlinePlatform();
    savedInterval_ = ItemRefreshIntervalSetting.Value();
    savedCatalog_ = ItemCatalogSetting.Value();
  }
  void TearDown() override {
    ItemRefreshIntervalSetting.SetValue(savedInterval_);
    ItemCatalogSetting.SetValue(savedCatalog_);
    platform::ResetOnlinePlatform();
    SetLogLevelLimit(savedLimit_);
  }
  // A tracker over a two-item catalog whose changes land in `changes`.
  std::unique_ptr<ItemTracker> Tracker() {
    auto tracker = std::make_unique<ItemTracker>("owner");
    platform::SetServiceAvailable(false);  // read the catalog, ask nothing
    const MemberDocument catalog = Parse(R"([{"key":"k1","name":"one"},{"key":"k2","name":"two"}])");
    tracker->Start(&catalog);
    platform::SetServiceAvailable(true);
    tracker->AddSubscriber().push_back([this](std::string_view name, int32_t from, int32_t to) {
      changes.emplace_back(std::string(name), from, to);
    });
    return tracker;
  }
  static int32_t CountAtLevel(const LogCapture& capture, uint32_t level) {
    int32_t n = 0;
    for (const LogEntry& e : capture.Entries()) n += e.level == level ? 1 : 0;
    return n;
  }

  std::vector<Change> changes;

 private:
  uint32_t savedLimit_ = 0;
  int64_t savedInterval_ = 0;
  MemberDocument savedCatalog_;
};

TEST_F(ItemTrackerTest, RecordsAreFilteredTypedAndCounted) {
  ItemRecordRequest request([] {});
  LogCapture capture;
  ItemRecordReader::ReadArray(
      &request,
      Parse(R"([
        {"name":"a","kind":"entitlement","status":"active","consumable":false,"quantity":9,"useCount":9},
        7,
        {"name":"b","kind":"entitlement","status":"active","consumable":true,"quantity":4},
        {"name":"c","kind":"entitlement","status":"active","consumable":true,"quantity":1,"useCount":null},
        {"name":"d","kind":"entitlement","status":"active","consumable":true,"quantity":2,"useCount":5},
        {"name":"e","kind":"entitlement","status":"active","consumable":1},
        {"name":"f","kind":"other","status":"active","consumable":true},
        {"name":"g","kind":"entitlement","status":"active","consumable":true,"quantity":"many","useCount":"x"}
      ])"));
  struct Expected {
    const char* name;
    bool counted;
    int64_t quantity;
    int64_t units;
  };
  const Expected expected[] = {{"a", false, 0, 1}, {"b", true, 4, 0}, {"c", true, 1, 0}, {"d", true, 2, 5},
                               {"g", true, 0, 0}};
  ASSERT_EQ(request.Records().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ItemRecord& r = request.Records()[i];
    EXPECT_EQ(r.name.View(), expected[i].name);
    EXPECT_EQ(r.counted, expected[i].counted) << expected[i].name;
    EXPECT_EQ(r.quantity, expected[i].quantity) << expected[i].name;
    EXPECT_EQ(r.units, expected[i].units) << expected[i].name;
  }
  // The number and the object with a numeric flag; the filtered one is silent.
  ASSERT_EQ(CountAtLevel(capture, 5), 2);
  EXPECT_TRUE(capture.Contains("element 1 is not an object: 7"));
  EXPECT_TRUE(capture.Contains("element 5 has no counted flag"));

  capture.Clear();
  ItemRecordReader::ReadArray(&request, Parse("[]"));
  EXPECT_EQ(CountAtLevel(capture, 3), 1);
  EXPECT_EQ(request.Records().size(), std::size(expected));
}

TEST_F(ItemTrackerTest, StatesFollowTheSources) {
  std::unique_ptr<ItemTracker> tracker = Tracker();
  TrackedItem& one = tracker->MutableItems()[0];

  // Found only in the records: up to 2 in one update.
  one.sourceFlags = ItemInRecords;
  one.count = 3;
  tracker->UpdateItem(one);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 0, 1}, {"one", 1, 2}}));
  EXPECT_EQ(one.state, 2);
  EXPECT_EQ(one.previousCount, 3);
  // Gone at the next refresh: back down to 0.
  changes.clear();
  one.sourceFlags = 0;
  tracker->UpdateItem(one);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 2, 1}, {"one", 1, 0}}));
  EXPECT_EQ(one.state, 0);

  // Only a flagged-name hit: state 1, told once.
  changes.clear();
  one.sourceFlags = ItemInFlaggedNames;
  tracker->UpdateItem(one);
  tracker->UpdateItem(one);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 0, 1}}));

  // Flagged in state 1: count changes are told as moves, the state stays.
  LogCapture capture;
  changes.clear();
  one.sourceFlags = ItemInFlaggedNames | ItemFlagged;
  one.previousCount = 3;
  one.count = 5;
  tracker->UpdateItem(one);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 1, 2}}));
  EXPECT_TRUE(capture.Contains("item one count 3 -> 5 (2)"));
  int32_t countRecords = 0;
  for (const LogEntry& e : capture.Entries()) {
    if (e.text.find("count 3 -> 5") == std::string::npos) continue;
    ++countRecords;
    EXPECT_EQ(e.level, 3u);
    EXPECT_EQ(e.function, "ItemTracker::UpdateItem");
    EXPECT_EQ(e.arguments, (std::vector<std::string>{"one", "3", "5", "2"}));
  }
  EXPECT_EQ(countRecords, 1);
  EXPECT_EQ(one.state, 1);
  changes.clear();
  one.count = 4;
  tracker->UpdateItem(one);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 2, 1}}));
  EXPECT_TRUE(capture.Contains("item one count 5 -> 4 (-1)")) << "a fall is a signed difference";
  changes.clear();
  tracker->UpdateItem(one);  // no change of count: nothing
  EXPECT_TRUE(changes.empty());
}

TEST_F(ItemTrackerTest, MergesMatchByKeyAndFlaggedItemsIgnoreTheNameList) {
  std::unique_ptr<ItemTracker> tracker = Tracker();
  // Flagged names: k2 flagged; an unknown name is logged.
  tracker->RefreshFlaggedNames();
  FlaggedNameRequest* flagged = tracker->CurrentFlaggedNameRequest();
  ASSERT_NE(flagged, nullptr);
  flagged->Names().push_back({EngineString("k2"), true, 1});
  flagged->Names().push_back({EngineString("zz"), false, 1});
  flagged->Complete();
  EXPECT_EQ(tracker->CurrentFlaggedNameRequest(), nullptr);
  EXPECT_EQ(tracker->Items()[1].sourceFlags, ItemInFlaggedNames | ItemFlagged);
  EXPECT_EQ(changes, (std::vector<Change>{{"two", 0, 1}}));

  // The name list: k1 taken, k2 refused (it carries the flag).
  LogCapture capture;
  changes.clear();
  tracker->RefreshNameList();
  NameListRequest* names = tracker->CurrentNameListRequest();
  ASSERT_NE(names, nullptr);
  EXPECT_FALSE(names->HasCompletion());  // this source never calls back by itself
  names->Names().push_back(EngineString("k1"));
  names->Names().push_back(EngineString("k2"));
  tracker->OnNameList();
  EXPECT_EQ(tracker->Items()[0].sourceFlags, ItemInNameList);
  EXPECT_EQ(tracker->Items()[1].sourceFlags & ItemInNameList, 0);
  EXPECT_TRUE(capture.Contains("listed item two carries the flag"));
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 0, 1}, {"one", 1, 2}}));
}

TEST_F(ItemTrackerTest, SendingNeedsACompletionAQueryAndAToken) {
  LogCapture capture;
  ItemRecordRequest none{Callable<void()>()};
  none.Send("owner");
  ItemRecordRequest noQuery([] {});
  noQuery.Send("");
  ItemRecordRequest noToken([] {});
  noToken.Send("owner");
  for (const ItemRecordRequest* r : {&none, &noQuery, &noToken}) EXPECT_FALSE(r->InFlight());
  EXPECT_EQ(CountAtLevel(capture, 5), 3);
  // Whatever a script names the tracker, it stays one query parameter.
  EXPECT_EQ(EncodeUrlComponent("a b/../c?d=1&e\r\nX: y").View(), "a%20b%2F..%2Fc%3Fd%3D1%26e%0D%0AX%3A%20y");
}

// The whole path over HTTP on 127.0.0.1: the tracker's record request, its
// records merged at completion, and a tracker destroyed with its request
// still on the way, which hears nothing.
TEST_F(ItemTrackerTest, RecordsFromTheServiceReachSubscribersAndAGoneTrackerHearsNothing) {
  testing::LoopbackHttpServer server;
  ASSERT_TRUE(server.Running());
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  std::string base = server.Url("/");
  base.pop_back();  // the query adds "/items"
  platform::SetServiceBaseAddress(base);
  platform::SetServiceToken("token");
  ItemRefreshIntervalSetting.SetValue(int64_t{1} << 40);  // no second refresh in the test
  const MemberDocument catalog = Parse(R"([{"key":"k1","name":"one"}])");

  auto tracker = std::make_unique<ItemTracker>("owner name");
  tracker->AddSubscriber().push_back([this](std::string_view name, int32_t from, int32_t to) {
    changes.emplace_back(std::string(name), from, to);
  });
  tracker->Start(&catalog);
  EXPECT_TRUE(tracker->RefreshRegistered());
  ItemRecordRequest* request = tracker->CurrentRecordRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->InFlight());
  for (int32_t i = 0; i < 100000 && changes.empty(); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 0, 1}, {"one", 1, 2}}));
  EXPECT_EQ(tracker->Items()[0].count, 2);
  EXPECT_EQ(tracker->CurrentRecordRequest(), nullptr);

  // A second tracker goes while its request is in flight.
  changes.clear();
  auto gone = std::make_unique<ItemTracker>("other");
  gone->AddSubscriber().push_back([this](std::string_view name, int32_t from, int32_t to) {
    changes.emplace_back(std::string(name), from, to);
  });
  gone->Start(&catalog);
  ASSERT_NE(gone->CurrentRecordRequest(), nullptr);
  gone.reset();
  for (int32_t i = 0; i < 2000; ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  EXPECT_TRUE(changes.empty());
  tracker.reset();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(ItemTrackerTest, TheNamedEntryListFollowsItsTracker) {
  ItemCatalogSetting.SetValue(Parse(R"([{"key":"k1","name":"one"},{"key":"k2","name":"two"},{"key":"k3","name":"three"}])"));
  platform::SetServiceAvailable(false);
  NamedEntryList list;
  EXPECT_FALSE(list.IsOpen());
  EXPECT_EQ(list.GetEntryState("one"), 0);
  list.OpenWith("first", "second");
  ASSERT_TRUE(list.IsOpen());
  EXPECT_EQ(list.Tracker()->Name().View(), "first");
  EXPECT_EQ(list.Tracker()->Items().size(), 3u);

  // An item found in one refresh, then gone in the next.
  list.HandleNotification("one", 0, 1);
  EXPECT_EQ(list.GetEntryState("one"), 1);
  list.HandleNotification("one", 1, 2);
  EXPECT_EQ(list.GetEntryState("one"), 2);
  list.HandleNotification("one", 2, 1);
  list.HandleNotification("one", 1, 0);
  EXPECT_EQ(list.GetEntryState("one"), 0);
  EXPECT_EQ(list.EntryCount(), 0);

  // Duplicates, removals of unknown names and unmatched moves change nothing.
  LogCapture capture;
  list.HandleNotification("a", 0, 1);
  list.HandleNotification("a", 0, 1);
  list.HandleNotification("b", 1, 0);
  list.HandleNotification("a", 2, 0);
  EXPECT_EQ(CountAtLevel(capture, 4), 3);
  EXPECT_EQ(list.EntryCount(), 1);

  // Removing the first of three moves the third into its place.
  list.HandleNotification("b", 0, 1);
  list.HandleNotification("c", 0, 1);
  list.HandleNotification("a", 1, 0);
  ASSERT_EQ(list.EntryCount(), 2);
  EXPECT_EQ(list.EntryAt(0).name.View(), "c");
  EXPECT_EQ(list.EntryAt(1).name.View(), "b");

  // The tracker's own changes reach the list.
  TrackedItem& two = list.Tracker()->MutableItems()[1];
  two.sourceFlags = ItemInRecords;
  list.Tracker()->UpdateItem(two);
  EXPECT_EQ(list.GetEntryState("two"), 2);

  // Closed and opened on another identity: empty, a new tracker.
  list.Close();
  EXPECT_FALSE(list.IsOpen());
  EXPECT_EQ(list.EntryCount(), 0);
  EXPECT_EQ(list.GetEntryState("c"), 0);
  list.OpenWith("another", "x");
  EXPECT_EQ(list.Tracker()->Name().View(), "another");
  EXPECT_EQ(list.EntryCount(), 0);
  // Both event lists hold the tracker's callable and the list's.
  EXPECT_EQ(platform::GetFirstPlatformEventList().Size(), 2u);
  list.Close();
  EXPECT_EQ(platform::GetFirstPlatformEventList().Size(), 0u);
  EXPECT_EQ(platform::GetSecondPlatformEventList().Size(), 0u);
}

TEST_F(ItemTrackerTest, ThePlatformFillsThePendingSourcesItServes) {
  std::unique_ptr<ItemTracker> tracker = Tracker();
  tracker->RefreshFlaggedNames();
  tracker->RefreshNameList();
  platform::SetItemSourceAnswers({{EngineString("k1"), false, 1}}, {EngineString("k2")});
  platform::DeliverItemSources();
  // The flagged names merged; the name list, whose request keeps no
  // completion, holds its names but merges nothing by itself.
  EXPECT_EQ(tracker->Items()[0].sourceFlags, ItemInFlaggedNames);
  EXPECT_EQ(changes, (std::vector<Change>{{"one", 0, 1}}));
  ASSERT_NE(tracker->CurrentNameListRequest(), nullptr);
  EXPECT_EQ(tracker->CurrentNameListRequest()->Names().size(), 1u);
  EXPECT_EQ(tracker->Items()[1].sourceFlags, 0);
}

// The refresh interval comes from the settings file: one at the 64-bit
// limit must hold the next refresh off, not wrap it into the past and ask
// the service every frame.
TEST_F(ItemTrackerTest, AnIntervalAtTheLimitHoldsTheFrameRefreshOff) {
  const MemberDocument catalog = Parse(R"([{"key":"k1","name":"one"}])");
  const auto asks = [](const LogCapture& capture) {
    int32_t n = 0;
    for (const LogEntry& e : capture.Entries()) n += e.text.find("asking for the item records") != std::string::npos;
    return n;
  };
  for (const int64_t interval : {INT64_MAX, int64_t{0}}) {
    SCOPED_TRACE(interval);
    ItemRefreshIntervalSetting.SetValue(interval);
    platform::SetServiceAvailable(true);
    ItemTracker tracker("owner");
    tracker.Start(&catalog);
    ASSERT_TRUE(tracker.RefreshRegistered());
    if (interval == INT64_MAX) {
      EXPECT_EQ(tracker.NextRefreshTime(), INT64_MAX);
    }
    LogCapture capture;
    AfterMainCallables().Invoke();
    AfterMainCallables().Invoke();
    // An interval of 0 refreshes every frame; the one at the limit never.
    EXPECT_EQ(asks(capture), interval == 0 ? 2 : 0);
  }
}

TEST(DocumentUtilitiesTest, SmallHelpers) {
  const int32_t a = 4, b = 7, c = 7;
  const int32_t* values[] = {&a, nullptr, &b, &c};
  EXPECT_EQ(IndexOfInt(values, 4, &c), 2);
  EXPECT_EQ(IndexOfInt(values, 0, &a), -1);
  const int32_t missing = 9;
  EXPECT_EQ(IndexOfInt(values, 4, &missing), -1);
  EngineString text;
  TripleRecord record;
  record.first = 3;
  record.second = -1;
  record.text.Assign("x");
  EXPECT_EQ(FormatTriple(&text, record)->View(), "3/-1 x");
  // Releasing through a slot clears it; a null slot or pointer is nothing.
  auto* request = new ItemRecordRequest([] {});
  ItemRecordRequest::Release(&request);
  EXPECT_EQ(request, nullptr);
  ItemRecordRequest::Release(&request);
  ItemRecordRequest::Release(static_cast<ItemRecordRequest**>(nullptr));
}

TEST_F(ItemTrackerTest, PlatformEventsStartAndStopTheRefresh) {
  std::unique_ptr<ItemTracker> tracker = Tracker();
  EXPECT_FALSE(tracker->RefreshRegistered());
  platform::GetFirstPlatformEventList().Invoke();
  EXPECT_TRUE(tracker->RefreshRegistered());
  platform::GetSecondPlatformEventList().Invoke();
  EXPECT_FALSE(tracker->RefreshRegistered());
  platform::GetFirstPlatformEventList().Invoke();
  tracker.reset();  // takes its frame callable and its event callables with it
  EXPECT_EQ(platform::GetItemSourceList().Size(), 0u);
  EXPECT_EQ(platform::GetFirstPlatformEventList().Size(), 0u);
  EXPECT_EQ(platform::GetSecondPlatformEventList().Size(), 0u);
}

// A tracker made and started in one step reads the item catalog setting.
TEST_F(ItemTrackerTest, CreateAndStartReadsTheCatalogSetting) {
  ItemCatalogSetting.SetValue(Parse(R"([{"key":"k1","name":"one"},{"key":"k2","name":"two"}])"));
  platform::SetServiceAvailable(false);  // read the catalog, ask nothing
  ItemTracker* tracker = ItemTracker::CreateAndStart("owner");
  ASSERT_NE(tracker, nullptr);
  ASSERT_EQ(tracker->Items().size(), 2u);
  EXPECT_EQ(tracker->Items()[0].key.View(), "k1");
  EXPECT_EQ(tracker->Items()[1].key.View(), "k2");
  ItemTracker::Destroy(tracker);
}

// The other requests' failure path: logged as a failure, the completion
// gone for good (a completion job still queued finds nothing to run).
TEST_F(ItemTrackerTest, ARequestErrorDropsTheCompletionAndClearsInFlight) {
  int32_t completions = 0;
  ItemRecordRequest request([&completions] { ++completions; });
  LogCapture capture;
  request.OnRequestError(503, "unavailable");
  EXPECT_FALSE(request.InFlight());
  EXPECT_FALSE(request.HasCompletion());
  EXPECT_EQ(CountAtLevel(capture, 5), 1);
  request.Complete();
  EXPECT_EQ(completions, 0);
}

// The query's own failure paths: a transport failure and an answer that is
// not a document both end the request for good, logged with their code (0
// for the unreadable answer, with where it stopped), and leave no records.
TEST_F(ItemTrackerTest, AFailedOrUnreadableAnswerNeverRunsTheCompletion) {
  const struct {
    const char* name;
    void (*fail)(ItemRecordRequest&);
    const char* logged;
  } cases[] = {
      {"transport failure", [](ItemRecordRequest& r) { r.OnError(504, "gateway timeout"); }, "(504): gateway timeout"},
      {"unreadable answer",
       [](ItemRecordRequest& r) {
         r.OnText(R"([{"name":"a","kind":"entitlement","status":"active","consumable":true},)");
       },
       "(0): line 1, column"},
  };
  for (const auto& c : cases) {
    int32_t completions = 0;
    ItemRecordRequest request([&completions] { ++completions; });
    LogCapture capture;
    c.fail(request);
    EXPECT_FALSE(request.InFlight()) << c.name;
    EXPECT_FALSE(request.HasCompletion()) << c.name;
    EXPECT_TRUE(request.Records().empty()) << c.name;
    EXPECT_EQ(CountAtLevel(capture, 5), 1) << c.name;
    EXPECT_TRUE(capture.Contains(c.logged)) << c.name;
    request.Complete();  // a completion job still queued
    EXPECT_EQ(completions, 0) << c.name;
  }
}

}  // namespace
}  // namespace engine
