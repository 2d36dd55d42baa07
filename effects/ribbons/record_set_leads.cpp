/*
 * Builds one fixed, ordered table that pairs a type hash with a name and a function that checks
 * the hash in a binary reader, and gives it out whole or by lookup. Two small templates make the
 * entries: one for settings and descriptor levels, whose hash comes from a function call, and one
 * for nested records, whose hash is a constant. The table is filled on the first call to either
 * public function and is not changed afterwards. Some types are entered more than once, so
 * position matters: a lookup by hash stops at the first match, while the full list still shows the
 * repeats.
 */
#include "effects/ribbons/record_set_leads.h"

#include <vector>

#include "effects/records/module_records.h"
#include "effects/records/particle_state_records.h"
#include "effects/records/record_format.h"
#include "effects/records/shape_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/effect_descriptors.h"

namespace engine {

namespace {

// Levels keep their chained lead in a static of their own; a level without
// a lead reads nothing and answers true.
template <class T>
bool LevelHashCheck(TaggedBinaryReader& reader) {
  // Asked for again on each check, not taken from the table entry, so the function needs nothing
  // but the reader and can be stored as a plain function pointer.
  const uint32_t hash = T::TypeHash();
  // This must come before the read: a level without a lead has no word of its own in the stream,
  // and reading one here would take data that belongs to whatever follows.
  if (hash == NoTypeHash) return true;
  // Preset to all ones so that a read which leaves the word untouched compares unequal to any hash
  // other than 0xffffffff.
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  // On a mismatch nothing here puts the word back, so a caller can't assume the reader still
  // stands where it was before the check.
  return word == hash;
}

// For types where TypeHash is a static function. The hash is copied into the entry when the table
// is built, so a level without a lead is listed with NoTypeHash.
template <class T>
ValueLead Level(const char* name) {
  return ValueLead{T::TypeHash(), name, &LevelHashCheck<T>};
}
// For types where TypeHash is a static constant, such as BranchEnd with 0xa70072ae. Using the
// wrong one of the two helpers for a type does not compile, since one calls TypeHash and the other
// reads it as a value.
template <class T>
ValueLead Record(const char* name) {
  return ValueLead{T::TypeHash, name, &TypeHashCheck<T>};
}

// Later calls return the same vector, and as it is const its elements never move, which is what
// lets the functions below hand out views and pointers into it.
const std::vector<ValueLead>& Table() {
  // Built on first use: the chained leads are statics of their levels.
  static const std::vector<ValueLead> table = {
      Level<EffectDescriptorBase>("EffectDescriptorBase"),
      Level<EffectModuleDescriptor>("EffectModuleDescriptor"),
      Level<EntryTableModuleDescriptor>("EntryTableModuleDescriptor"),
      Level<EntryDescriptorBase>("EntryDescriptorBase"),
      Level<EntryDescriptor>("EntryDescriptor"),
      Level<NamedModuleListDescriptor>("NamedModuleListDescriptor"),
      Level<CompoundEffectDescriptor>("CompoundEffectDescriptor"),
      Level<EffectModuleSetDescriptor>("EffectModuleSetDescriptor"),
      Level<ParticleSystemDescriptor>("ParticleSystemDescriptor"),
      Level<ParticleStateModuleDescriptor>("ParticleStateModuleDescriptor"),
      Level<RibbonSettings>("RibbonSettings"),
      Level<ParticleTrailDescriptor>("ParticleTrailDescriptor"),
      Level<TrailSettings>("TrailSettings"),
      Level<LightningSettings>("LightningSettings"),
      Level<RibbonSettings>("ManualRibbonSettings"),  // a kind of its own with constant 0
      Level<BeamSettings>("BeamSettings"),
      Level<BallisticArcSettings>("BallisticArcSettings"),
      Level<SweptRibbonSettings>("SweptRibbonSettings"),
      // The nested records, in the order of their checks.
      Record<ValuePairParams>("ValuePairParams"),
      Record<ToggleFloatPairParams>("ToggleFloatPairParams"),
      Record<SwitchedFloatGroupParams>("SwitchedFloatGroupParams"),
      Record<SwitchedFloatTripleParams>("SwitchedFloatTripleParams"),
      Record<SwitchedFloatQuadParams>("SwitchedFloatQuadParams"),
      Record<SwitchQuintParams>("SwitchQuintParams"),
      Record<PartRefParams>("PartRefParams"),
      Record<CurvePairParams>("CurvePairParams"),
      Record<EntryCurvePairParams>("EntryCurvePairParams"),
      Record<FloatQuintParams>("FloatQuintParams"),
      Record<SwitchedFloatTripleBParams>("SwitchedFloatTripleBParams"),
      Record<TextureRefSwitchesParams>("TextureRefSwitchesParams"),
      Record<FloatTripleAParams>("FloatTripleAParams"),
      Record<SwitchedFloatPairParams>("SwitchedFloatPairParams"),
      Record<FloatTripleBParams>("FloatTripleBParams"),
      Record<NameLookupParams>("NameLookupParams"),
      Record<FloatBlockParams>("FloatBlockParams"),
      Record<ColorBlockParams>("ColorBlockParams"),
      Record<FloatTripleParams>("FloatTripleParams"),
      Record<TextureRefTextParams>("TextureRefTextParams"),
      Record<FourWayTripleParams>("FourWayTripleParams"),
      Record<TextWithPairsParams>("TextWithPairsParams"),
      Record<FlaggedAmountsParams>("FlaggedAmountsParams"),
      Record<StringPairParams>("StringPairParams"),
      Record<SixFactorsParams>("SixFactorsParams"),
      Record<FlaggedRangesParams>("FlaggedRangesParams"),
      // The bolt's three values are one record type here.
      Record<BoltFloatOrCurve>("BoltFloatOrCurve"),
      Record<BoltFloatOrCurve>("BoltFloatOrCurve"),
      Record<BoltFloatOrCurve>("BoltFloatOrCurve"),
      Record<ExtendedRangeParams>("ExtendedRangeParams"),
      Record<TextureDualRangeParams>("TextureDualRangeParams"),
      Record<BeamTextChoice>("BeamTextChoice"),
      Record<RangeOrKeyframeParams>("RangeOrKeyframeParams"),
      Record<FloatAndCurveParams>("FloatAndCurveParams"),
      Record<EffectDistanceFadeParams>("EffectDistanceFadeParams"),
      Record<FlaggedVectorPairParams>("FlaggedVectorPairParams"),
      Record<TextureRangeParams>("TextureRangeParams"),
      Record<TwoFlaggedFloatsParams>("TwoFlaggedFloatsParams"),
      Record<TextOrSourceParams>("TextOrSourceParams"),
      Record<TextOrVectorParams>("TextOrVectorParams"),
      Record<SourceParams>("SourceParams"),
      Record<OptionalPairParams>("OptionalPairParams"),
      Record<PairScaleParams>("PairScaleParams"),
      Record<TextOrFloatParams>("TextOrFloatParams"),
      Record<FlaggedValueParams>("FlaggedValueParams"),
      Record<FadePairParams>("FadePairParams"),
      Record<ShapeMotionParams>("ShapeMotionParams"),
      Record<ShapeSettingsParams>("ShapeSettingsParams"),
      Record<ScaledRangeParams>("ScaledRangeParams"),
      Record<KeyframeRangeParams>("KeyframeRangeParams"),
      Record<TextureScalarsParams>("TextureScalarsParams"),
      Record<FloatKeyframeChoiceParams>("FloatKeyframeChoiceParams"),
      Record<FloatChoiceParams>("FloatChoiceParams"),
      Record<KeyframeChoiceParams>("KeyframeChoiceParams"),
      Record<ShapeAppearanceParams>("ShapeAppearanceParams"),
      Record<NameColorParams>("NameColorParams"),
      Record<TextureColorParams>("TextureColorParams"),
      Record<NameParamsA>("NameParamsA"),
      Record<NameCountParams>("NameCountParams"),
      Record<NameParamsB>("NameParamsB"),
      Record<NameParamsC>("NameParamsC"),
      Record<NameRangeParams>("NameRangeParams"),
      Record<ScaledRangeValueParams>("ScaledRangeValueParams"),
      Record<NameParamsD>("NameParamsD"),
      Record<ShapeMainSettingsParams>("ShapeMainSettingsParams"),
      Record<TwoWayEnumC>("TwoWayEnumC"),
      Record<ShapeColorSource>("ShapeColorSource"),
      Record<ShapePairMode>("ShapePairMode"),
      Record<FourWayEnum>("FourWayEnum"),
      Record<BranchEnd>("BranchEnd"),
      Record<ShapeFadeTarget>("ShapeFadeTarget"),
      Record<ShapeCountSign>("ShapeCountSign"),
      Record<TwoWayEnumF>("TwoWayEnumF"),
  };
  return table;
}

}  // namespace

// The span views the static table and owns nothing. It keeps table order, with repeated types
// included.
std::span<const ValueLead> SecondSetLeads() { return Table(); }

// Returns a pointer into the static table, which the caller must not delete, or null when no entry
// has the hash.
const ValueLead* FindSecondSetLead(uint32_t hash) {
  // A linear scan from the front, so order decides between equal hashes: the hash of
  // RibbonSettings gives the entry named "RibbonSettings", never the later "ManualRibbonSettings".
  // Moving entries can therefore change the name a lookup reports.
  for (const ValueLead& lead : Table()) {
    // NoTypeHash gets no special treatment: looking it up gives the first level listed without a
    // lead, if there is one.
    if (lead.hash == hash) return &lead;
  }
  return nullptr;
}

}  // namespace engine
