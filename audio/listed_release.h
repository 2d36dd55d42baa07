#pragma once
// Freeing an object that an object-list job may still list (and run in the
// current frame): the removal is posted with the release, so the object is
// deleted only once the job applied it. The object's `removalApplied` flag
// tells its destructor that nothing is left to take out of the job.
#include "core/jobs/object_list_job.h"

namespace engine {

template <class T>
void ReleaseListedObject(ObjectListJob* job, T* object) {
  if (object == nullptr) return;
  if (job == nullptr) {
    delete object;
    return;
  }
  job->RemoveAndRelease(object, [](void* listed) {
    T* t = static_cast<T*>(listed);
    t->removalApplied = true;
    delete t;
  });
}

}  // namespace engine
