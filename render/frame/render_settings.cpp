#include "render/frame/render_settings.h"

namespace engine {

RenderSettings& GetRenderSettings() {
  static RenderSettings settings;
  return settings;
}

bool TemporalAAEnabled() { return GetRenderSettings().temporalAA; }
bool CheckerboardEnabled() { return GetRenderSettings().checkerboard; }

RenderFrameGlobals& GetRenderFrameGlobals() {
  static RenderFrameGlobals globals;
  return globals;
}

uint32_t DebugCompositeMode(uint32_t debugView) {
  switch (debugView) {
    case 35: return 1;
    case 37: return 2;
    case 38: return 3;
    case 39: return 4;
    case 42: return 5;
    case 48: return 6;
    case 49: return 7;
    case 50: return 8;
    case 51: return 9;
    default: return 0;
  }
}

bool IsCompositeDebugView(uint32_t debugView) {
  return debugView == 35 || debugView == 37 || debugView == 38 || debugView == 39 || debugView == 42;
}

RenderCallbacks& GetRenderCallbacks() {
  static RenderCallbacks callbacks;
  return callbacks;
}

}  // namespace engine
