#pragma once
// The records the effect bindings hang off model instances and scene nodes,
// kept in the scene layer so that the renderer, which draws the models,
// reads them where it collects a model's meshes (the bindings above it
// write them). A binding that stops affecting a model clears the record's
// enabled byte or flag; the record stays in the owner's list for the
// owner's life.
//
// Each record class has its own process-wide type id, taken from
// AllocateTypeId on first use (safe from any thread).
#include <cstdint>

#include "core/scene/scene_materials.h"
#include "engine/math.h"

namespace engine {

// The colour every record starts from (the effect records' default colour
// too: opaque white).
inline constexpr Vector4 ExtensionDefaultColour{1.0f, 1.0f, 1.0f, 1.0f};

// The getters: the class's id (the out argument written and returned).
int32_t* GetEffectExtensionTypeId(int32_t* out);
int32_t* GetColorExtensionTypeId(int32_t* out);
int32_t* GetNodeMarkExtensionTypeId(int32_t* out);
int32_t* GetLightExtensionTypeId(int32_t* out);
int32_t* GetPlaneExtensionTypeId(int32_t* out);

template <int32_t* (*Getter)(int32_t*)>
class TypedExtension : public ExtensionRecord {
 public:
  static int32_t StaticTypeId() {
    int32_t id = 0;
    return *Getter(&id);
  }
  int32_t TypeId() const override { return StaticTypeId(); }
};

class EffectExtension final : public TypedExtension<&GetEffectExtensionTypeId> {
 public:
  static constexpr float NoLimit = 2000000.0f;
  float parameter = 5.0f;
  Vector4 colour = ExtensionDefaultColour;
  uint8_t enabled = 0;
  float limit = NoLimit;
  float rampAScale = NoLimit;
  float rampAOffset = 0.0f;
  float rampBScale = NoLimit;
  float rampBOffset = 0.0f;
  uint32_t mask = 0xffffffffu;
};

// While enabled, the model's meshes are drawn tinted by `colour` (its red,
// green and blue multiply their base colour).
class ColorExtension final : public TypedExtension<&GetColorExtensionTypeId> {
 public:
  uint8_t enabled = 0;
  Vector4 colour = ExtensionDefaultColour;
};

class NodeMarkExtension final : public TypedExtension<&GetNodeMarkExtensionTypeId> {
 public:
  uint8_t flag = 0;
};

// While enabled, colour A (red, green, blue) is a light of the model's own:
// its meshes are lit by it from every side, besides the view's lights.
class LightExtension final : public TypedExtension<&GetLightExtensionTypeId> {
 public:
  Vector4 colourA{};
  Vector4 colourB{};
  float value1 = 200.0f;
  float value2 = 200.0f;
  float value3 = 0.0f;
  float value4 = 0.25f;
  uint8_t flag3 = 0;
  uint8_t enabled = 0;
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
};

// Written by the node plane component; fields the first active update
// writes start at zero.
class PlaneExtension final : public TypedExtension<&GetPlaneExtensionTypeId> {
 public:
  uint8_t flag = 0;
  int32_t value = 0;
  Vector4 plane{0.0f, 1.0f, 0.0f, 0.0f};  // the engine's default plane: y = 0
  float distanceTerm = 1.0f;
  float falloffTerm = 0.000001f;
  Float3 colourVector{};
  Vector4 firstColour{};
  float a = 0.0f;
  float b = 0.0f;
  Vector4 secondColour{};
  float c = 0.0f;
  float d = 0.0f;
  Float3 offset{};
  float last = 0.0f;
};

}  // namespace engine
