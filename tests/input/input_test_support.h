#pragma once
// A small input world for tests: an input system with a plain device list
// of virtual-table devices (a keyboard, a mouse and a pad) whose values the
// test writes, and helpers to hold codes and run frames.
#include <gtest/gtest.h>

#include "input/devices/input_device_list.h"
#include "input/input_channel.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "platform/input/virtual_input.h"

namespace engine::inputtest {

class InputWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    system = CreateInputSystem();
    ResetInputSystem(system);
    auto* list = new InputDeviceList();
    keyboard = AddDevice(list, KeyboardDeviceName(), &keyboardState, false);
    mouse = AddDevice(list, MouseDeviceName(), &mouseState, false);
    pad = AddDevice(list, XInputPadDeviceName(), &padState, true);
    system->SetDeviceList(list);
  }
  void TearDown() override { ResetInputSystem(nullptr); }

  static VirtualTableDevice* AddDevice(InputDeviceList* list, InternedString name, platform::VirtualDeviceState* state,
                                       bool stick) {
    auto* device = new VirtualTableDevice(name, state, stick, -1);
    device->Open();
    list->AddDevice(device);
    return device;
  }

  // A binding list of one device with the given combinations.
  static InputBindingList Bind(InternedString device, std::vector<std::vector<int32_t>> combinations) {
    InputBindingList list;
    list.entries.push_back({device, std::move(combinations)});
    return list;
  }

  void Frame(float dt = 1.0f / 60.0f) { system->Frame(dt); }

  platform::VirtualDeviceState keyboardState, mouseState, padState;
  InputSystem* system = nullptr;
  VirtualTableDevice* keyboard = nullptr;
  VirtualTableDevice* mouse = nullptr;
  VirtualTableDevice* pad = nullptr;
};

}  // namespace engine::inputtest
