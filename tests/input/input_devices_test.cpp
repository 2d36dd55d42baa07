/*
 * Runs the system device list against a scripted input platform instead of hardware. A test fills
 * the shared virtual directory with instances, HID entries and failure switches, starts the list,
 * then reads results from the list's devices or from what the directory recorded. Raw input
 * changed in the directory reaches a device's values at the next Poll. The directory is shared by
 * the whole process, so the fixture resets it before and after each test. One test drives a single
 * device directly, without the list.
 */
#include "input/devices/input_device_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/log_capture.h"
#include "input/input_settings.h"
#include "platform/input/virtual_input.h"

namespace engine {
namespace {

namespace vt = platform::VirtualDeviceType;

// The directory reference is bound when the fixture is constructed, before SetUp runs, so the
// tests depend on a reset that empties the same object in place. TearDown also runs for tests that
// never started the list.
class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetVirtualInputDirectory(); }
  void TearDown() override {
    list.Stop();
    platform::ResetVirtualInputDirectory();
  }
  platform::VirtualInputDirectory& directory = platform::GetVirtualInputDirectory();
  SystemInputDeviceList list;
};

int g_listChanges = 0;
void CountListChange() { ++g_listChanges; }

TEST_F(InputDevicesTest, EnumerationCreatesDevicesByTypeAndVendor) {
  // The extra 0x0100 on the keyboard shows that only the low byte of the type counts: the log
  // check below still expects 19.
  for (uint32_t type : {0x0100u | vt::Keyboard, 0u + vt::Mouse, 0u + vt::Joystick, 0u + vt::Gamepad, 0u + vt::Driving}) {
    directory.instances.push_back({type, "device", {}});
  }
  // Four of these six make devices: the first and third under the same name, the second under the
  // alternative one, the fourth by its product number. Product 0x0001 and vendor 0x1234 are logged
  // but make none.
  const struct {
    uint16_t vendor, product;
  } hid[] = {{0x045E, 0x028E}, {0x045E, 0x0B12}, {0x046D, 0xC21D}, {0x054C, HidPadProducts[1]}, {0x054C, 0x0001},
             {0x1234, 0x5678}};
  for (const auto& h : hid) directory.hidEntries.push_back({h.vendor, h.product, "/dev/hid", 64, 32, false, {}});
  directory.hidEntries.push_back({0x045E, 0x028E, "/dev/locked", 64, 32, true, {}});  // cannot be opened

  LogCapture log;
  ASSERT_TRUE(list.Start());
  // Every instance and every HID entry is logged at the info level, the
  // instance with its type byte as the one argument.
  std::vector<std::string> instanceTypes;
  int32_t hidLines = 0;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.category != "input") continue;
    if (entry.message == "device type") {
      EXPECT_EQ(entry.level, 3u);
      ASSERT_EQ(entry.arguments.size(), 1u);
      instanceTypes.push_back(entry.arguments[0]);
    } else if (entry.text.find("hid device") != std::string::npos) {
      EXPECT_EQ(entry.level, 3u);
      ++hidLines;
    }
  }
  EXPECT_EQ(instanceTypes, (std::vector<std::string>{"19", "18", "20", "21", "22"}));
  EXPECT_EQ(hidLines, 6) << "the entry that cannot be opened is not logged";
  const std::vector<InternedString> names = {KeyboardDeviceName(),  MouseDeviceName(),      JoystickDeviceName(),
                                             XInputPadDeviceName(), XInputPadAltDeviceName(), XInputPadDeviceName(),
                                             HidPadDeviceName()};
  ASSERT_EQ(list.DeviceCount(), static_cast<int32_t>(names.size())) << "types 21 and 22 and unknown vendors make none";
  for (int32_t i = 0; i < list.DeviceCount(); ++i) EXPECT_EQ(list.DeviceAt(i)->Name(), names[i]) << i;
  // Numbers follow creation order across pad names: the pad at index 5 shares its name with the
  // one at 3 and still gets 2.
  EXPECT_EQ(list.DeviceAt(3)->GetDeviceNumber(), 0);
  EXPECT_EQ(list.DeviceAt(4)->GetDeviceNumber(), 1);
  EXPECT_EQ(list.DeviceAt(5)->GetDeviceNumber(), 2);
  EXPECT_TRUE(list.DeviceAt(3)->IsStickDevice());
  EXPECT_EQ(list.FindDevice(XInputPadDeviceName()), list.DeviceAt(3)) << "the first of that name";

  g_listChanges = 0;
  ASSERT_TRUE(AddDeviceListChangedFunction(&CountListChange));
  EXPECT_FALSE(AddDeviceListChangedFunction(&CountListChange));
  list.stickDeadZones[1].pair[0] = 0.3f;
  list.ResetDevices();
  list.Poll();
  EXPECT_TRUE(RemoveDeviceListChangedFunction(&CountListChange));
  EXPECT_EQ(g_listChanges, 1);
  EXPECT_FALSE(list.RefreshPending());
  ASSERT_EQ(list.DeviceCount(), 7);
  EXPECT_EQ(list.DeviceAt(3)->GetDeviceNumber(), 0) << "a refresh numbers pads from 0 again";
  // One enumeration comes from Start and one from the refresh; ResetDevices and the Poll after it
  // cause a single pass between them.
  EXPECT_EQ(directory.enumerations, 2);
}

TEST_F(InputDevicesTest, StartFailures) {
  struct Case {
    const char* name;
    bool failCurrent, failOld, noLibrary, failEnumeration;
    bool started;
  } cases[] = {
      {"older interface", true, false, false, false, true},
      {"no interface", true, true, false, false, false},
      {"no pad library", false, false, true, false, false},
      {"enumeration fails", false, false, false, true, false},
  };
  // Each case gets a reset directory and a new list, so the switches do not add up. Refusing only
  // the current interface still starts, through the older one; each of the other three cases makes
  // Start return false.
  for (const Case& c : cases) {
    platform::ResetVirtualInputDirectory();
    directory.createFailsForCurrentVersion = c.failCurrent;
    directory.createFailsForOldVersion = c.failOld;
    directory.padLibrary.loadable = !c.noLibrary;
    directory.enumerateFails = c.failEnumeration;
    SystemInputDeviceList candidate;
    EXPECT_EQ(candidate.Start(), c.started) << c.name;
  }
}

TEST_F(InputDevicesTest, MissingPadEntryPointsAnswerIdleAndSendNothing) {
  directory.padLibrary.hasGetState = false;
  directory.padLibrary.hasSetState = false;
  directory.padLibrary.users[0].thumbLX = 1000;
  ASSERT_TRUE(list.Start());
  platform::VirtualPadState state;
  // Starts nonzero so that the check below proves the state is written: without the entry point
  // the call still returns 0 and takes buttons from 7 to 0.
  state.buttons = 7;
  EXPECT_EQ(CallPadGetState(0, &state), 0u);
  EXPECT_EQ(state.buttons, 0);
  platform::VirtualPadVibration vibration{100, 200};
  EXPECT_EQ(CallPadSetState(0, &vibration), 0u);
  EXPECT_EQ(directory.padLibrary.setStateCalls, 0);

  list.Stop();
  directory.padLibrary.hasGetState = true;
  ASSERT_TRUE(list.Start());
  EXPECT_EQ(CallPadGetState(0, &state), 0u);
  EXPECT_EQ(state.thumbLX, 1000);
}

TEST_F(InputDevicesTest, MaskedCodesReadZeroUntilTheNextPoll) {
  directory.instances.push_back({vt::Keyboard, "keys", {}});
  directory.instances.push_back({vt::Joystick, "stick", {}});
  ASSERT_TRUE(list.Start());
  directory.instances[0].state.keys[10] = 0x80;
  directory.instances[1].state.buttons[10] = 0x80;
  list.Poll();
  list.Poll();  // previous values now set as well
  const int32_t codes[] = {10};
  // Both devices hold 1.0 for code 10, current and previous, so the zeros below can only come from
  // the mask. The first argument is the length of the code array.
  list.MaskCodes(1, codes);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list.DeviceAt(i)->GetValue(10), 0.0f);
    EXPECT_EQ(list.DeviceAt(i)->GetPreviousValue(10), 0.0f);
  }
  list.Poll();
  EXPECT_EQ(list.DeviceAt(0)->GetValue(10), 1.0f);
  EXPECT_EQ(list.DeviceAt(1)->GetValue(10), 1.0f);

  // Unmasking clears the mask of every code of that one device.
  InputDevice* keys = list.DeviceAt(0);
  list.MaskCodes(1, codes);
  keys->MaskCode(11);
  EXPECT_EQ(keys->GetValue(10), 0.0f);
  // No poll happens between masking and unmasking, yet the values return as 1.0: the mask hides
  // the stored values and does not overwrite them.
  keys->UnmaskAll();
  EXPECT_EQ(keys->GetValue(10), 1.0f);
  EXPECT_EQ(keys->GetPreviousValue(10), 1.0f);
  EXPECT_EQ(keys->Flags(11), 0);
  EXPECT_EQ(list.DeviceAt(1)->GetValue(10), 0.0f) << "the other device keeps its mask";
}

// Each device keeps its own copies of the callables other modules attach;
// clearing destroys those copies (the shared count shows it).
TEST_F(InputDevicesTest, CallbacksAttachToAllOrOneDeviceAndClearAsCopies) {
  directory.instances.push_back({vt::Keyboard, "keys", {}});
  directory.instances.push_back({vt::Joystick, "stick", {}});
  ASSERT_TRUE(list.Start());
  ASSERT_GE(list.DeviceCount(), 2);
  ASSERT_NE(list.DeviceAt(0)->Name(), list.DeviceAt(1)->Name());
  auto token = std::make_shared<int>(0);
  const InputDeviceCallback callback([token] { ++*token; });
  list.AddCallbackToAll(callback);
  const InternedString second = list.DeviceAt(1)->Name();
  list.AddCallbackToDevice(second, callback);
  list.AddCallbackToDevice(InternedString::FromCString("no such device"), callback);
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < list.DeviceCount(); ++i) counts.push_back(list.DeviceAt(i)->Callbacks().count);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[0], 1);
  // The test has two handles, token and the capture in callback, and the devices hold 1 + 2
  // copies, so held is 5. Clearing the second device leaves 3, clearing all of them leaves 2.
  const long held = token.use_count();
  list.ClearDeviceCallbacks(second);
  EXPECT_EQ(list.DeviceAt(1)->Callbacks().count, 0);
  EXPECT_EQ(token.use_count(), held - 2);
  ArrayAt<InputDeviceCallback>(list.DeviceAt(0)->Callbacks(), 0)();
  EXPECT_EQ(*token, 1) << "a device's copy runs the attached callable";
  list.ClearCallbacks();
  EXPECT_EQ(token.use_count(), 2) << "the test's two handles alone";
}

TEST(InputDeviceTest, ReleasedAndStrongestInputs) {
  platform::VirtualDeviceState state;
  VirtualTableDevice device(KeyboardDeviceName(), &state, false, -1);
  ASSERT_TRUE(device.Open());
  state.values[3] = 1.0f;  // idle before, held now: not a release
  state.values[8] = 1.0f;
  state.values[9] = -0.7f;
  device.PollOnce();
  // A release is nonzero at the previous poll and zero at this one. Before the first poll
  // everything was zero, so nothing qualifies and the answer is -1.
  EXPECT_EQ(device.FindReleasedInput(), -1);
  state.values[8] = 0.0f;
  state.values[9] = 0.0f;
  device.PollOnce();
  EXPECT_EQ(device.FindReleasedInput(), 8);
  EXPECT_TRUE(device.HasChanged(9));

  state.values[5] = -0.9f;
  state.values[6] = 0.9f;
  device.PollOnce();
  struct Case {
    int32_t first, last;
    float strongest;
    int32_t code;
  } cases[] = {
      {0, 20, 1.0f, 3}, {4, 20, 0.9f, 5}, {10, 20, 0.0f, -2}, {7, 4, 0.0f, -2},
  };
  for (const Case& c : cases) {
    // The code starts at -2 so that an untouched output shows. Strength is the magnitude: from
    // code 4 on, -0.9 at 5 and 0.9 at 6 tie, and the first wins, reported as positive 0.9. An idle
    // range, or a reversed one such as 7 to 4, gives 0.0 and leaves the code alone.
    int32_t code = -2;
    EXPECT_EQ(device.GetStrongestInput(c.first, c.last, &code), c.strongest) << c.first;
    EXPECT_EQ(code, c.code) << c.first;
  }

  // Merging keeps whichever value has the larger magnitude, with its sign: 1.0 stands against
  // -0.5, while the idle code 4 takes -0.5.
  device.MergeValue(3, -0.5f);
  EXPECT_EQ(device.GetValue(3), 1.0f);
  device.MergeValue(4, -0.5f);
  EXPECT_EQ(device.GetValue(4), -0.5f);
}

TEST_F(InputDevicesTest, AttachWindowStopsAtTheFirstRefusal) {
  for (int i = 0; i < 3; ++i) directory.instances.push_back({vt::Keyboard, "keys", {}});
  directory.instances[1].state.cooperationFails = true;
  ASSERT_TRUE(list.Start());
  int window = 0;
  // The first keyboard already has the window when the second refuses, but it is not acquired, and
  // the third is not asked at all.
  EXPECT_FALSE(list.AttachWindow(&window, true));
  EXPECT_FALSE(directory.instances[0].state.acquired);
  EXPECT_EQ(directory.instances[0].state.cooperationWindow, &window);
  EXPECT_EQ(directory.instances[2].state.cooperationCalls, 0);

  directory.instances[1].state.cooperationFails = false;
  EXPECT_TRUE(list.AttachWindow(&window, false));
  for (const auto& instance : directory.instances) EXPECT_TRUE(instance.state.acquired);
}

TEST_F(InputDevicesTest, CaptureOffReleasesAndClearsEveryPoll) {
  directory.instances.push_back({vt::Mouse, "mouse", {}});
  directory.instances[0].state.openFails = false;
  ASSERT_TRUE(list.Start());
  list.SetActive(true);
  InputDevice* mouse = list.FindDevice(MouseDeviceName());
  ASSERT_NE(mouse, nullptr);
  directory.instances[0].state.mouseButtons[2] = 0x80;
  list.Poll();
  // Turning capture off acts at once, without waiting for a poll. The raw button stays at 0x80, so
  // the zero after the next poll comes from clearing again and not from an idle button.
  mouse->SetCaptureWanted(false);
  EXPECT_FALSE(directory.instances[0].state.acquired);
  EXPECT_EQ(mouse->GetValue(2), 0.0f);
  list.Poll();
  EXPECT_EQ(mouse->GetValue(2), 0.0f);
  EXPECT_GT(directory.instances[0].state.reads, 1) << "still read, then cleared";
}

TEST_F(InputDevicesTest, DeviceThatFailsToOpenStaysListedAndReadsNothing) {
  directory.instances.push_back({vt::Keyboard, "keys", {}});
  directory.instances[0].state.openFails = true;
  directory.instances[0].state.keys[1] = 0x80;
  ASSERT_TRUE(list.Start());
  ASSERT_EQ(list.DeviceCount(), 1);
  list.Poll();
  EXPECT_EQ(list.DeviceAt(0)->GetValue(1), 0.0f);
}

// A device whose open failed has nothing to configure: attaching the window
// still sets up and acquires the devices that did open.
TEST_F(InputDevicesTest, ADeviceThatFailedToOpenDoesNotHoldBackTheWindowAttach) {
  // The fourth instance, a second mouse, opens in every pass. Being last, it is set up only if the
  // attach gets past the failed device, whereas an open device that refuses the window stops the
  // attach.
  for (size_t failed = 0; failed < 3; ++failed) {  // the keyboard, the mouse, the joystick
    list.Stop();
    platform::ResetVirtualInputDirectory();
    for (uint32_t type : {0u + vt::Keyboard, 0u + vt::Mouse, 0u + vt::Joystick, 0u + vt::Mouse}) {
      directory.instances.push_back({type, "device", {}});
    }
    directory.instances[failed].state.openFails = true;
    ASSERT_TRUE(list.Start());
    ASSERT_EQ(list.DeviceCount(), 4);
    int window = 0;
    EXPECT_TRUE(list.AttachWindow(&window, false)) << failed;
    EXPECT_TRUE(directory.instances[3].state.acquired) << failed;
    EXPECT_EQ(directory.instances[3].state.cooperationWindow, &window) << failed;
    EXPECT_FALSE(directory.instances[failed].state.acquired) << failed;
  }
}

}  // namespace
}  // namespace engine
