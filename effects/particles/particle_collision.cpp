// Particle collision: each colliding particle casts the segment it moved
// this frame through the ray batch, which answers between frames; the next
// update reads the answer and bounces, slides or rests the particle, fires
// its collision children, leaves a decal and pushes an impulse.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "effects/decals/decal_manager.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/impulse_volumes.h"
#include "effects/particles/particle_params.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_rays.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "engine/log.h"

namespace engine {

namespace {

// Logged when a particle's stored number has no answer in the batch. The particle then takes no
// hit this frame and queues a new segment as usual.
constinit LogSite g_staleQuery(5, "particles", "collision query {} lies past the {} answers of the frame");

constexpr float MinBounceSpeed = 0.05f;
// Squared, so that it compares with LengthSquared without a root.
constexpr float CollisionEps2 = ParticleEps * ParticleEps;
constexpr float RestAngleRange = 6.2831853f;

// The end of the segment to cast. For a particle moving with gravity it lies one collision radius
// further down, so the surface is met by the particle's edge and not its centre: with gravity (0,
// -9.8, 0) and radius 0.1 the end is 0.1 below the position. The test on g also guards the
// division.
Float3 ProbePoint(const EmitterSettings& s, const ParticleRecord& p) {
  const float g = Length(s.gravity);
  if (g > ParticleEps && Dot(s.gravity, p.velocity) > 0.0f) return p.position + s.gravity * (s.collisionRadius / g);
  return p.position;
}

// A resting mesh particle lies with the chosen mesh axis (+X, -X, +Y, -Y,
// +Z, -Z) along the surface normal, turned about it at random.
void RestMeshOnAxis(ParticleRecord& p, int32_t axis, const Float3& normal, RandomGenerator& generator) {
  static constexpr Float3 MeshAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Float3 from;
  SelectSignedAxis(&from, axis, MeshAxes);
  const Float3 to = LengthSquared(normal) > CollisionEps2 ? Normalize(normal) : Float3{0, 1, 0};
  // Rounding can push the dot product just past 1, where acos gives NaN.
  const float cosine = std::clamp(Dot(from, to), -1.0f, 1.0f);
  Float3 pivot = Cross(from, to);
  // Parallel or opposite directions leave no cross product to turn about, so a perpendicular axis
  // is chosen: Y when the mesh axis is +X or -X, otherwise X.
  if (LengthSquared(pivot) < CollisionEps2) pivot = std::fabs(from.x) < 0.5f ? Float3{1, 0, 0} : Float3{0, 1, 0};
  const Quaternion onto = Quaternion::FromAxisAngle(pivot, std::acos(cosine));
  const Quaternion turn = Quaternion::FromAxisAngle(to, generator.NextFloatUpTo(RestAngleRange));
  const uint32_t packed = PackOrientation(Quaternion::Multiply(turn, onto));
  // The packed word is stored bit for bit in the rotation field, so from here on the field is no
  // angle. Drawing copies the same four bytes back out.
  std::memcpy(&p.rotation, &packed, 4);
  p.angularSpeed *= ParticleEps;
}

}  // namespace

// Answers the query queued by the previous update, then queues this frame's segment; the result is
// true only when a hit was handled. collisionQuery holds the slot number plus one, so 0 can mean
// no query.
bool EmitterInstance::TraceCollision(ParticleRecord& p, const Float3& start, float dt) {
  const EmitterSettings& s = *settings;
  bool handled = false;
  const uint32_t frame = ParticleUpdateStep::FrameNumber();
  // Slot numbers mean something only for the batch they were queued in. If the emitter missed a
  // frame, the same number would pick another segment's answer.
  if (p.collisionQuery != 0 && static_cast<uint32_t>(lastUpdateFrame + 1) == frame && !s.queriesOff) {
    const int32_t number = p.collisionQuery - 1;
    const ParticleRayHit* answer = ParticleRays::Hit(number);
    if (answer == nullptr) {
      g_staleQuery.Log({std::to_string(static_cast<uint32_t>(number)), std::to_string(ParticleRays::HitCount())});
    } else if (answer->hit && answer->accepts) {
      // Saturates at 255, as a wrap to 0 would give the particle its bounces again.
      p.collisionCount = static_cast<uint8_t>(std::min<int32_t>(p.collisionCount + 1, 255));
      const Float3 n = answer->normal;
      const float d = Dot(p.velocity, n);
      const Float3 t = p.velocity - n * d;
      const float speed = Length(t);
      // Friction acts along the surface and never reverses the slide. With dt 0.1 and friction 2,
      // a speed of 4 loses 0.4 and keeps 3.6, while a speed of 0.1 would lose 0.2 and so stops.
      const float f = std::max(speed, s.friction) * dt;
      const float kept = speed >= f ? speed - f : 0.0f;
      const Float3 u = LengthSquared(t) >= CollisionEps2 ? t * (1.0f / speed) : t;
      // The normal part is turned round and scaled: d = -3 with restitution 0.5 leaves the surface
      // at 1.5.
      const Float3 v = u * kept - n * (s.restitution * d);
      // maxBounces bounces are made; the hit after the last one rests.
      const bool bounce = Length(v) >= MinBounceSpeed && (s.maxBounces == -1 || p.collisionCount <= s.maxBounces);
      if (bounce) {
        p.velocity = v;
        // Moves along the normal only, until the centre is one radius off the hit plane: a centre
        // 0.02 behind it with radius 0.1 moves by 0.12.
        p.position += n * (s.collisionRadius - Dot(p.position - answer->position, n));
      } else {
        p.position = answer->position + n * s.collisionRadius;
        p.flags |= 1u;  // resting
        p.velocity = v * ParticleEps;
        if (s.geometryKind == 2 && s.restAxis >= 0 && s.restAxis < 6) RestMeshOnAxis(p, s.restAxis, n, *randomGenerator);
      }
      if (DecalManager* decals = GetDecalManager()) decals->QueueSpawn(s.collisionDecal, answer->source);
      handled = true;
    }
  }
  if (!s.queriesOff) {
    // Queued after the response, so the segment ends at the corrected position. A negative slot
    // means nothing was queued, and the next update then looks for no answer.
    const int32_t slot = ParticleRays::Queue(start, ProbePoint(s, p));
    p.collisionQuery = slot >= 0 ? static_cast<uint16_t>(slot + 1) : 0;
  }
  return handled;
}

// Runs the collision of one particle and, on a handled hit, its effects on the surroundings.
bool EmitterInstance::CollideParticle(ParticleRecord& p, const ParticleViewSet& views, const Float3& start,
                                      float dt) {
  if ((p.flags & 0x40u) == 0) {
    // Forgets the pending query, so that a particle whose flag is set again later does not read an
    // old slot.
    p.collisionQuery = 0;
    return false;
  }
  if (!TraceCollision(p, start, dt)) return false;
  const EmitterSettings& s = *settings;
  Float3 w = (stateFlags & EmitterLocalSpace) != 0 ? localMatrix.TransformPoint(p.position) : p.position;
  // The children fire before the impulse spread moves w, so they start at the particle and not at
  // the scattered point.
  FireCollisionChildren(p, views, w, dt);
  if (s.impulse) {
    const float r = s.impulseRadius != 0.0f ? s.impulseRadius : p.radius;
    if (s.impulseSpreadMax > ParticleEps) {
      const Float3 axis = (stateFlags & EmitterLocalSpace) != 0 ? localMatrix.TransformDirection(p.axis) : p.axis;
      const float distance = randomGenerator->NextFloatInRange(s.impulseSpreadMin, s.impulseSpreadMax);
      w += randomGenerator->NextDirectionInCone(axis, 3.14159265f * 0.25f) * distance;
    }
    const float strength = randomGenerator->NextFloatInRange(s.impulseStrengthMin, s.impulseStrengthMax);
    const float at[3] = {w.x, w.y, w.z};
    AddImpulseToVolumes(at, r, strength);
    AddSurfaceImpact(w, r, strength);  // a rippling surface there feels the same push
  }
  if ((stateFlags & EmitterCollidesSecond) != 0) p.age = 10.0f;
  return true;
}

// Spawns from each child emitter, CPU ones first, that is not reserved for the parent's death and
// passes its probability roll.
void EmitterInstance::FireCollisionChildren(ParticleRecord& p, const ParticleViewSet& views, const Float3& at,
                                            float dt) {
  RandomGenerator& generator = *randomGenerator;
  auto sizeFor = [&](bool inherit) { return ChildSpawnSize(p, inherit); };
  auto fires = [&](float probability) {
    // Above 1 the child fires without using up a random number; 0.25 fires on about a quarter of
    // the hits.
    if (probability > 1.0f) return true;
    return !(probability < generator.NextFloatInRange(0.0f, 1.0f));
  };
  for (int32_t i = 0; i < eventChildCount; ++i) {
    EmitterInstance* child = eventChildren[i];
    if ((child->stateFlags & EmitterChildOnDeath) != 0 || !fires(child->settings->childProbability)) continue;
    const float size = sizeFor(child->settings->inheritParentSize);
    // Written as a negation so that a NaN size is skipped too.
    if (!(size > ParticleEps)) continue;
    // Rounded up, so a small positive product still spawns one: 5 triggers at factor 0.5 give 3
    // particles. The clamp keeps the conversion to an integer in range.
    const int32_t n = static_cast<int32_t>(
        std::ceil(std::clamp(static_cast<float>(childTriggerCounts[i]) * child->spawnFactor, 0.0f, 1048576.0f)));
    child->SetPlacement(&at, &p.velocity, &p.velocity);
    child->previousPosition = child->position;  // its particles start at the hit, not along a line to it
    child->Spawn(n, views, dt, size);
  }
  for (int32_t i = 0; i < eventGpuChildCount; ++i) {
    const GpuChildEntry& entry = eventGpuChildren[i];
    // The null test must precede the probability, which is read through the settings. Unlike the
    // CPU children, the entry's count is used unscaled.
    if (entry.onDeath != 0 || entry.child->settings == nullptr || !fires(entry.child->settings->run.childProbability)) {
      continue;
    }
    const float size = sizeFor(entry.child->settings->run.inheritParentSize);
    if (size > ParticleEps) entry.child->Spawn(dt, entry.count, &at, &p.velocity, size);
  }
}

}  // namespace engine
