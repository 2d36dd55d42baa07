#pragma once
// The descriptors of the effect types as the running instances read them.
#include <cstdint>
#include <vector>

#include "effects/types/type_catalogue.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine::effects {

class EffectDescriptorBase : public TypedDescriptor {
 public:
  EngineString attachNodeName;  // empty: the model's own node
  bool playOnAttach = false;
  float playChance = 1.0f;
  bool alwaysVisible = false;  // refuses hiding for all reasons
};

class EffectModuleDescriptor : public EffectDescriptorBase {
 public:
  float duration = 0.0f;
  bool expireWhenDone = true;
};

// One listed child of a group: its name (may be empty) and its descriptor.
struct ChildEffect {
  EngineString name;
  DescriptorRef descriptor;
};

class EffectGroupDescriptor : public EffectDescriptorBase {
 public:
  std::vector<ChildEffect> childEffects;
};

class MeshEffectDescriptor : public EffectDescriptorBase {
 public:
  bool renderOptionA = false;  // set: render flags 0
  bool renderOptionB = false;  // with A clear: bit 1 of the flags
  InternedString boneGroup;
  DescriptorRef floatTrackA;
  DescriptorRef floatTrackB;
  DescriptorRef colorTrack;
  float period = 1.0f;
  bool deferredUpdate = false;
  uint8_t renderLayer = 0;
  bool lightOn = false;
  float lightValues[6] = {};
  Vector4 lightColor;
  bool lightTakesObjectColor = false;
  EngineString modelName;
};

}  // namespace engine::effects
