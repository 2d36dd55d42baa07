/*
 * Converts between raw HID pad reports and HidPadState, without touching a device. The parser
 * checks the length of the fixed part before it writes anything, decodes sticks, buttons and
 * triggers, and goes on to touch packets only when the report reaches that far. The builder turns
 * the unit-valued motor and light settings back into bytes. Over Bluetooth both directions use
 * offsets two bytes later than over USB.
 */
#include "input/devices/hid_pad_report.h"

#include <cstring>

namespace engine {

namespace {

// Stick bytes onto the unit: x grows to the right, y is reported growing
// downwards.
constexpr float HidStickX[2] = {2.0f / 255.0f, -1.0f};
constexpr float HidStickY[2] = {-2.0f / 255.0f, 1.0f};
constexpr float ByteFactor = 1.0f / 255.0f;
// Output settings (unit values) onto report bytes.
constexpr float OutputFactor = 255.0f;

// Must run before the cast to a byte, because converting an out-of-range float is undefined. The
// starting blue of 200.0 scales to 51000 and goes out as 255.
float ClampByte(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

}  // namespace

bool ParseHidPadReport(const uint8_t* report, uint32_t size, bool bluetooth, HidPadState* out) {
  // The last fixed byte read is r[9], so USB needs 10 bytes and Bluetooth 12.
  const uint32_t o = bluetooth ? 2 : 0;
  if (report == nullptr || out == nullptr || size < o + 10) return false;
  const uint8_t* r = report + o;
  // Byte 0 gives -1 and 255 gives 1; 128 gives about 0.004, so a centred stick is not exactly
  // zero. For y the signs swap: byte 0 gives 1.
  out->leftStick[0] = r[1] * HidStickX[0] + HidStickX[1];
  out->leftStick[1] = r[2] * HidStickY[0] + HidStickY[1];
  out->rightStick[0] = r[3] * HidStickX[0] + HidStickX[1];
  out->rightStick[1] = r[4] * HidStickY[0] + HidStickY[1];
  const uint8_t hat = r[5] & 0x0F;
  // Directions of the hat values 0 (up) .. 7 (up and left), clockwise.
  static constexpr uint8_t HatDirections[8] = {0x1, 0x9, 0x8, 0xA, 0x2, 0x6, 0x4, 0x5};  // up 1, down 2, left 4, right 8
  uint8_t directions = 0;
  // Value 8 leaves every direction clear. Values above 8 are read as separate bits, up, down,
  // left, right from bit 3 to bit 0: 9 gives up and right.
  if (hat < 8) {
    directions = HatDirections[hat];
  } else if (hat > 8) {
    directions = static_cast<uint8_t>(((hat >> 3) & 1) | (((hat >> 2) & 1) << 1) | (((hat >> 1) & 1) << 2) |
                                      ((hat & 1) << 3));
  }
  out->up = directions & 1;
  out->down = (directions >> 1) & 1;
  out->left = (directions >> 2) & 1;
  out->right = (directions >> 3) & 1;
  out->faceLeft = (r[5] >> 4) & 1;
  out->faceBottom = (r[5] >> 5) & 1;
  out->faceRight = (r[5] >> 6) & 1;
  out->faceTop = (r[5] >> 7) & 1;
  out->shoulder[0] = r[6] & 1;
  out->shoulder[1] = (r[6] >> 1) & 1;
  out->menu[0] = (r[6] >> 4) & 1;
  out->menu[1] = (r[6] >> 5) & 1;
  out->stickButton[0] = (r[6] >> 6) & 1;
  out->stickButton[1] = (r[6] >> 7) & 1;
  out->system = r[7] & 1;
  out->touchButton = (r[7] >> 1) & 1;
  out->trigger[0] = r[8] * ByteFactor;
  out->trigger[1] = r[9] * ByteFactor;
  out->touchCount = 0;
  // Ending before the count byte is still a success, with no touches. Past this check size is at
  // least o + 34, so the subtraction below cannot wrap.
  if (size <= o + 33) return true;
  int32_t count = r[33];
  if (count > HidPadState::MaxTouchPackets) count = HidPadState::MaxTouchPackets;
  // Only packets that lie wholly inside the report.
  const uint32_t room = (size - (o + 34)) / 9;
  if (static_cast<uint32_t>(count) > room) count = static_cast<int32_t>(room);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* p = r + 34 + 9 * k;
    HidPadState::TouchPacket& touch = out->touches[k];
    touch.active0 = (p[1] & 0x80) == 0 ? 1 : 0;
    // Two 12-bit coordinates share the middle byte. With p[2] = 0x34, p[3] = 0x52 and p[4] = 0x10,
    // x is 2 * 256 + 52 = 564 and y is 5 + 16 * 16 = 261.
    touch.x0 = (p[3] & 0x0F) * 256 + p[2];
    touch.y0 = (p[3] >> 4) + p[4] * 16;
    touch.active1 = (p[5] & 0x80) == 0 ? 1 : 0;
    touch.x1 = (p[7] & 0x0F) * 256 + p[6];
    touch.y1 = (p[7] >> 4) + p[8] * 16;
  }
  out->touchCount = count;
  return true;
}

uint32_t BuildHidPadOutputReport(const HidPadState& state, bool bluetooth, uint8_t* out, uint32_t size) {
  const uint32_t first = bluetooth ? 6 : 4;
  const uint32_t needed = first + 7;
  if (out == nullptr || size < needed) return 0;
  // The whole buffer counts as written, so bytes after the seven settings must be zero, not
  // leftovers.
  std::memset(out, 0, size);
  if (bluetooth) {
    out[0] = 0x11;
    out[1] = 0x80;
    out[2] = 0x00;
    out[3] = 0xFF;
  } else {
    out[0] = 0x05;
    out[1] = 0xFF;
  }
  const float settings[7] = {state.smallMotor, state.largeMotor, state.red,    state.green,
                             state.blue,       state.flashOn,    state.flashOff};
  for (uint32_t i = 0; i < 7; ++i) out[first + i] = static_cast<uint8_t>(ClampByte(settings[i] * OutputFactor));
  return size;
}

}  // namespace engine
