/*
 * Moves the display record between memory, the settings document and the display service. Load and
 * Save use the same "display.*" names, so a name changed in one must change in the other. Apply
 * sends the in-memory record to the service without saving it, while CurrentModeList saves
 * whenever it resets an index. TakeMode and ApplyPreset change memory only, so their callers still
 * need Save and Apply for the change to last and to show.
 */
#include "diagnostics/tools/display_settings.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/globals/command_registry.h"
#include "engine/settings_applied.h"

namespace engine {

DisplaySettings* CurrentDisplaySettings = nullptr;
DisplaySettings* DialogDisplaySettings = nullptr;

namespace {

// The position of a word is the quality level it sets, so the order matters.
constexpr const char* kPresets[4] = {"low", "medium", "high", "ultra"};

// The desktop's adapters as CurrentModeList last saw them; the record hands
// out pointers into this copy.
std::vector<platform::DisplayAdapter> gAdapters;

bool ReadValue(std::string_view name, MemberDocument& out) { return GetSettingsValue(nullptr, out, name); }

void ReadInt(std::string_view name, int32_t& field) {
  MemberDocument value;
  if (ReadValue(name, value)) MemberDocument::ReadInt(&value, field);
}
void ReadFloat(std::string_view name, float& field) {
  MemberDocument value;
  if (ReadValue(name, value)) MemberDocument::ReadFloat(&value, field);
}
void ReadBool(std::string_view name, bool& field) {
  MemberDocument value;
  if (ReadValue(name, value)) MemberDocument::ReadBool(&value, field);
}

// The record's own names never miss their parent: it is made first.
void Store(std::string_view name, MemberDocument value) {
  {
    // The lookup runs for its effect on the document; the parent and key it yields are dropped.
    // The inner block releases the lock before WriteValueSetting is called.
    CommandRegistry* registry = GetSettings();
    SettingsLock lock(registry);
    MemberDocument* parent = nullptr;
    EngineString key;
    ResolveSettingsPath(registry->Document(), name, parent, key);
  }
  WriteValueSetting(nullptr, name, value);
}

// Indexed("value", 2) gives "display.value2".
std::string Indexed(const char* stem, int32_t i) {
  char name[48];
  std::snprintf(name, sizeof(name), "display.%s%d", stem, i);
  return name;
}

}  // namespace

int32_t DisplaySettings::QualityLevel(int32_t group) const {
  return group >= 0 && group < QualityCount ? quality[group] : 0;
}

void DisplaySettings::SetQualityLevel(int32_t group, int32_t level) {
  if (group >= 0 && group < QualityCount) quality[group] = std::clamp(level, 0, 3);
}

void DisplaySettings::Load() {
  for (int32_t i = 0; i < QualityCount; ++i) {
    // Reading into a copy that starts at the current level lets a missing entry keep it, and
    // SetQualityLevel then bounds what was read: a stored 7 becomes 3.
    int32_t level = quality[i];
    ReadInt(Indexed("quality", i), level);
    SetQualityLevel(i, level);
  }
  float scale = renderScale;
  ReadFloat("display.renderScale", scale);
  // Only NaN differs from itself, so this test keeps it out of the record; clamp would let it
  // through.
  if (scale == scale) renderScale = std::clamp(scale, MinRenderScale, MaxRenderScale);
  ReadBool("display.flagA", flagA);
  ReadBool("display.flagB", flagB);
  ReadInt("display.adapter", adapterIndex);
  ReadInt("display.mode", modeIndex);
  ReadInt("display.windowMode", windowMode);
  for (int32_t i = 0; i < 3; ++i) ReadFloat(Indexed("value", i), values[i]);
  ReadInt("display.fullScreenWidth", fullScreenWidth);
  ReadInt("display.fullScreenHeight", fullScreenHeight);
  ReadInt("display.windowedWidth", windowedWidth);
  ReadInt("display.windowedHeight", windowedHeight);
}

void DisplaySettings::Save() const {
  for (int32_t i = 0; i < QualityCount; ++i) Store(Indexed("quality", i), MemberDocument::FromInt(quality[i]));
  Store("display.renderScale", MemberDocument::FromNumber(renderScale));
  Store("display.flagA", MemberDocument::FromBool(flagA));
  Store("display.flagB", MemberDocument::FromBool(flagB));
  Store("display.adapter", MemberDocument::FromInt(adapterIndex));
  Store("display.mode", MemberDocument::FromInt(modeIndex));
  Store("display.windowMode", MemberDocument::FromInt(windowMode));
  for (int32_t i = 0; i < 3; ++i) Store(Indexed("value", i), MemberDocument::FromNumber(values[i]));
  Store("display.fullScreenWidth", MemberDocument::FromInt(fullScreenWidth));
  Store("display.fullScreenHeight", MemberDocument::FromInt(fullScreenHeight));
  Store("display.windowedWidth", MemberDocument::FromInt(windowedWidth));
  Store("display.windowedHeight", MemberDocument::FromInt(windowedHeight));
}

void DisplaySettings::Apply() const {
  DisplayModeRequest request;
  request.adapterIndex = adapterIndex;
  request.outputIndex = modeIndex;
  request.windowMode = windowMode;
  request.width = Width();
  request.height = Height();
  std::copy(std::begin(values), std::end(values), request.values);
  // The callbacks run after the service has been handed the request.
  RunDisplayService(request);
  RunSettingsAppliedCallbacks();
}

void DisplaySettings::TakeMode(const platform::DisplayAdapter* adapter, int32_t index) {
  if (adapter == nullptr || index < 0 || index >= static_cast<int32_t>(adapter->outputs.size())) return;
  const platform::DisplayOutput& output = adapter->outputs[static_cast<size_t>(index)];
  // The index is taken even when the output lists no modes; the size then stays as it was.
  // adapterIndex is not touched.
  modeIndex = index;
  if (output.modes.empty()) return;
  (windowMode != 0 ? fullScreenWidth : windowedWidth) = output.modes.front().width;
  (windowMode != 0 ? fullScreenHeight : windowedHeight) = output.modes.front().height;
}

void DisplaySettings::ApplyPreset(std::string_view preset, const platform::DisplayAdapter*, int32_t) {
  for (int32_t level = 0; level < 4; ++level) {
    if (preset != kPresets[level]) continue;
    // "high" is at position 2, so all eight levels become 2.
    for (int32_t& q : quality) q = level;
    renderScale = DefaultRenderScale;
    return;
  }
}

const platform::DisplayAdapter* DisplaySettings::CurrentModeList(int32_t selector) {
  // Refilling the list invalidates the pointer returned by an earlier call, so callers must not
  // keep it across calls.
  gAdapters = platform::GetDisplayAdapters();
  if (gAdapters.empty()) return nullptr;
  const bool known = adapterIndex >= 0 && adapterIndex < static_cast<int32_t>(gAdapters.size());
  // With two adapters, a stored index of 3 falls back to 0 even for selector 5.
  if (selector != 5 || !known) {
    adapterIndex = 0;
    Save();
  }
  const platform::DisplayAdapter* adapter = &gAdapters[static_cast<size_t>(adapterIndex)];
  // The minimum of 1 lets index 0 stand for an adapter without outputs, which avoids a needless
  // save on each call.
  if (modeIndex < 0 || modeIndex >= std::max<int32_t>(static_cast<int32_t>(adapter->outputs.size()), 1)) {
    modeIndex = 0;
    Save();
  }
  return adapter;
}

}  // namespace engine
