#pragma once
// The flare effect: on attach it makes one flare in the flare manager,
// places it at the owner's model and configures it from the descriptor
// (settings, curves, one element per element descriptor). Its hooks switch
// the flare on and off and hide it per view (the hide reason is the view
// index; other reasons touch no view). Without a flare (no manager, or none
// could be made) every hook does nothing. Destruction removes the flare.
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/runtime/effect_instance.h"
#include "effects/runtime/flares.h"

namespace engine {

// The parameter name prefix that sets the flare's scale.
inline constexpr const char* FlareScaleParameter = "bright";

class FlareEffectInstance : public EffectInstance {
 public:
  ~FlareEffectInstance() override;

  void Reset(CatalogueDescriptorRef descriptor) override;
  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void OnHide(int32_t reason, uint8_t state) override;
  void OnShow(int32_t reason, uint8_t state) override;
  // Playing switches the flare on, stopping switches it off.
  void OnPlay() override { Enable(); }
  void OnStop() override { Disable(); }

  void ApplyDescriptor(const FlareEffectDescriptor* descriptor);
  void Disable();
  void Enable();
  void SetParameterByName(const char* parameterName, const int32_t* value);

  const FlareEffectDescriptor* FlareDescriptor() const { return descriptor.As<FlareEffectDescriptor>(); }
  FlareElementInstance* ElementAt(int32_t index) const;

  FlareInstance* flare = nullptr;
  std::vector<std::unique_ptr<TrackHolder>> elementEntries;
  int32_t elementCount = 0;

 private:
  void ApplyDescriptorLocked(const FlareEffectDescriptor* descriptor);
  void ShareSprite(int32_t index);
  void SetHidden(int32_t reason, bool hidden);
};

}  // namespace engine
