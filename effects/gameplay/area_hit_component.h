#pragma once
// Moving area hits: a component that flies its entity with a velocity, a
// constant acceleration and a constant spin, sweeps a query shape from the
// previous to the new position every update and stops at the first hit.
// It notices when it leaves the world or travels past its distance limit,
// and when it stalls (moves less than a distance within a time). Every
// report reaches its script object through a deferred call.
//
// The query shapes are the natives of the objects scripts give the
// component as its swept query: a ray, a sphere and an oriented box.
#include <atomic>
#include <cstdint>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine::gameplay {

inline constexpr float AreaHitEpsilon = 1e-4f;
// Added to the stand-off distance when a launch moves the start forward.
inline constexpr float AreaLaunchDistance = 0.05f;
// Positions beyond this on any axis lie outside the world.
inline constexpr float AreaWorldExtent = 2000000.0f;

// A swept query: true with the first hit between `from` and the
// translation of `to`. The base hits nothing.
class QueryShape {
 public:
  virtual ~QueryShape() = default;
  virtual bool Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to,
                    const phx::QueryFilter& filter, phx::RayHit* hit) const;
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(QueryShape* shape);
  std::atomic<int32_t> refCount{1};
};

class RayQueryShape final : public QueryShape {
 public:
  bool Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to, const phx::QueryFilter& filter,
            phx::RayHit* hit) const override;
};

class SphereQueryShape final : public QueryShape {
 public:
  explicit SphereQueryShape(float r) : radius(r) {}
  bool Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to, const phx::QueryFilter& filter,
            phx::RayHit* hit) const override;
  float radius;
};

// A box of half extents, turned like the end matrix when `useMatrix` is set.
class ShapeQueryShape final : public QueryShape {
 public:
  explicit ShapeQueryShape(const Float3& half, bool matrix = false) : halfExtents(half), useMatrix(matrix) {}
  bool Test(const phx::QueryWorld& world, const Float3& from, const Matrix4& to, const phx::QueryFilter& filter,
            phx::RayHit* hit) const override;
  Float3 halfExtents;
  bool useMatrix;
};

// The query shape an object holds (installed with InstallQueryShape), else null.
QueryShape* QueryShapeOf(ScriptObject* object);
// Hands the object one count of the shape; false when it has no room.
bool InstallQueryShape(ScriptObject* object, QueryShape* shape);

class AreaHitComponent final : public EntityComponent {
 public:
  static constexpr uint32_t ClassHash = 0xcfe1efc9u;
  static constexpr int32_t ComponentOrder = 3;
  static constexpr uint32_t OnTargetHitHash = 0xc49767d6u;
  static constexpr uint32_t OnAreaEventBHash = 0xef757248u;
  static constexpr uint32_t OnAreaEventCHash = 0x60b10bb9u;
  static constexpr uint32_t OnAreaEventDHash = 0xb335d0b8u;
  // The members' slots in the class's binding table.
  static constexpr int32_t OnTargetHitSlot = ScriptBindingTable::SlotOffsetOf(14);
  static constexpr int32_t OnAreaEventBSlot = ScriptBindingTable::SlotOffsetOf(15);
  static constexpr int32_t OnAreaEventCSlot = ScriptBindingTable::SlotOffsetOf(16);
  static constexpr int32_t OnAreaEventDSlot = ScriptBindingTable::SlotOffsetOf(17);
  // The query filter's flag that its queries come from an area hit.
  static constexpr uint32_t FilterAreaFlag = 0x8000u;

  AreaHitComponent();
  ~AreaHitComponent() override;
  static AreaHitComponent* Create();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(AreaHitComponent* component);
  WeakRefBlock** WeakBlockSlot() { return &selfBlock; }

  // Listed with its entity while linked, so the entity's update runs it.
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;
  bool NeedsUpdate() override { return true; }
  bool Update() override;

  // One update over the given world, from the entity's matrix (nothing
  // while inactive).
  void Tick(const phx::QueryWorld* world, float dt);
  // The update's work on a matrix (written back to the entity).
  void UpdateMatrix(const phx::QueryWorld* world, Matrix4 m, float dt);
  // Stall bookkeeping alone.
  void StallCheck(float dt);
  void StallReset();
  void SetActive(bool on) { flagC = on ? 1 : 0; }
  void SetLaunch(bool on) {
    flagE = on ? 1 : 0;
    flagD = 0;
  }
  void Reset();
  // Marks the filter's queries as an area hit's (mode 4 with flagA).
  void PrepareFilter();
  void PostOnAreaEventC();
  ScriptObject* GetScriptObject() const;
  // The velocity (the boxed vector's floats), false when it has none.
  bool Velocity(Float3* out) const;

  std::atomic<int32_t> refCount{1};
  WeakRefBlock* selfBlock = nullptr;
  WeakRef weakSelf;
  ScriptRef queryFilter;
  ScriptRef areaObjectB;  // its native is the query shape
  ScriptRef areaVector;   // the velocity
  Float3 vectorA{0.0f, 0.0f, 0.0f};  // acceleration per second
  Float3 vectorB{0.0f, 0.0f, 0.0f};  // spin, radians per second about x, y, z
  float amountA = 0.0f;              // distance limit
  float amountB = 0.0f;              // distance travelled
  float amountC = 0.0f;              // stand-off at a hit, launch offset
  float limitA = -1.0f;              // stall distance
  float limitB = -1.0f;              // stall time
  float limitC = -1.0f;              // stall timer, -1: not running
  float stallMark = 0.0f;            // distance at the stall window's start
  uint8_t flagA = 0;
  uint8_t flagB = 0;  // left the world: updates stop
  uint8_t flagC = 1;  // active
  uint8_t flagD = 0;  // stopped by a hit
  uint8_t flagE = 0;  // launch pending
  uint8_t started = 0;
  Float3 start{0.0f, 0.0f, 0.0f};

 private:
  void Integrate(const phx::QueryWorld* world, float dt, Matrix4* m);
  void CheckHit(const phx::QueryWorld* world, const Float3& previous, Matrix4* m, const Float3& velocity);
  void Post(int32_t slot);
};

// The class's binding table: thirteen properties, six methods, four
// members that scripts implement.
ScriptBindingTable* AreaHitComponentTable();

}  // namespace engine::gameplay
