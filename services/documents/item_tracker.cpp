#include "services/documents/item_tracker.h"

#include <cstdint>
#include <new>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/log.h"
#include "script/shared/log_emitters.h"
#include "engine/time.h"
#include "platform/online/online_platform.h"
#include "services/documents/document_settings.h"
#include "services/documents/document_utilities.h"

namespace engine {

namespace {

constexpr LogSite kCatalogBegin(2, "services", "item tracker: reading the catalog");
constexpr LogSite kCatalogItems(2, "services", "item tracker: catalog items follow");
const TypedLogSite<std::string_view, std::string_view> kCatalogItem(3, "services", "item tracker: item {} named {}");
constexpr LogSite kCatalogRead(3, "services", "item tracker: catalog read");
constexpr LogSite kCatalogEnd(2, "services", "item tracker: catalog done");
constexpr LogSite kRefreshBegin(2, "services", "item tracker: refreshing every source");
constexpr LogSite kRefreshEnd(2, "services", "item tracker: every source asked");
constexpr LogSite kInFlight(4, "services", "item tracker: a source is still being asked; refresh skipped");
constexpr LogSite kAskFlagged(3, "services", "item tracker: asking for the flagged names");
constexpr LogSite kAskRecords(3, "services", "item tracker: asking for the item records");
constexpr LogSite kFlaggedIn(3, "services", "item tracker: flagged names in");
const TypedLogSite<std::string_view> kFlaggedUnknown(4, "services", "item tracker: flagged name {} is no item");
constexpr LogSite kFlaggedDone(3, "services", "item tracker: flagged names merged");
constexpr LogSite kRecordsIn(3, "services", "item tracker: item records in");
const TypedLogSite<std::string_view> kRecordUnknown(3, "services", "item tracker: record {} is no item");
constexpr LogSite kRecordsDone(3, "services", "item tracker: item records merged");
constexpr LogSite kNamesIn(3, "services", "item tracker: name list in");
const TypedLogSite<std::string_view> kNameFlagged(5, "services",
                                                  "item tracker: listed item {} carries the flag; not taken");
const TypedLogSite<std::string_view> kNameUnknown(3, "services", "item tracker: listed name {} is no item");
constexpr LogSite kNamesDone(3, "services", "item tracker: name list merged");
// The count change has its own registered message: a text and three counts.
RegisteredLogSite g_countSite{3, "services", "ItemTracker::UpdateItem", "item tracker: item {} count {} -> {} ({})"};
const TypedLogSite<std::string_view> kLookup(2, "services", "item tracker: looking up {}");
const TypedLogSite<std::string_view> kLookupMissing(4, "services", "item tracker: {} is not tracked");
constexpr LogSite kLookupFound(4, "services", "item tracker: found");
constexpr LogSite kLookupDone(2, "services", "item tracker: lookup done");

void LogCountChange(const EngineString& name, int64_t before, int64_t after, int64_t delta) {
  if (!IsLoggingEnabled()) {
    if (g_countSite.level < GetLogLevelLimit()) return;
    const log_emit::ArgumentText texts[] = {log_emit::ArgumentText(name), log_emit::ArgumentText(before),
                                            log_emit::ArgumentText(after), log_emit::ArgumentText(delta)};
    const std::string_view views[] = {texts[0].view, texts[1].view, texts[2].view, texts[3].view};
    log_emit::LogDirectFilled(g_countSite.level, g_countSite.category, g_countSite.message, views, 4);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = g_countSite.Id(&RegisterLogMessageStrI64x3);
  if (IsLogMessageEnabled(logger, id)) EmitLogRecordStrI64x3(logger, id, name.CStr(), before, after, delta);
}

// The next refresh time: a settings file's interval near the 64-bit limits
// must not wrap the sum into the past (every frame a refresh) or overflow.
int64_t RefreshTimeAfter(int64_t now) {
  int64_t next = 0;
  if (!__builtin_add_overflow(now, ItemRefreshIntervalSetting.Value(), &next)) return next;
  return ItemRefreshIntervalSetting.Value() > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

ItemTracker::ItemTracker(std::string_view name) : name_(name) {
  firstEventKey_ = platform::GetFirstPlatformEventList().Add([this] { RegisterRefresh(); });
  secondEventKey_ = platform::GetSecondPlatformEventList().Add([this] { StopRefresh(); });
  sourceKey_ = platform::GetItemSourceList().Add(
      [this](const std::vector<FlaggedName>& flagged, const std::vector<EngineString>& listed) {
        OnItemSources(flagged, listed);
      });
}

ItemTracker::~ItemTracker() {
  StopRefresh();
  if (firstEventKey_ != NoCallbackKey) platform::GetFirstPlatformEventList().Remove(firstEventKey_);
  if (secondEventKey_ != NoCallbackKey) platform::GetSecondPlatformEventList().Remove(secondEventKey_);
  if (sourceKey_ != NoCallbackKey) platform::GetItemSourceList().Remove(sourceKey_);
  firstEventKey_ = secondEventKey_ = sourceKey_ = NoCallbackKey;
  // An outstanding request or a queued completion job keeps its request
  // alive, but can no longer reach this tracker.
  if (flaggedNameRequest_) flaggedNameRequest_->DropCompletion();
  if (recordRequest_) recordRequest_->DropCompletion();
  TrackedItemArray::Destroy(&items_);
  nameListRequest_.Reset();
  recordRequest_.Reset();
  flaggedNameRequest_.Reset();
  subscribers_.clear();
}

ItemTracker* ItemTracker::Create(std::string_view name) { return new (std::nothrow) ItemTracker(name); }

void ItemTracker::Destroy(ItemTracker* tracker) {
  if (tracker == nullptr) return;
  if (tracker->passDepth_ == 0) {
    delete tracker;
    return;
  }
  tracker->destroyRequested_ = true;
  tracker->StopRefresh();
}

ItemTracker* ItemTracker::CreateAndStart(std::string_view name) {
  ItemTracker* tracker = Create(name);
  if (tracker != nullptr) tracker->Start(&ItemCatalogSetting.Value());
  return tracker;
}

void ItemTracker::ReadCatalog(const MemberDocument* catalog) {
  kCatalogBegin.Log();
  kCatalogItems.Log();
  for (size_t i = 0; catalog != nullptr && i < MemberDocument::GetSize(catalog); ++i) {
    const MemberDocument* element = MemberDocument::GetElement(catalog, i);
    TrackedItem& item = items_.emplace_back();
    item.key.Assign(MemberDocument::GetStringView(MemberDocument::GetMember(element, CatalogKeyMember)));
    item.name.Assign(MemberDocument::GetStringView(MemberDocument::GetMember(element, CatalogNameMember)));
    kCatalogItem.Log(item.key.View(), item.name.View());
  }
  kCatalogRead.Log();
  kCatalogEnd.Log();
}

void ItemTracker::Start(const MemberDocument* catalog) {
  ReadCatalog(catalog);
  if (!platform::IsServiceAvailable()) return;
  nextRefreshTime_ = RefreshTimeAfter(GetCalendarTime());
  RefreshAll();
  RegisterRefresh();
}

void ItemTracker::RegisterRefresh() {
  if (refreshKey_ != NoCallbackKey) return;
  refreshKey_ = AfterMainCallables().Add([this] { RefreshIfDue(); });
}

void ItemTracker::StopRefresh() {
  if (refreshKey_ == NoCallbackKey) return;
  AfterMainCallables().Remove(refreshKey_);
  refreshKey_ = NoCallbackKey;
}

void ItemTracker::RefreshIfDue() {
  const int64_t now = GetCalendarTime();
  if (now < nextRefreshTime_) return;
  nextRefreshTime_ = RefreshTimeAfter(now);
  RefreshFlaggedNames();
  RefreshNameList();
  RefreshRecords();
}

void ItemTracker::RefreshAll() {
  kRefreshBegin.Log();
  RefreshFlaggedNames();
  RefreshNameList();
  RefreshRecords();
  kRefreshEnd.Log();
}

void ItemTracker::RefreshFlaggedNames() {
  if (flaggedNameRequest_ && flaggedNameRequest_->InFlight()) {
    kInFlight.Log();
    return;
  }
  kAskFlagged.Log();
  auto* request = new (std::nothrow) FlaggedNameRequest([this] { OnFlaggedNames(); });
  flaggedNameRequest_ = SharedRef<FlaggedNameRequest>::Adopt(request);
}

void ItemTracker::RefreshNameList() {
  if (nameListRequest_ && nameListRequest_->InFlight()) {
    kInFlight.Log();
    return;
  }
  auto* request = new (std::nothrow) NameListRequest([this] { OnNameList(); });
  nameListRequest_ = SharedRef<NameListRequest>::Adopt(request);
}

void ItemTracker::RefreshRecords() {
  if (recordRequest_ && recordRequest_->InFlight()) {
    kInFlight.Log();
    return;
  }
  kAskRecords.Log();
  auto* request = new (std::nothrow) ItemRecordRequest([this] { OnRecords(); });
  recordRequest_ = SharedRef<ItemRecordRequest>::Adopt(request);
  if (request != nullptr) request->Send(name_.View());
}

TrackedItem* ItemTracker::FindByKey(std::string_view key) {
  for (TrackedItem& item : items_) {
    if (item.key.Equals(key)) return &item;
  }
  return nullptr;
}

void ItemTracker::OnFlaggedNames() {
  const Pass pass(this);
  for (TrackedItem& item : items_) item.sourceFlags = static_cast<uint8_t>(item.sourceFlags & ~ItemInFlaggedNames);
  kFlaggedIn.Log();
  // Held while merging: releasing the tracker's reference must not free
  // the names being read.
  SharedRef<FlaggedNameRequest> request = std::move(flaggedNameRequest_);
  if (request) {
    for (const FlaggedName& flagged : request->Names()) {
      TrackedItem* item = FindByKey(flagged.name.View());
      if (item == nullptr) {
        kFlaggedUnknown.Log(flagged.name.View());
        continue;
      }
      item->sourceFlags = static_cast<uint8_t>((item->sourceFlags | ItemInFlaggedNames) & ~ItemFlagged);
      if (flagged.flag) item->sourceFlags = static_cast<uint8_t>(item->sourceFlags | ItemFlagged);
    }
  }
  kFlaggedDone.Log();
  UpdateAll();
}

void ItemTracker::OnRecords() {
  const Pass pass(this);
  for (TrackedItem& item : items_) {
    item.sourceFlags = static_cast<uint8_t>(item.sourceFlags & ~ItemInRecords);
    item.count = 0;
  }
  kRecordsIn.Log();
  SharedRef<ItemRecordRequest> request = std::move(recordRequest_);
  if (request) {
    for (const ItemRecord& record : request->Records()) {
      TrackedItem* item = FindByKey(record.name.View());
      if (item == nullptr) {
        kRecordUnknown.Log(record.name.View());
        continue;
      }
      item->count += record.units;
      item->sourceFlags = static_cast<uint8_t>(item->sourceFlags | ItemInRecords);
    }
  }
  kRecordsDone.Log();
  UpdateAll();
}

void ItemTracker::OnNameList() {
  const Pass pass(this);
  for (TrackedItem& item : items_) item.sourceFlags = static_cast<uint8_t>(item.sourceFlags & ~ItemInNameList);
  kNamesIn.Log();
  SharedRef<NameListRequest> request = std::move(nameListRequest_);
  if (request) {
    for (const EngineString& name : request->Names()) {
      TrackedItem* item = FindByKey(name.View());
      if (item == nullptr) {
        kNameUnknown.Log(name.View());
      } else if ((item->sourceFlags & ItemFlagged) != 0) {
        kNameFlagged.Log(item->name.View());
      } else {
        item->sourceFlags = static_cast<uint8_t>(item->sourceFlags | ItemInNameList);
      }
    }
  }
  kNamesDone.Log();
  UpdateAll();
}

void ItemTracker::OnItemSources(const std::vector<FlaggedName>& flagged, const std::vector<EngineString>& listed) {
  const Pass pass(this);
  // Held: completing lets the tracker drop its references.
  if (SharedRef<FlaggedNameRequest> request = flaggedNameRequest_) {
    request->Names() = flagged;
    request->Complete();
  }
  if (destroyRequested_) return;
  if (SharedRef<NameListRequest> request = nameListRequest_) {
    request->Names() = listed;
    request->Complete();
  }
}

void ItemTracker::UpdateAll() {
  for (TrackedItem& item : items_) {
    if (destroyRequested_) return;
    UpdateItem(item);
  }
}

void ItemTracker::Notify(const TrackedItem& item, int32_t from, int32_t to) {
  // A subscriber may add another: index, and read the size each time.
  for (size_t i = 0; i < subscribers_.size(); ++i) {
    if (destroyRequested_) return;
    if (subscribers_[i]) subscribers_[i](item.name.View(), from, to);
  }
}

void ItemTracker::SetItemState(TrackedItem& item, int32_t state) {
  const Pass pass(this);
  Notify(item, item.state, state);
  item.state = state;
}

void ItemTracker::UpdateItem(TrackedItem& item) {
  const Pass pass(this);
  const auto has = [&item](uint8_t bits) { return (item.sourceFlags & bits) != 0; };
  for (;;) {
    if (destroyRequested_) return;
    switch (item.state) {
      case 0:
        if (!has(ItemInNameList | ItemInRecords | ItemInFlaggedNames)) return;
        SetItemState(item, 1);
        continue;
      case 1:
        if (has(ItemFlagged)) {
          // A flagged item stays in state 1; only count changes are told.
          if (item.count == item.previousCount) return;
          const int64_t delta = item.count - item.previousCount;
          LogCountChange(item.name, item.previousCount, item.count, delta);
          item.previousCount = item.count;
          Notify(item, delta > 0 ? 1 : 2, delta > 0 ? 2 : 1);
          return;
        }
        if (has(ItemInNameList | ItemInRecords)) {
          item.previousCount = item.count;
          SetItemState(item, 2);
          continue;
        }
        if (has(ItemInFlaggedNames)) return;
        SetItemState(item, 0);
        continue;
      case 2:
        if (has(ItemInNameList | ItemInRecords)) return;
        item.previousCount = item.count;
        SetItemState(item, 1);
        continue;
      default:
        return;
    }
  }
}

void ItemTracker::LogLookup(std::string_view name) {
  kLookup.Log(name);
  for (const TrackedItem& item : items_) {
    if (item.name.Equals(name)) {
      kLookupFound.Log();
      kLookupDone.Log();
      return;
    }
  }
  kLookupMissing.Log(name);
}

}  // namespace engine
