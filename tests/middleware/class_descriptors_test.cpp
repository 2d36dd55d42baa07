// The physics runtime's class descriptors as they stand at the program
// entry: the forest, the counts and distributions of their values, the lists
// and blocks they point to, the rows that tell the classes apart, the final
// group and the order in which start-up built them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "tests/middleware/class_forest.h"

namespace engine::middleware {
namespace {

using phx::MiddlewareClassDescriptor;
using testing::ClassForest;

// Counts how many descriptors give each value; a key seen for the first time starts at zero. The
// parameter is a plain function pointer, so the lambdas passed in must capture nothing. The map is
// ordered by value, so its first and last entries are the smallest and largest values seen.
std::map<int64_t, int32_t> Histogram(int64_t (*value)(const MiddlewareClassDescriptor&)) {
  std::map<int64_t, int32_t> h;
  for (const MiddlewareClassDescriptor& d : ClassDescriptors) ++h[value(d)];
  return h;
}

// Tests a half-open byte range: begin itself counts as inside, begin + bytes does not. Only the
// address is compared, so a pointer into the middle of an element passes as well.
bool InArray(const void* p, const void* begin, size_t bytes) {
  auto* b = static_cast<const unsigned char*>(begin);
  auto* q = static_cast<const unsigned char*>(p);
  return q >= b && q < b + bytes;
}

TEST(MiddlewareClassesTest, AllDescriptorsAreBuiltAndRegistered) {
  // The registry is walked link by link and only entries lying in ClassDescriptors are counted,
  // because it can hold others, such as the probe the constructor test adds when tests are
  // repeated in one process.
  int32_t inRegistry = 0;
  for (const MiddlewareClassDescriptor* d = phx::FirstRegisteredClass(); d != nullptr; d = d->nextRegistered)
    if (InArray(d, ClassDescriptors, sizeof(ClassDescriptors))) ++inRegistry;
  EXPECT_EQ(inRegistry, ClassDescriptorCount);
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    const MiddlewareClassDescriptor& d = ClassDescriptors[i];
    ASSERT_NE(d.name, nullptr) << i;
    EXPECT_TRUE(InArray(d.name, ClassTableText, ClassTableTextSize)) << i;
    // Every parent is another built descriptor of the set.
    if (d.parent != nullptr) {
      EXPECT_TRUE(InArray(d.parent, ClassDescriptors, sizeof(ClassDescriptors))) << i;
      EXPECT_NE(d.parent->name, nullptr) << i;
    }
  }
}

TEST(MiddlewareClassesTest, NamesAreUniqueInTheMainSetAndFourRepeatInTheFinalGroup) {
  std::set<std::string> main;
  for (int32_t i = 0; i < MainClassCount; ++i) main.insert(ClassDescriptors[i].name);
  // The set drops duplicates, so its size reaches the number of descriptors inserted only if no
  // two main-set names are equal.
  EXPECT_EQ(main.size(), 771u);
  std::map<std::string, int32_t> all;
  for (const MiddlewareClassDescriptor& d : ClassDescriptors) ++all[d.name];
  // A multiset keeps the two separate names that both occur twice; a plain set would merge them.
  std::multiset<int32_t> repeats;
  for (const auto& [name, count] : all)
    if (count > 1) repeats.insert(count);
  // The four names cover 2 + 2 + 3 + 4 = 11 descriptors: four in the main set and seven in the
  // final group.
  EXPECT_EQ(repeats, (std::multiset<int32_t>{2, 2, 3, 4}));  // one main-set class each, plus 1, 1, 2, 3
  // A repeated name finds the main-set descriptor.
  for (int32_t i = MainClassCount; i < ClassDescriptorCount; ++i) {
    // Skips the final-group class whose name occurs nowhere else; the lookup would rightly return
    // that class itself, which has an index past the main set.
    if (all[ClassDescriptors[i].name] == 1) continue;
    const MiddlewareClassDescriptor* found = phx::FindRegisteredClass(ClassDescriptors[i].name);
    ASSERT_NE(found, nullptr);
    EXPECT_LT(ClassForest::IndexOf(found), MainClassCount);
  }
}

TEST(MiddlewareClassesTest, ParentLinksFormTheForest) {
  ClassForest f;
  int32_t roots = 0, childlessRoots = 0, parents = 0, links = 0, equal = 0;
  std::map<int32_t, int32_t> depths, childCounts;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    // Stops the test at the first bad depth, before the counts below are built on a broken forest.
    ASSERT_LE(f.depth[i], 8) << i;  // no cycles, at most 8 links to the root
    ++depths[f.depth[i]];
    if (f.Parent(i) < 0) {
      ++roots;
      if (f.children[i].empty()) ++childlessRoots;
    } else {
      ++links;
      const uint32_t size = ClassDescriptors[i].objectSize, parentSize = ClassDescriptors[f.Parent(i)].objectSize;
      // An object contains its parent's part, so it can't be smaller than the parent. Equal sizes
      // are legal and counted apart: those children add no storage.
      EXPECT_GE(size, parentSize) << i;
      if (size == parentSize) ++equal;
    }
    if (!f.children[i].empty()) {
      ++parents;
      ++childCounts[static_cast<int32_t>(f.children[i].size())];
    }
  }
  // Roots and links together account for each descriptor once: 312 + 467 = 779. The depth
  // histogram adds up to the same 779, with its entry for depth 0 equal to the root count.
  EXPECT_EQ(roots, 312);
  EXPECT_EQ(childlessRoots, 285);
  EXPECT_EQ(links, 467);
  EXPECT_EQ(equal, 87);
  EXPECT_EQ(parents, 137);
  EXPECT_EQ(depths, (std::map<int32_t, int32_t>{{0, 312}, {1, 66}, {2, 184}, {3, 129}, {4, 41}, {5, 16}, {6, 15},
                                                {7, 14}, {8, 2}}));
  // Keys are numbers of direct children, values the classes having that many. The values add up to
  // the 137 parents, and key times value adds up to the 467 links, so a change to one link shifts
  // several of these expectations together.
  EXPECT_EQ(childCounts, (std::map<int32_t, int32_t>{{1, 82}, {2, 30}, {3, 7}, {4, 8}, {5, 1}, {6, 1}, {7, 2},
                                                     {8, 3}, {23, 1}, {31, 1}, {169, 1}}));
  // The three largest trees.
  const int32_t base = f.CommonBase();
  ASSERT_GE(base, 0);
  EXPECT_EQ(f.Descendants(base), 366);
  // Descendants leaves out the class itself, hence the + 1 for a tree size. The 369 are the base's
  // 366 descendants, the base, the root and one more class, the root's other child.
  EXPECT_EQ(f.Descendants(f.LargestRoot()) + 1, 369);
  std::multiset<int32_t> treeSizes;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i)
    if (f.Parent(i) < 0 && !f.children[i].empty()) treeSizes.insert(f.Descendants(i) + 1);
  // Childless roots are left out, so this is 312 - 285 = 27.
  EXPECT_EQ(treeSizes.size(), 27u);
  auto largest = treeSizes.rbegin();
  EXPECT_EQ(*largest++, 369);
  EXPECT_EQ(*largest++, 38);
  EXPECT_EQ(*largest, 21);
  // The third tree's root is a 1-byte class with no lists.
  int32_t third = -1;
  // Twenty descendants plus the root make the tree of 21 found above. The index stays -1 when
  // nothing matches, which the assertion below catches before it is used as a subscript.
  for (int32_t i = 0; i < ClassDescriptorCount; ++i)
    if (f.Parent(i) < 0 && f.Descendants(i) == 20) third = i;
  ASSERT_GE(third, 0);
  EXPECT_EQ(ClassDescriptors[third].objectSize, 1u);
  EXPECT_EQ(ClassDescriptors[third].enums, nullptr);
  EXPECT_EQ(ClassDescriptors[third].members, nullptr);
}

TEST(MiddlewareClassesTest, ValueDistributions) {
  const auto sizes = Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{d.objectSize}; });
  EXPECT_EQ(sizes.size(), 66u);
  int32_t multiplesOf8 = 0;
  std::set<int64_t> others;
  for (const auto& [size, count] : sizes) {
    if (size % 8 == 0) multiplesOf8 += count;
    else others.insert(size);
  }
  // The remaining 72 descriptors have the sizes listed in the next expectation.
  EXPECT_EQ(multiplesOf8, 707);
  EXPECT_EQ(others, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 12, 18, 20, 36, 44, 100, 260}));
  std::vector<std::pair<int32_t, int64_t>> byCount;
  // Negating the count makes an ascending sort put the most frequent size first. Equal counts then
  // fall back to the smaller size: 8 and 80 both occur 34 times, and 8 comes first.
  for (const auto& [size, count] : sizes) byCount.push_back({-count, size});
  std::sort(byCount.begin(), byCount.end());
  const std::pair<int32_t, int64_t> top[] = {{-103, 16}, {-90, 32}, {-56, 48}, {-54, 24},
                                             {-42, 40},  {-40, 64}, {-34, 8},  {-34, 80}};
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(byCount[k], top[k]) << k;
  // The ninth size must be strictly rarer than 34, or the choice of the top eight would depend on
  // the tie-break.
  EXPECT_GT(byCount[8].first, -34);
  EXPECT_EQ(sizes.begin()->first, 1);
  EXPECT_EQ(sizes.rbegin()->first, 3472);

  EXPECT_EQ(Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{d.interfaceCount}; }),
            (std::map<int64_t, int32_t>{{0, 759}, {1, 18}, {3, 1}, {4, 1}}));
  EXPECT_EQ(Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{d.enumCount}; }),
            (std::map<int64_t, int32_t>{{0, 646}, {1, 85}, {2, 26}, {3, 14}, {4, 6}, {5, 2}}));
  // Counts above 11 are folded into key 11, so that entry means 11 or more. The 121 classes
  // without members leave 779 - 121 = 658, the number of member lists expected in the test of
  // lists and blocks.
  EXPECT_EQ(Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{std::min(d.memberCount, 11u)}; }),
            (std::map<int64_t, int32_t>{{0, 121}, {1, 146}, {2, 149}, {3, 83}, {4, 68}, {5, 41}, {6, 35}, {7, 31},
                                        {8, 22}, {9, 19}, {10, 14}, {11, 50}}));
  // Key 8 stands for version 8 or higher; the three highest versions are checked separately below.
  EXPECT_EQ(Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{std::min(d.version, 8u)}; }),
            (std::map<int64_t, int32_t>{{0, 544}, {1, 125}, {2, 48}, {3, 21}, {4, 12}, {5, 4}, {6, 5}, {7, 3},
                                        {8, 17}}));
  EXPECT_EQ(Histogram([](const MiddlewareClassDescriptor& d) { return int64_t{d.flags}; }),
            (std::map<int64_t, int32_t>{{0, 766}, {1, 13}}));
  int64_t enums = 0, members = 0, defaults = 0, attributes = 0;
  std::vector<uint32_t> versions;
  for (const MiddlewareClassDescriptor& d : ClassDescriptors) {
    enums += d.enumCount;
    members += d.memberCount;
    // The comparison adds 1 for a present block and 0 for a null one.
    defaults += d.defaults != nullptr;
    attributes += d.attributes != nullptr;
    versions.push_back(d.version);
  }
  // Agrees with the enum histogram: 85 * 1 + 26 * 2 + 14 * 3 + 6 * 4 + 2 * 5 = 213.
  EXPECT_EQ(enums, 213);
  EXPECT_EQ(members, 3036);
  EXPECT_EQ(defaults, 122);
  EXPECT_EQ(attributes, 2);
  // Sorting through reverse iterators leaves the vector in descending order, so the highest
  // versions are at the front.
  std::sort(versions.rbegin(), versions.rend());
  EXPECT_EQ(std::vector<uint32_t>(versions.begin(), versions.begin() + 3), (std::vector<uint32_t>{35, 30, 30}));
}

TEST(MiddlewareClassesTest, ListsAndBlocksBelongToOneDescriptorEach) {
  int32_t memberLists = 0, writableLists = 0;
  // Shared by the whole loop and by all four kinds of pointer, so a list reused by another
  // descriptor, or for another purpose, fails the insertion below.
  std::set<const void*> seen;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    const MiddlewareClassDescriptor& d = ClassDescriptors[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.interfaces, nullptr);  // a count is given without a list
    // Comparing the two conditions checks both directions: a null list needs a zero count, and a
    // zero count needs a null list.
    EXPECT_EQ(d.enums == nullptr, d.enumCount == 0);
    EXPECT_EQ(d.members == nullptr, d.memberCount == 0);
    if (d.defaults != nullptr) {
      EXPECT_GT(d.memberCount, 0u);
    }
    for (const void* p : {static_cast<const void*>(d.enums), static_cast<const void*>(d.members), d.defaults,
                          d.attributes})
      if (p != nullptr) {
        EXPECT_TRUE(seen.insert(p).second);  // no list or block shared
      }
    if (d.members == nullptr) continue;
    ++memberLists;
    const bool writable = InArray(d.members, WritableClassMembers, sizeof(WritableClassMembers));
    writableLists += writable;
    if (!writable) {
      EXPECT_TRUE(InArray(d.members, ReadOnlyClassMembers, sizeof(ReadOnlyClassMembers)));
      // Entries in the read-only array must carry no enumeration pointer. A list with such a
      // pointer has to live in the writable array, where this check is not applied.
      for (uint32_t k = 0; k < d.memberCount; ++k) EXPECT_EQ(d.members[k].enumeration, nullptr);
    }
  }
  EXPECT_EQ(memberLists, 658);
  // That leaves 658 - 102 = 556 lists in the read-only array.
  EXPECT_EQ(writableLists, 102);
}

TEST(MiddlewareClassesTest, ChildrenDeclareOnlyTheirOwnMembers) {
  ClassForest f;
  int32_t fewer = 0, none = 0;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    if (f.Parent(i) < 0) continue;
    const uint32_t mine = ClassDescriptors[i].memberCount, parents = ClassDescriptors[f.Parent(i)].memberCount;
    // If a count included inherited members, a child could never have fewer than its parent. The
    // 117 children that do show that inherited members are not repeated.
    if (mine < parents) {
      ++fewer;
      // Counts only memberless children whose parent has members; a memberless child of a
      // memberless parent does not get here.
      if (mine == 0) ++none;
    }
  }
  EXPECT_EQ(fewer, 117);
  EXPECT_EQ(none, 82);
  // The 25 one-byte classes are roots with at most one member.
  int32_t oneByte = 0, onlyEnums = 0, nothing = 0;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    const MiddlewareClassDescriptor& d = ClassDescriptors[i];
    if (d.objectSize != 1) continue;
    ++oneByte;
    EXPECT_EQ(d.parent, nullptr);
    EXPECT_LE(d.memberCount, 1u);
    if (d.memberCount == 0 && d.enumCount > 0) ++onlyEnums;
    if (d.memberCount == 0 && d.enumCount == 0) ++nothing;
  }
  // The other 25 - 12 - 8 = 5 one-byte classes have exactly one member.
  EXPECT_EQ(oneByte, 25);
  EXPECT_EQ(onlyEnums, 12);
  EXPECT_EQ(nothing, 8);
}

// Expected values for one descriptor, filled by position in the order declared here, so reordering
// the fields changes the meaning of the braced rows below. For the defaults and attributes blocks
// only presence is recorded.
struct Row {
  uint32_t size, interfaces, enums, members;
  bool defaults, attributes;
  uint32_t flags, version;
};

void ExpectRow(int32_t i, const Row& row) {
  // Catches the -1 that Find returns for no match. A fatal assertion leaves only this helper; the
  // calling test carries on with its next statement.
  ASSERT_GE(i, 0);
  const MiddlewareClassDescriptor& d = ClassDescriptors[i];
  SCOPED_TRACE(d.name);
  EXPECT_EQ(d.objectSize, row.size);
  EXPECT_EQ(d.interfaceCount, row.interfaces);
  EXPECT_EQ(d.enumCount, row.enums);
  EXPECT_EQ(d.memberCount, row.members);
  EXPECT_EQ(d.defaults != nullptr, row.defaults);
  EXPECT_EQ(d.attributes != nullptr, row.attributes);
  EXPECT_EQ(d.flags, row.flags);
  EXPECT_EQ(d.version, row.version);
}

// Returns the lowest matching index, or -1. The predicate can't capture, so the forest is handed
// to it as an argument.
int32_t Find(const ClassForest& f, bool (*match)(const ClassForest&, int32_t)) {
  for (int32_t i = 0; i < ClassDescriptorCount; ++i)
    if (match(f, i)) return i;
  return -1;
}

TEST(MiddlewareClassesTest, TellingRows) {
  ClassForest f;
  const int32_t base = f.CommonBase(), root = f.LargestRoot();
  ExpectRow(root, {8, 1, 0, 0, false, false, 0, 0});
  ExpectRow(base, {16, 0, 0, 1, false, false, 0, 0});
  EXPECT_EQ(f.children[root].size(), 2u);
  const int32_t nav = ClassForest::IndexOf(phx::FindRegisteredClass("mwNavMeshGenerationSettings"));
  ExpectRow(nav, {176, 0, 4, 12, true, false, 0, 14});
  EXPECT_EQ(f.Parent(nav), base);
  // The rows found by what sets them apart, all children of the base.
  const int32_t highest = Find(f, [](const ClassForest&, int32_t i) { return ClassDescriptors[i].version == 35; });
  const int32_t most = Find(f, [](const ClassForest&, int32_t i) { return ClassDescriptors[i].memberCount == 86; });
  // The largest size occurs in both a parent and its only child; the member count of 4 selects the
  // parent, as the child has none.
  const int32_t largest = Find(f, [](const ClassForest& g, int32_t i) {
    return ClassDescriptors[i].objectSize == 3472 && ClassDescriptors[i].memberCount == 4 && g.Parent(i) >= 0;
  });
  const int32_t four = Find(f, [](const ClassForest&, int32_t i) { return ClassDescriptors[i].interfaceCount == 4; });
  // Two classes have attributes, so the number of children tells them apart.
  const int32_t attributed = Find(f, [](const ClassForest& g, int32_t i) {
    return ClassDescriptors[i].attributes != nullptr && g.children[i].size() == 4;
  });
  // Two classes sit at depth 8; the object size selects one.
  const int32_t deepest = Find(f, [](const ClassForest& g, int32_t i) {
    return g.depth[i] == 8 && ClassDescriptors[i].objectSize == 128;
  });
  for (int32_t i : {highest, most, largest, four, attributed}) EXPECT_EQ(f.Parent(i), base) << i;
  ExpectRow(highest, {688, 0, 3, 28, true, false, 0, 35});
  ExpectRow(most, {1088, 0, 3, 86, false, false, 1, 0});
  ExpectRow(largest, {3472, 0, 0, 4, false, false, 0, 0});
  ASSERT_EQ(f.children[largest].size(), 1u);
  ExpectRow(f.children[largest][0], {3472, 0, 0, 0, false, false, 0, 0});
  ExpectRow(four, {72, 4, 1, 3, false, false, 0, 0});
  EXPECT_EQ(f.children[four].size(), 7u);
  ExpectRow(attributed, {48, 0, 0, 4, true, true, 0, 0});
  ExpectRow(deepest, {128, 0, 0, 2, false, false, 0, 2});
  std::vector<uint32_t> ancestors;
  // Walks from the direct parent up to the root, where Parent turns negative. Depth 8 gives eight
  // entries, and the sizes never grow on the way up because a child is at least as large as its
  // parent.
  for (int32_t k = f.Parent(deepest); k >= 0; k = f.Parent(k)) ancestors.push_back(ClassDescriptors[k].objectSize);
  EXPECT_EQ(ancestors, (std::vector<uint32_t>{64, 40, 32, 32, 24, 24, 16, 8}));
  // Exactly one class has 31 direct children, so the match is unambiguous.
  const int32_t second = Find(f, [](const ClassForest& g, int32_t i) { return g.children[i].size() == 31; });
  ExpectRow(second, {2, 0, 3, 1, false, false, 0, 0});
  for (int32_t c : f.children[second]) {
    EXPECT_GE(ClassDescriptors[c].objectSize, 16u);
    EXPECT_LE(ClassDescriptors[c].objectSize, 144u);
  }
  // The other 8-byte roots with one interface: none has members, one has a
  // single child.
  int32_t interfaceRoots = 0, withChild = 0;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    const MiddlewareClassDescriptor& d = ClassDescriptors[i];
    if (d.parent != nullptr || d.objectSize != 8 || d.interfaceCount != 1 || i == root) continue;
    ++interfaceRoots;
    EXPECT_EQ(d.memberCount, 0u);
    EXPECT_LE(f.children[i].size(), 1u);
    withChild += f.children[i].size();
  }
  EXPECT_EQ(interfaceRoots, 5);
  EXPECT_EQ(withChild, 1);
}

TEST(MiddlewareClassesTest, FinalGroupIsBuiltLastAndRepeatsMainSetNames) {
  ClassForest f;
  std::vector<int32_t> order(ClassDescriptorCount);
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) order[i] = i;
  // Sorts descriptor indices by build step, turning the array order into the order of
  // construction.
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return f.built[a] < f.built[b]; });
  const std::vector<int32_t> last(order.end() - 8, order.end());
  // The group holds 779 - 771 = 8 classes, so eight late indices past the main set mean the whole
  // group was built after everything else.
  for (int32_t i : last) EXPECT_GE(i, MainClassCount);
  EXPECT_EQ(f.built[last.front()], FinalGroupStep);  // where the late run starts
  const int32_t final = last.back();
  ExpectRow(final, {248, 0, 0, 0, false, false, 0, 0});
  EXPECT_EQ(f.Parent(final), f.CommonBase());
  // The seven roots, by the main-set class of their name.
  std::map<std::vector<uint32_t>, std::multiset<std::vector<uint32_t>>> byNamesake;
  // Stops one short of the end: the last class built has a parent and a name of its own, and was
  // checked above.
  for (size_t k = 0; k + 1 < last.size(); ++k) {
    const MiddlewareClassDescriptor& d = ClassDescriptors[last[k]];
    EXPECT_EQ(d.parent, nullptr);
    EXPECT_EQ(d.version, 0u);
    const MiddlewareClassDescriptor* namesake = phx::FindRegisteredClass(d.name);
    ASSERT_NE(namesake, &d);
    // The key is the main-set class's size, enum count, member count and version; the value
    // collects the shapes of its repeats. A multiset is needed because two repeats of the 80-byte
    // class have the same shape, {64, 0, 7}.
    byNamesake[{namesake->objectSize, namesake->enumCount, namesake->memberCount, namesake->version}].insert(
        {d.objectSize, d.enumCount, d.memberCount});
    EXPECT_NE(d.members, namesake->members);  // lists of its own
  }
  using Shapes = std::multiset<std::vector<uint32_t>>;
  EXPECT_EQ(byNamesake, (std::map<std::vector<uint32_t>, Shapes>{
                            {{16, 0, 2, 0}, Shapes{{16, 0, 2}}},
                            {{40, 1, 4, 0}, Shapes{{24, 0, 2}}},
                            {{40, 3, 9, 0}, Shapes{{32, 3, 8}, {40, 3, 9}}},
                            {{80, 2, 10, 1}, Shapes{{64, 0, 7}, {64, 0, 7}, {80, 2, 10}}}}));
}

TEST(MiddlewareClassesTest, BuildOrderDoesNotFollowTheTree) {
  ClassForest f;
  int32_t before = 0;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i) {
    ASSERT_GE(f.built[i], 0) << i;
    // Counts children constructed ahead of their parent. Such a child stores the address of a
    // descriptor that has not been built yet, which is why the constructor must not read through
    // it.
    if (f.Parent(i) >= 0 && f.built[i] < f.built[f.Parent(i)]) ++before;
  }
  EXPECT_EQ(before, 165);
  const int32_t base = f.CommonBase();
  int32_t baseChildrenBefore = 0;
  for (int32_t c : f.children[base]) baseChildrenBefore += f.built[c] < f.built[base];
  EXPECT_EQ(baseChildrenBefore, 58);
  // The base lies below this root, yet is built first.
  EXPECT_LT(f.built[base], f.built[f.LargestRoot()]);
  // The eight flagged roots with members are built one after the other.
  std::vector<int32_t> flaggedRoots;
  for (int32_t i = 0; i < ClassDescriptorCount; ++i)
    if (ClassDescriptors[i].flags == 1 && f.Parent(i) < 0) flaggedRoots.push_back(i);
  std::sort(flaggedRoots.begin(), flaggedRoots.end(), [&](int32_t a, int32_t b) { return f.built[a] < f.built[b]; });
  // Object sizes of the run, in build order.
  const std::vector<uint32_t> run = {192, 560, 32, 8, 32, 128, 16, 64};
  bool found = false;
  // Slides a window of eight over the flagged roots. Adding on the left avoids an unsigned
  // subtraction that would wrap if there were fewer than eight.
  for (size_t s = 0; s + run.size() <= flaggedRoots.size() && !found; ++s) {
    bool match = true;
    for (size_t k = 0; k < run.size() && match; ++k) {
      const int32_t i = flaggedRoots[s + k];
      // Neighbours may be at most two steps apart, so one other descriptor can be built between
      // them. The first entry of the window has no predecessor to measure from.
      match = ClassDescriptors[i].objectSize == run[k] && ClassDescriptors[i].memberCount > 0 &&
              (k == 0 || f.built[i] - f.built[flaggedRoots[s + k - 1]] <= 2);
    }
    found = match;
  }
  EXPECT_TRUE(found);
}

// The constructor records what it is given and touches neither the parent
// nor the member entries: both may point at storage that is not built yet.
TEST(MiddlewareClassesTest, ConstructorReadsNeitherParentNorMembers) {
  alignas(MiddlewareClassDescriptor) static unsigned char unbuilt[sizeof(MiddlewareClassDescriptor)];
  // A nonzero pattern makes a read of the parent yield nonsense pointers and counts, where zeros
  // could pass for an empty class.
  std::memset(unbuilt, 0xCD, sizeof(unbuilt));
  const auto* parent = reinterpret_cast<const MiddlewareClassDescriptor*>(unbuilt);
  const auto* members = reinterpret_cast<const phx::MiddlewareClassMember*>(uintptr_t{16});  // unmapped
  // The registry keeps every descriptor for the process: a run builds a
  // probe of its own (building the last one again would link it to itself)
  // under a name of its own.
  static std::deque<MiddlewareClassDescriptor> probes;
  // A deque does not move its elements when it grows at the end, so the registry's links and the
  // name pointers handed out by c_str() stay valid when the test is repeated.
  static std::deque<std::string> names;
  // The size is read before the push, so the first run is named probeClass0 and the next
  // probeClass1.
  names.push_back("probeClass" + std::to_string(names.size()));
  MiddlewareClassDescriptor& probe = probes.emplace_back();
  // Taken after the deque has default-constructed its element, so the difference below measures
  // only the construction that follows.
  const int32_t count = phx::RegisteredClassCount();
  ::new (&probe) MiddlewareClassDescriptor(names.back().c_str(), parent, 24, nullptr, 3, nullptr, 0, members, 2,
                                           nullptr, nullptr, 1, 7);
  EXPECT_EQ(probe.parent, parent);
  EXPECT_EQ(probe.members, members);
  // The count is kept although the list passed with it is null, the same combination the table's
  // own descriptors have.
  EXPECT_EQ(probe.interfaceCount, 3u);
  EXPECT_EQ(probe.memberCount, 2u);
  EXPECT_EQ(probe.version, 7u);
  EXPECT_EQ(phx::RegisteredClassCount(), count + 1);
  // A newly built descriptor becomes the head of the registry list.
  EXPECT_EQ(phx::FirstRegisteredClass(), &probe);
  EXPECT_EQ(phx::FindRegisteredClass(names.back()), &probe);
}

}  // namespace
}  // namespace engine::middleware
