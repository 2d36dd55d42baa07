/*
 * Builds and reads the records that scripts receive from scene queries. A record starts from a
 * physics hit, copies out its position and normal when something was hit, and answers name, layer
 * and flag questions by going from the hit to its collider, body or scene node. The setters keep
 * the hit and the copied vectors in step. Surface names also depend on a process-wide table that
 * must be installed first, and boxing depends on a remembered script class that is built on
 * demand.
 */
#include "script/utility/hit_record.h"

#include <atomic>
#include <string_view>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_type.h"
#include "script/shared/vector_ops.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace script {

using namespace engine;

namespace {

// Atomic because the table is one shared function pointer that can be replaced while other code
// reads it.
std::atomic<SurfaceTable> g_surfaceTable{nullptr};
// Held weakly, so this reference does not keep the class alive. LoadHitRecordClass fills it, and
// while it is null NewHitRecordObject asks the environment to build the class.
WeakRef g_hitRecordClass;

using HitBox = NativeBox<HitRecord>;

// The fourth component is dropped here and written back as 0 by ToVector, so a round trip keeps
// just x, y and z.
Float3 ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }
Vector4 ToVector(const Float3& f) { return {f.x, f.y, f.z, 0}; }

// The flag is inverted: 0 means the vector is present. Resetting first means an unset vector hands
// back null and not whatever the caller's reference held before.
void VectorObject(const OptionalVector3& v, ScriptRef* out) {
  out->Reset();
  if (v.unset == 0) NewScriptVector3(v.value, out);
}

// The value of `key` in "key=value" pairs separated by ';' or new lines.
std::string_view FindKeyValue(std::string_view text, std::string_view key) {
  // With the text "a=1;surface=wood" and the key "surface", the first pass sees "a=1" and drops
  // four characters, the second matches and returns "wood". The first match wins, keys are
  // compared exactly with no trimming of spaces, and only the first '=' splits, so "surface=a=b"
  // gives "a=b". The result points into the given text and must not outlive it.
  while (!text.empty()) {
    const size_t end = text.find_first_of(";\n");
    std::string_view pair = text.substr(0, end);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    // The last pair has no separator after it, so it is checked above before the loop ends here.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// A script's vector for the record; one that is not finite is the script's
// error and the record keeps its own: the record goes on to the effect
// sources and sensors, which would spawn or aim at no place.
bool ReadVector(const ScriptRef& ref, Float3* out) {
  Float3 value;
  // The null test has to come before the call through the reference. A null, destroyed or
  // non-vector object is refused silently; only a vector that is not finite raises an error.
  if (ref.Get() == nullptr || ref->IsDestroyed() || !ReadScriptVector3(ref, &value)) return false;
  if (!IsFinite(value)) {
    RaiseArgumentError("HitRecord: a vector must have finite components");
    return false;
  }
  *out = value;
  return true;
}

}  // namespace

// On a miss all three vectors stay unset, so their getters return null and not a zero vector that
// looks like a real place.
HitRecord::HitRecord(const phx::RayHit& from) : hit(from) {
  if (hit.HasHit()) {
    normal.value = ToFloat3(hit.normal);
    normal.unset = 0;
    position.value = ToFloat3(hit.GetPosition());
    position.unset = 0;
  }
}

void HitRecord::InitWithDirection(const phx::RayHit& from, const Float3& dir) {
  *this = HitRecord(from);
  // Written after the assignment above, which replaces the whole record and leaves the direction
  // unset.
  direction.value = dir;
  direction.unset = 0;
  NormalizeVector3OrUp(&direction.value);
}

void HitRecord::GetPositionObject(ScriptRef* out) const { VectorObject(position, out); }
void HitRecord::GetNormalObject(ScriptRef* out) const { VectorObject(normal, out); }
void HitRecord::GetDirectionObject(ScriptRef* out) const { VectorObject(direction, out); }

void HitRecord::GetHitObject(ScriptRef* out) const {
  out->Reset();
  phx::Body* body = hit.HasHit() ? hit.GetBody() : nullptr;
  // A hit on a body that no script object owns also gives null.
  if (body != nullptr && body->ownerObject != nullptr) *out = ScriptRef(body->ownerObject);
}

// Asks the node's tree for the name at the node's index, where GetNodeName asks the node itself.
// Gives an empty text when the node belongs to no tree.
EngineString HitRecord::GetTreeNodeName() const {
  const phx::SceneNode* node = hit.HasHit() ? hit.GetSceneNode() : nullptr;
  if (node == nullptr || node->tree == nullptr) return EngineString();
  return EngineString(node->tree->GetNodeName(node->index));
}

EngineString HitRecord::GetNodeName() const {
  const phx::SceneNode* node = hit.HasHit() ? hit.GetSceneNode() : nullptr;
  return node != nullptr ? EngineString(node->GetName()) : EngineString();
}

EngineString HitRecord::GetColliderName() const {
  const phx::Collider* collider = hit.HasHit() ? hit.GetCollider() : nullptr;
  return collider != nullptr ? EngineString(std::string_view(collider->name)) : EngineString();
}

EngineString HitRecord::GetColliderText() const {
  const phx::Collider* collider = hit.HasHit() ? hit.GetCollider() : nullptr;
  return collider != nullptr ? EngineString(std::string_view(collider->text)) : EngineString();
}

// Starts from the collider and finds its node within the hit body, so the answer need not be the
// node the hit itself reports.
EngineString HitRecord::GetColliderNodeName() const {
  const phx::Collider* collider = hit.GetCollider();
  const phx::Body* body = hit.GetBody();
  if (collider == nullptr || body == nullptr) return EngineString();
  const phx::SceneNode* node = collider->NodeOfBody(*body);
  if (node == nullptr || node->tree == nullptr) return EngineString();
  return EngineString(node->tree->GetNodeName(node->index));
}

// Sources are tried from the most specific to the most general: collider name, then the node's
// property text, then the table. A collider named "ice" on a node with "surface=mud" therefore
// gives "ice". The table must be installed even when an earlier source would answer.
EngineString HitRecord::GetSurfaceName() const {
  if (g_surfaceTable.load() == nullptr) {
    RaiseArgumentError("HitRecord.GetSurfaceName: there is no surface table");
    return EngineString();
  }
  const phx::Collider* collider = hit.HasHit() ? hit.GetCollider() : nullptr;
  if (collider != nullptr && !collider->name.empty()) return EngineString(std::string_view(collider->name));
  const phx::SceneNode* node = hit.GetSceneNode();
  if (node == nullptr) return EngineString();
  // Null properties are replaced by an empty text because a string_view cannot be built from a
  // null pointer. A "surface=" with nothing after it counts as absent and falls through to the
  // table.
  const std::string_view value = FindKeyValue(node->properties != nullptr ? node->properties : "", kSurfaceKey);
  if (!value.empty()) return EngineString(value);
  return SurfaceTableName(hit.GetSurfaceIndex());
}

// A mask of 0x13 has bits 0, 1 and 4 set and gives [0, 1, 4]. A zero mask gives an empty array,
// while `out` stays null if the array cannot be made.
void NewLayerIndexArray(uint64_t mask, ScriptRef* out) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Int())) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  for (int32_t bit = 0; bit < 64; ++bit) {
    if (((mask >> bit) & 1u) == 0) continue;
    ScriptValue value;
    value.SetInt(bit);
    array->PushBack(value);
  }
}

void HitRecord::GetLayers(ScriptRef* out) const {
  const phx::Collider* collider = hit.GetCollider();
  // Without a collider the mask is 0, so the script gets an empty array and not null.
  NewLayerIndexArray(collider != nullptr ? collider->layers : 0, out);
}

bool HitRecord::GetNodeFlag11() const {
  const phx::SceneNode* node = hit.GetSceneNode();
  return node != nullptr && ((node->flags >> 11) & 1u) != 0;
}

bool HitRecord::GetNodeFlag5() const {
  const phx::SceneNode* node = hit.GetSceneNode();
  return node != nullptr && ((node->flags >> 5) & 1u) != 0;
}

bool HitRecord::TestNodeFlags() const {
  const phx::SceneNode* node = hit.GetSceneNode();
  // The mask 0x18000 covers bits 15 and 16, and either one is enough.
  return node != nullptr && (node->flags & kPhysicsQueryFlagB) != 0;
}

// Writes both the hit and the record's own copy, since the getters read the copy while other code
// may read the hit. A refused vector changes neither.
void HitRecord::SetPosition(const ScriptRef& vector) {
  Float3 v;
  if (!ReadVector(vector, &v)) return;
  hit.SetPosition(ToVector(v));
  position.value = v;
  position.unset = 0;
}

void HitRecord::SetNormal(const ScriptRef& vector) {
  Float3 v;
  if (!ReadVector(vector, &v)) return;
  hit.SetNormal(ToVector(v));
  normal.value = v;
  normal.unset = 0;
}

// The direction lives only in the record, so there is no hit field to update.
void HitRecord::SetDirection(const ScriptRef& vector) {
  Float3 v;
  if (!ReadVector(vector, &v)) return;
  SetDirectionFrom(v);
}

bool HitRecord::SetDirectionFrom(const Float3& dir) {
  direction.value = dir;
  direction.unset = 0;
  return NormalizeVector3(&direction.value);
}

void SetSurfaceTable(SurfaceTable table) { g_surfaceTable.store(table); }
SurfaceTable GetSurfaceTable() { return g_surfaceTable.load(); }

EngineString SurfaceTableName(int32_t surfaceIndex) {
  // Loaded once into a local, so the pointer tested for null is the one that gets called.
  const SurfaceTable table = g_surfaceTable.load();
  if (table == nullptr || surfaceIndex == -1) return EngineString();
  // The low 24 bits select the entry: 0x02000005 asks for entry 5. The test for -1 has to come
  // before the mask, which would turn it into entry 0xffffff.
  return table(static_cast<uint32_t>(surfaceIndex) & 0xffffffu);
}

void LoadHitRecordClass(ScriptClass* hitClass) {
  if (hitClass == nullptr) return;
  HitBox::SetCallbacks(hitClass);
  g_hitRecordClass.Assign(hitClass);
}

void ForgetHitRecordClass() { g_hitRecordClass.Release(); }

// Building the class runs its loader, which fills g_hitRecordClass before the boxing below reads
// it. The object gets its own copy of the record, so later changes to `record` do not reach the
// script.
void NewHitRecordObject(const HitRecord& record, ScriptRef* out) {
  // The environment builds its classes when first asked for them: a query
  // before anything asked for the record class has it built here.
  if (g_hitRecordClass.IsNull()) {
    if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->BuildClass(kHitRecordClassHash);
  }
  HitBox::New(g_hitRecordClass, new (std::nothrow) HitRecord(record), out);
}

// Uses the given class as it is: the remembered class is neither read nor built.
void NewHitRecordObjectInClass(const ClassRef& hitClass, const HitRecord& record, ScriptRef* out) {
  HitBox::NewIn(hitClass.Get(), new (std::nothrow) HitRecord(record), out);
}

HitRecord* HitRecordOf(const ScriptRef& object) { return HitBox::Of(object); }

}  // namespace script
