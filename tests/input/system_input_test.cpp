#include "platform/input/system_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/time.h"
#include "input/devices/direct_input_device.h"
#include "input/devices/input_device_list.h"
#include "input/devices/pad_device.h"
#include "input/binding_descriptors.h"
#include "input/input_constants.h"
#include "input/input_settings.h"
#include "input/input_system.h"
#include "input/player_controls.h"
#include "platform/input/virtual_input.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"

namespace engine {
namespace {

// Rumble requests a virtual controller received.
struct RumbleLog {
  std::vector<std::pair<uint16_t, uint16_t>> calls;
};
RumbleLog g_rumble;

int SDLCALL RecordRumble(void*, Uint16 low, Uint16 high) {
  g_rumble.calls.emplace_back(low, high);
  return 0;
}

// Drives the engine timer by hand (milliseconds).
class ManualTime {
 public:
  void Advance(int64_t ms) { nanoseconds_ += ms * 1000000; }
  static int64_t Ticks(void* self) { return static_cast<ManualTime*>(self)->nanoseconds_; }

 private:
  int64_t nanoseconds_ = 1000000000;
};

class SystemInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetVirtualInputDirectory();
    SetTimerSource(&ManualTime::Ticks, &clock);
    std::string why;
    ASSERT_TRUE(platform::StartSystemInput(&why)) << why;
    g_rumble.calls.clear();
  }
  void TearDown() override {
    for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
    for (int index : attached) SDL_JoystickDetachVirtual(index);
    list.Stop();
    platform::StopSystemInput();
    SetTimerSource(nullptr);
    platform::ResetVirtualInputDirectory();
  }

  // Attaches a virtual device and opens a handle that sets its controls.
  SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats, bool rumble = false) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? "test controller" : "test stick";
    if (rumble) desc.Rumble = &RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index < 0) return nullptr;
    attached.push_back(index);
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    if (joystick != nullptr) opened.push_back(joystick);
    return joystick;
  }

  // The frame's order: the system's events, then the list (enumerating
  // again when a device came or went).
  void Frame() {
    SDL_JoystickUpdate();
    if (platform::PumpSystemInput()) list.ResetDevices();
    list.Poll();
  }

  ManualTime clock;
  SystemInputDeviceList list;
  std::vector<int> attached;
  std::vector<SDL_Joystick*> opened;
};

TEST_F(SystemInputTest, AControllerIsAPadThatComesGoesAndPassesTheDeadZones) {
  ASSERT_TRUE(list.Start());
  EXPECT_EQ(list.FindDevice(XInputPadDeviceName()), nullptr);
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_NE(stick, nullptr);
  Frame();
  auto* pad = static_cast<XInputPad*>(list.FindDevice(XInputPadDeviceName()));
  ASSERT_NE(pad, nullptr) << "the controller's arrival re-enumerates the list";
  EXPECT_EQ(platform::GetSystemInputCounts().controllers, 1);

  const float zone[2] = {0.3f, 0.3f};
  pad->SetStickDeadZone(0, zone, true);
  pad->SetStickDeadZone(1, zone, false);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 6000);  // about 0.18 each way:
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -6000);  // inside the radial zone
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTY, 8000);  // down, inside its own zone
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_Y, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
  Frame();
  const platform::VirtualPadState& slot = platform::GetVirtualInputDirectory().padLibrary.users[0];
  EXPECT_EQ(slot.thumbLX, 6000);
  EXPECT_EQ(slot.thumbLY, 6000) << "the pad record's y grows upwards";
  EXPECT_EQ(slot.thumbRY, -8000);
  EXPECT_EQ(slot.rightTrigger, 255);
  EXPECT_EQ(slot.buttons, 0x8000 | 0x0010);
  EXPECT_TRUE(pad->Connected());
  for (int32_t code : {32, 33, 34, 35, 48}) EXPECT_EQ(pad->GetValue(code), 0.0f) << "radial dead zone " << code;
  EXPECT_NEAR(pad->GetValue(36), 1.0f, 1e-4f);
  EXPECT_EQ(pad->GetValue(38), 0.0f);
  EXPECT_EQ(pad->GetValue(39), 0.0f);
  EXPECT_FLOAT_EQ(pad->GetValue(15), 1.0f);
  EXPECT_EQ(pad->GetValue(11), 1.0f);
  EXPECT_EQ(pad->GetValue(0), 1.0f);

  // Out of the zone, the stick reads past it (radially rescaled, so below
  // its raw share of the travel).
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 24000);
  Frame();
  EXPECT_GT(pad->GetValue(32), 0.0f);
  EXPECT_LT(pad->GetValue(32), 24000.0f / 32767.0f);

  SDL_JoystickClose(stick);
  opened.clear();
  SDL_JoystickDetachVirtual(attached.back());
  attached.clear();
  Frame();
  EXPECT_EQ(list.FindDevice(XInputPadDeviceName()), nullptr) << "the controller's leaving removes its pad";
  EXPECT_TRUE(platform::GetVirtualInputDirectory().padLibrary.disconnected[0]);
  EXPECT_EQ(platform::GetSystemInputCounts().removed, 1);
}

TEST_F(SystemInputTest, PadVibrationReachesTheControllersRumble) {
  ASSERT_TRUE(list.Start());
  ASSERT_NE(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, true),
            nullptr);
  Frame();
  auto* pad = static_cast<XInputPad*>(list.FindDevice(XInputPadDeviceName()));
  ASSERT_NE(pad, nullptr);
  pad->SetVibrationEnabled(true);
  clock.Advance(XInputPad::SendInterval + 1);
  pad->SetOutput(0.5f, 1.0f, false);
  Frame();  // the pad sends its request into its slot
  Frame();  // the slot's request reaches the device
  ASSERT_FALSE(g_rumble.calls.empty());
  EXPECT_EQ(g_rumble.calls.back().first, static_cast<uint16_t>(0.5f * 65535.0f));
  EXPECT_EQ(g_rumble.calls.back().second, 65535);
  pad->SetVibrationEnabled(false);
  Frame();
  Frame();
  EXPECT_EQ(g_rumble.calls.back(), std::make_pair(uint16_t{0}, uint16_t{0})) << "silence stops the rumble";
}

TEST_F(SystemInputTest, AJoystickReadsItsAxesHatsButtonsAndNames) {
  ASSERT_TRUE(list.Start());
  SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 8, 1);
  ASSERT_NE(stick, nullptr);
  Frame();
  JoystickDevice* joystick = nullptr;
  for (int32_t i = 0; i < list.DeviceCount(); ++i) {
    if (list.DeviceAt(i)->IsStickDevice() && dynamic_cast<JoystickDevice*>(list.DeviceAt(i)) != nullptr) {
      joystick = static_cast<JoystickDevice*>(list.DeviceAt(i));
    }
  }
  ASSERT_NE(joystick, nullptr);
  platform::VirtualDeviceState* state = nullptr;
  for (auto& instance : platform::GetVirtualInputDirectory().instances) {
    if (!instance.removed && instance.deviceType == platform::VirtualDeviceType::Joystick) state = &instance.state;
  }
  ASSERT_NE(state, nullptr);
  EXPECT_STREQ(platform::GetVirtualObjectName(state, 4), "Y Axis");
  EXPECT_STREQ(platform::GetVirtualObjectName(state, 32), "Hat Switch 0");
  EXPECT_STREQ(platform::GetVirtualObjectName(state, 48 + 7), "Button 7");
  EXPECT_EQ(platform::GetVirtualObjectName(state, 48 + 8), nullptr);

  // In the range the device set, past the dead zone it set (a quarter).
  struct Case {
    int16_t raw;
    int32_t expected;
  } cases[] = {{0, 0}, {4000, 0}, {-8000, 0}, {32767, JoystickDevice::AxisRange},
               {-32768, -JoystickDevice::AxisRange}, {16384, 3333}};
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(stick, 0, c.raw);
    Frame();
    EXPECT_NEAR(state->axes[0], c.expected, 2) << c.raw;
  }
  SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTDOWN);
  SDL_JoystickSetVirtualButton(stick, 3, 1);
  Frame();
  EXPECT_EQ(state->hats[0], 13500u);
  EXPECT_EQ(state->buttons[3], 0x80);
  EXPECT_EQ(joystick->GetValue(3), 1.0f);
}

TEST_F(SystemInputTest, KeysAndTheMouseReachTheirDevices) {
  ASSERT_TRUE(list.Start());
  Frame();
  KeyboardDevice* keyboard = nullptr;
  MouseDevice* mouse = nullptr;
  for (int32_t i = 0; i < list.DeviceCount(); ++i) {
    if (auto* k = dynamic_cast<KeyboardDevice*>(list.DeviceAt(i))) keyboard = k;
    if (auto* m = dynamic_cast<MouseDevice*>(list.DeviceAt(i))) mouse = m;
  }
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse, nullptr);

  struct KeyCase {
    SDL_Scancode scancode;
    int32_t code;
  } keys[] = {{SDL_SCANCODE_W, 17}, {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_RCTRL, 157}};
  for (const KeyCase& k : keys) {
    EXPECT_EQ(platform::KeyCodeOfScancode(k.scancode), k.code);
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = k.scancode;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    Frame();
    EXPECT_EQ(keyboard->GetValue(k.code), 1.0f) << k.code;
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
    Frame();
    EXPECT_EQ(keyboard->GetValue(k.code), 0.0f) << k.code;
  }
  EXPECT_EQ(platform::KeyCodeOfScancode(SDL_SCANCODE_AUDIOMUTE), 0) << "a key the record has no place for";

  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_LEFT;
  button.button.state = SDL_PRESSED;
  SDL_PushEvent(&button);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 12;
  motion.motion.yrel = -5;
  SDL_PushEvent(&motion);
  Frame();
  EXPECT_EQ(mouse->GetValue(0), 1.0f) << "the left button";
  EXPECT_NE(mouse->GetValue(32) + mouse->GetValue(33), 0.0f) << "the motion moved the x axis";
}

TEST(SystemInputStartTest, NotStartedThePumpDoesNothingAndStopIsSafe) {
  EXPECT_FALSE(platform::SystemInputRunning());
  EXPECT_FALSE(platform::PumpSystemInput());
  platform::StopSystemInput();
  EXPECT_FALSE(platform::SystemInputRunning());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// On the system's devices the input system makes the player's controls:
// keys and the mouse reach the move and look actions in the frame.
TEST(PlayerControlsTest, KeysMoveAndTheMouseLooks) {
  platform::ResetVirtualInputDirectory();
  std::string why;
  ASSERT_TRUE(platform::StartSystemInput(&why)) << why;
  InputSystem* system = CreateInputSystem();
  ResetInputSystem(system);
  // As the input bridge does: the channels find the devices again after
  // the list enumerates anew.
  const DeviceListChangedFunction rebind = [] { GetInputSystem()->RebindDevices(); };
  AddDeviceListChangedFunction(rebind);
  system->StartDevices();
  const PlayerControls* controls = GetPlayerControls();
  ASSERT_NE(controls, nullptr);
  auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); };
  auto key = [&push](SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    // The key code SDL gives a letter's key on a QWERTY layout.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) event.key.keysym.sym = SDLK_a + (scancode - SDL_SCANCODE_A);
    push(event);
  };
  const float dt = 1.0f / 60.0f;
  system->Frame(dt);  // the actions join and the keyboard arrives
  // The game window hears the keys as window messages too.
  platform::Window window("game");
  platform::Window* previousGame = platform::GetGameWindow();
  platform::SetGameWindow(&window);
  key(SDL_SCANCODE_W, true);
  system->Frame(dt);
  key(SDL_SCANCODE_W, false);
  system->Frame(dt);
  platform::SetGameWindow(previousGame);
  EXPECT_EQ(window.PendingMessageCount(), 2u);
  EXPECT_EQ(platform::VirtualKeyOfKeycode(SDLK_w), static_cast<uint32_t>('W'));
  EXPECT_EQ(platform::VirtualKeyOfKeycode(SDLK_ESCAPE), 0x1Bu);
  EXPECT_EQ(platform::VirtualKeyOfKeycode(SDLK_F2), 0x71u);
  EXPECT_EQ(platform::VirtualKeyOfKeycode(SDLK_CAPSLOCK), 0u);
  float move[2] = {};
  struct Case {
    SDL_Scancode scancode;
    float x, y;
  } cases[] = {{SDL_SCANCODE_W, 0, 1}, {SDL_SCANCODE_S, 0, -1}, {SDL_SCANCODE_A, -1, 0}, {SDL_SCANCODE_RIGHT, 1, 0}};
  for (const Case& c : cases) {
    key(c.scancode, true);
    system->Frame(dt);
    controls->ReadMove(move);
    EXPECT_FLOAT_EQ(move[0], c.x) << c.scancode;
    EXPECT_FLOAT_EQ(move[1], c.y) << c.scancode;
    key(c.scancode, false);
    system->Frame(dt);
    controls->ReadMove(move);
    EXPECT_EQ(move[0], 0.0f);
    EXPECT_EQ(move[1], 0.0f);
  }
  // While a UI screen has the input (the module's UI flag), the game's
  // controls read nothing.
  key(SDL_SCANCODE_W, true);
  system->Frame(dt);
  SetInputUiFlag(1);
  EXPECT_FALSE(controls->InputToGame());
  controls->ReadMove(move);
  EXPECT_EQ(move[1], 0.0f);
  SetInputUiFlag(0);
  controls->ReadMove(move);
  EXPECT_FLOAT_EQ(move[1], 1.0f);
  key(SDL_SCANCODE_W, false);
  system->Frame(dt);

  float look[2] = {};
  controls->ReadLook(look);
  EXPECT_EQ(look[0], 0.0f);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 8;
  // A binding arms once its control was seen at rest: the first motion
  // arms it, the next one turns.
  // A binding arms once its control was seen at rest: the first motion
  // arms it, the next one turns.
  push(motion);
  system->Frame(dt);
  system->Frame(dt);
  push(motion);
  system->Frame(dt);
  controls->ReadLook(look);
  EXPECT_NEAR(look[0], 8.0f * LookTuningFields::DefaultMouseSensitivity * LookMouseFactor, 1e-5f)
      << "the mouse to the right turns right by the look settings' sensitivity";

  system->StopDevices();
  EXPECT_EQ(GetPlayerControls(), nullptr);
  RemoveDeviceListChangedFunction(rebind);
  ResetInputSystem(nullptr);
  platform::StopSystemInput();
  platform::ResetVirtualInputDirectory();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Keys typed on the desktop (through the X server's test extension, as a
// person's keyboard would) reach the keyboard device of a window run.
// Runs where a display is reachable (CTest runs it under a virtual X
// server); elsewhere it is skipped.
TEST(SystemKeysTest, AKeyPressedOnTheDesktopMovesThePlayersAction) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
  platform::ResetVirtualInputDirectory();
  platform::Window model("keys test", 200, 100);
  std::string why;
  ASSERT_TRUE(platform::OpenSystemWindow(&model, &why)) << why;
  // With a window open the input system reads the system's devices and
  // makes the player's controls, as a window run does.
  InputSystem* system = CreateInputSystem();
  ResetInputSystem(system);
  const DeviceListChangedFunction rebind = [] { GetInputSystem()->RebindDevices(); };
  AddDeviceListChangedFunction(rebind);
  system->StartDevices();
  ASSERT_TRUE(platform::SystemInputRunning());
  const PlayerControls* controls = GetPlayerControls();
  ASSERT_NE(controls, nullptr);
  const float dt = 1.0f / 60.0f;
  system->Frame(dt);
  // The window takes the keyboard focus (there is no window manager to
  // give it), then the key goes down and up again.
  ASSERT_EQ(std::system("xdotool search --sync --name 'keys test' windowfocus --sync"), 0);
  ASSERT_EQ(std::system("xdotool keydown w"), 0);
  float move[2] = {};
  // Bounded: the server's events arrive within a few rounds; each round is
  // one frame of the window and the input system.
  for (int32_t i = 0; i < 200 && move[1] != 1.0f; ++i) {
    platform::PumpSystemWindow();
    system->Frame(dt);
    controls->ReadMove(move);
    if (move[1] != 1.0f) SDL_WaitEventTimeout(nullptr, 10);
  }
  EXPECT_EQ(move[1], 1.0f) << "W moves the player forwards";
  ASSERT_EQ(std::system("xdotool keyup w"), 0);
  for (int32_t i = 0; i < 200 && move[1] != 0.0f; ++i) {
    platform::PumpSystemWindow();
    system->Frame(dt);
    controls->ReadMove(move);
    if (move[1] != 0.0f) SDL_WaitEventTimeout(nullptr, 10);
  }
  EXPECT_EQ(move[1], 0.0f) << "and stops at the release";
  system->StopDevices();
  RemoveDeviceListChangedFunction(rebind);
  ResetInputSystem(nullptr);
  platform::CloseSystemWindow();
  platform::ResetVirtualInputDirectory();
}

}  // namespace
}  // namespace engine
