/*
 * Routes effect requests to the handler of their definition, either at once on the calling thread
 * or through the frame queue. SubmitRequest weighs a copy and passes it to Enqueue or
 * ExecuteNowWith; Run later drains pending_ into ring_ and serves from the ring's front. Both
 * routes end in CarryOut, which resolves the target, asks Accept and then calls Execute. lock_
 * guards pending_ alone: ring_ and the served counters are used without it, so Drain and Serve
 * must stay on the thread that runs the job.
 */
#include "effects/gameplay/effect_request_queue.h"

#include <atomic>
#include <cmath>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_update_node.h"
#include "core/objects/object_attachments.h"
#include "core/objects/descriptor_refs.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "script/shared/log_emitters.h"

namespace engine::gameplay {

// The age limit is declared before the budget: the settings register in
// this order.
IntVariable RequestMaxAge("effects.gameplay.requestMaxAge");
IntVariable RequestBudget("effects.gameplay.requestBudget");

namespace {

constexpr const char* LogCategory = "EffectGameplay";
constexpr TypedLogSite<std::string_view> UnknownDefinitionLog(5, LogCategory, "Unknown effect definition '{}'");
constexpr TypedLogSite<std::string_view> UnknownEventDefinitionLog(5, LogCategory,
                                                                   "Event definition '{}' unknown, default used");
// Compared with a squared length, so the cut-off is a length of 0.001.
constexpr float ImpulseEpsilon = 1e-6f;

// Not owned. The release store pairs with the acquire load, so a thread that sees the pointer also
// sees the finished queue behind it.
std::atomic<EffectRequestQueue*> g_queue{nullptr};

// The request served at a slot is replaced by a default one in place.
void ResetSlot(QueuedEffectRequest& slot) { slot = QueuedEffectRequest(); }

// Copies of the request for each used slot: not primary, with the weight of
// the original; `take` gets each sub-request its handler made.
template <class Take>
void ForEachSubRequest(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                       Take&& take) {
  SubRequestSlots& slots = SubRequestSlots::ForThisThread();
  slots.Clear();
  handler->Expand(definition, &slots, request);
  // Read once before the loop, so entries added by MakeSubRequest are not visited.
  const int32_t used = slots.count;
  for (int32_t j = 0; j < used && j < SubRequestSlots::Capacity; ++j) {
    // Each pass starts from a fresh copy of the parent, so changes made for one sub-request do not
    // reach the next.
    EffectRequest sub = request;
    sub.isPrimary = 0;
    sub.weight = handler->Weight(definition, request);
    handler->MakeSubRequest(definition, j, &slots, &sub);
    take(sub);
  }
  // Releases the weak references now; otherwise they would be held until this thread's next
  // expansion.
  slots.Clear();
}

// The target is resolved here rather than at submission because it can die while the request
// waits. A dead target, or a refusal by Accept, ends the request silently.
void CarryOut(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
              bool fromQueue) {
  if (!request.target.IsValid()) return;
  void* context = request.target.Resolve();
  if (context != nullptr && handler->Accept(definition, context, request)) {
    handler->Execute(definition, context, request, fromQueue);
  }
}

}  // namespace

std::string_view EffectTargetRef::GetName() const {
  const CompositeObject* target = Resolve();
  return target != nullptr ? target->GetName().View() : std::string_view();
}

const RecordDescriptor* DefaultEventDefinition() {
  const MemberDesc* type = GetEffectDefinitionClassDesc()->FindOrResolveType(DefaultDefinitionRecord::TypeName);
  return type != nullptr ? RecordOf(type->defaultDescriptor) : nullptr;
}

std::string_view GetDefinitionName(const EffectRequestEvent& event) {
  const MemberDesc* type = event.definition != nullptr ? event.definition->typeRecord : nullptr;
  return type != nullptr ? type->name.View() : std::string_view();
}

void SetDefinitionByName(EffectRequestEvent* event, std::string_view name) {
  // This lookup may load the definition. An unknown non-empty name is logged by FindDefinition and
  // again below; an empty one is logged only below. The result can still be null if the default is
  // not registered.
  const RecordDescriptor* definition = FindDefinition(name);
  if (definition == nullptr) {
    UnknownEventDefinitionLog.Log(name);
    definition = DefaultEventDefinition();
  }
  event->definition = definition;
}

// Vector (0, 3, 4) has squared length 25, so scale is 0.2 and the direction (0, 0.6, 0.8);
// threshold 50 gives (0, 30, 40). A vector below the cut-off is multiplied as it stands, which
// keeps a zero vector zero and avoids dividing by zero.
Float3 GetImpulse(const EffectRequestEvent& event) {
  Float3 v = event.request.vector;
  const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (lengthSquared >= ImpulseEpsilon) {
    const float scale = 1.0f / std::sqrt(lengthSquared);
    v = {v.x * scale, v.y * scale, v.z * scale};
  }
  return {v.x * event.threshold, v.y * event.threshold, v.z * event.threshold};
}

// NoPosition is an ordinary finite number, so a request without a position passes. Weight, score
// and the other request values are not looked at.
bool HasFiniteValues(const EffectRequestEvent& event) {
  const EffectRequest& r = event.request;
  const float values[] = {event.threshold, r.vector.x, r.vector.y, r.vector.z, r.position.x, r.position.y, r.position.z};
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

bool IsDefinitionOfType(const RecordDescriptor* definition, std::string_view typeName) {
  return definition != nullptr && definition->IsTypeNamed(typeName);
}

bool IsDefinitionOf(const EffectRequestEvent& event, std::string_view typeName) {
  return IsDefinitionOfType(event.definition, typeName);
}

// Built with shifts, so the result does not depend on the host's byte order: bytes 01 02 00 00
// give 0x0201. The casts come first so that a high fourth byte is not shifted into the sign bit of
// an int.
uint32_t GetDefinitionFlags(const EffectRequestEvent& event) {
  const MemberDesc* type = event.definition != nullptr ? event.definition->typeRecord : nullptr;
  if (type == nullptr) return 0;
  // The first flag byte is the word's low byte.
  return static_cast<uint32_t>(type->flags[0]) | static_cast<uint32_t>(type->flags[1]) << 8 |
         static_cast<uint32_t>(type->flags[2]) << 16 | static_cast<uint32_t>(type->flags[3]) << 24;
}

namespace {

ScriptObject* ScriptObjectOfRef(const WeakRef& ref) {
  auto* object = ref.GetAs<CompositeObject>();
  ScriptObject* script = object != nullptr ? object->scriptObject.Get() : nullptr;
  return script != nullptr && !script->IsDestroyed() ? script : nullptr;
}

void PointAtSceneObject(WeakRef* ref, ScriptObject* object) {
  CompositeObject* scene = object != nullptr && !object->IsDestroyed() ? SceneObjectOfScriptObject(object) : nullptr;
  if (scene != nullptr) {
    ref->Assign(scene, scene->WeakBlockSlot());
  } else {
    // Released rather than left alone, so a failed set does not keep the previous object.
    ref->Release();
  }
}

}  // namespace

ScriptObject* GetRequestOwner(const EffectRequestEvent& event) { return ScriptObjectOfRef(event.request.ownerRef); }
ScriptObject* GetRequestLink(const EffectRequestEvent& event) { return ScriptObjectOfRef(event.request.linkRef); }
void SetRequestOwner(EffectRequestEvent* event, ScriptObject* object) {
  PointAtSceneObject(&event->request.ownerRef, object);
}
void SetRequestLink(EffectRequestEvent* event, ScriptObject* object) {
  PointAtSceneObject(&event->request.linkRef, object);
}

// The reference points into entries. Adding a new key can reallocate that vector, so do not hold a
// ring across a call with another key.
RingArray<TimedPosition>& TimedPositionHistory::RingFor(uint64_t nameKey) {
  for (Entry& entry : entries) {
    if (entry.nameKey == nameKey) return entry.ring;
  }
  entries.push_back(Entry{nameKey, {}});
  return entries.back().ring;
}

SubRequestSlots& SubRequestSlots::ForThisThread() {
  static thread_local SubRequestSlots slots;
  return slots;
}

EffectRequestHandler* HandlerOf(const DescriptorRef& definition, const TypeRecordRegistry* registry) {
  return GetRecordHandler(registry != nullptr ? registry : GetEffectRequestClassDesc(), &definition);
}

EffectRequestQueue::EffectRequestQueue(const TypeRecordRegistry* registry)
    : JobNode(nullptr, 0, true), registry_(registry) {
  lock_.Init();
  SetMainThread();
  AcquireFrameUpdateNode();
}

// Does not clear the global queue pointer, so that must be reset, and other threads must be done
// enqueuing, before the lock goes away.
EffectRequestQueue::~EffectRequestQueue() {
  ReleaseFrameUpdateNode();
  // Dropped requests release their references here, with the queue's.
  lock_.Destroy();
}

void EffectRequestQueue::Prepare() {
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(this, FrameUpdateNode);
}

// Draining first lets requests that are already pending be served in the same run. What a handler
// defers during Serve lands in pending_, not in the ring being served.
void EffectRequestQueue::Run() {
  Drain();
  Serve();
}

void EffectRequestQueue::Enqueue(const EffectRequest& request, const DescriptorRef& definition) {
  MutexLock hold(lock_);
  QueuedEffectRequest& entry = pending_.emplace_back();
  entry.request = request;
  entry.definition = definition;
  entry.enqueueTicks = GetTimerTicks();
}

// The lock is held while handlers expand requests, so Expand and MakeSubRequest must not enqueue
// here: growing pending_ would invalidate the loop.
void EffectRequestQueue::Drain() {
  MutexLock hold(lock_);
  for (QueuedEffectRequest& p : pending_) {
    EffectRequestHandler* handler = HandlerOf(p.definition, registry_);
    if (p.request.target.IsValid() && p.request.target.Resolve() != nullptr) {
      // PushSlot hands back a slot with its old content, so every field is assigned. The reference
      // lasts only until the next push, which may reallocate the ring.
      QueuedEffectRequest& slot = ring_.PushSlot();
      slot.request = p.request;
      slot.definition = p.definition;
      slot.enqueueTicks = p.enqueueTicks;
      slot.reserved = 0;
    }
    if (handler == nullptr) continue;
    // Runs even when the parent was not pushed, so sub-requests can outlive a parent whose target
    // is gone. They follow their parent in the ring.
    ForEachSubRequest(handler, p.definition, p.request, [&](const EffectRequest& sub) {
      if (!sub.target.IsValid()) return;
      QueuedEffectRequest& slot = ring_.PushSlot();
      slot.request = sub;
      slot.definition = p.definition;
      slot.enqueueTicks = GetTimerTicks();
      slot.reserved = 0;
    });
  }
  pending_.clear();  // storage kept
}

int32_t EffectRequestQueue::Serve() {
  const int32_t budget = RequestBudget.Value();
  const int32_t maxAge = RequestMaxAge.Value();
  int32_t served = 0;
  while (!ring_.Empty()) {
    // Refers into the ring's storage. It stays valid while the handler runs because deferred
    // submissions go to pending_ and do not grow the ring.
    QueuedEffectRequest& e = ring_.Front();
    const uint64_t stamp = static_cast<uint64_t>(e.enqueueTicks);
    // With budget 2 and only young requests, served is 0, 1 and 2 for the three that pass, and the
    // loop stops at 3. A negative age limit counts as 0, since the unsigned cast would turn -1
    // into a huge one.
    if (!Stopwatch::HasElapsed(&stamp, static_cast<uint32_t>(maxAge < 0 ? 0 : maxAge)) && served > budget) break;
    if (EffectRequestHandler* handler = HandlerOf(e.definition, registry_)) CarryOut(handler, e.definition, e.request, true);
    // Must come before PopFront, which moves head but leaves the content; without it the slot
    // would hold its references until reused.
    ResetSlot(e);
    ring_.PopFront();
    ++served;
  }
  lastServed_ = served;
  servedSinceTaken_ += served;
  return served;
}

void EffectRequestQueue::ClearPending() {
  MutexLock hold(lock_);
  // Requests already drained into ring_ are untouched.
  pending_.clear();
}

int32_t EffectRequestQueue::PendingCount() {
  MutexLock hold(lock_);
  return static_cast<int32_t>(pending_.size());
}

void ExecuteNow(const EffectRequest& request, const DescriptorRef& definition, const TypeRecordRegistry* registry) {
  ExecuteNowWith(HandlerOf(definition, registry), request, definition);
}

void ExecuteNowWith(EffectRequestHandler* handler, const EffectRequest& request, const DescriptorRef& definition) {
  if (handler == nullptr) return;
  CarryOut(handler, definition, request, false);
  // Expansion follows the parent's Execute, so the handler expands with its effects already
  // applied. On the queued route Drain expands before the parent is served.
  ForEachSubRequest(handler, definition, request,
                    [&](const EffectRequest& sub) { CarryOut(handler, definition, sub, false); });
}

EffectRequestQueue* GetRequestQueue() { return g_queue.load(std::memory_order_acquire); }
void SetRequestQueue(EffectRequestQueue* queue) { g_queue.store(queue, std::memory_order_release); }

// The handler must not be null, as it is used unchecked. Any weight or isPrimary set by the caller
// is overwritten, and the weight is fixed at submission, not when the request is served.
bool SubmitRequest(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                   bool deferred) {
  const DescriptorRef held = definition;  // kept for the call
  EffectRequest copy = request;
  copy.weight = handler->Weight(held, request);
  copy.isPrimary = 1;
  EffectRequestQueue* queue = GetRequestQueue();
  if (deferred && queue != nullptr) {
    // The handler is not stored: Drain and Serve look it up again from the definition in the
    // queue's own registry.
    queue->Enqueue(copy, held);
  } else {
    ExecuteNowWith(handler, copy, held);
  }
  // Means the request was handed on, not that a target accepted it.
  return true;
}

bool SubmitEffectRequest(const DescriptorRef& definition, const EffectRequest& request, bool deferred) {
  EffectRequestHandler* handler = HandlerOf(definition);
  return handler != nullptr && handler->Submit(definition, request, deferred);
}

RecordDescriptor* FindDefinition(std::string_view name, bool fromPeer) {
  if (name.empty()) return nullptr;
  const TypeRecordRegistry* registry = GetEffectDefinitionClassDesc();
  const MemberDesc* type = fromPeer ? registry->FindOrResolveType(name) : registry->FindOrLoadType(name);
  RecordDescriptor* definition = type != nullptr ? RecordOf(type->defaultDescriptor) : nullptr;
  if (definition == nullptr) UnknownDefinitionLog.Log(name);
  return definition;
}

}  // namespace engine::gameplay
