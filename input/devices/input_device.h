#pragma once
// InputDevice: one input source with a flat table of input values indexed by
// a device-specific code. Channels, bindings and capture read only that
// table and the virtual operations below; the device classes turn their
// hardware state into the table on every Read.
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/string.h"
#include "input/input_constants.h"

namespace engine {

using InputDeviceCallback = Callable<void()>;
// Told when a control of the device is let go: the device's type name, the
// code and the millisecond tick of its press (0 when the press was not
// seen).
using InputControlListener = void (*)(InternedString deviceType, uint32_t code, uint32_t pressTick);

class InputDevice {
 public:
  // Per-code flag: the code reads 0 until the next poll clears the flags.
  static constexpr uint8_t MaskedFlag = 0x08;

  explicit InputDevice(InternedString name);
  virtual ~InputDevice();
  InputDevice(const InputDevice&) = delete;
  InputDevice& operator=(const InputDevice&) = delete;

  // ----- virtual operations (the base answers are those of a device with no
  // hardware behind it) -------------------------------------------------------
  virtual bool Open() { return true; }
  virtual void Close() {}
  // Zeroes the values, the previous values and the flags.
  virtual void Clear();
  virtual void Read() {}
  virtual void Flush() {}
  virtual void SetAliasMode(uint32_t) {}
  virtual bool SetCooperation(const void* window, bool exclusive);
  // The value is above the press threshold.
  virtual bool IsCodeDown(int32_t code) const;
  virtual void SetAcquired(bool) {}
  virtual void SetStickDeadZone(int32_t, const float[2], bool) {}
  virtual void SetTriggerThreshold(int32_t, float) {}
  virtual void SetOutput(float, float, bool) {}
  virtual void SetStickInUse(bool) {}
  virtual bool IsStickDevice() const { return false; }
  // Writes a terminated name of at most 260 characters; false when the
  // device has no name for the code.
  virtual bool GetInputName(int32_t, wchar_t* buffer) const;
  virtual int32_t GetDeviceNumber() const { return -1; }

  // ----- table access ----------------------------------------------------------
  // 0 for a masked code or a code outside the table. Inline: every channel
  // reads them for each code of its bindings in every frame.
  float GetValue(int32_t code) const {
    return InRange(code) && (flags_[code] & MaskedFlag) == 0 ? values_[code] : 0.0f;
  }
  float GetPreviousValue(int32_t code) const {
    return InRange(code) && (flags_[code] & MaskedFlag) == 0 ? previousValues_[code] : 0.0f;
  }
  void SetValue(int32_t code, float value);
  // Stores the value only when its magnitude is above the current one's.
  void MergeValue(int32_t code, float value);
  bool HasChanged(int32_t code) const;
  void MaskCode(int32_t code);
  void UnmaskAll();
  // The lowest code that is idle now and was not before the last poll; -1.
  int32_t FindReleasedInput() const;
  // The largest magnitude among codes first..last (lowest code on a tie);
  // *outCode is written only when a nonzero value is found.
  float GetStrongestInput(int32_t first, int32_t last, int32_t* outCode) const;
  // Turning capture off releases the device and clears it first.
  void SetCaptureWanted(bool wanted);
  bool CaptureWanted() const { return captureWanted_ != 0; }

  // The poll step of one device: previous := current, flags cleared, Read,
  // and a clear while capture is not wanted.
  void PollOnce();

  InternedString Name() const { return deviceName_; }
  int32_t Alias(int32_t code) const { return InRange(code) ? aliases_[code] : -1; }
  uint8_t Flags(int32_t code) const { return InRange(code) ? flags_[code] : 0; }

  // Callables attached by other modules (InputDeviceCallback).
  EngineArray& Callbacks() { return callbacks_; }
  void DestroyCallbacks();

  // Control listeners (InputControlListener): appended, removed one equal
  // entry at a time, or all at once.
  bool AddControlListener(InputControlListener listener);
  bool RemoveControlListener(InputControlListener listener);
  void ClearControlListeners() { controlListeners_.Free(); }
  int32_t ControlListenerCount(InputControlListener listener) const;
  // A press seen by the last poll: the code was idle before it and is down now.
  bool WasJustPressed(int32_t code) const {
    return InRange(code) && previousValues_[code] <= InputPressThreshold && IsCodeDown(code);
  }

 protected:
  static bool InRange(int32_t code) { return code >= 0 && code < InputCodeCount; }

  float values_[InputCodeCount];
  uint8_t flags_[InputCodeCount];
  int32_t aliases_[InputCodeCount];
  float previousValues_[InputCodeCount];
  InternedString deviceName_;
  uint8_t captureWanted_ = 1;
  EngineArray callbacks_;
  EngineArray controlListeners_;           // InputControlListener
  uint32_t pressTicks_[InputCodeCount] = {};  // of the codes held down now
};

}  // namespace engine
