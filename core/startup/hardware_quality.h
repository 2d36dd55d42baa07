#pragma once
// Graphics quality defaults for a new machine. HardwareQualityPolicy
// classifies the graphics adapter (description, vendor and device id, video
// memory) and the host (the processor description), picks a named quality
// preset from the adapter's performance class, caps it by the host's class,
// decides the high-end feature switch and sets a memory-bound quality level
// from the video and the system memory. The same classification goes into
// the system report.
//
// Unknown adapters and hosts get class 0: tier 0 for the adapter, no cap
// for the host.
#include <cstdint>

#include "core/globals/config_variable.h"
#include "engine/string.h"
#include "platform/render/adapter.h"

namespace engine {

using platform::GraphicsAdapterInfo;

// The graphics settings record the policy fills.
struct GraphicsSettings {
  int32_t highEndFeature = 0;  // 0 or 1
  int32_t presetTier = -1;     // the tier of the applied preset, -1 before
  EngineString presetName;
  int32_t memoryQualityLevel = -1;  // 0..3, -1 before
  int32_t featureLevel = 0;         // 3 or 4 once chosen

  // Applies the named preset (one of QualityPresetName's); false for a name
  // that is not a preset.
  bool ApplyPreset(const char* name, const GraphicsAdapterInfo* adapter, bool flag);
  void SetMemoryQualityLevel(int32_t level) { memoryQualityLevel = level; }
};

// The preset name of a tier 0..3 (null outside).
const char* QualityPresetName(int32_t tier);

// ----- the adapter database and the host table ------------------------------

// Model name of the adapter: the record with the vendor and device id, else
// the first record of the vendor whose pattern the description contains;
// empty when none matches.
EngineString FindAdapterModel(const char* description, uint32_t vendorId, uint32_t deviceId);
// Performance class of a model (0 when unknown) and its performance value.
int32_t GetAdapterModelInfo(const EngineString& model, int32_t& performanceValue);

EngineString FindHostModel(const char* description);
// Host class (0 when unknown) and host value of a model.
void GetHostModelInfo(const EngineString& model, int32_t& hostClass, int32_t& hostValue);

// The processor model of this machine (the first "model name" of
// /proc/cpuinfo), cut to 127 characters and terminated; empty when unknown.
void QueryHostDescription(char (&buffer)[128]);
// The system memory in megabytes; false when it cannot be read.
bool QuerySystemMemoryMB(int32_t& megabytes);

// Where the classification is reported (the tool-window module's system
// report implements it).
class HardwareReport {
 public:
  virtual ~HardwareReport() = default;
  virtual void SetGraphicsAdapter(const TextRef& description, const TextRef& model, int32_t value,
                                  int32_t performanceClass) = 0;
  virtual void SetHostDescription(const TextRef& description, const TextRef& model, int32_t value,
                                  int32_t hostClass) = 0;
};
// The process's report, or null; set by the module that owns it.
HardwareReport* GetHardwareReport();
void SetHardwareReport(HardwareReport* report);

// The system queries the policy makes; tests put their own in.
struct HardwareQueries {
  void (*hostDescription)(char (&buffer)[128]) = QueryHostDescription;
  bool (*systemMemoryMB)(int32_t& megabytes) = QuerySystemMemoryMB;
  const GraphicsAdapterInfo* (*currentAdapter)() = platform::GetCurrentGraphicsAdapter;
};

class HardwareQualityPolicy {
 public:
  explicit HardwareQualityPolicy(HardwareQueries queries = {}) : queries_(queries) {}
  virtual ~HardwareQualityPolicy() = default;

  // 4 (high end) when the feature is enabled, the adapter is dedicated and
  // the adapter value, host value and video memory reach their minimums;
  // otherwise 3.
  virtual int32_t GetFeatureLevel(const GraphicsAdapterInfo& adapter);
  virtual void ApplyDefaults(GraphicsSettings& settings, const GraphicsAdapterInfo& adapter, bool flag);
  virtual void Reserved2() {}
  // 0..3 from the system memory rounded up to 256 MB.
  virtual int32_t GetSystemMemoryTier();
  // Writes the current adapter (when there is one) and the host into the
  // report.
  virtual void ReportHardware(HardwareReport* report);
  virtual bool Reserved5() { return true; }
  virtual void Reserved6() {}

  // The adapter's description, model and performance value; returns its
  // performance class.
  const HardwareQueries& Queries() const { return queries_; }

  int32_t ClassifyAdapter(const GraphicsAdapterInfo& adapter, EngineString& description, EngineString& model,
                          int32_t& performanceValue) const;

 private:
  struct HostFacts {
    char description[128] = {};
    EngineString model;
    int32_t hostClass = 0;
    int32_t hostValue = 0;
  };
  void ClassifyHost(HostFacts& facts) const;

  HardwareQueries queries_;
};

// The program's graphics settings record.
GraphicsSettings& GetGraphicsSettings();
// The setting whose presence means the graphics settings are stored: one
// of the preset names; empty (as declared) lets the hardware choose.
inline constexpr const char* GraphicsPresetSettingName = "graphics.qualityPreset";
extern StringVariable GraphicsQualityPresetSetting;
// At the render device's start: when no graphics settings are stored, fills
// the program's record from the hardware (the current adapter, or an
// unknown one when the device has none) and logs the choice; a stored preset
// is applied as it is. Then reports the hardware. True when the defaults
// were chosen from the hardware.
bool ApplyGraphicsQualityAtStart(HardwareQualityPolicy& policy);

// Memory quality level from the video memory alone (before the system cap).
int32_t VideoMemoryLevel(uint32_t videoMemoryMB);

}  // namespace engine
