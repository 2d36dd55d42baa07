#pragma once
// The shared settings of a CPU particle emitter, under the role names the
// particle runtime reads them by. The emitter record of the effect assets
// maps its stored fields onto these.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "effects/particles/particle_params.h"
#include "effects/particles/upload_tables.h"
#include "effects/records/emitter_records.h"
#include "effects/types/catalogues.h"
#include "effects/types/emitter_descriptors.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// A band of view distances: from `start` to `end` the particles' alpha
// goes from 1 to `value` and their size from 1 to `scale`.
struct EmitterBand {
  float start = 0.0f;
  float end = 0.0f;
  float value = 1.0f;
  float scale = 1.0f;
};

struct SpawnBand {
  float offset = 0.0f;
  float value = 1.0f;
};

struct ChildEntry {
  EngineString name;
  int32_t spawnCount = 0;
};

struct LayerBlock {
  bool enabled = false;
  LayerAnimation animation;
  LayerSetup setup;
  // The timing came from the visual's sheet record: its rate is in frames
  // per second, made per unit of age at each birth (FitSheetTiming).
  bool sheetTiming = false;
};

struct RotationBlock {
  Float2 startAngle;
  Float2 angularSpeed;
  float angularDrag = 0.0f;
  bool constantRotation = false;
  bool randomStartAngle = false;
};

struct MotionBlock {
  int32_t mode = 0;
  FloatParam parameter;
};

// A trigger entry of an event list: the target emitter's name and a value.
struct EmitterEvent {
  EngineString target;
  int32_t value = 0;
};

// The sprite values of the draw constants and the emitter record (geometry
// kind 0 unless noted): the lighting choices, the reference values of kinds
// 0 and 1, the shader values 1-4 and vector that only the shaders read, the
// layer-1 value and extra switch, the soft block, and the eight values of
// the sprite record (a, b, c, k1, k2, k3, k4, d).
struct SpriteDrawValues {
  int32_t lighting = 0;  // the sprite lighting choice 0-4
  float reference[2] = {1.0f, 1.0f};
  uint32_t shaderValues[4] = {};
  float shaderVector[3] = {};
  uint32_t layer1Value = 0;
  bool layer1Extra = false;
  float softDepth = 1.0f;
  uint32_t softFirst = 0;
  float softSecond = 0.0f;
  bool softSub = false;
  bool colourModeSwitch = false;
  bool extraSwitch = false;
  float record[8] = {};
};

// How layers 1 and 2 and the fade of sprite particles look over a
// particle's life: layer 1's two appearance values (mode 0 a drawn value,
// 1 a curve plus a drawn offset, 2 a ramp over the age, rising or falling
// by sub-mode) and its fixed third, layer 2's blend (mode 1 a curve plus a
// drawn offset, else a drawn value) and the fade (mode 1 a curve, else a
// constant).
struct AppearanceValue {
  int32_t mode = 0;
  int32_t subMode = 0;
  Float2 valueRange;
  Float2 offsetRange;
  FloatCurveRef curve;
};
struct LayerLook {
  AppearanceValue appearance[2];
  float appearanceThird = 0.0f;
  int32_t blendMode = 0;
  FloatCurveRef blendCurve;
  Float2 blendRange;
  Float2 blendOffsetRange;
  int32_t fadeMode = 0;
  float fadeConstant = 1.0f;
  FloatCurveRef fadeCurve;
  // The shading block of sprites: when on, its two bytes go into each
  // particle at birth.
  bool shadingEnabled = false;
  uint8_t shadingBytes[2] = {};
};

// The running fields of the CPU emitter settings that are plain values.
// They sit together so that a descriptor copy moves them as one block.
struct EmitterRunningValues {
  // Source and space.
  float scale = 1.0f;
  float timeScale = 1.0f;
  int32_t lightMode = -1;
  bool emits = true;
  bool localSpace = false;
  bool interpolationSource = false;
  int32_t geometryKind = 0;  // 0 sprites, 1 sprites of the second kind, 2 mesh particles
  bool randomOrientation = false;  // mesh particles start turned at random
  // Mesh particles of the spatial visual turn about their three axes: each
  // particle draws one speed (radians a second) from each range, x, y, z.
  Float2 spatialSpin[3];
  bool HasSpatialSpin() const {
    for (const Float2& range : spatialSpin) {
      if (range.x != 0.0f || range.y != 0.0f) return true;
    }
    return false;
  }
  int32_t shapeKind = 0;     // 0 point, 1 mesh, 2 matrix list, 3 capsules, 4 provider
  bool targetSwitch = false;

  // Particle life and look.
  float lifetimeMin = 1.0f;
  float lifetimeMax = 1.0f;
  float sizeGrowth = 0.0f;
  RotationBlock rotation[2];  // geometry kinds 0/2 and 1
  Float2 pivot[2];  // pivot offsets of geometry kinds 0 and 1, in [-1, 1]
  bool mirror[2] = {};
  bool orient[2] = {};
  bool stretch[2] = {};
  bool thirdOrientation[2] = {};  // the quads' third mode, below orient and stretch

  // Motion.
  Float3 gravity;
  float drag = 0.0f;
  bool inheritVelocity = false;
  bool followPosition = true;
  bool followAxis = false;
  // Whether the owner's render object can suppress the emitter
  // (EmitterInstance::IsOwnerSuppressed).
  uint8_t ownerSuppression = 0;
  bool alignAxisToVelocity = false;
  Float3 alignReference;
  int32_t axisChoice[5] = {4, 4, 4, 4, 2};  // per shape kind: 0 +X ... 5 -Z, 6 custom
  Float3 customAxis;
  float noiseAmount[4] = {};
  float coneAngle = 0.0f;
  float axialOffset = 0.0f;
  float axialSpread = 0.0f;
  float radialOffset = 0.0f;
  Float3 spreadAxes;
  Float2 inheritFactor;

  // Steering: the rates twist about forward, up and right.
  int32_t steeringMode = 0;
  float steeringSpeed = 0.0f;
  Float3 steeringRates;

  // Spawning.
  bool spawnOnlyWhenRunning = false;
  int32_t rateMode = 0;  // 0 constant, 1 curve, 2 burst, 3 fill
  float rateMin = 0.0f;
  float rateMax = 0.0f;
  bool rateCurveRepeats = false;
  float burstMin = 0.0f;
  float burstMax = 0.0f;
  float burstTime = 0.0f;
  bool burstRetry = false;
  bool meshRatePerArea = false;
  bool capsuleRatePerArea = false;
  bool inheritShapeMotion = false;
  float maxInheritedSpeed = 0.0f;
  int32_t normalEmission[2] = {};  // shapes 1 and 3: 1 emits around the surface normal
  int32_t particleLimit = 0;  // 0: none
  int32_t cullMode = 0;       // 0 none, 1 pause while unseen, 2 stop while unseen
  float childProbability = 2.0f;  // above 1: no draw
  bool inheritParentSize = false;  // as a child: spawned at the parent particle's size

  // Distance and load bands.
  EmitterBand farFade{1e9f, 1e9f, 1.0f};
  EmitterBand nearFade{0.0f, 0.0f, 1.0f};
  SpawnBand farSpawn;
  SpawnBand nearSpawn;
  EmitterBand loadBand{0.0f, 0.0f, 1.0f};

  // Drawing: the alpha factor and colour mode,
  // the list switches (additive, also the second list), the second list's
  // alpha, the sort mode (1 nearest first, 2 farthest first, in spawn order)
  // and depth offset, the soft switch and the mesh particles' pass switches.
  float alphaFactor = 1.0f;
  int32_t colourMode = 0;
  bool additive = false;
  bool secondList = false;
  float secondAlpha = 1.0f;
  int32_t sortMode = 0;
  float depthOffset = 0.0f;
  bool soft = false;
  bool specialPass = false;
  bool sortedPass = false;
  // The mesh particles' lighting choice (0-4): the quality table turns it
  // into their shading mode (2 draws with flag 1, 3 and 4 with flag 4).
  int32_t meshShadingMode = 0;
  // Added to each channel of the light sampled at the emitter: sprites
  // take the first, mesh particles the second.
  float lightOffset = 0.0f;
  float meshLightOffset = 0.0f;
  SpriteDrawValues sprite;

  // Collisions.
  bool collide = false;
  bool collideSecond = false;  // stateFlags 0x0004: a hit kills the particle
  float collisionProbability = 1.0f;
  float collisionRadius = 0.0f;  // kept from the surface; the probe's reach along gravity
  float restitution = 0.5f;
  float friction = 0.0f;  // speed lost along the surface per second
  int32_t maxBounces = -1;  // -1: unlimited
  bool queriesOff = false;
  int32_t restAxis = 6;  // geometry kind 2: 0-5 select a mesh axis, 6 keeps the orientation
  bool impulse = false;
  float impulseRadius = 0.0f;  // 0: the particle's radius
  float impulseStrengthMin = 0.0f;
  float impulseStrengthMax = 0.0f;
  float impulseSpreadMin = 0.0f;
  float impulseSpreadMax = 0.0f;

  // The fourth child count (the three child lists are in EmitterRunningLists).
  int32_t fourthChildCount = 0;

  // As the particle system reads the descriptor: the rates of the emission
  // modes (0 constant, 1 over time from the rate curve), looping, the trails'
  // near-camera distance and length.
  float constantRate = 0.0f;
  float distanceRate = 0.0f;
  bool loopEmission = false;
  float nearCameraDistance = 0.0f;
  float maximumLength = 0.0f;
};
static_assert(std::is_trivially_copyable_v<EmitterRunningValues>, "the running values copy as one block");

// The running values as a base of the settings: their copy is one call of
// the library's block copy, which beats the string instruction the compiler
// picks for a block of this size.
struct EmitterRunningBlock : EmitterRunningValues {
  EmitterRunningBlock() = default;
  EmitterRunningBlock(const EmitterRunningBlock&) = default;
  EmitterRunningBlock& operator=(const EmitterRunningBlock& other) {
    size_t size = sizeof(EmitterRunningValues);
    asm("" : "+r"(size));  // a size unknown here keeps the copy a library call
    std::memcpy(static_cast<EmitterRunningValues*>(this), static_cast<const EmitterRunningValues*>(&other), size);
    return *this;
  }
};

// The running lists of the CPU emitter settings: children (continuous,
// collision and death), the event lists and the trail names. A copy leaves
// a list alone when it and its source are both empty (the usual case),
// which spares the out-of-line vector assignment.
struct EmitterRunningLists {
  std::vector<ChildEntry> continuousChildren;
  std::vector<ChildEntry> collisionChildren;
  std::vector<ChildEntry> deathChildren;
  std::vector<EmitterEvent> eventLists[3];
  std::vector<EngineString> trailNames;

  EmitterRunningLists() = default;
  EmitterRunningLists(const EmitterRunningLists&) = default;
  EmitterRunningLists(EmitterRunningLists&&) = default;
  EmitterRunningLists& operator=(EmitterRunningLists&&) = default;
  EmitterRunningLists& operator=(const EmitterRunningLists& other) {
    AssignList(continuousChildren, other.continuousChildren);
    AssignList(collisionChildren, other.collisionChildren);
    AssignList(deathChildren, other.deathChildren);
    for (int i = 0; i < 3; ++i) AssignList(eventLists[i], other.eventLists[i]);
    AssignList(trailNames, other.trailNames);
    return *this;
  }

 private:
  template <class T>
  static void AssignList(std::vector<T>& to, const std::vector<T>& from) {
    if (!(to.empty() && from.empty())) to = from;
  }
};

inline constexpr char DefaultEmitterName[] = "Emitter";

// Also the CPU emitter descriptor of the emitter catalogue and the particle
// emitter record of the effect assets (one class). The record's stored
// blocks are kept as read; after each read the running fields they govern
// follow from them (ApplyStoredBlocks).
class EmitterSettings : public EmitterDescriptorBase, public EmitterRunningBlock, public EmitterRunningLists {
 public:
  EFFECT_RECORD_LEVEL();
  const TypeKey* GetTypeKey() const override;

  // The stored record (its name is the descriptor's own).
  float firstFactor = 1.0f;  // handed to the emitters this one feeds through its links
  float secondFactor = 1.0f;
  FirstModeEnum firstMode;
  SecondModeEnum secondMode;
  bool switches[7] = {true, false, false, true, true, false, false};
  EmissionParams emission;
  AppearanceParams appearance;
  ParticleLifeParams life;
  ParticleMotionParams particleMotion;
  CurveFactorsParams curveFactors;
  ParticleVisibilityParams visibility;
  EmitterLinksParams links;
  NamedReferenceMap namedReferences;
  HeldRecord<&GetEffectModuleClassDesc> attachedObject;
  RuntimeHandleField runtimeHandle;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("firstFactor", self.firstFactor);
    v("secondFactor", self.secondFactor);
    v("firstMode", self.firstMode);
    v("secondMode", self.secondMode);
    static constexpr const char* SwitchKeys[] = {"switch1", "switch2", "switch3", "switch4",
                                                 "switch5", "switch6", "switch7"};
    for (int i = 0; i < 7; ++i) v(SwitchKeys[i], self.switches[i]);
    v("emission", self.emission);
    v("appearance", self.appearance);
    v("life", self.life);
    v("motion", self.particleMotion);
    v("curveFactors", self.curveFactors);
    v("visibility", self.visibility);
    v("links", self.links);
    v("namedReferences", self.namedReferences);
    v("attachedObject", self.attachedObject);
    v("runtimeHandle", self.runtimeHandle);
  }
  static void AfterRead(EmitterSettings& settings) { settings.ApplyStoredBlocks(); }
  // Whether a fed child takes the feeding particle's size, emission (rates,
  // burst, limit, cone, speeds, start offsets), life (lifetime, size,
  // growth, the share of the handed-down velocity, the light mode), motion (gravity, drag) and visibility (link
  // chance, view test, near and far fades), the sprite visual's sheet
  // timing (into the first texture layer) and the visuals' spin into the
  // running fields.
  void ApplyStoredBlocks();
  // The stored spawn source into the shape, its axis choice, its per-area
  // rate switches and the bone prefix.
  void ApplySpawnSource(const SpawnSource& source);

  EmitterSettings() {
    name = DefaultEmitterName;
    motion[0].parameter.min = motion[0].parameter.max = 1.0f;
    motion[1].parameter.min = motion[1].parameter.max = 1.0f;
    size.min = size.max = 1.0f;
    opacity[0].min = opacity[0].max = 1.0f;
    opacity[1].min = opacity[1].max = 1.0f;
  }

  // Source and space (the plain ones are in EmitterRunningValues).
  EngineString nodePattern;
  // Shape 2 of sprite particles: the bones of the owner's model whose names
  // start with it (empty: every bone) are where particles start.
  EngineString bonePrefix;
  EngineString targetName;
  EngineString meshName;
  EngineString materialName;

  // Particle life and look.
  FloatParam size;
  FloatParam opacity[2];  // geometry kinds 0/2 and 1
  // The colour of kinds 0 and 1 ([0]) and of mesh particles ([1]), 0-255 a
  // component.
  ColourParam colour[2];
  MotionBlock motion[2];  // geometry kinds 0/2 and 1
  LayerBlock layers[5];

  // Motion and steering (mode 1 of steering uses the speed curve).
  FloatParam speed;
  FloatParam secondSpeed;
  FloatCurveRef steeringCurve;

  // Spawning.
  FloatCurveRef rateCurve;

  // The second list's alpha over the particles' age (none: the constant
  // secondAlpha).
  FloatCurveRef secondAlphaCurve;

  // The view-angle fade: with the switch on, a drawn particle's alpha is
  // scaled by the curve at |view direction . position| (saturated).
  bool viewAngleFade = false;
  FloatCurveRef viewAngleCurve;

  // The decal a colliding particle leaves where it hits (a decal type).
  CatalogueDescriptorRef collisionDecal;

  LayerLook look;

  // The settings' record in the instance table, shared by their instances.
  InstanceSlot constantSlot;

  bool HasEvents() const {
    return !eventLists[0].empty() || !eventLists[1].empty() || !eventLists[2].empty() || !trailNames.empty();
  }
  bool HasChildren() const {
    return !continuousChildren.empty() || !collisionChildren.empty() || !deathChildren.empty() ||
           fourthChildCount > 0;
  }
};

using ParticleEmitterDescriptor = EmitterSettings;
using CpuEmitterDescriptor = EmitterSettings;

}  // namespace engine
