#include "input/devices/direct_input_device.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "input/input_settings.h"
#include "platform/input/virtual_input.h"
#include "platform/os/window.h"

namespace engine {

namespace vc = platform::VirtualCooperation;

namespace {

// Wheel notches arrive in steps of 120.
constexpr float MouseWheelFactor = 1.0f / 120.0f;
// The running sums of the mouse stay within this bound and the full value.
constexpr float MousePositionLow = InputNegativeUnit;
// Joystick axes: raw (-AxisRange..AxisRange) x axisScale x this factor
// gives the unit; hats the same from cos and sin of their angle.
constexpr float JoystickAxisFactor = 1.0f / (4.0f * JoystickDevice::AxisRange);
constexpr float JoystickHatFactor = 1.0f / 4.0f;
constexpr float HatAngleFactor = 3.14159265358979f / 18000.0f;  // hundredths of a degree
// Offsets of the mouse buttons in the mouse state record.
constexpr uint32_t MouseButtonOffset = 12;

// Keys with a name of their own; any other code is "KB <code + 1>".
constexpr InputCodeName KeyNames[] = {
    {1, "Esc"},        {2, "1"},          {3, "2"},           {4, "3"},           {5, "4"},
    {6, "5"},          {7, "6"},          {8, "7"},           {9, "8"},           {10, "9"},
    {11, "0"},         {12, "-"},         {13, "="},          {14, "Backspace"},  {15, "Tab"},
    {16, "Q"},         {17, "W"},         {18, "E"},          {19, "R"},          {20, "T"},
    {21, "Y"},         {22, "U"},         {23, "I"},          {24, "O"},          {25, "P"},
    {26, "["},         {27, "]"},         {28, "Enter"},      {29, "Left Ctrl"},  {30, "A"},
    {31, "S"},         {32, "D"},         {33, "F"},          {34, "G"},          {35, "H"},
    {36, "J"},         {37, "K"},         {38, "L"},          {39, ";"},          {40, "'"},
    {41, "`"},         {42, "Left Shift"}, {43, "\\"},        {44, "Z"},          {45, "X"},
    {46, "C"},         {47, "V"},         {48, "B"},          {49, "N"},          {50, "M"},
    {51, ","},         {52, "."},         {53, "/"},          {54, "Right Shift"}, {55, "Num *"},
    {56, "Left Alt"},  {57, "Space"},     {58, "Caps Lock"},  {59, "F1"},         {60, "F2"},
    {61, "F3"},        {62, "F4"},        {63, "F5"},         {64, "F6"},         {65, "F7"},
    {66, "F8"},        {67, "F9"},        {68, "F10"},        {69, "Num Lock"},   {70, "Scroll Lock"},
    {71, "Num 7"},     {72, "Num 8"},     {73, "Num 9"},      {74, "Num -"},      {75, "Num 4"},
    {76, "Num 5"},     {77, "Num 6"},     {78, "Num +"},      {79, "Num 1"},      {80, "Num 2"},
    {81, "Num 3"},     {82, "Num 0"},     {83, "Num ."},      {86, "<>"},         {87, "F11"},
    {88, "F12"},       {100, "F13"},      {101, "F14"},       {102, "F15"},       {141, "Num ="},
    {156, "Num Enter"}, {157, "Right Ctrl"}, {179, "Num ,"},  {181, "Num /"},     {183, "Print Screen"},
    {184, "Right Alt"}, {197, "Pause"},   {199, "Home"},      {200, "Up"},        {201, "Page Up"},
    {203, "Left"},     {205, "Right"},    {207, "End"},       {208, "Down"},      {209, "Page Down"},
    {210, "Ins"},      {211, "Del"},
};

// Mouse buttons and wheel directions with a name; any other code is
// "MB <code + 1>".
constexpr InputCodeName MouseNames[] = {
    {0, "LMB"},      {1, "RMB"},      {2, "MMB"},        {3, "Mouse 4"},   {4, "Mouse 5"},
    {5, "Mouse 6"},  {6, "Mouse 7"},  {7, "Mouse 8"},    {36, "Wheel Up"}, {37, "Wheel Down"},
};

// The five suffixes of joystick axis and hat names.
constexpr const char* JoystickSuffixes[5] = {" +", " -", " back", " right", " left"};

struct AxisName {
  uint32_t offset;
  uint8_t first, second;  // suffix indices of the code pair
};
// Codes 32..47, two per entry.
constexpr AxisName JoystickAxisNames[8] = {{0, 0, 1},  {4, 1, 0},  {8, 0, 1},  {12, 0, 1},
                                           {16, 0, 2}, {20, 0, 2}, {24, 1, 0}, {28, 1, 0}};
constexpr uint8_t JoystickHatSuffixes[4] = {0, 1, 3, 4};

// Splits the pair at code: a negative first half moves to the second.
void SplitPair(float* values, int32_t code) {
  if (values[code] < 0.0f) {
    values[code + 1] = -values[code];
    values[code] = 0.0f;
  } else {
    values[code + 1] = 0.0f;
  }
}

}  // namespace

void WriteInputName(wchar_t* buffer, const char* text) {
  if (buffer == nullptr) return;
  int32_t i = 0;
  if (text != nullptr) {
    for (; text[i] != 0 && i < InputNameCapacity - 1; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  }
  buffer[i] = 0;
}

bool NameFromTable(const InputCodeName* names, size_t count, int32_t code, const char* numberedPrefix,
                   wchar_t* buffer) {
  for (size_t i = 0; i < count; ++i) {
    if (names[i].code == code) {
      WriteInputName(buffer, names[i].text);
      return true;
    }
  }
  if (numberedPrefix == nullptr) {
    WriteInputName(buffer, "");
    return false;
  }
  char numbered[32];
  std::snprintf(numbered, sizeof(numbered), "%s %d", numberedPrefix, code + 1);
  WriteInputName(buffer, numbered);
  return true;
}

// ----- DirectInputDevice -----------------------------------------------------------

DirectInputDevice::DirectInputDevice(InternedString name, platform::VirtualDeviceState* state)
    : InputDevice(name), state_(state) {}

DirectInputDevice::~DirectInputDevice() { DirectInputDevice::Close(); }

bool DirectInputDevice::CreateDevice() {
  open_ = platform::CreateVirtualDevice(state_);
  return open_;
}

void DirectInputDevice::Close() {
  if (open_) platform::ReleaseVirtualDevice(state_);
  open_ = false;
}

void DirectInputDevice::SetAcquired(bool acquired) {
  if (!open_ || !CaptureWanted()) return;
  platform::AcquireVirtualDevice(state_, acquired);
}

// A device that did not open has no hardware to configure: it agrees, or a
// single failed open would leave every other device of the list released.
bool DirectInputDevice::SetCooperation(const void* window, bool exclusive) {
  if (!open_) return true;
  return platform::SetVirtualCooperation(state_, window, vc::Foreground | (exclusive ? vc::Exclusive : vc::NonExclusive));
}

void DirectInputDevice::Flush() {
  if (open_) platform::GetVirtualDeviceData(state_, nullptr, 0);
}

int32_t DirectInputDevice::ReadPresses(uint32_t* out) {
  platform::VirtualDeviceEvent events[EventBufferSize] = {};
  const int32_t count = platform::GetVirtualDeviceData(state_, events, EventBufferSize);
  if (count < 0) return -1;
  int32_t presses = 0;
  for (int32_t i = 0; i < count; ++i) {
    if ((events[i].data & 0x80u) != 0) out[presses++] = events[i].offset;
  }
  return presses;
}

// ----- KeyboardDevice ----------------------------------------------------------------

KeyboardDevice::KeyboardDevice(platform::VirtualDeviceState* state) : DirectInputDevice(KeyboardDeviceName(), state) {}

bool KeyboardDevice::Open() {
  if (!CreateDevice()) return false;
  platform::SetVirtualBufferSize(state_, EventBufferSize);
  SetAliasMode(1);
  return true;
}

bool KeyboardDevice::SetCooperation(const void* window, bool) {
  if (!open_) return true;  // nothing to configure, as above
  return platform::SetVirtualCooperation(state_, window, vc::Foreground | vc::NonExclusive);
}

void KeyboardDevice::Read() {
  if (!open_ || !platform::GetVirtualDeviceState(state_, keyState_, sizeof(keyState_))) {
    for (int32_t code = 0; code < 256; ++code) values_[code] = 0.0f;
    return;
  }
  for (int32_t code = 0; code < 256; ++code) {
    if (code != PrintScreenCode) values_[code] = (keyState_[code] & 0x80u) != 0 ? InputUnit : 0.0f;
  }
  const bool printScreen = (static_cast<uint16_t>(platform::GetAsyncKeyState(PrintScreenVirtualKey)) & 0x8000u) != 0;
  values_[PrintScreenCode] = printScreen ? InputUnit : 0.0f;
  // A key pressed and released since the last poll still counts for this one.
  uint32_t presses[EventBufferSize];
  const int32_t count = ReadPresses(presses);
  for (int32_t i = 0; i < count; ++i) {
    if (presses[i] < 256 && std::fabs(values_[presses[i]]) < InputUnit) values_[presses[i]] = InputUnit;
  }
}

void KeyboardDevice::SetAliasMode(uint32_t flags) {
  for (int32_t& alias : aliases_) alias = -1;
  auto set = [this](std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    for (const auto& [from, to] : pairs) aliases_[from] = to;
  };
  if ((flags & 1u) == 0) set({{157, 29}, {184, 56}, {54, 42}, {220, 219}});
  if ((flags & 6u) != 0) set({{74, 12}, {156, 28}, {55, 9}, {78, 13}, {181, 53}, {83, 40}});
  if ((flags & 2u) != 0) {
    set({{82, 11}, {79, 2}, {80, 3}, {81, 4}, {75, 5}, {76, 6}, {77, 7}, {71, 8}, {72, 9}, {73, 10}});
  }
  if ((flags & 4u) != 0) {
    set({{82, 210}, {79, 207}, {80, 208}, {81, 209}, {75, 203}, {76, 6}, {77, 205}, {71, 199}, {72, 200}, {73, 201}});
  }
}

bool KeyboardDevice::GetInputName(int32_t code, wchar_t* buffer) const {
  return NameFromTable(KeyNames, code, "KB", buffer);
}

bool KeyboardDevice::IsModifierKey(int32_t code) {
  switch (code) {
    case 29: case 42: case 54: case 56: case 157: case 184: case 219: case 220:
      return true;
    default:
      return false;
  }
}

// ----- MouseDevice ---------------------------------------------------------------------

MouseDevice::MouseDevice(platform::VirtualDeviceState* state) : DirectInputDevice(MouseDeviceName(), state) {}

bool MouseDevice::Open() {
  if (!CreateDevice()) return false;
  platform::SetVirtualBufferSize(state_, EventBufferSize);
  swapButtons_ = platform::MouseButtonsSwapped() ? 1 : 0;
  return true;
}

void MouseDevice::Read() {
  uint8_t record[20] = {};
  if (open_ && platform::GetVirtualDeviceState(state_, record, sizeof(record))) {
    std::memcpy(&rawState_.x, record, 4);
    std::memcpy(&rawState_.y, record + 4, 4);
    std::memcpy(&rawState_.wheel, record + 8, 4);
    std::memcpy(rawState_.buttons, record + 12, 8);
    delta_[0] = static_cast<float>(rawState_.x);
    delta_[1] = static_cast<float>(rawState_.y);
    delta_[2] = static_cast<float>(rawState_.wheel) * MouseWheelFactor;
    for (int32_t i = 0; i < 8; ++i) values_[i] = (rawState_.buttons[i] & 0x80u) != 0 ? InputUnit : 0.0f;
    uint32_t presses[EventBufferSize];
    const int32_t count = ReadPresses(presses);
    for (int32_t i = 0; i < count; ++i) {
      if (presses[i] < MouseButtonOffset || presses[i] >= MouseButtonOffset + 8) continue;
      float& value = values_[presses[i] - MouseButtonOffset];
      if (std::fabs(value) < InputUnit) value = InputUnit;
    }
  } else {
    delta_[0] = delta_[1] = delta_[2] = 0.0f;
    for (int32_t i = 0; i < 8; ++i) values_[i] = 0.0f;
  }
  for (int32_t i = 0; i < 3; ++i) {
    const float sum = position_[i] + delta_[i];
    position_[i] = sum < MousePositionLow ? MousePositionLow : (sum > InputUnit ? InputUnit : sum);
  }
  values_[32] = delta_[0];
  values_[34] = delta_[1];
  values_[36] = delta_[2];
  for (int32_t code = 32; code <= 36; code += 2) SplitPair(values_, code);
  if (swapButtons_ != 0) {
    const float left = values_[0];
    values_[0] = values_[1];
    values_[1] = left;
  }
}

bool MouseDevice::IsCodeDown(int32_t code) const {
  if (code >= 32 && code <= 35) return false;
  return InputDevice::IsCodeDown(code);
}

bool MouseDevice::GetInputName(int32_t code, wchar_t* buffer) const {
  return NameFromTable(MouseNames, code, "MB", buffer);
}

void MouseDevice::GetRawState(MouseRawState* out) const {
  if (out != nullptr) *out = rawState_;
}

void MouseDevice::SetScale(float scale) { scaleSetting_ = scale < 0.0f ? 0.0f : (scale > InputUnit ? InputUnit : scale); }

// ----- JoystickDevice --------------------------------------------------------------------

JoystickDevice::JoystickDevice(platform::VirtualDeviceState* state) : DirectInputDevice(JoystickDeviceName(), state) {}

bool JoystickDevice::Open() {
  if (!CreateDevice()) return false;
  for (uint32_t offset = 0; offset < 32; offset += 4) platform::SetVirtualAxisRange(state_, offset, -AxisRange, AxisRange);
  SetDeadZone(deadZone_);
  return true;
}

void JoystickDevice::SetDeadZone(float deadZone) {
  deadZone_ = deadZone < 0.0f ? 0.0f : (deadZone > InputUnit ? InputUnit : deadZone);
  if (open_) platform::SetVirtualDeadZone(state_, static_cast<int32_t>(deadZone_ * DeadZoneUnit));
}

bool JoystickDevice::SetCooperation(const void* window, bool) {
  if (!open_) return true;  // nothing to configure, as above
  return platform::SetVirtualCooperation(state_, window, vc::Background | vc::Exclusive);
}

void JoystickDevice::Read() {
  uint8_t record[80] = {};
  if (!open_) {
    for (int32_t code = 0; code < 64; ++code) values_[code] = 0.0f;
    return;
  }
  platform::PollVirtualDevice(state_);
  if (!platform::GetVirtualDeviceState(state_, record, sizeof(record))) {
    for (int32_t code = 0; code < 64; ++code) values_[code] = 0.0f;
    return;
  }
  for (int32_t k = 0; k < 8; ++k) {
    int32_t raw = 0;
    std::memcpy(&raw, record + 4 * k, 4);
    values_[32 + 2 * k] = static_cast<float>(raw) * axisScale_ * JoystickAxisFactor;
  }
  for (int32_t h = 0; h < 4; ++h) {
    uint32_t reading = 0;
    std::memcpy(&reading, record + 32 + 4 * h, 4);
    // Centred hats report either all bits or the low word set.
    if (reading == 0xFFFFFFFFu || (reading & 0xFFFFu) == 0xFFFFu) {
      values_[48 + 4 * h] = 0.0f;
      values_[50 + 4 * h] = 0.0f;
      continue;
    }
    const float angle = static_cast<float>(reading) * HatAngleFactor;
    values_[48 + 4 * h] = std::cos(angle) * axisScale_ * JoystickHatFactor;
    values_[50 + 4 * h] = std::sin(angle) * axisScale_ * JoystickHatFactor;
  }
  for (int32_t b = 0; b < 32; ++b) values_[b] = (record[48 + b] & 0x80u) != 0 ? InputUnit : 0.0f;
  for (int32_t code = 32; code < 64; code += 2) SplitPair(values_, code);
}

bool JoystickDevice::GetInputName(int32_t code, wchar_t* buffer) const {
  if (buffer == nullptr) return true;
  if (code < 0 || code > 63) {
    buffer[0] = 0;
    return true;
  }
  uint32_t offset = 0;
  const char* suffix = "";
  if (code < 32) {
    offset = 48 + static_cast<uint32_t>(code);
  } else if (code < 48) {
    const AxisName& axis = JoystickAxisNames[(code - 32) / 2];
    offset = axis.offset;
    suffix = JoystickSuffixes[(code & 1) == 0 ? axis.first : axis.second];
  } else {
    offset = 32 + 4 * static_cast<uint32_t>((code - 48) / 4);
    suffix = JoystickSuffixes[JoystickHatSuffixes[(code - 48) % 4]];
  }
  const char* object = platform::GetVirtualObjectName(state_, offset);
  char text[InputNameCapacity];
  std::snprintf(text, sizeof(text), "%s%s", object != nullptr ? object : "", suffix);
  WriteInputName(buffer, text);
  return true;
}

}  // namespace engine
