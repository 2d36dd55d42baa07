#include "effects/types/catalogues.h"

namespace engine::effects {

// Function statics: built once under the language's thread-safe guard.
TypeCatalogue* GetEffectModuleClassDesc() {
  static TypeCatalogue* catalogue = new TypeCatalogue("EffectTypes", "effects", true);
  return catalogue;
}

TypeCatalogue* GetEmitterClassDesc() {
  static TypeCatalogue* catalogue = new TypeCatalogue("EmitterTypes", "effects", true);
  return catalogue;
}

TypeCatalogue* GetFlareElementClassDesc() {
  static TypeCatalogue* catalogue = new TypeCatalogue("FlareElementTypes", "effects", true);
  return catalogue;
}

TypeCatalogue* GetParameterTrackClassDesc() {
  static TypeCatalogue* catalogue = new TypeCatalogue("ParameterTrackTypes", "effects", true);
  return catalogue;
}

TypeCatalogue* GetFloat4TrackClassDesc() {
  static TypeCatalogue* catalogue = new TypeCatalogue("Float4TrackTypes", "effects", true);
  return catalogue;
}

}  // namespace engine::effects
