/*
 * Forwards every queue call to one shared set of hooks, which starts out empty. The runtime's own
 * queue is installed through the same SetHooks as a foreign one, so the set installed last
 * answers.
 */
#include "physics/physics_job_queue.h"

#include "engine/hook_directory.h"
#include "physics/physics_runtime.h"

namespace engine {

namespace {
PhysicsJobQueueHooks g_hooks;

// The runtime's own queue: there only in threaded set-ups; opening it hands
// the frame's work list to the physics pool (the word takes the pool's
// thread count), finishing collects it.
bool RuntimeQueueInUse(void*) { return GetPhysicsRuntime().jobQueue != nullptr; }
bool RuntimeThreaded(void*) { return PhysicsScene::ThreadsActive(); }
void* OpenRuntimeQueue(void*, uint32_t* word, int32_t, int32_t, int32_t) {
  int32_t threads = 0;
  void* area = PhysicsScene::BeginThreadWork(&threads);
  // The word is optional; the thread count is dropped when the caller passes none.
  if (word != nullptr) *word = static_cast<uint32_t>(threads);
  return area;
}
bool FinishRuntimeQueue(void*) { return PhysicsScene::FinishThreadWork(); }
}  // namespace

ENGINE_HOOK_SLOT(PhysicsJobQueueHooks, "physics", g_hooks.inUse != nullptr);

// The struct is copied, so it may be a local as in InstallRuntimeQueue, but whatever its context
// points at must outlive the installation.
void PhysicsJobQueue::SetHooks(const PhysicsJobQueueHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : PhysicsJobQueueHooks{}; }

bool PhysicsJobQueue::InUse() { return g_hooks.inUse != nullptr && g_hooks.inUse(g_hooks.context); }

bool PhysicsJobQueue::Multithreaded() { return g_hooks.multithreaded != nullptr && g_hooks.multithreaded(g_hooks.context); }

void* PhysicsJobQueue::Open(uint32_t* word, int32_t a, int32_t b, int32_t c) {
  return g_hooks.open != nullptr ? g_hooks.open(g_hooks.context, word, a, b, c) : nullptr;
}

// Without a finish hook there is nothing to wait for, so this reports success, while the other
// calls answer false or null.
bool PhysicsJobQueue::Finish() { return g_hooks.finish == nullptr || g_hooks.finish(g_hooks.context); }

void PhysicsJobQueue::InstallRuntimeQueue() {
  const PhysicsJobQueueHooks hooks{nullptr, &RuntimeQueueInUse, &RuntimeThreaded, &OpenRuntimeQueue,
                                   &FinishRuntimeQueue};
  SetHooks(&hooks);
}

void PhysicsJobQueue::RemoveRuntimeQueue() {
  // The inUse function identifies the owner of the installed set.
  if (g_hooks.inUse == &RuntimeQueueInUse) SetHooks(nullptr);
}

}  // namespace engine
