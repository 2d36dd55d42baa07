// Target tracking: 1,000 trackers, each listing 50 of 200 moving targets,
// updated by the tracker job on one and on eight workers in one run, with
// the speed-up and the allocations of a steady frame (none expected).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench_jobs.h"
#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "views/target_tracking.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/thread.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// A node attachment object whose part holds a count of its attachment.
struct EndpointObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  // Keep this right behind the header: InitNodeAttachmentPart is given only the header's address
  // and has to reach the part from there.
  ScriptNativePart part{nullptr, nullptr};
  ~EndpointObject() {
    // A null holder means the part was never set up, so there is nothing to give back.
    if (part.holder != nullptr) part.holder->destroy(&part);
  }
};

struct Spot {
  Entity* entity = Entity::Create("bench spot");
  // Declared after entity because its initialiser uses it. The constructor body then ties both to
  // the object.
  TransformAttachment* attachment = NewEntityFollowAttachment(entity);
  EndpointObject object;
  Spot() { InitNodeAttachmentPart(&object.header, attachment); }
  ~Spot() {
    // The object is destroyed by hand so that the part's count goes before the spot's own counts
    // below. An empty one is then built in its place, because the member is destroyed again when
    // this destructor ends. Its holder is null, so the second time does nothing.
    object.~EndpointObject();
    new (&object) EndpointObject();
    TransformAttachment::Release(attachment);
    entity->Release();
  }
  void MoveTo(const Float3& at) {
    // Starting from identity, each move also resets rotation and scale.
    Matrix4 m = Matrix4::Identity();
    m.SetTranslation(at);
    entity->SetWorldMatrix(m);
  }
  ScriptRef Ref() { return ScriptRef(&object.header); }
};

struct TrackingScene {
  static constexpr int32_t Trackers = 1000;
  static constexpr int32_t Targets = 200;
  static constexpr int32_t PerTracker = 50;
  // Ref() hands out an address inside a Spot, so the spots sit behind unique_ptr and stay put
  // while the vectors grow.
  std::vector<std::unique_ptr<Spot>> views, spots;
  std::vector<TrackerTarget*> targets;
  std::vector<std::unique_ptr<TargetTracker>> trackers;
  int32_t frame = 0;

  TrackingScene() {
    for (int32_t i = 0; i < Targets; ++i) {
      spots.push_back(std::make_unique<Spot>());
      auto* t = new TrackerTarget();
      t->SetEndpointA(spots.back()->Ref());
      t->radius = 0.5f;
      targets.push_back(t);
    }
    for (int32_t i = 0; i < Trackers; ++i) {
      views.push_back(std::make_unique<Spot>());
      views.back()->MoveTo({static_cast<float>(i % 40) - 20.0f, 0.0f, -30.0f});
      auto tracker = std::make_unique<TargetTracker>();
      tracker->SetViewSource(views.back()->Ref());
      tracker->zones[0] = {40.0f, 200.0f, 150.0f, 1.0f};
      tracker->zones[1] = {15.0f, 100.0f, 80.0f, 1.0f};
      tracker->zones[2] = {5.0f, 50.0f, 40.0f, 1.0f};
      tracker->lockTime = 0.5f;
      for (int32_t k = 0; k < PerTracker; ++k) {
        // The 50 offsets run from 0 to 147, below 200, so no tracker lists a target twice. Tracker
        // 10 starts at 70, reaches 199 at k = 43 and goes on at 2.
        tracker->AddTarget(targets[static_cast<size_t>((i * 7 + k * 3) % Targets)]);
      }
      trackers.push_back(std::move(tracker));
    }
    Move();
  }
  ~TrackingScene() {
    // The trackers hold raw pointers to the targets, so they go first. The spots follow as
    // members, after this body.
    trackers.clear();
    for (TrackerTarget* t : targets) TrackerTarget::Release(t);
  }
  void Move() {
    ++frame;
    for (int32_t i = 0; i < Targets; ++i) {
      const float f = static_cast<float>(i);
      // The x shift climbs by 0.1 per frame and drops back to 0 every 20 frames. Target 150 at
      // frame 5 stands at (30.5, 2.5, 70).
      spots[static_cast<size_t>(i)]->MoveTo(
          {(f - 100.0f) * 0.6f + static_cast<float>(frame % 20) * 0.1f, (f - 100.0f) * 0.05f, 10.0f + f * 0.4f});
    }
  }
};

// The allocations of the timed part of the rounds.
int64_t g_roundAllocations = 0;

double TrackingRound(TargetTrackerJob& job, TrackingScene& scene, CoreJobNode& done) {
  // Moving the targets is setup and stays outside both the clock and the allocation count.
  scene.Move();
  const int64_t before = HeapAllocationCount();
  const auto t0 = Clock::now();
  job.ApplyPending();
  job.AdvanceTargets(FrameDeltaTime);
  bench::RunInstancesAndWait(job, done);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  g_roundAllocations += HeapAllocationCount() - before;
  return seconds;
}

// Both worker counts in one run: the best of several rounds each.
void BM_TrackingSpeedup(benchmark::State& state) {
  bench::JobSystem jobs(6);
  TrackingScene scene;
  FrameDeltaTime = 1.0f / 60.0f;
  // Seeds larger than any real round, so the first timed round replaces them.
  double best[2] = {1e9, 1e9};
  double steadyAllocations = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      TargetTrackerJob job(k == 0 ? 1 : 8);
      for (auto& t : scene.trackers) job.Add(t.get(), true);
      CoreJobNode done;
      // Two untimed rounds let the new job take in its trackers and settle. Their allocations are
      // dropped by the reset below.
      TrackingRound(job, scene, done);
      TrackingRound(job, scene, done);
      g_roundAllocations = 0;
      for (int r = 0; r < 5; ++r) best[k] = std::min(best[k], TrackingRound(job, scene, done));
      // The divisor must match the five rounds above. The maximum keeps the worst result of both
      // worker counts: 10 allocations over five rounds would show as 2.
      steadyAllocations = std::max(steadyAllocations, static_cast<double>(g_roundAllocations) / 5.0);
      // The trackers outlive this job and are added to the next one, so they are taken out first.
      for (auto& t : scene.trackers) job.Remove(t.get(), true);
    }
  }
  state.counters["one_worker_ms"] = best[0] * 1e3;
  state.counters["eight_workers_ms"] = best[1] * 1e3;
  state.counters["speedup"] = best[1] > 0.0 ? best[0] / best[1] : 0.0;
  state.counters["allocations_per_frame"] = steadyAllocations;
}
// Three iterations with two worker counts and seven rounds each make 42 rounds in all.
BENCHMARK(BM_TrackingSpeedup)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine
