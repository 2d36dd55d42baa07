#pragma once
// The material animation module: gives the owner's material a controller,
// either one that moves two offsets at constant rates or one that steps
// through frames, and lets effect parameters set the controller's values
// by name while it runs.
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/runtime/effect_instance.h"
#include "platform/rendersystems/render_systems.h"

namespace engine {

class MaterialAnimSettings;

class MaterialAnimModule : public EffectInstance {
 public:
  // The offset controller's parameter names.
  static constexpr std::string_view OffsetNameA = "offsA";
  static constexpr std::string_view OffsetNameB = "offsB";
  static constexpr std::string_view RateNameA = "scrollA";
  static constexpr std::string_view RateNameB = "scrollB";

  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  void OnPlay() override {
    if (controller == nullptr) Start();
    Enable();
  }
  void OnStop() override { Disable(); }

  const MaterialAnimSettings* Settings() const;
  // Makes and attaches the controller of the settings' kind (kind 2 and
  // beyond: none).
  void Start();
  void Enable();
  void Disable();
  void SetParameter(std::string_view parameterName, float value);

  EffectOwner* owner = nullptr;
  platform::MaterialController* controller = nullptr;  // owned by controller_

 private:
  std::unique_ptr<platform::MaterialController> controller_;
};

}  // namespace engine
