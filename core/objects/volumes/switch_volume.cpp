/*
 * Applies the descriptor's switches to the scene's switch target when sources enter, and enables
 * or disables the volume as the owner's flags change. AttachVolume has to find the target first,
 * because ApplySwitches does nothing without one.
 */
#include "core/objects/volumes/switch_volume.h"

namespace engine {

// ---- the component ---------------------------------------------------------------------

SwitchVolumeDescriptor* SwitchVolumeComponent::SwitchDescriptor() const {
  return dynamic_cast<SwitchVolumeDescriptor*>(descriptor.GetAs<DescriptorBase>());
}

bool SwitchVolumeComponent::AttachVolume(const VolumePlacement& placement, uint32_t flag) {
  if (!VolumeComponent::AttachVolume(placement, flag)) return false;
  SwitchVolumeDescriptor* d = SwitchDescriptor();
  SwitchTarget* target = FindSceneSwitchTarget();
  if (d != nullptr && target != nullptr) d->switchTarget.Assign(target);
  return true;
}

void SwitchVolumeComponent::OnFirstSourceEntered() {
  if (const SwitchVolumeDescriptor* d = SwitchDescriptor()) d->ApplySwitches(true, false, OwnerName(), false);
  VolumeComponent::OnFirstSourceEntered();
}

void SwitchVolumeComponent::OnSourceEntered(uint16_t source) {
  const SwitchVolumeDescriptor* d = SwitchDescriptor();
  if (d != nullptr && disableCount <= 0) d->ApplySwitches(true, false, OwnerName(), false);
  VolumeComponent::OnSourceEntered(source);
}

void SwitchVolumeComponent::OnOwnerFlagsChanged(uint32_t oldFlags, uint32_t newFlags) {
  const SwitchVolumeDescriptor* d = SwitchDescriptor();
  if (d == nullptr || !d->followOwnerEnabled) return;
  // A change of the lock bit masks a change of the enabled bit in the same call: 0x10 to 0x02
  // flips both, so nothing happens.
  if (((oldFlags ^ newFlags) & OwnerLockFlag) != 0) return;
  const bool was = (oldFlags & OwnerEnabledFlag) != 0;
  const bool is = (newFlags & OwnerEnabledFlag) != 0;
  if (!was && is) {
    Disable();
  } else if (was && !is) {
    // Clears all switches the target holds, including those set by other volumes.
    if (auto* target = d->switchTarget.GetAs<SwitchTarget>()) target->ResetSwitches();
    Enable();
  }
}

}  // namespace engine
