/*
 * Checks how a ray cast's result becomes a script-facing record, and how script-side filters
 * decide which bodies a ray may hit. Both suites share one fixture that supplies the physics
 * world, the query object, the script VM and helpers for building script vectors and integer
 * arrays. The record tests start from an empty hit or cast along +z and read the record back. The
 * filter tests inspect masks and lists first, then prove them by casting at two spheres placed one
 * behind the other. The surface table is set through a free function and is not tied to a record,
 * so the test that installs one removes it again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "query_test_support.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"

namespace engine {
namespace {

// A table of two surfaces, "stone" and "grass".
EngineString TwoSurfaces(uint32_t entry) {
  // The index is unsigned, so one comparison covers the range; entries from 2 up answer an empty
  // string.
  static const char* const names[] = {"stone", "grass"};
  return entry < 2 ? EngineString(names[entry]) : EngineString();
}

using querytest::QueryFixture;
using script::HitRecord;
using script::LayerSet;
using script::QueryFilter;

using HitRecordTest = QueryFixture;

TEST_F(HitRecordTest, AMissAnswersNullVectorsAndEmptyNames) {
  HitRecord record{phx::RayHit{}};
  // Starts out filled, so the first check proves that the getter empties the reference instead of
  // leaving it untouched.
  ScriptRef out = Vector(1, 2, 3);
  record.GetPositionObject(&out);
  EXPECT_FALSE(out);
  record.GetNormalObject(&out);
  EXPECT_FALSE(out);
  record.GetDirectionObject(&out);
  EXPECT_FALSE(out);
  record.GetHitObject(&out);
  EXPECT_FALSE(out);
  for (const EngineString& name : {record.GetTreeNodeName(), record.GetNodeName(), record.GetColliderName(),
                                   record.GetColliderText(), record.GetColliderNodeName()}) {
    EXPECT_TRUE(name.Empty());
  }
  EXPECT_FALSE(record.GetNodeFlag5() || record.GetNodeFlag11() || record.TestNodeFlags());
  record.GetLayers(&out);
  EXPECT_TRUE(IntsOf(out).empty());
}

TEST_F(HitRecordTest, ZeroDirectionsStoreZeroOrUp) {
  HitRecord record;
  record.SetDirection(Vector(0, 0, 0));
  // A cleared unset marks a stored value, so a zero vector counts as a direction that was given,
  // not as a missing one.
  EXPECT_EQ(record.direction.unset, 0);
  EXPECT_EQ(record.direction.value.y, 0.0f);
  // The same zero input takes another path here and falls back to up, (0, 1, 0).
  record.InitWithDirection(phx::RayHit{}, {0, 0, 0});
  EXPECT_EQ(record.direction.value.y, 1.0f);
  // This setter normalizes: (0, 0, -4) has length 4, so z becomes -1.
  record.SetDirectionFrom({0, 0, -4});
  EXPECT_FLOAT_EQ(record.direction.value.z, -1.0f);

  // Null and destroyed vectors are ignored.
  ScriptRef dead = Vector(5, 5, 5);
  // The reference still points at the object after the kill, so the setter has to test for a live
  // object and not just for null.
  vm.KillObject(dead.Get());
  record.SetPosition(dead);
  record.SetNormal(ScriptRef());
  EXPECT_EQ(record.position.unset, 1);
  EXPECT_EQ(record.normal.unset, 1);
  record.SetNormal(Vector(0, 2, 0));
  EXPECT_EQ(record.normal.value.y, 2.0f);  // not normalized
  // Setting the normal also writes it through to the hit held inside the record.
  EXPECT_EQ(record.hit.normal.y, 2.0f);
}

TEST_F(HitRecordTest, AHitNamesItsColliderNodeAndLayers) {
  phx::SceneNodeTree tree;
  tree.names = {"root", "crate"};
  phx::SceneNode node;
  node.name = "crate-node";
  // Index 1 picks "crate" from the tree, which differs from the node's own "crate-node", so the
  // checks below can tell the two sources apart.
  node.index = 1;
  node.tree = &tree;
  node.flags = (1u << 11) | script::kPhysicsQueryFlagB;
  node.properties = "colour=red;surface=wood";
  phx::Collider collider;
  collider.text = "crate text";
  // Bits 63 and 2, read back below as the ascending list {2, 63}. The shift needs a 64-bit operand
  // to reach the top bit.
  collider.layers = (uint64_t{1} << 63) | 4;
  collider.node = &node;
  ScriptRef owner = Vector(0, 0, 0);
  // The box is centred at z = 5 and reaches 1 to either side, so a ray from the origin meets its
  // near face at z = 4.
  phx::Body* body = phx::AddStaticBox(&world, {0, 0, 5}, {1, 1, 1});
  body->collider = &collider;
  body->sceneNode = &node;
  body->ownerObject = owner.Get();

  phx::RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, phx::QueryFilter{}, &hit));
  HitRecord record(hit);
  EXPECT_EQ(record.position.unset, 0);
  EXPECT_NEAR(record.position.value.z, 4.0f, 1e-4f);
  // A record made from a hit alone has a position but no direction; that has to be supplied
  // separately.
  EXPECT_EQ(record.direction.unset, 1);
  ScriptRef out;
  record.GetHitObject(&out);
  EXPECT_EQ(out.Get(), owner.Get());
  EXPECT_EQ(record.GetTreeNodeName(), EngineString("crate"));
  EXPECT_EQ(record.GetNodeName(), EngineString("crate-node"));
  EXPECT_EQ(record.GetColliderText(), EngineString("crate text"));
  EXPECT_EQ(record.GetColliderNodeName(), EngineString("crate"));
  EXPECT_TRUE(record.GetNodeFlag11());
  EXPECT_FALSE(record.GetNodeFlag5());
  EXPECT_TRUE(record.TestNodeFlags());
  record.GetLayers(&out);
  EXPECT_EQ(IntsOf(out), (std::vector<int32_t>{2, 63}));

  // Surface names: an error without a table; the node's key before the index.
  script::SetSurfaceTable(nullptr);
  // Without a table the answer is empty even though the node's properties name a surface.
  EXPECT_TRUE(record.GetSurfaceName().Empty());
  EXPECT_TRUE(ErrorRaised());
  script::SetSurfaceTable(&TwoSurfaces);
  EXPECT_EQ(record.GetSurfaceName(), EngineString("wood"));
  node.properties = nullptr;
  // The high bits do not take part in the lookup: 0x3000001 selects entry 1, "grass", although the
  // table itself answers nothing for numbers above 1.
  body->surfaceIndex = 0x3000001;
  EXPECT_EQ(record.GetSurfaceName(), EngineString("grass"));
  // The collider's own name goes before the body's index, which still stands for "grass".
  collider.name = "crate";
  EXPECT_EQ(record.GetSurfaceName(), EngineString("crate"));
  script::SetSurfaceTable(nullptr);
  // ownerObject is a plain pointer, and the script object it names goes away with the local
  // reference at the end of the test.
  body->ownerObject = nullptr;
}

TEST_F(HitRecordTest, RecordObjectsCopyTheRecordAndCountTheHit) {
  phx::AddStaticSphere(&world, {0, 0, 5}, 1);
  phx::RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, phx::QueryFilter{}, &hit));
  const int32_t before = hit.bodyRef.Block()->Count();
  ScriptRef object;
  // The temporary record gives its count back at the end of this statement, so the one extra count
  // left belongs to the copy inside the script object.
  script::NewHitRecordObject(HitRecord(hit), &object);
  ASSERT_NE(script::HitRecordOf(object), nullptr);
  EXPECT_EQ(hit.bodyRef.Block()->Count(), before + 1);
  EXPECT_EQ(script::HitRecordOf(Vector(1, 1, 1)), nullptr);  // another class
  object.Reset();
  EXPECT_EQ(hit.bodyRef.Block()->Count(), before);
}

// A hit boxed into a class the caller names holds its own copy; a null
// class makes nothing and empties the reference. A default vector is zero.
TEST_F(HitRecordTest, ObjectsBoxIntoANamedClassOrByDefault) {
  phx::AddStaticSphere(&world, {0, 0, 5}, 1);
  phx::RayHit hit;
  ASSERT_TRUE(query.CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, phx::QueryFilter{}, &hit));
  ScriptRef object;
  script::NewHitRecordObjectInClass(hitClass, HitRecord(hit), &object);
  ASSERT_NE(script::HitRecordOf(object), nullptr);
  EXPECT_EQ(script::HitRecordOf(object)->position.value.z, HitRecord(hit).position.value.z);
  // The reference still holds the object made above, so an empty result shows that it was cleared.
  script::NewHitRecordObjectInClass(ClassRef(), HitRecord(hit), &object);
  EXPECT_FALSE(object);

  ScriptRef vector = Vector(1, 2, 3);
  NewDefaultScriptVector3(&vector);
  // Starts at ones so that the zeros checked below must come from the read.
  Float3 read{1, 1, 1};
  ASSERT_TRUE(ReadScriptVector3(vector, &read));
  EXPECT_EQ(read.x, 0.0f);
  EXPECT_EQ(read.y, 0.0f);
  EXPECT_EQ(read.z, 0.0f);
}

using FilterTest = QueryFixture;

TEST_F(FilterTest, LayerSetsMapIndicesToMaskBits) {
  struct Case {
    std::initializer_list<int32_t> indices;
    uint64_t mask;
    std::vector<int32_t> layers;
    bool error;
  };
  // An index counts by its low five bits: 64 gives 0, so {2, 64} makes 1 + 4 = 0x5, and -1 gives
  // 31. Repeats fall on the same bit, so {63, 63} reads back as the single layer 31.
  const Case cases[] = {
      {{0, 3}, 0x9, {0, 3}, false},
      {{3, 35}, 0x8, {3}, false},  // a body has 32 layers: 35 is layer 3
      {{63, 63}, uint64_t{1} << 31, {31}, false},
      {{2, 64}, 0x5, {0, 2}, false},
      {{-1}, uint64_t{1} << 31, {31}, false},
      {{}, 0x4, {2}, false},  // empty keeps the mask
  };
  for (const Case& c : cases) {
    LayerSet set;
    // Gives the set mask 0x4 beforehand, so the rows show that a filled list replaces the mask and
    // an empty one keeps it.
    set.SetLayers(Ints({2}));
    set.SetLayers(Ints(c.indices));
    EXPECT_EQ(set.Mask(), c.mask);
    EXPECT_EQ(ErrorRaised(), c.error);
    ScriptRef out;
    set.GetLayers(&out);
    EXPECT_EQ(IntsOf(out), c.layers);
  }
}

TEST_F(FilterTest, FiltersShareTheLayerSetBlockAndSeeLaterChanges) {
  ScriptRef setObject;
  script::NewLayerSetObject(&setObject);
  LayerSet* set = script::LayerSetOf(setObject);
  ASSERT_NE(set, nullptr);
  QueryFilter filter;
  filter.SetLayerSet(setObject);
  EXPECT_EQ(filter.layerBlock, set->block);
  set->SetLayers(Ints({5}));
  EXPECT_EQ(filter.layerBlock->mask, uint64_t{1} << 5);

  // Copies share the block, a clone gets its own.
  ScriptRef copyObject;
  filter.ToScriptObject(&copyObject);
  EXPECT_EQ(script::QueryFilterOf(copyObject)->layerBlock, set->block);
  // The copy keeps the block alone, without a reference to the set object it came from.
  EXPECT_FALSE(script::QueryFilterOf(copyObject)->layerSet);
  ScriptRef cloneObject;
  set->Clone(&cloneObject);
  LayerSet* clone = script::LayerSetOf(cloneObject);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->block, set->block);
  EXPECT_EQ(clone->Mask(), set->Mask());
  EXPECT_EQ(IntsOf(clone->layers), (std::vector<int32_t>{5}));
}

TEST_F(FilterTest, LayerArraysSetTheFilterMaskAndEmptyMeansAll) {
  QueryFilter filter;
  // Filter masks are 64 bits wide, yet 40 lands on bit 8 (40 - 32), beside bit 1 for layer 1.
  filter.layerArray = Ints({1, 40});
  filter.UpdateLayerMask();
  EXPECT_EQ(filter.layerMask, (uint64_t{1} << 8) | 2);
  // Unlike a layer set, where an empty array keeps the old mask, an empty array here opens the
  // filter to all 64 bits.
  filter.layerArray = Ints({});
  filter.UpdateLayerMask();
  EXPECT_EQ(filter.layerMask, ~uint64_t{0});
  filter.ResetCollisionMask();
  EXPECT_EQ(filter.mask, 0xffffffu);
}

TEST_F(FilterTest, IgnoreListsTakeLiveObjectsAndRemoveOneEntry) {
  QueryFilter filter;
  ScriptRef a = Vector(0, 0, 0), b = Vector(1, 1, 1);
  filter.AddIgnored(a);
  filter.AddIgnored(b);
  // Adding the same object twice makes two entries; nothing is merged.
  filter.AddIgnored(a);
  ASSERT_EQ(filter.ignored.size(), 3u);
  filter.RemoveIgnored(a);
  ASSERT_EQ(filter.ignored.size(), 2u);
  int32_t aEntries = 0;
  for (const WeakRef& entry : filter.ignored) aEntries += entry.Get() == a.Get() ? 1 : 0;
  EXPECT_EQ(aEntries, 1);
  EXPECT_FALSE(ErrorRaised());

  filter.AddIgnored(ScriptRef());
  EXPECT_TRUE(ErrorRaised());
  vm.KillObject(b.Get());
  filter.RemoveIgnored(b);
  EXPECT_TRUE(ErrorRaised());
  // Neither the refused add nor the refused remove changed the list, so the entry for the killed
  // object is still counted.
  EXPECT_EQ(filter.ignored.size(), 2u);
  filter.ClearIgnored();
  EXPECT_TRUE(filter.ignored.empty());
}

TEST_F(FilterTest, AFilterSharingALayerSetHitsTheLayersItsIndicesName) {
  // Layer 35 names the body layer 3, as the body's own five layer bits do.
  phx::Body* layer1 = phx::AddStaticSphere(&world, {0, 0, 3}, 0.5f);
  phx::Body* layer3 = phx::AddStaticSphere(&world, {0, 0, 6}, 0.5f);
  // Replaces the low five bits, which hold the body's layer, and keeps the rest of the filter
  // word.
  layer1->filterWord = (layer1->filterWord & ~31u) | 1u;
  layer3->filterWord = (layer3->filterWord & ~31u) | 3u;
  ScriptRef setObject;
  script::NewLayerSetObject(&setObject);
  QueryFilter filter;
  filter.SetLayerSet(setObject);
  // Changed after the filter took the set, so the cast below depends on the shared block. The
  // nearer sphere is on layer 1 and is passed by.
  script::LayerSetOf(setObject)->SetLayers(Ints({35}));
  phx::RayHit hit;
  const Vector4 from{0, 0, 0, 0}, to{0, 0, 10, 0};
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), layer3);
  // Layer 33 maps to 1 and joins layer 3 in the mask, so the nearer sphere is now the first one
  // hit.
  script::LayerSetOf(setObject)->AddLayer(33);
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), layer1);
  EXPECT_FALSE(ErrorRaised());
}

TEST_F(FilterTest, FiltersPassByIgnoredOwnersAndNeverQueriedBodies) {
  ScriptRef owner = Vector(0, 0, 0);
  phx::Body* near = phx::AddStaticSphere(&world, {0, 0, 3}, 0.5f);
  phx::Body* far = phx::AddStaticSphere(&world, {0, 0, 6}, 0.5f);
  near->ownerObject = owner.Get();
  QueryFilter filter;
  phx::RayHit hit;
  const Vector4 from{0, 0, 0, 0}, to{0, 0, 10, 0};
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), near);
  // The list names the script owner, not the body; the body is skipped because its ownerObject
  // matches.
  filter.AddIgnored(owner);
  ASSERT_TRUE(query.CastRay(from, to, filter, &hit));
  EXPECT_EQ(hit.GetBody(), far);
  // The near sphere is still ignored, so flagging the far one leaves the ray nothing to hit.
  far->filterWord |= script::kNeverQueriedFlag;
  EXPECT_FALSE(query.CastRay(from, to, filter, &hit));
  // The plain physics filter does not know the flag.
  EXPECT_TRUE(query.CastRay(from, to, phx::QueryFilter{}, &hit));
  near->ownerObject = nullptr;
}

}  // namespace
}  // namespace engine
