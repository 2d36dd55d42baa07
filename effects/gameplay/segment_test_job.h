#pragma once
// Segment tests: scripts queue line segments (shots, traces) on a segment
// test job; once a frame the job measures each against the sphere around
// every target's node and tells the targets a segment passed within their
// radius, through a deferred call of their OnSegmentHit member.
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/math.h"
#include "engine/sync.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine::gameplay {

// One lock for every segment job: the queue side, the targets (their array
// as scripts change it in place, each target's radius and node) and the
// runs meet here.
Mutex& SegmentTestLock();

// The native of a sphere target: the node whose position is tested and the
// radius around it.
struct SphereTarget final : CountedObject {
  static constexpr uint32_t ClassHash = 0xb21269ffu;
  static constexpr uint32_t OnSegmentHitHash = 0xe58c68a7u;
  static SphereTarget* Create() { return new SphereTarget(); }
  float sphereRadius = 0.0f;
  ScriptRef node;
};

class SegmentTestJob final : public IndexedJobNode {
 public:
  static constexpr uint32_t ClassHash = 0xdca31edbu;

  struct QueuedSegment {
    Float3 from;
    Float3 to;
    WeakRef subject;
  };

  SegmentTestJob();
  ~SegmentTestJob() override;
  static SegmentTestJob* Create() { return new (std::nothrow) SegmentTestJob(); }
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(SegmentTestJob* job);

  // Any thread, under the segment lock.
  void QueueSegment(const Float3& from, const Float3& to, ScriptObject* subject);
  int32_t QueuedCount();
  void SetTargets(const ScriptRef& array);
  ScriptRef GetTargets();
  // Each frame before it is linked: the run waits for the frame's update
  // node, as the module's other jobs do.
  void Prepare() override;
  // Tests and clears the queued segments.
  void Run() override;

  std::atomic<int32_t> refCount{1};

 private:
  ScriptRef targets_;  // a script array of sphere target objects
  std::vector<QueuedSegment> segments_;
};

ScriptBindingTable* SphereTargetTable();
ScriptBindingTable* SegmentTestJobTable();

}  // namespace engine::gameplay
