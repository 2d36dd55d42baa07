/*
 * Builds chains of parented entities, turns every root a little before each frame graph and counts
 * the transform updates that come back through a component on each entity. StartEntityDemo
 * publishes one scene through gScene and then adds TurnRoots as a pre-graph function;
 * StopEntityDemo takes that function out before it frees anything and returns the count.
 * InstallEntityDemo runs the pair from the application's BeforeFrames and AfterFrames hooks and
 * reports the totals.
 */
#include "core/entity/entity_demo.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/entity_module.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/application.h"
#include "engine/memory.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// Counts the transform updates of its entity.
class CountingComponent final : public EntityComponent {
 public:
  explicit CountingComponent(std::atomic<int64_t>* counter) : counter_(counter) {}
  // Gives up the list entry and the count on the entity, so StopEntityDemo can simply delete the
  // component.
  ~CountingComponent() override { Detach(); }
  // Atomic so that updates told on different threads are not lost; relaxed is enough because no
  // other data is published through the counter.
  void OnTransformChanged(const TransformChange*) override { counter_->fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t>* counter_;
};

// The scene owns both: the entity's construction count and the component, which is null when its
// allocation failed.
struct DemoEntry {
  Entity* entity;
  CountingComponent* component;
};

struct DemoScene {
  EngineArray entries;  // DemoEntry
  int32_t chains = 0;
  int32_t depth = 0;
  uint32_t frame = 0;
  // Set only when StartEntityDemo found no default world, so StopEntityDemo leaves worlds made by
  // others alone.
  bool ownsWorlds = false;
  std::atomic<int64_t> updates{0};
};

DemoScene* gScene = nullptr;

constexpr uint32_t kEntryWord = ElementWordOf<DemoEntry>();

// Before each frame graph: the roots turn a little.
void TurnRoots() {
  DemoScene* scene = gScene;
  if (scene == nullptr) return;
  ++scene->frame;
  // The angle comes from the frame count, not from the last matrix, so rounding does not build up:
  // frame 20 gives 0.05 * 20 = 1.0.
  const float angle = 0.05f * static_cast<float>(scene->frame);
  for (int32_t i = 0; i < scene->entries.count; i += scene->depth) {
    Entity* root = ArrayAt<DemoEntry>(scene->entries, i).entity;
    Matrix4 m = Matrix4::RotateY(angle);
    // The fresh rotation has no position; copying the old one keeps the root in place.
    m.SetTranslation(root->WorldMatrix().GetTranslation());
    root->SetWorldMatrix(m);
  }
}

}  // namespace

bool StartEntityDemo(int32_t chains, int32_t depth) {
  if (gScene != nullptr || chains < 1 || depth < 1) return false;
  void* memory = EngineAlloc(sizeof(DemoScene), alignof(DemoScene));
  if (memory == nullptr) return false;
  DemoScene* scene = ::new (memory) DemoScene();
  scene->chains = chains;
  scene->depth = depth;
  if (DefaultEntityWorld == nullptr) {
    scene->ownsWorlds = true;
    CreateEntityWorlds();
  }
  gScene = scene;
  for (int32_t c = 0; c < chains; ++c) {
    Entity* parent = nullptr;
    for (int32_t level = 0; level < depth; ++level) {
      Entity* entity = Entity::Create("demo");
      if (entity == nullptr) break;
      auto* component = new (std::nothrow) CountingComponent(&scene->updates);
      if (component != nullptr) {
        // The link comes first, as Register does nothing without an entity.
        component->SetEntity(entity);
        component->Register();
      }
      if (parent == nullptr) {
        entity->SetWorldMatrix(Matrix4::Translation({static_cast<float>(c) * 4.0f, 0, 0}));
      } else {
        entity->AttachToEntity(parent);
        // Set after attaching, as the offset is relative to the parent: chain 1 at depth 3 has x
        // at 4, 5 and 6.
        entity->SetLocalMatrix(Matrix4::Translation({1, 0, 0}));
      }
      const DemoEntry entry{entity, component};
      scene->entries.Grow(kEntryWord, &entry);
      parent = entity;
    }
  }
  AddPreGraphFunction(&TurnRoots);
  return true;
}

int32_t EntityDemoEntityCount() { return gScene != nullptr ? gScene->entries.count : 0; }

Entity* EntityDemoEntity(int32_t index) {
  if (gScene == nullptr || index < 0 || index >= gScene->entries.count) return nullptr;
  return ArrayAt<DemoEntry>(gScene->entries, index).entity;
}

int64_t StopEntityDemo() {
  DemoScene* scene = gScene;
  if (scene == nullptr) return 0;
  RemovePreGraphFunction(&TurnRoots);
  gScene = nullptr;
  const int64_t updates = scene->updates.load();
  // Backwards, so children go before their parents.
  for (int32_t i = scene->entries.count - 1; i >= 0; --i) {
    DemoEntry& entry = ArrayAt<DemoEntry>(scene->entries, i);
    delete entry.component;
    entry.entity->Release();
  }
  scene->entries.Free();
  if (scene->ownsWorlds) DestroyEntityWorlds();
  scene->~DemoScene();
  EngineFree(scene);
  return updates;
}

bool InstallEntityDemo(Application& app, int32_t chains, int32_t depth) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [chains, depth](ServiceRegistry*) {
    StartEntityDemo(chains, depth);
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    // Read before the stop, which clears gScene and would make this 0.
    const int32_t entities = EntityDemoEntityCount();
    const int64_t updates = StopEntityDemo();
    AddRunReportF("entities", "%d entities, %lld transform updates; object events %s, %d runs", entities,
                  static_cast<long long>(updates), EntityObjectEventsInstalled() ? "installed" : "not installed",
                  EntityObjectEventRuns());
  });
  return before && after;
}

}  // namespace engine
