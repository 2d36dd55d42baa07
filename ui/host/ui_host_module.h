#pragma once
// The UI host module: it makes the one UiRenderHost at init, installs the
// image callable through which the runtime asks for images by name, and
// adds the UI pass callback that draws the focused view every frame.
// Shutdown takes all three down again.
#include <cstdint>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

namespace platform {
class CommandContext;
class Texture;
}  // namespace platform

struct ServiceRegistry;
class UiRenderHost;
class UiTexture;
class UiView;

// The image callable the runtime's image hook calls with a name: a new
// counted texture, or null.
using UiImageCallable = Callable<UiTexture*(const TextRef& name)>;
UiImageCallable& GetUiImageCallable();

// The module's host, null outside init .. shutdown (or when memory ran out).
UiRenderHost* GetUiRenderHost();

struct UiHostModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);

  // The UI pass callback: the focused view, under the manager's screen lock,
  // when neither pause bit is set and the view is ready.
  static void RenderFrame(platform::CommandContext* context, platform::Texture* frameTexture);
  // Draws one view (the map HUD's own targets); the host's EndFrame answer,
  // 0 without a host.
  static int32_t RenderView(UiView* view, bool draw);
  static void AcquireVideoPlanes();
  static void ReleaseVideoPlanes();
  static UiTexture* CreateImageByName(const TextRef& name);
};

// What the last RenderFrame drew (the run's report).
struct UiHostFrameStats {
  int32_t draws = 0, meshes = 0, triangles = 0;
  int64_t frames = 0;
};
UiHostFrameStats GetUiHostFrameStats();

}  // namespace engine
