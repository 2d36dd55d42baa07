#pragma once
// The scene module's settings and module texts, declared when the globals
// are built (each variable joins the settings registry then).
#include <cstdint>

#include "core/globals/config_variable.h"
#include "engine/string.h"

namespace engine {

// In declaration order.
extern TextPairVariable ModuleTextSetting;        // "render.moduleText"
extern IntVariable RenderTargetWidthSetting;      // "render.targetWidth": the scene's size before scaling (0: the output size)
extern IntVariable RenderTargetHeightSetting;     // "render.targetHeight"
extern DocumentVariable AssetSyncRulesSetting;    // "render.assetSyncRules"
// Settings of the frame's view set-up.
extern FloatVariable NearDistanceSetting;         // "render.nearDistance"
extern FloatVariable FarDistanceSetting;          // "render.farDistance"

// The module texts: the view label, the frame module's text and the name
// whose first letter selects the image format of saved captures.
extern const EngineString ViewLabelText;
extern const EngineString FrameModuleText;
extern const EngineString CaptureFormatName;

}  // namespace engine
