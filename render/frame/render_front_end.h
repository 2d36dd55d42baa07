#pragma once
// What world loads and unloads tell frame rendering: the reset of the render
// views, and the front-end object (installed by the module that renders, may
// be absent) told the world name at a load's start, handed the scene once
// the world's objects are loaded and told when the world unloads. Modules
// append plain per-frame functions to it.
#include <cstdint>
#include <string_view>

#include "engine/array.h"

namespace engine {

class Scene;
class ViewSet;

// Empties the view set of the scene module's front end (when it runs) and
// counts the reset.
void ResetRenderViews();
int32_t RenderViewResetCount();

class RenderFrontEnd {
 public:
  using FrameFunction = void (*)();
  virtual ~RenderFrontEnd();
  virtual void OnWorldBegin(std::string_view worldName) { (void)worldName; }
  virtual void OnSceneLoaded(Scene* scene) { (void)scene; }
  virtual void OnWorldUnload() {}
  EngineArray frameFunctions;  // FrameFunction
};

RenderFrontEnd* GetRenderFrontEnd();
// Installs the front end (not owned; null removes it).
void SetRenderFrontEnd(RenderFrontEnd* frontEnd);

}  // namespace engine
