/*
 * Keeps ribbon effects in a fixed table of slots, ticks them, sorts the visible ones into draw
 * lists and turns their point rings into vertex batches. GatherDrawLists fills the lists and
 * prepares a slot's mesh and parameters when its record has no material; DrawList then hands each
 * listed slot to its effect's Draw. DrawStrips and DrawJoinedStrips copy points into a scratch
 * batch, issue the bands through AddStrips and pass the batch to SubmitBatch. Both view caches
 * share one set of lists, so a view's lists have to be drawn before the other view gathers.
 */
#include "effects/ribbons/ribbon_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_points.h"
#include "engine/log.h"
#include "platform/render/device_services.h"

namespace engine {

namespace {

constexpr LogSite RendererFull(5, "Ribbons", "The ribbon renderer is full ({} effects); the effect is not drawn.");
constexpr LogSite RemovalBlocked(3, "Ribbons", "Ribbon effect '{}' is to be removed but {} references hold it.");
constexpr LogSite MapFailed(5, "Ribbons", "No room for {} ribbon vertices; the batch is not drawn.");
constexpr LogSite MaterialsFull(5, "Ribbons", "The ribbon material cache is full; the effect is not drawn.");
// Inverted on purpose: the minimum lies above the maximum, so a view that gathered no bounded
// effect hands back a box that a caller can recognise as empty.
constexpr BoundingBox EmptyBounds{{2.0e6f, 2.0e6f, 2.0e6f}, {-2.0e6f, -2.0e6f, -2.0e6f}};
constexpr float MinWidthScale = 0.1f;
constexpr float MaxWidthScale = 10.0f;
// Binding ids of the vertex data and of the first-vertex record.
constexpr uint32_t VertexBindingA = 1;
constexpr uint32_t VertexBindingB = 2;
constexpr uint32_t FirstVertexBindingA = 3;
constexpr uint32_t FirstVertexBindingB = 4;
// 16-byte units of one 96-byte vertex.
constexpr uint32_t UnitsPerVertex = sizeof(RibbonPoint) / platform::DynamicBuffer::UnitBytes;
// SubmitBatch uses this count both to size its mapping and to turn a unit offset into a vertex
// number, so RibbonPoint has to stay a whole number of units.
static_assert(UnitsPerVertex == 6, "a ribbon vertex is six units of its buffer");
constexpr uint32_t StripTopology = 1;
constexpr uint32_t StateGroup = 45;
constexpr uint32_t StateMask = 31;

// The sign carries the flag: a strip count of 8 gives key 8 with the flag set and -8 without it,
// so the two variants get separate cached meshes.
int32_t MaterialKeyOf(const RibbonSettings& settings) {
  switch (settings.renderMode) {
    case 0:
      return settings.stripCountPositive ? settings.stripCount : -settings.stripCount;
    case 3:
      return settings.secondStripCountPositive ? settings.secondStripCount : -settings.secondStripCount;
    case 5:
      return settings.tubeSides;
    default:
      return 0;
  }
}

// Has to name the same modes that MaterialKeyOf gives a key. A mode with a key but missing here
// would share the first mesh built for it, whatever its key.
bool KeyedMode(uint32_t mode) { return mode == 0 || mode == 3 || mode == 5; }

}  // namespace

int32_t RibbonSettings::MaterialKey() const { return MaterialKeyOf(*this); }

RibbonRenderer::RibbonRenderer() {
  for (ViewCache& cache : viewCaches_) cache.bounds = EmptyBounds;
}

RibbonRenderer::~RibbonRenderer() {
  ReleaseBuffers(nullptr);
  // The cached states are the renderer's own.
  for (std::atomic<const platform::RenderStateObject*>& cached : cachedStates_) {
    // The exchange empties the entry as it is read, so the array holds no pointer to a destroyed
    // state.
    platform::DestroyRenderState(cached.exchange(nullptr, std::memory_order_acq_rel));
  }
}

RibbonRenderer& GetRibbonRenderer() {
  // A plain pointer has no destructor to run at exit, so the exit handler below can still reach
  // the renderer through this function.
  static RibbonRenderer* renderer = [] {
    auto* made = new RibbonRenderer();  // lives to the end of the process
    // Its slots' texture references are dropped at exit.
    std::atexit([] {
      RibbonRenderer& ending = GetRibbonRenderer();
      // Treats the records as one contiguous array starting at slot 0, which is why the whole slot
      // count is passed.
      RibbonRenderParams::ReleaseAll(ending.RecordAt(0), RibbonRenderer::SlotCount);
      ending.ReleaseMaterials();
    });
    return made;
  }();
  return *renderer;
}

// ----- slots -----------------------------------------------------------------

int32_t RibbonRenderer::FindFreeSlot() const {
  int32_t slot = cursor_;
  for (int32_t tried = 0; tried < SlotCount; ++tried) {
    if (effects_[slot] == nullptr) return slot;
    slot = (slot + 1) % SlotCount;
  }
  return -1;
}

// The slot number is returned but not written to the effect. The caller has to store it in
// rendererSlot, because Unregister and SetSlotSettings find the slot through that field.
int32_t RibbonRenderer::Register(RibbonEffect* effect) {
  if (effect == nullptr) return -1;
  for (int32_t tried = 0; tried < SlotCount; ++tried) {
    // The cursor stays on the slot just taken; the next call finds it occupied and steps on. With
    // slots 5 and 6 in use and the cursor at 5, slot 7 is taken and the cursor rests at 7.
    if (effects_[cursor_] == nullptr) {
      const int32_t slot = cursor_;
      effects_[slot] = effect;
      // A null material and a zero prepared flag make the next gather build the slot's parameters
      // and state word from the new settings.
      records_[slot].material = nullptr;
      records_[slot].prepared = 0;
      settings_[slot] = effect->Settings();
      effect->renderer = this;
      return slot;
    }
    cursor_ = (cursor_ + 1) % SlotCount;
  }
  RendererFull.LogInt(SlotCount);
  return -1;
}

// Touches the slot alone: the effect's own slot number and renderer pointer are left to the
// caller, and no reference is dropped.
void RibbonRenderer::ClearSlot(int32_t slot) {
  if (slot < 0 || slot >= SlotCount) return;
  effects_[slot] = nullptr;
  settings_[slot] = nullptr;
  records_[slot].material = nullptr;
  records_[slot].prepared = 0;
  // A slot no effect holds keeps no texture alive.
  records_[slot].params.ReleaseTextures();
}

// Gives up the slot without releasing a reference. An effect registered with another renderer, or
// with none, is ignored.
void RibbonRenderer::Unregister(RibbonEffect* effect) {
  if (effect == nullptr || effect->renderer != this) return;
  ClearSlot(effect->rendererSlot);
  effect->rendererSlot = -1;
  effect->renderer = nullptr;
}

// The renderer keeps its own settings pointer per slot, so this has to be called when an effect
// changes settings; until then gathering and drawing use the old ones.
void RibbonRenderer::SetSlotSettings(RibbonEffect* effect) {
  if (effect == nullptr || effect->rendererSlot < 0 || effect->rendererSlot >= SlotCount) return;
  RibbonRenderRecord& record = records_[effect->rendererSlot];
  record.material = nullptr;
  record.prepared = 0;
  settings_[effect->rendererSlot] = effect->Settings();
}

void RibbonRenderer::ReleaseAllEffects() {
  for (int32_t slot = 0; slot < SlotCount; ++slot) {
    RibbonEffect* effect = effects_[slot];
    if (effect == nullptr) continue;
    // The slot is cleared and the effect detached before the release, since that may be the last
    // reference and the effect must not be touched afterwards.
    ClearSlot(slot);
    effect->rendererSlot = -1;
    effect->renderer = nullptr;
    RibbonEffect::Release(effect);
  }
}

RibbonEffect* RibbonRenderer::EffectAt(int32_t slot) const {
  return slot >= 0 && slot < SlotCount ? effects_[slot] : nullptr;
}

RibbonRenderRecord* RibbonRenderer::RecordAt(int32_t slot) {
  return slot >= 0 && slot < SlotCount ? &records_[slot] : nullptr;
}

// ----- frame -----------------------------------------------------------------


void RibbonRenderer::OnDeviceCreated(platform::RenderDevice*) {}

// Nulling each pointer is what lets GetVertexBuffer and GetConstantBuffer make the buffer again on
// the next use.
void RibbonRenderer::ReleaseBuffers(platform::RenderDevice*) {
  for (platform::DynamicBuffer** buffers : {vertexBuffers_, constantBuffers_}) {
    for (int32_t i = 0; i < ContextCount; ++i) {
      platform::ReleaseDynamicBuffer(buffers[i]);
      buffers[i] = nullptr;
    }
  }
}

// Clearing the gathered flags makes each view gather afresh. The list counts are left alone, so
// HasDrawList still answers for the last gather until a new one runs.
void RibbonRenderer::BeginFrame() {
  for (platform::DynamicBuffer** buffers : {vertexBuffers_, constantBuffers_}) {
    for (int32_t i = 0; i < ContextCount; ++i) {
      if (buffers[i] != nullptr) buffers[i]->Reset();
    }
  }
  for (ViewCache& cache : viewCaches_) cache = ViewCache{0, 0, EmptyBounds};
  stats_ = RibbonFrameStats{};
  ticked_.store(0, std::memory_order_relaxed);
}

// The counter has to start at 0 for each tick and be shared by the workers taking part. The table
// is 2,048 slots in blocks of 8, so 256 claims cover it.
void RibbonRenderer::UpdateSlots(std::atomic<int32_t>* counter, const RibbonFrame& frame, float dt) {
  // Counted locally and added once at the end, so workers do not contend for the shared total at
  // every effect.
  int32_t tickedHere = 0;
  for (;;) {
    // The atomic add alone gives each block to one worker, so relaxed order is enough. The counter
    // runs past the slot count, as each worker makes one last claim that fails.
    const int32_t first = counter->fetch_add(BlockSize, std::memory_order_relaxed);
    if (first >= SlotCount) break;
    const int32_t end = std::min(first + BlockSize, SlotCount);
    for (int32_t slot = first; slot < end; ++slot) {
      RibbonEffect* effect = effects_[slot];
      if (effect == nullptr) continue;
      if (effect->removeRequested != 0) {
        const int32_t references = effect->refCount.load(std::memory_order_acquire);
        // A count of 1 means the renderer's own reference is the last. With more, the effect stays
        // in its slot unticked, and the removal is tried again at the next tick.
        if (references == 1) {
          RibbonEffect::Release(effect);  // its destructor clears the slot
        } else {
          const std::string count = std::to_string(references);
          RemovalBlocked.Log({effect->name.View(), count});
        }
        continue;
      }
      ++tickedHere;
      if (effect->Tick(frame, dt)) {
        // The far position is the starting value for the search: each view is then compared in
        // turn, and with no views the effect stays far away.
        effect->nearestViewerPosition = RibbonFarAway;
        for (int32_t v = 0; v < frame.viewCount; ++v) effect->UpdateNearestViewer(frame.viewPositions[v]);
      }
    }
  }
  ticked_.fetch_add(tickedHere, std::memory_order_relaxed);
}

// Takes no lock itself; GatherDrawLists calls it with materialsLock_ held. Entries sit in a fixed
// array, so a pointer handed out stays at the same address while the cache grows.
RibbonMaterialEntry* RibbonRenderer::FindOrCreateMaterial(uint32_t mode, int32_t key) {
  for (int32_t i = 0; i < materialCount_; ++i) {
    RibbonMaterialEntry& entry = materials_[i];
    // For a mode without a key the mode alone decides, so one mesh serves all its effects.
    if (entry.mode == mode && (!KeyedMode(mode) || entry.key == key)) return &entry;
  }
  if (materialCount_ >= MaxMaterials) {
    if (!materialsFullLogged_) {
      materialsFullLogged_ = true;
      MaterialsFull.Log();
    }
    return nullptr;
  }
  RibbonMaterialEntry& entry = materials_[materialCount_++];
  entry.BuildMesh(mode, key);
  return &entry;
}

void RibbonRenderer::ReleaseMaterials() {
  MutexLock materials(materialsLock_);
  for (int32_t i = 0; i < materialCount_; ++i) materials_[i].Release();
  materialCount_ = 0;
  // Emptying the cache also re-arms the message, so a cache that fills up again is reported again.
  materialsFullLogged_ = false;
  // The records point into the array just released, so they are cleared under the same lock; the
  // next gather then looks up a mesh and prepares the parameters anew.
  for (RibbonRenderRecord& record : records_) record.material = nullptr;
}

// Does its work once per view cache and frame; later calls for the same cache return the stored
// bounds and lighting flag. Either output pointer may be null.
void RibbonRenderer::GatherDrawLists(const RibbonView& view, BoundingBox* bounds, bool* needsLighting) {
  MutexLock hold(gatherLock_);
  // Any index other than 1 uses cache 0.
  ViewCache& cache = viewCaches_[view.index == 1 ? 1 : 0];
  if (cache.gathered == 0) {
    for (DrawListData& list : lists_) list.count = 0;
    cache.needsLighting = 0;
    cache.bounds = EmptyBounds;
    for (int32_t slot = 0; slot < SlotCount; ++slot) {
      RibbonEffect* effect = effects_[slot];
      const RibbonSettings* settings = settings_[slot];
      if (effect == nullptr || settings == nullptr) continue;
      if (!effect->IsVisibleInView(view.mask) || !effect->IsActive() || effect->segments.CountStripVertices() == 0) {
        continue;
      }
      RibbonRenderRecord& record = records_[slot];
      // Runs on a slot's first visible gather and after SetSlotSettings or ReleaseMaterials. The
      // material has to be found first, because Prepare is given its vertex count.
      if (record.material == nullptr) {
        RibbonMaterialEntry* material = nullptr;
        {
          MutexLock materials(materialsLock_);
          material = FindOrCreateMaterial(static_cast<uint32_t>(settings->renderMode), MaterialKeyOf(*settings));
          record.material = material;
        }
        if (material == nullptr) continue;  // no room in the cache: not drawn
        record.params.Prepare(*settings, effect->random, material->vertexCount);
        // Layer 1's reference of an earlier preparation is not drawn while
        // the layer is off: the slot keeps no texture it does not draw.
        if (!settings->layer1.enabled) record.params.layer1Texture.reset();
      }
      // Kept apart from the material test: ReleaseMaterials drops the mesh but leaves these two
      // values standing, as they depend on the settings alone.
      if (record.prepared == 0) {
        record.stateWord = RibbonStateWord(settings->renderMode);
        record.passMode = settings->optionalPass ? 3 : 0;
        record.prepared = 1;
      }
      // Set before the optional-pass test, so a lit effect that is then skipped still makes the
      // view ask for lighting.
      if (settings->lighting) cache.needsLighting = 1;
      // Effects of the optional pass are drawn only while the option is on.
      if (settings->optionalPass && !RibbonOptionalPathOn()) continue;
      // Bounded wins over late, and either wins over the optional list: an effect that is both
      // bounded and late goes to the bounded list.
      int32_t list = settings->optionalPass ? RibbonOptionalList : RibbonPlainList;
      if (settings->bounded) {
        list = RibbonBoundedList;
        if (effect->HasBounds()) cache.bounds.Include(BoundingBox{effect->boundsMin, effect->boundsMax});
      } else if (settings->late) {
        list = RibbonLateList;
      }
      DrawListData& target = lists_[list];
      // Each slot is added to at most one list once per gather, so a list cannot outgrow its 2,048
      // entries, and slot numbers up to 2047 fit 16 bits.
      target.slots[target.count++] = static_cast<uint16_t>(slot);
    }
    cache.gathered = 1;
  }
  if (needsLighting != nullptr) *needsLighting = cache.needsLighting != 0;
  if (bounds != nullptr) *bounds = cache.bounds;
}

bool RibbonRenderer::HasDrawList(int32_t list) const { return DrawListCount(list) != 0; }

int32_t RibbonRenderer::DrawListCount(int32_t list) const {
  return list >= 0 && list < 4 ? lists_[list].count : 0;
}

void RibbonRenderer::DrawList(const RibbonDrawContext& context, const RibbonView& view, int32_t list,
                              float frameTime) {
  if (!HasDrawList(list)) return;
  platform::BeginBatchScope(context.context, BatchTag);
  // The shared meshes are offered to the scope; it takes them all, so their
  // handles become valid. Strips (mode 6) need none.
  for (int32_t i = 0; i < materialCount_; ++i) {
    RibbonMaterialEntry& entry = materials_[i];
    if (entry.mode == 6) continue;
    entry.vertexBufferSlot = i;
    // A mesh without indices gets -1 here and so fails the drawable test below; its effects are
    // skipped.
    entry.indexBufferSlot = entry.DrawIndexCount() > 0 ? i : -1;
  }
  const DrawListData& data = lists_[list];
  for (int32_t i = 0; i < data.count; ++i) {
    const int32_t slot = data.slots[i];
    RibbonEffect* effect = effects_[slot];
    const RibbonSettings* settings = settings_[slot];
    RibbonRenderRecord& record = records_[slot];
    // The lists hold slot numbers, not effects, so a slot cleared or given new settings since the
    // gather is caught here.
    if (effect == nullptr || settings == nullptr || record.material == nullptr) continue;
    // Has to come before the state group is applied, which is handed this same parameter block.
    record.params.AdvanceScroll(*settings, frameTime);
    platform::ApplyStateGroup(context.context, StateGroup, StateMask, record.stateWord, record.passMode,
                              &record.params);
    const RibbonMaterialEntry* material = record.material;
    const bool drawable =
        material->mode == 6 || (material->vertexBufferSlot != -1 && material->indexBufferSlot != -1);
    if (drawable) effect->Draw(context, view, record);
  }
  platform::EndBatchScope(context.context, BatchTag);
}

int32_t RibbonRenderer::AddStrips(const RibbonPoint* points, int32_t count, const Float3& eye,
                                  EffectDrawTarget* frame, const RibbonRenderParams* params) {
  if (points == nullptr || frame == nullptr || count < 2) return 0;
  static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The extra group's colours apply while the group is on.
  const bool extra = params != nullptr && params->extraEnabled != 0;
  const float* colourA = extra ? params->extraColourA : White;
  const float* colourB = extra ? params->extraColourB : White;
  // The image runs along the band over the distance its drawn points span.
  float longest = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    // Points with negative age are left out, so separators and unsimulated points do not stretch
    // the image.
    if (points[i].age >= 0.0f && std::isfinite(points[i].distance)) longest = std::max(longest, points[i].distance);
  }
  // Drawn distances of 2, 5 and 10 give a factor of 0.1 and image positions 0.2, 0.5 and 1.
  // Without any usable distance the factor is 0 and the whole band reads the image's start.
  const float along = longest > RibbonEpsilon ? 1.0f / longest : 0.0f;
  // Contexts may draw on several workers at once: the target takes each
  // strip whole.
  int32_t added = 0;
  EffectStrip strip;
  // Closes the band collected so far. Two points give the four vertices a band needs at least; a
  // shorter one is dropped. The vertices are cleared either way, so the next band starts empty.
  auto finish = [&] {
    if (strip.vertices.size() >= 4) {
      bool layered = false;
      if (params != nullptr) {
        for (const RibbonTextureRef* image :
             {params->extraEnabled != 0 ? &params->extraTextureA : nullptr, &params->layer0Texture,
              &params->layer1Texture}) {
          if (image == nullptr || *image == nullptr) continue;
          layered = true;
          strip.image = *image;
          if (frame->Strip(strip)) ++added;
        }
      }
      // Resets the image left by the layer loop, so the uncoloured-by-image case and the next band
      // start without one.
      strip.image = nullptr;
      if (!layered && frame->Strip(strip)) ++added;
    }
    strip.vertices.clear();
  };
  for (int32_t i = 0; i < count; ++i) {
    const RibbonPoint& p = points[i];
    if (p.age < 0.0f) {
      finish();
      continue;
    }
    // The line's direction here, from the neighbours that are drawn.
    const RibbonPoint& a = points[i > 0 && points[i - 1].age >= 0.0f ? i - 1 : i];
    const RibbonPoint& b = points[i + 1 < count && points[i + 1].age >= 0.0f ? i + 1 : i];
    const Float3 at = p.position + p.offset;
    const Float3 direction = (b.position + b.offset) - (a.position + a.offset);
    // The cross product is perpendicular to both the line and the sight line, which turns the
    // band's flat side towards the eye.
    Float3 side = Cross(direction, eye - at);
    const float length = std::sqrt(LengthSquared(side));
    // Written as a negated comparison so that NaN is rejected too. This happens when the line
    // points straight at the eye; the point is left out without ending the band, which then runs
    // on to the next point.
    if (!(length > RibbonEpsilon) || !std::isfinite(length)) continue;
    // Normalises and scales in one step: a width of 2 and a cross product of length 4 give a
    // factor of 0.25, so the side vector is 1 long, half the width.
    side = side * (0.5f * p.width / length);
    const Vector4 c = UnpackRibbonColour(p);
    const float alpha = std::clamp(c.w / 255.0f * p.lifeFade * colourA[3] * colourB[3], 0.0f, 1.0f);
    const float u = std::isfinite(p.distance) ? std::clamp(p.distance * along, 0.0f, 1.0f) : 0.0f;
    for (float s : {-1.0f, 1.0f}) {
      EffectVertex v;
      v.position = at + side * s;
      v.colour[0] = c.x / 255.0f * colourA[0] * colourB[0];
      v.colour[1] = c.y / 255.0f * colourA[1] * colourB[1];
      v.colour[2] = c.z / 255.0f * colourA[2] * colourB[2];
      v.colour[3] = alpha;
      v.uv[0] = u;
      v.uv[1] = s < 0.0f ? 0.0f : 1.0f;
      strip.vertices.push_back(v);
    }
  }
  finish();
  return added;
}

// Packs as many segments as fit into one batch, each followed by two separator points. Width
// scaling and flipping are done on the copies, so the rings stay unchanged.
void RibbonRenderer::DrawStrips(const RibbonDrawContext& context, const RibbonView& view,
                                const RibbonMaterialEntry* material, const RibbonSegmentRing& segments, bool flip,
                                bool scale, const RibbonRenderParams* params) {
  if (material == nullptr) return;
  const float widthScale = std::clamp(view.widthScale, MinWidthScale, MaxWidthScale);
  RibbonPoint* batch = Scratch(context);
  int32_t n = 0;
  for (int32_t s = 0; s < segments.count; ++s) {
    const RibbonPointRing& ring = segments.At(s).points;
    // A segment never holds more than 512 points, so one always fits.
    const int32_t t = std::min(ring.count, MaxRibbonPoints);
    if (t < 2) continue;
    // The limit of 514 is one full segment of 512 plus its separators. After a segment of 300 the
    // batch holds 302; one of 250 would need 554, so the 302 are submitted first.
    if (n + t + 2 > MaxBatchVertices) {
      SubmitBatch(context, material, batch, n);
      n = 0;
    }
    const RibbonPoint& newest = ring.At(t - 1);
    const RibbonPoint& before = ring.At(t - 2);
    const float total = newest.distance;
    // The live points in at most two runs of the ring's storage.
    const int32_t size = ring.Size();
    // A ring of 64 slots with its head at 60 and 10 points is copied as 4 points from slot 60 and
    // then 6 from slot 0, which puts them in order from oldest to newest.
    const int32_t firstRun = std::min(t, size - ring.head);
    std::memcpy(static_cast<void*>(batch + n), &ring.Slot(ring.head), sizeof(RibbonPoint) * static_cast<size_t>(firstRun));
    if (firstRun < t) {
      std::memcpy(static_cast<void*>(batch + n + firstRun), &ring.Slot(0),
                  sizeof(RibbonPoint) * static_cast<size_t>(t - firstRun));
    }
    if (scale || flip) {
      for (int32_t i = 0; i < t; ++i) {
        RibbonPoint& vertex = batch[n + i];
        if (scale) vertex.width *= widthScale;
        // Measures from the other end: with a newest distance of 10, the newest point becomes 0
        // and a point at 3 becomes 7.
        if (flip) vertex.distance = total - vertex.distance;
      }
    }
    // The separators carry on along the last step: with the last two points at x = 4 and x = 5
    // they land at 6 and 7.
    const Float3 step = newest.position - before.position;
    for (int32_t k = 0; k < 2; ++k) {
      RibbonPoint& end = batch[n + t + k];
      std::memcpy(static_cast<void*>(&end), &newest, sizeof(RibbonPoint));
      end.position = newest.position + step * static_cast<float>(k + 1);
      end.distance = 0.0f;
      end.age = -1.0f;  // the separators end the band
    }
    // Gets the segment's own points without the separators, so each segment is issued as a band of
    // its own.
    AddStrips(batch + n, t, view.position, GetEffectDrawTarget(), params);
    n += t + 2;
    stats_.points += t;
  }
  SubmitBatch(context, material, batch, n);
}

void RibbonRenderer::DrawJoinedStrips(const RibbonDrawContext& context, const RibbonView& view,
                                      const RibbonMaterialEntry* material, const RibbonSegmentRing& segments,
                                      bool flip, bool scale, const RibbonRenderParams* params) {
  if (material == nullptr) return;
  const float widthScale = std::clamp(view.widthScale, MinWidthScale, MaxWidthScale);
  RibbonPoint* batch = Scratch(context);
  constexpr int32_t JoinedBatchLimit = MaxBatchVertices - 2;
  int32_t n = 0;
  for (int32_t s = 0; s < segments.count; ++s) {
    const RibbonPointRing& ring = segments.At(s).points;
    const int32_t t = std::min(ring.count, MaxRibbonPoints);
    if (t < 4) continue;
    // The 2 leaves room for the joining vertices. With 400 vertices held and 120 to come, 522
    // exceeds 512, so the batch is submitted and the segment opens a new one without a join.
    if (n >= 3 && n + t + 2 > JoinedBatchLimit) {
      SubmitBatch(context, material, batch, n);
      n = 0;
    }
    if (s > 0 && n > 0) {
      // With 100 vertices held, 100 repeats vertex 99, 101 repeats the segment's oldest point, and
      // its own points start at 102. The repeats collapse the triangles between the two segments.
      const RibbonPoint last = batch[n - 1];
      batch[n] = last;
      std::memcpy(static_cast<void*>(batch + n + 1), &ring.At(0), sizeof(RibbonPoint));
      n += 2;
    }
    const float total = ring.At(t - 1).distance;
    for (int32_t i = 0; i < t; ++i) {
      RibbonPoint& vertex = batch[n + i];
      std::memcpy(static_cast<void*>(&vertex), &ring.At(i), sizeof(RibbonPoint));
      if (scale) vertex.width *= widthScale;
      if (flip) vertex.distance = total - vertex.distance;
    }
    // Called with the segment's points alone: the joining vertices belong to the submitted batch
    // and would add nothing to the issued band.
    AddStrips(batch + n, t, view.position, GetEffectDrawTarget(), params);
    n += t;
    stats_.points += t;
  }
  SubmitBatch(context, material, batch, n);
}

// An index out of range falls back to batch 0. Contexts drawing at the same time need different
// indices, since each batch is written without a lock.
RibbonPoint* RibbonRenderer::Scratch(const RibbonDrawContext& context) {
  return batches_[context.index >= 0 && context.index < ContextCount ? context.index : 0];
}

platform::DynamicBuffer* RibbonRenderer::GetVertexBuffer(const RibbonDrawContext& context) {
  if (context.index < 0 || context.index >= ContextCount || context.context == nullptr) return nullptr;
  platform::RenderDevice* device = context.context->Device();
  if (device == nullptr) return nullptr;
  platform::DynamicBuffer*& buffer = vertexBuffers_[context.index];
  if (buffer == nullptr) buffer = platform::CreateDynamicBuffer(device, VertexBufferBytes, true);
  return buffer;
}

platform::DynamicBuffer* RibbonRenderer::GetConstantBuffer(const RibbonDrawContext& context) {
  if (context.index < 0 || context.index >= ContextCount || context.context == nullptr) return nullptr;
  platform::RenderDevice* device = context.context->Device();
  if (device == nullptr) return nullptr;
  platform::DynamicBuffer*& buffer = constantBuffers_[context.index];
  if (buffer == nullptr) buffer = platform::CreateDynamicBuffer(device, ConstantBufferBytes, false);
  return buffer;
}

// The copy is complete before this returns, so the caller may refill its scratch batch at once. An
// empty batch is ignored, which lets the strip helpers submit their remainder unconditionally.
void RibbonRenderer::SubmitBatch(const RibbonDrawContext& context, const RibbonMaterialEntry* material,
                                 const RibbonPoint* vertices, int32_t count) {
  if (material == nullptr || vertices == nullptr || count <= 0) return;
  // Counted before the device test, so the totals include batches that are not drawn. The vertex
  // total also includes separators and joining vertices, unlike the point total.
  stats_.vertices += count;
  ++stats_.batches;
  // A context that records nothing is given nothing to draw.
  if (context.context == nullptr || context.context->Device() == nullptr) return;
  platform::DynamicBuffer* vertexBuffer = GetVertexBuffer(context);
  uint32_t firstUnit = 0;
  void* out = vertexBuffer != nullptr
                  ? vertexBuffer->Map(static_cast<uint32_t>(count) * UnitsPerVertex, &firstUnit)
                  : nullptr;
  if (out == nullptr) {
    MapFailed.LogInt(count);
    return;
  }
  std::memcpy(out, static_cast<const void*>(vertices), static_cast<size_t>(count) * sizeof(RibbonPoint));
  vertexBuffer->Unmap();
  platform::BindDynamicBuffer(context.context, vertexBuffer, VertexBindingA, VertexBindingB);
  platform::DynamicBuffer* constantBuffer = GetConstantBuffer(context);
  uint32_t constantUnit = 0;
  if (auto* first = constantBuffer != nullptr ? static_cast<uint32_t*>(constantBuffer->Map(1, &constantUnit))
                                              : nullptr) {
    // The mapping reports its start in 16-byte units, six to a vertex: a start at unit 600 is
    // vertex 100. The division is exact only while starts stay multiples of six, and each mapping
    // here takes whole vertices.
    first[0] = firstUnit / UnitsPerVertex;
    first[1] = first[2] = first[3] = 0;
    constantBuffer->Unmap();
  }
  platform::BindDynamicBuffer(context.context, constantBuffer, FirstVertexBindingA, FirstVertexBindingB);
  if (material->mode == 6) {
    platform::DrawVertices(context.context, StripTopology, 0, static_cast<uint32_t>(count));
  } else {
    // Each instance reads three consecutive points, so the last two points start none: a segment
    // of 64 points with its 2 separators makes 66 vertices and 64 instances. The max keeps a batch
    // of one from going negative.
    platform::DrawBatchInstanced(context.context, static_cast<uint32_t>(material->DrawIndexCount()),
                                 static_cast<uint32_t>(std::max(count - 2, 0)), PointsPerInstance,
                                 static_cast<uint32_t>(material->topology));
  }
}

// A byte index cannot leave the 256-entry table. Modes that share a state word still get separate
// objects, since the cache is kept by mode.
const platform::RenderStateObject* RibbonRenderer::GetCachedState(uint8_t mode) {
  std::atomic<const platform::RenderStateObject*>& cached = cachedStates_[mode];
  const platform::RenderStateObject* state = cached.load(std::memory_order_acquire);
  if (state != nullptr) return state;
  uint64_t word = 255;
  if (mode <= 1) {
    word = 0x8000000000ull;
  } else if (mode <= 3) {
    word = 0x8008000000000ull;
  } else if (mode == 4) {
    word = 0;
  }
  MutexLock hold(materialsLock_);
  // Read again under the lock, as another thread may have made the state since the first read;
  // without this both would create one and the first would be lost.
  state = cached.load(std::memory_order_acquire);
  if (state == nullptr) {
    state = platform::CreateRenderState(word);
    // The release store pairs with the acquire load at the top, so a thread that takes the path
    // without the lock sees a finished object. A null result is not remembered: the next call
    // tries again.
    cached.store(state, std::memory_order_release);
  }
  return state;
}

}  // namespace engine
