/*
 * Connects the input system to the game window, the frame's job graph, the UI and the scripts.
 * Setup creates the jobs when input is enabled and installs hooks and frame functions; Teardown
 * takes the hooks out again and leaves the jobs in their slots. In a frame the device poll comes
 * first, then one item per channel, then the main update, and the consumers of input follow it.
 * The UI hook and SetCursorShown write the mouse ownership flag, which UpdateCursorClip reads to
 * confine or free the cursor. Callbacks look the input system up on each call and do without it
 * when it is null.
 */
#include "input/bridge/input_bridge.h"
#include "input/bridge/input_script_classes.h"

#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/barriers.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "engine/weak_ref.h"
#include "engine/hook_directory.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "input/devices/input_device_list.h"
#include "input/input_classes.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/os/window.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_module.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "ui/ui_keyboard.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

constinit StartupVariable<BoolVariable> EscapeKeyDisabled;
constinit StartupVariable<BoolVariable> CursorClipDisabled;

namespace {

constexpr uint32_t EscapeKey = 0x1B;
constexpr uint32_t FrameModeEscapeIgnored = 0x4;
constexpr uint32_t FrameModeNoConsumers = 0x100;
constexpr int32_t ItemBatchLimit = 40;
// Growing and removing must pass the same element word, as the array itself is untyped.
constexpr uint32_t ListenerWord = ElementWordOf<CursorShownListener>();

// JobNode is given the address of this pointer, not just the text, so it has static storage and
// outlives the jobs.
const char* const kEmptyName = "";

// Held by Teardown and UpdateCursorClip, so the clip update never works on an input system that is
// being taken down.
constinit Mutex g_moduleMutex;
// Starts true: the cursor may be confined before any screen or script has asked for the mouse.
bool g_gameOwnsMouse = true;
InputMainUpdateJob* g_mainUpdateJob = nullptr;
InputPollJob* g_pollJob = nullptr;
InputItemUpdateJob* g_itemUpdateJob = nullptr;
EngineArray g_cursorShownListeners;  // CursorShownListener

// The primary UI cursor takes no input while the game owns the mouse.
void UiCursorFollowsCursorShown(bool shown) { UiCursorModeHook(shown ? 0 : 1); }
// The condition holds while the listener list contains the function above, which Setup adds and
// Teardown removes.
ENGINE_HOOK_SLOT(UiCursorModeHook, "input bridge",
                 CountHookFunction(g_cursorShownListeners, &UiCursorFollowsCursorShown) > 0);

// Runs again for each Prepare, so a scene front end that appears later is picked up; until then
// its entry stays null and is skipped.
InputConsumers ProgramConsumers() {
  InputConsumers consumers;
  consumers.entityUpdate = EntityWorldsBeginNode;
  consumers.shared = GetSharedReplicatedJob();
  if (const SceneFrontEnd* frontEnd = GetSceneFrontEnd()) consumers.frontEnd = frontEnd->frameJob;
  return consumers;
}

// Never null, because SetInputConsumerSource replaces null with the default; Prepare calls it
// without a test.
InputConsumerSource g_consumerSource = &ProgramConsumers;

// Null stands for a missing system, device list or mouse alike, so callers need to test just the
// result.
InputDevice* FindMouse(InputSystem* system) {
  if (system == nullptr || system->Devices() == nullptr) return nullptr;
  return system->Devices()->FindDevice(MouseDeviceName());
}

// The UI's call when a screen takes the mouse or gives it back: the
// bridge's flag and the input module's exclusive mouse.
void GiveGameTheMouse(bool owns) {
  // Unlike SetCursorShown, this neither shows or hides the window cursor nor calls the listeners.
  InputBridge::SetGameOwnsMouse(owns);
  SetMouseExclusive(owns);
}

void CallCursorShownListeners(bool shown) {
  for (int32_t i = 0; i < g_cursorShownListeners.count; ++i) {
    ArrayAt<CursorShownListener>(g_cursorShownListeners, i)(shown);
  }
}

// The script function: one bool, shown.
bool ShowCursorThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool shown = args.Bool(0);
  // An argument that could not be read ends the call here, before any cursor state has changed.
  if (args.Failed()) return true;
  InputBridge::SetCursorShown(shown);
  return EndCall(vm);
}

void BindShowCursor(ScriptClass* global) {
  if (global == nullptr) return;
  ScriptVm::BindMethod(global->Scope(), ShowCursorFunctionHash, &ShowCursorThunk, &CheckSignatureVoidBool, nullptr);
}

// Setup and Teardown both reach the scheduler's lists through these two functions, so that they
// add to and remove from the same ones.
EngineArray& StartOfFrameFunctions() { return GetFrameScheduler().preGraphFunctions; }
EngineArray& PerFrameFunctions() { return GetFrameScheduler().postGraphFunctions; }

// Fills the slot once. When the allocation fails the slot stays null, and Setup skips that job
// while the rest of the module still starts.
template <class T>
T* CreateJob(T*& slot) {
  if (slot != nullptr) return slot;  // a job of an earlier Setup may still be linked: keep it
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  if (memory != nullptr) slot = ::new (memory) T();
  return slot;
}

}  // namespace

// Has to run before the settings are read or the mutex is locked: the globals above are only
// constant-initialised until then.
void BuildInputBridgeGlobals(GlobalsRun& run) {
  run.Build(EscapeKeyDisabled, TextRef(EscapeKeyDisabledSettingName), false, false, TextRef("", 0));
  run.Build(CursorClipDisabled, TextRef(CursorClipDisabledSettingName), false, false, TextRef("", 0));
  run.InitMutex(g_moduleMutex);
}

// Returns the source it replaces, so a caller can put it back afterwards; null selects the
// program's own consumers.
InputConsumerSource SetInputConsumerSource(InputConsumerSource source) {
  InputConsumerSource previous = g_consumerSource;
  g_consumerSource = source != nullptr ? source : &ProgramConsumers;
  return previous;
}

// ----- jobs -----------------------------------------------------------------------

InputPollJob::InputPollJob() : JobNode(&kEmptyName, 1, true) {}

void InputPollJob::Run() {
  // Counts runs even when there is no input system. Relaxed order is enough for a counter that
  // orders no other data.
  runs.fetch_add(1, std::memory_order_relaxed);
  if (InputSystem* system = GetInputSystem()) system->PollDevices();
}

// Bound to the main thread, unlike the poll job, which is built with the same arguments but
// without this call.
InputMainUpdateJob::InputMainUpdateJob() : JobNode(&kEmptyName, 1, true) { SetMainThread(); }

void InputMainUpdateJob::Run() {
  runs.fetch_add(1, std::memory_order_relaxed);
  if (InputSystem* system = GetInputSystem()) system->EndFrame(FrameDeltaTime);
}

void InputMainUpdateJob::Prepare() {
  // The first argument waits for the second: this job waits for the frame start, and the consumers
  // below wait for this job.
  CoreJobNode::AddDependency(this, &*FrameStartBarrier);
  // With the flag set the consumers get no edge from here, so nothing in this job orders them
  // after the input work.
  if (TestGlobalFlags(FrameModeNoConsumers) != 0) return;
  const InputConsumers consumers = g_consumerSource();
  if (consumers.entityUpdate != nullptr) CoreJobNode::AddDependency(consumers.entityUpdate, this);
  if (consumers.shared != nullptr) consumers.shared->DependOn(this);
  if (consumers.frontEnd != nullptr) CoreJobNode::AddDependency(consumers.frontEnd, this);
}

InputItemUpdateJob::InputItemUpdateJob() : ReplicatedJob(kEmptyName, -1, true) { batchLimit = ItemBatchLimit; }

int32_t InputItemUpdateJob::TotalCount() {
  InputSystem* system = GetInputSystem();
  // Without an input system there are no items, so no channel is updated in that frame.
  return system != nullptr ? system->GetChannelCount() : 0;
}

void InputItemUpdateJob::RunItem(int32_t index) {
  // The index runs from 0 to TotalCount() - 1, and different indices may be updated at the same
  // time.
  if (InputSystem* system = GetInputSystem()) system->UpdateChannel(index, FrameDeltaTime);
}

// Places the channel updates between the other two jobs. An edge is left out when its job was not
// created, so the remaining ones still run.
void InputItemUpdateJob::PrepareFrame() {
  ResetCounters();
  if (g_pollJob != nullptr) DependOn(g_pollJob);
  if (g_mainUpdateJob != nullptr) AddDependent(g_mainUpdateJob);
}

// ----- module -----------------------------------------------------------------------

bool InputBridge::Init(ServiceRegistry*) {
  if (Setup()) return true;
  LogFatal(InputBridgeFatalTitle, InputBridgeFatalText);
  return false;
}

void InputBridge::Shutdown(ServiceRegistry*) { Teardown(); }

// A false return undoes nothing: what was installed up to that point stays until Teardown. The
// three jobs depend on the setting, but the hooks go in even when input is disabled.
bool InputBridge::Setup() {
  AddDeviceEventCallback(&ForwardDeviceEvent);
  AddDeviceListChangedFunction(&OnDevicesChanged);
  if (InputEnabled.Value()) {
    if (InputMainUpdateJob* job = CreateJob(g_mainUpdateJob)) job->Slot2(true);
    if (InputPollJob* job = CreateJob(g_pollJob)) job->Slot2(true);
    if (InputItemUpdateJob* job = CreateJob(g_itemUpdateJob)) {
      job->BroadcastSlot2(true);
      // Repeated for a job kept from an earlier Setup, whose constructor does not run a second
      // time.
      job->batchLimit = ItemBatchLimit;
    }
  }
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Without a script environment the cursor function and the listener class are left out, and the
  // start goes on.
  if (environment != nullptr) {
    const ScriptEnvironmentHandler binder(&BindShowCursor);
    environment->RegisterHash(ShowCursorFunctionHash, &binder);
  }
  if (!InputSystem::RegisterHandlers()) {
    LogFatal(InputHandlersFatalTitle, InputHandlersFatalText);
    return false;
  }
  AddMouseReleaseHook(&ReleaseMouse);
  platform::Window::AddMessageHook(&OnWindowMessage);
  AddCursorReleaseHook(&ReleaseAll);
  if (environment != nullptr) {
    const ScriptEnvironmentHandler loader(&RegisterTextInputListenerClass);
    environment->Register(TextInputListenerClassHash, &loader);
  }
  if (!RegisterScriptClasses()) {
    LogFatal(InputClassesFatalTitle, InputClassesFatalText);
    return false;
  }
  // The frame lists are filled after the last step that can fail, so a failed Setup adds nothing
  // to them.
  AppendPlainFunction(StartOfFrameFunctions(), &InputOnFrameStart);
  AppendPlainFunction(OutputChangedFunctions(), &RefreshCursorClip);
  AppendPlainFunction(PerFrameFunctions(), &UpdateCursorClip);
  // Counted first, because AddCursorShownListener accepts duplicates and a second entry would set
  // the UI cursor twice per change.
  if (CountHookFunction(g_cursorShownListeners, &UiCursorFollowsCursorShown) == 0)
    AddCursorShownListener(&UiCursorFollowsCursorShown);
  GetUiRuntimeHooks().gameOwnsMouse = &GiveGameTheMouse;
  return true;
}

void InputBridge::Teardown() {
  MutexLock lock(g_moduleMutex);
  if (InputSystem* system = GetInputSystem()) {
    // Devices are stopped while their system still exists; the next call drops the system.
    system->StopDevices();
    ResetInputSystem(nullptr);
  }
  UnregisterScriptClasses();
  UnwireInputScriptClasses();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(TextInputListenerClassHash);
  ReleaseTextInputListenerClass();
  RemoveMouseReleaseHook(&ReleaseMouse);
  platform::Window::RemoveMessageHook(&OnWindowMessage);
  // Setup adds the hook and the binder each time: a restart must not add a
  // second of each.
  RemoveCursorReleaseHook(&ReleaseAll);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(ShowCursorFunctionHash);
  RemoveFirstPlainFunction(StartOfFrameFunctions(), &InputOnFrameStart);
  RemoveFirstPlainFunction(OutputChangedFunctions(), &RefreshCursorClip);
  RemoveFirstPlainFunction(PerFrameFunctions(), &UpdateCursorClip);
  RemoveCursorShownListener(&UiCursorFollowsCursorShown);
  // Cleared only while it is still this module's function; one that another module has put in
  // stays.
  if (GetUiRuntimeHooks().gameOwnsMouse == &GiveGameTheMouse) GetUiRuntimeHooks().gameOwnsMouse = nullptr;
  // These two empty the whole lists, not just this module's entries, so any other function in them
  // has to be added again.
  ClearDeviceEventCallbacks();
  ClearDeviceListChangedFunctions();
}

void InputBridge::SetGameOwnsMouse(bool owns) { g_gameOwnsMouse = owns; }
bool InputBridge::GameOwnsMouse() { return g_gameOwnsMouse; }
// One activation flag, the input module's: it follows the same message.
bool InputBridge::AppActive() { return IsAppActive(); }
void InputBridge::SetAppActive(bool active) { engine::SetAppActive(active); }
InputMainUpdateJob* InputBridge::GetMainUpdateJob() { return g_mainUpdateJob; }
InputPollJob* InputBridge::GetPollJob() { return g_pollJob; }
InputItemUpdateJob* InputBridge::GetItemUpdateJob() { return g_itemUpdateJob; }

// On showing, the UI cursor is switched to mode 0 before the game gives the mouse up; on hiding,
// it goes to mode 1 after the game has taken it. A listener that asks GameOwnsMouse() sees the old
// value on showing and true on hiding.
void InputBridge::SetCursorShown(bool shown) {
  if (shown) CallCursorShownListeners(true);
  g_gameOwnsMouse = !shown;
  platform::Window::ShowCursor(shown);
  SetMouseExclusive(!shown);
  if (!shown) CallCursorShownListeners(false);
}

// False for a null function or when the array could not grow. The same function added twice is
// called twice.
bool InputBridge::AddCursorShownListener(CursorShownListener listener) {
  return listener != nullptr && g_cursorShownListeners.Grow(ListenerWord, &listener) != nullptr;
}

bool InputBridge::RemoveCursorShownListener(CursorShownListener listener) {
  for (int32_t i = 0; i < g_cursorShownListeners.count; ++i) {
    if (ArrayAt<CursorShownListener>(g_cursorShownListeners, i) == listener) {
      // Takes out the first match only, so a function added twice needs two removals.
      return g_cursorShownListeners.RemoveAt(i, 1, ListenerWord);
    }
  }
  return false;
}

// ----- callbacks ---------------------------------------------------------------------

void InputBridge::OnWindowMessage(platform::Window*, uint32_t message, uint64_t wParam, uint64_t lParam) {
  // Typed characters, keys, wheel turns and activation changes go to the
  // engine's hook lists (the UI's keyboard, text fields and scrolling, the
  // scripts' text listener) whether or not the input system is up.
  switch (message) {
    case platform::WindowMessage::Char:
      RunCharacterHooks(static_cast<uint32_t>(wParam));
      break;
    case platform::WindowMessage::KeyDown:
    case platform::WindowMessage::KeyUp:
      RunKeyHooks(static_cast<uint32_t>(wParam), message == platform::WindowMessage::KeyDown);
      break;
    case platform::WindowMessage::MouseWheel:
      // The whole word is a signed amount: 0xFFFFFFFFFFFFFF88 becomes -120.
      RunWheelHooks(static_cast<int32_t>(static_cast<int64_t>(wParam)));
      break;
    case platform::WindowMessage::ActivateApp:
      // A message with both words zero runs no activation hook, while wParam 0 with a nonzero
      // lParam reports deactivation.
      if (wParam != 0 || lParam != 0) RunActivationHooks(wParam != 0);
      break;
    default:
      break;
  }
  InputSystem* system = GetInputSystem();
  if (system == nullptr) return;
  // The activation message sets the input module's flag, which is the
  // bridge's too.
  system->OnWindowMessage(message, wParam, static_cast<int64_t>(lParam));
  if (message == platform::WindowMessage::KeyDown && wParam == EscapeKey) {
    // Any one of the three is enough to keep Escape from resetting the devices: the engine state
    // bit, the setting or the frame-mode flag.
    const bool ignored = (LoadFlags(&EngineStateFlags) & EngineStateEscapeIgnored) != 0 || EscapeKeyDisabled.Value() ||
                         TestGlobalFlags(FrameModeEscapeIgnored) != 0;
    if (!ignored && system->Devices() != nullptr) system->Devices()->ResetDevices();
  }
}

void InputBridge::UpdateCursorClip() {
  MutexLock lock(g_moduleMutex);
  InputSystem* system = GetInputSystem();
  // Comes before CaptureWanted is read below, so the clip decision uses this frame's capture
  // state.
  if (system != nullptr) system->UpdateMouseCapture();
  InputDevice* mouse = FindMouse(system);
  if (mouse == nullptr) return;
  const bool appActive = IsAppActive();
  platform::Window::NotifyInactive(!appActive);
  // Leaves the present clip as it is instead of freeing it; the inactive notice above has been
  // given all the same.
  if (CursorClipDisabled.Value()) return;
  platform::Window* game = platform::GetGameWindow();
  // The null test matters: with no game window and no foreground window the two pointers would
  // compare equal.
  const bool front = game != nullptr && platform::GetForegroundWindow() == game;
  // All four conditions must hold; as soon as one fails, the next run frees the cursor.
  platform::Window::SetCursorClip(appActive && front && g_gameOwnsMouse && mouse->CaptureWanted(), 0);
}

void InputBridge::ReleaseMouse() {
  // Withdraws only the mouse's wish for capture; the clip itself changes when UpdateCursorClip
  // next reads it.
  if (InputDevice* mouse = FindMouse(GetInputSystem())) mouse->SetCaptureWanted(false);
}

void InputBridge::ReleaseAll() {
  InputSystem* system = GetInputSystem();
  if (system == nullptr) return;
  // Shows and frees the cursor at once instead of waiting for the next clip update. The ownership
  // flag keeps its value.
  platform::Window::ShowCursor(true);
  platform::Window::SetCursorClip(false, 0);
  if (system->Devices() != nullptr) system->Devices()->SetActive(false);
}

void InputBridge::RefreshCursorClip() { platform::Window::RefreshCursorClip(); }

void InputBridge::OnDevicesChanged() {
  InputSystem* system = GetInputSystem();
  if (system == nullptr) return;
  system->RebindDevices();
  // The devices were made again: the watch steps' listener goes to the new
  // ones too.
  if (InputWatch::ListenersRegistered() && system->Devices() != nullptr) {
    // Removing before adding leaves one watch listener per device, even on a device that already
    // had it.
    system->Devices()->RemoveControlListenerFromAll(&InputWatch::OnDeviceControl);
    system->Devices()->AddControlListenerToAll(&InputWatch::OnDeviceControl);
  }
}

void InputBridge::ForwardDeviceEvent(uint64_t a, uint64_t b, uint64_t c) {
  InputSystem* system = GetInputSystem();
  // The three words are passed on unread; an event that arrives without a system or device list is
  // dropped.
  if (system != nullptr && system->Devices() != nullptr) system->Devices()->OnDeviceEvent(a, b, c);
}

}  // namespace engine
