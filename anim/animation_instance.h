#pragma once
// AnimationInstance: the native side of one animated model. It plays one
// asset (through a counted handle to the asset's state) on one model, owns
// the runtime instance that evaluates the asset's graph and the scratch
// arena of its steps, and has one or more layers sorted by threshold, of
// which one is active. Every frame: Advance, the three stages, FinishFrame
// (which collects the step's active entries and tags), then ApplyPose.
//
// Names of parameters, triggers, tags and events resolve through the
// asset's name tables into ParameterRefs (a cached entry index and the
// name); resolved refs cost one table read.
#include <atomic>
#include <cstdint>

#include "anim/animation_asset_state.h"
#include "anim/animation_utilities.h"
#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class ModelInstance;
class SceneNodeTree;
struct SceneNode;
class RuntimeAllocator;
class BodyContactListener;
struct AnimRuntimeInstance;

inline constexpr int32_t UnresolvedIndex = 0x7fffffff;
inline constexpr float UnboundedThreshold = 2000000.0f;
inline constexpr size_t MaxInstanceNameLength = 31;
// The largest scratch arena an instance takes: the size comes from a stored
// component description (20,000 bytes by default), and a negative size read
// there turns into a request of some four gigabytes.
inline constexpr uint32_t MaxInstanceArenaSize = 16u << 20;

struct ParameterRef {
  int32_t index = UnresolvedIndex;
  EngineString name;

  void SetName(std::string_view text) {
    name = text;
    index = UnresolvedIndex;
  }
};
using EventRef = ParameterRef;

struct LayerEntry {
  uint32_t layerId;
  float threshold;
};

struct AnimationInstanceDesc {
  AnimationAssetHandle asset;
  ModelInstance* model = nullptr;
  uint32_t defaultLayer = 0;
  uint32_t arenaSize = 20000;
  int32_t definitionLimitA = -1;
  int32_t definitionLimitB = -1;
  uint32_t allocatorOption = 0;
  EngineArray layers;  // LayerEntry
  InternedString assetName;

  AnimationInstanceDesc() = default;
  ~AnimationInstanceDesc();
  AnimationInstanceDesc(const AnimationInstanceDesc&) = delete;
  AnimationInstanceDesc& operator=(const AnimationInstanceDesc&) = delete;
  bool AddLayer(uint32_t layerId, float threshold);
};

struct AnimationLayer {
  float threshold;
  uint32_t layerId;
  const EngineArray* channelMap;  // i32 node per channel, owned by the asset state
  EngineArray morphChannelNames;  // EngineString
};

struct TagRecord {
  uint8_t active;
  float minimum;
  float maximum;
  float stepSum;
  float previousSum;
};

struct ActiveEntry {
  uint8_t persistent;
  int32_t lastSeen;
  int32_t firstSeen;
  int32_t id;
  int32_t subId;
  uint32_t value;  // f32 bits of the summed weight for step entries
  int32_t extra;

  float Weight() const;
};

// RootTransform: animation_asset_state.h.

// Weights of one morph-capable node, attached to the node under its type
// key. The instances of the node's model share it: each one that found or
// made it counts in `users`, and the last to let go takes it off the node.
struct MorphWeightSet final : NodeSlotObject {
  EngineArray values;    // f32
  EngineArray channels;  // i32 positions in layer 0's morph channel names
  std::atomic<int32_t> users{0};

  static const void* GetTypeKey();
  ~MorphWeightSet() override;
};

class AnimationPhysicsBridge;
namespace phx {
class World;
}
struct AnimRig;
struct AnimPhysicsRig;

// The ragdoll of an instance as its binding holds it: parts (a body and a
// mark each) and joints between parts. It is also the instance's rig host:
// the physics rig the runtime builds for a layer with a rig descriptor, in
// a runtime block, with a new collision system group.
struct RagdollBinding {
  struct Part {
    void* body;
    uint8_t mark;
    const char* name = nullptr;  // zero-terminated; null: the part has none
    int32_t channel = -1;        // the rig channel the part follows
  };
  struct Joint {
    int32_t parent;
    int32_t child;
  };
  EngineArray parts;   // Part
  EngineArray joints;  // Joint
  int32_t jointIndex = -1;
  AnimationPhysicsBridge* bridge = nullptr;
  void* rigParameter = nullptr;
  AnimRig* rig = nullptr;
  float rootTransform[8] = {};

  // Takes the system's bridge and the parameter, and builds the rig of the
  // instance's layer when it has one.
  void Bind(AnimRuntimeInstance* instance, uint16_t layer, void* parameter);
  // (Re)builds the rig and attaches it to the instance.
  bool CreateRig(AnimRuntimeInstance* instance, const AnimPhysicsRig* descriptor);
  void ReleaseRig();
  // One small keyframed engine body per rig body in `world` (the bridge's
  // physics world when the rig is made), so the physics side can report
  // contacts and activity of the parts; each body's own count is kept
  // until the rig goes. Nothing without a world or a rig.
  void CreateHostBodies(phx::World* world);
  void ReleaseHostBodies();
  void SetRigParameter(void* parameter) { rigParameter = parameter; }
  void SetRootTransform(const float transform[8]);
  // Every rig body not in engine state 2 or 3 becomes dynamic.
  void WakeBodies();
  int32_t RigBodyCount() const;
  // The channel map between parts and rig channels: a part's channel (-1
  // for an index that names no part) and the first part that follows a
  // channel (-1 when none does).
  int32_t GetPartChannel(int32_t part) const;
  int32_t FindPartForChannel(int32_t channel) const;

  ~RagdollBinding();
};
// The rig host under its other name.
using PhysicsRigHost = RagdollBinding;

// Module constants of the instance outputs.
inline constexpr float UnitLengthTolerance = 0.01f;
inline constexpr float DegenerateRotationLimit = 1e-6f;
inline constexpr float TiltLimit = 0.05f;
inline constexpr float MinimumDistance = 1e-5f;

// A node's pose matrix from a rotation (x, y, z, w) and a translation, in
// row-vector form. The diagonal uses the four squares as they are, so a
// rotation near unit length is used without normalizing it.
inline void WritePoseMatrix(const float* q, const float* t, Matrix4* out) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  float (&m)[4][4] = out->m;
  m[0][0] = w * w + x * x - y * y - z * z;
  m[0][1] = 2 * (x * y + z * w);
  m[0][2] = 2 * (x * z - y * w);
  m[0][3] = 0;
  m[1][0] = 2 * (x * y - z * w);
  m[1][1] = w * w - x * x + y * y - z * z;
  m[1][2] = 2 * (y * z + x * w);
  m[1][3] = 0;
  m[2][0] = 2 * (x * z + y * w);
  m[2][1] = 2 * (y * z - x * w);
  m[2][2] = w * w - x * x - y * y + z * z;
  m[2][3] = 0;
  m[3][0] = t[0];
  m[3][1] = t[1];
  m[3][2] = t[2];
  m[3][3] = 1.0f;
}

// The same with a four-float translation row copied as it is (the module's
// node matrix from a rotation and a translation).
inline void MatrixFromRotationTranslation(Matrix4* out, const float q[4], const float t[4]) {
  WritePoseMatrix(q, t, out);
  out->m[3][3] = t[3];
}

// One whole runtime step: begin (its three mode words alike), the three
// stages, finish and end, all with the arena.
void RunWholeStep(AnimRuntimeInstance* instance, RuntimeAllocator* arena, float dt, int32_t modes, int32_t restart);

// A float slot and a trigger of a bare runtime instance. The getter
// answers the module's default float for the slot 0xffff; the trigger is
// posted as it is, -1 included.
void SetRuntimeFloatAt(AnimRuntimeInstance* instance, uint16_t slot, float value);
float GetRuntimeFloatAt(AnimRuntimeInstance* instance, uint16_t slot);
void PostRuntimeTrigger(AnimRuntimeInstance* instance, int32_t id);

class AnimationInstance {
 public:
  AnimationInstance();
  ~AnimationInstance();
  AnimationInstance(const AnimationInstance&) = delete;
  AnimationInstance& operator=(const AnimationInstance&) = delete;

  // False (the caller destroys the instance) when a runtime part cannot be
  // had.
  bool Setup(const AnimationInstanceDesc& desc, int32_t id);
  void SelectLayerByValue(float value);
  void SetLayerParameterName(std::string_view name);
  void Advance(float dt);
  bool RunStageOne();
  bool RunStageTwo();
  bool RunStageThree();
  void FinishFrame();
  void ResetToActiveLayer();
  // Gives up the runtime parts (runtime instance, allocator, arena, the
  // model's callback).
  void Release();
  void ApplyPose();

  // --- Names ---------------------------------------------------------------
  uint16_t ResolveParameter(ParameterRef* ref, ParameterKind kind);
  void SetBoolParameter(ParameterRef* ref, bool value);
  bool GetBoolParameter(ParameterRef* ref);
  void SetIntParameter(ParameterRef* ref, int32_t value);
  int32_t GetIntParameter(ParameterRef* ref);
  void SetFloatParameter(ParameterRef* ref, float value);
  float GetFloatParameter(ParameterRef* ref);
  void SetVectorParameter(ParameterRef* ref, const float value[3]);
  void GetVectorParameter(ParameterRef* ref, float out[3]);
  void FireTrigger(ParameterRef* ref);
  int32_t ResolveEvent(EventRef* ref);
  bool IsTagActive(ParameterRef* ref);

  // --- Step results ----------------------------------------------------------
  void CollectActiveEntries();
  void CollectTags();
  const EngineArray& GetActiveEntries() const { return activeEntries; }
  bool IsTagActiveAt(int32_t index) const;
  float GetTagChangeAt(int32_t index) const;

  // --- Values by runtime slot (0xffff: nothing) ------------------------------
  void SetBoolAt(uint16_t slot, bool value);
  bool GetBoolAt(uint16_t slot, bool* out) const;
  void SetIntAt(uint16_t slot, int32_t value);
  bool GetIntAt(uint16_t slot, int32_t* out) const;
  void SetFloatAt(uint16_t slot, float value);
  bool GetFloatAt(uint16_t slot, float* out) const;
  void SetVectorAt(uint16_t slot, const float value[3]);
  bool GetVectorAt(uint16_t slot, float out[3]) const;
  // Quaternions given and answered as w, x, y, z.
  void SetRotationAt(uint16_t slot, const float wxyz[4]);
  bool GetRotationAt(uint16_t slot, float wxyz[4]) const;
  void PostTrigger(int32_t id);

  // --- Root motion -------------------------------------------------------------
  RootTransform GetRootMotion() const;
  // Hands the entity's transform to the runtime: the previous transform
  // lies at most the frame delta time x speedLimit behind the new one.
  void SetRootTransform(const RootTransform& t, float speedLimit, bool teleport);
  void GetRootPosition(float out[3]) const;

  // --- Physics state and ragdoll -----------------------------------------------
  bool IsPhysicsDriven() const;
  bool IsAnimationDriven() const;
  int32_t GetBodyCount() const;
  void* GetBody(int32_t part) const;
  // A part's name as a zero-terminated text (length -1; the empty text
  // when the part has none); the empty text of length 0 for an index that
  // names no part.
  TextRef GetBodyName(int32_t part) const;
  // The model node a part drives, through layer 0's channel map; -1 when
  // none.
  int32_t GetBodyNode(int32_t part) const;
  // The part of the scene node or of its nearest ancestor, by the nodes'
  // indices in their tree; -1 when none has one.
  int32_t FindBodyIndex(const SceneNodeTree& tree, const SceneNode* node) const;
  // Part 0 and its body as the physics engine holds it (a part's body is
  // an engine body, phx::Body): true when the binding has a part 0 whose
  // body is set and in a physics world.
  bool HasFirstBody() const;
  // Physics-driven, with a binding of at least one part, and part 0's body
  // is one the engine let come to rest (no longer active).
  bool IsFirstBodyResting() const;
  // With a binding of at least one part: part 0's body's event hub (made
  // on first use) takes the listener of its contacts and the model as the
  // body's owner, and bodyListenerAttached := 1. Detaching takes the
  // listener off the hub when the body has one and clears the byte.
  void AttachBodyListener(BodyContactListener* listener);
  void DetachBodyListener(BodyContactListener* listener);
  // Hands the runtime instance's physics controller, when it has one, to
  // this frame's list of objects that work around the physics step (a
  // slot taken by an atomic increment; none left: it is not run).
  void QueuePhysicsController();
  // Every body of the binding's rig not held in engine state 2 or 3
  // becomes dynamic; nothing without a binding.
  void WakeBodies();
  void MarkBodiesFromJoint(void* a, void* b);
  // The instance owns the binding from here, and the runtime instance
  // carries it (a pool hands it on with the runtime instance).
  void SetRagdollBinding(RagdollBinding* binding);

  int32_t SelectedLayer() const { return selectedLayer.load(std::memory_order_relaxed); }
  AnimationAssetState* State() const { return asset.Get(); }

  AnimationAssetHandle asset;
  ModelInstance* model = nullptr;
  EngineString name;
  int32_t id = -1;
  EngineArray tags;               // TagRecord
  EngineArray activeEntries;      // ActiveEntry
  // The runtime step whose entries activeEntries holds (a step restarted
  // without collecting keeps the earlier one).
  uint32_t collectedStep = 0;
  EngineArray persistentEntries;  // ActiveEntry
  RagdollBinding* ragdollBinding = nullptr;
  AnimRuntimeInstance* runtime = nullptr;
  EngineArray layers;  // AnimationLayer
  int32_t activeLayer = 0;
  // Written by the model's callback while frames run.
  std::atomic<int32_t> selectedLayer{0};
  int32_t forcedLayer = -1;
  EngineArray morphNodes;  // i32
  int32_t modelCallbackKey;
  ParameterRef layerParameter;
  uint8_t rebindPending = 0;
  uint8_t bindingPending = 0;
  uint8_t bodyListenerAttached = 0;
  RuntimeAllocator* arena = nullptr;
  RuntimeAllocator* allocator = nullptr;

 private:
  AnimationDefinition* Definition() const;
  void RestartStep();
  void* SlotValue(uint16_t slot) const;
  void BuildMorphNodes();
};

}  // namespace engine
