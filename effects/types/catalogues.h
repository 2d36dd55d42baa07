#pragma once
// The program's catalogues of effect data types, each made on first use and
// kept for the rest of the process.
#include "effects/types/type_catalogue.h"

namespace engine::effects {

TypeCatalogue* GetEffectModuleClassDesc();
TypeCatalogue* GetEmitterClassDesc();
TypeCatalogue* GetFlareElementClassDesc();
TypeCatalogue* GetParameterTrackClassDesc();
TypeCatalogue* GetFloat4TrackClassDesc();

}  // namespace engine::effects
