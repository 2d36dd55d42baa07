#pragma once
// The node light module: a light source with two cones attached to a
// named node of the owner's model or of the scene. It hands the renderer
// its light data (ranges, shape values, one view matrix and one colour per
// cone), reports each cone's direction and colour, and tells the light
// system when its node has moved or turned noticeably.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "effects/runtime/effect_instance.h"
#include "engine/math.h"
#include "platform/rendersystems/render_systems.h"

namespace engine {

class NodeLightSettings;
struct LightConeRecord;

// The direction a cone's light travels: -(cos A cos B, sin B, sin A cos B).
Float3 LightConeDirection(const LightConeRecord& cone);
// 0xff000000 with the cone colour's red, green and blue bytes.
uint32_t LightConeColour(const LightConeRecord& cone);

class NodeLightModule : public EffectInstance, public platform::LightSource {
 public:
  static constexpr float MinParamB = 1e-4f;
  static constexpr float MoveEpsilonSquared = 1e-4f;
  static constexpr float TurnThreshold = 0.9998f;  // cosine of about 1.1 degrees

  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  void OnPlay() override { Attach(); }
  // A new settings record moves a playing light to the node it names; a
  // light that does not play takes it at its next play.
  void Reset(CatalogueDescriptorRef settings) override {
    if (IsPlaying()) {
      SetSettings(static_cast<CatalogueDescriptorRef&&>(settings));
    } else {
      SetDescriptor(static_cast<CatalogueDescriptorRef&&>(settings));
    }
  }
  void OnShow(int32_t, uint8_t) override { attached = true; }
  void OnHide(int32_t, uint8_t) override { attached = false; }
  // Every frame while it plays.
  void Update(EffectOwner*, float) override { CheckMoved(); }

  const NodeLightSettings* Settings() const;
  void SetSettings(CatalogueDescriptorRef settings);
  // Finds the node and attaches the light to it.
  void Attach();
  SceneNode* FindNode(std::string_view nodeName) const;
  // Tells the light system when the node moved or turned past the thresholds.
  void CheckMoved();

  void FillLightData(platform::LightData* out) const override;
  Float3 GetEntryDirection(int32_t index) const override;
  uint32_t GetEntryColour(int32_t index) const override;
  const std::vector<Vector4>* GetLightValues() const override;
  void Describe(std::string* out) const override;

  EffectOwner* owner = nullptr;
  bool attached = false;
  Matrix4 cachedRows;

 private:
  const LightConeRecord* Cone(int32_t index) const;
};

}  // namespace engine
