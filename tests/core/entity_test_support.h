#pragma once
// Shared parts of the entity tests: a component that writes what it hears
// into a log, an owning handle for entities, and a fixture with the entity
// core's worlds built without a job system (the tests prepare and run the
// worlds by hand).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_scheduler.h"

namespace engine {

// Writes "<name>:<event>" lines into a shared log.
class LoggingComponent : public EntityComponent {
 public:
  LoggingComponent(std::vector<std::string>* log, std::string name, int32_t order = 0, bool needsUpdate = false)
      : EntityComponent(order), log_(log), name_(std::move(name)), needsUpdate_(needsUpdate) {}
  ~LoggingComponent() override { Detach(); }

  void OnTransformChanged(const TransformChange* change) override {
    ++transformChanges;
    lastChange = *change;
    lastNewWorld = *change->newWorld;
    Write("transform");
  }
  void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld) override {
    lastMovedNew = *newWorld;
    lastMovedOld = *oldWorld;
    lastMoveMode = mode;
    Write("moved");
  }
  void OnNotify(void*) override { Write("notify"); }
  void OnSuspend() override { Write("suspend"); }
  void OnResume() override { Write("resume"); }
  bool NeedsUpdate() override { return needsUpdate_; }
  void OnWorldChanged(EntityWorld* world) override {
    lastWorld = world;
    Write("world");
  }
  void OnActiveChanged(bool active) override { Write(active ? "active" : "inactive"); }
  void OnAttach(Entity*) override { Write("attach"); }
  void OnDetach(Entity*) override {
    Write("detach");
    if (unregisterOnDetach) Unregister();
  }

  void SetNeedsUpdate(bool value) { needsUpdate_ = value; }

  int32_t transformChanges = 0;
  TransformChange lastChange{};
  Matrix4 lastNewWorld;
  Matrix4 lastMovedNew;
  Matrix4 lastMovedOld;
  uint8_t lastMoveMode = 0;
  EntityWorld* lastWorld = nullptr;
  bool unregisterOnDetach = false;

 private:
  void Write(const char* event) {
    if (log_ != nullptr) log_->push_back(name_ + ":" + event);
  }
  std::vector<std::string>* log_;
  std::string name_;
  bool needsUpdate_;
};

// Holds the creation count of an entity and releases it at scope end.
class OwnedEntity {
 public:
  explicit OwnedEntity(EntityWorld* world = nullptr) : entity_(Entity::Create("test", world)) {}
  ~OwnedEntity() { Reset(); }
  OwnedEntity(const OwnedEntity&) = delete;
  OwnedEntity& operator=(const OwnedEntity&) = delete;
  Entity* operator->() const { return entity_; }
  Entity* get() const { return entity_; }
  void Reset() {
    if (entity_ != nullptr) entity_->Release();
    entity_ = nullptr;
  }

 private:
  Entity* entity_;
};

// The frame counter moves on and the per-frame reset of the marks runs, as
// the frame tick does between two frames.
inline void NextFrame() {
  ++GetFrameScheduler().frameCounter;
  ResetAllEntityFrameMarks();
}

class EntityWorldsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateEntityWorlds()); }
  void TearDown() override { DestroyEntityWorlds(); }

  // The frame preparation of both worlds, without running them.
  static void ApplyAll() {
    SuspendedEntityWorld->ApplyPending();
    DefaultEntityWorld->ApplyPending();
  }
  // Every member of the default world, as its instances would run them.
  static void RunDefaultWorld() {
    DefaultEntityWorld->ApplyPending();
    for (int32_t i = 0; i < DefaultEntityWorld->MemberCount(); ++i) DefaultEntityWorld->RunMember(i);
  }
};

}  // namespace engine
