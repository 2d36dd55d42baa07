/*
 * Turns the state of input channels into script events for taps, holds, releases and two-axis
 * values. Each Update reads channels the input system has already refreshed in that frame,
 * advances a timer or latch, and raises events through Raise or Publish, which reach the script
 * object only while it is alive. The channels keep pointers into the bound descriptor's lists, so
 * the count each action holds on its descriptor has to last as long as the binding.
 */
#include "input/input_action.h"

#include <algorithm>
#include <cmath>

#include "input/binding_descriptors.h"
#include "script/events/script_events.h"
#include "input/input_constants.h"
#include "input/input_system.h"
#include "engine/script/values/script_object.h"

namespace engine {

bool CountDown(float* remaining, float dt) {
  // A time that already counts as zero is not running: the caller's own
  // zero test has fired for it.
  const bool wasRunning = *remaining >= InputZeroThreshold;
  *remaining -= dt;
  // Storing exactly 0 makes the true result a single one: 0.5 less a dt of 0.6 is stored as 0 and
  // returns true, and the next call finds nothing running and returns false.
  if (*remaining < InputZeroThreshold) *remaining = 0.0f;
  return wasRunning && *remaining == 0.0f;
}

// ----- InputAction ---------------------------------------------------------------

InputAction::InputAction() {
  if (InputSystem* system = GetInputSystem()) system->QueueNewAction(this);
}

InputAction::~InputAction() {
  if (InputSystem* system = GetInputSystem()) system->QueueRemovedAction(this);
}

void InputAction::SetScriptObject(ScriptObject* object) {
  if (object == nullptr) {
    scriptObject_.Release();
  } else {
    scriptObject_.Assign(object, object->WeakBlockSlot());
  }
}

ScriptObject* InputAction::GetScriptObject() const { return static_cast<ScriptObject*>(scriptObject_.Get()); }

uint32_t InputAction::Handle(uint32_t InputEventHandles::*handle) const {
  return events != nullptr ? events->*handle : 0xffffffffu;
}

void InputAction::Raise(uint32_t InputEventHandles::*handle) {
  RaiseScriptEvent(GetScriptObject(), Handle(handle), immediateEvents != 0);
}

void InputAction::BindFrom(RecordDescriptor* descriptor) { bindings.Assign(descriptor); }

// ----- ChannelAction ---------------------------------------------------------------

void ChannelAction::BindFrom(RecordDescriptor* descriptor) {
  bindings.Assign(descriptor);
  // A null descriptor also casts to null, so unbinding and a descriptor of another kind share the
  // else branch, which empties the channel and sets the hold limit to -1, meaning none.
  const auto* button = dynamic_cast<const ButtonBindings*>(descriptor);
  if (button != nullptr) {
    SetBindings(&button->bindingList, button->holdLimit);
  } else {
    SetBindings(nullptr);
  }
}

void ChannelAction::SetEnabled(bool e) {
  enabled = e ? 1 : 0;
  channel.SetEnabled(e);
}

void ChannelAction::SetBindings(const InputBindingList* list, float holdLimit) {
  channel.Rebind(list);
  channel.holdLimit = holdLimit;
}

// ----- TapAction ----------------------------------------------------------------------

void TapAction::Update(float dt) {
  // The first update of a press carries Pressed together with Down, so Pressed must be tested
  // first or the timer would not restart. With maxTapTime 0.5, three further Down updates of 0.1
  // give 0.3 and the release triggers.
  if (channel.Is(InputChannel::Pressed)) {
    tapTimer = 0.0f;
  } else if (channel.Is(InputChannel::Down)) {
    tapTimer += dt;
  } else if (channel.Is(InputChannel::Released)) {
    if (tapTimer < maxTapTime) Raise(&InputEventHandles::triggered);
    tapTimer += InputUnit;
  }
}

void TapAction::SetMaxTapTime(float t) {
  maxTapTime = t;
  tapTimer = t + InputUnit;
}

// ----- HoldAction -----------------------------------------------------------------------

void HoldAction::Update(float dt) {
  if (channel.Is(InputChannel::Down)) {
    if (started == 0) {
      started = 1;
      Raise(&InputEventHandles::started);
    }
    const bool zero = std::fabs(remaining) < InputZeroThreshold;
    // CountDown never reports a duration of zero, so the first test fires it, once, in the first
    // Down update. A duration of 0.5 with a dt of 0.2 runs 0.3, 0.1, 0 and triggers in the third.
    if ((zero && fired == 0) || CountDown(&remaining, dt)) {
      Raise(&InputEventHandles::triggered);
      fired = 1;
    }
    return;
  }
  // A hold that fired and was then cancelled reports Cancelled, not Ended. Idle updates raise
  // nothing because the latches are cleared below.
  if (fired != 0 && cancelled == 0) {
    Raise(&InputEventHandles::ended);
  } else if (started != 0) {
    Raise(&InputEventHandles::cancelled);
  }
  remaining = holdDuration;
  cancelled = 0;
  started = 0;
  fired = 0;
}

void HoldAction::Cancel() {
  // Consuming takes Down away until the input is let go, so the next Update follows the release
  // path even with the button still held.
  channel.Consume();
  cancelled = 1;
}

AnalogHoldAction::AnalogHoldAction() { channel.threshold = InputAnalogHoldThreshold; }

// ----- ReleaseAction -----------------------------------------------------------------------

void ReleaseAction::Update(float) {
  if (channel.Is(InputChannel::Down)) {
    // 0 means a release is owed; the initial 1 keeps a new action silent until its channel has
    // been down.
    armed = 0;
  } else if (armed == 0) {
    Raise(&InputEventHandles::triggered);
    armed = 1;
  }
}

// ----- Axis2DAction --------------------------------------------------------------------------

namespace {

bool Nonzero(float component) { return std::fabs(component) >= InputZeroThreshold; }

}  // namespace

Axis2DAction::Axis2DAction() : value{InputNeutralFirst, InputNeutralSecond} {}

void Axis2DAction::SetEnabled(bool e) {
  enabled = e ? 1 : 0;
  channelA.SetEnabled(e);
  channelB.SetEnabled(e);
  channelC.SetEnabled(e);
  channelD.SetEnabled(e);
}

void Axis2DAction::SetBindings(const InputBindingList* a, const InputBindingList* b, const InputBindingList* c,
                               const InputBindingList* d) {
  channelA.Rebind(a);
  channelB.Rebind(b);
  channelC.Rebind(c);
  channelD.Rebind(d);
}

void Axis2DAction::BindFrom(RecordDescriptor* descriptor) {
  bindings.Assign(descriptor);
  const auto* axes = dynamic_cast<const Axis2DBindings*>(descriptor);
  if (axes != nullptr) {
    SetBindings(&axes->bindingLists[0], &axes->bindingLists[1], &axes->bindingLists[2], &axes->bindingLists[3]);
  } else {
    SetBindings(nullptr, nullptr, nullptr, nullptr);
  }
}

bool Axis2DAction::IsActive(float first, float second, float) const { return Nonzero(first) || Nonzero(second); }

void Axis2DAction::GetValue(float out[2]) const {
  // Disabling does not clear the stored value, it is only hidden here.
  out[0] = enabled != 0 ? value[0] : InputNeutralFirst;
  out[1] = enabled != 0 ? value[1] : InputNeutralSecond;
}

void Axis2DAction::Update(float) {
  // Opposite inputs cancel out: A at 0.8 and B at 0.3 give 0.5.
  float first = std::clamp(channelA.value - channelB.value, InputNegativeUnit, InputUnit);
  float second = std::clamp(channelC.value - channelD.value, InputNegativeUnit, InputUnit);
  if (invertFirst != 0) first = -first;
  if (invertSecond != 0) second = -second;
  Publish(first, second, InputUnit);
}

void Axis2DAction::Publish(float first, float second, float magnitude) {
  const bool active = IsActive(first, second, magnitude);
  // Taken from the last published value, before it is overwritten below; the neutral value stored
  // with Ended keeps the next idle update from raising it again.
  const bool wasActive = Nonzero(value[0]) || Nonzero(value[1]);
  const bool immediate = immediateEvents != 0;
  // Without a script object no event goes anywhere.
  if (active) {
    // Stored before the event is raised, so a handler run at once already reads the new value
    // through GetValue.
    value[0] = first;
    value[1] = second;
    if (ScriptObject* object = GetScriptObject())
      RaiseScriptPairEvent(object, Handle(&InputEventHandles::changed), value[0], value[1], immediate);
  } else if (wasActive) {
    value[0] = InputNeutralFirst;
    value[1] = InputNeutralSecond;
    // Raised the way Changed is, so it cannot overtake Changed calls still
    // queued.
    if (ScriptObject* object = GetScriptObject())
      RaiseScriptPairEvent(object, Handle(&InputEventHandles::ended), value[0], value[1], immediate);
  }
}

}  // namespace engine
