/*
 * Keeps one lazily filled slot per catalogue behind a single mutex; the public getters differ only
 * in the slot, name and typed flag they hand to Get. The lock covers creation and release, not
 * later use of a returned pointer, so release must follow the last use.
 */
#include "effects/types/catalogues.h"

#include "engine/sync.h"

namespace engine {

namespace {

struct Catalogues {
  Mutex lock;
  TypeCatalogue* effects = nullptr;
  TypeCatalogue* emitters = nullptr;
  TypeCatalogue* flareElements = nullptr;
  TypeCatalogue* parameterTracks = nullptr;
  TypeCatalogue* float4Tracks = nullptr;
  TypeCatalogue* gameplayEffects = nullptr;
  TypeCatalogue* particleEffects = nullptr;
};

// A function-local static is constructed once even when first calls race, so the mutex exists
// before anyone locks it.
Catalogues& All() {
  static Catalogues catalogues;
  return catalogues;
}

// The member pointer picks the slot; name and typed matter only on the call that creates the
// catalogue.
TypeCatalogue* Get(TypeCatalogue* Catalogues::*which, const char* name, bool typed) {
  Catalogues& all = All();
  MutexLock lock(all.lock);
  TypeCatalogue*& catalogue = all.*which;
  if (catalogue == nullptr) catalogue = new TypeCatalogue(name, "effects", typed);
  return catalogue;
}

}  // namespace

// Made on first use; the program's shutdown lets them go (ReleaseEffectCatalogues).
TypeCatalogue* GetEffectModuleClassDesc() { return Get(&Catalogues::effects, "EffectTypes", true); }
// The one catalogue created with typed false.
TypeCatalogue* GetEmitterClassDesc() { return Get(&Catalogues::emitters, "EmitterTypes", false); }
TypeCatalogue* GetFlareElementClassDesc() { return Get(&Catalogues::flareElements, "FlareElementTypes", true); }
TypeCatalogue* GetParameterTrackClassDesc() { return Get(&Catalogues::parameterTracks, "ParameterTrackTypes", true); }
TypeCatalogue* GetFloat4TrackClassDesc() { return Get(&Catalogues::float4Tracks, "Float4TrackTypes", true); }
TypeCatalogue* GetParticleEffectClassDesc() {
  return Get(&Catalogues::particleEffects, "ParticleEffectTypes", true);
}
TypeCatalogue* GetGameplayEffectClassDesc() {
  return Get(&Catalogues::gameplayEffects, "GameplayEffectTypes", true);
}

void ReleaseEffectCatalogues() {
  Catalogues& all = All();
  MutexLock lock(all.lock);
  for (TypeCatalogue* Catalogues::*which : {&Catalogues::effects, &Catalogues::emitters, &Catalogues::flareElements,
                                            &Catalogues::parameterTracks, &Catalogues::float4Tracks,
                                            &Catalogues::gameplayEffects, &Catalogues::particleEffects}) {
    delete (all.*which);
    // Null makes the next getter build a new catalogue, and a repeated release deletes nothing.
    all.*which = nullptr;
  }
}

}  // namespace engine
