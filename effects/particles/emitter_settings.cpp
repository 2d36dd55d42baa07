#include "effects/particles/emitter_settings.h"

namespace engine::effects {

const TypeKey* EmitterSettings::GetTypeKey() const { return &CpuEmitterTypeKey(); }

}  // namespace engine::effects
