/*
 * Answers device, pad-library and HID calls from one in-memory directory, so whoever fills its
 * records decides what a caller reads and which calls fail. Device calls work on a record's state:
 * cooperation, acquisition, state reads and event reads are refused until CreateVirtualDevice
 * marks it opened. HID entries behave like files with at most one read and one write outstanding,
 * each finished by its Check call or dropped by its Cancel call. Many calls also bump counters in
 * the records. Nothing takes a lock, so callers must keep to one thread or synchronize themselves.
 */
#include "platform/input/virtual_input.h"

#include <cstring>

namespace engine::platform {

namespace {

// Built on first use, so other static initializers can call in without depending on initialization
// order.
VirtualInputDirectory& Directory() {
  static VirtualInputDirectory directory;
  return directory;
}

struct PadLibraryHandle {};
// Only the address matters: it is the handle every load returns and the one the free and lookup
// calls compare against.
PadLibraryHandle g_padLibrary;

uint32_t PadGetState(uint32_t user, VirtualPadState* state) {
  VirtualPadLibrary& library = Directory().padLibrary;
  // Counted before the checks, so refused calls show in the total too.
  ++library.getStateCalls;
  if (user >= static_cast<uint32_t>(VirtualPadUsers) || state == nullptr) return 1167;  // not connected
  if (library.disconnected[user]) return 1167;
  *state = library.users[user];
  return 0;
}

uint32_t PadSetState(uint32_t user, VirtualPadVibration* vibration) {
  VirtualPadLibrary& library = Directory().padLibrary;
  ++library.setStateCalls;
  if (user >= static_cast<uint32_t>(VirtualPadUsers) || vibration == nullptr) return 1167;
  // Stored without consulting the disconnected flag that PadGetState tests; only the user index
  // and the pointer can refuse the call.
  library.vibration[user] = *vibration;
  return 0;
}

uint32_t PadGetCapabilities(uint32_t, void*) { return 0; }

}  // namespace

struct DeviceInterface {
  uint32_t version = 0;
};

VirtualInputDirectory& GetVirtualInputDirectory() { return Directory(); }

// Replaces every record and counter at once, so pointers to records obtained earlier must not be
// used afterwards.
void ResetVirtualInputDirectory() { Directory() = VirtualInputDirectory{}; }

DeviceInterface* CreateDeviceInterface(uint32_t version) {
  VirtualInputDirectory& directory = Directory();
  // The two switches are independent, so the current version can be refused while any other
  // version succeeds, which exercises a caller's fallback.
  if (version == DeviceInterfaceVersion && directory.createFailsForCurrentVersion) return nullptr;
  if (version != DeviceInterfaceVersion && directory.createFailsForOldVersion) return nullptr;
  // Only successes count, so created minus released is the number of interfaces still alive.
  ++directory.interfacesCreated;
  return new DeviceInterface{version};
}

void ReleaseDeviceInterface(DeviceInterface* deviceInterface) {
  if (deviceInterface == nullptr) return;
  ++Directory().interfacesReleased;
  delete deviceInterface;
}

bool EnumerateDeviceInstances(DeviceInterface* deviceInterface, DeviceInstanceCallback callback, void* context) {
  VirtualInputDirectory& directory = Directory();
  if (deviceInterface == nullptr || directory.enumerateFails) return false;
  ++directory.enumerations;
  for (VirtualInputInstance& instance : directory.instances) {
    if (instance.removed) continue;
    // A false answer from the callback ends the walk early, yet the enumeration still counts as
    // successful.
    if (callback != nullptr && !callback(&instance, context)) break;
  }
  return true;
}

void EnumerateHidEntries(HidEntryCallback callback, void* context) {
  for (VirtualHidEntry& entry : Directory().hidEntries) {
    if (entry.openFails || entry.removed || callback == nullptr) continue;
    callback(&entry, context);
  }
}

void* LoadPadLibrary(const char* name) {
  VirtualPadLibrary& library = Directory().padLibrary;
  // The name must match exactly, including case.
  if (!library.loadable || name == nullptr || std::strcmp(name, PadLibraryName) != 0) return nullptr;
  ++library.loads;
  return &g_padLibrary;
}

void FreePadLibrary(void* handle) {
  if (handle == &g_padLibrary) ++Directory().padLibrary.frees;
}

void* FindPadEntryPoint(void* handle, const char* name) {
  if (handle != &g_padLibrary || name == nullptr) return nullptr;
  const VirtualPadLibrary& library = Directory().padLibrary;
  // Each entry point can be hidden by its own flag. The pointer comes back untyped, so the caller
  // must cast it to the exact signature of the function before calling.
  if (std::strcmp(name, PadGetStateEntry) == 0 && library.hasGetState) return reinterpret_cast<void*>(&PadGetState);
  if (std::strcmp(name, PadSetStateEntry) == 0 && library.hasSetState) return reinterpret_cast<void*>(&PadSetState);
  if (std::strcmp(name, PadCapabilitiesEntry) == 0 && library.hasCapabilities) {
    return reinterpret_cast<void*>(&PadGetCapabilities);
  }
  return nullptr;
}

// ----- calls on one device ----------------------------------------------------

bool CreateVirtualDevice(VirtualDeviceState* state) {
  if (state == nullptr || state->openFails) return false;
  state->opened = true;
  return true;
}

void ReleaseVirtualDevice(VirtualDeviceState* state) {
  if (state == nullptr) return;
  // Only the two flags are cleared; queued events, settings and counters stay in the record for
  // the next open.
  state->opened = false;
  state->acquired = false;
}

bool SetVirtualCooperation(VirtualDeviceState* state, const void* window, uint32_t flags) {
  if (state == nullptr || !state->opened) return false;
  // Counts attempts on an opened device, including those cooperationFails then refuses; a refusal
  // leaves the previous window and flags in place.
  ++state->cooperationCalls;
  if (state->cooperationFails) return false;
  state->cooperationWindow = window;
  state->cooperationFlags = flags;
  state->exclusive = (flags & VirtualCooperation::Exclusive) != 0;
  return true;
}

void AcquireVirtualDevice(VirtualDeviceState* state, bool acquire) {
  if (state == nullptr || !state->opened) return;
  ++state->acquireCalls;
  state->acquired = acquire;
}

void SetVirtualBufferSize(VirtualDeviceState* state, int32_t events) {
  // A size of zero makes PushVirtualDeviceEvent drop everything. Shrinking does not trim events
  // already queued.
  if (state != nullptr) state->bufferSize = events < 0 ? 0 : events;
}

// The unnamed offset argument is ignored: one range serves the whole device, and the last call
// wins.
void SetVirtualAxisRange(VirtualDeviceState* state, uint32_t, int32_t low, int32_t high) {
  if (state == nullptr) return;
  state->axisRange[0] = low;
  state->axisRange[1] = high;
  ++state->axisRangeCalls;
}

void SetVirtualDeadZone(VirtualDeviceState* state, int32_t deadZone) {
  if (state != nullptr) state->deadZone = deadZone;
}

void PollVirtualDevice(VirtualDeviceState* state) {
  if (state != nullptr) ++state->polls;
}

bool GetVirtualDeviceState(VirtualDeviceState* state, void* out, uint32_t size) {
  if (state == nullptr || out == nullptr || !state->opened || state->stateFails) return false;
  ++state->reads;
  auto* bytes = static_cast<uint8_t*>(out);
  // The requested size alone selects the record layout. An unknown size returns false, though the
  // read has already been counted.
  if (size == sizeof(state->keys)) {
    std::memcpy(bytes, state->keys, sizeof(state->keys));
    return true;
  }
  if (size == 20) {
    std::memcpy(bytes, state->mouseDelta, sizeof(state->mouseDelta));
    std::memcpy(bytes + 12, state->mouseButtons, sizeof(state->mouseButtons));
    // Motion is relative to the previous read, so it is cleared once delivered; otherwise the same
    // movement would be reported again. Buttons are levels and stay.
    std::memset(state->mouseDelta, 0, sizeof(state->mouseDelta));
    return true;
  }
  // Axes start at byte 0, hats at 32 and buttons at 48, so the 32 bytes from 48 on end the record
  // at 80.
  if (size == 80) {
    std::memcpy(bytes, state->axes, sizeof(state->axes));
    std::memcpy(bytes + 32, state->hats, sizeof(state->hats));
    std::memcpy(bytes + 48, state->buttons, sizeof(state->buttons));
    return true;
  }
  return false;
}

int32_t GetVirtualDeviceData(VirtualDeviceState* state, VirtualDeviceEvent* out, int32_t capacity) {
  if (state == nullptr || !state->opened || state->eventsFail) return -1;
  int32_t taken = static_cast<int32_t>(state->events.size());
  // With a buffer, at most capacity events are taken, oldest first: 10 queued and a capacity of 4
  // return 4 and leave 6. A null buffer ignores capacity and discards the whole queue, returning
  // how many were dropped.
  if (out != nullptr) {
    if (capacity < 0) capacity = 0;
    if (taken > capacity) taken = capacity;
    for (int32_t i = 0; i < taken; ++i) out[i] = state->events[static_cast<size_t>(i)];
  }
  state->events.erase(state->events.begin(), state->events.begin() + taken);
  return taken;
}

void PushVirtualDeviceEvent(VirtualDeviceState* state, uint32_t offset, uint32_t data) {
  // When the queue is full the new event is lost and the older ones are kept.
  if (state == nullptr || static_cast<int32_t>(state->events.size()) >= state->bufferSize) return;
  state->events.push_back({offset, data});
}

const char* GetVirtualObjectName(const VirtualDeviceState* state, uint32_t offset) {
  if (state == nullptr || state->objectInfoFails) return nullptr;
  for (const auto& entry : state->objectNames) {
    // The pointer refers to the string inside the record, so it is valid only while that entry is
    // unchanged.
    if (entry.first == offset) return entry.second.c_str();
  }
  return nullptr;
}

// ----- an HID entry as a report file -----------------------------------------------

bool OpenHidFile(VirtualHidEntry* entry) {
  if (entry == nullptr || entry->fileOpenFails) return false;
  entry->fileOpen = true;
  ++entry->opens;
  return true;
}

void CloseHidFile(VirtualHidEntry* entry) {
  if (entry == nullptr) return;
  // Outstanding transfers are cancelled first, so the entry does not keep a pointer to the
  // caller's read buffer after closing.
  CancelHidRead(entry);
  CancelHidWrite(entry);
  entry->fileOpen = false;
}

namespace {

// Completes the read in flight when a report is queued.
bool TakeReport(VirtualHidEntry* entry, uint32_t* bytes) {
  // Queued reports go first, each delivered once; when none is left, streamReport is repeated as
  // many times as streamReady allows.
  const bool queued = !entry->inputReports.empty();
  if (!queued && (entry->streamReady <= 0 || entry->streamReport.empty())) return false;
  const std::vector<uint8_t>& report = queued ? entry->inputReports.front() : entry->streamReport;
  // A longer report is cut to the buffer: 64 bytes into a 32-byte read deliver 32, and the rest is
  // lost with the report.
  const uint32_t count = report.size() < entry->readLength ? static_cast<uint32_t>(report.size()) : entry->readLength;
  if (count > 0) std::memcpy(entry->readBuffer, report.data(), count);
  if (queued) {
    // Must follow the copy, because report refers to the element being erased.
    entry->inputReports.erase(entry->inputReports.begin());
  } else {
    --entry->streamReady;
  }
  entry->readInFlight = false;
  entry->readBuffer = nullptr;
  if (bytes != nullptr) *bytes = count;
  return true;
}

}  // namespace

HidIo StartHidRead(VirtualHidEntry* entry, uint8_t* buffer, uint32_t length, uint32_t* bytes) {
  if (entry == nullptr || !entry->fileOpen || entry->readsFail || entry->readInFlight || buffer == nullptr) {
    return HidIo::Failed;
  }
  // The entry keeps this pointer while the read is pending, so the buffer must outlive it until
  // completion or CancelHidRead.
  entry->readBuffer = buffer;
  entry->readLength = length;
  entry->readInFlight = true;
  return TakeReport(entry, bytes) ? HidIo::Complete : HidIo::Pending;
}

HidIo CheckHidRead(VirtualHidEntry* entry, uint32_t* bytes) {
  if (entry == nullptr || !entry->readInFlight) return HidIo::Failed;
  // The read stays in flight after this failure, so a new one can start only after CancelHidRead.
  if (entry->readsFail) return HidIo::Failed;
  return TakeReport(entry, bytes) ? HidIo::Complete : HidIo::Pending;
}

void CancelHidRead(VirtualHidEntry* entry) {
  if (entry == nullptr || !entry->readInFlight) return;
  entry->readInFlight = false;
  entry->readBuffer = nullptr;
  ++entry->readCancels;
}

HidIo StartHidWrite(VirtualHidEntry* entry, const uint8_t* data, uint32_t length) {
  if (entry == nullptr || !entry->fileOpen || entry->writesFail || entry->writeIsPending) return HidIo::Failed;
  // The bytes are copied, so the caller may reuse its buffer at once even when the write is
  // pending.
  entry->writeInFlight.assign(data, data + length);
  if (entry->writesPending) {
    entry->writeIsPending = true;
    return HidIo::Pending;
  }
  entry->written.push_back(entry->writeInFlight);
  return HidIo::Complete;
}

HidIo CheckHidWrite(VirtualHidEntry* entry) {
  if (entry == nullptr || !entry->writeIsPending) return HidIo::Failed;
  // The write stays pending for as long as writesPending is set; the first check after it is
  // cleared moves the report to written.
  if (entry->writesPending) return HidIo::Pending;
  entry->writeIsPending = false;
  entry->written.push_back(entry->writeInFlight);
  return HidIo::Complete;
}

void CancelHidWrite(VirtualHidEntry* entry) {
  if (entry == nullptr || !entry->writeIsPending) return;
  // The cancelled report never reaches written.
  entry->writeIsPending = false;
  ++entry->writeCancels;
}

bool SetHidOutputReport(VirtualHidEntry* entry, const uint8_t* data, uint32_t length) {
  if (entry == nullptr || !entry->fileOpen || entry->writesFail) return false;
  // Kept in a list apart from written, and accepted even while a write is pending.
  entry->outputReports.emplace_back(data, data + length);
  return true;
}

}  // namespace engine::platform
