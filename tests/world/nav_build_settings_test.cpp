#include "world/navigation/nav_build_settings.h"

#include <gtest/gtest.h>

#include "world/navigation/nav_build_descriptor.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

template <class Element>
void AddElements(EngineArray* array, int32_t n, uint32_t seed) {
  for (int32_t i = 0; i < n; ++i) {
    Element e;
    e.key = seed + static_cast<uint32_t>(i);
    e.flag = 1;
    e.head[2] = seed * 3;
    e.secondFlag = 2;
    e.values[sizeof(e.values) / sizeof(e.values[0]) - 1] = seed + 100u + static_cast<uint32_t>(i);
    ASSERT_NE(array->Grow(ElementWordOf<Element>(), &e), nullptr);
  }
}

void Fill(NavBuildSettings* s, uint32_t seed) {
  s->storedPolicy = 1;
  s->flag = 1;
  s->values[4] = static_cast<int32_t>(seed);
  s->value = 9;
  const NavBuildVector v{{1.0f, 2.0f, 3.0f, static_cast<float>(seed)}};
  ASSERT_NE(s->vectors.Grow(NavBuildSettings::VectorWord, &v), nullptr);
  AddElements<NavBuildElement104>(&s->elementsA, 2, seed);
  AddElements<NavBuildElement104>(&s->elementsB, 1, seed + 10);
  AddElements<NavBuildElement96>(&s->elementsC, 3, seed + 20);
  AddElements<NavBuildElement80>(&s->elementsD, 1, seed + 30);
  AddElements<NavBuildElement72>(&s->elementsE, 2, seed + 40);
  AddElements<NavBuildElement80b>(&s->elementsF, 4, seed + 50);
  s->plain[7] = seed;
  s->tailValue = -3;
  ASSERT_NE(s->tailVectors.Grow(NavBuildSettings::VectorWord, &v), nullptr);
  s->extents[2].v[1] = 4.5f;
  s->wide[1] = 0x1122334455667788ull;
}

void ExpectSame(const NavBuildSettings& a, const NavBuildSettings& b) {
  EXPECT_EQ(a.storedPolicy, b.storedPolicy);
  EXPECT_EQ(a.values[4], b.values[4]);
  EXPECT_EQ(a.value, b.value);
  const EngineArray* arraysA[] = {&a.vectors, &a.elementsA, &a.elementsB, &a.elementsC, &a.elementsD, &a.elementsE, &a.elementsF, &a.tailVectors};
  const EngineArray* arraysB[] = {&b.vectors, &b.elementsA, &b.elementsB, &b.elementsC, &b.elementsD, &b.elementsE, &b.elementsF, &b.tailVectors};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(arraysA[i]->count, arraysB[i]->count) << "array " << i;
    if (arraysA[i]->count > 0) EXPECT_NE(arraysA[i]->items, arraysB[i]->items) << "array " << i << " has its own storage";
  }
  EXPECT_EQ(ArrayAt<NavBuildElement96>(a.elementsC, 2).values[15], ArrayAt<NavBuildElement96>(b.elementsC, 2).values[15]);
  EXPECT_EQ(ArrayAt<NavBuildElement80b>(a.elementsF, 3).key, ArrayAt<NavBuildElement80b>(b.elementsF, 3).key);
  EXPECT_EQ(a.plain[7], b.plain[7]);
  EXPECT_EQ(a.tailValue, b.tailValue);
  EXPECT_FLOAT_EQ(a.extents[2].v[1], b.extents[2].v[1]);
  EXPECT_EQ(a.wide[1], b.wide[1]);
}

TEST(NavBuildSettings, CopyIsMemberWiseOntoItselfNothingAndEmptyKeepsStorage) {
  NavBuildSettings defaults;
  EXPECT_EQ(defaults.storedPolicy, 0) << "a new geometry source may use a stored mesh";
  EXPECT_EQ(defaults.elementsA.count, 0);

  NavBuildSettings source, copy;
  Fill(&source, 7);
  Fill(&copy, 1000);  // replaced, not appended to
  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &source));
  ExpectSame(copy, source);
  EXPECT_EQ(ArrayAt<NavBuildElement104>(copy.elementsA, 1).key, 8u);

  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &copy));
  ExpectSame(copy, source);

  void* storage = copy.elementsC.items;
  NavBuildSettings empty;
  ASSERT_TRUE(NavBuildSettings::CopyFrom(&copy, &empty));
  EXPECT_EQ(copy.elementsC.count, 0);
  EXPECT_EQ(copy.elementsC.items, storage) << "an empty copy keeps the old storage";
  EXPECT_EQ(copy.storedPolicy, 0);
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
