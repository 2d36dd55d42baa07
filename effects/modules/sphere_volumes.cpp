/*
 * Measures how much of a segment lies inside registered spheres. Update turns the live weak
 * references into a by-value snapshot, and SegmentLengthInside sums over that copy, so a volume
 * registered, moved or resized since the last Update affects queries only after the next one.
 */
#include "effects/modules/sphere_volumes.h"

#include <cmath>
#include <new>

#include "engine/geometry.h"

namespace engine {

namespace {

const char* const g_setName = "";
SphereVolumeSet* g_set = nullptr;

}  // namespace

SphereVolumeSet::SphereVolumeSet() : JobNode(&g_setName, 1, false) {}

SphereVolumeSet::~SphereVolumeSet() {
  registered_.clear();
  snapshot_.clear();
}

void SphereVolumeSet::Register(EffectSphereVolume* volume) {
  WeakRef ref;
  if (volume != nullptr) ref.Assign(volume);
  registered_.push_back(static_cast<WeakRef&&>(ref));
}

void SphereVolumeSet::Update() {
  snapshot_.clear();
  size_t kept = 0;
  for (size_t i = 0; i < registered_.size(); ++i) {
    auto* volume = registered_[i].GetAs<EffectSphereVolume>();
    if (volume == nullptr) continue;
    snapshot_.push_back(*volume);
    // Live entries slide down over dropped ones; the test avoids moving a reference onto itself.
    if (kept != i) registered_[kept] = static_cast<WeakRef&&>(registered_[i]);
    ++kept;
  }
  registered_.resize(kept);
}

float SphereVolumeSet::SegmentLengthInside(const Float3& a, const Float3& b) const {
  const Float3 d = b - a;
  const float s = LengthSquared(d);
  // Returning early for tiny segments also keeps the division by the length below away from zero.
  if (s < SphereSegmentLengthSquaredMin || snapshot_.empty()) return 0.0f;
  const Float3 dir = d * (1.0f / std::sqrt(s));
  float total = 0.0f;
  for (const EffectSphereVolume& sphere : snapshot_) {
    const float r = sphere.radius;
    if (std::fabs(r) < SphereRadiusMin) continue;
    float dist = 0.0f;
    Float3 closest;
    if (SegmentPointQuery(sphere.centre, a, b, r, &dist, &closest, nullptr) == 0) continue;
    // Entry and exit at k either side of the closest point; an end inside
    // the sphere replaces its side.
    const float k = r - dist;
    Float3 p1 = closest - dir * k;
    Float3 p2 = closest + dir * k;
    const float rr = r * r;
    const bool aInside = LengthSquared(sphere.centre - a) < rr;
    if (aInside) p1 = a;
    // With both ends inside, p1 is a and p2 is b, so the whole segment counts; with one end
    // inside, the stretch runs from that end to the computed crossing.
    if (LengthSquared(sphere.centre - b) < rr) {
      p2 = b;
      total += Distance(p1, p2);
    } else if (aInside) {
      total += Distance(p1, p2);
    } else {
      total += 2.0f * k;
    }
  }
  return total;
}

bool InitSphereVolumeSet() {
  if (g_set == nullptr) g_set = new (std::nothrow) SphereVolumeSet();
  return true;
}

void ShutdownSphereVolumeSet() {
  delete g_set;
  // Clearing the pointer lets a later InitSphereVolumeSet build a new set.
  g_set = nullptr;
}

SphereVolumeSet* GetSphereVolumeSet() { return g_set; }

}  // namespace engine
