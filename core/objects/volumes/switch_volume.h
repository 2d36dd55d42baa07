#pragma once
// The switch volume: when a source enters, it sets named switches of the
// scene's switch target (its off list to false first, then its on list to
// true). With followOwnerEnabled the volume is disabled while the owner's
// flag 0x10 is set and, when the flag clears, the target's switches are
// reset and the volume enabled again.
//
// The first source into a volume sets the switches twice (first entry, then
// entry); the second pass changes nothing.
#include <cstdint>
#include <vector>

#include "core/objects/volumes/volume_component.h"
#include "engine/hash_map.h"

namespace engine {

// The scene-wide object that keeps named switches.
class SwitchTarget {
 public:
  ~SwitchTarget();
  // `flag` belongs to the target's users; kept for them.
  void SetSwitch(const EngineString& name, bool value, bool flag);
  void ResetSwitches();
  // False for a switch never set.
  bool GetSwitch(const EngineString& name, bool* out) const;
  int32_t SetCount() const { return setCount_; }
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // While set, switching is refused.
  bool suppressed = false;

 private:
  EngineStringMapOf<bool> switches_;
  int32_t setCount_ = 0;
  WeakRefBlock* weakBlock_ = nullptr;
};

// The scene's switch target (not owned), or null; set by the scene's owner.
void SetSceneSwitchTarget(SwitchTarget* target);
SwitchTarget* FindSceneSwitchTarget();

class SwitchVolumeDescriptor final : public VolumeDescriptor {
 public:
  static bool CopyFrom(SwitchVolumeDescriptor* to, const SwitchVolumeDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  // The volume part, then the switch table (appended to the lists: true
  // values to the on list, others to the off list), then the flag.
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  // The volume descriptor's form, then the flag and the two lists.
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  // Nothing without a live, unsuppressed target; each change logged.
  void ApplySwitches(bool onValue, bool offValue, const EngineString& objectName, bool flag) const;

  bool followOwnerEnabled = false;
  StringList switchesOn;
  StringList switchesOff;
  WeakRef switchTarget;  // found when a part attaches; not stored in documents

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("followOwnerEnabled", self.followOwnerEnabled);
    v("switchesOn", self.switchesOn);
    v("switchesOff", self.switchesOff);
  }
};

class SwitchVolumeComponent final : public VolumeComponent {
 public:
  static constexpr uint32_t OwnerEnabledFlag = 0x10;
  static constexpr uint32_t OwnerLockFlag = 0x2;

  SwitchVolumeDescriptor* SwitchDescriptor() const;

  // The base attach, then the scene's switch target kept by the descriptor.
  bool AttachVolume(const VolumePlacement& placement, uint32_t flag) override;
  void OnFirstSourceEntered() override;
  void OnSourceEntered(uint16_t source) override;
  void OnOwnerFlagsChanged(uint32_t oldFlags, uint32_t newFlags);
};

namespace type_names {
inline constexpr const char* SwitchVolumeDescriptor = "SwitchVolume";
}  // namespace type_names

}  // namespace engine
