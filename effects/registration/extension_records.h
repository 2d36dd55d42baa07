#pragma once
// The records the effect bindings hang off model instances and scene nodes:
// the renderer reads them when it draws the model. A binding that stops
// affecting a model clears the record's enabled byte or flag; the record
// stays in the owner's list for the owner's life.
//
// Each record class has its own process-wide type id, taken from
// AllocateTypeId on first use (safe from any thread). The lists are the
// scene layer's attribute blocks (ExtensionList): a model's own block and,
// per scene node, the block SceneNodeTree::GetNodeAt gives. They are not
// locked: records are looked up and made on the script thread and by the
// plane component's job, which touches only its own model's record.
#include <cstdint>

#include "core/scene/model_instance.h"
#include "effects/records/shape_records.h"
#include "engine/math.h"

namespace engine {

// DefaultColor, the colour every record and binding starts from, is the
// effect records' default colour (shape_records.h).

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
  Vector4 colour = DefaultColor;
  uint8_t enabled = 0;
  float limit = NoLimit;
  float rampAScale = NoLimit;
  float rampAOffset = 0.0f;
  float rampBScale = NoLimit;
  float rampBOffset = 0.0f;
  uint32_t mask = 0xffffffffu;
};

class ColorExtension final : public TypedExtension<&GetColorExtensionTypeId> {
 public:
  uint8_t enabled = 0;
  Vector4 colour = DefaultColor;
};

class NodeMarkExtension final : public TypedExtension<&GetNodeMarkExtensionTypeId> {
 public:
  uint8_t flag = 0;
};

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

// Get-or-create on a model's list (create false: find only).
EffectExtension* GetOrCreateEffect(ModelInstance* model, bool create);
EffectExtension* FindEffect(ModelInstance* model);
ColorExtension* GetOrCreateColor(ModelInstance* model, bool create);
LightExtension* GetOrCreateLight(ModelInstance* model, bool create);
LightExtension* FindLight(ModelInstance* model);
PlaneExtension* GetOrCreatePlane(ModelInstance* model, bool create);
// A scene node's effect record through the node's list, which is made only
// when `create` is set; null when the node has no list and none was made.
EffectExtension* GetOrCreateNodeEffect(SceneNodeTree* tree, SceneNode* node, bool create);
NodeMarkExtension* FindNodeMark(SceneNodeTree* tree, SceneNode* node);

// Sets or clears the mark of the named node of the model (nothing when the
// model has no node of that name; clearing makes no list or record), then
// clears the node's state bit 0x100 after a write.
void SetNodeMark(ModelInstance* model, std::string_view nodeName, bool on);

}  // namespace engine
