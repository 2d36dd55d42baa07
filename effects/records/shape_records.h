/*
 * Describes the settings of emitter shapes as plain records that list their own stored fields. A
 * record's Fields hands each stored name and member to a visitor; a choice has a mode and a
 * Payload that hands over the chosen alternative alone; an enumeration is a value with its Names.
 * The record scheme in core/objects/record_io.h works through these visitors, and nested records
 * are visited as single fields. ShapeMainSettingsParams, ShapeSettingsParams and ShapeMotionParams
 * are the outermost blocks, and the smaller types are mostly their parts.
 */
#pragma once
// The main settings block of the emitter-shape module records and the small
// records that exist only inside it. Other names of records reused here:
// HeldReferenceParams = NamedPlanarSettingPair, ReferenceRangeChoiceParams =
// PlanarSettingWithFloat2, FloatOrCurveCParams = FloatOrCurve,
// KeyframeScaleParams = KeyframeCurveRange, FloatRangeParams = FloatPair;
// a TextureNameRef is stored as its name alone (NamedReference).
#include <cstdint>
#include <vector>

#include "effects/records/emitter_records.h"

namespace engine {

// Where an emitter shape's elements take their colour from.
struct ShapeColorSource {  // TwoWayEnumD
  // The value is a position in Names, 0 for "Vertex" and 1 for "Texture", so reordering the texts
  // would give existing values another meaning.
  static constexpr uint32_t TypeHash = 0xd8e2faf6u;
  static constexpr const char* Names[] = {"Vertex", "Texture"};
  int32_t value = 0;
};
// What the end fades of a shape scale: the alpha (0) or the colour (1).
struct ShapeFadeTarget {  // TwoWayEnumG, also the settings' TwoWayMode
  static constexpr uint32_t TypeHash = 0x2708ab38u;
  static constexpr const char* Names[] = {"Alpha", "Color"};
  int32_t value = 0;
};

// Two two-valued modes of the effect modules with no holder among the
// shape records: the particle state module's dual mode (F; its value 0 has
// the text of the first record set's default enumerator) and C, which no
// record holds. Both are stored and read like every enumeration.
struct TwoWayEnumC {
  static constexpr uint32_t TypeHash = 0x61da6c50u;
  static constexpr const char* Names[] = {"Inward", "Outward"};
  int32_t value = 0;
};
struct TwoWayEnumF {
  static constexpr uint32_t TypeHash = 0x3fef25f1u;
  // The first text is the shared default constant, so value 0 follows that constant if it is ever
  // changed; only "Dual" is spelled out here.
  static constexpr const char* Names[] = {value_text::Default, "Dual"};
  int32_t value = 0;
};

// Fade lengths toward both ends of a shape's span; a set flag makes the
// length absolute, a clear one a fraction of the span.
struct TwoFlaggedFloatsParams {
  static constexpr uint32_t TypeHash = 0xd46597dfu;
  // Zero means no fade under either reading of the flag, so a default record fades at neither end.
  float firstValue = 0.0f;
  bool firstFlag = false;
  float secondValue = 0.0f;
  bool secondFlag = false;
  // Self is deduced, so one list serves both a const record being written and a mutable one being
  // read, and the two cannot drift apart.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("firstValue", self.firstValue);
    v("firstFlag", self.firstFlag);
    v("secondValue", self.secondValue);
    v("secondFlag", self.secondFlag);
  }
};

// A value with a switch beside it. Both are visited whatever the switch says, so the -1 is handed
// over even while valueFlag is false.
struct FlaggedValueParams {
  static constexpr uint32_t TypeHash = 0x739f5058u;
  bool valueFlag = false;
  float flaggedValue = -1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueFlag", self.valueFlag);
    v("flaggedValue", self.flaggedValue);
  }
};

// A random range (mode 0) or a keyframe curve with its scale (mode 1).
struct RangeOrKeyframeParams {
  static constexpr uint32_t TypeHash = 0x69f5730eu;
  // Has to agree with the length of ModeNames and with the modes Payload accepts; an added
  // alternative needs all three changed together.
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"Range", value_text::CurveMode};
  // Both alternatives exist at once, and changing the mode does not reset the other. Only the one
  // Payload visits reaches the visitor, so the idle one is not passed on.
  FloatPair valueRange{1.0f, 1.0f};
  KeyframeCurveRange valueCurve;
  int32_t mode = 0;
  // The alternative is picked by the argument; self.mode is neither read nor set here, so the
  // caller must keep the two in step. Mode 1 visits valueCurve and returns true; mode 2 visits
  // nothing and returns false.
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("valueRange", self.valueRange);
    if (mode == 1) v("valueCurve", self.valueCurve);
    return mode == 0 || mode == 1;
  }
};

// A texture by name with two scalars and a switch.
struct TextureScalarsParams {
  static constexpr uint32_t TypeHash = 0x24505e8fu;
  NamedReference reference;
  float textureScaleA = 0.0f;
  float textureScaleB = 0.0f;
  bool shapeFlagE = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("reference", self.reference);
    v("textureScaleA", self.textureScaleA);
    v("textureScaleB", self.textureScaleB);
    v("shapeFlagE", self.shapeFlagE);
  }
};

// The first settings block of every emitter shape. The stored order is the
// field order below.
struct ShapeMainSettingsParams {
  static constexpr uint32_t TypeHash = 0x68544446u;
  bool shapeFlagA = false;
  bool shapeFlagB = false;
  bool flagC = false;
  // The only one of this block's own five flags that starts set.
  bool shapeFlagD = true;
  ShapeColorSource textureColor;
  float shapeValueA = 1.0f;
  ColorCurveRef colorOrCurve;  // a curve on its own, not a choice
  float shapeValueB = 1.0f;
  // Despite its name this is the choice between a range and a keyframe curve; the FloatOrCurve
  // choice is shapeCurveChoice below.
  RangeOrKeyframeParams floatOrCurve;
  float shapeValueC = 0.0f;
  float shapeValueD = 1.0f;
  float shapeValueE = 0.0f;
  FloatOrCurve shapeCurveChoice;
  float shapeValueF = 1.0f;
  float coefE = 0.0f;
  ShapeFadeTarget twoWayValue;
  // In this record `reference` is a whole settings record, not a bare NamedReference as in the
  // texture records.
  NamedPlanarSettingPair reference;
  Float2 shapeRange = DefaultFloat2;
  bool shapeFlagE = false;
  PlanarSettingWithFloat2 referenceRange;
  TwoFlaggedFloatsParams flaggedValues;
  FlaggedValueParams flaggedLimit;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // A member without a line here is never visited, so it would silently keep its default. Moving
    // a line changes the stored order, and the text is the name handed to the visitor, separate
    // from the member's own name.
    v("shapeFlagA", self.shapeFlagA);
    v("shapeFlagB", self.shapeFlagB);
    v("flagC", self.flagC);
    v("shapeFlagD", self.shapeFlagD);
    v("textureColor", self.textureColor);
    v("shapeValueA", self.shapeValueA);
    v("colorOrCurve", self.colorOrCurve);
    v("shapeValueB", self.shapeValueB);
    v("floatOrCurve", self.floatOrCurve);
    v("shapeValueC", self.shapeValueC);
    v("shapeValueD", self.shapeValueD);
    v("shapeValueE", self.shapeValueE);
    v("shapeCurveChoice", self.shapeCurveChoice);
    v("shapeValueF", self.shapeValueF);
    v("coefE", self.coefE);
    v("twoWayValue", self.twoWayValue);
    v("reference", self.reference);
    v("shapeRange", self.shapeRange);
    v("shapeFlagE", self.shapeFlagE);
    v("referenceRange", self.referenceRange);
    v("flaggedValues", self.flaggedValues);
    v("flaggedLimit", self.flaggedLimit);
  }
};


// ----- texture layers --------------------------------------------------------

inline constexpr Color DefaultColor{1.0f, 1.0f, 1.0f, 1.0f};

// The innermost of three nested layers: TextureColorParams holds a TextureDualRangeParams, which
// holds one of these. Each layer has its own flag and its own named reference.
struct TextureRangeParams {
  static constexpr uint32_t TypeHash = 0xe30f13d3u;
  bool flag = false;
  NamedReference reference;
  Float2 spanA{0.0f, 1.0f};
  float scalarA = 0.001f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("reference", self.reference);
    v("spanA", self.spanA);
    v("scalarA", self.scalarA);
  }
};

// The middle layer. Its flag does not gate the visit: the spans, scalars and inner layer are
// handed over even when the flag is false.
struct TextureDualRangeParams {
  static constexpr uint32_t TypeHash = 0x596e5706u;
  bool flag = false;
  NamedReference reference;
  Float2 spanB{0.0f, 0.0f};
  Float2 paramA{1.0f, 1.0f};
  bool flagX = false;
  float scalarB = 0.0f;
  // Held by value, so the inner layer is present even when unused; its own flag, not a null, has
  // to mark it as off.
  TextureRangeParams textureRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("reference", self.reference);
    v("spanB", self.spanB);
    v("paramA", self.paramA);
    v("flagX", self.flagX);
    v("scalarB", self.scalarB);
    v("textureRange", self.textureRange);
  }
};

// The outer layer, reached through NameColorParams. Its named reference is called `texture`, while
// the two inner layers call theirs `reference`.
struct TextureColorParams {
  static constexpr uint32_t TypeHash = 0xa2a31557u;
  bool flag = false;
  NamedReference texture;
  TextureDualRangeParams textureDualRange;
  float scalarC = 0.1f;
  float scalarD = 0.75f;
  float scalarE = 1.0f;
  float scalarF = 1.0f;
  float scalarG = 0.0f;
  float scalarH = 0.0f;
  // Both colours start as opaque white, with every channel at 1.
  Color colorA = DefaultColor;
  Color colorB = DefaultColor;
  float scalarI = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("texture", self.texture);
    v("textureDualRange", self.textureDualRange);
    v("scalarC", self.scalarC);
    v("scalarD", self.scalarD);
    v("scalarE", self.scalarE);
    v("scalarF", self.scalarF);
    v("scalarG", self.scalarG);
    v("scalarH", self.scalarH);
    v("colorA", self.colorA);
    v("colorB", self.colorB);
    v("scalarI", self.scalarI);
  }
};

// ----- shape appearance ------------------------------------------------------

// Kinds 0 and 3 count their segments negated when this is 0.
struct ShapeCountSign {  // TwoWayEnumA
  // Held as modeA by NameRangeParams and NameColorParams, which are modes 0 and 3 of
  // ShapeAppearanceParams. The default value 0 selects "Reversed", not "Forward".
  static constexpr uint32_t TypeHash = 0x439f481eu;
  static constexpr const char* Names[] = {"Reversed", "Forward"};
  int32_t value = 0;
};

// A range and one multiplier kept apart; nothing here applies the multiplier, so a user of the
// record has to combine them.
struct ScaledRangeParams {
  static constexpr uint32_t TypeHash = 0x69e27270u;
  FloatPair valueRange;
  float multiplier = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueRange", self.valueRange);
    v("multiplier", self.multiplier);
  }
};

// The names mislead: vectorE is a scaled range, and flaggedVector is a single float with no flag
// beside it.
struct ScaledRangeValueParams {
  static constexpr uint32_t TypeHash = 0x51f3c03au;
  ScaledRangeParams vectorE;
  float flaggedVector = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("vectorE", self.vectorE);
    v("flaggedVector", self.flaggedVector);
  }
};

namespace shape_text {
// Named arrays rather than literals, because NameOnlyParams takes its default name as a template
// argument and a string literal cannot be one. Being inline, each is a single object across the
// program, so NameParamsA is the same type wherever it is used.
inline constexpr char NameRangeOption[] = "nameRangeOption";
inline constexpr char NameOptionA[] = "nameOptionA";
inline constexpr char NameOptionB[] = "nameOptionB";
inline constexpr char NameColorOption[] = "nameColorOption";
inline constexpr char NameOptionC[] = "nameOptionC";
inline constexpr char NameCountOption[] = "nameCountOption";
inline constexpr char NameOptionD[] = "nameOptionD";
// Default object name of the second alternative. Its stored field name is NameOptionB, so the two
// texts differ here.
inline constexpr char ShapeObjectB[] = "shapeObject";
// Differs from NameColorOption in the same way: this is the object's default name, the other the
// field's name.
inline constexpr char ShapeColorObject[] = "shapeColorObject";
}  // namespace shape_text

struct NameRangeParams {
  static constexpr uint32_t TypeHash = 0x5b807591u;
  // Starts with the same text as the field name ShapeAppearanceParams uses for this alternative.
  // The two are separate: giving the object another name does not alter the field name.
  EngineString objectName{shape_text::NameRangeOption};
  float scalarJ = 0.0f;
  ShapeCountSign modeA;
  int32_t countValue = 2;
  ScaledRangeValueParams wrappedFlaggedFloat;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("objectName", self.objectName);
    v("scalarJ", self.scalarJ);
    v("modeA", self.modeA);
    v("countValue", self.countValue);
    v("wrappedFlaggedFloat", self.wrappedFlaggedFloat);
  }
};

// Four alternatives of one form that differ in their default name only.
template <const char* DefaultName>
struct NameOnlyParams {
  // Shared by all four instantiations, although they are distinct C++ types. The hash cannot tell
  // them apart; the mode of the enclosing choice does.
  static constexpr uint32_t TypeHash = 0x2caa0295u;
  // Only the initial value comes from the template argument; afterwards the name is an ordinary
  // stored string.
  EngineString objectName{DefaultName};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("objectName", self.objectName);
  }
};
using NameParamsA = NameOnlyParams<shape_text::NameOptionA>;
using NameParamsB = NameOnlyParams<shape_text::ShapeObjectB>;
using NameParamsC = NameOnlyParams<shape_text::NameOptionC>;
using NameParamsD = NameOnlyParams<shape_text::NameOptionD>;

// Has a count but no ShapeCountSign, unlike the range and colour alternatives.
struct NameCountParams {
  static constexpr uint32_t TypeHash = 0x92efd12au;
  EngineString objectName{shape_text::NameCountOption};
  int32_t countValue = 2;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("objectName", self.objectName);
    v("countValue", self.countValue);
  }
};

struct NameColorParams {
  static constexpr uint32_t TypeHash = 0x35f068e5u;
  EngineString objectName{shape_text::ShapeColorObject};
  ShapeCountSign modeA;
  int32_t countValue = 2;
  // Brings in all three texture layers, which makes this alternative the largest description among
  // the seven.
  TextureColorParams textureColor;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("objectName", self.objectName);
    v("modeA", self.modeA);
    v("countValue", self.countValue);
    v("textureColor", self.textureColor);
  }
};

// The procedural mesh an emitter shape draws its elements with: seven
// alternatives stored side by side, the kind's alone in the stored forms.
struct ShapeAppearanceParams {
  static constexpr uint32_t TypeHash = 0x2cb8fbcfu;
  // Must match both the entries of ModeNames and the cases of Payload.
  static constexpr int32_t ModeCount = 7;
  static constexpr const char* ModeNames[] = {"NameRange", "NameA",     "NameB", "NameColor",
                                              "NameC",     "NameCount", "NameD"};
  // Mode 0, and so the alternative of a default record. All seven members are constructed whatever
  // the mode, and switching it leaves the others' settings as they were.
  NameRangeParams nameRangeOption;
  NameParamsA nameOptionA;
  NameParamsB nameOptionB;
  NameColorParams nameColorOption;
  NameParamsC nameOptionC;
  NameCountParams nameCountOption;
  NameParamsD nameOptionD;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    // Case numbers follow the order of ModeNames: mode 3 is "NameColor", so it visits
    // nameColorOption under the text "nameColorOption" and returns true. Mode 7 or -1 falls to the
    // default, visits nothing and returns false.
    switch (mode) {
      case 0: v(shape_text::NameRangeOption, self.nameRangeOption); return true;
      case 1: v(shape_text::NameOptionA, self.nameOptionA); return true;
      case 2: v(shape_text::NameOptionB, self.nameOptionB); return true;
      case 3: v(shape_text::NameColorOption, self.nameColorOption); return true;
      case 4: v(shape_text::NameOptionC, self.nameOptionC); return true;
      case 5: v(shape_text::NameCountOption, self.nameCountOption); return true;
      case 6: v(shape_text::NameOptionD, self.nameOptionD); return true;
      default: return false;
    }
  }
};

// ----- shape settings --------------------------------------------------------

struct ShapePairMode {  // TwoWayEnumB
  // Used twice within ShapeSettingsParams, as settingMode and as the pairMode inside vectorPair.
  // The two are independent, and both start at "Planar".
  static constexpr uint32_t TypeHash = 0xf1f31d12u;
  static constexpr const char* Names[] = {"Planar", "Spatial"};
  int32_t value = 0;
};

// The flag gates nothing in Fields, so the vectors are visited even when it is false. pairVector
// is a plain Float3 here, while the member of that name in SourceParams is a choice.
struct FlaggedVectorPairParams {
  static constexpr uint32_t TypeHash = 0x7652522fu;
  bool flag = false;
  float pairValue = 0.0f;
  Float3 multiplier{1.0f, 1.0f, 0.0f};
  Float3 pairVector{0.0f, 0.0f, 0.0f};
  ShapePairMode pairMode;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("pairValue", self.pairValue);
    v("multiplier", self.multiplier);
    v("pairVector", self.pairVector);
    v("pairMode", self.pairMode);
  }
};

// Groups scalar settings, a flagged vector pair, an optional curve and the choice of mesh. Only
// `appearance` depends on a mode when visited; the other fields are handed over unconditionally.
struct ShapeSettingsParams {
  static constexpr uint32_t TypeHash = 0x4797cfb1u;
  float settingA = -1.0f;
  float settingB = 1.0f;  // also the distance past which the two-flag shape adds a point
  float settingC = 8.0f;
  float settingD = 1.0f;  // the curve shape's unit of age
  float settingE = 0.0f;
  Float2 settingRange{1.0f, 1.0f};
  FlaggedVectorPairParams vectorPair;
  ShapePairMode settingMode;
  // A counted reference, so copies of the record may share one curve; changing the curve through
  // one copy would show in the others.
  FloatCurveRef settingCurve;
  bool settingFlag = false;
  ShapeAppearanceParams appearance;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("settingA", self.settingA);
    v("settingB", self.settingB);
    v("settingC", self.settingC);
    v("settingD", self.settingD);
    v("settingE", self.settingE);
    v("settingRange", self.settingRange);
    v("vectorPair", self.vectorPair);
    v("settingMode", self.settingMode);
    v("settingCurve", self.settingCurve);
    v("settingFlag", self.settingFlag);
    v("appearance", self.appearance);
  }
};

// ----- motion ----------------------------------------------------------------

namespace shape_text {
// The mode text for "given by name", shared by the three choices below so that their first mode
// reads alike.
inline constexpr char NameKind[] = "Name";
// This text and the next two are starting contents of name fields, not field names: a default
// TextOrFloatParams holds "value" in its field nameText.
inline constexpr char SourceName[] = "source";
inline constexpr char NumberName[] = "value";
inline constexpr char VectorName[] = "vector";
}  // namespace shape_text

// A scalar and a curve side by side (no choice between them).
struct FloatAndCurveParams {
  // With no mode to choose by, both parts are always visited, including the curve when it is null.
  static constexpr uint32_t TypeHash = 0xa578ac61u;
  float constantValue = 0.0f;
  FloatCurveRef factorCurve;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("constantValue", self.constantValue);
    v("factorCurve", self.factorCurve);
  }
};

// A scalar given either by name or as a number. The default is mode 0, so a fresh record refers to
// the name "value" and its numberValue of 0 is not visited.
struct TextOrFloatParams {
  static constexpr uint32_t TypeHash = 0x5d47b4d1u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {shape_text::NameKind, "Number"};
  EngineString nameText{shape_text::NumberName};
  float numberValue = 0.0f;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("nameText", self.nameText);
    if (mode == 1) v("numberValue", self.numberValue);
    return mode == 0 || mode == 1;
  }
};

// The same scheme for a vector: mode 0 visits the name, mode 1 the literal, and any other mode
// visits nothing and returns false.
struct TextOrVectorParams {
  static constexpr uint32_t TypeHash = 0xbf595838u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {shape_text::NameKind, "Vector"};
  EngineString vectorName{shape_text::VectorName};
  Float3 vectorLiteral = DefaultFloat3;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("vectorName", self.vectorName);
    if (mode == 1) v("vectorLiteral", self.vectorLiteral);
    return mode == 0 || mode == 1;
  }
};

// Two components with one common multiplier, which starts at 0 here, whereas ScaledRangeParams
// starts its multiplier at 1.
struct PairScaleParams {
  static constexpr uint32_t TypeHash = 0xe704c8ddu;
  Float2 constantValue = DefaultFloat2;
  float multiplier = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("constantValue", self.constantValue);
    v("multiplier", self.multiplier);
  }
};

// One alternative: mode 0 holds the pair, mode 1 (the count) nothing.
struct OptionalPairParams {
  static constexpr uint32_t TypeHash = 0x5e35fe58u;
  static constexpr int32_t ModeCount = 1;
  static constexpr const char* ModeNames[] = {"Range"};
  PairScaleParams valueRange;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("valueRange", self.valueRange);
    // False covers both the empty choice, mode 1, and numbers that are no mode at all. A caller
    // that must tell them apart has to compare the mode with ModeCount itself.
    return mode == 0;
  }
};

// Combines three choices, each with its own mode, so a named scalar can stand beside a literal
// vector. By default the scalar and the vector are names and the pair is present.
struct SourceParams {
  static constexpr uint32_t TypeHash = 0xa6b3d281u;
  TextOrFloatParams floatSource;
  TextOrVectorParams vectorSource;
  OptionalPairParams pairVector;
  float sourceValueA = 0.0f;
  float sourceValueB = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("floatSource", self.floatSource);
    v("vectorSource", self.vectorSource);
    v("pairVector", self.pairVector);
    v("sourceValueA", self.sourceValueA);
    v("sourceValueB", self.sourceValueB);
  }
};

// One entry of ShapeMotionParams::sources: a source named by text, or one described in full. A
// default entry has mode 0, so only sourceName, holding "source", is visited and nothing of
// sourceValue.
struct TextOrSourceParams {
  static constexpr uint32_t TypeHash = 0x40bdd21eu;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {shape_text::NameKind, "Source"};
  EngineString sourceName{shape_text::SourceName};
  // Held by value, so an entry that only carries a name still contains a complete SourceParams.
  // This nesting ends because SourceParams holds no TextOrSourceParams in turn.
  SourceParams sourceValue;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("sourceName", self.sourceName);
    if (mode == 1) v("sourceValue", self.sourceValue);
    return mode == 0 || mode == 1;
  }
};

// The motion block carries two separate curves: the factorCurve inside valueM and motionCurve
// beside it. Setting one does not affect the other.
struct ShapeMotionParams {
  static constexpr uint32_t TypeHash = 0x7c3c7d0cu;
  Float3 vectorC = DefaultFloat3;
  FloatAndCurveParams valueM;
  FloatCurveRef motionCurve;
  // Empty by default. The entries are stored by value and each has its own mode, so one list can
  // mix named and fully described sources.
  std::vector<TextOrSourceParams> sources;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("vectorC", self.vectorC);
    v("valueM", self.valueM);
    v("motionCurve", self.motionCurve);
    // The whole list is handed over as a single field; walking its entries is left to the visitor.
    v("sources", self.sources);
  }
};

}  // namespace engine
