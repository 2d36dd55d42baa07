#pragma once
// Item records: what the online service answers to an item query (a member
// document array of objects), filtered into native records, and the request
// states through which the item tracker asks for them. A request is counted
// atomically: the tracker, the two continuations of a send and the
// completion job each hold a count, so it outlives whichever lets go first.
// The continuations may run on any thread; the completion runs only on the
// main thread.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/document/member_document.h"
#include "engine/future.h"
#include "engine/string.h"
#include "platform/online/online_platform.h"

namespace engine {

// The fixed member names and filter values of the item documents, and the
// query's address and header patterns.
inline constexpr std::string_view ItemNameMember = "name";
inline constexpr std::string_view ItemKindMember = "kind";
inline constexpr std::string_view ItemStatusMember = "status";
inline constexpr std::string_view ItemCountedMember = "consumable";
inline constexpr std::string_view ItemQuantityMember = "quantity";
inline constexpr std::string_view ItemUnitsMember = "useCount";
inline constexpr std::string_view ItemKindValue = "entitlement";
inline constexpr std::string_view ItemStatusValue = "active";
// Base address, fixed text, query (percent-encoded).
inline constexpr const char* ItemQueryAddressPattern = "%3$s/%1$s?owner=%2$s";
inline constexpr const char* ItemQueryFixedText = "items";
inline constexpr const char* ItemQueryHeaderPattern = "Authorization: Bearer %s";

struct ItemRecord {
  EngineString name;
  bool counted = false;
  int64_t quantity = 0;
  // What the record adds to its item's count.
  int64_t units = 0;
};

// A name the platform flags for the user (the platform's own record).
using FlaggedName = platform::FlaggedNameEntry;

// Drops the slot's count (nothing for null) and clears the slot.
template <class Request>
void ReleaseRequestSlot(Request** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Request* held = *slot;
  *slot = nullptr;
  held->Release();
}

class ItemRecordRequest : public RefCountedBase {
 public:
  using RefCountedBase::Release;
  static void Release(ItemRecordRequest** slot) { ReleaseRequestSlot(slot); }
  // Takes the completion over (the source is left empty); count 1.
  explicit ItemRecordRequest(Callable<void()>&& completion);

  // Hands the query to the request manager and sets inFlight; only logs
  // (level 5) without a completion, with an empty query or without the
  // user's access token.
  void Send(std::string_view query);
  // Continuations of a send. The text one parses and reads the array; a
  // parse failure goes to OnError with code 0.
  void OnText(std::string_view text);
  void OnDocument(const MemberDocument& document);
  void OnError(int32_t code, std::string_view message);
  // The same failure path for the module's other document requests.
  void OnRequestError(int32_t code, std::string_view message);
  // Queues Complete on the main-thread pool.
  void PostCompletion();
  // Runs the completion (when it still has one) and clears inFlight.
  void Complete();

  bool InFlight() const { return __atomic_load_n(&inFlight_, __ATOMIC_ACQUIRE); }
  const std::vector<ItemRecord>& Records() const { return records_; }
  std::vector<ItemRecord>& MutableRecords() { return records_; }
  const EngineString& Query() const { return query_; }
  // Empties the completion so that nothing can reach its target any more
  // (the tracker does this when it goes).
  void DropCompletion();
  bool HasCompletion() const { return static_cast<bool>(completion_); }

 private:
  void SetInFlight(bool on) { __atomic_store_n(&inFlight_, on, __ATOMIC_RELEASE); }

  Callable<void()> completion_;
  EngineString query_;
  std::vector<ItemRecord> records_;
  bool inFlight_ = false;
};

// The tracker's two other sources; nothing in this program issues them: a
// platform service fills the results and runs Complete on the main thread.
class FlaggedNameRequest : public RefCountedBase {
 public:
  using RefCountedBase::Release;
  static void Release(FlaggedNameRequest** slot) { ReleaseRequestSlot(slot); }
  explicit FlaggedNameRequest(Callable<void()>&& completion);
  void Complete();
  void DropCompletion();
  bool InFlight() const { return inFlight_; }
  void SetInFlight(bool on) { inFlight_ = on; }
  std::vector<FlaggedName>& Names() { return names_; }
  const std::vector<FlaggedName>& Names() const { return names_; }
  EngineString& Text() { return text_; }

 private:
  Callable<void()> completion_;
  EngineString text_;
  std::vector<FlaggedName> names_;
  bool inFlight_ = false;
};

class NameListRequest : public RefCountedBase {
 public:
  using RefCountedBase::Release;
  static void Release(NameListRequest** slot) { ReleaseRequestSlot(slot); }
  // The completion is taken and destroyed without being stored: this
  // request never calls back.
  explicit NameListRequest(Callable<void()>&& completion);
  void Complete();
  bool InFlight() const { return inFlight_; }
  void SetInFlight(bool on) { inFlight_ = on; }
  std::vector<EngineString>& Names() { return names_; }
  const std::vector<EngineString>& Names() const { return names_; }
  bool HasCompletion() const { return static_cast<bool>(completion_); }

 private:
  Callable<void()> completion_;
  std::vector<EngineString> names_;
  bool inFlight_ = false;
};

namespace ItemRecordReader {
// Appends the records of the array (taken over) to the request's records:
// objects whose four typed members are right and whose filter members hold
// the filter values; every other element is skipped (with a level-5 log for
// a wrong type).
void ReadArray(ItemRecordRequest* request, MemberDocument array);
}  // namespace ItemRecordReader

}  // namespace engine
