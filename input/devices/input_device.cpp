/*
 * Keeps one device's values by code and derives changes, presses and releases from two successive
 * polls. PollOnce saves the current values as the previous ones, lets the derived class's Read
 * refill the table, and then tells the control listeners about releases. Masks act only through
 * GetValue and GetPreviousValue; the change, release and strongest-input searches read the arrays
 * directly and ignore them.
 */
#include "input/devices/input_device.h"

#include "core/events/engine_hooks.h"
#include "engine/time.h"

#include <cmath>
#include <cstring>
#include <new>

namespace engine {

InputDevice::InputDevice(InternedString name) : deviceName_(name) {
  std::memset(values_, 0, sizeof(values_));
  std::memset(flags_, 0, sizeof(flags_));
  std::memset(previousValues_, 0, sizeof(previousValues_));
  for (int32_t& alias : aliases_) alias = -1;
}

InputDevice::~InputDevice() {
  DestroyCallbacks();
  controlListeners_.Free();
}

bool InputDevice::AddControlListener(InputControlListener listener) {
  return AppendHookFunction(controlListeners_, listener);
}
bool InputDevice::RemoveControlListener(InputControlListener listener) {
  return RemoveFirstHookFunction(controlListeners_, listener);
}
int32_t InputDevice::ControlListenerCount(InputControlListener listener) const {
  return CountHookFunction(controlListeners_, listener);
}

void InputDevice::DestroyCallbacks() {
  // Callables are objects in untyped storage, so each is destroyed by hand before the memory goes.
  // The listeners are plain function pointers and need only Free.
  for (int32_t i = 0; i < callbacks_.count; ++i) ArrayAt<InputDeviceCallback>(callbacks_, i).~InputDeviceCallback();
  callbacks_.Free();
}

void InputDevice::Clear() {
  std::memset(values_, 0, sizeof(values_));
  std::memset(previousValues_, 0, sizeof(previousValues_));
  std::memset(flags_, 0, sizeof(flags_));
}

bool InputDevice::SetCooperation(const void*, bool) { return true; }

bool InputDevice::IsCodeDown(int32_t code) const { return GetValue(code) > InputPressThreshold; }

bool InputDevice::GetInputName(int32_t, wchar_t* buffer) const {
  if (buffer != nullptr) buffer[0] = 0;
  return false;
}

void InputDevice::SetValue(int32_t code, float value) {
  if (InRange(code)) values_[code] = value;
}

void InputDevice::MergeValue(int32_t code, float value) {
  // Compares magnitudes but stores the signed value: -0.8 replaces 0.5, 0.5 does not replace -0.8,
  // and on a tie the stored value stays.
  if (InRange(code) && std::fabs(value) > std::fabs(values_[code])) values_[code] = value;
}

bool InputDevice::HasChanged(int32_t code) const {
  if (!InRange(code)) return false;
  return std::fabs(previousValues_[code] - values_[code]) > InputZeroThreshold;
}

// A mask lasts until the next PollOnce, which zeroes the flags, so it has to be set again after
// each poll.
void InputDevice::MaskCode(int32_t code) {
  if (InRange(code)) flags_[code] |= MaskedFlag;
}

void InputDevice::UnmaskAll() {
  for (uint8_t& flag : flags_) flag &= static_cast<uint8_t>(~MaskedFlag);
}

int32_t InputDevice::FindReleasedInput() const {
  for (int32_t code = 0; code < InputCodeCount; ++code) {
    // Magnitudes are compared, so an axis returning from a negative value counts as released too.
    if (std::fabs(values_[code]) < InputZeroThreshold && !(std::fabs(previousValues_[code]) < InputZeroThreshold)) {
      return code;
    }
  }
  return -1;
}

// Out-of-table bounds are clipped, and an empty range gives 0. Callers should preset *outCode,
// since an idle range leaves it untouched.
float InputDevice::GetStrongestInput(int32_t first, int32_t last, int32_t* outCode) const {
  if (first < 0) first = 0;
  if (last >= InputCodeCount) last = InputCodeCount - 1;
  float strongest = 0.0f;
  for (int32_t code = first; code <= last; ++code) {
    const float magnitude = std::fabs(values_[code]);
    if (magnitude > strongest) {
      strongest = magnitude;
      if (outCode != nullptr) *outCode = code;
    }
  }
  return strongest;
}

void InputDevice::SetCaptureWanted(bool wanted) {
  // Acts only on the change from wanted to unwanted. Turning capture on again sets just the flag
  // and does not acquire the device.
  if (captureWanted_ != 0 && !wanted) {
    SetAcquired(false);
    Clear();
  }
  captureWanted_ = wanted ? 1 : 0;
}

void InputDevice::PollOnce() {
  // The copy must come before Read overwrites the values; otherwise both tables would match and no
  // press or release could be seen.
  std::memcpy(previousValues_, values_, sizeof(values_));
  std::memset(flags_, 0, sizeof(flags_));
  Read();
  // Read still runs while capture is off, but its result is dropped. Clear wipes the previous
  // values too, so nothing from this poll carries into the next.
  if (captureWanted_ == 0) Clear();
  // Press ticks are kept only while someone listens; a release then tells
  // the listeners how long the control was held.
  if (controlListeners_.count == 0) return;
  for (int32_t code = 0; code < InputCodeCount; ++code) {
    const bool was = previousValues_[code] > InputPressThreshold;
    // Goes through the virtual test, so masked codes and codes a device class excludes do not
    // count as presses.
    const bool down = IsCodeDown(code);
    if (down && !was) {
      pressTicks_[code] = GetTickMilliseconds();
    } else if (was && !down) {
      const uint32_t pressTick = pressTicks_[code];
      // Zeroed once used, so a later release without a seen press reports 0. A press noted at tick
      // 5000 and released at 5200 passes 5000; the listener works out the 200 itself.
      pressTicks_[code] = 0;
      for (int32_t i = 0; i < controlListeners_.count; ++i)
        ArrayAt<InputControlListener>(controlListeners_, i)(deviceName_, static_cast<uint32_t>(code), pressTick);
    }
  }
}

}  // namespace engine
