#pragma once
// The item tracker: a catalog of named items read once from a member
// document, each given a state (0, 1 or 2) and a count from three sources
// (flagged names, the service's item records, a plain name list), refreshed
// periodically while the online service is available. Subscribers hear
// every state change of every item. Main thread: the per-frame refresh, the
// platform events and the requests' completions all run there.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/document/member_document.h"
#include "engine/future.h"
#include "engine/string.h"
#include "services/documents/item_records.h"

namespace engine {

struct TrackedItem {
  EngineString key;   // matched against the sources' names
  EngineString name;  // what subscribers are told
  int32_t state = 0;
  int64_t previousCount = 0;
  int64_t count = 0;
  uint8_t sourceFlags = 0;
};

// Source bits of a tracked item.
inline constexpr uint8_t ItemInNameList = 1u << 0;
inline constexpr uint8_t ItemInRecords = 1u << 1;
inline constexpr uint8_t ItemInFlaggedNames = 1u << 2;
inline constexpr uint8_t ItemFlagged = 1u << 3;

// The catalog's member names.
inline constexpr std::string_view CatalogKeyMember = "key";
inline constexpr std::string_view CatalogNameMember = "name";

class ItemTracker {
 public:
  using Subscriber = Callable<void(std::string_view, int32_t, int32_t)>;

  // Registers one callable in each of the two platform event lists: the
  // first starts the periodic refresh, the second stops it.
  explicit ItemTracker(std::string_view name);
  virtual ~ItemTracker();
  ItemTracker(const ItemTracker&) = delete;
  ItemTracker& operator=(const ItemTracker&) = delete;

  static ItemTracker* Create(std::string_view name);
  // Deletes the tracker. While it is telling its subscribers of changes (a
  // subscriber's script member may close the list that owns it), it tells
  // no one any more and is deleted when that pass is over.
  static void Destroy(ItemTracker* tracker);
  // Create, then Start with the item-catalog setting's value.
  static ItemTracker* CreateAndStart(std::string_view name);

  virtual void LogLookup(std::string_view name);
  virtual std::vector<Subscriber>& AddSubscriber() { return subscribers_; }
  // Reads the catalog (not taken over), then, when the service is
  // available, refreshes every source and registers the periodic refresh.
  virtual void Start(const MemberDocument* catalog);

  void RegisterRefresh();
  void StopRefresh();
  void RefreshIfDue();
  void RefreshAll();
  void RefreshFlaggedNames();
  void RefreshNameList();
  void RefreshRecords();
  void OnFlaggedNames();
  void OnNameList();
  void OnRecords();
  void UpdateItem(TrackedItem& item);
  // The platform's answers for the two sources it serves: filled into the
  // pending flagged-name and name-list requests, which then complete.
  void OnItemSources(const std::vector<FlaggedName>& flagged, const std::vector<EngineString>& listed);
  void SetItemState(TrackedItem& item, int32_t state);

  const EngineString& Name() const { return name_; }
  const std::vector<TrackedItem>& Items() const { return items_; }
  std::vector<TrackedItem>& MutableItems() { return items_; }
  bool RefreshRegistered() const { return refreshKey_ != NoCallbackKey; }
  int64_t NextRefreshTime() const { return nextRefreshTime_; }
  FlaggedNameRequest* CurrentFlaggedNameRequest() const { return flaggedNameRequest_.Get(); }
  ItemRecordRequest* CurrentRecordRequest() const { return recordRequest_.Get(); }
  NameListRequest* CurrentNameListRequest() const { return nameListRequest_.Get(); }

 private:
  void ReadCatalog(const MemberDocument* catalog);
  void Notify(const TrackedItem& item, int32_t from, int32_t to);
  TrackedItem* FindByKey(std::string_view key);
  void UpdateAll();

  // Held by every operation that may tell subscribers: the outermost one to
  // end deletes a tracker whose destruction was asked for meanwhile.
  class Pass {
   public:
    explicit Pass(ItemTracker* tracker) : tracker_(tracker) { ++tracker->passDepth_; }
    ~Pass() {
      if (--tracker_->passDepth_ == 0 && tracker_->destroyRequested_) delete tracker_;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    ItemTracker* tracker_;
  };
  int32_t passDepth_ = 0;
  bool destroyRequested_ = false;

  std::vector<Subscriber> subscribers_;
  EngineString name_;
  int64_t nextRefreshTime_ = 0;
  int32_t refreshKey_ = NoCallbackKey;
  int32_t firstEventKey_ = NoCallbackKey;
  int32_t secondEventKey_ = NoCallbackKey;
  int32_t sourceKey_ = NoCallbackKey;  // the platform's item-source answers
  SharedRef<FlaggedNameRequest> flaggedNameRequest_;
  SharedRef<ItemRecordRequest> recordRequest_;
  SharedRef<NameListRequest> nameListRequest_;
  std::vector<TrackedItem> items_;
};

}  // namespace engine
