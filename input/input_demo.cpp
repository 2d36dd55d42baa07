#include "input/input_demo.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/application.h"
#include "core/events/engine_hooks.h"
#include "input/bridge/input_bridge.h"
#include "input/bridge/input_script_classes.h"
#include "input/devices/input_device_list.h"
#include "input/input_action.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/system_input.h"
#include "platform/input/virtual_input.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_object.h"
#include "script/utility/step_sequence.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t SpaceCode = 57;
constexpr int32_t EnterCode = 28;
constexpr int32_t StickRightCode = 1;
constexpr uint16_t PadBackButton = 0x0020;  // reads as pad code 1
constexpr int32_t StickLeftCode = 2;
constexpr uint64_t PressFrame = 3;
constexpr uint64_t ReleaseFrame = 5;
constexpr uint64_t StickFrame = 8;
constexpr uint64_t StickEndFrame = 20;

struct DemoScene {
  std::unique_ptr<ScriptVm> ownVm;
  ScriptVm* previousVm = nullptr;
  ClassRef scriptClass;
  ScriptRef object;
  InputEventHandles handles;
  InputBindingList space, enter, right, left;
  std::unique_ptr<TapAction> tap, enterTap;
  std::unique_ptr<ReleaseAction> release;
  std::unique_ptr<AnalogHoldAction> hold, holdLeft;
  uint64_t frame = 0;
  int64_t tapFrame = -1;
  int64_t holdFrame = -1;
  // The game window, in front and active, so the bridge may confine the
  // cursor; the frames in which it was.
  std::unique_ptr<platform::Window> window;
  platform::Window* previousGameWindow = nullptr;
  uint64_t confinedFrames = 0;
  uint64_t pollRuns = 0, mainRuns = 0;
  // The watch sequence: an action step and a binding step over the release
  // action's space key, and a text listener that gets two characters.
  ScriptRef watchObject;
  ClassRef listenerClass;
  ScriptRef listener;
  std::string typed;
  std::shared_ptr<script::StepSequence> sequence;
  std::shared_ptr<ActionWatchStep> actionStep;
  std::shared_ptr<BindingWatchStep> bindingStep;
  int64_t actionStepFrame = -1;
  int64_t bindingStepFrame = -1;
};

DemoScene* g_scene = nullptr;
// Whether the scene filled the device directory: it empties it again once
// the modules stopped, so that a later run in the process (tests run
// several) finds only the devices it fills or the system gives.
bool g_filledDevices = false;

InputBindingList Bind(InternedString device, int32_t code) {
  InputBindingList list;
  list.entries.push_back({device, {{code}}});
  return list;
}

void FillDevices() {
  platform::VirtualInputDirectory& directory = platform::GetVirtualInputDirectory();
  if (!directory.instances.empty() || !directory.hidEntries.empty()) return;  // filled by someone else
  // The player's own devices take the first places: a virtual keyboard
  // before them would be the one every binding to "Keyboard" reads.
  if (InputReadsSystemDevices()) return;
  g_filledDevices = true;
  directory.instances.push_back({platform::VirtualDeviceType::Keyboard, "virtual keyboard", {}});
  directory.instances.push_back({platform::VirtualDeviceType::Mouse, "virtual mouse", {}});
  directory.hidEntries.push_back({0x045E, 0x028E, "virtual-pad-0", 64, 32, false, {}});
}

platform::VirtualDeviceState* KeyboardState() {
  auto& instances = platform::GetVirtualInputDirectory().instances;
  return instances.empty() ? nullptr : &instances[0].state;
}

constexpr uint64_t TypingFrame = 2;
constexpr const char* TypedText = "hi";

void StartWatch(DemoScene* scene, ScriptVm* vm) {
  ScriptScope* scope = scene->scriptClass->Scope();
  ScriptVm::DeclareMember(scope, ActionDisplayNameHash, nullptr);
  vm->ImplementMember(scope, ActionDisplayNameHash, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue* result) {
    *result = ScriptValue::FromString("Space");
    return false;
  });
  vm->CreateObject(vm->ObjectAllocator(), scene->scriptClass, &scene->watchObject);
  scene->release->SetScriptObject(scene->watchObject.Get());

  scene->listenerClass = vm->CreateClass("InputDemoTextListener");
  if (InputClassHandler handler = InputScriptClassHandler(TextInputListenerClassHash)) handler(scene->listenerClass.Get());
  vm->ImplementMember(scene->listenerClass->Scope(), TextListenerCharacterHash,
                      [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                        if (g_scene != nullptr && argc == 2 && argv[0].AsString() != nullptr)
                          g_scene->typed += argv[0].AsString()->View();
                        return false;
                      });
  // Not started: at most one listener is current in the program, and that
  // place is the world scripts'. The demo hands its own listener its text.
  vm->CreateObject(vm->ObjectAllocator(), scene->listenerClass, &scene->listener);

  scene->actionStep = std::make_shared<ActionWatchStep>();
  scene->actionStep->action = scene->watchObject;
  scene->bindingStep = std::make_shared<BindingWatchStep>();
  scene->bindingStep->action = scene->watchObject;
  scene->sequence = script::StepSequence::Create();
  scene->sequence->AddStep(scene->actionStep);
  scene->sequence->AddStep(scene->bindingStep);
  scene->sequence->Start();
}

// At a frame start: the steps that completed in the frame before.
void NoteWatch(DemoScene* scene) {
  const auto note = [scene](const script::SequenceStep* step, int64_t* frame) {
    if (step != nullptr && step->Done() && *frame < 0) *frame = static_cast<int64_t>(scene->frame);
  };
  note(scene->actionStep.get(), &scene->actionStepFrame);
  note(scene->bindingStep.get(), &scene->bindingStepFrame);
  if (scene->frame == TypingFrame) {
    TextInputListener* listener = TextInputListenerOf(scene->listener);
    for (const char* c = TypedText; *c != 0 && listener != nullptr; ++c)
      TextInputListener::PostCharacter(listener, static_cast<uint8_t>(*c));
  }
}

void StopWatch(DemoScene* scene) {
  NoteWatch(scene);
  // The listener's calls wait on the queue of the VM its object lives in,
  // and run in the process-wide VM.
  ScriptClass* listenerClass = ScriptVm::ClassOfObject(scene->listener.Get());
  if (ScriptVm* vm = listenerClass != nullptr ? listenerClass->Vm() : nullptr) {
    ScriptVm* previous = SetScriptVm(vm);
    vm->EventQueue().Pump();
    SetScriptVm(previous);
  }
  AddRunReportF("input", "watch: action step in frame %lld (%s), binding step in frame %lld (%s), listener got \"%s\"",
              static_cast<long long>(scene->actionStepFrame), scene->actionStep->Description().CStr(),
              static_cast<long long>(scene->bindingStepFrame), scene->bindingStep->Description().CStr(),
              scene->typed.c_str());
  scene->sequence->Stop();
  scene->sequence.reset();
  scene->release->SetScriptObject(nullptr);
  scene->listener.Reset();
  scene->watchObject.Reset();
}

void StartScene() {
  if (GetInputSystem() == nullptr) return;
  auto* scene = new DemoScene();
  g_scene = scene;
  scene->previousGameWindow = platform::GetGameWindow();
  // A window on the desktop is the game's window, with its own focus; a
  // headless run gets one that is active from the start.
  if (!platform::SystemWindowOpen()) {
    scene->window = std::make_unique<platform::Window>("game");
    platform::SetGameWindow(scene->window.get());
    platform::SetForegroundWindow(scene->window.get());
    scene->window->SendMessage(platform::WindowMessage::ActivateApp, 1, 0);
  }
  if (InputPollJob* poll = InputBridge::GetPollJob()) scene->pollRuns = poll->runs.load();
  if (InputMainUpdateJob* main = InputBridge::GetMainUpdateJob()) scene->mainRuns = main->runs.load();
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) {
    scene->ownVm = std::make_unique<ScriptVm>();
    vm = scene->ownVm.get();
    scene->previousVm = SetScriptVm(vm);
  }
  scene->scriptClass = vm->CreateClass("InputDemoAction");
  ScriptScope* scope = scene->scriptClass->Scope();
  scene->handles.triggered = ScriptVm::DeclareMember(scope, InputEvent::Triggered, nullptr);
  // Stands in for the script: notes the frame of each trigger by the action
  // that raised it (the tap fires before the hold in every frame).
  vm->ImplementMember(scope, InputEvent::Triggered, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    DemoScene* s = g_scene;
    if (s == nullptr) return false;
    if (s->frame < StickFrame) {
      if (s->tapFrame < 0) s->tapFrame = static_cast<int64_t>(s->frame);
    } else if (s->holdFrame < 0) {
      s->holdFrame = static_cast<int64_t>(s->frame);
    }
    return false;
  });
  vm->CreateObject(vm->ObjectAllocator(), scene->scriptClass, &scene->object);

  scene->space = Bind(KeyboardDeviceName(), SpaceCode);
  scene->enter = Bind(KeyboardDeviceName(), EnterCode);
  scene->right = Bind(XInputPadDeviceName(), StickRightCode);
  scene->left = Bind(XInputPadDeviceName(), StickLeftCode);
  auto bind = [scene](ChannelAction* action, const InputBindingList* list, bool events) {
    action->SetBindings(list);
    action->immediateEvents = 1;
    if (events) {
      action->SetScriptObject(scene->object.Get());
      action->events = &scene->handles;
    }
  };
  scene->tap = std::make_unique<TapAction>();
  bind(scene->tap.get(), &scene->space, true);
  scene->enterTap = std::make_unique<TapAction>();
  bind(scene->enterTap.get(), &scene->enter, false);
  scene->release = std::make_unique<ReleaseAction>();
  bind(scene->release.get(), &scene->space, false);
  scene->hold = std::make_unique<AnalogHoldAction>();
  bind(scene->hold.get(), &scene->right, true);
  scene->holdLeft = std::make_unique<AnalogHoldAction>();
  bind(scene->holdLeft.get(), &scene->left, false);
  StartWatch(scene, vm);
}

// Runs at each frame start, before the input frame reads the devices.
void DriveDevices(Application&) {
  DemoScene* scene = g_scene;
  if (scene == nullptr) return;
  if (scene->frame > 0 && platform::Window::GetCursorState().confined) ++scene->confinedFrames;
  NoteWatch(scene);
  ++scene->frame;
  // The devices are the player's: the scene presses nothing for them.
  if (platform::SystemInputRunning()) return;
  if (platform::VirtualDeviceState* keys = KeyboardState()) {
    keys->keys[SpaceCode] = scene->frame >= PressFrame && scene->frame < ReleaseFrame ? 0x80 : 0;
  }
  // The pad of the first HID entry reads slot 0 of the pad library; the
  // demo holds its second menu button.
  platform::VirtualPadState& pad = platform::GetVirtualInputDirectory().padLibrary.users[0];
  pad.buttons = scene->frame >= StickFrame && scene->frame < StickEndFrame ? PadBackButton : 0;
}

void StopScene() {
  InputSystem* system = GetInputSystem();
  DemoScene* scene = g_scene;
  if (system == nullptr || scene == nullptr) {
    AddRunReportF("input", "input: off");
    return;
  }
  const int32_t devices = system->Devices() != nullptr ? system->Devices()->DeviceCount() : 0;
  char source[160] = "virtual";
  if (platform::SystemInputRunning()) {
    const platform::SystemInputCounts counts = platform::GetSystemInputCounts();
    std::snprintf(source, sizeof(source), "the system's: %d joysticks, %d controllers, %lld events", counts.joysticks,
                  counts.controllers, static_cast<long long>(counts.events));
  }
  AddRunReportF("input", "input: %d devices (%s), %d channels, tap on frame %lld, hold on frame %lld", devices, source,
                system->GetChannelCount(), static_cast<long long>(scene->tapFrame),
                static_cast<long long>(scene->holdFrame));
  // The frame before the print is counted here (the cursor is confined after
  // each frame's graph).
  if (platform::Window::GetCursorState().confined) ++scene->confinedFrames;
  const InputPollJob* poll = InputBridge::GetPollJob();
  const InputMainUpdateJob* main = InputBridge::GetMainUpdateJob();
  const uint64_t polls = poll != nullptr ? poll->runs.load() - scene->pollRuns : 0;
  const uint64_t mains = main != nullptr ? main->runs.load() - scene->mainRuns : 0;
  AddRunReportF("input", "bridge: poll %llu, main update %llu of %llu frames, cursor confined in %llu",
              static_cast<unsigned long long>(polls), static_cast<unsigned long long>(mains),
              static_cast<unsigned long long>(scene->frame), static_cast<unsigned long long>(scene->confinedFrames));
  StopWatch(scene);
  if (scene->window != nullptr) {
    platform::SetGameWindow(scene->previousGameWindow);
    platform::SetForegroundWindow(nullptr);
  }
  g_scene = nullptr;
  scene->object.Reset();
  scene->scriptClass.Reset();
  if (scene->ownVm) SetScriptVm(scene->previousVm);
  delete scene;
}

}  // namespace

bool InstallInputDemo(Application& app) {
  const bool configure = app.AddHook(HookPhase::Configure, [](ServiceRegistry*) { FillDevices(); });
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartScene(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopScene(); });
  const bool last = app.AddHook(HookPhase::AfterShutdown, [](ServiceRegistry*) {
    if (!g_filledDevices) return;
    g_filledDevices = false;
    platform::ResetVirtualInputDirectory();
  });
  app.FrameBeginCallbacks().Add(reinterpret_cast<const void*>(&DriveDevices), &DriveDevices);
  return configure && before && after && last;
}

}  // namespace engine
