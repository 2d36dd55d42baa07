#pragma once
// Sphere volumes and the process-wide set that tells how much of a segment
// runs through them. Volumes live inside their owners and register by weak
// reference; the set's update drops the dead ones and rebuilds a compact
// snapshot, and the query reads only that snapshot, so it allocates nothing.
//
// The set is a job node, but nothing submits it: it sits in no frame list,
// and its update runs only when an owner of volumes calls it. The update,
// the registration and the query share the arrays without a lock and must
// not overlap.
#include <cstdint>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/math.h"
#include "engine/weak_ref.h"

namespace engine {

// Below these the segment or the sphere counts as nothing.
inline constexpr float SphereSegmentLengthSquaredMin = 1e-8f;
inline constexpr float SphereRadiusMin = 1e-6f;
inline constexpr Float3 SphereDefaultCentre{0.0f, 0.0f, 0.0f};

class EffectSphereVolume {
 public:
  EffectSphereVolume() = default;
  // A copy takes the sphere, never the weak references of the original.
  EffectSphereVolume(const EffectSphereVolume& other) : radius(other.radius), centre(other.centre) {}
  EffectSphereVolume& operator=(const EffectSphereVolume& other) {
    radius = other.radius;
    centre = other.centre;
    return *this;
  }
  // Every weak reference reads the volume as gone from here on.
  ~EffectSphereVolume() { WeakRefBlock::DetachTarget(&weakBlock); }

  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }
  const Float3& GetCentre() const { return centre; }
  void SetCentre(const Float3& value) { centre = value; }
  float GetRadius() const { return radius; }
  void SetRadius(float value) { radius = value; }

  WeakRefBlock* weakBlock = nullptr;
  float radius = 0.0f;
  Float3 centre = SphereDefaultCentre;
};

class SphereVolumeSet final : public JobNode {
 public:
  SphereVolumeSet();
  ~SphereVolumeSet() override;

  // A weak reference at the end of the registrations (a null volume leaves
  // a null entry that the next update removes).
  void Register(EffectSphereVolume* volume);
  // Drops dead and null registrations in place (order kept) and copies the
  // live volumes into the snapshot.
  void Update();
  void Run() override { Update(); }
  // The length of a..b inside the snapshot's spheres; each sphere counts on
  // its own, so overlapping spheres count their shared stretch once each.
  float SegmentLengthInside(const Float3& a, const Float3& b) const;

  int32_t RegisteredCount() const { return static_cast<int32_t>(registered_.size()); }
  const std::vector<EffectSphereVolume>& Snapshot() const { return snapshot_; }

 private:
  std::vector<EffectSphereVolume> snapshot_;
  std::vector<WeakRef> registered_;
};

// The single set, made by the effect modules' start-up (true even when
// memory ran out; the set is then null) and destroyed at their shutdown.
bool InitSphereVolumeSet();
void ShutdownSphereVolumeSet();
SphereVolumeSet* GetSphereVolumeSet();

}  // namespace engine
