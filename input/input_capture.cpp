/*
 * Reports released inputs to a script listener and answers lookups of input names and requests for
 * device output. Start clears the device states and sets the listener active; Report then asks
 * each device for a released input and posts two events for it to the script queue. Everything
 * goes through the current input system's device list, and without a system or list the calls do
 * nothing or return an empty string.
 */
#include "input/input_capture.h"

#include <string>

#include "engine/script/values/script_object.h"
#include "input/devices/direct_input_device.h"
#include "input/devices/input_device_list.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

EngineString NameOfInput(const InputDevice& device, int32_t code) {
  wchar_t buffer[InputNameCapacity];
  // Emptied first so the buffer holds a valid string before the device fills it; the copy below
  // stops at the terminator or at the capacity, whichever comes first.
  buffer[0] = 0;
  if (!device.GetInputName(code, buffer)) return EngineString();
  std::u16string wide;
  for (int32_t i = 0; i < InputNameCapacity && buffer[i] != 0; ++i) wide.push_back(static_cast<char16_t>(buffer[i]));
  return EngineString::FromWide(wide);
}

}  // namespace

EngineString FormatInputIdText(int32_t code) {
  const EngineString digits = EngineString::Format("%d", code);
  // The length test counts characters and sets only a minimum width: 7 becomes "IN07", while 112
  // becomes "IN112".
  return EngineString::Concat(digits.View().size() > 1 ? InputIdShortPrefix : InputIdLongPrefix, digits.View());
}

CaptureListener::CaptureListener() : system_(GetInputSystem()) {
  if (system_ != nullptr) system_->AddCaptureListener(this);
}

CaptureListener::~CaptureListener() {
  if (InputSystem* system = System()) system->RemoveCaptureListener(this);
}

void CaptureListener::SetScriptObject(ScriptObject* object) { scriptObject_.Assign(object); }

// The system the listener joined, while it is the current one (a system
// replaced since took its listener list with it).
InputSystem* CaptureListener::System() const {
  // Comparing with the current system keeps the destructor and Report from using a pointer to a
  // system that has been replaced.
  return system_ != nullptr && GetInputSystem() == system_ ? system_ : nullptr;
}

void CaptureListener::Start() {
  InputSystem* system = System();
  if (system != nullptr && system->Devices() != nullptr) system->Devices()->ClearStates();
  active = 1;
}

void CaptureListener::Report() {
  InputSystem* system = System();
  InputDeviceList* devices = system != nullptr ? system->Devices() : nullptr;
  if (devices == nullptr) return;
  ScriptRef object = ScriptRef::FromWeak(scriptObject_);
  platform::ScriptVm* vm = ScriptVmOf(object.Get());
  // Without bound events both handles keep their default, which names no member.
  const CaptureEventHandles handles = events != nullptr ? *events : CaptureEventHandles{};
  for (int32_t i = 0; i < devices->DeviceCount(); ++i) {
    const InputDevice* device = devices->DeviceAt(i);
    const int32_t code = device->FindReleasedInput();
    // A negative code means this device has nothing to report; the loop goes on, so several
    // devices can report in one call.
    if (code < 0) continue;
    const EngineString inputName = NameOfInput(*device, code);
    const EngineString idText = FormatInputIdText(code);
    const std::string_view deviceName = device->Name().View();
    if (vm == nullptr) continue;
    // Always deferred; the queued calls hold the object weakly.
    const ScriptEventValue captured[3] = {ScriptEventValue::String(deviceName), ScriptEventValue::String(inputName),
                                          ScriptEventValue::String(idText)};
    PostScriptEventValues(&vm->EventQueue(), scriptObject_, handles.captured, captured, 3);
    const ScriptEventValue codeCaptured[3] = {ScriptEventValue::String(deviceName),
                                              ScriptEventValue::String(inputName), ScriptEventValue::Int(code)};
    // The second event repeats the capture with the number in place of the text: for code 7 the
    // first carries "IN07" and this one the integer 7.
    PostScriptEventValues(&vm->EventQueue(), scriptObject_, handles.codeCaptured, codeCaptured, 3);
  }
}

EngineString GetDeviceInputName(InternedString deviceName, int32_t code) {
  InputSystem* system = GetInputSystem();
  InputDeviceList* devices = system != nullptr ? system->Devices() : nullptr;
  const InputDevice* device = devices != nullptr ? devices->FindDevice(deviceName) : nullptr;
  // An unknown device and an input without a name both give an empty string, so a caller cannot
  // tell them apart.
  return device != nullptr ? NameOfInput(*device, code) : EngineString();
}

EngineString GetDeviceInputName(std::string_view deviceName, int32_t code) {
  return GetDeviceInputName(InternedString::FromText(TextRef(deviceName)), code);
}

void SetDeviceOutput(int32_t deviceNumber, float a, float b) {
  InputSystem* system = GetInputSystem();
  InputDeviceList* devices = system != nullptr ? system->Devices() : nullptr;
  if (devices == nullptr) return;
  for (int32_t i = 0; i < devices->DeviceCount(); ++i) {
    InputDevice* device = devices->DeviceAt(i);
    // The loop does not stop at a match because numbers can be shared: a HID pad answers 0, as
    // does the pad library's slot 0. Passing false leaves the request unforced, so a pad may merge
    // it with others by maximum until its next send.
    if (device->GetDeviceNumber() == deviceNumber) device->SetOutput(a, b, false);
  }
}

}  // namespace engine
