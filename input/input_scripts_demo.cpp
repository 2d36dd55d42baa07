// The input script classes in the program's headless run: the thirteen
// classes built through their handlers, a look action bound to the mouse, a
// tap bound to a key and a capture listener that reports the next key let
// go. Prints one line at the end of the run.
#include <cstdio>
#include <memory>
#include <string>

#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "input/binding_descriptors.h"
#include "input/input_action.h"
#include "input/input_capture.h"
#include "input/input_classes.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/look_action.h"
#include "platform/input/system_input.h"
#include "platform/input/virtual_input.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t CapturedKey = 84;  // a key without a name of its own
constexpr uint64_t LookFirstFrame = 2;
constexpr uint64_t LookEndFrame = 7;
constexpr int32_t LookDeltaX = 6;
constexpr int32_t LookDeltaY = -3;
constexpr uint64_t CaptureStartFrame = 30;
constexpr uint64_t KeyDownFrame = 32;
constexpr uint64_t KeyUpFrame = 34;

struct ScriptsScene {
  // The program's VM and environment (one of the scene's own when none is
  // installed).
  std::unique_ptr<ScriptEnvironmentScope> script;
  ClassRef classes[InputScriptClassCount];
  int32_t registered = 0;
  ScriptRef look, tap, capture;
  CountedRef lookBindings, tapBindings;
  float lookSum[2] = {};
  uint64_t frame = 0;
  int64_t tapFrame = -1;
  std::string captured;
};

ScriptsScene* g_scene = nullptr;

platform::VirtualDeviceState* StateOf(uint8_t type) {
  for (platform::VirtualInputInstance& instance : platform::GetVirtualInputDirectory().instances) {
    if ((instance.deviceType & 0xffu) == type) return &instance.state;
  }
  return nullptr;
}

InputBindingList Bind(InternedString device, int32_t code) {
  InputBindingList list;
  list.entries.push_back({device, {{code}}});
  return list;
}

void StartScene() {
  if (GetInputSystem() == nullptr) return;
  auto* scene = new ScriptsScene();
  g_scene = scene;
  scene->script = std::make_unique<ScriptEnvironmentScope>(ScriptEnvironmentScope::BuiltClasses::Keep);
  ScriptVm* vm = &scene->script->Vm();
  ScriptEnvironment* environment = &scene->script->Environment();
  // Stands in for the scripts that name the classes.
  for (int32_t i = 0; i < InputScriptClassCount; ++i) {
    const uint32_t hash = InputScriptClassHashes[i];
    scene->classes[i] = environment->BuildClass("InputScriptsDemo" + std::to_string(hash));
    if (InputClassRegistrar handler = InputModuleClassHandler(hash)) handler(scene->classes[i].Get());
    if (InputModuleClass(hash) != nullptr) ++scene->registered;
  }
  auto make = [&](int32_t index, ScriptRef* out) {
    vm->CreateObject(vm->ObjectAllocator(), scene->classes[index], out);
  };
  make(7, &scene->look);
  make(2, &scene->tap);
  make(11, &scene->capture);

  auto* look = new LookBindings();
  look->bindingLists[0] = Bind(MouseDeviceName(), 32);
  look->bindingLists[1] = Bind(MouseDeviceName(), 33);
  look->bindingLists[2] = Bind(MouseDeviceName(), 34);
  look->bindingLists[3] = Bind(MouseDeviceName(), 35);
  scene->lookBindings = CountedRef::Adopt(look);
  auto* tap = new ButtonBindings();
  tap->bindingList = Bind(KeyboardDeviceName(), CapturedKey);
  scene->tapBindings = CountedRef::Adopt(tap);
  if (InputAction* action = InputActionOf(scene->look.Get())) action->BindFrom(look);
  if (InputAction* action = InputActionOf(scene->tap.Get())) action->BindFrom(tap);

  ScriptClass* tapClass = scene->classes[2].Get();
  vm->ImplementMember(tapClass->Scope(), InputEvent::Triggered,
                      [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                        if (g_scene != nullptr && g_scene->tapFrame < 0) g_scene->tapFrame = static_cast<int64_t>(g_scene->frame);
                        return false;
                      });
  vm->ImplementMember(scene->classes[11]->Scope(), InputCaptureHash::InputCaptured,
                      [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                        if (g_scene != nullptr && g_scene->captured.empty() && argc == 3 && argv[1].AsString() != nullptr)
                          g_scene->captured = std::string(argv[1].AsString()->View());
                        return false;
                      });
}

// Each frame start, before the input frame: mouse motion, then a key
// pressed and let go while the listener captures.
void DriveDevices(Application&) {
  ScriptsScene* scene = g_scene;
  if (scene == nullptr) return;
  // The calls the last frame queued, as the script thread would run them.
  scene->script->Vm().EventQueue().Pump();
  ++scene->frame;
  if (auto* look = static_cast<LookAction*>(InputActionOf(scene->look.Get()))) {
    float value[2];
    look->GetValue(value);
    scene->lookSum[0] += value[0];
    scene->lookSum[1] += value[1];
  }
  // The devices are the player's: the scene moves and presses nothing.
  if (platform::SystemInputRunning()) return;
  if (platform::VirtualDeviceState* mouse = StateOf(platform::VirtualDeviceType::Mouse)) {
    const bool moving = scene->frame >= LookFirstFrame && scene->frame < LookEndFrame;
    mouse->mouseDelta[0] = moving ? LookDeltaX : 0;
    mouse->mouseDelta[1] = moving ? LookDeltaY : 0;
  }
  if (scene->frame == CaptureStartFrame) {
    if (ScriptObject* object = scene->capture.Get()) {
      ScriptValue unused;
      ScriptVm::ClassOfObject(object)->Vm()->InvokeByHash(object, InputCaptureHash::Start, 0, nullptr, &unused);
    }
  }
  if (platform::VirtualDeviceState* keys = StateOf(platform::VirtualDeviceType::Keyboard)) {
    keys->keys[CapturedKey] = scene->frame >= KeyDownFrame && scene->frame < KeyUpFrame ? 0x80 : 0;
  }
}

void StopScene() {
  ScriptsScene* scene = g_scene;
  if (scene == nullptr) return;
  // The queued calls run in the process-wide VM: make it the scene's for
  // the pump.
  scene->script->Vm().EventQueue().Pump();
  AddRunReportF("input", "scripts: %d classes, look (%.2f, %.2f), captured %s, tap on frame %lld", scene->registered,
              scene->lookSum[0], scene->lookSum[1], scene->captured.empty() ? "nothing" : scene->captured.c_str(),
              static_cast<long long>(scene->tapFrame));
  g_scene = nullptr;
  scene->look.Reset();
  scene->tap.Reset();
  scene->capture.Reset();
  for (ClassRef& made : scene->classes) made.Reset();
  delete scene;
}

}  // namespace

bool InstallInputScriptsDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartScene(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopScene(); });
  app.FrameBeginCallbacks().Add(reinterpret_cast<const void*>(&DriveDevices), &DriveDevices);
  return before && after;
}

}  // namespace engine
