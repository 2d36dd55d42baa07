#pragma once
// The desktop's keyboard, mouse and joysticks, read through the device
// interface of the stand-in (platform/input/). Each poll copies the device's
// state record into the value table, adds presses that began and ended
// between two polls from the device's event buffer, and names the inputs
// for display.
#include <cstddef>
#include <cstdint>

#include "input/devices/input_device.h"

namespace engine {

namespace platform {
struct VirtualDeviceState;
}

// The common base: the device's state in the stand-in, opened by the
// class's Open and released by Close.
class DirectInputDevice : public InputDevice {
 public:
  // Events asked for in one buffered read, and the buffer size set at open.
  static constexpr int32_t EventBufferSize = 30;

  DirectInputDevice(InternedString name, platform::VirtualDeviceState* state);
  ~DirectInputDevice() override;

  void Close() override;
  void SetAcquired(bool acquired) override;
  // Foreground, exclusive or not; true only when the device takes it (or
  // when it never opened: there is nothing to configure).
  bool SetCooperation(const void* window, bool exclusive) override;
  // Empties the event buffer.
  void Flush() override;

  bool IsOpen() const { return open_; }

 protected:
  // Creates the device; false leaves it unopened.
  bool CreateDevice();
  // The buffered events that report a press (data bit 7), as offsets into
  // out (capacity EventBufferSize); -1 when the read fails.
  int32_t ReadPresses(uint32_t* out);

  platform::VirtualDeviceState* state_;
  bool open_ = false;
};

class KeyboardDevice : public DirectInputDevice {
 public:
  // Print Screen: the device interface leaves its byte clear, so it is read
  // from the asynchronous key state of this virtual key.
  static constexpr int32_t PrintScreenCode = 183;
  static constexpr int32_t PrintScreenVirtualKey = 44;

  explicit KeyboardDevice(platform::VirtualDeviceState* state);

  bool Open() override;
  void Read() override;
  // Always non-exclusive foreground.
  bool SetCooperation(const void* window, bool exclusive) override;
  // Bit 0 clear: the right modifiers read as the left ones; bit 1: keypad
  // digits and operators read as the digit row and main block; bit 2
  // (over bit 1): keypad digits read as the navigation keys.
  void SetAliasMode(uint32_t flags) override;
  bool GetInputName(int32_t code, wchar_t* buffer) const override;

  static bool IsModifierKey(int32_t code);

 private:
  uint8_t keyState_[256] = {};
};

struct MouseRawState {
  int32_t x = 0, y = 0, wheel = 0;
  uint8_t buttons[8] = {};
};

class MouseDevice : public DirectInputDevice {
 public:
  // Codes: 0..7 buttons; 32/33 x +/-, 34/35 y +/-, 36/37 wheel +/-.
  static constexpr int32_t FirstAxisCode = 32;

  explicit MouseDevice(platform::VirtualDeviceState* state);

  bool Open() override;
  void Read() override;
  // The movement codes 32..35 are never "down".
  bool IsCodeDown(int32_t code) const override;
  bool GetInputName(int32_t code, wchar_t* buffer) const override;

  void GetRawState(MouseRawState* out) const;
  void SetScale(float scale);
  float Scale() const { return scaleSetting_; }
  static int32_t GetInputKind(int32_t code) { return code >= 32 && code <= 37 ? 2 : 0; }
  const float* Position() const { return position_; }

 private:
  float position_[3] = {};
  float delta_[3] = {};
  float scaleSetting_ = 0.0f;
  MouseRawState rawState_;
  uint8_t swapButtons_ = 0;
};

class JoystickDevice : public DirectInputDevice {
 public:
  // The axis range set at open and the unit of the dead-zone property.
  static constexpr int32_t AxisRange = 10000;
  static constexpr float DeadZoneUnit = 10000.0f;

  explicit JoystickDevice(platform::VirtualDeviceState* state);

  bool Open() override;
  void Read() override;
  // Always exclusive background.
  bool SetCooperation(const void* window, bool exclusive) override;
  bool GetInputName(int32_t code, wchar_t* buffer) const override;
  bool IsStickDevice() const override { return true; }

  void SetDeadZone(float deadZone);
  float DeadZone() const { return deadZone_; }
  static int32_t GetInputKind(int32_t code) { return code >= 32 && code <= 63 ? 1 : 0; }

 private:
  float axisScale_ = 4.0f;
  float deadZone_ = 0.25f;
};

// Writes text into a name buffer of InputNameCapacity characters, cut and
// terminated; used by every device's GetInputName.
inline constexpr int32_t InputNameCapacity = 260;
void WriteInputName(wchar_t* buffer, const char* text);

// A device's fixed names of its codes.
struct InputCodeName {
  int32_t code;
  const char* text;
};
// The code's name from the table into buffer; without one, the numbered
// name (prefix and code + 1) when a prefix is given (true), else an empty
// name (false).
bool NameFromTable(const InputCodeName* names, size_t count, int32_t code, const char* numberedPrefix,
                   wchar_t* buffer);
template <size_t N>
bool NameFromTable(const InputCodeName (&names)[N], int32_t code, const char* numberedPrefix, wchar_t* buffer) {
  return NameFromTable(names, N, code, numberedPrefix, buffer);
}

}  // namespace engine
