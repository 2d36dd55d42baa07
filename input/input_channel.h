#pragma once
// InputChannel: the per-frame state of one logical input of an action (a
// button, one direction of a stick) with its device bindings, each a
// combination of up to three codes of one device. The input frame updates
// every live channel from the devices' current and previous values, then
// resolves chords: among triggered channels on one device, a combination
// that strictly contains another wins and the smaller one is reset for the
// frame.
#include <cstdint>
#include <vector>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

class InputDevice;
class InputSystem;

// Where a channel's bindings come from: per device name, its combinations
// of codes.
struct InputBindingEntry {
  InternedString deviceName;
  std::vector<std::vector<int32_t>> combinations;
};
struct InputBindingList {
  std::vector<InputBindingEntry> entries;
};

constexpr int32_t InputBindingMaxCodes = 3;

struct InputBinding {
  InputDevice* device = nullptr;  // null: no such device, the binding is ignored
  InternedString deviceName;
  int32_t codes[InputBindingMaxCodes] = {};
  int32_t codeCount = 0;
  float heldTime = 0.0f;
  uint8_t armed = 1;

  InputBinding() = default;
  InputBinding(InputDevice* device, InternedString name, const int32_t* items, int32_t count);
};

// 1: other devices or unrelated; 0: the same set; 2: a is a strict subset of
// b; 3: a is a strict superset of b.
int32_t CompareChords(const InputBinding* a, const InputBinding* b);

class InputChannel {
 public:
  enum : uint32_t { Down = 1, Pressed = 2, Released = 4, Consumed = 8 };

  // Joins the input system's channel list when there is a system.
  InputChannel();
  ~InputChannel();
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  void Update(float dt);
  // Update over a list of channels, with the input system looked up once:
  // nothing in a channel update changes it.
  static void UpdateList(InputChannel* const* channels, int32_t count, float dt);
  // value 0, flags but Consumed cleared, no trigger.
  void Reset();
  // Swallows the current press until its keys are released.
  void Consume();
  void SetEnabled(bool on);

  // Binding operations. Combinations of more than three codes are not bound
  // (cutting them would bind a different chord).
  void Rebind(const InputBindingList* source);
  void Refresh();
  bool AddBinding(InputDevice* device, InternedString deviceName, const int32_t* codes, int32_t count);
  void AddDeviceBinding(InternedString deviceName, const int32_t* codes, int32_t count);
  void RemoveBindingsOfDevice(InternedString deviceName);
  void ResolveDevices();
  int32_t CountBindings(InternedString deviceName) const;
  void ClearBindings();

  int32_t BindingCount() const { return bindings_.count; }
  InputBinding& BindingAt(int32_t index) const { return ArrayAt<InputBinding>(bindings_, index); }
  bool Is(uint32_t flag) const { return (flags & flag) != 0; }

  float threshold = 0.0f;
  float value = 0.0f;
  float holdLimit = -1.0f;
  uint32_t flags = 0;
  const InputBindingList* source = nullptr;
  uint8_t enabled = 1;
  int32_t triggerIndex = -1;

 private:
  // The update; inlined into the list pass, which runs it for every
  // channel. The input system that hears of device use (null: none) is
  // `system` when `known`, else looked up where a binding triggers (a single
  // channel's update mostly triggers nothing).
  [[gnu::always_inline]] inline void UpdateIn(InputSystem* system, bool known, float dt);
  // The update after Reset: binding by binding, or of a channel with one
  // binding of one code.
  void UpdateBindings(InputSystem* system, bool known, float dt, bool wasDown);
  [[gnu::always_inline]] inline void UpdateSingle(InputSystem* system, bool known, InputBinding& binding, float dt,
                                                  bool wasDown);
  [[gnu::noinline]] void UpdateSingleAlone(InputBinding& binding, float dt, bool wasDown);

  EngineArray bindings_;  // InputBinding
};

}  // namespace engine
