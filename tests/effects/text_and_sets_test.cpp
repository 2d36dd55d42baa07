/*
 * Checks placeholder formatting and the sorted sets through their return values and counts. Insert
 * gives the index where the value sits, or -1 when it refuses.
 */
#include "effects/particles/text_and_sets.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Placeholders, ArgumentsPercentSignsAndWidths) {
  const EngineString arguments[2] = {EngineString("ab"), EngineString("c")};
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {{"%1-%2", "ab-c"}, {"%3 stays", "%3 stays"}, {"100%%", "100%"}, {"end %", "end %"},
                        {"%x%0", "%x%0"},  {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(FormatPlaceholders(c.text, arguments, 2), c.result) << c.text;
  const int32_t widths[2] = {4, 0};
  // Width 4 pads "ab" on the right with two spaces.
  EXPECT_EQ(FormatPlaceholders("[%1]", arguments, 2, widths), "[ab  ]");
  EXPECT_EQ(FormatWithInts("%1.%2.%3", 1, 22, 333), "1.22.333");
}

TEST(SortedSets, InsertModesAndTheFullSet) {
  SortedIntSet set;
  EXPECT_EQ(set.Insert(5, 0), 0);
  EXPECT_EQ(set.Insert(1, 0), 0);
  EXPECT_EQ(set.Insert(9, 0), 2);
  // With 1, 5 and 9 held, mode 1 finds the 5 at index 1 and adds nothing, while mode 2 below
  // stores a second 5.
  EXPECT_EQ(set.Insert(5, 1), 1);
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Insert(5, 2), 1);
  EXPECT_EQ(set.Count(), 4);
  EXPECT_EQ(set.Insert(5, 7), -1);
  SortedIntSet full;
  for (int32_t i = 0; i < SortedIntSet::Capacity; ++i) ASSERT_EQ(full.Insert(i, 0), i);
  EXPECT_EQ(full.Insert(1000, 0), -1);
  EXPECT_EQ(full.Count(), SortedIntSet::Capacity);

  SortedPointerSet pointers;
  int values[300];
  // Descending addresses make each new pointer the smallest, so it belongs at the front.
  for (int i = 299; i >= 0; --i) pointers.Insert(&values[i], 0);
  EXPECT_EQ(pointers.Count(), 300);
  EXPECT_EQ(pointers.At(0), &values[0]);
}

}  // namespace
}  // namespace engine
