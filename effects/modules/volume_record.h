#pragma once
// The volume record module: publishes an oriented box with colours, values,
// modes and a resource texture as one record of the renderer's volume
// record table. The box is held in the owner node's space and follows the
// node; a box whose extents collapse is reported and widened. The record is
// enabled while the instance plays.
#include <cstdint>

#include "effects/runtime/effect_instance.h"
#include "engine/weak_ref.h"
#include "platform/rendersystems/render_systems.h"

namespace engine {

class VolumeRecordModuleSettings;
struct OrientedBox;

inline constexpr float VolumeEpsilon = 1e-4f;
inline constexpr float VolumeMinExtent = 0.01f;
inline constexpr float VolumeColourExponent = 2.2f;
inline constexpr float VolumeValueELower = 0.01f;
inline constexpr float VolumeValueEUpper = 100.0f;

// The box's size measure (its largest extent) and the box moved by a matrix
// (axes kept unit length, their scale taken into the extent).
float BoxScaleMeasure(const platform::BoxShape& box);
platform::BoxShape TransformBox(const platform::BoxShape& box, const Matrix4& m);
platform::BoxShape ToBoxShape(const OrientedBox& box);
Float3 BoxCentre(const platform::BoxShape& box);

// The record's settings conversions.
int32_t VolumeTriSwitchValue(int32_t setting);      // 0, 1, 2, other -> 2, 0, 1, 0
int32_t VolumeResourceModeValue(int32_t setting);   // 0 -> 0, 2 -> 2, other -> 1
Vector4 VolumeColourValue(const Vector4& colour);   // rgb (c / 255)^exponent, a / 255

class VolumeRecordModule : public EffectInstance {
 public:
  // Handles refer to the module weakly: they see it gone from here on. The
  // record's slot is freed, switched off and naming no node: a gone
  // instance shows no volume, leaves no pointer to its node behind, and the
  // next record takes the slot instead of growing the table.
  ~VolumeRecordModule() override;
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  // A new object of the announced handle class bound to this module; false
  // (out empty) while the class is unknown.
  bool CreateScriptHandle(ScriptRef* out);
  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override {
    owner = attachedOwner;
    Register();
  }
  void OnPlay() override { OnActivated(); }
  void OnStop() override { OnDeactivated(); }
  // A new settings record also refills the registered record.
  void Reset(CatalogueDescriptorRef settings) override { SetSettings(static_cast<CatalogueDescriptorRef&&>(settings)); }
  // Hiding the instance turns its record off; showing it turns it on.
  void OnHide(int32_t reason, uint8_t) override { OnModeFlagCleared(reason); }
  void OnShow(int32_t reason, uint8_t) override { OnModeFlagSet(reason); }
  // Every frame while it plays.
  void Update(EffectOwner*, float) override { FollowOwner(); }

  const VolumeRecordModuleSettings* Settings() const;
  // Builds the record and adds it to the table (once).
  void Register();
  void SetSettings(CatalogueDescriptorRef settings);
  void OnActivated();
  void OnDeactivated();
  void OnModeFlagSet(int32_t mode);
  void OnModeFlagCleared(int32_t mode);
  // Refills the record when the owner node moved.
  void FollowOwner();
  bool HasRecord() const;
  platform::VolumeRecord* Record() const;

  // The object whose model the instance rides on; handles watch it weakly.
  EffectOwner* owner = nullptr;
  // A 32-bit index: a byte would name another module's record past 256.
  int32_t recordIndex = -1;
  Matrix4 ownerRows;
  platform::BoxShape localBox;

 private:
  WeakRefBlock* weakBlock_ = nullptr;
  void CaptureBox();
  void FillRecord(platform::VolumeRecord* record);
  Matrix4 OwnerWorld() const;
};

}  // namespace engine
