/*
 * Exercises the counted objects and arrays of the navigation library: what a record list releases
 * when its last reference goes, how an integer array is copied into storage of different sizes and
 * ownership, and which edges the search filter lets through. Objects start with one reference, and
 * Watched reports its own destruction through a flag, which makes releases visible to the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/navbuild/nav_library_objects.h"

namespace engine {
namespace {

using namespace navmesh;

// A counted object that tells when it goes.
class Watched : public LibraryObject {
 public:
  // The flag is borrowed and is written by the destructor, so it must outlive the object.
  explicit Watched(bool* gone) : gone_(gone) {}
  ~Watched() override { *gone_ = true; }

 private:
  bool* gone_;
};

// ASSERT_TRUE leaves only this helper on failure; the calling test carries on.
void FillInts(MiddlewareArray* array, std::initializer_list<int32_t> values) {
  for (int32_t v : values) ASSERT_TRUE(array->Append(&v, sizeof v));
}

TEST(NavLibraryObjectsTest, RecordListDropsItsReferencesAndLists) {
  bool goneA = false, goneB = false, keptGone = false;
  auto* onlyHere = new Watched(&goneA);
  auto* alsoB = new Watched(&goneB);
  auto* kept = new Watched(&keptGone);
  AddLibraryReference(kept);  // the test holds one more

  auto* list = new NavTraversalRecordList();
  // `first` is filled completely before the next Grow, which may move the records and leave the
  // pointer stale.
  auto* first = static_cast<NavTraversalRecord*>(list->records.Grow(sizeof(NavTraversalRecord)));
  ASSERT_NE(first, nullptr);
  first->referenceA = onlyHere;
  first->referenceB = kept;
  FillInts(&first->first, {1, 2, 3});
  FillInts(&first->second, {4});
  auto* second = static_cast<NavTraversalRecord*>(list->records.Grow(sizeof(NavTraversalRecord)));
  ASSERT_NE(second, nullptr);
  // The release below must cope with a record whose reference A was never set.
  second->referenceB = alsoB;  // reference A unset
  ReleaseLibraryReference(list);

  EXPECT_TRUE(goneA);
  EXPECT_TRUE(goneB);
  EXPECT_FALSE(keptGone) << "a reference held elsewhere keeps its object";
  // Two references, the record's and the test's, less the one the list dropped.
  EXPECT_EQ(LibraryReferenceCount(kept), 1u);
  ReleaseLibraryReference(kept);
  EXPECT_TRUE(keptGone);

  ReleaseLibraryReference(new NavTraversalRecordList());  // an empty list frees nothing else
}

TEST(NavLibraryObjectsTest, IntArrayCopies) {
  NavIntArray source;
  FillInts(&source.values, {5, 6, 7});
  source.word = 0xabcd;

  NavIntArray small;
  // Room for two, one used: the three source values cannot fit, so the copy has to grow the
  // storage.
  ASSERT_TRUE(small.values.Reserve(2, sizeof(int32_t)));
  FillInts(&small.values, {9});
  ASSERT_EQ(small.values.Capacity(), 2);
  ASSERT_TRUE(CopyNavIntArray(&small, source));
  EXPECT_EQ(small.values.count, 3);
  EXPECT_EQ(small.values.Capacity(), 3) << "grown to exactly the source's count";
  EXPECT_EQ(small.values.At<int32_t>(2), 7);
  EXPECT_EQ(small.word, 0xabcdu);

  NavIntArray large;
  ASSERT_TRUE(large.values.Reserve(8, sizeof(int32_t)));
  void* storage = large.values.data;
  ASSERT_TRUE(CopyNavIntArray(&large, source));
  EXPECT_EQ(large.values.data, storage) << "room enough: the storage stays";
  EXPECT_EQ(large.values.count, 3);
  EXPECT_EQ(large.values.At<int32_t>(0), 5);

  int32_t borrowed[4] = {};
  NavIntArray onLoan;
  onLoan.values.data = borrowed;
  // The capacity word carries the not-owned bit beside a capacity of 4. Three values fit, so the
  // copy writes into the borrowed buffer and leaves the bit set.
  onLoan.values.capacityWord = NotOwnedBit | 4u;
  ASSERT_TRUE(CopyNavIntArray(&onLoan, source));
  EXPECT_EQ(onLoan.values.data, borrowed);
  EXPECT_FALSE(onLoan.values.Owned());
  EXPECT_EQ(borrowed[1], 6);

  ASSERT_TRUE(CopyNavIntArray(&source, source));
  EXPECT_EQ(source.values.count, 3);
  // `onLoan` is left out because its storage is the local array above.
  for (NavIntArray* a : {&source, &small, &large}) a->values.Free(sizeof(int32_t));
}

TEST(NavLibraryObjectsTest, EdgeFilterRefusesInnerEdges) {
  auto* filter = new NavSearchEdgeFilter();
  EXPECT_EQ(LibraryReferenceCount(filter), 1u);
  EXPECT_EQ(filter->sizeField, 0xffff);
  EXPECT_EQ(filter->enabled, 1);
  // Bit 0x10 alone decides: 0xef has every other bit set and passes, while 0x10 by itself is
  // refused.
  const struct {
    uint8_t flags;
    bool passes;
  } cases[] = {{0x00, true}, {0x01, true}, {0xef, true}, {0x10, false}, {0x11, false}, {0xff, false}};
  for (const auto& c : cases) {
    NavEdge edge;
    edge.flags = c.flags;
    // The cast prints the flags as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(filter->Passes(edge), c.passes) << int(c.flags);
  }
  ReleaseLibraryReference(filter);
}

}  // namespace
}  // namespace engine
