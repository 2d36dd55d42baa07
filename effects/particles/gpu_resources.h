#pragma once
// Named GPU resources of the GPU particle system: textures with a box given
// by two parameter vectors, loaded once from effect documents and addressed
// by an id that carries the table's generation (bits 0-7 the entry, bits
// 8-31 the generation), so that ids from before a reset read as stale.
// Emitter settings name them through GpuResourceRef, which caches the id; each
// emitter turns its resolved resources into at most two projector records.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine::platform {
class Texture;
}

namespace engine {

// The effect document a named resource is loaded from: its texture name and
// six numbers (box minimum, box maximum).
struct GpuResourceDocument {
  EngineString path;
  EngineString textureName;  // empty: the document has none
  float numbers[6] = {};
};
// The effect documents by path (the effect assets register theirs). Main
// thread.
void RegisterGpuResourceDocument(const GpuResourceDocument& document);
void ClearGpuResourceDocuments();
const GpuResourceDocument* FindGpuResourceDocument(std::string_view path);
// The document path of a resource name.
EngineString GpuResourceDocumentPath(std::string_view name);

struct GpuResource {
  uint32_t id = 0;
  platform::Texture* texture = nullptr;
  Float3 paramsA;  // the box minimum
  Float3 paramsB;  // the box maximum

  // An entry with a texture answers true at once.
  bool LoadByName(std::string_view name, uint32_t newId);
  bool LoadFromDocument(const GpuResourceDocument* document, uint32_t newId);
  // Gives the texture back.
  void Release();
};

class GpuResourceTable {
 public:
  static constexpr int32_t Capacity = 64;

  // Case-insensitive on the texture name.
  GpuResource* Find(std::string_view name);
  GpuResource* Get(uint32_t index);
  // True when found, or loaded and appended; a 65th resource is refused
  // (level 4).
  bool FindOrLoad(std::string_view name);
  bool LoadFromDocument(const GpuResourceDocument* document);
  bool IsCurrent(uint32_t id) const { return (id >> 8) == (generation_ & 0xffffffu); }
  uint32_t NextId() const { return static_cast<uint32_t>(count_) | (generation_ << 8); }
  // Releases every entry; with `advance` the generation moves on.
  void Clear(bool advance);

  int32_t Count() const { return count_; }
  uint32_t Generation() const { return generation_; }
  Mutex& Lock() { return mutex_; }

 private:
  bool Append(const GpuResource& entry);

  GpuResource entries_[Capacity];
  int32_t count_ = 0;
  uint32_t generation_ = 0;
  Mutex mutex_;
};

// The GPU particle system's table.
GpuResourceTable& GetGpuResourceTable();

// A named resource of emitter settings with its cached id: -2 unresolved,
// -1 not found (logged once per generation), else the resource's id.
struct GpuResourceRef {
  static constexpr uint32_t Unresolved = 0xfffffffeu;
  static constexpr uint32_t Missing = 0xffffffffu;
  EngineString name;
  uint32_t cached = Unresolved;
  // The id bits of a miss carry no generation: the one it was seen in.
  uint32_t missGeneration = 0;

  GpuResource* Resolve();
  bool IsStale(uint32_t generation) const;
};

// One resource item of GPU emitter settings.
struct ResourceItem {
  bool enabled = true;
  GpuResourceRef ref;
  float a = 1.0f, b = 1.0f, c = 1.0f;
  Float2 offset;
  float fourth = 0.0f;
  bool animated = false;
  Float3 rates;  // offset x, offset y, the fourth scalar
  Float3 size{1.0f, 1.0f, 1.0f};
  float key = 1.0f;
  uint32_t value = 0;
  uint8_t colour[3] = {255, 255, 255};
};

struct ResourceList {
  bool enabled = false;
  std::vector<ResourceItem> items;
};

// Two records of 38 words and their count.
struct ProjectorBlock {
  static constexpr int32_t Words = 38;
  uint32_t records[2][Words] = {};
  int32_t count = 0;
};

// What the records read of the emitter they are built for.
struct ProjectorSource {
  std::string_view emitterName;
  float scale = 1.0f;      // the instance's scale
  float startTime = 0.0f;  // the instance's start
  const Matrix4* transform = nullptr;
};

// The feature bit of a resource id: what an emitter's mask sets for it and
// what the simulation's binding tests.
inline uint64_t GpuFeatureBit(uint32_t id) { return uint64_t{1} << (id & 31u); }

inline constexpr float ResourceEps = 1e-6f;
inline constexpr float ProjectorGlobalScale = 1.0f;

namespace EmitterResources {
// Loads the enabled items' resources; false when `activation` is below
// the epsilon. `modeTwoOption` is logged at level 4.
bool Load(const ResourceList& list, float activation, bool modeTwoOption, std::string_view emitterName);
// The OR of 1 << (id & 31) over the enabled items that resolve.
uint32_t GetMask(ResourceList& list);
// Up to two projector records of the enabled, resolving items.
void BuildRecords(ResourceList& list, const ProjectorSource& source, float globalTime, ProjectorBlock& block);
}  // namespace EmitterResources

// The no-load switch of the resource loading (tools turn it on).
bool& GpuResourceLoadingOff();

}  // namespace engine
