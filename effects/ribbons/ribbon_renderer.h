#pragma once
// The one renderer of every ribbon effect. Effects take one of 2,048 slots;
// every frame a job ticks the slots in blocks of 8 on several workers, each
// view gathers the visible effects once into four lists, and each list is
// drawn in its pass inside a batch scope: its points become the bands issued
// to the frame's effects target, which the device draws.
//
// Where frame rendering calls it: BeginFrame at frame start, the tick after
// the entity phase, and per view the gather and the lists in the translucent
// passes: list 2 after a gather asking for bounds and lighting, list 0 after
// a plain gather, list 1 in a later pass, list 3 where HasDrawList says so.
#include <atomic>
#include <cstdint>

#include "effects/ribbons/ribbon_math.h"
#include "effects/ribbons/ribbon_meshes.h"
#include "effects/ribbons/ribbon_params.h"
#include "effects/ribbons/ribbon_rings.h"
#include "engine/sync.h"
#include "render/scenedraw/effect_draws.h"

namespace engine::platform {
class CommandContext;
class DynamicBuffer;
class RenderDevice;
struct RenderStateObject;
}  // namespace engine::platform

namespace engine {

class RibbonEffect;
class RibbonSettings;

// A view as the renderer reads it.
struct RibbonView {
  int32_t index = 0;  // 0 or 1: the view cache
  uint32_t mask = 0xff;
  Float3 position;
  float widthScale = 1.0f;  // clamped by the renderer
};

// The first view of the frame, as ribbons drawn from its first-person view
// model see it; its field of view is vertical, in radians.
struct RibbonFirstView {
  Float3 position;
  Float3 forward{0.0f, 0.0f, 1.0f};
  float fieldOfView = 0.0f;
};

// The frame's active views, walked by the tick for the nearest viewer.
struct RibbonFrame {
  const Float3* viewPositions = nullptr;
  int32_t viewCount = 0;
  float gameTime = 0.0f;  // seconds since start; timed ribbons compare with it
  const RibbonFirstView* firstView = nullptr;  // null: no view-model correction
  // The slot index of each view (null: each view's own index).
  const int32_t* viewSlots = nullptr;
};

// A command context with its index (0..3): the scratch batches are per index.
struct RibbonDrawContext {
  platform::CommandContext* context = nullptr;
  int32_t index = 0;
};

enum RibbonList : int32_t { RibbonPlainList = 0, RibbonOptionalList = 1, RibbonBoundedList = 2, RibbonLateList = 3 };

// What the last frame drew (reset by BeginFrame).
struct RibbonFrameStats {
  int32_t ticked = 0;
  int32_t points = 0;
  int32_t vertices = 0;
  int32_t batches = 0;
};

class RibbonRenderer {
 public:
  static constexpr int32_t SlotCount = 2048;
  static constexpr int32_t BlockSize = 8;
  static constexpr int32_t MaxMaterials = 128;
  static constexpr int32_t MaxBatchVertices = 514;
  static constexpr int32_t ContextCount = 4;
  static constexpr uint32_t BatchTag = 0x54584653u;
  // Per context: room for every batch of 2,048 ribbons of 64 points, and
  // for their first-vertex records.
  static constexpr uint32_t VertexBufferBytes = 16u << 20;
  static constexpr uint32_t ConstantBufferBytes = 64u << 10;
  // Each instance of a primitive mesh reads three consecutive points: the
  // one it stands on and its two neighbours.
  static constexpr uint32_t PointsPerInstance = 3;

  RibbonRenderer();
  ~RibbonRenderer();
  RibbonRenderer(const RibbonRenderer&) = delete;
  RibbonRenderer& operator=(const RibbonRenderer&) = delete;

  // Slots. Register takes the first free slot from the cursor on (-1 and a
  // log when all are taken).
  int32_t Register(RibbonEffect* effect);
  int32_t FindFreeSlot() const;
  void Unregister(RibbonEffect* effect);
  void SetSlotSettings(RibbonEffect* effect);
  // Drops the renderer's reference of every effect and clears the slots and
  // the effects' slot numbers, so none is ticked or released again.
  void ReleaseAllEffects();
  RibbonEffect* EffectAt(int32_t slot) const;
  RibbonRenderRecord* RecordAt(int32_t slot);
  int32_t Cursor() const { return cursor_; }

  // Frame entry points.
  void OnDeviceCreated(platform::RenderDevice* device);
  // The eight buffers, released through the device (the four vertex
  // buffers, then the four constant buffers); made again on first use.
  void ReleaseBuffers(platform::RenderDevice* device);
  // Resets the buffers made so far for the frame and clears the view caches.
  void BeginFrame();
  // Claims blocks of 8 slots through `counter` until every slot is taken;
  // any number of workers may run it at once.
  void UpdateSlots(std::atomic<int32_t>* counter, const RibbonFrame& frame, float dt);
  void GatherDrawLists(const RibbonView& view, BoundingBox* bounds, bool* needsLighting);
  bool HasDrawList(int32_t list) const;
  int32_t DrawListCount(int32_t list) const;
  void DrawList(const RibbonDrawContext& context, const RibbonView& view, int32_t list, float frameTime);

  // Drawing helpers.
  // `params`: the slot's prepared block, whose layers and colours the bands
  // take (null: the points' colours alone).
  void DrawStrips(const RibbonDrawContext& context, const RibbonView& view, const RibbonMaterialEntry* material,
                  const RibbonSegmentRing& segments, bool flip, bool scale,
                  const RibbonRenderParams* params = nullptr);
  // One strip through every segment of 4 points or more: segments after the
  // first are joined by two repeated vertices (the batch's last and the
  // segment's oldest), so pairs of points draw as a continuous band.
  void DrawJoinedStrips(const RibbonDrawContext& context, const RibbonView& view, const RibbonMaterialEntry* material,
                        const RibbonSegmentRing& segments, bool flip, bool scale,
                        const RibbonRenderParams* params = nullptr);
  // The band through `count` points as the scene renderer draws it: two
  // vertices a point, `width` apart across the line and facing `eye`, in
  // the point's colour with its alpha times its life fade, times the two
  // colours of `params`; points not simulated (negative age) end a band.
  // A band is issued once for each layer of `params` with an image, in
  // layer order, each over the one before (its image across the band:
  // along it by the points' distance, across it side to side); without
  // any, once in its colours alone. Issued to `frame` (none: nothing);
  // returns the strips it took.
  static int32_t AddStrips(const RibbonPoint* points, int32_t count, const Float3& eye, EffectDrawTarget* frame,
                           const RibbonRenderParams* params = nullptr);
  // One batch of `count` vertices drawn on the context: copied into its
  // vertex buffer (96 bytes a vertex; a level-5 log and nothing drawn when
  // the buffer cannot be mapped), its first vertex handed in the constant
  // buffer, then drawn as a strip (mode 6) or as count - 2 instances of the
  // entry's primitive mesh. A context with no device draws nothing.
  void SubmitBatch(const RibbonDrawContext& context, const RibbonMaterialEntry* material, const RibbonPoint* vertices,
                   int32_t count);
  // The context's buffers, made through its device on first use (null
  // for a context index out of range or a context with no device).
  platform::DynamicBuffer* GetVertexBuffer(const RibbonDrawContext& context);
  platform::DynamicBuffer* GetConstantBuffer(const RibbonDrawContext& context);
  // The render-state object of a mode byte (0, 1: 8000000000; 2, 3:
  // 8008000000000; 4: 0; others 255), made on first use and kept.
  const platform::RenderStateObject* GetCachedState(uint8_t mode);
  // Null when the cache is full (the 129th pair is refused and logged once).
  RibbonMaterialEntry* FindOrCreateMaterial(uint32_t mode, int32_t key);
  int32_t MaterialCount() const { return materialCount_; }
  // The renderer's end: every cached mesh's arrays are emptied and freed in
  // cache order, then the cache is empty. No slot keeps a released entry: a
  // later draw finds or builds its mesh again.
  void ReleaseMaterials();

  // The workers only add to the tick count; it is read here, not copied
  // into the stats by whichever worker finishes last.
  RibbonFrameStats Stats() const {
    RibbonFrameStats stats = stats_;
    stats.ticked = ticked_.load(std::memory_order_relaxed);
    return stats;
  }

  // Called by an effect's destructor for its own slot.
  void ClearSlot(int32_t slot);

 private:
  // The context's batch of points the strips are built from.
  RibbonPoint* Scratch(const RibbonDrawContext& context);

  struct DrawListData {
    uint16_t slots[SlotCount];
    int32_t count = 0;
  };
  struct ViewCache {
    uint8_t gathered = 0;
    uint8_t needsLighting = 0;
    BoundingBox bounds;
  };

  platform::DynamicBuffer* vertexBuffers_[ContextCount] = {};
  platform::DynamicBuffer* constantBuffers_[ContextCount] = {};
  RibbonEffect* effects_[SlotCount] = {};
  const RibbonSettings* settings_[SlotCount] = {};
  RibbonRenderRecord records_[SlotCount];
  DrawListData lists_[4];
  RibbonMaterialEntry materials_[MaxMaterials];
  int32_t materialCount_ = 0;
  bool materialsFullLogged_ = false;
  ViewCache viewCaches_[2];
  int32_t cursor_ = 0;
  Mutex materialsLock_;
  Mutex gatherLock_;
  RibbonPoint batches_[ContextCount][MaxBatchVertices];
  RibbonFrameStats stats_;
  std::atomic<int32_t> ticked_{0};
  std::atomic<const platform::RenderStateObject*> cachedStates_[256] = {};
};

RibbonRenderer& GetRibbonRenderer();

}  // namespace engine
