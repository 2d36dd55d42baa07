/*
 * Builds a small scene, steps it for 120 frames and adds two lines about the result to the run
 * report. The scene has tracked objects for a clustering job, a spawner that makes its proxies,
 * and a character motor in a physics world of its own. InstallClusterDemo only hooks it in after
 * the frames, and without a default entity world the scene does nothing. Several shared settings
 * (vector class, motor physics, frame step) are replaced for the duration and put back, and the
 * teardown order matters because the parts refer to each other.
 */
#include "core/bootstrap/cluster_demo.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/bootstrap/cluster_proxy.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/motion/character_motor.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/application.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"
#include <string>

namespace engine {

namespace {

// The caller owns the object. If no entity could be made the object is still returned, only
// without a position.
CompositeObject* NewHolderObject(const Float3& at, const char* name) {
  auto* object = new CompositeObject();
  auto* holder = new TransformHolder();
  holder->SetOwner(object);
  holder->component.CreateEntity(name);
  if (Entity* e = holder->GetEntity()) {
    e->SetWorldMatrix(Matrix4::Translation(at));
    e->UpdateTransform();
  }
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &holder);
  return object;
}

// Does by hand what the object model does for its own objects. The transform holder is there first
// and the owner is set before Attach, because Attach finds the entity through the owner's holder.
// The proxy must end up in the part list, or FindClusterProxy would not find it and the job would
// delete the object.
struct DemoSpawner : ProxySpawner {
  CompositeObject* SpawnProxy() override {
    CompositeObject* object = NewHolderObject({0, 0, 0}, "proxy");
    auto* proxy = ClusterProxyComponent::Create();
    proxy->SetOwner(object);
    proxy->Attach();
    object->parts.Grow(ElementWordOf<RefHolderBase*>(), &proxy);
    return object;
  }
};

// The scene's script objects live in a VM of its own.
void RunProxyScene() {
  if (DefaultEntityWorld == nullptr) return;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  ClassRef holderClass = vm.CreateClass("ProxySceneHolder");
  RegisterTransformHolderRefClass(holderClass.Get());
  ClassRef spawnerClass = vm.CreateClass("ProxySceneSpawner");
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  spawnerClass->SetCallbacks(&partSize, nullptr, nullptr);
  ClassRef vectorClass = vm.CreateClass("ProxySceneVector");
  SetScriptVectorCallbacks(vectorClass.Get());
  // The vector class is a shared setting; it is replaced before the scene makes its velocity
  // vector and restored at the end.
  ScriptClass* previousVector = GetScriptVectorClass();
  SetScriptVectorClass(vectorClass.Get());

  std::vector<CompositeObject*> objects;
  std::vector<ScriptRef> members;
  auto job = std::make_unique<ProxyClusterJob>();
  ScriptRef spawner;
  vm.CreateObject(vm.ObjectAllocator(), spawnerClass, &spawner);
  // If the script object could not be made, the job runs without a spawner: it logs that once and
  // its clusters get no proxies.
  if (spawner) CountedNativeHolder<ProxySpawner>::Install(spawner.Get(), new DemoSpawner());
  job->spawner = spawner;
  // The squared radius is 9. Within a group the members are at most 1.5 apart (2.25 squared),
  // while the nearest two of different groups, at x 1.5 and x 10, are 76.25 apart squared. That
  // gives three clusters, and maxClusters lets two of them have a proxy.
  job->clusterRadius = 3.0f;
  job->nearDistance = 1.0f;
  job->maxClusters = 2;
  job->maxMembers = 8;
  const Float3 groups[] = {{0, 0, 2}, {10, 0, 0}, {40, 0, 0}};
  for (const Float3& centre : groups) {
    for (int i = 0; i < 4; ++i) {
      objects.push_back(NewHolderObject(centre + Float3{0.5f * static_cast<float>(i), 0.0f, 0.0f}, "tracked"));
      ScriptRef ref;
      NewTransformHolderObject(ObjectTransformHolder(objects.back()), &ref);
      job->AddMember(ref);
      members.push_back(ref);
    }
  }

  // The motor: a floor at y = 0 and a wall whose face is at x = 5.
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  phx::AddStaticBox(&world, {6, 0, 0}, {1, 10, 10});
  // The new settings point at a query world local to this function, so the previous ones must be
  // back before it returns.
  const CharacterMotorPhysics previousPhysics = GetCharacterMotorPhysics();
  CharacterMotorPhysics physics;
  physics.world = &query;
  SetCharacterMotorPhysics(physics);
  RegisterMotorQueryFilters();
  Entity* walker = Entity::Create("motor");
  auto* motor = new CharacterMotor();
  ScriptRef velocity;
  // The motor and this function share the one vector, so the loop below can steer the motor by
  // writing to it.
  NewScriptVector3({4, 0, 0}, &velocity);
  if (walker != nullptr) {
    walker->SetWorldMatrix(Matrix4::Translation({0, 2, 0}));
    motor->SetEntity(walker);
    motor->Register();
    motor->SetQueryName(MotorWalkQueryName);
    motor->radius = 0.5f;
    motor->probeLength = 0.7f;
    motor->AssignRef(motor->velocity, velocity);
  }

  const float savedDelta = FrameDeltaTime;
  // The job gets its step as an argument; the shared value is set for code that reads it directly.
  // 120 steps of 1/60 make two seconds.
  FrameDeltaTime = 1.0f / 60.0f;
  for (int frame = 0; frame < 120; ++frame) {
    job->Update(FrameDeltaTime);
    if (walker != nullptr) {
      Float3 v{};
      // Drives x at 4 again in each frame and keeps the y found in the vector. Unhindered, the
      // walker would get to x = 8 in two seconds, past the wall face at 5.
      if (ReadScriptVector3(velocity, &v)) WriteScriptVector3(velocity, {4.0f, v.y, 0.0f});
      walker->UpdateTransform();
    }
  }
  FrameDeltaTime = savedDelta;

  int32_t active = 0;
  for (const ProxyClusterJob::Proxy& proxy : job->proxies) {
    active += (proxy.component->flags & ClusterProxyComponent::ActiveFlag) != 0 ? 1 : 0;
  }
  std::string places;
  for (const ProxyClusterJob::Proxy& proxy : job->proxies) {
    char place[48];
    // Only x and z are printed, since the tracked objects all lie at y = 0. A text longer than 47
    // characters is cut off.
    std::snprintf(place, sizeof(place), " [%.1f %.1f]", static_cast<double>(proxy.component->position.x),
                  static_cast<double>(proxy.component->position.z));
    places += place;
  }
  const Float3 at = walker != nullptr ? walker->WorldMatrix().GetTranslation() : Float3{};
  AddRunReportF("entities", "proxy scene: %zu clusters of %zu tracked objects, %zu proxies (%d active)%s",
                job->clusters.size(), members.size(), job->proxies.size(), active, places.c_str());
  AddRunReportF("entities", "motor at x %.2f y %.2f, %s", static_cast<double>(at.x), static_cast<double>(at.y),
                motor->IsGrounded() ? "grounded" : "airborne");

  // The motor leaves the entity before the entity is released, and the job goes before the tracked
  // objects, since it holds attachments to them and deletes its own proxies. The script scope was
  // declared first and so outlives all of this.
  motor->Detach();
  ScriptValueComponent::Release(motor);
  if (walker != nullptr) walker->Release();
  velocity.Reset();
  SetCharacterMotorPhysics(previousPhysics);
  job.reset();
  members.clear();
  spawner.Reset();
  for (CompositeObject* o : objects) delete o;
  SetScriptVectorClass(previousVector);
  UnregisterTransformHolderRefHandler(&environment);
}

}  // namespace

bool InstallClusterDemo(Application& app) {
  return app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { RunProxyScene(); });
}

}  // namespace engine
