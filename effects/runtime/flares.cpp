/*
 * Turns flares into screen quads and occlusion query requests. UpdateElements moves track values
 * into the sprites, after which UpdateViews places the flare, derives two strengths for each view
 * and has every sprite fill its slot in that view's record. The record is the shared state:
 * UpdateViewRecord sizes a query from it, EmitQuads builds quads from it, and IssueQuery later
 * turns a pending request into a rectangle. Sprites hold the inputs and call back into the flare
 * for the arithmetic, so the record arrays must have been sized before values can be stored.
 */
#include "effects/runtime/flares.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/jobs/frame_tick.h"
#include "effects/runtime/flare_manager.h"
#include "effects/types/catalogues.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scene/culling_set.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scene/model_instance.h"

namespace engine {

namespace {

constinit LogSite g_noTexture(5, "effects", "flare element of {} '{}' has no texture");
bool g_drawingSuppressed = false;

// Normalized device coordinates onto the 0-to-1 rectangle of the target.
constexpr float Q1 = 0.5f;
constexpr float Q2 = 2.0f;
constexpr float Q3 = 1.0f;
constexpr float Q4 = 1.0f;

// The negated comparison also catches NaN, so zero, NaN and infinite lengths all give the default
// direction instead of a division that spreads bad values.
Float3 NormalizeOrUp(const Float3& v) {
  const float length = Length(v);
  if (!(length > 0.0f) || !std::isfinite(length)) return FlareDefaultDirection;
  return v * (1.0f / length);
}

// The point is a row vector, so the translation sits in row 3 of the matrix. The result is not
// divided by w; callers test w first and divide themselves.
Vector4 Project(const Float3& p, const Matrix4& m) {
  Vector4 out;
  out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
  out.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  return out;
}

// The angle (scaled) between two directions, the cosine clamped first.
float AngleBetween(const Float3& a, const Float3& b, float lowerCosine) {
  // The upper bound is 1, which keeps a rounded dot product such as 1.0000001 from making acos
  // return NaN. Perpendicular directions give about 90 and equal ones 0.
  const float cosine = std::clamp(Dot(NormalizeOrUp(a), NormalizeOrUp(b)), lowerCosine, FlareNearDistance);
  return std::acos(cosine) * FlareAngleFactor;
}

// Callers pass 1 for `without`, so an unset curve leaves a product unchanged.
float CurveAt(const FloatCurveRef& curve, float x, float without) { return curve ? curve->Evaluate(x) : without; }

// An index other than 1 lands on record 0, so a stray value cannot reach outside the two records.
FlareViewRecord& RecordOf(FlareViewRecord* views, int32_t index) { return views[index == 1 ? 1 : 0]; }

// A flare's user data is the node its effect was attached at: the tracks
// start for that node.
void StartPlayer(TrackHolder& holder, void* userData) {
  if (TrackPlayback* playback = PlaybackOf(holder)) playback->Start(static_cast<const SceneNode*>(userData), 0);
}

void AdvancePlayer(TrackHolder& holder, float seconds) {
  if (TrackPlayback* playback = PlaybackOf(holder)) playback->Advance(seconds);
}

}  // namespace

bool FlareDrawingSuppressed() { return g_drawingSuppressed; }
void SetFlareDrawingSuppressed(bool suppressed) { g_drawingSuppressed = suppressed; }

// ----- sprites ---------------------------------------------------------------

bool FlareSprite::TextureRecord::Resolve() {
  // Cleared before the lookup, so an empty name does not leave the texture of an earlier name in
  // place.
  texture = nullptr;
  if (!name.Empty()) texture = platform::GetTextureRegister()->FindTexture(name.CStr());
  return texture != nullptr;
}

// The sprite picks the set through its first draw option; which pass inside that set receives the
// quad is the flare's choice, made in EmitElementQuad.
void FlareSprite::EmitQuads(FlareInstance* flare, int32_t index, const FlareView& view, FlareQuadBatch& firstSet,
                            FlareQuadBatch& secondSet) {
  flare->EmitElementQuad(this, index, view, drawOptions[0] != 0 ? secondSet : firstSet);
}

// The strengths travel as B then A. Both are floats, so swapping them would compile and silently
// exchange size and opacity.
void FlareSprite::UpdateValues(FlareInstance* flare, int32_t index, const FlareView& view, int32_t viewIndex,
                               float strengthB, float strengthA, float frameTime) {
  flare->UpdateElement(this, index, view, viewIndex, strengthB, strengthA, frameTime);
}

// ----- elements --------------------------------------------------------------

FlareElementInstance::~FlareElementInstance() {
  // The flare's own holder can keep the sprite alive after the element is gone. The back pointer
  // has to be cleared before the release, which may destroy the sprite; UpdateElements skips
  // sprites whose element is null.
  if (sprite != nullptr) sprite->element = nullptr;
  spriteHolder.Release();
}

void FlareElementInstance::BindTracks(EffectOwner*, void* userData, const int32_t*) {
  const FlareElementDescriptor* d = ElementDescriptor();
  if (d == nullptr) return;
  // The array order ties descriptor tracks 0, 1 and 2 to trackA, trackB and trackC, which Update
  // copies into the sprite's scalars of the same letters.
  TrackHolder* scalars[3] = {&trackA, &trackB, &trackC};
  for (int i = 0; i < 3; ++i) {
    MakeTrackPlayer(GetParameterTrackClassDesc(), d->scalarTracks[i], *scalars[i]);
    StartPlayer(*scalars[i], userData);
  }
  MakeTrackPlayer(GetFloat4TrackClassDesc(), d->colourTrack, colourTrack);
  StartPlayer(colourTrack, userData);
  // A period of 4 gives a rate of 0.25, and so does -4, because only the magnitude counts. Zero or
  // NaN falls back to the default rate of 1.
  const float period = d->timing[3];
  timeline.rate = period != 0.0f && !std::isnan(period) ? FlareTimelineRateConstant / std::fabs(period)
                                                         : FlareTimelineDefaultRate;
}

FlareSprite* FlareElementInstance::CreateSprite(EffectOwner* owner) {
  FlareSprite* made = nullptr;
  try {
    made = new FlareSprite();
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported to the caller as null and does not leave this method as an
    // exception.
    made = nullptr;
  }
  sprite = made;
  if (made == nullptr) return nullptr;
  made->element = this;
  spriteHolder.Reset(made);
  if (spriteHolder.Player() == nullptr) {  // no handle entry: the holder let it go
    sprite = nullptr;
    return nullptr;
  }
  // Applied only now because ApplyDescriptor returns at once while `sprite` is null.
  ApplyDescriptor(owner);
  return made;
}

void FlareElementInstance::ApplyDescriptor(EffectOwner* owner) {
  const FlareElementDescriptor* d = ElementDescriptor();
  if (sprite == nullptr || d == nullptr) return;
  sprite->enabled = d->enabled;
  sprite->texture.name = d->textureName;
  sprite->drawOptions[0] = d->drawOptions[0];
  sprite->drawOptions[1] = d->drawOptions[1];
  // A missing texture is only logged. The remaining settings are still copied, and the sprite's
  // quads then carry a null texture.
  if (!sprite->texture.Resolve()) g_noTexture.Log({OwnerTypeName(owner).View(), OwnerName(owner).View()});
  sprite->firstValue = d->firstValue;
  sprite->size = d->size;
  std::copy(std::begin(d->placement), std::end(d->placement), sprite->placement);
  sprite->secondValue = d->secondValue;
  std::copy(std::begin(d->timing), std::end(d->timing), sprite->timing);
  sprite->curves[0] = d->curves[0];
  sprite->curves[1] = d->curves[1];
}

void FlareElementInstance::Update(float frameTime) {
  // While this flag is set the timeline and the tracks stand still, and the sprite keeps the
  // values of its last update.
  if (TestGlobalFlags(2) != 0) return;
  timeline.time += frameTime * timeline.rate;
  AdvancePlayer(trackA, frameTime);
  AdvancePlayer(trackB, frameTime);
  AdvancePlayer(trackC, frameTime);
  AdvancePlayer(colourTrack, frameTime);
  if (sprite == nullptr) return;
  // A holder without a player of the expected type leaves the sprite's value untouched, so an
  // element with no such track keeps the sprite's defaults: 1 for the scalars and 255 for each
  // colour component.
  if (auto* a = trackA.PlayerAs<ParameterTrackPlayer>()) sprite->scalarA = a->Value();
  if (auto* b = trackB.PlayerAs<ParameterTrackPlayer>()) sprite->scalarB = b->Value();
  if (auto* c = trackC.PlayerAs<ParameterTrackPlayer>()) sprite->scalarC = c->Value();
  sprite->time = timeline.time;
  if (auto* colour = colourTrack.PlayerAs<Float4TrackPlayer>()) sprite->colour = colour->Value();
}

// ----- flares ----------------------------------------------------------------

void* FlareInstance::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  // An operator new that is not noexcept must not return null, since the new expression would go
  // on to construct the object there; the failure therefore becomes an exception.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FlareInstance::operator delete(void* block) noexcept { EngineFree(block); }

// The handle is released in the destructor. Copying is deleted, so two flares cannot release the
// same one.
FlareInstance::FlareInstance() { cullHandle = GetCullingSet().Register(FlareCullKind); }

FlareInstance::~FlareInstance() {
  FreeAttachBlock();
  for (FloatCurveRef& curve : distanceCurves) curve.Reset();
  for (FloatCurveRef& curve : angleCurves) curve.Reset();
  // The flare owns the holder objects themselves, while the sprites inside them are counted and
  // may live on in their elements.
  for (TrackHolder* holder : elements) delete holder;  // each releases its sprite's count
  elements.clear();
  GetCullingSet().Release(cullHandle);
}

// The order inside the loop matters: the sprites write sizes and colours first, then
// UpdateViewRecord reads the first size for its query, and EmitQuads reads both arrays last.
void FlareInstance::UpdateViews(const FlareViewSet& viewSet, FlareQuadBatch* firstSets, FlareQuadBatch* secondSets,
                                float frameTime, uint32_t frameCounter) {
  if ((flags & FlareFixed) == 0) UpdatePlacement();
  const int32_t count = std::clamp(viewSet.count, 0, 2);
  for (int32_t i = 0; i < count; ++i) {
    const FlareView& view = viewSet.views[i];
    if ((view.flags & FlareView::RendersFlares) == 0) continue;
    const int32_t v = view.index == 1 ? 1 : 0;
    FlareViewRecord& record = views[v];
    // The culling set is asked by the view's place in the set, while records and batches go by the
    // view's own index. The two can differ, for example when a set holds only the view with index
    // 1.
    bool in = GetCullingSet().IsInView(cullHandle, i);
    if ((record.flags & FlareRecordHidden) != 0) in = false;

    // A flare that follows the view is moved anew for each view, before any distance is taken.
    // With a far distance of 1000 it sits 500 units along the offset direction.
    if (followView != 0) position = view.position + view.offsetDirection * (view.farDistance * FlareViewOffsetFraction);
    const float d = Distance(view.position, position);
    float strengthA = CurveAt(distanceCurves[0], d, 1.0f);
    float strengthB = CurveAt(distanceCurves[1], d, 1.0f);
    if (angleCurves[0] || angleCurves[1]) {
      // Measured from the flare's direction to the line towards the camera: 0 when the flare faces
      // the camera, 180 when it points away.
      const float c = AngleBetween(direction, view.position - position, -1.0f);
      strengthA *= CurveAt(angleCurves[0], c, 1.0f);
      strengthB *= CurveAt(angleCurves[1], c, 1.0f);
    }
    // A negative radius means no size is known yet. Values are then computed even out of view, so
    // that the radius below, and with it the cull bounds, can be established.
    if (in || radius < 0.0f) {
      for (size_t k = 0; k < elements.size(); ++k) {
        auto* sprite = elements[k] != nullptr ? elements[k]->PlayerAs<FlareSprite>() : nullptr;
        if (sprite != nullptr) sprite->UpdateValues(this, static_cast<int32_t>(k), view, v, strengthB, strengthA, frameTime);
      }
    }
    if ((flags & FlareFixed) == 0) {
      // The radius only grows here. With a radius of 4, values of 3 and 5 raise it to 5, and later
      // values of 2 leave it there, so the bounds cover the largest size reached.
      for (float value : record.values) radius = std::max(radius, value);
    }
    UpdateViewRecord(view, in, frameCounter);
    if (in && (flags & FlareEnabled) != 0 && (flags & FlareHiddenByOverride) == 0 && !FlareDrawingSuppressed()) {
      EmitQuads(view, firstSets[v], secondSets[v]);
    }
  }
  // A fixed flare that does not follow the view has neither moved nor grown here, so its bounds
  // stay as they were.
  if (followView != 0 || (flags & FlareFixed) == 0) UpdateCullBounds();
}

void FlareInstance::UpdateElements(float frameTime) {
  for (TrackHolder* holder : elements) {
    FlareSprite* sprite = holder != nullptr ? holder->PlayerAs<FlareSprite>() : nullptr;
    if (sprite != nullptr && sprite->element != nullptr) sprite->element->Update(frameTime);
  }
}

void FlareInstance::UpdateCullBounds() { GetCullingSet().SetBounds(cullHandle, position, radius); }

void FlareInstance::UpdateViewRecord(const FlareView& view, bool inView, uint32_t frameCounter) {
  FlareViewRecord& r = RecordOf(views, view.index);
  // A request lasts for one update; it is dropped here and has to be earned again below.
  r.flags &= static_cast<uint8_t>(~FlareRecordQueryRequested);
  // The source the flare is attached to takes precedence over its own model when deciding whether
  // it is suppressed.
  const ModelInstance* attached = attachSource != nullptr ? attachSource : model;
  if (attached != nullptr && (attached->flags & 0x8001u) != 0) {
    r.flags &= static_cast<uint8_t>(~FlareRecordVisible);
    return;
  }
  if (!inView) {
    r.flags |= FlareRecordVisible;  // out of view counts as visible
    return;
  }
  // One query at a time for each view: while the last one is still marked as issued, no new
  // request is made.
  if ((r.flags & FlareRecordQueryIssued) != 0) return;
  Float3 p;
  PulledPosition(view, &p);
  const Vector4 clip = Project(p, view.viewProjection);
  // Keeps the divisions by w at the end finite, and stops before the first size is read from
  // arrays not yet sized.
  if (std::fabs(clip.w) < FlareEpsilon || r.sizes.empty()) return;
  float sx = r.sizes[0].x;
  float sy = r.sizes[0].y;
  if (scaleQueryWithDistance != 0) {
    sx *= clip.w;
    sy *= clip.w;
  }
  if (sx == 0.0f || sy == 0.0f) return;
  const float qx = std::max(sx * queryScale, FlareQueryMinimum);
  const float qy = std::max(sy * queryScale, FlareQueryMinimum);
  // Large, steady flares get a high value and are measured rarely; a gap between measured and
  // smoothed visibility lowers it. A 16 by 16 query gives 256/256 = 1, so with a strength factor
  // of 0 the result is 3. A visibility gap of 0.25 takes off 1 and leaves 2.
  float s = std::clamp(qx * qy * FlareRateFactor, FlareRateLower, FlareNearDistance) * FlareRateFactor2 /
                (placementSettings.strengthFactor + FlareRateConstant) -
            std::fabs(r.visibility - r.smoothedVisibility) * FlareRateFactor3;
  // A strength factor of -1 makes the divisor zero; the result is then replaced by 0, which means
  // the shortest interval.
  if (!std::isfinite(s)) s = 0.0f;
  // The interval in frames, from 2 to 6. A rate of 3 gives 6 and a rate of 2 gives 4, while 0 or
  // less gives 2.
  const int32_t n = std::min(std::max(static_cast<int32_t>(std::clamp(2.0f * s, 0.0f, 16.0f)), 2), 6);
  // The object's address shifts the phase, so flares with the same interval tend to ask in
  // different frames.
  const uint32_t spread = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 6) + frameCounter;
  if (spread % static_cast<uint32_t>(n) != 0) return;
  r.queryWidth = qx * FlareRateConstant;
  r.queryHeight = qy * FlareRateConstant;
  // Capping each side at 65535 keeps the product, at most 4294836225, within 32 bits.
  r.pixelArea = static_cast<uint32_t>(static_cast<int32_t>(std::min(r.queryWidth, 65535.0f))) *
                static_cast<uint32_t>(static_cast<int32_t>(std::min(r.queryHeight, 65535.0f)));
  r.flags |= FlareRecordQueryRequested;
  r.projected = Vector4{clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, clip.w};
}

float FlareInstance::PulledPosition(const FlareView& view, Float3* out) const {
  const Float3 toCamera = view.position - position;
  const float d = Length(toCamera);
  if (d >= FlareEpsilon && std::isfinite(d)) {
    // The pull stops one unit short of the camera. At distance 10, a pull distance of 4 moves the
    // point 4 units, but one of 20 moves it only 9. Nearer than one unit the first term is 0.
    const float pull = std::min(std::max(d - FlareNearDistance, 0.0f), pullDistance);
    *out = position + toCamera * (pull / d);
  } else {
    *out = position;
  }
  return d;
}

void FlareInstance::UpdateElement(FlareSprite* sprite, int32_t k, const FlareView& view, int32_t viewIndex,
                                  float strengthB, float strengthA, float) {
  FlareViewRecord& r = RecordOf(views, viewIndex);
  // Elements beyond the count given to SizeViewRecords have no slot and are skipped.
  if (sprite == nullptr || k < 0 || static_cast<size_t>(k) >= r.values.size() ||
      static_cast<size_t>(k) >= r.sizes.size() || static_cast<size_t>(k) >= r.colours.size()) {
    return;
  }
  // `a` becomes the element's size and `b` its opacity; each has its own setting, track scalar,
  // strength and optional curve.
  float a = placementSettings.flareRadius * sprite->scalarA * strengthA;
  float b = placementSettings.strengthFactor * sprite->scalarC * strengthB;
  if (sprite->curves[0] || sprite->curves[1]) {
    // This angle is taken from the view's forward axis to the flare, so it is 0 when the flare is
    // straight ahead, unlike the angle in UpdateViews.
    const float theta = AngleBetween(view.forward, position - view.position, FlareLowerCosine);
    if (sprite->curves[0]) a *= sprite->curves[0]->Evaluate(theta);
    if (sprite->curves[1]) b *= sprite->curves[1]->Evaluate(theta);
  }
  const Vector4& c = sprite->colour;
  // Components from 0 to 255 become 0 to 1, and `b` touches only the last one: 255 with a `b` of
  // 0.5 is stored as 0.5.
  r.colours[static_cast<size_t>(k)] =
      Vector4{c.x * FlareColourFactor, c.y * FlareColourFactor, c.z * FlareColourFactor, c.w * FlareColourFactor * b};
  a *= scale;
  // Stored before any view scaling, because UpdateViews takes the flare's cull radius from these
  // values.
  r.values[static_cast<size_t>(k)] = a;
  const float distance = Distance(view.position, position);
  // The small constant keeps the divisor from vanishing when the camera is at the flare. With all
  // view factors 1, a size of 2 at distance 10 gives about 0.2.
  const float s = a * view.sizeFactor / ((distance + FlareDistanceConstant) * view.distanceScale) * view.pixelFactor;
  r.sizes[static_cast<size_t>(k)] = Float2{s, s * sprite->scalarB};
  if (r.smoothedVisibility != r.visibility) {
    // With a fade time of 0.5 and a frame time of 0.025 the step is 0.1. A fade time below the
    // epsilon gives a step of 1, which closes a gap of up to 1 at once.
    const float step = fadeSettings.fadeTime >= FlareEpsilon ? (engineFrameTime / fadeSettings.fadeTime) * 2.0f
                                                              : FlareNearDistance;
    const float gap = r.visibility - r.smoothedVisibility;
    // Limiting the gap to the step lets the value land exactly on the target without overshooting
    // it.
    r.smoothedVisibility += std::clamp(gap, -std::fabs(step), std::fabs(step));
  }
}

bool FlareInstance::ProjectElement(const FlareSprite* sprite, const FlareView& view, const Float3& position,
                                   Float3* out, float* angle) {
  *out = Float3{};
  *angle = 0.0f;
  const Vector4 clip = Project(position, view.viewProjection);
  if (sprite == nullptr || clip.w < FlareEpsilon) return false;
  const Float2 screen{clip.x / clip.w, clip.y / clip.w};
  const Float2 toCentre = -screen;
  // The first placement value slides the sprite along the line through the centre. For a flare at
  // (0.6, 0.2), 0 keeps it there, 1 puts it at the centre and 2 mirrors it to (-0.6, -0.2), before
  // the shift is added.
  const Float2 at = screen + toCentre * sprite->placement[0] + Float2{sprite->placement[1], sprite->placement[2]};
  *out = Float3{at.x, at.y, clip.z / clip.w};
  // The turn grows with the distance from the centre: a factor of 2 at distance 0.5 adds 1. A
  // factor that is not finite counts as 0, so the angle is not spoiled by it.
  const float turn = std::isfinite(sprite->timing[0]) ? sprite->timing[0] : 0.0f;
  *angle = sprite->placement[3] + turn * std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y);
  if (sprite->drawOptions[1] != 0) *angle += std::atan2(toCentre.y, toCentre.x);
  return true;
}

void FlareInstance::EmitElementQuad(FlareSprite* sprite, int32_t k, const FlareView& view, FlareQuadBatch& batch) {
  FlareViewRecord& r = RecordOf(views, view.index);
  if (sprite == nullptr || k < 0 || static_cast<size_t>(k) >= r.sizes.size()) return;
  const Float2 size = ElementPixels(k, view);
  if (size.x == 0.0f || size.y == 0.0f) return;
  Float3 p;
  PulledPosition(view, &p);
  Float3 at;
  float angle = 0.0f;
  if (!ProjectElement(sprite, view, p, &at, &angle)) return;
  FlareQuad quad;
  quad.texture = sprite->texture.texture;
  const Vector4 colour = static_cast<size_t>(k) < r.colours.size() ? r.colours[static_cast<size_t>(k)] : Vector4{};
  // Position, size, colour, angle and quad value are told apart only by their place in this array,
  // so reordering them changes what each one means to its reader.
  const float constants[16] = {at.x,     at.y,     size.x,    size.y,  colour.x, colour.y, colour.z, colour.w,
                               angle,    quadValue, 0.0f,     0.0f,    0.0f,     0.0f,     0.0f,     0.0f};
  std::copy(std::begin(constants), std::end(constants), quad.constants);
  batch.AppendOwned(secondPass != 0, quad);
}

Float2 FlareInstance::ElementPixels(int32_t k, const FlareView& view) const {
  // Indexed directly because RecordOf needs a mutable record and this method is const.
  const FlareViewRecord& r = views[view.index == 1 ? 1 : 0];
  if (k < 0 || static_cast<size_t>(k) >= r.sizes.size()) return Float2{};
  Float3 p;
  // Uses the same pulled point as EmitElementQuad, so size and place are derived from one depth.
  PulledPosition(view, &p);
  const Vector4 clip = Project(p, view.viewProjection);
  if (clip.w < FlareEpsilon) return Float2{};
  Float2 size = r.sizes[static_cast<size_t>(k)];
  if (scaleQueryWithDistance != 0) size = size * clip.w;
  return size;
}

void FlareInstance::EmitQuads(const FlareView& view, FlareQuadBatch& firstSet, FlareQuadBatch& secondSet) {
  // Tested here as well as in UpdateViews, so that a direct call respects the switch too.
  if (FlareDrawingSuppressed()) return;
  for (size_t k = 0; k < elements.size(); ++k) {
    auto* sprite = elements[k] != nullptr ? elements[k]->PlayerAs<FlareSprite>() : nullptr;
    // A disabled sprite is left out only here. UpdateViews still computes its values, so a
    // disabled first element goes on determining the query size.
    if (sprite != nullptr && sprite->enabled != 0) sprite->EmitQuads(this, static_cast<int32_t>(k), view, firstSet, secondSet);
  }
}

bool FlareInstance::IssueQuery(EffectDrawTarget* target, const FlareView& view, int32_t width, int32_t height,
                               uint32_t frame) {
  const int32_t v = view.index == 1 ? 1 : 0;
  FlareViewRecord& r = views[v];
  // Besides needing a request, this keeps the divisions below away from a zero width or height.
  if ((r.flags & FlareRecordQueryRequested) == 0 || width < 1 || height < 1) return false;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  EffectFlareQuery query;
  query.key = FlareManager::MeasureKey(&r);
  query.view = v;
  // A 64 pixel query on a 640 pixel wide target, projected at x = 0, gives left 0.45 and width
  // 0.1, which is centred on 0.5.
  query.left = (r.projected.x - Q1 * Q2 * r.queryWidth / w + Q4) * Q1;
  // Half the height is added because y grows upwards here. At y = 0, 48 of 480 pixels give a top
  // of 0.55, and the height of 0.1 reaches down to 0.45.
  query.top = Q1 * r.projected.y + Q1 + Q1 * r.queryHeight / h;
  query.width = Q1 * Q2 * r.queryWidth / w;
  query.height = Q3 * r.queryHeight / h;
  query.depth = r.projected.z;
  // Refused (nothing measures, or past the frame's bound), it stays
  // unanswered and reads back as none seen.
  if (target != nullptr) target->FlareQuery(query);
  // Set even without a target, so UpdateViewRecord holds back further requests while the mark
  // stands.
  r.flags |= FlareRecordQueryIssued;
  if (frame != 0) r.queryFrame = frame;
  return true;
}

// Both records are rewritten: passing 0 shows view 0 and hides view 1, whatever their earlier
// state.
void FlareInstance::ShowOnlyInView(int32_t view) {
  for (int32_t i = 0; i < 2; ++i) {
    const bool hidden = view != -1 && i != view;
    if (hidden) {
      views[i].flags |= FlareRecordHidden;
    } else {
      views[i].flags &= static_cast<uint8_t>(~FlareRecordHidden);
    }
  }
}

// Despite the name, `shown` set to true clears the hidden bit. Unlike ShowOnlyInView, naming one
// view leaves the other as it was.
void FlareInstance::SetViewHidden(int32_t view, bool shown) {
  for (int32_t i = 0; i < 2; ++i) {
    if (view != -1 && view != i) continue;
    if (shown) {
      views[i].flags &= static_cast<uint8_t>(~FlareRecordHidden);
    } else {
      views[i].flags |= FlareRecordHidden;
    }
  }
}

// Only row 2 and the translation come from the flare; the other rows stay as a default matrix has
// them.
Matrix4 FlareInstance::PlacementMatrix() const {
  Matrix4 placement;
  placement.m[2][0] = direction.x;
  placement.m[2][1] = direction.y;
  placement.m[2][2] = direction.z;
  placement.SetTranslation(position);
  return placement;
}

namespace {
// The matrix that places the flare: the override node's world matrix (its
// turn as well as its place) when it is used, else the source's.
Matrix4 SourceMatrix(const ModelInstance* source, const SceneNode* override, bool useOverride) {
  if (useOverride && override != nullptr) return override->world;
  return source != nullptr ? source->world : Matrix4{};
}

// The hide bits of an override node that hide the flare with it.
constexpr uint32_t OverrideHideBits = SceneNode::HiddenBits | 1u;
}  // namespace

void FlareInstance::Attach(ModelInstance* source, const SceneNode* override, bool useOverride) {
  if (source == attachSource && override == attachOverride) return;
  attachSource = source;
  attachOverride = override;
  useOverrideFlags = useOverride ? 1 : 0;
  // Freed before the null test, so attaching to null also drops the old relative block.
  FreeAttachBlock();
  if (source == nullptr) {
    attachOverride = nullptr;
    return;
  }
  const Matrix4 sourceMatrix = SourceMatrix(source, override, useOverride);
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, sourceMatrix)) return;  // a singular placement keeps no relative block
  // The block is the flare's placement relative to the source. Without rotation, a flare at x = 5
  // on a source at x = 3 stores 2, and when the source moves to 10 the flare lands at 12. If the
  // allocation fails the pointer is null, and UpdatePlacement puts the flare directly on the
  // source.
  attachBlock = new (std::nothrow) Matrix4(PlacementMatrix() * inverse);
}

void FlareInstance::DetachIfSource(const ModelInstance* source) {
  // The null test matters because an unattached flare has a null source, which would otherwise
  // match. A detached flare keeps its last position and direction.
  if (source == nullptr || attachSource != source) return;
  attachSource = nullptr;
  attachOverride = nullptr;
  FreeAttachBlock();
}

void FlareInstance::FreeAttachBlock() {
  delete attachBlock;
  // Reset so that Attach, DetachIfSource and the destructor can each call this without freeing the
  // block twice.
  attachBlock = nullptr;
}

// A one-time copy: it does not attach the flare, so later movement of the source is not followed
// through this call.
void FlareInstance::TakeModelPlacement(const ModelInstance* source) {
  if (source == nullptr) return;
  position = const_cast<ModelInstance*>(source)->GetNodePosition();
  direction = NormalizeOrUp(source->GetNodeDirection());
  name = source->name;
}

void FlareInstance::UpdatePlacement() {
  if (attachSource == nullptr) return;
  const bool overridden = attachOverride != nullptr;
  const Matrix4 m = SourceMatrix(attachSource, attachOverride, overridden);
  // The bit is written both ways on each update, so the flare comes back once the node is shown
  // again. UpdateViews tests it before queuing quads.
  if (overridden && useOverrideFlags != 0) {
    if ((attachOverride->hideWord & OverrideHideBits) != 0) {
      flags |= FlareHiddenByOverride;
    } else {
      flags &= static_cast<uint8_t>(~FlareHiddenByOverride);
    }
  }
  if (attachBlock != nullptr) {
    if (model != nullptr) {
      // The flare's model sits at the relative block under the source.
      model->PlaceNode(*attachBlock, ModelInstance::PlaceAbsolute);
      model->PlaceNode(m, ModelInstance::PlaceRelative);
    } else {
      const Float3 relative = attachBlock->GetTranslation();
      const Float3 facing = NormalizeOrUp(Float3{attachBlock->m[2][0], attachBlock->m[2][1], attachBlock->m[2][2]});
      position = m.TransformPoint(relative);
      // The facing goes through the direction transform so that the source's translation does not
      // bend it, and it is normalized again in case the matrix scales.
      direction = NormalizeOrUp(m.TransformDirection(facing));
    }
  } else if (model != nullptr) {
    model->PlaceNode(m, ModelInstance::PlaceAbsolute);
  } else {
    position = m.GetTranslation();
    // Taken as it stands, with any scale in the matrix; AngleBetween normalizes it before use.
    direction = Float3{m.m[2][0], m.m[2][1], m.m[2][2]};
  }
  // When there is a model it has the last word: the flare reads back where the model ended up
  // after being placed.
  if (model != nullptr) {
    position = model->GetNodePosition();
    direction = NormalizeOrUp(model->GetNodeDirection());
  }
}

void FlareInstance::SizeViewRecords(int32_t elementCount) {
  // At least one slot is kept even with no elements. Resizing preserves the values of slots that
  // remain and zeroes new ones.
  const size_t n = static_cast<size_t>(std::max(elementCount, 1));
  for (FlareViewRecord& record : views) {
    record.values.resize(n, 0.0f);
    record.sizes.resize(n, Float2{});
    record.colours.resize(n, Vector4{});
  }
}

void FlareInstance::ApplySettings(const FlareEffectDescriptor* d) {
  // Without a descriptor the flare keeps its present settings.
  if (d == nullptr) return;
  placementSettings = d->placement;
  fadeSettings = d->fade;
  for (int i = 0; i < 2; ++i) {
    distanceCurves[i] = d->distanceCurves[i];
    angleCurves[i] = d->angleCurves[i];
  }
  scaleQueryWithDistance = d->scaleQueryWithDistance;
  secondPass = d->secondPass;
  followView = d->followView;
  queryScale = d->queryScale;
  quadValue = d->quadValue;
  pullDistance = d->pullDistance;
}

}  // namespace engine
