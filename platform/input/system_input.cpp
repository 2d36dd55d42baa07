/*
 * Feeds SDL's keyboard, mouse, joystick and game controller input into the virtual input
 * directory. PumpSystemInput drains SDL's queue and hands the events to handlers, which write a
 * device's state record and push a buffered event. Controllers take another way: they are polled
 * after the events and fill the slots of the pad library. One static SystemInput holds the open
 * SDL handles and the directory indexes that belong to them. StartSystemInput must come first, and
 * StopSystemInput closes the handles before it shuts SDL's subsystems down.
 */
#include "platform/input/system_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/log.h"
#include "platform/input/virtual_input.h"
#include "platform/os/window.h"

namespace engine::platform {

namespace {

// The pad library's device ids the device list makes pads of: every game
// controller SDL maps presents the same button and axis layout, so they
// all read as the pad library's pads.
constexpr uint16_t ControllerVendor = 0x045E;
constexpr uint16_t ControllerProduct = 0x028E;

// The joystick record's layout: eight i32 axes, four hats, 32 buttons.
constexpr int32_t JoystickAxes = 8;
constexpr int32_t JoystickHats = 4;
constexpr int32_t JoystickButtons = 32;
// Follows from the counts above: eight axes of four bytes fill 0 to 31.
constexpr uint32_t HatOffset = 32;
// Four hats of four bytes end here. Buttons take one byte each, so button 31 is at 79.
constexpr uint32_t ButtonOffset = 48;
// The mouse's x, y and wheel take four bytes each at 0, 4 and 8, and its buttons follow with one
// byte each.
constexpr uint32_t MouseButtonOffset = 12;
// A hat at rest needs a value of its own, because 0 is the angle for up.
constexpr uint32_t Centred = 0xFFFFFFFFu;
// A rumble lasts until the pad's next vibration record changes it; SDL
// wants a duration, so it gets a long one that each change renews.
constexpr uint32_t RumbleMilliseconds = 60000;

// The SDL handle is a plain pointer: copying the struct neither opens nor closes it, and
// CloseDevice is where it is released.
struct OpenJoystick {
  SDL_Joystick* joystick = nullptr;
  // SDL's instance id stays with a device while it is connected, unlike the device index, which
  // shifts as others come and go.
  SDL_JoystickID id = -1;
  size_t instance = 0;  // index in the directory's instances
};

struct OpenController {
  SDL_GameController* controller = nullptr;
  SDL_JoystickID id = -1;
  size_t entry = 0;  // index in the directory's HID entries
  // The vibration last sent to the device, kept so that SDL is called on a change and not at every
  // pump.
  VirtualPadVibration applied;
  bool rumbles = false;
};

struct SystemInput {
  bool running = false;
  // Set when a device is opened or closed; the pump hands it to its caller and clears it.
  bool changed = false;
  // This and `mouse` are indexes into the directory's instances. They mean something only while
  // `running` is true, since the 0 they start with is also a valid index.
  size_t keyboard = 0;
  size_t mouse = 0;
  std::vector<OpenJoystick> joysticks;
  std::vector<OpenController> controllers;
  SystemInputCounts counts;
  SystemPointer pointer;
};

SystemInput& State() {
  static SystemInput state;
  return state;
}

// SDL scancodes (USB usage ids) to the keyboard record's key codes.
struct KeyPair {
  int32_t scancode;
  uint8_t code;
};
// Several keys that double another one have its code plus 128: left control is 29 and right
// control 157, keypad 8 is 72 and the up arrow 200.
constexpr KeyPair KeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_1, 2},           {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},             {SDL_SCANCODE_4, 5},           {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},             {SDL_SCANCODE_7, 8},           {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},            {SDL_SCANCODE_0, 11},          {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},       {SDL_SCANCODE_BACKSPACE, 14},  {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},            {SDL_SCANCODE_W, 17},          {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},            {SDL_SCANCODE_T, 20},          {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},            {SDL_SCANCODE_I, 23},          {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},            {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},       {SDL_SCANCODE_LCTRL, 29},      {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},            {SDL_SCANCODE_D, 32},          {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},            {SDL_SCANCODE_H, 35},          {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},            {SDL_SCANCODE_L, 38},          {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},   {SDL_SCANCODE_GRAVE, 41},      {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},    {SDL_SCANCODE_Z, 44},          {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},            {SDL_SCANCODE_V, 47},          {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},            {SDL_SCANCODE_M, 50},          {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},       {SDL_SCANCODE_SLASH, 53},      {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},  {SDL_SCANCODE_LALT, 56},       {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_F1, 59},         {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},           {SDL_SCANCODE_F4, 62},         {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},           {SDL_SCANCODE_F7, 65},         {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},           {SDL_SCANCODE_F10, 68},        {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},   {SDL_SCANCODE_KP_7, 71},       {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},         {SDL_SCANCODE_KP_MINUS, 74},   {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},         {SDL_SCANCODE_KP_6, 77},       {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},         {SDL_SCANCODE_KP_2, 80},       {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},         {SDL_SCANCODE_KP_PERIOD, 83},  {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},          {SDL_SCANCODE_F12, 88},        {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},         {SDL_SCANCODE_F15, 102},       {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156},    {SDL_SCANCODE_RCTRL, 157},     {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},   {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},       {SDL_SCANCODE_HOME, 199},      {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},      {SDL_SCANCODE_LEFT, 203},      {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},         {SDL_SCANCODE_DOWN, 208},      {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},      {SDL_SCANCODE_DELETE, 211},    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},        {SDL_SCANCODE_APPLICATION, 221},
};

// The state record of one of this module's instances (null when stopped).
VirtualDeviceState* InstanceState(size_t index) {
  auto& instances = GetVirtualInputDirectory().instances;
  // The result points into a vector that a newly added instance can move, so it is looked up at
  // each use and must not be kept.
  return State().running && index < instances.size() ? &instances[index].state : nullptr;
}

VirtualDeviceState* KeyboardState() { return InstanceState(State().keyboard); }
VirtualDeviceState* MouseState() { return InstanceState(State().mouse); }

// This module appends instances and marks departed ones removed without erasing them, so an index
// handed out here goes on naming the same device.
size_t AddInstance(uint8_t type, const char* name) {
  auto& instances = GetVirtualInputDirectory().instances;
  instances.push_back({type, name, {}});
  return instances.size() - 1;
}

// A raw SDL axis value (-32768..32767) in the range the engine set for the
// device, with the dead zone it set applied as a device driver applies it
// (inside: the centre; outside: the rest of the travel stretched to full).
int32_t ScaleAxis(const VirtualDeviceState& state, int16_t raw) {
  // The negative side is one step longer than the positive one, so each has its own divisor and
  // both ends reach exactly -1 and 1.
  float unit = raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
  if (state.deadZone > 0) {
    // The dead zone counts in ten-thousandths of the travel. With 1000 the zone is 0.1, and a
    // reading of 0.55 becomes (0.55 - 0.1) / 0.9 = 0.5, so the value grows from 0 at the zone's
    // edge without a jump. A zone of 1 or more gives the centre for every reading, which also
    // avoids a division by zero.
    const float zone = std::min(static_cast<float>(state.deadZone) / 10000.0f, 1.0f);
    const float magnitude = std::fabs(unit);
    unit = magnitude <= zone || zone >= 1.0f ? 0.0f : std::copysign((magnitude - zone) / (1.0f - zone), unit);
  }
  int32_t low = state.axisRange[0];
  int32_t high = state.axisRange[1];
  if (low == 0 && high == 0) high = 65535;  // the interface's default range
  // For the range 0 to 65535 both centre and half are 32767.5: full left gives 0, full right
  // 65535, and rest rounds to 32768. The limits become floats before they are added, so large ones
  // cannot overflow an int.
  const float centre = (static_cast<float>(low) + static_cast<float>(high)) * 0.5f;
  const float half = (static_cast<float>(high) - static_cast<float>(low)) * 0.5f;
  return static_cast<int32_t>(std::lround(centre + unit * half));
}

// Angles are hundredths of a degree, clockwise from up, so right is 9000. The hat at rest and any
// other combination come out as Centred.
uint32_t HatAngle(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return Centred;
  }
}

// Holds plain joysticks only. SDL sends joystick events for game controllers too, and the null
// returned for them is what makes the handlers pass over those.
OpenJoystick* FindJoystick(SDL_JoystickID id) {
  for (OpenJoystick& open : State().joysticks) {
    if (open.id == id) return &open;
  }
  return nullptr;
}

OpenController* FindController(SDL_JoystickID id) {
  for (OpenController& open : State().controllers) {
    if (open.id == id) return &open;
  }
  return nullptr;
}

// The pad slot the device list gives a controller's entry: pads take slots
// in the order of the entries it enumerates.
int32_t SlotOf(size_t entry) {
  auto& entries = GetVirtualInputDirectory().hidEntries;
  int32_t slot = 0;
  // Counts the earlier entries that still qualify as pads. With a pad, a removed pad and a pad,
  // the third entry has slot 1. The result changes when an earlier entry goes, so it is worked out
  // at each use and not stored.
  for (size_t i = 0; i < entries.size() && i < entry; ++i) {
    const VirtualHidEntry& other = entries[i];
    if (!other.removed && !other.openFails && other.vendorId == ControllerVendor) ++slot;
  }
  return slot;
}

// The offsets equal those the event handlers push, so a name can be matched to its events: axis 2
// is at 8, hat 1 at 36, button 5 at 53. Controls beyond the record's size get no name, and their
// events are dropped as well.
void AddJoystickNames(VirtualDeviceState& state, SDL_Joystick* joystick) {
  static const char* const AxisNames[JoystickAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                      "Y Rotation", "Z Rotation", "Slider", "Dial"};
  const int32_t axes = std::min(SDL_JoystickNumAxes(joystick), JoystickAxes);
  for (int32_t i = 0; i < axes; ++i) state.objectNames.emplace_back(static_cast<uint32_t>(4 * i), AxisNames[i]);
  const int32_t hats = std::min(SDL_JoystickNumHats(joystick), JoystickHats);
  for (int32_t i = 0; i < hats; ++i) {
    state.objectNames.emplace_back(HatOffset + 4u * static_cast<uint32_t>(i), "Hat Switch " + std::to_string(i));
  }
  const int32_t buttons = std::min(SDL_JoystickNumButtons(joystick), JoystickButtons);
  for (int32_t i = 0; i < buttons; ++i) {
    state.objectNames.emplace_back(ButtonOffset + static_cast<uint32_t>(i), "Button " + std::to_string(i));
  }
}

// `index` is SDL's device index, good only for the device list as it stands; afterwards the device
// goes by its instance id. A device that SDL maps as a game controller becomes a HID entry, any
// other a directory instance. One that is refused or does not open leaves the lists and `changed`
// as they were.
void OpenDevice(int32_t index) {
  SystemInput& input = State();
  VirtualInputDirectory& directory = GetVirtualInputDirectory();
  if (SDL_IsGameController(index)) {
    if (static_cast<int32_t>(input.controllers.size()) >= SystemControllerLimit) {
      LogDirect(0, 4, "input", "OpenDevice", "game controller '%s' left out: %d controllers are open already",
                SDL_GameControllerNameForIndex(index), SystemControllerLimit);
      return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (controller == nullptr) {
      LogDirect(0, 4, "input", "OpenDevice", "game controller %d does not open: %s", index, SDL_GetError());
      return;
    }
    OpenController open;
    open.controller = controller;
    open.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    open.rumbles = SDL_GameControllerHasRumble(controller) == SDL_TRUE;
    const char* name = SDL_GameControllerName(controller);
    // The instance id in the path keeps two controllers of the same make apart.
    directory.hidEntries.push_back({ControllerVendor, ControllerProduct,
                                    "system-controller-" + std::to_string(open.id), 64, 32, false, {}});
    open.entry = directory.hidEntries.size() - 1;
    input.controllers.push_back(open);
    ++input.counts.added;
    LogDirect(0, 3, "input", "OpenDevice", "game controller '%s' is pad %d", name != nullptr ? name : "",
              SlotOf(open.entry));
  } else {
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) {
      LogDirect(0, 4, "input", "OpenDevice", "joystick %d does not open: %s", index, SDL_GetError());
      return;
    }
    OpenJoystick open;
    open.joystick = joystick;
    open.id = SDL_JoystickInstanceID(joystick);
    const char* name = SDL_JoystickName(joystick);
    // SDL returns null for a device without a name, hence the fallback.
    open.instance = AddInstance(VirtualDeviceType::Joystick, name != nullptr ? name : "joystick");
    // Taken after AddInstance, whose push can move the instances and would leave an earlier
    // reference dangling.
    VirtualDeviceState& state = directory.instances[open.instance].state;
    AddJoystickNames(state, joystick);
    input.joysticks.push_back(open);
    ++input.counts.added;
    LogDirect(0, 3, "input", "OpenDevice", "joystick '%s' with %d axes, %d hats, %d buttons", name != nullptr ? name : "",
              SDL_JoystickNumAxes(joystick), SDL_JoystickNumHats(joystick), SDL_JoystickNumButtons(joystick));
  }
  input.changed = true;
}

// Takes an instance id, as removal events carry it. An unknown id changes nothing, for example
// that of a controller left out at the limit. Each loop returns right after its erase, since the
// positions behind the erased element have shifted.
void CloseDevice(SDL_JoystickID id) {
  SystemInput& input = State();
  VirtualInputDirectory& directory = GetVirtualInputDirectory();
  for (size_t i = 0; i < input.joysticks.size(); ++i) {
    if (input.joysticks[i].id != id) continue;
    SDL_JoystickClose(input.joysticks[i].joystick);
    // The record stays in place, marked, so that the indexes held for other devices keep naming
    // their own records.
    directory.instances[input.joysticks[i].instance].removed = true;
    input.joysticks.erase(input.joysticks.begin() + static_cast<std::ptrdiff_t>(i));
    ++input.counts.removed;
    input.changed = true;
    return;
  }
  for (size_t i = 0; i < input.controllers.size(); ++i) {
    if (input.controllers[i].id != id) continue;
    const int32_t slot = SlotOf(input.controllers[i].entry);
    // A controller past the last pad slot has nothing in the pad library to clear.
    if (slot < VirtualPadUsers) {
      directory.padLibrary.disconnected[slot] = true;
      directory.padLibrary.users[slot] = {};
    }
    SDL_GameControllerClose(input.controllers[i].controller);
    directory.hidEntries[input.controllers[i].entry].removed = true;
    input.controllers.erase(input.controllers.begin() + static_cast<std::ptrdiff_t>(i));
    ++input.counts.removed;
    input.changed = true;
    return;
  }
}

// The game window hears keys and wheel turns as window messages too (the
// engine's key and wheel hooks: the UI's keyboard and its scrolling).
void PostToGameWindow(uint32_t message, uint64_t wParam) {
  // Without a game window the message is dropped, while the device records are filled all the
  // same.
  if (Window* window = GetGameWindow()) window->PostMessage(message, wParam, 0);
}

// Window messages go by the keycode, which follows the keyboard layout; the device record goes by
// the scancode, which names the key's place. A key can have one code without the other, so each is
// tested on its own.
void OnKey(const SDL_KeyboardEvent& key) {
  // Held keys repeat as window messages, as a desktop's keyboard does.
  if (const uint32_t virtualKey = VirtualKeyOfKeycode(key.keysym.sym); virtualKey != 0) {
    PostToGameWindow(key.state == SDL_PRESSED ? WindowMessage::KeyDown : WindowMessage::KeyUp, virtualKey);
  }
  VirtualDeviceState* state = KeyboardState();
  // The record tells whether a key is down, so a repeat would only add a second press to the
  // buffer without a release between.
  if (state == nullptr || key.repeat != 0) return;
  const uint8_t code = KeyCodeOfScancode(key.keysym.scancode);
  if (code == 0) return;
  const uint32_t data = key.state == SDL_PRESSED ? 0x80u : 0u;
  state->keys[code] = static_cast<uint8_t>(data);
  PushVirtualDeviceEvent(state, code, data);
}

// SDL numbers the middle button before the right one, while the record has the right one second,
// so the index cannot come from a subtraction. -1 marks a button without a place in the record.
int32_t MouseButtonIndex(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

void OnJoystickAxis(const SDL_JoyAxisEvent& event) {
  OpenJoystick* open = FindJoystick(event.which);
  // An axis past the eighth has no room in the record and would be written beyond its end.
  if (open == nullptr || event.axis >= JoystickAxes) return;
  VirtualDeviceState& state = GetVirtualInputDirectory().instances[open->instance].state;
  const int32_t value = ScaleAxis(state, event.value);
  state.axes[event.axis] = value;
  // A negative value keeps its bits in the unsigned data: -1000 is pushed as 0xFFFFFC18.
  PushVirtualDeviceEvent(&state, 4u * event.axis, static_cast<uint32_t>(value));
}

// The controller's state in the pad library's record: one layout for every
// make (SDL maps them); the sticks' y grows upwards there.
VirtualPadState ReadController(SDL_GameController* controller, uint32_t packet) {
  struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
  };
  static constexpr ButtonBit Bits[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
      {SDL_CONTROLLER_BUTTON_START, 0x0010},       {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
      {SDL_CONTROLLER_BUTTON_A, 0x1000},           {SDL_CONTROLLER_BUTTON_B, 0x2000},
      {SDL_CONTROLLER_BUTTON_X, 0x4000},           {SDL_CONTROLLER_BUTTON_Y, 0x8000},
  };
  VirtualPadState pad;
  // The packet number is carried over unchanged; UpdateControllers raises it when a control
  // differs.
  pad.packet = packet;
  // Pressed buttons add up as bits: A with the left shoulder gives 0x1100.
  for (const ButtonBit& b : Bits) {
    if (SDL_GameControllerGetButton(controller, b.button) != 0) pad.buttons = static_cast<uint16_t>(pad.buttons | b.bit);
  }
  auto axis = [controller](SDL_GameControllerAxis which) { return SDL_GameControllerGetAxis(controller, which); };
  // SDL's y grows downwards, hence the change of sign. Negating -32768 gives 32768, which does not
  // fit 16 bits, so that end becomes 32767.
  auto up = [](int16_t value) { return static_cast<int16_t>(value == -32768 ? 32767 : -value); };
  pad.thumbLX = axis(SDL_CONTROLLER_AXIS_LEFTX);
  pad.thumbLY = up(axis(SDL_CONTROLLER_AXIS_LEFTY));
  pad.thumbRX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
  pad.thumbRY = up(axis(SDL_CONTROLLER_AXIS_RIGHTY));
  // A trigger reads 0 to 32767, and dropping seven bits brings it to 0 to 255: 16384 becomes 128.
  // Without the max, a slightly negative reading would wrap to a large byte.
  pad.leftTrigger = static_cast<uint8_t>(std::max<int32_t>(0, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)) >> 7);
  pad.rightTrigger = static_cast<uint8_t>(std::max<int32_t>(0, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) >> 7);
  return pad;
}

// The axes as they stand, in the range the engine set for each device
// (which it sets after the device arrived): motion events only tell of
// changes.
void UpdateJoystickAxes() {
  for (OpenJoystick& open : State().joysticks) {
    VirtualDeviceState& state = GetVirtualInputDirectory().instances[open.instance].state;
    const int32_t axes = std::min(SDL_JoystickNumAxes(open.joystick), JoystickAxes);
    for (int32_t i = 0; i < JoystickAxes; ++i) {
      // An axis the device lacks is read as a raw 0 and so stands at the centre of the range, not
      // at its low end. No buffered event is pushed here.
      state.axes[i] = ScaleAxis(state, i < axes ? SDL_JoystickGetAxis(open.joystick, i) : int16_t{0});
    }
  }
}

// Runs after the pump's events, so a controller they opened gets its state and its connected mark
// in the same pump.
void UpdateControllers() {
  VirtualPadLibrary& library = GetVirtualInputDirectory().padLibrary;
  for (OpenController& open : State().controllers) {
    const int32_t slot = SlotOf(open.entry);
    if (slot >= VirtualPadUsers) continue;
    VirtualPadState next = ReadController(open.controller, library.users[slot].packet);
    VirtualPadState& current = library.users[slot];
    const bool same = next.buttons == current.buttons && next.leftTrigger == current.leftTrigger &&
                      next.rightTrigger == current.rightTrigger && next.thumbLX == current.thumbLX &&
                      next.thumbLY == current.thumbLY && next.thumbRX == current.thumbRX &&
                      next.thumbRY == current.thumbRY;
    // The number moves only when some control did, so comparing it tells a reader whether the
    // state is new.
    if (!same) ++next.packet;
    current = next;
    library.disconnected[slot] = false;
    const VirtualPadVibration& wanted = library.vibration[slot];
    // Either motor differing from what was last sent is enough to send both. Two zeros stop the
    // motors and go with a duration of 0.
    if (open.rumbles && (wanted.left != open.applied.left || wanted.right != open.applied.right)) {
      const bool off = wanted.left == 0 && wanted.right == 0;
      SDL_GameControllerRumble(open.controller, wanted.left, wanted.right, off ? 0 : RumbleMilliseconds);
      open.applied = wanted;
    }
  }
}

}  // namespace

// SDL's letters are lower-case ASCII and the window's upper-case, so 'c' (99) becomes 67. Digits
// are the same in both, and the function keys run on from 0x70, so F5 is 0x74. Other keys go
// through the table, and 0 means that the key sends no window message.
uint32_t VirtualKeyOfKeycode(int32_t keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<uint32_t>('A' + (keycode - SDLK_a));
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<uint32_t>(keycode);
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return 0x70u + static_cast<uint32_t>(keycode - SDLK_F1);
  struct Pair {
    int32_t keycode;
    uint32_t virtualKey;
  };
  // Left and right modifiers share a code, as do the two enter keys, so a window message does not
  // tell them apart.
  static constexpr Pair Pairs[] = {
      {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},     {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D},
      {SDLK_ESCAPE, 0x1B},    {SDLK_SPACE, 0x20},   {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22},
      {SDLK_END, 0x23},       {SDLK_HOME, 0x24},    {SDLK_LEFT, 0x25},   {SDLK_UP, 0x26},
      {SDLK_RIGHT, 0x27},     {SDLK_DOWN, 0x28},    {SDLK_INSERT, 0x2D}, {SDLK_DELETE, 0x2E},
      {SDLK_LSHIFT, 0x10},    {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},  {SDLK_RCTRL, 0x11},
      {SDLK_LALT, 0x12},      {SDLK_RALT, 0x12},
  };
  for (const Pair& pair : Pairs) {
    if (pair.keycode == keycode) return pair.virtualKey;
  }
  return 0;
}

// 0 says that the keyboard record has no place for the key; no entry of the table uses it as a
// code.
uint8_t KeyCodeOfScancode(int32_t scancode) {
  for (const KeyPair& pair : KeyTable) {
    if (pair.scancode == scancode) return pair.code;
  }
  return 0;
}

bool StartSystemInput(std::string* why) {
  SystemInput& input = State();
  // A second start succeeds without adding another keyboard and mouse.
  if (input.running) return true;
  // Controllers keep reporting while the window is in the background: the
  // input module decides what an unfocused game does with them.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // On a failure `running` stays false, so that pumping and stopping do nothing.
  if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    if (why != nullptr) *why = SDL_GetError();
    return false;
  }
  input.running = true;
  input.counts = {};
  input.pointer = {};
  // Each start appends new instances; those of an earlier run stay in the directory, marked
  // removed.
  input.keyboard = AddInstance(VirtualDeviceType::Keyboard, "system keyboard");
  input.mouse = AddInstance(VirtualDeviceType::Mouse, "system mouse");
  // The keyboard and mouse are there for the first enumeration; the
  // joysticks present at the start arrive as added events at the first
  // pump, like any that come later.
  input.changed = false;
  return true;
}

// CloseDevice takes the device out of its list, which is what ends the two loops. They come before
// SDL_QuitSubSystem, because the handles must be closed while their subsystems still run.
void StopSystemInput() {
  SystemInput& input = State();
  if (!input.running) return;
  while (!input.joysticks.empty()) CloseDevice(input.joysticks.back().id);
  while (!input.controllers.empty()) CloseDevice(input.controllers.back().id);
  auto& instances = GetVirtualInputDirectory().instances;
  // The directory is shared with other code, so the index is checked before it is used.
  if (input.keyboard < instances.size()) instances[input.keyboard].removed = true;
  if (input.mouse < instances.size()) instances[input.mouse].removed = true;
  SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  input.running = false;
  input.changed = false;
}

bool SystemInputRunning() { return State().running; }

// Returns true once for a batch of arrivals or departures, since the flag is cleared on the way
// out. Events come before polling, so that a device that has just arrived is read and one that has
// gone is not.
bool PumpSystemInput() {
  SystemInput& input = State();
  if (!input.running) return false;
  SDL_PumpEvents();
  SDL_Event events[64];
  // Keys, mouse and the joystick and controller events; the window's own
  // events (focus, size, text) stay queued for the window.
  struct Range {
    uint32_t first, last;
  };
  // The ranges are drained one after another: order holds within a range, but a key is handled
  // before a mouse event that came earlier.
  static constexpr Range Ranges[] = {{SDL_KEYDOWN, SDL_KEYUP},
                                     {SDL_MOUSEMOTION, SDL_MOUSEWHEEL},
                                     {SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE}};
  for (const Range& range : Ranges) for (;;) {
    // Takes up to 64 events a round until the range is empty: 100 waiting events come as 64, then
    // 36, then 0, which ends the loop.
    const int32_t count = SDL_PeepEvents(events, 64, SDL_GETEVENT, range.first, range.last);
    if (count <= 0) break;
    input.counts.events += count;
    for (int32_t i = 0; i < count; ++i) {
      const SDL_Event& event = events[i];
      switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          OnKey(event.key);
          break;
        case SDL_MOUSEMOTION:
          // In SDL's relative mode the cursor does not follow the mouse, so the pointer keeps its
          // place; the movement below counts in both modes.
          if (SDL_GetRelativeMouseMode() != SDL_TRUE) {
            input.pointer.x = event.motion.x;
            input.pointer.y = event.motion.y;
          }
          if (VirtualDeviceState* mouse = MouseState()) {
            // Added up, because several motions can arrive in one pump. This module does not set
            // the sums back to 0.
            mouse->mouseDelta[0] += event.motion.xrel;
            mouse->mouseDelta[1] += event.motion.yrel;
            if (event.motion.xrel != 0) PushVirtualDeviceEvent(mouse, 0, static_cast<uint32_t>(event.motion.xrel));
            if (event.motion.yrel != 0) PushVirtualDeviceEvent(mouse, 4, static_cast<uint32_t>(event.motion.yrel));
          }
          break;
        case SDL_MOUSEWHEEL:
          if (VirtualDeviceState* mouse = MouseState()) {
            // One notch is 120 units of the wheel axis.
            const int32_t delta = (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1) * event.wheel.y * 120;
            // The signed 64-bit step keeps the sign: -120 is posted as 0xFFFFFFFFFFFFFF88.
            if (delta != 0) PostToGameWindow(WindowMessage::MouseWheel, static_cast<uint64_t>(static_cast<int64_t>(delta)));
            mouse->mouseDelta[2] += delta;
            if (delta != 0) PushVirtualDeviceEvent(mouse, 8, static_cast<uint32_t>(delta));
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
            input.pointer.x = input.pointer.pressX = event.button.x;
            input.pointer.y = input.pointer.pressY = event.button.y;
            // Being a count, it shows two clicks within one pump as two.
            ++input.pointer.presses;
          }
          if (VirtualDeviceState* mouse = MouseState()) {
            const int32_t index = MouseButtonIndex(event.button.button);
            // Leaves the switch, so a button without a place in the record changes nothing there.
            if (index < 0) break;
            const uint32_t data = event.type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u;
            mouse->mouseButtons[index] = static_cast<uint8_t>(data);
            PushVirtualDeviceEvent(mouse, MouseButtonOffset + static_cast<uint32_t>(index), data);
          }
          break;
        case SDL_JOYAXISMOTION:
          OnJoystickAxis(event.jaxis);
          break;
        case SDL_JOYHATMOTION:
          if (OpenJoystick* open = FindJoystick(event.jhat.which); open != nullptr && event.jhat.hat < JoystickHats) {
            VirtualDeviceState& state = GetVirtualInputDirectory().instances[open->instance].state;
            state.hats[event.jhat.hat] = HatAngle(event.jhat.value);
            PushVirtualDeviceEvent(&state, HatOffset + 4u * event.jhat.hat, state.hats[event.jhat.hat]);
          }
          break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
          if (OpenJoystick* open = FindJoystick(event.jbutton.which);
              open != nullptr && event.jbutton.button < JoystickButtons) {
            VirtualDeviceState& state = GetVirtualInputDirectory().instances[open->instance].state;
            const uint32_t data = event.type == SDL_JOYBUTTONDOWN ? 0x80u : 0u;
            state.buttons[event.jbutton.button] = static_cast<uint8_t>(data);
            PushVirtualDeviceEvent(&state, ButtonOffset + event.jbutton.button, data);
          }
          break;
        case SDL_JOYDEVICEADDED:
          // SDL tells of every device present at the start this way too;
          // a controller is opened once, by its joystick's arrival.
          if (FindJoystick(SDL_JoystickGetDeviceInstanceID(event.jdevice.which)) == nullptr &&
              FindController(SDL_JoystickGetDeviceInstanceID(event.jdevice.which)) == nullptr) {
            OpenDevice(event.jdevice.which);
          }
          break;
        case SDL_JOYDEVICEREMOVED:
          // Here `which` is an instance id, whereas in an added event it is a device index; that
          // is why the case above converts it before searching.
          CloseDevice(event.jdevice.which);
          break;
        // Game controller events are taken off the queue and end here, as the controllers' values
        // come from the polling below.
        default:
          break;
      }
    }
  }
  UpdateJoystickAxes();
  UpdateControllers();
  input.counts.joysticks = static_cast<int32_t>(input.joysticks.size());
  input.counts.controllers = static_cast<int32_t>(input.controllers.size());
  const bool changed = input.changed;
  input.changed = false;
  return changed;
}

// Still answers after a stop, with the last position; the next start resets it.
SystemPointer GetSystemPointer() { return State().pointer; }

SystemInputCounts GetSystemInputCounts() {
  // The open devices are counted afresh in the copy, since only the pump refreshes the stored
  // numbers and they would be out of date after a stop.
  SystemInputCounts counts = State().counts;
  counts.joysticks = static_cast<int32_t>(State().joysticks.size());
  counts.controllers = static_cast<int32_t>(State().controllers.size());
  return counts;
}

}  // namespace engine::platform
