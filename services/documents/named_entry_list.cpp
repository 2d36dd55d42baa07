#include "services/documents/named_entry_list.h"

#include "engine/log.h"
#include "script/shared/log_emitters.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "platform/online/online_platform.h"
#include "platform/scriptvm/script_vm.h"
#include "services/documents/document_settings.h"
#include "services/documents/item_tracker.h"
#include "services/session/session_classes.h"

namespace engine {

namespace {

constexpr LogSite kOpening(3, "services", "named entries: opening");
constexpr LogSite kNoPair(4, "services", "named entries: no identity to open on");
constexpr LogSite kOpened(3, "services", "named entries: opened");
constexpr LogSite kClosing(3, "services", "named entries: closing");
constexpr LogSite kClosed(3, "services", "named entries: closed");
constexpr LogSite kClosedLookup(4, "services", "named entries: the list is not open");
const TypedLogSite<std::string_view> kLookup(3, "services", "named entries: looking up {}");
const TypedLogSite<std::string_view, int32_t, int32_t> kUnmatched(4, "services",
                                                                  "named entries: {} moved {} -> {}: no action");
const TypedLogSite<std::string_view> kDuplicate(4, "services", "named entries: {} is already listed");
const TypedLogSite<std::string_view> kAdded(3, "services", "named entries: {} listed");
const TypedLogSite<std::string_view> kNotListed(4, "services", "named entries: {} is not listed");
const TypedLogSite<std::string_view> kRemoved(3, "services", "named entries: {} removed");
const TypedLogSite<std::string_view> kUpdated(3, "services", "named entries: {} updated");
const TypedLogSite<int32_t> kUnknownAction(4, "services", "named entries: unknown action {}");

struct NotificationRow {
  int32_t oldState;
  int32_t newState;
  NotificationAction action;
};

// The four transitions a tracker tells. Which of the moves between 1 and 2
// calls which member is this program's choice: up (1, 2) is the first.
constexpr NotificationRow kNotificationTable[] = {
    {0, 1, NotificationAction::Add},
    {1, 0, NotificationAction::Remove},
    {1, 2, NotificationAction::UpdateFirst},
    {2, 1, NotificationAction::UpdateSecond},
};

}  // namespace

NamedEntryList::~NamedEntryList() {
  if (tracker_ != nullptr) Close();
}

void NamedEntryList::AttachScriptSelf(ScriptObject* object) {
  if (object == nullptr) {
    scriptSelf_.Release();
    return;
  }
  scriptSelf_.Assign(object, object->WeakBlockSlot());
}

ScriptObject* NamedEntryList::ScriptSelf() const {
  auto* object = scriptSelf_.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

void NamedEntryList::Open(const ScriptRef* pair) {
  if (tracker_ != nullptr) {
    kOpening.Log();
    return;
  }
  const SessionTextPair* texts = nullptr;
  if (pair != nullptr && pair->Get() != nullptr && !pair->Get()->IsDestroyed()) texts = StringPairOf(*pair);
  if (texts == nullptr) {
    kOpening.Log();
    kNoPair.Log();
    return;
  }
  OpenWith(texts->text.View(), texts->display.View());
}

void NamedEntryList::OpenWith(std::string_view first, std::string_view second) {
  kOpening.Log();
  if (tracker_ != nullptr) return;
  ItemTracker* tracker = ItemTracker::Create(first);
  if (tracker == nullptr) return;
  tracker->Start(&ItemCatalogSetting.Value());
  tracker_ = tracker;
  identityFirst_.Assign(first);
  identitySecond_.Assign(second);
  tracker->AddSubscriber().push_back(
      [this](std::string_view name, int32_t oldState, int32_t newState) { HandleNotification(name, oldState, newState); });
  // The list's own event callables reach the tracker it owns: the first
  // event starts its refresh, the second stops it.
  firstEventKey_ = platform::GetFirstPlatformEventList().Add([tracker] { tracker->RegisterRefresh(); });
  secondEventKey_ = platform::GetSecondPlatformEventList().Add([tracker] { tracker->StopRefresh(); });
  kOpened.Log();
}

void NamedEntryList::Close() {
  kClosing.Log();
  if (tracker_ != nullptr) {
    platform::GetFirstPlatformEventList().Remove(firstEventKey_);
    platform::GetSecondPlatformEventList().Remove(secondEventKey_);
    firstEventKey_ = secondEventKey_ = NoCallbackKey;
  }
  entries_.clear();
  // A script member that closes the list runs inside the tracker's own
  // notification: the tracker goes once that pass is over.
  ItemTracker::Destroy(tracker_);
  tracker_ = nullptr;
  identityFirst_ = EngineString();
  identitySecond_ = EngineString();
  kClosed.Log();
}

int32_t NamedEntryList::GetEntryState(std::string_view name) const {
  if (tracker_ == nullptr) return 0;
  for (const NamedEntry& entry : entries_) {
    if (entry.name.Equals(name)) return entry.state;
  }
  return 0;
}

void NamedEntryList::LogLookup(std::string_view name) {
  if (tracker_ == nullptr) {
    kClosedLookup.Log();
    return;
  }
  kLookup.Log(name);
  tracker_->LogLookup(name);
}

NotificationAction NamedEntryList::LookupAction(int32_t oldState, int32_t newState) {
  for (const NotificationRow& row : kNotificationTable) {
    if (row.oldState == oldState && row.newState == newState) return row.action;
  }
  return NotificationAction::None;
}

NamedEntry* NamedEntryList::FindEntry(std::string_view name) {
  for (NamedEntry& entry : entries_) {
    if (entry.name.Equals(name)) return &entry;
  }
  return nullptr;
}

NamedEntry& NamedEntryList::AppendEntry(std::string_view name) {
  NamedEntry& entry = entries_.emplace_back();
  entry.name.Assign(name);
  return entry;
}

void NamedEntryList::HandleNotification(std::string_view name, int32_t oldState, int32_t newState) {
  const NotificationAction action = LookupAction(oldState, newState);
  if (action == NotificationAction::None) {
    kUnmatched.Log(name, oldState, newState);
    return;
  }
  NamedEntry* entry = FindEntry(name);
  switch (action) {
    case NotificationAction::Add:
      if (entry != nullptr) {
        kDuplicate.Log(name);
        return;
      }
      AppendEntry(name).state = newState;
      kAdded.Log(name);
      return;
    case NotificationAction::Remove: {
      if (entry == nullptr) {
        kNotListed.Log(name);
        return;
      }
      // The last entry takes the freed place.
      const size_t at = static_cast<size_t>(entry - entries_.data());
      if (at + 1 != entries_.size()) entries_[at] = std::move(entries_.back());
      entries_.pop_back();
      kRemoved.Log(name);
      return;
    }
    case NotificationAction::UpdateFirst:
    case NotificationAction::UpdateSecond: {
      if (entry == nullptr) return;
      entry->state = newState;
      // Logged first: the member may close the list, or end its object.
      kUpdated.Log(name);
      ScriptObject* self = ScriptSelf();
      ScriptVm* vm = GetScriptVm();
      if (self != nullptr && vm != nullptr) {
        ScriptValue argument;
        argument.SetString(name);
        const uint32_t member =
            action == NotificationAction::UpdateFirst ? EntryUpdateFirstMember : EntryUpdateSecondMember;
        ScriptValue result;
        vm->InvokeByHash(self, member, 1, &argument, &result);
      }
      return;
    }
    default:
      kUnknownAction.Log(static_cast<int32_t>(action));
      return;
  }
}

}  // namespace engine
