/*
 * Fills the effect catalogue with the ribbon types by joining names, factory sets and type keys
 * that share one numbering. A static key array backs the numbering, and its first entry is the
 * parent key of the kinds. Registration takes the base first, then the kinds in index order, and
 * reports how far the catalogue grew.
 */
#include "effects/ribbons/ribbon_types.h"

#include <new>

#include "effects/modules/effect_modules.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/catalogues.h"

namespace engine {

namespace {

TypedInstance* MakeNothing() { return nullptr; }

TypeKey g_keys[RibbonTypeCount];

template <class D, class I>
TypeFunctions Functions(int32_t order) {
  return TypeFunctions{&MakeDescriptor<D>, &CopyDescriptorAs<D>, &MakeInstance<I>, &g_keys[order], &g_keys[0]};
}

}  // namespace

// Entry i belongs with g_keys[i] and, from 1 on, with kinds[i - 1] below: the beam is name 2, key
// 2 and kinds[1]. A new type has to go into the same place in all of them.
const char* const RibbonTypeNames[RibbonTypeCount] = {RibbonEffectBaseTypeName, ParticleTrailTypeName, BeamTypeName,
                                                     LightningTypeName,        BallisticArcTypeName,  SweptRibbonTypeName,
                                                     ManualRibbonTypeName,     TrailTypeName};

// An order outside 0 to 7 falls back to the base type's key, so 8 and -1 both give g_keys[0].
TypeKey& RibbonTypeKey(int32_t order) { return g_keys[order >= 0 && order < RibbonTypeCount ? order : 0]; }

int32_t RegisterRibbonEffectTypes() {
  TypeCatalogue* catalogue = GetEffectModuleClassDesc();
  const int32_t before = catalogue->MemberCount();
  const TypeFunctions base{&MakeDescriptor<RibbonSettings>, &CopyDescriptorAs<RibbonSettings>, &MakeNothing, &g_keys[0],
                           GetEffectModuleDescriptorTypeKey()};
  const TypeFunctions kinds[RibbonTypeCount - 1] = {
      Functions<ParticleTrailDescriptor, ParticleTrailInstance>(1),
      Functions<BeamSettings, BeamEffect>(2),
      Functions<LightningSettings, LightningEffect>(3),
      Functions<BallisticArcSettings, BallisticArcEffect>(4),
      Functions<SweptRibbonSettings, SweptRibbonEffect>(5),
      Functions<RibbonSettings, ManualRibbonEffect>(6),
      Functions<TrailSettings, TrailEffect>(7),
  };
  RegisterType(catalogue, RibbonEffectBaseTypeName, RibbonModuleCategory, base);
  // The kinds name the base type as their category: it names their parent.
  for (int32_t i = 1; i < RibbonTypeCount; ++i) {
    RegisterType(catalogue, RibbonTypeNames[i], RibbonEffectBaseTypeName, kinds[i - 1]);
  }
  return catalogue->MemberCount() - before;
}

}  // namespace engine
