/*
 * Defines the scene's settings with their defaults, then its constant texts; construction runs top
 * to bottom, so reordering the variables reorders their registration.
 */
#include "render/scene/scene_settings.h"

#include <utility>

namespace engine {

TextPairVariable ModuleTextSetting("render.moduleText");
IntVariable RenderTargetWidthSetting("render.targetWidth", 0);
IntVariable RenderTargetHeightSetting("render.targetHeight", 0);
DocumentVariable AssetSyncRulesSetting("render.assetSyncRules");
FloatVariable NearDistanceSetting("render.nearDistance", 0.1f);
FloatVariable FarDistanceSetting("render.farDistance", 2000.0f);

// A printf-style format, so formatting it takes exactly one int argument.
const EngineString ViewLabelText("view slot %d");
const EngineString FrameModuleText("frame");
const EngineString CaptureFormatName("PNG");

}  // namespace engine
