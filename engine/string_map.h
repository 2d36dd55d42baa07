#pragma once
// EngineStringMap: a hash map keyed by EngineString, with chained buckets.
// The bucket of a key hashes its text in 32-bit little-endian words from the
// last complete word to the first, then the remaining bytes from the last to
// the first (h = h * 31 + x, unsigned). Clearing keeps the nodes on a free
// list for reuse. Not locked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/string.h"

namespace engine {

uint32_t StringMapHash(std::string_view key);

template <class V>
class EngineStringMap {
 public:
  struct Node {
    Node* next = nullptr;
    EngineString key;
    V value{};
  };
  struct Iterator {
    EngineStringMap* map = nullptr;
    Node* node = nullptr;
    int32_t bucket = 0;
    bool Found() const { return node != nullptr; }
  };

  EngineStringMap() = default;
  ~EngineStringMap() {
    Clear();
    for (Node* node = free_; node != nullptr;) {
      Node* next = node->next;
      delete node;
      node = next;
    }
  }
  EngineStringMap(const EngineStringMap&) = delete;
  EngineStringMap& operator=(const EngineStringMap&) = delete;

  // 0 while the map has never been filled.
  int32_t BucketCount() const { return static_cast<int32_t>(buckets_.size()); }
  int32_t Count() const { return count_; }
  static uint32_t BucketOf(std::string_view key, int32_t bucketCount) {
    return bucketCount > 0 ? StringMapHash(key) % static_cast<uint32_t>(bucketCount) : 0;
  }

  Iterator Find(std::string_view key) {
    if (buckets_.empty()) return Iterator{};
    const uint32_t bucket = BucketOf(key, BucketCount());
    for (Node* node = buckets_[bucket]; node != nullptr; node = node->next) {
      if (node->key.Equals(key)) return Iterator{this, node, static_cast<int32_t>(bucket)};
    }
    return Iterator{};
  }
  bool Contains(std::string_view key) { return Find(key).Found(); }
  V* Get(std::string_view key) {
    Iterator it = Find(key);
    return it.node != nullptr ? &it.node->value : nullptr;
  }
  // The value under the key, inserted with a default value when missing.
  V& FindOrInsert(std::string_view key) {
    Iterator it = Find(key);
    if (it.node != nullptr) return it.node->value;
    if (static_cast<size_t>(count_ + 1) > buckets_.size()) Rehash(buckets_.empty() ? 16 : buckets_.size() * 2);
    Node* node = free_;
    if (node != nullptr) {
      free_ = node->next;
      node->value = V{};
    } else {
      node = new Node();
    }
    node->key = key;
    const uint32_t bucket = BucketOf(key, BucketCount());
    node->next = buckets_[bucket];
    buckets_[bucket] = node;
    ++count_;
    return node->value;
  }
  // Calls f(key, value) for every entry.
  template <class F>
  void ForEach(F&& f) {
    for (Node* head : buckets_) {
      for (Node* node = head; node != nullptr; node = node->next) f(node->key, node->value);
    }
  }
  // Empties the map; the nodes wait on the free list.
  void Clear() {
    for (Node*& head : buckets_) {
      while (head != nullptr) {
        Node* node = head;
        head = node->next;
        node->value = V{};
        node->key.Clear();
        node->next = free_;
        free_ = node;
      }
    }
    count_ = 0;
  }

 private:
  void Rehash(size_t bucketCount) {
    std::vector<Node*> buckets(bucketCount, nullptr);
    for (Node* head : buckets_) {
      for (Node* node = head; node != nullptr;) {
        Node* next = node->next;
        const uint32_t bucket = BucketOf(node->key.View(), static_cast<int32_t>(bucketCount));
        node->next = buckets[bucket];
        buckets[bucket] = node;
        node = next;
      }
    }
    buckets_.swap(buckets);
  }

  std::vector<Node*> buckets_;
  Node* free_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace engine
