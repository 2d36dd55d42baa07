#pragma once
// The descriptors of the effect types as the running instances read them.
#include <cstdint>
#include <vector>

#include "effects/records/curves.h"
#include "effects/types/emitter_descriptors.h"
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
  float scale = 1.0f;      // multiplies the scale of the effect's emitters
  float timeScale = 1.0f;  // multiplies their frame time
};

class ParticleSystemDescriptor : public EffectModuleDescriptor {
 public:
  bool autoDuration = false;
  float playProbability = 1.0f;  // above 1 (the upper bound): plays without a draw
  std::vector<EmitterEntry> emitters;
  bool useSeed = false;
};

class GpuParticleEffectDescriptor : public EffectDescriptorBase {};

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

// One listed flare element: its key and its element descriptor.
struct FlareElementEntry {
  EngineString key;
  DescriptorRef element;
};

class FlareEffectDescriptor : public EffectDescriptorBase {
 public:
  struct Placement {
    uint8_t fixedPosition = 0;
    float flareRadius = 1.0f;     // scales every sprite's first strength; a fixed flare's culling radius
    float strengthFactor = 1.0f;  // scales the second strength; enters the query rate
  };
  struct Fade {
    int32_t first = 0;
    int32_t second = 0;
    float fadeTime = 0.0f;  // the time the smoothed visibility takes to follow
  };
  Placement placement;
  Fade fade;
  FloatCurveRef distanceCurves[2];
  FloatCurveRef angleCurves[2];
  uint8_t scaleQueryWithDistance = 0;
  uint8_t secondPass = 0;
  uint8_t followView = 0;
  float queryScale = 1.0f;
  float quadValue = 0.0f;
  float pullDistance = 0.0f;
  std::vector<FlareElementEntry> elements;
};

class FlareElementDescriptor : public TypedDescriptor {
 public:
  uint8_t enabled = 1;
  EngineString textureName;
  uint8_t drawOptions[2] = {};  // 0: into the screen-effect layer; 1: turns with the screen centre
  DescriptorRef scalarTracks[3];
  DescriptorRef colourTrack;
  int32_t firstValue = 0;
  float size = 8.0f;
  float placement[4] = {};  // offset along the line to the centre, displacement x and y, base angle
  int32_t secondValue = 0;
  float timing[4] = {};  // the last one is the period
  FloatCurveRef curves[2];
};

}  // namespace engine::effects
