#include "ui/frame_output.h"

#include "platform/render/render_device.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"

namespace engine {

bool GetFrameOutputSize(FrameOutputSize* size) {
  if (size == nullptr) return false;
  *size = FrameOutputSize{};
  if (const SceneFrontEnd* frontEnd = GetSceneFrontEnd(); frontEnd != nullptr && frontEnd->renderer != nullptr) {
    size->width = frontEnd->renderer->OutputWidth();
    size->height = frontEnd->renderer->OutputHeight();
    return true;
  }
  if (const platform::RenderDevice* device = platform::GetRenderDevice()) {
    size->width = device->OutputWidth();
    size->height = device->OutputHeight();
    return size->width > 0 && size->height > 0;
  }
  return false;
}

}  // namespace engine
