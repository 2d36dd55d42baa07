// Lookups and sorted inserts: the insert modes of strings and keyed weak
// references, finds, and the prefix test.
#include <gtest/gtest.h>

#include "ui/ui_lookups.h"

namespace engine {
namespace {

// Target of the weak references. Its block pointer starts null and is filled in by
// WeakRef::Assign, which is given its address.
struct Keyed {
  uint64_t key;
  WeakRefBlock* block = nullptr;
};
uint64_t KeyOf(const void* target) { return static_cast<const Keyed*>(target)->key; }

// The first three inserts give c, m, x. For a string already present, mode 1 returns its index,
// mode 2 adds another in front of it, and mode 3 refuses with -1.
TEST(UiLookupsTest, SortedStringInsertModes) {
  EngineArray a;
  EXPECT_EQ(SortedInsertString(&a, EngineString("m"), 1), 0);
  EXPECT_EQ(SortedInsertString(&a, EngineString("c"), 1), 0);
  EXPECT_EQ(SortedInsertString(&a, EngineString("x"), 1), 2);
  EXPECT_EQ(SortedInsertString(&a, EngineString("m"), 1), 1);  // present: kept
  EXPECT_EQ(a.count, 3);
  EngineString moved("c");
  EXPECT_EQ(SortedInsertString(&a, static_cast<EngineString&&>(moved), 2), 0);  // in front of the equal one
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(SortedInsertString(&a, EngineString("c"), 3), -1);
  // The list is now c, c, m, x, so "m" is found at index 2 and nothing is added.
  EXPECT_EQ(SortedInsertString(&a, EngineString("m"), 0), 2);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(BinarySearchString(a, "x"), 3);
  EXPECT_EQ(BinarySearchString(a, "q"), -1);
  const char* expected[] = {"c", "c", "m", "x"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ArrayAt<EngineString>(a, i).View(), expected[i]);
  FreeStringArray(&a);
}

TEST(UiLookupsTest, KeyedWeakReferences) {
  Keyed one{1}, two{2}, three{3};
  WeakRef r1, r2, r3;
  r1.Assign(&one, &one.block);
  r2.Assign(&two, &two.block);
  r3.Assign(&three, &three.block);
  EngineArray refs;
  EXPECT_EQ(SortedInsertByKey(&refs, r3, 1, &KeyOf), 0);
  EXPECT_EQ(SortedInsertByKey(&refs, r1, 1, &KeyOf), 0);
  EXPECT_EQ(SortedInsertByKey(&refs, r2, 1, &KeyOf), 1);
  EXPECT_EQ(SortedInsertByKey(&refs, r2, 1, &KeyOf), 1);
  // A mode other than the known ones is refused and leaves the array as it was.
  EXPECT_EQ(SortedInsertByKey(&refs, r2, 7, &KeyOf), -1);
  EXPECT_EQ(refs.count, 3);
  EXPECT_EQ(two.block->Count(), 3);  // the target's share, ours and the array's
  EXPECT_EQ(BinarySearchByKey(refs, 3, &KeyOf), 2);
  EXPECT_EQ(BinarySearchByKey(refs, 4, &KeyOf), -1);
  EXPECT_EQ(FindIndexByKey(ArrayItems<WeakRef>(refs), refs.count, 2, &KeyOf), 1);
  // The array's shares are given back one by one before its memory is freed.
  for (int32_t i = 0; i < refs.count; ++i) ArrayAt<WeakRef>(refs, i).Release();
  refs.Free();
  void* items[] = {&one, &two, &two};
  // Of two equal pointers the first index is returned; with a count of 0 nothing is found, even
  // though the pointer is in the array.
  EXPECT_EQ(FindPointerIndex(items, 3, static_cast<void*>(&two)), 1);
  EXPECT_EQ(FindPointerIndex(items, 0, static_cast<void*>(&one)), -1);
  // Copies: onto itself the count stays; a null source empties it.
  WeakRef copy = r1;
  const int32_t before = one.block->Count();
  WeakRefCopyAssign(copy, copy);
  EXPECT_EQ(one.block->Count(), before);
  WeakRefCopyAssign(copy, WeakRef());
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(one.block->Count(), before - 1);
  // Gives up each target's own share of its block; r1 to r3 still hold theirs at this point.
  for (Keyed* k : {&one, &two, &three}) WeakRefBlock::DetachTarget(&k->block);
}

TEST(UiLookupsTest, TextStartsWithAt) {
  const char* text = "ui/HudMovie";
  // Offset 3 skips "ui/", so the comparison starts at "HudMovie". "HudMovieX" runs past the end of
  // the text and fails, and "hud" matches only when the last argument turns case off.
  const char* cases[][2] = {{"hud", "0"}, {"Hud", "1"}, {"HudMovie", "1"}, {"HudMovieX", "0"}, {"", "1"}};
  for (const auto& c : cases) {
    const char* prefix = c[0];
    EXPECT_EQ(TextStartsWithAt(&text, &prefix, 3, false), c[1][0] == '1') << prefix;
  }
  const char* lower = "hud";
  EXPECT_TRUE(TextStartsWithAt(&text, &lower, 3, true));
  const char* end = "";
  const char* some = "a";
  EXPECT_TRUE(TextStartsWithAt(&end, &end, 0, false));
  EXPECT_FALSE(TextStartsWithAt(&end, &some, 0, false));
}

}  // namespace
}  // namespace engine
