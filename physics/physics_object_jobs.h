#pragma once
// The physics module's object-list jobs in their two callback forms. The
// member form calls its callback with the object's address plus a fixed
// offset (an object whose per-frame step works on a part inside it); with
// an empty callback the job's own StepObject runs instead. The plain form
// calls its callback with the object itself. Both count their listed
// objects as the work of their instances. The module's three jobs: the
// character controllers (member form, the controller's step, offset 0),
// the keyframed bodies (member form with an empty callback: the keyframe
// pass per body) and the probes (plain form, the probe's run).
#include <cstdint>

#include "core/jobs/object_list_job.h"

namespace engine {

using PhysicsObjectCallback = void (*)(void* target);

struct PhysicsMemberCallback {
  PhysicsObjectCallback callback = nullptr;
  int32_t callbackOffset = 0;
};

class PhysicsMemberFormJob : public ObjectListJob {
 public:
  explicit PhysicsMemberFormJob(PhysicsMemberCallback member, const char* name = "");
  // The step of an object when the callback is empty.
  virtual void StepObject(void* object);
  PhysicsMemberCallback member;

 private:
  static void RunMember(void* self, void* object);
};

class PhysicsPlainFormJob : public ObjectListJob {
 public:
  explicit PhysicsPlainFormJob(PhysicsObjectCallback callback, const char* name = "");
  PhysicsObjectCallback callback;

 private:
  static void RunPlain(void* self, void* object);
};

}  // namespace engine
