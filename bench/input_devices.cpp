// A frame of the input devices and the look control: a keyboard with a
// buffered key event, a mouse that moves, four pads (two pad-library slots
// with sticks deflected and a vibration request, two HID pads with a new
// report each frame) and 1,000 look actions bound to the mouse (4,000
// channels), through the whole input frame on one thread. "allocations" and
// "heap" are the engine and global-heap allocations per frame in the steady
// state (both should be 0); the machine is shared, so read the time as a
// rough figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/heap_counter.h"
#include "engine/memory.h"
#include "input/binding_descriptors.h"
#include "input/devices/input_device_list.h"
#include "input/devices/pad_device.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/look_action.h"
#include "platform/input/virtual_input.h"

namespace {

using namespace engine;

constexpr int LookCount = 1000;
constexpr float FrameTime = 1.0f / 60.0f;

InputBindingList Bind(InternedString device, int32_t code) {
  InputBindingList list;
  list.entries.push_back({device, {{code}}});
  return list;
}

// A keyboard, a mouse, two pad-library pads and two HID pads that stream a
// report with the pad held right, a face button and a touch.
platform::VirtualInputDirectory& FillDirectory() {
  platform::ResetVirtualInputDirectory();
  platform::VirtualInputDirectory& directory = platform::GetVirtualInputDirectory();
  directory.instances.push_back({platform::VirtualDeviceType::Keyboard, "keyboard", {}});
  directory.instances.push_back({platform::VirtualDeviceType::Mouse, "mouse", {}});
  for (int i = 0; i < 2; ++i) directory.hidEntries.push_back({0x045E, 0x028E, "pad", 64, 32, false, {}});
  for (int i = 0; i < 2; ++i) {
    directory.hidEntries.push_back({0x054C, HidPadProducts[0], "hid", 64, 32, false, {}});
    std::vector<uint8_t> report(64, 0);
    report[1] = 200;
    report[2] = 60;
    report[5] = 0x28;
    report[8] = 128;
    report[33] = 1;
    directory.hidEntries.back().streamReport = report;
  }
  return directory;
}

void BM_InputDevicesFrame(benchmark::State& state) {
  platform::VirtualInputDirectory& directory = FillDirectory();
  directory.padLibrary.users[0].thumbLX = 20000;
  directory.padLibrary.users[1].thumbRY = -30000;
  directory.padLibrary.users[1].rightTrigger = 200;

  InputSystem* system = CreateInputSystem();
  ResetInputSystem(system);
  auto* list = new SystemInputDeviceList();
  if (!list->Start()) {
    state.SkipWithError("no devices");
    return;
  }
  system->SetDeviceList(list);
  for (int32_t i = 0; i < list->DeviceCount(); ++i) {
    if (auto* pad = dynamic_cast<PadDevice*>(list->DeviceAt(i))) pad->SetVibrationEnabled(true);
  }

  auto* bindings = new LookBindings();
  bindings->bindingLists[0] = Bind(MouseDeviceName(), 32);
  bindings->bindingLists[1] = Bind(MouseDeviceName(), 33);
  bindings->bindingLists[2] = Bind(MouseDeviceName(), 34);
  bindings->bindingLists[3] = Bind(MouseDeviceName(), 35);
  CountedRef held = CountedRef::Adopt(bindings);
  std::vector<std::unique_ptr<LookAction>> looks;
  for (int i = 0; i < LookCount; ++i) {
    looks.push_back(std::make_unique<LookAction>());
    looks.back()->SetBindings(bindings);
    looks.back()->firstAxisFilter.SetWindow(4);
    looks.back()->secondAxisFilter.SetWindow(4);
  }
  platform::VirtualDeviceState& keys = directory.instances[0].state;
  platform::VirtualDeviceState& mouse = directory.instances[1].state;
  int64_t frames = 0;
  auto frame = [&] {
    mouse.mouseDelta[0] = (frames & 1) != 0 ? 5 : 4;
    mouse.mouseDelta[1] = -2;
    keys.keys[30] = (frames & 7) == 0 ? 0x80 : 0;
    platform::PushVirtualDeviceEvent(&keys, 31, 0x80);
    for (size_t i = 4; i < directory.hidEntries.size(); ++i) directory.hidEntries[i].streamReady = 1;
    for (int32_t i = 0; i < list->DeviceCount(); ++i) list->DeviceAt(i)->SetOutput(0.25f, 0.5f, false);
    system->Frame(FrameTime);
    ++frames;
  };
  for (int i = 0; i < 4; ++i) frame();  // lists reach their size, the look settings are chosen
  // The same count over a run of frames outside the benchmark's loop, which
  // allocates now and then for its own bookkeeping.
  const int64_t heapRun = HeapAllocationCount();
  for (int i = 0; i < 1000; ++i) frame();
  state.counters["heap_run"] = static_cast<double>(HeapAllocationCount() - heapRun) / 1000.0;

  const int64_t before = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  const int64_t first = frames;
  for (auto _ : state) frame();
  const int64_t measured = frames - first;
  const double per = measured > 0 ? static_cast<double>(measured) : 1.0;
  state.counters["allocations"] = static_cast<double>(GetAllocationStats().totalAllocations - before) / per;
  state.counters["heap"] = static_cast<double>(HeapAllocationCount() - heapBefore) / per;
  state.SetItemsProcessed(measured * LookCount);
  looks.clear();
  ResetInputSystem(nullptr);
  platform::ResetVirtualInputDirectory();
}
BENCHMARK(BM_InputDevicesFrame)->Unit(benchmark::kMicrosecond);

// The parts of that frame this file's devices and actions own: the poll of
// the six devices alone, and the 1,000 look updates with their channels'
// values set by hand (mouse path with smoothing).
void BM_DevicePoll(benchmark::State& state) {
  platform::VirtualInputDirectory& directory = FillDirectory();
  SystemInputDeviceList list;
  if (!list.Start()) return state.SkipWithError("no devices");
  platform::VirtualDeviceState& mouse = directory.instances[1].state;
  for (auto _ : state) {
    mouse.mouseDelta[0] = 3;
    for (size_t i = 4; i < directory.hidEntries.size(); ++i) directory.hidEntries[i].streamReady = 1;
    list.Poll();
  }
  list.Stop();
  platform::ResetVirtualInputDirectory();
}
BENCHMARK(BM_DevicePoll)->Unit(benchmark::kMicrosecond);

void BM_LookActions(benchmark::State& state) {
  std::vector<std::unique_ptr<LookAction>> looks;
  for (int i = 0; i < LookCount; ++i) {
    looks.push_back(std::make_unique<LookAction>());
    looks.back()->firstAxisFilter.SetWindow(4);
    looks.back()->secondAxisFilter.SetWindow(4);
  }
  int64_t frames = 0;
  for (auto _ : state) {
    for (auto& look : looks) {
      look->channelA.value = (frames & 1) != 0 ? 5.0f : 4.0f;
      look->channelD.value = 2.0f;
      look->Update(FrameTime);
    }
    ++frames;
  }
  state.SetItemsProcessed(frames * LookCount);
}
BENCHMARK(BM_LookActions)->Unit(benchmark::kMicrosecond);

}  // namespace
