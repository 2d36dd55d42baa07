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
#include <deque>
#include <string>
#include <utility>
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

// One buffered event of a device: the offset of the control in the
// device's state record and its data (bit 7 set when a key or button went
// down).
struct VirtualDeviceEvent {
  uint32_t offset = 0;
  uint32_t data = 0;
};

// One virtual device: the values a test writes and what the engine did.
// Table devices copy `values`; the keyboard, mouse and joystick classes read
// the state records below through the calls at the end of this file, the
// way they would read the desktop's device interface.
struct VirtualDeviceState {
  float values[VirtualInputValueCount] = {};
  // The state records. The keyboard reads `keys` (bit 7 = down); the mouse
  // reads the deltas gathered since its last read (cleared by the read) and
  // its eight button bytes; a joystick reads eight axes (x, y, z, three
  // rotations, two sliders), four hats (hundredths of a degree, 0xFFFFFFFF
  // centred) and 32 button bytes.
  uint8_t keys[256] = {};
  int32_t mouseDelta[3] = {};
  uint8_t mouseButtons[8] = {};
  int32_t axes[8] = {};
  uint32_t hats[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint8_t buttons[32] = {};
  bool stateFails = false;  // the state read fails
  bool eventsFail = false;  // the buffered-event read fails
  // Buffered events, oldest first; pushes beyond `bufferSize` are lost, as
  // they are when a device's buffer overflows.
  std::vector<VirtualDeviceEvent> events;
  int32_t bufferSize = 0;
  // Object names by offset in the state record (joysticks); the name read
  // fails for an offset without one, and always while objectInfoFails.
  std::vector<std::pair<uint32_t, std::string>> objectNames;
  bool objectInfoFails = false;
  uint32_t cooperationFlags = 0;
  int32_t axisRange[2] = {};
  int32_t axisRangeCalls = 0;
  int32_t deadZone = -1;
  int32_t polls = 0;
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
  // A device that went away (unplugged): the enumeration skips it. Its
  // record stays where it is, since devices made from it may still point
  // at it until their list enumerates again.
  bool removed = false;
};

struct VirtualHidEntry {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string path;
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  bool openFails = false;  // the path cannot be opened: the entry is skipped
  VirtualDeviceState state;
  bool removed = false;  // unplugged: skipped as well, its record kept
  // The entry as a report file. A read completes with the oldest queued
  // report (cut to the length asked for), at once or when a later check
  // finds one queued; with readsFail it fails outright. A write completes
  // at once unless writesPending holds it until that is cleared.
  bool fileOpenFails = false;
  bool readsFail = false;
  bool writesPending = false;
  bool writesFail = false;
  std::vector<std::vector<uint8_t>> inputReports{};
  // A report the device sends `streamReady` more times once the queue is
  // empty (a device that reports at its own rate; benchmarks feed it so).
  std::vector<uint8_t> streamReport{};
  int32_t streamReady = 0;
  std::vector<std::vector<uint8_t>> written{};        // completed writes
  std::vector<std::vector<uint8_t>> outputReports{};  // sent as output reports
  bool fileOpen = false;
  int32_t opens = 0;
  int32_t readCancels = 0;
  int32_t writeCancels = 0;
  // The operations in flight.
  uint8_t* readBuffer = nullptr;
  uint32_t readLength = 0;
  bool readInFlight = false;
  std::vector<uint8_t> writeInFlight{};
  bool writeIsPending = false;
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
  bool disconnected[VirtualPadUsers] = {};  // the slot's get-state answers "not connected"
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

// Devices made from the directory keep pointers into its records, and the
// system's devices are appended while those devices live: the records are
// kept in deques, whose appends move nothing.
struct VirtualInputDirectory {
  std::deque<VirtualInputInstance> instances;
  std::deque<VirtualHidEntry> hidEntries;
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

// ----- calls on one device ----------------------------------------------------

// Cooperation flags as the engine passes them.
namespace VirtualCooperation {
constexpr uint32_t Exclusive = 0x1;
constexpr uint32_t NonExclusive = 0x2;
constexpr uint32_t Foreground = 0x4;
constexpr uint32_t Background = 0x8;
}  // namespace VirtualCooperation

// Creating fails while openFails; the device is then left unopened.
bool CreateVirtualDevice(VirtualDeviceState* state);
void ReleaseVirtualDevice(VirtualDeviceState* state);
bool SetVirtualCooperation(VirtualDeviceState* state, const void* window, uint32_t flags);
void AcquireVirtualDevice(VirtualDeviceState* state, bool acquire);
void SetVirtualBufferSize(VirtualDeviceState* state, int32_t events);
void SetVirtualAxisRange(VirtualDeviceState* state, uint32_t offset, int32_t low, int32_t high);
void SetVirtualDeadZone(VirtualDeviceState* state, int32_t deadZone);
void PollVirtualDevice(VirtualDeviceState* state);

// The state record by its size: 256 bytes of keys, the 20-byte mouse record
// (x, y, wheel as i32, eight button bytes; the deltas are consumed) or the
// 80-byte joystick record (eight i32 axes, four u32 hats, 32 button bytes).
// False on failure, an unopened device or another size.
bool GetVirtualDeviceState(VirtualDeviceState* state, void* out, uint32_t size);
// Takes up to `capacity` of the oldest buffered events into out (null out
// discards them); the count taken, -1 on failure.
int32_t GetVirtualDeviceData(VirtualDeviceState* state, VirtualDeviceEvent* out, int32_t capacity);
// A test's event: kept only while the buffer has room.
void PushVirtualDeviceEvent(VirtualDeviceState* state, uint32_t offset, uint32_t data);
// The object's name at that offset; null when there is none.
const char* GetVirtualObjectName(const VirtualDeviceState* state, uint32_t offset);

// ----- an HID entry as a report file -----------------------------------------------

enum class HidIo { Complete, Pending, Failed };
bool OpenHidFile(VirtualHidEntry* entry);
// Cancels what is in flight and closes.
void CloseHidFile(VirtualHidEntry* entry);
// Starts a read into buffer; Complete writes the byte count to *bytes. The
// buffer must stay valid while the read is pending.
HidIo StartHidRead(VirtualHidEntry* entry, uint8_t* buffer, uint32_t length, uint32_t* bytes);
HidIo CheckHidRead(VirtualHidEntry* entry, uint32_t* bytes);
void CancelHidRead(VirtualHidEntry* entry);
HidIo StartHidWrite(VirtualHidEntry* entry, const uint8_t* data, uint32_t length);
HidIo CheckHidWrite(VirtualHidEntry* entry);
void CancelHidWrite(VirtualHidEntry* entry);
// The output report sent outside the file's write path.
bool SetHidOutputReport(VirtualHidEntry* entry, const uint8_t* data, uint32_t length);

}  // namespace engine::platform
