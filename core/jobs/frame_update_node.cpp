#include "core/jobs/frame_update_node.h"

#include "core/jobs/frame_graph.h"
#include "core/jobs/job_node.h"

namespace engine {

namespace {

const char* const kFrameUpdateName = "frame update";

// No work of its own: the dependents wait for it, and through it for
// whatever is linked in front of it.
class FrameUpdateJobNode final : public JobNode {
 public:
  FrameUpdateJobNode() : JobNode(&kFrameUpdateName, 1, true) {}
};

FrameUpdateJobNode* g_made = nullptr;
int32_t g_owners = 0;
bool g_heldForTheRun = false;

}  // namespace

CoreJobNode* AcquireFrameUpdateNode() {
  ++g_owners;
  if (FrameUpdateNode == nullptr) {
    g_made = new FrameUpdateJobNode();
    FrameUpdateNode = g_made;
  }
  return FrameUpdateNode;
}

void ReleaseFrameUpdateNode() {
  if (g_owners <= 0) return;
  if (--g_owners > 0 || g_made == nullptr) return;
  if (FrameUpdateNode == g_made) FrameUpdateNode = nullptr;
  delete g_made;
  g_made = nullptr;
}

void HoldFrameUpdateNodeForTheRun() {
  if (g_heldForTheRun) return;
  g_heldForTheRun = true;
  AcquireFrameUpdateNode();
}

void DropFrameUpdateNodeForTheRun() {
  if (!g_heldForTheRun) return;
  g_heldForTheRun = false;
  ReleaseFrameUpdateNode();
}

}  // namespace engine
