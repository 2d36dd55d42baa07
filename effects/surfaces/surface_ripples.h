#pragma once
// The surface ripple module: the scene's special surfaces (nodes whose
// material is of a surface kind, 49 or 22), a small render-target
// simulation of ripples per surface driven by impacts and by 512 sources
// that scripts move, and the entry points frame rendering calls per view
// (reflection plane, ripple update, screen rectangles, queued draws, the
// surface pass, mip chains).
//
// Threads: impacts (AddImpact) may come from any thread; the sources' free
// list takes and returns slots with atomic cursors from any thread;
// everything else runs on the render thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/surfaces/ripple_field.h"
#include "effects/surfaces/surface_proxies.h"
#include "engine/string.h"

namespace engine {
struct SceneNode;
class SceneNodeTree;
namespace platform {
class CommandContext;
class RenderDevice;
class Texture;
}  // namespace platform

// 32 bytes, uploaded to the simulation as they are.
struct RippleImpact {
  Float3 position;
  float radius = 0.0f;
  float strength = 0.0f;
  // A transient impact: its distance from the reference position, 0, 0; a
  // collected source: its previous position.
  float extra[3] = {};
};
static_assert(sizeof(RippleImpact) == 32);

struct RippleSource {
  // What a freshly set source remembers as its last position, so that its
  // first update counts as a move.
  static constexpr float FarAway = 1.0e9f;
  static constexpr float MoveThreshold = 0.01f;

  Float3 lastPosition;
  Float3 previousPosition;
  Float3 position;
  float radius = 0.0f;  // 0: free; 1 while allocated and not yet set
  float strength = 0.0f;
  int32_t surfaceIndex = -1;
  uint8_t moved = 0;

  void Set(const Float3& at, float newRadius, float newStrength);
  // The move test of the ripple update; true when the source moved.
  bool Update();
};

class RippleSurface {
 public:
  static constexpr int32_t MaxImpacts = 16;
  static constexpr int32_t MaxStepsPerFrame = 3;
  static constexpr float RippleTime = 1.0f;
  // The pipeline that draws a simulation step over the node's mesh.
  static constexpr uint32_t SimulationPipeline = 52;
  // The shader buffer slots of a step's impacts and collected sources.
  static constexpr int32_t ImpactBufferSlot = 0;
  static constexpr int32_t SourceBufferSlot = 1;

  RippleSurface() = default;
  ~RippleSurface();
  RippleSurface(RippleSurface&& other) noexcept;
  RippleSurface& operator=(RippleSurface&&) = delete;
  RippleSurface(const RippleSurface&) = delete;

  // Fills the parameters; `kind` 0 or 1.
  void Configure(int32_t kind, SceneNode* node, const SurfaceMaterialParameters& parameters);

  // An impact with a reference position; any thread.
  void AddImpact(const Float3& position, float radius, float strength, const Float3& reference);
  // Steps counted for dt (the accumulator keeps the remainder below one
  // step); 0 for a step rate at or below 0.
  int32_t CountSteps(float dt);
  // The fixed-step simulation of one frame with the collected sources, on
  // the CPU field the drawn surface is shaded with (AddSurfacesToFrame) and,
  // once the surface has its targets, as draws of the node's mesh into the
  // ping-pong targets on the device's context; returns the steps run (at
  // most 3).
  int32_t Simulate(float dt, const SurfaceView& view, const RippleImpact* sources, int32_t sourceCount);
  bool CreateTargets(platform::RenderDevice* device);
  void ReleaseTargets();

  // The impacts the next simulation step takes: the count and the ring.
  int32_t ImpactCount() const { return static_cast<int32_t>(impactCursor_.load(std::memory_order_acquire) >> 8 & 0xff); }
  // A copy of the impact in a ring slot (zero while it is being written).
  RippleImpact ImpactAt(int32_t slot) const;
  // Takes the count and the ring's impacts and resets the counter, in one
  // atomic exchange; returns the count.
  int32_t TakeImpacts(RippleImpact out[MaxImpacts]);

  int32_t kind = 0;
  int32_t width = 256;
  int32_t height = 256;
  EngineString textureName;
  float simulationParameter = 1.0f;
  float stepRate = 60.0f;
  int32_t visibilityMode = 0;
  float visibleDistance = 100.0f;
  float strengthScale = 1.0f;
  SceneNodeRef node;
  SurfaceBox bounds;
  Float3 referencePosition;
  uint8_t active = 0;
  int32_t stepCount = 0;
  platform::Texture* pingPong[2] = {};
  platform::Texture* sourceTexture = nullptr;
  // The source texture drawn over white, which every step reads; made by
  // the first step that draws.
  platform::Texture* drawTarget = nullptr;
  // Whether each ping-pong target was cleared before its first step.
  uint8_t targetCleared[2] = {};
  // What the node's surface material reads: the target of the next step,
  // and its ripple time.
  platform::Texture* boundTexture = nullptr;
  float rippleTime = 0.0f;
  float stepAccumulator = 0.0f;
  float stepTime = 1.0f / 60.0f;
  float texelsPerUnitU = 0.0f;
  float texelsPerUnitV = 0.0f;
  // The last upload of the simulation: its impacts and sources.
  int32_t uploadedImpacts = 0;
  int32_t uploadedSources = 0;
  // The records the draws' buffers point at, in the upload layout.
  RippleImpact uploadedImpactRecords[MaxImpacts];
  RippleImpact uploadedSourceRecords[MaxImpacts];
  // The heights the same steps give on the CPU (made by the first step).
  std::shared_ptr<RippleField> field;

 private:
  // The drawing target of the source texture's size, cleared to white with
  // the source drawn into it; false without storage for it.
  bool CreateDrawTarget(platform::CommandContext* context);
  // One step's draw into the ping-pong target the step count selects.
  void DrawStep(platform::CommandContext* context);

  platform::RenderDevice* device_ = nullptr;
  // One atomic word: bits 0..7 the cursor (taken modulo 16), bits 8..15
  // the count (at most 16). Impacts and the reset by the simulation never
  // race each other.
  std::atomic<uint32_t> impactCursor_{0};
  // The ring: each slot's eight words and a sequence word that is odd while
  // a writer fills the slot, so a reader never takes a torn impact.
  struct ImpactSlot {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> words[8] = {};
  };
  ImpactSlot impacts_[MaxImpacts];
};

// One gathered surface node as the surface pass draws it.
struct SurfaceDrawRecord {
  SurfaceBox bounds;
  uint32_t drawState[2] = {};
  const MaterialEntry* material = nullptr;
  SceneNodeRef node;
};

// A node's draw byte (the low byte of its state word): its sort bucket.
uint8_t SurfaceDrawByte(const SceneNode& node);

// The graphics options that enable surfaces: either of the first two
// together with the third.
struct SurfaceOptions {
  bool reflections = true;
  bool ripples = true;
  bool surfaces = true;
  bool Enabled() const { return (reflections || ripples) && surfaces; }
};
SurfaceOptions& GetSurfaceOptions();

class SurfaceRippleManager {
 public:
  static constexpr int32_t SourceCount = 512;
  static constexpr int32_t MaxCollected = 16;
  // A node's user properties must name this key.
  static constexpr const char* RequiredKey = "surface";
  // Draw byte of a node whose mesh the surface replaces (its sort bucket).
  static constexpr uint8_t ReplacedDrawByte = 224;
  static constexpr uint8_t OpaqueBucketEnd = 192;
  static constexpr uint32_t RippleMarker = 77;
  // The surface pass's depth state (tested, not written), the full-screen
  // pass's state and its constant colour.
  static constexpr uint64_t SurfaceDepthState = 0x1;
  static constexpr uint64_t FullscreenState = 0;
  static constexpr float FullscreenColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

  SurfaceRippleManager();
  virtual ~SurfaceRippleManager();
  SurfaceRippleManager(const SurfaceRippleManager&) = delete;
  SurfaceRippleManager& operator=(const SurfaceRippleManager&) = delete;

  // Scene life. The ripple targets and the grid's level meshes are made
  // only with a recorder (null in a run on the drawing device alone): that
  // device shades the surfaces from their fields, which simulate either
  // way. Tearing down gives the meshes' buffers and queries back.
  void SetUp(SceneNodeTree* tree, SceneNode* root, platform::RenderDevice* device);
  void TearDown();
  void Gather(SceneNodeTree* tree, SceneNode* root);
  bool CreateTargets();
  void ReleaseTargets();
  // The ground probe of the grid proxies made from now on.
  void SetGroundProbe(GroundProbe probe, void* context) { probe_ = probe, probeContext_ = context; }
  // Adds a grid proxy over a node (owned).
  GridSurfaceProxy* AddGridProxy(SceneNode* node, int32_t nodeIndex);

  // Sources.
  int32_t AllocateSource();
  void FreeSource(int32_t index);
  void SetSource(int32_t index, const Float3& position, float radius, float strength);
  const RippleSource& SourceAt(int32_t index) const { return sources_[index & 511]; }

  // Impacts on every surface the sphere touches; any thread.
  void AddImpact(const Float3& position, float radius, float strength);

  // The per-view ripple update inside marker 77.
  void UpdateRipples(float dt, const SurfaceView& view);
  // Up to 16 moving sources for surface i; the count.
  int32_t CollectSources(int32_t surface, RippleImpact out[MaxCollected]);

  // Frame rendering's entry points.
  bool SelectReflection(const SurfaceView& view, Float3* point, Float3* normal);
  void GetReflectionMatrix(const SurfaceView& view, Matrix4* out) const;
  void GetSurfaceScreenRect(const SurfaceView& view, float rect[4]) const;
  void GetReplacedScreenRect(const SurfaceView& view, float rect[4]) const;
  // The view's queued surfaces of the opaque and translucent buckets:
  // counted (the device draws them from their fields).
  bool DrawOpaqueSurfaces(const SurfaceView& view);
  bool DrawTranslucentSurfaces(const SurfaceView& view);
  // All of the view's queued surfaces, drawn on the context (null: counted
  // only); the number drawn.
  int32_t DrawAllQueued(platform::CommandContext* context, const SurfaceView& view);
  bool HasSurfacesInView(int32_t slot) const;
  bool AnyProxyVisible(const SurfaceView& view) const;
  bool AnyPlainProxyVisible(const SurfaceView& view) const;
  bool AnyReplacedProxyVisible(const SurfaceView& view) const;
  // The surface pass: pipeline 51 with depth tested and not written, then
  // each gathered node in a scope of its own, closed with its draw state
  // (low three bits cleared) and the view's index.
  void DrawSurfaces(platform::CommandContext* context, const SurfaceView& view);
  // Each mip from level 1 on drawn from the level above it with the blit
  // pipeline in a neutral state; the passes drawn (mip count - 1, 0 for a
  // single level).
  int32_t BuildMipChain(platform::CommandContext* context, platform::Texture* texture);
  // The blit pipeline full screen with its fixed state, the constant colour
  // and the texel size 1 / width, 1 / height (nothing for an empty size).
  void DrawFullscreenPass(platform::CommandContext* context, int32_t width, int32_t height);
  void GetPlaneForObject(const SceneNode* object, Float3* point, Float3* normal) const;
  static const SurfaceMaterialParameters* GetSurfaceParameters(const SceneNode* node);
  static const SurfaceMaterialParameters* GetSecondKindParameters(const SceneNode* node);
  static const MaterialEntry* GetSurfaceResource(const SceneNode* node);
  static bool IsMaterialKind(const SceneNode* node, int32_t kind);

  // Grid proxies' instances for the view (into the manager's arrays); the
  // cells per level.
  void CollectGridInstances(const SurfaceView& view, int32_t counts[8]);
  // The arrays the last collection filled (null before set-up).
  const RippleInstanceArrays* GridInstances() const { return instances_; }
  // The grid's level meshes (null while the scene is not set up, or set up
  // without a device).
  const RippleGridMeshSet* GridMeshes() const { return gridMeshes_; }

  // Lists.
  const std::vector<SurfaceProxy*>& PlainProxies() const { return plainProxies_; }
  const std::vector<SurfaceProxy*>& ReplacedProxies() const { return replacedProxies_; }
  const std::vector<SurfaceProxy*>& AllProxies() const { return allProxies_; }
  const std::vector<GridSurfaceProxy*>& GridProxies() const { return gridProxies_; }
  std::vector<RippleSurface>& Surfaces() { return surfaces_; }
  const std::vector<SurfaceDrawRecord>& DrawRecords() const { return drawRecords_; }
  int32_t OpaqueCount(int32_t slot) const { return slot >= 0 && slot < 2 ? drawCounts_[slot] : 0; }
  int32_t TranslucentCount(int32_t slot) const { return slot >= 0 && slot < 2 ? drawCounts_[2 + slot] : 0; }
  bool TargetsCreated() const { return targetsCreated_ != 0; }
  bool NeedsReflection() const { return needsReflection_ != 0; }
  const Float3& ReferencePosition() const { return referencePosition_; }
  // Steps run by the last ripple update, summed over the surfaces.
  int32_t LastSteps() const { return lastSteps_; }
  // Impacts the moving sources gave the surfaces, over every update since
  // the sources were last reset.
  int64_t SourceImpacts() const { return sourceImpacts_; }
  int32_t FreeSlotsTaken() const { return takeCursor_.load() - returnCursor_.load(); }

 private:
  int32_t DrawQueued(platform::CommandContext* context, const SurfaceView& view, int32_t first, int32_t last);
  void ProxyScreenRect(const SurfaceView& view, const std::vector<SurfaceProxy*>& proxies, bool withGrid,
                       float rect[4]) const;
  void ResetSources();

  std::vector<SurfaceProxy*> plainProxies_;
  std::vector<SurfaceProxy*> replacedProxies_;
  std::vector<SurfaceProxy*> allProxies_;
  std::vector<GridSurfaceProxy*> gridProxies_;
  std::vector<RippleSurface> surfaces_;
  std::vector<SurfaceProxy*> ownedProxies_;
  std::vector<SurfaceDrawRecord> drawRecords_;
  RippleSource sources_[SourceCount];
  int32_t freeCount_ = SourceCount;
  std::atomic<int32_t> freeSlots_[SourceCount];
  int32_t freeCapacity_ = SourceCount;
  std::atomic<int32_t> takeCursor_{0};
  std::atomic<int32_t> returnCursor_{0};
  // The claim of each source: taken by one compare-exchange, so racing
  // allocations never hand one slot out twice and a second free is a no-op.
  std::atomic<uint8_t> claimed_[SourceCount];
  int32_t drawCounts_[4] = {1, 1, 1, 1};
  Float3 reflectionNormal_{0.0f, 1.0f, 0.0f};
  Float3 reflectionPoint_;
  Matrix4 reflectionMatrices_[2];
  uint8_t needsReflection_ = 0;
  Float3 referencePosition_;
  uint8_t targetsCreated_ = 0;
  platform::RenderDevice* device_ = nullptr;
  GroundProbe probe_ = &PhysicsGroundProbe;
  void* probeContext_ = nullptr;
  RippleInstanceArrays* instances_ = nullptr;
  RippleGridMeshSet* gridMeshes_ = nullptr;
  int32_t lastSteps_ = 0;
  int64_t sourceImpacts_ = 0;
};

// Projects the box's edges (clipped against the view's first clipping
// plane) and grows the rectangle (left, top, right, bottom in 0..1, y
// down). A rectangle is empty while left > right.
void ProjectBoxToScreen(const SurfaceView& view, const SurfaceBox& box, float rect[4]);
void EmptyScreenRect(float rect[4]);

}  // namespace engine
