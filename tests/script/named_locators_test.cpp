/*
 * Runs the script-facing locator lookups against an owner with three locators: one with distinct
 * values in its fields, one placed opposite it, and one that cannot be evaluated. The functions
 * take the address of an owner pointer, so both that address and the pointer behind it may be
 * null. Matrices and values come back as an empty reference on failure, layers as an empty array,
 * and the nearest search as -1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/utility/named_locators.h"
#include "script/values/script_containers.h"
#include "tests/core/entity_script_support.h"

namespace script {
namespace {

using engine::Float3;
using engine::Matrix4;

struct TestLocator : Locator {
  std::string name;
  Float3 position{0, 0, 0};
  Float3 value{0, 0, 0};
  Matrix4 node;
  uint64_t layers = 0;
  bool evaluable = true;
  // A locator that is not evaluable reports failure and leaves the output state untouched.
  bool GetPosition(const LocatorOwner*, LocatorState* out) const override {
    if (!evaluable) return false;
    out->transform = Matrix4::Translation(position);
    return true;
  }
  Float3 GetValue(const LocatorOwner*) const override { return value; }
  Matrix4 GetNodeMatrix(const LocatorOwner*) const override { return node; }
  const char* Name() const override { return name.c_str(); }
  uint64_t LayerMask() const override { return layers; }
};

// One object plays both the owner and its list, so Locators can return itself. The pointers it
// hands out point into the vector and hold only until that is resized.
struct TestOwner : LocatorOwner, LocatorList {
  std::vector<TestLocator> locators;
  const LocatorList* Locators() const override { return this; }
  uint32_t Count() const override { return static_cast<uint32_t>(locators.size()); }
  const Locator* GetAt(uint32_t i) const override { return i < locators.size() ? &locators[i] : nullptr; }
  const Locator* Find(engine::InternedString name) const override {
    for (const TestLocator& l : locators)
      if (name.View() == l.name) return &l;
    return nullptr;
  }
};

struct NamedLocatorsTest : ::testing::Test {
  engine::EntityScriptFixture fixture;
  TestOwner object;
  const LocatorOwner* handle = &object;
  const LocatorOwner* emptyHandle = nullptr;

  void SetUp() override {
    object.locators.resize(3);
    object.locators[0].name = "muzzle";
    // Muzzle and grip lie at z 5 and -5, equally far from the origin, which sets up the tie in the
    // nearest test.
    object.locators[0].position = {0, 0, 5};
    object.locators[0].node = Matrix4::Translation({10, 0, 0});
    object.locators[0].value = {1, 2, 3};
    object.locators[0].layers = (1ull << 40) | 2;
    object.locators[1].name = "grip";
    object.locators[1].position = {0, 0, -5};
    object.locators[2].name = "broken";
    object.locators[2].evaluable = false;
  }
};

TEST_F(NamedLocatorsTest, ReadsByNameAndIndex) {
  engine::ScriptRef m = GetLocatorMatrixByName(&handle, "muzzle");
  const Matrix4* matrix = engine::GetBoxedMatrix(&m);
  ASSERT_NE(matrix, nullptr);
  // The result combines the node's translation (10, 0, 0) with the locator's own (0, 0, 5).
  EXPECT_TRUE(engine::NearlyEqual(matrix->GetTranslation(), Float3{10, 0, 5}, 1e-6f));
  EXPECT_TRUE(GetLocatorMatrixAt(&handle, 1));
  EXPECT_EQ(fixture.ReadVector(GetLocatorValueByName(&handle, "muzzle")).z, 3.0f);
  EXPECT_EQ(fixture.ReadVector(GetLocatorValueAt(&handle, 0)).y, 2.0f);

  engine::ScriptRef layerArray = GetLocatorLayersAt(&handle, 0);
  engine::ScriptArrayPayload* layers = engine::GetScriptArray(layerArray);
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->Count(), 2);
  // The mask becomes a list of its set bit numbers, lowest first: 2 is bit 1, and bit 40 shows
  // that the upper half of the 64-bit mask counts too.
  EXPECT_EQ(layers->At(0).AsInt(), 1);
  EXPECT_EQ(layers->At(1).AsInt(), 40);

  engine::ScriptRef nameArray = GetLocatorNames(&handle);
  engine::ScriptArrayPayload* names = engine::GetScriptArray(nameArray);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->Count(), 3);
  ASSERT_NE(names->At(2).AsString(), nullptr);
  // Listing names needs no evaluation, so the broken locator is included.
  EXPECT_STREQ(names->At(2).AsString()->CStr(), "broken");
}

TEST_F(NamedLocatorsTest, MissingOwnersNamesAndIndicesGiveNothing) {
  EXPECT_FALSE(GetLocatorMatrixByName(&handle, "none"));
  EXPECT_FALSE(GetLocatorMatrixByName(&handle, "broken"));  // cannot be evaluated
  EXPECT_FALSE(GetLocatorMatrixAt(&handle, 3));
  EXPECT_FALSE(GetLocatorValueAt(&handle, 0xffffffffu));
  EXPECT_FALSE(GetLocatorValueByName(&emptyHandle, "muzzle"));
  EXPECT_FALSE(GetLocatorMatrixAt(nullptr, 0));
  EXPECT_FALSE(GetLocatorNames(&emptyHandle));
  // Unlike the other lookups, layers give a valid array with no elements for an index out of
  // range.
  for (uint32_t index : {3u, 99u}) {
    engine::ScriptRef layerArray = GetLocatorLayersAt(&handle, index);
    engine::ScriptArrayPayload* layers = engine::GetScriptArray(layerArray);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->Count(), 0);
  }
  EXPECT_EQ(FindNearestLocator(&emptyHandle, {0, 0, 0}), -1);
}

TEST_F(NamedLocatorsTest, NearestSkipsUnevaluableAndKeepsLowerIndexOnTies) {
  // The broken locator sits at the origin by default and would win with distance 0 if it were not
  // skipped. The tie also shows that muzzle's node offset of 10 is left out.
  EXPECT_EQ(FindNearestLocator(&handle, {0, 0, 0}), 0);  // 0 and 1 both 25 away
  // From z -4 the squared distances are 81 and 1.
  EXPECT_EQ(FindNearestLocator(&handle, {0, 0, -4}), 1);
  object.locators[0].evaluable = object.locators[1].evaluable = false;
  EXPECT_EQ(FindNearestLocator(&handle, {0, 0, 0}), -1);
}

}  // namespace
}  // namespace script
