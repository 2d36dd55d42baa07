#pragma once
// Recording stand-ins of the render services that view settings drive: the
// per-view screen effect slots, colour grading, the settings-record service
// and the texture manager. Each keeps what it was last given and a log of
// its calls, so a run or a test can see what was applied.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/document/document_node.h"

namespace render {

// A texture made by name; id 0 is "none".
struct TextureRef {
  int32_t id = 0;
  std::string name;
  bool IsValid() const { return id != 0; }
};

namespace TextureManager {
// Usage and mip arguments are kept for the real device; the stand-in makes a
// texture for every non-empty name without a path escape.
TextureRef CreateTexture(const std::string& name, int32_t usage, int32_t mips, const void* extra);
}  // namespace TextureManager

constexpr int32_t ViewCount = 2;

// A screen effect record led by its type code.
struct ScreenEffectRecord {
  int32_t type = 0;
  int32_t index = -1;
  int32_t aux = -1;
  float fadeTime = 0.0f;
  float value = 0.0f;
  engine::DocumentTable table;  // generic records: the table they were built from
  // The dedicated records' values, texture, flag byte and mode.
  std::array<float, 12> values{};
  TextureRef texture;
  uint8_t flag = 0;
  int32_t mode = 0;
};

class ScreenEffectSlots {
 public:
  static ScreenEffectSlots& Global();

  void Set(int32_t view, const ScreenEffectRecord& record);
  void Clear(int32_t view, int32_t type);
  static void BuildGenericRecord(ScreenEffectRecord& record, const engine::DocumentTable& table,
                                 float fadeTime, int32_t index);
  void SetGeneric(int32_t view, const ScreenEffectRecord& record);
  void FadeGeneric(int32_t view, float fadeTime, int32_t index);
  void ClearGeneric(int32_t view, int32_t index);

  // Installed generic records by index, and typed records by type, per view.
  bool HasGeneric(int32_t view, int32_t index) const;
  ScreenEffectRecord Generic(int32_t view, int32_t index) const;
  bool HasTyped(int32_t view, int32_t type) const;
  ScreenEffectRecord Typed(int32_t view, int32_t type) const;
  std::vector<std::string> Calls() const;
  void Reset();

 private:
  mutable std::mutex lock_;
  std::array<std::map<int32_t, ScreenEffectRecord>, ViewCount> typed_;
  std::array<std::map<int32_t, ScreenEffectRecord>, ViewCount> generic_;
  std::vector<std::string> calls_;
};

struct ColorGradingParameters {
  std::array<uint8_t, 256> master{};
  std::array<std::array<uint8_t, 256>, 3> channels{};
  bool separateChannels = false;
  float sectionA[2] = {};
  float sectionB[9] = {};
  float sectionC[4] = {};
  float sectionD[36] = {};
  float sectionE[4] = {};
};

class ColorGradingService {
 public:
  static ColorGradingService& Global();
  struct Applied {
    bool enabled = false;
    ColorGradingParameters parameters;
    TextureRef texture;
    float blendTime = 0.0f;
    int32_t presetId = 0;
    int32_t calls = 0;
  };
  void Set(int32_t view, bool enabled, const ColorGradingParameters& parameters, const TextureRef& texture,
           float blendTime, int32_t presetId);
  Applied Last(int32_t view) const;
  void Reset();

 private:
  mutable std::mutex lock_;
  std::array<Applied, ViewCount> views_;
};

struct Colour4 {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// The settings record and its defaults, in field order.
struct RenderSettingsRecord {
  float a = 100.0f;
  float b = 0.3f;
  float intensity = 1.0f;
  Colour4 colours[5];
  TextureRef texture;
  float t = 0.0f;
  bool sectionA = true;
  float c = 20.0f, d = 5.0f, e = 0.45f;
  bool sectionB = false;
  float f = 0.1f, g = 0.5f, h = 0.1f, i = 0.2f, j = 0.02f, k = 0.3f, l = 11.0f, m = 0.5f, n = 1.0f, o = 1.0f,
        p = 0.1f, r = 2000000.0f;
};

class RenderSettingsService {
 public:
  static RenderSettingsService& Global();
  struct Applied {
    RenderSettingsRecord record;
    float blendTime = 0.0f;
    int32_t calls = 0;
  };
  void ApplyRecord(int32_t view, const RenderSettingsRecord& record, float blendTime);
  Applied Last(int32_t view) const;
  void Reset();

 private:
  mutable std::mutex lock_;
  std::array<Applied, ViewCount> views_;
};

}  // namespace render
