#pragma once
// Input capture for rebinding and the display names of inputs.
// CaptureListener is the native half of the capture listener's script
// class: while started it reports, every frame and for every device, the
// lowest input let go in that frame, always through the script event queue.
#include <cstdint>

#include "engine/string.h"
#include "engine/weak_ref.h"
#include "input/input_system.h"

namespace engine {

class ScriptObject;

namespace InputCaptureHash {
constexpr uint32_t InputCaptured = 0x6b2bf7e9;      // (device name, input name, id text)
constexpr uint32_t InputCodeCaptured = 0xa870373c;  // (device name, input name, code)
constexpr uint32_t Start = 0x18be4474;
constexpr uint32_t Stop = 0xd2c0ede2;
constexpr uint32_t GetDeviceInputName = 0x4f8e8c73;
constexpr uint32_t SetDeviceOutput = 0xacb344f5;
}  // namespace InputCaptureHash

// The member handles of the listener class's two events.
struct CaptureEventHandles {
  uint32_t captured = 0xffffffffu;
  uint32_t codeCaptured = 0xffffffffu;
};

class CaptureListener : public InputCaptureListener {
 public:
  // Joins the input system's capture listeners (none without a system).
  CaptureListener();
  ~CaptureListener() override;

  // Clears the device states (so that inputs held now are not reported
  // when let go), then reports from the next frame on.
  void Start();
  void Stop() { active = 0; }
  void Report() override;

  void SetScriptObject(ScriptObject* object);

  int32_t refCount = 1;
  const CaptureEventHandles* events = nullptr;

 private:
  InputSystem* System() const;

  InputSystem* system_;
  WeakRef scriptObject_;
};

// The id text of an input code: the short prefix before codes of two or
// more digits, the long one before a single digit ("IN12", "IN07").
inline constexpr const char* InputIdShortPrefix = "IN";
inline constexpr const char* InputIdLongPrefix = "IN0";
EngineString FormatInputIdText(int32_t code);

// The device's name for one of its inputs; empty without such a device or
// name.
EngineString GetDeviceInputName(InternedString deviceName, int32_t code);
EngineString GetDeviceInputName(std::string_view deviceName, int32_t code);
// Sends (a, b) to every device with that device number, in list order.
void SetDeviceOutput(int32_t deviceNumber, float a, float b);

}  // namespace engine
