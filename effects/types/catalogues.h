#pragma once
// The program's catalogues of effect data types, each made on first use and
// kept for the rest of the process.
#include "effects/types/type_catalogue.h"

namespace engine {

TypeCatalogue* GetEffectModuleClassDesc();
TypeCatalogue* GetEmitterClassDesc();
// The records an emitter set's entries hold are the emitter catalogue's.
inline TypeCatalogue* GetEmitterSetEntryClassDesc() { return GetEmitterClassDesc(); }
TypeCatalogue* GetFlareElementClassDesc();
TypeCatalogue* GetParameterTrackClassDesc();
TypeCatalogue* GetFloat4TrackClassDesc();
// The gameplay effect classes whose objects effect asset definitions hold
// by name.
TypeCatalogue* GetGameplayEffectClassDesc();
// The particle-effect module's descriptor classes (decal descriptors among
// them), found by name.
TypeCatalogue* GetParticleEffectClassDesc();
// The program's shutdown: every catalogue goes with its members (a later
// start makes them again).
void ReleaseEffectCatalogues();

}  // namespace engine
