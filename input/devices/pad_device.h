#pragma once
// Game pads: PadDevice turns two sticks and two triggers into input codes
// with dead zones and carries the vibration request logic; XInputPad reads
// one slot of the pad library, HidPad talks to one HID pad through its input
// and output reports.
//
// Pad codes: 0, 1 menu buttons; 2..5 pad up, down, left, right; 6, 7 stick
// buttons; 8..11 face buttons bottom, right, left, top; 12, 13 shoulders;
// 14, 15 triggers; 32..35 left stick +x, -x, +y, -y; 36..39 the right stick;
// 48, 49 the stick magnitudes; the HID pad adds 64 (system button) and
// 65..70 (touch pad).
#include <cstdint>
#include <vector>

#include "input/devices/hid_pad_report.h"
#include "input/devices/input_device.h"

namespace engine {

namespace platform {
struct VirtualHidEntry;
}

struct StickMapping {
  float deadZone[2];
  uint8_t radial = 1;
  int32_t positiveY = -1, negativeY = -1, negativeX = -1, positiveX = -1, magnitude = -1;
  uint8_t enabled = 0;
};

struct TriggerMapping {
  float threshold = 0.12f;
  int32_t code = -1;
  uint8_t enabled = 0;
};

class PadDevice : public InputDevice {
 public:
  explicit PadDevice(InternedString name);

  void SetStickDeadZone(int32_t stick, const float pair[2], bool radial) override;
  void SetTriggerThreshold(int32_t trigger, float threshold) override;
  // Values clamped to 0..full; requests between two sends keep their
  // element-wise maximum; force sends at the next update.
  void SetOutput(float first, float second, bool force) override;
  bool IsStickDevice() const override { return true; }

  void SetVibrationEnabled(bool enabled);
  void MapStick(int32_t stick, int32_t positiveY, int32_t negativeY, int32_t negativeX, int32_t positiveX,
                int32_t magnitude);
  void MapTrigger(int32_t trigger, int32_t code);

  const StickMapping& Stick(int32_t stick) const { return sticks_[stick & 1]; }
  const TriggerMapping& Trigger(int32_t trigger) const { return triggers_[trigger & 1]; }

 protected:
  struct StickValue {
    float x, y;
  };
  virtual StickValue ReadStick(int32_t stick) = 0;
  virtual float ReadTrigger(int32_t trigger) = 0;
  virtual void SendVibration(float first, float second) = 0;

  // Shapes the sticks and triggers into their codes and sends a pending
  // vibration request; run by every pad read after its state is fetched.
  void UpdateAxesAndVibration();
  // The code maps both pad classes open with.
  void MapDefaultCodes();
  // Merges the full value into a code when the condition holds.
  void PressIf(bool down, int32_t code) {
    if (down) MergeValue(code, InputUnit);
  }

  StickMapping sticks_[2];
  TriggerMapping triggers_[2];
  uint8_t vibrationEnabled_ = 0;
  uint8_t vibrationPending_ = 0;
  uint8_t vibrationForce_ = 0;
  uint32_t lastSendTime_ = 0;
  float requestMax_[2] = {};
  float requestLatest_[2] = {};
  float lastSent_[2] = {};
  uint32_t minSendInterval_ = 0;
};

// One slot of the pad library.
class XInputPad : public PadDevice {
 public:
  // The pad library's vibration interval.
  static constexpr uint32_t SendInterval = 50;

  explicit XInputPad(int32_t userIndex);
  XInputPad(InternedString name, int32_t userIndex);

  bool Open() override;
  void Read() override;
  bool GetInputName(int32_t code, wchar_t* buffer) const override;
  int32_t GetDeviceNumber() const override { return userIndex_; }

  bool Connected() const { return connected_ != 0; }
  bool NewlyConnected() const { return newlyConnected_ != 0; }
  bool Disconnected() const { return disconnected_ != 0; }

 protected:
  StickValue ReadStick(int32_t stick) override;
  float ReadTrigger(int32_t trigger) override;
  void SendVibration(float first, float second) override;

 private:
  struct GamepadRecord {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
  };
  GamepadRecord state_;
  int32_t newlyConnected_ = 0;
  int32_t disconnected_ = 0;
  int32_t connected_ = 0;
  int32_t userIndex_;
};

class HidPad : public PadDevice {
 public:
  // A read or write still incomplete after this many milliseconds is
  // cancelled.
  static constexpr uint32_t IoPatience = 100;
  // The largest report length taken from a device's capabilities.
  static constexpr uint32_t MaxReportLength = 1024;

  explicit HidPad(platform::VirtualHidEntry* entry);
  ~HidPad() override;

  bool Open() override;
  void Close() override;
  void Read() override;
  bool GetInputName(int32_t code, wchar_t* buffer) const override;
  int32_t GetDeviceNumber() const override { return 0; }

  bool Connected() const { return connected_ != 0; }
  bool Bluetooth() const { return bluetooth_ != 0; }
  const HidPadState& Parsed() const { return parsed_; }

 protected:
  StickValue ReadStick(int32_t stick) override;
  float ReadTrigger(int32_t trigger) override;
  void SendVibration(float first, float second) override;

 private:
  bool ReadReport();
  bool WriteOutputReport();

  platform::VirtualHidEntry* entry_;
  uint16_t inputReportLength_ = 0;
  uint16_t outputReportLength_ = 0;
  bool fileOpen_ = false;
  std::vector<uint8_t> report_, readBuffer_, outputReport_;
  uint32_t reportBytes_ = 0;
  uint8_t bluetooth_ = 0;
  uint32_t readStarted_ = 0, writeStarted_ = 0;
  uint8_t readPending_ = 0, writePending_ = 0;
  HidPadState parsed_;
  uint8_t connected_ = 0;
};

}  // namespace engine
