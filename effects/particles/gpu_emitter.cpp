/*
 * Drives an emitter whose particles live on the device: it follows a scene node, keeps its table
 * records current and turns rates, bursts or given counts into spawn requests. Spawn is the main
 * path: UpdateState settles the flags and syncs, FillSpawnRequest packs the words, and the request
 * goes to the particle system's ring and to the handover when there is one. Syncing works through
 * dirty marks, so unchanged state and settings are not written again. Initialize has to succeed
 * first, and Stop is completed by the next UpdateState. Settings tables are shared between
 * emitters and written under a lock.
 */
#include "effects/particles/gpu_emitter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/jobs/frame_pacing.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_params.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/effect_script_natives.h"
#include "effects/types/effect_descriptors.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/random.h"
#include "render/scene/model_instance.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/gpu_particle_pool.h"

namespace engine {

namespace {

constinit LogSite g_noResources(5, "particles", "GPU emitter '{}' cannot load its resources");
constinit LogSite g_noNode(5, "particles", "GPU emitter settings '{}' of '{}' found no node for '{}'");
constinit LogSite g_noCurveRecord(5, "particles", "GPU emitter '{}' has no curve record");
constinit LogSite g_noRowRecordA(5, "particles", "GPU emitter '{}' has no first row record");
constinit LogSite g_noRowRecordB(5, "particles", "GPU emitter '{}' has no second row record");
constinit LogSite g_noStateRecord(5, "particles", "GPU emitter '{}' has no state record");
constinit LogSite g_noFeatureRecord(5, "particles", "GPU emitter '{}' has no feature record");

// Marks a feature entry that holds no projector record; it goes in word 0 and the other 35 words
// are zero.
constexpr uint32_t NoRecordWord = 0xffffffffu;

// A borrowed pointer, not owned here: SetViews publishes it and ForgetViews takes it back. Null
// means no views are known, which counts as visible in culling and measures distance from the
// origin.
std::atomic<const ParticleViewSet*> g_views{nullptr};

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

Float3 Row(const Matrix4& m, int32_t r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }


// Rebuilds the three axes as perpendicular units, so scale and shear go and the translation in row
// 3 stays. Row 0 keeps its direction, row 1 loses its part along row 0, and row 2 is their cross
// product, so a mirrored input comes out unmirrored. Rows (2,0,0) and (1,1,0) give (1,0,0),
// (0,1,0) and (0,0,1). If row 1 is parallel to row 0 nothing usable is left of it, and a
// perpendicular of row 0 stands in.
void Orthonormalize(Matrix4& m) {
  Float3 x = NormalizeOr(Row(m, 0), Float3{1.0f, 0.0f, 0.0f});
  Float3 y = Row(m, 1);
  y = NormalizeOr(y - x * Dot(x, y), PerpendicularUnit(x));
  const Float3 z = Cross(x, y);
  const Float3 rows[3] = {x, y, z};
  for (int32_t r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
    m.m[r][3] = 0.0f;
  }
  m.m[3][3] = 1.0f;
}

// An owner that is null, has another kind of descriptor or has a duration below the epsilon gets
// the default duration, so callers need no test of their own.
float OwnerDuration(const EffectInstance* owner) {
  const auto* module =
      owner != nullptr ? dynamic_cast<const EffectModuleDescriptor*>(owner->descriptor.Get()) : nullptr;
  const float duration = module != nullptr ? module->duration : 0.0f;
  return duration < GpuEmitterEps ? GpuDefaultDuration : duration;
}

// Paused, or hidden for every reason (the owner's own test, which its CPU
// emitters stop on too): no particles start.
bool OwnerPaused(const EffectInstance* owner) {
  return owner != nullptr && ((owner->state & EffectPaused) != 0 || owner->TestModeFlags(-1));
}

// The feature table's form of the projector records: per record 36 words,
// its first 22 words, then rows 0-2 and the translation of its transform
// (xyz each); an absent record is marked -1.
void ConvertProjectorRecords(uint32_t out[72], const ProjectorBlock& block) {
  for (int32_t r = 0; r < 2; ++r) {
    uint32_t* entry = out + 36 * r;
    if (r >= block.count) {
      std::fill(entry, entry + 36, 0u);
      entry[0] = NoRecordWord;
      continue;
    }
    const uint32_t* record = block.records[r];
    std::copy(record, record + 22, entry);
    for (int32_t row = 0; row < 4; ++row) {
      // The source rows are four words apart and the packed ones three: row 1, column 0 moves from
      // word 26 to word 25. The last value lands in word 33, which leaves 34 and 35 to be cleared.
      for (int32_t c = 0; c < 3; ++c) entry[22 + row * 3 + c] = record[22 + row * 4 + c];
    }
    entry[34] = 0;
    entry[35] = 0;
  }
}

// The integer part of a count the settings' rates give, kept to what one
// request holds; a count that is no number (a rate read as none from an
// effect file) or below one gives none.
int32_t SpawnCountOf(float n) {
  if (!(n >= 1.0f)) return 0;
  // The limit is tested while the count is still a float, because converting a float too large for
  // an int32_t is undefined.
  return n >= static_cast<float>(GpuMaxSpawnCount) ? GpuMaxSpawnCount : static_cast<int32_t>(n);
}

}  // namespace

// ----- the spawn window -------------------------------------------------------------

void SpawnWindow::Reset(float duration) {
  // The floor on the step matters for very short durations: Advance subtracts the step repeatedly
  // and takes a remainder by it, which a step of zero would break.
  step = std::max(duration * GpuWindowFraction, MinStep);
  cursor = 0;
  total = 0;
  accumulator = 0.0f;
}

void SpawnWindow::Add(int32_t n) {
  counts[cursor] += n;
  total += n;
}

// Moves the ring on by whole steps and keeps the remainder. With a step of 0.5, 0.4 already
// accumulated and a dt of 0.7, the sum is 1.1: the cursor moves twice and 0.1 is left. A dt that
// is zero, negative or not a number changes nothing.
void SpawnWindow::Advance(float dt) {
  if (!(dt > 0.0f)) return;
  accumulator += dt;
  for (int32_t moved = 0; accumulator >= step; ++moved) {
    accumulator -= step;
    if (moved >= Slots) {
      // Sixteen steps empty the whole window: the rest changes nothing.
      accumulator = std::fmod(accumulator, step);
      break;
    }
    cursor = (cursor + 1) % Slots;
    // In a ring the slot after the cursor is the oldest one, so its particles leave the total
    // before the slot is reused for new ones.
    total = std::max(total - counts[cursor], 0);
    counts[cursor] = 0;
  }
}

void SpawnWindow::Clear() {
  std::fill(counts, counts + Slots, 0);
  total = 0;
}

// ----- the emitter --------------------------------------------------------------------

GpuEmitter::GpuEmitter() { ReleaseGpuState(); }

GpuEmitter::~GpuEmitter() { ReleaseGpuState(); }

void GpuEmitter::AddRef() { AtomicIncrement(&refCount_); }

// Static so that it accepts null; the call that takes the count to zero deletes the emitter, and
// the caller's pointer must not be used after it.
void GpuEmitter::Release(GpuEmitter* emitter) {
  if (emitter != nullptr && AtomicDecrement(&emitter->refCount_) <= 0) delete emitter;
}

int32_t GpuEmitter::RefCount() const { return AtomicLoad(&refCount_); }

void GpuEmitter::SetViews(const ParticleViewSet* views) { g_views.store(views, std::memory_order_release); }
// Clears the pointer when it still names this set, so that a set published in the meantime is not
// lost.
void GpuEmitter::ForgetViews(const ParticleViewSet* views) {
  g_views.compare_exchange_strong(views, nullptr, std::memory_order_acq_rel);
}

bool GpuEmitter::Initialize(EffectInstance* emitterOwner, const GpuEmitterDescriptor* emitterSettings,
                            std::string_view emitterName, ModelInstance* model) {
  // Tested before any member is assigned, so a failure here leaves the emitter as it was.
  if (emitterSettings == nullptr ||
      !EmitterResources::Load(emitterSettings->run.resources, emitterSettings->run.maxLifetime,
                              emitterSettings->run.modeTwoOption, emitterName)) {
    g_noResources.Log({emitterName});
    return false;
  }
  owner = emitterOwner;
  // The table records of the shared settings are shared state of the
  // settings, kept up to date by their emitters.
  settings = const_cast<GpuEmitterDescriptor*>(emitterSettings);
  name = emitterName;
  source = nullptr;
  if (model != nullptr) {
    SceneNodeTree& nodes = model->Nodes();
    const std::string_view pattern = settings->run.nodePattern.View();
    if (!pattern.empty()) {
      // The first node whose name matches the pattern wins. With an empty pattern or no match the
      // emitter follows the model's own node, so it ends up without a node when there is no model
      // or the model has no node of its own.
      for (int32_t i = 0; i < nodes.Count() && source == nullptr; ++i) {
        if (MatchNodePattern(pattern, nodes.At(i)->name.View())) source = nodes.At(i);
      }
    }
    if (source == nullptr) source = model->OwnNode();
  }
  if (source == nullptr) {
    g_noNode.Log({settings->name.View(), owner != nullptr && owner->descriptor.Get() != nullptr
                                             ? owner->descriptor.Get()->name.View()
                                             : std::string_view(),
                  emitterName});
    return false;
  }
  flags = 0;
  matrix = Matrix4::Identity();
  previousPosition = Float3{};
  // Needs owner and settings to be assigned already, since GetLifetimeBound reads both.
  spawnWindow.Reset(GetLifetimeBound());
  featureMask = settings->run.resources.enabled ? EmitterResources::GetMask(settings->run.resources) : 0;
  if (!SyncAll()) return false;
  if (settings->run.cullMode != 0) {
    // Set up after SyncAll, which has put the node's transform in the matrix by the time the
    // bounds are taken.
    cullProxy.Init(GpuEmitterProxyKind, 0);
    cullProxy.handle.mask &= static_cast<uint8_t>(~4u);
    cullProxy.SetBox(GetBounds());
  }
  flags &= static_cast<uint16_t>(~GpuEmitterSuppressed);
  // Forces a write at the next update. A node whose world matrix is exactly the identity compares
  // equal to the starting matrix, so SyncTransform alone would not have marked the state.
  stateDirty = 1;
  startTime = TotalTime;
  return true;
}

// Clearing the suppressed flag lets a burst emitter fire again, and the new start time makes its
// burst delay and its rate curve begin anew.
void GpuEmitter::Restart() {
  flags &= static_cast<uint16_t>(~GpuEmitterSuppressed);
  stateDirty = 1;
  startTime = TotalTime;
}

// Returns whether particles may be spawned now. The order of the tests matters: finished wins over
// everything, a stop is turned into finished exactly once, and a reset request returns before any
// syncing.
bool GpuEmitter::UpdateState() {
  if ((flags & GpuEmitterFinished) != 0) return false;
  if ((flags & GpuEmitterStopping) != 0) {
    ResetCounters();
    flags |= GpuEmitterFinished;
    return false;
  }
  if ((flags & GpuEmitterResetRequested) != 0) {
    ResetCounters();
    flags &= static_cast<uint16_t>(~GpuEmitterResetRequested);
    return true;
  }
  UpdateVisibilityFlags();
  SyncAll();
  // Tested after the sync, so a paused or suppressed emitter still follows its node and keeps its
  // records current.
  if (OwnerPaused(owner) || startTime < 0.0f || (flags & GpuEmitterSuppressed) != 0) return false;
  // A driven emitter leaves here, so neither the burst delay nor the once-only rule applies to it.
  if ((flags & GpuEmitterDriven) != 0) return true;
  if (settings != nullptr && settings->run.spawnMode == 2) {
    if (TotalTime < startTime + settings->run.burstDelay) return false;
    stateDirty = 1;
    flags |= GpuEmitterSuppressed;  // the burst happens once
    return true;
  }
  return true;
}

bool GpuEmitter::IsVisibleInAnyView() const {
  const ParticleViewSet* views = g_views.load(std::memory_order_acquire);
  if (views == nullptr) return true;
  for (int32_t v = 0; v < views->count && v < ParticleViewSet::MaxViews; ++v) {
    const ParticleViewSet::View& view = views->views[v];
    // Views of other kinds do not keep an emitter awake; one that is seen by those alone counts as
    // not visible.
    if (view.kind != 0 && view.kind != 1) continue;
    if (cullProxy.IsVisible(view.layer, view.volume)) return true;
  }
  return false;
}

// The bits are changed together and the state is marked dirty just when they change, so an emitter
// that stays in or out of sight costs no record write. A cull mode of 0 leaves the flags alone.
void GpuEmitter::UpdateVisibilityFlags() {
  if (settings == nullptr || settings->run.cullMode == 0) return;
  const uint16_t bits = settings->run.cullMode == 1 ? 0x000e : 0x000a;
  if (IsVisibleInAnyView()) {
    if ((flags & bits) != 0) {
      flags &= static_cast<uint16_t>(~bits);
      stateDirty = 1;
    }
  } else if ((flags & bits) != bits) {
    flags |= bits;
    stateDirty = 1;
  }
}

bool GpuEmitter::Spawn(float dt, int32_t count, const Float3* at, const Float3* velocity, float size) {
  GpuParticleSystem& system = GetGpuParticleSystem();
  if (!UpdateState() || system.resourcesReady == 0) return false;
  // An empty request is not queued: it is filled first, and only a request
  // with particles takes a ring slot (a full ring overwrites its oldest).
  GpuSpawnRequest filled;
  if (!FillSpawnRequest(&filled, dt, count, at, velocity, size)) return false;
  GpuSpawnRequest* request = system.ReserveRequest();
  if (request == nullptr) return false;
  *request = filled;
  // Counted once the request has its ring slot, so refused or empty requests do not enter the
  // window. Word 2 holds the clamped count, not the one asked for.
  spawnWindow.Add(static_cast<int32_t>(filled.words[2]));
  if (GpuParticleWork* work = GetGpuParticleHandover()) work->Add(ToDeviceSpawn(filled));
  return true;
}

GpuParticleSpawn GpuEmitter::ToDeviceSpawn(const GpuSpawnRequest& request) const {
  // The device's emit pass reads the request as it is, and the emitter's
  // records through its words 16 and 18.
  GpuParticleSpawn spawn;
  static_assert(sizeof(spawn.words) == sizeof(request.words));
  std::memcpy(spawn.words, request.words, sizeof(spawn.words));
  return spawn;
}

// Returns false when there is nothing to spawn. A count of -1 asks for one computed from the
// rates, and only that path uses dt and the distance factor; other counts are just clamped, so a
// negative one other than -1 gives none. A given position is stored as an offset from the emitter.
bool GpuEmitter::FillSpawnRequest(GpuSpawnRequest* request, float dt, int32_t count, const Float3* at,
                                  const Float3* velocity, float size) {
  if (request == nullptr || settings == nullptr) return false;
  const GpuEmitterRunValues& s = settings->run;
  const Float3 here = GetPosition();
  float d = 1.0f;
  if (s.distanceCurve) {
    // The distance to the nearest view: with several views, an emitter close
    // to any camera emits at that camera's rate. No view: from the origin.
    const ParticleViewSet* views = g_views.load(std::memory_order_acquire);
    const Float3 from = at != nullptr ? *at : here;
    float distance = Length(from);
    if (views != nullptr && views->count > 0) {
      const int32_t count = std::min(views->count, ParticleViewSet::MaxViews);
      distance = Length(from - views->views[0].position);
      for (int32_t v = 1; v < count; ++v) distance = std::min(distance, Length(from - views->views[v].position));
    }
    d = SampleCurve(*s.distanceCurve.Get(), distance);
  }
  if (count == -1) count = ComputeSpawnCount(dt * s.rateFactor, d);
  count = std::clamp(count, 0, GpuMaxSpawnCount);
  *request = GpuSpawnRequest{};
  request->words[2] = static_cast<uint32_t>(count);
  if (count == 0) return false;
  const Float3 offset = at != nullptr ? *at - here : Float3{};
  request->words[0] = GetGpuParticleSystem().RequestRandom().Next() + GpuRequestIdBase;
  request->words[1] = static_cast<uint32_t>(s.shapeKind);
  request->words[3] = FloatBits(size);
  request->words[4] = FloatBits(offset.x);
  request->words[5] = FloatBits(offset.y);
  request->words[6] = FloatBits(offset.z);
  Float3 direction;
  Float3 second;
  float speed = 0.0f;
  if (velocity != nullptr) {
    const float l = Length(*velocity);
    speed = l;
    // The divisor is kept at the epsilon or above, so a velocity of zero divides by no zero; its
    // direction is then replaced by straight up, while the speed keeps the measured length.
    direction = *velocity * (1.0f / std::max(l, GpuEmitterEps));
    if (l <= GpuEmitterEps) direction = Float3{0.0f, 1.0f, 0.0f};
    second = PerpendicularUnit(direction);
  } else {
    const Matrix4 basis = s.localSpace ? Matrix4::Identity() : matrix;
    if (s.shapeKind == 2 || s.shapeKind == 3) {
      direction = NormalizeOr(basis.TransformDirection(s.referenceVectors[s.shapeKind - 2]), Float3{0.0f, 1.0f, 0.0f});
    } else {
      // The choice holds axis and sign: half of it picks the row, and an odd value negates it. A
      // choice of 3 is row 1 negated, and 4 is row 2 as it stands.
      const int32_t choice = std::clamp(s.axisChoice, 0, 5);
      direction = NormalizeOr(Row(basis, choice / 2) * ((choice & 1) != 0 ? -1.0f : 1.0f), Float3{0.0f, 1.0f, 0.0f});
    }
    second = PerpendicularUnit(direction);
  }
  request->words[8] = FloatBits(direction.x);
  request->words[9] = FloatBits(direction.y);
  request->words[10] = FloatBits(direction.z);
  request->words[11] = FloatBits(speed);
  request->words[12] = FloatBits(second.x);
  request->words[13] = FloatBits(second.y);
  request->words[14] = FloatBits(second.z);
  // Slot indices become offsets in units of four words: a state record of 16 words is 4 units and
  // a feature record of 72 words is 18. State slot 3 therefore gives 12, and feature slot 3 gives
  // 54.
  request->words[16] = paramSlot.Index() * 4;
  request->words[17] = static_cast<uint32_t>(s.constantBlockIndex) * 6;
  request->words[18] = settings->curveBlock.Index() * 10;
  request->words[19] = structSlot.Index() * 18;
  return true;
}

// Gives a whole number of particles for the time t, with d scaling the rate. Here e is the
// expected count that is tested against a random draw, so that rates below one particle per frame
// still emit now and then. A burst returns early, without t or that test.
int32_t GpuEmitter::ComputeSpawnCount(float t, float d) {
  if (settings == nullptr) return 0;
  const GpuEmitterRunValues& s = settings->run;
  RandomGenerator& g = GetGpuParticleSystem().RequestRandom();
  float r = d;
  float e = 0.0f;
  switch (s.spawnMode) {
    case 0:
      r = g.NextFloatInRange(s.rateMin, s.rateMax) * d;
      e = (s.rateMin + s.rateMax) * GpuEmitterK * d * t;
      break;
    case 1:
      if (s.rateCurve) {
        // The curve is averaged over the span being spawned, not sampled at one point: 2.0 seconds
        // after the start with a t of 0.5, it covers 2.0 to 2.5. Without a curve the rate stays at
        // d.
        float t0 = std::max(TotalTime - startTime, 0.0f);
        r = AverageCurveOver(*s.rateCurve.Get(), t0, t0 + t, s.rateCurveRepeats) * d;
      }
      e = r * t;
      break;
    case 2:
      return SpawnCountOf(g.NextFloatInRange(s.burstMin, s.burstMax) * d + GpuEmitterK);
    default:
      e = r * t;
      break;
  }
  // A rate of no number gives no mean either: nothing is spawned.
  if (!(e > g.NextFloat())) return 0;
  // A rate of 15 over 1/60 second expects 0.25: draws below that pass the test, and the minimum of
  // 1 turns the truncated 0 into a particle. An r * t of 2.7 gives 2.
  return std::max(SpawnCountOf(r * t), 1);
}

void GpuEmitter::SampleSpawnWindow(WindowSample* out, float dt) {
  spawnWindow.Advance(dt);
  if (out != nullptr) *out = WindowSample{std::max(spawnWindow.total, 0), featureMask};
  UploadFeatures();
}

// The steps run in this order and stop at the first failure: the transform must be current before
// the state and feature records that are built from it.
bool GpuEmitter::SyncAll() { return SyncTransform() && UploadSettingsTables() && UploadState() && UploadFeatures(); }

bool GpuEmitter::SyncTransform() {
  if (source == nullptr) return true;
  const Matrix4& world = source->world;
  const Float3 moved = world.GetTranslation() - matrix.GetTranslation();
  const bool translated = std::fabs(moved.x) > GpuEmitterEps || std::fabs(moved.y) > GpuEmitterEps ||
                          std::fabs(moved.z) > GpuEmitterEps;
  if (!translated && std::memcmp(&world, &matrix, sizeof(Matrix4)) == 0) return true;
  // Has to be saved before the matrix is overwritten; UploadState sends both positions for
  // emitters in world space.
  previousPosition = matrix.GetTranslation();
  matrix = world;
  Orthonormalize(matrix);
  stateDirty = 1;
  return true;
}

bool GpuEmitter::UploadSettingsTables() {
  if (settings == nullptr) return false;
  // The records are the settings', shared by their emitters on every
  // worker: taken and written under the table lock, looked at without it.
  uint8_t* dirty = &settings->run.tablesDirty;
  // The flag is cleared with release order after the records are written, so a worker that reads 0
  // here also sees finished tables and can skip the lock. The test is repeated under the lock, as
  // another worker may have done the work meanwhile.
  if (settings->curveBlock.IsLive() && __atomic_load_n(dirty, __ATOMIC_ACQUIRE) == 0) return true;
  MutexLock lock(ParticleTableLock());
  if (!settings->curveBlock.IsLive()) {
    // Each allocation is tried only if the one before it succeeded. The curve block can therefore
    // stand for all three in the IsLive tests, and a failure gives back those already taken so
    // that the next call starts over.
    const bool curve = settings->curveBlock.Allocate();
    const bool rowA = curve && settings->rampBlock.Allocate();
    const bool rowB = rowA && settings->run.rowBlockB.Allocate();
    if (!rowB) {
      if (!curve) g_noCurveRecord.Log({name.View()});
      if (curve && !rowA) g_noRowRecordA.Log({name.View()});
      if (rowA && !rowB) g_noRowRecordB.Log({name.View()});
      settings->curveBlock.Release();
      settings->rampBlock.Release();
      return false;
    }
    __atomic_store_n(dirty, 1, __ATOMIC_RELEASE);
  }
  if (__atomic_load_n(dirty, __ATOMIC_ACQUIRE) != 0) {
    uint8_t constants[GpuEmitterConstantsSize];
    PackGpuEmitterConstants(constants, *settings, OwnerFactor(owner, false), OwnerDuration(owner));
    settings->curveBlock.Write(constants, sizeof(constants));
    uint32_t ramp[256];
    BuildColorRamp(ramp, *settings);
    settings->rampBlock.Write(ramp, sizeof(ramp));
    float curves[4][64];
    BuildCurveTables(curves, *settings);
    settings->run.rowBlockB.Write(curves, sizeof(curves));
    __atomic_store_n(dirty, 0, __ATOMIC_RELEASE);
  }
  return true;
}

bool GpuEmitter::UploadState() {
  if (!paramSlot.IsLive() && !paramSlot.Allocate()) {
    // Asked again every frame while the table is full: said once until a
    // record is had.
    if ((loggedFailures & 1u) == 0) g_noStateRecord.Log({name.View()});
    loggedFailures |= 1u;
    return false;
  }
  loggedFailures &= static_cast<uint8_t>(~1u);
  if (stateDirty == 0) return true;
  // In local space the record holds the three axis rows and then the translation in 12 to 14; in
  // world space it holds the previous position in 0 to 2 and the current one in 4 to 6. Element 15
  // carries the flag bits in both forms.
  std::fill(stateRecord, stateRecord + 16, 0.0f);
  if (settings != nullptr && settings->run.localSpace) {
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 4; ++c) stateRecord[r * 4 + c] = matrix.m[r][c];
    }
    const Float3 t = matrix.GetTranslation();
    stateRecord[12] = t.x;
    stateRecord[13] = t.y;
    stateRecord[14] = t.z;
  } else {
    const Float3 t = matrix.GetTranslation();
    const float positions[8] = {previousPosition.x, previousPosition.y, previousPosition.z, 0.0f,
                                t.x, t.y, t.z, 0.0f};
    std::copy(positions, positions + 8, stateRecord);
  }
  // The first three bits are set when a flag is absent: an emitter in world space that is hidden
  // but neither stopping nor frozen gives 2 + 4 = 6. The zeroed record that ResetCounters writes
  // thus reads as hidden, stopping and frozen.
  const uint32_t bits = ((flags & GpuEmitterHidden) == 0 ? 1u : 0u) | ((flags & GpuEmitterStopping) == 0 ? 2u : 0u) |
                        ((flags & GpuEmitterFrozen) == 0 ? 4u : 0u) |
                        (settings != nullptr && settings->run.localSpace ? GpuParticleLocalSpace : 0u);
  std::memcpy(&stateRecord[15], &bits, 4);
  paramSlot.Write(stateRecord, sizeof(stateRecord));
  stateDirty = 0;
  return true;
}

bool GpuEmitter::UploadFeatures() {
  if (settings == nullptr || settings->run.resources.items.empty()) return true;
  if (!structSlot.IsLive()) {
    if (!structSlot.AcquireFlagged()) {
      structSlot.handle = NoTableSlot;
      if ((loggedFailures & 2u) == 0) g_noFeatureRecord.Log({name.View()});
      loggedFailures |= 2u;
      return false;
    }
    loggedFailures &= static_cast<uint8_t>(~2u);
    keepDirty = 0;
    for (const ResourceItem& item : settings->run.resources.items) {
      if (item.enabled && item.animated) keepDirty = 1;
    }
  }
  if (structSlot.acquired != 0) {
    ProjectorBlock block;
    ProjectorSource from{name.View(), GetScale(), startTime, &matrix};
    EmitterResources::BuildRecords(settings->run.resources, from, TotalTime, block);
    uint32_t entry[72];
    ConvertProjectorRecords(entry, block);
    structSlot.Write(entry, sizeof(entry));
    // The mark doubles as the need to write. With no enabled animated item it drops to 0 and the
    // record is left alone from then on; with one it stays set and the record is rebuilt at each
    // call.
    structSlot.acquired = keepDirty;
  }
  return true;
}

// The state slot is kept, because the next UpdateState still has to write the zeroed record before
// it marks the emitter finished. Settings and owner are let go at once, so neither is reached
// through this emitter afterwards; a second call does nothing.
void GpuEmitter::Stop() {
  if ((flags & GpuEmitterStopping) != 0) return;
  flags |= GpuEmitterStopping;
  if (paramSlot.IsLive()) stateDirty = 1;
  SetSettings(nullptr);
  owner = nullptr;
}

void GpuEmitter::ResetCounters() {
  if (paramSlot.IsLive()) {
    std::fill(stateRecord, stateRecord + 16, 0.0f);
    paramSlot.Write(stateRecord, sizeof(stateRecord));
    stateDirty ^= 1;
  }
  spawnWindow.Clear();
  spawnWindow.cursor = 0;
  spawnWindow.accumulator = 0.0f;
}

// Finishes at once, where Stop waits for the next UpdateState; settings, owner and slots stay held
// until ReleaseGpuState.
void GpuEmitter::StopAndReset() {
  ResetCounters();
  flags |= GpuEmitterFinished;
}

// Called by the constructor as well as the destructor, so it has to work on slots that were never
// allocated and may run more than once.
void GpuEmitter::ReleaseGpuState() {
  SetSettings(nullptr);
  owner = nullptr;
  source = nullptr;
  paramSlot.Release();
  paramSlot.handle = NoTableSlot;
  structSlot.Release();
  structSlot.handle = NoTableSlot;
  cullProxy.Release();
  spawnWindow.Clear();
}

// Deletes the current settings if they are this emitter's private copy; the new ones are always
// borrowed. Do not pass the private copy itself, as it would be deleted before being assigned.
void GpuEmitter::SetSettings(const GpuEmitterDescriptor* newSettings) {
  if ((flags & GpuEmitterOwnsSettings) != 0) {
    delete settings;
    flags &= static_cast<uint16_t>(~GpuEmitterOwnsSettings);
  }
  settings = const_cast<GpuEmitterDescriptor*>(newSettings);
}

// Copies the shared settings the first time, so that changes for this emitter do not reach the
// others; later calls return the same copy. The tables are marked dirty to have them written from
// the copy. Without settings the result is null.
GpuEmitterDescriptor* GpuEmitter::MakeSettingsUnique() {
  if ((flags & GpuEmitterOwnsSettings) == 0 && settings != nullptr) {
    auto* copy = new GpuEmitterDescriptor();
    *copy = *settings;
    settings = copy;
    settings->run.tablesDirty = 1;
    flags |= GpuEmitterOwnsSettings;
  }
  return settings;
}

void GpuEmitter::ApplyTransform(const Matrix4& m) {
  matrix.MultiplyInPlace(m, MatrixOrder::World);
  Orthonormalize(matrix);
  stateDirty = 1;
}

bool GpuEmitter::BindScriptObject(ScriptRef* out) { return NewGpuEmitterObject(this, out); }

float GpuEmitter::GetScale() const { return OwnerFactor(owner, false) * (settings != nullptr ? settings->run.scale : 1.0f); }

// The shorter of the owner's duration and the longest particle lifetime; without settings the
// lifetime counts as zero.
float GpuEmitter::GetLifetimeBound() const {
  const float lifetime = settings != nullptr ? settings->run.maxLifetime : 0.0f;
  return std::min(OwnerDuration(owner), lifetime);
}

static OrientedBox GetBoundsOf(const Float3& at, const GpuEmitterRunValues* s) {
  OrientedBox box;
  const Float3 extent = s != nullptr ? s->boxExtent : Float3{1.0f, 1.0f, 1.0f};
  const Float3 offset = s != nullptr ? s->boxOffset : Float3{};
  box.origin = at + offset * GpuEmitterK - extent * GpuEmitterK;
  box.extent = extent;
  return box;
}

OrientedBox GpuEmitter::GetBounds() const { return GetBoundsOf(GetPosition(), settings != nullptr ? &settings->run : nullptr); }

int32_t GpuEmitter::DrawGroup() const { return settings != nullptr && settings->run.drawGroup == 1 ? 1 : 0; }

// ----- the pool -------------------------------------------------------------------------

GpuEmitter* TakeGpuEmitter() { return GetGpuParticleSystem().RegisterEmitter(); }

void ReturnGpuEmitter(GpuEmitter* emitter) {
  if (emitter == nullptr) return;
  GetGpuParticleSystem().UnregisterEmitter(emitter);
}

}  // namespace engine
