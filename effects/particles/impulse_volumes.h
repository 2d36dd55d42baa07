#pragma once
// Volumes that receive impulses (pushes that foliage, cloth and water
// surfaces read): each keeps the last 16 impulses that landed inside it in
// a ring. The scene registers its volumes; particle hits and explosions add
// impulses. Main thread and the particle workers (one lock).
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct Impulse {
  Float3 position;
  float radius = 0.0f;
  float strength = 0.0f;
};

struct ImpulseVolume {
  static constexpr int32_t RingSize = 16;
  Float3 boundsMin;
  Float3 boundsMax;
  Impulse ring[RingSize];
  int32_t next = 0;   // where the next impulse goes
  int32_t total = 0;  // impulses received so far
};

void AddImpulseVolume(ImpulseVolume* volume);
void RemoveImpulseVolume(const ImpulseVolume* volume);
int32_t ImpulseVolumeCount();
// Into every registered volume that contains the point.
void AddImpulseToVolumes(const float position[3], float radius, float strength);

// The same push as an impact on the scene's rippling surfaces: the surface
// module installs where it goes (null: nowhere). Called from the particle
// workers; the sink must take impacts from several threads at once.
using SurfaceImpactSink = void (*)(const Float3& position, float radius, float strength);
void SetSurfaceImpactSink(SurfaceImpactSink sink);
void AddSurfaceImpact(const Float3& position, float radius, float strength);

}  // namespace engine
