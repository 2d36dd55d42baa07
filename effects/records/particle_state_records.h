#pragma once
// The particle state module (the strand field's asset record) and the small
// records that exist only inside it. A NamedObjectRef is stored as its
// referent's name alone.
#include <cstdint>
#include <vector>

#include "effects/records/record_format.h"
#include "effects/records/shape_records.h"
#include "effects/types/effect_descriptors.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// A range with a third value.
struct ExtendedRangeParams {
  static constexpr uint32_t TypeHash = 0xc3087ac0u;
  float min = 0.0f;
  float max = 0.0f;
  float rangeExtra = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("min", self.min);
    v("max", self.max);
    v("rangeExtra", self.rangeExtra);
  }
};

struct ValuePairParams {
  static constexpr uint32_t TypeHash = 0x9043e5e8u;
  float constantValue = 0.0f;
  float valueB = 0.0f;
  ValuePairParams() = default;
  // The runtime's pair of one value.
  explicit ValuePairParams(float value) : constantValue(value) {}
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("constantValue", self.constantValue);
    v("valueB", self.valueB);
  }
};

struct SixFactorsParams {
  static constexpr uint32_t TypeHash = 0x5d734f75u;
  float meshScale = 1.0f;  // scales the profile mesh's positions
  float factorB = 1.0f;
  float factorC = 0.5f;
  float factorD = 1.0f;
  float factorE = 1.0f;
  float factorF = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("meshScale", self.meshScale);
    v("factorB", self.factorB);
    v("factorC", self.factorC);
    v("factorD", self.factorD);
    v("factorE", self.factorE);
    v("factorF", self.factorF);
  }
};

struct StringPairParams {
  static constexpr uint32_t TypeHash = 0x96280cf6u;
  EngineString label;
  EngineString labelValue;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("label", self.label);
    v("labelValue", self.labelValue);
  }
};

// A text with a list of text pairs. The list takes the array forms: a
// node-tree array replaces it, a table appends its non-null entries, a
// member document's array replaces it (anything else leaves it); a stream's
// count is refused when the bytes left cannot hold that many pairs.
struct TextWithPairsParams {
  static constexpr uint32_t TypeHash = 0x2b083648u;
  EngineString text;
  std::vector<StringPairParams> pairs;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("text", self.text);
    v("pairs", self.pairs);
  }
};

struct FlaggedRangesParams {
  static constexpr uint32_t TypeHash = 0x93c3b47cu;
  bool flag = false;
  Float2 rangeA{1.0f, 3.0f};
  Float2 rangeB{1.0f, 3.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("rangeA", self.rangeA);
    v("rangeB", self.rangeB);
  }
};

struct FlaggedAmountsParams {
  static constexpr uint32_t TypeHash = 0x474ea9e0u;
  bool flag = false;
  float amountK = 3.0f;
  float amountL = 0.05f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
    v("amountK", self.amountK);
    v("amountL", self.amountL);
  }
};

// The asset of the module that keeps a particle state (the strand field):
// also the strand field descriptor. The strand effect fills its build
// inputs from it (StrandFieldInputsFrom).
class ParticleStateModuleDescriptor : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  NamedObjectRef meshRef;      // the profile model
  NamedObjectRef nodeTreeRef;  // the strand model; without it no state is set up
  EngineString label;          // the material the state is drawn with
  TextWithPairsParams labelledText;  // the main group and the group names
  float phaseDivisor = 0.0f;   // the period
  float timeQuantum = 0.0f;    // the segment length
  bool reversePhase = false;
  bool toggleD = false;
  bool toggleE = false;
  float amountC = 0.0f;
  float amountD = 0.0f;
  float amountE = 1.0f;
  float amountF = 25.0f;  // fade start
  float amountG = 30.0f;  // view radius
  FlaggedRangesParams flaggedRanges;  // growth
  FlaggedAmountsParams flaggedAmounts;
  SixFactorsParams sixFactors;  // profile scale, widths, near-fade fraction
  float amountH = 0.05f;
  float amountI = 0.95f;  // the phase window
  float amountJ = 0.0f;
  ExtendedRangeParams extendedRange;
  TwoWayEnumF dualMode;
  ValuePairParams pairA;
  ValuePairParams paramA;
  ValuePairParams pairB;
  ValuePairParams pairC;
  ValuePairParams pairD;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("meshRef", self.meshRef);
    v("nodeTreeRef", self.nodeTreeRef);
    v("label", self.label);
    v("labelledText", self.labelledText);
    v("phaseDivisor", self.phaseDivisor);
    v("timeQuantum", self.timeQuantum);
    v("reversePhase", self.reversePhase);
    v("toggleD", self.toggleD);
    v("toggleE", self.toggleE);
    v("amountC", self.amountC);
    v("amountD", self.amountD);
    v("amountE", self.amountE);
    v("amountF", self.amountF);
    v("amountG", self.amountG);
    v("flaggedRanges", self.flaggedRanges);
    v("flaggedAmounts", self.flaggedAmounts);
    v("sixFactors", self.sixFactors);
    v("amountH", self.amountH);
    v("amountI", self.amountI);
    v("amountJ", self.amountJ);
    v("extendedRange", self.extendedRange);
    v("dualMode", self.dualMode);
    v("pairA", self.pairA);
    v("paramA", self.paramA);
    v("pairB", self.pairB);
    v("pairC", self.pairC);
    v("pairD", self.pairD);
  }
};
// The strand field's and the GPU particle effect's names of the same record.
using StrandFieldDescriptor = ParticleStateModuleDescriptor;
using GpuParticleEffectDescriptor = ParticleStateModuleDescriptor;

}  // namespace engine
