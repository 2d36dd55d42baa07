/*
 * Gives particle settings plain value structs that describe themselves to a visitor, member by
 * member, under text keys. Structs with a Fields template pass their stored members in one fixed
 * order; structs with a mode instead have a Payload template, which passes the one alternative
 * that a mode number names and returns whether there is such an alternative. Small records nest by
 * value in larger ones, up to SpawnSettings and ParticleVisual, so a default-constructed outer
 * record already holds the defaults of its parts. Nothing here checks or evaluates the values;
 * that is left to the code that visits or reads the records.
 */
#pragma once
// The value records of particle emitters: spawn rates and spawn settings,
// the constant-or-curve records their settings use, the flagged settings,
// text, spin and driven ranges, and the appearances and visuals of the
// particles, and the colour block of the asset definition. Described once
// each for the record scheme of core/objects/record_io.h.
//
// Shared texts (the one selector pair of every constant-or-curve union, the
// flag, setting and value keys, the keys the three appearances and the three
// visuals have in common) are chosen once below.
#include <cstdint>
#include <vector>

#include "effects/records/effect_values.h"

namespace engine {

namespace value_text {
// The alternatives of a spawn rate; External is the spawn source's.
inline constexpr const char* SpawnRateModes[] = {"Steady", "OverTime", "Burst", ExternalMode};
// The constant-or-curve unions share FloatOrCurve's pair of selector names
// and payload keys; the flagged curve and the kind have their own.
inline constexpr char FlaggedCurveMode[] = "FlaggedCurve";
// The keys are named arrays rather than bare literals because some, this one included, are passed
// as template arguments, and C++ does not accept a string literal there.
inline constexpr char FlaggedCurveKey[] = "flaggedCurve";
inline constexpr char KindMode[] = "Kind";
inline constexpr char KindKey[] = "kind";
// The position in the array is the mode number. ConstantOrCurveRecord takes the array by address
// and reads elements 0 and 1, so a table passed to it needs at least two entries, the constant's
// name first.
inline constexpr const char* UniformFlaggedModes[] = {UniformMode, FlaggedCurveMode};
inline constexpr const char* UniformVaryingKindModes[] = {UniformMode, VaryingMode, KindMode};
inline constexpr const char* TextCurveModes[] = {"Named", "Curved"};
// The order must stay that of the cases in ParticleVisual::Payload: a name's index is the mode it
// stands for, so swapping two names would pair a name with another alternative's payload.
inline constexpr const char* VisualModes[] = {"Flat", "CompactFlat", "Spatial"};
// Keys shared between the setting, appearance and visual records.
inline constexpr char Setting[] = "setting";
inline constexpr char AppearanceKey[] = "appearance";
inline constexpr char SpinKey[] = "spin";
inline constexpr char Duration[] = "duration";
inline constexpr char SizeKey[] = "size";
inline constexpr char SizeSpread[] = "sizeSpread";
inline constexpr char Shape[] = "shape";
inline constexpr char Softness[] = "softness";
inline constexpr char Tint[] = "tint";
inline constexpr char StartRange[] = "startRange";
inline constexpr char Brightness[] = "brightness";
inline constexpr char SpinFlag[] = "spins";
inline constexpr char SpinRangesKey[] = "spinRanges";
inline constexpr char DrivenKey[] = "driven";
inline constexpr char AxisFlag[] = "alignsToAxis";
inline constexpr char DefaultText[] = "default";
}  // namespace value_text

// The colour constants the appearances start with.
inline constexpr Color DefaultTint{1.0f, 1.0f, 1.0f, 1.0f};
// Black with a fourth component of 1. FlatAppearance starts its edge colour with it, while the
// tints start from the white DefaultTint.
inline constexpr Color DefaultFlatColor{0.0f, 0.0f, 0.0f, 1.0f};

// ----- spawn rates -------------------------------------------------------------

struct RateCurve {
  // The hash is a literal, not computed from the struct's name or members, so renaming or
  // extending the struct leaves it unchanged.
  static constexpr uint32_t TypeHash = 0xf4b02d10u;
  Float2 range{0.0f, 0.0f};
  FloatCurveRef curve;
  bool loop = false;
  // Self is deduced, so a const record hands const members to the visitor and a mutable one hands
  // members that can be assigned. One body therefore serves both reading and writing, and the two
  // cannot drift apart.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("rateRange", self.range);
    v("rateCurve", self.curve);
    // The loop switch goes under the shared flag key, not under a key that resembles its member
    // name.
    v(value_text::Flag, self.loop);
  }
};

struct SpawnBurst {
  static constexpr uint32_t TypeHash = 0x180a9205u;
  Float2 countRange{0.0f, 0.0f};
  float time = 0.0f;
  bool flag = false;  // spawn in the first frame past the time, and again while the drawn count is not positive
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // The visitor sees the key and not the member name: countRange is known as "count" and flag as
    // "atLeastOnce". A member can be renamed freely, whereas changing a key changes the form that
    // visitors see.
    v("count", self.countRange);
    v("time", self.time);
    v("atLeastOnce", self.flag);
  }
};

// A steady rate, a curve, a burst or an external rate, chosen by mode. The four payloads are
// separate members and not a C++ union, so changing mode destroys nothing. A new alternative needs
// a name, a higher ModeCount, a member and a case, all at the same index.
struct SpawnRate {
  static constexpr uint32_t TypeHash = 0xcc5eda90u;
  static constexpr int32_t ModeCount = 4;
  // An array member cannot be initialised from another array, so the shared names are copied over
  // one element at a time.
  static constexpr const char* ModeNames[] = {value_text::SpawnRateModes[0], value_text::SpawnRateModes[1],
                                              value_text::SpawnRateModes[2], value_text::SpawnRateModes[3]};
  FloatPair steady;
  RateCurve rateCurve;
  SpawnBurst burst;
  EmptyRecord external;
  int32_t mode = 0;
  // The mode to visit is a parameter and self.mode is neither read nor changed. A caller can thus
  // visit alternative 2 while the record still says 0, and has to set the member itself when it
  // wants the choice to last.
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    switch (mode) {
      case 0: v("steady", self.steady); return true;
      case 1: v("overTime", self.rateCurve); return true;
      case 2: v("burst", self.burst); return true;
      // The external rate has no values, but its empty record is still passed so that this mode,
      // like the others, presents one key to the visitor.
      case 3: v(value_text::ExternalKey, self.external); return true;
      // For a number without an alternative, such as -1 or 4, the visitor is not called and the
      // record stays as it was; false is the caller's only sign of it.
      default: return false;
    }
  }
};

// ----- constant-or-curve records -----------------------------------------------

struct CurveRange {
  static constexpr uint32_t TypeHash = 0x031132afu;
  FloatCurveRef curve;
  Float2 range = DefaultRange;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // Where this record is itself the payload of a constant-or-curve record under the varying key,
    // that key occurs at two levels: the outer one holds this record and the inner one holds the
    // curve.
    v(value_text::VaryingKey, self.curve);
    v(value_text::Range, self.range);
  }
};

// Mode 0 a constant, mode 1 a curve record: one shape, several hashes.
template <uint32_t Hash, class Constant, class CurveRecord, const char* const* Modes, const char* CurveKey>
struct ConstantOrCurveRecord {
  // The hash parameter also makes distinct C++ types of records with equal contents.
  // Float2OrCurveFlagRange and AltFloat2OrCurveFlagRange both hold a Float2 and a CurveFlagRange,
  // yet differ in hash, texts and starting value.
  static constexpr uint32_t TypeHash = Hash;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {Modes[0], Modes[1]};
  Constant constant;
  CurveRecord curve;
  int32_t mode = 0;
  // Leaves the constant to its own type's default initialisation. Records that need a particular
  // starting value derive from this template and use the constructor below.
  ConstantOrCurveRecord() = default;
  // Explicit, so that a bare constant does not silently turn into a whole record in mode 0.
  explicit ConstantOrCurveRecord(const Constant& initial) : constant(initial) {}
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v(value_text::UniformKey, self.constant);
    // Only the curve's key varies between instantiations; the constant goes under the uniform key
    // in all of them. The two tests exclude each other, so at most one payload is visited per
    // call.
    if (mode == 1) v(CurveKey, self.curve);
    return mode == 0 || mode == 1;
  }
};

// Derives only to set the starting constant, here 0.5 for both components. The hash, the mode
// names and Payload are inherited, so the derived struct visits exactly as its base does.
struct Float2OrCurveRange
    : ConstantOrCurveRecord<0x9dc84f80u, Float2, CurveRange, value_text::UniformModes, value_text::VaryingKey> {
  Float2OrCurveRange() : ConstantOrCurveRecord(Float2{0.5f, 0.5f}) {}
};
struct Float2OrCurveFlagRange : ConstantOrCurveRecord<0xf3ba166bu, Float2, CurveFlagRange,
                                                      value_text::UniformFlaggedModes, value_text::FlaggedCurveKey> {
  // Starts in mode 0 with the same DefaultRange that CurveRange uses, so a fresh speed setting is
  // a constant range and its curve is not consulted for the payload.
  Float2OrCurveFlagRange() : ConstantOrCurveRecord(DefaultRange) {}
};
using PairOrCurveFlagRange =
    ConstantOrCurveRecord<0xeb6fdefeu, FloatPair, CurveFlagRange, value_text::UniformModes, value_text::VaryingKey>;
struct ColorOrCurve
    : ConstantOrCurveRecord<0xae329085u, Color, ColorCurveRef, value_text::UniformModes, value_text::VaryingKey> {
  // Starts as constant white, so an appearance whose tint was never set holds DefaultTint and not
  // a curve.
  ColorOrCurve() : ConstantOrCurveRecord(DefaultTint) {}
};
// The one that the spin ranges use: the constant-or-curve texts, its own hash.
struct AltFloat2OrCurveFlagRange : ConstantOrCurveRecord<0x88b36bf0u, Float2, CurveFlagRange,
                                                         value_text::UniformModes, value_text::VaryingKey> {
  // Both ends are 1, so the range starts as the single value 1, unlike the DefaultRange of
  // Float2OrCurveFlagRange.
  AltFloat2OrCurveFlagRange() : ConstantOrCurveRecord(Float2{1.0f, 1.0f}) {}
};

// A third alternative names a ramp over the input clamped to 0..1 (kind 0
// rising, 1 falling).
template <uint32_t Hash, int Initial>
struct Float2CurveOrKindOf {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr int32_t ModeCount = 3;
  static constexpr const char* ModeNames[] = {value_text::UniformMode, value_text::VaryingMode, value_text::KindMode};
  // Initial is an integer because floating-point template parameters are not available before
  // C++20. An Initial of 1 gives the constant {1, 1}, and 0 gives {0, 0}; the curve and the kind
  // start the same in both instantiations.
  Float2 constant{static_cast<float>(Initial), static_cast<float>(Initial)};
  CurveRange curve;
  TwoWayKind kind{0};
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    switch (mode) {
      case 0: v(value_text::UniformKey, self.constant); return true;
      case 1: v(value_text::VaryingKey, self.curve); return true;
      // This alternative consists of the kind alone: neither the constant nor the curve's range is
      // visited with it, though both keep their values in the record.
      case 2: v(value_text::KindKey, self.kind); return true;
      default: return false;
    }
  }
};

using Float2CurveOrKind = Float2CurveOrKindOf<0xd1d5ca46u, 0>;
using UnitFloat2CurveOrKind = Float2CurveOrKindOf<0x6b32989du, 1>;

struct Float2CurveOrKindWithFloat {
  static constexpr uint32_t TypeHash = 0x74303fb1u;
  // Uses the variant that starts at {0, 0}, and the weight below starts at 0 too, so both parts of
  // a fresh record are zero.
  Float2CurveOrKind value;
  float scalar = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Value, self.value);
    v("weight", self.scalar);
  }
};

// ----- spawn settings ------------------------------------------------------------

struct SpawnSettings {
  static constexpr uint32_t TypeHash = 0x8763b9c8u;
  // The default of 0 is not positive, so no particles retire on account of this limit until it is
  // set.
  int32_t maxParticles = 0;  // positive: live particles beyond it retire
  float coneAngle = 0.0f;
  bool flag = false;
  float scalar2 = 5000.0f;
  Float2OrCurveFlagRange firstSpeed;
  Float2OrCurveFlagRange secondSpeed;
  // In mode 3 the rate holds no numbers of its own and belongs to the spawn source, the next
  // member. The two have to be read together in that case.
  SpawnRate spawnRate;
  SpawnSource spawnSource;
  // The offset and its spread are separate floats, unlike the speeds above, which are range
  // records that can also hold a curve.
  float startOffset = 0.0f;
  float startOffsetSpread = 0.0f;
  float randomOffset = 0.0f;
  Float3 randomOffsetScale{0.0f, 0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("maxParticles", self.maxParticles);
    v("coneAngle", self.coneAngle);
    v("spawnFlag", self.flag);
    v("spawnScalar", self.scalar2);
    v("firstSpeed", self.firstSpeed);
    v("secondSpeed", self.secondSpeed);
    v("spawnRate", self.spawnRate);
    v("spawnSource", self.spawnSource);
    v("startOffset", self.startOffset);
    v("startOffsetSpread", self.startOffsetSpread);
    v("randomOffset", self.randomOffset);
    v("randomOffsetScale", self.randomOffsetScale);
  }
};

// ----- flagged settings ----------------------------------------------------------

// In the three setting records the constant-or-curve values count only
// while `flag` is set.
struct PlanarSettingWithFloat {
  static constexpr uint32_t TypeHash = 0xd77dd1ccu;
  bool flag = false;
  NamedPlanarSettingPair setting;
  // The constant starts at 1, but with the flag off by default it does not count until the flag is
  // set.
  FloatOrCurve value{1.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // The flag is visited as an ordinary field, and the setting and value follow whether or not it
    // is set. Switching a setting off therefore keeps its contents for when it is switched on
    // again.
    v(value_text::Flag, self.flag);
    v(value_text::Setting, self.setting);
    v(value_text::Value, self.value);
  }
};

struct PlanarSettingWithFloat2 {
  static constexpr uint32_t TypeHash = 0xa69ec3b8u;
  bool flag = false;
  NamedPlanarSettingPair setting;
  Float2OrCurveRange value;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v(value_text::Setting, self.setting);
    v(value_text::Value, self.value);
  }
};

struct ShortPlanarSettingWithCurves {
  static constexpr uint32_t TypeHash = 0x5a4e0d8du;
  bool flag = false;
  bool secondFlag = false;
  NamedShortPlanarSettingPair setting;
  // The two curve members start differently: this one from the constant {1, 1}, the weighted one
  // below from {0, 0} with weight 0. Exchanging their types would change both the defaults and the
  // hashes.
  UnitFloat2CurveOrKind curve;
  Float2CurveOrKindWithFloat weighted;
  float amount = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("secondFlag", self.secondFlag);
    v(value_text::Setting, self.setting);
    // The member named curve is stored under the shared value key, as in the two setting records
    // above, although its type differs in each of the three.
    v(value_text::Value, self.curve);
    v("weighted", self.weighted);
    v("amount", self.amount);
  }
};

struct FlagPair {
  static constexpr uint32_t TypeHash = 0x7c00bbebu;
  bool first = false;
  // The second flag starts set while the first starts clear, so clearing both is not the same as
  // resetting the pair to its defaults.
  bool second = true;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.first);
    v("alsoFlag", self.second);
  }
};

// ----- text, spin and range records ------------------------------------------------

struct TextOrCurve {
  static constexpr uint32_t TypeHash = 0x6dcaa553u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {value_text::TextCurveModes[0], value_text::TextCurveModes[1]};
  // With mode 0 as the start, a fresh record means the text "default" and not an empty one. The
  // text is kept when the mode changes to the curve.
  EngineString text{value_text::DefaultText};
  FloatCurveRef curve;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    // Each mode has its own key, so the text and the curve cannot be mistaken for each other even
    // though they belong to one record.
    if (mode == 0) v("text", self.text);
    if (mode == 1) v("textCurve", self.curve);
    return mode == 0 || mode == 1;
  }
};

struct FlaggedTextOrCurve {
  static constexpr uint32_t TypeHash = 0x1a2753c0u;
  bool flag = false;
  TextOrCurve value;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("entry", self.value);
  }
};

// A particle's angle and angular speed are drawn from these; the speed's
// magnitude falls by `drag` per second down to 0.
struct SpinRanges {
  static constexpr uint32_t TypeHash = 0xe57e248bu;
  FloatPair angle;
  FloatPair speed;
  // Taken off the magnitude, so it slows spin in either direction: a speed of -90 with a drag of
  // 30 comes to rest after 3 seconds. At the default of 0 the speed stays as drawn.
  float drag = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("angle", self.angle);
    v("spinSpeed", self.speed);
    v("drag", self.drag);
  }
};

// `input`: 0 nothing, 1 the particle's speed, 2 its normalized age.
struct DrivenRange {
  static constexpr uint32_t TypeHash = 0x8490cf17u;
  // Starts at 0, where nothing drives the range. The range is still visited then, so an undriven
  // record keeps it.
  RangeInput input{0};
  AltFloat2OrCurveFlagRange range;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("input", self.input);
    v("drivenRange", self.range);
  }
};

struct FlaggedFloat2Pair {
  static constexpr uint32_t TypeHash = 0x3321fa22u;
  bool flag = false;
  Float2 first{0.0f, 0.0f};
  Float2 second{0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("firstRange", self.first);
    v("secondRange", self.second);
  }
};

struct ScalarBlock {
  static constexpr uint32_t TypeHash = 0x4f9efa94u;
  bool flag = false;
  float scalar1 = 0.0f;
  float scalar2 = 0.0f;
  float scalar3 = 0.0f;
  float scalar4 = 1.0f;
  // The value is not checked here, so -1 and numbers past the end of whatever it selects can both
  // occur; code that indexes with it has to test it first.
  int32_t index = -1;  // any word is taken as it is
  bool secondFlag = false;
  bool thirdFlag = false;
  FlaggedFloat2Pair ranges;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // The block uses a key of its own for its flag, whereas the nested ranges record uses the
    // shared flag key for its one.
    v("blockFlag", self.flag);
    // The numbered scalars are told apart by their keys alone: 1 is the offset, 2 the blend, 3 the
    // fade and 4 the bias. Two swapped members here would compile without complaint, as all four
    // are floats.
    v("offset", self.scalar1);
    v("blend", self.scalar2);
    v("fade", self.scalar3);
    v("bias", self.scalar4);
    v("slot", self.index);
    v("secondary", self.secondFlag);
    v("tertiary", self.thirdFlag);
    v("ranges", self.ranges);
  }
};

struct FlaggedScalarTriple {
  static constexpr uint32_t TypeHash = 0x9fe9731fu;
  bool flag = false;
  // The three defaults are 1, 0 and 1 under the keys low, mid and high, so code reading them
  // cannot assume that they ascend.
  float scalar1 = 1.0f;
  float scalar2 = 0.0f;
  float scalar3 = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("low", self.scalar1);
    v("mid", self.scalar2);
    v("high", self.scalar3);
  }
};

// ----- particle appearances ----------------------------------------------------------

struct NamedChoiceBlock {
  static constexpr uint32_t TypeHash = 0xbb6cd9ceu;
  bool flag = false;
  NamedChoicePair named;
  // The first two scalars are the near and far values and start as 0 and 100. Their order is not
  // enforced here, so near may exceed far, or equal it, in a stored block.
  float scalar1 = 0.0f;
  float scalar2 = 100.0f;
  float scalar3 = 1.0f;
  Color color = DefaultTint;
  float scalar4 = 1.0f;
  float scalar5 = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Flag, self.flag);
    v("named", self.named);
    v("near", self.scalar1);
    v("far", self.scalar2);
    v("strength", self.scalar3);
    v("blockColor", self.color);
    v("blockScale", self.scalar4);
    v("blockOffset", self.scalar5);
  }
};

struct FlatAppearance {
  static constexpr uint32_t TypeHash = 0xc067dd6eu;
  NamedPlanarSettingPair setting;
  // Scalar numbers mean different things in different appearances. Here scalar1 is the size and
  // scalar2 its spread, as in the compact form, but in SpatialAppearance scalar1 is the softness
  // and scalar2 the brightness. Code copying between them must go by the keys.
  float scalar1 = 0.0f;
  float scalar2 = 0.0f;
  FiveWayKind kind{0};
  float scalar3 = 10.0f;
  float scalar4 = 0.0f;
  float scalar5 = 0.0f;
  ThreeWayKind secondKind{0};
  bool firstFlag = true;
  bool secondFlag = false;
  ColorOrCurve colorOrCurve;
  PairOrCurveFlagRange startRange;
  float scalar6 = 1.0f;
  float scalar7 = 0.0f;
  Color color = DefaultFlatColor;
  float scalar8 = 0.0f;
  FloatOrCurve floatOrCurve{0.0f};
  // This and the next four members each carry a flag of their own that starts clear, so a fresh
  // appearance has all five of these optional parts switched off while still holding their
  // defaults.
  NamedChoiceBlock namedChoice;
  FlaggedTextOrCurve flaggedText;
  ShortPlanarSettingWithCurves shortSetting;
  PlanarSettingWithFloat2 setting2;
  FlaggedScalarTriple triple;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Setting, self.setting);
    v(value_text::SizeKey, self.scalar1);
    v(value_text::SizeSpread, self.scalar2);
    v(value_text::Shape, self.kind);
    v("depthFade", self.scalar3);
    v("stretch", self.scalar4);
    v(value_text::Softness, self.scalar5);
    v("fill", self.secondKind);
    v("facesCamera", self.firstFlag);
    v("lit", self.secondFlag);
    v(value_text::Tint, self.colorOrCurve);
    v(value_text::StartRange, self.startRange);
    v(value_text::Brightness, self.scalar6);
    v("glow", self.scalar7);
    v("edgeColor", self.color);
    v("edgeWidth", self.scalar8);
    v("opacity", self.floatOrCurve);
    v("namedChoice", self.namedChoice);
    // The text lies three levels down: "label" holds the flagged record, its "entry" holds the
    // text-or-curve record, and that one passes "text" in mode 0 or "textCurve" in mode 1.
    v("label", self.flaggedText);
    v("shortSetting", self.shortSetting);
    v("secondSetting", self.setting2);
    v("triple", self.triple);
  }
};

struct CompactFlatAppearance {
  // Shares the setting, size and spread keys with FlatAppearance, with the same types behind them,
  // and replaces the remaining members by one constant-or-curve value that starts at 1.
  static constexpr uint32_t TypeHash = 0x11c692b1u;
  NamedPlanarSettingPair setting;
  float scalar1 = 0.0f;
  float scalar2 = 0.0f;
  FloatOrCurve value{1.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Setting, self.setting);
    v(value_text::SizeKey, self.scalar1);
    v(value_text::SizeSpread, self.scalar2);
    v(value_text::Value, self.value);
  }
};

// Has no planar setting and no size. The five members it does have use the same shared keys, types
// and defaults as their counterparts in FlatAppearance.
struct SpatialAppearance {
  static constexpr uint32_t TypeHash = 0x95374a3bu;
  FiveWayKind kind{0};
  float scalar1 = 0.0f;
  ColorOrCurve colorOrCurve;
  PairOrCurveFlagRange startRange;
  float scalar2 = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Shape, self.kind);
    v(value_text::Softness, self.scalar1);
    v(value_text::Tint, self.colorOrCurve);
    v(value_text::StartRange, self.startRange);
    v(value_text::Brightness, self.scalar2);
  }
};

// ----- particle visuals ------------------------------------------------------------------

struct FlatSpin {
  static constexpr uint32_t TypeHash = 0x7a0733e9u;
  bool flag = false;
  // Starts set, unlike the other three flags of this record.
  bool secondFlag = true;
  SpinRanges spinRanges;
  bool thirdFlag = false;
  DrivenRange driven;
  bool axisFlag = false;
  // Starts as the unit x axis. Nothing here normalises a stored axis, so a reader that needs unit
  // length must see to it.
  Float3 axis{1.0f, 0.0f, 0.0f};
  float scalar = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::SpinFlag, self.flag);
    v("randomDirection", self.secondFlag);
    v(value_text::SpinRangesKey, self.spinRanges);
    v("followsVelocity", self.thirdFlag);
    v(value_text::DrivenKey, self.driven);
    v(value_text::AxisFlag, self.axisFlag);
    v("axis", self.axis);
    v("axisBlend", self.scalar);
  }
};

struct CompactFlatSpin {
  static constexpr uint32_t TypeHash = 0x63941994u;
  bool flag = false;
  SpinRanges spinRanges;
  DrivenRange driven;
  // Unlike FlatSpin, this form has the axis flag but no axis vector or blend to go with it.
  bool axisFlag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::SpinFlag, self.flag);
    v(value_text::SpinRangesKey, self.spinRanges);
    v(value_text::DrivenKey, self.driven);
    v(value_text::AxisFlag, self.axisFlag);
  }
};

struct SpatialSpin {
  static constexpr uint32_t TypeHash = 0x03daf418u;
  bool randomOrientation = false;
  // Starts at 6, whereas the other kinds in these records start at 0. Replacing the initialiser by
  // an empty one could therefore change the default.
  TermKind axisKind{6};
  // One pair for each of three axes, in place of the angle, speed and drag of SpinRanges. All
  // three visuals store their spin under one shared key, so the visual's own type decides how that
  // entry is read.
  FloatPair first;
  FloatPair second;
  FloatPair third;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("randomOrientation", self.randomOrientation);
    v("axisKind", self.axisKind);
    v("firstAxis", self.first);
    v("secondAxis", self.second);
    v("thirdAxis", self.third);
  }
};

struct FlatVisual {
  static constexpr uint32_t TypeHash = 0x782753c1u;
  FlagPair flags;
  bool kindFlag = false;  // the appearance's sheet resolves under kind 1
  PlanarSettingWithFloat setting;
  // Both flat visuals start with 0.5 here; SpatialVisual has no duration, so code that handles all
  // three modes needs another source for it in mode 2.
  float duration = 0.5f;
  FlatAppearance appearance;
  FlatSpin spin;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flags", self.flags);
    v("kindFlag", self.kindFlag);
    v("visualSetting", self.setting);
    v(value_text::Duration, self.duration);
    v(value_text::AppearanceKey, self.appearance);
    v(value_text::SpinKey, self.spin);
  }
};

struct CompactFlatVisual {
  static constexpr uint32_t TypeHash = 0xe143c87au;
  float duration = 0.5f;
  CompactFlatAppearance appearance;
  CompactFlatSpin spin;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(value_text::Duration, self.duration);
    v(value_text::AppearanceKey, self.appearance);
    v(value_text::SpinKey, self.spin);
  }
};

struct SpatialVisual {
  static constexpr uint32_t TypeHash = 0x0caccd3fu;
  bool flag = false;
  bool secondFlag = false;
  // A name and not a loaded object: the record owns the string under the key "model" and holds no
  // reference to what it names.
  EngineString text;
  SpatialAppearance appearance;
  SpatialSpin spin;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("visible", self.flag);
    v("castsShadow", self.secondFlag);
    v("model", self.text);
    v(value_text::AppearanceKey, self.appearance);
    v(value_text::SpinKey, self.spin);
  }
};

// All three alternatives are kept; the mode says which one is in force.
struct ParticleVisual {
  static constexpr uint32_t TypeHash = 0xc5763ae8u;
  static constexpr int32_t ModeCount = 3;
  static constexpr const char* ModeNames[] = {value_text::VisualModes[0], value_text::VisualModes[1],
                                              value_text::VisualModes[2]};
  // Going from mode 0 to 2 and back finds the flat settings as they were. The price is that each
  // visual takes the memory of all three alternatives.
  FlatVisual flat;
  CompactFlatVisual compactFlat;
  SpatialVisual spatial;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    // Only the chosen alternative reaches the visitor, so the settings of the other two live in
    // memory alone and are not part of what a visit passes on.
    switch (mode) {
      case 0: v("flat", self.flat); return true;
      case 1: v("compactFlat", self.compactFlat); return true;
      case 2: v("spatial", self.spatial); return true;
      default: return false;
    }
  }
};

// ----- the colour block of the asset definition --------------------------------

// Its second colour and sixth scalar share the appearances' tint and start
// range keys; its kind is stored under the first name of its own kind.
struct ColorResourceBlock {
  static constexpr uint32_t TypeHash = 0x56511528u;
  ColorResourceKind kind{0};
  // Starts set, while most flags in these records start clear.
  bool flag = true;
  Color color{0.0f, 0.0f, 0.0f, 0.0f};
  float scalar1 = 1.0f;
  float scalar2 = 1.0f;
  float scalar3 = 0.0f;
  float scalar4 = 1.0f;
  float scalar5 = 0.0f;
  // Owned by value and empty at first. The list goes to the visitor as one member, so the visitor
  // has to handle a vector as well as single values.
  std::vector<NamedReference> resources;
  Color secondColor = DefaultTint;
  float scalar6 = 1.0f;
  float scalar7 = 0.0f;
  float scalar8 = 0.5f;
  KeyframeCurveRef curve;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // The key is taken from the kind's own name table, so renaming or reordering the first name
    // there also changes the key under which the kind is stored.
    v(ColorResourceKind::Names[0], self.kind);
    v(value_text::Flag, self.flag);
    v("color", self.color);
    v("intensity", self.scalar1);
    v("scale", self.scalar2);
    v("offset", self.scalar3);
    v("opacity", self.scalar4);
    v("bias", self.scalar5);
    v("resources", self.resources);
    v(value_text::Tint, self.secondColor);
    // A plain float here, while the appearances keep a constant-or-curve record under the same
    // key. The key alone does not tell the type; the enclosing record does.
    v(value_text::StartRange, self.scalar6);
    v("fadeIn", self.scalar7);
    v("fadeOut", self.scalar8);
    v(value_text::Curve, self.curve);
  }
};

}  // namespace engine
