#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/model_test_support.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/transform_holder_script.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/world/nav_fixture.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_outline_feature.h"
#include "world/navigation/nav_rebuild.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_shapes.h"
#include "world/navigation/nav_tracked_objects.h"

namespace engine {
namespace {

struct NavTrackedObjects : ModelFixture {
  void SetUp() override {
    ModelFixture::SetUp();
    previous = SetScriptEnvironment(&environment);
    holderClass = vm.CreateClass("TransformHolderRef");
    RegisterTransformHolderRefClass(holderClass.Get());
  }
  void TearDown() override {
    ClearNavLibraryMeshCache();
    ModelFixture::TearDown();
    UnregisterTransformHolderRefHandler(&environment);
    SetScriptEnvironment(previous);
  }
  // A lamp whose bulb carries a navigation mesh of two triangles.
  CompositeObject* SpawnLamp(const Matrix4& at) {
    CompositeObject* lamp = Spawn("lamp", at);
    if (lamp == nullptr || lamp->GetModelInstance() == nullptr) return nullptr;
    SceneNode* bulb = lamp->GetModelInstance()->Nodes().FindByName("bulb");
    bulb->name = EngineString("bulb_navmesh");
    bulb->meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    return lamp;
  }
  // The script object of the lamp's model part, placed by a fixed parent.
  ScriptRef ScriptOf(CompositeObject* lamp, const Matrix4& at) {
    ScriptRef out;
    ModelObject* part = PartOf(lamp);
    NewTransformHolderObject(part, &out);
    TransformAttachment* fixed = NewFixedAttachment(at);
    part->GetEntity()->Attach(fixed, false);
    TransformAttachment::Release(fixed);
    return out;
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef holderClass;
};

TEST_F(NavTrackedObjects, ObjectsSharingAMeshNameBuildTheLibraryMeshOnce) {
  DeclareType("lamp", "test/lamp");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  CompositeObject* a = SpawnLamp(Matrix4::Translation({1, 0, 1}));
  CompositeObject* b = SpawnLamp(Matrix4::Translation({2, 0, 2}));
  ASSERT_TRUE(a != nullptr && b != nullptr);
  NavTrackedRecord ra, rb;
  ra.object = ScriptOf(a, Matrix4::Translation({1, 0, 1}));
  rb.object = ScriptOf(b, Matrix4::Translation({2, 0, 2}));
  ASSERT_TRUE(NavTrackedRecordCreateLibraryObject(&ra, EngineString("lamp")));
  ASSERT_TRUE(NavTrackedRecordCreateLibraryObject(&rb, EngineString("lamp")));
  EXPECT_EQ(NavLibraryMeshCacheCount(), 1);
  auto* objectA = static_cast<nav::NavMeshObject*>(ra.resource);
  auto* objectB = static_cast<nav::NavMeshObject*>(rb.resource);
  EXPECT_EQ(objectA->mesh, objectB->mesh);
  EXPECT_EQ(objectA->mesh->triangles.size(), 8u);
  EXPECT_EQ(scope.Instance()->world->meshObjects.size(), 2u);

  NavTrackedRecordUpdateItem(&ra);
  EXPECT_EQ(objectA->transformChanges, 1);
  EXPECT_FLOAT_EQ(objectA->transform.GetTranslation().x, 1.0f);
  // A destroyed object is skipped and keeps its last transform.
  DestroyObject(a);
  NavTrackedRecordUpdateItem(&ra);
  EXPECT_EQ(objectA->transformChanges, 1);
  ReleaseNavTrackedObject(&ra);
  ReleaseNavTrackedObject(&rb);
  EXPECT_TRUE(scope.Instance()->world->meshObjects.empty());
}

// The meshes by name go with the world that named them: placed objects keep
// theirs, and the next world's object of that name gets a mesh of its own.
TEST_F(NavTrackedObjects, UnloadingTheWorldForgetsTheMeshesByName) {
  DeclareType("lamp", "test/lamp");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  CompositeObject* a = SpawnLamp(Matrix4::Translation({1, 0, 1}));
  ASSERT_NE(a, nullptr);
  NavTrackedRecord first, second;
  first.object = ScriptOf(a, Matrix4::Translation({1, 0, 1}));
  second.object = first.object;
  ASSERT_TRUE(NavTrackedRecordCreateLibraryObject(&first, EngineString("lamp")));
  nav::NavLibraryMesh* old = static_cast<nav::NavMeshObject*>(first.resource)->mesh;
  EXPECT_EQ(nav::LibraryReferenceCount(old), 2u) << "the table's count and the object's";

  ClearNavLibraryObjectTable();
  EXPECT_EQ(NavLibraryMeshCacheCount(), 0);
  EXPECT_EQ(nav::LibraryReferenceCount(old), 1u) << "the placed object keeps its mesh";
  EXPECT_EQ(old->triangles.size(), 8u);

  ASSERT_TRUE(NavTrackedRecordCreateLibraryObject(&second, EngineString("lamp")));
  EXPECT_EQ(NavLibraryMeshCacheCount(), 1);
  EXPECT_EQ(nav::LibraryReferenceCount(old), 1u) << "the name was built again, not looked up";
  ReleaseNavTrackedObject(&first);
  ReleaseNavTrackedObject(&second);
}

TEST_F(NavTrackedObjects, WithoutALoadedMeshOrAMeshNodeNothingIsMade) {
  DeclareType("lamp", "test/lamp");
  NavTrackedRecord record;
  EXPECT_FALSE(NavTrackedRecordCreateLibraryObject(&record, EngineString("lamp"))) << "no loaded mesh";
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  CompositeObject* plain = Spawn("lamp");
  ASSERT_NE(plain, nullptr);
  record.object = ScriptOf(plain, Matrix4());
  EXPECT_FALSE(NavTrackedRecordCreateLibraryObject(&record, EngineString("plain"))) << "no matching mesh node";
  EXPECT_EQ(record.resource, nullptr);
  EXPECT_EQ(NavLibraryMeshCacheCount(), 0);
  SceneNode node;
  EXPECT_EQ(NavTrackedRecordBuildLibraryMesh(node), nullptr);
}

// The region-tree and link-graph functions over a lamp whose bulb mesh is
// one square: the root and the seed node hold the edge near the point,
// reversed.
TEST_F(NavTrackedObjects, TheGraphFunctionsStartAtTheOneEdgeNearThePoint) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* lamp = SpawnLamp(Matrix4());
  ASSERT_NE(lamp, nullptr);
  ScriptRef object = ScriptOf(lamp, Matrix4());
  std::vector<ClassRef> classes;
  for (uint32_t hash : {NavRegionNodeClass, NavSegmentClass}) {
    classes.push_back(vm.CreateClass("Nav"));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  ClassRef vectorClass = vm.CreateClass("Vector");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x7ebe1634u, &thunk, &checker));
  auto build = [&](ScriptObject* mesh, const Float3& at, ScriptValue* result) {
    ScriptRef point;
    NewScriptVector3(at, &point);
    ScriptValue argv[3] = {ScriptValue::FromObject(mesh), ScriptValue::FromObject(point.Get()),
                           ScriptValue::FromFloat(0.2f)};
    const bool failed = thunk(&vm, nullptr, 3, argv, result);
    vm.ClearError();
    return failed;
  };
  // The corners are placed by the bulb's world matrix.
  const Matrix4& world = lamp->GetModelInstance()->Nodes().FindByName("bulb_navmesh")->world;
  const Float3 near = world.TransformPoint({0.5f, 0.0f, -0.1f});
  const Float3 corner = world.TransformPoint({0.0f, 0.0f, 0.0f});
  ScriptValue root;
  EXPECT_FALSE(build(object.Get(), near, &root));
  NavRefPair* node = GetNavRegionNode(root.ToObjectRef());
  ASSERT_NE(node, nullptr);
  const Segment3* segment = GetNavSegment(node->first);
  ASSERT_NE(segment, nullptr);
  EXPECT_FLOAT_EQ(segment->a.z, corner.z);
  EXPECT_FLOAT_EQ(segment->b.z, corner.z);
  EXPECT_FLOAT_EQ(std::fabs(segment->a.x - segment->b.x), 1.0f);
  // The link-graph function from a seed at the same point: its seed node
  // holds the same reversed edge.
  for (uint32_t hash : {NavLinkGraphClass, NavLinkNodeClass}) {
    classes.push_back(vm.CreateClass("Nav"));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  ASSERT_TRUE(FindNavGlobalFunction(0x008a08c3u, &thunk, &checker));
  ScriptRef seeds, seed;
  ASSERT_TRUE(NewNavNodeArray(NavSegmentClass, &seeds));
  NewScriptVector3(near, &seed);
  GetScriptArray(seeds)->PushBack(ScriptValue::FromObject(seed.Get()));
  ScriptValue graphArgv[3] = {ScriptValue::FromObject(object.Get()), ScriptValue::FromObject(seeds.Get()),
                              ScriptValue::FromFloat(0.2f)};
  ScriptValue graph;
  EXPECT_FALSE(thunk(&vm, nullptr, 3, graphArgv, &graph));
  vm.ClearError();
  NavRefPair* g = GetNavLinkGraph(graph.ToObjectRef());
  ASSERT_NE(g, nullptr);
  ScriptObject* first = NavNodeAt(g->first, FirstIndexOf(g->second));
  NavPathNode* seedNode = GetNavLinkNode(ScriptRef(first));
  ASSERT_NE(seedNode, nullptr);
  const Segment3* seedSegment = GetNavSegment(seedNode->segment);
  ASSERT_NE(seedSegment, nullptr);
  EXPECT_FLOAT_EQ(seedSegment->a.x, segment->a.x);
  EXPECT_FLOAT_EQ(seedSegment->b.x, segment->b.x);
  ASSERT_TRUE(FindNavGlobalFunction(0x7ebe1634u, &thunk, &checker));

  // Each failure is null, an error and its own line: no edge near the
  // point, a corner (two edges within the tolerance), no model object.
  LogCapture log;
  struct Failure {
    ScriptObject* model;
    Float3 at;
    const char* line;
  };
  const Failure failures[] = {
      {object.Get(), {corner.x + 5.0f, corner.y, corner.z + 5.0f}, "no outline segment of"},
      {object.Get(), corner, "several outline segments of"},
      {nullptr, near, "a live model object is needed"},
  };
  for (const Failure& f : failures) {
    log.Clear();
    EXPECT_TRUE(build(f.model, f.at, &root)) << f.line;
    EXPECT_EQ(root.AsObject(), nullptr);
    EXPECT_TRUE(log.Contains(f.line)) << f.line;
  }
  // A second outline mesh: either could be meant, so neither is taken, and
  // both are named.
  SceneNode* base = lamp->GetModelInstance()->Nodes().FindByName("arm");
  ASSERT_NE(base, nullptr);
  base->name = EngineString("arm_navmesh");
  base->hasMesh = true;
  base->meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  log.Clear();
  EXPECT_TRUE(build(object.Get(), near, &root));
  EXPECT_EQ(root.AsObject(), nullptr);
  EXPECT_TRUE(log.Contains("arm_navmesh and bulb_navmesh")) << "both named, in model order";
  // An outline mesh whose corners are not whole triangles is not one part.
  base->name = EngineString("arm");
  SceneNode* bulb = lamp->GetModelInstance()->Nodes().FindByName("bulb_navmesh");
  bulb->meshTriangles.pop_back();
  log.Clear();
  EXPECT_TRUE(build(object.Get(), near, &root));
  EXPECT_TRUE(log.Contains("that is not one part"));
  SetScriptVectorClass(nullptr);
}


// The random point in an object's volume: a dead object, one without a
// native part and one without a scene object are errors; an object with
// neither a volume nor tries is null without one.
TEST_F(NavTrackedObjects, ARandomPointInAVolumeIsNullWithoutErrorForNoTries) {
  DeclareType("lamp", "test/lamp");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  CompositeObject* lamp = SpawnLamp(Matrix4());
  ASSERT_NE(lamp, nullptr);
  ScriptRef object = ScriptOf(lamp, Matrix4());
  ClassRef plainClass = vm.CreateClass("Plain");
  ScriptRef plain, dead;
  vm.CreateObject(vm.ObjectAllocator(), plainClass, &plain);
  vm.CreateObject(vm.ObjectAllocator(), plainClass, &dead);
  ScriptObject::Destroy(dead.Get());
  // A query filter has a native part but stands for nothing in the scene.
  ClassRef filterClass = vm.CreateClass("Filter");
  OnNavScriptClassRequest(0xe1b2563du, filterClass.Get());
  ScriptRef filter;
  NewNavScriptObject(0xe1b2563du, &filter);
  ASSERT_TRUE(filter && filter->HasNativePart());
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0xab15e8acu, &thunk, &checker));
  struct Case {
    ScriptObject* object;
    int32_t tries;
    bool error;
  };
  const Case cases[] = {{nullptr, 5, true},       {dead.Get(), 5, true},    {plain.Get(), 5, true},
                        {filter.Get(), 5, true},  {object.Get(), 0, false}, {object.Get(), 5, false}};
  for (const Case& c : cases) {
    ScriptValue argv[4] = {ScriptValue::FromObject(c.object), ScriptValue::FromFloat(0.0f), ScriptValue::FromInt(c.tries),
                           ScriptValue::FromObject(nullptr)};
    ScriptValue result = ScriptValue::FromInt(7);
    EXPECT_EQ(thunk(&vm, nullptr, 4, argv, &result), c.error) << c.tries;
    vm.ClearError();
    EXPECT_TRUE(result.Is(ScriptValueTag::Object) && result.AsObject() == nullptr);
  }
}


// A graph over one lamp's square is joined across another lamp's mesh that
// carries the module's query flag: a ridge of two slopes (kept apart by
// their corners, joined by their top edge) that the link's rails pass
// through gets a path over its top spliced into the link.
TEST_F(NavTrackedObjects, GraphsAreJoinedAcrossFlaggedOutlineSources) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* lamp = SpawnLamp(Matrix4());
  CompositeObject* ridge = Spawn("lamp");
  ASSERT_TRUE(lamp != nullptr && ridge != nullptr);
  ScriptRef object = ScriptOf(lamp, Matrix4());
  SceneNode* slopes = ridge->GetModelInstance()->Nodes().FindByName("bulb");
  ASSERT_NE(slopes, nullptr);
  // Across the square's near edge (x 0 to 1 at z 0 of the bulbs' space).
  const Float3 p0{0.1f, -1, -1}, p1{0.1f, -1, 1}, p2{0.5f, 1, 1}, p3{0.5f, 1, -1};
  const Float3 q0{0.5f, 1.0005f, -1}, q1{0.5f, 1.0005f, 1}, q2{0.9f, -1, 1}, q3{0.9f, -1, -1};
  slopes->meshTriangles = {p0, p1, p2, p0, p2, p3, q0, q1, q2, q0, q2, q3};
  std::vector<ClassRef> classes;
  for (uint32_t hash : {NavLinkGraphClass, NavLinkNodeClass, NavSegmentClass}) {
    classes.push_back(vm.CreateClass("Nav"));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  ClassRef vectorClass = vm.CreateClass("Vector");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x008a08c3u, &thunk, &checker));
  const Float3 near = lamp->GetModelInstance()->Nodes().FindByName("bulb_navmesh")->world.TransformPoint({0.5f, 0, -0.1f});
  auto nodes = [&]() {
    ScriptRef seeds, seed;
    EXPECT_TRUE(NewNavNodeArray(NavSegmentClass, &seeds));
    NewScriptVector3(near, &seed);
    GetScriptArray(seeds)->PushBack(ScriptValue::FromObject(seed.Get()));
    ScriptValue argv[3] = {ScriptValue::FromObject(object.Get()), ScriptValue::FromObject(seeds.Get()),
                           ScriptValue::FromFloat(0.2f)};
    ScriptValue graph;
    EXPECT_FALSE(thunk(&vm, nullptr, 3, argv, &graph));
    NavRefPair* g = GetNavLinkGraph(graph.ToObjectRef());
    const ScriptArrayPayload* list = g != nullptr ? GetScriptArray(g->first) : nullptr;
    return list != nullptr ? list->Count() : -1;
  };
  EXPECT_EQ(nodes(), 2) << "without the flag the ridge is no source: the seed and its cap";
  slopes->queryFlags = GetNavModuleQueryFlags();
  EXPECT_EQ(nodes(), 5) << "the path over the ridge joins the link: where it meets each slope and the top";
  // The world's own mesh nodes are sources without the flag.
  Scene scene;
  const int32_t at = scene.WorldNodes().Add("ridge", 7, -1, Float3{});
  SceneNode* ground = scene.WorldNodes().At(at);
  ground->hasMesh = true;
  ground->meshTriangles = slopes->meshTriangles;
  ground->world = slopes->world;
  SetNavRebuildScene(&scene, "ridge");
  EXPECT_EQ(nodes(), 5);
  SetNavRebuildScene(nullptr, "");
  SetScriptVectorClass(nullptr);
}


// A shape takes a model's outline: one named node's corners, or without a
// name the corners of every shape mesh node, each corner once.
TEST_F(NavTrackedObjects, ShapesTakeTheCornersOfANamedNodeOrOfEveryShapeMesh) {
  DeclareType("lamp", "test/lamp");
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  CompositeObject* lamp = SpawnLamp(Matrix4());
  ASSERT_NE(lamp, nullptr);
  ScriptRef object = ScriptOf(lamp, Matrix4());
  ClassRef shapeClass = vm.CreateClass("Shape");
  OnNavScriptClassRequest(0x58ef8056u, shapeClass.Get());
  SceneNode* bulb = lamp->GetModelInstance()->Nodes().FindByName("bulb_navmesh");
  SceneNode* arm = lamp->GetModelInstance()->Nodes().FindByName("arm");
  ASSERT_TRUE(bulb != nullptr && arm != nullptr);
  arm->hasMesh = true;
  arm->meshTriangles = {{0, 0, 0}, {3, 0, 0}, {0, 0, 3}};
  struct Case {
    const char* bulbName;
    const char* armName;
    const char* asked;
    int32_t points;  // -1: refused
  };
  const Case cases[] = {
      {"bulb_navmesh", "arm", "bulb_navmesh", 4},
      {"bulb_navshape", "arm_navshape", "", 6},  // one of the arm's corners is the bulb's
      {"bulb_navshape", "arm", "", 4},
      {"bulb", "arm", "", -1},
      {"bulb", "arm", "missing", -1},
  };
  for (const Case& c : cases) {
    bulb->name = EngineString(c.bulbName);
    arm->name = EngineString(c.armName);
    ScriptRef shape;
    NewNavScriptObject(0x58ef8056u, &shape);
    auto* record = GetNavValue<NavAreaVolumeRecord>(shape, 0x58ef8056u);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(NavShapeAddModelNode(record, object, c.asked), c.points >= 0) << c.bulbName << " " << c.asked;
    vm.ClearError();
    const NavAreaShape* area = NavShapeAreaOf(record);
    EXPECT_EQ(area->points.count, c.points >= 0 ? c.points : 0) << c.bulbName << " " << c.asked;
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A node's mesh corners reach the library's array in world space, after
// what it held, and through a borrowed array that must grow.
TEST(NavMeshVertices, CornersArePlacedByTheWorldMatrixAndAppended) {
  SceneNode node;
  node.hasMesh = true;
  node.meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 1, 2}};
  node.world = Matrix4::Scale({2, 2, 2});
  node.world.SetTranslation({10, 0, -1});
  Vector4 borrowed[1] = {{7, 7, 7, 7}};
  nav::MiddlewareArray out;
  out.data = borrowed;
  out.count = 1;
  out.capacityWord = 1 | nav::NotOwnedBit;
  ASSERT_TRUE(AppendMeshVertices(node, &out));
  ASSERT_EQ(out.count, 4);
  EXPECT_TRUE(out.Owned()) << "the borrowed storage is left, not written past";
  const Vector4 want[] = {{7, 7, 7, 7}, {10, 0, -1, 0}, {12, 0, -1, 0}, {10, 2, 3, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    const Vector4& v = out.At<Vector4>(i);
    EXPECT_FLOAT_EQ(v.x, want[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, want[i].y) << i;
    EXPECT_FLOAT_EQ(v.z, want[i].z) << i;
    EXPECT_FLOAT_EQ(v.w, want[i].w) << i;
  }
  node.hasMesh = false;
  ASSERT_TRUE(AppendMeshVertices(node, &out));
  EXPECT_EQ(out.count, 4) << "a node without a mesh adds nothing";
  out.Free(static_cast<int32_t>(sizeof(Vector4)));
}

}  // namespace
}  // namespace engine
