#pragma once
// The live state of one CPU particle emitter of one playing effect: its
// shared settings, its owner, the node it emits from, its transform and
// motion, a ring of particles in spawn order, its bounds, its children and
// its slot in the emitter table. Counted: the owner, the pending and
// emitter tables and a parent each hold a reference; the last release
// destroys it.
//
// One worker updates one instance per frame (its children on the parent's
// worker); the counts change atomically.
#include <cstdint>
#include <vector>

#include "effects/particles/cull_proxy.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/upload_tables.h"
#include "engine/math.h"
#include "engine/random.h"
#include "engine/string.h"

namespace engine {
class ModelInstance;
struct SceneNode;

class EffectInstance;
class EmitterInstance;
struct ParticleDrawItem;

// A unit quaternion in one word, a byte a component (x in the low byte):
// the identity is 0xff7f7f7f. Mesh particles keep their orientation so.
uint32_t PackOrientation(const Quaternion& q);
// One turn: the spatial spin's angles are kept within it.
inline constexpr float SpinPeriod = 6.2831853f;
// The orientation of a spatial spin's angles: about x, then y, then z.
Quaternion SpinOrientation(const Float3& angles);
// An angle brought within [0, SpinPeriod); a non-finite one is 0.
float WrapSpinAngle(float angle);

// One CPU particle. What preparing the draw of a particle that lives in the
// ring's arrays reads and writes of its record comes first, together (78
// bytes, axis to render flags): the ring's records start on a cache line and
// every 16 bytes after it, so a drawn particle touches two lines of its
// record, not the whole of it.
struct alignas(16) ParticleRecord {
  Float3 axis;
  float size = 0.0f;
  float secondSize = 0.0f;
  uint32_t flags = 0;
  float rotation = 0.0f;
  float motionFactor = 0.0f;
  float opacity = 0.0f;
  float opacityOffset = 0.0f;
  Float3 renderPosition;
  Float3 renderVelocity;
  Float3 renderAxis;
  uint16_t renderFlags = 0;
  uint16_t slotIds[2] = {};
  uint8_t pivot[2] = {};
  Float3 position;
  Float3 velocity;
  float age = 0.0f;  // 0 at birth, above 1 dead, 10 to kill
  // Geometry kind 2: the mesh source drawn (-1: a billboard) and its variant.
  int16_t meshSourceId = -1;
  uint8_t meshVariant = 0;
  uint8_t steerFlags = 0;
  uint16_t collisionQuery = 0;
  uint8_t collisionCount = 0;
  float ageRate = 0.0f;
  float sizeMultiplier = 0.0f;
  int32_t sourceIndex = 0;
  float radius = 0.0f;
  float angularSpeed = 0.0f;
  float motionBase = 0.0f;
  float fade = 0.0f;
  Float3 steerPrevious;
  Float3 steerTurn;
  Float3 steerFrame[3];
  float steerPhases[3] = {};
  Float3 lightColour;
  float lightAlpha = 0.0f;
  LayerFrame layers[5];
  // Mesh particles of a spatial spin: three angles (radians, kept within
  // one turn) and their speeds; the packed rotation follows them.
  Float3 spinAngles;
  Float3 spinSpeeds;
  // Bit i: event slot i has fired for this particle (CPU slot i and GPU
  // slot i share it). A mask of its own: the flag word's low bits are the
  // collision, draw and mirror flags.
  uint16_t firedEvents = 0;
  // Written for each drawn particle: the birth light as bytes of its
  // brightest channel (lightIntensity) and, for sprites, the fade byte.
  uint8_t lightBytes[3] = {};
  uint8_t fadeByte = 0;
  float lightIntensity = 0.0f;
  // Sprites' second and third layers: the blend byte and its offset byte,
  // the two appearance bytes with their offset bytes and the fixed third.
  // Drawn at birth; the draw brings the curve forms to the particle's age.
  uint8_t blend = 0;
  uint8_t blendOffset = 0;
  uint8_t appearance[2] = {};
  uint8_t appearanceOffset[2] = {};
  uint8_t appearanceThird = 0;
  // Sprites: the settings' two shading bytes, copied at birth.
  uint8_t shading[2] = {};
  // Which of the billboard record's candidate floats (the mode layer's
  // frame, opacity, opacity offset, and a fourth named by the last byte)
  // each of its three selected floats takes; the defaults keep each its own.
  uint8_t floatSelectors[4] = {0, 1, 2, 0};
};

// The fields of the particles that the frame's update reads and writes, an
// array each, indexed like the ring's records: the update walks them in
// order, touching 60 bytes a particle instead of its record's cache lines.
struct ParticleArrays {
  float* x = nullptr;  // position
  float* y = nullptr;
  float* z = nullptr;
  float* vx = nullptr;  // velocity
  float* vy = nullptr;
  float* vz = nullptr;
  float* age = nullptr;
  float* ageRate = nullptr;
  float* size = nullptr;
  float* radius = nullptr;
  float* rotation = nullptr;
  float* angularSpeed = nullptr;
  float* motionBase = nullptr;
  float* motionFactor = nullptr;
  uint32_t* flags = nullptr;
};

// Particles in spawn order: particle i (0 = oldest) is items[(head + i) %
// capacity]; tail is the newest.
//
// While the arrays are current (UseArrays), they hold the particles' values
// of the fields they carry and the records' copies of those fields are
// stale; every access to a record (At, Items, a Push the arrays cannot take,
// a Grow) writes the arrays back first, so code that works on records sees
// current records.
class ParticleRing {
 public:
  ParticleRing() = default;
  ~ParticleRing() { FreeStorage(); }
  ParticleRing(const ParticleRing&) = delete;
  ParticleRing& operator=(const ParticleRing&) = delete;

  // Grows to hold n particles (capacity n x 3 / 2) keeping the order; false
  // when the storage cannot grow (the caller drops the spawn).
  bool Grow(int32_t n);
  bool Push(const ParticleRecord& particle);
  ParticleRecord& At(int32_t i) {
    WriteBack();
    return items_[(head_ + i) % capacity_];
  }
  const ParticleRecord& At(int32_t i) const {
    WriteBack();
    return items_[(head_ + i) % capacity_];
  }
  // Drops `n` particles at the oldest end (storage kept).
  void DropOldest(int32_t n);
  // Empties the ring, keeping the storage.
  void Clear();
  void FreeStorage();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Head() const { return head_; }
  int32_t Tail() const { return tail_; }
  const ParticleRecord* Items() const {
    WriteBack();
    return items_;
  }
  ParticleRecord* Items() {
    WriteBack();
    return items_;
  }

  // ----- the arrays ---------------------------------------------------------
  static constexpr int32_t ArrayCount = 15;
  // Whether a record's particle can live in the arrays: the update of such a
  // particle changes no field the arrays leave out (no collision query, no
  // steering, no animated layer frame).
  static bool FitsArrays(const ParticleRecord& particle);
  // Makes the arrays current, copying the records' fields in when they are
  // not; false (the records stay current) when a particle does not fit or
  // the arrays cannot be allocated.
  bool UseArrays();
  bool ArraysCurrent() const { return arraysCurrent_; }
  const ParticleArrays& Arrays() const { return arrays_; }
  // The records by storage slot (not ring index), without writing the
  // arrays back: while they are current, a record's copies of their fields
  // are stale. For the draw preparation, which writes a drawn particle's
  // record with what the draw reads of it.
  ParticleRecord* Storage() { return items_; }
  // Writes the arrays back into the records, which are current after it.
  void WriteBack() const;
  // Age of particle i (ring order), from whichever side is current.
  float AgeAt(int32_t i) const;
  void SetAgeAt(int32_t i, float age);

 private:
  void CopyToArrays(const ParticleRecord& particle, int32_t slot);
  void CopyToRecord(int32_t slot) const;

  ParticleRecord* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t storageCapacity_ = 0;
  int32_t head_ = 0;
  int32_t tail_ = 0;
  int32_t count_ = 0;
  ParticleArrays arrays_;
  void* arrayStorage_ = nullptr;
  int32_t arrayCapacity_ = 0;
  mutable bool arraysCurrent_ = false;
};

// The external spawn provider of shape kind 4 (supplied by the effect
// modules).
class SpawnProvider {
 public:
  virtual ~SpawnProvider() = default;
  // How many particles it offers now.
  virtual int32_t ParticleCount(const EmitterSettings& settings) = 0;
  // Fills spawn `index` of the particle and writes the emission direction.
  virtual void FillSpawn(int32_t index, ParticleRecord& particle, Float3* direction) = 0;
};

// Told after each update how many particles the instance spawned.
class EmitterListener {
 public:
  virtual ~EmitterListener() = default;
  virtual void OnSpawned(EmitterInstance* instance, int32_t spawned) = 0;
};

// The views the update considers: camera positions and view kinds.
struct ParticleViewSet {
  static constexpr int32_t MaxViews = 64;
  struct View {
    Float3 position;
    int32_t kind = 0;  // 0 and 1 take part; negative: no particles
    uint32_t flags = 1u << 18;  // bit 18: particles are drawn in it
    uint8_t layer = 0;
    // A point's view depth: dot(forward, point) + forwardOffset.
    Float3 forward;
    float forwardOffset = 0.0f;
    float Depth(const Float3& at) const { return Dot(forward, at) + forwardOffset; }
    // The view's culling volume (no planes: it sees everything).
    CullVolume volume;
    // The view's occlusion answer for a world-space sphere, true when it is
    // hidden (null: nothing is hidden), and the projection factor that
    // turns the radius of a particle drawn at a fixed size on screen into
    // the view's units.
    bool (*sphereHidden)(const void* context, const Float3& centre, float radius) = nullptr;
    const void* occlusionContext = nullptr;
    float projectionScale = 1.0f;
    bool SphereHidden(const Float3& centre, float radius) const {
      return sphereHidden != nullptr && sphereHidden(occlusionContext, centre, radius);
    }
  };
  View views[MaxViews];
  int32_t count = 0;
};

enum EmitterStateFlags : uint16_t {
  EmitterChild = 0x0001,
  EmitterCollides = 0x0002,
  EmitterCollidesSecond = 0x0004,
  EmitterDeformingSources = 0x0008,
  EmitterResetRequested = 0x0020,
  EmitterOffsetApplies = 0x0040,
  EmitterReleased = 0x0080,
  EmitterChildOnDeath = 0x0100,
  EmitterLocalSpace = 0x0200,
  EmitterRenderSwitchA = 0x0800,
  EmitterRenderSwitchB = 0x1000,
  EmitterHiddenKind0 = 0x2000,
  EmitterHiddenKind1 = 0x4000,
  EmitterOutOfView = 0x8000,
};

enum EmitterEmitFlags : uint16_t {
  EmitEmitting = 0x0001,
  EmitFirstFrame = 0x0002,
  EmitSpawned = 0x0004,
  EmitCacheChanged = 0x0008,
  EmitRestarted = 0x0010,
  EmitEmissionRan = 0x0020,
  EmitSpawnRan = 0x0040,
  EmitCacheRebuilding = 0x0080,
  EmitPausedUnseen = 0x0100,
  EmitSnap = 0x0200,
  EmitSnapping = 0x0400,
  EmitSizeChanges = 0x1000,
  EmitRotates = 0x2000,
  EmitStoppedUnseen = 0x4000,
};

inline constexpr int32_t MaxCpuChildren = 12;
inline constexpr int32_t MaxGpuChildren = 3;

class GpuEmitter;

// A GPU child of a CPU emitter: its counted reference, its spawn count and
// whether it fires on death.
struct GpuChildEntry {
  GpuEmitter* child = nullptr;
  int32_t count = 0;
  uint8_t onDeath = 0;
};

// Child kinds.
inline constexpr uint32_t ChildContinuous = 0;
inline constexpr uint32_t ChildOnCollision = 1;
inline constexpr uint32_t ChildOnDeath = 2;
inline constexpr float EmptyBoundsExtent = 2000000.0f;
inline constexpr float CullLifetimeFactor = 2.0f;
inline constexpr float LoadLimit = 1.0f;

class EmitterInstance {
 public:
  EmitterInstance();
  ~EmitterInstance();
  EmitterInstance(const EmitterInstance&) = delete;
  EmitterInstance& operator=(const EmitterInstance&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  void AddRef();
  // Drops one count; the last one destroys the instance.
  static void Release(EmitterInstance* instance);
  int32_t RefCount() const;

  // Binds the instance to its settings and scene (see the source); a
  // missing source node marks it failed.
  void Initialize(ModelInstance* model);
  void SetSeed(const int32_t* seedValue);
  // Restarts emission (and the children), after the settings' child
  // probability draw.
  void Restart();
  // The emission part of a restart only.
  void RestartCore();
  void ClearParticles();
  // Once per frame before the update.
  void RefreshRenderState();
  // Stops and releases the children, frees the caches.
  void Destroy();

  // ----- the frame --------------------------------------------------------
  void UpdateEmission(const ParticleViewSet& views, float dt);
  int32_t ComputeSpawnCount(float dt);
  void Spawn(int32_t count, const ParticleViewSet& views, float dt, float secondSize);
  // `in` deflected within the cone angle by the noise amount of the shape
  // kind (kinds 0-3), coherent over the emitter's position and time; `in`
  // itself when that amount is not positive.
  Float3 ApplyDirectionNoise(const Float3& in) const;
  void UpdateParticles(const ParticleViewSet& views, float dt);
  // Whether this frame's update can run over the ring's arrays alone (the
  // children, which read and spawn from records, are checked apart).
  bool UpdateFitsArrays() const;
  // The update over the arrays: the same results as the record loop.
  void UpdateParticleArrays(float dt);
  void UpdateDistanceFactors(const ParticleViewSet& views, float dt, bool runUpdate);
  void RetireExpiredParticles();
  void UpdateTransform(bool followPositionSwitch, bool followAxisSwitch, bool interpolation);
  // After a new attachment node: the local frame from the frame node, then
  // the placement at once, carrying no motion over from the old node.
  void RefreshTransforms();
  // Whether a view of kind 0 or 1 sees the cull proxy; before the first
  // cull box, `force` answers yes, otherwise the box is built first.
  bool IsVisibleInAnyView(const ParticleViewSet& views, bool force);
  // Whether the owner's render object holds the emitter back: always
  // without an owner or a render object; never with the settings' switch
  // off; with it on, when the object is hidden (bits 0x8001), else not when
  // its bit 22 is clear, else when the scene says it is not shown.
  bool IsOwnerSuppressed() const;
  // Writes the settings' owner-suppression switch.
  void SetSettingsFlag(uint8_t value);

  // ----- render preparation (after the update) ------------------------------
  // Marks the views that show the instance, then turns each visible particle
  // into one draw item per view kind in the worker's lists (children first).
  void PrepareViews(const ParticleViewSet& views, float dt, int32_t worker);
  void MarkViews(const ParticleViewSet& views);
  // The worker's lists of the instance: [list][view kind], null where the
  // worker has no such list; the count of lists chosen (1 or 2).
  int32_t SelectDrawLists(int32_t worker, std::vector<ParticleDrawItem>* out[2][2]);
  void BuildRenderRecords(const ParticleViewSet& views, float dt, std::vector<ParticleDrawItem>* lists[2][2],
                          int32_t count);
  bool BuildParticleRecord(ParticleRecord& p, const ParticleViewSet& views, std::vector<ParticleDrawItem>* lists[2][2],
                           int32_t count, float minDepth[2], float maxDepth[2]);
  bool ComputeViewFade(const ParticleViewSet::View& view, ParticleRecord& p, float colour[4], ParticleDrawItem& item,
                       float* minDepth, float* maxDepth);
  void ToRenderSpace(ParticleRecord& p) const;
  // The same for a particle whose position and velocity are given apart
  // (the ring's arrays): the record's axis and source are read.
  void ToRenderSpace(ParticleRecord& p, const Float3& position, const Float3& velocity) const;
  bool ComputeEmissionAxis(Float3* out) const;
  // BuildRenderRecords over the ring's arrays (while they are current).
  void BuildRenderRecordsFromArrays(const ParticleViewSet& views, std::vector<ParticleDrawItem>* lists[2][2],
                                    int32_t count, float minDepth[2], float maxDepth[2]);

  // ----- geometry, draw constants and appearance (particle_geometry.cpp) ----------
  bool HasOrientSwitch() const;
  int32_t GetShadingMode() const;
  int32_t GetSpriteShadingMode() const;
  int32_t GetMeshShadingMode() const;
  bool GetSpecialPassSwitch() const;
  // The settings' 64-byte draw-constant record.
  void GetDrawConstants(uint8_t out[64]) const;
  // Writes the words of the 32-byte emitter record that the geometry kind
  // fills (kind 0: words 1-5 from the sprite record; kinds 1 and 2: word 7,
  // the light probe at the bounds' centre); the others are left as given.
  void BuildEmitterRecord(uint32_t words[8]) const;
  // Sets the particle's radius (kinds 0 and 1 only when `recompute` or an
  // inherited render flag asks) and grows the bounds by it.
  void ComputeParticleRadius(ParticleRecord& p, bool recompute);
  // Where a particle's bounds box sits: its capsule's translation for
  // capsule emission in local space (the particle is in the capsule's
  // frame), else its position.
  Float3 BoundsCentre(const ParticleRecord& p) const;
  struct ViewTransforms {
    Matrix4 worldToView;
    Matrix4 viewToWorld;
  };
  // The quad of one draw item: its world box, bounding sphere (xyz, radius)
  // and oriented box, each when asked; false when the box is not valid.
  bool ComputeParticleCorners(const ParticleDrawItem& item, const ViewTransforms& view, struct Box3* box,
                              Vector4* sphere, OrientedBox* obox) const;
  // The cull box from the bounds, and the proxy's box from it.
  void UpdateCullBox();
  void SetCullProxyBounds();
  float GetNoiseAmount() const;
  void EvaluateColour(float out[4], float age) const;
  float EvaluateOpacity(float age, float offset, float constant) const;
  float EvaluateKind1Alpha(float age) const;
  uint8_t EvaluateBlendByte(float age, uint8_t offset, uint8_t value) const;
  uint8_t EvaluateAppearanceByte0(float age, uint8_t offset, uint8_t value) const;
  uint8_t EvaluateAppearanceByte1(float age, uint8_t offset, uint8_t value) const;
  uint8_t EvaluateFadeByte(float age) const;
  // The birth values; false when the layer is off (nothing written).
  bool InitAppearanceByte0(uint8_t* value, uint8_t* offset);
  bool InitAppearanceByte1(uint8_t* value, uint8_t* offset, uint8_t* third);
  bool InitBlendBytes(uint8_t* blend, uint8_t* offset);
  bool InitOpacity(float* opacity, float* offset);
  bool InitMotionBase(float* base, float* offset);
  // The owner's description and the instance's name, at most `capacity`
  // characters (empty without an owner).
  void Describe(char* text, int32_t capacity) const;

  // ----- child emitters (child_emitters.cpp) ----------------------------------------
  // Links the children the settings name among the effect's emitters, by
  // name (collision, death, then continuous list); the number linked.
  uint32_t LinkChildren(const std::vector<EmitterInstance*>& siblings);
  uint32_t LinkGpuChildren(const std::vector<GpuEmitter*>& siblings);
  // False for a child already linked (anywhere), a full list or another
  // kind.
  bool AddChild(EmitterInstance* child, uint32_t kind, int32_t count);
  bool AddGpuChild(GpuEmitter* child, uint32_t kind, int32_t count);
  // Kind 0: a continuous child; 1 or 2: an event child; else any child.
  bool HasChildren(uint32_t kind) const;
  // The death and continuous triggers of one particle in the update (e: the
  // frame time it was aged by).
  void FireChildren(ParticleRecord& p, const ParticleViewSet& views, float e);
  // The size factor a particle hands to a child's spawn: this emitter's feed
  // factor (its record's first factor times the settings' scale), or, for a
  // child that takes it, the particle's current size.
  float ChildSpawnSize(const ParticleRecord& p, bool takesParticleSize) const;
  // Collision (particle_collision.cpp): the answer to last frame's query is
  // read and reacted to (bounce, rest, children, decal, impulse), then this
  // frame's query is submitted; true when a hit was handled. `start` is the
  // position before this frame's motion.
  bool CollideParticle(ParticleRecord& p, const ParticleViewSet& views, const Float3& start, float dt);
  bool TraceCollision(ParticleRecord& p, const Float3& start, float dt);
  // The collision children fired at world point `at`.
  void FireCollisionChildren(ParticleRecord& p, const ParticleViewSet& views, const Float3& at, float dt);
  void ReleaseGpuChildren(bool stop);
  // Empties the child lists (CPU and GPU) so that they can be linked anew:
  // each child loses its link bits and the parent's count; nothing stops.
  void UnlinkChildren();

  // ----- emission sources -----------------------------------------------------
  bool RebuildMeshTriangles();
  bool RebuildCapsules();
  // The emitter's position from its source node (into local space, with
  // the offset); `inverse` gets the inverse of the refreshed local matrix.
  void FollowSourceNode(Matrix4* inverse);
  void SetTriangle(int32_t index, const Float3 corners[3], int32_t node, bool keepPrevious);
  void ReleaseMeshTriangles();
  void ReleaseCapsules();
  void RebuildSpawnWeights();
  // The element of the weight table that u falls in.
  int32_t ChooseWeighted(float u) const;
  bool IsSpawnCulledByDistance(float distance);
  void UpdateLightSample();
  void GetSamplePoint(Float3* at, Float3* towards) const;
  void SetPlacement(const Float3* at, const Float3* towards, const Float3* third);
  void GetWorldPlacement(Float3* at, Float3* towards, Float3* third) const;
  // Where the source stands: its node's world position for the point
  // shape, the translation of its world matrix for the others; the origin
  // without a source. `bone` names a bone of the source's model to the
  // engine's bone query, which this program's models do not have: it is
  // not used.
  void GetSourceTransform(Float3* out, uint32_t bone) const;
  // The listeners hear of `spawned` (entries a listener gave up are null).
  void NotifyListeners(int32_t spawned);
  // After the particle update: death children hear the death total and
  // continuous children the continuous total.
  void TellChildListeners();
  // A particle's world position: local-space particles through the frame.
  Float3 ParticlePosition(const ParticleRecord& particle) const;

  // ----- fields -----------------------------------------------------------
  std::vector<EmitterListener*> listeners;
  EngineString name;
  EffectInstance* owner = nullptr;
  EmitterSettings* settings = nullptr;
  SceneNode* source = nullptr;
  ModelInstance* model = nullptr;
  ParticleRing particles;
  const LayerBlock* layerBlocks[5] = {};
  float spawnCarry = 0.0f;
  int32_t drawnCount = 0;
  uint8_t hidden = 0;
  float scale = 1.0f;
  float maxParticleSize = -1.0f;
  float maxParticleRadius = 0.0f;
  uint8_t steering = 0;
  int32_t lastUpdateFrame = -1;
  // With `stepsOwnCounter` set, each distance update counts in `ownCounter`
  // and stamps the instance with that count.
  uint8_t stepsOwnCounter = 0;
  int32_t ownCounter = 0;
  int32_t frameStamp = 0;
  Float3 boundsMin;
  Float3 boundsMax;
  uint16_t stateFlags = 0;
  uint16_t emitFlags = EmitRestarted;
  float emitterTime = 0.0f;
  float totalTime = 0.0f;
  Float3 position;
  Float3 direction{0.0f, 1.0f, 0.0f};
  Float3 velocity;
  Float3 previousPosition;
  Float3 previousVelocity;
  Float3 positionOffset;
  Float3 motion[2];
  int32_t tableSlot = -1;
  EmitterSlot emitterSlot;
  uint64_t viewMask = 0;
  SceneNode* transformSource = nullptr;
  Matrix4 localMatrix;
  Vector4 lightColour{1.0f, 1.0f, 1.0f, -1.0f};
  uint8_t burstDone = 0;
  std::vector<SceneNode*> sourceNodes;
  int32_t matrixListRow = -1;
  int32_t meshSourceId = -1;
  uint8_t failed = 0;
  EmitterInstance* eventChildren[MaxCpuChildren] = {};
  int32_t eventChildCount = 0;
  EmitterInstance* continuousChildren[MaxCpuChildren] = {};
  int32_t continuousChildCount = 0;
  int32_t childTriggerCounts[MaxCpuChildren] = {};
  GpuChildEntry eventGpuChildren[MaxGpuChildren];
  int32_t eventGpuChildCount = 0;
  GpuChildEntry continuousGpuChildren[MaxGpuChildren];
  int32_t continuousGpuChildCount = 0;
  // This frame's child spawns: on death and continuous.
  int32_t deathSpawnTotal = 0;
  int32_t continuousSpawnTotal = 0;
  float fadeFactor = 1.0f;
  float spawnFactor = 1.0f;
  uint8_t seeded = 0;
  int32_t seed = 0;
  RandomGenerator* randomGenerator;
  RandomGenerator ownGenerator;
  float alphaScale = 1.0f;
  float ownerScale = 1.0f;
  float opacityScale = 1.0f;

  // What scripts hand the emitter through its handle: per-index parameter
  // entries (two values and four vectors each), a matrix value and a travel
  // time, each with a changed mark; and the emission start on the global
  // clock (set by every restart).
  struct ScriptParameterEntry {
    float values[2] = {0.0f, 0.0f};
    Float3 vectors[4];
  };
  static constexpr int32_t ScriptParameterCount = 8;
  ScriptParameterEntry scriptParameters[ScriptParameterCount];
  uint8_t scriptParametersChanged = 0;
  Matrix4 scriptValue;
  // The word its particle system stores in it (SetEmitterValue).
  uint32_t systemValue = 0;
  float travelTime = 0.0f;
  uint8_t travelTimeChanged = 0;
  float startTime = 0.0f;
  // The emitter's travel speed: the length of its measured velocity.
  float GetSpeed() const { return Length(velocity); }

  // Emission source caches: triangles (corners now and a frame ago, source
  // node index, normal) or capsules (model index, matrices and {radius,
  // length} now and a frame ago), their cumulative spawn weights.
  struct Triangle {
    Float3 corners[3];
    Float3 previous[3];
    int32_t node = 0;
    Float3 normal;
  };
  struct Capsule {
    int32_t index = 0;
    Matrix4 world;
    Matrix4 previousWorld;
    Float2 size;
    Float2 previousSize;
  };
  std::vector<Triangle> triangles;
  std::vector<Capsule> capsules;
  std::vector<float> spawnWeights;
  bool weightsDirty = false;
  float totalWeight = 0.0f;
  Float3 triangleBoundsMin;
  Float3 triangleBoundsMax;
  SpawnProvider* provider = nullptr;
  SceneNode* attachmentTarget = nullptr;
  int32_t matrixListCursor = 0;
  // Shape 2 of sprite particles: the bone set of the owner's model the
  // particles start at (-1: none found, nothing spawns) and the next bone.
  int32_t boneSet = -1;
  uint32_t boneCursor = 0;
  Float3 lightSamplePosition;
  Float3 lightSampleDirection{0.0f, 1.0f, 0.0f};
  uint8_t suspended = 0;
  // The renderer's visibility proxy and the box last given to it.
  CullProxy cullProxy;
  OrientedBox cullBox;
  bool cullBoxSet = false;
  // Where the emitter record was last refreshed.
  Float3 proxyPosition;

 private:
  int32_t SpawnOnMesh(ParticleRecord& p, float dt, const Float3& camera, RandomGenerator& g, Float3* inherited,
                   Float3* along, Float3* second);
  int32_t SpawnOnCapsules(ParticleRecord& p, float dt, const Float3& camera, RandomGenerator& g, Float3* inherited,
                       Float3* along, Float3* second);
  bool SpawnFromAttachment(ParticleRecord& p, float t, Float3* inherited, Float3* along, Float3* second);
  void ResetBounds();
  void GrowBounds(const Float3& center, float radius);
  void SpawnAtEmitter(ParticleRecord& p, float t, Float3* inherited, Float3* emissionDirection, Float3* second);
  void PickEmissionDirection(RandomGenerator& generator, Float3* emissionDirection, Float3* second);
  void OffsetSpawnPosition(Float3* at, const Float3& axis, const Float3& side);
  void ComputeInitialVelocity(ParticleRecord& p, const Float3& along, const Float3& second, const Float3& inherited);
  void SetSpawnFlags(ParticleRecord& p, bool hasMainView, RandomGenerator& generator);
  Float3 OwnerPosition() const;

  int32_t refCount_ = 1;
};
// The counted CPU emitter instance is this class (GPU emitters have their
// own).
using CpuEmitterInstance = EmitterInstance;

// The owner's scale (or time scale) from its descriptor; 1 without one.
float OwnerFactor(const EffectInstance* owner, bool timeScale);

// The scene's verdict on a render object that IsOwnerSuppressed asks with
// the switch on (null: every object is shown).
using OwnerSceneVerdict = bool (*)(const ModelInstance* renderObject);
void SetOwnerSceneVerdict(OwnerSceneVerdict verdict);
inline constexpr uint32_t OwnerHiddenBits = 0x8001u;
inline constexpr uint32_t OwnerSceneTestBit = 1u << 22;

// The generator shared by every emitter's range draws.
RandomGenerator& SharedParticleRandom();

// Does the name match a pattern where `*` stands for any run of characters?
bool MatchNodePattern(std::string_view pattern, std::string_view name);

// The render flags a sprite shading mode adds (the quality table's flag
// word).
uint16_t QualityFlagWord(int32_t shadingMode);
// Every marked view shows every emitter (a debugging switch).
bool& ParticleShowAllViews();
// The occlusion step of the draw preparation (on unless switched off): a
// particle too small to see, or hidden in a view, draws nothing there.
bool& ParticleOcclusionEnabled();

// The triangle count of a scene node's mesh (0 for a node without one):
// its triangles, kept as three corners each.
int32_t MeshTriangleCount(const SceneNode* node);

// A particle's bounding radius from its size alone.
float SimpleExtentRadius(const EmitterInstance& instance, const ParticleRecord& particle);

// The extents of one particle relative to its position, per billboard
// kind: a radius, or a box {min x, y, z, max x, y, z}. The simple kind is a
// cube of the particle's size (at least the settings' largest); the
// oriented kind is the particle's quad, turned by its axis (flag 0x1000),
// stretched along it (0x2000), or facing the camera from any direction.
float SimpleExtents(const EmitterInstance& instance, const ParticleRecord& particle);
void SimpleExtents(const EmitterInstance& instance, const ParticleRecord& particle, float box[6]);
float OrientedExtents(const EmitterInstance& instance, const ParticleRecord& particle);
void OrientedExtents(const EmitterInstance& instance, const ParticleRecord& particle, float box[6]);

}  // namespace engine
