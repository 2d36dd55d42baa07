#pragma once
// The session's frame job: a job node on the main-thread queue that runs
// its target's frame step (the session manager's network update) once per
// frame, and the module pair that makes it.
#include <cstdint>

#include "core/jobs/job_node.h"

namespace engine {

class ReplicatedJob;

// What the frame job runs.
class SessionFrameTarget {
 public:
  virtual ~SessionFrameTarget() = default;
  virtual void RunFrame() = 0;
};

class SessionFrameJob : public JobNode {
 public:
  // An unnamed kind-1 node of the frame list, moved to the main-thread queue.
  SessionFrameJob();
  ~SessionFrameJob() override = default;

  void SetTarget(SessionFrameTarget* target) { target_ = target; }
  void ClearTarget() { target_ = nullptr; }
  SessionFrameTarget* Target() const { return target_; }
  // The target's frame step, when a target is set.
  void Run() override;
  // `frameNode` runs after `node`, and every instance of `replicated` waits
  // for it.
  static void AddFrameDependencies(CoreJobNode* node, CoreJobNode* frameNode, ReplicatedJob* replicated);

 private:
  SessionFrameTarget* target_ = nullptr;
};

// The name hashes the module registers its handlers with the script
// environment under.
inline constexpr uint32_t kSessionJobHandlerA = 0xa1851c98u;
inline constexpr uint32_t kSessionJobHandlerB = 0x11fa96d4u;

struct SessionJobModule {
  // Makes the frame job and registers the two handlers; false when memory
  // runs out.
  static bool Init();
  static void Shutdown();
  static SessionFrameJob* Job();
};

}  // namespace engine
