// The class-information records of the physics runtime: which classes have
// one, what each holds once start-up is over, and that each start-up
// function ran once with its result stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/middleware/class_forest.h"

namespace engine::middleware {
namespace {

using phx::MiddlewareClassInfo;
using testing::ClassForest;

// The sets catch sharing: insert reports false when a descriptor, a data pointer or a function
// turns up a second time.
TEST(MiddlewareRecordsTest, EveryRecordSharesItsDescriptorsNameAndSize) {
  ClassForest f;
  const int32_t root = f.LargestRoot();
  std::set<const void*> items;
  std::set<phx::MiddlewareClassFunction> functions;
  std::set<int32_t> described;
  int32_t zeroValues = 0;
  for (int32_t r = 0; r < ClassRecordCount; ++r) {
    SCOPED_TRACE(r);
    const MiddlewareClassInfo& info = ClassInfos[r];
    const int32_t d = RecordRows[r].descriptor;
    EXPECT_TRUE(described.insert(d).second);
    EXPECT_EQ(info.name, ClassDescriptors[d].name);  // the very pointer
    // The largest root is the one class whose record and descriptor disagree on the size, 16 bytes
    // against 8.
    if (d == root) {
      EXPECT_EQ(info.objectSize, 16u);
      EXPECT_EQ(ClassDescriptors[d].objectSize, 8u);
    } else {
      EXPECT_EQ(info.objectSize, ClassDescriptors[d].objectSize);
    }
    EXPECT_EQ(info.objectSize % 8, 0u);
    ASSERT_NE(info.classData, nullptr);
    ASSERT_NE(info.firstFunction, nullptr);
    ASSERT_NE(info.secondFunction, nullptr);
    EXPECT_TRUE(items.insert(info.classData).second);
    EXPECT_TRUE(functions.insert(info.firstFunction).second);
    // Both functions go into one set, so none may recur in either role, in this record or another.
    EXPECT_TRUE(functions.insert(info.secondFunction).second);
    // The start-up function ran once and its value was kept, 0 included.
    EXPECT_EQ(phx::MiddlewareClassStartupCalls(r), 1);
    // Exactly one record may hold 0, and the checks after the loop pin it to record 0.
    zeroValues += info.startupValue == 0;
  }
  EXPECT_EQ(zeroValues, 1);
  EXPECT_EQ(ClassInfos[0].startupValue, 0u);
  EXPECT_NE(ClassInfos[0].classData, nullptr);  // the other fields are still set
}

// Sorts the described classes by the root of their tree and by whether they have children. The two
// splits count the same classes, 305 + 1 and 279 + 27, so both come to 306; a further class with a
// record changes one number in each pair.
TEST(MiddlewareRecordsTest, OnlyTheTwoInterfaceTreesHaveRecords) {
  ClassForest f;
  const int32_t root = f.LargestRoot();
  std::vector<bool> has(ClassDescriptorCount, false);
  for (int32_t r = 0; r < ClassRecordCount; ++r) has[RecordRows[r].descriptor] = true;
  int32_t inLargest = 0, elsewhere = 0, leaves = 0, inner = 0;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    if (!has[i]) continue;
    const int32_t top = f.RootOf(i);
    if (top == root) {
      ++inLargest;
    } else {
      ++elsewhere;
      // The single child of the other 8-byte root with one interface.
      EXPECT_EQ(ClassDescriptors[top].objectSize, 8u);
      EXPECT_EQ(ClassDescriptors[top].interfaceCount, 1u);
      EXPECT_EQ(f.Parent(i), top);
      EXPECT_EQ(ClassDescriptors[i].objectSize, 16u);
    }
    (f.children[i].empty() ? leaves : inner)++;
  }
  EXPECT_EQ(inLargest, 305);
  EXPECT_EQ(elsewhere, 1);
  EXPECT_EQ(leaves, 279);
  EXPECT_EQ(inner, 27);
  EXPECT_TRUE(has[root]);
  EXPECT_TRUE(has[f.CommonBase()]);
  // Classes the runtime keeps no record for.
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    const phx::MiddlewareClassDescriptor& d = ClassDescriptors[i];
    // The largest root is left out here because it does have a record.
    const bool interfaceRoot = d.parent == nullptr && d.objectSize == 8 && d.interfaceCount == 1 && i != root;
    const bool attributed = d.attributes != nullptr && f.children[i].size() == 4;
    if (interfaceRoot || d.interfaceCount == 4 || attributed || i == ClassDescriptorCount - 1) {
      EXPECT_FALSE(has[i]) << i;
    }
  }
  std::map<uint64_t, int32_t> sizes;
  for (const MiddlewareClassInfo& info : ClassInfos) ++sizes[info.objectSize];
  EXPECT_EQ(sizes.size(), 40u);
  EXPECT_EQ(sizes.begin()->first, 16u);
  EXPECT_EQ(sizes.rbegin()->first, 3472u);
  const std::pair<uint64_t, int32_t> frequent[] = {{32, 41}, {48, 25}, {56, 21}, {40, 20}, {128, 20},
                                                   {64, 16}, {96, 16}, {80, 15}, {144, 14}, {112, 11}};
  for (const auto& [size, count] : frequent) EXPECT_EQ(sizes[size], count) << size;
  // Forty sizes less the ten listed leaves thirty, and each of those must occur fewer than 11
  // times, the lowest listed count. In the inner loop f is a size and count pair and hides the
  // forest.
  for (const auto& [size, count] : sizes) {
    bool listed = false;
    for (const auto& f : frequent) listed = listed || f.first == size;
    if (!listed) {
      EXPECT_LT(count, 11) << size;
    }
  }
}

TEST(MiddlewareRecordsTest, RecordsAreFilledNearTheirDescriptorsExceptTheRoots) {
  ClassForest f;
  const int32_t root = f.LargestRoot();
  for (int32_t r = 0; r < ClassRecordCount; ++r) {
    const int32_t d = RecordRows[r].descriptor;
    // Checked first because operator[] on the map would add a missing record with step 0, and the
    // comparisons below would then use that.
    ASSERT_TRUE(f.recordStep.count(r)) << r;
    if (d == root) {
      EXPECT_LT(f.recordStep[r], f.built[d] - 100);  // long before, in another unit
    } else {
      EXPECT_GT(f.recordStep[r], f.built[d]) << r;
      // For a descriptor built at step 500, the record must be filled at step 501 or 502.
      EXPECT_LE(f.recordStep[r], f.built[d] + 2) << r;
    }
  }
}

}  // namespace
}  // namespace engine::middleware
