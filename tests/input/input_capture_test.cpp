/*
 * Virtual keyboard, mouse and pad states are stepped through frames, and the tests check what a
 * script object hears from capture listeners and device watchers. The fixture declares three
 * script members whose native bodies append their hash and arguments to one shared list. Events
 * wait in the VM's queue, so a test sets states, steps frames and then calls Drain, which pumps
 * the queue and hands over what was recorded. One test instead checks input names, id texts and
 * device output directly.
 */
#include "input/input_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/script/values/script_object.h"
#include "input/device_watcher.h"
#include "input/devices/direct_input_device.h"
#include "input_test_support.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// A script class whose members record (member hash, arguments as text).
class CaptureWorld : public inputtest::InputWorld {
 protected:
  void SetUp() override {
    InputWorld::SetUp();
    previousVm = SetScriptVm(&vm);
    scriptClass = vm.CreateClass("Listener");
    ScriptScope* scope = scriptClass->Scope();
    const uint32_t hashes[] = {InputCaptureHash::InputCaptured, InputCaptureHash::InputCodeCaptured,
                               DeviceWatcherHash::DeviceChanged};
    // Runs parallel to hashes: the handle declared for hashes[i] is stored through slots[i], so
    // both arrays must keep the same order.
    uint32_t* slots[] = {&handles.captured, &handles.codeCaptured, &changedHandle};
    for (int i = 0; i < 3; ++i) {
      *slots[i] = ScriptVm::DeclareMember(scope, hashes[i], nullptr);
      const uint32_t hash = hashes[i];
      // The hash is captured by value because the loop variable is gone by the time an event runs
      // the body.
      vm.ImplementMember(scope, hash, [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv,
                                                   ScriptValue*) {
        std::string text;
        for (int32_t k = 0; k < argc; ++k) {
          if (k > 0) text += "|";
          // Strings are added as they are and anything else as an integer. An argument with empty
          // text still leaves its separators, so three arguments with an empty middle one read as
          // name||9.
          if (argv[k].AsString() != nullptr) {
            text += argv[k].AsString()->View();
          } else {
            text += std::to_string(argv[k].AsInt());
          }
        }
        calls.push_back({hash, text});
        return false;
      });
    }
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
  }
  void TearDown() override {
    // The references are released while the VM they came from is still installed; only then does
    // the previous one return.
    object.Reset();
    scriptClass.Reset();
    SetScriptVm(previousVm);
    InputWorld::TearDown();
  }
  struct Call {
    uint32_t hash;
    std::string text;
    bool operator==(const Call&) const = default;
  };
  // Pumping runs the recording bodies, which fill calls. The exchange leaves the list empty, so
  // each Drain returns just what arrived since the one before.
  std::vector<Call> Drain() {
    vm.EventQueue().Pump();
    return std::exchange(calls, {});
  }

  // Declared ahead of the class and object references, so it is destroyed after them.
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef scriptClass;
  ScriptRef object;
  CaptureEventHandles handles;
  uint32_t changedHandle = 0;
  std::vector<Call> calls;
};

// A keyboard that names its keys, over a hand-written table.
class NamedKeyboard : public VirtualTableDevice {
 public:
  using VirtualTableDevice::VirtualTableDevice;
  bool GetInputName(int32_t code, wchar_t* buffer) const override {
    if (code == 9) {
      WriteInputName(buffer, "Nine");
      return true;
    }
    return VirtualTableDevice::GetInputName(code, buffer);
  }
};

TEST_F(CaptureWorld, ReportsTheLowestReleasedInputOfEachDeviceDeferred) {
  CaptureListener listener;
  listener.SetScriptObject(object.Get());
  listener.events = &handles;
  // Both keys are already held before Start, so the clearing of the device states has something to
  // clear.
  keyboardState.values[9] = 1.0f;
  keyboardState.values[12] = 1.0f;
  Frame();
  listener.Start();
  EXPECT_EQ(keyboard->GetValue(9), 0.0f) << "Start clears the device states";
  Frame();  // held again after the clear
  Frame();
  EXPECT_TRUE(Drain().empty()) << "nothing released yet";

  // Keys 9 and 12 go up in the same frame, while the mouse code goes up one frame later. That puts
  // the keyboard's events first in the queue.
  keyboardState.values[9] = 0.0f;
  keyboardState.values[12] = 0.0f;
  mouseState.values[3] = 1.0f;
  Frame();
  mouseState.values[3] = 0.0f;
  Frame();  // reported at the next frame start
  Frame();
  const std::string keyboardName(KeyboardDeviceName().View());
  const std::string mouseName(MouseDeviceName().View());
  // Looks at the list itself without pumping: the frames have run, yet no script body has.
  EXPECT_TRUE(calls.empty()) << "always deferred";
  const std::vector<Call> got = Drain();
  // One captured release gives two events, the first with the formatted id and the second with the
  // plain number.
  const std::vector<Call> expected = {{InputCaptureHash::InputCaptured, keyboardName + "||IN09"},
                                      {InputCaptureHash::InputCodeCaptured, keyboardName + "||9"},
                                      {InputCaptureHash::InputCaptured, mouseName + "||IN03"},
                                      {InputCaptureHash::InputCodeCaptured, mouseName + "||3"}};
  EXPECT_EQ(got, expected) << "two keys let go in one frame: the lower is reported";

  // Destroyed objects get nothing; a stopped listener reports nothing.
  keyboardState.values[9] = 1.0f;
  Frame();
  keyboardState.values[9] = 0.0f;
  Frame();
  Frame();
  // The object goes away after the frames and before the pump, so a report still waiting in the
  // queue must not reach it.
  object.Reset();
  EXPECT_TRUE(Drain().empty());
  listener.Stop();
  EXPECT_EQ(listener.active, 0);
}

// A listener that goes away leaves the system's list; the others keep
// reporting, whatever order the list has left them in.
TEST_F(CaptureWorld, ADestroyedListenerLeavesTheListAndTheOthersReport) {
  // Held by pointer so that erasing from the vector destroys one listener without moving the
  // others in memory.
  std::vector<std::unique_ptr<CaptureListener>> listeners;
  for (int i = 0; i < 3; ++i) {
    listeners.push_back(std::make_unique<CaptureListener>());
    listeners.back()->SetScriptObject(object.Get());
    listeners.back()->events = &handles;
    listeners.back()->Start();
  }
  listeners.erase(listeners.begin());  // the first: the last takes its place
  keyboardState.values[9] = 1.0f;
  Frame();
  keyboardState.values[9] = 0.0f;
  Frame();
  Frame();
  EXPECT_EQ(Drain().size(), 4u) << "two listeners, two events each";
  listeners.clear();
  keyboardState.values[9] = 1.0f;
  Frame();
  keyboardState.values[9] = 0.0f;
  Frame();
  Frame();
  EXPECT_TRUE(Drain().empty());
}

TEST_F(CaptureWorld, InputNamesIdTextsAndDeviceOutput) {
  const struct {
    int32_t code;
    const char* text;
  } ids[] = {{7, "IN07"}, {0, "IN00"}, {12, "IN12"}, {339, "IN339"}};
  // Numbers are padded to two digits and wider ones are kept whole: 7 gives IN07, 339 gives IN339.
  for (const auto& c : ids) EXPECT_EQ(FormatInputIdText(c.code).View(), c.text) << c.code;

  platform::VirtualDeviceState keys;
  // The final argument, 3, is the number by which SetDeviceOutput finds this device below.
  auto* named = new NamedKeyboard(JoystickDeviceName(), &keys, false, 3);
  named->Open();
  system->Devices()->AddDevice(named);
  EXPECT_EQ(GetDeviceInputName(JoystickDeviceName(), 9).View(), "Nine");
  EXPECT_EQ(GetDeviceInputName(std::string_view(JoystickDeviceName().View()), 9).View(), "Nine");
  EXPECT_EQ(GetDeviceInputName(JoystickDeviceName(), 8).View(), "") << "no name for the code";
  EXPECT_EQ(GetDeviceInputName("no such device", 9).View(), "");

  SetDeviceOutput(3, 0.5f, 0.25f);
  EXPECT_EQ(keys.vibrationCalls, 1);
  EXPECT_EQ(keys.vibration[0], 0.5f);
  EXPECT_EQ(padState.vibrationCalls, 0);
  SetDeviceOutput(9, 1.0f, 1.0f);
  EXPECT_EQ(keys.vibrationCalls, 1) << "a number no device has does nothing";
}

TEST_F(CaptureWorld, WatcherReportsMappedDeviceChangesOnce) {
  DeviceChangeWatcher watcher;
  watcher.SetScriptObject(object.Get());
  watcher.changedHandle = changedHandle;
  const std::string keyboardName(KeyboardDeviceName().View());
  const std::string mouseName(MouseDeviceName().View());
  watcher.SetAlias(keyboardName, "desktop");
  watcher.SetAlias(mouseName, "desktop");
  // Both calls come before StartWatching, so a current device already exists when the watcher
  // starts.
  system->NoteDeviceUse(KeyboardDeviceName());
  system->AnnounceDevice();

  // The first start reports the current device under its raw name, although an alias is set; the
  // second start must add neither an event nor a registration.
  watcher.StartWatching();
  watcher.StartWatching();
  const Call raw{DeviceWatcherHash::DeviceChanged, keyboardName};
  EXPECT_EQ(Drain(), std::vector<Call>{raw}) << "the raw name, once";
  EXPECT_EQ(watcher.GetCurrentName().View(), "desktop");

  system->NoteDeviceUse(MouseDeviceName());
  system->AnnounceDevice();
  const Call mapped{DeviceWatcherHash::DeviceChanged, "desktop"};
  EXPECT_EQ(Drain(), std::vector<Call>{mapped}) << "the mapped name differs from the raw one reported";
  // The keyboard maps to "desktop", the name last reported for the mouse, so there is no change to
  // tell.
  system->NoteDeviceUse(KeyboardDeviceName());
  system->AnnounceDevice();
  EXPECT_TRUE(Drain().empty()) << "two devices under one alias";

  watcher.StopWatching();
  watcher.StopWatching();
  EXPECT_FALSE(watcher.Registered());
  system->NoteDeviceUse(XInputPadDeviceName());
  system->AnnounceDevice();
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(system->DeviceListenerCount(), 0);

  {
    DeviceChangeWatcher gone;
    gone.StartWatching();
    EXPECT_EQ(system->DeviceListenerCount(), 1);
  }
  EXPECT_EQ(system->DeviceListenerCount(), 0) << "destruction stops watching";
}

}  // namespace
}  // namespace engine
