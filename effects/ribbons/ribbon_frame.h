#pragma once
// Ribbons in frame rendering. RibbonRenderModules go in front of the
// renderer's modules and answer these steps with the ribbon renderer's
// frame, handing every step on to the modules behind them:
//   view preparation (once a frame)  BeginFrame, then the tick of every
//                                    slot (UpdateSlots) with the frame's
//                                    views, time and delta time
//   effect transparent (per view)    the gather of views 0 and 1 with the
//                                    bounds and the lighting flag, then
//                                    list 2 (bounded), list 0 (plain) and
//                                    list 3 (late) and list 1 (the
//                                    optional pass) where they hold any, on
//                                    the step's context
//   effect device acquire, release   OnDeviceCreated, ReleaseBuffers
// List 1 holds effects only while the frame's ribbon option is on.
#include <cstdint>

#include "render/frame/render_modules.h"

namespace engine {
class Renderer;
class RibbonRenderer;

class RibbonRenderModules : public RenderModules {
 public:
  // `ribbons` null: the program's renderer (GetRibbonRenderer).
  explicit RibbonRenderModules(RenderModules* next = nullptr, RibbonRenderer* ribbons = nullptr);
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;
  // Frames prepared and views drawn so far.
  int32_t Frames() const { return frames_; }
  int32_t ViewsDrawn() const { return viewsDrawn_; }
  // Passes every step on and does nothing itself.
  void Detach() { detached_ = true; }

 private:
  RibbonRenderer& Ribbons() const;

  RenderModules plain_;
  RenderModules* next_;
  RibbonRenderer* ribbons_;
  int32_t frames_ = 0;
  int32_t viewsDrawn_ = 0;
  bool detached_ = false;
};

// In front of a running renderer's modules (false without one or when
// installed already); removal puts the previous modules back.
bool InstallRibbonRendering(Renderer* renderer);
void RemoveRibbonRendering();
RibbonRenderModules* InstalledRibbonModules();

}  // namespace engine
