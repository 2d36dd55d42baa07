/*
 * Exercises the keyed array helpers: front-to-back searches over weak references and texts, and
 * insert and find over three sorted arrays that hold plain pairs, entries owning a value array and
 * a weak block count, and pairs with a text key. Each sorted test pushes a table of steps through
 * one array and compares the returned index, so the rows depend on the ones before them. The final
 * contents, block counts and emptied sources then show who owns what. The arrays are freed by hand
 * at the end of each test.
 */
#include "script/shared/keyed_arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/weak_target.h"

namespace engine {
namespace {

using Target = testing::WeakTarget;

// A value array of one u64 (8-byte elements).
EngineArray ValuesOf(uint64_t v) {
  // The caller owns the returned array and has to free it unless an insert has moved it away.
  EngineArray a;
  a.ConstructFilled(1, 0x8000008u, &v);
  return a;
}

// An emptied array reads as 0, which the map test uses for none of its values, so a moved-out
// array can't pass for a filled one.
uint64_t FirstValue(const EngineArray& a) { return a.count > 0 ? ArrayAt<uint64_t>(a, 0) : 0; }

TEST(KeyedArraysTest, WeakListIndexOfReadsEachBlockUnderAHoldAndFindsTheFirst) {
  Target a, b;
  std::vector<WeakRef> refs;
  refs.push_back(WeakRef::FromObject(&a));
  refs.push_back(WeakRef::FromObject(&b));
  refs.push_back(WeakRef::FromObject(&b));
  // The cast relies on a WeakRef being exactly one block pointer. items points into the vector's
  // storage, so refs must not grow from here on.
  auto* items = reinterpret_cast<WeakRefBlock* const*>(refs.data());
  EXPECT_EQ(IndexOfWeakTarget(items, 3, &a), 0);
  EXPECT_EQ(IndexOfWeakTarget(items, 3, &b), 1) << "the first of two";
  // Two counts: one for the target's own slot and one for refs[0]. A search that kept its hold
  // would leave 3.
  EXPECT_EQ(a.block->Count(), 2) << "the hold is given back";
  EXPECT_EQ(IndexOfWeakTarget(items, 0, &a), -1);
  EXPECT_EQ(IndexOfWeakTarget(items, -1, &a), -1);
  {
    Target c;
    EXPECT_EQ(IndexOfWeakTarget(items, 3, &c), -1);
  }
  // A target that died no longer matches its old address.
  WeakRefBlock* held = a.block;
  // The slot is passed by address, so held is the copy that still reaches the block afterwards.
  // refs[0] keeps that block alive.
  WeakRefBlock::DetachTarget(&a.block);
  EXPECT_EQ(IndexOfWeakTarget(items, 3, &a), -1);
  EXPECT_EQ(held->Count(), 1) << "only the reference holds the block now";
}

TEST(KeyedArraysTest, TextListIndexOfComparesWholeTexts) {
  // Index 3 repeats index 0 to show that the first match wins, and index 2 is the empty text that
  // a null search finds.
  const EngineString texts[] = {EngineString("hip"), EngineString("Hip"), EngineString(""), EngineString("hip")};
  const char* hip = "hip";
  EXPECT_EQ(IndexOfText(texts, 4, "hip"), 0) << "the first of two";
  EXPECT_EQ(IndexOfText(texts, 4, &hip), 0);
  EXPECT_EQ(IndexOfText(texts, 4, "Hip"), 1) << "case counts";
  EXPECT_EQ(IndexOfText(texts, 4, "hi"), -1) << "a prefix is no match";
  // A bare nullptr names no pointer type, so the cast picks the form that takes characters.
  EXPECT_EQ(IndexOfText(texts, 4, static_cast<const char*>(nullptr)), 2) << "null reads as the empty text";
  EXPECT_EQ(IndexOfText(texts, 0, "hip"), -1);
  EXPECT_EQ(IndexOfText(texts, -1, "hip"), -1);
}

TEST(KeyedArraysTest, SortedPairsKeepUnsignedOrderAndApplyTheModes) {
  EngineArray pairs;
  struct Step {
    uint64_t key;
    uint64_t value;
    int32_t mode;
    int32_t answer;
  };
  // With the key present, mode 0 replaces, 1 keeps the old pair and answers its index, 2 inserts
  // before it and 3 answers -1. After three rows the keys are 2, 5, 1<<63; a signed comparison
  // would put the last one first.
  const Step steps[] = {
      {5, 50, 0, 0},  {1ull << 63, 90, 0, 1}, {2, 20, 3, 0},  // an absent key goes in whatever the mode
      {5, 51, 1, 1},  // kept
      {5, 52, 0, 1},  // replaced
      {5, 53, 2, 1},  // in front of the equal one
      {5, 54, 3, -1},  // refused
  };
  for (const Step& step : steps) {
    const SortedPair pair{step.key, step.value};
    EXPECT_EQ(SortedPairsInsert(&pairs, &pair, step.mode), step.answer) << step.key << " mode " << step.mode;
  }
  ASSERT_EQ(pairs.count, 4);
  const uint64_t keys[] = {2, 5, 5, 1ull << 63};
  const uint64_t values[] = {20, 53, 52, 90};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ArrayAt<SortedPair>(pairs, i).key, keys[i]) << i;
    EXPECT_EQ(ArrayAt<SortedPair>(pairs, i).value, values[i]) << i;
  }
  // Two pairs have key 5, and the find doesn't promise which of them it answers.
  const int32_t five = SortedPairsFind(pairs, 5);
  EXPECT_TRUE(five == 1 || five == 2);
  EXPECT_EQ(SortedPairsFind(pairs, 1ull << 63), 3);
  EXPECT_EQ(SortedPairsFind(pairs, 3), -1);
  EXPECT_EQ(SortedPairsFind(EngineArray{}, 3), -1);
  // A pair of the array itself inserted in front of its equal one.
  EXPECT_EQ(SortedPairsInsert(&pairs, &ArrayAt<SortedPair>(pairs, 3), 2), 3);
  // The source pair lay in the array that grew from 4 to 5 elements, so its value had to survive
  // the shift. Both copies read 90.
  EXPECT_EQ(ArrayAt<SortedPair>(pairs, 3).value, 90u);
  EXPECT_EQ(ArrayAt<SortedPair>(pairs, 4).value, 90u);
  // Plain pairs own nothing, so releasing the buffer is enough; the other two sorted arrays have
  // free functions of their own.
  pairs.Free(SortedPair::ElementWord);
}

TEST(KeyedArraysTest, SortedArrayMapKeepsUnsignedOrderAndAppliesTheModes) {
  Target owner, other;
  EngineArray map;
  struct Step {
    uint64_t key;
    uint64_t value;
    int32_t mode;
    int32_t answer;
  };
  const Step steps[] = {
      {5, 50, 0, 0},   {1ull << 63, 90, 0, 1}, {2, 20, 0, 0},  // top bit after all others
      {5, 51, 1, 1},   // kept
      {5, 52, 0, 1},   // replaced
      {5, 53, 2, 1},   // inserted before its equal
      {5, 54, 3, -1},  // refused
      {7, 70, 3, 3},   // an absent key goes in whatever the mode
  };
  for (const Step& s : steps) {
    SortedArrayMapEntry e;
    e.key = s.key;
    e.values = ValuesOf(s.value);
    e.block = WeakRefBlock::GetOrCreate(owner.WeakBlockSlot(), &owner);
    EXPECT_EQ(SortedArrayMapInsert(&map, &e, s.mode), s.answer) << s.key << " mode " << s.mode;
    // This holds for mode 1 only because the table's one such row meets a key that is already
    // there.
    const bool taken = s.answer >= 0 && s.mode != 1;
    EXPECT_EQ(e.values.count, taken ? 0 : 1) << "the array moves in only when the element does";
    // A kept or refused row still owns its one-element array here; after a taken row there is
    // nothing left in it.
    e.values.Free();
  }
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  for (int32_t i = 0; i < map.count; ++i) {
    const auto& e = ArrayAt<SortedArrayMapEntry>(map, i);
    seen.push_back({e.key, FirstValue(e.values)});
  }
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{2, 20}, {5, 53}, {5, 52}, {7, 70}, {1ull << 63, 90}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(owner.block->Count(), 1 + 5) << "each entry holds one count of its block";
  const int32_t five = SortedArrayMapFind(map, 5);
  EXPECT_TRUE(five == 1 || five == 2);
  EXPECT_EQ(SortedArrayMapFind(map, 3), -1);
  EXPECT_EQ(SortedArrayMapFind(EngineArray{}, 3), -1);

  // A replacement swaps the block: the old one loses the entry's count.
  SortedArrayMapEntry e;
  e.key = 7;
  e.values = ValuesOf(71);
  e.block = WeakRefBlock::GetOrCreate(other.WeakBlockSlot(), &other);
  EXPECT_EQ(SortedArrayMapInsert(&map, &e, 0), 3);
  // The entry at index 3 gave its count of owner's block back, leaving the slot and four entries.
  // other's block has its slot and this one entry.
  EXPECT_EQ(owner.block->Count(), 1 + 4);
  EXPECT_EQ(other.block->Count(), 2);
  EXPECT_EQ(FirstValue(ArrayAt<SortedArrayMapEntry>(map, 3).values), 71u);
  // An element replaced by itself keeps its array and its count.
  EXPECT_EQ(SortedArrayMapInsert(&map, &ArrayAt<SortedArrayMapEntry>(map, 3), 0), 3);
  // Source and destination are the same element, so releasing the old array before taking the new
  // one would lose the 71.
  EXPECT_EQ(FirstValue(ArrayAt<SortedArrayMapEntry>(map, 3).values), 71u);
  EXPECT_EQ(other.block->Count(), 2);
  // Mode 2 with an element of the map itself: the copy takes its array.
  EXPECT_EQ(SortedArrayMapInsert(&map, &ArrayAt<SortedArrayMapEntry>(map, 3), 2), 3);
  EXPECT_EQ(FirstValue(ArrayAt<SortedArrayMapEntry>(map, 3).values), 71u);
  // The insert at 3 pushed the source up to 4, where it stays without its array. Both entries
  // count the block, hence 3 with the slot.
  EXPECT_EQ(ArrayAt<SortedArrayMapEntry>(map, 4).values.count, 0);
  EXPECT_EQ(other.block->Count(), 3);

  SortedArrayMapFree(&map);
  EXPECT_EQ(map.count, 0);
  EXPECT_EQ(owner.block->Count(), 1);
  EXPECT_EQ(other.block->Count(), 1);
}

TEST(KeyedArraysTest, SortedNamedPairsOrderByTextAndMoveTheirKeys) {
  EngineArray pairs;
  const std::string longName(40, 'm');  // held on the heap, not inline
  struct Step {
    const char* key;
    uint64_t value;
    int32_t mode;
    int32_t answer;
  };
  // Traced: axle goes before wheel, the long name between them, mode 2 puts a second wheel at 2
  // and mode 0 replaces that one. Mode 4 refuses an equal key as mode 3 does, and mode 9 still
  // inserts an absent one.
  const Step steps[] = {{"wheel", 1, 0, 0}, {"axle", 2, 0, 0}, {longName.c_str(), 3, 0, 1}, {"wheel", 4, 1, 2},
                        {"wheel", 5, 2, 2}, {"wheel", 6, 0, 2}, {"wheel", 7, 4, -1}, {"", 8, 9, 0}};
  for (const Step& s : steps) {
    SortedNamedPair p;
    p.key = EngineString(s.key);
    p.value = s.value;
    EXPECT_EQ(SortedNamedPairsInsert(&pairs, &p, s.mode), s.answer) << s.key << " mode " << s.mode;
    const bool taken = s.answer >= 0 && s.mode != 1;
    // A taken key is moved out and left empty; a key that was empty to begin with reads so either
    // way.
    EXPECT_EQ(p.key.Empty(), taken || s.key[0] == '\0') << s.key;
  }
  std::vector<std::pair<std::string, uint64_t>> seen;
  for (int32_t i = 0; i < pairs.count; ++i) {
    const auto& p = ArrayAt<SortedNamedPair>(pairs, i);
    seen.push_back({std::string(p.key.View()), p.value});
  }
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"", 8}, {"axle", 2}, {longName, 3}, {"wheel", 6}, {"wheel", 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(SortedNamedPairsFind(pairs, "axle"), 1);
  EXPECT_EQ(SortedNamedPairsFind(pairs, longName), 2);
  EXPECT_EQ(SortedNamedPairsFind(pairs, "hub"), -1);
  // Mode 2 with a pair of the array itself copies its text.
  EXPECT_EQ(SortedNamedPairsInsert(&pairs, &ArrayAt<SortedNamedPair>(pairs, 2), 2), 2);
  // Unlike the map's array, the text is copied, so the source pushed up to index 3 keeps its key.
  EXPECT_EQ(ArrayAt<SortedNamedPair>(pairs, 2).key, longName);
  EXPECT_EQ(ArrayAt<SortedNamedPair>(pairs, 3).key, longName);
  SortedNamedPairsFree(&pairs);
  EXPECT_EQ(pairs.count, 0);
}

}  // namespace
}  // namespace engine
