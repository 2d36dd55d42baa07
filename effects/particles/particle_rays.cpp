/*
 * Gathers segment casts requested by many threads, runs them as one batch and hands the hits back
 * by number. Init comes first; each frame then goes through BeginFrame, any number of Queue calls,
 * RunBatch and finally Hit. Requests wait in one queue per thread, while an atomic counter shared
 * by the threads gives each its number, which is also the index of its hit.
 */
#include "effects/particles/particle_rays.h"

#include <new>

#include "engine/atomics.h"
#include "effects/particles/thread_queues.h"
#include "engine/thread_slot.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

// The job node is given the address of this pointer, so it has to outlive the node.
const char* const g_nodeName = "";

struct RayState {
  int32_t slot = -1;
  // Counts refused requests too, until RunBatch caps it.
  int32_t counter = 0;
  std::vector<ParticleRayHit> hits;
  RayCollisionFilter filter;
  RayBatchJobNode* node = nullptr;
  ParticleSegmentCaster caster = nullptr;
};

RayState& State() {
  static RayState* state = new RayState();  // lives for the process: worker threads may outlive statics
  return *state;
}

RayRequestQueue* QueueOfThisThread(int32_t slot) { return ThreadQueueOf<RayRequestQueue>(slot); }

// Calls `visit` for the queue of every registered thread, at most
// MaxParticleRayQueues of them, under the thread lock.
template <class Visit>
void ForEachQueue(int32_t slot, Visit&& visit) {
  ForEachThreadQueue<RayRequestQueue>(slot, MaxParticleRayQueues, visit);
}

}  // namespace

void CastOnQueryWorld(const phx::QueryWorld* world, const Float3& from, const Float3& to,
                      const RayCollisionFilter& filter, ParticleRayHit* hit) {
  if (hit == nullptr) return;
  // Reset before any early return, so a miss or a null world leaves an empty hit, not an old one.
  hit->Reset();
  if (world == nullptr) return;
  phx::QueryFilter query;
  query.Init(static_cast<int32_t>(filter.group), filter.mask, filter.flags, filter.userValue);
  phx::RayHit found;
  if (!world->CastSegment(Vector4{from.x, from.y, from.z, 0.0f}, Vector4{to.x, to.y, to.z, 0.0f}, query, &found) ||
      !found.hit) {
    return;
  }
  hit->hit = true;
  hit->fraction = found.GetFraction();
  hit->position = Float3{found.position.x, found.position.y, found.position.z};
  Vector4 normal;
  // Without a normal the hit keeps its reset value, which is then also copied over the one in the
  // source record.
  if (found.GetNormal(&normal)) hit->normal = Float3{normal.x, normal.y, normal.z};
  if (const phx::Collider* collider = found.GetCollider()) {
    hit->accepts = collider->node != nullptr && (collider->node->flags & ParticleCollisionNodeBit) != 0;
  }
  hit->source = found;
  hit->source.normal = Vector4{hit->normal.x, hit->normal.y, hit->normal.z, 0.0f};
}

RayBatchJobNode::RayBatchJobNode() : JobNode(&g_nodeName, 0, false, -1) {}

void RayBatchJobNode::Run() { ParticleRays::RunBatch(); }

namespace ParticleRays {

// Calling it again keeps the slot and node but resets the filter and the counter.
bool Init() {
  RayState& s = State();
  if (s.slot < 0) s.slot = ThreadSlot::Allocate();
  if (s.slot < 0) return false;
  s.filter.Init(128, 0, 4, 0);
  if (s.node == nullptr) s.node = new RayBatchJobNode();
  AtomicStore(&s.counter, 0);
  return true;
}

void Shutdown() {
  RayState& s = State();
  if (s.slot >= 0) ThreadSlot::Free(s.slot);  // runs every thread's queue destructor
  // With no slot, Queue refuses further requests.
  s.slot = -1;
  delete s.node;
  s.node = nullptr;
  s.hits.clear();
  s.hits.shrink_to_fit();
  AtomicStore(&s.counter, 0);
}

void SetSegmentCaster(ParticleSegmentCaster caster) { State().caster = caster; }

int32_t Queue(const Float3& from, const Float3& to) {
  RayState& s = State();
  if (s.slot < 0) return -1;
  // AtomicAdd yields the value after adding, so the first request gets number 0.
  const int32_t number = AtomicAdd(&s.counter, 1) - 1;
  if (number < 0 || number >= MaxParticleRays) return -1;
  RayRequestQueue* queue = QueueOfThisThread(s.slot);
  // The number is already spent here; its hit simply stays empty.
  if (queue == nullptr) return -1;
  // Only the calling thread's own queue is touched. The number is stored in 16 bits, which limits
  // how far MaxParticleRays can be raised.
  queue->requests.push_back(RayRequest{from, to, static_cast<uint16_t>(number)});
  return number;
}

void BeginFrame() {
  RayState& s = State();
  AtomicStore(&s.counter, 0);
  if (s.slot < 0) return;
  ForEachQueue(s.slot, [](RayRequestQueue& queue) {
    queue.requests.clear();
    // RunBatch leaves the cursor past the end, so without this reset the next batch would skip
    // this queue's requests.
    AtomicStore(&queue.cursor, 0);
  });
}

void RunBatch() {
  RayState& s = State();
  // Read as unsigned, a negative count becomes huge and is capped like one that is too large.
  const uint32_t raw = static_cast<uint32_t>(AtomicLoad(&s.counter));
  const int32_t n = raw > static_cast<uint32_t>(MaxParticleRays) ? MaxParticleRays : static_cast<int32_t>(raw);
  AtomicStore(&s.counter, n);
  // Hits beyond n go with their references; the rest start empty.
  s.hits.resize(static_cast<size_t>(n));
  for (ParticleRayHit& hit : s.hits) hit.Reset();
  if (s.slot < 0) return;
  // The casts stay under the thread lock: a thread that ended in between
  // would take its queue with it.
  ForEachQueue(s.slot, [&s, n](RayRequestQueue& queue) {
    const int32_t count = static_cast<int32_t>(queue.requests.size());
    // Each pass claims one index atomically, so no request is cast twice, and unique numbers keep
    // every cast writing to a hit of its own.
    for (int32_t i = AtomicAdd(&queue.cursor, 1) - 1; i < count; i = AtomicAdd(&queue.cursor, 1) - 1) {
      const RayRequest& request = queue.requests[static_cast<size_t>(i)];
      if (request.hitSlot >= n || s.caster == nullptr) continue;
      s.caster(request.from, request.to, s.filter, std::string_view(), &s.hits[request.hitSlot]);
    }
  });
}

int32_t RequestCounter() { return AtomicLoad(&State().counter); }
int32_t HitCount() { return static_cast<int32_t>(State().hits.size()); }

const ParticleRayHit* Hit(int32_t slot) {
  RayState& s = State();
  // The -1 of a refused request gives null here. The pointer leads into the hit array, so it must
  // not be kept past the next RunBatch or Shutdown.
  return slot >= 0 && slot < HitCount() ? &s.hits[static_cast<size_t>(slot)] : nullptr;
}

const RayCollisionFilter& Filter() { return State().filter; }
RayBatchJobNode* Node() { return State().node; }

}  // namespace ParticleRays

}  // namespace engine
