/*
 * Keeps a ribbon's strips of points and ties the effect's lifetime to its owner and to a slot in
 * the ribbon renderer. The renderer and the attachment each hold a counted reference, and the
 * attach and detach steps keep that count right. Added points get their light, their distance
 * along the strip and their displacement from the settings and the segment's running noise, so the
 * order in which points are added matters. Settings are looked up anew in each method, and the
 * getters fall back to neutral answers when there are none.
 */
#include "effects/ribbons/ribbon_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/scene/model_instance.h"
#include "effects/ribbons/ribbon_points.h"

namespace engine {

namespace {

constexpr float MinFade = 1e-3f;
constexpr uint32_t OwnerHiddenBits = 0x41000ddu;

}  // namespace

// The seed is the low 32 bits of the effect's address, so effects alive together usually differ,
// and a sequence need not repeat from one run to the next.
RibbonEffect::RibbonEffect() { random.Seed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))); }

RibbonEffect::~RibbonEffect() {
  WeakRefBlock::DetachTarget(&weakBlock_);  // handles read the effect as gone
  if (rendererSlot != -1 && renderer != nullptr) renderer->ClearSlot(rendererSlot);
  platform::ReleaseVisibility(&visibility);
  segments.ClearAll();
}

// The subtraction returns the count before it, so 1 marks the last holder. The acquire and release
// ordering makes the other holders' writes visible to the thread that deletes.
void RibbonEffect::Release(RibbonEffect* effect) {
  if (effect != nullptr && effect->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete effect;
}

// Takes no reference itself; the caller accounts for the renderer's. The slot stays -1 when the
// renderer has no room.
void RibbonEffect::OnAdded(EffectOwner* ownerEntity) {
  owner = ownerEntity;
  rendererSlot = GetRibbonRenderer().Register(this);
  const RibbonSettings* settings = Settings();
  hideWithOwner = settings != nullptr && settings->hideWithOwner ? 1 : 0;
  if (HasBounds() && visibility.registered == 0) platform::RegisterVisibility(&visibility, 12, 0);
}

// The count starts at 1. A first attach that has a slot raises it to 2, one for the renderer and
// one for the attachment; without a slot the single reference is the attachment's. Attaching again
// adds one only if this call won a new slot.
void RibbonEffect::OnAttach(EffectOwner* ownerEntity, SceneNode*) {
  const bool registered = rendererSlot != -1;
  if (!registered) {
    OnAdded(ownerEntity);
  } else {
    owner = ownerEntity;  // a second attach keeps its slot
  }
  const bool joined = !registered && rendererSlot != -1;
  if (!attachHeld_) {
    attachHeld_ = true;
    // The made reference is the renderer's once it took the effect; a full
    // renderer leaves it to the attachment.
    if (rendererSlot != -1) AddRef();
  } else if (joined) {
    AddRef();  // the renderer's earlier reference went with its scene
  }
}

void RibbonEffect::OnDetach() {
  // The removal mark comes first because the release below may delete the effect. With a slot the
  // count goes from 2 to 1 and the renderer drops the last; without one it goes from 1 to 0 here.
  // Nothing may touch the effect after the release.
  if (rendererSlot != -1 && renderer != nullptr) RequestRemove();
  if (attachHeld_) {
    attachHeld_ = false;
    Release(this);  // the renderer, when it holds the effect, drops the last one
  } else if (rendererSlot == -1 || renderer == nullptr) {
    Release(this);  // never attached, and no renderer holds it
  }
}

bool RibbonEffect::Tick(const RibbonFrame&, float dt) {
  // A paused effect returns before the hidden flag is refreshed, so that flag keeps its last value
  // until the pause ends.
  if ((state & EffectPaused) != 0) return true;
  dt *= timeScale;
  if (hideWithOwner != 0) hidden = IsHidden() ? 1 : 0;
  UpdateRibbon(dt);
  return true;
}

void RibbonEffect::UpdateSegments(float dt) {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return;
  for (int32_t i = 0; i < segments.count; ++i) {
    RibbonSegment& segment = segments.At(i);
    if (segment.points.count >= 2) UpdateSegmentByTime(segment, *settings, dt, random);
  }
}

void RibbonEffect::Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record) {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return;
  if (renderer == nullptr) return;
  renderer->DrawStrips(context, view, record.material, segments, settings->flip, settings->widthScaleMode == 0,
                       &record.params);
}

// Light comes first, since the point is initialised with it. Then the step from the previous point
// is measured, the distance-driven noise is advanced by that step, and scale, rotation and offset
// are read from the advanced noise.
void RibbonEffect::AddPoint(int32_t segmentIndex, const Float3& position) {
  const RibbonSettings* settings = Settings();
  // A ring without a live segment there has nowhere to put the point.
  if (settings == nullptr || segmentIndex < 0 || segmentIndex >= segments.count || segments.Size() == 0) return;
  RibbonSegment& segment = segments.At(segmentIndex);
  if (settings->lightingA || settings->lightingB) {
    SampleSegmentLight(segment, position);
  } else {
    ResetSegmentLight(segment);
  }
  RibbonPoint point;
  InitRibbonPointAt(point, *settings, position, segment.light, nullptr);
  RibbonPointRing& ring = segment.points;
  float step = 0.0f;
  if (ring.count == 0) {
    // A first point has no predecessor, so it starts at a random distance and leaves the step at
    // 0.
    point.distance = random.NextFloatInRange(settings->startDistanceRange.x, settings->startDistanceRange.y);
  } else {
    // A reference into the ring, because the last point's distance may be rewritten below.
    RibbonPoint& last = ring.Slot(ring.tail);
    const float halfWidth = settings->halfWidth;
    if (settings->renderMode == 0 && std::fabs(halfWidth) > RibbonEpsilon && RibbonOptionalPathOn()) {
      // A wide camera-facing band is as long as its edge: the distance runs
      // between the points' side positions, each towards the next point.
      const Float3 lastSide = RibbonSideOffset(last, point, last.lifeFade, halfWidth);
      if (ring.count > 2) {
        const RibbonPoint& before = ring.At(ring.count - 2);
        // When the last point was added its successor was unknown and a mirrored one stood in. The
        // real successor is known now, so the last point's distance is measured again before the
        // new one builds on it.
        last.distance = Length(lastSide - RibbonSideOffset(before, last, before.lifeFade, halfWidth)) + before.distance;
      }
      // The new point has no successor yet, so the strip is assumed to go straight on: with the
      // last point at x = 1 and this one at x = 3, the mirror lies at x = 5.
      RibbonPoint mirror = point;
      mirror.position = position * 2.0f - last.position;
      step = Length(RibbonSideOffset(point, mirror, point.lifeFade, halfWidth) - lastSide);
    } else {
      step = Length(position - last.position);
    }
    point.distance = step + last.distance;
  }
  if (settings->scaleNoiseByDistance == 1) segment.scaleNoise.Advance(step, settings->scaleNoisePeriod, random);
  if (settings->offsetNoiseByDistance == 1) {
    segment.offsetNoiseX.Advance(step, settings->offsetNoisePeriods[0], random);
    segment.offsetNoiseY.Advance(step, settings->offsetNoisePeriods[1], random);
    segment.offsetNoiseZ.Advance(step, settings->offsetNoisePeriods[2], random);
  }
  UpdateSegmentModifiers(segment, *settings, random, step, 1);
  // Blends between the two bounds: 0.5 and 1.5 with a noise value of 0.25 give 0.75.
  point.noiseScale = settings->scaleMin + (settings->scaleMax - settings->scaleMin) * segment.scaleNoise.value;
  point.rotation = (settings->rotationMin + (settings->rotationMax - settings->rotationMin) *
                                                segment.rotationNoise.value) * RibbonAngleUnit;
  point.offset = Float3{};
  if (settings->offsetNoiseEnabled) {
    // Noise is recentred so that 0.5 means no shift: a value of 0.75 with an amplitude of 4 moves
    // the point by +2, and 0.25 by -2.
    point.offset.x += (2.0f * segment.offsetNoiseX.value - 1.0f) * settings->offsetNoiseAmplitudes[0];
    point.offset.y += (2.0f * segment.offsetNoiseY.value - 1.0f) * settings->offsetNoiseAmplitudes[1];
    point.offset.z += (2.0f * segment.offsetNoiseZ.value - 1.0f) * settings->offsetNoiseAmplitudes[2];
  }
  point.offset += SumModifierOffsets(segment, *settings, 1);
  // Pushed last, since the code above reads the ring's tail and count as they were before this
  // point.
  ring.PushBack(point);
}

void RibbonEffect::ReapplySettings() {
  if (renderer != nullptr) renderer->SetSlotSettings(this);
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return;
  for (int32_t s = 0; s < segments.count; ++s) {
    RibbonSegment& segment = segments.At(s);
    for (int32_t i = 0; i < segment.points.count; ++i) {
      // Existing points are set up again with the light their segment already holds; no light is
      // sampled here.
      InitRibbonPoint(segment.points.At(i), *settings, segment.light, nullptr);
    }
  }
}

void RibbonEffect::SetSettings(CatalogueDescriptorRef settingsRef) {
  // The descriptor must be replaced first, as the reapply step reads the settings through it.
  SetDescriptor(settingsRef);
  ReapplySettings();
}

void RibbonEffect::UpdateNearestViewer(const Float3& viewPosition) {
  const Float3 from = OwnerPosition();
  // Squared lengths order the same way as lengths and save the roots. The stored position only
  // ever moves closer here, so it has to be set back through SetNearestViewer before a viewer
  // farther off can count.
  if (LengthSquared(viewPosition - from) < LengthSquared(nearestViewerPosition - from)) {
    nearestViewerPosition = viewPosition;
  }
}

void RibbonEffect::RequestRestart() {
  const RibbonSettings* settings = Settings();
  // Only the first segment is looked at. A ribbon that still has points there is not reset here,
  // but the request is recorded either way.
  const bool empty = segments.count == 0 || segments.At(0).points.count == 0;
  if (empty && owner != nullptr && settings != nullptr && settings->restartOnRequest) ResetPoints();
  restartRequested = 1;
}

bool RibbonEffect::IsHidden() const {
  if (attachNode == nullptr) return false;
  // One matching bit is enough to hide the effect.
  return (attachNode->hideWord & OwnerHiddenBits) != 0;
}

uint8_t RibbonEffect::GetSettingsFlag() const {
  const RibbonSettings* settings = Settings();
  return settings != nullptr ? settings->flag : 0;
}

int32_t RibbonEffect::GetRenderMode() const {
  const RibbonSettings* settings = Settings();
  // The answer without settings is 6 and not 0, because 0 is a real mode that AddPoint handles in
  // its own way.
  return settings != nullptr ? settings->renderMode : 6;
}

float RibbonEffect::GetPointSpacing(float fade) const {
  const RibbonSettings* settings = Settings();
  // Spacing widens as the fade falls: 2 at a fade of 0.5 gives 4. The floor keeps a fade of 0 from
  // dividing by zero, giving 2000 instead.
  return settings != nullptr ? settings->pointSpacing / std::max(fade, MinFade) : 0.0f;
}

float RibbonEffect::GetBendCosine(float fade) const {
  const RibbonSettings* settings = Settings();
  // A fade of 0 gives 1 and a fade of 1 gives the full setting; a setting of 0.8 at 0.5 gives 0.9.
  return settings != nullptr ? 1.0f + (settings->bendValue - 1.0f) * fade : 1.0f;
}

// Mode 0 asks the owner's render object; an effect without one answers false.
bool RibbonEffect::TestSettingsModeFlag() const {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return false;
  if (settings->modeWord == 0) return attachNode != nullptr && (attachNode->stateFlags & (1u << 23)) != 0;
  return settings->modeWord == 1;
}

float RibbonEffect::GetDistanceFadeAt(float distance) const {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return 1.0f;
  const float span = settings->fadeFar - settings->fadeNear;
  // Equal near and far distances would divide by zero, so the fade becomes a step there.
  // Otherwise, with near 10, far 30 and a far value of 0.2, a distance of 20 gives t = 0.5 and a
  // result of 0.6.
  float t = span != 0.0f ? (distance - settings->fadeNear) / span : (distance >= settings->fadeFar ? 1.0f : 0.0f);
  t = std::clamp(t, 0.0f, 1.0f);
  return 1.0f + (settings->fadeFarValue - 1.0f) * t;
}

float RibbonEffect::GetDistanceFade() const { return GetDistanceFadeAt(Length(nearestViewerPosition - OwnerPosition())); }

float RibbonEffect::GetDistanceFadeForPoint(const Float3& point) const {
  return GetDistanceFadeAt(Length(nearestViewerPosition - point));
}

Float3 RibbonEffect::GetPointSidePosition(int32_t segmentIndex, int32_t pointIndex) const {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr || segmentIndex < 0 || segmentIndex >= segments.count) return Float3{};
  const RibbonPointRing& ring = segments.At(segmentIndex).points;
  // Zero and negative indexes count back from the end: with five points, -2 becomes 3, while 0
  // becomes 5 and is clamped to the newest point below.
  if (pointIndex <= 0) pointIndex += ring.count;
  // A side needs a following point to give the direction, so the newest point answers with its
  // plain position and an empty ring with the origin.
  if (ring.count < 2 || pointIndex < 0 || pointIndex + 1 >= ring.count) {
    return ring.count > 0 ? ring.At(std::clamp(pointIndex, 0, ring.count - 1)).position : Float3{};
  }
  const RibbonPoint& a = ring.At(pointIndex);
  return RibbonSideOffset(a, ring.At(pointIndex + 1), a.lifeFade, settings->halfWidth);
}

Float2 RibbonEffect::GetTextureScroll(float scale) {
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return Float2{};
  // Each call draws a new angle and moves the generator on, so two calls with the same scale can
  // differ. The vector is then rotated: (1, 0) turned a quarter circle at scale 2 gives (0, 2).
  const float angle = random.NextFloatInRange(settings->scrollAngleRange.x, settings->scrollAngleRange.y);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const Float2 v = settings->scrollVector;
  return Float2{(v.x * c - v.y * s) * scale, (v.x * s + v.y * c) * scale};
}

}  // namespace engine
