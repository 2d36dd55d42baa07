/*
 * Simulates ripples on water-like surfaces and owns the objects that draw them. Gather walks the
 * scene and turns matching materials into surfaces, proxies and draw records; targets come after
 * that, since they are made per gathered surface. Once a frame, UpdateRipples moves the sources,
 * binds each one that needs it to a surface, collects those that moved and lets the surface run
 * its fixed-rate steps. Impacts arrive through a ring of atomics and are taken at the first step
 * that runs. A step advances the field on the CPU and, when a device context and targets exist,
 * also draws into one of two textures that alternate.
 */
#include "effects/surfaces/surface_ripples.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "engine/log.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/frame_journal.h"

namespace engine {

namespace {

// Floor for the divisor in ImpactStrength, so a zero or negative strength scale never divides by
// zero.
constexpr float kEpsilon = 1.0e-6f;

// Both conditions are only logged; Gather still configures the surface afterwards.
constexpr LogSite kMissingKey(5, "surfaces", "a surface node lacks its surface property: {}");
constexpr LogSite kBadMode(4, "surfaces", "a surface node has a visibility mode other than 1 or 2: {}");

// The render targets' names come from one counter.
std::atomic<int32_t> g_targetCounter{0};

// Scales a strength into 0 to 1: strength 3 at scale 4 gives 0.75, and 6 at scale 4 is cut to 1.
// With a scale of 0 the divisor is the epsilon, so practically every positive strength becomes 1.
float ImpactStrength(float strength, float scale) {
  const float s = strength / std::max(scale, kEpsilon);
  if (!(s > 0.0f)) return 0.0f;  // NaN reads as 0
  return s < 1.0f ? s : 1.0f;
}

// Swaps the material's modes 1 and 2 and turns the rest into 0. Simulate reads the swapped values:
// material mode 1 becomes 2 (in view only), material mode 2 becomes 1 (in view or within
// visibleDistance), and 0 simulates without a visibility test.
int32_t MapVisibilityMode(int32_t mode) { return mode == 1 ? 2 : mode == 2 ? 1 : 0; }

// Returns a texture the caller must destroy through the register, or null. A texture whose storage
// fails is destroyed here, so a result that is not null has its storage.
platform::Texture* NewTarget(const char* stem, int32_t width, int32_t height) {
  char name[48];
  std::snprintf(name, sizeof(name), "%s %d", stem, g_targetCounter.fetch_add(1, std::memory_order_relaxed));
  platform::Texture* texture = platform::GetTextureRegister()->CreateTexture(name, 0x1, 1, nullptr);
  if (texture != nullptr && !texture->SetStorage(1, width, height, 1)) {
    platform::GetTextureRegister()->DestroyTexture(texture);
    return nullptr;
  }
  return texture;
}

}  // namespace

// The low byte of the state flags; Gather overwrites this byte on nodes whose mesh is replaced.
uint8_t SurfaceDrawByte(const SceneNode& node) { return static_cast<uint8_t>(node.stateFlags & 0xffu); }

SurfaceOptions& GetSurfaceOptions() {
  // Built on the first call and shared by all callers, so a change through the returned reference
  // is seen everywhere.
  static SurfaceOptions options;
  return options;
}

// ---------------------------------------------------------------------------
// RippleSource

void RippleSource::Set(const Float3& at, float newRadius, float newStrength) {
  // Radius 0 marks a source that is not in use. The test must come before the radius is
  // overwritten: it puts the last position far off, so the first real position counts as a move.
  if (radius == 0.0f) lastPosition = {FarAway, FarAway, FLT_MIN};
  position = at;
  radius = newRadius;
  strength = newStrength;
}

// Reports whether a bound source moved far enough since its last counted position. Unbound sources
// give false here and get their own test in UpdateRipples.
bool RippleSource::Update() {
  if (surfaceIndex == -1) {
    moved = 0;
    return false;
  }
  if (Length(position - lastPosition) >= MoveThreshold) {
    // lastPosition advances only on a counted move, so a slow drift adds up over several updates
    // until it reaches the threshold instead of being lost.
    previousPosition = lastPosition;
    lastPosition = position;
    moved = 1;
  } else {
    moved = 0;
  }
  return moved != 0;
}

// ---------------------------------------------------------------------------
// RippleSurface

RippleSurface::~RippleSurface() { ReleaseTargets(); }

// Written out because atomics cannot be moved: the impact slots and the cursor are loaded and
// stored one by one. No thread may add impacts to the old object meanwhile, as the copy as a whole
// is not atomic.
RippleSurface::RippleSurface(RippleSurface&& o) noexcept
    : kind(o.kind),
      width(o.width),
      height(o.height),
      textureName(o.textureName),
      simulationParameter(o.simulationParameter),
      stepRate(o.stepRate),
      visibilityMode(o.visibilityMode),
      visibleDistance(o.visibleDistance),
      strengthScale(o.strengthScale),
      node(o.node),
      bounds(o.bounds),
      referencePosition(o.referencePosition),
      active(o.active),
      stepCount(o.stepCount),
      sourceTexture(o.sourceTexture),
      drawTarget(o.drawTarget),
      boundTexture(o.boundTexture),
      rippleTime(o.rippleTime),
      stepAccumulator(o.stepAccumulator),
      stepTime(o.stepTime),
      texelsPerUnitU(o.texelsPerUnitU),
      texelsPerUnitV(o.texelsPerUnitV),
      uploadedImpacts(o.uploadedImpacts),
      uploadedSources(o.uploadedSources),
      field(std::move(o.field)),
      device_(o.device_),
      impactCursor_(o.impactCursor_.load()) {
  pingPong[0] = o.pingPong[0], pingPong[1] = o.pingPong[1];
  targetCleared[0] = o.targetCleared[0], targetCleared[1] = o.targetCleared[1];
  std::copy(std::begin(o.uploadedImpactRecords), std::end(o.uploadedImpactRecords), uploadedImpactRecords);
  std::copy(std::begin(o.uploadedSourceRecords), std::end(o.uploadedSourceRecords), uploadedSourceRecords);
  for (int32_t k = 0; k < MaxImpacts; ++k) {
    impacts_[k].sequence.store(o.impacts_[k].sequence.load());
    for (int32_t w = 0; w < 8; ++w) impacts_[k].words[w].store(o.impacts_[k].words[w].load());
  }
  // The targets belong to the new place now.
  o.pingPong[0] = o.pingPong[1] = nullptr;
  o.sourceTexture = o.boundTexture = o.drawTarget = nullptr;
  // A null device makes ReleaseTargets return early, so the destructor of the old object does not
  // destroy textures that now belong to this one.
  o.device_ = nullptr;
}

void RippleSurface::Configure(int32_t surfaceKind, SceneNode* surfaceNode, const SurfaceMaterialParameters& p) {
  kind = surfaceKind;
  node = surfaceNode;
  width = p.width;
  height = p.height;
  textureName = p.textureName;
  simulationParameter = p.simulationParameter;
  stepRate = p.stepRate;
  visibilityMode = MapVisibilityMode(p.visibilityMode);
  visibleDistance = p.visibleDistance;
  // Surfaces of kind 1 ignore the material's scale, so their impact strengths are only clamped to
  // 0 to 1.
  strengthScale = surfaceKind == 1 ? 1.0f : p.strengthScale;
  // A rate of 0 or less gives step time 0, which CountSteps takes as never simulating.
  stepTime = stepRate > 0.0f ? 1.0f / stepRate : 0.0f;
  // The box is a snapshot of the node's place at this moment. Source binding, impacts, view tests
  // and texel density all use it, so a node that moves later needs this filled in again.
  bounds = surfaceNode != nullptr ? NodeWorldBounds(*surfaceNode) : SurfaceBox{};
  referencePosition = BoxCentre(bounds);
}

void RippleSurface::AddImpact(const Float3& position, float radius, float strength, const Float3& reference) {
  // One compare-exchange takes the slot and counts the impact.
  uint32_t old = impactCursor_.load(std::memory_order_relaxed);
  // The word holds the cursor in bits 0 to 7 and the number of waiting impacts in bits 8 to 15.
  // From 0x0303 the next value is 0x0404 and the impact goes to slot 3. The cursor wraps at 256, a
  // multiple of 16, so the slot order carries on unbroken; the count stops at MaxImpacts while
  // newer impacts overwrite the oldest.
  uint32_t next;
  do {
    const uint32_t cursor = old & 0xffu;
    const uint32_t count = std::min<uint32_t>((old >> 8 & 0xffu) + 1, MaxImpacts);
    next = ((cursor + 1) & 0xffu) | count << 8;
  } while (!impactCursor_.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  ImpactSlot& slot = impacts_[old & 15u];
  RippleImpact impact;
  impact.position = position;
  impact.radius = radius;
  impact.strength = ImpactStrength(strength, strengthScale);
  impact.extra[0] = Distance(reference, position);
  // The record travels as eight 32-bit words so that each can be an atomic; RippleImpact must stay
  // 32 bytes and trivially copyable for this.
  uint32_t words[8];
  std::memcpy(words, &impact, sizeof(words));
  // Odd while the words change; writers of one slot take turns.
  uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  do {
    // Clearing the low bit makes the exchange expect an even value, so it fails and retries for as
    // long as another writer holds the slot with an odd one.
    sequence &= ~1u;
  } while (!slot.sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed));
  for (int32_t w = 0; w < 8; ++w) slot.words[w].store(words[w], std::memory_order_relaxed);
  slot.sequence.store(sequence + 2, std::memory_order_release);
}

// Reads a slot without waiting for writers. If the sequence is odd, or differs after the words
// were read, the caller gets a default record.
RippleImpact RippleSurface::ImpactAt(int32_t index) const {
  const ImpactSlot& slot = impacts_[index & 15];
  RippleImpact impact;
  const uint32_t before = slot.sequence.load(std::memory_order_acquire);
  if ((before & 1u) != 0) return impact;
  uint32_t words[8];
  for (int32_t w = 0; w < 8; ++w) words[w] = slot.words[w].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.sequence.load(std::memory_order_relaxed) != before) return RippleImpact{};
  std::memcpy(&impact, words, sizeof(words));
  return impact;
}

int32_t RippleSurface::TakeImpacts(RippleImpact out[MaxImpacts]) {
  // One exchange both empties the count and rewinds the cursor, so the next impact starts at slot
  // 0 again. That is why the waiting records are found in slots 0 to count - 1. After an overflow
  // they come in slot order, not in order of arrival.
  const uint32_t taken = impactCursor_.exchange(0, std::memory_order_acq_rel);
  const auto count = static_cast<int32_t>(taken >> 8 & 0xffu);
  for (int32_t k = 0; k < count; ++k) out[k] = ImpactAt(k);
  return count;
}

// Turns elapsed time into whole steps and keeps the remainder. At 30 steps per second, a dt of
// 0.05 is 1.5 steps: one is returned and about 0.0167 s stays; another 0.05 then makes 2 steps.
int32_t RippleSurface::CountSteps(float dt) {
  // A rate at or below 0 (or not a number) never simulates.
  if (!(stepRate > 0.0f) || !(stepTime > 0.0f) || !std::isfinite(stepTime)) return 0;
  // A negative, infinite or NaN dt adds nothing; one NaN in the accumulator would otherwise stay
  // there for good.
  if (std::isfinite(dt) && dt > 0.0f) stepAccumulator += dt;
  // Counted against the rate with a little room, so 0.2 s at 30 per second
  // is 6 steps whatever the rounding of 1 / 30.
  const float n = std::floor(stepAccumulator * stepRate + 1.0e-4f);
  if (!(n >= 1.0f)) return 0;
  // The whole count leaves the accumulator, also the steps that never run.
  stepAccumulator -= n * stepTime;
  // The small room in the count can round up to a step that is not quite complete, which leaves
  // the remainder slightly below 0.
  if (stepAccumulator < 0.0f) stepAccumulator = 0.0f;
  // The limit comes before the cast because converting a float beyond the range of int32_t is
  // undefined.
  return n >= 1000000.0f ? 1000000 : static_cast<int32_t>(n);
}

int32_t RippleSurface::Simulate(float dt, const SurfaceView& view, const RippleImpact* sources,
                                int32_t sourceCount) {
  // Time is consumed before the visibility test, so a surface that was out of view does not catch
  // up on missed steps when it returns.
  const int32_t n = CountSteps(dt);
  if (n == 0) return 0;
  bool simulate = true;
  if (visibilityMode == 1 || visibilityMode == 2) {
    const SceneNode* surfaceNode = node.Get();
    simulate = surfaceNode != nullptr && !surfaceNode->IsHidden() && IsBoxInView(view, bounds);
    // Stored mode 1 has a second chance: a surface out of view, or whose node is hidden or gone,
    // still runs while the view is within visibleDistance of the box centre.
    if (!simulate && visibilityMode == 1) simulate = Distance(view.position, referencePosition) <= visibleDistance;
  }
  active = simulate ? 1 : 0;
  // Returning before TakeImpacts leaves the impacts queued for the next frame that does simulate.
  if (!simulate) return 0;
  // Steps beyond the limit are dropped, not postponed, as CountSteps has already taken their time
  // away.
  const int32_t steps = std::min(n, MaxStepsPerFrame);
  RippleImpact impacts[MaxImpacts];
  if (field == nullptr) field = std::make_shared<RippleField>();
  const int32_t moving = sources != nullptr ? std::clamp(sourceCount, 0, SurfaceRippleManager::MaxCollected) : 0;
  std::copy(sources, sources + moving, uploadedSourceRecords);
  // The draws go to the device's context once the surface has its targets;
  // the frame's own targets are put back after them.
  platform::CommandContext* context =
      device_ != nullptr && pingPong[0] != nullptr && pingPong[1] != nullptr ? device_->Context() : nullptr;
  platform::RenderTargetSet frameTargets;
  if (context != nullptr) frameTargets = context->CurrentTargets();
  // Without a draw target the drawing is skipped but the field still steps. Nothing has been bound
  // at that point, so the frame's targets need no restoring.
  if (context != nullptr && drawTarget == nullptr && !CreateDrawTarget(context)) context = nullptr;
  for (int32_t s = 0; s < steps; ++s) {
    int32_t impactCount = 0;
    if (s == 0) {
      impactCount = TakeImpacts(impacts);
      std::copy(impacts, impacts + impactCount, uploadedImpactRecords);
      rippleTime = RippleTime;
      // Impacts and the sources that moved press the water once a frame.
      for (int32_t k = 0; k < impactCount; ++k) {
        field->Press(bounds.minimum, bounds.maximum, impacts[k].position, impacts[k].radius, impacts[k].strength);
      }
      for (int32_t k = 0; k < moving; ++k) {
        field->Press(bounds.minimum, bounds.maximum, sources[k].position, sources[k].radius, sources[k].strength);
      }
    }
    field->Step();
    // Later steps of the same frame carry 0 impacts, so each impact is uploaded for one step only,
    // while the moving sources go with every step.
    uploadedImpacts = impactCount;
    uploadedSources = moving;
    // Must run before stepCount is raised, since DrawStep picks its target from the count's low
    // bit.
    if (context != nullptr) DrawStep(context);
    ++stepCount;
  }
  if (context != nullptr) context->SetRenderTargetSet(&frameTargets);
  // The next step reads what the last one wrote.
  boundTexture = pingPong[(stepCount + 1) & 1];
  return steps;
}

// Made on the first step that has a context, at the size of the source texture. It is filled with
// white and then covered by the source; if the source texture could not be created, it stays
// white.
bool RippleSurface::CreateDrawTarget(platform::CommandContext* context) {
  const int32_t w = sourceTexture != nullptr ? sourceTexture->Width() : std::clamp(width, 1, 4096);
  const int32_t h = sourceTexture != nullptr ? sourceTexture->Height() : std::clamp(height, 1, 4096);
  drawTarget = NewTarget("surface drawing", w, h);
  if (drawTarget == nullptr) return false;
  context->BeginScope();
  context->SetRenderTargets(drawTarget, nullptr);
  platform::ClearRecord white;
  std::fill(std::begin(white.colour), std::end(white.colour), 1.0f);  // 255 in every channel
  context->Clear(1, &white);
  if (sourceTexture != nullptr) {
    platform::PipelineOptions blit;
    blit.textures[0] = sourceTexture;
    context->SetPipeline(platform::CommandContext::BlitPipeline, blit);
    context->DrawFullscreen();
  }
  context->EndScope();
  return true;
}

void RippleSurface::DrawStep(platform::CommandContext* context) {
  // Steps alternate between the two textures: step 4 writes texture 0 and reads texture 1, step 5
  // the reverse. A step must not read the texture it is writing.
  const int32_t k = stepCount & 1;
  context->BeginScope();
  context->SetRenderTargets(pingPong[k], nullptr);
  if (targetCleared[k] == 0) {
    const platform::ClearRecord zero;
    context->Clear(1, &zero);
    targetCleared[k] = 1;
  }
  platform::PipelineOptions options;
  options.textures[0] = pingPong[k ^ 1];
  options.textures[1] = drawTarget;
  // Strength scale times texels per world unit: 256 texels over 8 units at scale 0.5 gives 16.
  options.colourFactors[0] = strengthScale * texelsPerUnitU;
  options.colourFactors[1] = strengthScale * texelsPerUnitV;
  options.colourFactors[2] = simulationParameter;
  options.colourFactors[3] = 0.0f;
  context->SetPipeline(SimulationPipeline, options);
  // The buffers carry their counts beside their records.
  context->Record(platform::ContextOp::BindShaderBuffer, ImpactBufferSlot, static_cast<uint32_t>(uploadedImpacts), 0,
                  uploadedImpactRecords);
  context->Record(platform::ContextOp::BindShaderBuffer, SourceBufferSlot, static_cast<uint32_t>(uploadedSources), 0,
                  uploadedSourceRecords);
  if (const SceneNode* surfaceNode = node.Get()) {
    context->Record(platform::ContextOp::DrawVertices, 4, 0, static_cast<uint32_t>(surfaceNode->meshTriangles.size()),
                    surfaceNode);
  }
  context->EndScope();
}

bool RippleSurface::CreateTargets(platform::RenderDevice* device) {
  // A second call changes nothing and reports success while the targets exist.
  if (device == nullptr || pingPong[0] != nullptr) return pingPong[0] != nullptr;
  // Stored before any texture is made, because ReleaseTargets does nothing without a device and
  // the failure path below relies on it.
  device_ = device;
  const int32_t w = std::clamp(width, 1, 4096);
  const int32_t h = std::clamp(height, 1, 4096);
  sourceTexture = NewTarget(textureName.Length() > 0 ? textureName.CStr() : "surface source", w, h);
  pingPong[0] = NewTarget("surface ripple", w, h);
  pingPong[1] = NewTarget("surface ripple", w, h);
  // Only the two ripple textures are required; a missing source texture is tolerated here and in
  // CreateDrawTarget.
  if (pingPong[0] == nullptr || pingPong[1] == nullptr) {
    ReleaseTargets();
    return false;
  }
  boundTexture = sourceTexture;
  const Float3 e{bounds.maximum.x - bounds.minimum.x, bounds.maximum.y - bounds.minimum.y,
                 bounds.maximum.z - bounds.minimum.z};
  // U follows the longest side of the box and V the longer of the other two. A 10 by 2 by 6 box
  // with a 512 by 256 texture gives 51.2 texels per unit along U and about 42.7 along V. A side
  // without length gives 0 instead of a division by zero.
  float longest = e.x, other = std::max(e.y, e.z);
  if (e.y > longest && e.y >= e.z) longest = e.y, other = std::max(e.x, e.z);
  else if (e.z > longest) longest = e.z, other = std::max(e.x, e.y);
  const float tw = sourceTexture != nullptr ? static_cast<float>(sourceTexture->Width()) : static_cast<float>(w);
  const float th = sourceTexture != nullptr ? static_cast<float>(sourceTexture->Height()) : static_cast<float>(h);
  texelsPerUnitU = longest > 0.0f ? tw / longest : 0.0f;
  texelsPerUnitV = other > 0.0f ? th / other : 0.0f;
  return true;
}

void RippleSurface::ReleaseTargets() {
  boundTexture = nullptr;
  // device_ doubles as the mark of ownership: it is null before creation, after a release and
  // after a move, so repeated calls do nothing. boundTexture only points at one of the textures
  // below and is not destroyed by itself.
  if (device_ == nullptr) return;
  platform::TextureRegister* textures = platform::GetTextureRegister();
  for (platform::Texture*& t : pingPong) {
    if (t != nullptr) textures->DestroyTexture(t);
    t = nullptr;
  }
  if (sourceTexture != nullptr) textures->DestroyTexture(sourceTexture);
  sourceTexture = nullptr;
  if (drawTarget != nullptr) textures->DestroyTexture(drawTarget);
  drawTarget = nullptr;
  targetCleared[0] = targetCleared[1] = 0;
  device_ = nullptr;
}

// ---------------------------------------------------------------------------
// SurfaceRippleManager: life, gathering, sources, impacts, the update

SurfaceRippleManager::SurfaceRippleManager() { ResetSources(); }

SurfaceRippleManager::~SurfaceRippleManager() { TearDown(); }

// Fills the ring with every index once and marks all unclaimed. Handles given out earlier mean
// nothing afterwards, and no other thread may allocate or free during this.
void SurfaceRippleManager::ResetSources() {
  for (int32_t i = 0; i < SourceCount; ++i) {
    sources_[i].radius = 0.0f;
    sources_[i].surfaceIndex = -1;
    sources_[i].moved = 0;
    freeSlots_[i].store(i, std::memory_order_relaxed);
    claimed_[i].store(0, std::memory_order_relaxed);
  }
  freeCount_ = freeCapacity_ = SourceCount;
  sourceImpacts_ = 0;
  takeCursor_.store(0);
  returnCursor_.store(0);
}

// Gather appends to the lists, so TearDown must come between two set-ups or the nodes are entered
// twice.
void SurfaceRippleManager::SetUp(SceneNodeTree* tree, SceneNode* root, platform::RenderDevice* device) {
  device_ = device;
  if (instances_ == nullptr) instances_ = new (std::nothrow) RippleInstanceArrays();
  // The eight level meshes the grid cells are drawn with, uploaded once per
  // scene; their queries answer with the device's frame.
  if (device_ != nullptr && gridMeshes_ == nullptr) {
    gridMeshes_ = new (std::nothrow) RippleGridMeshSet(device_);
    if (gridMeshes_ != nullptr) gridMeshes_->Build();
  }
  Gather(tree, root);
  if (GetSurfaceOptions().Enabled() && targetsCreated_ == 0) CreateTargets();
}

void SurfaceRippleManager::TearDown() {
  delete gridMeshes_;
  gridMeshes_ = nullptr;
  // ownedProxies_ is the one list that owns; the others hold the same pointers and are only
  // cleared. Everything deleted is also nulled or cleared, so the destructor can follow an
  // explicit TearDown.
  for (SurfaceProxy* proxy : ownedProxies_) delete proxy;
  if (targetsCreated_ != 0) ReleaseTargets();
  surfaces_.clear();  // their targets go with them
  ResetSources();
  plainProxies_.clear();
  replacedProxies_.clear();
  allProxies_.clear();
  gridProxies_.clear();
  ownedProxies_.clear();
  drawRecords_.clear();
  delete instances_;
  instances_ = nullptr;
  lastSteps_ = 0;
}

bool SurfaceRippleManager::CreateTargets() {
  if (device_ == nullptr) return false;
  bool ok = true;
  // The call stands left of the && so that each surface gets its try even after another has
  // failed.
  for (RippleSurface& surface : surfaces_) ok = surface.CreateTargets(device_) && ok;
  // Set after a partial failure too, so the targets that were made are released later.
  targetsCreated_ = 1;
  return ok;
}

void SurfaceRippleManager::ReleaseTargets() {
  for (RippleSurface& surface : surfaces_) surface.ReleaseTargets();
  targetsCreated_ = 0;
}

// Enters the proxy in the owning list and the grid list; Gather sorts it into the plain or
// replaced list and the full one.
GridSurfaceProxy* SurfaceRippleManager::AddGridProxy(SceneNode* node, int32_t nodeIndex) {
  auto* proxy = new (std::nothrow) GridSurfaceProxy(node, nodeIndex, probe_, probeContext_);
  if (proxy == nullptr) return nullptr;
  ownedProxies_.push_back(proxy);
  gridProxies_.push_back(proxy);
  return proxy;
}

void SurfaceRippleManager::Gather(SceneNodeTree* tree, SceneNode* root) {
  if (tree == nullptr || root == nullptr) return;
  for (ModelNodeWalk walk(root); walk.current != nullptr; walk.Next()) {
    SceneNode* node = walk.current;
    if (!node->HasItems()) continue;
    const MaterialEntry* material = NodeMaterial(*node);
    if (material == nullptr) continue;
    const SurfaceMaterialParameters* p = material->surface.get();
    if (material->kind == RippleSurfaceMaterialKind) {
      if (p != nullptr && p->enabled != 0) {
        if (!NodePropertiesHave(node->properties.View(), RequiredKey)) kMissingKey.Log({node->name.View()});
        if (p->visibilityMode != 1 && p->visibilityMode != 2) kBadMode.Log({node->name.View()});
        surfaces_.emplace_back().Configure(0, node, *p);
      }
      // The proxy is made whether or not the parameters are enabled; a
      // node whose mesh the surface replaces draws in the late bucket.
      GridSurfaceProxy* proxy = AddGridProxy(node, node->index);
      if (proxy != nullptr) {
        if (p != nullptr && p->replaceMesh != 0) {
          // Replaces only the low byte and keeps the higher flags. It must precede the draw record
          // below, which copies stateFlags.
          node->stateFlags = (node->stateFlags & ~0xffu) | ReplacedDrawByte;
          replacedProxies_.push_back(proxy);
        } else {
          plainProxies_.push_back(proxy);
        }
        allProxies_.push_back(proxy);
      }
      SurfaceDrawRecord record;
      record.bounds = NodeWorldBounds(*node);
      // Extends the box downward by half the depth: a depth of 4 lowers the bottom by 2.
      if (p != nullptr && p->hasDepth != 0 && p->depth > 0.0f) record.bounds.minimum.y -= p->depth * 0.5f;
      record.drawState[0] = node->stateFlags;
      record.drawState[1] = node->flagsB;
      record.material = material;
      record.node = node;
      drawRecords_.push_back(record);
    }
    // This kind gets a simulated surface but no proxy and no draw record.
    if (material->kind == SimulatedSurfaceMaterialKind && p != nullptr && p->enabled != 0) {
      surfaces_.emplace_back().Configure(1, node, *p);
    }
  }
}

int32_t SurfaceRippleManager::AllocateSource() {
  // Takes the next ring position. The unsigned casts below keep the index from going negative if
  // the counter wraps.
  const int32_t take = takeCursor_.fetch_add(1, std::memory_order_acq_rel);
  const int32_t i = freeSlots_[static_cast<uint32_t>(take) % static_cast<uint32_t>(freeCount_)].load(
      std::memory_order_acquire);
  uint8_t expected = 0;
  // An index still claimed means the ring has none free at this position; the cursor is stepped
  // back and the caller gets -1.
  if (i < 0 || i >= SourceCount || !claimed_[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    takeCursor_.fetch_sub(1, std::memory_order_acq_rel);
    return -1;
  }
  // A slot handed out again starts like a fresh one: its first set counts
  // as a move from far away, not from where its last owner left it.
  sources_[i].lastPosition = {RippleSource::FarAway, RippleSource::FarAway, FLT_MIN};
  sources_[i].surfaceIndex = -1;
  // Any radius other than 0 marks the slot as in use. Set would reset lastPosition only at radius
  // 0, which is why it is written here as well.
  sources_[i].radius = 1.0f;
  return i;
}

void SurfaceRippleManager::FreeSource(int32_t index) {
  if (index < 0 || index >= SourceCount) return;
  // A free slot stays as it is: a second push would hand it out twice.
  uint8_t expected = 1;
  // The claim goes from 1 (held) to 2 (being returned) to 0 (free). State 2 turns away a second
  // free, and an allocation too, until the index is back in the ring; the store of 0 must
  // therefore stay last.
  if (!claimed_[index].compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) return;
  sources_[index].radius = 0.0f;
  sources_[index].surfaceIndex = -1;
  const int32_t put = returnCursor_.fetch_add(1, std::memory_order_acq_rel);
  freeSlots_[static_cast<uint32_t>(put) % static_cast<uint32_t>(freeCount_)].store(index, std::memory_order_release);
  claimed_[index].store(0, std::memory_order_release);
}

void SurfaceRippleManager::SetSource(int32_t index, const Float3& position, float radius, float strength) {
  if (index < 0 || index >= SourceCount) return;
  // A radius of 0 silences the source but keeps its slot claimed; the next Set then counts as a
  // move from far away.
  sources_[index].Set(position, radius, strength);
}

void SurfaceRippleManager::AddImpact(const Float3& position, float radius, float strength) {
  // The view position from the latest UpdateRipples; each impact stores its distance to it.
  const Float3 reference = referencePosition_;
  for (RippleSurface& surface : surfaces_) {
    // One impact can reach several overlapping surfaces, and each scales the strength by its own
    // factor.
    if (BoxIntersectsSphere(surface.bounds, position, radius)) surface.AddImpact(position, radius, strength, reference);
  }
}

int32_t SurfaceRippleManager::CollectSources(int32_t surfaceIndex, RippleImpact out[MaxCollected]) {
  if (surfaceIndex < 0 || surfaceIndex >= static_cast<int32_t>(surfaces_.size())) return 0;
  const RippleSurface& surface = surfaces_[static_cast<size_t>(surfaceIndex)];
  int32_t count = 0;
  for (RippleSource& source : sources_) {
    if (source.radius == 0.0f || source.moved == 0) continue;
    if (source.surfaceIndex != surfaceIndex) {
      if (source.surfaceIndex != -1 || !BoxIntersectsSphere(surface.bounds, source.position, source.radius)) continue;
      // The first surface to touch an unbound source keeps it. UpdateRipples asks in index order,
      // so where boxes overlap the lower index wins and the source feeds only that one.
      source.surfaceIndex = surfaceIndex;
    }
    RippleImpact impact;
    impact.position = source.position;
    impact.radius = source.radius;
    impact.strength = ImpactStrength(source.strength, surface.strengthScale);
    // For sources the extra values hold the previous position; for impacts the first one holds a
    // distance.
    impact.extra[0] = source.previousPosition.x;
    impact.extra[1] = source.previousPosition.y;
    impact.extra[2] = source.previousPosition.z;
    if (count < MaxCollected) {
      out[count++] = impact;
      continue;
    }
    // A further source replaces the weakest collected one (the first of
    // equals): the strongest ripples are kept.
    int32_t weakest = 0;
    for (int32_t k = 1; k < MaxCollected; ++k) {
      if (out[k].strength < out[weakest].strength) weakest = k;
    }
    out[weakest] = impact;
  }
  return count;
}

void SurfaceRippleManager::UpdateRipples(float dt, const SurfaceView& view) {
  // The update is the front end's step with or without a recorder in the
  // run: its marker is the journal's.
  JournalMarker marker(GetFrameJournal(), RippleMarker);
  referencePosition_ = view.position;
  const auto surfaceCount = static_cast<int32_t>(surfaces_.size());
  for (RippleSource& source : sources_) {
    // Drops bindings to surfaces that no longer exist before the index is used below.
    if (source.surfaceIndex >= surfaceCount) source.surfaceIndex = -1;
    if (!source.Update()) continue;
    const SurfaceBox& bounds = surfaces_[static_cast<size_t>(source.surfaceIndex)].bounds;
    // A source that left its box keeps its moved mark, so another surface can collect it in this
    // same update.
    if (!BoxIntersectsSphere(bounds, source.position, source.radius)) source.surfaceIndex = -1;
  }
  // An unbound source that moved is still a move this update: it may bind
  // to a surface while the sources are collected.
  for (RippleSource& source : sources_) {
    // Must follow the first loop, because Update clears the moved mark of every unbound source.
    if (source.radius != 0.0f && source.surfaceIndex == -1 &&
        Length(source.position - source.lastPosition) >= RippleSource::MoveThreshold) {
      source.previousPosition = source.lastPosition;
      source.lastPosition = source.position;
      source.moved = 1;
    }
  }
  lastSteps_ = 0;
  RippleImpact collected[MaxCollected];
  for (int32_t i = 0; i < surfaceCount; ++i) {
    const int32_t n = CollectSources(i, collected);
    // Counts collected sources, also when the surface then runs no step.
    sourceImpacts_ += n;
    lastSteps_ += surfaces_[static_cast<size_t>(i)].Simulate(dt, view, collected, n);
  }
}

}  // namespace engine
