/*
 * Checks how ledge edges are collected from mesh triangles and how a watch reports an object
 * coming up to such an edge and leaving it. One test feeds triangles straight to the collector.
 * The others share a fixture that puts two edges into the module's cache, ties a script item to a
 * watched entity and a box volume, and counts the script events. The edges have to be in the cache
 * before the volume is set, because the watch takes its set of edges at that moment. Events are
 * queued by a step and reach the counters when the event queue is pumped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/objects/volumes/volume_manager.h"
#include "tests/core/entity_script_support.h"
#include "world/navigation/nav_edge_watch.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {
namespace {

// A box with its faces included: a point exactly on lo or hi counts as inside. The name is kept as
// a bare pointer, so the text must outlive the volume; the tests pass literals.
class BoxVolume final : public TriggerVolume {
 public:
  BoxVolume(const char* name, Float3 lo, Float3 hi) : name_(name), lo_(lo), hi_(hi) {}
  bool Contains(const Float3& p) const override {
    return p.x >= lo_.x && p.x <= hi_.x && p.y >= lo_.y && p.y <= hi_.y && p.z >= lo_.z && p.z <= hi_.z;
  }
  VolumeBox GetBounds() const override { return VolumeBox{}; }
  const VolumeSelector* GetSelector() const override { return nullptr; }
  EngineString GetVolumeName() const override { return EngineString(name_); }

 private:
  const char* name_;
  Float3 lo_, hi_;
};

// The two triangles run along their common side in opposite directions. With that winding the
// first has its normal at +y and the second at -x, so floor meets wall along the side from z 0 to
// z 1.
TEST(NavEdgeCollection, AFlatAndASteepTriangleShareOneLedgeAndTwoFlatOnesNone) {
  const Float3 flatAndWall[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, -1, 0}};
  EngineArray edges;
  CollectMeshEdges(flatAndWall, 2, 7, &edges);
  ASSERT_EQ(edges.count, 1);
  const NavEdge& e = ArrayAt<NavEdge>(edges, 0);
  EXPECT_EQ(e.source, 7);
  EXPECT_EQ(e.drop, 1) << "the wall's third corner is below the floor's";
  EXPECT_FLOAT_EQ(e.length, 1.0f);
  EXPECT_FLOAT_EQ(e.direction.z, 1.0f);
  // Resetting the count empties the list and keeps its storage, so the next check sees just what
  // the second call adds. Free at the end returns the storage.
  edges.count = 0;
  // Here the third corner is at x -1 on the same level. Both normals point to +y, so the common
  // side is no ledge.
  const Float3 twoFlat[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {-1, 0, 0}};
  CollectMeshEdges(twoFlat, 2, 7, &edges);
  EXPECT_EQ(edges.count, 0);
  std::vector<Float3> many(static_cast<size_t>(NavEdgeMaxTriangles + 1) * 3, Float3{});
  CollectMeshEdges(many.data(), NavEdgeMaxTriangles + 1, 7, &edges);
  EXPECT_EQ(edges.count, 0) << "too many triangles to pair";
  edges.Free();
  // The word is found in the middle of a name and in capitals; a name one letter short of it does
  // not match.
  EXPECT_TRUE(MatchesNavEdgeName("Cliff_LEDGE_02"));
  EXPECT_FALSE(MatchesNavEdgeName("ledg"));
}

// Everything a watch needs, built in dependency order: module, script class, event handlers,
// edges, entity, item, then the volume that fills the record's edge set.
class NavEdgeWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NavModuleInit());
    itemClass = fx.vm.CreateClass("RegisteredItem");
    OnNavScriptClassRequest(NavRegisteredItemClass, itemClass.Get());
    fx.vm.ImplementMember(itemClass->Scope(), NavEdgeEnteredMember,
                          [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                            ++entered;
                            // The height is taken from a call with exactly three arguments;
                            // otherwise lastHeight keeps its -1 and the height check fails.
                            if (argc == 3) lastHeight = argv[2].AsFloat();
                            return false;
                          });
    fx.vm.ImplementMember(itemClass->Scope(), NavEdgeLeftMember,
                          [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                            ++left;
                            return false;
                          });
    cache = GetNavModuleGlobals().edgeCache;
    ASSERT_NE(cache, nullptr);
    // A drop edge along +z from the origin, 4 long, and a drop-free edge of
    // the same object 2 lower.
    AddEdge({0, 0, 0}, {0, 0, 1}, 4, 1, 1);
    // Lying 2 below the drop edge, this one supplies the lower end of the measured height: 0 -
    // (-2) = 2.
    AddEdge({0, -2, 0}, {0, 0, 1}, 4, 0, 1);
    watched = Entity::Create("watched");
    NewNavScriptObject(NavRegisteredItemClass, &item);
    record = GetNavValue<NavRegisteredRecord>(item, NavRegisteredItemClass);
    ASSERT_NE(record, nullptr);
    record->object = fx.EntityObject(watched);
    // Both edges lie in the box, so the set built here holds two items.
    SetNavWatchVolume(record, &box);
    ASSERT_NE(record->edges.record, nullptr);
  }
  void TearDown() override {
    // The item goes before the module shuts down, since its record belongs to a class that the
    // module serves.
    item.Reset();
    watched->Release();
    NavModuleShutdown();
  }
  void AddEdge(Float3 start, Float3 direction, float length, uint8_t drop, int16_t source) {
    NavEdge e;
    e.start = start, e.direction = direction, e.length = length, e.drop = drop, e.source = source;
    cache->edges.Grow(ElementWordOf<NavEdge>(), &e);
  }
  // Places the watched object at x, z facing +x (or +z).
  void Place(float x, float z, bool faceEdge = true, float y = 0.0f) {
    Matrix4 m = Matrix4::Translation({x, y, z});
    if (faceEdge) {
      // The rows of the matrix are the object's axes. Row 2 becomes (1, 0, 0), so its local z
      // points along +x, across the edges that run along z.
      m.m[0][0] = 0, m.m[0][2] = -1;
      m.m[2][0] = 1, m.m[2][2] = 0;
    }
    watched->Attach(AttachmentRef::Adopt(NewFixedAttachment(m)).Get(), false);
  }
  bool Found() {
    Float3 contact, offset;
    float height = 0.0f;
    return FindWatchedEdge(*record, &contact, &offset, &height);
  }
  EntityScriptFixture fx;
  ClassRef itemClass;
  NavEdgeCache* cache = nullptr;
  BoxVolume box{"cliff", {-10, -10, -10}, {10, 10, 10}};
  Entity* watched = nullptr;
  ScriptRef item;
  NavRegisteredRecord* record = nullptr;
  int32_t entered = 0, left = 0;
  float lastHeight = -1.0f;
};

TEST_F(NavEdgeWatch, TheWatchAcceptsTheEdgeFromEndToEndAndWithinItsDistance) {
  struct Case {
    float x, z;
    bool found;
  };
  const Case cases[] = {{-0.5f, 0.0f, true}, {-0.5f, 4.0f, true},  {-0.5f, -0.01f, false},
                        {-0.5f, 4.01f, false}, {-1.0f, 2.0f, true}, {-1.01f, 2.0f, false},
                        {0.5f, 2.0f, false}};
  for (const Case& c : cases) {
    Place(c.x, c.z);
    EXPECT_EQ(Found(), c.found) << c.x << ", " << c.z;
  }
}

TEST_F(NavEdgeWatch, EventsFollowChangesOnlyAndKindFalseReportsNoHeight) {
  Place(-0.5f, 2.0f);
  NavEdgeWatchStep(record);
  // A second step in the same state must queue nothing more, so one pump delivers one event.
  NavEdgeWatchStep(record);
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(entered, 1);
  EXPECT_FLOAT_EQ(lastHeight, 2.0f) << "contact y minus the end of the drop-free edge";
  Place(-0.5f, 2.0f, false);  // turned 90 degrees away
  NavEdgeWatchStep(record);
  NavEdgeWatchStep(record);
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(left, 1);

  // Kind false: only the drop-free edge counts, and no height is measured.
  record->kind = 0;
  // At y -2 the object stands level with the drop-free edge, which is why the contact is expected
  // at that height.
  Place(-0.5f, 2.0f, true, -2.0f);
  Float3 contact, offset;
  float height = 0.0f;
  ASSERT_TRUE(FindWatchedEdge(*record, &contact, &offset, &height));
  EXPECT_FLOAT_EQ(contact.y, -2.0f);
  EXPECT_FLOAT_EQ(height, 0.0f);
  Place(-0.5f, 2.0f);
  EXPECT_FALSE(Found()) << "the drop edge is not the kind watched";
}

// A watch made through its script class joins the module's watch registry
// from the next apply, and the registry's per-object step is the watch test.
TEST_F(NavEdgeWatch, TheModulesWatchRegistryRunsTheWatchTest) {
  ObjectRegistry<NavRegisteredRecord>* registry = GetNavModuleGlobals().registry4;
  ASSERT_NE(registry, nullptr);
  registry->ApplyPending();
  ASSERT_EQ(registry->GetCount(), 1);
  Place(-0.5f, 2.0f);
  // Item 0 is the one record applied above. The step queues the event, and the pump after it
  // delivers it.
  registry->RunItem(0);
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(record->updates, 1);
  EXPECT_EQ(entered, 1);
  item.Reset();
  registry->ApplyPending();
  EXPECT_EQ(registry->GetCount(), 0);
}

TEST_F(NavEdgeWatch, SetsAreSharedByShapeNameAndGoAtWorldUnload) {
  NavItemsHandle again;
  GetNavEdgeSet(cache, &again, &box);
  EXPECT_EQ(again.record, record->edges.record) << "cached by name";
  EXPECT_EQ(again.record->items.count, 2);
  // This box reaches from -1 to 1. The drop edge starts inside at the origin and ends outside at z
  // 4, and still counts; the other lies wholly outside at y -2.
  BoxVolume small{"small", {-1, -1, -1}, {1, 1, 1}};
  NavItemsHandle other;
  GetNavEdgeSet(cache, &other, &small);
  EXPECT_EQ(other.record->items.count, 1) << "an edge with an end inside";
  SetNavWatchVolumeObject(record, item);
  EXPECT_EQ(record->edges.record, nullptr) << "an object that stands for no scene volume empties the set";
  // The volume is set again so that clearing it with null is tried on a filled set and not on one
  // that is already empty.
  SetNavWatchVolume(record, &box);
  SetNavWatchVolume(record, nullptr);
  EXPECT_EQ(record->edges.record, nullptr);
  OnNavWorldUnloaded();
  EXPECT_EQ(cache->shapes.Count(), 0);
  EXPECT_EQ(cache->edges.count, 0) << "the world's edges go with it";
  EXPECT_EQ(again.record->items.count, 2) << "a holder keeps its set";
  // These two handles hold their sets past the unload, so they are released by hand.
  again.Release();
  other.Release();
}

}  // namespace
}  // namespace engine
