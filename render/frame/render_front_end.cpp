/*
 * Counts render-view resets and holds the pointer to the installed front end, which it does not
 * own.
 */
#include "render/frame/render_front_end.h"

#include "engine/atomics.h"
#include "render/frame/view_set.h"
#include "render/scene/scene_module.h"

namespace engine {

namespace {
int32_t gViewResets = 0;
RenderFrontEnd* gFrontEnd = nullptr;
}  // namespace

void ResetRenderViews() {
  if (const SceneFrontEnd* scene = GetSceneFrontEnd(); scene != nullptr && scene->views != nullptr) {
    scene->views->Clear();
  }
  // Counted even when there was no view set to clear.
  AtomicIncrement(&gViewResets);
}

int32_t RenderViewResetCount() { return AtomicLoad(&gViewResets); }

RenderFrontEnd::~RenderFrontEnd() {
  frameFunctions.Free();
  // A front end that was already replaced leaves its successor installed.
  if (gFrontEnd == this) gFrontEnd = nullptr;
}

RenderFrontEnd* GetRenderFrontEnd() { return gFrontEnd; }
void SetRenderFrontEnd(RenderFrontEnd* frontEnd) { gFrontEnd = frontEnd; }

}  // namespace engine
