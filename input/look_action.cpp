#include "input/look_action.h"

#include <cmath>

#include "input/binding_descriptors.h"
#include "input/devices/input_device_list.h"
#include "input/input_constants.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/look_settings.h"
#include "script/curves/curve.h"
#include "ui/ui_descriptors.h"

namespace engine {

namespace {

int32_t SignOf(float x) { return static_cast<int32_t>(x > 0.0f) - static_cast<int32_t>(x < 0.0f); }
bool Zero(float x) { return std::fabs(x) < InputZeroThreshold; }
// The length of a pair from its squared length, kept within the unit.
float ClampedLength(float squared) {
  const float length = std::sqrt(squared);
  return length > InputUnit ? InputUnit : (length < 0.0f ? 0.0f : length);
}
float Clamp(float v, float bound) {
  bound = std::fabs(bound);
  return v < -bound ? -bound : (v > bound ? bound : v);
}

// sum / n. Halving is exact, so for 2, 4 and 8 values the product with the
// reciprocal is the same number as the quotient, without the division's wait.
float Mean(float sum, int32_t n) {
  switch (n) {
    case 1:
      return sum;
    case 2:
      return sum * 0.5f;
    case 4:
      return sum * 0.25f;
    case 8:
      return sum * 0.125f;
    default:
      return sum / static_cast<float>(n);
  }
}

}  // namespace

// ----- SmoothingFilter -----------------------------------------------------------------

void SmoothingFilter::SetWindow(int32_t n) {
  if (n < 0) n = 0;
  if (Capacity() < n) {
    // Grown in age order, so the ring starts over at 0.
    std::vector<float> grown(static_cast<size_t>(n), 0.0f);
    const float* ring = Ring();
    const int32_t capacity = Capacity();
    for (int32_t age = 0; age < count_; ++age) {
      const int32_t index = newest_ + age;
      grown[static_cast<size_t>(age)] = ring[index < capacity ? index : index - capacity];
    }
    heap_.swap(grown);
    newest_ = 0;
  }
  window_ = n;
}

float SmoothingFilter::Step(float x) { return StepInline(x); }

float SmoothingFilter::StepInline(float x) {
  if (window_ == 0) return x;
  // Decided once: the inline ring's place and size are then constants for
  // the whole step.
  return heap_.empty() ? StepRing<true>(x, inline_, InlineValues) : StepRing<false>(x, heap_.data(), Capacity());
}

template <bool InlineRing>
float SmoothingFilter::StepRing(float x, float* ring, int32_t capacity) {
  if (count_ == 0) {
    newest_ = 0;
    ring[0] = x;
    count_ = 1;
    return x;
  }
  const float y = x + residual_;
  // The signs as -1, 0 or 1: they differ exactly when the difference of the
  // unit signs is 1 or 2, that is at least the zero threshold.
  if (SignOf(y) != SignOf(x)) {
    Clear();
    return 0.0f;
  }
  // A shrunk window drops its oldest values first.
  if (count_ >= window_) count_ = window_ - 1;
  // Summed in age order, from the newest around the ring. One plain loop:
  // the window is a handful of values, and the two-run form's set-up cost
  // more than the wrap test (a mask for the inline ring).
  float sum = y;
  int32_t index = newest_;
  if constexpr (InlineRing) {
    static_assert((InlineValues & (InlineValues - 1)) == 0, "the inline ring wraps by a mask");
    for (int32_t age = 0; age < count_; ++age) sum += ring[(index + age) & (InlineValues - 1)];
  } else {
    for (int32_t age = 0; age < count_; ++age) {
      sum += ring[index];
      index = index + 1 == capacity ? 0 : index + 1;
    }
  }
  const float average = Mean(sum, count_ + 1);
  residual_ = y - average;
  newest_ = newest_ == 0 ? capacity - 1 : newest_ - 1;
  ring[newest_] = average;
  ++count_;
  return average;
}

// ----- LookAction ------------------------------------------------------------------------

LookAction::LookAction() : multiplierSecond(LookNeutralMultiplier), multiplierFirst(LookNeutralMultiplier) {}

LookAction::~LookAction() = default;

const LookBindings* LookAction::Bindings() const { return bindings.GetAs<LookBindings>(); }

void LookAction::BindFrom(RecordDescriptor* descriptor) { SetBindings(dynamic_cast<LookBindings*>(descriptor)); }

void LookAction::SetBindings(const LookBindings* look) {
  bindings.Assign(const_cast<LookBindings*>(look));
  if (look != nullptr) {
    Axis2DAction::SetBindings(&look->bindingLists[0], &look->bindingLists[1], &look->bindingLists[2],
                              &look->bindingLists[3]);
  } else {
    Axis2DAction::SetBindings(nullptr, nullptr, nullptr, nullptr);
  }
  // The settings came from the old descriptor's list.
  settings_ = nullptr;
  chosenFor_ = InternedString();
  settingsHold_.Reset();
}

void LookAction::SelectSettings() {
  const InputSystem* system = GetInputSystem();
  SelectSettingsFor(system != nullptr ? system->CurrentDeviceName() : InternedString());
}

void LookAction::SelectSettingsFor(InternedString current) {
  if (settings_ != nullptr && (settings_->deviceName == current || chosenFor_ == current)) return;
  ChooseSettings(current);
}

void LookAction::ChooseSettings(InternedString current) {
  chosenFor_ = current;
  const LookBindings* bindings = Bindings();
  const LookSettings* chosen = bindings != nullptr ? bindings->FindSettings(current) : nullptr;
  if (chosen != nullptr) {
    settingsHold_.Assign(const_cast<LookSettings*>(chosen));
  } else {
    settingsHold_.Reset();
    chosen = LookSettings::Default();
  }
  settings_ = chosen;
  // The stored record made live; the previous curve object goes.
  responseCurve_.Reset();
  if (const RecordDescriptor* curve = UiObjectOf(settings_->responseCurveRef)) {
    responseCurve_ = ResolveScriptReference(curve);
  }
  if (settings_->rampUp.IsCurve()) {
    accelerationMode = 1;
  } else if (settings_->secondAxisCurve.IsCurve() && settings_->firstAxisCurve.IsCurve()) {
    accelerationMode = 0;
  } else {
    accelerationMode = -1;
  }
}

void LookAction::ApplyDeadZone(float* second, float* first, float* length) const {
  if (settings_ == nullptr) return;
  float inner = settings_->innerDeadZone;
  if (inner > LookMaxInnerDeadZone) inner = LookMaxInnerDeadZone;
  if (!(inner > InputZeroThreshold)) return;
  if (*length > inner) {
    const float shaped = (*length - inner) / (InputUnit - inner);
    const float scale = shaped / *length;
    *first *= scale;
    *second *= scale;
    *length = shaped;
  } else {
    *first = *second = *length = 0.0f;
  }
}

void LookAction::ClampToRange(float* second, float* first, float* length) const {
  if (settings_ == nullptr) return;
  const float rangeFirst = settings_->rangeFirst;
  const float rangeSecond = settings_->rangeSecond;
  if (Zero(InputUnit - rangeSecond) && Zero(InputUnit - rangeFirst)) return;
  // A range of 0 keeps its axis at 0.
  *first = Clamp(rangeFirst * *first, rangeFirst);
  *second = Clamp(rangeSecond * *second, rangeSecond);
  const float clampedLength = std::sqrt(*first * *first + *second * *second);
  if (!(clampedLength > 0.0f)) {
    *length = 0.0f;
    return;
  }
  const float s = *first / clampedLength;
  const float c = *second / clampedLength;
  const float termSecond = c == 0.0f ? 0.0f : (c / rangeSecond) * (c / rangeSecond);
  const float termFirst = s == 0.0f ? 0.0f : (s / rangeFirst) * (s / rangeFirst);
  const float limit = InputUnit / std::sqrt(termSecond + termFirst);
  *length = limit < 0.0f ? 0.0f : std::fmin(clampedLength, limit);
}

void LookAction::UpdateAcceleration(float first, float second, float length, float dt) {
  if (settings_ == nullptr) return;
  const LookSettings& s = *settings_;
  if (accelerationMode == 1) {
    if (std::fabs(length) > s.accelThreshold) {
      underTime = 0.0f;
      overTime += dt;
    } else {
      overTime = 0.0f;
      underTime += dt;
    }
    float v = InputUnit;
    if (overTime > InputZeroThreshold) {
      if (s.rampUp.Evaluate(overTime, &v)) {
        peak = multiplierSecond = multiplierFirst = v;
      } else {
        peak = 0.0f;
        multiplierSecond = multiplierFirst = LookNeutralMultiplier;
      }
    }
    if (underTime > InputZeroThreshold) {
      if (s.rampDown.Evaluate(underTime, &v)) {
        multiplierSecond = multiplierFirst = v * peak;
      } else {
        peak = 0.0f;
        multiplierSecond = multiplierFirst = LookNeutralMultiplier;
      }
    }
  } else if (accelerationMode == 0) {
    const float a1 = std::fabs(first);
    const float a2 = std::fabs(second);
    if (a1 > a2) {
      secondAxisTime = 0.0f;
      firstAxisTime = a1 > s.accelThreshold ? firstAxisTime + dt : 0.0f;
      multiplierSecond = 1.0f;
      if (!(firstAxisTime > InputZeroThreshold && s.firstAxisCurve.Evaluate(firstAxisTime, &multiplierFirst))) {
        multiplierFirst = 1.0f;
      }
    } else {
      firstAxisTime = 0.0f;
      secondAxisTime = a2 > s.accelThreshold ? secondAxisTime + dt : 0.0f;
      if (!(secondAxisTime > InputZeroThreshold && s.secondAxisCurve.Evaluate(secondAxisTime, &multiplierSecond))) {
        multiplierSecond = 1.0f;
      }
      multiplierFirst = 1.0f;
    }
  }
}

float LookAction::StepRelease(float) {
  float v = multiplierSecond;
  if (!(releaseTimer > InputZeroThreshold) || settings_ == nullptr) return v;
  if (settings_->releaseCurve.Evaluate(releaseTimer, &multiplierFirst)) {
    multiplierFirst = std::fmax(multiplierFirst, 0.0f) * peak;
    multiplierSecond = 1.0f;
    v = InputUnit;
  } else {
    peak = 0.0f;
    multiplierSecond = multiplierFirst = LookNeutralMultiplier;
    v = multiplierSecond;
  }
  return v;
}

void LookAction::SetAccelerationEnabled(bool e) {
  accelerationEnabled = e ? 1 : 0;
  if (e) return;
  lastSecond = 0.0f;
  overTime = secondAxisTime = firstAxisTime = underTime = releaseTimer = 0.0f;
  multiplierSecond = multiplierFirst = LookNeutralMultiplier;
  peak = 0.0f;
}

void LookAction::TrackMotion(float first, float second) {
  if (!Zero(second)) {
    lastSecond = second;
    releaseTimer = 0.0f;
  } else if (!Zero(first)) {
    releaseTimer = 0.0f;
  }
}

template <typename ZeroLength>
float LookAction::FinishProcess(const InputSystem* system, float dt, ZeroLength zeroLength, float first, float second,
                                float* outFirst, float* outSecond) {
  // The length is asked last: the mouse path finds it only when needed.
  if (accelerationEnabled != 0 && multiplierSecond > InputUnit && zeroLength()) {
    releaseTimer += dt;
    const float v = StepRelease(dt);
    second = lastSecond > 0.0f ? v * dt : (lastSecond < 0.0f ? -v * dt : 0.0f);
  }
  const float scale = system != nullptr ? system->lookPreferences.scale : 1.0f;
  *outFirst = scale * first;
  *outSecond = scale * second;
  return *outFirst;
}

float LookAction::Process(float dt, float* outFirst, float* outSecond) {
  return ProcessInline(dt, outFirst, outSecond);
}

float LookAction::ProcessInline(float dt, float* outFirst, float* outSecond) {
  InputSystem* system = GetInputSystem();
  // One read of the device in use serves the settings choice and the stick
  // answer (the end of frame runs on one thread).
  const InternedString current = system != nullptr ? system->CurrentDeviceName() : InternedString();
  SelectSettingsFor(current);
  bool stick = false;
  if (system != nullptr && !system->StandingStickAnswer(InputDeviceList::Generation(), current, &stick))
    stick = system->IsCurrentDeviceStick();
  // The stick path calls out for its shaping steps; apart, the mouse path
  // keeps its values in registers instead of in the memory those calls
  // write through.
  if (stick) return ProcessStick(system, dt, outFirst, outSecond);
  float first = 0.0f;
  float second = 0.0f;
  if (useChannels != 0) {
    first = channelA.value - channelB.value;
    second = channelC.value - channelD.value;
  }
  // The length of the unfiltered values, found only where it is asked for
  // (a mouse moving with the neutral multipliers never needs it).
  const float lengthSquared = second * second + first * first;
  const auto length = [lengthSquared] { return ClampedLength(lengthSquared); };

  second = secondAxisFilter.StepInline(second);
  first = firstAxisFilter.StepInline(first);
  const LookBindings* bindings = Bindings();
  const float sensitivity = bindings != nullptr ? bindings->mouseSensitivity : LookTuningFields::DefaultMouseSensitivity;
  const float scale = sensitivity * LookMouseFactor * mouseScale;
  first *= scale;
  if (system != nullptr && system->lookPreferences.invert) first = -first;
  second *= scale;
  static const InternedString mouseName = MouseDeviceName();  // the same name for the whole run
  if (settings_->deviceName != mouseName) {
    if (length() > InputZeroThreshold) {
      multiplierSecond = multiplierFirst = LookNeutralMultiplier;
      releaseTimer = 0.0f;
    }
  } else {
    TrackMotion(first, second);
  }
  return FinishProcess(system, dt, [&length] { return Zero(length()); }, first, second, outFirst, outSecond);
}

float LookAction::ProcessStick(InputSystem* system, float dt, float* outFirst, float* outSecond) {
  float first = 0.0f;
  float second = 0.0f;
  if (useChannels != 0) {
    first = channelB.value - channelA.value;
    second = channelC.value - channelD.value;
  }
  float length = ClampedLength(second * second + first * first);
  ApplyDeadZone(&second, &first, &length);
  ClampToRange(&second, &first, &length);
  TrackMotion(first, second);
  float curveFactor = InputUnit;
  if (const Curve* curve = GetScriptCurve(responseCurve_)) curveFactor = curve->Evaluate(length);
  float sensSecond = settings_->sensitivitySecond;
  float sensFirst = settings_->sensitivityFirst;
  if (accelerationEnabled != 0) {
    sensSecond *= multiplierSecond;
    sensFirst *= multiplierFirst;
  }
  UpdateAcceleration(first, second, length, dt);
  second = second * sensSecond * curveFactor * dt;
  first = first * sensFirst * curveFactor * dt;
  return FinishProcess(system, dt, [length] { return Zero(length); }, first, second, outFirst, outSecond);
}

void LookAction::Update(float dt) {
  float first = 0.0f;
  float second = 0.0f;
  ProcessInline(dt, &first, &second);
  if (invertFirst != 0) first = -first;
  if (invertSecond != 0) second = -second;
  Publish(first, second, 0.0f);
}

}  // namespace engine
