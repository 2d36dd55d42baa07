/*
 * Builds three type catalogues lazily, each at most once, and hands out the same pointer from then
 * on. The getters share one run-once helper, and shutdown empties the catalogues without deleting
 * them.
 */
#include "effects/registration/effect_class_descs.h"

#include <new>

#include "engine/atomics.h"

namespace engine {

namespace {

struct OnceCatalogue {
  int32_t state = 0;
  TypeCatalogue* catalogue = nullptr;
};

// Made without the allocation throwing: a failed one stays null for good.
TypeCatalogue* GetOnce(OnceCatalogue& once, const char* name) {
  RunOnce(&once.state, [&once, name] {
    TypeCatalogue* made = nullptr;
    try {
      made = new TypeCatalogue(name, "effects", true);
    } catch (const std::bad_alloc&) {
      made = nullptr;
    }
    // Published with release order, so the acquire load below sees either null or a fully built
    // catalogue.
    __atomic_store_n(&once.catalogue, made, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&once.catalogue, __ATOMIC_ACQUIRE);
}

OnceCatalogue g_partA, g_partB, g_tableEntries;

}  // namespace

TypeCatalogue* GetPartAClassDesc() { return GetOnce(g_partA, "EffectPartATypes"); }
TypeCatalogue* GetPartBClassDesc() { return GetOnce(g_partB, "EffectPartBTypes"); }
TypeCatalogue* GetTableEntryClassDesc() { return GetOnce(g_tableEntries, EntryDescriptorBaseTypeName); }

void ReleaseEffectClassDescMembers() {
  // Reads the pointers directly, since calling the getters would create a catalogue just to empty
  // it.
  for (OnceCatalogue* once : {&g_partA, &g_partB, &g_tableEntries}) {
    if (TypeCatalogue* catalogue = __atomic_load_n(&once->catalogue, __ATOMIC_ACQUIRE)) catalogue->ReleaseMembers();
  }
}

}  // namespace engine
