#include "physics/physics_demo.h"

#include <cmath>
#include <vector>

#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/keyframe_velocities.h"
#include "physics/physics_runtime.h"

namespace engine {

PhysicsDemoResult RunPhysicsDemo(int32_t frames) {
  PhysicsDemoResult result;
  CurrentSceneLevel() = {{-20, -5, -20}, {20, 20, 20}};
  // The floor and the wall, both in the level's static slot.
  auto* floor = new phx::BoxShape({20, 0.5f, 20, 0});
  auto* wall = new phx::BoxShape({5, 1, 0.25f, 0});
  std::vector<PlacedObject> objects(2);
  objects[0].shapes[0] = floor;
  objects[0].placement.position = {0, -0.5f, 0, 0};
  objects[1].shapes[0] = wall;
  objects[1].placement.position = {0, 1, 3, 0};
  FillBodyGroup(objects, GetLevelPhysicsData().levelGroup);
  floor->RemoveReference();
  wall->RemoveReference();

  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  const PhysicsRuntime& r = GetPhysicsRuntime();
  result.worlds = (r.primaryWorld != nullptr ? 1 : 0) + (r.secondaryWorld != nullptr ? 1 : 0);
  if (r.primaryWorld != nullptr) result.levelBodies = static_cast<int32_t>(r.primaryWorld->bodies.size());

  void (*previous)(float) = nullptr;
  SetPhysicsPreStepCallback(&PreStepAllControllers);
  {
    ControllerModel model;
    CharacterControllerComponent controller;
    controller.standingHeight = 1.8f;
    controller.Attach(&model);
    const Float3 walk{0, 0, 2};
    controller.SetExplicitVelocity(&walk);
    const float dt = 1.0f / 60;
    for (int32_t i = 0; i < frames; ++i) {
      controller.StepWithVelocity(dt);
      PhysicsScene::RunPrimaryStep(dt);
    }
    result.groundState = controller.groundState;
    result.position = controller.GetPosition();
    result.steps = r.primaryWorld != nullptr ? r.primaryWorld->steps : 0;
    controller.Detach();
  }
  SetPhysicsPreStepCallback(previous);
  PhysicsScene::OnSceneUnload();
  return result;
}

KeyframeDemoResult RunKeyframeDemo(int32_t frames) {
  KeyframeDemoResult result;
  phx::WorldDesc desc;
  auto* world = new phx::World(desc, phx::WorldVersion);
  constexpr int32_t Count = 4;
  const float radius = 2.0f;
  const float turnRate[Count] = {0.5f, 0.8f, -0.6f, 1.0f};
  auto pathAt = [&](int32_t i, float time) {
    const float a = turnRate[i] * time + static_cast<float>(i);
    return Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, a),
                                              {radius * std::cos(a), 1.0f + static_cast<float>(i), radius * std::sin(a)});
  };
  phx::Body* bodies[Count];
  auto* shape = new phx::BoxShape({0.5f, 0.5f, 0.5f, 0});
  for (int32_t i = 0; i < Count; ++i) {
    phx::BodyDesc d;
    d.shape = shape;
    d.motionType = phx::MotionKeyframed;
    d.transform = phx::Matrix4ToTransform(pathAt(i, 0));
    d.localCenterOfMass = {0.1f * static_cast<float>(i), 0, 0, 0};
    // The last body moves at 2 per second with a limit of 1.
    if (i == Count - 1) d.linearLimitCode = phx::EncodeVelocityLimit(1.0f);
    bodies[i] = new phx::Body(d);
    world->AddBody(bodies[i], 1);
  }
  shape->RemoveReference();
  const float dt = 1.0f / 60;
  KeyframeTarget items[Count];
  for (int32_t f = 1; f <= frames; ++f) {
    for (int32_t i = 0; i < Count; ++i) items[i] = {bodies[i], pathAt(i, static_cast<float>(f) * dt)};
    RunKeyframePass(items, Count, dt);
    world->Step(dt);
  }
  for (int32_t i = 0; i < Count; ++i) {
    const phx::Transform& t = bodies[i]->GetTransform();
    const phx::Transform want = phx::Matrix4ToTransform(items[i].target);
    const bool there = std::fabs(t.position.x - want.position.x) < 1e-3f &&
                       std::fabs(t.position.y - want.position.y) < 1e-3f &&
                       std::fabs(t.position.z - want.position.z) < 1e-3f &&
                       Quaternion::NearlyEquals(t.rotation, want.rotation, 1e-3f);
    result.onTarget += there ? 1 : 0;
    result.placedBodies += bodies[i]->record.placed > 0 ? 1 : 0;
    bodies[i]->RemoveReference();
  }
  result.bodies = Count;
  world->RemoveReference();
  return result;
}

}  // namespace engine
