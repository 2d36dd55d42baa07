#pragma once
// Sensors: scripts find the members of a named object group around an
// entity, nearest first. A proximity sensor looks within a radius of its
// owner; asked, it answers at once, and activated it runs as an indexed job
// node every frame and delivers each run's members to its script object's
// results member on the script thread. A view-cone sensor looks inside a
// cone (half-angle in degrees, range) along a direction from its owner.
//
// Positions are the translation of the entity world matrix behind a script
// object (members and owner alike); a member without an entity has none and
// is never found. Runs on workers copy the sensor's fields under its lock
// and carry only weak references; the delivery skips members that died.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {

class ScriptClass;
struct ScriptBindingTable;

inline constexpr const char* kSensorDefaultGroup = "default";
inline constexpr float kSensorEpsilon = 1.0e-4f;
// The class of the group members' script objects, the element type of the
// result arrays.
inline constexpr const char* kSensorMemberClassName = "Entity";
// The script-implemented member that receives a proximity run's results.
inline constexpr uint32_t kSensorResultsMemberHash = 0x2f58a8d8u;

// Where sensors find a group's members: a source the gameplay components
// install (their named object lists; false when no list has that name),
// else the program's object groups. Workers call the source.
using SensorGroupSource = bool (*)(std::string_view group, std::vector<WeakRef>* out);
void SetSensorGroupSource(SensorGroupSource source);
SensorGroupSource GetSensorGroupSource();

// A new script array of the live members' objects (dead ones skipped).
void ArrayOfMemberObjects(const std::vector<WeakRef>& members, ScriptRef* out);
// The world position of the entity behind a script object; false without.
bool GetMemberPosition(ScriptObject* member, Float3* out);
// Where an owner entity is: the matrix its parent attachment evaluates to
// (its translation for the position); false without an entity, without an
// attachment or while the attachment cannot be evaluated.
bool GetOwnerWorldMatrix(ScriptObject* owner, Matrix4* out);
bool GetOwnerPosition(ScriptObject* owner, Float3* out);

class ProximitySensor : public IndexedJobNode {
 public:
  ProximitySensor();
  ~ProximitySensor() override;

  void AddRef() { AtomicIncrement(&count); }
  static void Release(ProximitySensor* sensor);

  // Members within the radius of the owner, nearest first (weakly held).
  void Collect(std::vector<WeakRef>* out) const;
  // A new script array of the collected members' objects.
  void Query(ScriptRef* out) const;
  // Joins the frame scheduler's indexed nodes: Run every frame from then on.
  bool Activate();
  void Run() override;
  bool IsActive() const { return active_; }

  // Script thread; the fields a run reads are copied under the lock.
  void SetOwner(const ScriptRef& owner);
  const ScriptRef& Owner() const { return owner_; }
  void SetGroup(std::string_view group);
  EngineString Group() const;
  void SetRadius(float radius);
  float Radius() const;

  int32_t count = 1;
  WeakRef self;  // the sensor's script object, the results' target

 private:
  mutable Mutex lock_;
  ScriptRef owner_;
  WeakRef ownerWeak_;
  EngineString group_{kSensorDefaultGroup};
  float radius_ = 0.0f;
  bool active_ = false;
};

// Derived sensors thin what the cone sees with their own Filter; their
// classes bind the cone's surface over their own resolver
// (sensor_surface.h).
class ViewConeSensor {
 public:
  virtual ~ViewConeSensor() = default;
  void AddRef() { AtomicIncrement(&count); }
  static void Release(ViewConeSensor* sensor);

  // Members inside the cone, nearest first; empty for a zero half-angle,
  // range or direction, or an owner without a position.
  void Collect(std::vector<WeakRef>* out) const;
  // A new script array of the collected members the filter keeps.
  void Query(ScriptRef* out);
  // Keeps the members a query answers, in their order; all of them here.
  virtual void Filter(std::vector<WeakRef>* members) { (void)members; }

  int32_t count = 1;
  WeakRef self;
  ScriptRef owner;
  EngineString group{kSensorDefaultGroup};
  ScriptRef direction;  // a boxed vector
  float halfAngle = 0.0f;
  float range = 0.0f;
};

// The two classes: loaders (native parts, the class kept weakly), tables,
// the natives of live objects and the class handlers' registration.
void LoadProximitySensorClass(ScriptClass* sensorClass);
// The class handlers.
inline void BindProximitySensorClass(ScriptClass* sensorClass) {
  LoadProximitySensorClass(sensorClass);
}
void LoadViewConeSensorClass(ScriptClass* sensorClass);
inline void BindViewConeSensorClass(ScriptClass* sensorClass) {
  LoadViewConeSensorClass(sensorClass);
}
ScriptBindingTable* GetProximitySensorTable();
ScriptBindingTable* GetViewConeSensorTable();
ProximitySensor* ProximitySensorOf(ScriptObject* object);
ViewConeSensor* ViewConeSensorOf(ScriptObject* object);
void ForgetSensorClasses();

}  // namespace engine
