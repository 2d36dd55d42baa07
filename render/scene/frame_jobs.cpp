/*
 * Runs the per-frame work as job nodes: a main-thread scene update fills a frame context, and a
 * render job records the frame. The update runs its services in a fixed order, then publishes the
 * context and sets its completion. The render job depends on the update node when it has one,
 * takes the journal's render lock if there is one, and drains the list of released objects before
 * preparing the views. One process-wide value fade is advanced by the scene update. Smaller jobs
 * run periodic functions, per-object updates, world stepping and device maintenance.
 */
#include "render/scene/frame_jobs.h"

#include <cmath>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_tick.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/renderer.h"
#include "render/viewsettings/view_settings_stack.h"

namespace engine {

namespace {

// Element descriptor for arrays of pointers; RemoveAt and Grow on the released list must get the
// same one.
constexpr uint32_t PointerWord = ElementWordOf<void*>();
const char* const kRenderFrameName = "render frame";

}  // namespace

void LinkFrameJobNode(JobNode* node) {
  if (node != nullptr) LinkToFrameBarriers(node);
}

// ---------------------------------------------------------------------------
// Value fade

void ValueFade::Start(float now, float seconds, float target) {
  startTime = now;
  duration = seconds;
  // Starting from the present value lets a fade that interrupts another continue without a jump.
  startValue = currentValue;
  targetValue = target;
  active = 1;
  // With no duration the elapsed time of 0 already reaches the end, so the target is in place on
  // return.
  if (seconds <= 0.0f) Advance(now);
}

void ValueFade::Advance(float now) {
  if (active == 0) return;
  const float elapsed = now - startTime;
  // Landing exactly on the target here avoids rounding drift and ends the fade. Before that the
  // value is linear: from 0.2 to 1.0 over 2 seconds, 1 second in, t is 0.5 and the value 0.6.
  if (elapsed >= duration) {
    currentValue = targetValue;
    active = 0;
    return;
  }
  float t = duration > 0.0f ? elapsed / duration : 1.0f;
  // A clock reading earlier than the start time gives a negative t, which holds the start value.
  if (t <= 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  currentValue = startValue + (targetValue - startValue) * t;
}

// Unlike ValueFade::Start, this clamps the target to 0..1 and never advances: a zero duration
// takes effect only at the next StepFade or scene update.
void StartFade(float now, float target, float duration) {
  ValueFade& fade = GetValueFade();
  fade.active = 1;
  fade.startTime = now;
  fade.duration = duration > 0.0f ? duration : 0.0f;
  fade.targetValue = target > 0.0f ? (target < 1.0f ? target : 1.0f) : 0.0f;
  fade.startValue = fade.currentValue;
}

void StepFade(float now) { GetValueFade().Advance(now); }
float GetFadeValue() { return GetValueFade().currentValue; }

ValueFade& GetValueFade() {
  static ValueFade fade;
  return fade;
}

// ---------------------------------------------------------------------------
// SceneUpdateJob

SceneUpdateJob::SceneUpdateJob() : CoreJobNode(nullptr, -1) {}

SceneUpdateJob::~SceneUpdateJob() {
  completion.Destroy();
  frameContext.word0 = 0;
  frameContext.word1 = 0;
}

// The service hooks are optional and skipped when null. Entries of frameFunctions and contributors
// are called unchecked, so the slots below their counts must be filled.
void SceneUpdateJob::Run() {
  const SceneUpdateServices& s = services;
  // 1.
  if (device != nullptr) device->StartFrame();
  // 2.
  completion.Reset();
  // 3.
  const float delta = s.deltaTime != nullptr ? s.deltaTime(s.context) : 0.0f;
  frameContext.deltaTime = delta;
  platform::GetTextureRegister()->Update(delta);
  // 4.
  if (s.advanceScene != nullptr) s.advanceScene(s.context, delta);
  // 5. Field of view: the first view's horizontal angle from its vertical
  // one and its aspect, else the current camera's.
  float fieldOfView = 0.0f;
  float aspect = 1.0f;
  if (s.firstView != nullptr && s.firstView(s.context, &fieldOfView, &aspect)) {
    // Angles are in radians. A vertical angle of 1.571 (90 degrees) at aspect 16:9 gives 2 *
    // atan(1.0 * 1.778), about 2.117 (121 degrees); aspect 1 leaves the angle unchanged.
    fieldOfView = 2.0f * std::atan(std::tan(0.5f * fieldOfView) * aspect);
  } else if (s.cameraFieldOfView != nullptr) {
    fieldOfView = s.cameraFieldOfView(s.context);
  }
  frameContext.fieldOfView = fieldOfView;
  if (s.setProjection != nullptr) s.setProjection(s.context, fieldOfView);
  // 6.
  frameContext.viewsUpdated = 0;
  for (int32_t view = 0; view < 2; ++view) {
    if (s.updateView != nullptr && s.updateView(s.context, view)) ++frameContext.viewsUpdated;
  }
  // 7.
  for (int32_t i = 0; i < frameFunctionCount; ++i) frameFunctions[i](s.context);
  // A pending callable stays active for one run: the next run replaces it, with an empty one if
  // nothing was set meanwhile.
  activeCallable = static_cast<Callable<void()>&&>(pendingCallable);
  pendingCallable = nullptr;
  // 8.
  if (s.sceneGraphUpdate != nullptr) s.sceneGraphUpdate(s.context);
  if (device != nullptr) device->StartFrame();
  // Contributors write to the context before storeFrameData receives it, so their changes are part
  // of what is stored.
  for (int32_t i = 0; i < contributorCount; ++i) contributors[i](&frameContext);
  // 9.
  if (s.storeFrameData != nullptr) s.storeFrameData(s.context, &frameContext);
  if (device != nullptr) {
    for (int32_t i = 0; i < 3; ++i) device->frameBlock[i] = deviceFrameBlock[i];
  }
  if (s.debugOverlays != nullptr) s.debugOverlays(s.context);
  // 10.
  GetValueFade().Advance(s.now != nullptr ? s.now(s.context) : 0.0f);
  // 11. Frame-mode bits for the engine's mode step.
  const uint32_t mode = LoadFlags(&FrameModeFlags);
  uint32_t bits = 0;
  // The bits are renumbered for the mode step: a mode of 0x10004, for example, becomes 2 | 1 = 3.
  if ((mode & 0x4u) != 0) bits |= 2;
  if ((mode & 0x10u) != 0) bits |= 4;
  if ((mode & 0x10000u) != 0) bits |= 1;
  const uint32_t result = s.modeStep != nullptr ? s.modeStep(s.context, bits, delta) : 0;
  // If the step returns both bits, the clear comes after the request. Without a mode step the
  // result is 0 and neither happens.
  if ((result & 1) != 0) RequestFrameModeFlags(0x4);
  if ((result & 2) != 0) ClearRequestedFrameModeFlags(0x4);
  // 12.
  if (s.objectListUpdate != nullptr) s.objectListUpdate(s.context, delta);
  if (s.emitterShapeStep != nullptr) s.emitterShapeStep(s.context);
  if (s.effectRegistryStep != nullptr) s.effectRegistryStep(s.context);
  ++runs;
}

void SceneUpdateJob::Finish() {
  const SceneUpdateServices& s = services;
  if (s.sceneExists != nullptr && s.sceneExists(s.context)) {
    if (s.publish != nullptr) s.publish(s.context, &frameContext, secondViewFlag, deviceFrameBlock);
  }
  // Set even when there is no scene to publish, so that waiters are released; Run resets it at the
  // start of the next update.
  completion.Set();
  finished = 1;
}

// ---------------------------------------------------------------------------
// Released objects

ReleasedObject::~ReleasedObject() = default;

SceneFrameState::~SceneFrameState() {
  for (int32_t i = 0; i < released.count; ++i) delete ArrayAt<ReleasedObject*>(released, i);
  released.Free();
}

// Removes the first match only. False also means that a flush has already swapped the object out,
// so the caller cannot take it as still unreleased.
bool SceneFrameState::RemoveReleased(ReleasedObject* object) {
  MutexLock lock(mutex);
  for (int32_t i = 0; i < released.count; ++i) {
    if (ArrayAt<ReleasedObject*>(released, i) == object) {
      released.RemoveAt(i, 1, PointerWord);
      return true;
    }
  }
  return false;
}

void SceneFrameState::FlushReleased() {
  // Swapped out under the mutex and released outside it: a release may
  // hand another object to the list.
  EngineArray doomed;
  {
    MutexLock sceneLock(mutex);
    doomed = released;
    released = EngineArray{};
  }
  for (int32_t i = 0; i < doomed.count; ++i) {
    ReleasedObject* object = ArrayAt<ReleasedObject*>(doomed, i);
    // Asked before the release, because afterwards the object is touched again only if it wanted
    // to be deleted.
    const bool remove = object->ShouldDelete();
    object->ReleaseObject();
    if (remove) delete object;
  }
  // The storage goes back to the list when it is empty again, so the next
  // frames reuse it.
  {
    MutexLock sceneLock(mutex);
    // Null items mean that nothing was queued during the releases. Otherwise the newer list stays
    // and the old storage is freed below.
    if (released.items == nullptr) {
      // Zeroed first, or the objects just released would be queued again.
      doomed.count = 0;
      released = doomed;
      // Gives up the storage now held by the list, so the Free below does not release it.
      doomed = EngineArray{};
    }
  }
  doomed.Free();
}

// False for null or when the list cannot grow; the object is then not queued, and no flush will
// release it.
bool SceneFrameState::AddReleased(ReleasedObject* object) {
  if (object == nullptr) return false;
  MutexLock lock(mutex);
  return released.Grow(PointerWord, &object) != nullptr;
}

// ---------------------------------------------------------------------------
// RenderFrameJob

namespace {
const char* const kSceneUpdateName = "SceneUpdate";
}  // namespace

SceneUpdateNode::SceneUpdateNode() : JobNode(&kSceneUpdateName, 1, true) { SetMainThread(); }

SceneUpdateNode::~SceneUpdateNode() = default;

void SceneUpdateNode::Run() {
  job.Run();
  job.Finish();
}

RenderFrameJob::RenderFrameJob() : JobNode(&kRenderFrameName, 1, true) { SetPriority(2); }

RenderFrameJob::~RenderFrameJob() = default;

namespace {
const char* const kPeriodicName = "RenderPeriodic";
}  // namespace

PeriodicRenderNode::PeriodicRenderNode(uint32_t everyFrames)
    : JobNode(&kPeriodicName, 1, true), interval(everyFrames) {}

PeriodicRenderNode::~PeriodicRenderNode() = default;

void PeriodicRenderNode::Run() {
  // An interval of 0 turns the node off. With 3, two calls return early and the third runs the
  // functions and restarts the count.
  if (interval == 0 || ++frames < interval) return;
  frames = 0;
  ++runs;
  for (int32_t i = 0; i < functionCount && i < MaxFunctions; ++i) {
    if (functions[i] != nullptr) functions[i]();
  }
}

void RenderFrameJob::Prepare() {
  if (sceneUpdateNode != nullptr) CoreJobNode::AddDependency(this, sceneUpdateNode);
  if (TestGlobalFlags(FrameModeReduced) != 0) return;
  // The frame start node is waited for only when it expects something, and not at all in reduced
  // mode.
  if (frameStartNode != nullptr && frameStartNode->expected > 0) CoreJobNode::AddDependency(this, frameStartNode);
}

void RenderFrameJob::Run() {
  // The renderer's context runs the frame (its recorder's, or its own with
  // none); a job without a renderer runs the device's.
  if (enabled == 0 || (device == nullptr && renderer == nullptr)) return;
  // 1.
  rendering = 1;
  ++frameCounter;
  // 2. The step sequence's journal is the renderer's, and so is the render
  // lock the frame is recorded under; its frame is the device's.
  FrameJournal* journal = renderer != nullptr ? renderer->Journal() : GetFrameJournal();
  platform::NamedLock* lock = journal != nullptr ? journal->RenderLock() : nullptr;
  if (lock != nullptr) lock->Lock();
  platform::CommandContext* context = renderer != nullptr ? renderer->Context() : device->Context();
  if (renderer != nullptr) {
    renderer->BeginContextFrame(frameCounter);
  } else {
    device->BeginFrame(frameCounter);
  }
  if (journal != nullptr) journal->BeginFrame(frameCounter);
  context->SetRenderTargets(nullptr, nullptr);
  // 3. Objects released during the frame: swapped out under the scene's
  // mutex, released outside it.
  if (scene != nullptr) {
    scene->FlushReleased();
    // 4.
    scene->perFrameFlag = 0;
  }
  // 5.
  if (prepareViews != nullptr) prepareViews(prepareContext);
  // Sampled after prepareViews, so it records whether the lock is still held when rendering
  // begins.
  renderedUnderLock = lock != nullptr && lock->IsHeld();
  alternativeFrame = 0;
  if (renderer != nullptr) {
    // The view settings that apply with the frame are taken before it.
    render::ProcessGlobalViewSettingsFrameRow();
    // The capture asked for since the last frame becomes the active one.
    renderer->ArmCapture();
    // The video frame replaces the normal one, and the draw callbacks are not run for it.
    if (alternativeWord != 0) {
      renderer->RenderVideoFrame();
      alternativeFrame = 1;
    } else {
      renderer->RenderFrame(optionalPassWord);
      // The draw callbacks come after the views, still inside the frame.
      renderer->RunDrawCallbacks();
    }
  }
  // 6.
  if (particleFrameEnd != nullptr) particleFrameEnd(prepareContext);
  // The scope depth is read while the context's frame is still open, before either end call below.
  if (journal != nullptr) journal->EndFrame(context->ScopeDepth());
  if (renderer != nullptr) {
    renderer->EndContextFrame();
  } else {
    device->EndFrame();
  }
  if (device != nullptr) device->frameTime = 0.0f;
  // 7.
  clearedWord = 0;
  rendering = 0;
  if (lock != nullptr) lock->Unlock();
  // This method never takes the second lock, so it is released only if the current thread holds
  // it.
  if (secondLock != nullptr && secondLock->IsHeldByCurrentThread()) secondLock->Unlock();
}

// ---------------------------------------------------------------------------
// EngineObjectUpdateJob and the small jobs

EngineObjectUpdateJob::EngineObjectUpdateJob(int32_t instanceCount) : ReplicatedJob("object update", instanceCount) {}

void EngineObjectUpdateJob::RunItem(int32_t index) {
  if (update != nullptr) update(context, index, deltaTime);
}

// Without a count function there are no items.
int32_t EngineObjectUpdateJob::TotalCount() { return count != nullptr ? count(context) : 0; }

void EngineObjectUpdateJob::LinkDependencies() {
  // Counters are reset before the dependencies are added.
  ResetCounters();
  if (entityFrameNode != nullptr) DependOn(entityFrameNode);
  if (transformNode != nullptr) DependOn(transformNode);
}

void SubmitFrameContextJob::Run() {
  if (device == nullptr || sceneUpdate == nullptr) return;
  JournalRenderLock lock(GetFrameJournal());
  if (viewConsumer != nullptr) viewConsumer(&sceneUpdate->frameContext);
}

void AdvanceWorldJob::Run() {
  // A null pause pointer counts as running.
  if (paused != nullptr && *paused != 0) return;
  if (stepWorld != nullptr) stepWorld(deltaTime);
}

void LockedDeviceStepJob::Run() {
  if (device == nullptr) return;
  JournalRenderLock lock(GetFrameJournal());
  device->MaintenanceStep();
}

}  // namespace engine
