/*
 * Checks that copies of the navigation build settings are deep and replace what the target held,
 * first alone and then inside a build descriptor and a mesh record. A seeded fill makes two
 * settings differ in known places, and a comparison through their documents, backed by list sizes
 * and storage addresses, decides whether a copy is equal yet independent. Targets are filled
 * beforehand or copied to twice, so appending instead of replacing would be caught.
 */
#include "world/navigation/nav_build_settings.h"

#include <gtest/gtest.h>

#include "world/navigation/nav_build_descriptor.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

// The seed reaches nested numbers and list entries, so different seeds give unequal settings. It
// appends to some lists and is therefore meant for settings not filled before.
void Fill(NavBuildSettings* s, uint32_t seed) {
  s->flag = true;
  s->toggle.state = false;
  s->traversal.radius = static_cast<float>(seed);
  s->traversal.namedNumbers.entries.push_back({InternedString::FromCString("floor"), {static_cast<int32_t>(seed)}});
  s->traversal.listC.entries.resize(2);
  s->traversal.listC.entries[1].name = InternedString::FromCString("ledge");
  s->traversal.listC.entries[1].record.kindParam19 = static_cast<float>(seed) + 0.5f;
  s->generation.blockE.blockF.count = static_cast<int32_t>(seed);
  s->generation.mode3.value = 7;
  s->profileValues.entries.push_back({InternedString::FromCString("coarse"), {2.0f}});
  s->visibility.hiddenPathStep = 3.0f;
}

// Storage is compared only for two different objects with entries: an object shares storage with
// itself, and empty vectors may both return a null data pointer.
void ExpectSame(const NavBuildSettings& a, const NavBuildSettings& b) {
  EXPECT_TRUE(NavDocumentsEqual(a, b));
  EXPECT_EQ(a.traversal.listC.entries.size(), b.traversal.listC.entries.size());
  if (!a.traversal.listC.entries.empty() && &a != &b) {
    EXPECT_NE(a.traversal.listC.entries.data(), b.traversal.listC.entries.data()) << "lists have storage of their own";
  }
}

TEST(NavBuildSettings, CopyIsDeepAndOntoItselfNothing) {
  NavBuildSettings source, copy;
  EXPECT_TRUE(NavDocumentsEqual(source, copy));
  Fill(&source, 7);
  Fill(&copy, 1000);  // replaced, not appended to
  // Shows that the comparison can see a difference, without which the equality after the copy
  // would prove little.
  EXPECT_FALSE(NavDocumentsEqual(source, copy));
  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &source));
  ExpectSame(copy, source);
  // The fill stores seed + 0.5, so 7.5 comes from the source; the target's own value was 1000.5.
  EXPECT_EQ(copy.traversal.listC.entries[1].record.kindParam19, 7.5f);

  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &copy));
  ExpectSame(copy, source);

  // Copying from empty settings must clear the lists, not leave the old entries in place.
  const NavBuildSettings empty;
  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &empty));
  EXPECT_TRUE(copy.traversal.listC.entries.empty());
  EXPECT_TRUE(NavDocumentsEqual(copy, empty));
}

TEST(NavBuildSettings, DescriptorCopyTakesSettingsAndMeshRecordTakesBuildPart) {
  NavBuildDescriptor a, b;
  a.intValue = 4;
  Fill(&a.settings, 3);
  ASSERT_TRUE(CopyNavBuildDescriptor(&b, &a));
  EXPECT_EQ(b.intValue, 4);
  ExpectSame(b.settings, a.settings);

  NavBuildPart part;
  part.state = 7;
  part.entries.push_back(NavBuildName{EngineString("floor"), 1.0f, 2});
  part.entries.push_back(NavBuildName{EngineString("roof"), 3.0f, 4});
  part.categoryCounts.push_back(12);
  // Despite its name, this member is filled and compared as build settings.
  Fill(&part.descriptor, 5);
  NavGeneratedElement generated;
  generated.link.userValue = 0xfeed;
  part.links.push_back(generated);

  NavMeshRecord* record = NewNavRecord<NavMeshRecord>();
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(NavBuildPart::CopyFrom(&record->digest, &part));
  // Appending would leave four entries and two links after this second call, instead of the two
  // and one checked below.
  ASSERT_TRUE(NavBuildPart::CopyFrom(&record->digest, &part));  // twice: entries replaced, not added
  EXPECT_EQ(record->digest.state, 7);
  ASSERT_EQ(record->digest.entries.size(), 2u);
  EXPECT_TRUE(record->digest.entries[1].name.Equals("roof"));
  EXPECT_EQ(record->digest.entries[1].value, 4);
  EXPECT_EQ(record->digest.categoryCounts[0], 12);
  ASSERT_EQ(record->digest.links.size(), 1u);
  EXPECT_EQ(record->digest.links[0].link.userValue, 0xfeed);
  ExpectSame(record->digest.descriptor, part.descriptor);
  ReleaseNavRecord(&record);  // frees the names' strings and every array (checked under the sanitizers)
}

}  // namespace
}  // namespace engine
