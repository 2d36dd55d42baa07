/*
 * Starts and stops the physics module and checks what each start installs and what each shutdown
 * takes away. The start-up tests use no fixture, so they shut the module down themselves and put
 * back the globals they changed. The job tests submit a dependent node before the nodes it waits
 * for and read the queue's count to see that it is held back. The scene tests bring the module up
 * first, then start a scene, and unload it before the module's shutdown.
 */
#include "physics/physics_module.h"

#include <gtest/gtest.h>

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/motion/character_motor.h"
#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"
#include "engine/jobs/core_job.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/named_handlers.h"
#include "core/scene/scene_hooks.h"
#include "physics/character_controller.h"
#include "physics/collision_layers.h"
#include "physics/physics_maintenance.h"
#include "physics/physics_settings.h"
#include "physics/physics_runtime.h"
#include "physics/scene_target_measurer.h"
#include "render/scene/scene_query.h"
#include "physics/ray_sensor.h"
#include "physics/rigid_body.h"
#include "physics/static_collision.h"
#include "core/objects/models/model_object.h"
#include "physics_fixture.h"
#include "script/utility/scene_queries.h"

namespace engine {
namespace {

TEST(PhysicsModuleStartup, InitAndShutdownInOrder) {
  // Hooks of other owners may already be in the list, so the count is taken before the start and
  // compared again after the shutdown.
  const int32_t startHooks = SceneHookCount(SceneHookList::SceneStart);
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  EXPECT_EQ(PhysicsModule::RegistrationsDone(), 9);
  EXPECT_NE(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_NE(PhysicsModule::GetSecondaryWorldGate(), nullptr) << "the late-hook node without a background step";
  EXPECT_NE(PhysicsModule::GetSecondaryWorldGate(), PhysicsModule::GetStepNode());
  EXPECT_NE(GetControllerSystem(), nullptr);
  EXPECT_NE(GetKeyframedBodySystem(), nullptr);
  EXPECT_NE(GetRaySensorSystem(), nullptr);
  ASSERT_NE(PhysicsModule::GetEntityWorld(), nullptr);
  EXPECT_EQ(FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName)), PhysicsModule::GetEntityWorld());
  for (SceneHookList l : {SceneHookList::PreLoad, SceneHookList::ShutdownPhase, SceneHookList::ScenePhase,
                          SceneHookList::SceneUnload, SceneHookList::SceneStart}) {
    EXPECT_GE(SceneHookCount(l), 1);
  }
  EXPECT_EQ(CollisionLayerTable::IndexOf(CollisionLayerTable::GetName(3).View()), 3);
  EXPECT_EQ(phx::Services::StartedStages(), 3) << "the engine core's three stages around the module's own start";
  EXPECT_EQ(GetSceneTargetMeasurer(), &MeasureSceneTarget);
  EXPECT_TRUE(HasPostGraphFunction(&PhysicsModule::FrameMaintenance));
  QueryFlagRecord named;
  // Running the hooks on a name shows whether the sensors' hook is installed: it puts the sensor
  // flag into the record.
  RunQueryFlagHooks("door_sensed", &named);
  EXPECT_EQ(named.flags, GetRaySensorFlag()) << "the ray sensors' hook is installed";
  PhysicsModule::Shutdown(nullptr);
  EXPECT_FALSE(HasPostGraphFunction(&PhysicsModule::FrameMaintenance));
  // The flag found by the first run is cleared, otherwise it would look as if the hook were still
  // there.
  named.flags = 0;
  RunQueryFlagHooks("door_sensed", &named);
  EXPECT_EQ(named.flags, 0u);
  EXPECT_EQ(GetSceneTargetMeasurer(), nullptr);
  EXPECT_EQ(phx::Services::StartedStages(), 0);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneStart), startHooks);
  EXPECT_EQ(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_EQ(GetControllerSystem(), nullptr);
  EXPECT_EQ(GetKeyframedBodySystem(), nullptr);
  EXPECT_EQ(GetRaySensorSystem(), nullptr);
  EXPECT_EQ(FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName)), nullptr);
  PhysicsModule::Shutdown(nullptr);  // twice is harmless
}

TEST(PhysicsModuleStartup, AFailedRegistrationFailsTheInit) {
  // The override replaces the registration at index 1 with one that fails. Index 0 has already
  // succeeded by then, so the count of finished registrations is 1.
  SetPhysicsRegistrationOverride(1, [] { return false; });
  EXPECT_FALSE(PhysicsModule::Init(nullptr));
  EXPECT_EQ(PhysicsModule::RegistrationsDone(), 1) << "the later registrations are skipped";
  EXPECT_EQ(GetControllerSystem(), nullptr);
  EXPECT_EQ(phx::Services::StartedStages(), 3) << "the engine core starts whatever the module's own start did";
  PhysicsModule::Shutdown(nullptr);  // every inverse tolerates what never happened
  // The override outlives the module's shutdown, so it is removed here. Left in place, it would
  // fail the start in later tests.
  SetPhysicsRegistrationOverride(1, nullptr);
}

// The registrations run in their start-up order (the layer functions first,
// then the rigid bodies, the body target queues, the controllers and the ray
// sensors): a failure leaves the earlier ones made and the later ones not.
TEST(PhysicsModuleStartup, RegistrationsRunInTheStartUpOrder) {
  struct Case {
    int32_t failing;
    bool keyframed, controllers, sensors;
  };
  // The flags tell which index makes which system. The keyframed bodies are missing when 4 fails
  // and present when 6 fails, so they are made at 4 or 5. The controllers are missing at 7 and
  // present at 8, so index 7 makes them. Of the nine registrations that leaves index 8 for the
  // sensors.
  const Case cases[] = {{4, false, false, false}, {6, true, false, false}, {7, true, false, false},
                        {8, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    SetPhysicsRegistrationOverride(c.failing, [] { return false; });
    EXPECT_FALSE(PhysicsModule::Init(nullptr));
    // Indices count from zero, so when registration 6 fails the six before it, 0 to 5, are done.
    EXPECT_EQ(PhysicsModule::RegistrationsDone(), c.failing);
    EXPECT_EQ(GetKeyframedBodySystem() != nullptr, c.keyframed);
    EXPECT_EQ(GetControllerSystem() != nullptr, c.controllers);
    EXPECT_EQ(GetRaySensorSystem() != nullptr, c.sensors);
    PhysicsModule::Shutdown(nullptr);
    SetPhysicsRegistrationOverride(c.failing, nullptr);
  }
}

// Records queued for removal keep their object and an empty array until the
// module's shutdown frees the list.
TEST(PhysicsModuleStartup, TheShutdownFreesTheDeferredRemovals) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  // Just the addresses of these two are used, as the identity of the queued objects.
  int a = 0, b = 0;
  DeferredRemovals::QueueDeferredRemoval(&a);
  DeferredRemovals::QueueDeferredRemoval(&b);
  ASSERT_EQ(DeferredRemovals::Count(), 2);
  EXPECT_EQ(DeferredRemovals::At(1)->object, &b);
  EXPECT_TRUE(DeferredRemovals::At(0)->items.empty());
  // An index past the end gives null.
  EXPECT_EQ(DeferredRemovals::At(2), nullptr);
  PhysicsModule::Shutdown(nullptr);
  EXPECT_EQ(DeferredRemovals::Count(), 0);
}

// The core start makes the nodes, world, hooks and registrations but leaves
// the object model's hooks and the script classes alone.
TEST(PhysicsModuleStartup, CoreStartLeavesTheHandlersOut) {
  // The countdown starts from zero, so that a zero after the model's hook has run proves that
  // nothing reacted to it.
  StaticCollisionRebuild::Reset();
  ASSERT_TRUE(PhysicsModule::InitCore(nullptr));
  EXPECT_NE(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_NE(PhysicsModule::GetEntityWorld(), nullptr);
  EXPECT_EQ(PhysicsModule::RegistrationsDone(), 9);
  EXPECT_EQ(phx::Services::StartedStages(), 3);
  ModelObject model;
  model.InvokeHookB();
  EXPECT_FLOAT_EQ(StaticCollisionRebuild::Countdown(), 0.0f) << "no model-changed hook without the handlers";
  PhysicsModule::ShutdownCore(nullptr);
  EXPECT_EQ(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_EQ(PhysicsModule::GetEntityWorld(), nullptr);
  EXPECT_EQ(phx::Services::StartedStages(), 0);
}

// The step waits for every instance of the job system's shared replicated
// job once one is published, and for the entity core's default world.
TEST(PhysicsModuleStartup, TheStepRunsAfterTheSharedJobAndTheDefaultWorld) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  JobNode* step = PhysicsModule::GetStepNode();
  // The exact queue counts below rely on no node being taken before WaitForNode asks for it.
  ThreadPool queue("physics link test", 0, 0, 16, -1, 0, false);
  ReplicatedJob shared("shared", 2);
  EntityWorld world("default", 2);
  // The default world is a global. It is pointed at a local object in one of the cases and has to
  // be restored before that object dies.
  EntityWorld* const previousDefault = DefaultEntityWorld;
  enum Before { Nothing, Shared, Default };
  // The first case has no writer and serves as the control, since the step must then be queued at
  // once. The other two publish one writer each.
  for (const Before before : {Nothing, Shared, Default}) {
    SCOPED_TRACE(before);
    SetSharedReplicatedJob(before == Shared ? &shared : nullptr);
    DefaultEntityWorld = before == Default ? &world : nullptr;
    // With nothing published this still names the shared job, whose instances are then reset but
    // never submitted.
    ReplicatedJob& job = before == Default ? static_cast<ReplicatedJob&>(world) : shared;
    // The nodes are used again in each pass, so the step and the job's instances go back to their
    // initial state first.
    step->Reset();
    for (int32_t i = 0; i < job.InstanceCount(); ++i) job.Instance(i)->Reset();
    // The step picks up what it waits for here, so the globals must be set and the nodes reset
    // before this call.
    step->Prepare();
    EXPECT_TRUE(queue.Submit(step));
    // Submit accepts the step in every case. Without a writer it goes straight into the queue and
    // the count is 1; with one it is kept out, and the count stays 0.
    EXPECT_EQ(queue.GetQueuedCount(), before == Nothing ? 1 : 0) << "the step is held back";
    if (before != Nothing) {
      // Both instances are submitted, because the step waits for the whole job and not just for
      // its first instance.
      for (int32_t i = 0; i < job.InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(job.Instance(i)));
    }
    EXPECT_TRUE(queue.WaitForNode(step));
    if (before != Nothing) {
      for (int32_t i = 0; i < job.InstanceCount(); ++i) EXPECT_TRUE(queue.WaitForNode(job.Instance(i)));
    }
    EXPECT_TRUE(step->IsCompleted());
  }
  // The shared job is a local object, so it is withdrawn before the test returns.
  SetSharedReplicatedJob(nullptr);
  DefaultEntityWorld = previousDefault;
  PhysicsModule::Shutdown(nullptr);
}

// Looks through the direct sub-worlds and compares addresses. The child is never dereferenced, so
// a pointer to a world that has already been taken down can still be asked about.
bool IsSubWorldOf(EntityWorld* parent, EntityWorld* child) {
  for (int32_t i = 0; i < parent->SubWorldCount(); ++i) {
    if (parent->SubWorldAt(i) == child) return true;
  }
  return false;
}

// The sensors read their entities' transforms: they wait for the shared job
// and the default world, and the physics entity world waits for them.
TEST(PhysicsModuleStartup, TheRaySensorsRunAfterTheTransformWritersAndBeforeThePhysicsWorld) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  ObjectListJob* sensors = GetRaySensorSystem();
  ASSERT_NE(sensors, nullptr);
  EntityWorld* physicsWorld = PhysicsModule::GetEntityWorld();
  ASSERT_NE(physicsWorld, nullptr);
  // Without a worker pool the two jobs have no instances of their own.
  sensors->Resize(2);
  physicsWorld->Resize(1);
  ThreadPool queue("ray sensor link test", 0, 0, 16, -1, 0, false);
  ReplicatedJob shared("shared", 1);
  EntityWorld world("default", 1);
  EntityWorld* const previousDefault = DefaultEntityWorld;
  enum Writer { Nothing, Shared, Default };
  for (const Writer writer : {Nothing, Shared, Default}) {
    SCOPED_TRACE(writer);
    SetSharedReplicatedJob(writer == Shared ? &shared : nullptr);
    DefaultEntityWorld = writer == Default ? &world : nullptr;
    ReplicatedJob* first = writer == Shared ? static_cast<ReplicatedJob*>(&shared)
                           : writer == Default ? static_cast<ReplicatedJob*>(&world)
                                               : nullptr;
    // The step's node comes first and is there for the reset alone. It is never submitted, so the
    // waiting loop at the end starts at index 1.
    std::vector<CoreJobNode*> all{PhysicsModule::GetStepNode()};
    for (ReplicatedJob* job : {first, static_cast<ReplicatedJob*>(sensors), static_cast<ReplicatedJob*>(physicsWorld)}) {
      for (int32_t i = 0; job != nullptr && i < job->InstanceCount(); ++i) all.push_back(job->Instance(i));
    }
    for (CoreJobNode* node : all) node->Reset();
    // This call sets up the sensors' links to the writer before them and the physics world after
    // them. It needs the globals in place and the nodes reset.
    sensors->PrepareFrame();
    // The nodes are submitted in the reverse of the order they must run in. A missing link would
    // show as a node that enters the queue too early.
    for (int32_t i = 0; i < physicsWorld->InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(physicsWorld->Instance(i)));
    EXPECT_EQ(queue.GetQueuedCount(), 0) << "the physics world waits for the sensors";
    for (int32_t i = 0; i < sensors->InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(sensors->Instance(i)));
    // Without a writer both sensor instances are ready and the count is 2. With one they are held
    // back like the physics world, and the count is 0.
    EXPECT_EQ(queue.GetQueuedCount(), writer == Nothing ? sensors->InstanceCount() : 0)
        << "the sensors wait for the writer of the transforms";
    // Submitting the writer last opens the way for the rest of the chain.
    for (int32_t i = 0; first != nullptr && i < first->InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(first->Instance(i)));
    for (size_t i = 1; i < all.size(); ++i) EXPECT_TRUE(queue.WaitForNode(all[i]));
  }
  SetSharedReplicatedJob(nullptr);
  DefaultEntityWorld = previousDefault;
  PhysicsModule::Shutdown(nullptr);
}

// Both steps wait for the controllers' velocity steps of the frame: the
// secondary step runs the animation's pre-step hook when there is a
// secondary world.
TEST(PhysicsModuleStartup, BothStepsRunAfterTheControllers) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  ObjectListJob* controllers = GetControllerSystem();
  ASSERT_NE(controllers, nullptr);
  JobNode* secondary = PhysicsModule::GetSecondaryStepNode();
  ASSERT_NE(secondary, nullptr);
  controllers->Resize(2);
  ThreadPool queue("controller link test", 0, 0, 16, -1, 0, false);
  JobNode* const steps[] = {PhysicsModule::GetStepNode(), secondary};
  for (JobNode* step : steps) {
    // The controllers are linked to both steps, so both are reset in each pass although just one
    // of them is submitted.
    for (JobNode* each : steps) each->Reset();
    for (int32_t i = 0; i < controllers->InstanceCount(); ++i) controllers->Instance(i)->Reset();
    // The controllers' own preparation makes the links, and the step's Prepare is not called here.
    controllers->PrepareFrame();
    EXPECT_TRUE(queue.Submit(step));
    EXPECT_EQ(queue.GetQueuedCount(), 0) << "the step is held back";
    // Once both controller instances are submitted, nothing more is needed for the step to finish.
    for (int32_t i = 0; i < controllers->InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(controllers->Instance(i)));
    EXPECT_TRUE(queue.WaitForNode(step));
    for (int32_t i = 0; i < controllers->InstanceCount(); ++i) EXPECT_TRUE(queue.WaitForNode(controllers->Instance(i)));
    EXPECT_TRUE(step->IsCompleted());
  }
  PhysicsModule::Shutdown(nullptr);
}

TEST(PhysicsModuleStartup, EntityWorldJoinsTheAnimatedWorldAndTheHandlerIsNamed) {
  // The animated world has to exist before the physics module starts, since Init makes the physics
  // entity world a sub-world of it.
  ASSERT_TRUE(InitAnimatedModels());
  ASSERT_NE(GetAltWorld(), nullptr);
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  EXPECT_TRUE(IsSubWorldOf(GetAltWorld(), PhysicsModule::GetEntityWorld()));
  EXPECT_TRUE(NamedHandlerRegistry::Contains(PhysicsHandlerName));
  EXPECT_NE(NamedHandlerRegistry::Find(PhysicsHandlerName), nullptr);
  // Kept because the module answers null after its shutdown. From then on the pointer is just
  // compared, not followed.
  EntityWorld* world = PhysicsModule::GetEntityWorld();
  PhysicsModule::Shutdown(nullptr);
  EXPECT_FALSE(IsSubWorldOf(GetAltWorld(), world));
  EXPECT_FALSE(NamedHandlerRegistry::Contains(PhysicsHandlerName));
  // The animated models go after the physics module, so the parent world is still there when the
  // sub-world leaves it.
  ShutdownAnimatedModels();

  // The second half has no animated world and makes the registration at index 3 fail, which must
  // also keep the named handler out.
  SetPhysicsRegistrationOverride(3, [] { return false; });
  EXPECT_FALSE(PhysicsModule::Init(nullptr));
  EXPECT_FALSE(NamedHandlerRegistry::Contains(PhysicsHandlerName)) << "a failed registration skips the handler";
  PhysicsModule::Shutdown(nullptr);
  SetPhysicsRegistrationOverride(3, nullptr);
}

using PhysicsModuleScene = testing_physics::PhysicsSceneTest;

// The secondary world steps in the background only with the job system's
// extra pools; without them there is no background node at all.
TEST_F(PhysicsModuleScene, SecondaryStepsInTheBackgroundOnlyWithTheExtraPools) {
  // Has to be set before StartScene, because CreateWorlds makes the secondary world there.
  SecondaryWorldEnabled.SetValue(true);
  for (const bool minimal : {false, true}) {
    SCOPED_TRACE(minimal ? "minimal" : "full");
    // Set before Init in each pass, so that the module starts under the mode being tested.
    MinimalMode->SetValue(minimal);
    ASSERT_TRUE(PhysicsModule::Init(nullptr));
    StartScene();
    ASSERT_NE(Secondary(), nullptr);
    // The choice between background and foreground is made in this call and not when the world
    // appears, which is why it is repeated after the unload.
    PhysicsModule::UpdateStepScheduling();
    EXPECT_EQ(PhysicsModule::IsSecondaryWorldAsync(), !minimal);
    // With a background step the gate is the step node itself. Otherwise it is the separate
    // late-hook node.
    EXPECT_EQ(PhysicsModule::GetSecondaryWorldGate() == PhysicsModule::GetStepNode(), !minimal);
    PhysicsScene::OnSceneUnload();
    PhysicsModule::UpdateStepScheduling();
    EXPECT_FALSE(PhysicsModule::IsSecondaryWorldAsync()) << "no secondary world";
    PhysicsModule::Shutdown(nullptr);
  }
  // The fixture does not reset this setting, so the test does it.
  MinimalMode->SetValue(false);
}

// A scene's primary world is where scene queries and character motors cast;
// its unload takes it from both.
TEST_F(PhysicsModuleScene, QueriesAndMotorsCastInTheScenesWorldWhileItLives) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  StartScene();
  // Without this check the two comparisons below would also pass if all the pointers were null.
  ASSERT_NE(PhysicsScene::GetQueryWorld(), nullptr);
  EXPECT_EQ(script::GetSceneQueryWorld(), PhysicsScene::GetQueryWorld());
  EXPECT_EQ(GetCharacterMotorPhysics().world, PhysicsScene::GetQueryWorld());
  // The unload alone must clear both users of the world, while the module is still running.
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(script::GetSceneQueryWorld(), nullptr);
  EXPECT_EQ(GetCharacterMotorPhysics().world, nullptr);
  PhysicsModule::Shutdown(nullptr);
}

// Counts how often the part is told that its body joined a world.
struct CountingPart : phx::AttachedPart {
  void OnBodyAdded() override { ++added; }
  int32_t added = 0;
};

// The module's world listener tells a body's parts when it joins the
// primary world, and the engine's own notification still runs.
TEST_F(PhysicsModuleScene, WorldListenerTellsTheBodysParts) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  StartScene();
  // The fixture adds no listener of its own, so the single one is the module's.
  ASSERT_EQ(Primary()->listeners.size(), 1u);
  phx::WorldListener* listener = Primary()->listeners[0];
  CountingPart a, b;
  phx::AttachmentRecord record;
  // The gap in the middle must be skipped without ending the walk, so the part after it has to be
  // told too.
  record.parts = {&a, nullptr, &b};
  phx::Body* carrying = testing_physics::MakeSphere({0, 2, 0}, 0.5f, 1, 2);
  // The record and its parts are locals and the body holds a plain pointer to the record. The body
  // is therefore removed and released before the test ends.
  carrying->attachment = &record;
  phx::Body* plain = testing_physics::MakeSphere({3, 2, 0}, 0.5f, 1, 2);
  Primary()->AddBody(carrying, 1);
  Primary()->AddBody(plain, 1);
  EXPECT_EQ(a.added, 1);
  EXPECT_EQ(b.added, 1);
  // The second body has no attachment and is still counted.
  EXPECT_EQ(listener->bodiesAdded, 2) << "the base behaviour runs for every body";
  Primary()->RemoveBody(carrying);
  Primary()->RemoveBody(plain);
  carrying->RemoveReference();
  plain->RemoveReference();
  PhysicsScene::OnSceneUnload();
  PhysicsModule::Shutdown(nullptr);
  // A second scene is started with the module down, to show that the shutdown also withdrew the
  // listener meant for new worlds. The fixture's TearDown unloads this scene.
  StartScene();
  EXPECT_TRUE(Primary()->listeners.empty()) << "no listener once the module is down";
}

}  // namespace
}  // namespace engine
