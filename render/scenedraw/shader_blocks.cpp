/*
 * Builds one list by passing the same vector through the Add function of each contributing file in
 * turn. A block whose Add function is not called here is missing from the list and so goes
 * unchecked.
 */
#include "render/scenedraw/shader_blocks.h"

namespace engine {

std::vector<ShaderBlockLayout> SceneShaderBlockLayouts() {
  std::vector<ShaderBlockLayout> layouts;
  AddSceneRendererBlockLayouts(&layouts);
  AddCompositionBlockLayouts(&layouts);
  AddEffectsLayerBlockLayouts(&layouts);
  AddFlareProbeBlockLayouts(&layouts);
  AddSurfaceBlockLayouts(&layouts);
  AddFogBlockLayouts(&layouts);
  AddFullViewBlockLayouts(&layouts);
  AddDecalBlockLayouts(&layouts);
  AddFlareBlockLayouts(&layouts);
  AddGpuParticleBlockLayouts(&layouts);
  AddUiLayerBlockLayouts(&layouts);
  AddEffectsResolutionBlockLayouts(&layouts);
  return layouts;
}

}  // namespace engine
