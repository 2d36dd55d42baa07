/*
 * Adapts two callback forms, one with a byte offset into the object and one plain, to the static
 * function and context pointer that ObjectListJob takes.
 */
#include "physics/physics_object_jobs.h"

namespace engine {

PhysicsMemberFormJob::PhysicsMemberFormJob(PhysicsMemberCallback m, const char* name)
    : ObjectListJob(name, &RunMember, nullptr), member(m) {
  // The base was given a null context; RunMember casts it back to this job.
  context = this;
}

void PhysicsMemberFormJob::StepObject(void*) {}

void PhysicsMemberFormJob::RunMember(void* self, void* object) {
  auto* job = static_cast<PhysicsMemberFormJob*>(self);
  if (object == nullptr) return;
  if (job->member.callback == nullptr) {
    job->StepObject(object);
    return;
  }
  // The offset counts bytes: 16 passes the address 16 bytes into the object.
  job->member.callback(static_cast<unsigned char*>(object) + job->member.callbackOffset);
}

PhysicsPlainFormJob::PhysicsPlainFormJob(PhysicsObjectCallback c, const char* name)
    : ObjectListJob(name, &RunPlain, nullptr), callback(c) {
  context = this;
}

void PhysicsPlainFormJob::RunPlain(void* self, void* object) {
  auto* job = static_cast<PhysicsPlainFormJob*>(self);
  // With no callback, nothing runs; there is no StepObject fallback here.
  if (object != nullptr && job->callback != nullptr) job->callback(object);
}

}  // namespace engine
