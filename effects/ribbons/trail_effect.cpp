/*
 * Moves one ribbon segment along behind an emitter and keeps a ring of side entries in step with
 * its points, entry i holding the velocity and collided bit of point i. A tick first floats or
 * commits the newest point, then ages points and drops old ones, and last moves the committed
 * points, sweeping a sphere along a point's step until its first hit. SetMotion should therefore
 * come before Tick. The query world and the report switch are globals shared by the trails.
 */
#include "effects/ribbons/trail_effect.h"

#include <algorithm>
#include <cmath>

#include "effects/ribbons/ribbon_points.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

constexpr float UntangleLift = 1e-4f;
constexpr float DeadAge = 1.0f;
constexpr float MinCollisionRadius = 0.01f;
constexpr float FadedAlpha = 1.0f;
constexpr float NormalEpsilon = 1e-8f;
// The trail collision filter: what the sweeps of ribbon effects hit. The
// first blocking hit is wanted, so the collect-all bit of the query flags
// stays clear.
constexpr uint32_t TrailFilterMask = 0xfffecdu;
constexpr uint32_t TrailFilterFlags = 0x820u & ~phx::QueryCollectAll;

const phx::QueryWorld* g_queryWorld = nullptr;
bool g_reportsOff = false;

// The epsilon is compared with the squared length, so vectors shorter than 1e-4 come back unscaled
// and a zero vector causes no division by zero.
Float3 NormalisedOrAsIs(const Float3& v) {
  const float lengthSquared = LengthSquared(v);
  return lengthSquared < NormalEpsilon ? v : v * (1.0f / std::sqrt(lengthSquared));
}

bool CastSphere(const Float3& from, const Float3& to, float radius, Float3* hitPosition) {
  if (g_queryWorld == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(0, TrailFilterMask, TrailFilterFlags, 0);
  phx::RayHit hit;
  if (!g_queryWorld->CastWithRadius(Vector4{from.x, from.y, from.z, 0.0f}, Vector4{to.x, to.y, to.z, 0.0f}, radius,
                                    filter, &hit) ||
      !hit.hit) {
    return false;
  }
  *hitPosition = Float3{hit.position.x, hit.position.y, hit.position.z};
  return true;
}

// Scales the four bytes separately, alpha included, and cuts off fractions. The factor must lie in
// 0 to 1, or a byte could wrap.
uint32_t FadeColour(uint32_t colour, float factor) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const auto channel = static_cast<float>((colour >> shift) & 0xffu);
    out |= (static_cast<uint32_t>(channel * factor) & 0xffu) << shift;
  }
  return out;
}

}  // namespace

// The pointer is stored without ownership: the world must outlive its use here or be replaced by
// null first.
void SetTrailQueryWorld(const phx::QueryWorld* world) { g_queryWorld = world; }
const phx::QueryWorld* TrailQueryWorld() { return g_queryWorld; }
void SetTrailCollisionReportsOff(bool off) { g_reportsOff = off; }

// Tick clears the list before it records new hits, so hits not drained between two ticks are lost.
std::vector<TrailCollision> TrailEffect::DrainCollisions() {
  std::vector<TrailCollision> out;
  out.swap(collisions);
  return out;
}

void TrailEffect::PushSample(const Float3& position, const Float3& velocity) {
  const RibbonPointRing& ring = segments.At(0).points;
  const int32_t before = ring.count;
  AddPoint(0, position);
  if (ring.count == before) {
    // A full segment dropped its oldest point for this one: that point's
    // entry goes too, or every entry after it would belong to the next point.
    if (before < MaxRibbonPoints) return;  // no point was added
    pointStates.DropOldest();
  }
  pointStates.PushRaw(velocity);
}

// The side ring follows the points: one entry per point of the segment.
void TrailEffect::DropOldestSample(RibbonSegment& segment) {
  if (segment.points.count == 1) {
    segment.points.Clear();
    pointStates.Empty();
    return;
  }
  segment.points.PopFront();
  pointStates.DropOldest();
}

void TrailEffect::DropNewestSample(RibbonSegment& segment) {
  if (segment.points.count == 1) {
    segment.points.Clear();
    pointStates.Empty();
    return;
  }
  segment.points.PopBack();
  pointStates.DropNewest();
}

bool TrailEffect::Tick(const RibbonFrame& frame, float dt) {
  const TrailSettings* settings = Trail();
  if (owner == nullptr || !IsActive() || settings == nullptr) return false;
  if (segments.count == 0) {
    segments.Reserve(1);
    segments.count = 1;
    segments.tail = segments.head;
  }
  RibbonSegment& segment = segments.At(0);
  RibbonPointRing& ring = segment.points;
  elapsedTime += dt;

  for (int32_t j = 1; j < ring.count; ++j) {
    if (ring.At(j - 1).distance >= ring.At(j).distance) ring.At(j).position.z += UntangleLift;
  }
  // After this step the newest point is the floating one; the drop below and the moved test, which
  // takes ring.count - 2 as the last committed point, rely on that.
  if (ring.count == 0 || hasFloatingPoint == 0) {
    PushSample(emitterPosition, Float3{});
    hasFloatingPoint = 1;
  }
  if (ring.count > 0) {
    RibbonPoint& newest = ring.At(ring.count - 1);
    newest.position = emitterPosition;
    newest.age = 0.0f;
  }

  // The cap of 2.0e9 keeps the cast within int32_t. At a rate of 10 and 0.35 seconds the product
  // 3.5 gives 3, so with emittedCount at 2 a point is committed. A long frame still commits one
  // point, because emittedCount jumps to wanted.
  const auto wanted = static_cast<int32_t>(std::clamp(settings->twoFlagValueA * elapsedTime, 0.0f, 2.0e9f));
  const bool moved = pointStates.count >= 2 && ring.count >= 2 &&
                     Length(emitterPosition - ring.At(ring.count - 2).position) > settings->shapeSettings.settingB;
  if (pointStates.count < 2 || wanted > emittedCount || moved) {
    if (hasFloatingPoint != 0) DropNewestSample(segment);
    PushSample(emitterPosition, emitterVelocity * settings->velocityInheritance);
    emittedCount = wanted;
    hasFloatingPoint = 0;
  }

  UpdateRibbon(dt);

  // The camera is the main view: the first one in slot 0.
  const Float3* camera = nullptr;
  for (int32_t v = 0; v < frame.viewCount && frame.viewPositions != nullptr; ++v) {
    if ((frame.viewSlots != nullptr ? frame.viewSlots[v] : v) != 0) continue;
    camera = &frame.viewPositions[v];
    break;
  }
  collisions.clear();
  boundsMin = {2.0e6f, 2.0e6f, 2.0e6f};
  boundsMax = {-2.0e6f, -2.0e6f, -2.0e6f};

  if (settings->maxLength > 0.0f && ring.count > 0) {
    const float newestDistance = ring.At(ring.count - 1).distance;
    for (int32_t i = 0; i < ring.count; ++i) {
      RibbonPoint& p = ring.At(i);
      // Length can only raise an age: with maxLength 5, a point 2 behind the newest gets at least
      // 0.4, and one 5 or more behind reaches 1 and becomes due for dropping.
      p.age = std::max(p.age, std::min(std::fabs(p.distance - newestDistance) / settings->maxLength, 1.0f));
    }
  }

  // The oldest points die first; one point is always kept.
  while (ring.count > 1) {
    const float age = ring.At(0).age;
    if (!(age >= DeadAge || age < 0.0f)) break;
    DropOldestSample(segment);
  }
  const float fade = std::clamp(1.0f - settings->collisionFade, 0.0f, 1.0f);
  const int32_t walked = hasFloatingPoint != 0 ? ring.count - 1 : ring.count;
  for (int32_t i = 0; i < walked && i < pointStates.count; ++i) {
    RibbonPoint& p = ring.At(i);
    RibbonSideEntry& state = pointStates.At(i);
    // Age is a fraction of the lifetime, so a lifetime of 4 and an age of 0.25 give 1 second.
    // Ageing by length therefore also brings the end of collisionDelay nearer.
    const float elapsed = settings->lifetime * p.age;
    state.position += settings->motion.drift * dt;
    Float3 from = p.position;
    Float3 to = from + state.position * dt;
    Float3 offset;
    if (settings->cameraOffsets && settings->orientationMode == 3 && camera != nullptr) {
      const Float3 m = NormalisedOrAsIs(to - from);
      const Float3 c = NormalisedOrAsIs(from - *camera);
      const Float3 s = Cross(c, m);
      const float ramp =
          settings->offsetRampTime > 0.0f ? std::clamp(p.age * settings->lifetime / settings->offsetRampTime, 0.0f, 1.0f)
                                          : 1.0f;
      offset = (s * p.offset.x + c * p.offset.y + m * p.offset.z) * ramp;
      // The offset is taken off both ends for the sweep alone; the stored position gets it back
      // below, so it does not change where the point goes.
      from -= offset;
      to -= offset;
    }
    if (elapsed > settings->collisionDelay && (state.flag & CollidedBit) == 0) {
      const float radius = std::max(settings->collisionRadiusScale * p.lifeFade * 0.5f, MinCollisionRadius);
      Float3 hit;
      if (CastSphere(from, to, radius, &hit)) {
        state.flag |= CollidedBit;
        if (!g_reportsOff) collisions.push_back(TrailCollision{hit, radius});
      }
    }
    const bool collided = (state.flag & CollidedBit) != 0;
    // Fading compounds over ticks, as the stored colour is faded again: with collisionFade 0.25 an
    // alpha of 200 becomes 150, then 112. The value is taken before UpdateRibbonPoint and written
    // back after it, replacing whatever colour that call leaves.
    const uint32_t faded = collided ? FadeColour(p.colour, fade) : p.colour;
    UpdateRibbonPoint(p, *settings, dt, intensity, segment.modifierOffset, ring.At(0), ring.At(ring.count - 1));
    p.position = to + offset;
    if (collided) p.colour = faded;
    // A collided point whose alpha byte is down to 0 or 1 no longer widens the bounds, though it
    // still moves.
    if (!collided || static_cast<float>(faded >> 24) > FadedAlpha) {
      const float half = p.lifeFade * 0.5f;
      BoundingBox box{boundsMin, boundsMax};
      box.Include(BoundingBox{p.position - Float3{half, half, half}, p.position + Float3{half, half, half}});
      boundsMin = box.minimum;
      boundsMax = box.maximum;
    }
  }
  return true;
}

}  // namespace engine
