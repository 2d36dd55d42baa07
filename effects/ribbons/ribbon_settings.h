#pragma once
// The common ribbon settings record: what every ribbon effect reads of its
// settings, by role. Curves are shared by count when a record is copied;
// texts, arrays and plain values are copied. Stored as the emitter-shape
// level (lead 0xcdcc39f7 over the module level): its switches, mode, main
// settings, shape settings and motion blocks, fade pair and integer. After
// every read the values by role below that have a stored counterpart are
// baked from it (BakeStoredBlocks says which); the others have no stored
// form and keep what they were given.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/records/curves.h"
#include "effects/records/effect_values.h"
#include "effects/records/shape_records.h"
#include "effects/types/effect_descriptors.h"
#include "engine/math.h"

namespace engine {

// A 64-sample table over the age 0..1 (sample centres).
// 64 samples of a curve with their domain: `scale` samples per unit of the
// input from `offset` on (the tables baked over the age span 0 to 1).
struct AgeTable {
  bool present = false;
  float samples[64] = {};
  float scale = 64.0f;
  float offset = 0.0f;
};

struct RibbonMotion {
  Float3 drift;
  float pushStrength = 0.0f;
  AgeTable pushTable;
  AgeTable forceTable;
};

struct RibbonGradient {
  // 256 entries of four channels (0..255, alpha last); empty: all 255.
  std::vector<Vector4> table;
  float gradientScale = 256.0f;  // entries per unit of age
  int32_t fadeMode = 0;          // 1: the end fades scale the colour, else alpha
  float headFade = 0.0f;
  bool headFadeAbsolute = false;  // false: a fraction of the ribbon's length
  float tailFade = 0.0f;
  bool tailFadeAbsolute = false;
};

struct RibbonDirectionModifier {
  int32_t kind = 0;  // 0 driven by time, 1 by travelled distance
  Float3 fixedDirection{0.0f, 0.0f, 1.0f};
  int32_t directionMode = 0;  // 0 the ribbon's direction, 1 fixed, else the default axis
  float amplitudeA = 0.0f;
  float amplitudeB = 0.0f;
  float period = 1.0f;
  float coneAngle = 0.0f;  // radians; a full sphere or more: any direction
  float tilt = 0.0f;
  uint32_t enabled = 1;
};

struct RibbonTextureLayer {
  int32_t mode = 0;     // layer 0's mode word
  bool enabled = false; // layer 1's enable byte
  // The layer's texture by name (empty: none; a name with no image draws
  // nothing of the layer).
  std::string texture;
  Float2 angleRange;
  Float2 angleRateRange;
  Float2 scrollSpeedRange;
  Float2 scrollAngleRange;
  Float2 baseVector;
  float baseVectorJitter[2] = {};
};

// The extra group of the drawing: the material's own texture with two
// optional ones, the values handed to the shaders as they are, and the two
// colours every layer is multiplied by. Only its switch, first texture and
// colours have a stored counterpart (the material of the appearance); the
// others keep what they are given.
struct RibbonExtraGroup {
  bool enabled = false;
  std::string textureA;
  bool hasTextureB = false;
  std::string textureB;
  bool hasTextureC = false;
  std::string textureC;
  float pairA[2] = {};
  float pairB[2] = {};
  uint8_t flag = 0;
  float valueA = 1.0f;
  float triple[3] = {0.0f, 1.0f, 0.0f};
  float quad[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  float valueB = 0.0f;
  float valueC = 0.0f;
  float valueD = 1.0f;
  Color colourA{1.0f, 1.0f, 1.0f, 1.0f};
  Color colourB{1.0f, 1.0f, 1.0f, 1.0f};
};

// Fade factors by distance, one set for the near side and one for the far
// side of an emitter shape (stored and carried).
struct EffectDistanceFadeParams {
  static constexpr uint32_t TypeHash = 0xa0ae2078u;
  float fadeStart = 0.0f;
  float fadeEnd = 1.0f;
  float sizeFactor = 1.0f;
  float factor = 1.0f;
  float alphaFactor = 1.0f;
  float sixthFactor = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("fadeStart", self.fadeStart);
    v("fadeEnd", self.fadeEnd);
    v("sizeFactor", self.sizeFactor);
    v("factor", self.factor);
    v("alphaFactor", self.alphaFactor);
    v("shapeFadeFactor", self.sixthFactor);
  }
};

struct FadePairParams {
  static constexpr uint32_t TypeHash = 0x12d26602u;
  EffectDistanceFadeParams nearFade;
  EffectDistanceFadeParams farFade;
  float extraValue = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("nearFade", self.nearFade);
    v("farFade", self.farFade);
    v("extraValue", self.extraValue);
  }
};

// How many stored appearance kinds outside 0 to 6 the bakes have drawn as
// mode 6 (each logged once, when read).
int32_t RibbonRenderModesBounded();

class RibbonSettings : public EffectModuleDescriptor {
 public:
  EFFECT_RECORD_LEVEL();

  // Stored and carried; no ribbon reads them.
  bool switch2 = false;
  bool shapeToggleA = false;
  bool shapeToggleB = true;
  ThreeWayChoice firstMode;
  ShapeMainSettingsParams mainSettings;
  ShapeSettingsParams shapeSettings;
  ShapeMotionParams shapeMotion;
  FadePairParams visibility;
  int32_t integerC = -1;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switch2", self.switch2);
    v("shapeToggleA", self.shapeToggleA);
    v("shapeToggleB", self.shapeToggleB);
    v("firstMode", self.firstMode);
    v("mainSettings", self.mainSettings);
    v("shapeSettings", self.shapeSettings);
    v("motion", self.shapeMotion);
    v("visibility", self.visibility);
    v("integerC", self.integerC);
  }
  static void AfterRead(RibbonSettings& self) { self.BakeStoredBlocks(); }
  // The gradient from the main settings' colour curve, flagged fades and
  // fade target; the motion from the motion block's drift, curves and push;
  // the distance fade from the visibility block's far set;
  // the shape's render mode, mesh counts, layers, widths, lifetime,
  // per-point values and noise (BakeShape).
  void BakeStoredBlocks();
  void BakeShape();

  RibbonGradient colourGradient;
  Float2 widthRange{1.0f, 1.0f};
  FloatCurveRef widthCurve;
  int32_t widthCurveMode = 0;
  Float2 widthBaseRange;
  float lightAdd = 0.0f;
  float value88Constant = 0.0f;
  AgeTable value88Table;
  int32_t value88Mode = 0;
  RibbonTextureLayer layer0;
  RibbonTextureLayer layer1;  // its `enabled` is the second-layer flag
  RibbonExtraGroup extra;
  Float2 value32Range;
  Float2 value32BaseRange;
  AgeTable value32Table;
  int32_t value32TableMode = 0;
  FloatCurveRef lifeFadeCurve;
  float lifetime = 1.0f;
  float spinRate = 0.0f;  // degrees per second (render mode 0)
  int32_t renderMode = 6;
  RibbonMotion motion;
  float scaleNoisePeriod = 0.0f;
  float scaleMin = 1.0f;
  float scaleMax = 1.0f;
  int32_t scaleNoiseByDistance = 0;
  bool offsetNoiseEnabled = false;
  float offsetNoisePeriods[3] = {};
  float offsetNoiseAmplitudes[3] = {};
  int32_t offsetNoiseByDistance = 0;
  float rotationNoisePeriod = 0.0f;
  float rotationMin = 0.0f;  // degrees
  float rotationMax = 0.0f;
  float halfWidth = 0.0f;
  Float2 startDistanceRange;
  bool lightingA = false;
  bool lightingB = false;
  // At most three are simulated (a segment has three states).
  std::vector<RibbonDirectionModifier> modifiers;
  float fadeNear = 0.0f;
  float fadeFar = 0.0f;
  float fadeFarValue = 1.0f;
  bool hideWithOwner = false;
  uint8_t flag = 0;
  // The view-mode test: 0 the owner's render object decides (a first-person
  // view model's), 1 always, else never. No stored form sets it, and a beam
  // that passes the test is corrected for the first view's projection, so
  // the default asks the owner: "always" would bend every third-person beam.
  int32_t modeWord = 0;
  int32_t widthScaleMode = 0;  // 0: widths scale by the view's width scale
  bool flip = false;
  bool restartOnRequest = false;
  float pointSpacing = 0.1f;
  float bendValue = 1.0f;
  Float2 scrollVector;
  Float2 scrollAngleRange;
  int32_t stripCount = 0;  // render modes 0 and 3
  bool stripCountPositive = false;
  int32_t secondStripCount = 0;
  bool secondStripCountPositive = false;
  static constexpr int32_t DefaultTubeSides = 4;
  int32_t tubeSides = DefaultTubeSides;  // render mode 5
  bool optionalPass = false;
  bool bounded = false;
  bool late = false;
  bool lighting = false;
  // Render values handed to the shaders as they are.
  bool selectorFlagA = false;
  bool selectorFlagB = false;
  int32_t selectorWord = 0;
  float renderValues[6] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};  // A..F
  bool hasOverrideValue = false;
  float overrideValue = 0.0f;
  float timeValue = 0.0f;
  float renderValueG = 0.0f;
  float rangeEnds[2] = {0.0f, 1.0f};
  float renderValueH = 1.0f;
  float renderValueI = 1.0f;
  float renderValueJ = 1.0f;
  float renderValueK = 1.0f;
  float renderDistance = 0.0f;

  // The material key of the settings' render mode (the renderer's cache).
  int32_t MaterialKey() const;
};
// The emitter-shape module's descriptor: the ribbon settings.
using EmitterShapeDescriptor = RibbonSettings;

}  // namespace engine
