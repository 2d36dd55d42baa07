#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_graph.h"
#include "core/groups/object_groups.h"
#include "engine/log_capture.h"
#include "platform/physics/physics_engine.h"
#include "render/scene/scene_query.h"
#include "script/utility/scene_queries.h"
#include "render/scene/sensors.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "tests/core/entity_script_support.h"

namespace engine {
namespace {

// Targets are measured at their entity's position.
bool AtEntity(ScriptObject* target, ScriptObject*, const Float3&, bool, Float3* point, float*) {
  return GetMemberPosition(target, point);
}

// Targets are measured three units above their entity (where a body's
// centre may lie).
bool AboveEntity(ScriptObject* target, ScriptObject*, const Float3&, bool, Float3* point, float*) {
  if (!GetMemberPosition(target, point)) return false;
  point->y += 3.0f;
  return true;
}

// With bounds, a target one unit round: measured to its surface.
bool ToBounds(ScriptObject* target, ScriptObject*, const Float3& origin, bool useBounds, Float3* point, float* d2) {
  if (!GetMemberPosition(target, point)) return false;
  const Float3 d{point->x - origin.x, point->y - origin.y, point->z - origin.z};
  *d2 = d.x * d.x + d.y * d.y + d.z * d.z - (useBounds ? 1.0f : 0.0f);
  return true;
}

std::vector<WeakRef> g_globalList;

ScriptObject* g_refused = nullptr;
bool RefuseOne(ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue* result) {
  result->SetBool(argv[0].AsObject() != g_refused);
  return false;
}
void GlobalList(std::vector<WeakRef>* out) { *out = g_globalList; }

struct SceneQueryTest : ::testing::Test {
  EntityScriptFixture fixture;
  ClassRef queryClass, promiseClass;
  std::vector<Entity*> entities;
  std::vector<ScriptRef> objects;

  void SetUp() override {
    promiseClass = fixture.vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    queryClass = fixture.vm.CreateClass("SceneQuery");
    LoadSceneQueryClass(queryClass.Get());
    SetSceneTargetMeasurer(&AtEntity);
    SetSceneObjectListSource(&GlobalList);
    ASSERT_TRUE(CreateSceneQueryDispatcher());
  }
  void TearDown() override {
    DestroySceneQueryDispatcher();
    SetSceneObjectListSource(nullptr);
    SetSceneTargetMeasurer(nullptr);
    g_globalList.clear();
    GetObjectGroups().Clear();
    objects.clear();
    for (Entity* e : entities) e->Release();
    ForgetSceneQueryClass();
    SetScriptPromiseClass(nullptr);
  }
  ScriptRef Member(float x, std::initializer_list<const char*> groups) {
    // Owners are placed by their attachment: each member follows an anchor.
    objects.push_back(fixture.AnchoredEntity({x, 0, 0}, &entities));
    for (const char* g : groups) GetObjectGroups().Add(g, objects.back().Get());
    return objects.back();
  }
  ScriptRef NewQuery(const ScriptRef& owner, std::initializer_list<const char*> groups, int32_t limit) {
    ScriptRef out;
    fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), queryClass, &out);
    SceneQuery* q = SceneQueryOf(out.Get());
    q->owner = owner;
    q->caster = owner;
    q->limit = limit;
    if (groups.size() > 0) {
      NewScriptArray(&q->groupNames, ScriptType::String());
      for (const char* g : groups) GetScriptArray(q->groupNames)->PushBack(ScriptValue::FromString(g));
    }
    return out;
  }
  static size_t Count(const ScriptValue& array) {
    const ScriptArrayPayload* p = GetScriptArray(ScriptRef(array.AsObject()));
    return p != nullptr ? static_cast<size_t>(p->Count()) : 0;
  }
};

TEST_F(SceneQueryTest, LimitsGroupsAndTheGlobalListShapeTheResults) {
  ScriptRef owner = Member(0, {});
  Member(3, {"red"});
  Member(1, {"red", "blue"});  // in two groups, measured once
  Member(2, {"blue"});
  struct Case {
    int32_t limit;
    size_t expected;
  };
  for (const Case c : {Case{0, 0}, Case{-1, 3}, Case{2, 2}}) {
    ScriptRef query = NewQuery(owner, {"red", "blue"}, c.limit);
    EXPECT_EQ(Count(fixture.Call(query.Get(), 0x6fdf366bu)), c.expected) << c.limit;
  }
  ScriptRef query = NewQuery(owner, {"red", "blue"}, -1);
  const ScriptValue ordered = fixture.Call(query.Get(), 0x6fdf366bu);
  EXPECT_EQ(GetScriptArray(ScriptRef(ordered.AsObject()))->At(0).AsObject(), objects[2].Get());  // nearest first
  // Without groups the global list is searched.
  for (const ScriptRef& o : objects) {
    WeakRef w;
    AssignWeak(&w, o.Get());
    g_globalList.push_back(w);
  }
  EXPECT_EQ(Count(fixture.Call(NewQuery(owner, {}, -1).Get(), 0x6fdf366bu)), 4u);  // the owner too
  // Without a caster nothing can be measured.
  SceneQueryOf(query.Get())->caster.Reset();
  EXPECT_EQ(Count(fixture.Call(query.Get(), 0x6fdf366bu)), 0u);
  // A shape filter this engine cannot use: an error and no results.
  SceneQueryOf(query.Get())->shapeFilter = owner;
  EXPECT_EQ(Count(fixture.Call(query.Get(), 0x6fdf366bu)), 0u);
  EXPECT_TRUE(fixture.TakeError());
}

TEST_F(SceneQueryTest, AwaitedQueriesSettleFromTheDispatcherAndTheLastCancelUnregisters) {
  ScriptRef owner = Member(0, {});
  Member(1, {"crew"});
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQuery* native = SceneQueryOf(query.Get());
  const ScriptValue promise = fixture.Call(query.Get(), 0x52a66c0cu);
  ASSERT_NE(promise.AsObject(), nullptr);
  EXPECT_TRUE(native->IsQueued());
  GetSceneQueryDispatcher()->ApplyPending();
  EXPECT_EQ(GetSceneQueryDispatcher()->GetCount(), 1);
  native->RunInstance();  // as the dispatcher's worker does
  fixture.vm.EventQueue().Pump();
  ScriptRef settled(promise.AsObject());
  ASSERT_EQ(GetScriptPromiseState(settled), ScriptPromiseState::Resolved);
  EXPECT_EQ(Count(GetScriptPromiseValue(settled)), 1u);
  EXPECT_FALSE(native->IsQueued());
  GetSceneQueryDispatcher()->ApplyPending();
  EXPECT_EQ(GetSceneQueryDispatcher()->GetCount(), 0);

  // Two awaiters; cancelling both unregisters, awaiting again registers.
  ScriptRef first(fixture.Call(query.Get(), 0x52a66c0cu).AsObject());
  ScriptRef second(fixture.Call(query.Get(), 0x52a66c0cu).AsObject());
  EXPECT_TRUE(CancelScriptPromise(first));
  EXPECT_TRUE(native->IsQueued());
  EXPECT_TRUE(CancelScriptPromise(second));
  EXPECT_FALSE(native->IsQueued());
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Rejected);
  ScriptRef third(fixture.Call(query.Get(), 0x52a66c0cu).AsObject());
  EXPECT_TRUE(native->IsQueued());
  native->ResolveAwaiters(ScriptRef());
}

// A run measures from the owners' world matrices, which the entity update
// writes on another worker: the dispatcher's frame link takes in the awaited
// query and holds its instance until the entity worlds' end node has run.
TEST_F(SceneQueryTest, TheDispatcherRunsAfterTheEntityUpdate) {
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  ScriptRef owner = Member(0, {});
  Member(1, {"crew"});
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  ScriptRef promise(fixture.Call(query.Get(), 0x52a66c0cu).AsObject());
  SceneQueryDispatcher* dispatcher = GetSceneQueryDispatcher();
  dispatcher->Resize(1);
  ASSERT_EQ(dispatcher->InstanceCount(), 1);
  CoreJobNode* instance = dispatcher->Instance(0);
  ThreadPool queue("query order", 0, 0, 64, -1, 0, false);
  EntityWorldsEndNode->Reset();
  instance->Reset();
  dispatcher->ResetCounters();
  dispatcher->LinkDependencies();
  EXPECT_EQ(dispatcher->GetCount(), 1);
  ASSERT_TRUE(queue.Submit(instance));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the entity update ran";
  ASSERT_TRUE(queue.Submit(EntityWorldsEndNode));
  ASSERT_TRUE(queue.WaitForNode(instance));
  EXPECT_TRUE(EntityWorldsEndNode->IsCompleted());
  fixture.vm.EventQueue().Pump();
  EXPECT_EQ(GetScriptPromiseState(promise), ScriptPromiseState::Resolved);
  if (made) DestroyEntityWorldNodes();
}

TEST_F(SceneQueryTest, TheScriptFilterThenTheLineOfSightThenTheLimitDecide) {
  ClassRef shapeClass = fixture.vm.CreateClass("ShapeFilter"), scriptClass = fixture.vm.CreateClass("ScriptFilter");
  LoadShapeFilterClass(shapeClass.Get());
  LoadScriptFilterClass(scriptClass.Get());
  ScriptRef owner = Member(0, {});
  ScriptRef near = Member(1, {"crew"});
  ScriptRef refused = Member(2, {"crew"});
  ScriptRef hidden = Member(6, {"crew"});
  ScriptRef far = Member(8, {"crew"});
  // A wall between 4 and 5 hides the member at 6 (and the one at 8).
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld sight{&world};
  phx::AddStaticSphere(&world, {4.5f, 0, 0}, 0.4f);
  script::SetSceneQueryWorld(&sight);
  // The query's class is completed by its handler, the filters' are not.
  EXPECT_EQ(queryClass->FinalizeCount(), 1);
  EXPECT_EQ(shapeClass->FinalizeCount(), 0);
  EXPECT_EQ(scriptClass->FinalizeCount(), 0);
  ScriptRef filter;
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), scriptClass, &filter);
  ASSERT_TRUE(IsScriptFilterObject(filter.Get()));
  // The script's override of Test, bound over the native one.
  g_refused = refused.Get();
  ScriptVm::BindMethod(scriptClass->Scope(), kScriptFilterTestHash, &RefuseOne, nullptr, nullptr);
  ScriptRef query = NewQuery(owner, {"crew"}, 2);
  SceneQueryOf(query.Get())->shapeFilter = filter;
  const ScriptValue found = fixture.Call(query.Get(), 0x6fdf366bu);
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(found.AsObject()));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 1);
  EXPECT_EQ(array->At(0).AsObject(), near.Get());
  // The native collection decides alike: the limit counts what passed.
  std::vector<WeakRef> collected;
  SceneQueryOf(query.Get())->Collect(&collected);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0].Get(), near.Get());
  (void)hidden;
  (void)far;
  // Without the wall the limit of two stops after the member at 6.
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  const ScriptValue open = fixture.Call(query.Get(), 0x6fdf366bu);
  ASSERT_EQ(Count(open), 2u);
  EXPECT_EQ(GetScriptArray(ScriptRef(open.AsObject()))->At(1).AsObject(), hidden.Get());
  script::SetSceneQueryWorld(nullptr);
  ForgetSceneFilterClasses();
}

// A script filter class that leaves Test alone reaches the native one: the
// query keeps every target, and the script's call fails with a reported
// mistake rather than passing silently.
TEST_F(SceneQueryTest, AScriptFilterWithoutItsOwnTestKeepsTargetsAndReportsTheMistake) {
  ClassRef shapeClass = fixture.vm.CreateClass("ShapeFilter"), scriptClass = fixture.vm.CreateClass("ScriptFilter");
  LoadShapeFilterClass(shapeClass.Get());
  LoadScriptFilterClass(scriptClass.Get());
  ScriptRef owner = Member(0, {});
  Member(1, {"crew"});
  Member(2, {"crew"});
  ScriptRef filter;
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), scriptClass, &filter);
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQueryOf(query.Get())->shapeFilter = filter;
  LogCapture log;
  EXPECT_EQ(Count(fixture.Call(query.Get(), 0x6fdf366bu)), 2u);
  EXPECT_TRUE(fixture.TakeError());
  EXPECT_TRUE(log.Contains("Test is not overridden"));
  ForgetSceneFilterClasses();
}

// The measured targets carry the distance they were measured at, which with
// bounds is the distance to the target's surface, not to its centre.
TEST_F(SceneQueryTest, MeasuredTargetsCarryTheirMeasuredDistance) {
  SetSceneTargetMeasurer(&ToBounds);
  ScriptRef owner = Member(0, {});
  Member(3, {"crew"});
  Member(2, {"crew"});
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQueryOf(query.Get())->useBounds = true;
  std::vector<MeasuredTarget> targets;
  SceneQueryOf(query.Get())->ClassifyTargets(&targets);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_FLOAT_EQ(targets[0].d2, 3.0f);
  EXPECT_FLOAT_EQ(targets[1].d2, 8.0f);
  EXPECT_FLOAT_EQ(targets[1].point.x, 3.0f);
}

// The gathering measures from the viewpoint it is handed, not the owner's,
// takes a member of two groups once and leaves the limit to the collection.
TEST_F(SceneQueryTest, TheGatheringMeasuresFromTheGivenViewpointNearestFirst) {
  ScriptRef owner = Member(0, {});
  ScriptRef a = Member(1, {"crew"});
  ScriptRef b = Member(3, {"crew", "guard"});
  ScriptRef c = Member(5, {"guard"});
  ScriptRef query = NewQuery(owner, {"crew", "guard"}, 0);
  Matrix4 viewpoint;
  viewpoint.SetTranslation({4.5f, 0, 0});
  std::vector<MeasuredTarget> targets;
  SceneQueryOf(query.Get())->GatherFromGroups(viewpoint, &targets);
  ASSERT_EQ(targets.size(), 3u);
  const ScriptRef* expected[] = {&c, &b, &a};
  const float d2[] = {0.25f, 2.25f, 12.25f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(targets[i].target.Get(), expected[i]->Get()) << i;
    EXPECT_FLOAT_EQ(targets[i].d2, d2[i]) << i;
    EXPECT_EQ(targets[i].state, TargetState::Visible) << i;
  }
}

// The line of sight ends at the point the target was measured at, not at
// its entity's origin: a wall in front of the origin hides nothing when the
// measured point is seen over it.
TEST_F(SceneQueryTest, TheLineOfSightEndsAtTheMeasuredPoint) {
  ClassRef shapeClass = fixture.vm.CreateClass("ShapeFilter");
  LoadShapeFilterClass(shapeClass.Get());
  ScriptRef owner = Member(0, {});
  ScriptRef target = Member(8, {"crew"});
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld sight{&world};
  phx::AddStaticSphere(&world, {4, 0, 0}, 0.4f);
  script::SetSceneQueryWorld(&sight);
  ScriptRef filter;
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), shapeClass, &filter);
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQuery* q = SceneQueryOf(query.Get());
  q->shapeFilter = filter;
  struct Case {
    SceneTargetMeasurer measurer;
    size_t found;
    TargetState state;
    float pointY;
  };
  for (const Case& c : {Case{&AtEntity, 0, TargetState::Occluded, 0.0f},
                        Case{&AboveEntity, 1, TargetState::PassedSight, 3.0f}}) {
    SetSceneTargetMeasurer(c.measurer);
    EXPECT_EQ(Count(fixture.Call(query.Get(), 0x6fdf366bu)), c.found);
    std::vector<MeasuredTarget> targets;
    q->ClassifyTargets(&targets);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].state, c.state);
    EXPECT_EQ(targets[0].point.y, c.pointY);
  }
  (void)target;
  script::SetSceneQueryWorld(nullptr);
  ForgetSceneFilterClasses();
}

TEST_F(SceneQueryTest, TheShapeObjectChoosesASphereCastOrABoxSweep) {
  ClassRef shapeClass = fixture.vm.CreateClass("ShapeFilter");
  ClassRef sphereClass = fixture.vm.CreateClass("SightSphere"), boxClass = fixture.vm.CreateClass("SightBox");
  LoadShapeFilterClass(shapeClass.Get());
  LoadSightSphereClass(sphereClass.Get());
  LoadSightBoxClass(boxClass.Get());
  ScriptRef owner = Member(0, {});
  ScriptRef target = Member(8, {"crew"});
  // A ball one unit beside the line from the owner to the target: a plain
  // segment passes it, a wide enough shape does not.
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld sight{&world};
  phx::AddStaticSphere(&world, {4, 1, 0}, 0.4f);
  script::SetSceneQueryWorld(&sight);
  ScriptRef filter, sphere, box;
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), shapeClass, &filter);
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), sphereClass, &sphere);
  fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), boxClass, &box);
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQueryOf(query.Get())->shapeFilter = filter;
  ShapeFilter* native = ShapeFilterOf(filter.Get());
  auto found = [&] { return Count(fixture.Call(query.Get(), 0x6fdf366bu)); };
  struct Case {
    const char* what;
    ScriptRef shape;
    float radius;
    Float3 extents, angles;
    bool hasAngles;
    size_t expected;
    SightTestKind kind;
  };
  const float quarter = 1.5707964f;
  const Case cases[] = {
      {"segment", ScriptRef(), 0, {}, {}, false, 1, SightTestKind::Segment},
      {"thin sphere", sphere, 0.3f, {}, {}, false, 1, SightTestKind::SphereCast},
      {"wide sphere", sphere, 0.8f, {}, {}, false, 0, SightTestKind::SphereCast},
      {"small box", box, 0, {0.2f, 0.2f, 0.2f}, {}, false, 1, SightTestKind::BoxSweep},
      {"tall box", box, 0, {0.2f, 2.0f, 0.2f}, {}, false, 0, SightTestKind::BoxSweep},
      {"tall box laid flat", box, 0, {0.2f, 2.0f, 0.2f}, {0, 0, quarter}, true, 1, SightTestKind::BoxSweep},
      {"another class", fixture.Vector({1, 1, 1}), 0, {}, {}, false, 1, SightTestKind::None},
      // A size of no number or an infinite one is no size, an infinite turn none.
      {"box of no number", box, 0, {0.2f, std::numeric_limits<float>::quiet_NaN(), 0.2f}, {}, false, 1,
       SightTestKind::BoxSweep},
      {"infinite box", box, 0, {0.2f, std::numeric_limits<float>::infinity(), 0.2f}, {}, false, 1,
       SightTestKind::BoxSweep},
      {"tall box turned infinitely", box, 0, {0.2f, 2.0f, 0.2f}, {0, 0, std::numeric_limits<float>::infinity()},
       true, 0, SightTestKind::BoxSweep},
  };
  for (const Case& c : cases) {
    native->second = c.shape;
    if (c.shape == sphere) SightSphereOf(sphere.Get())->radius = c.radius;
    if (c.shape == box) {
      SightBoxOf(box.Get())->extents = fixture.Vector(c.extents);
      SightBoxOf(box.Get())->rotation = c.hasAngles ? fixture.Vector(c.angles) : ScriptRef();
    }
    const SightTest test = MakeSightTest(filter);
    EXPECT_EQ(test.kind, c.kind) << c.what;
    EXPECT_TRUE(IsFinite(test.halfExtents)) << c.what;
    EXPECT_EQ(found(), c.expected) << c.what;
  }
  // The filter's own turn (its third reference) turns the box it sweeps:
  // the tall box laid flat by it, or stood up again after the box's own turn.
  native->second = box;
  SightBoxOf(box.Get())->extents = fixture.Vector({0.2f, 2.0f, 0.2f});
  SightBoxOf(box.Get())->rotation = ScriptRef();
  native->third = fixture.Vector({0, 0, quarter});
  EXPECT_EQ(found(), 1u) << "laid flat by the filter";
  SightBoxOf(box.Get())->rotation = fixture.Vector({0, 0, -quarter});
  EXPECT_EQ(found(), 0u) << "turned back by the filter";
  native->third.Reset();
  EXPECT_EQ(MakeSightTest(ScriptRef()).kind, SightTestKind::None);
  script::SetSceneQueryWorld(nullptr);
  ForgetSceneFilterClasses();
}

TEST_F(SceneQueryTest, TheViewpointIsTheOwnerMovedByTheOffsetAndTurnedAboutItsOrigin) {
  ScriptRef owner = Member(1, {});
  ScriptRef near = Member(2, {"crew"});
  ScriptRef far = Member(4, {"crew"});
  ScriptRef query = NewQuery(owner, {"crew"}, -1);
  SceneQuery* q = SceneQueryOf(query.Get());
  q->offset = fixture.Vector({0, 2, 0});
  q->rotation = fixture.Vector({0, 0, 1.5707964f});
  Matrix4 viewpoint;
  ASSERT_TRUE(q->GetViewpoint(&viewpoint));
  const Float3 at = viewpoint.GetTranslation();
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 2.0f);
  // The x axis turned a quarter about z; the origin stayed.
  EXPECT_NEAR(viewpoint.m[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(viewpoint.m[0][1], 1.0f, 1e-6f);
  // Measured from (1, 2, 0): the member at 2 is nearer than the one at 4.
  const ScriptValue found = fixture.Call(query.Get(), 0x6fdf366bu);
  ASSERT_EQ(Count(found), 2u);
  EXPECT_EQ(GetScriptArray(ScriptRef(found.AsObject()))->At(0).AsObject(), near.Get());
  // A vector of no number or infinite is left out as an unset one is: it
  // made the viewpoint and every distance none, and the sort of the results
  // had no order to go by.
  const ScriptRef offset = q->offset, rotation = q->rotation;
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const Float3 bad : {Float3{nan, 0, 0}, Float3{0, inf, 0}, Float3{0, 0, -inf}}) {
    q->offset = fixture.Vector(bad);
    q->rotation = fixture.Vector(bad);
    ASSERT_TRUE(q->GetViewpoint(&viewpoint));
    EXPECT_EQ(viewpoint.GetTranslation().x, 1.0f);
    EXPECT_EQ(viewpoint.m[0][0], 1.0f);
    const ScriptValue measured = fixture.Call(query.Get(), 0x6fdf366bu);
    ASSERT_EQ(Count(measured), 2u);
    EXPECT_EQ(GetScriptArray(ScriptRef(measured.AsObject()))->At(0).AsObject(), near.Get());
    EXPECT_EQ(GetScriptArray(ScriptRef(measured.AsObject()))->At(1).AsObject(), far.Get());
  }
  q->offset = offset;
  q->rotation = rotation;
  // A destroyed rotation is left out, and so is a dead owner's viewpoint.
  fixture.vm.KillObject(q->rotation.Get());
  ASSERT_TRUE(q->GetViewpoint(&viewpoint));
  EXPECT_EQ(viewpoint.m[0][0], 1.0f);
  q->owner = ScriptRef();
  EXPECT_FALSE(q->GetViewpoint(&viewpoint));
}

}  // namespace
}  // namespace engine
