#pragma once
// One hub per engine body that anybody listens to, kept in the body's user
// slot: it fans the engine's contact and notify calls out to any number of
// program listeners, scales contact responses per contact group, and tells
// removal listeners when the body goes away. The lists change only outside
// the simulation step; listeners are plain pointers and must remove
// themselves before they go.
#include <cstdint>
#include <vector>

#include "engine/array.h"
#include "engine/weak_ref.h"
#include "engine/math.h"
#include "platform/physics/middleware_runtime.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class ModelInstance;
class ScriptObject;

class BodyContactListener {
 public:
  virtual ~BodyContactListener() = default;
  // Normal and speed as seen from the hub's body.
  virtual void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float speed) = 0;
  virtual void OnContactEnd() {}
};

class BodyNotifyListener {
 public:
  virtual ~BodyNotifyListener() = default;
  virtual void OnFirst() {}
  virtual void OnSecond() {}
};

class BodyRemovalListener {
 public:
  virtual ~BodyRemovalListener() = default;
  virtual void OnBodyRemoved() = 0;
};

// Listener pointers in ascending address order, no duplicates: a sorted
// set of u64 keys (the addresses).
class SortedListeners {
 public:
  SortedListeners() = default;
  SortedListeners(const SortedListeners&) = delete;
  SortedListeners& operator=(const SortedListeners&) = delete;
  ~SortedListeners() { items_.Free(); }
  // False when already listed (or when the list cannot grow).
  bool Insert(void* listener);
  bool Erase(void* listener);
  bool Empty() const { return items_.count == 0; }
  size_t Size() const { return static_cast<size_t>(items_.count); }
  void* At(size_t i) const {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(ArrayAt<uint64_t>(items_, static_cast<int32_t>(i))));
  }

 private:
  EngineArray items_;
};

class BodyEventHub;

class ContactFanout : public phx::ContactListener {
 public:
  explicit ContactFanout(phx::Body* body) : body(body) {}
  void Add(BodyContactListener* listener);
  bool Remove(BodyContactListener* listener);
  // The engine's calls.
  void ContactPointAdded(const phx::ContactPointEvent& event) override;
  void ContactRemoved() override;
  // Hands (other, position, normal, speed) to every listener unchanged.
  void Forward(phx::Body* other, const Float3& position, const Float3& normal, float speed);
  void ForwardEnd();

  phx::Body* body;
  SortedListeners listeners;
  float minSpeed = 1.0f;
  uint8_t muted = 0;
};

struct ContactScalingEntry {
  int32_t group;
  float selfScale;
  float otherScale;
};

class ContactScalingTable : public phx::ContactListener {
 public:
  explicit ContactScalingTable(phx::Body* body) : body(body) {}
  void Set(int32_t group, float selfScale, float otherScale);
  const ContactScalingEntry* Find(int32_t group) const;
  void ContactProcess(phx::ContactEvent& event) override;

  phx::Body* body;
  std::vector<ContactScalingEntry> entries;
};

class BodyNotifyFanout : public phx::NotifyListener {
 public:
  explicit BodyNotifyFanout(phx::Body* body) : body(body) {}
  void Add(BodyNotifyListener* listener);
  bool Remove(BodyNotifyListener* listener);
  void OnActivated() override;
  void OnDeactivated() override;

  phx::Body* body;
  SortedListeners listeners;
};

class BodyEventHub : public phx::EntityListener {
 public:
  // The body's hub, made on first demand; null when memory runs out.
  static BodyEventHub* ForBody(phx::Body* body);
  // The body's hub or null; never makes one.
  static BodyEventHub* Find(phx::Body* body);
  ~BodyEventHub() override;

  // The engine's notice that the body goes: removal listeners from the last
  // to the first, the user slot cleared, the hub deleted.
  void OnBodyRemoved() override;
  void AddRemovalListener(BodyRemovalListener* listener) { removalListeners.push_back(listener); }
  // The program object the body stands for, held weakly (its block made on
  // first use); null lets the current one go.
  template <WeakReferenceable T>
  void SetUserObject(T* object) {
    userObject.Assign(object);
  }
  bool RemoveRemovalListener(BodyRemovalListener* listener);
  // The program object that drives the body: the script object of a
  // physics component or of a controller's model, or the model instance of
  // an animated rig part. The kind is kept with it, so that a reader of one
  // kind never takes the other for it (a controller's contact with a rig
  // part must not hand the rig's model to a script as its object).
  void SetOwnerObject(ScriptObject* object);
  void SetOwnerModel(ModelInstance* model);
  void ClearOwner();
  // The live owner of that kind, else null.
  ScriptObject* OwnerObject() const;
  ModelInstance* OwnerModel() const;

  void* operator new(size_t size) { return phx::AllocateRuntimeMemory(size); }
  void operator delete(void* block, size_t size) { phx::FreeRuntimeMemory(block, size); }

  phx::Body* body;
  WeakRef ownerRef;  // the program object that drives the body
  static constexpr uint8_t OwnerNone = 0, OwnerScriptObject = 1, OwnerModelInstance = 2;
  uint8_t ownerKind = OwnerNone;
  int32_t contactGroup = 0;
  ContactFanout contacts;
  ContactScalingTable scaling;
  BodyNotifyFanout notify;
  std::vector<BodyRemovalListener*> removalListeners;
  uint8_t collideWithStatic = 0;
  WeakRef userObject;

 private:
  explicit BodyEventHub(phx::Body* body) : body(body), contacts(body), scaling(body), notify(body) {}
};

// Closes the null gaps the engine leaves in a body's contact-listener array,
// keeping the order.
void CompactContactListeners(std::vector<phx::ContactListener*>& listeners);

}  // namespace engine
