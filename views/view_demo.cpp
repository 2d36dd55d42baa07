// The run's scripted camera: an orbit camera that follows the far end of the
// entity scene's first chain, with a camera component on the same entity
// that takes its frame every frame and asks for view 1 (the main slot, the
// one drawn, stays the player's camera unless views.scriptedMain gives it
// to this one). After the last frame the run prints where the camera is and
// how many views there are ("views: scripted orbit view 1 at (x, y, z),
// N views").
// A target tracker 20 behind the scene's first root, looking along +z, lists
// the three entities below that root; the run prints what it selected last,
// with the scores and lead rates ("tracking: ...").
#include <cstdio>
#include <memory>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/entity_demo.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/module_entry_points.h"
#include "views/camera_services.h"
#include "views/orbit_camera.h"
#include "views/target_tracking.h"
#include "views/view_registry.h"
#include "engine/application.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

// The target's node attachment object. The scene keeps the object's one
// count, so references never free it.
struct TargetObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  // Drops the count the part holds.
  ~TargetObject() {
    if (part.holder != nullptr) part.holder->destroy(&part);
  }
};

// The tracker of the scene: its view entity and the targets' endpoints.
struct TrackingScene {
  static constexpr int32_t Count = 3;
  Entity* viewEntity = nullptr;
  TransformAttachment* viewAttachment = nullptr;
  TargetObject view;
  TransformAttachment* attachments[Count] = {};
  TargetObject endpoints[Count];
  TargetObject owners[Count];
  TrackerTarget* targets[Count] = {};
  TargetTracker* tracker = nullptr;
};

struct ViewScene {
  std::unique_ptr<ScriptVm> vm;  // only when the program has no vector class
  ClassRef vectorClass;
  Entity* cameraEntity = nullptr;
  TransformAttachment* attachment = nullptr;
  TargetObject target;
  OrbitCamera* orbit = nullptr;
  CameraComponent* camera = nullptr;
  TrackingScene tracking;
};

void StartTracking(TrackingScene* t) {
  Entity* root = EntityDemoEntity(0);
  if (root == nullptr || GetTargetTrackerJob() == nullptr) return;
  t->viewEntity = Entity::Create("tracker view");
  t->viewAttachment = t->viewEntity != nullptr ? NewEntityFollowAttachment(t->viewEntity) : nullptr;
  if (t->viewAttachment == nullptr) return;
  Matrix4 m = Matrix4::Identity();
  m.SetTranslation(root->WorldMatrix().GetTranslation() - Float3{0.0f, 0.0f, 20.0f});
  t->viewEntity->SetWorldMatrix(m);
  InitNodeAttachmentPart(&t->view.header, t->viewAttachment);
  t->tracker = new TargetTracker();
  t->tracker->zones[0] = {60.0f, 200.0f, 150.0f, 1.0f};
  t->tracker->zones[1] = {20.0f, 100.0f, 80.0f, 1.0f};
  t->tracker->zones[2] = {5.0f, 50.0f, 40.0f, 1.0f};
  t->tracker->SetViewSource(ScriptRef(&t->view.header));
  for (int32_t i = 0; i < TrackingScene::Count; ++i) {
    Entity* e = EntityDemoEntity(i + 1);
    t->attachments[i] = e != nullptr ? NewEntityFollowAttachment(e) : nullptr;
    if (t->attachments[i] == nullptr) continue;
    InitNodeAttachmentPart(&t->endpoints[i].header, t->attachments[i]);
    t->targets[i] = new TrackerTarget();
    t->targets[i]->SetEndpointA(ScriptRef(&t->endpoints[i].header));
    t->targets[i]->owner = ScriptRef(&t->owners[i].header);
    t->tracker->AddTarget(t->targets[i]);
  }
}

void StopTracking(TrackingScene* t) {
  if (t->tracker != nullptr) {
    const TargetTracker& k = *t->tracker;
    int32_t index = -1;
    for (int32_t i = 0; i < TrackingScene::Count; ++i) {
      if (t->targets[i] != nullptr && t->targets[i] == k.Selected()) index = i;
    }
    AddRunReportF("views", "tracking: %d targets, selected target %d, scores (%.3f, %.3f, %.3f), lead rates (%.4f, %.4f)",
                k.TargetCount(), index, static_cast<double>(k.scores[0]), static_cast<double>(k.scores[1]),
                static_cast<double>(k.scores[2]), static_cast<double>(k.leadRates.x),
                static_cast<double>(k.leadRates.y));
    delete t->tracker;
    t->tracker = nullptr;
  }
  for (int32_t i = 0; i < TrackingScene::Count; ++i) {
    TrackerTarget::Release(t->targets[i]);
    t->targets[i] = nullptr;
    if (t->endpoints[i].part.holder != nullptr) t->endpoints[i].part.holder->destroy(&t->endpoints[i].part);
    t->endpoints[i].part.holder = nullptr;
    TransformAttachment::Release(t->attachments[i]);
    t->attachments[i] = nullptr;
  }
  if (t->view.part.holder != nullptr) t->view.part.holder->destroy(&t->view.part);
  t->view.part.holder = nullptr;
  TransformAttachment::Release(t->viewAttachment);
  if (t->viewEntity != nullptr) t->viewEntity->Release();
  t->viewAttachment = nullptr;
  t->viewEntity = nullptr;
}

ViewScene* g_scene = nullptr;

// Vector objects for the camera's points, made by the program's VM and
// vector class, else by a VM of the scene's own.
void MakePoints(ViewScene* s) {
  ScriptVm* previousVm = nullptr;
  ScriptClass* previousClass = nullptr;
  const bool own = GetScriptVm() == nullptr || GetScriptVectorClass() == nullptr;
  if (own) {
    s->vm = std::make_unique<ScriptVm>();
    s->vectorClass = s->vm->CreateClass("ViewSceneVector");
    SetScriptVectorCallbacks(s->vectorClass.Get());
    previousVm = SetScriptVm(s->vm.get());
    previousClass = GetScriptVectorClass();
    SetScriptVectorClass(s->vectorClass.Get());
  }
  NewScriptVector3({0.0f, 2.0f, 0.0f}, &s->orbit->offsetPoint);
  NewScriptVector3({0.2f, 0.2f, 0.2f}, &s->orbit->probeExtents);
  if (own) {
    SetScriptVectorClass(previousClass);
    SetScriptVm(previousVm);
  }
}

void UpdateViewScene() {
  ViewScene* s = g_scene;
  if (s == nullptr) return;
  s->orbit->AddAngleInput({0.0f, 0.01f});
  if (s->orbit->Update()) s->camera->SetFrameFromMatrix(s->cameraEntity->WorldMatrix());
  s->camera->ApplyFov(false);
  s->camera->UpdateProjection();
}

void StartViewScene() {
  Entity* followed = EntityDemoEntity(2);
  if (g_scene != nullptr || followed == nullptr) return;
  auto* s = new ViewScene();
  s->cameraEntity = Entity::Create("camera");
  s->attachment = NewEntityFollowAttachment(followed);
  if (s->cameraEntity == nullptr || s->attachment == nullptr) {
    TransformAttachment::Release(s->attachment);
    if (s->cameraEntity != nullptr) s->cameraEntity->Release();
    delete s;
    return;
  }
  InitNodeAttachmentPart(&s->target.header, s->attachment);
  s->orbit = new OrbitCamera();
  s->orbit->SetEntity(s->cameraEntity);
  s->orbit->target = ScriptRef(&s->target.header);
  s->orbit->distanceAtLevel = s->orbit->distanceAtMax = 6.0f;
  s->orbit->distanceAtMin = 3.0f;
  s->orbit->SetCollisionFilter(OrbitFilterName);
  MakePoints(s);
  s->camera = new CameraComponent();
  s->camera->SetEntity(s->cameraEntity);
  s->camera->requestedViewIndex = ScriptedViewIndex();
  g_scene = s;
  StartTracking(&s->tracking);
  AddPreGraphFunction(&UpdateViewScene);
}

void StopViewScene() {
  ViewScene* s = g_scene;
  if (s == nullptr) return;
  g_scene = nullptr;
  RemovePreGraphFunction(&UpdateViewScene);
  // Its own view, which the main one only while the setting gives it the
  // main slot.
  const View* own = GetView(ScriptedViewIndex());
  const Float3 p = own != nullptr ? own->Position() : Float3{};
  AddRunReportF("views", "views: scripted orbit view %d at (%.2f, %.2f, %.2f)%s, %d views", ScriptedViewIndex(),
              static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
              ScriptedViewIsMain() ? " (drawn)" : "", CountViews());
  StopTracking(&s->tracking);
  s->camera->Detach();
  delete s->camera;
  s->orbit->Detach();
  delete s->orbit;
  s->vectorClass = ClassRef();
  TransformAttachment::Release(s->attachment);
  s->cameraEntity->Release();
  FreeSpareViews();
  delete s;
}

}  // namespace

bool InstallViewDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartViewScene(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopViewScene(); });
  return before && after;
}

}  // namespace engine
