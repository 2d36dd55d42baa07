#include "physics/physics_demo.h"

#include <vector>

#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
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

}  // namespace engine
