#include "render/scene/scene_settings.h"

#include <utility>

namespace engine {

TextPairVariable::TextPairVariable(TextRef name, TextRef description) : ConfigVariable(&name, false, &description) {}

void TextPairVariable::SetValue(std::string_view first, std::string_view second) {
  first_.Assign(first);
  second_.Assign(second);
}

bool TextPairVariable::Accepts(const MemberDocument* value) const {
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    if (MemberDocument::GetType(MemberDocument::GetElement(value, i)) != MemberType::String) return false;
  }
  return true;
}

void TextPairVariable::Read(const MemberDocument* value) {
  if (!Accepts(value)) return;
  SetValue(MemberDocument::GetStringView(MemberDocument::GetElement(value, 0)),
           MemberDocument::GetStringView(MemberDocument::GetElement(value, 1)));
}

MemberDocument TextPairVariable::ToValue() const {
  MemberDocument array = MemberDocument::NewArray();
  MemberDocument::Append(&array, MemberDocument::FromString(first_.View()));
  MemberDocument::Append(&array, MemberDocument::FromString(second_.View()));
  return array;
}

void TextPairVariable::Write() { StoreInDocument(ToValue()); }

TextPairVariable ModuleTextSetting("render.moduleText");
IntVariable RenderTargetWidthSetting("render.targetWidth", 0);
IntVariable RenderTargetHeightSetting("render.targetHeight", 0);
DocumentVariable AssetSyncRulesSetting("render.assetSyncRules");
FloatVariable NearDistanceSetting("render.nearDistance", 0.1f);
FloatVariable FarDistanceSetting("render.farDistance", 2000.0f);

const EngineString ViewLabelText("view slot %d");
const EngineString FrameModuleText("frame");
const EngineString CaptureFormatName("png");

}  // namespace engine
