/*
 * Checks when a stored navigation build may be reused. A digest is made from each of two build
 * inputs, and the pair is compared by entries, links and descriptor. Most cases change one thing
 * in a copy of a common base input and state whether that change must count as a difference; a
 * mismatch also logs its reason, which is checked as text. The remaining tests take a digest
 * through a stream and a copy, compare descriptors alone, and place links, whose local points
 * count in the comparison while their world points do not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/log_capture.h"
#include "tests/world/navbuild_fixture.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navbuild/nav_build_digest.h"
#include "world/navbuild/nav_build_result.h"

namespace engine {
namespace {

using navbuild_test::Grid;
using navbuild_test::Input;

// Category 0 holds the entries a and b, category 1 holds s, and there is one default link. a and b
// differ in name and position, so swapping them is a visible change.
NavBuildInput TwoEntries() {
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("a", 1, 1.0f)},
                               {NavGeometryCategory::Mesh, Grid("b", 1, 1.0f, 5.0f)},
                               {NavGeometryCategory::Seed, Grid("s", 1, 1.0f)}});
  input.links.emplace_back();
  return input;
}

// The first input plays the stored digest and the second the new one; the log texts checked below
// depend on that order.
bool Matches(const NavBuildInput& a, const NavBuildInput& b) {
  NavBuildDigest x, y;
  MakeNavBuildDigest(&x, a);
  MakeNavBuildDigest(&y, b);
  return NavBuildDigestsMatch(x, y);
}

TEST(NavDigestTest, SameInputMatchesAlsoAfterAStreamRoundTrip) {
  const NavBuildInput input = TwoEntries();
  EXPECT_TRUE(Matches(input, input));
  NavBuildDigest made;
  MakeNavBuildDigest(&made, input);
  // Set to the opposite of its default, so that reading true back shows the stream never carried
  // it. The final match then also shows that toggle plays no part in the comparison.
  made.descriptor.toggle.state = false;
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteNavBuildDigest(made, writer);
  // Writing leaves the stream at its end, so it has to go back to the start before the reader can
  // use it.
  stream.Seek(0);
  TaggedBinaryReader reader(stream);
  NavBuildDigest read;
  ASSERT_TRUE(ReadNavBuildDigest(&read, reader));
  EXPECT_EQ(read.state, 2);
  EXPECT_TRUE(read.descriptor.toggle.state) << "toggle is not stored";
  EXPECT_TRUE(NavBuildDigestsMatch(read, made));
}

TEST(NavDigestTest, DifferencesThatCount) {
  const NavBuildInput base = TwoEntries();
  NavBuildInput swapped = base;
  std::swap(swapped.categories[0][0], swapped.categories[0][1]);
  EXPECT_FALSE(Matches(base, swapped));
  NavBuildInput renamed = base;
  renamed.categories[0][1].name = EngineString("c");
  EXPECT_FALSE(Matches(base, renamed));
  NavBuildInput moved = base;
  moved.categories[0][0].vertices[0].x += 1.0f;
  EXPECT_FALSE(Matches(base, moved));
  NavBuildInput balanced = base;  // x + y + z unchanged
  balanced.categories[0][0].vertices[0].x += 1.0f;
  // The entry's coordinate sum of about 4 becomes 4 + 1 - 1, so the comparison sees no change
  // although two coordinates moved.
  balanced.categories[0][0].vertices[0].z -= 1.0f;
  EXPECT_TRUE(Matches(base, balanced));
  NavBuildInput unnumbered = base;  // a scene vertex of no number is a change
  // The NaN carries through into the coordinate sum. Ordered comparisons with NaN are false, so a
  // check that looks for a difference above the tolerance would let this input pass as unchanged;
  // the comparison has to ask for a difference within it.
  unnumbered.categories[0][0].vertices[0].y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Matches(base, unnumbered));
  NavBuildInput link = base;
  link.links[0].link.localPoints[1][2] += 0.01f;
  EXPECT_FALSE(Matches(base, link));
  NavBuildInput placed = base;  // world points and the user byte do not count
  placed.links[0].link.worldPoints[0][0] = 9.0f;
  placed.links[0].link.userByte = 3;
  EXPECT_TRUE(Matches(base, placed));
  // A slope limit the second run's kind filter reads: the stored result's
  // annotation marks were made under the old one, so it is not reused.
  NavBuildInput walk = base;
  walk.descriptor.traversal.listA.entries.emplace_back().record.enabled = true;
  NavBuildInput steeper = walk;
  steeper.descriptor.traversal.listA.entries[0].record.slopeLimit = 45.0f;
  EXPECT_TRUE(Matches(walk, walk));
  EXPECT_FALSE(Matches(walk, steeper));

  // Opened after the mismatches above so that their messages stay out. The Clear calls below
  // likewise tie each text to one comparison.
  LogCapture log;
  NavBuildInput second = base;
  second.categories[1].push_back(second.categories[1][0]);
  EXPECT_FALSE(Matches(base, second));
  EXPECT_TRUE(log.Contains("category 1 holds 1 stored, 2 new"));
  // The stored entry's name is the message's one text; the entry totals are
  // the two numbers when the category lists differ in length.
  log.Clear();
  EXPECT_FALSE(Matches(base, renamed));
  EXPECT_TRUE(log.Contains("entry b renamed"));
  NavBuildInput fewer = base;
  // The removed category is empty, so both sides still total 3 entries and only the number of
  // categories differs.
  fewer.categories.pop_back();
  log.Clear();
  EXPECT_FALSE(Matches(base, fewer));
  EXPECT_TRUE(log.Contains("3 stored entries, 3 new entries"));
  // After the last Clear, the log holds only the messages of the final comparison, so the level is
  // checked for those.
  for (const LogEntry& e : log.Entries()) EXPECT_EQ(e.level, 2u) << e.text;
}

TEST(NavDigestTest, CopyTakesEveryFieldAndOntoItselfChangesNothing) {
  NavBuildInput source = TwoEntries();
  source.descriptor.flag = true;
  source.descriptor.traversal.namedNumbers.entries.emplace_back().record.number = 3;
  NavBuildDigest from;
  MakeNavBuildDigest(&from, source);
  from.state = 2;

  // The target holds more entries, categories and links than the source.
  NavBuildInput larger = TwoEntries();
  // The target starts with 4 entries, one more category and 2 links, so the copy has to shrink its
  // lists; one that only overwrote or appended would leave old items behind.
  larger.categories[0].push_back(larger.categories[0][0]);
  larger.categories.emplace_back();
  larger.links.emplace_back();
  NavBuildDigest to;
  MakeNavBuildDigest(&to, larger);
  ASSERT_TRUE(NavBuildDigest::CopyFrom(&to, &from));
  EXPECT_EQ(to.state, 2);
  EXPECT_EQ(to.categoryCounts, from.categoryCounts);
  ASSERT_EQ(to.entries.size(), from.entries.size());
  for (size_t i = 0; i < to.entries.size(); ++i) {
    EXPECT_EQ(to.entries[i].name.View(), from.entries[i].name.View());
    EXPECT_EQ(to.entries[i].coordinateSum, from.entries[i].coordinateSum);
    EXPECT_EQ(to.entries[i].value, from.entries[i].value);
  }
  EXPECT_EQ(to.links.size(), 1u);
  EXPECT_TRUE(to.descriptor.flag);
  EXPECT_TRUE(NavDocumentsEqual(to.descriptor, from.descriptor));
  EXPECT_TRUE(NavBuildDigestsMatch(to, from));

  // A copy that cleared the target before reading the source would lose everything here, since
  // both are the same object.
  ASSERT_TRUE(NavBuildDigest::CopyFrom(&to, &to));
  EXPECT_EQ(to.entries.size(), from.entries.size());
  EXPECT_TRUE(NavBuildDigestsMatch(to, from));
}

TEST(NavDigestTest, CoordinateSumsWithinTheToleranceMatch) {
  const NavBuildInput base = TwoEntries();
  // The entry's sum is near 4, where floats keep about 5e-7: far finer than
  // the tolerance.
  const struct {
    float shift;
    bool match;
  } cases[] = {{0.25f * nav_build::CompareTolerance, true},
               {0.75f * nav_build::CompareTolerance, true},
               {4.0f * nav_build::CompareTolerance, false}};
  // The factors 0.25, 0.75 and 4 stay clear of the tolerance itself, where rounding in the sum
  // could tip the result either way.
  for (const auto& c : cases) {
    NavBuildInput moved = base;
    moved.categories[0][0].vertices[0].y += c.shift;
    EXPECT_EQ(Matches(base, moved), c.match) << c.shift;
  }
}

TEST(NavDigestTest, DescriptorComparisonForReuse) {
  NavBuildSettings a;
  // Each list changed below needs one entry, because the case functions index entries[0] without a
  // check.
  auto& kind = a.traversal.listC.entries.emplace_back();
  kind.name = InternedString::FromCString("climb");
  auto& profile = a.profileValues.entries.emplace_back();
  profile.name = InternedString::FromCString("ground");
  auto& number = a.traversal.namedNumbers.entries.emplace_back();
  number.name = InternedString::FromCString("floors");
  // Switched off so that the blockF case shows that values inside a disabled block still count.
  a.generation.blockE.blockF.enabled = false;
  struct Case {
    const char* what;
    void (*change)(NavBuildSettings*);
    bool equal;
  } cases[] = {
      {"toggle", [](NavBuildSettings* d) { d->toggle.state = !d->toggle.state; }, true},
      {"kind renamed", [](NavBuildSettings* d) { d->traversal.listC.entries[0].name = InternedString::FromCString("x"); }, true},
      {"kind colour", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.color.x = 1; }, true},
      {"kind aux scalar", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.auxScalar2 = 1; }, true},
      {"kind head count", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.headCount = 1; }, false},
      {"number renamed", [](NavBuildSettings* d) { d->traversal.namedNumbers.entries[0].name = InternedString::FromCString("x"); }, false},
      // The kind filter's own floats count too: its marks are part of the
      // stored result.
      {"kind own 2 (filter radius)", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.kindParam1 = 9; }, false},
      {"kind own 3 (filter slope)", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.slopeLimit = 9; }, false},
      {"kind own 4", [](NavBuildSettings* d) { d->traversal.listC.entries[0].record.kindParam16 = 9; }, false},
      {"profile renamed", [](NavBuildSettings* d) { d->profileValues.entries[0].name = InternedString::FromCString("x"); }, false},
      {"NaN", [](NavBuildSettings* d) { d->generation.scalar2 = std::numeric_limits<float>::quiet_NaN(); }, true},
      {"disabled blockF", [](NavBuildSettings* d) { d->generation.blockE.blockF.scalar1 += 1; }, false},
      {"visibility", [](NavBuildSettings* d) { d->visibility.ringRadius = 2; }, false},
      {"flag", [](NavBuildSettings* d) { d->flag = true; }, false},
  };
  // Each case changes a fresh copy, so changes never add up. The NaN case expects equality: an
  // unordered descriptor float is not taken as a difference, the opposite of the rule for scene
  // coordinates above.
  for (const Case& c : cases) {
    NavBuildSettings b = a;
    c.change(&b);
    EXPECT_EQ(NavBuildDescriptorEqual(a, b), c.equal) << c.what;
  }
  NavBuildSettings two = a, reversed = a;
  auto& second = two.traversal.listC.entries.emplace_back();
  second.record.kindParam16 = 4;
  // two holds climb, then second, and reversed holds second, then climb: the same entries, so only
  // their order can cause the mismatch. second refers into the list of two, so growing the list of
  // reversed leaves it valid.
  reversed.traversal.listC.entries.insert(reversed.traversal.listC.entries.begin(), second);
  EXPECT_FALSE(NavBuildDescriptorEqual(two, reversed)) << "entries in another order";
}

TEST(NavLinkTest, PlacementShorteningAndEquality) {
  NavLink link;
  EXPECT_EQ((link.optionB ? 1 : 0) | (link.optionC ? 2 : 0), 3);
  EXPECT_EQ(link.optionA, 1);
  // Edge A of length 10 along x, edge B of length 2.
  const float points[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 5}, {2, 0, 5}};
  std::memcpy(link.localPoints, points, sizeof(points));
  // With radius 1, edge A goes from 10 to 8, twice the radius, while edge B keeps its length of 2
  // instead of shrinking to nothing.
  ASSERT_TRUE(PlaceNavLink(&link, nullptr, Matrix4::Identity(), 1.0f));
  auto length = [&](int i) {
    const float* p = link.worldPoints[i];
    // The argument is the index of an edge's first point: 0 measures points 0 and 1, 2 measures
    // points 2 and 3. Height is left out, as the points all have y = 0.
    const float* q = link.worldPoints[i + 1];
    return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[2] - p[2]) * (q[2] - p[2]));
  };
  EXPECT_NEAR(length(0), 8.0f, 1e-4f);
  EXPECT_NEAR(length(2), 2.0f, 1e-4f);
  // Edge A started at z = 0, so its whole z is the sideways push. The absolute value leaves open
  // to which side it goes.
  EXPECT_NEAR(std::fabs(link.worldPoints[0][2]), 1.0f + 0.05f, 1e-5f) << "pushed by radius + side offset";
  float p[3] = {0, 0, 0}, q[3] = {3, 0, 0};
  // Taking 10 off a segment of length 3 would turn it around; the last argument is the length it
  // stops at, here 2.5.
  ShrinkNavSegment(p, q, 10.0f, 2.5f);
  EXPECT_NEAR(q[0] - p[0], 2.5f, 1e-5f);

  NavPlacedLink a, b;
  b.link.worldPoints[2][1] = 4.0f;
  EXPECT_TRUE(NavPlacedLinkEqual(a, b));
  // The differing world point above was ignored, yet a shift of 0.001 in a local point is enough
  // to make the links unequal.
  b.link.localPoints[0][0] = 1.0e-3f;
  EXPECT_FALSE(NavPlacedLinkEqual(a, b));
}

}  // namespace
}  // namespace engine
