// One frame of 1,000 characters walking among walls: every controller's
// velocity step, the pre-step and the world step. Reported per character.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/physics_runtime.h"

namespace engine {
namespace {

void CharactersAmongWalls(benchmark::State& state) {
  const int32_t side = 32;  // about 1,000 characters on a grid
  CurrentSceneLevel() = {{-200, -10, -200}, {200, 50, 200}};
  auto* floor = new phx::BoxShape({200, 0.5f, 200, 0});
  auto* wall = new phx::BoxShape({0.25f, 1, 1.5f, 0});
  std::vector<PlacedObject> objects(1);
  objects[0].shapes[0] = floor;
  objects[0].placement.position = {0, -0.5f, 0, 0};
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  {
    phx::BodyDesc d;
    d.shape = floor;
    d.motionType = phx::MotionFixed;
    d.filterWord = 2;
    auto* f = new phx::Body(d);
    world->AddBody(f, 1);
    f->RemoveReference();
  }
  for (int32_t i = 0; i < side; ++i) {
    for (int32_t j = 0; j < side; ++j) {
      phx::BodyDesc d;
      d.shape = wall;
      d.motionType = phx::MotionFixed;
      d.filterWord = 2;
      d.transform.position = {i * 4.0f - 62.0f + 1.2f, 1, j * 4.0f - 62.0f, 0};
      auto* w = new phx::Body(d);
      world->AddBody(w, 1);
      w->RemoveReference();
    }
  }
  floor->RemoveReference();
  wall->RemoveReference();
  SetPhysicsPreStepCallback(&PreStepAllControllers);
  std::vector<ControllerModel> models(static_cast<size_t>(side * side));
  std::vector<std::unique_ptr<CharacterControllerComponent>> controllers;
  const Float3 walk{2, 0, 0.3f};
  for (int32_t i = 0; i < side * side; ++i) {
    models[static_cast<size_t>(i)].position = {(i / side) * 4.0f - 62.0f, 0, (i % side) * 4.0f - 62.0f};
    auto c = std::make_unique<CharacterControllerComponent>();
    c->standingHeight = 1.8f;
    c->Attach(&models[static_cast<size_t>(i)]);
    c->SetExplicitVelocity(&walk);
    controllers.push_back(std::move(c));
  }
  const float dt = 1.0f / 60;
  for (auto _ : state) {
    for (auto& c : controllers) c->StepWithVelocity(dt);
    PhysicsScene::RunPrimaryStep(dt);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
  controllers.clear();
  SetPhysicsPreStepCallback(nullptr);
  PhysicsScene::OnSceneUnload();
}
BENCHMARK(CharactersAmongWalls)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
