/*
 * Owns the input devices and drives them as a group: finds, opens and polls them, and hands
 * settings, masks, callbacks and listeners on to them. Start obtains the device interface and the
 * pad library, then enumerates; two enumeration callbacks create a device for each instance or HID
 * entry they recognise. Poll first rebuilds the list if a refresh is pending, then polls the
 * devices. The pad entry points and the list-changed functions are file-wide, so every list shares
 * them. VirtualTableDevice is a simple device that copies a ready-made table of values.
 */
#include "input/devices/input_device_list.h"

#include <cstring>
#include <new>

#include "core/events/engine_hooks.h"
#include "core/reflection/class_desc.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "input/devices/direct_input_device.h"
#include "input/devices/pad_device.h"
#include "input/input_settings.h"
#include "platform/input/virtual_input.h"

namespace engine {

namespace {

constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t CallbackWord = ElementWordOf<InputDeviceCallback>();
constexpr uint32_t FunctionWord = ElementWordOf<DeviceListChangedFunction>();

constexpr uint16_t PadVendorA = 0x046D;
constexpr uint16_t PadProductA = 0xC21D;
constexpr uint16_t PadVendorB = 0x045E;
constexpr uint16_t PadProductB = 0x028E;
constexpr uint16_t HidPadVendor = 0x054C;

// Null until Enumerate looks them up and again after Stop. Pad calls go through the two wrappers
// below, which answer for a null entry.
platform::PadGetStateFunction g_padGetState = nullptr;
platform::PadSetStateFunction g_padSetState = nullptr;
void* g_padThirdEntry = nullptr;

EngineArray g_listChangedFunctions;  // DeviceListChangedFunction

// Each enumerated instance is logged with its device type byte.
constexpr LogSite g_instanceLog(3, "input", "device type");

void AppendCallback(InputDevice* device, const InputDeviceCallback& callback) {
  void* slot = device->Callbacks().Grow(CallbackWord);
  // Grow hands back raw storage, so the copy is constructed in place. If no slot comes back, the
  // callback is dropped without a report.
  if (slot != nullptr) ::new (slot) InputDeviceCallback(callback);
}

}  // namespace

// The state must point to a VirtualPadState. Without an entry point the caller gets a default
// state and 0, so it never reads memory left unset.
uint32_t CallPadGetState(uint32_t user, void* state) {
  auto* padState = static_cast<platform::VirtualPadState*>(state);
  if (g_padGetState == nullptr) {
    if (padState != nullptr) *padState = platform::VirtualPadState{};
    return 0;
  }
  return g_padGetState(user, padState);
}

uint32_t CallPadSetState(uint32_t user, void* vibration) {
  if (g_padSetState == nullptr) return 0;
  return g_padSetState(user, static_cast<platform::VirtualPadVibration*>(vibration));
}

// Null and repeated functions are refused, so a function runs at most once per refresh however
// often it is added.
bool AddDeviceListChangedFunction(DeviceListChangedFunction function) {
  if (function == nullptr) return false;
  for (int32_t i = 0; i < g_listChangedFunctions.count; ++i) {
    if (ArrayAt<DeviceListChangedFunction>(g_listChangedFunctions, i) == function) return false;
  }
  return AppendPlainFunction(g_listChangedFunctions, function);
}

bool RemoveDeviceListChangedFunction(DeviceListChangedFunction function) {
  return RemoveFirstPlainFunction(g_listChangedFunctions, function);
}

// Only the count is reset; the storage stays for later additions. Plain function pointers need no
// destruction.
void ClearDeviceListChangedFunctions() { g_listChangedFunctions.count = 0; }

// ----- InputDeviceList ----------------------------------------------------------

InputDeviceList::InputDeviceList() {
  // The pair is what a pad takes as its x and y dead zones: both start at
  // the pad's own starting zone, so handing the settings over changes nothing
  // until the settings do.
  for (StickDeadZone& zone : stickDeadZones) {
    zone.pair[0] = InputDefaultDeadZoneInner;
    zone.pair[1] = InputDefaultDeadZoneInner;
    zone.radial = 0;
  }
}

InputDeviceList::~InputDeviceList() {
  DestroyDevices();
  devices_.Free();
}

void InputDeviceList::Stop() {
  SetActive(false);
  DestroyDevices();
}

void InputDeviceList::ClearStates() {
  for (int32_t i = 0; i < devices_.count; ++i) {
    DeviceAt(i)->Clear();
    // Clearing the table alone would not do: presses still waiting in a device's event buffer
    // would appear at the next Read.
    DeviceAt(i)->Flush();
  }
}

void InputDeviceList::Poll() {
  for (int32_t i = 0; i < devices_.count; ++i) DeviceAt(i)->PollOnce();
}

void InputDeviceList::SetActive(bool active) {
  for (int32_t i = 0; i < devices_.count; ++i) DeviceAt(i)->SetAcquired(active);
}

// Devices are released first because DirectInput does not accept a new cooperative level while a
// device is acquired. The first refusal ends the walk: the devices stay released, and those before
// it keep the new window.
bool InputDeviceList::AttachWindow(const void* window, bool exclusive) {
  SetActive(false);
  for (int32_t i = 0; i < devices_.count; ++i) {
    if (!DeviceAt(i)->SetCooperation(window, exclusive)) return false;
  }
  SetActive(true);
  return true;
}

InputDevice* InputDeviceList::FindDevice(InternedString name) const {
  for (int32_t i = 0; i < devices_.count; ++i) {
    // The first match wins, so of two devices with the same name only the earlier one can be
    // reached this way.
    if (DeviceAt(i)->Name() == name) return DeviceAt(i);
  }
  return nullptr;
}

// The list takes ownership, and DestroyDevices deletes each entry. The device must therefore come
// from new and be added only once.
void InputDeviceList::AddDevice(InputDevice* device) {
  if (device == nullptr) return;
  devices_.Grow(PointerWord, &device);
  NoteChange();
}

// Takes the device out without closing or deleting it, so ownership passes back to the caller. An
// unknown device changes nothing, and NoteChange is not called.
void InputDeviceList::RemoveDevice(InputDevice* device) {
  for (int32_t i = 0; i < devices_.count; ++i) {
    if (DeviceAt(i) == device) {
      devices_.RemoveAt(i, 1, PointerWord);
      NoteChange();
      return;
    }
  }
}

// Close is called while the derived object is still whole, then the device is deleted. Pointers
// obtained earlier from FindDevice are dead after this. The array keeps its storage for the next
// enumeration.
void InputDeviceList::DestroyDevices() {
  for (int32_t i = 0; i < devices_.count; ++i) {
    InputDevice* device = DeviceAt(i);
    device->Close();
    delete device;
  }
  devices_.count = 0;
  NoteChange();
}

// Codes are device-specific numbers, yet the same ones are masked on every device. The masks last
// only until the next Poll.
void InputDeviceList::MaskCodes(int32_t count, const int32_t* codes) {
  if (codes == nullptr) return;
  for (int32_t i = 0; i < devices_.count; ++i) {
    for (int32_t k = 0; k < count; ++k) DeviceAt(i)->MaskCode(codes[k]);
  }
}

// Reaches only devices listed now, each with its own copy. A refresh deletes the devices and their
// callbacks with them, so they must be attached again afterwards.
void InputDeviceList::AddCallbackToAll(const InputDeviceCallback& callback) {
  for (int32_t i = 0; i < devices_.count; ++i) AppendCallback(DeviceAt(i), callback);
}

void InputDeviceList::AddCallbackToDevice(InternedString name, const InputDeviceCallback& callback) {
  if (InputDevice* device = FindDevice(name)) AppendCallback(device, callback);
}

void InputDeviceList::ClearCallbacks() {
  for (int32_t i = 0; i < devices_.count; ++i) DeviceAt(i)->DestroyCallbacks();
}

void InputDeviceList::ClearDeviceCallbacks(InternedString name) {
  if (InputDevice* device = FindDevice(name)) device->DestroyCallbacks();
}

// As with callbacks, devices created later do not get the listener, and a refresh loses it.
void InputDeviceList::AddControlListenerToAll(InputControlListener listener) {
  for (int32_t i = 0; i < devices_.count; ++i) DeviceAt(i)->AddControlListener(listener);
}

void InputDeviceList::RemoveControlListenerFromAll(InputControlListener listener) {
  // Takes one equal entry from each device, so a listener added twice has to be removed twice.
  for (int32_t i = 0; i < devices_.count; ++i) DeviceAt(i)->RemoveControlListener(listener);
}

// Pushes the stored settings into the devices; changing the fields alone has no effect on them.
// Devices without sticks or triggers inherit empty operations and ignore the calls.
void InputDeviceList::ApplyAxisSettings() {
  for (int32_t i = 0; i < devices_.count; ++i) {
    InputDevice* device = DeviceAt(i);
    device->SetStickDeadZone(0, stickDeadZones[0].pair, stickDeadZones[0].radial != 0);
    device->SetStickDeadZone(1, stickDeadZones[1].pair, stickDeadZones[1].radial != 0);
    device->SetTriggerThreshold(1, triggerThreshold);
    device->SetTriggerThreshold(0, triggerThreshold);
  }
}

// ----- VirtualTableDevice --------------------------------------------------------

VirtualTableDevice::VirtualTableDevice(InternedString name, platform::VirtualDeviceState* state, bool stick,
                                       int32_t number)
    : InputDevice(name), state_(state), stick_(stick), number_(number) {}

bool VirtualTableDevice::Open() {
  // A failed open leaves open_ false. The other operations test it before they follow state_, so a
  // null state is never dereferenced.
  if (state_ == nullptr || state_->openFails) return false;
  state_->opened = true;
  open_ = true;
  return true;
}

void VirtualTableDevice::Close() {
  if (open_ && state_ != nullptr) state_->opened = false;
  open_ = false;
}

void VirtualTableDevice::Read() {
  if (!open_) return;  // no hardware handle: the values stay cleared
  ++state_->reads;
  // Replaces the whole table, so state_->values must hold at least InputCodeCount floats.
  std::memcpy(values_, state_->values, sizeof(values_));
}

bool VirtualTableDevice::SetCooperation(const void* window, bool exclusive) {
  // An unopened device answers true; otherwise it would make AttachWindow fail for the whole list.
  if (!open_) return true;
  ++state_->cooperationCalls;
  // A refusal is still counted as a call, but the window and the exclusive flag recorded earlier
  // stay as they were.
  if (state_->cooperationFails) return false;
  state_->cooperationWindow = window;
  state_->exclusive = exclusive;
  return true;
}

void VirtualTableDevice::SetAcquired(bool acquired) {
  if (!open_) return;
  ++state_->acquireCalls;
  state_->acquired = acquired;
}

void VirtualTableDevice::SetOutput(float first, float second, bool) {
  if (!open_) return;
  ++state_->vibrationCalls;
  state_->vibration[0] = first;
  state_->vibration[1] = second;
}

// ----- SystemInputDeviceList -------------------------------------------------------

static_assert(sizeof(platform::VirtualInputInstance) > 0, "the stand-in's records are complete here");

// Stops here, while this class's interface and library members still exist. The base destructor
// then finds an empty list.
SystemInputDeviceList::~SystemInputDeviceList() { Stop(); }

bool SystemInputDeviceList::Start() {
  deviceInterface_ = platform::CreateDeviceInterface(platform::DeviceInterfaceVersion);
  // The older interface version is tried only when the first is not available.
  if (deviceInterface_ == nullptr) deviceInterface_ = platform::CreateDeviceInterface(platform::DeviceInterfaceOldVersion);
  if (deviceInterface_ == nullptr) return false;
  padLibrary_ = platform::LoadPadLibrary(platform::PadLibraryName);
  // A failure at this point leaves the device interface held in its member until Stop releases it.
  if (padLibrary_ == nullptr) return false;
  return Enumerate();
}

void SystemInputDeviceList::Stop() {
  SetActive(false);
  // Devices go before the interface and the pad library, so none of them outlives what it was
  // created from.
  DestroyDevices();
  platform::ReleaseDeviceInterface(deviceInterface_);
  deviceInterface_ = nullptr;
  if (padLibrary_ != nullptr) platform::FreePadLibrary(padLibrary_);
  padLibrary_ = nullptr;
  // These point into the library just freed. Once null, the wrappers return 0 instead of calling
  // into unloaded code.
  g_padGetState = nullptr;
  g_padSetState = nullptr;
  g_padThirdEntry = nullptr;
}

void SystemInputDeviceList::CreateDevice(InputDevice* device) {
  if (device == nullptr) return;
  // Opening comes before listing. A device that fails to open is still owned by the list and found
  // by name.
  device->Open();  // kept whatever Open answers
  AddDevice(device);
}

bool SystemInputDeviceList::OnInstance(platform::VirtualInputInstance* instance, void* context) {
  auto* list = static_cast<SystemInputDeviceList*>(context);
  // Only the low byte selects the class; higher bits are ignored, so 0x0412 is matched as 0x12.
  const uint32_t type = instance->deviceType & 0xffu;
  g_instanceLog.LogInt(type);
  switch (type) {
    case platform::VirtualDeviceType::Keyboard:
      // The device keeps a pointer into the instance record, so that record must outlive the
      // device.
      list->CreateDevice(new KeyboardDevice(&instance->state));
      break;
    case platform::VirtualDeviceType::Mouse:
      list->CreateDevice(new MouseDevice(&instance->state));
      break;
    case platform::VirtualDeviceType::Joystick:
      list->CreateDevice(new JoystickDevice(&instance->state));
      break;
    default:
      break;
  }
  return true;  // the enumeration always goes on
}

void SystemInputDeviceList::OnHidEntry(platform::VirtualHidEntry* entry, void* context) {
  auto* list = static_cast<SystemInputDeviceList*>(context);
  const uint16_t vendor = entry->vendorId;
  const uint16_t product = entry->productId;
  const bool firstPad = (vendor == PadVendorA && product == PadProductA) || (vendor == PadVendorB && product == PadProductB);
  // Any other product of the second vendor counts as the alternate pad. The first vendor is
  // accepted only with its exact product.
  const bool secondPad = vendor == PadVendorB && !firstPad;
  bool hidPad = false;
  if (vendor == HidPadVendor) {
    for (uint16_t accepted : HidPadProducts) hidPad = hidPad || product == accepted;
  }
  LogDirect(0, 3, "input", "OnHidEntry", "hid device %04x:%04x %s pad %d alt pad %d hid pad %d", vendor, product,
            entry->path.c_str(), firstPad ? 1 : 0, secondPad ? 1 : 0, hidPad ? 1 : 0);
  if (firstPad || secondPad) {
    // Both pad kinds draw from one counter: the first pad found gets 0 and the next 1, whichever
    // kind they are.
    const int32_t slot = list->padSlots_++;
    list->CreateDevice(new XInputPad(firstPad ? XInputPadDeviceName() : XInputPadAltDeviceName(), slot));
  } else if (hidPad) {
    list->CreateDevice(new HidPad(entry));
  }
}

bool SystemInputDeviceList::Enumerate() {
  // A failed walk returns before the entry points are looked up, and no pads are created.
  if (!platform::EnumerateDeviceInstances(deviceInterface_, &OnInstance, this)) return false;
  // Looked up before the HID walk, because that walk creates and opens the pads, which should find
  // the entry points in place.
  g_padSetState = reinterpret_cast<platform::PadSetStateFunction>(
      platform::FindPadEntryPoint(padLibrary_, platform::PadSetStateEntry));
  g_padGetState = reinterpret_cast<platform::PadGetStateFunction>(
      platform::FindPadEntryPoint(padLibrary_, platform::PadGetStateEntry));
  g_padThirdEntry = platform::FindPadEntryPoint(padLibrary_, platform::PadCapabilitiesEntry);
  platform::EnumerateHidEntries(&OnHidEntry, this);
  return true;
}

void SystemInputDeviceList::Poll() {
  // The rebuild runs before the polling loop, never inside it, so no device is deleted while the
  // list is being walked. The new devices are polled in this same call.
  if (refreshPending_ != 0) {
    DestroyDevices();
    // Without the reset, pads found again would be numbered after the old ones: two pads would
    // become 2 and 3 instead of 0 and 1.
    padSlots_ = 0;
    Enumerate();
    // The new devices start with their own defaults, so the list's dead zones and trigger
    // threshold are handed over again.
    ApplyAxisSettings();
    // A function may remove itself: walk a copy.
    EngineArray functions;
    functions.AssignFrom(g_listChangedFunctions, FunctionWord);
    // Runs once the new devices are listed and configured, so a function can look them up and
    // attach its callbacks and listeners again.
    for (int32_t i = 0; i < functions.count; ++i) ArrayAt<DeviceListChangedFunction>(functions, i)();
    functions.Free();
    refreshPending_ = 0;
  }
  InputDeviceList::Poll();
}

}  // namespace engine
