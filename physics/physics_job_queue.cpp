#include "physics/physics_job_queue.h"

namespace engine {

namespace {
PhysicsJobQueueHooks g_hooks;
}

void PhysicsJobQueue::SetHooks(const PhysicsJobQueueHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : PhysicsJobQueueHooks{}; }

bool PhysicsJobQueue::InUse() { return g_hooks.inUse != nullptr && g_hooks.inUse(g_hooks.context); }

bool PhysicsJobQueue::Multithreaded() { return g_hooks.multithreaded != nullptr && g_hooks.multithreaded(g_hooks.context); }

void* PhysicsJobQueue::Open(uint32_t* word, int32_t a, int32_t b, int32_t c) {
  return g_hooks.open != nullptr ? g_hooks.open(g_hooks.context, word, a, b, c) : nullptr;
}

bool PhysicsJobQueue::Finish() { return g_hooks.finish == nullptr || g_hooks.finish(g_hooks.context); }

}  // namespace engine
