#pragma once
// Named events: event names, interned, map to a list of callables that the
// code raising the event calls in subscription order. Ids are numbered per
// name from 0 and never reused. Also the name set that name traversals use
// to visit each name once. Not locked: subscribe and remove on one thread.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/string.h"

namespace engine {

template <class Sig>
class NamedCallbackRegistry {
 public:
  using List = CallbackList<Sig>;
  using Map = HashMap<uint64_t, List, U64KeyHash>;

  // The list of the name, made empty on first use (null only when memory
  // runs out).
  List* ListOf(TextRef eventName) {
    const auto it = map_.FindOrInsert(KeyOf(eventName));
    return it.node != nullptr ? &it.node->value : nullptr;
  }
  // The list of the name when anyone subscribed to it, else null.
  const List* Find(TextRef eventName) const { return map_.FindValue(KeyOf(eventName)); }

  // NoCallbackKey when memory runs out.
  int32_t Subscribe(TextRef eventName, typename List::CallableType callback) {
    List* list = ListOf(eventName);
    return list != nullptr ? list->Add(std::move(callback)) : NoCallbackKey;
  }
  bool Remove(TextRef eventName, int32_t id) {
    List* list = ListOf(eventName);
    return list != nullptr && list->Remove(id);
  }
  template <class... Args>
  void Raise(TextRef eventName, Args&&... args) const {
    if (const List* list = Find(eventName)) list->Invoke(std::forward<Args>(args)...);
  }

  const Map& Names() const { return map_; }
  // Keeps the bucket storage and the nodes for the next subscriptions.
  void Clear() { map_.ClearKeepBuckets(); }

 private:
  static uint64_t KeyOf(TextRef eventName) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(InternedString::FromText(eventName).CStr()));
  }
  Map map_;
};

// A name of a NameVisitSet: compared and bucketed by its text (equal texts at
// different addresses are one name).
struct NameText {
  const char* text = nullptr;
  friend bool operator==(const NameText& a, const NameText& b) {
    return std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
  }
};
struct NameTextHash {
  static uint32_t Hash(const NameText& name) { return HashEngineString(std::string_view(name.text ? name.text : "")); }
};

class NameVisitSet {
 public:
  struct InsertResult {
    HashMap<NameText, void*, NameTextHash>::Iterator it;
    bool existed = false;
  };
  // The texts are not copied: they must outlive the set.
  InsertResult InsertUnique(const char* name) {
    const auto result = set_.InsertOrAssign(NameText{name}, nullptr);
    return InsertResult{result.it, result.flag != 0};
  }
  bool Contains(const char* name) const { return set_.Find(NameText{name}) != nullptr; }
  int32_t Count() const { return set_.Count(); }
  uint32_t BucketCount() const { return set_.BucketCount(); }
  void Clear() { set_.ClearKeepBuckets(); }

 private:
  HashMap<NameText, void*, NameTextHash> set_;
};

// A traversal over names: each name is pushed on the stack the first time it
// is seen.
struct NameWalk {
  NameVisitSet* visited = nullptr;
  EngineArray* stack = nullptr;  // const char* entries
  static constexpr uint32_t StackWord = 0x8000008u;

  void PushUnvisited(const char* name) {
    if (visited->Contains(name)) return;
    visited->InsertUnique(name);
    stack->Grow(StackWord, &name);
  }
};

// The bucket of a small byte key: its 32-bit little-endian words from the
// last to the first, then its trailing bytes from the last, each folded in
// as h x 31 + x; 0 buckets give 0.
inline uint32_t HashByteKey(std::string_view bytes, uint32_t bucketCount) {
  return bucketCount == 0 ? 0 : HashEngineString(bytes) % bucketCount;
}

}  // namespace engine

namespace engine {

// The named-event service of the service registry: events raised by name
// with three integer arguments.
class NamedEventService : public NamedCallbackRegistry<void(int64_t, int64_t, int64_t)> {
 public:
  static int32_t ServiceTypeId();
};
inline int32_t GetNamedEventServiceTypeId() { return NamedEventService::ServiceTypeId(); }

}  // namespace engine
