#pragma once
// Small records of the physics module whose copy and release follow fixed
// rules: colours packed for the debug display, a block of inline arrays,
// arrays of engine arrays (storage from the physics engine's allocator,
// possibly borrowed), an object listed module-wide while it lives, arrays
// of weak references and of callables, and a weak target record.
#include <atomic>
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

// 0xAARRGGBB from four floats on a 0-255 scale: each truncated, its low
// eight bits kept.
uint32_t PackColour(const float rgba[4]);

struct InlineArrayBlock {
  static constexpr int32_t Capacity = 9;
  EngineArray arrays[Capacity];
  int32_t used = 0;
  // Every array in use emptied and freed; none in use afterwards.
  void Clear();
};

// An engine array {data, size, capacity word}; the capacity word's top bit
// marks storage the array does not own.
struct EngineItemArray {
  static constexpr uint32_t NotOwnedBit = 0x80000000u;
  uint32_t* data = nullptr;
  int32_t size = 0;
  uint32_t capacityWord = 0;
  // Size 0; owned storage back to the engine's allocator; then marked as
  // owning nothing, so a second release frees nothing.
  void Release();
};

struct EngineArrayOfArrays {
  EngineItemArray* data = nullptr;
  int32_t size = 0;
  uint32_t capacityWord = 0;
  // The elements from the last to the first, then the outer array.
  void Release();
};

// Counted, and listed in the module's list while alive; the last release
// unlists it (the last entry moves into its place) and frees it.
struct ListedCountedObject {
  static ListedCountedObject* Create();
  // Nothing for null; the pointer is cleared at the last release.
  static void Release(ListedCountedObject*& object);
  static int32_t ListedCount();
  // The module value the death of an object resets.
  static float& ModuleValue();
  static constexpr float ModuleValueReset = 1.0f;
  std::atomic<int32_t> count{1};
  WeakRefBlock* weakBlock = nullptr;
  void* extra = nullptr;
};

// An array of WeakRefs (the module's listener and tracker lists).
void ReleaseWeakRefs(EngineArray& array);  // every reference released, count 0, storage kept
void ReleaseAndFreeWeakRefs(EngineArray& array);
// An array of 32-byte callables: each set one destroyed, count 0.
void ClearCallables(EngineArray& array);

struct WeakArray {
  EngineArray array;
  WeakRefBlock* block = nullptr;
  void Clear();
};

// A record holding a weak target and plain values, copied as a unit.
struct WeakTargetRecord {
  WeakRef target;
  int32_t a = 0;
  int32_t b = 0;
  uint8_t flag = 0;
  uint64_t c = 0;
  int32_t d = 0;
  uint64_t e = 0;
  int32_t f[3] = {};
  int16_t g = 0;
  // The target is taken only from another record; the values always.
  WeakTargetRecord& Assign(const WeakTargetRecord& source);
};

// The same record with a frame of three vectors after it, copied with it.
struct WeakTargetRecordWithFrame {
  WeakTargetRecord record;
  Vector4 frame[3] = {};
  WeakTargetRecordWithFrame& Assign(const WeakTargetRecordWithFrame& source);
};

// Triangles of a shape source by index; false, nothing written, for an
// index outside or edges that form no triangle.
class TriangleShapeSource {
 public:
  virtual ~TriangleShapeSource() = default;
  virtual bool Corners(int32_t triangle, Float3 out[3]) const = 0;
  virtual bool Corners(int32_t triangle, Vector4 out[3]) const = 0;
  virtual bool Normal(int32_t triangle, Float3* out) const = 0;
};

// An editable mesh object as a shape source (the mesh's local corners);
// an object that is gone or no mesh gives no triangles.
class EditableMeshShapeSource final : public TriangleShapeSource {
 public:
  explicit EditableMeshShapeSource(ScriptObject* meshObject) : mesh_(meshObject) {}
  bool Corners(int32_t triangle, Float3 out[3]) const override;
  bool Corners(int32_t triangle, Vector4 out[3]) const override;
  bool Normal(int32_t triangle, Float3* out) const override;

 private:
  ScriptRef mesh_;
};

// A mesh node of a model as a shape source (the node's own corners, three
// per triangle); a model that is gone, a node outside its tree or one
// without a mesh gives no triangles.
class ModelInstance;
class ModelMeshShapeSource final : public TriangleShapeSource {
 public:
  ModelMeshShapeSource(ModelInstance* model, int32_t part);
  bool Corners(int32_t triangle, Float3 out[3]) const override;
  bool Corners(int32_t triangle, Vector4 out[3]) const override;
  bool Normal(int32_t triangle, Float3* out) const override;

 private:
  WeakRef model_;
  int32_t part_ = -1;
};

}  // namespace engine
