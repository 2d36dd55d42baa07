#pragma once
// The input and output reports of the HID pads: the parse of an input
// report into its buttons, sticks, triggers and touch packets, and the
// output report that carries the motors and the light.
#include <cstdint>

namespace engine {

// The parsed input report of a HID pad and its output settings.
struct HidPadState {
  static constexpr int32_t MaxTouchPackets = 64;
  struct TouchPacket {
    uint8_t active0 = 0, active1 = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  uint8_t system = 0, menu[2] = {}, up = 0, down = 0, left = 0, right = 0;
  uint8_t faceBottom = 0, faceRight = 0, faceLeft = 0, faceTop = 0;
  uint8_t shoulder[2] = {}, stickButton[2] = {};
  float trigger[2] = {};
  float leftStick[2] = {}, rightStick[2] = {};
  int32_t touchCount = 0;
  TouchPacket touches[MaxTouchPackets];
  uint8_t touchButton = 0;
  // Output settings.
  float largeMotor = 0.0f, smallMotor = 0.0f, red = 0.0f, green = 0.0f, blue = 200.0f, flashOn = 1.0f, flashOff = 0.0f;
};

// Parses one input report of `size` bytes (offsets two bytes later over
// Bluetooth) into out's input fields; false, with out's input fields left
// as they were, when the report is too short for its fixed part. Touch
// packets are read only where they lie wholly inside the report.
bool ParseHidPadReport(const uint8_t* report, uint32_t size, bool bluetooth, HidPadState* out);
// Builds the output report (USB or Bluetooth layout) into out; the bytes
// written, 0 when out is too short.
uint32_t BuildHidPadOutputReport(const HidPadState& state, bool bluetooth, uint8_t* out, uint32_t size);

}  // namespace engine
