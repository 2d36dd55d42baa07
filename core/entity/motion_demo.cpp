/*
 * Runs a small scene for the length of the program's frames: one entity follows a path of four
 * points and another drifts at a constant velocity. A hook before the frames builds the scene and
 * a hook after them reports how far both got and takes it down. Between the two, the state lives
 * in one heap object behind a file-level pointer, and the components move the entities without
 * further calls from here.
 */
#include "core/entity/motion_demo.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/entity/motion_component.h"
#include "core/entity/path_follower.h"
#include "core/entity/update_timer.h"
#include "core/objects/script/part_script.h"
#include "engine/application.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// The scene's script values live in the program's VM (one of the scene's
// own when no environment is installed), of classes of the scene's own, so
// the program's classes and objects are not touched.
struct MotionScene {
  // Declared first, so members destroyed in reverse order would still drop their script references
  // before the environment goes.
  std::unique_ptr<ScriptEnvironmentScope> script;
  ScriptVm* vm = nullptr;
  ClassRef vectorClass;
  ClassRef matrixClass;
  std::vector<ScriptRef> points;
  ScriptRef path;
  ScriptRef velocity;
  Entity* walker = nullptr;
  Entity* mover = nullptr;
  PathFollower* follower = nullptr;
  MotionComponent* motion = nullptr;
};

// Null unless a scene is running; start and stop both test it, so repeated calls do nothing.
MotionScene* g_scene = nullptr;

// Needs both scene classes with their callbacks set. The vector class is a shared setting, so it
// is swapped for the scene's while the velocity is made and put back before returning.
void BuildValues(MotionScene* s) {
  ScriptClass* previousVector = GetScriptVectorClass();
  SetScriptVectorClass(s->vectorClass.Get());

  const Float3 corners[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
  if (NewScriptArray(&s->path, ScriptType::Object("Matrix"))) {
    for (const Float3& corner : corners) {
      const Matrix4 m = Matrix4::Translation(corner);
      ScriptRef box;
      CreateMatrixScriptObjectOfClass(&box, &s->matrixClass, &m);
      // A box that could not be made is skipped, which leaves the path a point shorter.
      if (!box) continue;
      GetScriptArray(s->path)->PushBack(ScriptValue::FromObject(box.Get()));
      s->points.push_back(static_cast<ScriptRef&&>(box));
    }
  }
  NewScriptVector3({1.0f, 0.0f, 0.0f}, &s->velocity);

  SetScriptVectorClass(previousVector);
}

void StartMotionScene() {
  if (g_scene != nullptr || DefaultEntityWorld == nullptr) return;
  auto* s = new MotionScene();
  s->script = std::make_unique<ScriptEnvironmentScope>(ScriptEnvironmentScope::BuiltClasses::Keep);
  s->vm = &s->script->Vm();
  s->vectorClass = s->vm->CreateClass("MotionSceneVector");
  SetScriptVectorCallbacks(s->vectorClass.Get());
  s->matrixClass = s->vm->CreateClass("MotionSceneMatrix");
  const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
  s->matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
  BuildValues(s);

  s->walker = Entity::Create("walker");
  s->mover = Entity::Create("mover");
  // Made even when an entity is missing, because the stop code reads and releases both components
  // without a null test.
  s->follower = new PathFollower();
  s->motion = new MotionComponent();
  if (s->walker != nullptr) {
    s->walker->SetWorldMatrix(Matrix4::Translation({0, 0, -10}));
    s->follower->SetEntity(s->walker);
    s->follower->Register();
    s->follower->AssignRef(s->follower->path, s->path);
    s->follower->segmentTime = 1.0f;
    s->follower->endTime = 1.0f;
    s->follower->relativeMotion = 0;
    s->follower->continueAtEnd = 0;
    s->follower->Start();
  }
  if (s->mover != nullptr) {
    s->motion->SetEntity(s->mover);
    s->motion->Register();
    // With no acceleration, damping or turning set, the velocity stays 1 along x, so the mover's x
    // grows by the update's delta time: 0.1 s adds 0.1.
    s->motion->AssignRef(s->motion->velocity, s->velocity);
    s->mover->SetUpdateFrequency(10);
  }
  g_scene = s;
}

void StopMotionScene() {
  MotionScene* s = g_scene;
  if (s == nullptr) return;
  g_scene = nullptr;
  // With the times set at start this gives 2 * 1 + 1 = 3 seconds. The report is taken first, while
  // components and entities still exist.
  const float total = 2.0f * s->follower->segmentTime + s->follower->endTime;
  const Float3 mover = s->mover != nullptr ? s->mover->WorldMatrix().GetTranslation() : Float3{};
  AddRunReportF("entities", "follower %.2f of %.2f s (%s), mover at x %.2f, scheduler %d members",
              static_cast<double>(s->follower->elapsed), static_cast<double>(total),
              s->follower->active != 0 ? "moving" : "finished", static_cast<double>(mover.x),
              EntityUpdateSchedulerInstance != nullptr ? EntityUpdateSchedulerInstance->MemberCount() : 0);
  s->follower->Detach();
  s->motion->Detach();
  ScriptValueComponent::Release(s->follower);
  ScriptValueComponent::Release(s->motion);
  if (s->walker != nullptr) s->walker->Release();
  if (s->mover != nullptr) s->mover->Release();
  // Script references and classes are let go before the environment whose VM they belong to.
  s->points.clear();
  s->path.Reset();
  s->velocity.Reset();
  s->vectorClass = ClassRef();
  s->matrixClass = ClassRef();
  s->vm = nullptr;
  s->script.reset();
  delete s;
}

}  // namespace

bool InstallMotionDemo(Application& app) {
  // Both hooks are attempted even if the first fails; a stop without a start finds no scene and
  // returns.
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartMotionScene(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopMotionScene(); });
  return before && after;
}

}  // namespace engine
