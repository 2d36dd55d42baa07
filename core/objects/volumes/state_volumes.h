#pragma once
// Volumes that act on the named states while sources are inside.
//
// A state volume takes its states from the current world's document: every
// table of the state array whose name member equals the volume's name adds
// its other members as (key, state) entries. A source entering an enabled
// volume requests each state (id 0), one leaving drops the requests again.
// With followOwnerEnabled the volume is disabled while its owner's flag
// 0x10 is set.
//
// A parameter volume pushes its descriptor's parameters (id -1) when a
// source enters it while it is enabled.
#include <cstdint>
#include <vector>

#include "core/jobs/named_states.h"
#include "core/objects/volumes/volume_component.h"

namespace engine {

struct VolumeStateEntry {
  EngineString key;
  EngineString state;
};

// The key of the state array in a world's document and of a table's name.
inline constexpr const char* VolumeStateTableKey = "volumeStates";
inline constexpr const char* VolumeStateNameKey = "name";

// The current world's document (an empty node when there is none); set by
// whoever owns worlds.
using VolumeWorldDocumentSource = DocumentNode (*)();
void SetVolumeWorldDocumentSource(VolumeWorldDocumentSource source);
// The document the installed source gives, or an empty node.
DocumentNode CurrentVolumeWorldDocument();

class StateVolumeComponent final : public VolumeComponent {
 public:
  static constexpr uint32_t OwnerEnabledFlag = 0x10;

  const ToggleVolumeDescriptor* ToggleDescriptor() const;

  // The base create step, then the states built from the world's document.
  bool OnCreate(const SpawnRecord* spawn) override;
  void OnSourceEntered(uint16_t source) override;
  void OnSourceLeft(uint16_t source) override;

  // Appends the entries of every matching table (nothing without a
  // registry); calling it twice appends them twice. A volume holds at most
  // MaxVolumeListEntries states: the document is a file's.
  void BuildStates(NamedStateRegistry* registry, const DocumentNode& worldDocument);
  void ApplyStates(bool enter, int32_t id);
  void OnOwnerFlagsChanged(uint32_t oldFlags, uint32_t newFlags);

  std::vector<VolumeStateEntry> states;
};

class ParameterVolumeComponent final : public VolumeComponent {
 public:
  const ParameterVolumeDescriptor* ParameterDescriptor() const;
  void OnSourceEntered(uint16_t source) override;
  void ApplyParameters();
};

}  // namespace engine
