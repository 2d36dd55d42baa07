#pragma once
// The scene module's settings and module texts, declared when the globals
// are built (each variable joins the settings registry then).
#include <cstdint>

#include "core/globals/config_variable.h"
#include "engine/string.h"

namespace engine {

// A setting holding two texts (a two-element list of strings in the
// settings document).
class TextPairVariable : public ConfigVariable {
 public:
  explicit TextPairVariable(TextRef name, TextRef description = {});

  const EngineString& First() const { return first_; }
  const EngineString& Second() const { return second_; }
  void SetValue(std::string_view first, std::string_view second);

  MemberType TypeCode() const override { return MemberType::Array; }
  // An array of exactly two strings.
  bool Accepts(const MemberDocument* value) const override;
  void Read(const MemberDocument* value) override;
  void Write() override;
  MemberDocument ToValue() const override;

 private:
  EngineString first_;
  EngineString second_;
};

// In declaration order.
extern TextPairVariable ModuleTextSetting;        // "render.moduleText"
extern IntVariable RenderTargetWidthSetting;      // "render.targetWidth": off-screen textures (0: the output size)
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
