#pragma once
// The material side of the scene layer: the global material table, the
// materials draw items point to (up to four layers of material ids), the
// draw items of a node's mesh, and the typed attribute records that the
// object model attaches to nodes and models on demand.
//
// Main (script) thread, apart from MaterialLibrary::Lock, which guards the
// option changes that the render threads read.
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

// The id that ends a material's layer list.
inline constexpr uint32_t NoMaterialId = 0xffffffffu;
// The low 24 bits of a layer id index the material table.
inline constexpr uint32_t MaterialIndexMask = 0xffffffu;

// A material as draw items use it: its layers in order.
struct SceneMaterial {
  uint32_t layers[4] = {NoMaterialId, NoMaterialId, NoMaterialId, NoMaterialId};
};

// Material kinds the renderer treats apart: rippling surfaces (the first
// surface kind) and surfaces that only simulate (the second).
inline constexpr int32_t RippleSurfaceMaterialKind = 49;
inline constexpr int32_t SimulatedSurfaceMaterialKind = 22;

// The parameter record of a surface material (either surface kind); the
// defaults are what a surface gets from a material without a record.
struct SurfaceMaterialParameters {
  int32_t maxViews = 1;
  uint8_t drawsReflection = 1;
  uint8_t enabled = 0;
  int32_t width = 256;
  int32_t height = 256;
  EngineString textureName;
  float simulationParameter = 1.0f;
  float stepRate = 60.0f;
  uint8_t replaceMesh = 0;
  int32_t visibilityMode = 0;
  float visibleDistance = 100.0f;
  uint8_t reflectionDisabled = 0;
  float strengthScale = 1.0f;
  uint8_t hasDepth = 0;
  float depthFade = 0.0f;
  float depth = 0.0f;
  // Surface layers the material declares (one is expected).
  int32_t surfaceLayers = 1;
};

// An entry of the global material table: its name, the hash of the
// parameter it carries (HashStringOrDefault), and a one-layer material of
// its own that nodes get when they are given this material. Surface
// materials carry their kind, their resource id and their parameter record.
struct MaterialEntry {
  EngineString name;
  uint32_t parameterId = 0;
  SceneMaterial single;
  int32_t kind = 0;
  uint32_t resourceId = 0;
  std::shared_ptr<const SurfaceMaterialParameters> surface;
  // The material's flag word (what it takes). Bit 0x2000: decals, on until a
  // loader says otherwise, as for the static decal receivers.
  uint32_t flags = 0x2000;
};

class MaterialLibrary {
 public:
  // Adds (or finds) a material by name; its id.
  static uint32_t Add(std::string_view name, uint32_t parameterId = 0);
  // The id of the name, NoMaterialId when none.
  static uint32_t FindId(std::string_view name);
  // The entry of a layer id (its low 24 bits), null when out of range.
  static const MaterialEntry* Entry(uint32_t id);
  // The surface a material entry (a layer id's low 24 bits) stands for: the
  // material's name, empty past the table's end. What hits read as the
  // engine's surface table.
  static EngineString SurfaceName(uint32_t entry);
  static Mutex& Lock();
  static void Clear();
  // Makes the material one of a kind, with its resource id and parameter
  // record (null: none); false for an unknown id.
  static bool SetKind(uint32_t id, int32_t kind, uint32_t resourceId,
                      std::shared_ptr<const SurfaceMaterialParameters> parameters);
  // Sets the material's flag word; false for an unknown id.
  static bool SetFlags(uint32_t id, uint32_t flags);
};

// One draw item of a mesh.
struct DrawItem {
  // Flag byte: a cleared bit makes the renderer re-read that state.
  static constexpr uint8_t ParametersBound = 0x2;
  static constexpr uint8_t Restored = 0x4;
  static constexpr uint8_t ColourCurrent = 0x8;
  static constexpr uint8_t LevelCurrent = 0x20;
  static constexpr uint8_t AttributesCurrent = 0x40;
  static constexpr int32_t BlockCount = 4;
  static constexpr int32_t BlockBytes = 64;

  uint8_t flags = 0xff;
  const SceneMaterial* material = nullptr;
  const SceneMaterial* original = nullptr;  // the resource's material
  // The parameter blocks of the item's material record.
  alignas(16) uint8_t blocks[BlockCount][BlockBytes] = {};

  uint8_t* GetBlock(int32_t index) { return index >= 0 && index < BlockCount ? blocks[index] : nullptr; }
};

// ---- node attributes ---------------------------------------------------------

// A counted attribute record of one class, found by its class's type id.
class NodeAttribute {
 public:
  virtual ~NodeAttribute() = default;
  virtual int32_t TypeId() const = 0;
  void AddRef() { ++count_; }
  static void Release(NodeAttribute* record);

 private:
  int64_t count_ = 1;
};

// The attribute classes, each with its once-only type id.
enum class NodeAttributeClass : int32_t {
  NodeMarker,
  ModelMarker,
  NodeMask,
  NodeFlag,
  NodeLevel,
  NodeScalar,
  NodeVector,
};
inline constexpr int32_t NodeAttributeClassCount = 7;
// The process-wide type id of a class (taken on first use).
int32_t GetAttributeTypeId(NodeAttributeClass kind);

template <NodeAttributeClass C>
class TypedNodeAttribute : public NodeAttribute {
 public:
  static constexpr NodeAttributeClass Class = C;
  int32_t TypeId() const override { return GetAttributeTypeId(C); }
};

class NodeMarkerAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeMarker> {};
class ModelMarkerAttribute final : public TypedNodeAttribute<NodeAttributeClass::ModelMarker> {};
class NodeMaskAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeMask> {
 public:
  int32_t mask = 0;
};
class NodeFlagAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeFlag> {
 public:
  uint8_t value = 0;
};
class NodeLevelAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeLevel> {
 public:
  int32_t level = 255;
};
class NodeScalarAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeScalar> {
 public:
  float values[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};
class NodeVectorAttribute final : public TypedNodeAttribute<NodeAttributeClass::NodeVector> {
 public:
  // Each allocated by its first write.
  std::unique_ptr<float[]> blocks[4];
};

// The attribute records of a node (or a model): the one per-class record
// list of the scene layer, also the extension list the effect bindings fill.
// Records keep the order they were made in; a class's record is found by a
// linear search of its type id. A slot whose record could not be made keeps
// its id and is filled by the next creating lookup. A full block makes
// nothing and answers null.
//
// A record class names its type id either by its scene-layer class
// (`static constexpr NodeAttributeClass Class`) or by its own once-only
// getter (`static int32_t StaticTypeId()`).
class NodeAttributeBlock {
 public:
  // Room for every record class of the program: the seven of the scene
  // layer and the five the effect bindings write.
  static constexpr int32_t Capacity = 12;

  NodeAttributeBlock() = default;
  ~NodeAttributeBlock();
  NodeAttributeBlock(const NodeAttributeBlock&) = delete;
  NodeAttributeBlock& operator=(const NodeAttributeBlock&) = delete;

  NodeAttribute* Find(int32_t typeId) const;
  template <class T>
  static int32_t TypeIdOf() {
    if constexpr (requires { T::StaticTypeId(); }) {
      return T::StaticTypeId();
    } else {
      return GetAttributeTypeId(T::Class);
    }
  }
  // The record of the class, or null; never makes one.
  template <class T>
  T* Find() const {
    return static_cast<T*>(Find(TypeIdOf<T>()));
  }
  // The record of the class, made with its default value when `create` is
  // set and there is none (null when it cannot be made or the block is full).
  template <class T>
  T* Get(bool create) {
    const int32_t id = TypeIdOf<T>();
    if (NodeAttribute* found = Find(id)) return static_cast<T*>(found);
    if (!create || !HasRoomFor(id)) return nullptr;
    T* record = new (std::nothrow) T();
    if (record != nullptr && !Put(id, record)) {
      NodeAttribute::Release(record);
      return nullptr;
    }
    return record;
  }
  // Records held (slots without a record do not count).
  int32_t Count() const;
  // Slots in use, records or not.
  int32_t SlotCount() const { return used_; }
  // The type id of slot i in creation order (-1 outside).
  int32_t TypeIdAt(int32_t i) const { return i >= 0 && i < used_ ? slots_[i].typeId : -1; }

 private:
  bool HasRoomFor(int32_t typeId) const;
  bool Put(int32_t typeId, NodeAttribute* record);
  struct Slot {
    int32_t typeId = -1;
    NodeAttribute* record = nullptr;
  };
  Slot slots_[Capacity];
  int32_t used_ = 0;
};
// The names the effect bindings know the list and its records by.
using ExtensionList = NodeAttributeBlock;
using ExtensionRecord = NodeAttribute;

// The per-node material state beyond the draw items: option values by
// material id.
struct NodeMaterialOption {
  uint32_t id;
  bool value;
};

}  // namespace engine
