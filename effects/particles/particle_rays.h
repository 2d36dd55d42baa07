#pragma once
// Collision rays of the particle update, answered in one batch per frame.
// Each thread queues its requests in a queue of its own (a thread slot); a
// shared counter numbers them, and only the first MaxParticleRays of a frame
// are queued, each with the number it drew as its hit slot. The batch sizes
// the hit array to the frame's count and casts every queued request into its
// hit; the particle update reads the hits in the next frame.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/weak_ref.h"
#include "engine/math.h"
#include "platform/physics/physics_engine.h"

namespace engine::phx {
class QueryWorld;
}

namespace engine {

inline constexpr int32_t MaxParticleRays = 2048;
// The batch collects the queues of at most this many threads.
inline constexpr int32_t MaxParticleRayQueues = 64;

struct RayRequest {
  Float3 from;
  Float3 to;
  uint16_t hitSlot = 0;
};

struct RayRequestQueue {
  std::vector<RayRequest> requests;
  int32_t cursor = 0;  // claimed atomically by the batch
};

struct ParticleRayHit {
  WeakRef object;  // what the ray hit
  bool hit = false;
  Float3 position;
  Float3 normal;
  float fraction = 1.0f;
  // Whether the hit surface takes particle collisions: a hit without a
  // collider does; a collider's node needs bit 8 of its flags.
  bool accepts = true;
  phx::RayHit source;  // the physics hit itself (decals are placed from it)
  void Reset() {
    object.Release();
    hit = false;
    position = Float3{};
    normal = Float3{};
    fraction = 1.0f;
    accepts = true;
    source = phx::RayHit{};
  }
};
inline constexpr uint64_t ParticleCollisionNodeBit = 0x100;

struct RayCollisionFilter {
  uint32_t group = 0;
  uint32_t mask = 0;
  uint32_t flags = 0;
  uint32_t userValue = 0;
  void Init(uint32_t g, uint32_t m, uint32_t f, uint32_t user) {
    group = g;
    mask = m;
    flags = f;
    userValue = user;
  }
};

// The scene's segment cast, supplied by whoever owns the collision world:
// fills `hit` for the segment from `from` to `to`.
using ParticleSegmentCaster = void (*)(const Float3& from, const Float3& to, const RayCollisionFilter& filter,
                                       std::string_view text, ParticleRayHit* hit);

// A segment cast through a collision world's queries: the hit's position,
// normal and fraction (what was hit is not weakly referenced: bodies are not
// objects of the object model). No world: no hit.
void CastOnQueryWorld(const phx::QueryWorld* world, const Float3& from, const Float3& to,
                      const RayCollisionFilter& filter, ParticleRayHit* hit);

// The batch's job node: its run is the batch.
class RayBatchJobNode : public JobNode {
 public:
  RayBatchJobNode();
  void Run() override;
};

namespace ParticleRays {
// The thread slot of the queues, the filter (group 128, mask 0, flags 4) and
// the job node. False when no thread slot is free.
bool Init();
// Frees every queue, the hits and the node.
void Shutdown();
void SetSegmentCaster(ParticleSegmentCaster caster);

// Any thread. Raises the counter; the request is queued (in the calling
// thread's queue, made on first use) only when the number it drew is below
// MaxParticleRays. Returns its hit slot, or -1 when it was not queued.
int32_t Queue(const Float3& from, const Float3& to);
// The particle runtime's frame start: the counter to 0, every queue emptied.
void BeginFrame();
// The batch: the counter clamped to MaxParticleRays, the hit array sized to
// it with every hit emptied, then each collected queue's requests claimed
// and cast.
void RunBatch();

int32_t RequestCounter();
int32_t HitCount();
// Hit `slot` of the last batch, or null outside the array.
const ParticleRayHit* Hit(int32_t slot);
const RayCollisionFilter& Filter();
RayBatchJobNode* Node();
}  // namespace ParticleRays

}  // namespace engine
