/*
 * Handles clean-up of arrays and counted objects for the physics code, and feeds triangles from
 * meshes to collision shapes. The release routines leave their containers empty, and the runtime
 * arrays carry an ownership bit that decides whether storage is returned. For shapes, the Float3
 * corner lookup is the base step: the Vector4 lookup widens its result and the normal is computed
 * from it. Failure travels back as false, with the caller's output left unwritten.
 */
#include "physics/physics_support.h"

#include <cmath>
#include <vector>

#include "core/scene/model_instance.h"
#include "engine/callable.h"
#include "engine/geometry.h"
#include "engine/memory.h"
#include "platform/physics/middleware_runtime.h"
#include "platform/physics/physics_engine.h"
#include "script/shared/vector_ops.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/mesh_bindings.h"

namespace engine {

// Channels arrive as red, green, blue, alpha on a 0 to 255 scale and leave with alpha in the top
// byte: {255, 128, 0, 255} gives 0xFFFF8000. Nothing is clamped, so 256 wraps to 0.
uint32_t PackColour(const float rgba[4]) {
  // The fraction dropped, the low byte kept; values no integer holds (not
  // finite, beyond 32 bits) count as 0 rather than as whatever the
  // conversion would make of them.
  const auto byte = [](float x) {
    // Going through a signed integer keeps negative input defined: -1 becomes 0xFF, whereas
    // converting a negative float straight to unsigned is undefined.
    return std::isfinite(x) && std::fabs(x) < 2.1e9f ? static_cast<uint32_t>(static_cast<int32_t>(x)) & 0xffu : 0u;
  };
  return byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]);
}

void InlineArrayBlock::Clear() {
  for (int32_t i = 0; i < used && i < Capacity; ++i) {
    arrays[i].count = 0;
    arrays[i].Free();
  }
  used = 0;
}

void EngineItemArray::Release() {
  size = 0;
  // With the bit clear, the word is the plain capacity and can be multiplied directly: 8 items
  // give 32 bytes.
  if ((capacityWord & NotOwnedBit) == 0 && data != nullptr) {
    phx::FreeRuntimeMemory(data, static_cast<size_t>(capacityWord) * sizeof(uint32_t));
  }
  data = nullptr;
  // Null data with the not-owned bit set means a repeated release frees nothing.
  capacityWord = NotOwnedBit;
}

void EngineArrayOfArrays::Release() {
  // The inner arrays live inside the outer storage, so they must be released before it is freed.
  // This happens even when the outer storage is not owned.
  for (int32_t i = size; i-- > 0;) data[i].Release();
  size = 0;
  if ((capacityWord & EngineItemArray::NotOwnedBit) == 0 && data != nullptr) {
    phx::FreeRuntimeMemory(data, static_cast<size_t>(capacityWord) * sizeof(EngineItemArray));
  }
  data = nullptr;
  capacityWord = EngineItemArray::NotOwnedBit;
}

namespace {
std::vector<ListedCountedObject*>& Listed() {
  static std::vector<ListedCountedObject*> list;
  return list;
}
}  // namespace

ListedCountedObject* ListedCountedObject::Create() {
  auto* made = new ListedCountedObject();
  Listed().push_back(made);
  return made;
}

void ListedCountedObject::Release(ListedCountedObject*& object) {
  if (object == nullptr) return;
  ListedCountedObject* dying = object;
  // fetch_sub returns the old count, so a count of 2 yields 1 here and the object survives, with
  // the caller's pointer unchanged. The pointer is cleared only when the last reference goes.
  if (dying->count.fetch_sub(1) - 1 > 0) return;
  object = nullptr;
  auto& list = Listed();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != dying) continue;
    // Filling the gap with the last entry avoids shifting the rest, so the list keeps no
    // particular order.
    list[i] = list.back();
    list.pop_back();
    break;
  }
  ModuleValue() = ModuleValueReset;
  WeakRefBlock::Release(dying->weakBlock);
  delete dying;
}

int32_t ListedCountedObject::ListedCount() { return static_cast<int32_t>(Listed().size()); }

float& ListedCountedObject::ModuleValue() {
  static float value = ModuleValueReset;
  return value;
}

// Empties the array but keeps its storage for reuse; ReleaseAndFreeWeakRefs also gives up the
// storage.
void ReleaseWeakRefs(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<WeakRef>(array, i).Release();
  array.count = 0;
}

void ReleaseAndFreeWeakRefs(EngineArray& array) {
  ReleaseWeakRefs(array);
  array.Free(sizeof(WeakRef));
}

void ClearCallables(EngineArray& array) {
  using Stored = Callable<void()>;
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<Stored>(array, i).Reset();
  array.count = 0;
}

void WeakArray::Clear() {
  WeakRefBlock::Release(block);
  block = nullptr;
  array.count = 0;
  array.Free();
}

WeakTargetRecord& WeakTargetRecord::Assign(const WeakTargetRecord& source) {
  // Only the target needs the self-assignment check; copying the remaining plain fields onto
  // themselves changes nothing.
  if (this != &source) target = source.target;
  a = source.a;
  b = source.b;
  flag = source.flag;
  c = source.c;
  d = source.d;
  e = source.e;
  for (int i = 0; i < 3; ++i) f[i] = source.f[i];
  g = source.g;
  return *this;
}

WeakTargetRecordWithFrame& WeakTargetRecordWithFrame::Assign(const WeakTargetRecordWithFrame& source) {
  record.Assign(source.record);
  for (int i = 0; i < 3; ++i) frame[i] = source.frame[i];
  return *this;
}

namespace {

// The unit normal of corners 0, 1, 2; false when they span no area.
bool UnitNormal(const Float3 c[3], Float3* out) {
  Float3 n = TriangleNormal(c[0], c[1], c[2]);
  // The finite test is needed as well, because a NaN length would compare false against zero and
  // slip through. Both tests come before normalising, which would turn a zero vector into up.
  if (!IsFinite(n) || LengthSquared(n) <= 0.0f) return false;
  NormalizeVector3OrUp(&n);
  *out = n;
  return true;
}

// The local Float3 array selects the Float3 overload of Corners; calling the Vector4 one from here
// would recurse endlessly. The fourth component is set to 0.
bool WidenCorners(const TriangleShapeSource& source, int32_t triangle, Vector4 out[3]) {
  Float3 corners[3];
  if (!source.Corners(triangle, corners)) return false;
  for (int i = 0; i < 3; ++i) out[i] = Vector4{corners[i].x, corners[i].y, corners[i].z, 0};
  return true;
}

}  // namespace

bool EditableMeshShapeSource::Corners(int32_t triangle, Float3 out[3]) const {
  // The mesh is looked up again on every call, so a handle that no longer yields a mesh makes the
  // query fail.
  const script::EditableMesh* mesh = script::EditableMeshOf(mesh_.Get());
  Float3 corners[3];
  if (mesh == nullptr || !mesh->GetTriangleCornersLocal(triangle, corners)) return false;
  for (int i = 0; i < 3; ++i) out[i] = corners[i];
  return true;
}

bool EditableMeshShapeSource::Corners(int32_t triangle, Vector4 out[3]) const {
  return WidenCorners(*this, triangle, out);
}

ModelMeshShapeSource::ModelMeshShapeSource(ModelInstance* model, int32_t part) : part_(part) { model_.Assign(model); }

bool ModelMeshShapeSource::Corners(int32_t triangle, Float3 out[3]) const {
  const auto* model = model_.GetAs<ModelInstance>();
  const SceneNode* node = model != nullptr ? model->Nodes().At(part_) : nullptr;
  if (node == nullptr || triangle < 0) return false;
  // Three consecutive entries form one triangle: triangle 2 reads entries 6 to 8 and needs at
  // least 9. Negative indices are rejected first, since the cast would turn them into huge values.
  const size_t first = static_cast<size_t>(triangle) * 3;
  if (first + 3 > node->meshTriangles.size()) return false;
  for (size_t i = 0; i < 3; ++i) out[i] = node->meshTriangles[first + i];
  return true;
}

bool ModelMeshShapeSource::Corners(int32_t triangle, Vector4 out[3]) const { return WidenCorners(*this, triangle, out); }

bool ModelMeshShapeSource::Normal(int32_t triangle, Float3* out) const {
  Float3 c[3];
  return out != nullptr && Corners(triangle, c) && UnitNormal(c, out);
}

// The unit normal of corners 0, 1, 2. Edges that span no area (coincident
// or collinear corners) have no direction to give: false, nothing written,
// rather than an up vector the triangle does not face.
bool EditableMeshShapeSource::Normal(int32_t triangle, Float3* out) const {
  Float3 c[3];
  return out != nullptr && Corners(triangle, c) && UnitNormal(c, out);
}

}  // namespace engine
