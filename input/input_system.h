#pragma once
// The input module's singleton, InputSystem: so far only its enabling and
// disabling. Input is enabled while nobody holds a disable request;
// enabling never overrides an outstanding request.
#include <cstdint>

namespace engine {

class InputSystem {
 public:
  InputSystem() = default;

  // enabled := false while a disable request is outstanding, else `enable`;
  // a false result asks for one more end-of-frame reset.
  void SetEnabled(bool enable);
  // A counted request: enabling gives a disable request back, disabling
  // takes one; then as SetEnabled.
  void SetEnabledCounted(bool enable);

  bool IsEnabled() const { return __atomic_load_n(&enabled_, __ATOMIC_ACQUIRE) != 0; }
  bool ResetPending() const { return __atomic_load_n(&resetPending_, __ATOMIC_ACQUIRE) != 0; }
  int32_t DisableCount() const { return __atomic_load_n(&disableCount_, __ATOMIC_ACQUIRE); }

 private:
  int32_t enabled_ = 1;
  int32_t resetPending_ = 0;
  int32_t disableCount_ = 0;
};

// The module's instance, or null (input is off until the input module
// creates one).
InputSystem* GetInputSystem();
// Destroys the current instance (made with the engine allocator) and keeps
// `replacement` (null for none).
void ResetInputSystem(InputSystem* replacement);

}  // namespace engine
