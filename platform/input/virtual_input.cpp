#include "platform/input/virtual_input.h"

#include <cstring>

namespace engine::platform {

namespace {

VirtualInputDirectory& Directory() {
  static VirtualInputDirectory directory;
  return directory;
}

struct PadLibraryHandle {};
PadLibraryHandle g_padLibrary;

uint32_t PadGetState(uint32_t user, VirtualPadState* state) {
  VirtualPadLibrary& library = Directory().padLibrary;
  ++library.getStateCalls;
  if (user >= static_cast<uint32_t>(VirtualPadUsers) || state == nullptr) return 1167;  // not connected
  *state = library.users[user];
  return 0;
}

uint32_t PadSetState(uint32_t user, VirtualPadVibration* vibration) {
  VirtualPadLibrary& library = Directory().padLibrary;
  ++library.setStateCalls;
  if (user >= static_cast<uint32_t>(VirtualPadUsers) || vibration == nullptr) return 1167;
  library.vibration[user] = *vibration;
  return 0;
}

uint32_t PadGetCapabilities(uint32_t, void*) { return 0; }

}  // namespace

struct DeviceInterface {
  uint32_t version = 0;
};

VirtualInputDirectory& GetVirtualInputDirectory() { return Directory(); }

void ResetVirtualInputDirectory() { Directory() = VirtualInputDirectory{}; }

DeviceInterface* CreateDeviceInterface(uint32_t version) {
  VirtualInputDirectory& directory = Directory();
  if (version == DeviceInterfaceVersion && directory.createFailsForCurrentVersion) return nullptr;
  if (version != DeviceInterfaceVersion && directory.createFailsForOldVersion) return nullptr;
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
    if (callback != nullptr && !callback(&instance, context)) break;
  }
  return true;
}

void EnumerateHidEntries(HidEntryCallback callback, void* context) {
  for (VirtualHidEntry& entry : Directory().hidEntries) {
    if (entry.openFails || callback == nullptr) continue;
    callback(&entry, context);
  }
}

void* LoadPadLibrary(const char* name) {
  VirtualPadLibrary& library = Directory().padLibrary;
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
  if (std::strcmp(name, PadGetStateEntry) == 0 && library.hasGetState) return reinterpret_cast<void*>(&PadGetState);
  if (std::strcmp(name, PadSetStateEntry) == 0 && library.hasSetState) return reinterpret_cast<void*>(&PadSetState);
  if (std::strcmp(name, PadCapabilitiesEntry) == 0 && library.hasCapabilities) {
    return reinterpret_cast<void*>(&PadGetCapabilities);
  }
  return nullptr;
}

}  // namespace engine::platform
