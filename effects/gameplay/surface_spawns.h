#pragma once
// Surface spawns: a hit surface finds its row in a surface table (its own
// name, then its parent surfaces', then the default surface's), and the
// row's spawn definition places its effect at the hit: a mark, the objects
// of its slots (from the script-provided instance pool or made new) and an
// entry in the definition's spawn history. Gated definitions spawn only by
// chance, near a camera that sees the spot and below their density limit.
//
// Everything runs on the main thread.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "platform/physics/physics_engine.h"

namespace engine {
class CompositeObject;
class ModelInstance;
struct MeshStreams;
struct SceneNode;
struct View;
}

namespace engine::gameplay {

// The surface every table may name as its fallback row.
inline constexpr const char* DefaultSurfaceName = "default";
// Names of spawned objects: the format and a process-wide counter.
inline constexpr const char* SpawnNameFormat = "surface_spawn_%u";
inline constexpr float SpawnEpsilon = 1e-4f;
// How far above the surface a spawn sits, along its normal.
inline constexpr float SpawnSurfaceOffset = 0.01f;
// The half angle of the cone around an owner's direction (radians).
inline constexpr float SpawnSpreadAngle = 0.35f;
// History entries older than this (clock units) are dropped.
inline constexpr float SpawnHistoryAge = 30.0f;

// A hit as the spawn side sees it: the physics hit, flag bits of the
// caller's (bit 0: create no objects; bit 10: spread around the owner's
// direction; 0x10000: asked for by a script) and the model the hit lies on
// when the caller knows it (a spawn at an entity hits the entity's model).
struct SurfaceHit {
  static constexpr uint32_t NoObjectsFlag = 1u << 0;
  static constexpr uint32_t OwnerSpreadFlag = 1u << 10;
  static constexpr uint32_t ScriptFlag = 0x10000u;
  phx::RayHit hit;
  uint32_t flags = 0;
  const ModelInstance* model = nullptr;
  // A hit made at a point has no shape to give a normal: it carries its
  // own (up), used when the caller gives no direction.
  bool atPoint = false;
  Float3 pointNormal{0.0f, 1.0f, 0.0f};
  // A hit on a mesh's triangle, when the caller knows it: the mesh and the
  // triangle's index (-1: none).
  const MeshStreams* mesh = nullptr;
  int32_t triangle = -1;
  bool HasBody() const { return hit.GetBody() != nullptr; }
  Float3 Position() const;
};

// The bone a hit on a skinned mesh's triangle lands on: the one that carries
// the most weight summed over the triangle's three corners (the first of
// equal ones; at most MaxBones distinct bones are counted).
struct HitBone {
  static constexpr int32_t MaxBones = 12;
  // The index into the mesh's bone nodes; -1 for a mesh that is not skinned
  // or a triangle it does not have.
  static int32_t FindIndex(const MeshStreams& mesh, int32_t triangle);
  // The bone's node in the hit model's tree; null without a skinned
  // triangle or a model.
  static const SceneNode* Find(const SurfaceHit& hit);
};
SurfaceHit MakeSurfaceHitAt(const Float3& position);

// The index of the surface's row: its own name, else the nearest parent
// surface's (the registry's root type is never used), else the default
// surface's; -1 when none or for an empty name. The parent walk ends after
// as many steps as the surface registry has entries, so a cycle ends.
int32_t FindSurfaceRow(const std::vector<RecordMapEntry>& rows, InternedString surface);

// The spawn classes' behaviour; the base is what both classes do.
class SurfaceSpawnHandler : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  // The gate of gated definitions.
  virtual bool ShouldSpawn(const SurfaceSpawnDefinition& definition, const Float3& position, CompositeObject* owner);
  // One slot's object at the spawn transform (with the slot's lifetime), or
  // null.
  virtual CompositeObject* CreateObject(const SurfaceSpawnDefinition& definition, const SpawnSlot& slot, const SurfaceHit& hit,
                                 const EngineString& name, CompositeObject* owner, const Matrix4& transform);
};

// The gate: chance, the camera views, the density limit.
bool SpawnGatePasses(const SurfaceSpawnDefinition& definition, const Float3& position);
// Whether the sphere lies at least partly inside the view's frustum cone.
bool SphereInView(const View& view, const Float3& centre, float radius);

// The spawn at a hit, oriented from the normal or the direction (null for
// none) and scaled when scale > 0; returns the last object created.
ScriptRef SpawnAtHit(const DescriptorRef& row, const SurfaceHit& hit, CompositeObject* owner, const Float3* direction,
                     float scale);
// The spawn with a given transform: the gate, the slots' objects (each given
// the scale when it is above 0), the mark, the particle effect played at the
// hit with the transform, the history.
ScriptRef SpawnWithTransform(const DescriptorRef& row, const SurfaceHit& hit, const Matrix4& transform,
                             CompositeObject* owner, float scale);

// A table's spawn: null for an empty table or no row; the key is the text
// when it is not empty, else the hit's surface name.
ScriptRef SpawnFromRows(const std::vector<RecordMapEntry>& rows, const SurfaceHit& hit, std::string_view surface,
                        const Float3* direction, float scale);
// At a matrix: the surface text must not be empty; the row's spawn with the
// matrix as its transform, its hit at the matrix's translation on `model`
// (null: on nothing).
ScriptRef SpawnFromRowsAt(const std::vector<RecordMapEntry>& rows, const Matrix4& matrix, std::string_view surface,
                          float scale, const ModelInstance* model = nullptr);

// The definition's spawn history: nothing when densityRadius is 0; else
// {position, clock} at the newest end of its ring.
void AddSpawnPosition(const SurfaceSpawnDefinition& definition, const Float3& position);
// Drops the definition's entries older than SpawnHistoryAge.
void PruneSpawnHistory(const SurfaceSpawnDefinition& definition);
int32_t SpawnHistoryCount(const SurfaceSpawnDefinition& definition);

// Replaceable sources (tests, demos): the random value in [0, 1) and the
// clock of the history. Each setter returns the previous source; null
// restores the default (the global generator, the total time).
using SpawnRandomSource = float (*)();
using SpawnClockSource = float (*)();
SpawnRandomSource SetSpawnRandomSource(SpawnRandomSource source);
SpawnClockSource SetSpawnClockSource(SpawnClockSource source);

// What the spawn side did since the process started.
struct SpawnStats {
  int32_t spawns = 0;   // spawns past the gate
  int32_t objects = 0;  // objects created or taken from the pool
  int32_t pooled = 0;   // of those, taken from the pool
  int32_t marks = 0;    // marks placed
  int32_t effects = 0;  // particle effects played
  // The model the last spawn's hit lay on (null: none); compared, never read.
  const ModelInstance* lastHitModel = nullptr;
  Float3 lastMarkPosition;
  float lastMarkSize = 0.0f;
  float lastMarkParameter = 0.0f;
};
const SpawnStats& GetSpawnStats();

}  // namespace engine::gameplay
