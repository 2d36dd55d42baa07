#include "world/navigation/nav_build_settings.h"

#include <gtest/gtest.h>

#include "world/navigation/nav_build_descriptor.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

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
  EXPECT_FALSE(NavDocumentsEqual(source, copy));
  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &source));
  ExpectSame(copy, source);
  EXPECT_EQ(copy.traversal.listC.entries[1].record.kindParam19, 7.5f);

  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &copy));
  ExpectSame(copy, source);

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
  part.value = 0xabcdef;
  ASSERT_TRUE(part.AddName(EngineString("floor"), 1, 2));
  ASSERT_TRUE(part.AddName(EngineString("roof"), 3, 4));
  const int32_t value = 12;
  ASSERT_NE(part.ints.Grow(NavBuildPart::IntWord, &value), nullptr);
  Fill(&part.settings, 5);
  NavGeneratedElement generated;
  generated.words[43] = 0xfeed;
  ASSERT_NE(part.generated.Grow(NavBuildPart::GeneratedWord, &generated), nullptr);

  NavMeshRecord* record = NewNavRecord<NavMeshRecord>();
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->SetBuild(part));
  ASSERT_TRUE(record->SetBuild(part));  // twice: names replaced, not added
  EXPECT_EQ(record->build.value, 0xabcdefu);
  ASSERT_EQ(record->build.names.count, 2);
  EXPECT_TRUE(ArrayAt<NavBuildName>(record->build.names, 1).name.Equals("roof"));
  EXPECT_EQ(ArrayAt<NavBuildName>(record->build.names, 1).second, 4);
  EXPECT_EQ(ArrayAt<int32_t>(record->build.ints, 0), 12);
  ASSERT_EQ(record->build.generated.count, 1);
  EXPECT_EQ(ArrayAt<NavGeneratedElement>(record->build.generated, 0).words[43], 0xfeedu);
  ExpectSame(record->build.settings, part.settings);
  ReleaseNavRecord(&record);  // frees the names' strings and every array (checked under the sanitizers)
}

}  // namespace
}  // namespace engine
