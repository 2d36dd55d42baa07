#pragma once
// Lists of plain functions and callables that the engine runs at fixed
// moments, for the modules that plug into them:
//   - the mouse-release and cursor-release hooks (the engine releases the
//     mouse, or the cursor and the devices),
//   - the device-event callbacks (three values passed through unchanged),
//   - the output-changed functions (the render front end calls them after
//     the output's size or position changed),
//   - the job system's shared replicated job, which modules order after
//     their own jobs (null until the job system makes one).
// Lists are changed and run on the main thread.
#include <cstdint>
#include <type_traits>

#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

class ReplicatedJob;

using PlainFunction = void (*)();
inline constexpr uint32_t PlainFunctionWord = ElementWordOf<PlainFunction>();

// The shared operations of function-pointer lists: append (null refused),
// remove the first equal entry (later entries move down; false when it is
// not there), count the equal entries.
template <class F>
  requires std::is_function_v<std::remove_pointer_t<F>>
bool AppendHookFunction(EngineArray& list, F function) {
  return function != nullptr && list.Grow(ElementWordOf<F>(), &function) != nullptr;
}
template <class F>
  requires std::is_function_v<std::remove_pointer_t<F>>
bool RemoveFirstHookFunction(EngineArray& list, F function) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (ArrayAt<F>(list, i) == function) return list.RemoveAt(i, 1, ElementWordOf<F>());
  }
  return false;
}
template <class F>
  requires std::is_function_v<std::remove_pointer_t<F>>
int32_t CountHookFunction(const EngineArray& list, F function) {
  int32_t n = 0;
  for (int32_t i = 0; i < list.count; ++i) n += ArrayAt<F>(list, i) == function ? 1 : 0;
  return n;
}

// The same for plain functions, and calling every entry in order.
bool AppendPlainFunction(EngineArray& list, PlainFunction function);
bool RemoveFirstPlainFunction(EngineArray& list, PlainFunction function);
void RunPlainFunctions(const EngineArray& list);

bool AddMouseReleaseHook(PlainFunction function);
bool RemoveMouseReleaseHook(PlainFunction function);
void RunMouseReleaseHooks();
int32_t MouseReleaseHookCount();

// The engine's UI activity: set while a UI screen has the input. Becoming
// active releases the mouse from the game's capture (the mouse-release
// hooks), so the screen's pointer moves freely.
void SetEngineUiActive(bool active);
bool IsEngineUiActive();

bool AddCursorReleaseHook(PlainFunction function);
bool RemoveCursorReleaseHook(PlainFunction function);
void RunCursorReleaseHooks();
int32_t CursorReleaseHookCount();

EngineArray& OutputChangedFunctions();
void RunOutputChangedFunctions();

using DeviceEventCallback = Callable<void(uint64_t, uint64_t, uint64_t)>;
bool AddDeviceEventCallback(DeviceEventCallback callback);
void RunDeviceEventCallbacks(uint64_t a, uint64_t b, uint64_t c);
// Destroys every callback; the storage stays.
void ClearDeviceEventCallbacks();
int32_t DeviceEventCallbackCount();

// The input layer's hook lists (function pointers, called in order): keys,
// characters and wheel steps (a handler answers whether it took the input),
// and the window's activation changes.
using KeyHookFunction = bool (*)(uint32_t key, bool down);
using CharacterHookFunction = bool (*)(uint32_t character);
using WheelHookFunction = bool (*)(int32_t delta);
using ActivationHookFunction = void (*)(bool active);
EngineArray& KeyHooks();
EngineArray& CharacterHooks();
// The engine's character callback list is the character hook list: every
// handler hears each character in order, whatever the earlier ones answer.
inline EngineArray& CharacterCallbacks() { return CharacterHooks(); }
void RunCharacterHooks(uint32_t character);
// The window's keys (virtual-key codes), wheel turns (120 a notch) and
// activation changes, handed to each hook in order; the key and wheel
// runs stop at the first hook that takes the input (true) and answer it.
bool RunKeyHooks(uint32_t key, bool down);
bool RunWheelHooks(int32_t delta);
void RunActivationHooks(bool active);
EngineArray& WheelHooks();
EngineArray& ActivationHooks();

// The view-texture hooks: the attach hooks, which code that gives objects a
// view texture calls with the object, and the three hooks of the main frame
// function: assign (with the pass count, once per frame), render (with the
// pass number, once per rendered view) and reset (at the end of the frame).
using ViewTextureAttachFunction = void (*)(void* object);
using ViewTexturePassFunction = void (*)(int32_t pass);
EngineArray& ViewTextureAttachHooks();
EngineArray& ViewTextureAssignHooks();
EngineArray& ViewTextureRenderHooks();
EngineArray& ViewTextureResetHooks();  // PlainFunction
// What the attach hooks are handed: a node that shows a view texture and
// the passes it is drawn in (bit n: pass n).
struct SceneNode;
struct ViewTextureAttachment {
  SceneNode* node = nullptr;
  uint64_t mask = 0;
};
// The node state bit of a node that shows a view texture.
inline constexpr uint32_t ViewTextureShowNodeBit = 1u << 31;
void RunViewTextureAttachHooks(ViewTextureAttachment* attachment);
void RunViewTextureAssignHooks(int32_t passes);
void RunViewTextureRenderHooks(int32_t pass);
void RunViewTextureResetHooks();

ReplicatedJob* GetSharedReplicatedJob();
void SetSharedReplicatedJob(ReplicatedJob* job);

}  // namespace engine
