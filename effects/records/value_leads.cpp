/*
 * Ties the 32-bit type hash of each listed effect value record to a printable name and a check
 * function, and gives the table out whole or by a search on the hash. Both ways in use the same
 * constant array, so a pointer from the search and an element of the span are the same object.
 * Nothing here reads from a stream: a caller that has a hash looks up the row and then decides
 * whether to run its check on a reader. The array is fixed at compile time, so lookups need no
 * set-up call and no lock.
 */
#include "effects/records/value_leads.h"

#include "effects/records/compact_emitter_records.h"
#include "effects/records/effect_values.h"
#include "effects/records/item_tables.h"
#include "effects/records/particle_values.h"
#include "effects/records/shape_records.h"

namespace engine {

namespace {

// Each row names its type separately for the hash, the text and the check, and the compiler does
// not test that the three belong together: a copied row with only two of them changed still
// builds. The text is free as well, as the NameParamsA row shows with "NameOnlyParams", so do not
// expect it to match the C++ name. Row order matters where hashes are equal, since the search
// returns the earlier row; putting a new type above one with the same hash changes what
// FindValueLead gives. The array takes its length from the rows, so adding one needs no count
// elsewhere.
constexpr ValueLead kLeads[] = {
    {ColorResourceKind::TypeHash, "ColorResourceKind", &TypeHashCheck<ColorResourceKind>},
    {DefinitionKind::TypeHash, "DefinitionKind", &TypeHashCheck<DefinitionKind>},
    {ThreeWayChoice::TypeHash, "ThreeWayChoice", &TypeHashCheck<ThreeWayChoice>},
    {TermKind::TypeHash, "TermKind", &TypeHashCheck<TermKind>},
    {ThreeWayMode::TypeHash, "ThreeWayMode", &TypeHashCheck<ThreeWayMode>},
    {FiveWayKind::TypeHash, "FiveWayKind", &TypeHashCheck<FiveWayKind>},
    {BinaryKind::TypeHash, "BinaryKind", &TypeHashCheck<BinaryKind>},
    {ValueChoice::TypeHash, "ValueChoice", &TypeHashCheck<ValueChoice>},
    {TwoWayKind::TypeHash, "TwoWayKind", &TypeHashCheck<TwoWayKind>},
    {ThreeWayKind::TypeHash, "ThreeWayKind", &TypeHashCheck<ThreeWayKind>},
    {RangeInput::TypeHash, "RangeInput", &TypeHashCheck<RangeInput>},
    {ThreeWayOption::TypeHash, "ThreeWayOption", &TypeHashCheck<ThreeWayOption>},
    {SixWayKind::TypeHash, "SixWayKind", &TypeHashCheck<SixWayKind>},
    {TwoWayOption::TypeHash, "TwoWayOption", &TypeHashCheck<TwoWayOption>},
    {FloatPair::TypeHash, "FloatPair", &TypeHashCheck<FloatPair>},
    {ScalarValue::TypeHash, "ScalarValue", &TypeHashCheck<ScalarValue>},
    {CurveFlagRange::TypeHash, "CurveFlagRange", &TypeHashCheck<CurveFlagRange>},
    {RangedCurve::TypeHash, "RangedCurve", &TypeHashCheck<RangedCurve>},
    {ScalarOrCurve::TypeHash, "ScalarOrCurve", &TypeHashCheck<ScalarOrCurve>},
    {ConstantOrCurve::TypeHash, "ConstantOrCurve", &TypeHashCheck<ConstantOrCurve>},
    {FloatOrCurve::TypeHash, "FloatOrCurve", &TypeHashCheck<FloatOrCurve>},
    {FloatPairOrCurveFlagRange::TypeHash, "FloatPairOrCurveFlagRange", &TypeHashCheck<FloatPairOrCurveFlagRange>},
    {FloatTriple::TypeHash, "FloatTriple", &TypeHashCheck<FloatTriple>},
    {NameEntry::TypeHash, "NameEntry", &TypeHashCheck<NameEntry>},
    {RangeListBlock::TypeHash, "RangeListBlock", &TypeHashCheck<RangeListBlock>},
    {NameListBlock::TypeHash, "NameListBlock", &TypeHashCheck<NameListBlock>},
    {TextureSheetEntry::TypeHash, "TextureSheetEntry", &TypeHashCheck<TextureSheetEntry>},
    {ColorResourceBlock::TypeHash, "ColorResourceBlock", &TypeHashCheck<ColorResourceBlock>},
    {Vector3OrScalar::TypeHash, "Vector3OrScalar", &TypeHashCheck<Vector3OrScalar>},
    {ScalarTerm::TypeHash, "ScalarTerm", &TypeHashCheck<ScalarTerm>},
    {VectorTerm::TypeHash, "VectorTerm", &TypeHashCheck<VectorTerm>},
    {TermOrFlag::TypeHash, "TermOrFlag", &TypeHashCheck<TermOrFlag>},
    {FlaggedTermOrFlag::TypeHash, "FlaggedTermOrFlag", &TypeHashCheck<FlaggedTermOrFlag>},
    {AltTermOrFlag::TypeHash, "AltTermOrFlag", &TypeHashCheck<AltTermOrFlag>},
    {AltFlaggedTermOrFlag::TypeHash, "AltFlaggedTermOrFlag", &TypeHashCheck<AltFlaggedTermOrFlag>},
    {TermOrText::TypeHash, "TermOrText", &TypeHashCheck<TermOrText>},
    {DualRange::TypeHash, "DualRange", &TypeHashCheck<DualRange>},
    {CurveSpec::TypeHash, "CurveSpec", &TypeHashCheck<CurveSpec>},
    {RangeOrCurve::TypeHash, "RangeOrCurve", &TypeHashCheck<RangeOrCurve>},
    {RangeOrCurveSetting::TypeHash, "RangeOrCurveSetting", &TypeHashCheck<RangeOrCurveSetting>},
    {Float2WithPair::TypeHash, "Float2WithPair", &TypeHashCheck<Float2WithPair>},
    {Float2Couple::TypeHash, "Float2Couple", &TypeHashCheck<Float2Couple>},
    {PairWithFloat2::TypeHash, "PairWithFloat2", &TypeHashCheck<PairWithFloat2>},
    {BinaryKindRecord::TypeHash, "BinaryKindRecord", &TypeHashCheck<BinaryKindRecord>},
    {PlanarSpec::TypeHash, "PlanarSpec", &TypeHashCheck<PlanarSpec>},
    {PlanarSpecShort::TypeHash, "PlanarSpecShort", &TypeHashCheck<PlanarSpecShort>},
    {ChoiceOrPlanarSpec::TypeHash, "ChoiceOrPlanarSpec", &TypeHashCheck<ChoiceOrPlanarSpec>},
    {ChoiceOrPlanarSpecShort::TypeHash, "ChoiceOrPlanarSpecShort", &TypeHashCheck<ChoiceOrPlanarSpecShort>},
    {ChoiceOrCurveSetting::TypeHash, "ChoiceOrCurveSetting", &TypeHashCheck<ChoiceOrCurveSetting>},
    {ChoiceOnly::TypeHash, "ChoiceOnly", &TypeHashCheck<ChoiceOnly>},
    {ChoiceSettingPair::TypeHash, "ChoiceSettingPair", &TypeHashCheck<ChoiceSettingPair>},
    {ChoicePair::TypeHash, "ChoicePair", &TypeHashCheck<ChoicePair>},
    {PlanarSettingPair::TypeHash, "PlanarSettingPair", &TypeHashCheck<PlanarSettingPair>},
    {ShortPlanarSettingPair::TypeHash, "ShortPlanarSettingPair", &TypeHashCheck<ShortPlanarSettingPair>},
    {NamedIndex::TypeHash, "NamedIndex", &TypeHashCheck<NamedIndex>},
    {NamedPlanarSettingPair::TypeHash, "NamedPlanarSettingPair", &TypeHashCheck<NamedPlanarSettingPair>},
    {NamedChoiceSettingPair::TypeHash, "NamedChoiceSettingPair", &TypeHashCheck<NamedChoiceSettingPair>},
    {NamedShortPlanarSettingPair::TypeHash, "NamedShortPlanarSettingPair", &TypeHashCheck<NamedShortPlanarSettingPair>},
    {NamedChoicePair::TypeHash, "NamedChoicePair", &TypeHashCheck<NamedChoicePair>},
    {BoneSource::TypeHash, "BoneSource", &TypeHashCheck<BoneSource>},
    {EmptyRecord::TypeHash, "EmptyRecord", &TypeHashCheck<EmptyRecord>},
    {SpawnSource::TypeHash, "SpawnSource", &TypeHashCheck<SpawnSource>},
    {NamedPoint::TypeHash, "NamedPoint", &TypeHashCheck<NamedPoint>},
    {ItemSwitch::TypeHash, "ItemSwitch", &TypeHashCheck<ItemSwitch>},
    {ItemPlacement::TypeHash, "ItemPlacement", &TypeHashCheck<ItemPlacement>},
    {ItemShape::TypeHash, "ItemShape", &TypeHashCheck<ItemShape>},
    {ShapeColorSource::TypeHash, "ShapeColorSource", &TypeHashCheck<ShapeColorSource>},
    {ShapeFadeTarget::TypeHash, "ShapeFadeTarget", &TypeHashCheck<ShapeFadeTarget>},
    {TwoFlaggedFloatsParams::TypeHash, "TwoFlaggedFloatsParams", &TypeHashCheck<TwoFlaggedFloatsParams>},
    {FlaggedValueParams::TypeHash, "FlaggedValueParams", &TypeHashCheck<FlaggedValueParams>},
    {RangeOrKeyframeParams::TypeHash, "RangeOrKeyframeParams", &TypeHashCheck<RangeOrKeyframeParams>},
    {TextureScalarsParams::TypeHash, "TextureScalarsParams", &TypeHashCheck<TextureScalarsParams>},
    {ShapeMainSettingsParams::TypeHash, "ShapeMainSettingsParams", &TypeHashCheck<ShapeMainSettingsParams>},
    {TextureRangeParams::TypeHash, "TextureRangeParams", &TypeHashCheck<TextureRangeParams>},
    {TextureDualRangeParams::TypeHash, "TextureDualRangeParams", &TypeHashCheck<TextureDualRangeParams>},
    {TextureColorParams::TypeHash, "TextureColorParams", &TypeHashCheck<TextureColorParams>},
    {ShapeCountSign::TypeHash, "ShapeCountSign", &TypeHashCheck<ShapeCountSign>},
    {ScaledRangeParams::TypeHash, "ScaledRangeParams", &TypeHashCheck<ScaledRangeParams>},
    {ScaledRangeValueParams::TypeHash, "ScaledRangeValueParams", &TypeHashCheck<ScaledRangeValueParams>},
    {NameRangeParams::TypeHash, "NameRangeParams", &TypeHashCheck<NameRangeParams>},
    {NameParamsA::TypeHash, "NameOnlyParams", &TypeHashCheck<NameParamsA>},
    {NameCountParams::TypeHash, "NameCountParams", &TypeHashCheck<NameCountParams>},
    {NameColorParams::TypeHash, "NameColorParams", &TypeHashCheck<NameColorParams>},
    {ShapeAppearanceParams::TypeHash, "ShapeAppearanceParams", &TypeHashCheck<ShapeAppearanceParams>},
    {ShapePairMode::TypeHash, "ShapePairMode", &TypeHashCheck<ShapePairMode>},
    {FlaggedVectorPairParams::TypeHash, "FlaggedVectorPairParams", &TypeHashCheck<FlaggedVectorPairParams>},
    {ShapeSettingsParams::TypeHash, "ShapeSettingsParams", &TypeHashCheck<ShapeSettingsParams>},
    {FloatAndCurveParams::TypeHash, "FloatAndCurveParams", &TypeHashCheck<FloatAndCurveParams>},
    {TextOrFloatParams::TypeHash, "TextOrFloatParams", &TypeHashCheck<TextOrFloatParams>},
    {TextOrVectorParams::TypeHash, "TextOrVectorParams", &TypeHashCheck<TextOrVectorParams>},
    {PairScaleParams::TypeHash, "PairScaleParams", &TypeHashCheck<PairScaleParams>},
    {OptionalPairParams::TypeHash, "OptionalPairParams", &TypeHashCheck<OptionalPairParams>},
    {SourceParams::TypeHash, "SourceParams", &TypeHashCheck<SourceParams>},
    {TextOrSourceParams::TypeHash, "TextOrSourceParams", &TypeHashCheck<TextOrSourceParams>},
    {ShapeMotionParams::TypeHash, "ShapeMotionParams", &TypeHashCheck<ShapeMotionParams>},
    // The compact emitter's blocks.
    {EmitAxisParams::TypeHash, "EmitAxisParams", &TypeHashCheck<EmitAxisParams>},
    {FloatPairParams::TypeHash, "FloatPairParams", &TypeHashCheck<FloatPairParams>},
    {VectorAndFloatsParams::TypeHash, "VectorAndFloatsParams", &TypeHashCheck<VectorAndFloatsParams>},
    {FloatsVectorFloatsParams::TypeHash, "FloatsVectorFloatsParams", &TypeHashCheck<FloatsVectorFloatsParams>},
    {EmitDirectionParams::TypeHash, "EmitDirectionParams", &TypeHashCheck<EmitDirectionParams>},
    {EmitRateParams::TypeHash, "EmitRateParams", &TypeHashCheck<EmitRateParams>},
    {CompactEmissionParams::TypeHash, "CompactEmissionParams", &TypeHashCheck<CompactEmissionParams>},
    {FlaggedRangeParams::TypeHash, "FlaggedRangeParams", &TypeHashCheck<FlaggedRangeParams>},
    {FlaggedFloatParams::TypeHash, "FlaggedFloatParams", &TypeHashCheck<FlaggedFloatParams>},
    {WrappedFlaggedFloatParams::TypeHash, "WrappedFlaggedFloatParams", &TypeHashCheck<WrappedFlaggedFloatParams>},
    {ReferenceColorParams::TypeHash, "ReferenceColorParams", &TypeHashCheck<ReferenceColorParams>},
    {CompactLifeParams::TypeHash, "CompactLifeParams", &TypeHashCheck<CompactLifeParams>},
    {CompactMotionParams::TypeHash, "CompactMotionParams", &TypeHashCheck<CompactMotionParams>},
    {FlaggedVectorParams::TypeHash, "FlaggedVectorParams", &TypeHashCheck<FlaggedVectorParams>},
    {NameReferenceParams::TypeHash, "NameReferenceParams", &TypeHashCheck<NameReferenceParams>},
    {EntrySettingsParams::TypeHash, "EntrySettingsParams", &TypeHashCheck<EntrySettingsParams>},
    {EntryListParams::TypeHash, "EntryListParams", &TypeHashCheck<EntryListParams>},
    {CompactVisibilityParams::TypeHash, "CompactVisibilityParams", &TypeHashCheck<CompactVisibilityParams>},
};

}  // namespace

// The span takes its length from the array and refers to it without copying, so it stays valid for
// the whole run and a new row shows up here by itself. Walk this span, rather than calling
// FindValueLead, when all types of a shared hash matter: if the third and the sixth row held the
// same hash, the walk would meet both, while the search would stop at the third.
std::span<const ValueLead> ValueLeads() { return kLeads; }

// Searches from the top, so a hash of the first row costs one comparison and an unknown one costs
// a comparison with every row. The result points into the constant table: the caller neither frees
// nor changes it, and may keep it for as long as the program runs. It must be tested for null
// before its name or check is used.
const ValueLead* FindValueLead(uint32_t hash) {
  // The loop variable has to be a reference. With a copy, the address returned below would be that
  // of a local that ends with the loop pass, not of a row in the table.
  for (const ValueLead& lead : kLeads) {
    // The whole 32 bits must match, and no value is set apart: a hash of 0 is searched for like
    // any other and is found only if a row holds it. The return on the first match is what makes
    // the earlier of two rows with equal hashes win.
    if (lead.hash == hash) return &lead;
  }
  // Reached only when every row has been compared. Null is the sole sign of an unknown hash, as
  // nothing is logged here, so a caller that wants a message must write its own.
  return nullptr;
}

}  // namespace engine
