#pragma once
// The flare manager: every flare of the running game, the per-frame update
// job, the occlusion-query pass, the read-back that turns measured pixels
// into visibility, and the drawing of the quads the elements queue.
//
// The flare lock: the update job's workers hold it shared; every change of
// the list or of a flare (create, reconfigure, destroy, enable, attach) and
// the render passes over the view records take it exclusively. It is not
// re-entrant: the *Locked operations expect the caller to hold it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "effects/runtime/flares.h"
#include "engine/sync.h"
#include "core/scene/mesh_streams.h"

namespace engine {
class CompositeObject;
}

namespace engine::platform {
class CommandContext;
class ConstantBuffer;
class Texture;
}  // namespace engine::platform

namespace engine {

// Drawing: the program and state word of the quads.
// The read-back ramp: no visibility up to the lower share of samples, full
// from the upper one.
inline constexpr float FlareVisibleLower = 0.05f;
inline constexpr float FlareVisibleUpper = 0.95f;
inline constexpr float FlareVisibleFull = 1.0f;
// The glow a flare is drawn as in the scene renderer's frame: its half-size
// and its probe's (world units, times the flare's scale) and its strength.
inline constexpr float FlareGlowSize = 0.35f;
inline constexpr float FlareProbeSize = 0.05f;
inline constexpr float FlareGlowAlpha = 0.6f;

class EffectDrawTarget;


class FlareManager : public CountedObject {
 public:
  FlareManager();
  ~FlareManager() override;
  // On its alignment: the quad slots keep to lines of their own.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  void LockExclusive() { lock_.LockExclusive(); }
  void UnlockExclusive() { lock_.UnlockExclusive(); }

  // A new flare at the end of the list; null when it cannot be made.
  FlareInstance* CreateInstance();
  // The first flare of that name (creation order); false and logged when
  // none has it.
  bool EnableByName(std::string_view name);
  bool DisableByName(std::string_view name);
  bool AttachByName(std::string_view name, ModelInstance* model);
  void DetachFrom(const ModelInstance* model);
  // Destroys the first flare owned by `effect`; the later ones move down.
  void RemoveInstanceOf(const FlareEffectInstance* effect);
  void DestroyAll();
  // Destroys the flare at `index` without changing the list; the caller
  // holds the lock.
  void DestroyInstanceAtLocked(int32_t index);
  void ResetQuadBatches();

  // The update job's body: each worker takes the next run of indices from
  // `counter` until the list is done. The frame time is 0 in the frozen frame modes.
  // Returns the flares this call updated.
  int32_t UpdateInstances(const FlareViewSet& views, int32_t* counter, float frameTime, uint32_t frameCounter);
  // The three passes of a view; each returns what it did: the queries
  // issued, the results read back, the quads drawn or handed to the
  // screen-effect slot.
  // The queries go to `target` (the effects' draw target, whose device
  // measures their rectangles against the scene's depth in its next frame;
  // null: nothing measures them). `frame` (non-zero) stamps the records
  // queried.
  int32_t IssueOcclusionQueries(EffectDrawTarget* target, const FlareView& view, int32_t targetWidth,
                                int32_t targetHeight, uint32_t frame = 0);
  // The flares whose record of the view was queried in the frames
  // (frame - window, frame].
  int32_t CountQueried(int32_t view, uint32_t frame, uint32_t window);
  // The results as `target` answers them (FlareSeen, the share of the
  // rectangle seen, read as samples of the record's query rectangle); a
  // query unanswered (no target, or not measured yet) counts as none seen.
  int32_t ReadOcclusionResults(const FlareView& view, const EffectDrawTarget* target);
  // The view's quads counted (the device draws their sprites from
  // AddToFrame) and its screen-effect set handed to the screen-effect
  // layers; the quads taken.
  int32_t TakeQuadBatches(const FlareView& view);
  // The flares of the view issued to the effects' draw target (keyed by
  // their query key, so the device's measurement of a flare is the one its
  // occlusion query reads back), each with its enabled elements' sprites:
  // their offsets along the flare's axis, their sizes and colours of the
  // view's last update and the images named by their textures
  // (FindEffectImage); a flare without elements as a glow. How many it
  // took.
  int32_t AddToFrame(const FlareView& view, EffectDrawTarget* out);

  // The manager's own drawing of a view's quads on a command context: the
  // scene texture bound to shader slot 1, the first set's first pass and
  // then its second pass each under the quad program (option 0, then 1),
  // and the screen-effect set handed to slot 4 of the view (cleared when it
  // holds none). Nothing while the view draws no flares or drawing is
  // suppressed. Returns the quads drawn.
  int32_t DrawQuadBatches(platform::CommandContext* context, const FlareView& view,
                          platform::Texture* sceneTexture);
  // One batch: its first pass, then its second.
  int32_t DrawBatch(platform::CommandContext* context, const FlareQuadBatch& batch);
  // Each quad in order: its texture at slot 0, its constant block through
  // the manager's constant buffer (made by the first quad ever drawn) and
  // a strip of four vertices.
  int32_t DrawQuads(platform::CommandContext* context, const std::vector<FlareQuad>& quads);
  platform::ConstantBuffer* QuadConstants() const { return constantBuffer_; }
  // The device's end: the buffer goes with it, so it is forgotten, not
  // released.
  void ForgetConstantBuffer() { constantBuffer_ = nullptr; }

  int32_t InstanceCount() const { return static_cast<int32_t>(instances_.size()); }
  FlareInstance* InstanceAt(int32_t index) const {
    return index >= 0 && index < InstanceCount() ? instances_[static_cast<size_t>(index)] : nullptr;
  }
  // The view's batches. While the update job runs they are the first
  // caller's; the later callers' quads are drawn with them (the screen-effect
  // set gets all of them when the view is drawn), see QueuedQuads.
  FlareQuadBatch& FirstSet(int32_t view) { return slots_[0].firstSet[view == 1 ? 1 : 0]; }
  FlareQuadBatch& SecondSet(int32_t view) { return slots_[0].secondSet[view == 1 ? 1 : 0]; }
  // The quads of the view queued since the last reset, every caller's.
  int32_t QueuedQuads(int32_t view) const;

  // The key of a view record's queries.
  static const void* QueryKey(const FlareViewRecord* record);
  // The same as the effects' draw target takes it: the record's queries
  // and its flare's sprites are measured and drawn under it.
  static uint64_t MeasureKey(const FlareViewRecord* record);

  // The object model's removal listener: flares attached to the removed
  // object's model let it go (FlareOwnerRemoved). It waits for a running
  // update job, which holds the lock shared.
  static void OnObjectRemoved(CompositeObject* object);
  // Adds OnObjectRemoved to the object model's listeners; the destructor
  // removes it again (only when this manager added it).
  bool ListenForRemovals();

 private:
  FlareInstance* FindByNameLocked(std::string_view name) const;
  // The view's screen-effect set (every caller's quads joined into the
  // view's own) handed to its layer, or the layer cleared; the caller
  // holds the lock. Returns the quads handed over.
  size_t HandOverScreenSetLocked(int32_t view);
  int32_t DrawPassLocked(platform::CommandContext* context, const std::vector<FlareQuad>& quads, int32_t option);

  // The quads of one caller of UpdateInstances in a frame, on lines of
  // their own: each caller appends to its own lists without a lock and
  // nothing is copied when it ends; drawing goes through the lists in turn.
  struct alignas(64) QuadSlot {
    FlareQuadBatch firstSet[2];
    FlareQuadBatch secondSet[2];
  };
  // Slot 0 holds the view's batches (FirstSet, SecondSet) and goes to the
  // first caller; callers beyond the last own slot hand their quads to the
  // shared one at their end, under its batches' locks.
  static constexpr int32_t OwnQuadSlots = 16;
  static constexpr int32_t SharedQuadSlot = OwnQuadSlots;

  ReadWriteLock lock_;
  std::vector<FlareInstance*> instances_;
  QuadSlot slots_[OwnQuadSlots + 1];
  // The callers of UpdateInstances since the last reset.
  alignas(64) int32_t slotsTaken_ = 0;
  bool listening_ = false;
  platform::ConstantBuffer* constantBuffer_ = nullptr;
};

// The module's manager (null before the flare module made one).
FlareManager* GetFlareManager();
// Makes a manager, adds its removal listener and installs it; one installed
// before loses its count. Null when it cannot be made (the old one stays).
FlareManager* CreateFlareManager();
// Clears the installed manager and drops its count.
void ReleaseFlareManager();
// For the object model's removal listeners: flares attached to the object's
// model let it go.
void FlareOwnerRemoved(EffectOwner* object);

}  // namespace engine
