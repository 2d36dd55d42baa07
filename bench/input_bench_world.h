#pragma once
// The input benchmarks' world: an input system whose device list holds one
// keyboard reading the virtual table `table` (which must outlive it).
#include "input/devices/input_device_list.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/virtual_input.h"

namespace engine::inputbench {

inline InputSystem* MakeKeyboardWorld(platform::VirtualDeviceState* table) {
  InputSystem* system = CreateInputSystem();
  ResetInputSystem(system);
  auto* list = new InputDeviceList();
  auto* device = new VirtualTableDevice(KeyboardDeviceName(), table, false, -1);
  device->Open();
  list->AddDevice(device);
  system->SetDeviceList(list);
  return system;
}

}  // namespace engine::inputbench
