/*
 * Holds the process-wide state that effect code writes to and reads back, each store reached
 * through a function that builds it on first call. The volume and box tables hand out integer
 * indexes: releasing one resets its slot and queues the index for the next add, so other indexes
 * keep their meaning. Light sources enter and leave a mutex-guarded list through their own
 * constructor and destructor. Override tables are found by model address and hold counted
 * overrides, which they give up when destroyed.
 */
#include "platform/rendersystems/render_systems.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace engine::platform {

// The latest released slot goes first: with three records, Release(1) and then Add returns 1 and
// Count() stays 3.
int32_t VolumeRecordTable::Add(const VolumeRecord& record) {
  if (!free_.empty()) {
    const int32_t index = free_.back();
    free_.pop_back();
    records_[static_cast<size_t>(index)] = record;
    return index;
  }
  records_.push_back(record);
  return static_cast<int32_t>(records_.size()) - 1;
}

void VolumeRecordTable::Release(int32_t index) {
  VolumeRecord* record = At(index);
  if (record == nullptr) return;
  *record = VolumeRecord();
  free_.push_back(index);
}

// A released slot still yields a record, holding default values, so non-null does not mean in use.
// A later Add may move the storage, so the pointer should not be kept across one.
VolumeRecord* VolumeRecordTable::At(int32_t index) {
  return index >= 0 && index < Count() ? &records_[static_cast<size_t>(index)] : nullptr;
}

void VolumeRecordTable::UpdateSpatial(int32_t index) {
  if (VolumeRecord* record = At(index)) {
    record->spatial.placed = 1;
    ++spatialUpdates_;
  }
}

void VolumeRecordTable::Clear() {
  records_.clear();
  // Has to go with the records: a leftover index would make the next Add write into an emptied
  // vector.
  free_.clear();
  changes_ = 0;
  spatialUpdates_ = 0;
}

VolumeRecordTable& GetVolumeRecordTable() {
  static VolumeRecordTable table;
  return table;
}

int32_t BoxVolumeTable::Add(const BoxVolumeEntry& entry, std::string_view ownerName) {
  int32_t index = Count();
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
    entries_[static_cast<size_t>(index)] = entry;
  } else {
    entries_.push_back(entry);
  }
  BoxVolumeEntry& added = entries_[static_cast<size_t>(index)];
  // Set after the copy, so the name and switch in the caller's entry never count.
  added.ownerName = std::string(ownerName);
  added.enabled = 1;
  return index;
}

void BoxVolumeTable::Release(int32_t index) {
  BoxVolumeEntry* entry = At(index);
  if (entry == nullptr) return;
  *entry = BoxVolumeEntry();
  free_.push_back(index);
}

bool BoxVolumeTable::Replace(int32_t index, const BoxVolumeEntry& entry) {
  BoxVolumeEntry* target = At(index);
  if (target == nullptr) return false;
  // The slot's own switch outlives the overwrite, so replacing a released entry does not turn it
  // on.
  const uint8_t enabled = target->enabled;
  *target = entry;
  target->enabled = enabled;
  return true;
}

BoxVolumeEntry* BoxVolumeTable::At(int32_t index) {
  return index >= 0 && index < Count() ? &entries_[static_cast<size_t>(index)] : nullptr;
}

BoxVolumeTable& GetBoxVolumeTable() {
  static BoxVolumeTable table;
  return table;
}

namespace {

struct LightSourceList {
  std::mutex mutex;
  std::vector<const LightSource*> sources;
};

LightSourceList& LightSources() {
  static LightSourceList* list = new LightSourceList();  // outlives static sources
  return *list;
}

}  // namespace

LightSource::LightSource() {
  LightSourceList& list = LightSources();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.sources.push_back(this);
}

LightSource::~LightSource() {
  LightSourceList& list = LightSources();
  std::lock_guard<std::mutex> lock(list.mutex);
  auto it = std::find(list.sources.begin(), list.sources.end(), this);
  // Erasing shifts the later sources down, which keeps the rest in construction order.
  if (it != list.sources.end()) list.sources.erase(it);
}

void VisitLightSources(void (*visit)(const LightSource* source, void* context), void* context) {
  LightSourceList& list = LightSources();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const LightSource* source : list.sources) visit(source, context);
}

LightSystem& GetLightSystem() {
  static LightSystem system;
  return system;
}

ModelOverrideTable::~ModelOverrideTable() {
  for (int32_t i = 0; i < count_; ++i) {
    ModelOverride* o = entries_[i].override;
    // An override with a count of 2 drops to 1 and lives on with its other holder; at 0 it is
    // deleted, so it must come from new.
    if (o != nullptr && --o->count == 0) delete o;
  }
}

ModelOverrideTable::Entry* ModelOverrideTable::Find(int32_t key) {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].key == key) return &entries_[i];
  }
  return nullptr;
}

// Keys are not compared: a key appended twice takes two of the three entries, and Find returns the
// earlier.
bool ModelOverrideTable::Append(int32_t key, ModelOverride* override) {
  if (count_ >= Capacity) return false;
  entries_[count_++] = Entry{key, override};
  return true;
}

namespace {
// Tables sit behind unique_ptr so that references handed out survive the vector's growth.
std::vector<std::pair<const void*, std::unique_ptr<ModelOverrideTable>>>& OverrideTables() {
  static std::vector<std::pair<const void*, std::unique_ptr<ModelOverrideTable>>> tables;
  return tables;
}
}  // namespace

ModelOverrideTable& GetModelOverrideTable(const void* model) {
  auto& tables = OverrideTables();
  for (auto& [key, table] : tables) {
    if (key == model) return *table;
  }
  tables.emplace_back(model, std::make_unique<ModelOverrideTable>());
  return *tables.back().second;
}

// Asks without creating a table, which GetModelOverrideTable would do.
bool HasModelOverrideTable(const void* model) {
  for (auto& entry : OverrideTables()) {
    if (entry.first == model) return true;
  }
  return false;
}

// Ends every reference GetModelOverrideTable has returned.
void ReleaseModelOverrideTables() { OverrideTables().clear(); }

RenderSettings& GetRenderSettings() {
  static RenderSettings settings;
  return settings;
}

}  // namespace engine::platform
