#include "render/frame/device_changes.h"

#include "core/events/engine_hooks.h"
#include "core/globals/registry_variables.h"
#include "engine/log.h"
#include "engine/settings_applied.h"
#include "platform/render/render_device.h"
#include "render/frame/device_registry.h"
#include "render/frame/frame_journal.h"

namespace engine {
namespace {

// The largest side an output is reset to (the renderer's limit).
constexpr int32_t MaxResetSide = 16384;

// The output's size is the front end's (the requests carry it); a recorder,
// where there is one, is reset to it. A size the output cannot have is
// refused with or without one.
bool Reset(platform::RenderDevice* device, int32_t width, int32_t height, int32_t mode) {
  const bool fits = width >= 1 && height >= 1 && width <= MaxResetSide && height <= MaxResetSide;
  if (fits && (device == nullptr || device->Reset(width, height, mode, nullptr, false))) return true;
  LogDirect(0, 4, "render", "ApplyDeviceChanges", "device reset to %dx%d mode %d failed", width, height, mode);
  return false;
}

}  // namespace

uint32_t WindowStyleFromText(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return 0;
  uint32_t style = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    style = style << 4 | digit;
  }
  return style;
}

DeviceChangeHost::~DeviceChangeHost() = default;

DeviceChangeLists& GetDeviceChangeLists() {
  static DeviceChangeLists lists;
  return lists;
}

void ApplyDeviceChanges(platform::RenderDevice* device, DeviceChangeRequests& r, DeviceChangeHost& host) {
  // 1.
  if (r.restorePending != 0) {
    host.RestoreWindow();
    r.restorePending = 0;
  }
  // 2. Views are told even when an exclusive window leaves the device be.
  if (r.resetPending != 0) {
    JournalRenderLock lock(GetFrameJournal());  // the frame's render lock
    host.SuspendDeviceUsers();
    if (!host.WindowExclusive()) Reset(device, r.outputWidth, r.outputHeight, 0);
    host.ResumeDeviceUsers();
    r.resetPending = 0;
    r.deviceChanged = 1;
  }
  // 3.
  if (r.modePending != 0) {
    if (!host.WindowExclusive()) {
      host.RestoreWindow();
      JournalRenderLock lock(GetFrameJournal());  // the frame's render lock
      if (Reset(device, r.outputWidth, r.outputHeight, 0)) {
        host.SuspendDeviceUsers();
        host.ResumeDeviceUsers();
        r.deviceChanged = 1;
      }
    }
    r.modePending = 0;
  }
  // 4. A mode change found here is applied by step 5 of this call.
  if (r.syncCheckPending != 0) {
    const uint8_t wanted = (!r.presentationCapability || r.presentationOption) ? 1 : 0;
    if (r.presentationMode != wanted) {
      JournalRenderLock lock(GetFrameJournal());  // the frame's render lock
      r.presentationMode = wanted;
      r.resizePending = 1;
    }
    r.syncCheckPending = 0;
  }
  // 5. The output's users hear of its new size once the lock is given back.
  bool outputChanged = false;
  if (r.resizePending != 0) {
    JournalRenderLock lock(GetFrameJournal());  // the frame's render lock
    if (Reset(device, r.outputWidth, r.outputHeight, r.outputMode)) {
      host.SuspendDeviceUsers();
      r.restorePending = 1;
      host.ResumeDeviceUsers();
      r.deviceChanged = 1;
      outputChanged = true;
    }
    if (RegistryRenderUseAffinityMask->Value()) {
      host.SetWindowStyle(host.WindowExclusive() ? 0u
                                                 : WindowStyleFromText(RegistryRenderAdapterAffinityMask->Value().View()));
    }
    r.resizePending = 0;
  }
  if (outputChanged) RunOutputChangedFunctions();
  // 6. The registry's objects are visited in draw order and dropped, to be
  // made anew by their owners on the changed device.
  if (r.deviceChanged != 0) {
    host.DeviceChanged();
    if (device != nullptr) device->AfterChange();
    if (DeviceRegistry* registry = host.ObjectRegistry()) registry->Flush();
    if (device != nullptr) device->rebuilt = 1;
    r.deviceChanged = 0;
    // The display settings are in effect now: their listeners read them.
    RunSettingsAppliedCallbacks();
  }
}

bool CheckDeviceEvents(platform::RenderDevice* device, DeviceChangeRequests& r, DeviceChangeHost& host) {
  const bool anyPending = r.displayChangePending != 0 || r.resizePending != 0 || r.modePending != 0 ||
                          r.resetPending != 0 || r.restorePending != 0 || r.syncCheckPending != 0 ||
                          r.recreatePending != 0;
  if (device != nullptr && device->IsLost()) {
    host.SuspendDeviceUsers();
    host.ResumeDeviceUsers();
    r.restorePending = 1;
  }
  if (r.recreatePending != 0) {
    host.SuspendDeviceUsers();
    host.RecreateOutput();
    // An output the recreated device no longer has falls back to the first.
    if (device != nullptr && (r.outputIndex < 0 || r.outputIndex >= device->OutputCount())) r.outputIndex = 0;
    host.ResumeDeviceUsers();
    r.restorePending = 1;
    r.recreatePending = 0;
  }
  const bool displayChanged = r.displayChangePending != 0;
  if (displayChanged) {
    host.DisplayUpdate();
    r.displayChangePending = 0;
  }
  host.RunDeviceJob();
  const DeviceChangeLists& lists = GetDeviceChangeLists();
  if (displayChanged) {
    for (int32_t i = 0; i < lists.displayCount && i < DeviceChangeLists::Capacity; ++i) lists.display[i]();
  }
  if (anyPending) {
    for (int32_t i = 0; i < lists.deviceCount && i < DeviceChangeLists::Capacity; ++i) lists.device[i]();
  }
  return anyPending;
}

}  // namespace engine
