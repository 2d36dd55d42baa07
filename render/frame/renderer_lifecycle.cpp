// The renderer's lifecycle around the device: its preparation task, the
// start and stop of its device objects, device resets and activation.
#include "platform/render/render_device.h"
#include "render/frame/renderer.h"

namespace engine {

DeviceTaskProgress::~DeviceTaskProgress() = default;

namespace {

// Waits of the preparation task, between progress reports.
constexpr uint32_t DeviceTaskWaitMs = 1000;

void MarkDeviceChecks(Renderer& renderer) {
  MutexLock lock(renderer.requestMutex);
  if (renderer.changeRequests != nullptr) {
    renderer.changeRequests->syncCheckPending = 1;
    renderer.changeRequests->displayChangePending = 1;
  }
}

}  // namespace

bool Renderer::Initialize(bool renderingEnabled) {
  if (!renderingEnabled || deviceTaskSteps <= 0) return true;
  platform::DeviceTask* task = device_->CreateTask(deviceTaskSteps);
  if (deviceTask_ != nullptr) deviceTask_->Release();
  deviceTask_ = task;
  return true;
}

void Renderer::Deinitialize() {
  ReleaseAllRenderTextureSlots();
  if (deviceTask_ != nullptr) {
    deviceTask_->Release();
    deviceTask_ = nullptr;
  }
}

bool Renderer::Start(ThreadPool* workers) {
  workerPool_ = workers;
  return true;
}

void Renderer::Stop() {
  ReleaseVideoPlanes();
  PresentEmptyFrame();
  if (scaledCapture_ != nullptr) {
    device_->Textures()->DestroyTexture(scaledCapture_);
    scaledCapture_ = nullptr;
  }
  workerPool_ = nullptr;
}

bool Renderer::OnDeviceReset(bool resetSucceeded) {
  if (!resetSucceeded) return false;
  WaitForDeviceTask();
  platform::NamedLock* lock = device_->DeviceLock();
  lock->Lock();
  PresentEmptyFrame();
  lock->Unlock();
  deviceTask_ = device_->CreateTask(deviceTaskSteps);
  return true;
}

bool Renderer::Activate() {
  MarkDeviceChecks(*this);
  auxMode = 2;
  WaitForDeviceTask();
  return true;
}

void Renderer::Deactivate() {
  // Nothing of the device is kept across a deactivation but the task.
  PresentEmptyFrame();
}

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
  if (taskProgress != nullptr) taskProgress->End();
}

void Renderer::PresentEmptyFrame() {
  if (device_->InFrame()) return;
  device_->BeginFrame(device_->FrameCounter() + 1);
  device_->MaintenanceStep();
  device_->EndFrame();
}

}  // namespace engine
