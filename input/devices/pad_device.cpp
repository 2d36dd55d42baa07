/*
 * Turns the raw state of two kinds of game pad into largely shared input codes and paces the
 * vibration sent back. On a poll, a pad's Read clears its values, fetches the hardware state,
 * calls UpdateAxesAndVibration and then presses its button codes. UpdateAxesAndVibration pulls
 * sticks and triggers through the pad's own ReadStick and ReadTrigger, shapes them, and passes a
 * due vibration to its SendVibration. SetOutput merely records a request, which leaves with a
 * later Read that finds the pad. Open has to run before that, since it maps the codes, and an
 * unmapped stick or trigger is skipped.
 */
#include "input/devices/pad_device.h"

#include <cmath>
#include <cstring>

#include "engine/time.h"
#include "input/devices/direct_input_device.h"
#include "input/devices/input_device_list.h"
#include "input/input_settings.h"
#include "platform/input/virtual_input.h"

namespace engine {

namespace {

// Below this a radial dead-zone value counts as none.
constexpr float RadialSmallThreshold = 0.001f;
// The stick dead zones a pad starts with (both axes).
constexpr float PadInitialDeadZone = InputDefaultDeadZoneInner;
constexpr float PadDeadZoneFactor = 1.0f;
// Pad library sticks (-32768..32767) and trigger bytes onto the unit.
constexpr float XInputStickFactor = 2.0f / 65535.0f;
// Makes the uneven raw range symmetric: -32768 gives (-65536 + 1) / 65535 = -1 and 32767 gives
// (65534 + 1) / 65535 = 1. A raw 0 lands on 1/65535 instead of 0, so a resting stick reads exactly
// zero only after a dead zone.
constexpr float XInputStickOffset = 1.0f / 65535.0f;
constexpr float ByteFactor = 1.0f / 255.0f;
constexpr float MotorMaximum = 65535.0f;
// Touches right of this x count as the right half of the touch pad.
constexpr int32_t TouchSplit = 960;
// Reads that complete at once are drained up to this many per poll.
constexpr int32_t MaxReadsPerPoll = 64;

// The largest stick dead zone a pad takes (of the full value). The shaping
// divides by the full value less the zone, and a stick's corner reads past
// the full value: a zone of the full value from the settings file divided
// the corner by zero into infinities and no numbers on every stick code.
constexpr float PadMaxDeadZone = 0.95f;

// Within low..high; a value that is no number reads as low.
float Clamp(float v, float low, float high) { return v >= low ? (v > high ? high : v) : low; }

// Keyed by the codes that MapDefaultCodes and Read use, so a changed code has to change here too.
// The stick magnitude codes 48 and 49 have no entry.
constexpr InputCodeName PadNames[] = {
    {0, "Start"},       {1, "Back"},          {2, "D-Pad Up"},     {3, "D-Pad Down"},   {4, "D-Pad Left"},
    {5, "D-Pad Right"}, {6, "Left Stick"},    {7, "Right Stick"},  {8, "A"},            {9, "B"},
    {10, "X"},          {11, "Y"},            {12, "Left Bumper"}, {13, "Right Bumper"}, {14, "Left Trigger"},
    {15, "Right Trigger"}, {32, "Left Stick Right"}, {33, "Left Stick Left"}, {34, "Left Stick Up"},
    {35, "Left Stick Down"}, {36, "Right Stick Right"}, {37, "Right Stick Left"}, {38, "Right Stick Up"},
    {39, "Right Stick Down"},
};
// Codes 0 to 39 mean the same control as in PadNames under this pad's own labels, so a binding by
// code works on both pads; 64 to 70 exist on this pad alone.
constexpr InputCodeName HidPadNames[] = {
    {0, "Options"},     {1, "Share"},         {2, "D-Pad Up"},     {3, "D-Pad Down"},   {4, "D-Pad Left"},
    {5, "D-Pad Right"}, {6, "L3"},            {7, "R3"},           {8, "Cross"},        {9, "Circle"},
    {10, "Square"},     {11, "Triangle"},     {12, "L1"},          {13, "R1"},          {14, "L2"},
    {15, "R2"},         {32, "Left Stick Right"}, {33, "Left Stick Left"}, {34, "Left Stick Up"},
    {35, "Left Stick Down"}, {36, "Right Stick Right"}, {37, "Right Stick Left"}, {38, "Right Stick Up"},
    {39, "Right Stick Down"}, {64, "System"}, {65, "Touch Left"}, {66, "Touch Right"}, {67, "Touch Both"},
    {68, "Touch Click Left"}, {69, "Touch Click Right"}, {70, "Touch Click Both"},
};


}  // namespace

// ----- PadDevice ----------------------------------------------------------------------

PadDevice::PadDevice(InternedString name) : InputDevice(name) {
  for (StickMapping& stick : sticks_) {
    stick.deadZone[0] = PadInitialDeadZone * PadDeadZoneFactor;
    stick.deadZone[1] = PadInitialDeadZone * PadDeadZoneFactor;
  }
}

// The pair is a share of the full value, x first and then y. Out-of-range shares are clamped
// rather than refused, while a bad stick index or a null pair leaves the old setting in place.
void PadDevice::SetStickDeadZone(int32_t stick, const float pair[2], bool radial) {
  if (stick < 0 || stick > 1 || pair == nullptr) return;
  sticks_[stick].deadZone[0] = Clamp(pair[0], 0.0f, PadMaxDeadZone);
  sticks_[stick].deadZone[1] = Clamp(pair[1], 0.0f, PadMaxDeadZone);
  sticks_[stick].radial = radial ? 1 : 0;
}

void PadDevice::SetTriggerThreshold(int32_t trigger, float threshold) {
  // A negative threshold would read a resting trigger as pulled.
  if (trigger >= 0 && trigger <= 1) triggers_[trigger].threshold = Clamp(threshold, 0.0f, InputUnit);
}

// Mind the parameter order: Y goes positive then negative, X goes negative then positive. A
// magnitude code of 0 or less means no magnitude is reported, so code 0 cannot serve for it.
void PadDevice::MapStick(int32_t stick, int32_t positiveY, int32_t negativeY, int32_t negativeX, int32_t positiveX,
                         int32_t magnitude) {
  if (stick < 0 || stick > 1) return;
  StickMapping& s = sticks_[stick];
  s.positiveY = positiveY;
  s.negativeY = negativeY;
  s.negativeX = negativeX;
  s.positiveX = positiveX;
  s.magnitude = magnitude;
  s.enabled = 1;
}

void PadDevice::MapTrigger(int32_t trigger, int32_t code) {
  if (trigger < 0 || trigger > 1) return;
  triggers_[trigger].code = code;
  triggers_[trigger].enabled = 1;
}

// Stick 0 gets up 34, down 35, left 33, right 32 and magnitude 48. The triggers take 14 and 15,
// which is why the button tables in both Read methods leave those two codes out.
void PadDevice::MapDefaultCodes() {
  MapStick(0, 34, 35, 33, 32, 48);
  MapStick(1, 38, 39, 37, 36, 49);
  MapTrigger(0, 14);
  MapTrigger(1, 15);
}

// Keeps two values per motor: the latest request and the peak since the last send, so a short
// pulse between two sends is not lost. With 0.8 and then 0.2 requested before a send, 0.8 goes out
// first; the peak then falls back to 0.2, which differs from what was sent and follows once the
// interval has passed. A forced request drops the peak and skips the interval.
void PadDevice::SetOutput(float first, float second, bool force) {
  requestLatest_[0] = Clamp(first, 0.0f, InputUnit);
  requestLatest_[1] = Clamp(second, 0.0f, InputUnit);
  if (force) vibrationForce_ = 1;
  if (vibrationPending_ == 0 || force) {
    requestMax_[0] = requestLatest_[0];
    requestMax_[1] = requestLatest_[1];
    vibrationPending_ = 1;
  } else {
    requestMax_[0] = std::fmax(requestMax_[0], requestLatest_[0]);
    requestMax_[1] = std::fmax(requestMax_[1], requestLatest_[1]);
  }
}

// Only a real change forces a send, so repeated calls cost nothing. Requests are still recorded
// while vibration is off; the update sends zeros in their place, and switching back on sends the
// recorded values.
void PadDevice::SetVibrationEnabled(bool enabled) {
  const uint8_t value = enabled ? 1 : 0;
  if (value == vibrationEnabled_) return;
  vibrationEnabled_ = value;
  vibrationForce_ = 1;
}

void PadDevice::UpdateAxesAndVibration() {
  for (int32_t i = 0; i < 2; ++i) {
    const StickMapping& stick = sticks_[i];
    if (stick.enabled == 0) continue;
    StickValue v = ReadStick(i);
    if (stick.radial == 0) {
      // Rescales what lies beyond the dead zone so the output starts at 0 at its edge and still
      // reaches the full value. With a zone of 0.2 and a reading of 0.6 of the unit, the result is
      // (0.6 - 0.2) / (1 - 0.2) = 0.5 of the unit. Each axis is treated on its own.
      auto shape = [](float value, float t) {
        if (value > t) return (value - t) / (InputUnit - t) * InputUnit;
        if (value < -t) return (value + t) / (InputUnit - t) * InputUnit;
        return 0.0f;
      };
      v.x = shape(v.x, stick.deadZone[0] * InputUnit);
      v.y = shape(v.y, stick.deadZone[1] * InputUnit);
    } else if (stick.deadZone[0] >= RadialSmallThreshold && stick.deadZone[1] >= RadialSmallThreshold) {
      // The radial form shortens the stick's length and keeps its angle. The zone's radius r0 is
      // worked out for that angle from both shares, so unequal shares give a different radius
      // along x than along y. If either share is below the small threshold, this branch is skipped
      // and the raw values pass through.
      const float angle = std::atan2(v.y, v.x);
      const float sy = std::sin(angle) * stick.deadZone[1];
      const float cx = std::cos(angle) * stick.deadZone[0];
      const float r0 = std::sqrt(sy * sy + cx * cx) * InputUnit;
      const float m = std::sqrt(v.x * v.x + v.y * v.y);
      const float shaped = m > r0 ? (m - r0) / (InputUnit - r0) * InputUnit : 0.0f;
      v.x = std::cos(angle) * shaped;
      v.y = std::sin(angle) * shaped;
    }
    // A signed axis becomes two codes that are never negative: x = -0.5 writes 0.5 to the negative
    // code and 0 to the positive one.
    SetValue(stick.positiveX, v.x >= 0.0f ? v.x : 0.0f);
    SetValue(stick.negativeX, v.x >= 0.0f ? 0.0f : -v.x);
    SetValue(stick.positiveY, v.y >= 0.0f ? v.y : 0.0f);
    SetValue(stick.negativeY, v.y >= 0.0f ? 0.0f : -v.y);
    // Capped because a corner with both axes at the full value would give about 1.41 times that
    // value.
    if (stick.magnitude > 0) SetValue(stick.magnitude, std::fmin(std::sqrt(v.x * v.x + v.y * v.y), InputUnit));
  }
  for (int32_t i = 0; i < 2; ++i) {
    const TriggerMapping& trigger = triggers_[i];
    if (trigger.enabled == 0) continue;
    const float v = ReadTrigger(i);
    const float d = trigger.threshold;
    float shaped = 0.0f;
    // A quarter-unit threshold and a half-unit pull give (0.5 - 0.25) / (1 - 0.25) = 1/3. With the
    // threshold at the full value, a full pull fails v > d, so the zero divisor is not reached.
    if (v > d) {
      shaped = (v - d) / (InputUnit - d);
    } else if (v < -d) {
      shaped = (v + d) / (InputUnit - d);
    }
    SetValue(trigger.code, shaped);
  }

  // Switching vibration off replaces the values here and not in the requests, so the comparison
  // with lastSent_ sees zeros and the requests survive.
  const float a = vibrationEnabled_ != 0 ? requestMax_[0] : 0.0f;
  const float b = vibrationEnabled_ != 0 ? requestMax_[1] : 0.0f;
  const bool changed = a != lastSent_[0] || b != lastSent_[1];
  const uint32_t now = GetTickMilliseconds();
  if (vibrationForce_ != 0) {
    SendVibration(a, b);
  } else {
    // Returning here leaves the pending flag and the peak untouched, so requests keep gathering
    // until the interval is over.
    if (now - lastSendTime_ <= minSendInterval_) return;
    if (changed) {
      SendVibration(a, b);
    } else if (vibrationPending_ == 0) {
      return;
    }
  }
  // Also reached when a request is pending but equals what was last sent: nothing goes out, yet
  // the request counts as served and the interval starts again. Resetting the peak to the latest
  // request lets a motor fall after a pulse.
  requestMax_[0] = requestLatest_[0];
  requestMax_[1] = requestLatest_[1];
  lastSent_[0] = a;
  lastSent_[1] = b;
  lastSendTime_ = now;
  vibrationPending_ = 0;
  vibrationForce_ = 0;
}

// ----- XInputPad ----------------------------------------------------------------------

XInputPad::XInputPad(int32_t userIndex) : XInputPad(XInputPadDeviceName(), userIndex) {}

XInputPad::XInputPad(InternedString name, int32_t userIndex) : PadDevice(name), userIndex_(userIndex) {}

// Succeeds without touching the pad, which may be absent. The forced zero request waits until a
// Read finds the pad and then stops its motors, and the cleared flags make that Read report a new
// connection.
bool XInputPad::Open() {
  SetOutput(0.0f, 0.0f, true);
  MapDefaultCodes();
  newlyConnected_ = disconnected_ = connected_ = 0;
  minSendInterval_ = SendInterval;
  return true;
}

void XInputPad::Read() {
  std::memset(values_, 0, sizeof(values_));
  platform::VirtualPadState pad;
  const bool now = CallPadGetState(static_cast<uint32_t>(userIndex_), &pad) == 0;
  const bool was = connected_ != 0;
  // Both flags compare this poll with the previous one, so each stays set for a single poll.
  disconnected_ = was && !now ? 1 : 0;
  newlyConnected_ = !was && now ? 1 : 0;
  connected_ = now ? 1 : 0;
  // Leaving before the update keeps a pending or forced vibration waiting until the pad is back.
  if (!now) {
    state_ = GamepadRecord{};
    return;
  }
  state_.buttons = pad.buttons;
  state_.leftTrigger = pad.leftTrigger;
  state_.rightTrigger = pad.rightTrigger;
  state_.thumbLX = pad.thumbLX;
  state_.thumbLY = pad.thumbLY;
  state_.thumbRX = pad.thumbRX;
  state_.thumbRY = pad.thumbRY;
  UpdateAxesAndVibration();
  static constexpr struct {
    uint16_t bit;
    int32_t code;
  } Buttons[] = {{0x0010, 0}, {0x0020, 1},  {0x0001, 2},  {0x0002, 3},  {0x0004, 4},  {0x0008, 5},  {0x0040, 6},
                 {0x0080, 7}, {0x1000, 8},  {0x2000, 9},  {0x4000, 10}, {0x8000, 11}, {0x0100, 12}, {0x0200, 13}};
  for (const auto& button : Buttons) PressIf((state_.buttons & button.bit) != 0, button.code);
}

PadDevice::StickValue XInputPad::ReadStick(int32_t stick) {
  const int16_t x = stick == 0 ? state_.thumbLX : state_.thumbRX;
  const int16_t y = stick == 0 ? state_.thumbLY : state_.thumbRY;
  return {x * XInputStickFactor + XInputStickOffset, y * XInputStickFactor + XInputStickOffset};
}

float XInputPad::ReadTrigger(int32_t trigger) {
  return (trigger == 0 ? state_.leftTrigger : state_.rightTrigger) * ByteFactor;
}

void XInputPad::SendVibration(float first, float second) {
  if (connected_ == 0) return;
  // The bounds are tested first so that the cast stays within 16 bits; the fraction is cut off, so
  // 0.5 gives 32767.
  auto speed = [](float v) -> uint16_t {
    if (v <= 0.0f) return 0;
    if (v >= InputUnit) return static_cast<uint16_t>(MotorMaximum);
    return static_cast<uint16_t>(v * MotorMaximum);
  };
  platform::VirtualPadVibration vibration{speed(first), speed(second)};
  CallPadSetState(static_cast<uint32_t>(userIndex_), &vibration);
}

bool XInputPad::GetInputName(int32_t code, wchar_t* buffer) const {
  return NameFromTable(PadNames, code, nullptr, buffer);
}

// ----- HidPad ---------------------------------------------------------------------------

HidPad::HidPad(platform::VirtualHidEntry* entry) : PadDevice(HidPadDeviceName()), entry_(entry) {
  if (entry_ != nullptr) {
    // Lengths come from the device: keep them within what a report can be.
    inputReportLength_ = static_cast<uint16_t>(entry_->inputReportLength > MaxReportLength ? MaxReportLength
                                                                                            : entry_->inputReportLength);
    outputReportLength_ = static_cast<uint16_t>(
        entry_->outputReportLength > MaxReportLength ? MaxReportLength : entry_->outputReportLength);
  }
}

// Pending transfers use this object's buffers, so they are cancelled before the members are
// destroyed.
HidPad::~HidPad() { HidPad::Close(); }

bool HidPad::Open() {
  SetOutput(0.0f, 0.0f, true);
  MapDefaultCodes();
  // A reopen has to cancel running transfers before the buffers below are reassigned, because a
  // pending read still targets readBuffer_.
  Close();
  if (!platform::OpenHidFile(entry_)) return false;
  fileOpen_ = true;
  report_.assign(inputReportLength_, 0);
  readBuffer_.assign(inputReportLength_, 0);
  outputReport_.assign(outputReportLength_, 0);
  reportBytes_ = 0;
  readPending_ = writePending_ = 0;
  // The connection kind is told from the input report length alone: 64 bytes means cable, any
  // other length Bluetooth. It selects the report layout and the way output is written.
  bluetooth_ = inputReportLength_ != 64 ? 1 : 0;
  parsed_ = HidPadState{};
  WriteOutputReport();
  return true;
}

void HidPad::Close() {
  if (!fileOpen_) return;
  if (readPending_ != 0) platform::CancelHidRead(entry_);
  if (writePending_ != 0) platform::CancelHidWrite(entry_);
  readPending_ = writePending_ = 0;
  platform::CloseHidFile(entry_);
  fileOpen_ = false;
}

// Collects the read left pending by an earlier poll, then starts new reads until one stays
// pending, and parses just the newest completed report. True with no new report means parsed_
// still holds the last state; false makes the poll count as disconnected.
bool HidPad::ReadReport() {
  if (!fileOpen_) return false;
  bool got = false;
  uint32_t bytes = 0;
  if (readPending_ != 0) {
    switch (platform::CheckHidRead(entry_, &bytes)) {
      case platform::HidIo::Complete:
        // Copied out because the next read is started on readBuffer_ and may fill it at any time.
        report_ = readBuffer_;
        reportBytes_ = bytes;
        got = true;
        break;
      case platform::HidIo::Pending:
        if (GetTickMilliseconds() - readStarted_ < IoPatience + 1) return true;  // keep the last report
        platform::CancelHidRead(entry_);
        readPending_ = 0;
        return false;
      // A failed read does not end the poll: a new one is started below, and its result decides.
      case platform::HidIo::Failed:
        break;
    }
    readPending_ = 0;
  }
  for (int32_t reads = 0;; ++reads) {
    if (reads == MaxReadsPerPoll) break;  // a device that never runs dry: use the latest
    switch (platform::StartHidRead(entry_, readBuffer_.data(), inputReportLength_, &bytes)) {
      case platform::HidIo::Failed:
        return false;
      case platform::HidIo::Complete:
        report_ = readBuffer_;
        reportBytes_ = bytes;
        got = true;
        // Continues the for loop, not the switch, so a queue of old reports is drained and input
        // does not lag behind.
        continue;
      case platform::HidIo::Pending:
        readStarted_ = GetTickMilliseconds();
        readPending_ = 1;
        break;
    }
    if (!got) return true;
    break;
  }
  ParseHidPadReport(report_.data(), reportBytes_, bluetooth_ != 0, &parsed_);
  return true;
}

// Sends the motor values held in parsed_. Bluetooth uses a direct call; by cable at most one write
// is in flight, and a write still pending within IoPatience makes this return false, while an
// older one is cancelled and replaced.
bool HidPad::WriteOutputReport() {
  if (!fileOpen_) return false;
  if (BuildHidPadOutputReport(parsed_, bluetooth_ != 0, outputReport_.data(), outputReportLength_) == 0) return false;
  if (bluetooth_ != 0) return platform::SetHidOutputReport(entry_, outputReport_.data(), outputReportLength_);
  if (writePending_ != 0) {
    switch (platform::CheckHidWrite(entry_)) {
      case platform::HidIo::Pending:
        if (GetTickMilliseconds() - writeStarted_ < IoPatience) return false;
        platform::CancelHidWrite(entry_);
        break;
      case platform::HidIo::Complete:
      case platform::HidIo::Failed:
        break;
    }
    writePending_ = 0;
  }
  switch (platform::StartHidWrite(entry_, outputReport_.data(), outputReportLength_)) {
    case platform::HidIo::Complete:
      return true;
    case platform::HidIo::Pending:
      writePending_ = 1;
      writeStarted_ = GetTickMilliseconds();
      return true;
    case platform::HidIo::Failed:
      return false;
  }
  return false;
}

void HidPad::Read() {
  std::memset(values_, 0, sizeof(values_));
  connected_ = ReadReport() ? 1 : 0;
  if (connected_ == 0) return;
  UpdateAxesAndVibration();
  const HidPadState& s = parsed_;
  const uint8_t buttons[][2] = {{s.menu[0], 0},        {s.menu[1], 1},      {s.up, 2},         {s.down, 3},
                                {s.left, 4},           {s.right, 5},        {s.stickButton[0], 6},
                                {s.stickButton[1], 7}, {s.faceBottom, 8},   {s.faceRight, 9},  {s.faceLeft, 10},
                                {s.faceTop, 11},       {s.shoulder[0], 12}, {s.shoulder[1], 13}, {s.system, 64}};
  for (const auto& button : buttons) PressIf(button[0] != 0, button[1]);
  // Without a touch packet no touch code is pressed, not even for a click of the touch pad.
  if (s.touchCount < 1) return;
  const HidPadState::TouchPacket& touch = s.touches[0];
  const bool two = touch.active0 != 0 && touch.active1 != 0;
  const bool one = (touch.active0 != 0) != (touch.active1 != 0);
  // With one finger down, x comes from whichever slot is active. A single touch at x = 1200 with
  // the button down presses 69; x = 960 still counts as left. At most one of the codes 65 to 70 is
  // pressed per poll.
  const int32_t x = touch.active0 != 0 ? touch.x0 : touch.x1;
  const bool right = one && x > TouchSplit;
  const bool left = one && !right;
  const bool click = s.touchButton != 0;
  PressIf(one && left && !click, 65);
  PressIf(one && right && !click, 66);
  PressIf(two && !click, 67);
  PressIf(one && left && click, 68);
  PressIf(one && right && click, 69);
  PressIf(two && click, 70);
}

PadDevice::StickValue HidPad::ReadStick(int32_t stick) {
  const float* v = stick == 0 ? parsed_.leftStick : parsed_.rightStick;
  return {v[0], v[1]};
}

float HidPad::ReadTrigger(int32_t trigger) { return parsed_.trigger[trigger & 1]; }

// The motors are stored in parsed_ because WriteOutputReport builds its report from there.
void HidPad::SendVibration(float first, float second) {
  parsed_.largeMotor = first;
  parsed_.smallMotor = second;
  WriteOutputReport();
}

bool HidPad::GetInputName(int32_t code, wchar_t* buffer) const {
  return NameFromTable(HidPadNames, code, nullptr, buffer);
}

}  // namespace engine
