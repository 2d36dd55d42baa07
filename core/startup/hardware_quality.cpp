/*
 * Chooses graphics quality from what the machine reports and passes the same findings to a
 * hardware report. Descriptions of the adapter and the host processor are matched against fixed
 * tables that give a model, a class and a value. The classes select a preset tier, the values
 * decide the feature level, and video and system memory together set the memory level. At start a
 * valid stored preset comes first, and the hardware is consulted for defaults only without one.
 * Queries reach the policy as function pointers, most of them checked for null before use.
 */
#include "core/startup/hardware_quality.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/command_registry.h"
#include "engine/log.h"

namespace engine {

namespace {

// ----- tables ---------------------------------------------------------------

const char* const kPresetNames[4] = {"low", "medium", "high", "ultra"};

struct TierPair {
  int32_t key;
  int32_t tier;
};
// Adapter classes 1 to 6 fold into the four preset tiers; class 0, an unknown adapter, is absent,
// so its lookup fails.
constexpr TierPair kClassToTier[6] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 3}};
// The highest tier each host class may run. Class 0, an unknown host, is absent and therefore sets
// no limit.
constexpr TierPair kHostClassToMaxTier[5] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}};

// Leaves `tier` untouched when the key is missing, so the caller's initial value is the fallback.
bool FindTier(const TierPair* pairs, size_t count, int32_t key, int32_t& tier) {
  for (size_t i = 0; i < count; ++i)
    if (pairs[i].key == key) {
      tier = pairs[i].tier;
      return true;
    }
  return false;
}

struct Vendor {
  const char* name;
  uint32_t id;
};
constexpr Vendor kVendors[5] = {
    {"Arden Graphics", 0x1a01}, {"Brightline", 0x1b02}, {"Corvid Silicon", 0x1c03},
    {"Dunmore Micro", 0x1d04},  {"Emberfield", 0x1e05},
};

struct AdapterRecord {
  uint32_t vendorId;
  uint32_t deviceId;
  const char* pattern;  // looked for in the description when the ids do not match
  const char* model;
  int32_t performanceClass;
  int32_t performanceValue;
};
constexpr AdapterRecord kAdapterRecords[] = {
    {0x1a01, 0x0100, "Arden A100", "Arden A100", 1, 800},
    {0x1a01, 0x0200, "Arden A200", "Arden A200", 3, 2400},
    {0x1a01, 0x0400, "Arden A400", "Arden A400", 5, 6200},
    {0x1b02, 0x0010, "Brightline Lumen 2", "Brightline Lumen 2", 2, 1500},
    {0x1b02, 0x0020, "Brightline Lumen 4", "Brightline Lumen 4", 4, 4100},
    {0x1b02, 0x0021, "Brightline Lumen 4 Mobile", "Brightline Lumen 4 Mobile", 3, 3000},
    {0x1c03, 0x7000, "Corvid R7", "Corvid R7", 4, 4500},
    {0x1c03, 0x9000, "Corvid R9", "Corvid R9", 6, 8000},
    {0x1d04, 0x0001, "Dunmore Integrated", "Dunmore Integrated", 1, 500},
    {0x1e05, 0x0e10, "Emberfield E10", "Emberfield E10", 2, 1200},
};
// A model the database knows only through a relative: it performs like the
// relative at a fixed fraction of its value.
constexpr const char* kScaledModel = "Brightline Lumen 4 Mobile";
constexpr const char* kScaledAs = "Brightline Lumen 4";
// Applied to the relative's value: 4100 * 0.75 gives 3075.
constexpr double kScaledFactor = 0.75;

struct HostRecord {
  const char* pattern;
  const char* model;
  int32_t hostClass;
  int32_t hostValue;
};
constexpr HostRecord kHostRecords[4] = {
    {"Atom", "Low-power core", 1, 300},
    {"Celeron", "Entry core", 2, 900},
    {"Core i5", "Mainstream core", 3, 2500},
    {"Ryzen 9", "High-end core", 5, 6000},
};

// Built once (the tables are fixed), not per classification.
struct AdapterDatabase {
  const Vendor* vendors = kVendors;
  const AdapterRecord* records = kAdapterRecords;
  size_t recordCount = sizeof(kAdapterRecords) / sizeof(kAdapterRecords[0]);
};
const AdapterDatabase& GetAdapterDatabase() {
  static const AdapterDatabase database;
  return database;
}

// An empty pattern is refused because strstr would find it in every text.
bool Contains(const char* text, const char* pattern) {
  return text != nullptr && pattern != nullptr && *pattern != '\0' && std::strstr(text, pattern) != nullptr;
}

HardwareReport* hardwareReport = nullptr;

}  // namespace

const char* QualityPresetName(int32_t tier) { return tier >= 0 && tier < 4 ? kPresetNames[tier] : nullptr; }

bool GraphicsSettings::ApplyPreset(const char* name, const GraphicsAdapterInfo*, bool) {
  for (int32_t tier = 0; tier < 4; ++tier)
    if (name != nullptr && std::strcmp(name, kPresetNames[tier]) == 0) {
      // The tier changes only after the name is stored, so a failed Assign leaves the old tier in
      // place.
      if (!presetName.Assign(name)) return false;
      presetTier = tier;
      return true;
    }
  return false;
}

EngineString FindAdapterModel(const char* description, uint32_t vendorId, uint32_t deviceId) {
  const AdapterDatabase& db = GetAdapterDatabase();
  // An exact id pair decides at once, whatever the description says; the patterns are only for
  // device ids the table lacks.
  for (size_t i = 0; i < db.recordCount; ++i)
    if (db.records[i].vendorId == vendorId && db.records[i].deviceId == deviceId) return db.records[i].model;
  // The longest matching pattern wins so that "... Mobile" is not taken
  // for its desktop relative.
  const AdapterRecord* best = nullptr;
  // Patterns count only within the same vendor. A mobile description can contain both an
  // 18-character desktop pattern and its 25-character mobile form, and the longer one is kept.
  for (size_t i = 0; i < db.recordCount; ++i)
    if (db.records[i].vendorId == vendorId && Contains(description, db.records[i].pattern) &&
        (best == nullptr || std::strlen(db.records[i].pattern) > std::strlen(best->pattern)))
      best = &db.records[i];
  return best != nullptr ? EngineString(best->model) : EngineString();
}

// Returns the performance class; class and value are both 0 for an empty or unknown model.
int32_t GetAdapterModelInfo(const EngineString& model, int32_t& performanceValue) {
  const AdapterDatabase& db = GetAdapterDatabase();
  performanceValue = 0;
  if (model.View().empty()) return 0;
  for (size_t i = 0; i < db.recordCount; ++i)
    if (model.View() == db.records[i].model) {
      performanceValue = db.records[i].performanceValue;
      return db.records[i].performanceClass;
    }
  return 0;
}

EngineString FindHostModel(const char* description) {
  // The first match in table order wins here, not the longest, so a more specific pattern has to
  // stand before a general one.
  for (const HostRecord& record : kHostRecords)
    if (Contains(description, record.pattern)) return record.model;
  return EngineString();
}

void GetHostModelInfo(const EngineString& model, int32_t& hostClass, int32_t& hostValue) {
  hostClass = 0;
  hostValue = 0;
  if (model.View().empty()) return;
  for (const HostRecord& record : kHostRecords)
    if (model.View() == record.model) {
      hostClass = record.hostClass;
      hostValue = record.hostValue;
      return;
    }
}

void QueryHostDescription(char (&buffer)[128]) {
  // Set first, so that a missing file or a missing line leaves an empty string.
  buffer[0] = '\0';
  std::FILE* file = std::fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return;
  char line[512];
  // Bounded: the first "model name" within the first lines is enough.
  for (int lines = 0; lines < 256 && std::fgets(line, sizeof(line), file) != nullptr; ++lines) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* value = std::strchr(line, ':');
    if (value == nullptr) break;
    ++value;
    while (*value == ' ' || *value == '\t') ++value;
    // At most 127 characters are taken, which leaves a byte for the terminator.
    size_t length = strnlen(value, sizeof(buffer) - 1);
    while (length > 0 && (value[length - 1] == '\n' || value[length - 1] == '\r')) --length;
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
    break;
  }
  std::fclose(file);
}

bool QuerySystemMemoryMB(int32_t& megabytes) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  // totalram counts units of mem_unit bytes; widening before the multiplication keeps large sizes
  // from overflowing where the field is 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(info.totalram) * (info.mem_unit != 0 ? info.mem_unit : 1);
  const uint64_t mb = bytes / (1024u * 1024u);
  // Clamped because the result is signed 32-bit.
  megabytes = mb > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(mb);
  return true;
}

HardwareReport* GetHardwareReport() { return hardwareReport; }
// Keeps the bare pointer without taking ownership, so the report has to stay alive until it is
// replaced or set to null.
void SetHardwareReport(HardwareReport* report) { hardwareReport = report; }

int32_t VideoMemoryLevel(uint32_t videoMemoryMB) {
  // Unknown gets the top level, so in ApplyDefaults the system memory tier alone decides.
  if (videoMemoryMB == 0) return 3;  // unknown
  if (videoMemoryMB < 3072) return 0;
  if (videoMemoryMB <= 4096) return 1;
  if (videoMemoryMB <= 6144) return 2;
  return 3;
}

int32_t HardwareQualityPolicy::ClassifyAdapter(const GraphicsAdapterInfo& adapter, EngineString& description,
                                               EngineString& model, int32_t& performanceValue) const {
  char text[sizeof(adapter.description)];
  std::memcpy(text, adapter.description, sizeof(text));
  // The adapter's array may be filled to its last byte, and the searches below need a terminated
  // string.
  text[sizeof(text) - 1] = '\0';
  description.Assign(text);
  model = FindAdapterModel(text, adapter.vendorId, adapter.deviceId);
  // The scaled model takes its relative's class unchanged and three quarters of its value: class 4
  // and 3075, not the 3 and 3000 of its own record.
  if (model.View() == kScaledModel) {
    const int32_t performanceClass = GetAdapterModelInfo(EngineString(kScaledAs), performanceValue);
    performanceValue = static_cast<int32_t>(static_cast<double>(performanceValue) * kScaledFactor);
    return performanceClass;
  }
  return GetAdapterModelInfo(model, performanceValue);
}

void HardwareQualityPolicy::ClassifyHost(HostFacts& facts) const {
  if (queries_.hostDescription != nullptr) queries_.hostDescription(facts.description);
  facts.description[sizeof(facts.description) - 1] = '\0';
  facts.model = FindHostModel(facts.description);
  GetHostModelInfo(facts.model, facts.hostClass, facts.hostValue);
}

// Level 4 needs adapter kind 1, the enabling setting, and all three minimums for adapter value,
// host value and video memory; everything else gets 3. An unknown adapter or host has the value 0
// and so fails any positive minimum.
int32_t HardwareQualityPolicy::GetFeatureLevel(const GraphicsAdapterInfo& adapter) {
  if (adapter.kind != 1 || !highEndFeatureEnabled->Value()) return 3;
  EngineString description, model;
  int32_t performanceValue = 0;
  ClassifyAdapter(adapter, description, model, performanceValue);
  HostFacts host;
  ClassifyHost(host);
  const bool highEnd = performanceValue >= minAdapterValue->Value() && host.hostValue >= minHostValue->Value() &&
                       adapter.videoMemoryMB >= static_cast<uint32_t>(minVideoMemoryMB->Value());
  return highEnd ? 4 : 3;
}

void HardwareQualityPolicy::ApplyDefaults(GraphicsSettings& settings, const GraphicsAdapterInfo& adapter,
                                          bool flag) {
  const int32_t level = GetFeatureLevel(adapter);
  settings.featureLevel = level;
  if (level == 3) settings.highEndFeature = 0;
  if (level == 4) settings.highEndFeature = 1;

  EngineString description, model;
  int32_t performanceValue = 0;
  int32_t performanceClass = ClassifyAdapter(adapter, description, model, performanceValue);
  // Too little video memory overrides the model: class 0 is not in the table, so the tier stays 0,
  // the low preset.
  if (adapter.videoMemoryMB < 2048) performanceClass = 0;
  int32_t tier = 0;
  FindTier(kClassToTier, 6, performanceClass, tier);
  HostFacts host;
  ClassifyHost(host);
  int32_t maxTier = 0;
  // The host can only lower the tier. An adapter of class 5 asks for tier 3, but a host of class 2
  // allows 1, so the preset becomes medium.
  if (FindTier(kHostClassToMaxTier, 5, host.hostClass, maxTier) && maxTier < tier) tier = maxTier;
  settings.ApplyPreset(kPresetNames[tier], &adapter, flag);

  const int32_t memoryLevel = VideoMemoryLevel(adapter.videoMemoryMB);
  const int32_t systemTier = GetSystemMemoryTier();
  // The scarcer memory decides: video level 3 with system tier 1 gives level 1.
  settings.SetMemoryQualityLevel(memoryLevel < systemTier ? memoryLevel : systemTier);
}

int32_t HardwareQualityPolicy::GetSystemMemoryTier() {
  int32_t mb = 0;
  // A missing or failed query counts as 0 MB, which gives tier 0.
  if (queries_.systemMemoryMB == nullptr || !queries_.systemMemoryMB(mb) || mb < 0) mb = 0;
  // Rounds up to a multiple of 256, since the system reports somewhat less than the installed
  // memory: 8000 becomes 8192 and reaches tier 1, where the raw number would give 0. The 64-bit
  // sum cannot overflow near the largest int32_t.
  const int64_t rounded = (static_cast<int64_t>(mb) + 255) / 256 * 256;
  if (rounded < 8192) return 0;
  if (rounded < 14336) return 1;
  if (rounded < 16384) return 2;
  return 3;
}

void HardwareQualityPolicy::ReportHardware(HardwareReport* report) {
  if (report == nullptr) return;
  // Without a current adapter the graphics part of the report is left unset, while the host part
  // is still written.
  const GraphicsAdapterInfo* adapter = queries_.currentAdapter != nullptr ? queries_.currentAdapter() : nullptr;
  if (adapter != nullptr) {
    EngineString description, model;
    int32_t performanceValue = 0;
    const int32_t performanceClass = ClassifyAdapter(*adapter, description, model, performanceValue);
    report->SetGraphicsAdapter(description.GetView(), model.GetView(), performanceValue, performanceClass);
  }
  HostFacts host;
  ClassifyHost(host);
  report->SetHostDescription(TextRef(host.description), host.model.GetView(), host.hostValue, host.hostClass);
}

}  // namespace engine

namespace engine {

StringVariable GraphicsQualityPresetSetting(GraphicsPresetSettingName, "");

GraphicsSettings& GetGraphicsSettings() {
  // One instance for the process, made on first use; callers share it and change it in place.
  static GraphicsSettings settings;
  return settings;
}

bool ApplyGraphicsQualityAtStart(HardwareQualityPolicy& policy) {
  GraphicsSettings& settings = GetGraphicsSettings();
  // Asked quietly: a new machine has no stored preset, which is no fault.
  MemberDocument value;
  CommandRegistry* registry = GetSettings();
  const EngineString stored = registry != nullptr && GetSettingsValue(registry, value, GraphicsPresetSettingName)
                                  ? MemberDocument::GetString(&value)
                                  : EngineString();
  bool chosen = false;
  // A stored preset sets only the preset name and tier; the feature level and memory level are not
  // worked out on this path.
  if (!stored.View().empty() && settings.ApplyPreset(stored.Data(), nullptr, false)) {
    LogDirect(0, 3, "graphics", __func__, "quality preset %s (stored)", stored.Data());
  } else {
    if (!stored.View().empty()) {
      LogDirect(0, 4, "graphics", __func__, "quality preset '%s' is none of low, medium, high and ultra",
                stored.Data());
    }
    const GraphicsAdapterInfo* current =
        policy.Queries().currentAdapter != nullptr ? policy.Queries().currentAdapter() : nullptr;
    // A default-constructed record takes the place of a missing adapter, so the defaults are still
    // applied and the settings get a preset.
    const GraphicsAdapterInfo unknown;
    policy.ApplyDefaults(settings, current != nullptr ? *current : unknown, false);
    LogDirect(0, 3, "graphics", __func__,
              "quality preset %s, feature level %d, memory level %d (from the hardware: %s)", settings.presetName.Data(),
              settings.featureLevel, settings.memoryQualityLevel,
              current != nullptr && current->description[0] != '\0' ? current->description : "no adapter known");
    chosen = true;
  }
  // Reached on both paths, so the hardware is reported even when a stored preset made
  // classification unnecessary; a null report is ignored.
  policy.ReportHardware(GetHardwareReport());
  // True when the defaults came from the hardware, false when the stored preset was used.
  return chosen;
}

}  // namespace engine
