/*
 * Checks how targets are measured for script scene queries, using a small physics world. The
 * fixture registers the script classes, installs the world and the measurer, and puts an owner at
 * the origin inside a caster ball of radius 10. Targets join a named group and are tied to their
 * bodies by ownerObject. One test runs whole queries and compares the state of each target; the
 * other calls the measurement directly for centres, bounds and distances. The query world, the
 * measurer and the groups are set globally, so teardown has to withdraw them.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/entity/entity.h"
#include "core/groups/object_groups.h"
#include "physics/scene_target_measurer.h"
#include "platform/physics/physics_engine.h"
#include "render/scene/scene_query.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "tests/core/entity_script_support.h"

namespace engine {
namespace {

struct MeasurerTest : ::testing::Test {
  EntityScriptFixture fixture;
  ClassRef queryClass, shapeClass;
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  // Keeps the world's address, so it is declared after the world and destroyed before it.
  phx::QueryWorld query{&world};
  std::vector<Entity*> entities;
  ScriptRef owner, caster;

  void SetUp() override {
    queryClass = fixture.vm.CreateClass("SceneQuery");
    LoadSceneQueryClass(queryClass.Get());
    shapeClass = fixture.vm.CreateClass("ShapeFilter");
    LoadShapeFilterClass(shapeClass.Get());
    script::SetSceneQueryWorld(&query);
    InstallSceneTargetMeasurer();
    owner = Member({0, 0, 0});
    // The caster's shape: a ball of radius 10 around the owner that queries
    // pass through.
    caster = fixture.Vector({0, 0, 0});
    phx::Body* reach = phx::AddStaticSphere(&world, {0, 0, 0}, 10);
    reach->ownerObject = caster.Get();
    reach->touchOnly = 1;
  }
  void TearDown() override {
    // The measurer and the query world are withdrawn first, so no query can reach the bodies while
    // they are being removed.
    RemoveSceneTargetMeasurer();
    script::SetSceneQueryWorld(nullptr);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    GetObjectGroups().Clear();
    owner.Reset();
    caster.Reset();
    for (Entity* e : entities) e->Release();
    ForgetSceneFilterClasses();
    ForgetSceneQueryClass();
  }
  // An entity placed by its attachment (the queries look from there).
  ScriptRef Member(const Float3& at) { return fixture.AnchoredEntity(at, &entities); }
  // Without a body the target is still in the group, so a query considers it but has nothing to
  // measure.
  ScriptRef Target(const Float3& at, phx::Body* body) {
    ScriptRef t = Member(at);
    if (body != nullptr) body->ownerObject = t.Get();
    GetObjectGroups().Add("targets", t.Get());
    return t;
  }
  ScriptRef NewQuery(bool withSight, bool useBounds) {
    ScriptRef out;
    fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), queryClass, &out);
    SceneQuery* q = SceneQueryOf(out.Get());
    q->owner = owner;
    q->caster = caster;
    q->useBounds = useBounds;
    NewScriptArray(&q->groupNames, ScriptType::String());
    GetScriptArray(q->groupNames)->PushBack(ScriptValue::FromString("targets"));
    if (withSight) fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), shapeClass, &q->shapeFilter);
    return out;
  }
  // Keyed by object, so the checks do not depend on the order in which targets were measured.
  std::map<ScriptObject*, TargetState> States(const ScriptRef& q) {
    std::vector<MeasuredTarget> measured;
    SceneQueryOf(q.Get())->ClassifyTargets(&measured);
    std::map<ScriptObject*, TargetState> out;
    for (const MeasuredTarget& m : measured) out[static_cast<ScriptObject*>(m.target.Get())] = m.state;
    return out;
  }
};

TEST_F(MeasurerTest, TargetsBehindAWallAreOccludedAndShapesWithoutACentreAreNotMeasurable) {
  const ScriptRef open = Target({5, 0, 0}, phx::AddStaticSphere(&world, {5, 0, 0}, 0.5f));
  const ScriptRef hidden = Target({0, 0, 6}, phx::AddStaticBox(&world, {0, 0, 6}, {0.5f, 0.5f, 0.5f}));
  // Covers z 2.9 to 3.1, between the owner and the box at z 6. The sphere at x 5 lies off to the
  // side and stays in sight.
  phx::AddStaticBox(&world, {0, 0, 3}, {2, 2, 0.1f});  // the wall
  const ScriptRef flat = Target({-5, 0, 0}, phx::AddStaticPlane(&world, {-5, 0, 0}, {0, 1, 0}));
  const ScriptRef bodiless = Target({-3, 0, 0}, nullptr);
  const ScriptRef outside = Target({20, 0, 0}, phx::AddStaticSphere(&world, {20, 0, 0}, 0.5f));

  auto states = States(NewQuery(true, false));
  EXPECT_EQ(states[open.Get()], TargetState::PassedSight);
  EXPECT_EQ(states[hidden.Get()], TargetState::Occluded);
  EXPECT_EQ(states[flat.Get()], TargetState::NotMeasurable);
  EXPECT_EQ(states[bodiless.Get()], TargetState::NotMeasurable);
  EXPECT_EQ(states[outside.Get()], TargetState::NotMeasurable) << "beyond the caster's reach";
  // Without a sight test the measured ones are visible, nearest first.
  ScriptRef plain = NewQuery(false, false);
  states = States(plain);
  EXPECT_EQ(states[open.Get()], TargetState::Visible);
  EXPECT_EQ(states[hidden.Get()], TargetState::Visible);
  std::vector<WeakRef> results;
  SceneQueryOf(plain.Get())->Collect(&results);
  // The sphere is 5 away and the box 6, so both are collected with the sphere first.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Get(), open.Get());

  // Withdrawn, as at the physics module's shutdown: nothing is measurable.
  RemoveSceneTargetMeasurer();
  for (const auto& [object, state] : States(plain)) EXPECT_EQ(state, TargetState::NotMeasurable);
}

TEST_F(MeasurerTest, TheCasterTakesTheCentreOrWithBoundsTheWholeSphere) {
  // The centre lies just outside the caster's ball, the sphere reaches in.
  phx::Body* edge = phx::AddStaticSphere(&world, {10.3f, 0, 0}, 0.5f);
  // The centre is 0.3 outside the ball of radius 10, but the sphere's near side is at 10.3 - 0.5 =
  // 9.8, inside it.
  const ScriptRef target = Target({10.3f, 0, 0}, edge);
  Float3 point;
  EXPECT_FALSE(MeasureSceneTarget(target.Get(), caster.Get(), {0, 0, 0}, false, &point));
  float d2 = -1.0f;
  ASSERT_TRUE(MeasureSceneTarget(target.Get(), caster.Get(), {0, 0, 0}, true, &point, &d2));
  EXPECT_FLOAT_EQ(point.x, 10.3f);
  // 106.09 - 0.25 = 105.84. This is the squared length of a tangent to the sphere, not the squared
  // gap to its surface, which would be 9.8^2 = 96.04.
  EXPECT_NEAR(d2, 10.3f * 10.3f - 0.25f, 1e-3f) << "measured to the sphere: d^2 - r^2";
  // From inside the sphere: no distance at all, not a negative one.
  ASSERT_TRUE(MeasureSceneTarget(target.Get(), caster.Get(), {10.1f, 0, 0}, true, &point, &d2));
  // The point is 0.2 from the centre, so d^2 - r^2 would be 0.04 - 0.25 = -0.21; the result stops
  // at 0.
  EXPECT_EQ(d2, 0.0f);
  // A caster of another shape: a box reaching to x 10.
  phx::Body* boxReach = phx::AddStaticBox(&world, {5, 0, 0}, {5, 1, 1});
  const ScriptRef boxCaster = fixture.Vector({0, 0, 0});
  boxReach->ownerObject = boxCaster.Get();
  EXPECT_FALSE(MeasureSceneTarget(target.Get(), boxCaster.Get(), {0, 0, 0}, false, &point));
  EXPECT_TRUE(MeasureSceneTarget(target.Get(), boxCaster.Get(), {0, 0, 0}, true, &point));
  // No caster body, or no target: not measurable.
  EXPECT_FALSE(MeasureSceneTarget(target.Get(), owner.Get(), {0, 0, 0}, true, &point));
  EXPECT_FALSE(MeasureSceneTarget(nullptr, caster.Get(), {0, 0, 0}, true, &point));
}

}  // namespace
}  // namespace engine
