#pragma once
// The effect registration's class registries of nested records. Each is made
// once on first use under a 0/1/2 state (one thread makes it, the others
// wait), joins the global class list and lives to the end of the process.
// Readers of polymorphic records ask for the registry before they read, so
// it exists when a record is made by the type name found in the data.
#include "effects/types/catalogues.h"

namespace engine {

// The value-source records that entry descriptors hold (`paramA`).
TypeCatalogue* GetPartAClassDesc();
// The records that part references of the second family hold.
TypeCatalogue* GetPartBClassDesc();
// The records of an entry table: the field-less root and the entry record;
// the registry carries the root's type name.
TypeCatalogue* GetTableEntryClassDesc();
inline constexpr const char* EntryDescriptorBaseTypeName = "EntryDescriptorBase";
// The effect registration's shutdown: the registries stay, their types go
// (the next start-up registers them again).
void ReleaseEffectClassDescMembers();

// The four descriptors of the effect registration by their other names.
inline TypeCatalogue* GetEffectClassDescA() { return GetPartBClassDesc(); }
inline TypeCatalogue* GetEffectClassDescB() { return GetTableEntryClassDesc(); }
inline TypeCatalogue* GetEffectClassDescC() { return GetPartAClassDesc(); }
inline TypeCatalogue* GetEffectClassDescD() { return GetEmitterSetEntryClassDesc(); }

}  // namespace engine
