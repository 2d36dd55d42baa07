#pragma once
// CharacterMotor: an entity component that walks its entity like a
// character. Every transform update it turns the entity by the turn input,
// carries it with a moving reference (carryFrom to carryTo), adds a one-off
// impulse to the velocity held in a script vector, sweeps a sphere of
// `radius` through the physics world with its query filter, probes for
// ground, slides along what it hit, applies gravity while airborne and
// writes the entity's world matrix. Landing and collisions are queued as
// calls on the motor's own script object.
//
// The query filter comes from the named filter makers by `queryName`; a
// motor without one never moves. The physics world is installed by the
// physics side (SetCharacterMotorWorld); without one a sweep reaches its
// end and the probe finds nothing.
#include <cstdint>

#include "core/entity/script_component.h"
#include "engine/math.h"
#include "engine/string.h"
#include "platform/physics/physics_engine.h"

namespace engine {

inline constexpr float MotorEpsilon = 1e-6f;
// A slide runs when the reached movement falls this far (squared) short.
inline constexpr float MotorSlideThreshold = 1e-6f;
inline constexpr Float3 MotorProbeDirection{0.0f, -1.0f, 0.0f};
inline constexpr Float3 MotorRestVector{0.0f, 0.0f, 0.0f};
// The filter values of the motor's own probe and of its named filters.
inline constexpr int32_t MotorProbeGroup = 0;
inline constexpr uint32_t MotorMask = 0xffff89u;
inline constexpr uint32_t MotorProbeFlags = 1;
inline constexpr int32_t MotorQueryGroup = 8192;
// The names of the two filter makers the module registers.
inline constexpr const char* MotorWalkQueryName = "character";
inline constexpr const char* MotorSolidQueryName = "character solid";

// What the physics side gives the motors.
struct CharacterMotorPhysics {
  const phx::QueryWorld* world = nullptr;
  // The body behind a script object (a body-holding object), or null.
  phx::Body* (*bodyOf)(ScriptObject* object) = nullptr;
  // The material name of a hit surface, or null.
  const char* (*materialOf)(const phx::RayHit& hit) = nullptr;
};
void SetCharacterMotorPhysics(const CharacterMotorPhysics& physics);
const CharacterMotorPhysics& GetCharacterMotorPhysics();

class CharacterMotor : public ScriptValueComponent {
 public:
  static constexpr int32_t ComponentOrder = 3;

  CharacterMotor();
  ~CharacterMotor() override;
  bool NeedsUpdate() override { return true; }
  void OnTransformChanged(const TransformChange* change) override;

  // The move of one update on `world` (the entity's new world matrix); the
  // entity's matrix is written at the end. Call with the lock held.
  void Move(const Matrix4& world);

  // Script thread.
  void SetTurnInput(const ScriptRef& vector);
  uint8_t SwapFlagA(uint8_t value);
  uint8_t SwapSlide(uint8_t value);
  void Resync() { resync = 1; }
  uint8_t IsGrounded() const { return grounded; }
  // The body behind the object is passed by the motor's queries and
  // becomes its attached body; nothing when the object holds none.
  void AttachBody(const ScriptRef& object);
  // A new filter from the makers when the text differs from the current
  // name (the old filter deleted when the result differs).
  void SetQueryName(std::string_view text);
  const EngineString& GetQueryName() const { return queryName; }
  const EngineString& GetName() const { return name; }
  void SetName(std::string_view text) { name = text; }
  const char* GetGroundMaterial() const { return groundMaterial.Empty() ? "" : groundMaterial.CStr(); }
  Float3 GetLastPosition() const { return lastPosition; }

  // The sphere of `radius` about `centre` pushes `point` out: false when
  // the radius is below the epsilon or the point lies farther than radius
  // + margin; otherwise *out is the point moved onto the surface (or left
  // where it is at the centre) and *distance how far that was.
  bool ClampToSphere(const Float3& centre, const Float3& point, float margin, Float3* out, float* distance) const;

  float radius = 0.0f;
  ScriptRef carryFrom;  // node attachment objects
  ScriptRef carryTo;
  float probeLength = 0.0f;
  float gravity = 9.8f;
  float auxFloat = 0.0f;
  float maxSpeed = 10.0f;
  ScriptRef impulse;   // boxed vector, added once then zeroed
  ScriptRef velocity;  // boxed vector
  uint8_t enabled = 1;
  uint8_t flagA = 1;
  uint8_t slide = 1;
  EngineString name;
  Float3 turnInput = MotorRestVector;
  Float3 previousTurnInput = MotorRestVector;
  phx::QueryFilter filter;
  uint8_t grounded = 0;
  Float3 groundNormal{0.0f, 1.0f, 0.0f};
  EngineString groundMaterial;
  phx::QueryFilter* queryObject = nullptr;
  EngineString queryName;
  WeakRef attachedBody;
  uint8_t resync = 1;
  Float3 lastPosition{};

 private:
  // Sweeps from `from` towards `to`: the reached centre and the hit.
  Float3 Sweep(const Float3& from, const Float3& to, phx::RayHit* hit) const;
  // The ground probe (a ray of probeLength) below `at`: grounded, normal
  // and material; on a hit the centre at which the sphere rests on the
  // found point.
  Float3 Probe(const Float3& at);
};

// Member handles of the motor's two script members (landed; collision);
// set when the class is registered.
uint32_t& MotorLandedMember();
uint32_t& MotorCollisionMember();

// The two filter makers in the named filter registry (a name already
// present keeps its maker).
void RegisterMotorQueryFilters();

}  // namespace engine
