#include "input/input_system.h"

#include "core/startup/module_support.h"
#include "engine/atomics.h"

namespace engine {

namespace {

InputSystem* g_inputSystem = nullptr;

}  // namespace

void InputSystem::SetEnabled(bool enable) {
  const bool result = AtomicLoad(&disableCount_) != 0 ? false : enable;
  AtomicStore(&enabled_, result ? 1 : 0);
  if (!result) AtomicStore(&resetPending_, 1);
}

void InputSystem::SetEnabledCounted(bool enable) {
  if (enable) {
    AtomicDecrement(&disableCount_);
  } else {
    AtomicIncrement(&disableCount_);
  }
  SetEnabled(enable);
}

InputSystem* GetInputSystem() { return g_inputSystem; }

void ResetInputSystem(InputSystem* replacement) {
  InputSystem* old = g_inputSystem;
  g_inputSystem = replacement;
  DestroyModuleState(old);
}

}  // namespace engine
