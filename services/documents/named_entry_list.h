#pragma once
// The named-entry list that scripts keep for one service identity, embedded
// in the native part of its script class (0xd63d65ac). Opened on an
// identity (a text pair), it owns an item tracker named by the pair's first
// text and turns the tracker's state changes into entries: a name enters
// when its item first reaches state 1, leaves when it falls back to 0, and
// the moves between 1 and 2 update the entry and call one of the class's two
// script-implemented members with the name. Main thread.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class ItemTracker;
class ScriptObject;
class ScriptRef;

struct NamedEntry {
  EngineString name;
  int32_t state = 0;  // the tracker state it was last set to (1 or 2)
};

enum class NotificationAction : uint32_t { None = 0, Add = 1, Remove = 2, UpdateFirst = 3, UpdateSecond = 4 };

// The script-implemented members the list calls for the two updates.
inline constexpr uint32_t EntryUpdateFirstMember = 0xfb13a03du;
inline constexpr uint32_t EntryUpdateSecondMember = 0x197c9984u;

class NamedEntryList {
 public:
  NamedEntryList() = default;
  ~NamedEntryList();
  NamedEntryList(const NamedEntryList&) = delete;
  NamedEntryList& operator=(const NamedEntryList&) = delete;

  // Opens on a StringPairValue object: a new tracker named by its first
  // text, started with the item catalog setting. Nothing changes on an open
  // list or for a null, destroyed or part-less pair.
  void Open(const ScriptRef* pair);
  // The same with the pair's texts (what Open reads from the object).
  void OpenWith(std::string_view first, std::string_view second);
  void Close();
  bool IsOpen() const { return tracker_ != nullptr; }
  // 0 on a closed list and for names without an entry.
  int32_t GetEntryState(std::string_view name) const;
  void LogLookup(std::string_view name);

  void HandleNotification(std::string_view name, int32_t oldState, int32_t newState);
  static NotificationAction LookupAction(int32_t oldState, int32_t newState);
  NamedEntry* FindEntry(std::string_view name);
  NamedEntry& AppendEntry(std::string_view name);

  ItemTracker* Tracker() const { return tracker_; }
  const NamedEntry& EntryAt(int32_t index) const { return entries_[static_cast<size_t>(index)]; }

  // The script object embedding the list (a weak reference: the list never
  // keeps it alive); null clears it.
  void AttachScriptSelf(ScriptObject* object);
  ScriptObject* ScriptSelf() const;

  const EngineString& IdentityFirst() const { return identityFirst_; }
  const EngineString& IdentitySecond() const { return identitySecond_; }
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }

 private:
  WeakRef scriptSelf_;
  ItemTracker* tracker_ = nullptr;
  EngineString identityFirst_;
  EngineString identitySecond_;
  std::vector<NamedEntry> entries_;
  int32_t firstEventKey_ = -1;
  int32_t secondEventKey_ = -1;
};

}  // namespace engine
