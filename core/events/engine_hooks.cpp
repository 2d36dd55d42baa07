#include "core/events/engine_hooks.h"

#include <new>

namespace engine {

namespace {

constexpr uint32_t DeviceEventWord = ElementWordOf<DeviceEventCallback>();

EngineArray g_mouseReleaseHooks;
EngineArray g_cursorReleaseHooks;
EngineArray g_outputChanged;
EngineArray g_deviceEvents;  // DeviceEventCallback
ReplicatedJob* g_sharedReplicatedJob = nullptr;

}  // namespace

bool AppendPlainFunction(EngineArray& list, PlainFunction function) {
  return function != nullptr && list.Grow(PlainFunctionWord, &function) != nullptr;
}

bool RemoveFirstPlainFunction(EngineArray& list, PlainFunction function) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<PlainFunction>(list, i) == function) return list.RemoveAt(i, 1, PlainFunctionWord);
  }
  return false;
}

void RunPlainFunctions(const EngineArray& list) {
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<PlainFunction>(list, i)();
}

bool AddMouseReleaseHook(PlainFunction function) { return AppendPlainFunction(g_mouseReleaseHooks, function); }
bool RemoveMouseReleaseHook(PlainFunction function) { return RemoveFirstPlainFunction(g_mouseReleaseHooks, function); }
void RunMouseReleaseHooks() { RunPlainFunctions(g_mouseReleaseHooks); }
int32_t MouseReleaseHookCount() { return g_mouseReleaseHooks.count; }

bool AddCursorReleaseHook(PlainFunction function) { return AppendPlainFunction(g_cursorReleaseHooks, function); }
bool RemoveCursorReleaseHook(PlainFunction function) {
  return RemoveFirstPlainFunction(g_cursorReleaseHooks, function);
}
void RunCursorReleaseHooks() { RunPlainFunctions(g_cursorReleaseHooks); }
int32_t CursorReleaseHookCount() { return g_cursorReleaseHooks.count; }

EngineArray& OutputChangedFunctions() { return g_outputChanged; }
void RunOutputChangedFunctions() { RunPlainFunctions(g_outputChanged); }

bool AddDeviceEventCallback(DeviceEventCallback callback) {
  if (!callback) return false;
  void* slot = g_deviceEvents.Grow(DeviceEventWord);
  if (slot == nullptr) return false;
  ::new (slot) DeviceEventCallback(std::move(callback));
  return true;
}

void RunDeviceEventCallbacks(uint64_t a, uint64_t b, uint64_t c) {
  for (int32_t i = 0; i < g_deviceEvents.count; ++i) ArrayAt<DeviceEventCallback>(g_deviceEvents, i)(a, b, c);
}

void ClearDeviceEventCallbacks() {
  for (int32_t i = 0; i < g_deviceEvents.count; ++i) ArrayAt<DeviceEventCallback>(g_deviceEvents, i).~DeviceEventCallback();
  g_deviceEvents.count = 0;
}

int32_t DeviceEventCallbackCount() { return g_deviceEvents.count; }

ReplicatedJob* GetSharedReplicatedJob() { return g_sharedReplicatedJob; }
void SetSharedReplicatedJob(ReplicatedJob* job) { g_sharedReplicatedJob = job; }

}  // namespace engine
