#pragma once
// Hit records: what scripts get from a scene query. A record keeps a copy of
// the physics hit (which holds a count on the hit body's weak block) and
// three optional vectors: the hit position, the surface normal and the
// query direction. Boxed into script objects of the HitRecord class; the
// members of that class call the accessors below.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "platform/physics/physics_engine.h"

namespace engine {
class ScriptClass;
}

namespace script {

inline constexpr uint32_t kHitRecordClassHash = 0xcbe7b392u;

struct OptionalVector3 {
  engine::Float3 value{0, 0, 0};
  uint8_t unset = 1;
};

struct HitRecord {
  engine::phx::RayHit hit;
  OptionalVector3 position;
  OptionalVector3 normal;
  OptionalVector3 direction;

  HitRecord() = default;
  // Position and normal from the hit when it has one; the direction unset.
  explicit HitRecord(const engine::phx::RayHit& from);
  // The same, then the direction normalized ((0, 1, 0) when too short).
  void InitWithDirection(const engine::phx::RayHit& from, const engine::Float3& dir);

  // New vector objects, null while unset.
  void GetPositionObject(engine::ScriptRef* out) const;
  void GetNormalObject(engine::ScriptRef* out) const;
  void GetDirectionObject(engine::ScriptRef* out) const;
  const engine::Float3* GetDirectionAddress() const { return &direction.value; }
  // The hit body's owner's script object (a count for the caller), or null.
  void GetHitObject(engine::ScriptRef* out) const;
  engine::EngineString GetTreeNodeName() const;
  engine::EngineString GetNodeName() const;
  engine::EngineString GetColliderName() const;
  engine::EngineString GetColliderText() const;
  engine::EngineString GetColliderNodeName() const;
  // The collider's name, the node's surface key, or the surface table's
  // entry of the hit's surface index; raises a script error without a table.
  engine::EngineString GetSurfaceName() const;
  // A new script int array of the collider's layer indices, ascending.
  void GetLayers(engine::ScriptRef* out) const;
  bool GetNodeFlag11() const;
  bool GetNodeFlag5() const;
  bool TestNodeFlags() const;
  // Ignored for a null or destroyed vector object.
  void SetPosition(const engine::ScriptRef& vector);
  void SetNormal(const engine::ScriptRef& vector);
  void SetDirection(const engine::ScriptRef& vector);
  bool SetDirectionFrom(const engine::Float3& dir);
};

using HitRecordArray = std::vector<HitRecord>;

// Two groups of query flag bits: TestNodeFlags looks for B in a node's flag
// word; filters carry both in their option word.
inline constexpr uint64_t kPhysicsQueryFlagA = 0x6000;
inline constexpr uint64_t PhysicsQueryFlagA = kPhysicsQueryFlagA;
inline constexpr uint64_t kPhysicsQueryFlagB = 0x18000;
inline constexpr uint64_t PhysicsQueryFlagB = kPhysicsQueryFlagB;
// The key of a node's property text that names its surface ("surface=...").
inline constexpr const char* kSurfaceKey = "surface";

// The engine's surface names: the table answers with the name of an entry
// (a surface index & 0xffffff), empty past its end. The owner of the
// engine's materials installs it (their entries name the surfaces); null
// while there is none.
using SurfaceTable = engine::EngineString (*)(uint32_t entry);
void SetSurfaceTable(SurfaceTable table);
SurfaceTable GetSurfaceTable();
// The name of a surface index's entry; empty for -1 or without a table.
engine::EngineString SurfaceTableName(int32_t surfaceIndex);

// The set bits of a 64-bit mask as a new script int array, ascending.
void NewLayerIndexArray(uint64_t mask, engine::ScriptRef* out);

// The HitRecord class: loader (native part) and boxing.
void LoadHitRecordClass(engine::ScriptClass* hitClass);
void ForgetHitRecordClass();
// A new HitRecord object holding a copy of `record` (null without class).
void NewHitRecordObject(const HitRecord& record, engine::ScriptRef* out);
// The same in a class the caller names (one given the record's loader);
// null for a null class.
void NewHitRecordObjectInClass(const engine::ClassRef& hitClass, const HitRecord& record, engine::ScriptRef* out);
inline void NewScriptHitRecord(engine::ScriptRef* out, const HitRecord& record) { NewHitRecordObject(record, out); }
// The record inside a live HitRecord object, else null.
HitRecord* HitRecordOf(const engine::ScriptRef& object);

}  // namespace script
