#include "anim/animation_module.h"

#include "anim/animation_settings.h"
#include "anim/animation_system.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/thread_pools.h"
#include "core/startup/module_support.h"
#include "platform/animation/animation_runtime.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown.
struct AnimationModuleState {
  bool frameResetAdded = false;
};

AnimationModuleState* g_state = nullptr;

void FrameReset() { CallThreadArenaFrameReset(); }

bool AddFrameReset() {
  FrameScheduler::PlainFunction function = &FrameReset;
  return GetFrameScheduler().postGraphFunctions.Grow(PlainFunctionElementWord, &function) != nullptr;
}

void RemoveFrameReset() {
  EngineArray& list = GetFrameScheduler().postGraphFunctions;
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(list, i) == &FrameReset) list.RemoveAt(i, 1, PlainFunctionElementWord);
  }
}

bool InstallMemoryFromSettings() {
  const int32_t workers = WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0;
  const ArenaSizes sizes = ComputeArenaSizes(AnimationMainArenaSize->Value(), AnimationWorkerArenaTotal->Value(),
                                             AnimationWorkerArenaMinimum->Value(), workers);
  return InstallRuntimeMemory(sizes, MegabytesToBytes(AnimationLargeMainArenaSize->Value()));
}

}  // namespace

bool AnimationModule::Init(ServiceRegistry*) {
  if (g_state != nullptr) return true;
  if (!CreateModuleState(g_state)) return false;
  bool ok = InstallMemoryFromSettings();
  RecordRegistry* registry = ok ? AnimationRuntime::InitRecordRegistry() : nullptr;
  ok = ok && registry != nullptr && AnimationRuntime::SetRecordHandler(registry, 6, &AnimationRuntime::ReadOwnRecord);
  if (ok) SetAnimationAssetFolders();
  ok = ok && CreateAnimationSystem();
  ok = ok && (g_state->frameResetAdded = AddFrameReset());
  if (!ok) Shutdown(nullptr);
  return ok;
}

void AnimationModule::Shutdown(ServiceRegistry*) {
  if (g_state == nullptr) return;
  if (g_state->frameResetAdded) RemoveFrameReset();
  DestroyAnimationSystem();
  ClearAnimationAssets();
  AnimationRuntime::ShutdownRecordRegistry();
  RemoveRuntimeMemory();
  DestroyModuleState(g_state);
}

}  // namespace engine
