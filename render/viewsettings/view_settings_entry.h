#pragma once
// The settings kinds of the view settings stack. Each kind is an entry that
// turns a document table (a preset merged over the kind's defaults) into
// render-service calls for one view. Kinds 20..50 share the generic screen
// effect reader; kind 0 is colour grading and kind 1 the settings record.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/string.h"

namespace render {

constexpr int32_t ViewSettingsKindCount = 51;
constexpr int32_t GenericViewSettingsKind = 20;
constexpr int32_t ColorGradingKind = 0;
constexpr int32_t RenderSettingsRecordKind = 1;

struct ViewSettingsChange;

// Preset and entry names compare after this: lower case, '\' as '/'.
std::string NormalizeViewSettingsName(std::string_view name);

class ViewSettingsEntry {
 public:
  explicit ViewSettingsEntry(std::string_view name);
  virtual ~ViewSettingsEntry() = default;

  const char* GetName() const { return name_.CStr(); }
  // The change row of the stack that this kind's changes queue in.
  virtual int32_t GetRow(const ViewSettingsChange& change) const;
  virtual void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t presetId) = 0;
  // Dedicated kinds only log that they do not support it.
  virtual void ApplyAlternate(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t presetId);

 protected:
  void SetName(std::string_view name);

 private:
  engine::EngineString name_;
};

// The literal name of a kind, as written.
std::string_view ViewSettingsKindName(int32_t kind);
// The kind whose name equals the text (letter case ignored), or -1.
int32_t ViewSettingsEntryIndexByName(std::string_view text);
// A new entry of the kind's class; null outside 0..50.
std::unique_ptr<ViewSettingsEntry> CreateViewSettingsEntry(int32_t kind);

// Alternating x, y values (each clamped to [0, 1]) into a 256-entry table;
// fewer than one point leaves the table as it is.
void BuildCurveTable(const std::vector<float>& values, std::array<uint8_t, 256>& table);
// Control values of a uniform cubic B-spline through `y`: ends kept, inner
// points solve D[i-1] + 4 D[i] + D[i+1] = 6 y[i]; three points give y.
std::vector<float> SolveBSplineControlValues(const std::vector<float>& y);
// trunc(x * 255 + 0.5) of x clamped to [0, 1].
int32_t CurveIndex(float x);

}  // namespace render
