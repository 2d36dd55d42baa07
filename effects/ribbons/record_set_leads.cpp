#include "effects/ribbons/record_set_leads.h"

#include <vector>

#include "effects/records/particle_state_records.h"
#include "effects/records/record_format.h"
#include "effects/records/shape_records.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/particle_trail.h"
#include "effects/types/effect_descriptors.h"

namespace engine::effects {

namespace {

// Levels keep their chained lead in a static of their own; a level without
// a lead reads nothing and answers true.
template <class T>
bool LevelHashCheck(TaggedBinaryReader& reader) {
  const uint32_t hash = T::TypeHash();
  if (hash == NoTypeHash) return true;
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  return word == hash;
}

template <class T>
ValueLead Level(const char* name) {
  return ValueLead{T::TypeHash(), name, &LevelHashCheck<T>};
}
template <class T>
ValueLead Record(const char* name) {
  return ValueLead{T::TypeHash, name, &TypeHashCheck<T>};
}

// Records of the set that have no class here yet keep their lead and its
// check, so a stream of them is still recognised.
template <uint32_t Hash>
struct UnbuiltRecord {
  static constexpr uint32_t TypeHash = Hash;
};
template <uint32_t Hash>
ValueLead Unbuilt(const char* name) {
  return ValueLead{Hash, name, &TypeHashCheck<UnbuiltRecord<Hash>>};
}

// Levels without a class yet: their lead chains from the static of their
// base like a built level's.
template <uint32_t (*BaseHash)(), uint32_t Own>
struct UnbuiltLevel {
  static uint32_t TypeHash() {
    static const uint32_t hash = TemplateTypeHash(BaseHash(), Own);
    return hash;
  }
};
// The table entries' base level leads with the word 0.
struct EntryDescriptorBaseLead {
  static uint32_t TypeHash() { return 0u; }
};

using EntryTableModuleLead = UnbuiltLevel<&EffectDescriptorBase::TypeHash, 0xf65affd4u>;
using EntryDescriptorLead = UnbuiltLevel<&EntryDescriptorBaseLead::TypeHash, 0x09e8d38cu>;
using NamedModuleListLead = UnbuiltLevel<&EffectDescriptorBase::TypeHash, 0x87b706bfu>;
using CompoundEffectLead = UnbuiltLevel<&EffectDescriptorBase::TypeHash, 0xa6a8c6bfu>;

const std::vector<ValueLead>& Table() {
  // Built on first use: the chained leads are statics of their levels.
  static const std::vector<ValueLead> table = {
      Level<EffectDescriptorBase>("EffectDescriptorBase"),
      Level<EffectModuleDescriptor>("EffectModuleDescriptor"),
      Level<EntryTableModuleLead>("EntryTableModuleDescriptor"),
      Level<EntryDescriptorBaseLead>("EntryDescriptorBase"),
      Level<EntryDescriptorLead>("EntryDescriptor"),
      Level<NamedModuleListLead>("NamedModuleListDescriptor"),
      Level<CompoundEffectLead>("CompoundEffectDescriptor"),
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
      Unbuilt<0x949f7b2au>("ToggleFloatPairParams"),
      Unbuilt<0xc56aa8a4u>("SwitchedFloatGroupParams"),
      Unbuilt<0x9b0bf307u>("SwitchedFloatTripleParams"),
      Unbuilt<0x4f826d5eu>("SwitchedFloatQuadParams"),
      Unbuilt<0x2d2e5e65u>("SwitchQuintParams"),
      Unbuilt<0x10e76fc4u>("PartRefParams"),
      Unbuilt<0x34f349aeu>("CurvePairParams"),
      Unbuilt<0x34f349aeu>("EntryCurvePairParams"),
      Unbuilt<0xdccf3f2eu>("FloatQuintParams"),
      Unbuilt<0x26bd17b2u>("SwitchedFloatTripleBParams"),
      Unbuilt<0x446adf19u>("TextureRefSwitchesParams"),
      Unbuilt<0x7f6326c6u>("FloatTripleAParams"),
      Unbuilt<0x0386974fu>("SwitchedFloatPairParams"),
      Unbuilt<0xb6155f0bu>("FloatTripleBParams"),
      Unbuilt<0x756274deu>("NameLookupParams"),
      Unbuilt<0xfd5aa445u>("FloatBlockParams"),
      Unbuilt<0xe2833ee8u>("ColorBlockParams"),
      Unbuilt<0x4f7fa4e3u>("FloatTripleParams"),
      Unbuilt<0x8502710eu>("TextureRefTextParams"),
      Unbuilt<0x75a75eb7u>("FourWayTripleParams"),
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
      Unbuilt<0xe9fe0f78u>("KeyframeRangeParams"),
      Record<TextureScalarsParams>("TextureScalarsParams"),
      Unbuilt<0x509e5986u>("FloatKeyframeChoiceParams"),
      Unbuilt<0x90e0b7b2u>("FloatChoiceParams"),
      Unbuilt<0x0c6a228bu>("KeyframeChoiceParams"),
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
      Unbuilt<0xcba996d9u>("FourWayEnum"),
      Record<BranchEnd>("BranchEnd"),
      Record<ShapeFadeTarget>("ShapeFadeTarget"),
      Record<ShapeCountSign>("ShapeCountSign"),
      Record<TwoWayEnumF>("TwoWayEnumF"),
  };
  return table;
}

}  // namespace

std::span<const ValueLead> SecondSetLeads() { return Table(); }

const ValueLead* FindSecondSetLead(uint32_t hash) {
  for (const ValueLead& lead : Table()) {
    if (lead.hash == hash) return &lead;
  }
  return nullptr;
}

}  // namespace engine::effects
