#pragma once
// Input actions: the native halves of the input script classes. Each turns
// its channels into events that reach its script object at once or as
// deferred calls (immediateEvents). The input system updates every enabled
// action once per frame after the channels.
//
// Actions join the system at the next frame start (newActions) and leave it
// at once when destroyed, so an action destroyed by another action's event
// in the middle of a frame is not updated afterwards.
#include <cstdint>

#include "engine/weak_ref.h"
#include "input/input_channel.h"

namespace engine {

class RecordDescriptor;
class ScriptObject;

// Member name hashes of the action events.
namespace InputEvent {
constexpr uint32_t Triggered = 0x2a4558ba;
constexpr uint32_t Started = 0x8b860d76;
constexpr uint32_t Ended = 0x65687d81;
constexpr uint32_t Cancelled = 0x64da32ed;
constexpr uint32_t Changed = 0x1ef53de2;
}  // namespace InputEvent

// The member handles of one action class's events (filled when the class is
// bound; a handle that names nothing invokes nothing).
struct InputEventHandles {
  uint32_t triggered = 0xffffffffu;
  uint32_t started = 0xffffffffu;
  uint32_t ended = 0xffffffffu;
  uint32_t cancelled = 0xffffffffu;
  uint32_t changed = 0xffffffffu;
};

class InputAction {
 public:
  InputAction();
  virtual ~InputAction();
  InputAction(const InputAction&) = delete;
  InputAction& operator=(const InputAction&) = delete;

  virtual void Update(float dt) = 0;
  virtual void SetEnabled(bool e) { enabled = e ? 1 : 0; }
  // Binds the action from a binding descriptor of its kind and keeps a
  // count on it (the base keeps the count only; a descriptor of another
  // kind binds nothing). Null unbinds.
  virtual void BindFrom(RecordDescriptor* descriptor);

  // The script object (held weakly) and its class's event handles.
  void SetScriptObject(ScriptObject* object);
  ScriptObject* GetScriptObject() const;

  int32_t refCount = 1;
  // The descriptor the action was bound from (null: none).
  CountedRef bindings;
  uint8_t immediateEvents = 0;
  uint8_t enabled = 1;
  const InputEventHandles* events = nullptr;

 protected:
  // An argument-less event; nothing while the script object is gone.
  void Raise(uint32_t InputEventHandles::*handle);
  uint32_t Handle(uint32_t InputEventHandles::*handle) const;

 private:
  WeakRef scriptObject_;
};

// An action over one channel; Triggered when it fires.
class ChannelAction : public InputAction {
 public:
  void SetEnabled(bool e) override;
  // From button bindings: the list and the hold limit.
  void BindFrom(RecordDescriptor* descriptor) override;
  virtual void Cancel() { channel.Consume(); }
  // Binds the channel to the list (the hold limit comes with it).
  void SetBindings(const InputBindingList* list, float holdLimit = -1.0f);

  bool IsDown() const { return channel.Is(InputChannel::Down); }
  bool WasPressed() const { return channel.Is(InputChannel::Pressed); }
  float GetChannelValue() const { return channel.value; }

  InputChannel channel;
};

// Triggered when a press is released within maxTapTime.
class TapAction : public ChannelAction {
 public:
  void Update(float dt) override;
  // Also puts the current press out of reach.
  void SetMaxTapTime(float t);

  float maxTapTime = 0.5f;
  float tapTimer = 1.0f;
};

// Started at the press, Triggered once after holdDuration, Ended at the
// release after a trigger, Cancelled at a release before it (or after a
// Cancel).
class HoldAction : public ChannelAction {
 public:
  void Update(float dt) override;
  void Cancel() override;
  // Takes effect at the next update without the channel down.
  void SetHoldDuration(float t) { holdDuration = t; }

  float holdDuration = 0.0f;
  float remaining = 0.0f;
  uint8_t fired = 0;
  uint8_t cancelled = 0;
  uint8_t started = 0;
};

// A hold whose channel presses from an analog threshold.
class AnalogHoldAction : public HoldAction {
 public:
  AnalogHoldAction();
};

// Triggered once after each release.
class ReleaseAction : public ChannelAction {
 public:
  void Update(float dt) override;
  uint8_t armed = 1;
};

// Two axes from four channels: first = A - B, second = C - D. Changed
// carries the value every update while it is away from zero, Ended once
// when it returns.
class Axis2DAction : public InputAction {
 public:
  Axis2DAction();
  void Update(float dt) override;
  void SetEnabled(bool e) override;
  // From two-axis bindings: the four lists.
  void BindFrom(RecordDescriptor* descriptor) override;
  virtual bool IsActive(float first, float second, float magnitude) const;
  // Binds the four channels to the lists (any may be null).
  void SetBindings(const InputBindingList* a, const InputBindingList* b, const InputBindingList* c,
                   const InputBindingList* d);
  // The published value while enabled, else the neutral value.
  void GetValue(float out[2]) const;

  InputChannel channelA, channelB, channelC, channelD;
  uint8_t invertFirst = 0;
  uint8_t invertSecond = 0;
  float value[2];

 protected:
  void Publish(float first, float second, float magnitude);
};

// An action without a channel that scripts are told of when native code
// signals it: Changed, at once or deferred by immediateEvents.
class SignalAction : public InputAction {
 public:
  void Update(float) override {}
  void Signal() { Raise(&InputEventHandles::changed); }
};

// The engine's countdown step: subtracts the frame time and reports whether
// the time ran out in this step (it counted as nonzero before and as zero
// now; a time below the zero threshold is set to 0).
bool CountDown(float* remaining, float dt);

}  // namespace engine
