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

// The per-frame state of one channel with its first binding (most channels
// have one), but for its value. The input system keeps the records of its
// channels together in channel order, so the frame's passes stream over them
// instead of visiting every action that holds a channel, and the values in a
// list of their own beside them: the action pass reads only the values, four
// to a two-axis action from one line. A channel made without a system keeps
// its record and value inside itself. One cache line each (the list is
// aligned so).
struct InputChannelState {
  InputBinding first;
  uint32_t flags = 0;
  float threshold = 0.0f;
  float holdLimit = -1.0f;
  int32_t triggerIndex = -1;
  uint8_t enabled = 1;
  uint8_t bound = 0;       // it has a binding source
  int32_t bindingCount = 0;  // the first and those inside the channel
};

class InputChannel {
 public:
  enum : uint32_t { Down = 1, Pressed = 2, Released = 4, Consumed = 8 };

  // Joins the input system's channel list when there is a system.
  InputChannel();
  ~InputChannel();
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  void Update(float dt);
  // Update on the channel's record and value, read from its system's lists
  // by the frame (the channel itself is read only for a second binding).
  void UpdateState(InputChannelState& state, float& value, float dt);
  // UpdateState over a list's channels (null ones skipped).
  static void UpdateRecords(InputChannel* const* channels, InputChannelState* states, float* values, int32_t count,
                            float dt);
  // value 0, flags but Consumed cleared, no trigger.
  void Reset() { ResetState(State(), ValueRef()); }
  static void ResetState(InputChannelState& state, float& value) {
    value = 0.0f;
    state.flags &= Consumed;
    state.triggerIndex = -1;
  }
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

  int32_t BindingCount() const { return State().bindingCount; }
  InputBinding& BindingAt(int32_t index) const {
    return index == 0 ? State().first : ArrayAt<InputBinding>(more_, index - 1);
  }
  bool Is(uint32_t flag) const { return (State().flags & flag) != 0; }

  float Value() const { return ValueRef(); }
  void SetValue(float v) { ValueRef() = v; }
  uint32_t Flags() const { return State().flags; }
  void SetFlags(uint32_t f) { State().flags = f; }
  float Threshold() const { return State().threshold; }
  void SetThreshold(float t) { State().threshold = t; }
  float HoldLimit() const { return State().holdLimit; }
  void SetHoldLimit(float t) { State().holdLimit = t; }
  bool IsEnabled() const { return State().enabled != 0; }
  int32_t TriggerIndex() const { return State().triggerIndex; }
  const InputBindingList* Source() const { return source_; }

  // The record: in the system's list at the channel's slot, or inside the
  // channel (slot -1).
  InputChannelState& State() const {
    return slot_ >= 0 ? ArrayAt<InputChannelState>(*states_, slot_) : local_;
  }
  float& ValueRef() const { return slot_ >= 0 ? ArrayAt<float>(*values_, slot_) : localValue_; }
  int32_t Slot() const { return slot_; }
  // The list that holds the value (float) while the slot is not -1.
  const EngineArray* ValueList() const { return values_; }
  // The owner keeps a copy of the slot at `where` (kept up to date by the
  // system, -1 once the record is back inside the channel); the copy must
  // outlive the channel.
  void CopySlotTo(int32_t* where) {
    slotCopy_ = where;
    *where = slot_;
  }

 private:
  friend class InputSystem;

  void MoveToSlot(int32_t slot) {
    slot_ = slot;
    if (slotCopy_ != nullptr) *slotCopy_ = slot;
  }

  // The update after Reset: binding by binding, or of a channel with one
  // binding of one code.
  // The update with the input system (null: none) that hears of device use.
  // Inlined into the list pass, which runs it for every channel each frame.
  [[gnu::always_inline]] inline void UpdateIn(InputSystem* system, InputChannelState& state, float& value, float dt);
  void UpdateBindings(InputSystem* system, InputChannelState& state, float& value, float dt, bool wasDown);
  [[gnu::always_inline]] static inline void UpdateSingle(InputSystem* system, InputChannelState& state, float& value,
                                                         float dt, bool wasDown);

  int32_t slot_ = -1;
  const EngineArray* states_ = nullptr;  // the list that holds the record (InputChannelState)
  const EngineArray* values_ = nullptr;  // and the one with the value (float)
  InputSystem* system_ = nullptr;        // its owner
  int32_t* slotCopy_ = nullptr;
  const InputBindingList* source_ = nullptr;
  EngineArray more_;  // InputBinding: the bindings after the first
  mutable InputChannelState local_;
  mutable float localValue_ = 0.0f;
};

}  // namespace engine
