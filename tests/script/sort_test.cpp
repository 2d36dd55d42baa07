/*
 * Exercises two families of sorts, SortElements and EngineSort, with the heap, insertion sort,
 * search and sorted set helpers around them. Sorted output alone cannot tell which path a range
 * took, so an order that counts its comparisons, or equal keys with a visible sequence number,
 * makes the path show. Bounds come in two styles that must not be mixed: the top-level sorts, heap
 * builders and sift-downs take an end one past the last element, while the range, heap and
 * insertion sorts take the address of the last element itself. The sorted array tests refill one
 * EngineArray between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/array.h"
#include "script/shared/sort.h"

namespace engine {
namespace {

struct Member {
  int id;
};
using Record = CostRecord<Member>;

// Counts comparisons, to see which path a range takes.
struct CountingOrder {
  // Held by pointer so that the call operator can be const and copies of the order still add to
  // one tally.
  int* count;
  bool operator()(int32_t a, int32_t b) const {
    ++*count;
    return a < b;
  }
};

TEST(SortTest, IntsEndSortedForEveryShape) {
  // The fixed seed gives the same random shapes on each run.
  std::mt19937 random(42);
  // The sizes surround the switch from insertion sort to partitioning between 11 and 12 elements,
  // and add the empty range and lengths that need several partitions.
  for (int n : {0, 1, 2, 3, 11, 12, 13, 50, 257, 1000}) {
    std::vector<std::vector<int32_t>> shapes;
    std::vector<int32_t> ascending(static_cast<size_t>(n));
    // Centred on zero so that negative values take part: n = 11 gives -5 to 5.
    for (int i = 0; i < n; ++i) ascending[static_cast<size_t>(i)] = i - n / 2;
    shapes.push_back(ascending);
    shapes.emplace_back(ascending.rbegin(), ascending.rend());
    // emplace_back constructs with parentheses, so this is n copies of 7 and not a list of two
    // numbers.
    shapes.emplace_back(static_cast<size_t>(n), 7);
    std::vector<int32_t> randomValues(static_cast<size_t>(n));
    // Values run from -10 to 9, only 20 different ones, so duplicates are certain from n = 50
    // upwards.
    for (auto& v : randomValues) v = static_cast<int32_t>(random() % 20) - 10;
    shapes.push_back(randomValues);
    for (auto& shape : shapes) {
      std::vector<int32_t> expected = shape;
      std::sort(expected.begin(), expected.end());
      std::vector<int32_t> sorted = shape;
      SortInts(sorted.data(), sorted.data() + sorted.size());
      EXPECT_EQ(sorted, expected) << n;
      // The next two sorts take the address of the last element, which an empty range does not
      // have; size 0 is left to SortInts.
      if (n > 0) {
        std::vector<int32_t> heap = shape;
        HeapSortInts(heap.data(), heap.data() + heap.size() - 1);
        EXPECT_EQ(heap, expected) << n;
        std::vector<int32_t> insertion = shape;
        InsertionSortInts(insertion.data(), insertion.data() + insertion.size() - 1);
        EXPECT_EQ(insertion, expected) << n;
      }
    }
  }
}

TEST(SortTest, DepthBudgetAndSmallRanges) {
  // These results fit twice the whole part of log2 n: 12 elements give 2 * 3 = 6, and a single one
  // gives 0.
  EXPECT_EQ(SortDepthBudget(2), 2);
  EXPECT_EQ(SortDepthBudget(12), 6);
  EXPECT_EQ(SortDepthBudget(1), 0);
  // 11 elements go straight to insertion sort: already sorted costs n - 1
  // comparisons; 12 are partitioned first and cost more.
  int count = 0;
  std::vector<int32_t> eleven = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SortElements(eleven.data(), eleven.data() + 11, CountingOrder{&count});
  EXPECT_EQ(count, 10);
  count = 0;
  std::vector<int32_t> twelve = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  SortElements(twelve.data(), twelve.data() + 12, CountingOrder{&count});
  EXPECT_GT(count, 11);
  EXPECT_TRUE(std::is_sorted(twelve.begin(), twelve.end()));
  // A depth budget of 1 heap-sorts at once.
  std::vector<int32_t> values = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10, 12};
  // 13 elements, which is past the insertion sort's limit, so the budget is consulted at all.
  SortRange(values.data(), values.data() + values.size() - 1, IntOrder{}, 1);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// Builds an input that drives a quicksort into its worst case: values are
// fixed lazily, the one compared most recently as a pivot candidate staying
// "gas" (larger than every fixed value) as long as possible.
struct Adversary {
  // The state sits behind pointers because copies of the order have to share it, and because the
  // caller reads the finished values afterwards.
  std::vector<int32_t>* values;
  int32_t gas;
  int32_t* solid;
  int32_t* candidate;
  bool operator()(int32_t x, int32_t y) const {
    std::vector<int32_t>& v = *values;
    // When two gas values meet, one must be fixed so that the answer can hold for good: x if it is
    // the candidate, otherwise y. Say the candidate is 4 and indices 4 and 9 are compared with
    // nothing fixed yet: index 4 gets 0, the next number becomes 1, 9 becomes the candidate, and
    // the answer is true.
    if (v[x] == gas && v[y] == gas) v[x == *candidate ? x : y] = (*solid)++;
    if (v[x] == gas) {
      *candidate = x;
    } else if (v[y] == gas) {
      *candidate = y;
    }
    // At most one side is still gas here. Fixed numbers are handed out upwards from 0 and stay
    // below gas, so answers already given remain true however the rest is fixed.
    return v[x] < v[y];
  }
};

TEST(SortTest, EngineSortEdgeCases) {
  // 0 and 1 elements: not even compared.
  int count = 0;
  int32_t one = 4;
  EngineSort(&one, &one, CountingOrder{&count});
  EngineSort(&one, &one + 1, CountingOrder{&count});
  EXPECT_EQ(count, 0);
  EXPECT_EQ(one, 4);

  // 11 elements: exactly the insertion sort's comparisons.
  std::vector<int32_t> eleven = {7, 3, 9, 1, 10, 0, 4, 8, 2, 6, 5};
  std::vector<int32_t> byInsertion = eleven;
  int insertionCount = 0;
  EngineInsertionSort(byInsertion.data(), byInsertion.data() + 10, CountingOrder{&insertionCount});
  count = 0;
  EngineSort(eleven.data(), eleven.data() + 11, CountingOrder{&count});
  EXPECT_EQ(count, insertionCount);
  EXPECT_EQ(eleven, byInsertion);

  // 12 equal keys end as an unlimited quicksort leaves them, not as the heap
  // sort would: the budget was not used up.
  std::vector<Record> equal, unlimited, heap;
  // All costs are equal, so `batchRun` is the only trace of where a record went, and the final
  // sequence tells one algorithm from another.
  for (int32_t i = 0; i < 12; ++i) equal.push_back(Record{nullptr, 1.0f, i});
  unlimited = heap = equal;
  EngineSort(equal.data(), equal.data() + 12, CostOrder{});
  // A budget of 1000 cannot run out on 12 elements, which makes this the plain quicksort result to
  // compare with.
  EngineSortRange(unlimited.data(), unlimited.data() + 11, CostOrder{}, 1000);
  EngineHeapSort(heap.data(), heap.data() + 11, CostOrder{});
  std::vector<int32_t> order, unlimitedOrder, heapOrder;
  for (int32_t i = 0; i < 12; ++i) {
    order.push_back(equal[static_cast<size_t>(i)].batchRun);
    unlimitedOrder.push_back(unlimited[static_cast<size_t>(i)].batchRun);
    heapOrder.push_back(heap[static_cast<size_t>(i)].batchRun);
  }
  EXPECT_EQ(order, unlimitedOrder);
  EXPECT_NE(order, heapOrder);

  // A pivot killer: quadratic without the budget, n log n with it.
  constexpr int32_t n = 2000;
  // All values start as gas, which is n itself. What gets sorted is the list of indices, and
  // comparing them is what fixes the values.
  std::vector<int32_t> values(n, n);
  std::vector<int32_t> indices(n);
  for (int32_t i = 0; i < n; ++i) indices[static_cast<size_t>(i)] = i;
  int32_t solid = 0, candidate = 0;
  // The huge budget keeps the heap sort out, because the input has to be shaped by the quicksort's
  // own choice of pivots.
  EngineSortRange(indices.data(), indices.data() + n - 1, Adversary{&values, n, &solid, &candidate}, 1 << 30);
  // Values never fixed get the numbers that remain, so the result is a permutation of 0 to n - 1.
  for (int32_t& v : values) {
    if (v == n) v = solid++;
  }
  // Copied now because the next sort puts `values` in order and the bad input would be lost.
  std::vector<int32_t> killer = values;
  int unbounded = 0;
  EngineSortRange(values.data(), values.data() + n - 1, CountingOrder{&unbounded}, 1 << 30);
  // For 2000 elements this bound is 500,000 comparisons, while the one for the budgeted run below
  // is 128,000, so a single run cannot meet both.
  EXPECT_GT(unbounded, n * n / 8) << "the input defeats the pivot choice";
  count = 0;
  EngineSort(killer.data(), killer.data() + n, CountingOrder{&count});
  EXPECT_TRUE(std::is_sorted(killer.begin(), killer.end()));
  EXPECT_LT(count, 64 * n) << "the heap sort took over";

  // The named instances.
  int32_t objects[3];
  // The pointers lead into one array, where the language defines the order of addresses.
  void* pointers[3] = {&objects[2], &objects[0], &objects[1]};
  SortPointers(pointers, pointers + 3);
  EXPECT_EQ(pointers[0], &objects[0]);
  EXPECT_EQ(pointers[2], &objects[2]);
  PointerValuePair pairs[3] = {{&objects[1], 1}, {&objects[2], 2}, {&objects[0], 0}};
  SortPointerPairs(pairs, pairs + 3);
  EXPECT_EQ(pairs[0].value, 0u);
  EXPECT_EQ(pairs[2].value, 2u);
  // Chosen so that a narrower or signed comparison would show: all ones would read as -1, and 1 <<
  // 40 cut to 32 bits would be 0.
  uint64_t wide[4] = {~0ull, 3, 0, 1ull << 40};
  InsertionSortU64(wide, wide + 3);
  EXPECT_TRUE(std::is_sorted(wide, wide + 4));
}

// A negative cost means unmeasured and goes first; measured costs follow from the largest down,
// zero among them. So 3, -1, 5, 0, -1 becomes -1, -1, 5, 3, 0.
TEST(SortTest, CostOrderPutsNewMembersFirstThenLargerCosts) {
  Member members[5] = {{0}, {1}, {2}, {3}, {4}};
  std::vector<Record> records = {
      {&members[0], 3, 0}, {&members[1], -1, 0}, {&members[2], 5, 0}, {&members[3], 0, 0}, {&members[4], -1, 0}};
  SortByCost(records.data(), records.data() + records.size());
  EXPECT_EQ(records[0].cost, -1);
  EXPECT_EQ(records[1].cost, -1);
  EXPECT_EQ(records[2].cost, 5);
  EXPECT_EQ(records[3].cost, 3);
  EXPECT_EQ(records[4].cost, 0);

  // Not-a-number counts as unmeasured; large member lists sort the same way.
  std::mt19937 random(3);
  std::vector<Record> many;
  for (int i = 0; i < 300; ++i) {
    // Costs run from -5 to 44, so negative ones mix with the not-a-number entries placed at each
    // 37th index from 0.
    float cost = static_cast<float>(random() % 50) - 5.0f;
    if (i % 37 == 0) cost = std::nanf("");
    many.push_back(Record{&members[0], cost, i});
  }
  SortByCost(many.data(), many.data() + many.size());
  // Asks the order itself whether a pair is reversed, since comparing costs directly means nothing
  // for not-a-number. Equivalent neighbours pass.
  for (size_t i = 1; i < many.size(); ++i) EXPECT_FALSE(CostOrder{}(many[i], many[i - 1])) << i;
  EXPECT_TRUE(CostOrder::Unmeasured(many[0].cost));
  EXPECT_FALSE(CostOrder::Unmeasured(many.back().cost));

  // Insertion sort keeps equivalent members in their order.
  std::vector<Record> stable = {{&members[0], -1, 0}, {&members[1], 2, 1}, {&members[2], -1, 2}, {&members[3], -5, 3}};
  // -1, -1 and -5 are equivalent although the numbers differ, so they keep the sequence 0, 2, 3,
  // and the one measured cost moves to the end.
  InsertionSortByCost(stable.data(), stable.data() + 3);
  EXPECT_EQ(stable[0].batchRun, 0);
  EXPECT_EQ(stable[1].batchRun, 2);
  EXPECT_EQ(stable[2].batchRun, 3);
  EXPECT_EQ(stable[3].batchRun, 1);
}

TEST(SortTest, HeapsAndSiftDown) {
  std::vector<int32_t> values = {3, 9, 1, 7, 5, 8};
  MakeHeapInts(values.data(), values.data() + values.size());
  EXPECT_TRUE(std::is_heap(values.begin(), values.end()));
  EXPECT_EQ(values[0], 9);

  std::vector<int32_t> heap = {1, 9, 8, 3, 4};
  // Returns the index where the sifted value comes to rest: 1 gives way to 9, then to 4, and stops
  // at index 4.
  EXPECT_EQ(SiftDownInts(heap.data(), heap.data(), heap.data() + heap.size()), 4);
  EXPECT_EQ(heap, (std::vector<int32_t>{9, 4, 8, 3, 1}));

  std::vector<KeyedPair> pairs = {{1, 0.5f}, {2, 3.0f}, {3, 2.0f}};
  // The root's 0.5 gives way to the larger child, 3.0 at index 1, which has no children among
  // three elements.
  EXPECT_EQ(SiftDownByKey(pairs.data(), pairs.data(), pairs.data() + 3), 1);
  EXPECT_EQ(pairs[0].word, 2u);
  SortElements(pairs.data(), pairs.data() + 3, KeyOrder{});
  EXPECT_EQ(pairs[0].key, 0.5f);
  EXPECT_EQ(pairs[2].key, 3.0f);

  Member m{0};
  // In cost order these run -1, 4, 2, 1, so cost 1 is the top of the heap and the last element
  // after the heap sort.
  std::vector<Record> records = {{&m, 1, 0}, {&m, -1, 1}, {&m, 4, 2}, {&m, 2, 3}};
  MakeHeapByCost(records.data(), records.data() + records.size());
  EXPECT_EQ(records[0].cost, 1);  // the last in cost order sits on top
  HeapSortByCost(records.data(), records.data() + records.size() - 1);
  EXPECT_EQ(records[0].cost, -1);
  EXPECT_EQ(records[3].cost, 1);
  // Index 3 has no children in a heap of four, so nothing moves. The index returned counts from
  // the start of the heap, not from the node sifted.
  EXPECT_EQ(SiftDownByCost(records.data(), records.data() + 3, records.data() + 4), 3);
}

class SortedArrayTest : public ::testing::Test {
 protected:
  void Fill(std::initializer_list<int32_t> values) {
    // ConstructFrom builds the array anew, so the storage of the case before is freed first.
    array.Free();
    array.ConstructFrom(static_cast<int32_t>(values.size()), ElementWordOf<int32_t>(), values.begin());
  }
  std::vector<int32_t> Values() const {
    const auto* items = static_cast<const int32_t*>(array.items);
    return std::vector<int32_t>(items, items + array.count);
  }
  void TearDown() override { array.Free(); }
  EngineArray array;
};

TEST_F(SortedArrayTest, BinarySearch) {
  int32_t value = 4;
  EXPECT_EQ(BinarySearchInts(array, &value), -1);  // empty
  Fill({-5, 1, 4, 9, 12});
  struct Case {
    int32_t value, index;
  };
  // The three misses lie below the first element (-6), between two (0) and above the last (13).
  for (Case c : {Case{-5, 0}, Case{1, 1}, Case{4, 2}, Case{9, 3}, Case{12, 4}, Case{0, -1}, Case{13, -1}, Case{-6, -1}})
    EXPECT_EQ(BinarySearchInts(array, &c.value), c.index) << c.value;
  // Unsigned: -5 is the largest.
  Fill({1, 4, 9, -5});
  // The same bits as the stored -5, read as 4294967291, so the array is in ascending order for an
  // unsigned search.
  uint32_t big = static_cast<uint32_t>(-5);
  EXPECT_EQ(BinarySearchUInts(array, &big), 3);
}

// An absent value goes in at its sorted place and its index is returned. For a value already there
// the mode decides: 0 and 1 return its index and leave these ints as they were, 2 inserts a
// duplicate, and 3 refuses with -1.
TEST_F(SortedArrayTest, SortedSetInsertModes) {
  struct Case {
    int32_t value, mode, result;
    std::vector<int32_t> after;
  };
  const Case cases[] = {
      {5, 0, 2, {1, 4, 5, 9}}, {5, 1, 2, {1, 4, 5, 9}}, {4, 1, 1, {1, 4, 9}}, {4, 0, 1, {1, 4, 9}},
      {4, 2, 1, {1, 4, 4, 9}}, {4, 3, -1, {1, 4, 9}},   {0, 0, 0, {0, 1, 4, 9}}, {10, 1, 3, {1, 4, 9, 10}},
  };
  for (const Case& c : cases) {
    Fill({1, 4, 9});
    EXPECT_EQ(SortedIntSetInsert(&array, &c.value, c.mode), c.result) << c.value << " mode " << c.mode;
    EXPECT_EQ(Values(), c.after);
  }
  // The value may live in the array itself.
  Fill({1, 4, 9});
  // Making room can move the items under this pointer, so the insert must have read the value by
  // then. Here it points at the 4 that is being duplicated.
  EXPECT_EQ(SortedIntSetInsert(&array, static_cast<int32_t*>(array.items) + 1, 2), 1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 4, 4, 9}));
}

TEST(SortedU64SetTest, KeysCompareUnsignedAndFollowTheModes) {
  EngineArray keys;
  // Read as a signed number this would be the smallest key instead of the largest.
  const uint64_t top = 1ull << 63;
  for (uint64_t k : {top, uint64_t{5}, uint64_t{1}}) EXPECT_GE(SortedU64SetInsert(&keys, &k, 0), 0);
  const auto* items = static_cast<const uint64_t*>(keys.items);
  EXPECT_EQ(std::vector<uint64_t>(items, items + keys.count), (std::vector<uint64_t>{1, 5, top})) << "the top bit sorts last";
  const uint64_t five = 5, absent = 7;
  EXPECT_EQ(BinarySearchU64s(keys, &five), 1);
  EXPECT_EQ(BinarySearchU64s(keys, &absent), -1);
  EXPECT_EQ(SortedU64SetInsert(&keys, &five, 1), 1);
  EXPECT_EQ(SortedU64SetInsert(&keys, &five, 3), -1);
  EXPECT_EQ(keys.count, 3) << "kept and refused change nothing";
  keys.Free();
}

TEST_F(SortedArrayTest, UniqueSortedInts) {
  Fill({1, 1, 2, 3, 3, 3});
  // The result is the number of elements removed, not the number left. Here both are 3; the later
  // cases, 0 for no duplicates and 2 for three sevens, tell them apart.
  EXPECT_EQ(UniqueSortedInts(&array), 3);
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3}));
  Fill({1, 2, 3});
  EXPECT_EQ(UniqueSortedInts(&array), 0);
  EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3}));
  Fill({7, 7, 7});
  EXPECT_EQ(UniqueSortedInts(&array), 2);
  EXPECT_EQ(Values(), (std::vector<int32_t>{7}));
  Fill({});
  EXPECT_EQ(UniqueSortedInts(&array), 0);
}

TEST(SearchTest, LinearSearches) {
  int a = 0, b = 0, c = 0;
  void* items[] = {&a, &b, &c, &b};
  void* wanted = &b;
  void* missing = nullptr;
  // The pointer stands at 1 and at 3, and the first match wins. The value sought is passed by
  // address.
  EXPECT_EQ(IndexOfPointer(items, 4, &wanted), 1);
  EXPECT_EQ(IndexOfPointer(items, 4, &missing), -1);
  EXPECT_EQ(IndexOfPointer(items, 0, &wanted), -1);

  struct Sixteen {
    void* pointer;
    int64_t other;
  };
  // Both record types in this test have their key first and take 16 bytes, 8 + 8 here and 4 + 12
  // in IntRecord.
  static_assert(sizeof(Sixteen) == 16);
  Sixteen records[3] = {{&a, 1}, {&c, 2}, {&b, 3}};
  void* third = &b;
  EXPECT_EQ(IndexOfRecordPointer(records, 3, &third), 2);
  EXPECT_EQ(IndexOfRecordPointer(records, 2, &third), -1);

  struct IntRecord {
    int32_t key;
    int32_t pad[3];
  };
  IntRecord ints[3] = {{5, {}}, {-2, {}}, {5, {}}};
  int32_t five = 5, minusTwo = -2, other = 9;
  EXPECT_EQ(IndexOfRecordInt(ints, 3, &five), 0);
  EXPECT_EQ(IndexOfRecordInt(ints, 3, &minusTwo), 1);
  EXPECT_EQ(IndexOfRecordInt(ints, 3, &other), -1);
}

}  // namespace
}  // namespace engine
