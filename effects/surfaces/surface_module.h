#pragma once
// The surface ripple module's life and its places in the program.
//
// Start-up: the module list has no place of its own for it, so the effect
// types module starts it right after InitEffectModules and stops it before
// ShutdownEffectModules.
//
// Frame rendering: SurfaceRenderModules sit in front of the renderer's
// modules and call the entry points at these steps of every view, in the
// order the entry points expect:
//   view constants        SelectReflection and GetReflectionMatrix (views
//                         that are not shadow or special views), then
//                         UpdateRipples and the grid proxies' instances
//                         when the options enable surfaces
//   second scene draw     GetSurfaceScreenRect, DrawOpaqueSurfaces (main
//                         views; counted only, the device draws them)
//   post-lighting input   GetReplacedScreenRect, DrawTranslucentSurfaces
//                         (main views; counted only)
//   scene draw list       DrawSurfaces (the view's first: the surface pass)
//   post colour           BuildMipChain of the scene colour target
//   view end              DrawAllQueued in the reflection view (the view
//                         of the mirrored facing) when a proxy is seen in
//                         it, once a view
// The device draws every view's surfaces from the fields the main view's
// constants issued, shaded by their heights (AddSurfacesToFrame); the
// surface pass, mip chain and reflection draw go to the command context.
// The view's queue holds the gathered surface nodes in its frustum, each
// in the sort bucket of its draw byte.
#include <cstdint>

#include "render/frame/render_modules.h"

namespace engine {
class Application;
class Renderer;

class SurfaceRippleManager;
struct SurfaceView;

// The NameHashes of the three script functions: allocate a source, free
// one, set one (slot, position, radius, strength).
inline constexpr uint32_t kAllocateSourceHash = 0xb88de504u;
inline constexpr uint32_t kFreeSourceHash = 0x20bb2edau;
inline constexpr uint32_t kSetSourceHash = 0x18c38987u;

struct SurfaceRippleModule {
  // Creates the manager, adds the scene handlers and the script functions;
  // true.
  static bool Init();
  static void Shutdown();
  static void OnSceneReady();
  static void OnSceneReleased();
};

// The module's manager, null outside init and shutdown.
SurfaceRippleManager* GetSurfaceRippleManager();

// Script functions' natives (on the module's manager; nothing without one).
int32_t ScriptAllocateSource();
void ScriptFreeSource(int32_t slot);
void ScriptSetSource(int32_t slot, const float* position, float radius, float strength);

class SurfaceRenderModules : public RenderModules {
 public:
  explicit SurfaceRenderModules(RenderModules* next) : next_(next) {}
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;
  // Grid cells per level collected in the last view.
  const int32_t* LastCells() const { return cells_; }

 private:
  RenderModules plain_;
  RenderModules* next_;
  int32_t cells_[8] = {};
  // Per view (reset in its constants): the surface pass and the reflection
  // draw were made.
  bool surfacePassDrawn_ = false;
  bool reflectionDrawn_ = false;
};

// In front of a running renderer's modules (false without one or when
// installed already); removal puts the previous modules back.
bool InstallSurfaceRendering(Renderer* renderer);
void RemoveSurfaceRendering();

// The program's headless run: one ripple surface placed in the scene, an
// impact, the surface driven by a view every frame, and one line printed
// after the last frame.
bool InstallSurfaceDemo(Application& app);

}  // namespace engine
