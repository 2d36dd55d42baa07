#pragma once
// The per-frame effect request queue: a main-thread job node. Requests that
// arrive (from any thread) wait in `pending` under the lock; once per frame
// the queue drains them into its ring, expanding each into sub-requests,
// and serves the oldest within the budget (budget + 1 a frame) plus every
// request older than the age limit. The frame callback that runs after the
// frame's jobs drops what arrived after the drain.
//
// A definition's handler is the handler of its class in the request-class
// registry (the class's handler index).
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/globals/config_variable.h"
#include "core/jobs/job_node.h"
#include "core/objects/object_types.h"
#include "effects/gameplay/effect_requests.h"
#include "engine/sync.h"

namespace engine::gameplay {

class EffectRequestHandler;

// Requests served per frame beyond the first, and the age (milliseconds)
// past which a queued request is served regardless of the budget. Both 0 by
// default: every run serves the whole ring.
extern IntVariable RequestBudget;
extern IntVariable RequestMaxAge;

class EffectRequestQueue final : public JobNode {
 public:
  // Empty name, in the frame list, on the main-thread queue. Handlers come
  // from `registry` (the request-class registry when null).
  explicit EffectRequestQueue(const TypeRecordRegistry* registry = nullptr);
  ~EffectRequestQueue() override;

  // The job: Drain, then Serve.
  void Run() override;
  // Every frame the queue runs after the frame's update node; the queue
  // holds it too, so it has one without a job system running.
  void Prepare() override;

  // Any thread: appends a copy with one more count on the definition and
  // the current time.
  void Enqueue(const EffectRequest& request, const DescriptorRef& definition);
  // Moves the pending requests into the ring (those whose target is alive)
  // and queues their sub-requests, stamped with the time of the drain.
  void Drain();
  // Serves from the oldest; returns how many were popped (also those whose
  // target was gone).
  int32_t Serve();
  // Drops what is pending without carrying it out.
  void ClearPending();

  int32_t PendingCount();
  int32_t QueuedCount() const { return ring_.size; }
  const RingArray<QueuedEffectRequest>& Ring() const { return ring_; }
  // Served in the last run of Serve.
  int32_t LastServed() const { return lastServed_; }
  // Served since the last call (main thread).
  int32_t TakeServed() {
    const int32_t served = servedSinceTaken_;
    servedSinceTaken_ = 0;
    return served;
  }

 private:
  std::vector<QueuedEffectRequest> pending_;
  RingArray<QueuedEffectRequest> ring_;
  Mutex lock_;
  const TypeRecordRegistry* registry_;
  int32_t lastServed_ = 0;
  int32_t servedSinceTaken_ = 0;
};

// The handler of a definition in `registry` (the request-class registry
// when null); null when it has none.
EffectRequestHandler* HandlerOf(const DescriptorRef& definition, const TypeRecordRegistry* registry = nullptr);

// Carries a request and its sub-requests out on the calling thread with the
// definition's handler.
void ExecuteNow(const EffectRequest& request, const DescriptorRef& definition,
                const TypeRecordRegistry* registry = nullptr);
// The same with a given handler.
void ExecuteNowWith(EffectRequestHandler* handler, const EffectRequest& request, const DescriptorRef& definition);

// The module's queue while the module runs (null otherwise); the module
// installs it at start-up and removes it at shutdown.
EffectRequestQueue* GetRequestQueue();
void SetRequestQueue(EffectRequestQueue* queue);

// The common Submit of the request classes: the copy gets its weight and
// isPrimary 1; deferred goes to the queue (carried out now when the module
// has no queue), else it runs at once.
bool SubmitRequest(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                   bool deferred);
// Hands a request to its definition's handler; false without one.
bool SubmitEffectRequest(const DescriptorRef& definition, const EffectRequest& request, bool deferred);

// A named effect definition: registered, or made from its definition
// document (EffectDefinitionFolder + name + ".def", naming its base under
// "type"). Null for an empty name and (logged at level 5) for a name that
// neither gives. A name a peer sent (fromPeer) is only looked up: what a
// peer names loads no file here.
RecordDescriptor* FindDefinition(std::string_view name, bool fromPeer = false);

}  // namespace engine::gameplay
