#include "effects/runtime/flare_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/jobs/frame_tick.h"
#include "core/objects/object_removal.h"
#include "effects/particles/particle_looks.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

namespace {

constinit LogSite g_noFlareNamed(5, "effects", "no flare is named '{}'");

FlareManager* g_manager = nullptr;

class ExclusiveFlareLock {
 public:
  explicit ExclusiveFlareLock(FlareManager* manager) : manager_(manager) { manager_->LockExclusive(); }
  ~ExclusiveFlareLock() { manager_->UnlockExclusive(); }
  ExclusiveFlareLock(const ExclusiveFlareLock&) = delete;
  ExclusiveFlareLock& operator=(const ExclusiveFlareLock&) = delete;

 private:
  FlareManager* manager_;
};

}  // namespace

FlareManager::FlareManager() { lock_.Init(); }

void* FlareManager::operator new(size_t size) {
  void* block = EngineAllocSecondary(size, alignof(FlareManager));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FlareManager::operator delete(void* block) noexcept { EngineFree(block); }

FlareManager::~FlareManager() {
  DestroyAll();
  // A manager that never added the listener (one a script made) leaves the
  // module's manager's entry alone.
  if (listening_) ObjectRemovalListeners::Remove(&FlareManager::OnObjectRemoved);
  listening_ = false;
  constantBuffer_ = nullptr;
  lock_.Destroy();
}

const void* FlareManager::QueryKey(const FlareViewRecord* record) {
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(record) & ~static_cast<uintptr_t>(7));
}

FlareInstance* FlareManager::CreateInstance() {
  ExclusiveFlareLock lock(this);
  FlareInstance* flare = nullptr;
  try {
    instances_.reserve(instances_.size() + 1);
    flare = new FlareInstance();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the list keeps only constructed flares
  }
  instances_.push_back(flare);
  return flare;
}

FlareInstance* FlareManager::FindByNameLocked(std::string_view name) const {
  for (FlareInstance* flare : instances_) {
    if (flare != nullptr && flare->name.Equals(name)) return flare;
  }
  return nullptr;
}

bool FlareManager::EnableByName(std::string_view name) {
  ExclusiveFlareLock lock(this);
  FlareInstance* flare = FindByNameLocked(name);
  if (flare == nullptr) {
    g_noFlareNamed.Log({name});
    return false;
  }
  flare->flags |= FlareEnabled;
  return true;
}

bool FlareManager::DisableByName(std::string_view name) {
  ExclusiveFlareLock lock(this);
  FlareInstance* flare = FindByNameLocked(name);
  if (flare == nullptr) {
    g_noFlareNamed.Log({name});
    return false;
  }
  flare->flags &= static_cast<uint8_t>(~FlareEnabled);
  return true;
}

bool FlareManager::AttachByName(std::string_view name, ModelInstance* model) {
  ExclusiveFlareLock lock(this);
  FlareInstance* flare = FindByNameLocked(name);
  if (flare == nullptr) {
    g_noFlareNamed.Log({name});
    return false;
  }
  flare->Attach(model, nullptr, false);
  return true;
}

void FlareManager::DetachFrom(const ModelInstance* model) {
  if (model == nullptr) return;
  ExclusiveFlareLock lock(this);
  for (FlareInstance* flare : instances_) {
    if (flare != nullptr) flare->DetachIfSource(model);
  }
}

void FlareManager::DestroyInstanceAtLocked(int32_t index) {
  FlareInstance* flare = InstanceAt(index);
  if (flare == nullptr) return;
  flare->FreeAttachBlock();
  flare->model = nullptr;  // the scene keeps its own models
  delete flare;
  instances_[static_cast<size_t>(index)] = nullptr;
}

void FlareManager::RemoveInstanceOf(const FlareEffectInstance* effect) {
  ExclusiveFlareLock lock(this);
  for (size_t i = 0; i < instances_.size(); ++i) {
    if (instances_[i] == nullptr || instances_[i]->effect != effect) continue;
    DestroyInstanceAtLocked(static_cast<int32_t>(i));
    instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void FlareManager::DestroyAll() {
  ExclusiveFlareLock lock(this);
  for (int32_t i = 0; i < InstanceCount(); ++i) DestroyInstanceAtLocked(i);
  instances_.clear();
}

void FlareManager::ResetQuadBatches() {
  for (QuadSlot& slot : slots_) {
    for (int i = 0; i < 2; ++i) {
      slot.firstSet[i].Reset();
      slot.secondSet[i].Reset();
    }
  }
  slotsTaken_ = 0;
}

int32_t FlareManager::QueuedQuads(int32_t view) const {
  const int32_t v = view == 1 ? 1 : 0;
  size_t quads = 0;
  for (const QuadSlot& slot : slots_) quads += slot.firstSet[v].Size() + slot.secondSet[v].Size();
  return static_cast<int32_t>(quads);
}

namespace {
// The quads of a caller beyond the manager's own slots, handed to the
// shared slot at its end. Thread local, so the storage stays warm from
// frame to frame.
struct WorkerQuads {
  FlareQuadBatch firstSet[2];
  FlareQuadBatch secondSet[2];
};
thread_local WorkerQuads t_workerQuads;
// The instances a worker takes with its next claim of the shared counter,
// from what its last claim left: long runs while much is left (fewer
// meetings at the counter's line), short ones near the end, so that the
// workers finish close together.
constexpr int32_t FlareClaimLongest = 32;
constexpr int32_t FlareClaimShortest = 2;
constexpr int32_t FlareClaimShare = 64;
int32_t NextClaimRun(int32_t left) { return std::clamp(left / FlareClaimShare, FlareClaimShortest, FlareClaimLongest); }
}  // namespace

int32_t FlareManager::UpdateInstances(const FlareViewSet& views, int32_t* counter, float frameTime,
                                      uint32_t frameCounter) {
  if (counter == nullptr) return 0;
  int32_t updated = 0;
  const float dt = TestGlobalFlags(6) != 0 ? 0.0f : frameTime;
  lock_.LockShared();
  // Each caller queues into lists no other thread touches until the frame
  // is drawn: the workers neither lock per quad nor queue up at the end to
  // copy their quads into shared lists (eight of them doing so one after
  // another took a fifth of the job's time).
  const int32_t slot = AtomicAdd(&slotsTaken_, 1) - 1;
  const bool ownSlot = slot >= 0 && slot < OwnQuadSlots;
  FlareQuadBatch* firstSets = ownSlot ? slots_[slot].firstSet : t_workerQuads.firstSet;
  FlareQuadBatch* secondSets = ownSlot ? slots_[slot].secondSet : t_workerQuads.secondSet;
  if (!ownSlot) {
    for (int i = 0; i < 2; ++i) {
      firstSets[i].Reset();
      secondSets[i].Reset();
    }
  }
  const int32_t count = InstanceCount();
  // Workers claim the instances a run of them at a time: one claim per
  // instance made every worker meet at the counter's line thousands of
  // times a frame. The runs never overlap, so every instance is still
  // updated exactly once.
  for (int32_t run = NextClaimRun(count);;) {
    const int32_t first = AtomicAdd(counter, run) - run;
    if (first >= count) break;
    const int32_t end = first + run < count ? first + run : count;
    run = NextClaimRun(count - end);
    for (int32_t index = first; index < end; ++index) {
      FlareInstance* flare = instances_[static_cast<size_t>(index)];
      if (flare == nullptr) continue;
      flare->engineFrameTime = frameTime;
      // The sprites' values of this frame are their tracks' before the
      // views read them.
      flare->UpdateElements(dt);
      flare->UpdateViews(views, firstSets, secondSets, dt, frameCounter);
      ++updated;
    }
  }
  if (!ownSlot) {
    QuadSlot& shared = slots_[SharedQuadSlot];
    for (int i = 0; i < 2; ++i) {
      shared.firstSet[i].AppendAll(firstSets[i]);
      shared.secondSet[i].AppendAll(secondSets[i]);
    }
  }
  lock_.UnlockShared();
  return updated;
}

namespace {
bool PassRuns(const FlareView& view) {
  return (view.flags & FlareView::RendersFlares) != 0 && TestGlobalFlags(2) == 0;
}

// The samples a measured share stands for: of the record's query
// rectangle, in pixels; none for no answer (below 0).
int64_t QuerySamples(const FlareViewRecord& r, float share) {
  if (!(share > 0.0f)) return 0;
  const double pixels = std::fabs(static_cast<double>(r.queryWidth)) * std::fabs(static_cast<double>(r.queryHeight));
  return pixels < 1e12 ? static_cast<int64_t>(std::llround(pixels * std::min(share, 1.0f))) : 0;
}
}  // namespace

uint64_t FlareManager::MeasureKey(const FlareViewRecord* record) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(QueryKey(record)));
}

int32_t FlareManager::IssueOcclusionQueries(EffectDrawTarget* target, const FlareView& view, int32_t width,
                                            int32_t height, uint32_t frame) {
  if (!PassRuns(view) || width < 1 || height < 1) return 0;
  int32_t issued = 0;
  ExclusiveFlareLock lock(this);
  for (FlareInstance* flare : instances_) {
    if (flare != nullptr && flare->IssueQuery(target, view, width, height, frame)) ++issued;
  }
  return issued;
}

int32_t FlareManager::CountQueried(int32_t view, uint32_t frame, uint32_t window) {
  ExclusiveFlareLock lock(this);
  const int32_t v = view == 1 ? 1 : 0;
  int32_t count = 0;
  for (const FlareInstance* flare : instances_) {
    if (flare == nullptr) continue;
    const uint32_t stamp = flare->views[v].queryFrame;
    if (stamp != 0 && stamp <= frame && frame - stamp < window) ++count;
  }
  return count;
}

int32_t FlareManager::ReadOcclusionResults(const FlareView& view, const EffectDrawTarget* target) {
  if (!PassRuns(view)) return 0;
  int32_t read = 0;
  ExclusiveFlareLock lock(this);
  const int32_t v = view.index == 1 ? 1 : 0;
  for (FlareInstance* flare : instances_) {
    if (flare == nullptr) continue;
    FlareViewRecord& r = flare->views[v];
    if ((r.flags & FlareRecordQueryIssued) == 0) continue;
    r.flags &= static_cast<uint8_t>(~FlareRecordQueryIssued);
    ++read;
    // No answer counts as no samples.
    const int64_t samples = QuerySamples(r, target != nullptr ? target->FlareSeen(MeasureKey(&r)) : -1.0f);
    if (r.pixelArea == 0) continue;
    if (samples > 0) {
      r.flags |= FlareRecordVisible;
      const float ratio = static_cast<float>(samples) / static_cast<float>(r.pixelArea);
      if (ratio <= FlareVisibleLower) {
        r.visibility = 0.0f;
      } else if (ratio >= FlareVisibleUpper) {
        r.visibility = FlareVisibleFull;
      } else {
        r.visibility = (ratio - FlareVisibleLower) * (FlareVisibleFull / (FlareVisibleUpper - FlareVisibleLower));
      }
    } else {
      r.flags &= static_cast<uint8_t>(~FlareRecordVisible);
      r.smoothedVisibility = 0.0f;
      r.visibility = 0.0f;
    }
    r.pixelArea = 0;
  }
  return read;
}

namespace {

// Element k of the flare as the scene renderer draws it; false when it is
// not drawn (disabled, no sprite, no size this frame).
bool ElementOf(const FlareInstance& flare, size_t k, const FlareView& view, EffectFlareElement* out) {
  const FlareViewRecord& r = flare.views[view.index == 1 ? 1 : 0];
  const FlareSprite* sprite = flare.elements[k] != nullptr ? flare.elements[k]->PlayerAs<FlareSprite>() : nullptr;
  if (sprite == nullptr || sprite->enabled == 0 || k >= r.colours.size()) return false;
  const Float2 pixels = flare.ElementPixels(static_cast<int32_t>(k), view);
  if (!(view.pixelFactor > 0.0f) || !(pixels.x > 0.0f) || !(pixels.y > 0.0f)) return false;
  out->offset = sprite->placement[0];
  out->shift[0] = sprite->placement[1];
  out->shift[1] = sprite->placement[2];
  out->angle = sprite->placement[3];
  out->turnPerDistance = std::isfinite(sprite->timing[0]) ? sprite->timing[0] : 0.0f;
  out->turns = sprite->drawOptions[1] != 0;
  out->halfSize[0] = pixels.x / view.pixelFactor;
  out->halfSize[1] = pixels.y / view.pixelFactor;
  const Vector4& c = r.colours[k];
  out->colour[0] = c.x, out->colour[1] = c.y, out->colour[2] = c.z, out->colour[3] = c.w;
  // A sprite naming a sheet shows its frames, once through each turn of
  // its timeline (its period); otherwise the image of that name whole.
  ParticleLook sheet;
  if (SheetLookNamed(sprite->texture.name.View(), &sheet)) {
    const float turn = std::isfinite(sprite->time) ? sprite->time - std::floor(sprite->time) : 0.0f;
    sheet.FrameRectangle(turn * static_cast<float>(sheet.frames), out->frame);
    out->sprite = sheet.image;
  } else {
    out->sprite = FindEffectImage(sprite->texture.name.View());
  }
  return true;
}

}  // namespace

int32_t FlareManager::AddToFrame(const FlareView& view, EffectDrawTarget* out) {
  if (out == nullptr || (view.flags & FlareView::RendersFlares) == 0 || FlareDrawingSuppressed()) {
    return 0;
  }
  ExclusiveFlareLock lock(this);
  const int32_t v = view.index == 1 ? 1 : 0;
  int32_t added = 0;
  for (const FlareInstance* flare : instances_) {
    if (flare == nullptr) continue;
    const FlareViewRecord& r = flare->views[v];
    if (r.sizes.empty() || (r.flags & FlareRecordVisible) == 0) continue;
    EffectFlare glow;
    glow.key = MeasureKey(&r);
    glow.view = v;
    glow.secondPass = flare->secondPass != 0;
    glow.position = flare->position;
    const float scale = std::isfinite(flare->scale) && flare->scale > 0.0f ? flare->scale : 1.0f;
    glow.halfSize = FlareGlowSize * scale;
    glow.probe = FlareProbeSize * scale;
    for (size_t k = 0; k < flare->elements.size(); ++k) {
      EffectFlareElement element;
      if (ElementOf(*flare, k, view, &element)) glow.elements.push_back(std::move(element));
    }
    if (glow.elements.empty() && !flare->elements.empty()) continue;  // its elements draw nothing now
    if (!r.colours.empty()) {
      const Vector4& c = r.colours[0];
      const float rgb[3] = {c.x, c.y, c.z};
      // A colour without any light keeps the glow's white.
      if (rgb[0] + rgb[1] + rgb[2] > 0.0f) {
        for (int32_t k = 0; k < 3; ++k) glow.colour[k] = std::clamp(rgb[k], 0.0f, 1.0f);
      }
    }
    glow.colour[3] = FlareGlowAlpha;
    if (out->Flare(std::move(glow))) ++added;
  }
  return added;
}

int32_t FlareManager::TakeQuadBatches(const FlareView& view) {
  if ((view.flags & FlareView::RendersFlares) == 0 || FlareDrawingSuppressed()) return 0;
  ExclusiveFlareLock lock(this);
  const int32_t v = view.index == 1 ? 1 : 0;
  // The view's own quads are every update caller's lists; the sprites they
  // stand for are drawn by the device from the flares issued to the frame
  // (AddToFrame), so here they are only counted.
  size_t drawn = 0;
  for (QuadSlot& slot : slots_) drawn += slot.firstSet[v].firstPass.size() + slot.firstSet[v].secondPass.size();
  return static_cast<int32_t>(drawn + HandOverScreenSetLocked(v));
}

size_t FlareManager::HandOverScreenSetLocked(int32_t v) {
  // The screen-effect layer takes one set: the other callers' quads join
  // the view's (and leave their lists, so taking again adds nothing twice).
  FlareQuadBatch& screen = slots_[0].secondSet[v];
  for (int32_t s = 1; s <= SharedQuadSlot; ++s) {
    FlareQuadBatch& more = slots_[s].secondSet[v];
    if (more.Empty()) continue;
    screen.AppendAll(more);
    more.Reset();
  }
  platform::ScreenEffectLayers* layers = platform::GetScreenEffectLayers();
  if (!screen.Empty()) {
    layers->Set(v, FlareScreenEffectSlot, &screen);
  } else {
    layers->Clear(v, FlareScreenEffectSlot);
  }
  return screen.Size();
}

namespace {
// The quad program and its state word; the scene texture's and the quad
// texture's slots, and the quad shader's constant slot.
constexpr uint32_t FlareQuadProgram = 12;
constexpr uint64_t FlareQuadState = 0xc01c00000003ull;
constexpr uint32_t FlareQuadStencil = 255;
constexpr int32_t FlareSceneTextureSlot = 1;
constexpr int32_t FlareQuadTextureSlot = 0;
constexpr int32_t FlareQuadConstantSlot = 0;
constexpr uint32_t FlareQuadTopology = 1;
constexpr uint32_t FlareQuadVertices = 4;
}  // namespace

int32_t FlareManager::DrawQuads(platform::CommandContext* context, const std::vector<FlareQuad>& quads) {
  if (quads.empty()) return 0;
  if (constantBuffer_ == nullptr) {
    constantBuffer_ = platform::CreateConstantBuffer(platform::GetRenderDevice(), 0, 0, 0, false);
    if (constantBuffer_ == nullptr) return 0;
  }
  int32_t drawn = 0;
  for (const FlareQuad& quad : quads) {
    if (context != nullptr) context->BindShaderTexture(quad.texture, FlareQuadTextureSlot, 1);
    void* block = constantBuffer_->Map(platform::ConstantBuffer::DiscardMode);
    if (block == nullptr) continue;  // still mapped elsewhere: this quad's block cannot be written
    std::memcpy(block, quad.constants, std::min<size_t>(sizeof(quad.constants), constantBuffer_->Size()));
    constantBuffer_->Unmap();
    platform::BindConstantBuffer(context, constantBuffer_, FlareQuadConstantSlot);
    platform::DrawVertices(context, FlareQuadTopology, 0, FlareQuadVertices);
    ++drawn;
  }
  return drawn;
}

int32_t FlareManager::DrawPassLocked(platform::CommandContext* context, const std::vector<FlareQuad>& quads,
                                     int32_t option) {
  if (quads.empty()) return 0;
  platform::SetPipelineWithState(context, FlareQuadProgram, option, FlareQuadState, 0, FlareQuadStencil);
  return DrawQuads(context, quads);
}

int32_t FlareManager::DrawBatch(platform::CommandContext* context, const FlareQuadBatch& batch) {
  ExclusiveFlareLock lock(this);
  return DrawPassLocked(context, batch.firstPass, 0) + DrawPassLocked(context, batch.secondPass, 1);
}

int32_t FlareManager::DrawQuadBatches(platform::CommandContext* context, const FlareView& view,
                                      platform::Texture* sceneTexture) {
  if ((view.flags & FlareView::RendersFlares) == 0 || FlareDrawingSuppressed()) return 0;
  ExclusiveFlareLock lock(this);
  const int32_t v = view.index == 1 ? 1 : 0;
  if (context != nullptr) context->BindShaderTexture(sceneTexture, FlareSceneTextureSlot, 0);
  // The view's first set is every update caller's: each pass gathers them
  // so the program is selected once per pass.
  std::vector<FlareQuad> passes[2];
  for (const QuadSlot& slot : slots_) {
    const FlareQuadBatch& batch = slot.firstSet[v];
    passes[0].insert(passes[0].end(), batch.firstPass.begin(), batch.firstPass.end());
    passes[1].insert(passes[1].end(), batch.secondPass.begin(), batch.secondPass.end());
  }
  const int32_t drawn = DrawPassLocked(context, passes[0], 0) + DrawPassLocked(context, passes[1], 1);
  HandOverScreenSetLocked(v);
  return drawn;
}

FlareManager* GetFlareManager() { return g_manager; }

bool FlareManager::ListenForRemovals() {
  if (!listening_) listening_ = ObjectRemovalListeners::Add(&FlareManager::OnObjectRemoved);
  return listening_;
}

void FlareManager::OnObjectRemoved(CompositeObject* object) {
  // The objects of the object model are the effects' owners.
  FlareOwnerRemoved(reinterpret_cast<EffectOwner*>(object));
}

FlareManager* CreateFlareManager() {
  FlareManager* manager = nullptr;
  try {
    manager = new FlareManager();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  manager->ListenForRemovals();
  FlareManager* old = g_manager;
  g_manager = manager;
  CountedObject::Release(old);
  return manager;
}

void ReleaseFlareManager() {
  FlareManager* old = g_manager;
  g_manager = nullptr;
  CountedObject::Release(old);
}

void FlareOwnerRemoved(EffectOwner* object) {
  if (g_manager == nullptr) return;
  ModelInstance* model = OwnerModel(object);
  if (model != nullptr) g_manager->DetachFrom(model);
}

}  // namespace engine
