/*
 * Holds the engine's hook lists, the UI activity flag and the pointer to the shared replicated
 * job. Some lists are reached only through add, remove and run functions, while others are handed
 * out by reference for the caller to change. The key, character, wheel and activation lists run
 * through RunHookList, which copes with a hook that takes itself out, and the lists of
 * argument-less functions run through RunPlainFunctions. Device-event callbacks are callable
 * objects rather than bare pointers, so they are constructed and destroyed explicitly inside their
 * array.
 */
#include "core/events/engine_hooks.h"

#include <new>
#include <type_traits>

#include "engine/hook_directory.h"

namespace engine {

namespace {

constexpr uint32_t DeviceEventWord = ElementWordOf<DeviceEventCallback>();

EngineArray g_mouseReleaseHooks;
EngineArray g_cursorReleaseHooks;
EngineArray g_outputChanged;
EngineArray g_deviceEvents;  // DeviceEventCallback
// Only stored and handed back here; nothing in these functions deletes the job.
ReplicatedJob* g_sharedReplicatedJob = nullptr;
EngineArray g_keyHooks, g_characterHooks, g_wheelHooks, g_activationHooks;
EngineArray g_viewTextureAttach, g_viewTextureAssign, g_viewTextureRender, g_viewTextureReset;

ENGINE_HOOK_SLOT(MouseReleaseHooks, "input bridge", g_mouseReleaseHooks.count > 0);
ENGINE_HOOK_SLOT(CursorReleaseHooks, "input bridge", g_cursorReleaseHooks.count > 0);
ENGINE_HOOK_SLOT(OutputChangedFunctions, "input bridge, map HUD", g_outputChanged.count > 0);
ENGINE_HOOK_SLOT(DeviceEventCallbacks, "input bridge", g_deviceEvents.count > 0);
ENGINE_HOOK_SLOT(KeyHooks, "map HUD", g_keyHooks.count > 0);
ENGINE_HOOK_SLOT(CharacterHooks, "map HUD", g_characterHooks.count > 0);
ENGINE_HOOK_SLOT(WheelHooks, "map HUD", g_wheelHooks.count > 0);
ENGINE_HOOK_SLOT(ActivationHooks, "map HUD", g_activationHooks.count > 0);
ENGINE_HOOK_SLOT(ViewTextureAttachHooks, "map HUD", g_viewTextureAttach.count > 0);
ENGINE_HOOK_SLOT(ViewTextureAssignHooks, "map HUD", g_viewTextureAssign.count > 0);
ENGINE_HOOK_SLOT(ViewTextureRenderHooks, "map HUD", g_viewTextureRender.count > 0);
ENGINE_HOOK_SLOT(ViewTextureResetHooks, "map HUD", g_viewTextureReset.count > 0);

}  // namespace

EngineArray& KeyHooks() { return g_keyHooks; }
EngineArray& CharacterHooks() { return g_characterHooks; }
namespace {
// Calls each hook of the list in order (a hook may take itself out of the
// list while it runs); with `untilTaken`, stops at the first that answers
// true and answers true.
template <class Hook, class... Args>
bool RunHookList(const EngineArray& list, bool untilTaken, Args... args) {
  for (int32_t i = 0; i < list.count; ++i) {
    // Copied before the call so that it can be compared afterwards with whatever then stands at
    // this index.
    Hook hook = ArrayAt<Hook>(list, i);
    // A hook that returns nothing has no answer to test, so the choice is made at compile time. In
    // the other branch the call is the left operand of the &&, so the hook runs even when
    // untilTaken is false.
    if constexpr (std::is_void_v<decltype(hook(args...))>) {
      hook(args...);
    } else if (hook(args...) && untilTaken) {
      return true;
    }
    // If another entry now stands at this index, the list moved down during the call, and stepping
    // back keeps the next hook from being skipped. With A, B, C and A removing itself at index 0,
    // B is now at 0, so i goes to -1, the loop raises it to 0 and B runs. When the last entry
    // removes itself, i equals the count and the loop simply ends.
    if (i < list.count && ArrayAt<Hook>(list, i) != hook) --i;
  }
  return false;
}
}  // namespace

void RunCharacterHooks(uint32_t character) { RunHookList<CharacterHookFunction>(g_characterHooks, false, character); }
bool RunKeyHooks(uint32_t key, bool down) { return RunHookList<KeyHookFunction>(g_keyHooks, true, key, down); }
bool RunWheelHooks(int32_t delta) { return RunHookList<WheelHookFunction>(g_wheelHooks, true, delta); }
void RunActivationHooks(bool active) { RunHookList<ActivationHookFunction>(g_activationHooks, false, active); }

EngineArray& WheelHooks() { return g_wheelHooks; }
EngineArray& ActivationHooks() { return g_activationHooks; }
EngineArray& ViewTextureAttachHooks() { return g_viewTextureAttach; }
EngineArray& ViewTextureAssignHooks() { return g_viewTextureAssign; }
EngineArray& ViewTextureRenderHooks() { return g_viewTextureRender; }
EngineArray& ViewTextureResetHooks() { return g_viewTextureReset; }
void RunViewTextureAttachHooks(ViewTextureAttachment* attachment) {
  // The attachment goes out as void*, so a hook has to cast it back to ViewTextureAttachment.
  // Every hook gets the same object, so a change made by one is seen by those after it.
  for (int32_t i = 0; i < g_viewTextureAttach.count; ++i) ArrayAt<ViewTextureAttachFunction>(g_viewTextureAttach, i)(attachment);
}
void RunViewTextureAssignHooks(int32_t passes) {
  for (int32_t i = 0; i < g_viewTextureAssign.count; ++i) ArrayAt<ViewTexturePassFunction>(g_viewTextureAssign, i)(passes);
}
void RunViewTextureRenderHooks(int32_t pass) {
  for (int32_t i = 0; i < g_viewTextureRender.count; ++i) ArrayAt<ViewTexturePassFunction>(g_viewTextureRender, i)(pass);
}
void RunViewTextureResetHooks() { RunPlainFunctions(g_viewTextureReset); }

bool AppendPlainFunction(EngineArray& list, PlainFunction function) { return AppendHookFunction(list, function); }

bool RemoveFirstPlainFunction(EngineArray& list, PlainFunction function) {
  return RemoveFirstHookFunction(list, function);
}

void RunPlainFunctions(const EngineArray& list) {
  // The count is read again before each call, so a function appended during the run is called in
  // the same pass.
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<PlainFunction>(list, i)();
}

// False for a null function or when the list cannot grow. Duplicates are accepted, and each
// removal takes out one of them.
bool AddMouseReleaseHook(PlainFunction function) { return AppendPlainFunction(g_mouseReleaseHooks, function); }
bool RemoveMouseReleaseHook(PlainFunction function) { return RemoveFirstPlainFunction(g_mouseReleaseHooks, function); }
void RunMouseReleaseHooks() { RunPlainFunctions(g_mouseReleaseHooks); }
int32_t MouseReleaseHookCount() { return g_mouseReleaseHooks.count; }

namespace {
bool g_engineUiActive = false;
}  // namespace

void SetEngineUiActive(bool active) {
  const bool was = g_engineUiActive;
  // Stored before the hooks run, so a hook that asks IsEngineUiActive gets true, and one that sets
  // true again does not start a second run. Only the change from false to true runs the hooks.
  g_engineUiActive = active;
  if (active && !was) RunMouseReleaseHooks();
}

bool IsEngineUiActive() { return g_engineUiActive; }

bool AddCursorReleaseHook(PlainFunction function) { return AppendPlainFunction(g_cursorReleaseHooks, function); }
bool RemoveCursorReleaseHook(PlainFunction function) {
  return RemoveFirstPlainFunction(g_cursorReleaseHooks, function);
}
void RunCursorReleaseHooks() { RunPlainFunctions(g_cursorReleaseHooks); }
int32_t CursorReleaseHookCount() { return g_cursorReleaseHooks.count; }

EngineArray& OutputChangedFunctions() { return g_outputChanged; }
void RunOutputChangedFunctions() { RunPlainFunctions(g_outputChanged); }

bool AddDeviceEventCallback(DeviceEventCallback callback) {
  // An empty callable is refused because RunDeviceEventCallbacks invokes each entry without a
  // check.
  if (!callback) return false;
  // Grow gets no source element here, so the slot holds no live callable yet. It has to be
  // constructed in place, since a plain assignment would treat the raw bytes as an existing
  // object.
  void* slot = g_deviceEvents.Grow(DeviceEventWord);
  if (slot == nullptr) return false;
  ::new (slot) DeviceEventCallback(std::move(callback));
  return true;
}

void RunDeviceEventCallbacks(uint64_t a, uint64_t b, uint64_t c) {
  for (int32_t i = 0; i < g_deviceEvents.count; ++i) ArrayAt<DeviceEventCallback>(g_deviceEvents, i)(a, b, c);
}

void ClearDeviceEventCallbacks() {
  // Setting the count to 0 runs no destructors, so each callable is destroyed by hand first. The
  // reset must follow, or a later run would call destroyed entries.
  for (int32_t i = 0; i < g_deviceEvents.count; ++i) ArrayAt<DeviceEventCallback>(g_deviceEvents, i).~DeviceEventCallback();
  g_deviceEvents.count = 0;
}

int32_t DeviceEventCallbackCount() { return g_deviceEvents.count; }

ReplicatedJob* GetSharedReplicatedJob() { return g_sharedReplicatedJob; }
void SetSharedReplicatedJob(ReplicatedJob* job) { g_sharedReplicatedJob = job; }

}  // namespace engine
