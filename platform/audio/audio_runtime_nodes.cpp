// The audio event system stand-in's four frame job nodes.
#include <new>

#include "engine/jobs/core_job.h"
#include "platform/audio/audio_event_system.h"

namespace engine::platform {

namespace {
const char* const kRuntimeNodeName = "AudioRuntimeNode";
}  // namespace

struct AudioEventSystem::RuntimeNodes {
  struct Node final : CoreJobNode {
    Node() : CoreJobNode(&kRuntimeNodeName) {}
    // The count stands alone and orders no other memory, so relaxed is enough: the add can't lose
    // a run when threads overlap.
    void Run() override { __atomic_add_fetch(&runs, 1, __ATOMIC_RELAXED); }
    int32_t runs = 0;
  };
  Node nodes[RuntimeNodeCount];
};

CoreJobNode* AudioEventSystem::RuntimeNode(int32_t index) {
  if (index < 0 || index >= RuntimeNodeCount) return nullptr;
  // The nodes are made together on the first valid request; later calls return addresses in the
  // same block.
  if (runtimeNodes_ == nullptr) {
    runtimeNodes_ = new (std::nothrow) RuntimeNodes();
    // The delete sits here because RuntimeNodes is a complete type only in this source.
    runtimeNodesDeleter_ = [](RuntimeNodes* nodes) { delete nodes; };
  }
  return runtimeNodes_ != nullptr ? &runtimeNodes_->nodes[index] : nullptr;
}

int32_t AudioEventSystem::RuntimeNodeRuns(int32_t index) const {
  // Before the first RuntimeNode call there is nothing to count, so 0 is returned.
  if (runtimeNodes_ == nullptr || index < 0 || index >= RuntimeNodeCount) return 0;
  return __atomic_load_n(&runtimeNodes_->nodes[index].runs, __ATOMIC_RELAXED);
}

}  // namespace engine::platform
