#pragma once
// The decal manager: the one owner of all decal state. Static decals are
// generated once into a ring of stream-output vertices and drawn from it;
// dynamic decals ride on moving scene objects as oriented boxes drawn from
// instance constants. Requests come from any thread (per-thread queues,
// flushed once per frame on the main thread) or directly from gameplay on
// the main thread; the frame cycle collects last frame's generation counts,
// rebuilds both passes' index buffers and submits new generation passes.
//
// Three mutexes, nested only in this order: queue (flush), manager (spawn,
// update, object destruction), render (materials, static draws).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "core/scene/mesh_streams.h"
#include "effects/decals/decal_pool.h"
#include "effects/decals/decal_receivers.h"
#include "effects/decals/decal_spawn.h"
#include "effects/particles/cull_proxy.h"
#include "engine/sync.h"
#include "platform/render/device_services.h"
#include "render/viewsettings/render_services.h"

namespace engine {
class CompositeObject;
class EffectDrawTarget;
class ModelInstance;
struct View;
struct SceneNode;
}
namespace engine::platform {
class DeferredCallQueue;
}

namespace engine {

inline constexpr int32_t MaxStaticDecals = 4096;
inline constexpr int32_t MaxDynamicDecals = 1024;
inline constexpr int32_t MaxDecalJobs = 64;
inline constexpr int32_t MaxDecalCountSlots = 128;
inline constexpr int32_t MaxDecalQueues = 64;
inline constexpr int32_t MaxDecalMaterials = 512;
inline constexpr int32_t MaxDecalReceivers = 128;
inline constexpr int32_t MaxReplacedDecals = 128;
inline constexpr int32_t MaxDecalsPerList = 16;
inline constexpr int32_t MaxChildDecalDepth = 8;
inline constexpr int32_t DecalRingVertices = 65536;
inline constexpr int32_t DecalIndexCapacity = 65536;
inline constexpr int32_t DecalAtlasCategories = 5;
inline constexpr int32_t DecalColourCount = 19;
// The GPU marker around a frame's submission of the generation passes.
inline constexpr uint32_t DecalGenerationMarker = 112;
// The atlas definition read at every world load.
inline constexpr const char* DecalAtlasPath = "data/decals/atlas.txt";

struct DecalRenderKey {
  render::TextureRef textures[6];
  uint8_t blend = 0;
  uint8_t flag = 0;
  uint8_t group = 0;
  uint64_t value = 0;
  uint8_t extra = 0;
  bool operator==(const DecalRenderKey& other) const;
};

struct DecalBatch {
  int32_t firstIndex = 0;
  int32_t indexCount = 0;
  DecalRenderKey key;
  std::vector<int32_t> members;
};

struct StaticDecal {
  float createTime = 0.0f;
  DecalSpawn spawn;
  int32_t index = -1;
  int32_t minQualityLevel = 0;  // the type's, kept beside what the index build reads
  int32_t vertexCount = -1;
  int32_t firstVertex = 0;
  int32_t batch = -1;
  uint8_t seen = 0;
  int32_t pass = 0;
  std::vector<uint16_t> indices;
  CullProxy cullProxy;
  bool proxyInitialized = false;
};

struct DecalJobPass {
  int32_t countSlot = -1;
  int32_t staticDecal = -1;
};

struct DecalJob {
  std::vector<DecalReceiverNode*> receivers;  // sorted by address, at most MaxDecalReceivers
  DecalBox bounds;
  DecalSpawn spawn;
  DecalJobPass passes[2];
  int32_t passesDone = -1;
  int32_t group = 3;
  void Init(const DecalSpawn& from, int32_t jobGroup);
};

struct DynamicDecal {
  float createTime = 0.0f;
  DecalSpawn spawn;
  int32_t index = -1;
  uint32_t objectKey = 0;
  int32_t nodeId = -1;
  AttachmentRef attachment;
  Float3 normalAxis, thirdAxis, firstAxis;
  Float3 position;
  float size = 0.0f;
  Vector4 debugColor;
};

struct DecalAtlasEntry {
  InternedString name;
  render::TextureRef texture;
  Vector4 rect{0.0f, 0.0f, 1.0f, 1.0f};
  // The pixels of the entry's texture file (its "image" field), shared by
  // the entries that name the same file; null when it names none or the
  // file does not read.
  std::shared_ptr<const MeshTexture> image;
};

// The texture-name suffixes of a variant's four texture slots.
inline constexpr const char* DecalTextureSuffixes[4] = {"_diffuse", "_normal", "_params", "_mask"};
inline constexpr const char* DecalAtlasCategoryNames[DecalAtlasCategories] = {"diffuse", "normal", "params", "mask",
                                                                              "other"};

// The 32-bit key of a scene object.
uint32_t DecalObjectKey(const CompositeObject* object);
// The scene object a hit landed on, or null (static geometry, no hit).
CompositeObject* DecalHitObject(const phx::RayHit& hit);

// The scene's view of the decal code: the quality level of the graphics
// settings and whether atlas loading is on.
struct DecalSettings {
  int32_t qualityLevel = 2;
  bool loadAtlas = true;
};
DecalSettings& GetDecalSettings();

class EffectDrawTarget;

// The texture slots the atlas's categories 0 to 3 are bound at.
inline constexpr int32_t DecalAtlasTextureSlots[4] = {107, 108, 109, 110};

// How the renderer binds what every decal draw reads: the material table
// (the records' registers) and the atlas textures of categories 0 to 3.
// The dynamic decals' instance registers are read where their boxes are
// made (AddDecalsToFrame), so nothing of theirs is bound.
class DecalRenderInterface {
 public:
  virtual void BindResources(EffectDrawTarget* out) = 0;

 protected:
  ~DecalRenderInterface() = default;
};

class DecalManager final : public DecalRenderInterface {
 public:
  DecalManager();
  ~DecalManager();
  DecalManager(const DecalManager&) = delete;
  DecalManager& operator=(const DecalManager&) = delete;

  // ----- requests
  // Any thread: queued for the frame's flush.
  void QueueSpawn(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit);
  // Main thread: every queued hit of at most MaxDecalQueues threads.
  void FlushQueuedSpawns();
  void SpawnAtHit(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit);
  void SpawnAtMatrix(const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit, const Matrix4& placement);
  void SpawnNamedAtHit(InternedString name, const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit);
  void SpawnNamedAtMatrix(InternedString name, const CatalogueDescriptorRef& descriptor, const phx::RayHit& hit,
                          const Matrix4& placement);
  // By type name at what the main view looks at; `flag` places a one-shot
  // decal without overlap tests. False when nothing was cast or hit.
  bool SpawnFromMainView(const char* typeName, bool flag);
  // Admission and placement; children follow at most MaxChildDecalDepth
  // levels deep, skipping a type already on the chain.
  void Spawn(const DecalSpawn& spawn, bool isChild);
  bool Validate(const DecalSpawn& spawn, bool isChild);
  bool IsBlockedByStaticDecals(const DecalSpawn& spawn);
  bool IsBlockedByObjectDecals(const DecalSpawn& spawn);

  // ----- the frame
  void Update();

  // ----- world hooks
  void ClearAll();
  void OnWorldLoaded();
  void OnObjectDestroyed(const CompositeObject* object);

  // ----- static generation
  void SpawnStatic(const DecalSpawn& spawn);
  bool CanReceive(const DecalSpawn& spawn, const DecalReceiverNode* node) const;
  // A node of a scene object's model (the owner lists a composite node's
  // parts).
  bool CanReceive(const DecalSpawn& spawn, const ModelInstance* owner, const SceneNode* node) const;
  // The generation: each pass counts the triangles its receivers give the
  // decal (needed) and those that fit in the ring from where the pass
  // writes (written), into its count slot; the counts are collected in the
  // next frame's update, which places the decal in the ring or drops it.
  // Nothing of it goes to a device: the drawing device draws the decals
  // from the frame's decal records, not from the ring.
  void SubmitPendingJobs();
  void CollectJobResults();
  bool GeneratePass(DecalJob& job, int32_t pass);
  void WriteGenerationConstants(const DecalJob& job, int32_t pass, const DecalReceiverNode& node);
  // {written, needed} triangles of a slot; the slot returns to the pool.
  void ReadPassCount(int32_t slot, uint32_t* written, uint32_t* needed);
  // The generation constants (constant slot 15) as the last receiver a
  // pass drew left them, 32-bit words: 0 the type's first material record
  // plus the variant, 1 the static decal reserved for the pass, 2 the
  // receiver-volume record (-1 for kinds 1 and 2, and for a node that has
  // none), 4-6, 8-10, 12-14 the placement's normal, third and first axes,
  // 16-18 and 19 the position and size, 20-22 and 24-26 the job's bounds;
  // words 3, 7, 11, 15 and 23 are not written.
  static constexpr int32_t GenerationConstantWords = 27;
  const uint32_t* GenerationConstants() const { return generationConstants_; }
  // The receiver-volume records made at world load (40 floats each, in the
  // scene's order) and a node's record by its 16-bit id (-1: none).
  static constexpr int32_t ReceiverVolumeFloats = 40;
  const std::vector<float>& ReceiverVolumes() const { return receiverVolumes_; }
  int32_t ReceiverVolumeIndex(uint16_t id) const;

  // ----- static decals
  void CreateStaticDecal(const DecalJob& job, int32_t record, int32_t vertexCount, int32_t pass);
  void FreeStaticDecal(int32_t record);
  void EvictOverlappedRanges();
  void BuildRenderKey(const DecalJob& job, DecalRenderKey* key);
  // Both passes into the index buffers of the current parity: each batch
  // gets the range of its visible members' indices (the decals whose type's
  // quality level is met), copied in order; at most DecalIndexCapacity a
  // pass.
  void BuildIndexBuffer();
  // Constant slot 6: register i holds in x the fade of static decal i now
  // (1 without a fade curve, never below 0).
  void WriteFadeConstants();
  // One pass, under the render mutex: the fade constants, then every batch
  // with indices (nothing when none has). The decals drawn.
  int32_t DrawStatic(EffectDrawTarget* out, int32_t pass);
  // The decals of the batch's index range, each at its fade constant and in
  // the batch's look; the decals drawn.
  int32_t DrawBatch(EffectDrawTarget* out, const DecalBatch& batch, int32_t pass);
  const uint16_t* IndexBuffer(int32_t pass) const { return indexBuffers_[parity_ & 1u][pass & 1].data(); }
  float FadeConstant(int32_t index) const {
    return index >= 0 && index < MaxStaticDecals ? fadeConstants_[static_cast<size_t>(index)].x : 0.0f;
  }
  void ExpireDecals();

  // ----- dynamic decals
  void SpawnOnObject(const DecalSpawn& spawn);
  // On the model of the object with that key: a posed model takes the decal
  // on the whole object, anchored at the hit's node or the posed node
  // nearest the hit; otherwise every receiving node of its tree takes one,
  // a composite node through its parts.
  void SpawnOnModel(const DecalSpawn& spawn, uint32_t objectKey, ModelInstance* model);
  // Splits a composite node into the nodes it lists and places on those
  // that receive.
  void SpawnOnNodeParts(const DecalSpawn& spawn, uint32_t objectKey, ModelInstance* model, SceneNode* node);
  // On one node (-1: the whole object) of the object with that key.
  void SpawnOnNode(const DecalSpawn& spawn, uint32_t objectKey, int32_t nodeId, const Matrix4& nodeWorld);
  // The new decal's index, -1 when none could be had.
  int32_t CreateDynamicDecal(const DecalSpawn& spawn, const Matrix4& inverseAnchor, uint32_t objectKey,
                             int32_t nodeId);
  // Frees every decal on the object, up to 64 a round; the generation jobs
  // that would draw on it generate nothing.
  void FreeObjectDecals(uint32_t objectKey);
  void FreeDynamicDecal(int32_t index);
  bool IsAttachmentListFull(uint32_t objectKey, int32_t nodeId) const;
  // The instance constants of the dynamic decals, four registers per decal
  // at register 4 x index: position and size; the first axis x k and the
  // type's first material record; the third axis x k and the fade now; the
  // normal x k and, as a 32-bit integer, 1 unless the type blends in mode 3
  // (k = DynamicInstanceScale / size). The frame's draw of the dynamic
  // decals reads them; no lock (the render path, after the frame's update).
  void UploadDynamicInstances();
  // The four registers of dynamic decal `index`, null out of range.
  const Vector4* DynamicInstance(int32_t index) const;
  static constexpr float DynamicInstanceScale = 1.0f;
  int32_t AttachedCount(uint32_t objectKey, int32_t nodeId) const;
  // Every decal on the object, whatever node it is on.
  int32_t CountObjectDecals(uint32_t objectKey) const;

  // ----- inspection
  // Casts a ray from `origin` along `direction`; a hit on a scene object
  // makes that object the picked one. False when nothing was hit.
  bool PickObject(const Float3& direction, const Float3& origin);
  // Queues a pick along the view (its position, then its forward direction,
  // on `queue`, or the script events without one; the pick runs on the
  // running manager) and answers how many decals the object picked so far
  // carries (-1: none picked).
  int32_t ReportPickedObject(const View& view, platform::DeferredCallQueue* queue = nullptr);
  uint32_t PickedObjectKey() const { return pickedObjectKey_; }
  bool HasPickedObject() const { return hasPickedObject_; }

  // ----- materials and atlas
  bool RegisterMaterials(const DecalSpawn& spawn);
  int32_t GetMaterialIndex(const DecalDescriptor* descriptor) const;
  // The record a spawn's decals read (its type's first plus its variant),
  // -1 while its type has none.
  int32_t MaterialRecordOf(const DecalSpawn& spawn) const;
  // The table's records in use to `out`, under the render mutex.
  void BindMaterials(EffectDrawTarget* out);
  void BindResources(EffectDrawTarget* out) override;
  void LoadAtlas();
  // Reads the atlas document at `path` into the atlas; false, logged once
  // naming the file and why, when it gives no entry (missing, damaged, empty).
  bool LoadAtlasFile(const std::string& path);
  void LoadAtlasTable(const DocumentTable& root);
  int32_t FindAtlasEntry(const DecalDescriptor& descriptor, int32_t variant, int32_t slot) const;
  int32_t MaterialCount() const { return materialCount_; }
  const float* MaterialRecord(int32_t index) const;

  // ----- state for the frame, tests and the program's report
  const ActiveIndexList<MaxStaticDecals>& ActiveStatic() const { return staticActive_; }
  const ActiveIndexList<MaxDynamicDecals>& ActiveDynamic() const { return dynamicActive_; }
  const StaticDecal& StaticAt(int32_t i) const { return statics_[static_cast<size_t>(i)]; }
  const DynamicDecal& DynamicAt(int32_t i) const { return dynamics_[static_cast<size_t>(i)]; }
  const DecalJob& JobAt(int32_t i) const { return jobs_[static_cast<size_t>(i)]; }
  const ActiveIndexList<MaxDecalJobs>& Pending() const { return pending_; }
  const ActiveIndexList<MaxDecalJobs>& Submitted() const { return submitted_; }
  const std::vector<DecalBatch>& Batches(int32_t pass) const { return batches_[pass & 1]; }
  int32_t RingCursor() const { return ringCursor_; }
  void SetRingCursor(int32_t cursor) { ringCursor_ = cursor >= DecalRingVertices ? 0 : cursor; }
  uint32_t Parity() const { return parity_; }
  DecalGrid& Grid() { return grid_; }
  FixedIndexPool<MaxStaticDecals>& StaticPool() { return staticPool_; }
  const std::vector<DecalAtlasEntry>& Atlas() const { return atlas_; }
  const render::TextureRef& AtlasTexture(int32_t category) const { return atlasTextures_[category]; }
  // The pixels of a category's texture (its last entry's image), null when
  // it has none.
  const std::shared_ptr<const MeshTexture>& AtlasImage(int32_t category) const { return atlasImages_[category]; }
  // The cull volume the static decals are tested against (no planes: all seen).
  CullVolume& DecalView() { return view_; }
  Mutex& QueueMutex() { return queueMutex_; }
  int32_t QueueSlot() const { return queueSlot_; }

 private:
  struct QueuedSpawn {
    CatalogueDescriptorRef descriptor;
    phx::RayHit hit;
  };
  struct QueuedSpawns {
    std::vector<QueuedSpawn> entries;
  };
  struct AttachmentList {
    int32_t items[MaxDecalsPerList] = {};
    int32_t count = 0;
  };
  using NodeLists = std::unordered_map<int32_t, AttachmentList>;

  void SpawnChain(const DecalSpawn& spawn, bool isChild, std::vector<const CatalogueDescriptor*>& chain);
  void Place(const DecalSpawn& spawn);
  bool TakeStaticRecord(int32_t* record);
  void ReturnJob(int32_t job);
  void ReleaseJobSlots(DecalJob& job);
  bool AttachDynamic(uint32_t objectKey, int32_t nodeId, int32_t index);
  void DetachDynamic(uint32_t objectKey, int32_t nodeId, int32_t index);
  void WriteMaterialRecord(const DecalDescriptor& descriptor, int32_t variant, float* record) const;

  Mutex queueMutex_;
  std::vector<QueuedSpawn> flushed_;  // the entries of one flush
  Mutex managerMutex_;
  Mutex renderMutex_;
  int32_t queueSlot_ = -1;

  FixedIndexPool<MaxStaticDecals> staticPool_;
  std::vector<StaticDecal> statics_;
  ActiveIndexList<MaxStaticDecals> staticActive_;
  FixedIndexPool<MaxDynamicDecals> dynamicPool_;
  std::vector<DynamicDecal> dynamics_;
  ActiveIndexList<MaxDynamicDecals> dynamicActive_;
  FixedIndexPool<MaxDecalJobs> jobPool_;
  std::vector<DecalJob> jobs_;
  ActiveIndexList<MaxDecalJobs> pending_;
  ActiveIndexList<MaxDecalJobs> submitted_;

  std::unordered_map<uint32_t, NodeLists> attachments_;
  std::vector<DecalBatch> batches_[2];
  // The counts of the passes by count slot: {written, needed} triangles.
  struct PassCount {
    uint32_t written = 0;
    uint32_t needed = 0;
  };
  PassCount counts_[MaxDecalCountSlots];
  uint32_t parity_ = 0;
  // The index buffers by parity and pass, and constant slot 6.
  std::vector<uint16_t> indexBuffers_[2][2];
  std::vector<Vector4> fadeConstants_;
  std::vector<Vector4> instanceConstants_;  // 4 registers per dynamic decal
  int32_t ringCursor_ = 0;
  uint32_t generationConstants_[GenerationConstantWords] = {};
  std::vector<float> receiverVolumes_;
  std::unordered_map<uint16_t, int32_t> receiverVolumeMap_;
  // Where the next pass of a submission writes (a vertex of the ring, up
  // to its end: what does not fit before it is not written).
  uint32_t writeVertex_ = 0;
  DecalGrid grid_;
  CullVolume view_;

  // Each registered type is held by a count: a freed type's address, reused
  // by a new one, never finds the old records.
  std::unordered_map<const CatalogueDescriptor*, std::pair<CatalogueDescriptorRef, int32_t>> materialMap_;
  std::vector<DecalAtlasEntry> atlas_;
  render::TextureRef atlasTextures_[DecalAtlasCategories];
  std::shared_ptr<const MeshTexture> atlasImages_[DecalAtlasCategories];
  int32_t materialCount_ = 0;
  std::vector<float> materialRecords_;  // MaxDecalMaterials x 32 floats
  int32_t colourCounter_ = 0;
  uint32_t pickedObjectKey_ = 0;
  bool hasPickedObject_ = false;

 public:
  // Rounds of the last object destruction (up to 64 decals each).
  int32_t destroyRounds = 0;
};

// The count slots of the generation passes (module-wide; the manager's
// mutex guards them).
FixedIndexPool<MaxDecalCountSlots>& DecalCountSlots();

// The posed node of the model whose translation is nearest the point (the
// first of equals), -1 for a model without nodes.
int32_t FindNearestNode(const ModelInstance* model, const Float3& point);

// The running manager, null when the runtime is not started.
DecalManager* GetDecalManager();

// The particle runtime's decal start-up and shutdown: the decal type's
// class entry, the world hooks, the manager, the destruction handler and
// the flush job (installed as the job's flush).
bool ParticleRuntimeInit();
void ParticleRuntimeShutdown();
class DecalFlushJob;
DecalFlushJob* GetDecalFlushJob();

}  // namespace engine
