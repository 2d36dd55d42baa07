#pragma once
// Stand-in of the renderer's systems that effect modules hand records to:
// the volume record table, the box volume table, light sources and the
// light system, material animation controllers, per-model override tables
// and the render settings' switches. Each records what it gets (records
// by index, counts of changes, notifications and spatial updates) so that
// tests and the program's run read it back; none of them draws.
//
// Used from the thread that updates effect instances; nothing is locked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine::platform {

// A box: its origin, three axes and the extent along them.
struct BoxShape {
  Float3 origin{0.0f, 0.0f, 0.0f};
  Float3 axisX{1.0f, 0.0f, 0.0f};
  Float3 axisY{0.0f, 1.0f, 0.0f};
  Float3 axisZ{0.0f, 0.0f, 1.0f};
  Float3 extent{1.0f, 1.0f, 1.0f};
};

// The table's spatial entry of a record (the values a new record starts with).
struct SpatialHandle {
  int32_t cell = -1;
  uint8_t placed = 0;
  int32_t mask = 255;
  int32_t kind = 17;
  uint64_t a = 0;
  uint64_t b = 0;
};

struct VolumeRecord {
  static constexpr int32_t NameCapacity = 260;
  char name[NameCapacity] = {};
  bool enabled = false;
  float valueA = 0.0f;
  Vector4 colour;
  float valueC = 0.0f;
  Vector4 secondColour;
  float valueD = 0.0f;
  float valueB = 0.0f;
  float valueE = 0.0f;
  Float3 centreOffset;
  bool filled = false;
  bool optionB = false;
  const void* ownerNode = nullptr;
  BoxShape box;
  SpatialHandle spatial;
  std::string text;
  bool optionD = false;
  int32_t resourceMode = 0;
  bool optionC = false;
  int32_t switchA = 0;
  int32_t triSwitch = 0;
  int32_t switchB = 0;
  float amountA = 0.0f;
  float amountB = 0.0f;
  float amountC = 0.0f;
  std::string texture;  // the resource's texture, by name
  float factorA = 0.0f;
  float factorB = 0.0f;
  Float3 vector;
  float paramA = 0.0f;
  int32_t selectors[4] = {};
  int32_t finalised = 0;
};

class VolumeRecordTable {
 public:
  // The new record's index; a released slot is taken before the table grows.
  int32_t Add(const VolumeRecord& record);
  // The record of an instance that goes: switched off, naming no node, its
  // slot free for the next record. Nothing outside the table.
  void Release(int32_t index);
  VolumeRecord* At(int32_t index);
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  void InitialiseRecord(VolumeRecord* record) { *record = VolumeRecord{}; }
  void FinaliseRecord(VolumeRecord* record) { ++record->finalised; }
  void UpdateSpatial(int32_t index);
  void Changed() { ++changes_; }
  int32_t Changes() const { return changes_; }
  int32_t SpatialUpdates() const { return spatialUpdates_; }
  void Clear();

 private:
  std::vector<VolumeRecord> records_;
  std::vector<int32_t> free_;
  int32_t changes_ = 0;
  int32_t spatialUpdates_ = 0;
};
VolumeRecordTable& GetVolumeRecordTable();

struct BoxVolumeEntry {
  Float3 centre;
  BoxShape box;
  const void* node = nullptr;
  float scale = 1.0f;
  int32_t fromSize = 0;
  std::string ownerName;
  std::string instanceName;
  uint8_t enabled = 0;
  uint8_t flag = 0;
  SpatialHandle spatial;
};

class BoxVolumeTable {
 public:
  // Registers the entry (enabled) under the owner's name; its index. A
  // released slot is taken before the table grows.
  int32_t Add(const BoxVolumeEntry& entry, std::string_view ownerName);
  // False outside the table.
  bool Replace(int32_t index, const BoxVolumeEntry& entry);
  // The entry of an instance that goes: switched off, naming no node, and
  // its slot free for the next registration. Nothing outside the table.
  void Release(int32_t index);
  BoxVolumeEntry* At(int32_t index);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  void Clear() {
    entries_.clear();
    free_.clear();
  }

 private:
  std::vector<BoxVolumeEntry> entries_;
  std::vector<int32_t> free_;
};
BoxVolumeTable& GetBoxVolumeTable();

// What a light source hands the renderer.
struct LightData {
  float ranges[4] = {};
  float shape[4] = {};
  Vector4 viewRowsA[3];
  Vector4 viewRowsB[3];
  Vector4 colourA;
  Vector4 colourB;
};

// The renderer's light source interface. The node is the one it is
// attached to (null: detached).
class LightSource {
 public:
  // Every source is listed from construction to destruction, so that the
  // renderer finds the lights to draw with (LiveLightSources).
  LightSource();
  LightSource(const LightSource&) = delete;
  LightSource& operator=(const LightSource&) = delete;
  virtual ~LightSource();
  virtual void FillLightData(LightData* out) const = 0;
  virtual Float3 GetEntryDirection(int32_t index) const = 0;
  virtual uint32_t GetEntryColour(int32_t index) const = 0;
  virtual const std::vector<Vector4>* GetLightValues() const = 0;
  // The base description; sources append their own text.
  virtual void Describe(std::string* out) const { *out = "light source"; }
  void AttachTo(const void* node, const void* data) {
    node_ = node;
    data_ = data;
  }
  void DetachNode() { node_ = nullptr; }
  const void* AttachedNode() const { return node_; }
  const void* LoadedData() const { return data_; }

 private:
  const void* node_ = nullptr;
  const void* data_ = nullptr;
};

// The sources alive now, in construction order; `visit` runs under the
// list's lock (no source may be made or destroyed from it).
void VisitLightSources(void (*visit)(const LightSource* source, void* context), void* context);

class LightSystem {
 public:
  void NotifyChanged(const LightSource* source) {
    ++notifications_;
    last_ = source;
  }
  int32_t Notifications() const { return notifications_; }
  const LightSource* LastChanged() const { return last_; }
  void Clear() { notifications_ = 0, last_ = nullptr; }

 private:
  int32_t notifications_ = 0;
  const LightSource* last_ = nullptr;
};
LightSystem& GetLightSystem();

// Material animation controllers: bit 0 of the flag word enables one.
class MaterialController {
 public:
  static constexpr uint32_t EnabledBit = 1u;
  virtual ~MaterialController() = default;
  virtual void Attach(const void* owner) { owner_ = owner; }
  bool IsEnabled() const { return (flags & EnabledBit) != 0; }
  const void* Owner() const { return owner_; }
  uint32_t flags = 0;

 private:
  const void* owner_ = nullptr;
};

// Moves two values at constant rates from a shared time base.
class OffsetController : public MaterialController {
 public:
  // The controller's clock (the renderer's frame time; a test sets it).
  float CurrentTime() const { return now; }
  float ValueA() const { return offsetA + (now - timeBase) * rateA; }
  float timeBase = 0.0f;
  float rateA = 0.0f;
  float rateB = 0.0f;
  float offsetA = 0.0f;
  float offsetB = 0.0f;
  float now = 0.0f;
};

// Steps through frames.
class FrameController : public MaterialController {
 public:
  static constexpr uint32_t NoAutoPlay = 4;
  struct Setup {
    uint32_t options = 0;
    int32_t intA = 0;
    int32_t intB = 0;
    float floatA = 0.0f;
    float floatB = 0.0f;
    int32_t startIndex = -1;
  };
  void Initialise(const Setup& values) {
    setup = values;
    frame = values.startIndex;
  }
  Setup setup;
  int32_t frame = -1;
};

// A model's colour override as the renderer reads it (counted).
struct ModelOverride {
  int32_t count = 1;
  Vector4 colour{0.0f, 0.0f, 0.0f, 0.0f};
  float paramA = 1.0f;
  float paramB = 0.05f;
  float paramC = 1.0f;
  float range = 10.0f;
  uint8_t active = 0;
};

// A model's overrides by module type key: at most three.
class ModelOverrideTable {
 public:
  static constexpr int32_t Capacity = 3;
  struct Entry {
    int32_t key = 0;
    ModelOverride* override = nullptr;
  };
  ModelOverrideTable() = default;
  ModelOverrideTable(const ModelOverrideTable&) = delete;
  ModelOverrideTable& operator=(const ModelOverrideTable&) = delete;
  ~ModelOverrideTable();
  Entry* Find(int32_t key);
  // Takes over the count; false (nothing taken) when the table is full.
  bool Append(int32_t key, ModelOverride* override);
  int32_t Count() const { return count_; }

 private:
  Entry entries_[Capacity];
  int32_t count_ = 0;
};
// The table of a model (made on first request); Release drops every table.
ModelOverrideTable& GetModelOverrideTable(const void* model);
bool HasModelOverrideTable(const void* model);
void ReleaseModelOverrideTables();

// The global render settings the effect modules read.
struct RenderSettings {
  uint8_t modelOverrides = 1;
};
RenderSettings& GetRenderSettings();

}  // namespace engine::platform
