/*
 * Passes what the physics engine reports about one body on to lists of program listeners, and
 * scales contact responses by the other body's contact group. A hub sits in the body's user slot,
 * is made by ForBody and deletes itself when the body is removed. Its fanouts register with the
 * body for their first listener and leave with the last, while the scaling table registers with
 * its first entry and stays until the hub goes.
 */
#include "physics/body_event_hub.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/scene/model_instance.h"
#include "engine/script/values/script_object.h"
#include "script/shared/sort.h"

namespace engine {

namespace {
uint64_t AddressKey(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

bool SortedListeners::Insert(void* listener) {
  const uint64_t key = AddressKey(listener);
  const int32_t before = items_.count;
  // Mode 1: a listed listener stays as it is.
  return SortedU64SetInsert(&items_, &key, 1) >= 0 && items_.count > before;
}

bool SortedListeners::Erase(void* listener) {
  const uint64_t key = AddressKey(listener);
  const int32_t at = BinarySearchU64s(items_, &key);
  return at >= 0 && items_.RemoveAt(at, 1, ElementWordOf<uint64_t>());
}

void CompactContactListeners(std::vector<phx::ContactListener*>& listeners) {
  listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
}

// ---------------------------------------------------------------------------

void ContactFanout::Add(BodyContactListener* listener) {
  if (listener == nullptr) return;
  // Tested before the insert, because afterwards the list is no longer empty and the fanout would
  // not get registered. Later listeners share this one registration.
  if (listeners.Empty()) body->AddContactListener(this);
  listeners.Insert(listener);
}

bool ContactFanout::Remove(BodyContactListener* listener) {
  if (!listeners.Erase(listener)) return false;
  if (listeners.Empty()) {
    body->RemoveContactListener(this);
    CompactContactListeners(body->ContactListeners());
  }
  return true;
}

void ContactFanout::ContactPointAdded(const phx::ContactPointEvent& event) {
  if (muted != 0) return;
  // The limit ignores the sign of the speed: with the default of 1.0, a speed of -0.4 is dropped
  // and -2.5 goes on.
  if (std::fabs(event.speed) < minSpeed) return;
  phx::Body* first = event.a->ownerType == 1 ? event.a->owner : nullptr;
  phx::Body* second = event.b->ownerType == 1 ? event.b->owner : nullptr;
  const Float3 position = phx::Vector4ToFloat3(event.position);
  const Float3 normal = phx::Vector4ToFloat3(event.normal);
  if (first == body) {
    Forward(second, position, normal, event.speed);
  } else {
    // The body is the second party here, so normal and speed change sign: (0, 1, 0) at -3 arrives
    // as (0, -1, 0) at 3.
    Forward(first, position, -normal, -event.speed);
  }
}

// Neither the mute flag nor the speed limit is consulted, so a listener can get an end for a
// contact it was never told of.
void ContactFanout::ContactRemoved() { ForwardEnd(); }

void ContactFanout::Forward(phx::Body* other, const Float3& position, const Float3& normal, float speed) {
  for (size_t i = 0; i < listeners.Size(); ++i) {
    static_cast<BodyContactListener*>(listeners.At(i))->OnContact(other, position, normal, speed);
  }
}

void ContactFanout::ForwardEnd() {
  for (size_t i = 0; i < listeners.Size(); ++i) static_cast<BodyContactListener*>(listeners.At(i))->OnContactEnd();
}

// ---------------------------------------------------------------------------

void ContactScalingTable::Set(int32_t group, float selfScale, float otherScale) {
  // One flag and one registration serve the whole table, so they go with the first entry. Set only
  // adds or overwrites entries, which keeps this from running twice.
  if (entries.empty()) {
    body->responseFlags |= 1;
    body->AddContactListener(this);
  }
  for (ContactScalingEntry& e : entries) {
    if (e.group != group) continue;
    e.selfScale = selfScale;
    e.otherScale = otherScale;
    return;
  }
  entries.push_back({group, selfScale, otherScale});
}

const ContactScalingEntry* ContactScalingTable::Find(int32_t group) const {
  for (const ContactScalingEntry& e : entries) {
    if (e.group == group) return &e;
  }
  return nullptr;
}

void ContactScalingTable::ContactProcess(phx::ContactEvent& event) {
  phx::Body* a = event.bodies[0];
  phx::Body* b = event.bodies[1];
  if (a == nullptr || b == nullptr || a->kind != 1 || b->kind != 1) return;
  phx::Body* other = a == body ? b : a;
  if (other->motionType == phx::MotionFixed || other->motionType == phx::MotionKeyframed) return;
  const BodyEventHub* hub = BodyEventHub::Find(other);
  // A body without a hub counts as group 0, so an entry for group 0 covers it too. With entries
  // for 0 and 3, a partner of group 5 finds none and its response stays unscaled.
  const ContactScalingEntry* entry = Find(hub != nullptr ? hub->contactGroup : 0);
  if (entry == nullptr) return;
  const Vector4 s{entry->selfScale, entry->selfScale, entry->selfScale, entry->selfScale};
  const Vector4 o{entry->otherScale, entry->otherScale, entry->otherScale, entry->otherScale};
  event.ScaleResponse(body, other, s, o);
}

// ---------------------------------------------------------------------------

void BodyNotifyFanout::Add(BodyNotifyListener* listener) {
  if (listener == nullptr) return;
  if (listeners.Empty()) body->AddNotifyListener(this);
  listeners.Insert(listener);
}

bool BodyNotifyFanout::Remove(BodyNotifyListener* listener) {
  if (!listeners.Erase(listener)) return false;
  if (listeners.Empty()) body->RemoveNotifyListener(this);
  return true;
}

void BodyNotifyFanout::OnActivated() {
  for (size_t i = 0; i < listeners.Size(); ++i) static_cast<BodyNotifyListener*>(listeners.At(i))->OnFirst();
}

void BodyNotifyFanout::OnDeactivated() {
  for (size_t i = 0; i < listeners.Size(); ++i) static_cast<BodyNotifyListener*>(listeners.At(i))->OnSecond();
}

// ---------------------------------------------------------------------------

BodyEventHub* BodyEventHub::ForBody(phx::Body* body) {
  if (body == nullptr) return nullptr;
  // The slot is read as a hub without a check, so nothing else may keep a pointer in it.
  if (body->userSlot != nullptr) return static_cast<BodyEventHub*>(body->userSlot);
  auto* hub = new BodyEventHub(body);
  if (hub == nullptr) return nullptr;
  body->AddEntityListener(hub);
  body->userSlot = hub;
  return hub;
}

BodyEventHub* BodyEventHub::Find(phx::Body* body) {
  return body != nullptr ? static_cast<BodyEventHub*>(body->userSlot) : nullptr;
}

BodyEventHub::~BodyEventHub() {
  if (body != nullptr) {
    body->RemoveEntityListener(this);
    // These tests mirror the way the parts registered: an empty list has no registration to undo.
    // The parts die with the hub, so one left registered would be called in freed memory.
    if (!contacts.listeners.Empty()) body->RemoveContactListener(&contacts);
    if (!scaling.entries.empty()) body->RemoveContactListener(&scaling);
    if (!notify.listeners.Empty()) body->RemoveNotifyListener(&notify);
    CompactContactListeners(body->ContactListeners());
    if (body->userSlot == this) body->userSlot = nullptr;
  }
  body = nullptr;
}

void BodyEventHub::OnBodyRemoved() {
  // Going from the back, a listener that takes itself out during its call shifts only entries
  // already visited: of three, index 2 may erase itself and 1 and 0 are still reached.
  for (size_t i = removalListeners.size(); i-- > 0;) removalListeners[i]->OnBodyRemoved();
  // Only the slot is cleared; `body` stays set so that the destructor can still unregister from
  // it. The body must therefore still be usable during this notice.
  if (body != nullptr) body->userSlot = nullptr;
  delete this;
}

void BodyEventHub::SetOwnerObject(ScriptObject* object) {
  ownerRef.Assign(object);
  ownerKind = ownerRef.IsNull() ? OwnerNone : OwnerScriptObject;
}

void BodyEventHub::SetOwnerModel(ModelInstance* model) {
  ownerRef.Assign(model);
  ownerKind = ownerRef.IsNull() ? OwnerNone : OwnerModelInstance;
}

void BodyEventHub::ClearOwner() {
  ownerRef.Release();
  ownerKind = OwnerNone;
}

ScriptObject* BodyEventHub::OwnerObject() const {
  return ownerKind == OwnerScriptObject ? ownerRef.GetAs<ScriptObject>() : nullptr;
}

ModelInstance* BodyEventHub::OwnerModel() const {
  return ownerKind == OwnerModelInstance ? ownerRef.GetAs<ModelInstance>() : nullptr;
}

bool BodyEventHub::RemoveRemovalListener(BodyRemovalListener* listener) {
  // AddRemovalListener accepts duplicates and only the first match is erased, so a listener added
  // twice needs two removals.
  auto it = std::find(removalListeners.begin(), removalListeners.end(), listener);
  if (it == removalListeners.end()) return false;
  removalListeners.erase(it);
  return true;
}

}  // namespace engine
