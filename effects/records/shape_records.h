#pragma once
// The main settings block of the emitter-shape module records and the small
// records that exist only inside it. Other names of records reused here:
// HeldReferenceParams = NamedPlanarSettingPair, ReferenceRangeChoiceParams =
// PlanarSettingWithFloat2, FloatOrCurveCParams = FloatOrCurve,
// KeyframeScaleParams = KeyframeCurveRange, FloatRangeParams = FloatPair;
// a TextureNameRef is stored as its name alone (NamedReference).
#include <cstdint>

#include "effects/records/emitter_records.h"

namespace engine::effects {

// Where an emitter shape's elements take their colour from.
struct ShapeColorSource {  // TwoWayEnumD
  static constexpr uint32_t TypeHash = 0xd8e2faf6u;
  static constexpr const char* Names[] = {"Vertex", "Texture"};
  int32_t value = 0;
};
// What the end fades of a shape scale: the alpha (0) or the colour (1).
struct ShapeFadeTarget {  // TwoWayEnumG
  static constexpr uint32_t TypeHash = 0x2708ab38u;
  static constexpr const char* Names[] = {"Alpha", "Color"};
  int32_t value = 0;
};

// Fade lengths toward both ends of a shape's span; a set flag makes the
// length absolute, a clear one a fraction of the span.
struct TwoFlaggedFloatsParams {
  static constexpr uint32_t TypeHash = 0xd46597dfu;
  float firstValue = 0.0f;
  bool firstFlag = false;
  float secondValue = 0.0f;
  bool secondFlag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("firstValue", self.firstValue);
    v("firstFlag", self.firstFlag);
    v("secondValue", self.secondValue);
    v("secondFlag", self.secondFlag);
  }
};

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
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"Range", value_text::CurveMode};
  FloatPair valueRange{1.0f, 1.0f};
  KeyframeCurveRange valueCurve;
  int32_t mode = 0;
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
  bool shapeFlagD = true;
  ShapeColorSource textureColor;
  float shapeValueA = 1.0f;
  ColorCurveRef colorOrCurve;  // a curve on its own, not a choice
  float shapeValueB = 1.0f;
  RangeOrKeyframeParams floatOrCurve;
  float shapeValueC = 0.0f;
  float shapeValueD = 1.0f;
  float shapeValueE = 0.0f;
  FloatOrCurve shapeCurveChoice;
  float shapeValueF = 1.0f;
  float coefE = 0.0f;
  ShapeFadeTarget twoWayValue;
  NamedPlanarSettingPair reference;
  Float2 shapeRange = DefaultFloat2;
  bool shapeFlagE = false;
  PlanarSettingWithFloat2 referenceRange;
  TwoFlaggedFloatsParams flaggedValues;
  FlaggedValueParams flaggedLimit;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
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

}  // namespace engine::effects
