/*
 * Runs the keyboard, mouse, joystick and pad classes against virtual hardware. A test writes raw
 * state into a device state, a pad library slot or a HID entry, polls, and reads the result by
 * input code; raw changes show only after a poll. The first three devices are built directly on a
 * state the test owns, while the XInput pad is found and polled through a device list. Pad timing
 * runs on a hand-driven clock, so intervals and timeouts need no waiting. The virtual directory,
 * swap flag and asynchronous keys are shared between tests and are put back by whoever sets them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/time.h"
#include "input/devices/direct_input_device.h"
#include "input/devices/input_device_list.h"
#include "input/devices/pad_device.h"
#include "input/input_settings.h"
#include "platform/input/virtual_input.h"
#include "platform/os/window.h"

namespace engine {
namespace {

// The buffer is not initialised, so this relies on GetInputName writing a terminator even when it
// answers false. Characters are narrowed one by one, which is enough for the plain ASCII names
// compared here.
std::string NameOf(const InputDevice& device, int32_t code, bool* answered = nullptr) {
  wchar_t buffer[InputNameCapacity];
  const bool ok = device.GetInputName(code, buffer);
  if (answered != nullptr) *answered = ok;
  std::string text;
  for (int32_t i = 0; buffer[i] != 0; ++i) text += static_cast<char>(buffer[i]);
  return text;
}

// Drives the engine timer by hand (milliseconds).
class ManualClock {
 public:
  // Installs a pointer to this object as the timer source, so the clock must stay at its address
  // and outlive whatever reads the time.
  ManualClock() { SetTimerSource(&Ticks, this); }
  ~ManualClock() { SetTimerSource(nullptr); }
  // The timer counts nanoseconds, so Advance(50) adds 50,000,000.
  void Advance(int64_t ms) { nanoseconds_ += ms * 1000000; }

 private:
  static int64_t Ticks(void* self) { return static_cast<ManualClock*>(self)->nanoseconds_; }
  // Starts at one second, so the timer does not read zero at the start of a test.
  int64_t nanoseconds_ = 1000000000;
};

// One keyboard goes through all the stages, so key bytes set in one stage are still there at the
// next poll unless they are cleared.
TEST(KeyboardDeviceTest, KeysPrintScreenBufferedPressesAliasesAndNames) {
  platform::VirtualDeviceState state;
  KeyboardDevice keyboard(&state);
  ASSERT_TRUE(keyboard.Open());
  EXPECT_EQ(state.bufferSize, DirectInputDevice::EventBufferSize);
  for (int32_t code : {157, 184, 54, 220, 74, 82}) EXPECT_EQ(keyboard.Alias(code), -1) << "open leaves no aliases";

  // Bit 7 alone decides: 0x80 reads as down and 0x7F, with the other seven bits set, as up.
  state.keys[30] = 0x80;
  state.keys[31] = 0x7F;  // bit 7 clear: up
  keyboard.PollOnce();
  EXPECT_EQ(keyboard.GetValue(30), 1.0f);
  EXPECT_EQ(keyboard.GetValue(31), 0.0f);

  // Pressed and released between two polls: seen once through the buffer.
  state.keys[30] = 0;
  // The state byte of key 44 is never set, so the buffer is the one place that shows the press.
  // The first poll drains both events and reports 1; the second finds nothing and reports 0.
  platform::PushVirtualDeviceEvent(&state, 44, 0x80);
  platform::PushVirtualDeviceEvent(&state, 44, 0x00);
  keyboard.PollOnce();
  EXPECT_EQ(keyboard.GetValue(44), 1.0f);
  keyboard.PollOnce();
  EXPECT_EQ(keyboard.GetValue(44), 0.0f);

  // Print Screen comes from the asynchronous key state of virtual key 44.
  state.keys[KeyboardDevice::PrintScreenCode] = 0x80;
  keyboard.PollOnce();
  EXPECT_EQ(keyboard.GetValue(183), 0.0f) << "its state byte is not trusted";
  platform::SetAsyncKeyDown(KeyboardDevice::PrintScreenVirtualKey, true);
  keyboard.PollOnce();
  // The asynchronous state is shared by the process. Resetting it before the check is fine because
  // the poll has already stored the value.
  platform::ResetAsyncKeyState();
  EXPECT_EQ(keyboard.GetValue(183), 1.0f);

  state.stateFails = true;
  // Key 5 is marked down in the raw state, so the 0 below comes from the failed read and not from
  // an idle key.
  state.keys[5] = 0x80;
  keyboard.PollOnce();
  EXPECT_EQ(keyboard.GetValue(5), 0.0f) << "a failed state read is all keys up";

  // An alias of -1 means none. Flags 0 fold 157 into 29 and flags 1 leave it alone. Code 79 goes
  // to 2 under flags 3 but to 207 under flags 7, so adding bit 2 changes the target.
  const struct {
    uint32_t flags;
    int32_t code, alias;
  } aliases[] = {{0, 157, 29}, {0, 220, 219}, {1, 157, -1}, {2, 74, 12},   {4, 83, 40},
                 {3, 79, 2},   {7, 79, 207}, {5, 76, 6},   {1, 82, -1},   {0, 82, -1}};
  for (const auto& c : aliases) {
    keyboard.SetAliasMode(c.flags);
    EXPECT_EQ(keyboard.Alias(c.code), c.alias) << c.flags << " " << c.code;
  }

  // Codes without a name fall back to KB and the code plus one: 84 gives KB 85 and 0 gives KB 1.
  const struct {
    int32_t code;
    const char* name;
  } names[] = {{1, "Esc"}, {11, "0"}, {16, "Q"}, {43, "\\"}, {84, "KB 85"}, {0, "KB 1"}, {212, "KB 213"}, {211, "Del"}};
  for (const auto& c : names) EXPECT_EQ(NameOf(keyboard, c.code), c.name) << c.code;
  EXPECT_NE(NameOf(keyboard, 57), "KB 58") << "Space has a name";
  EXPECT_TRUE(KeyboardDevice::IsModifierKey(220));
  EXPECT_FALSE(KeyboardDevice::IsModifierKey(30));
}

TEST(MouseDeviceTest, ButtonsAxesSwapAndNames) {
  platform::VirtualDeviceState state;
  // Set just while the device is made and opened. It is off again before the first poll, yet
  // physical button 0 reads as code 1, so the swap is taken up by then and not looked up at each
  // poll.
  platform::SetMouseButtonsSwapped(true);
  MouseDevice mouse(&state);
  ASSERT_TRUE(mouse.Open());
  platform::SetMouseButtonsSwapped(false);

  state.mouseButtons[0] = 0x80;  // the physical left button
  // An axis is split over two codes that hold positive amounts. An x of -5 gives 5 on code 33 and
  // 0 on 32, a y of 3 gives 3 on 34, and a wheel of -240 gives 2 on 37, at 120 per notch.
  state.mouseDelta[0] = -5;
  state.mouseDelta[1] = 3;
  state.mouseDelta[2] = -240;
  mouse.PollOnce();
  EXPECT_EQ(mouse.GetValue(1), 1.0f);
  EXPECT_EQ(mouse.GetValue(0), 0.0f);
  EXPECT_EQ(mouse.GetValue(33), 5.0f);
  EXPECT_EQ(mouse.GetValue(32), 0.0f);
  EXPECT_EQ(mouse.GetValue(34), 3.0f);
  EXPECT_EQ(mouse.GetValue(35), 0.0f);
  EXPECT_EQ(mouse.GetValue(37), 2.0f);
  EXPECT_FALSE(mouse.IsCodeDown(34)) << "movement is never held";
  EXPECT_TRUE(mouse.IsCodeDown(37));
  MouseRawState raw;
  mouse.GetRawState(&raw);
  // The raw state keeps the sign that the split codes drop.
  EXPECT_EQ(raw.x, -5);
  EXPECT_EQ(mouse.Position()[0], -1.0f) << "running sums are clamped";

  // The deltas were consumed; a buffered click of the middle button shows.
  state.mouseButtons[0] = 0;
  // Buffered events are addressed by byte offset: the three 4-byte axes fill bytes 0 to 11, so 14
  // is button 2.
  platform::PushVirtualDeviceEvent(&state, 14, 0x80);
  mouse.PollOnce();
  EXPECT_EQ(mouse.GetValue(33), 0.0f);
  EXPECT_EQ(mouse.GetValue(2), 1.0f);

  state.stateFails = true;
  // This would read as 9 on code 32 if the failed state read were used.
  state.mouseDelta[0] = 9;
  mouse.PollOnce();
  EXPECT_EQ(mouse.GetValue(32), 0.0f);

  mouse.SetScale(3.0f);
  EXPECT_EQ(mouse.Scale(), 1.0f);
  EXPECT_EQ(MouseDevice::GetInputKind(36), 2);
  EXPECT_EQ(MouseDevice::GetInputKind(7), 0);
  // Named buttons have fixed texts; others fall back to MB and the code plus one, so 8 gives MB 9.
  const struct {
    int32_t code;
    const char* name;
  } names[] = {{0, "LMB"}, {1, "RMB"}, {2, "MMB"}, {32, "MB 33"}, {8, "MB 9"}};
  for (const auto& c : names) EXPECT_EQ(NameOf(mouse, c.code), c.name) << c.code;
}

TEST(JoystickDeviceTest, AxesHatsButtonsAndObjectNames) {
  platform::VirtualDeviceState state;
  // Keyed by byte offset in the joystick state: eight 4-byte axes fill 0 to 31, four 4-byte hats
  // 32 to 47, and the buttons start at 48, so 48 + 3 is button 3.
  state.objectNames = {{0, "X Axis"}, {4, "Y Axis"}, {32, "Hat"}, {48 + 3, "Trigger"}};
  JoystickDevice stick(&state);
  ASSERT_TRUE(stick.Open());
  // One range call for each of the eight axis slots.
  EXPECT_EQ(state.axisRangeCalls, 8);
  EXPECT_EQ(state.axisRange[1], JoystickDevice::AxisRange);
  // In ten-thousandths, as the later check shows, where a dead zone of 1.0 becomes 10000; the
  // starting 2500 is thus a quarter.
  EXPECT_EQ(state.deadZone, 2500);
  int window = 0;
  EXPECT_TRUE(stick.SetCooperation(&window, false));
  EXPECT_TRUE(state.exclusive) << "joysticks are always exclusive";

  // Full scale is 10000: -10000 gives 1.0 on code 33, the minus side of x, and 5000 gives 0.5 on
  // 34.
  state.axes[0] = -10000;
  state.axes[1] = 5000;
  // Hats are in hundredths of a degree clockwise from up, so 9000 is 90 degrees. The direction
  // codes are compared with a tolerance because the result need not be exact.
  state.hats[0] = 9000;  // right
  state.buttons[3] = 0x80;
  stick.PollOnce();
  EXPECT_FLOAT_EQ(stick.GetValue(33), 1.0f);
  EXPECT_EQ(stick.GetValue(32), 0.0f);
  EXPECT_FLOAT_EQ(stick.GetValue(34), 0.5f);
  EXPECT_NEAR(stick.GetValue(50), 1.0f, 1e-5f);
  EXPECT_NEAR(stick.GetValue(48), 0.0f, 1e-5f);
  EXPECT_EQ(stick.GetValue(3), 1.0f);
  // All bits set is how a centred hat is reported; it is not an angle, so the four directions must
  // read 0.
  state.hats[0] = 0xFFFFFFFFu;
  stick.PollOnce();
  for (int32_t code = 48; code < 52; ++code) EXPECT_EQ(stick.GetValue(code), 0.0f) << "released hat " << code;

  // Out of range on purpose: 2.0 is held at 1.0, and the device is sent the matching 10000.
  stick.SetDeadZone(2.0f);
  EXPECT_EQ(stick.DeadZone(), 1.0f);
  EXPECT_EQ(state.deadZone, 10000);
  // On x the even code carries the plus sign, on y the odd one. Code 40 belongs to an axis without
  // a listed name and keeps just the suffix, while 64 lies past the named inputs and gives
  // nothing.
  const struct {
    int32_t code;
    const char* name;
  } names[] = {{3, "Trigger"}, {32, "X Axis +"}, {35, "Y Axis +"}, {51, "Hat left"}, {64, ""}, {40, " +"}};
  for (const auto& c : names) EXPECT_EQ(NameOf(stick, c.code), c.name) << c.code;
  state.objectInfoFails = true;
  EXPECT_EQ(NameOf(stick, 33), " -") << "only the suffix without the object";
}

class PadDeviceTest : public ::testing::Test {
 protected:
  // The directory is shared by the process, so it is cleared before a test as well as after;
  // entries left by another test would otherwise be found.
  void SetUp() override { platform::ResetVirtualInputDirectory(); }
  void TearDown() override { platform::ResetVirtualInputDirectory(); }
  // Bound while the fixture is constructed, before SetUp resets the directory, so the reset has to
  // work on the same object and not replace it.
  platform::VirtualPadLibrary& library = platform::GetVirtualInputDirectory().padLibrary;
  ManualClock clock;
};

TEST_F(PadDeviceTest, XInputSticksTriggersButtonsAndConnection) {
  SystemInputDeviceList list;  // resolves the pad library's entry points
  // Added before Start, so the list has a matching device to find.
  platform::GetVirtualInputDirectory().hidEntries.push_back({0x045E, 0x028E, "pad", 64, 32, false, {}});
  ASSERT_TRUE(list.Start());
  auto* pad = static_cast<XInputPad*>(list.FindDevice(XInputPadDeviceName()));
  ASSERT_NE(pad, nullptr);

  const float inner = 0.3f;
  const float zone[2] = {inner, inner};
  // Stick 0 gets one radial zone, stick 1 a zone per axis. On stick 0, 6000 of 32767 is about 0.18
  // per axis and 0.26 in length, under 0.3, so both axes and the magnitude on code 48 read 0. On
  // stick 1, -8000 is about 0.24 and y drops out, while x stays at full.
  pad->SetStickDeadZone(0, zone, true);
  pad->SetStickDeadZone(1, zone, false);
  platform::VirtualPadState& slot = library.users[0];
  slot.thumbLX = 6000;   // about 0.18 on x and y: inside the radial zone
  slot.thumbLY = 6000;
  slot.thumbRX = 32767;  // full right; y inside its own zone
  slot.thumbRY = -8000;
  // The threshold equals byte 31 scaled to 0 to 1, so it pins the boundary: a trigger has to
  // exceed its threshold to read above 0.
  pad->SetTriggerThreshold(0, 31 * (1.0f / 255.0f));  // the byte read exactly
  slot.leftTrigger = 31;
  slot.rightTrigger = 255;
  // Three button bits, which show below as codes 0, 11 and 13. Code 8, named A, has no bit set and
  // stays up.
  slot.buttons = 0x0010 | 0x8000 | 0x0200;
  list.Poll();
  EXPECT_TRUE(pad->Connected());
  EXPECT_TRUE(pad->NewlyConnected());
  for (int32_t code : {32, 33, 34, 35, 48}) EXPECT_EQ(pad->GetValue(code), 0.0f) << "radial dead zone " << code;
  EXPECT_NEAR(pad->GetValue(36), 1.0f, 1e-4f);
  EXPECT_EQ(pad->GetValue(39), 0.0f);
  EXPECT_NEAR(pad->GetValue(49), 1.0f, 1e-4f);
  EXPECT_EQ(pad->GetValue(14), 0.0f) << "a trigger at its threshold";
  EXPECT_FLOAT_EQ(pad->GetValue(15), 1.0f);
  for (int32_t code : {0, 11, 13}) EXPECT_EQ(pad->GetValue(code), 1.0f) << code;
  EXPECT_EQ(pad->GetValue(8), 0.0f);

  // The slot still holds its button bits, so the 0 on code 0 below comes from the lost connection.
  library.disconnected[0] = true;
  list.Poll();
  EXPECT_TRUE(pad->Disconnected());
  EXPECT_EQ(pad->GetValue(0), 0.0f);
  EXPECT_EQ(pad->GetDeviceNumber(), 0);
  bool answered = true;
  EXPECT_EQ(NameOf(*pad, 8), "A");
  EXPECT_EQ(NameOf(*pad, 20, &answered), "");
  EXPECT_FALSE(answered);
}

// The list's own stick settings, handed to every device, leave a pad's
// starting dead zones as they were: a half deflection on y still reads.
TEST_F(PadDeviceTest, TheListsDefaultStickSettingsKeepThePadsDeadZones) {
  SystemInputDeviceList list;
  platform::GetVirtualInputDirectory().hidEntries.push_back({0x045E, 0x028E, "pad", 64, 32, false, {}});
  ASSERT_TRUE(list.Start());
  auto* pad = static_cast<XInputPad*>(list.FindDevice(XInputPadDeviceName()));
  ASSERT_NE(pad, nullptr);
  platform::VirtualPadState& slot = library.users[0];
  slot.thumbRY = 16384;  // half up
  list.Poll();
  const float before = pad->GetValue(49);  // the right stick's magnitude
  list.ApplyAxisSettings();
  // Values are worked out during a poll, so a changed dead zone would show only after this second
  // one.
  list.Poll();
  // Without this the equality below could hold trivially, with both readings inside a dead zone.
  EXPECT_GT(before, 0.0f);
  EXPECT_EQ(pad->GetValue(49), before);
}

TEST_F(PadDeviceTest, VibrationRequestsSendTheirMaximumOncePerInterval) {
  SystemInputDeviceList list;
  platform::GetVirtualInputDirectory().hidEntries.push_back({0x045E, 0x028E, "pad", 64, 32, false, {}});
  ASSERT_TRUE(list.Start());
  auto* pad = static_cast<XInputPad*>(list.FindDevice(XInputPadDeviceName()));
  ASSERT_NE(pad, nullptr);
  pad->SetVibrationEnabled(true);
  list.Poll();  // the forced send of the enable
  // Later counts are taken relative to this, after the forced send, so the test does not depend on
  // how many sends the start-up made.
  const int32_t sends = library.setStateCalls;

  clock.Advance(XInputPad::SendInterval + 1);
  // Requests made between two sends are merged per motor by their maximum: 0.2 and 0.6 give 0.6 on
  // the left, 0.9 and 0.1 give 0.9 on the right. Scaled to 65535 and cut to whole numbers, that is
  // 39321 and 58981.
  pad->SetOutput(0.2f, 0.9f, false);
  pad->SetOutput(0.6f, 0.1f, false);
  list.Poll();
  EXPECT_EQ(library.setStateCalls, sends + 1);
  EXPECT_EQ(library.vibration[0].left, static_cast<uint16_t>(0.6f * 65535.0f));
  EXPECT_EQ(library.vibration[0].right, static_cast<uint16_t>(0.9f * 65535.0f));

  // Within the interval nothing goes out; after it the latest request does.
  pad->SetOutput(1.0f, 1.0f, false);
  clock.Advance(10);
  list.Poll();
  EXPECT_EQ(library.setStateCalls, sends + 1);
  // With the 10 ms above, this is past the interval since the last send, so the waiting request
  // goes out.
  clock.Advance(XInputPad::SendInterval);
  list.Poll();
  EXPECT_EQ(library.setStateCalls, sends + 2);
  EXPECT_EQ(library.vibration[0].left, 65535);
  // The same values again send nothing.
  pad->SetOutput(1.0f, 1.0f, false);
  clock.Advance(XInputPad::SendInterval + 1);
  list.Poll();
  EXPECT_EQ(library.setStateCalls, sends + 2);
  // Disabled, the pad is sent silence at once.
  pad->SetVibrationEnabled(false);
  list.Poll();
  EXPECT_EQ(library.setStateCalls, sends + 3);
  EXPECT_EQ(library.vibration[0].left, 0);
}

// Builds an input report from offsets given in the USB layout; over Bluetooth the same fields sit
// two bytes further on. The caller's bytes are written last and may replace the neutral sticks and
// hat. Offsets are not checked, so with the shift they must stay below length.
std::vector<uint8_t> Report(uint32_t length, bool bluetooth, std::initializer_list<std::pair<uint32_t, uint8_t>> bytes) {
  std::vector<uint8_t> report(length, 0);
  const uint32_t o = bluetooth ? 2 : 0;
  for (uint32_t i : {1u, 2u, 3u, 4u}) report[o + i] = 128;  // sticks near the centre
  report[o + 5] = 8;                                      // hat: none
  for (const auto& [at, value] : bytes) report[o + at] = value;
  return report;
}

TEST_F(PadDeviceTest, HidReportsParseOverUsbAndBluetooth) {
  for (const bool bluetooth : {false, true}) {
    SCOPED_TRACE(bluetooth ? "bluetooth" : "usb");
    // The input report length tells the two connections apart: 78 bytes is Bluetooth and 64 is
    // USB.
    platform::VirtualHidEntry entry{0x054C, HidPadProducts[0], "hid", static_cast<uint16_t>(bluetooth ? 78 : 64), 32,
                                    false, {}};
    HidPad pad(&entry);
    ASSERT_TRUE(pad.Open());
    EXPECT_EQ(pad.Bluetooth(), bluetooth);
    // Byte 5 packs the hat in its low four bits and the face buttons above: 0x22 is hat 2, right,
    // plus the bit that reads as code 8. Byte 8 at 255 is a full trigger, and byte 1 at 255
    // replaces the centred stick.
    entry.inputReports.push_back(Report(bluetooth ? 78 : 64, bluetooth,
                                        {{5, 0x20 | 0x02}, {6, 0x10 | 0x02}, {7, 0x01}, {8, 255}, {1, 255}}));
    pad.PollOnce();
    EXPECT_TRUE(pad.Connected());
    EXPECT_EQ(pad.GetValue(5), 1.0f) << "hat 2: right";
    EXPECT_EQ(pad.GetValue(2), 0.0f);
    EXPECT_EQ(pad.GetValue(8), 1.0f) << "face bottom";
    EXPECT_EQ(pad.GetValue(13), 1.0f);
    EXPECT_EQ(pad.GetValue(0), 1.0f);
    EXPECT_EQ(pad.GetValue(64), 1.0f);
    EXPECT_GT(pad.GetValue(14), 0.99f);
    EXPECT_GT(pad.GetValue(32), 0.99f);
  }

  HidPadState parsed;
  // The hat counts clockwise in eighths from 0, up: 3 is down and right, 7 is up and left, and 8
  // is none. The rows for 9 and 0xE pin what the parser gives beyond that range.
  const struct {
    uint8_t hat;
    uint8_t up, down, left, right;
  } hats[] = {{8, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {3, 0, 1, 0, 1}, {7, 1, 0, 1, 0}, {0x9, 1, 0, 0, 1}, {0xE, 1, 1, 1, 0}};
  for (const auto& c : hats) {
    const std::vector<uint8_t> report = Report(64, false, {{5, c.hat}});
    ASSERT_TRUE(ParseHidPadReport(report.data(), 64, false, &parsed));
    EXPECT_EQ(parsed.up, c.up) << int(c.hat);
    EXPECT_EQ(parsed.down, c.down) << int(c.hat);
    EXPECT_EQ(parsed.left, c.left) << int(c.hat);
    EXPECT_EQ(parsed.right, c.right) << int(c.hat);
  }

  // Touch packets: a count larger than the report holds reads what fits.
  std::vector<uint8_t> report = Report(64, false, {{33, 200}, {35, 0x10}, {36, 0x10}, {37, 0x31}, {38, 0x02}, {39, 0x80}});
  ASSERT_TRUE(ParseHidPadReport(report.data(), 64, false, &parsed));
  EXPECT_EQ(parsed.touchCount, (64 - 34) / 9);
  EXPECT_EQ(parsed.touches[0].active0, 1);
  EXPECT_EQ(parsed.touches[0].x0, 0x110);
  EXPECT_EQ(parsed.touches[0].y0, 3 + 2 * 16);
  EXPECT_EQ(parsed.touches[0].active1, 0);
  EXPECT_FALSE(ParseHidPadReport(report.data(), 9, false, &parsed)) << "too short for the fixed part";
  // Less the two-byte shift, 11 bytes over Bluetooth is the same 9 that was too short over USB.
  EXPECT_FALSE(ParseHidPadReport(report.data(), 11, true, &parsed));
}

TEST_F(PadDeviceTest, HidOutputReportsAndStalledIo) {
  platform::VirtualHidEntry usb{0x054C, HidPadProducts[0], "usb", 64, 32, false, {}};
  HidPad pad(&usb);
  ASSERT_TRUE(pad.Open());
  ASSERT_EQ(usb.written.size(), 1u) << "open writes one report";
  EXPECT_EQ(usb.written[0][0], 0x05);
  EXPECT_EQ(usb.written[0][1], 0xFF);
  EXPECT_EQ(usb.written[0].size(), 32u);

  platform::VirtualHidEntry bt{0x054C, HidPadProducts[0], "bt", 78, 78, false, {}};
  HidPad wireless(&bt);
  // The same opening report takes another route here: over Bluetooth it arrives in outputReports,
  // over USB in written.
  ASSERT_TRUE(wireless.Open());
  ASSERT_EQ(bt.outputReports.size(), 1u);
  const std::vector<uint8_t> head(bt.outputReports[0].begin(), bt.outputReports[0].begin() + 6);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x11, 0x80, 0x00, 0xFF, 0, 0}));

  // A read with nothing queued stays pending; the last report is kept
  // until 100 ms have passed, then the read is cancelled.
  usb.inputReports.push_back(Report(64, false, {{5, 0x28}}));
  pad.PollOnce();
  EXPECT_EQ(pad.GetValue(8), 1.0f);
  clock.Advance(50);
  pad.PollOnce();
  EXPECT_TRUE(pad.Connected());
  EXPECT_EQ(pad.GetValue(8), 1.0f);
  // Now 150 ms have passed since the last report, beyond the patience of 100, so the read is
  // cancelled and the pad's values drop to 0.
  clock.Advance(HidPad::IoPatience);
  pad.PollOnce();
  EXPECT_FALSE(pad.Connected());
  EXPECT_EQ(usb.readCancels, 1);
  EXPECT_EQ(pad.GetValue(8), 0.0f);
  usb.inputReports.push_back(Report(64, false, {}));
  pad.PollOnce();
  EXPECT_TRUE(pad.Connected()) << "retried at the next poll";

  // A write that never completes holds back new reports, then is cancelled.
  usb.writesPending = true;
  pad.SetVibrationEnabled(true);
  pad.SetOutput(1.0f, 0.5f, false);
  pad.PollOnce();
  // Counted after the poll that starts the stuck write, so growth seen later must come from a
  // newer report.
  const size_t written = usb.written.size();
  pad.SetOutput(0.2f, 0.2f, true);
  pad.PollOnce();
  EXPECT_EQ(usb.writeCancels, 0);
  clock.Advance(HidPad::IoPatience);
  pad.SetOutput(0.3f, 0.3f, true);
  // The clock has moved far enough to run out the read as well; a queued report keeps the pad
  // connected, so the write alone is timed out.
  usb.inputReports.push_back(Report(64, false, {}));
  pad.PollOnce();
  EXPECT_EQ(usb.writeCancels, 1);
  usb.writesPending = false;
  // A new strength, unlike the 0.2 and 0.3 asked for during the stall, so byte 5 at 0.4 * 255 =
  // 102 shows that the latest request went out.
  pad.SetOutput(0.4f, 0.4f, true);
  clock.Advance(HidPad::IoPatience + 1);
  usb.inputReports.push_back(Report(64, false, {}));
  pad.PollOnce();
  EXPECT_GT(usb.written.size(), written);
  EXPECT_EQ(usb.written.back()[5], static_cast<uint8_t>(0.4f * 255.0f)) << "the large motor";

  platform::VirtualHidEntry locked{0x054C, HidPadProducts[0], "locked", 64, 32, false, {}};
  locked.fileOpenFails = true;
  HidPad closed(&locked);
  EXPECT_FALSE(closed.Open());
  // Polling after a failed Open is allowed and leaves the pad unconnected.
  closed.PollOnce();
  EXPECT_FALSE(closed.Connected());
}

}  // namespace
}  // namespace engine
