/*
 * Lets effects reach script objects through parts on composite objects. A part first checks that
 * its script object is alive and has a VM, then hands an event on, either through the VM's queue
 * or by a direct call. Effect deliveries are counted in a shared atomic that the run report
 * empties.
 */
#include "effects/gameplay/effect_targets.h"

#include <atomic>
#include <new>

#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/gameplay/gameplay_callbacks.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::gameplay {

namespace {

TypeKey g_effectTargetKey;
TypeKey g_hitTargetKey;
TypeKey g_exposureKey;

std::atomic<int32_t> g_delivered{0};

// The script object of a request's owner or link object, null when the
// reference is empty or dead.
ScriptObject* ScriptObjectOf(const WeakRef& ref) {
  auto* object = ref.GetAs<CompositeObject>();
  ScriptObject* script = object != nullptr ? object->scriptObject.Get() : nullptr;
  return script != nullptr && !script->IsDestroyed() ? script : nullptr;
}

}  // namespace

TypeKey& EffectTargetTypeKey() { return g_effectTargetKey; }
TypeKey& HitTargetTypeKey() { return g_hitTargetKey; }
TypeKey& ExposureTypeKey() { return g_exposureKey; }

RefHolderBase* EffectTargetComponent::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) EffectTargetComponent();
}

// Slots fill in order and are not freed here, so aimCount is both the number in use and the next
// index: after two successful calls it is 2 and a third returns false.
bool EffectTargetComponent::AddAimPoint(TransformAttachment* attachment) {
  // A third aim point is refused: the visibility test reads two.
  if (attachment == nullptr || aimCount >= AimPointSlots) return false;
  aimPoints[aimCount++].Assign(attachment);
  return true;
}

// True means handed on, not handled: a queued event has yet to run. The owner may be null, and the
// event is then delivered with a null owner.
bool EffectTargetComponent::Deliver(const EffectRequestEvent& event, bool deferred) {
  ScriptObject* self = scriptObject.Get();
  if (self == nullptr || self->IsDestroyed()) return false;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return false;
  const uint32_t handle = OnEffectEventHandle();
  ScriptObject* owner = ScriptObjectOf(event.request.ownerRef);
  if (deferred) {
    // A refused post returns before the counter, so only events that were handed on are counted.
    if (!PostRequestEventCallback(&vm->EventQueue(), self, handle, owner, event)) return false;
  } else {
    // Declared outside the argument array so that the boxed event lasts until the call has
    // returned.
    ScriptRef boxed;
    NewRequestEventObject(event, &boxed);
    ScriptValue args[2];
    args[0].SetObject(owner);
    args[1].SetObject(boxed.Get());
    const ScriptRef target(self);
    vm->InvokeMemberOnRef(&target, handle, 2, args);
  }
  g_delivered.fetch_add(1, std::memory_order_relaxed);
  return true;
}

EffectTargetComponent* FindEffectTarget(const CompositeObject* object) {
  return object != nullptr ? object->FindPartAs<EffectTargetComponent>(&g_effectTargetKey) : nullptr;
}

RefHolderBase* HitTargetComponent::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) HitTargetComponent();
}

RefHolderBase* ExposureComponent::CreatePart(PartList*, ClassDesc*, PartEntry*) {
  return new (std::nothrow) ExposureComponent();
}

// Always queued, with no direct path as in Deliver. The handle is the one in slot 0 of the
// exposure target table.
bool ExposureComponent::ReportExposure(ScriptObject* source, float amount) {
  ScriptObject* self = scriptObject.Get();
  if (self == nullptr || self->IsDestroyed()) return false;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return false;
  return PostObjectFloatCallback(&vm->EventQueue(), self, ExposureTargetTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(0)),
                                 source, amount);
}

// Reads and clears in one step, so an event counted meanwhile by another thread is not lost: after
// three deliveries this returns 3, and then 0.
int32_t TakeDeliveredEventCount() { return g_delivered.exchange(0, std::memory_order_relaxed); }

}  // namespace engine::gameplay
