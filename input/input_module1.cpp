#include "input/input_module1.h"

#include "core/jobs/frame_pacing.h"
#include "core/reflection/class_desc.h"
#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "input/devices/input_device_list.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/keyed_handler_lists.h"
#include "input/look_settings.h"

namespace engine {

namespace {

// The program's frames run the whole input frame on the main thread.
Application* g_frameApplication = nullptr;

void RunInputFrame(Application&) {
  if (InputSystem* system = GetInputSystem()) system->Frame(FrameDeltaTime);
}

}  // namespace

bool InputModule1::Init(ServiceRegistry*) {
  RegisterLookSettings(GetInputClassDesc());
  if (!InputEnabled.Value()) return true;
  InputSystem* system = CreateInputSystem();
  if (system == nullptr) return true;
  ResetInputSystem(system);
  system->StartDevices();
  if (Application* app = GetCurrentApplication()) {
    app->FrameBeginCallbacks().Add(reinterpret_cast<const void*>(&RunInputFrame), &RunInputFrame);
    g_frameApplication = app;
  }
  return true;
}

void InputModule1::Shutdown(ServiceRegistry*) {
  if (g_frameApplication != nullptr) {
    g_frameApplication->FrameBeginCallbacks().Remove(reinterpret_cast<const void*>(&RunInputFrame));
    g_frameApplication = nullptr;
  }
  if (InputSystem* system = GetInputSystem()) {
    system->StopDevices();
    ResetInputSystem(nullptr);
  }
  if (ModuleClassDesc* registry = GetInputClassDesc()) registry->ReleaseProperties();
  ClearInputKeyedHandlers();
}

}  // namespace engine
