#pragma once
// The descriptors of the effect types as the running instances read them.
#include <cstdint>
#include <vector>

#include "effects/records/curves.h"
#include "effects/records/descriptor_records.h"
#include "effects/types/catalogues.h"
#include "effects/types/emitter_descriptors.h"
#include "effects/types/type_catalogue.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Stored fields are kept under the names the running instances read them
// by; the stored keys are those of the asset records (name, autoStart,
// startChance, ignorePause; duration, loop; fitDuration, paramA, chance,
// emitterEntries, seedRandom).
class EffectDescriptorBase : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();

  EngineString attachNodeName;  // stored as the name; empty: the model's own node
  bool playOnAttach = false;    // starts on creation (subject to playChance)
  float playChance = 1.0f;
  bool alwaysVisible = false;  // refuses hiding (pausing) for all reasons

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.attachNodeName);
    v("autoStart", self.playOnAttach);
    v("startChance", self.playChance);
    v("ignorePause", self.alwaysVisible);
  }
};

class EffectModuleDescriptor : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  float duration = 0.0f;
  // Stored under the key "loop", but read in the runtime's sense: set, a
  // timed instance expires once its duration is used; clear, it starts its
  // time over (the timed instances and the particle systems read it so).
  bool expireWhenDone = true;
  float scale = 1.0f;      // multiplies the scale of the effect's emitters
  float timeScale = 1.0f;  // multiplies their frame time

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("duration", self.duration);
    v("loop", self.expireWhenDone);
  }
};

// Also the emitter set module of the asset records (one class).
class ParticleSystemDescriptor : public EffectModuleDescriptor {
 public:
  EFFECT_RECORD_LEVEL();

  bool autoDuration = false;  // stored as fitDuration
  float paramA = 1.0f;
  float playProbability = 1.0f;  // stored as chance; above 1 (the upper bound): plays without a draw
  std::vector<EmitterEntry> emitters;  // stored as emitterEntries, records of the emitter catalogue
  bool useSeed = false;                // stored as seedRandom

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("fitDuration", self.autoDuration);
    v("paramA", self.paramA);
    v("chance", self.playProbability);
    auto entries = ListView<EmitterEntry, &EmitterEntry::key, &EmitterEntry::emitter, &GetEmitterSetEntryClassDesc>(
        self.emitters);
    v("emitterEntries", entries);
    v("seedRandom", self.useSeed);
  }
};
using EmitterSetModuleDescriptor = ParticleSystemDescriptor;

// One listed child of a group: its name (may be empty) and its descriptor.
struct ChildEffect {
  EngineString name;
  CatalogueDescriptorRef descriptor;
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
  CatalogueDescriptorRef floatTrackA;
  CatalogueDescriptorRef floatTrackB;
  CatalogueDescriptorRef colorTrack;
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
  CatalogueDescriptorRef element;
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

// The flare element root type's descriptor: the header and the type's
// member only; the element type's descriptor adds the sprite's values.
class FlareElementDescriptorBase : public CatalogueDescriptor {};

class FlareElementDescriptor : public FlareElementDescriptorBase {
 public:
  uint8_t enabled = 1;
  EngineString textureName;
  uint8_t drawOptions[2] = {};  // 0: into the screen-effect layer; 1: turns with the screen centre
  CatalogueDescriptorRef scalarTracks[3];
  CatalogueDescriptorRef colourTrack;
  int32_t firstValue = 0;
  float size = 8.0f;
  float placement[4] = {};  // offset along the line to the centre, displacement x and y, base angle
  int32_t secondValue = 0;
  // The turn (radians) per half-height its flare lies from the screen's
  // centre; the last one is the period of its timeline.
  float timing[4] = {};
  FloatCurveRef curves[2];
};

}  // namespace engine
