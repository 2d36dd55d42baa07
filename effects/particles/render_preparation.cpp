// Render preparation of CPU particles: at the end of its update an emitter
// marks the views that show it and turns every visible particle into one
// draw item per view kind in its worker's own lists (no lock: the lists are
// the worker's). The draw submission sorts and draws them later.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_params.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/effect_instance.h"

namespace engine {

namespace {

constexpr uint32_t ViewParticleBit = 1u << 18;
constexpr float DepthBias = 0.0f;
constexpr float SoftDepthOffset = 0.05f;
constexpr float SortStep = 1e-3f;
constexpr float MinAlpha = 1.0f / 512.0f;
constexpr float ColourScale = 1.0f / 255.0f;
constexpr float MoveLimit = 1.0f;
constexpr float AngleToEntry = static_cast<float>(HalfSinCosEntries) / 6.28318530718f;

uint32_t RotationWord(float angle) {
  // Clamp before converting: a NaN or huge angle must not overflow the cast.
  float entry = angle * AngleToEntry;
  if (!(std::fabs(entry) < 1e9f)) entry = 0.0f;
  const int64_t index = static_cast<int64_t>(entry);
  return HalfSinCosTable()[static_cast<size_t>(index & (HalfSinCosEntries - 1))];
}

uint8_t ColourByte(float value) {
  const float scaled = value * ByteScale + ParticleHalf;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

int32_t DepthKey(float depth) {
  // Sort depths are never negative, so their bit patterns order like the
  // integers the draw lists compare.
  int32_t key;
  std::memcpy(&key, &depth, 4);
  return key;
}

// What a view's fade reads of a particle, in render space: from its record,
// or from the ring's arrays and the record's fields they leave out.
struct DrawnValues {
  Float3 at;
  float size;
  float secondSize;
  float rotation;
  uint32_t flags;
};

// The draw item of one particle in one view, false when the view does not
// draw it; the sort depths of the view kind move as the settings ask.
bool ViewFade(const EmitterSettings& s, float emitterScale, const ParticleViewSet::View& view, const DrawnValues& d,
              const ParticleRecord* record, float colour[4], ParticleDrawItem& item, float* minDepth,
              float* maxDepth) {
  item.scale = d.size * d.secondSize * emitterScale;
  const float a = view.Depth(d.at);
  float f = 1.0f;
  if (a > s.farFade.start) {
    f = EvaluateRamp(a, s.farFade.start, s.farFade.end, s.farFade.value);
    item.scale *= EvaluateRamp(a, s.farFade.start, s.farFade.end, s.farFade.scale);
  }
  if (a < s.nearFade.start) {
    f *= EvaluateRamp(a, s.nearFade.start, s.nearFade.end, s.nearFade.value);
    item.scale *= EvaluateRamp(a, s.nearFade.start, s.nearFade.end, s.nearFade.scale);
  }
  if (!(a >= ParticleEps) || !(item.scale >= ParticleEps)) return false;
  if ((d.flags & 0x1000u) != 0 && a + item.scale < ParticleEps) return false;
  if ((d.flags & 0x200u) != 0) item.scale = -item.scale;
  float depth = std::max(a + DepthBias, 0.0f) + std::max(s.depthOffset, 0.0f);
  if (s.geometryKind == 0 && s.soft) depth += SoftDepthOffset;
  *maxDepth = std::max(*maxDepth, depth);
  *minDepth = std::min(*minDepth, depth);
  if (s.sortMode == 1) {
    depth = std::max(*minDepth, 0.0f);
    *minDepth -= SortStep;
  } else if (s.sortMode == 2) {
    depth = *maxDepth;
    *maxDepth += SortStep;
  }
  item.key = DepthKey(depth);
  if (s.viewAngleFade && s.viewAngleCurve) {
    colour[3] *= Saturate(SampleCurve(*s.viewAngleCurve.Get(), std::fabs(Dot(view.forward, d.at))));
  }
  if (s.geometryKind == 1 || s.additive) {
    f *= colour[3];
    if (f < MinAlpha) return false;
    item.alpha = f;
  } else if (s.colourMode == 1) {
    colour[3] = 1.0f;
    for (int i = 0; i < 3; ++i) colour[i] *= f;
    if (colour[0] + colour[1] + colour[2] < MinAlpha) return false;
    item.alpha = colour[3];
  } else if (s.colourMode != 0) {
    for (int i = 0; i < 4; ++i) colour[i] *= f;
    if (colour[0] + colour[1] + colour[2] < MinAlpha) return false;
    item.alpha = colour[3];
  } else {
    colour[3] *= f;
    if (colour[3] < MinAlpha) return false;
    for (int i = 0; i < 3; ++i) colour[i] *= colour[3];
    item.alpha = colour[3];
  }
  if (s.secondList) {
    const float second =
        s.secondAlphaCurve && record != nullptr ? SampleCurve(*s.secondAlphaCurve.Get(), record->age) : s.secondAlpha;
    item.secondAlpha = second * f;
  }
  if (s.geometryKind != 2) item.rotation = RotationWord(d.rotation);
  item.intensity = std::max(colour[0], std::max(colour[1], colour[2]));
  if (item.intensity > ParticleEps) {
    for (int i = 0; i < 3; ++i) item.colour[i] = ColourByte(colour[i] / item.intensity);
  } else {
    item.colour[0] = item.colour[1] = item.colour[2] = 255;
  }
  if (s.geometryKind == 2) {
    item.flags = (s.specialPass && ParticleRender::Settings().qualityLevel > 1 ? 1u : 0u) | (s.sortedPass ? 2u : 0u);
  }
  item.particle = record;
  return true;
}

// A lit particle is drawn in the light sampled at its emitter when it was
// born: its tint times that colour (a light no number, or below black,
// counts as black).
void ApplyBirthLight(const ParticleRecord& p, float c[4]) {
  const float light[3] = {p.lightColour.x, p.lightColour.y, p.lightColour.z};
  for (int i = 0; i < 3; ++i) c[i] *= std::isfinite(light[i]) ? std::max(light[i], 0.0f) : 0.0f;
}

// The occlusion step: for every view that drew the particle, its sphere
// (its radius in the drawn item's scale) must be large enough to see and
// not hidden in the view, else the view's kind is dropped. The kinds left.
uint32_t OcclusionKinds(uint64_t viewMask, const ParticleViewSet& views, const ParticleDrawItem items[2],
                        uint32_t kinds, const Float3& at, float radius, float drawnSize, uint32_t flags) {
  if (!ParticleOcclusionEnabled() || kinds == 0) return kinds;
  const float baseScale = std::fabs(drawnSize);
  const int32_t viewCount = std::min(views.count, ParticleViewSet::MaxViews);
  uint32_t left = kinds;
  for (int32_t v = 0; v < viewCount; ++v) {
    if ((viewMask & (uint64_t{1} << v)) == 0) continue;
    const ParticleViewSet::View& view = views.views[v];
    const int32_t k = view.kind;
    if (k < 0 || k > 1 || (left & (1u << k)) == 0) continue;
    // A mirrored item carries its scale negated: the sphere keeps its size.
    float r = baseScale > ParticleEps ? radius / baseScale * std::fabs(items[k].scale) : 0.0f;
    if ((flags & 0x10000u) != 0) r *= view.projectionScale;
    if (!(r >= ParticleEps) || view.SphereHidden(at, r)) left &= ~(1u << k);
  }
  return left;
}

// The bytes a drawn particle carries: its birth light scaled by its
// brightest channel (white when that channel is dark), and a sprite's fade,
// blend and appearance at its age.
void WriteDrawBytes(const EmitterInstance& e, ParticleRecord& p, float age) {
  const float light[3] = {p.lightColour.x, p.lightColour.y, p.lightColour.z};
  const float v = std::max(light[0], std::max(light[1], light[2]));
  p.lightIntensity = v;
  for (int i = 0; i < 3; ++i) p.lightBytes[i] = v > ParticleEps ? ColourByte(light[i] / v) : 255;
  if (e.settings->geometryKind != 0) return;
  p.fadeByte = e.EvaluateFadeByte(age);
  // A fifth layer that does not animate on its own shows the first's frame.
  if (e.settings->layers[4].enabled && p.layers[4].mode != 4) p.layers[4].frame = p.layers[0].frame;
  // The second and third layers' bytes at the particle's age (each is kept
  // as it is while its layer is off or its form is the constant one).
  p.blend = e.EvaluateBlendByte(age, p.blendOffset, p.blend);
  p.appearance[0] = e.EvaluateAppearanceByte0(age, p.appearanceOffset[0], p.appearance[0]);
  p.appearance[1] = e.EvaluateAppearanceByte1(age, p.appearanceOffset[1], p.appearance[1]);
}

bool HasTexturedLayer(const EmitterInstance& e) {
  // Layer textures come with the emitter's resource references; until an
  // emitter holds them, an enabled first or fifth layer counts as textured.
  for (int i : {0, 4}) {
    if (e.layerBlocks[i] != nullptr && e.layerBlocks[i]->enabled) return true;
  }
  return false;
}

}  // namespace

bool& ParticleOcclusionEnabled() {
  static bool enabled = true;
  return enabled;
}

bool& ParticleShowAllViews() {
  static bool all = false;
  return all;
}

void EmitterInstance::MarkViews(const ParticleViewSet& views) {
  viewMask = 0;
  const int32_t count = std::min(views.count, ParticleViewSet::MaxViews);
  for (int32_t v = 0; v < count; ++v) {
    const ParticleViewSet::View& view = views.views[v];
    if (view.kind < 0 || view.kind > 1 || (view.flags & ViewParticleBit) == 0) continue;
    if (!ParticleShowAllViews() && !cullProxy.IsVisible(view.layer, view.volume)) continue;
    // The owner's per-view-kind hide bits (13 + kind).
    if ((stateFlags & (EmitterHiddenKind0 << view.kind)) != 0) continue;
    viewMask |= uint64_t{1} << v;
  }
}

void EmitterInstance::PrepareViews(const ParticleViewSet& views, float dt, int32_t worker) {
  const EmitterSettings& s = *settings;
  if (s.emits && maxParticleRadius > MinExtentPad) {
    UpdateCullBox();
    SetCullProxyBounds();
    MarkViews(views);
  }
  for (int32_t i = 0; i < continuousChildCount; ++i) continuousChildren[i]->PrepareViews(views, dt, worker);
  for (int32_t i = 0; i < eventChildCount; ++i) eventChildren[i]->PrepareViews(views, dt, worker);
  if (hidden != 0 || viewMask == 0) return;
  if (s.geometryKind != 2 && !HasTexturedLayer(*this)) return;
  if (owner != nullptr && !owner->IsDrawable()) return;
  // The emitter record: when its slot was just taken, or a mesh emitter
  // moved far enough.
  if (emitterSlot.acquired != 0 ||
      (s.geometryKind == 2 && LengthSquared(position - proxyPosition) > MoveLimit)) {
    uint32_t record[8] = {};
    if (const uint8_t* current = emitterSlot.Data()) std::memcpy(record, current, sizeof(record));
    BuildEmitterRecord(record);
    emitterSlot.Write(record, sizeof(record));
    emitterSlot.acquired = 0;
    proxyPosition = position;
  }
  std::vector<ParticleDrawItem>* lists[2][2] = {};
  const int32_t count = SelectDrawLists(worker, lists);
  BuildRenderRecords(views, dt, lists, count);
}

int32_t EmitterInstance::SelectDrawLists(int32_t worker, std::vector<ParticleDrawItem>* out[2][2]) {
  const EmitterSettings& s = *settings;
  int32_t kinds[2] = {0, -1};
  if (s.geometryKind == 2) {
    kinds[0] = 3;
  } else if (s.additive) {
    kinds[0] = 2;
  } else if (s.geometryKind == 1) {
    kinds[0] = 1;
  } else if (s.secondList) {
    kinds[1] = 1;
  }
  std::vector<WorkerDrawLists>& all = GetWorkerDrawLists();
  WorkerDrawLists* lists = worker >= 0 && static_cast<size_t>(worker) < all.size() ? &all[static_cast<size_t>(worker)]
                                                                                  : nullptr;
  int32_t count = 0;
  for (int32_t kind : kinds) {
    if (kind < 0) continue;
    for (int32_t viewKind = 0; viewKind < 2; ++viewKind) {
      out[count][viewKind] = lists != nullptr ? lists->List(kind, viewKind) : nullptr;
    }
    ++count;
  }
  return count;
}

void EmitterInstance::BuildRenderRecords(const ParticleViewSet& views, float,
                                         std::vector<ParticleDrawItem>* lists[2][2], int32_t count) {
  float minDepth[2] = {EmptyBoundsExtent, EmptyBoundsExtent};
  float maxDepth[2] = {-EmptyBoundsExtent, -EmptyBoundsExtent};
  drawnCount = 0;
  if (particles.ArraysCurrent()) {
    BuildRenderRecordsFromArrays(views, lists, count, minDepth, maxDepth);
    return;
  }
  // In ring order, wrapping by hand rather than dividing per particle.
  ParticleRecord* items = particles.Items();
  const int32_t capacity = particles.Capacity();
  int32_t index = particles.Head();
  for (int32_t i = 0; i < particles.Count(); ++i) {
    ParticleRecord& p = items[index];
    if (++index == capacity) index = 0;
    if (!(p.radius > MinExtentPad)) continue;
    if (!BuildParticleRecord(p, views, lists, count, minDepth, maxDepth)) p.flags &= ~0x180u;
  }
}

void EmitterInstance::BuildRenderRecordsFromArrays(const ParticleViewSet& views,
                                                   std::vector<ParticleDrawItem>* lists[2][2], int32_t count,
                                                   float minDepth[2], float maxDepth[2]) {
  // BuildParticleRecord's arithmetic, operation for operation, over the
  // arrays: what the settings and views decide is worked out once for the
  // emitter, the particle's values come from the arrays, and its record is
  // read only for the fields the arrays leave out and written only with
  // what the draw reads of it later (render position, velocity and axis,
  // size, rotation, motion factor, age and its rate, flags and draw flags). The arrays stay
  // the particles' values.
  const EmitterSettings& s = *settings;
  const ParticleArrays& a = particles.Arrays();
  const bool lines = s.geometryKind == 1;
  const FloatParam& opacity = s.opacity[lines ? 1 : 0];
  const FloatCurve* opacityCurve = opacity.UsesCurve() ? opacity.curve.Get() : nullptr;
  const ColourParam& tint = s.colour[s.geometryKind == 2 ? 1 : 0];
  const bool tintCurve = tint.UsesCurve();
  const float alphaFactor = lines ? 1.0f : s.alphaFactor * alphaScale;
  const bool lit = GetShadingMode() != 0;  // the light its particles were born in tints them
  // The views that show the emitter, with their kinds.
  int32_t shown[ParticleViewSet::MaxViews];
  int32_t shownCount = 0;
  const int32_t viewCount = std::min(views.count, ParticleViewSet::MaxViews);
  for (int32_t v = 0; v < viewCount; ++v) {
    if ((viewMask & (uint64_t{1} << v)) == 0) continue;
    const int32_t k = views.views[v].kind;
    if (k < 0 || k > 1) continue;
    shown[shownCount++] = v;
  }
  // The draw flags a drawn particle takes: meshes set theirs, sprites add
  // the switches of their layers; a mesh emitter without its source draws
  // nothing (its particles' fades still move the sort depths).
  bool drawsItems = true;
  uint16_t meshFlags = 0;
  uint16_t spriteFlags = 0;
  if (s.geometryKind == 2) {
    drawsItems = meshSourceId != -1;
    meshFlags = MeshSource::GetVertexFormat(GetMeshShadingMode(), meshSourceId);
  } else if (s.geometryKind == 0) {
    auto on = [this](int i) { return layerBlocks[i] != nullptr && layerBlocks[i]->enabled; };
    if (on(2)) spriteFlags |= 0x08;
    if (on(1)) spriteFlags |= 0x10;
    if (s.soft) spriteFlags |= 0x4000;
    if (on(3)) spriteFlags |= 0x40;
    spriteFlags |= QualityFlagWord(GetSpriteShadingMode());
    if (s.sprite.extraSwitch) spriteFlags |= 0x800;
  }
  ParticleRecord* records = particles.Storage();
  const int32_t live = particles.Count();
  const int32_t capacity = particles.Capacity();
  const int32_t head = particles.Head();
  const int32_t spans[2][2] = {{head, std::min(head + live, capacity)}, {0, std::max(head + live - capacity, 0)}};
  // The records of a large ring are far from the cache, and the first
  // touch of each is a store: their two front lines are asked for a few
  // particles ahead (the arrays stream in by themselves).
  constexpr int32_t Ahead = 16;
  for (const auto& span : spans) {
    for (int32_t i = span[0]; i < span[1]; ++i) {
      if (i + Ahead < span[1]) {
        const char* front = reinterpret_cast<const char*>(records + i + Ahead);
        __builtin_prefetch(front, 1);
        __builtin_prefetch(front + 64, 1);
      }
      if (!(a.radius[i] > MinExtentPad)) continue;
      const float age = a.age[i];
      if (age > 1.0f) {
        a.flags[i] &= ~0x180u;
        continue;
      }
      ParticleRecord& p = records[i];
      uint32_t flags = a.flags[i] & ~0x180u;
      ToRenderSpace(p, Float3{a.x[i], a.y[i], a.z[i]}, Float3{a.vx[i], a.vy[i], a.vz[i]});
      const float size = a.size[i];
      const float rotation = a.rotation[i];
      p.size = size;
      p.rotation = rotation;
      p.motionFactor = a.motionFactor[i];
      p.age = age;  // how far a sheet's scroll has moved
      p.ageRate = a.ageRate[i];
      float c[4];
      float o;
      if (lines) {
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = opacityCurve != nullptr ? SampleCurve(*opacityCurve, age) : p.opacity;
        o = p.opacity;
      } else {
        const Color t = tintCurve ? SampleColourCurve(*tint.curve.Get(), age) : tint.constant;
        c[0] = t.x * ColourScale;
        c[1] = t.y * ColourScale;
        c[2] = t.z * ColourScale;
        c[3] = t.w * ColourScale;
        o = opacityCurve != nullptr ? std::max(SampleCurve(*opacityCurve, age) + p.opacityOffset, 0.0f) : p.opacity;
        o *= opacityScale;
        if (lit) ApplyBirthLight(p, c);
      }
      const float colour[4] = {c[0] * o, c[1] * o, c[2] * o, c[3] * alphaFactor};
      const DrawnValues d{p.renderPosition, size, p.secondSize, rotation, flags};
      ParticleDrawItem items[2];
      uint32_t kinds = 0;
      for (int32_t n = 0; n < shownCount; ++n) {
        const ParticleViewSet::View& view = views.views[shown[n]];
        const int32_t k = view.kind;
        if ((flags & 0x40000u) != 0 && k != 0) continue;
        float viewColour[4] = {colour[0], colour[1], colour[2], colour[3]};
        if (ViewFade(s, scale, view, d, &p, viewColour, items[k], &minDepth[k], &maxDepth[k])) {
          flags |= 0x80u << k;
          kinds |= 1u << k;
        }
      }
      if (kinds != 0) {
        const uint32_t seen = OcclusionKinds(viewMask, views, items, kinds, p.renderPosition, a.radius[i],
                                             size * p.secondSize * scale, flags);
        flags &= ~((kinds & ~seen) << 7);
        kinds = seen;
      }
      if (kinds == 0 || !drawsItems) {
        flags &= ~0x180u;
      } else {
        if (s.geometryKind == 2) {
          p.renderFlags = meshFlags;
        } else {
          p.renderFlags |= spriteFlags;
        }
        WriteDrawBytes(*this, p, age);
        for (int32_t list = 0; list < count; ++list) {
          for (int32_t k = 0; k < 2; ++k) {
            if ((kinds & (1u << k)) != 0 && lists[list][k] != nullptr) lists[list][k]->push_back(items[k]);
          }
        }
        ++drawnCount;
      }
      p.flags = flags;
      a.flags[i] = flags;
    }
  }
}

void EmitterInstance::ToRenderSpace(ParticleRecord& p) const { ToRenderSpace(p, p.position, p.velocity); }

void EmitterInstance::ToRenderSpace(ParticleRecord& p, const Float3& position, const Float3& velocity) const {
  if ((stateFlags & EmitterLocalSpace) == 0) {
    p.renderPosition = position;
    p.renderVelocity = velocity;
    p.renderAxis = p.axis;
    return;
  }
  const Matrix4* frame = &localMatrix;
  if (settings->shapeKind == 3 && p.sourceIndex >= 0 && static_cast<size_t>(p.sourceIndex) < capsules.size()) {
    frame = &capsules[static_cast<size_t>(p.sourceIndex)].world;
  }
  p.renderPosition = frame->TransformPoint(position);
  p.renderVelocity = frame->TransformDirection(velocity);
  const Float3 axis = frame->TransformDirection(p.axis);
  const float length = Length(axis);
  p.renderAxis = length > ParticleEps ? axis * (1.0f / length) : p.axis;
}

bool EmitterInstance::BuildParticleRecord(ParticleRecord& p, const ParticleViewSet& views,
                                          std::vector<ParticleDrawItem>* lists[2][2], int32_t count, float minDepth[2],
                                          float maxDepth[2]) {
  if (p.age > 1.0f) return false;
  p.flags &= ~0x180u;
  ToRenderSpace(p);
  ParticleDrawItem items[2];
  const EmitterSettings& s = *settings;
  float c[4];
  float alphaFactor;
  float o;
  if (s.geometryKind == 1) {
    const FloatParam& alpha = s.opacity[1];
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = alpha.UsesCurve() ? SampleCurve(*alpha.curve.Get(), p.age) : p.opacity;
    o = p.opacity;
    alphaFactor = 1.0f;
  } else {
    const FloatParam& opacity = s.opacity[0];
    const Color tint = s.colour[s.geometryKind == 2 ? 1 : 0].At(p.age);
    c[0] = tint.x * ColourScale;
    c[1] = tint.y * ColourScale;
    c[2] = tint.z * ColourScale;
    c[3] = tint.w * ColourScale;
    o = opacity.UsesCurve() ? std::max(SampleCurve(*opacity.curve.Get(), p.age) + p.opacityOffset, 0.0f) : p.opacity;
    o *= opacityScale;
    alphaFactor = s.alphaFactor * alphaScale;
    if (GetShadingMode() != 0) ApplyBirthLight(p, c);
  }
  float colour[4] = {c[0] * o, c[1] * o, c[2] * o, c[3] * alphaFactor};
  uint32_t kinds = 0;
  const int32_t viewCount = std::min(views.count, ParticleViewSet::MaxViews);
  for (int32_t v = 0; v < viewCount; ++v) {
    if ((viewMask & (uint64_t{1} << v)) == 0) continue;
    const int32_t k = views.views[v].kind;
    if (k < 0 || k > 1 || ((p.flags & 0x40000u) != 0 && k != 0)) continue;
    float viewColour[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (ComputeViewFade(views.views[v], p, viewColour, items[k], &minDepth[k], &maxDepth[k])) {
      p.flags |= 0x80u << k;
      kinds |= 1u << k;
    }
  }
  if (kinds == 0) return false;
  const uint32_t seen =
      OcclusionKinds(viewMask, views, items, kinds, p.renderPosition, p.radius, p.size * p.secondSize * scale, p.flags);
  p.flags &= ~((kinds & ~seen) << 7);
  kinds = seen;
  if (kinds == 0) return false;
  if (s.geometryKind == 2) {
    if (meshSourceId == -1) return false;
    // The vertex format the mesh draw reads: by the shading mode, and 0x80
    // when the source has tangents.
    p.renderFlags = MeshSource::GetVertexFormat(GetMeshShadingMode(), meshSourceId);
  } else if (s.geometryKind == 0) {
    // The draw switches of the enabled layers and the soft edge; the batches
    // of the submission break where they change.
    auto on = [this](int i) { return layerBlocks[i] != nullptr && layerBlocks[i]->enabled; };
    if (on(2)) p.renderFlags |= 0x08;
    if (on(1)) p.renderFlags |= 0x10;
    if (s.soft) p.renderFlags |= 0x4000;
    if (on(3)) p.renderFlags |= 0x40;
    p.renderFlags |= QualityFlagWord(GetSpriteShadingMode());
    if (s.sprite.extraSwitch) p.renderFlags |= 0x800;
  }
  WriteDrawBytes(*this, p, p.age);
  for (int32_t list = 0; list < count; ++list) {
    for (int32_t k = 0; k < 2; ++k) {
      if ((kinds & (1u << k)) != 0 && lists[list][k] != nullptr) lists[list][k]->push_back(items[k]);
    }
  }
  ++drawnCount;
  return true;
}

bool EmitterInstance::ComputeViewFade(const ParticleViewSet::View& view, ParticleRecord& p, float colour[4],
                                      ParticleDrawItem& item, float* minDepth, float* maxDepth) {
  const DrawnValues d{p.renderPosition, p.size, p.secondSize, p.rotation, p.flags};
  return ViewFade(*settings, scale, view, d, &p, colour, item, minDepth, maxDepth);
}

}  // namespace engine
