#pragma once
// Recording stand-ins of the render objects that the dedicated view
// settings readers drive besides the screen effect slots: the frame
// renderer's settings object (three table reads per view), the array
// sub-service, two global records the renderer reads, and a set of render
// objects with one operation each. Each keeps what it was last given.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/document/document_node.h"
#include "render/viewsettings/render_services.h"

namespace render {

class FrameRenderSettings {
 public:
  static FrameRenderSettings& Global();
  struct Applied {
    engine::DocumentTable table;
    engine::DocumentTable child;
    engine::DocumentTable now;
    float blendTime = 0.0f;
    float childBlendTime = 0.0f;
    int32_t tableCalls = 0;
    int32_t childCalls = 0;
    int32_t nowCalls = 0;
  };
  // The table into the view's settings, blended over the time.
  void ApplyTable(int32_t view, const engine::DocumentTable& table, float blendTime);
  // A second block of the view's settings, blended over the time.
  void ApplyChildTable(int32_t view, const engine::DocumentTable& table, float blendTime);
  // A third block, at once.
  void ApplyTableNow(int32_t view, const engine::DocumentTable& table);
  Applied Last(int32_t view) const;
  void Reset();

 private:
  mutable std::mutex lock_;
  std::array<Applied, ViewCount> views_;
};

// What the remaining readers set; read and written under `lock`.
struct RenderObjectState {
  // The array sub-service of the frame-settings-and-array kind.
  std::vector<float> frameArray;
  float frameArrayValue = 0.0f;
  int32_t frameArrayClears = 0;
  // The two global four-field records the renderer reads.
  struct GlobalRecord {
    float v[4] = {};
  };
  GlobalRecord globalA;  // enabled (1 or 0), then three floats
  GlobalRecord globalB;  // two floats, then zeros
  // The switch-and-floats object.
  bool switchOn = true;
  float switchValues[3] = {1.0f, 1.0f, 1.0f};
  int32_t switchCalls = 0;
  // The render global's view flag byte: bit (1 << view) set = view masked.
  uint8_t viewMaskBits = 0;
  // The render switch object and its default.
  bool renderSwitch = true;
  int32_t renderSwitchCalls = 0;
  // The light list: its switch byte and the records (RGB, four floats).
  uint8_t lightListEnabled = 0;
  std::vector<std::array<float, 7>> lights;
  int32_t lightListCalls = 0;
  // The four-float object.
  float four[4] = {};
  int32_t fourCalls = 0;
  // The mode object: mode 0 or 1 and a float.
  int32_t mode = 0;
  float modeValue = 0.0f;
  // The settings-block object: the block it fills, and what was applied.
  struct Block {
    bool a = true;
    bool b = false;
    float values[10] = {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f};
  };
  Block blockDefaults;
  Block applied;
  int32_t blockCalls = 0;
};

std::mutex& RenderObjectLock();
RenderObjectState& RenderObjects();
void ResetRenderObjects();
// The per-view factor of the type-11 effect.
float ViewFactor(int32_t view);
void SetViewFactor(int32_t view, float factor);

}  // namespace render
