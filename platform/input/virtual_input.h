#pragma once
// A stand-in for the desktop's input device interfaces: a directory of
// virtual devices that tests and the program fill. Nothing reads real
// hardware. The directory holds
//   - device instances as the device enumeration reports them (a type byte
//     in the low byte of the type field, a product name),
//   - HID entries (vendor and product ids, a path, input and output report
//     lengths),
//   - a pad library with a get-state and a set-state entry point per user
//     index, which can be made unloadable or lack entry points.
// Each virtual device has a table of input values that a test writes; what
// the engine asks of a device (open, acquire, cooperation, vibration) is
// recorded there so it can be read back.
//
// Everything runs on the thread that owns the input frame; nothing locks.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::platform {

constexpr int32_t VirtualInputValueCount = 340;

// Device type bytes of the enumeration.
namespace VirtualDeviceType {
constexpr uint8_t Mouse = 18;
constexpr uint8_t Keyboard = 19;
constexpr uint8_t Joystick = 20;
constexpr uint8_t Gamepad = 21;
constexpr uint8_t Driving = 22;
}  // namespace VirtualDeviceType

// One virtual device: the values a test writes and what the engine did.
struct VirtualDeviceState {
  float values[VirtualInputValueCount] = {};
  bool openFails = false;         // Open answers false
  bool cooperationFails = false;  // SetCooperation answers false
  bool opened = false;
  bool acquired = false;
  int32_t acquireCalls = 0;
  int32_t cooperationCalls = 0;
  const void* cooperationWindow = nullptr;
  bool exclusive = false;
  int32_t reads = 0;
  float vibration[2] = {};
  int32_t vibrationCalls = 0;
};

struct VirtualInputInstance {
  uint32_t deviceType = 0;  // the type byte is the low byte
  std::string productName;
  VirtualDeviceState state;
};

struct VirtualHidEntry {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string path;
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  bool openFails = false;  // the path cannot be opened: the entry is skipped
  VirtualDeviceState state;
};

// The pad library's per-user state record and vibration record.
struct VirtualPadState {
  uint32_t packet = 0;
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0, rightTrigger = 0;
  int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};
struct VirtualPadVibration {
  uint16_t left = 0, right = 0;
};
constexpr int32_t VirtualPadUsers = 4;

using PadGetStateFunction = uint32_t (*)(uint32_t user, VirtualPadState* state);
using PadSetStateFunction = uint32_t (*)(uint32_t user, VirtualPadVibration* vibration);

// Entry point names of the pad library.
inline constexpr const char* PadLibraryName = "padinput.so";
inline constexpr const char* PadGetStateEntry = "PadGetState";
inline constexpr const char* PadSetStateEntry = "PadSetState";
inline constexpr const char* PadCapabilitiesEntry = "PadGetCapabilities";

struct VirtualPadLibrary {
  bool loadable = true;
  bool hasGetState = true;
  bool hasSetState = true;
  bool hasCapabilities = true;
  VirtualPadState users[VirtualPadUsers];
  VirtualPadVibration vibration[VirtualPadUsers];
  int32_t getStateCalls = 0;
  int32_t setStateCalls = 0;
  int32_t loads = 0;
  int32_t frees = 0;
};

struct VirtualInputDirectory {
  std::vector<VirtualInputInstance> instances;
  std::vector<VirtualHidEntry> hidEntries;
  VirtualPadLibrary padLibrary;
  // Interface creation fails for these versions (the engine retries an
  // older one); enumeration fails as a whole while enumerateFails is set.
  bool createFailsForCurrentVersion = false;
  bool createFailsForOldVersion = false;
  bool enumerateFails = false;
  int32_t interfacesCreated = 0;
  int32_t interfacesReleased = 0;
  int32_t enumerations = 0;
};

// The process-wide directory. Devices the engine made keep pointers into
// it: reset it only while no device list is running.
VirtualInputDirectory& GetVirtualInputDirectory();
void ResetVirtualInputDirectory();

// ----- the device interface ---------------------------------------------------

constexpr uint32_t DeviceInterfaceVersion = 0x0800;
constexpr uint32_t DeviceInterfaceOldVersion = 0x0300;

struct DeviceInterface;
// Null when the directory refuses that version.
DeviceInterface* CreateDeviceInterface(uint32_t version);
void ReleaseDeviceInterface(DeviceInterface* deviceInterface);
// Calls `callback` once per instance with its index, until it answers
// false. False when the directory fails the enumeration.
using DeviceInstanceCallback = bool (*)(VirtualInputInstance* instance, void* context);
bool EnumerateDeviceInstances(DeviceInterface* deviceInterface, DeviceInstanceCallback callback, void* context);

// The HID entries that can be opened, in order.
using HidEntryCallback = void (*)(VirtualHidEntry* entry, void* context);
void EnumerateHidEntries(HidEntryCallback callback, void* context);

// The pad library: null when it cannot be loaded; entry points by name
// (null when missing).
void* LoadPadLibrary(const char* name);
void FreePadLibrary(void* library);
void* FindPadEntryPoint(void* library, const char* name);

}  // namespace engine::platform
