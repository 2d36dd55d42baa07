/*
 * Turns sources entering and leaving a volume into requests on the named state registry. A state
 * volume collects its entries at creation from the world's document, so the document source has to
 * be installed before OnCreate runs; a parameter volume reads its descriptor at each entry. The
 * source handlers act first and then pass the event to the base class.
 */
#include "core/objects/volumes/state_volumes.h"

#include "engine/hook_directory.h"
#include "engine/log.h"

namespace engine {

namespace {
constexpr LogSite kStateApplied(3, "volumes", "volume '{}' applies state {} = {}");
VolumeWorldDocumentSource gWorldDocument = nullptr;
ENGINE_HOOK_SLOT(VolumeWorldDocumentSource, "game objects", gWorldDocument != nullptr);
}  // namespace

void SetVolumeWorldDocumentSource(VolumeWorldDocumentSource source) { gWorldDocument = source; }

DocumentNode CurrentVolumeWorldDocument() { return gWorldDocument != nullptr ? gWorldDocument() : DocumentNode(); }

// ---- state volume ---------------------------------------------------------------

const ToggleVolumeDescriptor* StateVolumeComponent::ToggleDescriptor() const {
  return dynamic_cast<const ToggleVolumeDescriptor*>(Descriptor());
}

bool StateVolumeComponent::OnCreate(const SpawnRecord* spawn) {
  VolumeComponent::OnCreate(spawn);
  BuildStates(GetNamedStateRegistry(), CurrentVolumeWorldDocument());
  return true;
}

void StateVolumeComponent::OnSourceEntered(uint16_t source) {
  // Runs for each source, not just the first, so two sources entering an enabled volume push every
  // state twice.
  if (disableCount <= 0) ApplyStates(true, 0);
  VolumeComponent::OnSourceEntered(source);
}

void StateVolumeComponent::OnSourceLeft(uint16_t source) {
  if (disableCount <= 0) ApplyStates(false, 0);
  VolumeComponent::OnSourceLeft(source);
}

// The registry is only tested for null; nothing is pushed here. For an owner named gate, a table
// with name = gate and a = open adds the entry (a, open).
void StateVolumeComponent::BuildStates(NamedStateRegistry* registry, const DocumentNode& worldDocument) {
  if (registry == nullptr || !worldDocument.HasValue()) return;
  const EngineString& name = OwnerName();
  const DocumentNode list = worldDocument.GetTable().GetChild(std::string_view(VolumeStateTableKey));
  if (!IsArrayNode(list)) return;
  const DocumentArray array = list.GetArray();
  for (int32_t i = 0; i < array.GetCount(); ++i) {
    const DocumentTable table = array.GetElement(i).GetTable();
    if (!table.IsTable() || table.GetString(VolumeStateNameKey).View() != name.View()) continue;
    for (int32_t m = 0; m < table.GetCount(); ++m) {
      const InternedString key = table.GetKeyAt(m);
      if (key.View() == VolumeStateNameKey) continue;
      // Leaves the whole scan, not just this table, so later tables add nothing once the list is
      // full.
      if (states.size() >= MaxVolumeListEntries) return;
      states.push_back(VolumeStateEntry{EngineString(key.View()), table.GetChildAt(m).GetString()});
    }
  }
}

void StateVolumeComponent::ApplyStates(bool enter, int32_t id) {
  NamedStateRegistry* registry = GetNamedStateRegistry();
  const EngineString& name = OwnerName();
  for (const VolumeStateEntry& entry : states) {
    if (registry != nullptr) {
      if (enter) {
        registry->Push(entry.state, 0.0f, id);
      } else {
        registry->Remove(entry.state, 0.0f, id);
      }
    }
    kStateApplied.Log({name.View(), entry.key.View(), entry.state.View()});
  }
}

// Acts only when bit 0x10 changes, and in reverse: 0x10 to 0 enables the volume, 0 to 0x10
// disables it, and 0x10 to 0x30 does nothing.
void StateVolumeComponent::OnOwnerFlagsChanged(uint32_t oldFlags, uint32_t newFlags) {
  const ToggleVolumeDescriptor* d = ToggleDescriptor();
  if (d == nullptr || !d->followOwnerEnabled) return;
  const bool was = (oldFlags & OwnerEnabledFlag) != 0;
  const bool is = (newFlags & OwnerEnabledFlag) != 0;
  if (was && !is) Enable();
  if (!was && is) Disable();
}

// ---- parameter volume -------------------------------------------------------------

const ParameterVolumeDescriptor* ParameterVolumeComponent::ParameterDescriptor() const {
  return dynamic_cast<const ParameterVolumeDescriptor*>(Descriptor());
}

void ParameterVolumeComponent::OnSourceEntered(uint16_t source) {
  if (disableCount <= 0) ApplyParameters();
  VolumeComponent::OnSourceEntered(source);
}

void ParameterVolumeComponent::ApplyParameters() {
  NamedStateRegistry* registry = GetNamedStateRegistry();
  const ParameterVolumeDescriptor* d = ParameterDescriptor();
  if (registry == nullptr || d == nullptr) return;
  // Every entry into the enabled volume pushes the whole list again, in descriptor order.
  for (const VolumeParameter& parameter : d->parameters) registry->Push(parameter.name, parameter.value, -1);
}

}  // namespace engine
