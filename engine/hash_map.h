#pragma once
// Chained hash maps whose nodes come from a per-map NodePool and whose bucket
// heads sit in an EngineArray of prime length, with the keyed families the
// modules use: U32Map (u32 -> i32), U64Map (u64 -> 16 bytes),
// EngineStringMap (EngineString -> pointer, or any value) and StringPairMap
// (EngineString -> EngineString with two flag bytes, duplicates allowed).
//
// Growth: the first insertion makes 17 buckets; an insertion that lands in
// an occupied bucket (the only path that checks) grows the map when
// count x 2 > buckets, to NextPrime(4 x buckets) while below 10,000 buckets,
// else NextPrime(2 x buckets). Rehashing relinks the nodes (no copies).
//
// Nodes are zeroed when taken from the pool and pushed back on its free list
// when erased; clearing a map frees whole blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "engine/array.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

bool IsPrime(uint32_t n);
// The smallest prime >= n (2 for n below 2); 4294967291 for n above it.
uint32_t NextPrime(uint32_t n);

// h = h x 31 + x over the string's 32-bit little-endian words from the last
// to the first, then over the trailing bytes (as unsigned bytes) from the
// last. "" gives 0, "abc" 98274.
uint32_t HashEngineString(std::string_view text);
inline uint32_t HashEngineString(const EngineString& text) { return HashEngineString(text.View()); }

// Fixed-size nodes in blocks of `nodesPerBlock` (0 means 16); free nodes are
// chained through their first word. A new block pushes its nodes first to
// last, so its last node is handed out first. Not locked. The maps give the
// node size on each call; Allocate is the form for pools of NodeSize nodes.
struct NodePool {
  static constexpr int32_t DefaultNodesPerBlock = 16;
  static constexpr uint32_t BlockElementWord = 0x8000008u;
  static constexpr size_t NodeSize = 32;  // the node size of Allocate

  int32_t nodesPerBlock = 0;
  EngineArray blocks;  // block pointers
  void* freeList = nullptr;

  NodePool() = default;
  explicit NodePool(int32_t perBlock) : nodesPerBlock(perBlock > 0 ? perBlock : 0) {}
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool() { Clear(); }

  // A zeroed node of `nodeSize` bytes (at least a pointer); null when memory
  // runs out.
  void* AllocateNode(size_t nodeSize);
  void FreeNode(void* node);
  // Frees every block; the pool is back to its first state.
  void Clear();

  void* Allocate() { return AllocateNode(NodeSize); }
  void Recycle(void* node) { FreeNode(node); }
  void Destroy() { Clear(); }
  int32_t ChunkCount() const { return blocks.count; }
  int32_t NodesPerChunk() const { return nodesPerBlock; }
};

// Bucket functions.
struct U32KeyHash {
  static uint32_t Hash(uint32_t k) {
    const uint32_t c = k ^ (k >> 12) ^ (k >> 20);
    return c ^ (c >> 4) ^ (c >> 7);
  }
};
struct U64KeyHash {
  static uint32_t Hash(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
  }
};
// Integer keys index their bucket as they are (read as unsigned).
struct IntKeyHash {
  static uint32_t Hash(uint32_t k) { return k; }
  static uint32_t Hash(int32_t k) { return static_cast<uint32_t>(k); }
};
struct StringKeyHash {
  static uint32_t Hash(const EngineString& k) { return HashEngineString(k.View()); }
  static uint32_t Hash(std::string_view k) { return HashEngineString(k); }
};

template <class Key, class Value, class Hasher>
class HashMap {
 public:
  static constexpr uint32_t FirstBucketCount = 17;
  static constexpr uint32_t SmallBucketLimit = 10000;
  static constexpr uint32_t BucketElementWord = 0x8000008u;

  struct Node {
    Node* next;
    Key key;
    Value value;
  };
  // {map, node, bucket}; the end iterator is all zero.
  struct Iterator {
    HashMap* map = nullptr;
    Node* node = nullptr;
    uint32_t bucket = 0;
    bool operator==(const Iterator& other) const { return node == other.node; }
    bool operator!=(const Iterator& other) const { return node != other.node; }
  };
  struct InsertResult {
    Iterator it;
    uint8_t flag = 0;  // 1: an existing key's value was overwritten
  };

  HashMap() = default;
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;
  ~HashMap() { Clear(); }

  int32_t Count() const { return count_; }
  uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.count); }
  const NodePool& Pool() const { return pool_; }
  NodePool& Pool() { return pool_; }

  // Inserts or overwrites. A failed allocation gives the end iterator and
  // leaves the map as it was.
  InsertResult InsertOrAssign(const Key& key, const Value& value) {
    InsertResult result;
    if (BucketCount() == 0 && !ResizeBuckets(FirstBucketCount)) return result;
    uint32_t bucket = BucketOf(key);
    Node** head = Heads() + bucket;
    if (*head == nullptr) {
      Node* node = NewNode(key, value);
      if (node == nullptr) return result;
      ++count_;
      *head = node;
      result.it = Iterator{this, node, bucket};
      return result;
    }
    Node* last = *head;
    for (Node* n = *head; n != nullptr; n = n->next) {
      if (n->key == key) {
        n->value = value;
        result.it = Iterator{this, n, bucket};
        result.flag = 1;
        return result;
      }
      last = n;
    }
    Node* node = NewNode(key, value);
    if (node == nullptr) return result;
    ++count_;
    last->next = node;
    GrowIfFull();
    result.it = Iterator{this, node, BucketOf(key)};
    return result;
  }

  // Adds a node at the head of its bucket without looking for the key, then
  // applies the growth rule.
  Iterator InsertDuplicate(const Key& key, const Value& value) {
    if (BucketCount() == 0 && !ResizeBuckets(FirstBucketCount)) return Iterator{};
    Node* node = NewNode(key, value);
    if (node == nullptr) return Iterator{};
    ++count_;
    Node** head = Heads() + BucketOf(key);
    node->next = *head;
    *head = node;
    GrowIfFull();
    return Iterator{this, node, BucketOf(key)};
  }

  // The node of the key; when absent, a node with a default-constructed value
  // (for values that are not copied, such as callback lists) is put at the
  // head of its bucket and the growth rule applied. End iterator when memory
  // runs out.
  Iterator FindOrInsert(const Key& key) {
    if (BucketCount() != 0) {
      const uint32_t bucket = BucketOf(key);
      for (Node* n = Heads()[bucket]; n != nullptr; n = n->next) {
        if (n->key == key) return Iterator{this, n, bucket};
      }
    }
    if (BucketCount() == 0 && !ResizeBuckets(FirstBucketCount)) return Iterator{};
    void* memory = pool_.AllocateNode(sizeof(Node));
    if (memory == nullptr) return Iterator{};
    Node* node = static_cast<Node*>(memory);
    ::new (static_cast<void*>(&node->key)) Key(key);
    ::new (static_cast<void*>(&node->value)) Value();
    ++count_;
    Node** head = Heads() + BucketOf(key);
    node->next = *head;
    *head = node;
    GrowIfFull();
    return Iterator{this, node, BucketOf(key)};
  }

  // The first node with the key, or null.
  template <class K>
  Node* Find(const K& key) const {
    if (count_ == 0) return nullptr;
    for (Node* n = Heads()[BucketOf(key)]; n != nullptr; n = n->next) {
      if (n->key == key) return n;
    }
    return nullptr;
  }
  template <class K>
  Value* FindValue(const K& key) const {
    Node* n = Find(key);
    return n != nullptr ? &n->value : nullptr;
  }

  Iterator Begin() { return FirstFrom(0); }
  Iterator End() { return Iterator{}; }
  Iterator Next(const Iterator& it) {
    if (it.node == nullptr) return Iterator{};
    if (it.node->next != nullptr) return Iterator{this, it.node->next, it.bucket};
    return FirstFrom(it.bucket + 1);
  }

  // Unlinks the iterator's node; returns its successor. A node that is not
  // in its key's chain is left alone and the end iterator returned.
  Iterator Erase(const Iterator& it) {
    if (it.node == nullptr || BucketCount() == 0) return Iterator{};
    const Iterator following = Next(it);
    Node** link = Heads() + BucketOf(it.node->key);
    while (*link != nullptr && *link != it.node) link = &(*link)->next;
    if (*link == nullptr) return Iterator{};
    *link = it.node->next;
    --count_;
    DeleteNode(it.node);
    return following;
  }
  template <class K>
  bool EraseKey(const K& key) {
    if (count_ == 0) return false;
    Node** link = Heads() + BucketOf(key);
    while (*link != nullptr && !((*link)->key == key)) link = &(*link)->next;
    if (*link == nullptr) return false;
    Node* node = *link;
    *link = node->next;
    --count_;
    DeleteNode(node);
    return true;
  }

  // Removes every node with the key (maps written through InsertDuplicate
  // may hold several); returns how many were removed.
  template <class K>
  int32_t EraseAll(const K& key) {
    if (count_ == 0) return 0;
    int32_t removed = 0;
    Node** link = Heads() + BucketOf(key);
    while (*link != nullptr) {
      Node* node = *link;
      if (!(node->key == key)) {
        link = &node->next;
        continue;
      }
      *link = node->next;
      --count_;
      DeleteNode(node);
      ++removed;
    }
    return removed;
  }

  // Rebuilds the buckets with n (or the next prime above it) heads, visiting
  // the old buckets in order and pushing each node at its new bucket's head.
  // False (map unchanged) when memory runs out.
  bool Rehash(uint32_t n) {
    if (!IsPrime(n)) n = NextPrime(n);
    EngineArray fresh;
    if (!fresh.ConstructSized(static_cast<int32_t>(n), BucketElementWord)) return false;
    Node** heads = static_cast<Node**>(fresh.items);
    for (uint32_t b = 0; b < BucketCount(); ++b) {
      Node* n0 = Heads()[b];
      while (n0 != nullptr) {
        Node* next = n0->next;
        const uint32_t nb = Hasher::Hash(n0->key) % n;
        n0->next = heads[nb];
        heads[nb] = n0;
        n0 = next;
      }
    }
    buckets_.Free();
    buckets_ = fresh;
    return true;
  }

  // Every node destroyed and returned, the pool's blocks and the bucket
  // array freed.
  void Clear() {
    DestroyAllNodes(false);
    pool_.Clear();
    buckets_.Free();
    count_ = 0;
  }
  // Destroys the nodes' members and pushes the nodes on the free list; the
  // bucket count and the entry count become 0, the storage stays.
  void ClearKeepBuckets() {
    DestroyAllNodes(true);
    buckets_.count = 0;
    count_ = 0;
  }

  // Makes this map a copy of `source` (which must differ) with the source's
  // bucket count, inserting every node as a duplicate in bucket and chain
  // order. False when memory ran out (the copy may be partial).
  bool CopyFrom(const HashMap& source) {
    Clear();
    if (source.BucketCount() == 0) return true;
    if (!Rehash(source.BucketCount())) return false;
    for (uint32_t b = 0; b < source.BucketCount(); ++b) {
      for (Node* n = source.Heads()[b]; n != nullptr; n = n->next) {
        if (InsertDuplicate(n->key, n->value).node == nullptr) return false;
      }
    }
    return true;
  }

 private:
  Node** Heads() const { return static_cast<Node**>(buckets_.items); }
  template <class K>
  uint32_t BucketOf(const K& key) const {
    return Hasher::Hash(key) % BucketCount();
  }
  bool ResizeBuckets(uint32_t n) { return buckets_.Resize(static_cast<int32_t>(n), BucketElementWord); }
  void GrowIfFull() {
    const uint32_t n = BucketCount();
    if (static_cast<uint64_t>(count_) * 2 <= n) return;
    Rehash(NextPrime(n < SmallBucketLimit ? 4 * n : 2 * n));
  }
  Node* NewNode(const Key& key, const Value& value) {
    void* memory = pool_.AllocateNode(sizeof(Node));
    if (memory == nullptr) return nullptr;
    Node* node = static_cast<Node*>(memory);
    node->next = nullptr;
    ::new (static_cast<void*>(&node->key)) Key(key);
    ::new (static_cast<void*>(&node->value)) Value(value);
    return node;
  }
  void DeleteNode(Node* node) {
    node->key.~Key();
    node->value.~Value();
    pool_.FreeNode(node);
  }
  void DestroyAllNodes(bool toFreeList) {
    for (uint32_t b = 0; b < BucketCount(); ++b) {
      Node* n = Heads()[b];
      Heads()[b] = nullptr;
      while (n != nullptr) {
        Node* next = n->next;
        if (toFreeList) {
          DeleteNode(n);
        } else {
          n->key.~Key();
          n->value.~Value();
        }
        n = next;
      }
    }
  }
  Iterator FirstFrom(uint32_t bucket) {
    for (uint32_t b = bucket; b < BucketCount(); ++b) {
      if (Heads()[b] != nullptr) return Iterator{this, Heads()[b], b};
    }
    return Iterator{};
  }

  int32_t count_ = 0;
  EngineArray buckets_;
  NodePool pool_;
};

struct Bytes16 {
  uint8_t bytes[16] = {};
  friend bool operator==(const Bytes16& a, const Bytes16& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }
};

// The value of a StringPairMap node.
struct StringPairValue {
  EngineString text;
  uint8_t flag0 = 0;
  uint8_t flag1 = 0;
};

using U32Map = HashMap<uint32_t, int32_t, U32KeyHash>;
using U64Map = HashMap<uint64_t, Bytes16, U64KeyHash>;
// The integer-keyed maps of the network module: pointers by u32, integers
// by i32 (the pair form lives with its reference type in net/support).
template <class Value>
using IntMapOf = HashMap<uint32_t, Value, IntKeyHash>;
using IntPointerMap = IntMapOf<void*>;
using IntIntMap = HashMap<int32_t, int32_t, IntKeyHash>;
using IntMap = IntIntMap;  // the map of integers
template <class Value = void*>
using EngineStringMapOf = HashMap<EngineString, Value, StringKeyHash>;
using EngineStringMap = EngineStringMapOf<void*>;

// Keys may repeat: Insert adds without looking; Find gives the first node
// of the key's chain that matches.
class StringPairMap : public HashMap<EngineString, StringPairValue, StringKeyHash> {
 public:
  Iterator Insert(const EngineString& key, const StringPairValue& value) { return InsertDuplicate(key, value); }
};

// Destroys both strings of every entry of an array of {EngineString,
// EngineString, 8-byte word}, then frees it.
struct TripleStringEntry {
  EngineString first;
  EngineString second;
  uint64_t word = 0;
};
void DestroyTripleStringArray(EngineArray& array);
// Records that start with an EngineString followed by an 8-byte word: each
// string destroyed, count 0, storage kept.
struct StringRecord {
  EngineString text;
  uint64_t word = 0;
};
void DestroyStringRecords(EngineArray& array);

// Pointers kept under their owner's mutex; removal keeps the order.
class LockedPointerList {
 public:
  LockedPointerList() = default;
  LockedPointerList(const LockedPointerList&) = delete;
  LockedPointerList& operator=(const LockedPointerList&) = delete;
  ~LockedPointerList() { items_.Free(); }

  bool Add(void* pointer);
  // Removes the first equal pointer; false when there is none.
  bool Remove(void* pointer);
  int32_t Count();
  Mutex& GetMutex() { return mutex_; }
  // Only with the mutex held.
  void* At(int32_t index) const { return ArrayAt<void*>(items_, index); }

 private:
  Mutex mutex_;
  EngineArray items_;
};

}  // namespace engine
