#pragma once
// The display configuration record that the settings dialog and its
// graphics page edit: eight quality levels (0..3), the render scale, two
// flags, the adapter and mode (output) indexes, the window mode, the three
// display values and the two sizes (full screen, windowed). It is kept in
// the settings document under "display.*" and applied through the display
// service of the display page.
#include <cstdint>
#include <string_view>

#include "diagnostics/tools/display_page.h"

namespace engine {

struct DisplaySettings {
  static constexpr int32_t QualityCount = 8;
  static constexpr float DefaultRenderScale = 1.0f;
  // The resolution scales the settings page offers; a stored scale outside
  // them is taken to the nearer end, one that is no number is not taken.
  static constexpr float MinRenderScale = 0.25f;
  static constexpr float MaxRenderScale = 2.0f;

  // Reads every field present in the settings document (missing ones keep
  // their value; nothing is logged).
  void Load();
  // Writes every field, creating the "display" object when needed.
  void Save() const;
  // Makes the display follow the record (the display service).
  void Apply() const;
  // Copies the size of the first mode of output `modeIndex` of `adapter`
  // into the size of the record's window mode, and takes both indexes;
  // nothing for a null adapter or an index outside its outputs.
  void TakeMode(const platform::DisplayAdapter* adapter, int32_t modeIndex);
  // The preset operation: "low", "medium", "high" and "ultra" set every
  // quality level to 0..3 and the render scale to 1; other texts do nothing.
  void ApplyPreset(std::string_view preset, const platform::DisplayAdapter* adapter, int32_t modeIndex);
  // The adapter of the desktop's list the record names (selector 5 keeps
  // it when it exists; any other selector, or a missing adapter, takes the
  // first one and saves), with a mode index outside its outputs reset to 0
  // and saved. Null when the desktop has no adapter.
  const platform::DisplayAdapter* CurrentModeList(int32_t selector);

  int32_t QualityLevel(int32_t group) const;
  void SetQualityLevel(int32_t group, int32_t level);  // clamped to 0..3
  // The size of the record's window mode.
  int32_t Width() const { return windowMode != 0 ? fullScreenWidth : windowedWidth; }
  int32_t Height() const { return windowMode != 0 ? fullScreenHeight : windowedHeight; }

  int32_t quality[QualityCount] = {2, 2, 2, 2, 2, 2, 2, 2};
  float renderScale = DefaultRenderScale;
  bool flagA = false;
  bool flagB = false;
  int32_t adapterIndex = 0;
  int32_t modeIndex = 0;
  int32_t windowMode = 0;
  float values[3] = {1.0f, 1.0f, 0.0f};
  int32_t fullScreenWidth = DisplayDialogSettings::DefaultWidth;
  int32_t fullScreenHeight = DisplayDialogSettings::DefaultHeight;
  int32_t windowedWidth = DisplayDialogSettings::DefaultWidth;
  int32_t windowedHeight = DisplayDialogSettings::DefaultHeight;
};

// The two places that hold the settings dialog's record while it exists.
extern DisplaySettings* CurrentDisplaySettings;
extern DisplaySettings* DialogDisplaySettings;

}  // namespace engine
