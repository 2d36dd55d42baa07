#pragma once
// Device changes requested from anywhere by setting bytes, carried out
// between frames in a fixed order (restore, reset, mode, presentation sync,
// resize, notify) under the render lock that the frame holds while it
// records, so no change overlaps a frame.
#include <cstdint>
#include <string_view>

namespace engine {

namespace platform {
class RenderDevice;
}  // namespace platform

class DeviceRegistry;

// What lies outside the renderer: the output window, the engine's device
// users and those told after a change. The defaults do nothing.
class DeviceChangeHost {
 public:
  virtual ~DeviceChangeHost();
  virtual void RestoreWindow() {}
  virtual bool WindowExclusive() const { return false; }
  // Hands the output window a style word (after a resize, while the
  // window-style setting is on).
  virtual void SetWindowStyle(uint32_t style) { (void)style; }
  virtual void SuspendDeviceUsers() {}
  virtual void ResumeDeviceUsers() {}
  // After a change: the views detach and re-attach, the renderer and the
  // device learn of it.
  virtual void DeviceChanged() {}
  virtual void DisplayUpdate() {}
  virtual void RecreateOutput() {}
  // The device module's job before each frame, run on the priority-4
  // single-thread pool and waited for.
  virtual void RunDeviceJob() {}
  // The device's object registry, flushed after a change (none: nothing
  // to flush).
  virtual DeviceRegistry* ObjectRegistry() { return nullptr; }
};

// The engine's function lists told before a frame: of a display change,
// and of any pending device request.
struct DeviceChangeLists {
  static constexpr int32_t Capacity = 8;
  void (*display[Capacity])() = {};
  int32_t displayCount = 0;
  void (*device[Capacity])() = {};
  int32_t deviceCount = 0;
};
DeviceChangeLists& GetDeviceChangeLists();

struct DeviceChangeRequests {
  uint8_t resizePending = 0;
  uint8_t resetPending = 0;
  uint8_t modePending = 0;
  uint8_t deviceChanged = 0;
  uint8_t restorePending = 0;
  uint8_t syncCheckPending = 0;
  uint8_t recreatePending = 0;
  uint8_t displayChangePending = 0;

  // The configured output and the presentation modes.
  int32_t outputWidth = 1280;
  int32_t outputHeight = 720;
  int32_t outputMode = 0;
  // The configured output, an index into the device's outputs.
  int32_t outputIndex = 0;
  bool presentationCapability = true;
  uint8_t presentationMode = 0;  // the device's current one
  bool presentationOption = false;
};

// The window style a text setting asks for: its text read as a hexadecimal
// number ("0x" in front allowed), 0 when it is empty or not such a number of
// at most 32 bits.
uint32_t WindowStyleFromText(std::string_view text);

// Carries out the pending changes once; a failed reset is logged (level 4)
// and its request dropped all the same. A reset keeps the output size the
// requests carry (the front end's); `device`, the recorder, may be null:
// the changes and their notices then run without one. A resize with the
// window-style setting on (`render.useAffinityMask`) hands the window the
// style of `render.adapterAffinityMask`, or 0 while the window is exclusive.
void ApplyDeviceChanges(platform::RenderDevice* device, DeviceChangeRequests& r, DeviceChangeHost& host);
// Before the frame: a lost device or a recreated output restores the
// window next; a display change updates the display; the device job runs;
// then the display-change list (when a display change was pending) and the
// device-change list (when any request was). True when any request was
// pending on entry.
bool CheckDeviceEvents(platform::RenderDevice* device, DeviceChangeRequests& r, DeviceChangeHost& host);

}  // namespace engine
