#pragma once
// Deferred script callbacks: gameplay code packs a target script object, a
// member handle and a value into a call on a script event queue; when the
// queue is pumped, the handler boxes the value into a new script object and
// invokes the member, unless the target was destroyed meanwhile. A posted
// call holds a count on its target and object until it has run (or is
// dropped), so both stay valid memory however long the call waits.
#include <cstdint>

#include "engine/math.h"
#include "platform/scriptvm/deferred_call.h"
#include "script/utility/hit_record.h"

namespace engine::gameplay {

struct EffectRequestEvent;

// Each returns whether the call was queued; a null queue queues nothing.
bool PostObjectFloatCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                             float value);
bool PostObjectVectorCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                              const Float3& value);
bool PostNoArgumentCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle);
bool PostHitCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, const script::HitRecord& hit);
bool PostRequestEventCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                              const EffectRequestEvent& event);

// The handlers, as the queue runs them.
void DeferredInvokeNoArgument(DeferredCallReader* reader);
void DeferredInvokeObjectFloat(DeferredCallReader* reader);
void DeferredInvokeObjectVector(DeferredCallReader* reader);
void DeferredInvokeHit(DeferredCallReader* reader);
void DeferredInvokeRequestEvent(DeferredCallReader* reader);

}  // namespace engine::gameplay
