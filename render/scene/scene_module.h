#pragma once
// The scene module: frame rendering's module init and shutdown. The init
// runs the library's sub-units (their class handlers), the library entry,
// and builds the render front end: the render device (the recording device
// when no device is installed), the view set, the renderer over the
// module's render-pass jobs, the render frame job that runs the renderer
// every frame and the screen texture list; the renderer is started and
// activated, and deactivated and stopped at the shutdown. In a headless run every frame's passes and targets
// are logged at level 3 ("render: frame N: P passes, T targets").
#include <cstdint>

namespace engine {

struct ServiceRegistry;
class Renderer;
class RenderFrameJob;
class ViewSet;
struct RenderCamera;
namespace platform {
class RenderDevice;
}

struct SceneModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The module's front end while it runs (null before the init and after the
// shutdown).
struct SceneFrontEnd {
  platform::RenderDevice* device = nullptr;
  ViewSet* views = nullptr;
  Renderer* renderer = nullptr;
  RenderFrameJob* frameJob = nullptr;
  RenderCamera* camera = nullptr;  // the module's default active camera
};
const SceneFrontEnd* GetSceneFrontEnd();

// The registry of the objects made on the device (null without the
// module): an object added here is told of the next device change, in
// render-record order, and dropped from the registry.
class DeviceRegistry;
DeviceRegistry* SceneDeviceObjects();

// Before each frame (the application's frame begin): the device events,
// then the device changes the renderer's requests ask for; a change ends in
// the renderer's device reset. True when a request was pending.
bool ApplySceneDeviceChanges();

// The per-frame report line of a headless run, formatted into `out`.
int32_t FormatFrameReport(char* out, int32_t size, uint32_t frame, int32_t passes, int32_t targets);

}  // namespace engine
