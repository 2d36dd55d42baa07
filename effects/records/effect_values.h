#pragma once
// The value records every effect asset is made of: enumerations, ranges and
// curves, constant-or-curve unions, vector and term records and the setting
// blocks of the asset definition. Each type describes itself once for the
// record scheme of core/objects/record_io.h, which reads and writes it in the
// node-tree document, the member document and the tagged binary stream.
//
// Several texts are shared on purpose (one enumeration's names reused by
// another, one key serving several records): each shared text is chosen once
// below and every user names the same constant.
#include <cstdint>
#include <vector>

#include "effects/records/record_format.h"

namespace engine {

namespace value_text {
// Names shared between enumerations.
inline constexpr char Solid[] = "Solid";
inline constexpr char Textured[] = "Textured";
inline constexpr char Default[] = "Default";
inline constexpr char Add[] = "Add";
inline constexpr char Subtract[] = "Subtract";
inline constexpr char Multiply[] = "Multiply";
inline constexpr char Divide[] = "Divide";
inline constexpr char Replace[] = "Replace";
inline constexpr char Blend[] = "Blend";
// The four sources of the compound effect's four-way choices, also the
// first four of the module settings' quad selection.
inline constexpr char SourceA[] = "SourceA";
inline constexpr char SourceB[] = "SourceB";
inline constexpr char SourceC[] = "SourceC";
inline constexpr char SourceD[] = "SourceD";
// Module type names whose middle three the definition kinds reuse.
inline constexpr char ModuleParticles[] = "Particles";
inline constexpr char ModuleMesh[] = "Mesh";
inline constexpr char ModuleFlare[] = "Flare";
// Keys shared between records.
inline constexpr char Min[] = "min";
inline constexpr char Max[] = "max";
inline constexpr char Value[] = "value";
inline constexpr char Curve[] = "curve";
inline constexpr char Range[] = "range";
inline constexpr char Flag[] = "flag";
inline constexpr char Term[] = "term";
inline constexpr char Operand[] = "operand";
// The alternative without a value, shared with the spawn rate.
inline constexpr char ExternalMode[] = "External";
inline constexpr char ExternalKey[] = "external";
// Selector names and payload keys of the constant-or-curve unions.
inline constexpr char CurveMode[] = "Curve";
inline constexpr char ConstantMode[] = "Constant";
inline constexpr char ConstantKey[] = "constant";
inline constexpr char UniformMode[] = "Uniform";
inline constexpr char VaryingMode[] = "Varying";
inline constexpr char UniformKey[] = "uniform";
inline constexpr char VaryingKey[] = "varying";
}  // namespace value_text

// The range several records start with.
inline constexpr Float2 DefaultRange{0.0f, 1.0f};

// ----- enumerations (no constructor of their own: holders set defaults) -----

struct ColorResourceKind {
  static constexpr uint32_t TypeHash = 0x8c5c7a89u;
  static constexpr const char* Names[] = {value_text::Solid, "Palette", value_text::Textured, "Tinted"};
  int32_t value = 0;
};
struct DefinitionKind {
  static constexpr uint32_t TypeHash = 0x265cf67eu;
  static constexpr const char* Names[] = {value_text::ModuleParticles, value_text::ModuleMesh, value_text::ModuleFlare};
  int32_t value = 0;
};
struct ThreeWayChoice {
  static constexpr uint32_t TypeHash = 0x790a9467u;
  static constexpr const char* Names[] = {"First", "Second", "Third"};
  int32_t value = 0;
};
struct TermKind {
  static constexpr uint32_t TypeHash = 0x41467b85u;
  static constexpr const char* Names[] = {value_text::Add,     value_text::Subtract, value_text::Multiply,
                                          value_text::Divide,  value_text::Replace,  value_text::Blend,
                                          "Ignore"};
  int32_t value = 0;
};
struct ThreeWayMode {
  static constexpr uint32_t TypeHash = 0x2f8e71bau;
  static constexpr const char* Names[] = {"Off", "Once", "Repeat"};
  int32_t value = 0;
};
struct FiveWayKind {
  static constexpr uint32_t TypeHash = 0x98fbf900u;
  static constexpr const char* Names[] = {"Point", "Line", "Plane", "Box", "Sphere"};
  int32_t value = 0;
};
struct BinaryKind {
  static constexpr uint32_t TypeHash = 0x53f0b836u;
  static constexpr const char* Names[] = {"Local", "World"};
  int32_t value = 0;
};
struct ValueChoice {
  static constexpr uint32_t TypeHash = 0xab78d1a6u;
  static constexpr const char* Names[] = {"Fixed", "Random", "Sampled", "Ramp", "Inherited"};
  int32_t value = 0;
};
struct TwoWayKind {
  static constexpr uint32_t TypeHash = 0x45ab702eu;
  static constexpr const char* Names[] = {"Linear", "Smooth"};
  int32_t value = 0;
};
struct ThreeWayKind {
  static constexpr uint32_t TypeHash = 0x35e70b7eu;
  static constexpr const char* Names[] = {value_text::Solid, value_text::Textured, "Gradient"};
  int32_t value = 0;
};
// What drives a ranged value while a particle lives: nothing, the
// particle's speed, its normalized age.
struct RangeInput {
  static constexpr uint32_t TypeHash = 0xef893370u;
  static constexpr const char* Names[] = {value_text::Default, "Speed", "Age"};
  int32_t value = 0;
};
struct ThreeWayOption {
  static constexpr uint32_t TypeHash = 0x74213c33u;
  static constexpr const char* Names[] = {"Never", "Sometimes", "Always"};
  int32_t value = 0;
};
struct SixWayKind {
  static constexpr uint32_t TypeHash = 0x39afa164u;
  static constexpr const char* Names[] = {value_text::Add,    value_text::Subtract, value_text::Multiply,
                                          value_text::Divide, value_text::Replace,  value_text::Blend};
  int32_t value = 0;
};
struct TwoWayOption {
  static constexpr uint32_t TypeHash = 0xb4675d2du;
  static constexpr const char* Names[] = {value_text::Solid, value_text::Textured};
  int32_t value = 0;
};

// ----- ranges and curves -----------------------------------------------------

// A random range: the runtime draws between min and max.
struct FloatPair {
  static constexpr uint32_t TypeHash = 0xb0a88567u;
  float min = 0.0f;
  float max = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Min, self.min);
    v(value_text::Max, self.max);
  }
};

struct ScalarValue {
  static constexpr uint32_t TypeHash = 0x8c71424cu;
  float value = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Value, self.value);
  }
};

struct CurveFlagRange {
  static constexpr uint32_t TypeHash = 0x2ea5c901u;
  FloatCurveRef curve;
  bool flag = false;
  Float2 range = DefaultRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Curve, self.curve);
    v(value_text::Flag, self.flag);
    v(value_text::Range, self.range);
  }
};

struct RangedCurve {
  static constexpr uint32_t TypeHash = 0x07f53758u;
  FloatCurveRef curve;
  Float2 range = DefaultRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Curve, self.curve);
    v(value_text::Range, self.range);
  }
};

// ----- constant-or-curve unions (modes: 0 constant, 1 curve) ----------------

// The three float unions share one shape and differ in hash and texts.
template <uint32_t Hash, const char* const* Modes, const char* ConstantKey, const char* CurveKey>
struct FloatConstantOrCurve {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {Modes[0], Modes[1]};
  float constant = 0.0f;
  FloatCurveRef curve;
  int32_t mode = 0;
  FloatConstantOrCurve() = default;
  explicit FloatConstantOrCurve(float initial) : constant(initial) {}
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(ConstantKey, self.constant);
    if (mode == 1) v(CurveKey, self.curve);
    return mode == 0 || mode == 1;
  }
};

namespace value_text {
inline constexpr char ScalarMode[] = "Scalar";
inline constexpr const char* ScalarModes[] = {ScalarMode, CurveMode};
inline constexpr const char* ConstantModes[] = {ConstantMode, CurveMode};
inline constexpr const char* UniformModes[] = {UniformMode, VaryingMode};
}  // namespace value_text

using ScalarOrCurve =
    FloatConstantOrCurve<0x8d39f589u, value_text::ScalarModes, value_text::Value, value_text::Curve>;
using ConstantOrCurve =
    FloatConstantOrCurve<0x7eca64c7u, value_text::ConstantModes, value_text::ConstantKey, value_text::Curve>;
// Constructed with 1 where its holder says so.
using FloatOrCurve = FloatConstantOrCurve<0xdb874f0au, value_text::UniformModes, value_text::UniformKey,
                                          value_text::VaryingKey>;

// A range drawn from at spawn: the pair (mode 0) or the curve record's range (mode 1).
struct FloatPairOrCurveFlagRange {
  static constexpr uint32_t TypeHash = 0x2f9f5f19u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {value_text::ConstantMode, value_text::CurveMode};
  FloatPair constant;
  CurveFlagRange curve;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::ConstantKey, self.constant);
    if (mode == 1) v(value_text::Curve, self.curve);
    return mode == 0 || mode == 1;
  }
};

// ----- blocks and small records of the asset definition ---------------------

// The keys of the definition's records are all distinct (the sheet entry's
// floats are "first" and "second", the definition's own name is "name").
struct FloatTriple {
  static constexpr uint32_t TypeHash = 0xcecc2f90u;
  float first = 1.0f;
  float second = 0.1f;
  float third = 0.2f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueA", self.first);
    v("valueB", self.second);
    v("valueC", self.third);
  }
};

struct NameEntry {
  static constexpr uint32_t TypeHash = 0x5b349641u;
  InternedString name;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("entryName", self.name);
  }
};

struct RangeListBlock {
  static constexpr uint32_t TypeHash = 0x8de4c17au;
  float first = 0.0f;
  float second = 360.0f;
  std::vector<float> values;
  float third = 0.06f;
  float fourth = 0.07f;
  std::vector<FloatTriple> triples;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("start", self.first);
    v("end", self.second);
    v("values", self.values);
    v("step", self.third);
    v("spread", self.fourth);
    v("triples", self.triples);
  }
};

struct NameListBlock {
  static constexpr uint32_t TypeHash = 0x303336d5u;
  float first = 1.0f;
  float second = -1.0f;
  bool flag = true;
  std::vector<NameEntry> names;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("weight", self.first);
    v("limit", self.second);
    v("enabled", self.flag);
    v("names", self.names);
  }
};

// The member keys of a sheet entry in the texture sheet settings; the sheet
// loader and the entry record below read the same members.
namespace sheet_text {
inline constexpr char Texture[] = "texture";
inline constexpr char Vector[] = "vector";
inline constexpr char First[] = "first";
inline constexpr char Second[] = "second";
}  // namespace sheet_text

// One entry of the particle texture sheets: its texture, the 8-byte vector
// at the head of the sheet's layout block and the layout's two floats.
struct TextureSheetEntry {
  static constexpr uint32_t TypeHash = 0x5eb153a0u;
  NamedReference texture;
  Float2 vector{0.0f, 0.0f};
  float first = 1.0f;
  float second = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(sheet_text::Texture, self.texture);
    v(sheet_text::Vector, self.vector);
    v(sheet_text::First, self.first);
    v(sheet_text::Second, self.second);
  }
};

// ----- vector, term and flag records ----------------------------------------

struct Vector3OrScalar {
  static constexpr uint32_t TypeHash = 0x608371c2u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"Vector", "Single"};
  Float3 vector{0.0f, 0.0f, 0.0f};
  ScalarValue scalar;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("vector", self.vector);
    if (mode == 1) v("scalar", self.scalar);
    return mode == 0 || mode == 1;
  }
};

struct ScalarTerm {
  static constexpr uint32_t TypeHash = 0x496bed32u;
  float value = 0.0f;
  TermKind kind{4};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Value, self.value);
    v(value_text::Term, self.kind);
  }
};

struct VectorTerm {
  static constexpr uint32_t TypeHash = 0x4a1530a5u;
  TermKind kind{4};
  Vector3OrScalar operand;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Term, self.kind);
    v(value_text::Operand, self.operand);
  }
};

// Two term-or-flag shapes with their own hashes share keys and defaults.
template <uint32_t Hash>
struct TermOrFlagOf {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"Term", "Flag"};
  ScalarTerm term;
  bool flag = true;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::Term, self.term);
    if (mode == 1) v(value_text::Flag, self.flag);
    return mode == 0 || mode == 1;
  }
};

template <uint32_t Hash, class Union>
struct FlaggedTermOrFlagOf {
  static constexpr uint32_t TypeHash = Hash;
  bool flag = false;
  Union value;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("setting", self.value);
  }
};

using TermOrFlag = TermOrFlagOf<0x3c5ce7cau>;
using FlaggedTermOrFlag = FlaggedTermOrFlagOf<0x72b92f3cu, TermOrFlag>;
using AltTermOrFlag = TermOrFlagOf<0xe0833268u>;
using AltFlaggedTermOrFlag = FlaggedTermOrFlagOf<0x66f057cfu, AltTermOrFlag>;

struct TermOrText {
  static constexpr uint32_t TypeHash = 0x1221cf68u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"Term", "Text"};
  ScalarTerm term;
  EngineString text;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::Term, self.term);
    if (mode == 1) v("text", self.text);
    return mode == 0 || mode == 1;
  }
};

// ----- texture-sheet frame timing -------------------------------------------

// Random frame rate and start frame of a particle's sheet animation.
struct DualRange {
  static constexpr uint32_t TypeHash = 0xedb0c211u;
  Float2 rate{0.0f, 0.0f};
  Float2 startFrame{0.0f, 0.0f};
  bool endsLife = true;  // without a loop the particle ends with the last frame
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("rate", self.rate);
    v("startFrame", self.startFrame);
    v("endsLife", self.endsLife);
  }
};

// The frame over the particle's life and a random whole-frame start spread.
struct CurveSpec {
  static constexpr uint32_t TypeHash = 0x80ffd3c6u;
  FloatCurveRef curve;
  float startSpread = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Curve, self.curve);
    v("startSpread", self.startSpread);
  }
};

// Shares its selector names and payload keys with FloatOrCurve.
struct RangeOrCurve {
  static constexpr uint32_t TypeHash = 0xbdad055fu;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {value_text::UniformMode, value_text::VaryingMode};
  DualRange range;
  CurveSpec curve;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::UniformKey, self.range);
    if (mode == 1) v(value_text::VaryingKey, self.curve);
    return mode == 0 || mode == 1;
  }
};

struct RangeOrCurveSetting {
  static constexpr uint32_t TypeHash = 0xaa4dd00cu;
  bool loop = true;
  RangeOrCurve timing;
  float frameCount = 256.0f;  // replaced by the sheet's count when the sheet resolves
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("loop", self.loop);
    v("timing", self.timing);
    v("frameCount", self.frameCount);
  }
};

// ----- planar records and their composites ----------------------------------

struct Float2WithPair {
  static constexpr uint32_t TypeHash = 0x81404d52u;
  Float2 speed = DefaultRange;
  FloatPair direction;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("speed", self.speed);
    v("direction", self.direction);
  }
};

struct Float2Couple {
  static constexpr uint32_t TypeHash = 0x6f6a392au;
  Float2 scale{1.0f, 1.0f};
  Float2 scaleJitter{0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("scale", self.scale);
    v("scaleJitter", self.scaleJitter);
  }
};

struct PairWithFloat2 {
  static constexpr uint32_t TypeHash = 0x085cabe1u;
  FloatPair initial;
  Float2 rate{0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("initial", self.initial);
    v("change", self.rate);
  }
};

struct BinaryKindRecord {
  static constexpr uint32_t TypeHash = 0xf3a0a611u;
  BinaryKind kind{0};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("space", self.kind);
  }
};

// Composites carry their bases' members side by side; in the stream each
// base stands complete after the composite's hash.
struct PlanarSpec {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = 0x15d67988u;
  BinaryKindRecord kind;
  PairWithFloat2 start;
  Float2WithPair motion;
  Float2Couple size;
  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(self.kind);
    v(self.start);
    v(self.motion);
    v(self.size);
  }
};

struct PlanarSpecShort {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = 0xfbfc0df0u;
  BinaryKindRecord kind;
  PairWithFloat2 start;
  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(self.kind);
    v(self.start);
  }
};

// ----- choice unions (mode 0: a ValueChoice, mode 1: a custom record) -------

namespace value_text {
inline constexpr char ChoiceMode[] = "Choice";
inline constexpr char CustomMode[] = "Custom";
inline constexpr char CustomTimingMode[] = "CustomTiming";
inline constexpr char ChoiceKey[] = "choice";
inline constexpr char CustomKey[] = "custom";
inline constexpr char CustomTimingKey[] = "customTiming";
inline constexpr const char* ChoiceCustomModes[] = {ChoiceMode, CustomMode};
inline constexpr const char* ChoiceTimingModes[] = {ChoiceMode, CustomTimingMode};
inline constexpr const char* ChoiceOnlyModes[] = {ChoiceMode};
}  // namespace value_text

template <uint32_t Hash, class Custom, const char* const* Modes, const char* CustomKey>
struct ChoiceOr {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {Modes[0], Modes[1]};
  ValueChoice choice{0};
  Custom custom;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::ChoiceKey, self.choice);
    if (mode == 1) v(CustomKey, self.custom);
    return mode == 0 || mode == 1;
  }
};

using ChoiceOrPlanarSpec = ChoiceOr<0x3bc114c5u, PlanarSpec, value_text::ChoiceCustomModes, value_text::CustomKey>;
using ChoiceOrPlanarSpecShort =
    ChoiceOr<0xddb99539u, PlanarSpecShort, value_text::ChoiceCustomModes, value_text::CustomKey>;
using ChoiceOrCurveSetting =
    ChoiceOr<0x8b5cc74bu, RangeOrCurveSetting, value_text::ChoiceTimingModes, value_text::CustomTimingKey>;

// One mode only: its count value is 1.
struct ChoiceOnly {
  static constexpr uint32_t TypeHash = 0x81f3af01u;
  static constexpr int32_t ModeCount = 1;
  static constexpr const char* ModeNames[] = {value_text::ChoiceMode};
  ValueChoice choice{0};
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::ChoiceKey, self.choice);
    return mode == 0;
  }
};

template <uint32_t Hash, class First, class Second>
struct ChoiceUnionPair {
  static constexpr uint32_t TypeHash = Hash;
  First first;
  Second second;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("first", self.first);
    v("second", self.second);
  }
};

using ChoiceSettingPair = ChoiceUnionPair<0x524d3e11u, ChoiceOnly, ChoiceOrCurveSetting>;
using ChoicePair = ChoiceUnionPair<0x7197af73u, ChoiceOnly, ChoiceOnly>;
using PlanarSettingPair = ChoiceUnionPair<0x350e6cc4u, ChoiceOrPlanarSpec, ChoiceOrCurveSetting>;
using ShortPlanarSettingPair = ChoiceUnionPair<0xa9e459c7u, ChoiceOrPlanarSpecShort, ChoiceOrCurveSetting>;

// ----- texture sheets by name, with the resolved index ----------------------

struct NamedIndex {
  static constexpr uint32_t TypeHash = 0x4ca4aef2u;
  NamedReference name;
  int32_t index = -1;  // the sheet's index once resolved; stored as it is
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("sheet", self.name);
    v("index", self.index);
  }
};

template <uint32_t Hash, class Pair>
struct NamedSettingPair {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = Hash;
  NamedIndex sheet;
  Pair pair;
  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(self.sheet);
    v(self.pair);
  }
};

using NamedPlanarSettingPair = NamedSettingPair<0x79aac236u, PlanarSettingPair>;
using NamedChoiceSettingPair = NamedSettingPair<0x1ee990e3u, ChoiceSettingPair>;
using NamedShortPlanarSettingPair = NamedSettingPair<0xe540f735u, ShortPlanarSettingPair>;
using NamedChoicePair = NamedSettingPair<0x3d330181u, ChoicePair>;

// ----- spawn sources ---------------------------------------------------------

struct BoneSource {
  static constexpr uint32_t TypeHash = 0xcb88a169u;
  TermOrText value;
  EngineString bonePrefix;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Operand, self.value);
    v("bonePrefix", self.bonePrefix);
  }
};

// Stands for an alternative without a value: the word 0 where a hash would be.
struct EmptyRecord {
  static constexpr uint32_t TypeHash = 0u;
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// Where new particles start; every alternative keeps storage of its own.
struct SpawnSource {
  static constexpr uint32_t TypeHash = 0xe62b9226u;
  static constexpr int32_t ModeCount = 5;
  static constexpr const char* ModeNames[] = {"Emitter", "Triangles", "Bones", "Capsules",
                                              value_text::ExternalMode};
  VectorTerm vectorTerm;
  FlaggedTermOrFlag triangles;
  BoneSource bones;
  AltFlaggedTermOrFlag capsules;
  EmptyRecord external;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    switch (mode) {
      case 0: v("atEmitter", self.vectorTerm); return true;
      case 1: v("onTriangles", self.triangles); return true;
      case 2: v("onBones", self.bones); return true;
      case 3: v("onCapsules", self.capsules); return true;
      case 4: v(value_text::ExternalKey, self.external); return true;
      default: return false;
    }
  }
};

// ----- named points of a module set ------------------------------------------

// The vector points and items of a module start with.
inline constexpr Float3 DefaultModuleVector{0.0f, 0.0f, 0.0f};

// Lists of points are stored as arrays of these, each with its lead.
struct NamedPoint {
  static constexpr uint32_t TypeHash = 0x4de1b698u;
  EngineString name;
  Float3 position = DefaultModuleVector;
  float value1 = 1.0f;
  float value2 = 0.0f;
  bool flag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("position", self.position);
    v(value_text::Value, self.value1);
    v("secondValue", self.value2);
    v(value_text::Flag, self.flag);
  }
};
using NamedPointList = std::vector<NamedPoint>;

}  // namespace engine
