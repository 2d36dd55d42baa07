// The renderer's lifecycle around the device: its preparation task, the
// start and stop of its device objects and of the modules that draw through
// it (the companion module, the effect system, its render helpers and the
// particle runtime, reached through the module steps), device resets and
// activation.
#include "platform/render/render_device.h"
#include "render/frame/device_changes.h"
#include "render/frame/renderer.h"

namespace engine {

// Drives frames and device work both with a device and without one: the context-frame helpers
// forward to device_ when it is set and otherwise keep the renderer's own frame number and open
// flag. Start and Stop run the module steps in a fixed order, while resets and activation first
// wait out the preparation task held in deviceTask_. Stop, resets and some deactivations push an
// empty frame through the same helpers. Requests for device changes gather in changeRequests under
// requestMutex until ApplyDeviceChangesLocked hands them on.
DeviceTaskProgress::~DeviceTaskProgress() = default;

namespace {

// Waits of the preparation task, between progress reports.
constexpr uint32_t DeviceTaskWaitMs = 1000;
// The output mode in which a deactivation still presents an empty frame.
constexpr int32_t DeactivationOutputMode = 4;

// Only sets flags, under the mutex that ApplyDeviceChangesLocked also holds, so a mark lands
// before or after a pass over the requests, not midway. With no changeRequests nothing is
// recorded.
void MarkDeviceChecks(Renderer& renderer) {
  MutexLock lock(renderer.requestMutex);
  if (renderer.changeRequests != nullptr) {
    renderer.changeRequests->syncCheckPending = 1;
    renderer.changeRequests->displayChangePending = 1;
  }
}

// The front end's device lock, held around the device's waits and resets.
class DeviceWaitLock {
 public:
  explicit DeviceWaitLock(FrameJournal* journal) : lock_(journal->DeviceLock()) { lock_->Lock(); }
  ~DeviceWaitLock() { lock_->Unlock(); }
  // A copy would unlock a second time for a single Lock.
  DeviceWaitLock(const DeviceWaitLock&) = delete;
  DeviceWaitLock& operator=(const DeviceWaitLock&) = delete;

 private:
  platform::NamedLock* lock_;
};

}  // namespace

bool Renderer::Initialize(bool renderingEnabled) {
  Step(RenderStep::TextureFrameHook);
  Step(RenderStep::CompanionRegister);
  // Having no task is a success too; WaitForDeviceTask then returns early.
  if (!renderingEnabled || deviceTaskSteps <= 0) return true;
  // The preparation task is the front end's own, not a device's.
  platform::DeviceTask* task = platform::DeviceTask::Create(deviceTaskSteps);
  if (deviceTask_ != nullptr) deviceTask_->Release();
  deviceTask_ = task;
  return true;
}

void Renderer::Deinitialize() {
  ReleaseAllRenderTextureSlots();
  mirrorSlot_ = -1;
  if (deviceTask_ != nullptr) {
    deviceTask_->Release();
    deviceTask_ = nullptr;
  }
}

bool Renderer::Start(ThreadPool* workers) {
  workerPool_ = workers;
  Step(RenderStep::EffectDeviceAcquire);
  Step(RenderStep::ParticleStart);
  Step(RenderStep::EffectHelpersStart);
  return true;
}

// The effect device, acquired first in Start, is released only after the particle and helper steps
// have stopped. workerPool_ stays set until all the steps have run.
void Renderer::Stop() {
  ReleaseVideoPlanes();
  PresentEmptyFrame();
  Step(RenderStep::ParticleStop);
  Step(RenderStep::EffectHelpersStop);
  Step(RenderStep::EffectDeviceRelease);
  Step(RenderStep::RenderDataReset);
  Step(RenderStep::EffectSystemClear);
  ReleaseScaledCapture();
  ReleaseStreamTextures();
  workerPool_ = nullptr;
}

bool Renderer::OnDeviceReset(bool resetSucceeded) {
  if (!resetSucceeded) return false;
  WaitForDeviceTask();
  {
    DeviceWaitLock lock(journal_);
    PresentEmptyFrame();
    if (device_ != nullptr) device_->Resume(1);
  }
  // WaitForDeviceTask has already released the old task and cleared the pointer, so this
  // assignment drops no reference.
  if (deviceTaskSteps > 0) deviceTask_ = platform::DeviceTask::Create(deviceTaskSteps);
  return true;
}

bool Renderer::Activate() {
  MarkDeviceChecks(*this);
  auxMode = 2;
  for (int32_t i = 0; i < 3; ++i) Step(RenderStep::SceneActivation, i);
  Step(RenderStep::CompanionReset);
  activationFlag = 0;
  WaitForDeviceTask();
  return true;
}

void Renderer::Deactivate() {
  if (mirrorSlot_ >= 0) {
    RequestRenderTextureRelease(mirrorSlot_);
    mirrorSlot_ = -1;
  }
  // Either condition brings the empty frame, but only resumeOnDeactivate also resumes the device.
  if (OutputMode() == DeactivationOutputMode || resumeOnDeactivate) {
    DeviceWaitLock lock(journal_);
    PresentEmptyFrame();
    if (resumeOnDeactivate && device_ != nullptr) device_->Resume(1);
  }
}

// Blocks until the task completes. A task taking 2.5 seconds is reported twice, after the first
// and second waits; one done within the first wait gets no Report, yet End is still called. With
// no task, the checks are marked but neither AfterTask nor End runs.
void Renderer::WaitForDeviceTask() {
  MarkDeviceChecks(*this);
  platform::DeviceTask* task = deviceTask_;
  if (task == nullptr) return;
  while (!task->Wait(DeviceTaskWaitMs)) {
    int32_t done = 0, total = 0;
    task->Progress(&done, &total);
    if (taskProgress != nullptr) taskProgress->Report(done, total);
  }
  deviceTask_ = nullptr;
  task->Release();
  if (device_ != nullptr) device_->AfterTask();
  if (taskProgress != nullptr) taskProgress->End();
}

void Renderer::ApplyDeviceChangesLocked(DeviceChangeHost& host) {
  MutexLock lock(requestMutex);
  if (changeRequests != nullptr) ApplyDeviceChanges(device_, *changeRequests, host);
}

// Does nothing inside an open frame, since frames don't nest here. If the counter stands at 41,
// the empty frame is 42. The journal's frame closes before the context's, as it takes the
// context's scope depth.
void Renderer::PresentEmptyFrame() {
  if (InContextFrame()) return;
  const uint32_t frame = ContextFrame() + 1;
  BeginContextFrame(frame);
  journal_->BeginFrame(frame);
  if (device_ != nullptr) device_->MaintenanceStep();
  journal_->EndFrame(context_->ScopeDepth());
  EndContextFrame();
}

void Renderer::BeginContextFrame(uint32_t frame) {
  if (device_ != nullptr) {
    device_->BeginFrame(frame);
    return;
  }
  ownFrame_ = frame;
  inOwnFrame_ = true;
  context_->BeginFrame(frame);
}

void Renderer::EndContextFrame() {
  if (device_ != nullptr) {
    device_->EndFrame();
    return;
  }
  context_->EndFrame();
  inOwnFrame_ = false;
}

bool Renderer::InContextFrame() const { return device_ != nullptr ? device_->InFrame() : inOwnFrame_; }
uint32_t Renderer::ContextFrame() const { return device_ != nullptr ? device_->FrameCounter() : ownFrame_; }

// Without a device the requested mode stands in, or 0 when there are no requests.
int32_t Renderer::OutputMode() const {
  if (device_ != nullptr) return device_->OutputMode();
  return changeRequests != nullptr ? changeRequests->outputMode : 0;
}

int32_t Renderer::SetupMirrorView(ViewSet* views) {
  if (activeCamera == nullptr || views == nullptr) return -1;
  mirrorCamera_ = *activeCamera;
  mirrorCamera_.nearDistance = MirrorNear;
  mirrorCamera_.farDistance = MirrorFar;
  mirrorCamera_.UpdateMatrices();
  // The slot is reused across calls, keeping the size it was created with until Deactivate or
  // Deinitialize resets the index to -1. The casts drop fractions: 682.5 becomes 682.
  if (mirrorSlot_ < 0) {
    mirrorSlot_ = CreateRenderTextureSlot(static_cast<int32_t>(outputWidth_ * MirrorScale),
                                          static_cast<int32_t>(outputHeight_ * MirrorScale));
    if (mirrorSlot_ < 0) return -1;
  }
  const int32_t index = views->AddView(&mirrorCamera_, MirrorViewFlags, -1, AddViewLodScale, 1.0f, -1, -1, -1, 255);
  ViewRecord* view = views->View(index);
  if (view == nullptr) return -1;
  view->UpdateFromCamera(mirrorCamera_);
  view->secondFlags |= 1u << 1;
  view->renderTextureIndex = mirrorSlot_;
  if (RenderTextureSlot* slot = renderTextureSlots.At(mirrorSlot_)) slot->pending = 1;
  return index;
}

}  // namespace engine
