#pragma once
// The blocks of the compact emitter asset (the GPU emitter's stored form):
// the emission direction and its alternatives, the emission rate and the
// emission block, the reference-colour, life and motion blocks, the named
// entry list and the visibility block. Other names of records reused here: RangeCurveParams =
// RateCurve, RangeFloatFlagParams = SpawnBurst, RangeOrCurveParams =
// Float2OrCurveFlagRange, NameAndIndexParams = NamedIndex, ColorOrCurveParams
// = ColorOrCurve, TwoWayEnum = TwoWayOption. Each describes itself for the
// record scheme of core/objects/record_io.h (all three forms).
#include <cstdint>

#include "effects/records/emitter_records.h"
#include "effects/records/keyed_tables.h"

namespace engine {

namespace compact_text {
// The six axis directions of a frame, in value order.
inline constexpr const char* Axes[] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
inline constexpr const char* DirectionKinds[] = {"Axis", "Pair", "Vector", "Extended"};
inline constexpr const char* RateKinds[] = {"Rate", "RateCurve", "Burst"};
// An unnamed node-tree entry is keyed by this member; a new one starts
// from the entry named under the kind key.
inline constexpr char EntryName[] = "objectName";
inline constexpr char EntryKind[] = "kind";
}  // namespace compact_text

// One of the six axis rows of a frame, odd values negated. Its lead is the
// one the six-way operation kind carries; the texts are the axes'.
struct EmitAxis {
  static constexpr uint32_t TypeHash = 0x39afa164u;
  static constexpr const char* Names[] = {compact_text::Axes[0], compact_text::Axes[1], compact_text::Axes[2],
                                          compact_text::Axes[3], compact_text::Axes[4], compact_text::Axes[5]};
  int32_t value = 5;  // NegativeZ
};

struct EmitAxisParams {
  static constexpr uint32_t TypeHash = 0xdaed7881u;
  EmitAxis axis;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("axis", self.axis);
  }
};

struct FloatPairParams {
  static constexpr uint32_t TypeHash = 0x2ac97038u;
  float valueA = 0.0f;
  float valueB = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueA", self.valueA);
    v("valueB", self.valueB);
  }
};

struct VectorAndFloatsParams {
  static constexpr uint32_t TypeHash = 0x1b33c750u;
  Float3 directionVector{0.0f, 1.0f, 0.0f};  // in the frame
  float valueC = 0.0f;
  float valueD = 1.0f;
  float valueB = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("directionVector", self.directionVector);
    v("valueC", self.valueC);
    v("valueD", self.valueD);
    v("valueB", self.valueB);
  }
};

struct FloatsVectorFloatsParams {
  static constexpr uint32_t TypeHash = 0xffb4305eu;
  float valueE = 0.0f;
  float valueF = 2.0f;
  float valueG = 0.0f;
  Float3 directionVector{0.0f, 1.0f, 0.0f};
  float valueH = 0.0f;
  float valueC = 0.0f;
  float valueD = 1.0f;
  float valueB = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueE", self.valueE);
    v("valueF", self.valueF);
    v("valueG", self.valueG);
    v("directionVector", self.directionVector);
    v("valueH", self.valueH);
    v("valueC", self.valueC);
    v("valueD", self.valueD);
    v("valueB", self.valueB);
  }
};

// The direction particles are sent in: an axis (kinds 0, 1 and any kind
// but 2 and 3 at run time) or a vector (kinds 2 and 3). Kinds outside 0-3
// are kept as read and stored alone.
struct EmitDirectionParams {
  static constexpr uint32_t TypeHash = 0x9110b4edu;
  static constexpr int32_t ModeCount = 4;
  static constexpr const char* ModeNames[] = {compact_text::DirectionKinds[0], compact_text::DirectionKinds[1],
                                              compact_text::DirectionKinds[2], compact_text::DirectionKinds[3]};
  EmitAxisParams axisOption;
  FloatPairParams pairOption;
  VectorAndFloatsParams vectorOption;
  FloatsVectorFloatsParams extendedOption;
  int32_t mode = 0;  // the kind
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    switch (mode) {
      case 0: v("axisOption", self.axisOption); return true;
      case 1: v("pairOption", self.pairOption); return true;
      case 2: v("vectorOption", self.vectorOption); return true;
      case 3: v("extendedOption", self.extendedOption); return true;
      default: return false;
    }
  }
};

using RangeCurveParams = RateCurve;
using RangeFloatFlagParams = SpawnBurst;
using RangeOrCurveParams = Float2OrCurveFlagRange;

// Particles per second drawn from a range (kind 0), the mean of a curve
// over the step (kind 1, repeating when its flag is set) or a burst count
// (kind 2).
struct EmitRateParams {
  static constexpr uint32_t TypeHash = 0x163af3d3u;
  static constexpr int32_t ModeCount = 3;
  static constexpr const char* ModeNames[] = {compact_text::RateKinds[0], compact_text::RateKinds[1],
                                              compact_text::RateKinds[2]};
  FloatRangeParams rateRange;
  RangeCurveParams rateCurve;
  RangeFloatFlagParams burst;
  int32_t mode = 0;  // the kind
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    switch (mode) {
      case 0: v("rateRange", self.rateRange); return true;
      case 1: v("rateCurve", self.rateCurve); return true;
      case 2: v("burst", self.burst); return true;
      default: return false;
    }
  }
};

struct CompactEmissionParams {
  static constexpr uint32_t TypeHash = 0x003882d2u;
  int32_t integerA = 0;
  float valueI = 0.0f;
  RangeOrCurveParams rangeOrCurveA;
  RangeOrCurveParams rangeOrCurveB;
  EmitRateParams choiceMode;  // the spawn mode with its rates
  EmitDirectionParams direction;
  Float3 vectorB = DefaultFloat3;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("integerA", self.integerA);
    v("valueI", self.valueI);
    v("rangeOrCurveA", self.rangeOrCurveA);
    v("rangeOrCurveB", self.rangeOrCurveB);
    v("choiceMode", self.choiceMode);
    v("direction", self.direction);
    v("vectorB", self.vectorB);
  }
};

using NameAndIndexParams = NamedIndex;
using ColorOrCurveParams = ColorOrCurve;
using TwoWayEnum = TwoWayOption;

struct FlaggedRangeParams {
  static constexpr uint32_t TypeHash = 0xa7f3e40au;
  bool flagB = true;
  FloatRangeParams range;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flagB", self.flagB);
    v(value_text::Range, self.range);
  }
};

struct FlaggedFloatParams {
  static constexpr uint32_t TypeHash = 0x49c066d3u;
  bool flag = true;
  float valueK = 0.3f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("valueK", self.valueK);
  }
};

struct WrappedFlaggedFloatParams {
  static constexpr uint32_t TypeHash = 0x73fce058u;
  FlaggedFloatParams flaggedFloat;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flaggedFloat", self.flaggedFloat);
  }
};

struct ReferenceColorParams {
  static constexpr uint32_t TypeHash = 0xc0afd73du;
  bool flagC = false;
  NameAndIndexParams reference;
  ColorOrCurveParams colorOrCurve;
  FloatOrCurveParams floatOrCurve;
  TwoWayEnum twoWayValue;
  WrappedFlaggedFloatParams wrappedFlaggedFloat;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flagC", self.flagC);
    v("reference", self.reference);
    v("colorOrCurve", self.colorOrCurve);
    v("floatOrCurve", self.floatOrCurve);
    v("twoWayValue", self.twoWayValue);
    v("wrappedFlaggedFloat", self.wrappedFlaggedFloat);
  }
};

struct CompactLifeParams {
  static constexpr uint32_t TypeHash = 0x406f1c95u;
  Float2 duration = DefaultFloat2;  // the particle lifetime range
  RangeOrCurveBParams rangeOrCurveC;  // the particle size
  float valueJ = 1.0f;
  FlaggedRangeParams flaggedRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("duration", self.duration);
    v("rangeOrCurveC", self.rangeOrCurveC);
    v("valueJ", self.valueJ);
    v("flaggedRange", self.flaggedRange);
  }
};

struct CompactMotionParams {
  static constexpr uint32_t TypeHash = 0xb0402aa0u;
  Float3 vectorC = DefaultFloat3;  // acceleration
  float valueL = 0.0f;             // drag
  bool flagD = true;
  float valueM = 0.5f;
  int32_t integerB = 5;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("vectorC", self.vectorC);
    v("valueL", self.valueL);
    v("flagD", self.flagD);
    v("valueM", self.valueM);
    v("integerB", self.integerB);
  }
};

struct FlaggedVectorParams {
  static constexpr uint32_t TypeHash = 0x8128111du;
  bool flag = false;
  Float3 vectorG{0.0f, 0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("vectorG", self.vectorG);
  }
};

// A resource by name; only the name is stored (the runtime's reference
// starts unresolved, -2).
struct NameReferenceParams {
  static constexpr uint32_t TypeHash = 0x90732c82u;
  EngineString referenceName;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("referenceName", self.referenceName);
  }
};

// One named resource entry of a compact emitter.
struct EntrySettingsParams {
  static constexpr uint32_t TypeHash = 0x2f47cf5au;
  bool flag = true;
  NameReferenceParams nameReference;
  Float3 vectorD = DefaultFloat3;
  Float3 vectorE = DefaultFloat3;
  FlaggedVectorParams flaggedVector;
  Float3 paramA{1.0f, 1.0f, 1.0f};
  float paramB = 1.0f;
  float valueN = 0.0f;
  bool flagE = false;
  bool flagF = false;
  bool flagG = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("nameReference", self.nameReference);
    v("vectorD", self.vectorD);
    v("vectorE", self.vectorE);
    v("flaggedVector", self.flaggedVector);
    v("paramA", self.paramA);
    v("paramB", self.paramB);
    v("valueN", self.valueN);
    v("flagE", self.flagE);
    v("flagF", self.flagF);
    v("flagG", self.flagG);
  }
};

// The entries by name: documents merge by name (a new node-tree entry
// starts as a copy of the existing entry its kind names), the stream takes
// the entries as they are, equal names included.
using EntryTable = KeyedTable<EntrySettingsParams, compact_text::EntryName, compact_text::EntryKind>;

struct EntryListParams {
  static constexpr uint32_t TypeHash = 0x5f262634u;
  bool flag = true;
  EntryTable entries;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("entries", self.entries);
  }
};

// The visibility block: the chance of linked spawns (1 or more: always),
// the cull mode and three curves (B: the rate factor over the distance to
// the nearest view).
struct CompactVisibilityParams {
  static constexpr uint32_t TypeHash = 0xba5e8ee9u;
  float chance = 1.01f;
  AnchorModeEnum anchorMode;
  FloatCurveRef paramA;
  FloatCurveRef paramB;
  FloatCurveRef paramC;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("chance", self.chance);
    v("anchorMode", self.anchorMode);
    v("paramA", self.paramA);
    v("paramB", self.paramB);
    v("paramC", self.paramC);
  }
};

inline constexpr char DefaultCompactEmitterName[] = "CompactEmitter";

}  // namespace engine
