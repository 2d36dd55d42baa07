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

// A renderer drawn after the focused view every frame (a tool or debug
// layer), installed from outside the module. The UI pass calls, in order:
// Prepare, Update(true) under the manager's view lock, Draw under its
// screen lock (with the frame texture handed to the host and the context's
// scope open), Finish; never while either pause bit is set.
class UiOverlayRenderer {
 public:
  virtual ~UiOverlayRenderer() = default;
  virtual void Prepare() = 0;
  virtual void Update(bool draw) = 0;
  virtual void Draw() = 0;
  virtual void Finish() = 0;
};
// Installs the overlay (null removes it) under the overlay's own mutex, so
// a frame in progress finishes with the one it started; answers the
// previous one. The caller keeps ownership.
UiOverlayRenderer* SetUiOverlayRenderer(UiOverlayRenderer* overlay);
UiOverlayRenderer* GetUiOverlayRenderer();

struct UiHostModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);

  // The brackets around a movie load (the map HUD's data requests of
  // movies that host a reserved movie open and close one each), and the
  // count of loads between them; an end without a begin changes nothing.
  static void BeginLoading();
  static void EndLoading();
  static int32_t LoadsInProgress();

  // The UI pass callback: the focused view, under the screen lock and then
  // the view's and the manager's view lock, when neither pause bit is set
  // and the view is ready.
  static void RenderFrame(platform::CommandContext* context, platform::Texture* frameTexture);
  // Draws one view (the map HUD's own targets); the host's EndFrame answer,
  // 0 without a host.
  static int32_t RenderView(UiView* view, bool draw);
  // Draws one view into a UI layer of its own (`layer` its key, `width` x
  // `height` pixels, UiDrawTarget::BeginLayer) rather than over the frame:
  // a movie a surface of the scene shows. The host's EndFrame answer.
  static int32_t RenderViewInto(UiView* view, const void* layer, int32_t width, int32_t height);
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
