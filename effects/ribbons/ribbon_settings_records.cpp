#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"

namespace engine::effects {

EFFECT_SETTINGS_LEVEL_DEFINITIONS(RibbonSettings, EffectModuleDescriptor, 0x10113e1fu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(LightningSettings, RibbonSettings, 0x728d7f54u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BeamSettings, RibbonSettings, 0x50002d88u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(SweptRibbonSettings, RibbonSettings, 0x79f34d37u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(BallisticArcSettings, RibbonSettings, 0x9347031eu)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(TrailSettings, RibbonSettings, 0x4c942dc0u)
EFFECT_SETTINGS_LEVEL_DEFINITIONS(ParticleTrailDescriptor, RibbonSettings, 0x0fd171beu)

}  // namespace engine::effects
