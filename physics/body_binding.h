#pragma once
// A body as scripts see it: the binding keeps the body's settings by name
// (motion type, collision layer, body type, two surface values) until a
// body is attached, offers the body operations of the script members, and
// posts the body's contact and activation notices to script-implemented
// members of its script object (deferred calls; the notices come from the
// stepping threads). Also the cone-and-twist constraint that ties a body
// to the world, the response modifier for contacts with characters and the
// keyframed drive towards a target.
#include <cstdint>
#include <string_view>

#include "engine/hash.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "physics/body_event_hub.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/deferred_call.h"

namespace engine {

class ScriptObject;

// Limits of the script-facing setters.
inline constexpr float MaxSurfaceValueA = 10.0f;
inline constexpr float MaxSurfaceValueB = 1.0f;  // the limit itself is refused
inline constexpr float PackScale = 1.0f;
inline constexpr float MinConstraintAngle = -180.0f;
inline constexpr float MaxConstraintAngle = 180.0f;

// The members a binding's notices call (declared by the body and body-set
// classes), by name hash; the posted handle is the one the body class's
// table received (SetBodyMemberHandles), the hash until then.
inline constexpr uint32_t BodyContactMember = 0xc49767d6;
inline constexpr uint32_t BodyContactEndMember = 0xc301b2e1;
inline constexpr uint32_t BodyActivatedMember = 0x51cd938d;
inline constexpr uint32_t BodyDeactivatedMember = 0x7bdf42b4;
// Handles in the order above; null goes back to the hashes.
void SetBodyMemberHandles(const uint32_t* handles);

class PhysicsBodyBinding : public BodyContactListener, public BodyNotifyListener, public BodyRemovalListener {
 public:
  PhysicsBodyBinding();
  ~PhysicsBodyBinding() override;
  PhysicsBodyBinding(const PhysicsBodyBinding&) = delete;
  PhysicsBodyBinding& operator=(const PhysicsBodyBinding&) = delete;

  // Detaches first; with a body registers with its hub (contacts,
  // activation, removal) and takes the body's two surface values.
  void AttachBody(phx::Body* attached);
  // Binds a body of a model and takes its motion type's name (keyframed and
  // fixed by their names, every other type as dynamic).
  void BindBody(phx::Body* attached);
  void Detach();

  Matrix4 GetTransform() const;
  void SetTransform(const Matrix4& m);
  void SetLayerName(std::string_view name);
  void SetBodyTypeName(std::string_view name);
  EngineString GetMotionTypeName() const;
  void SetMotionTypeName(std::string_view name);
  // False (warned, a script error raised, nothing changed) above the limit
  // (B: at it too); a negative value changes nothing and reports nothing.
  bool SetSurfaceValueA(float x);
  bool SetSurfaceValueB(float x);
  float GetSurfaceValueA() const { return surfaceValueA; }
  float GetSurfaceValueB() const { return surfaceValueB; }
  // 1 / max(inverse mass, StepEpsilon); 0 without a body.
  float GetMass() const;
  void SetContactMinSpeed(float speed);
  void SetPackedValue(float x);
  // False (warned, a script error raised) without a body.
  bool SetContactGroup(int32_t group);
  bool SetContactScaling(int32_t group, float selfScale, float otherScale);

  // The hub's notices.
  void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float speed) override;
  void OnContactEnd() override;
  void OnFirst() override;
  void OnSecond() override;
  void OnBodyRemoved() override { Detach(); }

  // The binding's own script object (weak).
  WeakRef scriptObject;
  EngineString motionTypeName;
  EngineString layerName;
  EngineString bodyTypeName;
  float surfaceValueA = -1.0f;  // negative: not set
  float surfaceValueB = -1.0f;
  // A script-visible value of the body object (read and written as is).
  float scalarSetting = -1.0f;
  Matrix4 transform;
  phx::Body* body = nullptr;  // not counted
};

// Where the binding's notices go (the VM's queue unless a test sets one).
void SetBodyEventQueue(platform::DeferredCallQueue* queue);
// A body notice for a script object's member: a contact with a hit record
// (the other body reached weakly through the hit), or a plain call.
void PostBodyContact(const WeakRef& target, uint32_t member, phx::Body* other, const Float3& position,
                     const Float3& normal);
void PostBodyNotice(const WeakRef& target, uint32_t member);

// The settings of one constraint that ties a body to the world (angles in
// degrees). The settings hold a count of the constraint they made, so a
// removal after the world went names no freed object.
struct BodyConstraintSettings {
  BodyConstraintSettings() = default;
  ~BodyConstraintSettings();
  BodyConstraintSettings(const BodyConstraintSettings&) = delete;
  BodyConstraintSettings& operator=(const BodyConstraintSettings&) = delete;

  // Every setting outside its range is warned about, raised as a script
  // error and reset to its default; the constraint between the body and
  // the primary world's fixed body is made with the pivot `a`, the twist
  // axis `b` and the plane axis `c` and added to the world. False without a
  // body or a primary world.
  bool Create(phx::Body* body, const Float3& a, const Float3& b, const Float3& c);
  // Disables the constraint: it leaves its world and stays held, so a
  // second call finds it disabled and does nothing. False (warned, a
  // script error raised) without a constraint.
  bool Remove();

  float coneAngle = 45.0f;
  float planeMin = -60.0f;
  float planeMax = 60.0f;
  float twistMin = -5.0f;
  float twistMax = 5.0f;
  float friction = 0.7f;
  phx::Constraint* constraint = nullptr;  // one count
  WeakRef scriptSelf;
};

// Scales the response of the body's contacts with characters; a counted
// listener that the body's registration holds until the body goes.
class CharacterContactModifier : public phx::Object, public phx::ContactListener, public phx::EntityListener {
 public:
  CharacterContactModifier(phx::Body* body, float selfScale, float otherScale);
  ~CharacterContactModifier() override;
  void ContactProcess(phx::ContactEvent& event) override;
  void OnBodyRemoved() override;
  phx::Body* body;
  float selfScale;
  float otherScale;
};

// The system group's bits of a body's collision filter word.
inline constexpr uint32_t SystemGroupBits = 0xffff0000u;

struct PhysicsBodyDrive {
  // Velocities that carry the body to the target (its scale removed) over
  // dt; a body that cannot get there in one step is placed at once.
  static void DriveBodyTo(phx::Body* body, const Matrix4& target, float dt);
  // Type 1 only from keyframed or fixed; any other type as asked.
  static void SetBodyMotionType(phx::Body* body, uint8_t type);
  static bool IsBodyActive(const phx::Body* body) { return body != nullptr && body->IsActive(); }
  // Puts the body on collision layer `layer` (the filter word's layer bits;
  // its system group stays) and has its world filter it again. False,
  // nothing changed, without a body or for a number outside the 32 layers:
  // the word's low bits are the layer, and a larger number would land on
  // another layer's bits.
  static bool SetBodyLayer(int32_t layer, phx::Body* body);
};

}  // namespace engine
