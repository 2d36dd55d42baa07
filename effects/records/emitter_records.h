#pragma once
// The blocks of a particle emitter asset: particle life, motion, visibility,
// curve factors, emitter links and named references. Each describes itself
// for the record scheme of core/objects/record_io.h (all three forms).
//
// Other names of the value records used here: FloatRangeParams = FloatPair,
// CurveValueParams = CurveFlagRange, FloatOrCurveParams = ScalarOrCurve,
// AnchorModeEnum = ThreeWayMode, FirstModeEnum = ThreeWayChoice,
// SecondModeEnum = ThreeWayOption, EmitterLinkParams = TextNumber,
// LinkList = TextNumberTable, EmissionParams = SpawnSettings,
// AppearanceParams = ParticleVisual, MotionOptionsParams = ScalarBlock (its
// nested record FlaggedFloat2Pair).
#include <cstdint>

#include "effects/records/effect_values.h"
#include "effects/records/keyed_tables.h"
#include "effects/records/particle_values.h"

namespace engine {

using FloatRangeParams = FloatPair;
using CurveValueParams = CurveFlagRange;
using FloatOrCurveParams = ScalarOrCurve;
using AnchorModeEnum = ThreeWayMode;
using FirstModeEnum = ThreeWayChoice;
using SecondModeEnum = ThreeWayOption;
using EmitterLinkParams = TextNumber;
using LinkList = TextNumberTable;
using EmissionParams = SpawnSettings;
using AppearanceParams = ParticleVisual;
using MotionOptionsParams = ScalarBlock;
using NamedStringParams = TextOf<0x2caa0295u>;
using NamedReferenceMap = KeyedTable<NamedStringParams>;

inline constexpr Float2 DefaultFloat2 = DefaultRange;
inline constexpr Float3 DefaultFloat3{};
inline constexpr char DefaultNameText[] = "";

namespace emitter_text {
inline constexpr char RangeMode[] = "Range";
inline constexpr const char* RangeOrCurveModes[] = {RangeMode, value_text::CurveMode};
inline constexpr char CurveValueKey[] = "curveValue";
inline constexpr char NameMode[] = "Name";
inline constexpr char VectorMode[] = "Vector";
inline constexpr char Factor[] = "factor";
}  // namespace emitter_text

// ----- particle life -----------------------------------------------------------

struct FlaggedRangeBParams {
  static constexpr uint32_t TypeHash = 0x2302a8ccu;
  FloatPair range;  // (0, 0) here
  bool flagB = true;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Range, self.range);
    v("flagB", self.flagB);
  }
};

// A value drawn from a range (mode 0) or read from a curve over the
// particle's life (mode 1).
struct RangeOrCurveBParams : ConstantOrCurveRecord<0x71afd15fu, Float2, CurveValueParams,
                                                   emitter_text::RangeOrCurveModes, emitter_text::CurveValueKey> {
  RangeOrCurveBParams() : ConstantOrCurveRecord(DefaultFloat2) {}
};

struct ParticleLifeParams {
  static constexpr uint32_t TypeHash = 0xbc30f590u;
  Float2 duration = DefaultFloat2;  // lifetime range, seconds
  RangeOrCurveBParams rangeOrCurveC;  // size
  float sizeRate = 0.0f;
  bool optionA = false;
  bool optionB = true;
  FlaggedRangeBParams flaggedRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("duration", self.duration);
    v("rangeOrCurveC", self.rangeOrCurveC);
    v("sizeRate", self.sizeRate);
    v("optionA", self.optionA);
    v("optionB", self.optionB);
    v("flaggedRange", self.flaggedRange);
  }
};

// ----- motion ---------------------------------------------------------------------

struct ParticleMotionParams {
  static constexpr uint32_t TypeHash = 0xd6527498u;
  Float3 vectorC = DefaultFloat3;  // acceleration
  float valueL = 0.0f;             // drag
  MotionOptionsParams motionOptions;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("vectorC", self.vectorC);
    v("valueL", self.valueL);
    v("motionOptions", self.motionOptions);
  }
};

// ----- visibility -------------------------------------------------------------

struct DistanceFadeParams {
  static constexpr uint32_t TypeHash = 0xefbc4f7du;
  float fadeStart = 0.0f;
  float fadeEnd = 0.0f;
  float sizeFactor = 0.0f;
  float factor = 0.0f;
  float alphaFactor = 0.0f;
  float extraFactor = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("fadeStart", self.fadeStart);
    v("fadeEnd", self.fadeEnd);
    v("sizeFactor", self.sizeFactor);
    v(emitter_text::Factor, self.factor);
    v("alphaFactor", self.alphaFactor);
    v("extraFactor", self.extraFactor);
  }
};

struct RangeFactorParams {
  static constexpr uint32_t TypeHash = 0x2d8ac1bcu;
  float low = 0.0f;
  float high = 0.0f;
  float factor = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("low", self.low);
    v("high", self.high);
    v(emitter_text::Factor, self.factor);
  }
};

struct NameOrVectorParams {
  static constexpr uint32_t TypeHash = 0x2972b580u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {emitter_text::NameMode, emitter_text::VectorMode};
  EngineString nameValue{DefaultNameText};
  Float3 vectorValue = DefaultFloat3;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("nameValue", self.nameValue);
    if (mode == 1) v("vectorValue", self.vectorValue);
    return mode == 0 || mode == 1;
  }
};

struct ParticleVisibilityParams {
  static constexpr uint32_t TypeHash = 0x0d30283cu;
  float chance = 1.01f;  // above 1: spawned through links without a draw
  DistanceFadeParams nearFade{4.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.0f};
  DistanceFadeParams farFade{20.0f, 40.0f, 1.0f, 0.3f, 1.0f, 0.0f};
  RangeFactorParams distanceRange{0.0f, 1000.0f, 1.0f};
  NameOrVectorParams anchor;
  AnchorModeEnum anchorMode;  // the view test: 0 none, 1 after a while, 2 always
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("chance", self.chance);
    v("nearFade", self.nearFade);
    v("farFade", self.farFade);
    v("distanceRange", self.distanceRange);
    v("anchor", self.anchor);
    v("anchorMode", self.anchorMode);
  }
};

// ----- curve factors, links -----------------------------------------------------

struct CurveFactorsParams {
  static constexpr uint32_t TypeHash = 0xb984cf06u;
  FloatOrCurveParams curveOrValue;
  float weightA = 1.0f;
  float weightB = 0.0f;
  float weightC = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("curveOrValue", self.curveOrValue);
    v("weightA", self.weightA);
    v("weightB", self.weightB);
    v("weightC", self.weightC);
  }
};

struct EmitterLinksParams {
  static constexpr uint32_t TypeHash = 0xa3a19d85u;
  LinkList firstLinks;
  LinkList secondLinks;
  LinkList thirdLinks;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("firstLinks", self.firstLinks);
    v("secondLinks", self.secondLinks);
    v("thirdLinks", self.thirdLinks);
  }
};

// ----- keyframe scale --------------------------------------------------------------

// A curve given by keys, embedded, and the scale (range) of its values; its
// keys are the curve and range keys of the other curve-and-range records.
struct KeyframeScaleParams {
  static constexpr uint32_t TypeHash = 0x022acf6eu;
  KeyframeKeys curve;
  Float2 scale = DefaultFloat2;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Curve, self.curve);
    v(value_text::Range, self.scale);
  }
};
using KeyframeCurveRange = KeyframeScaleParams;

// The runtime's handle: never read, written as its unset value in the
// documents, left out of the stream.
struct RuntimeHandleField {
  int32_t handle = -1;
};
inline void ReadNodeField(const DocumentNode&, RuntimeHandleField&) {}
inline void WriteNodeField(const RuntimeHandleField&, DocumentNode& out) { out = DocumentNode::FromInt(-1); }
inline void ReadMemberField(const MemberDocument*, RuntimeHandleField&) {}
inline void WriteMemberField(const RuntimeHandleField&, MemberDocument&) {}
inline void WriteTaggedField(const RuntimeHandleField&, TaggedBinaryWriter&) {}
inline bool ReadTaggedField(RuntimeHandleField&, TaggedBinaryReader&) { return true; }

}  // namespace engine
