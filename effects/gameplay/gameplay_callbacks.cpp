/*
 * Packs a script call into a deferred queue entry and unpacks it again when the queue runs or
 * drops it. A posting function begins the entry with target and handle, appends its values in a
 * fixed order and submits it; RunCall, instantiated for the same payload kind, reads them back in
 * that order. The counts taken on target and object while packing pass to RunCall, which gives
 * them back on the run path and on the drop path alike.
 */
#include "effects/gameplay/gameplay_callbacks.h"

#include <new>
#include <utility>

#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {

namespace {

// The value kinds a call carries after its target, handle and object.
enum class Payload : uint8_t { Float, Vector, Hit, Event, None };

// Gives a mutable pointer into the call's own argument bytes, because RunCall has to destroy the
// record there by hand. The pointer can be null, which both callers test.
template <class T>
T* TakeRecord(DeferredCallReader* reader) {
  return static_cast<T*>(const_cast<void*>(reader->ReadArgument(sizeof(T))));
}

// Reads a call back in the order it was packed. The handler boxes and
// invokes; a dropped call (invoke false) only releases what it held.
template <Payload Kind>
void RunCall(DeferredCallReader* reader, bool invoke) {
  // Adopt takes over the count that BeginCall added, so the target is released when this function
  // returns, whether or not a member was invoked.
  ScriptRef target = ScriptRef::Adopt(reader->Read<ScriptObject*>());
  const uint32_t handle = reader->Read<uint32_t>();
  ScriptValue args[2];
  int32_t argc = 0;
  if constexpr (Kind != Payload::Hit && Kind != Payload::None) {
    // The count from AddObject moves into the argument, so the object is let go together with
    // args.
    args[argc++].AdoptObject(reader->Read<ScriptObject*>());
  }
  ScriptRef boxed;
  if constexpr (Kind == Payload::Float) {
    args[argc++].SetFloat(reader->Read<float>());
  } else if constexpr (Kind == Payload::Vector) {
    const Float3 value = reader->Read<Float3>();
    if (invoke) NewScriptVector3(value, &boxed);
  } else if constexpr (Kind == Payload::Hit) {
    if (auto* hit = TakeRecord<script::HitRecord>(reader)) {
      const script::HitRecord local = *hit;
      // The packed original was built by placement new and has no other owner, so it is destroyed
      // here before the invoke check; a dropped hit then frees what it held too.
      hit->~HitRecord();
      if (invoke) script::NewHitRecordObject(local, &boxed);
    }
  } else if constexpr (Kind == Payload::Event) {
    if (auto* event = TakeRecord<EffectRequestEvent>(reader)) {
      EffectRequestEvent local(std::move(*event));
      event->~EffectRequestEvent();
      if (invoke) NewRequestEventObject(local, &boxed);
    }
  }
  // An empty box still takes its place in the list, so the member gets the same number of
  // arguments even when no record could be read.
  if constexpr (Kind != Payload::Float && Kind != Payload::None) args[argc++].SetObject(boxed.Get());
  ScriptObject* object = target.Get();
  // This test comes after the reads on purpose: leaving earlier would strand the counts and
  // records still packed in the call.
  if (!invoke || object == nullptr || object->IsDestroyed()) return;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  if (ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr) {
    vm->InvokeMemberOnRef(&target, handle, argc, args);
  }
}

template <Payload Kind>
void Drop(DeferredCallReader* reader) {
  RunCall<Kind>(reader, false);
}

// Begins a call and packs the target and the handle (a count on the target
// for each target written).
bool BeginCall(DeferredCallQueue* queue, DeferredCall* call, void (*handler)(DeferredCallReader*),
               DeferredCallDrop drop, ScriptObject* target, uint32_t handle) {
  if (queue == nullptr) return false;
  const DeferredCallHandler callable(handler);
  DeferredCall::Begin(queue, call, &callable);
  DeferredCall::SetDrop(call, drop);
  // The count is added only once the pointer is in the call, since RunCall can adopt only what was
  // written.
  if (call->Add(target) && target != nullptr) target->AddRef();
  return call->Add(handle);
}

void AddObject(DeferredCall* call, ScriptObject* object) {
  if (call->Add(object) && object != nullptr) object->AddRef();
}

template <class T>
void AddRecord(DeferredCall* call, const T& value) {
  if (void* room = DeferredCall::ReserveArgument(call, sizeof(T), 0)) ::new (room) T(value);
}

}  // namespace

bool PostObjectFloatCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                             float value) {
  DeferredCall call;
  // Handler and drop must name the same Payload kind, because both walk the same packed bytes.
  if (!BeginCall(queue, &call, &DeferredInvokeObjectFloat, &Drop<Payload::Float>, target, handle)) return false;
  AddObject(&call, object);
  call.Add(value);
  return DeferredCall::Submit(&call);
}

bool PostObjectVectorCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                              const Float3& value) {
  DeferredCall call;
  if (!BeginCall(queue, &call, &DeferredInvokeObjectVector, &Drop<Payload::Vector>, target, handle)) return false;
  AddObject(&call, object);
  call.Add(value);
  return DeferredCall::Submit(&call);
}

bool PostHitCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, const script::HitRecord& hit) {
  DeferredCall call;
  if (!BeginCall(queue, &call, &DeferredInvokeHit, &Drop<Payload::Hit>, target, handle)) return false;
  AddRecord(&call, hit);
  return DeferredCall::Submit(&call);
}

bool PostRequestEventCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, ScriptObject* object,
                              const EffectRequestEvent& event) {
  DeferredCall call;
  if (!BeginCall(queue, &call, &DeferredInvokeRequestEvent, &Drop<Payload::Event>, target, handle)) return false;
  AddObject(&call, object);
  AddRecord(&call, event);
  return DeferredCall::Submit(&call);
}

bool PostNoArgumentCallback(DeferredCallQueue* queue, ScriptObject* target, uint32_t handle) {
  DeferredCall call;
  if (!BeginCall(queue, &call, &DeferredInvokeNoArgument, &Drop<Payload::None>, target, handle)) return false;
  return DeferredCall::Submit(&call);
}

void DeferredInvokeNoArgument(DeferredCallReader* reader) { RunCall<Payload::None>(reader, true); }
void DeferredInvokeObjectFloat(DeferredCallReader* reader) { RunCall<Payload::Float>(reader, true); }
void DeferredInvokeObjectVector(DeferredCallReader* reader) { RunCall<Payload::Vector>(reader, true); }
void DeferredInvokeHit(DeferredCallReader* reader) { RunCall<Payload::Hit>(reader, true); }
void DeferredInvokeRequestEvent(DeferredCallReader* reader) { RunCall<Payload::Event>(reader, true); }

}  // namespace engine::gameplay
