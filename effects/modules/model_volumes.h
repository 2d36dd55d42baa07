#pragma once
// Two modules that hand a record to an engine system: the model override
// module places a colour and four parameters into its model's table of
// overrides (keyed by the module type) and has the model's render state
// rebuilt; the box volume module registers a box, attached to a named
// scene node, in the global box volume table and keeps it enabled while
// the instance is shown.
#include <cstdint>
#include <string_view>

#include "effects/runtime/effect_instance.h"
#include "platform/rendersystems/render_systems.h"

namespace engine {

class ModelOverrideModuleSettings;
class BoxVolumeModuleSettings;

inline constexpr Float3 BoxHalfExtent{0.5f, 0.5f, 0.5f};
inline constexpr float BoxScaleEpsilon = 1e-4f;
// The model node's state flag that makes its render state be rebuilt.
inline constexpr uint32_t RenderStateRebuildFlag = 256;

class ModelOverrideModule : public EffectInstance {
 public:
  // This module type's key in override tables (taken once per process).
  static int32_t TypeKey();

  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  void OnPlay() override { Start(); }
  void OnStop() override { Stop(); }

  const ModelOverrideModuleSettings* Settings() const;
  void Start();
  void Stop();

  EffectOwner* owner = nullptr;

 private:
  bool refusalLogged_ = false;
};

// The box volume entry of the settings: the box (from the box or from a
// size), the scale, the node and the names.
platform::BoxVolumeEntry MakeBoxVolumeEntry(const BoxVolumeModuleSettings& settings, std::string_view ownerName,
                                            std::string_view instanceName);

class BoxVolumeModule : public EffectInstance {
 public:
  // The registered entry goes with the instance: an entry left behind stayed
  // enabled naming the node, and every instance ever attached kept one.
  ~BoxVolumeModule() override;
  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override;
  void OnShow(int32_t, uint8_t) override { Show(); }
  void OnHide(int32_t, uint8_t) override { Hide(); }
  // A new settings record also refills the registered entry.
  void Reset(CatalogueDescriptorRef settings) override { SetSettings(static_cast<CatalogueDescriptorRef&&>(settings)); }

  const BoxVolumeModuleSettings* Settings() const;
  // Registers the entry under the source's name.
  void Register(std::string_view ownerName);
  void SetSettings(CatalogueDescriptorRef settings);
  void Show();
  void Hide();

  int32_t entryIndex = -1;
};

}  // namespace engine
