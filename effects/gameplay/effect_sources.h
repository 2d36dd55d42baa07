#pragma once
// The natives behind two script classes that stand for effect tables: a
// request source (an impact effect set: its requests are submitted, then a
// spawn on its surfaces) and a surface source (a surface table whose spawns
// scripts ask for at hits, vectors, matrices and entities). Each gets its
// table when the VM first hands the object the record it stands for (the
// object's first field); until then it has none and does nothing.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/objects/object_part.h"
#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptClass;
}

namespace engine::gameplay {

class ImpactEffectSet;
class SurfaceEffectTable;
struct SurfaceHit;

// What the request source puts into a request's valueC, and the scale of
// the spawns it and the table sources ask for.
inline constexpr float SourceRequestValue = 1.0f;
inline constexpr float SourceSpawnScale = 1.0f;

class EffectRequestSource {
 public:
  static constexpr uint32_t ClassHash = 0xc5d589b9u;
  static EffectRequestSource* Create();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(EffectRequestSource* source);

  // Keeps the set (another record type is refused).
  void AttachRecord(const DescriptorRef& set);
  const ImpactEffectSet* Set() const;
  // Binds the script object and installs the class's first-call hook.
  void AttachScriptSelf(ScriptObject* object);

  // From the source entity's parent attachment (nothing unless it
  // evaluates): the set's requests, then a spawn on its surfaces at the
  // request's position.
  void RequestOnA(const ScriptRef& entity, const ScriptRef& payload, bool deferred, float valueB, int32_t index);
  // The same from a script hit object (nothing without a hit).
  void RequestOnB(const ScriptRef& hit, const ScriptRef& payload, bool deferred, float valueB, int32_t index);

  DescriptorRef record;
  std::atomic<int32_t> refCount{1};
  ScriptRef sourceA;  // the requests' link object
  ScriptRef sourceB;  // the requests' owner
  WeakRef weakSelf;

 private:
  void Submit(const struct EffectRequest& request, bool deferred, const SurfaceHit& hit, const Float3& direction);
};

class SurfaceEffectSource {
 public:
  static constexpr uint32_t ClassHash = 0x2aa23ca0u;
  static SurfaceEffectSource* Create();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(SurfaceEffectSource* source);

  void AttachRecord(const DescriptorRef& table);
  const SurfaceEffectTable* Table() const;
  // Installs the class's first-call hook.
  void AttachScriptSelf(ScriptObject* object);

  // The spawned object's script object, or null.
  ScriptRef SpawnAtHit(const SurfaceHit& hit, std::string_view surface, const Float3* direction, float scale) const;
  ScriptRef SpawnAtHitObject(const ScriptRef& hit, std::string_view surface, float scale) const;
  ScriptRef SpawnAtVectors(const Float3& at, const Float3& direction, std::string_view surface, float scale,
                           bool scriptFlag) const;
  // The hit a hit object holds, oriented by the vector a second object
  // holds (no direction when it holds no finite vector).
  ScriptRef SpawnAtRefs(const ScriptRef& hit, const ScriptRef& direction, std::string_view surface,
                        float scale) const;
  ScriptRef SpawnAtPosition(const ScriptRef& matrix, std::string_view surface, float scale) const;
  ScriptRef SpawnAtEntity(const ScriptRef& entity, const ScriptRef& matrix, std::string_view surface,
                          float scale) const;

  DescriptorRef record;
  std::atomic<int32_t> refCount{1};
};

// Tears down the effect instances kept for the scene object behind a
// script object (nothing for any other object).
void DestroyObjectEmitters(const ScriptRef& object);

// The classes' binding tables (four and five entries).
ScriptBindingTable* RequestSourceTable();
ScriptBindingTable* SurfaceSourceTable();

}  // namespace engine::gameplay
