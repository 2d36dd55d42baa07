#pragma once
// The UI runtime's records of requests that complete in parts, and the
// completions their requests hand the completion record to:
// - a two-part request settles with a null pointer once both parts have
//   succeeded, and with the failing part's code and text at the first
//   failure (the request's queued items finished and handed back first);
// - a name-list load settles with a null pointer once every name of its
//   list has loaded, and with a failure's code and text at the first one
//   (its names taken out of the owner's name set);
// - the pending name set: the names loads wait on, by key, and the waits
//   that finish when a name loads.
// UI thread only.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/callable.h"
#include "engine/string.h"
#include "ui/hud/async_result.h"

namespace engine {

class UiRequestPanel;

// What an asynchronous request answers: its code, its result text and
// whether it succeeded.
struct RequestCompletion {
  int32_t code = 0;
  std::string_view text;
  bool succeeded = false;
};

// An item queued on a two-part request while the request is shown.
class QueuedRequestItem {
 public:
  virtual ~QueuedRequestItem() = default;
  virtual void Begin() = 0;  // its first operation
  virtual void End() = 0;    // its second, run as the request finishes
};

// Who takes a finished request's queued items back.
class QueuedItemOwner {
 public:
  virtual ~QueuedItemOwner() = default;
  virtual void TakeBack(QueuedRequestItem* item) = 0;
};

// The counted helper object a two-part request holds until it finishes.
class RequestHelper {
 public:
  virtual ~RequestHelper() = default;
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the helper when the count drops below 1.
  static void Release(RequestHelper* helper);
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{1};
};

struct DualRequestRecord {
  AsyncResult* result = nullptr;  // counted
  bool shown = false;
  std::vector<QueuedRequestItem*> queue;
  QueuedItemOwner* owner = nullptr;
  UiRequestPanel* panel = nullptr;
  EngineString text;
  RequestHelper* helper = nullptr;  // counted; released by Finish
  bool firstDone = false;
  bool secondDone = false;

  // While shown: shown cleared, each queued item's second operation run
  // and the item handed back to the owner, the queue emptied and the panel
  // updated with the record's text; then the helper released (once).
  void Finish();
};

// The completions of the request's two parts (the first sets and tests
// firstDone against secondDone, the second the other way round).
void CompleteFirstRequestPart(DualRequestRecord* record, const RequestCompletion& completion);
void CompleteSecondRequestPart(DualRequestRecord* record, const RequestCompletion& completion);

// The names loads wait on, keyed by the name up to the separator (a
// movie's name before its extension), and the waits for them.
class PendingNameSet {
 public:
  static constexpr std::string_view Separator = ".";
  // The UI manager's name map: the name a wait's name stands for (the same
  // name when it maps to none).
  using NameMap = Callable<std::string(std::string_view name)>;

  void Add(std::string_view name);
  bool Contains(std::string_view name) const;
  int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
  // A wait finished (run once) when a name it matches loads.
  void Wait(std::string_view name, Callable<void()> done);
  int32_t WaitCount() const { return static_cast<int32_t>(waits_.size()); }
  void SetNameMap(NameMap map) { nameMap_ = std::move(map); }

  // A name loaded: every wait whose name is it, or maps to it through the
  // UI manager's name map, is finished and dropped.
  void OnLoaded(std::string_view name);
  // The key of the name (cut at the separator) removed.
  void Remove(std::string_view name);

  static std::string_view KeyOf(std::string_view name);

 private:
  struct PendingWait {
    std::string name;
    Callable<void()> done;
  };
  std::unordered_set<std::string> keys_;
  std::vector<PendingWait> waits_;
  NameMap nameMap_;
};

// A load that waits for a list of names: settled once all have loaded or
// at the first failure. Counted: the load's requests each hold a count.
struct PendingLoadRecord {
  AsyncResult* result = nullptr;  // counted; released with the record
  PendingNameSet* owner = nullptr;
  std::vector<std::string> names;  // sorted (ordinal), the names still loading
  bool closed = false;
  bool armed = false;  // every name's request was made
  int32_t count = 1;

  void AddRef() { ++count; }
  // Deletes the record at zero.
  static void Release(PendingLoadRecord* record);

  // Unless the result is settled or the record closed: closed, each listed
  // name removed from the owner's set, the result settled with the code
  // and the text, and one count dropped.
  static void Fail(PendingLoadRecord* record, int32_t code, std::string_view text);
  // Unless the result is settled or names are still listed: the result
  // resolved with a null pointer.
  void SettleIfDone();
};

// The completion of one name of a name-list load: a failure fails the
// record (unless it is closed); a success takes the name off the list
// and, once the record is armed, settles it when the list is empty.
void CompleteListedName(PendingLoadRecord* record, std::string_view key, const RequestCompletion& completion);
// The completion of a name-set load: the name loaded, or taken out.
void CompleteSetName(PendingNameSet* set, std::string_view name, const RequestCompletion& completion);

}  // namespace engine
