/*
 * Brings the input core up and down. The settings type and the UI flag hook are set in every run,
 * while the input system follows only when input is enabled. Shutdown stops the devices before it
 * drops the system that owns them.
 */
#include "input/input_module1.h"

#include "core/reflection/class_desc.h"
#include "input/devices/input_device_list.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/keyed_handler_lists.h"
#include "input/look_settings.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

bool InputModule1::Init(ServiceRegistry*) {
  RegisterLookSettings(GetInputClassDesc());
  // The UI layer sets the UI flag when a screen takes the input.
  SetInputUiFlag(0);
  GetUiRuntimeHooks().inputUiFlag = &SetInputUiFlag;
  if (!InputEnabled.Value()) return true;
  InputSystem* system = CreateInputSystem();
  // Start-up goes on without input when no system could be made.
  if (system == nullptr) return true;
  ResetInputSystem(system);
  system->StartDevices();
  return true;
}

void InputModule1::Shutdown(ServiceRegistry*) {
  // A hook set by other code stays.
  if (GetUiRuntimeHooks().inputUiFlag == &SetInputUiFlag) GetUiRuntimeHooks().inputUiFlag = nullptr;
  SetInputUiFlag(0);
  if (InputSystem* system = GetInputSystem()) {
    system->StopDevices();
    ResetInputSystem(nullptr);
  }
  if (ModuleClassDesc* registry = GetInputClassDesc()) registry->ReleaseProperties();
  ClearInputKeyedHandlers();
}

}  // namespace engine
