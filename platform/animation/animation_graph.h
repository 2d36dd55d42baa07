#pragma once
// The animation runtime stand-in's graphs: definitions (one per asset),
// instances (one per animated model) and their update step.
//
// A definition arrives as the payload of a type-10 record (the definition
// record) in a form of our own, written by SerializeDefinition from an
// AnimationDefinitionDesc. The payload starts with an 8-byte word the
// runtime fills with the definition it builds from the rest when the
// record's handler (ReadDefinitionRecord) accepts it; DefinitionOf reads it
// back. Every count and length of the form is read against the payload's
// end and bounded (frame rates are taken into 0.001..10000 a second;
// invalid transition durations as 0, weights into 0..1); a malformed
// payload is refused, and so is a layer whose weight parameter names no
// float parameter and a frame rate that is not a positive number;
// LastRefusal names the field and why. A rotation (key, default or root)
// further than 0.01 from unit length is normalised, and LastNote names the
// first such field of the record and how many more there were.
//
// A definition holds graph nodes (parameters are nodes with flag bit 2 and
// a type code: 20 float, 21 vector, 23 bool, 24 int; nodes may carry tag
// names), layers (channels with names and a default pose, morph channels,
// and a clip of ours: frames at a fixed rate, each with a rotation and
// translation per animated channel, morph weights, a root-motion step and
// event ids), triggers and event names.
//
// An instance plays a state (a layer of blend mode State) and, on top of
// it, every layer of blend mode Override or Additive with a positive
// weight (the layer's weight, or the value of the float parameter it
// names, clamped to 0..1). Its step (BeginUpdate, the three stages,
// FinishUpdate, EndUpdate) advances every playing layer's clock by the
// step's delta (BeginUpdate), samples and blends them into the output pose
// (stage one) and hands a state over to the layer it names as next once
// its clip has played through (FinishUpdate, so steps without the stages
// count too).
//
// Sampling. Frame f of a clip lies at time f / frameRate; a clip of n
// frames lasts n / frameRate. Between two frames translations and morph
// weights are interpolated linearly and rotations on the shorter arc
// (normalized interpolation, spherical where the frames lie far apart); a
// time on a frame copies it as it is. A clip loops (from its last frame
// back to its first) unless its layer names a next layer: such a clip
// plays once and holds its last frame. Animated channels get their valid
// bit, the others their default values without it. A frame's events fire
// when its time is crossed: once per crossing, the start of a clip
// included, and once only in a step that spans the whole clip. A frame's
// root motion is the motion arriving at it, spread over the interval from
// the frame before, so a step takes the fraction of it that it covers.
//
// Transitions. A change of state (SetActiveLayer, or the hand-over to a
// next layer) cross-fades over the new state's transitionDuration: the
// state faded from keeps advancing, its weight falls linearly from 1 to 0
// as the new one's rises (they sum to 1), and the hand-over to a next
// layer starts that long before the clip's end. A change during a fade
// fades from the pose of the last step, held. 0 switches at once. A state
// starts its clip at time 0.
//
// Layers. Override and Additive layers are no states: SetActiveLayer
// ignores them and a state naming one as next stays. The output pose lies
// in the channels of the current state;
// other layers reach them by channel name. An Override layer mixes its
// channels into the pose by its weight, an Additive layer adds its weight
// of its difference from its default pose (rotations turned by that
// fraction of the turn, in the channel's own frame); channels named in a
// layer's mask are left to the layers below. Root motion comes from the
// states; events from every layer that plays with a weight above 0.
//
// Quaternions are x, y, z, w.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// --- Descriptions (what a tool or test writes) -----------------------------

struct AnimChannelDesc {
  std::string name;
  float defaultRotation[4] = {0, 0, 0, 1};
  float defaultTranslation[3] = {0, 0, 0};
  bool animated = true;
};

struct AnimWeightedEntry {
  int32_t id;
  int32_t subId;
  float weight;
};

struct AnimPersistentEntry {
  int32_t id;
  int32_t subId;
  int32_t valueB;
  int32_t valueA;
};

static_assert(sizeof(AnimWeightedEntry) == 12 && sizeof(AnimPersistentEntry) == 16, "stored as they lie");

struct AnimFrameDesc {
  std::vector<float> rotations;     // 4 per channel
  std::vector<float> translations;  // 3 per channel
  std::vector<float> morphWeights;  // 1 per morph channel
  float rootTranslation[3] = {0, 0, 0};
  float rootRotation[4] = {0, 0, 0, 1};  // the step's root turn, x, y, z, w
  std::vector<int32_t> events;
  // The active entries the frame reports (node output kind 17).
  std::vector<AnimWeightedEntry> weighted;
  std::vector<AnimPersistentEntry> persistent;
};

enum class AnimLayerBlend : uint8_t { State = 0, Override = 1, Additive = 2 };

struct AnimLayerDesc {
  std::string name;
  std::vector<AnimChannelDesc> channels;
  std::vector<std::string> morphChannels;
  float frameRate = 30.0f;
  std::vector<AnimFrameDesc> frames;
  bool hasRig = false;
  // The rig's bodies, and the settle steps its bodies take to come to rest
  // (each settle step lowers the rig's activity by one).
  int32_t rigBodies = 0;
  int32_t rigSettleSteps = 0;
  // The layer (state) the instance moves to once this layer's clip has
  // played through (empty: it stays and its clip loops).
  std::string nextLayer;
  // How the layer plays: as a state, or over the state.
  AnimLayerBlend blend = AnimLayerBlend::State;
  // The seconds a change into this state cross-fades (0: at once).
  float transitionDuration = 0.0f;
  // An Override or Additive layer's weight (0..1), or the name of the
  // float parameter that gives it (empty: the fixed weight).
  float weight = 1.0f;
  std::string weightParameter;
  // Names of the layer's channels and morph channels it leaves alone.
  std::vector<std::string> mask;
};

// A clip's event: where it lies (a fraction of the clip's duration) and its
// user data; events come in tracks with an id.
struct AnimClipEvent {
  float fraction;
  int32_t userData;
};
struct AnimEventTrackDesc {
  int32_t id = 0;
  std::vector<AnimClipEvent> events;
};
// A key of a clip's root motion: its time, a position and a rotation
// (x, y, z, w). Sampling blends the two keys around the time.
struct AnimClipKey {
  float time;
  float position[3];
  float rotation[4];
};
static_assert(sizeof(AnimClipEvent) == 8 && sizeof(AnimClipKey) == 32, "stored as they lie");
// The clip a node carries (a node with clip attributes).
struct AnimClipDesc {
  bool present = false;
  float duration = 0.0f;
  std::vector<AnimEventTrackDesc> tracks;
  std::vector<AnimClipKey> keys;  // none: the clip's sampler has no routine
};

struct AnimNodeDesc {
  AnimClipDesc clip;
  std::string name;
  int32_t typeCode = 0;
  uint32_t flags = 0;
  std::vector<std::string> tags;
  // A parameter's default value as it lies (f32, i32, a bool byte or three
  // f32 and one unused).
  uint8_t defaultValue[16] = {};
};

struct AnimNamedId {
  std::string name;
  int32_t id;
};

struct AnimationDefinitionDesc {
  std::vector<AnimNodeDesc> nodes;
  uint16_t rootNode = 0;
  std::vector<AnimLayerDesc> layers;
  std::vector<AnimNamedId> triggers;
  std::vector<AnimNamedId> events;
};

// The payload of a definition record, in the current form; `version` 3
// writes the form before layers had blend modes, transitions, weights and
// masks (as older tools did), which is still read.
inline constexpr uint32_t CurrentDefinitionVersion = 4;
std::vector<uint8_t> SerializeDefinition(const AnimationDefinitionDesc& desc,
                                         uint32_t version = CurrentDefinitionVersion);

// --- What the module reads directly ----------------------------------------

inline constexpr int32_t DefinitionRecordType = 10;
inline constexpr uint32_t ParameterNodeFlag = 1u << 2;
inline constexpr int32_t FloatParameterCode = 20;
inline constexpr int32_t VectorParameterCode = 21;
inline constexpr int32_t BoolParameterCode = 23;
inline constexpr int32_t IntParameterCode = 24;
// The key of the event name table (GetKeyId).
inline constexpr uint32_t EventNameTableKey = 0x45564e54u;

struct AnimGraphNode {
  int32_t typeCode;
  uint32_t flags;
  uint16_t id;
};

struct AnimTagTable {
  const char* pool;
  const uint16_t* const* offsets;  // per node: offsets into pool
  const uint16_t* counts;          // per node
};

// A pose: per channel a rotation (x, y, z, w) and a translation (x, y, z,
// unused), and valid bits: channel i is bit 0x80000000 >> (i % 32) of word
// i / 32.
struct AnimPose {
  uint32_t channelCount;
  const float* rotations;
  const float* translations;
  const uint32_t* valid;
};

struct AnimMorphWeights {
  uint32_t count;
  const float* values;
  const uint32_t* valid;
};

struct AnimLayerInfo;
struct AnimPhysicsRig;
struct AnimRuntimeInstance;

// A body of a rig: its engine state (2 and 3 are states the module leaves
// alone), its motion type (1 dynamic, 4 keyframed, 5 fixed), the skeleton
// joint it follows (body i follows joint i unless set), and what callers
// asked of it: activations, the linear and angular velocities and summed
// impulses (at the centre and at points, the last point kept).
struct AnimRigBody {
  uint8_t state = 0;
  int32_t motionType = 4;
  int32_t joint = -1;
  int32_t activations = 0;
  float linearVelocity[3] = {0, 0, 0};
  float impulse[3] = {0, 0, 0};
  float pointImpulse[3] = {0, 0, 0};
  float lastPoint[3] = {0, 0, 0};
  float angularVelocity[3] = {0, 0, 0};
  // The physics engine's body the rig's host made for the part (null: none);
  // the runtime only keeps it.
  void* hostBody = nullptr;
};

// A rig built by CreateRig inside a block of GetRigMemoryRequirement bytes;
// its bodies lie in the same block.
struct AnimRig {
  const AnimPhysicsRig* descriptor;
  void* bridge;
  void* parameter;
  int32_t systemGroup;
  int32_t activity;  // settle steps left; 0 or less: at rest
  float extentPoint[4];
  int32_t bodyCount;
  AnimRigBody* bodies;
};

// The attribute kinds of a node with clip attributes (attribute count
// ClipAttributeCount): its clip source and its event tracks.
inline constexpr int32_t ClipSourceAttribute = 22;
inline constexpr int32_t EventTracksAttribute = 24;
inline constexpr uint32_t ClipAttributeCount = 25;
struct AnimClipSource;
struct AnimEventTrack {
  int32_t id;
  uint32_t eventCount;
  const AnimClipEvent* events;
};
struct AnimEventTracks {
  uint32_t trackCount;
  const AnimEventTrack* tracks;
};
// A clip's sampler: the routine (null when the clip has none) and its clip.
struct AnimClipSampler {
  void (*sample)(const AnimClipSource* clip, float time, float position[3], float rotation[4]);
  const AnimClipSource* clip;
};

// The attribute kinds of a parameter node's default value.
inline constexpr int32_t BoolDefaultAttribute = 28;
inline constexpr int32_t IntDefaultAttribute = 31;
inline constexpr int32_t FloatDefaultAttribute = 32;
inline constexpr int32_t VectorDefaultAttribute = 33;

struct AnimationDefinition {
  uint32_t nodeCount;
  AnimGraphNode* const* nodes;
  uint16_t layerCount;
  const void* nameTables;
  AnimTagTable tagTable;
  void* runtimeData;  // the runtime's own
};

// The record of node output kind 17 of the last step.
struct AnimEntryOutput {
  uint32_t stepStamp;
  uint16_t layer;
  uint32_t weightedCount;
  const AnimWeightedEntry* weighted;
  uint32_t persistentCount;
  const AnimPersistentEntry* persistent;
};

struct AnimLayerWeight {
  uint16_t layer;
  AnimLayerBlend blend;
  float weight;
};

struct AnimBlendCounters {
  uint64_t sampledSteps = 0;
  uint64_t blendedSteps = 0;
  uint64_t transitions = 0;
  uint64_t crossFades = 0;
};

struct AnimStepArena {
  void* arena;
  uint32_t flags;
};

// The runtime's graph calls. Layer ids are u16; 0xffff is none.
struct AnimationGraphRuntime {
  static constexpr uint16_t NoLayer = 0xffff;
  static constexpr uint16_t NoParameter = 0xffff;
  static constexpr uint32_t MaxEvents = 8192;

  static bool ReadDefinitionRecord(int32_t type, void* payload, uint32_t size);
  // Why the last definition record this thread read was refused: the field
  // and the fault (empty after one it accepted).
  static const char* LastRefusal();
  static const char* LastNote();
  // The definition built from a definition record's payload; null when none.
  static AnimationDefinition* DefinitionOf(const void* record);
  static void ReleaseDefinitionRecord(void* record);
  static int64_t LiveDefinitions();

  static void ConfigureDefinition(AnimationDefinition* definition, int32_t limitA, int32_t limitB);
  static void GetDefinitionLimits(const AnimationDefinition* definition, int32_t* limitA, int32_t* limitB);
  static uint16_t FindLayer(const AnimationDefinition* definition, const char* name);
  static const char* GetLayerName(const AnimationDefinition* definition, uint16_t layer);
  static const AnimLayerInfo* GetLayer(const AnimationDefinition* definition, uint16_t layer);
  static uint32_t GetChannelCount(const AnimLayerInfo* info);
  static const char* GetChannelName(const AnimLayerInfo* info, uint32_t channel);
  static uint32_t GetMorphChannelCount(const AnimLayerInfo* info);
  static const char* GetMorphChannelName(const AnimLayerInfo* info, uint32_t channel);
  static AnimPose GetDefaultPose(const AnimLayerInfo* info);
  static void AttachLayerResource(AnimationDefinition* definition, uint16_t layer, const char* assetName);
  static void DetachLayerResource(AnimationDefinition* definition, uint16_t layer, const char* assetName);
  static int32_t AttachedLayerResources(const AnimationDefinition* definition);
  static uint16_t FindParameter(const AnimationDefinition* definition, const char* name);
  static int32_t FindTrigger(const AnimationDefinition* definition, const char* name);
  static int32_t GetKeyId(const void* nameTables, uint32_t key);
  static bool LookupNamed(const void* nameTables, const char* name, int32_t tableId, int32_t* id);
  // The name at `index` of the definition's event-name list (the events in
  // their stored order); null outside it or without a list.
  static const char* GetEventName(const AnimationDefinition* definition, int32_t index);
  static const char* GetNodeName(const AnimationDefinition* definition, uint32_t node);
  static uint16_t GetRootNode(const AnimationDefinition* definition);
  static const AnimPhysicsRig* GetLayerPhysicsRig(const AnimationDefinition* definition, uint16_t layer);
  // The attributes a node has: ClipAttributeCount for a node with a clip,
  // else 0.
  static uint32_t GetNodeAttributeCount(const AnimationDefinition* definition, uint32_t node);
  static float GetClipDuration(const AnimClipSource* clip);
  static AnimClipSampler GetClipSampler(const AnimClipSource* clip, int32_t index);
  // The default value of node `node` for an attribute kind matching its
  // parameter type; for a node with a clip, its clip source
  // (ClipSourceAttribute, an AnimClipSource) and its event tracks
  // (EventTracksAttribute, an AnimEventTracks); null otherwise.
  static const void* GetNodeAttribute(const AnimationDefinition* definition, uint32_t node, int32_t kind);

  // --- Rigs -------------------------------------------------------------------
  static constexpr int32_t MaxRigBodies = 256;
  static uint32_t GetRigMemoryRequirement(const AnimPhysicsRig* descriptor);
  // Builds the rig in `block` (16-aligned, GetRigMemoryRequirement bytes).
  static AnimRig* CreateRig(void* block, const AnimPhysicsRig* descriptor, void* bridge, void* parameter,
                            int32_t systemGroup);
  // Ends the rig in place; the block stays the caller's.
  static void DestroyRig(AnimRig* rig);
  static int64_t LiveRigs();
  static void SetRigExtentPoint(AnimRig* rig, const float point[4]);
  static int32_t GetRigBodyCount(const AnimRig* rig);
  static AnimRigBody* GetRigBody(AnimRig* rig, int32_t index);
  // One settle step of the rig's bodies.
  static void SettleRig(AnimRig* rig, float dt);
  static int32_t GetRigActivity(const AnimRig* rig);
  static void AttachRig(AnimRuntimeInstance* instance, AnimRig* rig);
  // The module's ragdoll binding of the instance (the runtime only keeps it).
  static void AttachRagdollBinding(AnimRuntimeInstance* instance, void* binding);
  static void* GetRagdollBinding(const AnimRuntimeInstance* instance);
  static AnimRig* GetAttachedRig(const AnimRuntimeInstance* instance);
  // The instance's controller of its bodies around the physics step (null:
  // none). The runtime only keeps it; nothing here makes one.
  static void SetPhysicsController(AnimRuntimeInstance* instance, void* controller);
  static void* GetPhysicsController(const AnimRuntimeInstance* instance);

  static AnimRuntimeInstance* CreateInstance(const AnimationDefinition* definition, void* context, void* allocator,
                                             uint32_t flags);
  static void DestroyInstance(AnimRuntimeInstance* instance);
  static int64_t LiveInstances();
  static void* GetInstanceAllocator(const AnimRuntimeInstance* instance);
  static const AnimationDefinition* GetInstanceDefinition(const AnimRuntimeInstance* instance);
  static void SetActiveLayer(AnimRuntimeInstance* instance, uint16_t layer);
  static uint16_t GetCurrentLayer(const AnimRuntimeInstance* instance);
  static void EnableNodeOutput(AnimRuntimeInstance* instance, uint16_t node, int32_t kind, int32_t count, bool on);
  static bool IsNodeOutputEnabled(const AnimRuntimeInstance* instance, int32_t kind);
  // The 16-byte value of a parameter node; null for an index that is not a
  // parameter.
  static void* GetParameterValue(AnimRuntimeInstance* instance, uint16_t index);
  static void PostTrigger(AnimRuntimeInstance* instance, int32_t triggerId);
  // Whether the instance's current layer is the state of that name.
  static bool IsInState(const AnimRuntimeInstance* instance, const char* name);
  static const std::vector<int32_t>& PostedTriggers(const AnimRuntimeInstance* instance);
  static const AnimPhysicsRig* GetInstancePhysicsRig(const AnimRuntimeInstance* instance);
  // 0 animation-driven, 1 physics-driven. Nothing here drives physics; the
  // state is set from outside (the physics integration, tests).
  static int32_t GetPhysicsState(const AnimRuntimeInstance* instance);
  static void SetPhysicsState(AnimRuntimeInstance* instance, int32_t state);

  static void BeginUpdate(AnimRuntimeInstance* instance, float dt, int32_t a, int32_t b, int32_t c, int32_t restart);
  static void UpdateStageOne(AnimRuntimeInstance* instance, AnimStepArena arena);
  static void UpdateStageTwo(AnimRuntimeInstance* instance, AnimStepArena arena);
  static void UpdateStageThree(AnimRuntimeInstance* instance, AnimStepArena arena);
  static void FinishUpdate(AnimRuntimeInstance* instance, AnimStepArena arena);
  static void EndUpdate(AnimRuntimeInstance* instance);

  // After a step: null when the step produced none.
  static const AnimPose* GetOutputPose(const AnimRuntimeInstance* instance);
  static const AnimMorphWeights* GetMorphWeights(const AnimRuntimeInstance* instance);
  // The events of the last step (at most MaxEvents); the count.
  static uint32_t GetTriggeredEvents(const AnimRuntimeInstance* instance, const int32_t** ids);
  static uint32_t GetStepCounter(const AnimRuntimeInstance* instance);
  // The layers of the last sampled step and their weights: first the
  // states (during a fade the one faded from, or NoLayer for a held pose,
  // then the current one; their weights sum to 1), then the Override and
  // Additive layers that played. At most `capacity` written; the count.
  static uint32_t GetLayerWeights(const AnimRuntimeInstance* instance, AnimLayerWeight* out, uint32_t capacity);
  // What the instance did since it was made: steps that sampled a pose,
  // those of them that mixed more than one layer, state changes and the
  // cross-fades among them.
  static AnimBlendCounters GetBlendCounters(const AnimRuntimeInstance* instance);
  static void GetRootMotionTranslation(const AnimRuntimeInstance* instance, float out[3]);
  // x, y, z, w.
  static void GetRootMotionRotation(const AnimRuntimeInstance* instance, float out[4]);

  // The first output record of the kind matching the step stamp (or -1,
  // or any for -3) and the layer (or 0xffff); null when none.
  static const AnimEntryOutput* FindNodeOutput(const AnimRuntimeInstance* instance, uint16_t node, int32_t kind,
                                               uint32_t stepStamp, uint16_t layer);
  // Root transforms: matrices of 16 floats, row-vector form.
  static void PushRootTransform(AnimRuntimeInstance* instance, const float* matrix);
  static void CommitRootTransform(AnimRuntimeInstance* instance, bool on);
  // The committed (or initial) root transform.
  static const float* GetRootTransform(const AnimRuntimeInstance* instance);
  // The transforms pushed since the last commit (for tests).
  static const std::vector<float>& PushedRootTransforms(const AnimRuntimeInstance* instance);

  // Finite components (inline: called per channel).
  static bool IsValidVector(const float* v) {
    return __builtin_isfinite(v[0]) & __builtin_isfinite(v[1]) & __builtin_isfinite(v[2]);
  }
  static bool IsValidRotation(const float* q) { return IsValidVector(q) & __builtin_isfinite(q[3]); }
};

}  // namespace engine
