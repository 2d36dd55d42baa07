// Copies of the effect module records through the catalogue's copy
// functions: curves are shared by count, named references copy their names
// only, arrays and texts are the copy's own.
#include <gtest/gtest.h>

#include <string>

#include "effects/modules/effect_modules.h"
#include "effects/modules/module_settings.h"
#include "effects/records/curves.h"
#include "effects/types/catalogues.h"
#include "effects/types/type_catalogue.h"

namespace engine {

namespace {

class RecordCopies : public ::testing::Test {
 protected:
  // ASSERT makes a failed start-up end the test before its body runs, since the bodies look their
  // types up in the catalogue.
  void SetUp() override { ASSERT_TRUE(InitEffectModules()); }
  void TearDown() override { ShutdownEffectModules(); }
  // A new record of the type and the type's registered copy function.
  static CatalogueDescriptorRef Make(const char* typeName, CopyDescriptorFunction* copy) {
    TypedMemberDesc* member = GetEffectModuleClassDesc()->FindTypedMember(typeName);
    EXPECT_NE(member, nullptr) << typeName;
    // An unknown type leaves *copy as the caller set it and gives a null reference.
    if (member == nullptr) return CatalogueDescriptorRef();
    *copy = member->copyDescriptor;
    return member->CreateDescriptor();
  }
};

}  // namespace

TEST_F(RecordCopies, ASharedGradientGainsACountAndOutlivesItsFirstRecord) {
  CopyDescriptorFunction copy = nullptr;
  CatalogueDescriptorRef a = Make(ColourFadeTypeName, &copy);
  CatalogueDescriptorRef b = Make(ColourFadeTypeName, &copy);
  ASSERT_NE(copy, nullptr);
  auto* source = static_cast<ColourFadeSettings*>(a.Get());
  // Adopt takes over the curve's first count, so the source record is its one holder and the copy
  // below must add exactly one.
  source->gradient = ColorCurveRef::Adopt(new ColorCurve());
  source->endMaterialName = EngineString("glass");
  ColorCurve* gradient = source->gradient.Get();
  const int32_t count = gradient->RefCount();
  const int32_t destinationCount = b.Get()->RefCount();
  copy(b.Get(), a.Get());
  auto* copied = static_cast<ColourFadeSettings*>(b.Get());
  EXPECT_EQ(copied->gradient.Get(), gradient);
  EXPECT_EQ(gradient->RefCount(), count + 1);
  EXPECT_EQ(b.Get()->RefCount(), destinationCount);  // the header stays the destination's
  EXPECT_EQ(copied->endMaterialName.View(), "glass");
  // Dropping the first record gives back its count on the gradient, from count + 1 to count, and
  // the copied record alone keeps the curve alive.
  a = CatalogueDescriptorRef();
  EXPECT_EQ(gradient->RefCount(), count);
  EXPECT_EQ(copied->gradient.Get(), gradient);
}

TEST_F(RecordCopies, ASelfCopyKeepsTheCurveCountAndNamesCopyWithoutTheirResolution) {
  CopyDescriptorFunction copy = nullptr;
  CatalogueDescriptorRef fade = Make(DistanceFadeTypeName, &copy);
  auto* distance = static_cast<DistanceFadeSettings*>(fade.Get());
  distance->fadeCurve = KeyframeCurveRef::Adopt(new KeyframeCurve());
  const int32_t count = distance->fadeCurve.Get()->RefCount();
  // Source and destination are the same record, and it is the curve's one holder. A copy that
  // released the old curve before taking the new count would free it here.
  copy(fade.Get(), fade.Get());
  EXPECT_EQ(distance->fadeCurve.Get()->RefCount(), count);

  CatalogueDescriptorRef light = Make(NodeLightTypeName, &copy);
  CatalogueDescriptorRef fresh = Make(NodeLightTypeName, &copy);
  auto* resolved = static_cast<NodeLightSettings*>(light.Get());
  ASSERT_NE(resolved->resource.Object(), nullptr);
  resolved->resource.Object()->name = EngineString("lamp");
  resolved->resource.Object()->isResolved = true;
  resolved->lightValues = {Vector4{1, 2, 3, 4}};
  copy(fresh.Get(), light.Get());
  auto* copied = static_cast<NodeLightSettings*>(fresh.Get());
  ASSERT_NE(copied->resource.Object(), nullptr);
  // The copy has a resource object of its own: the name is carried over, but the source's resolved
  // state is not.
  EXPECT_NE(copied->resource.Object(), resolved->resource.Object());
  EXPECT_EQ(copied->resource.Object()->name.View(), "lamp");
  EXPECT_FALSE(copied->resource.Object()->isResolved);
  ASSERT_EQ(copied->lightValues.size(), 1u);
  resolved->lightValues.clear();
  EXPECT_EQ(copied->lightValues.size(), 1u);  // the copy's own array
}

TEST(RecordCopiesOfTriggers, ThreeTriggersIntoFiveGiveThreeOwnNames) {
  EffectTriggerSettings from;
  EffectTriggerSettings to;
  for (int32_t i = 0; i < 3; ++i) {
    TimedTriggerEntry entry;
    entry.effectName = EngineString(std::string_view("from" + std::to_string(i)));
    entry.time = static_cast<float>(i);
    from.triggers.push_back(entry);
  }
  // Five existing entries against three in the source, so the copy must drop the surplus two as
  // well as overwrite the rest.
  to.triggers.resize(5);
  CopyDescriptorAs<EffectTriggerSettings>(&to, &from);
  ASSERT_EQ(to.triggers.size(), 3u);
  // Renaming the source afterwards shows that the copy owns its text: entry 1 still reads "from1".
  from.triggers[1].effectName = EngineString("changed");
  EXPECT_EQ(to.triggers[1].effectName.View(), "from1");
  EXPECT_EQ(to.triggers[2].time, 2.0f);
}

}  // namespace engine
