/*
 * Checks the hash map's layout as well as its answers: bucket counts, chain order, growth and the
 * reuse of pooled nodes. Several tests lean on that layout, for example by forcing keys into one
 * bucket or picking keys that do not collide. The later tests cover what sits around the maps: the
 * string hash, the node pool, small arrays and lists, and per-thread slots. Reference counts and
 * destroy counters show when stored values are released.
 */
#include "engine/hash_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/thread_slot.h"

namespace engine {
namespace {

TEST(HashMapTest, FirstInsertMakes17BucketsAndOverwriteKeepsCount) {
  U32Map map;
  EXPECT_EQ(map.BucketCount(), 0u);
  auto first = map.InsertOrAssign(5, 50);
  EXPECT_EQ(map.BucketCount(), 17u);
  // The flag tells the two outcomes apart: 0 for a new node, 1 for an existing one whose value was
  // overwritten in place, so pointers to the node stay good.
  EXPECT_EQ(first.flag, 0);
  EXPECT_EQ(first.it.node->value, 50);
  auto again = map.InsertOrAssign(5, 51);
  EXPECT_EQ(again.flag, 1);
  EXPECT_EQ(again.it.node, first.it.node);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(*map.FindValue(5u), 51);
}

// Every key in one bucket, so chain order shows where each insertion style
// links its node.
struct OneBucketHash {
  static uint32_t Hash(int32_t) { return 0; }
};

TEST(HashMapTest, InsertionStylesLinkWhereTheyShouldAndReleaseReplacedValues) {
  using Counted = std::shared_ptr<int>;
  HashMap<int32_t, Counted, OneBucketHash> map;
  const Counted one = std::make_shared<int>(1), two = std::make_shared<int>(2);
  map.InsertOrAssign(1, one);
  map.InsertOrAssign(2, two);  // after the last node of the chain
  map.InsertDuplicate(3, one);  // at the head, without looking
  map.FindOrInsert(4);          // absent: at the head, value empty
  EXPECT_EQ(map.FindOrInsert(1).node->key, 1) << "present: found, not added";
  std::vector<int32_t> order;
  for (auto it = map.Begin(); it != map.End(); it = map.Next(it)) order.push_back(it.node->key);
  // The chain grows as 1, then 1 2, then 3 1 2, then 4 3 1 2. Four entries are too few to trigger
  // growth, which would relink the nodes.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 1, 2}));
  EXPECT_EQ(map.FindValue(4)->get(), nullptr);

  EXPECT_EQ(two.use_count(), 2);
  EXPECT_EQ(map.InsertOrAssign(2, one).flag, 1);
  EXPECT_EQ(two.use_count(), 1) << "the replaced value is released";
  // The local variable plus the nodes for keys 1, 3 and 2 make four owners.
  EXPECT_EQ(one.use_count(), 4);

  // Emptied with its storage kept: values destroyed, both counts 0, and the
  // next insertion starts again from 17 buckets.
  map.ClearKeepBuckets();
  EXPECT_EQ(one.use_count(), 1);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 0u);
  EXPECT_GT(map.Pool().ChunkCount(), 0);
  map.InsertOrAssign(5, two);
  EXPECT_EQ(map.BucketCount(), 17u);
  EXPECT_EQ(map.Count(), 1);
  map.Clear();
  EXPECT_EQ(two.use_count(), 1);
  EXPECT_EQ(map.Pool().ChunkCount(), 0) << "a full clear returns the pool's blocks";
}

TEST(HashMapTest, GrowsOnlyOnAnOccupiedBucket) {
  U32Map map;
  // Keys that land in 17 different buckets: no growth even past count x 2 > 17.
  std::vector<uint32_t> distinct;
  // Tracks which of the 17 buckets already has a key, so the loop collects exactly one key for
  // each.
  std::vector<bool> used(17, false);
  for (uint32_t k = 0; distinct.size() < 17; ++k) {
    const uint32_t b = U32KeyHash::Hash(k) % 17;
    if (!used[b]) {
      used[b] = true;
      distinct.push_back(k);
    }
  }
  // Growth is considered only when the target bucket is occupied, which never happens here, so 17
  // entries fit without a rehash.
  for (uint32_t k : distinct) map.InsertOrAssign(k, 1);
  EXPECT_EQ(map.Count(), 17);
  EXPECT_EQ(map.BucketCount(), 17u);
  // The next key collides: 18 x 2 > 17 grows to NextPrime(68) = 71.
  uint32_t collide = distinct.back() + 1;
  while (U32KeyHash::Hash(collide) % 17 != U32KeyHash::Hash(distinct[0]) % 17) ++collide;
  map.InsertOrAssign(collide, 2);
  EXPECT_EQ(map.BucketCount(), 71u);
  // Growing moves the nodes to new buckets, so each earlier key must still be found under the new
  // count.
  for (uint32_t k : distinct) ASSERT_NE(map.Find(k), nullptr);
  EXPECT_EQ(*map.FindValue(collide), 2);
}

TEST(HashMapTest, GrowthFactorDropsToTwoFrom10000Buckets) {
  U64Map map;
  // Starts from a prime just above the threshold, so the next growth multiplies by 2; the small
  // table above went from 17 to 71 by a factor of 4.
  map.Rehash(10007);
  EXPECT_EQ(map.BucketCount(), 10007u);
  // The loop must end: 10007 buckets cannot take 10008 keys without a collision, and by then the
  // count is far past the load limit.
  for (uint64_t k = 0; map.BucketCount() == 10007u; ++k) map.InsertOrAssign(k, Bytes16{});
  EXPECT_EQ(map.BucketCount(), NextPrime(2 * 10007));
  // An explicit rehash may also shrink the table, here from more than 20000 buckets.
  map.Rehash(9000);  // not prime: the next prime
  EXPECT_EQ(map.BucketCount(), NextPrime(9000));
  EXPECT_TRUE(IsPrime(map.BucketCount()));
}

TEST(HashMapTest, EraseWalksToTheSuccessorAndEndsAtEnd) {
  U32Map map;
  for (uint32_t k = 0; k < 40; ++k) map.InsertOrAssign(k, static_cast<int32_t>(k));
  int32_t visited = 0;
  for (auto it = map.Begin(); it != map.End(); it = map.Next(it)) ++visited;
  EXPECT_EQ(visited, 40);
  // Erasing from the beginning visits every node once and ends at end.
  auto it = map.Begin();
  int32_t erased = 0;
  while (it != map.End()) {
    // The successor has to come from Erase itself, because the erased node can no longer be used
    // to step forward.
    it = map.Erase(it);
    ++erased;
  }
  EXPECT_EQ(erased, 40);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.Begin().node, nullptr);
  // A node that is not in its chain is left alone.
  map.InsertOrAssign(1, 1);
  // Has the same key and value as the stored entry but is not linked into the map. Erase goes by
  // the node's address, so the real entry survives and the answer is the end.
  U32Map::Node stray{nullptr, 1, 1};
  EXPECT_EQ(map.Erase(U32Map::Iterator{&map, &stray, 0}).node, nullptr);
  EXPECT_EQ(map.Count(), 1);
}

TEST(HashMapTest, HashEngineStringValues) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // Short text is hashed from its last byte back: "abc" is (99 x 31 + 98) x 31 + 97 = 98274. Four
  // bytes form one word with the first byte lowest, which is why "abcd" reads reversed in
  // hexadecimal. Arithmetic wraps at 32 bits.
  const Case cases[] = {
      {"", 0u},
      {"a", 0x61u},
      {"ab", 0xc3fu},
      {"abc", 98274u},
      {"abcd", 0x64636261u},                                  // one word
      {"abcde", 0x64636261u * 31u + 101u},                    // a word, then the trailing byte
      {"abcdefgh", 0x64636261u + 31u * 0x68676665u},          // the last word first
      {"abcdefghij", 0x71d91edbu},
  };
  for (const Case& c : cases) EXPECT_EQ(HashEngineString(std::string_view(c.text)), c.hash) << c.text;
}

TEST(HashMapTest, StringMapsAndPairMapCopy) {
  EngineStringMap map;
  int a = 0;
  int b = 0;
  map.InsertOrAssign(EngineString("alpha"), &a);
  map.InsertOrAssign(EngineString("beta"), &b);
  // Looks up by a plain view of the text, so no EngineString has to be built for the search.
  EXPECT_EQ(*map.FindValue(std::string_view("beta")), &b);
  EXPECT_EQ(map.FindValue(std::string_view("gamma")), nullptr);
  map.ClearKeepBuckets();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 0u);
  EXPECT_NE(map.Pool().freeList, nullptr);  // storage kept
  map.InsertOrAssign(EngineString("again"), &a);
  EXPECT_EQ(map.Count(), 1);

  StringPairMap pairs;
  // Insert does not look for an equal key, so this map can hold several entries under one name,
  // and Find returns the one nearest the head of the chain.
  pairs.Insert(EngineString("k"), StringPairValue{EngineString("one"), 1, 0});
  pairs.Insert(EngineString("k"), StringPairValue{EngineString("two"), 0, 1});
  EXPECT_EQ(pairs.Count(), 2);
  EXPECT_EQ(pairs.Find(std::string_view("k"))->value.text, "two");  // pushed at the head
  StringPairMap copy;
  // The bucket count is taken over too. With repeated keys, Find can answer differently in the
  // copy, as the last check shows.
  ASSERT_TRUE(copy.CopyFrom(pairs));
  EXPECT_EQ(copy.BucketCount(), pairs.BucketCount());
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Find(std::string_view("k"))->value.text, "one");  // order inside a bucket reversed
}

TEST(HashMapTest, EraseAllTakesEveryEqualKeyAndKeepsTheRest) {
  StringPairMap pairs;
  EXPECT_EQ(pairs.EraseAll(std::string_view("k")), 0);  // no buckets yet
  pairs.Insert(EngineString("k"), StringPairValue{EngineString("one"), 0, 0});
  pairs.Insert(EngineString("other"), StringPairValue{EngineString("x"), 0, 0});
  pairs.Insert(EngineString("k"), StringPairValue{EngineString("two"), 0, 0});
  EXPECT_EQ(pairs.EraseAll(std::string_view("absent")), 0);
  // The equal keys were added with another key between them; the result is the number of nodes
  // removed.
  EXPECT_EQ(pairs.EraseAll(std::string_view("k")), 2);
  EXPECT_EQ(pairs.Count(), 1);
  EXPECT_EQ(pairs.Find(std::string_view("k")), nullptr);
  ASSERT_NE(pairs.Find(std::string_view("other")), nullptr);
  // The erased nodes went back to the pool: two more inserts make no block.
  const int32_t blocks = pairs.Pool().ChunkCount();
  pairs.Insert(EngineString("k"), StringPairValue{});
  pairs.Insert(EngineString("k"), StringPairValue{});
  EXPECT_EQ(pairs.Pool().ChunkCount(), blocks);
}

TEST(NodePoolTest, BlocksOf16HandOutTheLastNodeFirst) {
  NodePool pool;
  void* first = pool.AllocateNode(32);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.nodesPerBlock, 16);
  ASSERT_EQ(pool.blocks.count, 1);
  auto* block = static_cast<unsigned char*>(ArrayAt<void*>(pool.blocks, 0));
  // Nodes are handed out from the end of the block: with 16 nodes of 32 bytes, the first one
  // starts at byte 480.
  EXPECT_EQ(first, block + 15 * 32);
  // Fifteen more calls use up the first block without making another; the seventeenth allocation
  // then has to add one, and its node arrives zeroed.
  for (int i = 1; i < 16; ++i) pool.AllocateNode(32);
  EXPECT_EQ(pool.blocks.count, 1);
  auto* node = static_cast<unsigned char*>(pool.AllocateNode(32));
  EXPECT_EQ(pool.blocks.count, 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(node[i], 0);
  pool.FreeNode(node);
  // The node freed last is the first to be handed out again.
  EXPECT_EQ(pool.AllocateNode(32), node);
  pool.Clear();
  EXPECT_EQ(pool.blocks.count, 0);
  // Clearing also forgets the block size, which the next allocation sets to 16 again.
  EXPECT_EQ(pool.nodesPerBlock, 0);
  EXPECT_NE(pool.AllocateNode(32), nullptr);
  EXPECT_EQ(pool.blocks.count, 1);
  EXPECT_EQ(pool.nodesPerBlock, 16);
}

TEST(SmallContainersTest, LockedListKeepsOrderAndStringArraysEmpty) {
  LockedPointerList list;
  int items[3];
  for (int& i : items) list.Add(&i);
  EXPECT_TRUE(list.Remove(&items[1]));
  // A pointer already removed is reported as absent; the remaining items close the gap and keep
  // their order.
  EXPECT_FALSE(list.Remove(&items[1]));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0), &items[0]);
  EXPECT_EQ(list.At(1), &items[2]);

  EngineArray triples;
  // Grow yields raw room for one element, so the entry must be constructed there with placement
  // new before the destroy function may run its destructor.
  void* slot = triples.Grow(ElementWordOf<TripleStringEntry>());
  ::new (slot) TripleStringEntry{EngineString("a long first text"), EngineString("a long second text"), 7};
  DestroyTripleStringArray(triples);
  EXPECT_EQ(triples.items, nullptr);

  EngineArray records;
  slot = records.Grow(ElementWordOf<StringRecord>());
  ::new (slot) StringRecord{EngineString("a record text that is long"), 1};
  // Unlike the triple string version, this destroys the records but keeps the storage, so the
  // array still needs its own Free.
  DestroyStringRecords(records);
  EXPECT_EQ(records.count, 0);
  EXPECT_NE(records.items, nullptr);
  records.Free();
}

TEST(ThreadSlotTest, ValuesPerThreadWalkedAndDestroyed) {
  const int32_t slot = ThreadSlot::Allocate();
  ASSERT_GE(slot, 0);
  // Static, so the lambdas below can use it without a capture and still convert to plain function
  // pointers. It is atomic because one of them runs on the worker thread, and it is reset because
  // a static outlives a repeated run.
  static std::atomic<int> destroyed{0};
  destroyed = 0;
  EXPECT_EQ(ThreadSlot::Get(slot), nullptr);
  int mine = 1;
  ASSERT_TRUE(ThreadSlot::Set(slot, &mine, [](void*) { ++destroyed; }));
  EXPECT_EQ(ThreadSlot::Get(slot), &mine);

  int theirs = 2;
  std::thread worker([&] {
    EXPECT_EQ(ThreadSlot::Get(slot), nullptr);
    ThreadSlot::Set(slot, &theirs, [](void*) { ++destroyed; });
  });
  worker.join();
  EXPECT_EQ(destroyed.load(), 1);  // the worker's value went with its thread
  std::thread clearer([&] {  // clearing a value never set registers nothing
    const int32_t threads = ThreadSlot::GetThreadCount();
    EXPECT_TRUE(ThreadSlot::Set(slot, nullptr, nullptr));
    EXPECT_EQ(ThreadSlot::GetThreadCount(), threads);
    EXPECT_EQ(ThreadSlot::Get(slot), nullptr);
  });
  clearer.join();

  int seen = 0;
  // The lock keeps the set of threads still while it is walked by index; otherwise a thread
  // starting or ending could shift the entries between the count and the lookup.
  ThreadSlot::LockThreads();
  for (int32_t t = 0; t < ThreadSlot::GetThreadCount(); ++t) {
    if (ThreadSlot::GetForThread(slot, t) == &mine) ++seen;
  }
  ThreadSlot::UnlockThreads();
  EXPECT_EQ(seen, 1);
  ThreadSlot::Free(slot);
  // Freeing the slot destroys the value this thread still had in it: one from the worker's exit
  // plus this one makes two.
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(ThreadSlot::Get(slot), nullptr);
  // MaxSlots is itself out of range, so Set refuses it and returns false.
  EXPECT_FALSE(ThreadSlot::Set(ThreadSlot::MaxSlots, &mine, nullptr));
}

}  // namespace
}  // namespace engine
