// The switch target and the switch volume's descriptor, apart from the
// component so that the descriptor readers build on their own.
#include "core/objects/volumes/switch_volume.h"

#include "engine/log.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

constexpr LogSite kSwitchSet(3, "volumes", "volume '{}' sets switch {} {}");
constexpr const char* kSwitchTableKey = "switches";
constexpr const char* kFollowKey = "followOwnerEnabled";

SwitchTarget* gSceneTarget = nullptr;
ENGINE_HOOK_SLOT(SceneSwitchTarget, "game objects", gSceneTarget != nullptr);

}  // namespace

// ---- the target ---------------------------------------------------------------------

SwitchTarget::~SwitchTarget() {
  // Descriptors hold the target through weak references, so these are detached as it dies. The
  // scene pointer is cleared only if it still names this target, since another may have been
  // installed meanwhile.
  WeakRefBlock::DetachTarget(&weakBlock_);
  if (gSceneTarget == this) gSceneTarget = nullptr;
}

void SwitchTarget::SetSwitch(const EngineString& name, bool value, bool flag) {
  (void)flag;
  if (suppressed) return;
  switches_.InsertOrAssign(name, value);
  // Counts accepted calls, not distinct switches: setting the same name to the same value twice
  // adds two. ResetSwitches leaves the count alone.
  ++setCount_;
}

void SwitchTarget::ResetSwitches() { switches_.Clear(); }

// Tells a switch that was never set, or was reset, from one that is off: the former gives false
// and leaves out unwritten, the latter gives true with out set to false.
bool SwitchTarget::GetSwitch(const EngineString& name, bool* out) const {
  const bool* value = switches_.FindValue(name);
  if (value == nullptr) return false;
  *out = *value;
  return true;
}

void SetSceneSwitchTarget(SwitchTarget* target) { gSceneTarget = target; }
SwitchTarget* FindSceneSwitchTarget() { return gSceneTarget; }

// ---- the descriptor ------------------------------------------------------------------

bool SwitchVolumeDescriptor::CopyFrom(SwitchVolumeDescriptor* to, const SwitchVolumeDescriptor* from) {
  if (!VolumeDescriptor::CopyFrom(to, from)) return false;
  // Copying onto itself ends here, before any field or reference is assigned to itself.
  if (to == from) return true;
  CopyFields(*to, *from);
  to->switchTarget = from->switchTarget;  // not stored, but copied
  return true;
}

const char* SwitchVolumeDescriptor::GetTypeName() const { return type_names::SwitchVolumeDescriptor; }
bool SwitchVolumeDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::SwitchVolumeDescriptor || VolumeDescriptor::IsTypeNamed(name);
}

void SwitchVolumeDescriptor::ReadNode(const DocumentNode& node) {
  // A node without a value leaves the descriptor as it was.
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  if (!ReadVolumeFields(table)) return;
  const DocumentTable switches = table.GetTable(std::string_view(kSwitchTableKey));
  for (int32_t i = 0; i < switches.GetCount() && switches.IsTable(); ++i) {
    // The limit covers both lists together and includes names they held before this read, as
    // reading appends.
    if (switchesOn.size() + switchesOff.size() >= MaxVolumeListEntries) break;
    bool on = false;
    // Only a value read as true goes to the on list. One that is false or cannot be read as a bool
    // goes to the off list, so the name is kept either way.
    const bool read = switches.GetChildAt(i).ReadBool(on);
    (read && on ? switchesOn : switchesOff).emplace_back(switches.GetKeyAt(i).View());
  }
  // The current value is passed as the fallback for a table without the key.
  followOwnerEnabled = table.GetBool(kFollowKey, followOwnerEnabled);
}

void SwitchVolumeDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteVolumeFields(table);
  DocumentTable switches;
  for (const EngineString& name : switchesOn) switches.SetChild(name.View(), DocumentNode::FromBool(true));
  for (const EngineString& name : switchesOff) switches.SetChild(name.View(), DocumentNode::FromBool(false));
  table.SetChild(std::string_view(kSwitchTableKey), switches.ToNode());
  table.SetChild(std::string_view(kFollowKey), DocumentNode::FromBool(followOwnerEnabled));
  out = table.ToNode();
}

void SwitchVolumeDescriptor::ReadMember(const MemberDocument* value) { ReadDerivedMember(*this, value); }

void SwitchVolumeDescriptor::WriteMember(MemberDocument& out) const { WriteDerivedMember(*this, out); }

// The base part comes first, and ReadBinary relies on that order.
void SwitchVolumeDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  VolumeDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool SwitchVolumeDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return VolumeDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

void SwitchVolumeDescriptor::ApplySwitches(bool onValue, bool offValue, const EngineString& objectName,
                                           bool flag) const {
  // The weak reference gives null once the target is destroyed, so a descriptor may outlive its
  // target.
  auto* target = switchTarget.GetAs<SwitchTarget>();
  if (target == nullptr || target->suppressed) return;
  const auto apply = [&](const StringList& names, bool value) {
    for (const EngineString& name : names) {
      target->SetSwitch(name, value, flag);
      kSwitchSet.Log({objectName.View(), name.View(), value ? "on" : "off"});
    }
  };
  // Off names go first so that a name in both lists ends with onValue. With onValue true and
  // offValue false, such a switch is set to false and then to true, and both steps are logged.
  apply(switchesOff, offValue);
  apply(switchesOn, onValue);
}

}  // namespace engine
