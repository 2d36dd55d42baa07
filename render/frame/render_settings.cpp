/*
 * Holds the frame's options, global bytes and callbacks as process-wide records, each made on
 * first use, and maps quality tiers and debug view numbers to the values the frame works with.
 */
#include "render/frame/render_settings.h"

#include "render/frame/render_modules.h"

namespace engine {

RenderSettings& GetRenderSettings() {
  static RenderSettings settings;
  return settings;
}

namespace {
// Each step up sharpens the sun's shadow edges by half (twice the texels
// over the same ground), adds cascades and raises the effects' resolution.
constexpr QualityPresetChoice kQualityChoices[4] = {
    {512, 1, "quarter"},
    {1024, 2, "half"},
    {2048, 4, "full"},
    {4096, 4, "full"},
};
}  // namespace

const QualityPresetChoice& QualityPresetChoiceOf(int32_t tier) {
  // Tiers -1 and 4 both land on entry 0: 512 texels, one cascade, quarter resolution.
  return kQualityChoices[tier >= 0 && tier < 4 ? tier : 0];
}

void ApplyQualityPreset(int32_t tier, RenderModuleAnswers* answers) {
  const QualityPresetChoice& choice = QualityPresetChoiceOf(tier);
  GetRenderSettings().effectsResolution = choice.effectsResolution;
  if (answers == nullptr) return;
  // Overwrites every slot but leaves firstCascadeGroupCounts alone; the shadow map size is not
  // stored here either.
  for (int32_t& count : answers->cascadeCounts) count = choice.cascades;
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
  // Views 48 to 51 are left out although DebugCompositeMode gives them modes 6 to 9, so a nonzero
  // mode does not imply true here.
  return debugView == 35 || debugView == 37 || debugView == 38 || debugView == 39 || debugView == 42;
}

RenderCallbacks& GetRenderCallbacks() {
  static RenderCallbacks callbacks;
  return callbacks;
}

}  // namespace engine
