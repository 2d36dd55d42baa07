/*
 * Collects line segments and, on each run, tests them against the spheres around a set of target
 * nodes, posting a callback to each target that a segment comes close enough to. QueueSegment and
 * SetTargets fill the job, Prepare makes it wait for the frame's update node, and Run tests and
 * empties the queue. One lock shared by all these jobs guards the queue and the targets.
 */
#include "effects/gameplay/segment_test_job.h"

#include <new>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_graph.h"
#include "effects/gameplay/gameplay_callbacks.h"
#include "engine/geometry.h"
#include "engine/sync.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine::gameplay {

namespace {

const char* const kSegmentTestJobName = "";

// Gives null for a subject that is gone or destroyed; the hit is still posted, just without a
// subject.
ScriptObject* LiveSubject(const WeakRef& ref) {
  auto* object = ref.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

}  // namespace

Mutex& SegmentTestLock() {
  static Mutex lock;
  // A local static is initialized once even when several threads arrive together, so Init has
  // finished before a caller gets the lock.
  static const bool ready = (lock.Init(), true);
  (void)ready;
  return lock;
}

SegmentTestJob::SegmentTestJob() : IndexedJobNode(&kSegmentTestJobName, false) {
  queueWord &= ~0x7u;
  RegisterIndexed();
}

SegmentTestJob::~SegmentTestJob() { MarkPendingIfIndexed(); }

void SegmentTestJob::Release(SegmentTestJob* job) {
  // Freed once no frame graph may still run the node.
  if (job != nullptr && job->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    ReleaseAfterFrameGraph(job, [](void* object) { delete static_cast<SegmentTestJob*>(object); });
  }
}

void SegmentTestJob::QueueSegment(const Float3& from, const Float3& to, ScriptObject* subject) {
  MutexLock hold(SegmentTestLock());
  QueuedSegment segment{from, to, {}};
  // The weak reference does not keep the subject alive while the segment waits.
  if (subject != nullptr) segment.subject.Assign(subject, subject->WeakBlockSlot());
  segments_.push_back(std::move(segment));
}

int32_t SegmentTestJob::QueuedCount() {
  MutexLock hold(SegmentTestLock());
  // Only a snapshot: another thread may queue or run segments as soon as the lock is released.
  return static_cast<int32_t>(segments_.size());
}

void SegmentTestJob::SetTargets(const ScriptRef& array) {
  MutexLock hold(SegmentTestLock());
  targets_ = array;
  // Scripts go on changing the array in place: those changes take the lock
  // the runs hold too.
  if (ScriptArrayPayload* payload = GetScriptArray(targets_)) payload->guard = &SegmentTestLock();
}

ScriptRef SegmentTestJob::GetTargets() {
  MutexLock hold(SegmentTestLock());
  return targets_;
}

void SegmentTestJob::Prepare() {
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(this, FrameUpdateNode);
}

void SegmentTestJob::Run() {
  // Held for the whole run, so a segment queued meanwhile waits and belongs to the next run.
  MutexLock hold(SegmentTestLock());
  const ScriptArrayPayload* array = targets_ && !targets_->IsDestroyed() ? GetScriptArray(targets_) : nullptr;
  const uint32_t handle = SphereTargetTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(0));
  for (const QueuedSegment& segment : segments_) {
    for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
      ScriptObject* object = array->At(i).AsObject();
      if (object == nullptr || object->IsDestroyed()) continue;
      SphereTarget* target = CountedNativeOf<SphereTarget>(object);
      if (target == nullptr) continue;
      const TransformAttachment* attachment = ResolveNodeAttachmentObject(&target->node);
      Matrix4 m;
      if (attachment == nullptr || !attachment->Evaluate(&m)) continue;
      float distance = 0.0f;
      SegmentPointQuery(m.GetTranslation(), segment.from, segment.to, 0.0f, &distance, nullptr, nullptr);
      // Exactly at the radius is not close enough.
      if (!(distance < target->sphereRadius)) continue;
      ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
      ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
      if (vm == nullptr) continue;
      // Posted to the target's own VM and not called here, since a script could queue new segments
      // while this loop walks the list. The point passed on is the segment's start, not the
      // closest point.
      PostObjectVectorCallback(&vm->EventQueue(), object, handle, LiveSubject(segment.subject), segment.from);
    }
  }
  // Emptied even when there is no target array, so old segments are not tested against targets set
  // later.
  segments_.clear();
}

}  // namespace engine::gameplay
