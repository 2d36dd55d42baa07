/*
 * Gives the descriptor classes their per-level record definitions, each with its base and type
 * word, and turns a compound effect's name settings into a start mode and mask.
 */
#include "effects/records/module_records.h"

#include "engine/log.h"

namespace engine {

EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptorBase, CatalogueDescriptor, 0u)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptor, EntryDescriptorBase, 0x09e8d38cu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryTableModuleDescriptor, EffectDescriptorBase, 0xf65affd4u)
EFFECT_RECORD_LEVEL_DEFINITIONS(NamedModuleListDescriptor, EffectDescriptorBase, 0x87b706bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(CompoundEffectDescriptor, EffectDescriptorBase, 0xa6a8c6bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EffectModuleSetDescriptor, CatalogueDescriptor, 0x32a03147u)

namespace {
constinit LogSite g_lookupNameNotFound(5, "effects", "the compound effect's object has no name '{}'");
}  // namespace

NameLookupStart ResolveNameLookup(const NameLookupParams& lookup, const std::vector<InternedString>* nameTable) {
  NameLookupStart start;
  start.mode = lookup.toggleF ? 0 : (lookup.toggleG ? 6 : 4);
  if (!lookup.lookupName.IsSet() || lookup.lookupName.View().empty() || nameTable == nullptr) return start;
  for (size_t i = 0; i < nameTable->size(); ++i) {
    // The first match decides, so a duplicate name further on is never reached.
    if ((*nameTable)[i] != lookup.lookupName) continue;
    // Index 3 gives 0x800 and index 7 gives 0x8000, the top bit; index 8 would give 0x10000, which
    // the cast cuts to 0.
    if (i < 8) start.mask = static_cast<uint16_t>(0x100u << i);
    return start;
  }
  g_lookupNameNotFound.Log({lookup.lookupName.View()});
  return start;
}

}  // namespace engine
