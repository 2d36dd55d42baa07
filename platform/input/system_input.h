#pragma once
// The system's input devices, read through SDL2 into the device directory
// of virtual_input.h, so that the device classes read them exactly as they
// read the virtual devices tests fill:
//   - the keyboard and the mouse become one instance each (their events
//     arrive only while a window of the program has the focus),
//   - a joystick SDL cannot map as a game controller becomes a joystick
//     instance (eight axes scaled to the range the engine set, four hats,
//     32 buttons, object names by offset, buffered events),
//   - a game controller becomes a pad of the pad library: a HID entry the
//     device list makes a pad from, and a user slot whose state record is
//     filled from SDL's controller state (one layout for every make), whose
//     vibration reaches SDL's rumble.
// Devices that come and go are marked in the directory (records are never
// moved or erased while devices point at them) and the pump answers true,
// so that the caller has its device lists enumerate again.
//
// Everything runs on the thread that owns the input frame.
#include <cstdint>
#include <string>

namespace engine::platform {

// At most this many game controllers get pad slots (the pad library's
// slot count); further ones are logged and left out.
constexpr int32_t SystemControllerLimit = 4;

// Starts SDL's joystick, controller and event subsystems and adds the
// keyboard and mouse instances. False, with the reason, when SDL cannot
// start; a second start does nothing and answers true.
bool StartSystemInput(std::string* why);
// Closes every device, marks their records removed and stops SDL's
// subsystems (the ones this started).
void StopSystemInput();
bool SystemInputRunning();

// Takes the system's pending events into the directory: key, button and
// motion events into the state records and the buffered-event queues,
// controllers' states into their pad slots, pad vibration to the rumble.
// True when a device came or went since the last pump.
bool PumpSystemInput();

// The device directory's key code (the keyboard record's index) of an SDL
// scancode; 0 for a key the record has no place for.
uint8_t KeyCodeOfScancode(int32_t scancode);
// The window message layer's virtual-key code of an SDL key code (letters
// as their capitals, digits, the editing, arrow and function keys, the
// modifiers); 0 for a key it has none for.
uint32_t VirtualKeyOfKeycode(int32_t keycode);

// The pointer in the window, in the window's pixels: where it was last
// seen (while the mouse is not held in relative mode) and where the
// primary button last went down, with the count of those presses since
// the start, so that a menu takes each press once.
struct SystemPointer {
  int32_t x = 0, y = 0;
  int32_t pressX = 0, pressY = 0;
  int64_t presses = 0;
};
SystemPointer GetSystemPointer();

// Counts since the start, for the report and tests.
struct SystemInputCounts {
  int32_t joysticks = 0;    // open now
  int32_t controllers = 0;  // open now
  int64_t events = 0;       // SDL events taken in
  int32_t added = 0;        // devices that came
  int32_t removed = 0;      // devices that went
};
SystemInputCounts GetSystemInputCounts();

}  // namespace engine::platform
