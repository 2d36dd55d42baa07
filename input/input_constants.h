#pragma once
// The input module's tuning constants, in one place: the channel, device,
// action and current-device code all read them from here.
#include <cstdint>

namespace engine {

// Every device reports this many input values, indexed by its input codes.
constexpr int32_t InputCodeCount = 340;

// A code counts as active in a channel's binding from this magnitude on.
constexpr float InputActivityThreshold = 0.1f;
// A device code reads as held down above this value.
constexpr float InputPressThreshold = 0.5f;
// Changes and releases are seen above this magnitude; a two-axis component
// below it counts as zero.
constexpr float InputZeroThreshold = 0.001f;

// The full value of a button; the upper clamp of an axis and the step that
// puts a tap timer out of reach.
constexpr float InputUnit = 1.0f;
constexpr float InputNegativeUnit = -1.0f;
// The value a two-axis action publishes at rest.
constexpr float InputNeutralFirst = 0.0f;
constexpr float InputNeutralSecond = 0.0f;

// Timer ticks times this factor, over the timer frequency, give the time
// since the current device's last input in the unit of the mouse switch
// delay (seconds).
constexpr float InputMouseDelayFactor = 1.0f;

// The stick dead zone pads and the device list start with (on both axes).
constexpr float InputDefaultDeadZoneInner = 0.24f;

// The press threshold of an analog hold action's channel.
constexpr float InputAnalogHoldThreshold = 0.4f;

// The look control: the mouse path's counts times the binding's mouse
// sensitivity times this factor; the acceleration multipliers at rest.
constexpr float LookMouseFactor = 0.01f;
constexpr float LookNeutralMultiplier = 1.0f;
// The inner dead zone stays below the unit so the rescale never divides by
// zero.
constexpr float LookMaxInnerDeadZone = InputUnit - InputZeroThreshold;

// Capacity kept for the actions made or destroyed between two frames.
constexpr int32_t InputPendingActionCapacity = 200;

}  // namespace engine
