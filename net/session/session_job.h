#pragma once
// The network frame node: a job node on the main-thread queue that drives
// one bound replica link (its target) every frame, before the entity core's
// frame node; and the module pair that makes it and registers the binders
// of the two global script functions that bind and unbind the link.
#include <cstdint>

#include "core/jobs/job_node.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

class ReplicatedJob;

// What the frame node runs: the link a replica's session part owns.
class SessionFrameTarget {
 public:
  virtual ~SessionFrameTarget() = default;
  virtual void RunFrame() = 0;
};

// The interface a replica's script object reaches it by (the native pointer
// of a replica-class object addresses it): it hands out the replica's link.
class ReplicaScriptSide {
 public:
  virtual ~ReplicaScriptSide() = default;
  virtual SessionFrameTarget* FrameLink() = 0;
};

class SessionFrameJob : public JobNode {
 public:
  // An unnamed kind-1 node, not on the frame list (the runner submits every
  // listed node), moved to the main-thread queue.
  SessionFrameJob();
  ~SessionFrameJob() override = default;

  void SetTarget(SessionFrameTarget* target) { target_ = target; }
  void ClearTarget() { target_ = nullptr; }
  SessionFrameTarget* Target() const { return target_; }
  // The target's frame step, when a target is set.
  void Run() override;
  // Links the frame: the entity core's frame node runs after this one.
  void Prepare() override;
  // `frameNode` runs after `node`, and every instance of `replicated` waits
  // for it.
  static void AddFrameDependencies(CoreJobNode* node, CoreJobNode* frameNode, ReplicatedJob* replicated);

 private:
  SessionFrameTarget* target_ = nullptr;
};
// The network frame node is this job.
using NetFrameNode = SessionFrameJob;

// The global script functions SetNetFrameTarget (one object of the replica
// class) and ClearNetFrameTarget (none).
inline constexpr uint32_t kSessionJobHandlerA = 0xa1851c98u;
inline constexpr uint32_t kSessionJobHandlerB = 0x11fa96d4u;
inline constexpr uint32_t kReplicaClassHash = 0x84a9f07au;

// Their thunks: with no node both do nothing; a null, destroyed or foreign
// object leaves the target as it was.
bool SetNetFrameTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool ClearNetFrameTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                              ScriptValue* result);

struct SessionJobModule {
  // Makes the node (none when memory runs out) and registers the two
  // binders; true.
  static bool Init();
  // Removes the two binders (a later start registers them once) and
  // deletes the node.
  static void Shutdown();
  static SessionFrameJob* Job();
};

}  // namespace engine
