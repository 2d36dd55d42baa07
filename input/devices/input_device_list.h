#pragma once
// InputDeviceList: the devices of the input module. The base form holds the
// devices and the stick and trigger settings handed to them; the system
// form (SystemInputDeviceList) enumerates the desktop's devices, loads the
// pad library, polls every device once per frame and re-enumerates on
// request. Enumerated instances become KeyboardDevice, MouseDevice and
// JoystickDevice (direct_input_device.h), pads XInputPad and HidPad
// (pad_device.h); VirtualTableDevice, which copies a table written by hand,
// serves tests and benchmarks.
//
// All list and device operations run on the thread of the input frame.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"
#include "input/devices/input_device.h"

namespace engine {

namespace platform {
struct VirtualDeviceState;
struct VirtualInputInstance;
struct VirtualHidEntry;
struct DeviceInterface;
}  // namespace platform

class ModuleClassDesc;

struct StickDeadZone {
  float pair[2];
  uint8_t radial;
};

class InputDeviceList {
 public:
  InputDeviceList();
  virtual ~InputDeviceList();
  InputDeviceList(const InputDeviceList&) = delete;
  InputDeviceList& operator=(const InputDeviceList&) = delete;

  virtual bool Start() { return true; }
  virtual void Stop();
  // Clear, then Flush, on every device.
  virtual void ClearStates();
  // The base form polls each device (PollOnce) in order.
  virtual void Poll();
  virtual void ResetDevices() {}
  virtual void SetActive(bool active);
  // A device event from the window layer (three values passed through); the
  // devices here take none.
  virtual void OnDeviceEvent(uint64_t, uint64_t, uint64_t) {}
  // Releases the devices, sets each one's cooperation (the first refusal
  // ends with false, the devices stay released), then acquires them all.
  virtual bool AttachWindow(const void* window, bool exclusive);

  InputDevice* FindDevice(InternedString name) const;
  // Changes with every device added to, removed from or destroyed in any
  // list: what was found by name stands while it stays the same.
  static uint32_t Generation() { return __atomic_load_n(&generation_, __ATOMIC_ACQUIRE); }
  void AddDevice(InputDevice* device);
  void RemoveDevice(InputDevice* device);
  // Close, then delete, every device; the list is empty afterwards.
  void DestroyDevices();
  // Masks the codes on every device until that device's next poll.
  void MaskCodes(int32_t count, const int32_t* codes);
  void AddCallbackToAll(const InputDeviceCallback& callback);
  void AddCallbackToDevice(InternedString name, const InputDeviceCallback& callback);
  void ClearCallbacks();
  void ClearDeviceCallbacks(InternedString name);
  // A control listener on every current device; taking one out removes one
  // equal entry from each device and leaves other listeners in place.
  void AddControlListenerToAll(InputControlListener listener);
  void RemoveControlListenerFromAll(InputControlListener listener);
  // Hands the stick and trigger settings to every device.
  void ApplyAxisSettings();

  int32_t DeviceCount() const { return devices_.count; }
  InputDevice* DeviceAt(int32_t index) const { return ArrayAt<InputDevice*>(devices_, index); }

  StickDeadZone stickDeadZones[2];
  float triggerThreshold = 0.0f;

 protected:
  EngineArray devices_;  // InputDevice*, creation order, owned

 private:
  static void NoteChange() { __atomic_add_fetch(&generation_, 1u, __ATOMIC_ACQ_REL); }
  static inline uint32_t generation_ = 0;
};

// A device whose hardware is a virtual table of the device stand-in: Read
// copies the table while the device is open.
class VirtualTableDevice : public InputDevice {
 public:
  VirtualTableDevice(InternedString name, platform::VirtualDeviceState* state, bool stick, int32_t number);

  bool Open() override;
  void Close() override;
  void Read() override;
  bool SetCooperation(const void* window, bool exclusive) override;
  void SetAcquired(bool acquired) override;
  void SetOutput(float first, float second, bool force) override;
  bool IsStickDevice() const override { return stick_; }
  int32_t GetDeviceNumber() const override { return number_; }

 private:
  platform::VirtualDeviceState* state_;
  bool stick_;
  bool open_ = false;
  int32_t number_;
};

class SystemInputDeviceList : public InputDeviceList {
 public:
  SystemInputDeviceList() = default;
  ~SystemInputDeviceList() override;

  // Creates the device interface (retrying an older version once), loads
  // the pad library and enumerates; false when any of the three fails.
  bool Start() override;
  void Stop() override;
  // Re-enumerates first when a refresh is pending.
  void Poll() override;
  void ResetDevices() override { refreshPending_ = 1; }

  bool RefreshPending() const { return refreshPending_ != 0; }
  int32_t NextPadSlot() const { return padSlots_; }

 private:
  bool Enumerate();
  static bool OnInstance(platform::VirtualInputInstance* instance, void* context);
  static void OnHidEntry(platform::VirtualHidEntry* entry, void* context);
  void CreateDevice(InputDevice* device);

  int32_t padSlots_ = 0;
  uint8_t refreshPending_ = 0;
  platform::DeviceInterface* deviceInterface_ = nullptr;
  void* padLibrary_ = nullptr;
};

// The accepted product ids of the HID pads of vendor 0x054C.
inline constexpr uint16_t HidPadProducts[3] = {0x05C4, 0x09CC, 0x0CE6};

// The pad library's entry points found by the last enumeration (null when
// missing). A call through a missing get-state answers success with an
// all-zero state; one through a missing set-state sends nothing.
uint32_t CallPadGetState(uint32_t user, void* state);
uint32_t CallPadSetState(uint32_t user, void* vibration);

// Functions run after every re-enumeration, in order (re-resolve devices
// held by name there). Adding one twice or null is refused.
using DeviceListChangedFunction = void (*)();
bool AddDeviceListChangedFunction(DeviceListChangedFunction function);
bool RemoveDeviceListChangedFunction(DeviceListChangedFunction function);
void ClearDeviceListChangedFunctions();

// The input module's registry, made once (any thread) and listed in the
// global class list.
ModuleClassDesc* GetInputClassDesc();

}  // namespace engine
