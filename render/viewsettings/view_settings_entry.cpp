#include "render/viewsettings/view_settings_entry.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/log.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_stack.h"

namespace render {

namespace {

constexpr engine::LogSite kAlternateUnsupported(3, "viewsettings", "alternate apply is not supported by {}");
constexpr engine::LogSite kTextureFailed(5, "viewsettings", "texture {} could not be created");

// Member keys of the preset documents.
constexpr std::string_view kEffectKey = "effect";
constexpr std::string_view kEnabledKey = "enabled";
constexpr std::string_view kIndexKey = "index";
constexpr std::string_view kTextureKey = "texture";
constexpr std::string_view kMasterCurveMode = "master";

// Colour values of documents are authored in display space.
constexpr float kColourScale = 1.0f;
constexpr float kColourPower = 2.2f;
constexpr float kPercent = 0.01f;
constexpr float kSaturationScale = 2.0f;

const char* const kDedicatedNames[GenericViewSettingsKind] = {
    "ColorGrading", "RenderSettings", "FramePair",   "FrameArray",  "Tonemap",     "Vignette",   "Glow",
    "DepthOfField", "Blur",           "Sharpen",     "LensFlare",   "Fog",         "Grain",      "GlobalPair",
    "Exposure",     "ViewMask",       "Shadows",     "LightList",   "Wind",        "Ambient"};
const char* const kGenericDefaultName = "Generic";

std::string GenericName(int32_t kind) {
  const int32_t n = kind - GenericViewSettingsKind;
  return std::string("Custom") + (n < 10 ? "0" : "") + std::to_string(n);
}

const std::array<std::string, ViewSettingsKindCount>& KindNames() {
  static std::array<std::string, ViewSettingsKindCount> names;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int32_t k = 0; k < GenericViewSettingsKind; ++k) names[k] = kDedicatedNames[k];
    names[GenericViewSettingsKind] = kGenericDefaultName;
    for (int32_t k = GenericViewSettingsKind + 1; k < ViewSettingsKindCount; ++k) names[k] = GenericName(k);
  });
  return names;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, std::isnan(v) ? 0.0f : v)); }
uint8_t ToByte(float v) { return static_cast<uint8_t>(static_cast<int32_t>(Clamp01(v) * 255.0f + 0.5f)); }
int32_t Steps(float from, float to) {
  int32_t t = std::abs(static_cast<int32_t>((to - from) * 255.0f + 0.5f));
  return t == 0 ? 1 : t;
}

std::vector<float> ReadNumbers(const engine::DocumentTable& table, std::string_view key) {
  std::vector<float> values;
  engine::DocumentArray array = table.GetChild(key).GetArray();
  // Curves of more than 256 points cannot add anything to a 256-entry table.
  const int32_t count = std::min(array.GetCount(), 1024);
  for (int32_t i = 0; i < count; ++i) {
    float v = 0.0f;
    array.GetElement(i).ReadFloat(v);
    values.push_back(v);
  }
  return values;
}

Colour4 ReadColour(const engine::DocumentTable& table, std::string_view key, Colour4 fallback) {
  engine::DocumentArray array = table.GetChild(key).GetArray();
  if (!array.IsNull() && array.GetCount() >= 4) {
    float v[4];
    for (int32_t i = 0; i < 4; ++i) {
      v[i] = 0.0f;
      array.GetElement(i).ReadFloat(v[i]);
    }
    return Colour4{v[0], v[1], v[2], v[3]};
  }
  return fallback;
}

float ToLinear(float channel, float intensity) {
  return std::pow(channel * kColourScale, kColourPower) * intensity;
}

class DedicatedEntry : public ViewSettingsEntry {
 public:
  using ViewSettingsEntry::ViewSettingsEntry;
  // The readers of these kinds drive render objects that this runtime does
  // not have; their changes are accepted and dropped.
  void Apply(const engine::DocumentTable&, int32_t, float, int32_t) override {}
};

class GenericEntry : public ViewSettingsEntry {
 public:
  GenericEntry() : ViewSettingsEntry(kGenericDefaultName) {}
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    Read(table, view, blendTime, 1.0f);
  }
  void ApplyAlternate(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    Read(table, view, 0.0f, blendTime);
  }
  void Rename(std::string_view name) { SetName(name); }

 private:
  static void Read(const engine::DocumentTable& merged, int32_t view, float fadeTime, float value) {
    engine::DocumentTable child = merged.GetTable(kEffectKey);
    ScreenEffectRecord record;
    record.type = 12;
    record.index = -1;
    record.aux = -1;
    const bool enabled = child.GetBool(kEnabledKey, false);
    int32_t index = -1;
    child.GetChild(kIndexKey).ReadInt(index);
    ScreenEffectSlots& slots = ScreenEffectSlots::Global();
    if (enabled) {
      ScreenEffectSlots::BuildGenericRecord(record, child, fadeTime, index);
      record.value = value;
      slots.SetGeneric(view, record);
    } else {
      slots.FadeGeneric(view, fadeTime, index);
      slots.ClearGeneric(view, index);
    }
  }
};

class ColorGradingEntry : public ViewSettingsEntry {
 public:
  ColorGradingEntry() : ViewSettingsEntry(kDedicatedNames[ColorGradingKind]) {}
  int32_t GetRow(const ViewSettingsChange&) const override { return 1; }
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t presetId) override {
    ColorGradingParameters p;
    for (int32_t i = 0; i < 256; ++i) {
      p.master[i] = static_cast<uint8_t>(i);
      for (auto& channel : p.channels) channel[i] = static_cast<uint8_t>(i);
    }
    p.separateChannels = false;
    ColorGradingService& service = ColorGradingService::Global();
    if (table.GetBool("lookuptexture", false)) {
      TextureRef texture =
          TextureManager::CreateTexture(table.GetString(kTextureKey).CStr(), 0, 1, nullptr);
      service.Set(view, true, p, texture, blendTime, presetId);
      return;
    }
    const bool curves = table.GetBool("curves", false);
    if (curves) p.separateChannels = table.GetString("curvemode").View() != kMasterCurveMode;
    const bool a = table.GetBool("sectiona", false);
    const bool b = table.GetBool("sectionb", false);
    const bool c = table.GetBool("sectionc", false);
    const bool d = table.GetBool("sectiond", false);
    const bool e = table.GetBool("sectione", false);
    if (p.separateChannels) {
      BuildCurveTable(ReadNumbers(table, "curvered"), p.channels[0]);
      BuildCurveTable(ReadNumbers(table, "curvegreen"), p.channels[1]);
      BuildCurveTable(ReadNumbers(table, "curveblue"), p.channels[2]);
    } else {
      BuildCurveTable(ReadNumbers(table, "curve"), p.master);
    }
    ReadFloats(table, "a", p.sectionA, 2);
    ReadFloats(table, "b", p.sectionB, 9);
    for (int32_t i = 0; i < 3; ++i) p.sectionB[i] *= kPercent;
    for (int32_t i = 3; i < 6; ++i) p.sectionB[i] *= kSaturationScale;
    ReadFloats(table, "c", p.sectionC, 4);
    p.sectionC[0] *= kPercent;
    ReadFloats(table, "e", p.sectionE, 4);
    p.sectionE[1] *= kPercent;
    static const char* const prefixes[9] = {"shadows", "midtones", "highlights", "red",   "green",
                                            "blue",    "cyan",     "magenta",    "yellow"};
    static const char* const suffixes[4] = {"hue", "saturation", "lightness", "range"};
    for (int32_t g = 0; g < 9; ++g) {
      for (int32_t s = 0; s < 4; ++s) {
        p.sectionD[g * 4 + s] = table.GetFloat(std::string(prefixes[g]) + suffixes[s], 0.0f);
      }
    }
    const bool enabled = curves || a || b || c || d || e;
    service.Set(view, enabled, p, TextureRef{}, blendTime, presetId);
  }

 private:
  static void ReadFloats(const engine::DocumentTable& table, const char* prefix, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = table.GetFloat(prefix + std::to_string(i), 0.0f);
  }
};

class RenderSettingsEntry : public ViewSettingsEntry {
 public:
  RenderSettingsEntry() : ViewSettingsEntry(kDedicatedNames[RenderSettingsRecordKind]) {}
  int32_t GetRow(const ViewSettingsChange&) const override { return 1; }
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    RenderSettingsRecord r;
    float* trailing[12] = {&r.f, &r.g, &r.h, &r.i, &r.j, &r.k, &r.l, &r.m, &r.n, &r.o, &r.p, &r.r};
    static const char* const trailingKeys[12] = {"f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "r"};
    for (int32_t i = 0; i < 12; ++i) *trailing[i] = table.GetFloat(trailingKeys[i], *trailing[i]);
    r.sectionA = table.GetBool("sectiona", r.sectionA);
    if (r.sectionA) {
      r.a = table.GetFloat("a", r.a);
      r.b = table.GetFloat("b", r.b);
      r.intensity = table.GetFloat("intensity", r.intensity);
      for (int32_t i = 0; i < 5; ++i) {
        Colour4 c = ReadColour(table, "colour" + std::to_string(i + 1), r.colours[i]);
        c.r = ToLinear(c.r, r.intensity);
        c.g = ToLinear(c.g, r.intensity);
        c.b = ToLinear(c.b, r.intensity);
        r.colours[i] = c;
      }
      const std::string name = table.GetString(kTextureKey).CStr();
      if (!name.empty()) {
        r.texture = TextureManager::CreateTexture(name, 0, 1, nullptr);
        if (!r.texture.IsValid()) kTextureFailed.Log({name});
      }
      r.t = table.GetFloat("t", r.t);
    }
    r.sectionB = table.GetBool("sectionb", r.sectionB);
    if (r.sectionB) {
      r.c = table.GetFloat("c", r.c);
      r.d = table.GetFloat("d", r.d);
      r.e = table.GetFloat("e", r.e);
    }
    RenderSettingsService::Global().ApplyRecord(view, r, blendTime);
  }
};

}  // namespace

std::string NormalizeViewSettingsName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ViewSettingsEntry::ViewSettingsEntry(std::string_view name) { SetName(name); }

void ViewSettingsEntry::SetName(std::string_view name) {
  name_ = engine::EngineString(std::string_view(NormalizeViewSettingsName(name)));
}

int32_t ViewSettingsEntry::GetRow(const ViewSettingsChange&) const { return 0; }

void ViewSettingsEntry::ApplyAlternate(const engine::DocumentTable&, int32_t, float, int32_t) {
  kAlternateUnsupported.Log({GetName()});
}

std::string_view ViewSettingsKindName(int32_t kind) {
  if (kind < 0 || kind >= ViewSettingsKindCount) return {};
  return KindNames()[kind];
}

int32_t ViewSettingsEntryIndexByName(std::string_view text) {
  const std::string key(text);
  const auto& names = KindNames();
  for (int32_t k = 0; k < ViewSettingsKindCount; ++k) {
    if (strcasecmp(key.c_str(), names[k].c_str()) == 0) return k;
  }
  return -1;
}

std::unique_ptr<ViewSettingsEntry> CreateViewSettingsEntry(int32_t kind) {
  if (kind < 0 || kind >= ViewSettingsKindCount) return nullptr;
  if (kind == ColorGradingKind) return std::make_unique<ColorGradingEntry>();
  if (kind == RenderSettingsRecordKind) return std::make_unique<RenderSettingsEntry>();
  if (kind < GenericViewSettingsKind) return std::make_unique<DedicatedEntry>(KindNames()[kind]);
  auto entry = std::make_unique<GenericEntry>();
  if (kind > GenericViewSettingsKind) entry->Rename(KindNames()[kind]);
  return entry;
}

int32_t CurveIndex(float x) { return static_cast<int32_t>(Clamp01(x) * 255.0f + 0.5f); }

std::vector<float> SolveBSplineControlValues(const std::vector<float>& y) {
  const size_t n = y.size();
  std::vector<float> d(y);
  if (n <= 3) return d;
  // Thomas algorithm over the inner points; the ends are known and move to
  // the right-hand side.
  const size_t m = n - 2;
  std::vector<double> cp(m), dp(m);
  for (size_t k = 0; k < m; ++k) {
    double rhs = 6.0 * y[k + 1];
    if (k == 0) rhs -= y[0];
    if (k == m - 1) rhs -= y[n - 1];
    const double b = 4.0 - (k > 0 ? cp[k - 1] : 0.0);
    cp[k] = 1.0 / b;
    dp[k] = (rhs - (k > 0 ? dp[k - 1] : 0.0)) / b;
  }
  double next = dp[m - 1];
  d[m] = static_cast<float>(next);
  for (size_t k = m - 1; k-- > 0;) {
    next = dp[k] - cp[k] * next;
    d[k + 1] = static_cast<float>(next);
  }
  return d;
}

void BuildCurveTable(const std::vector<float>& values, std::array<uint8_t, 256>& table) {
  const size_t n = values.size() / 2;
  if (n == 0) return;
  std::vector<float> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = Clamp01(values[2 * i]);
    y[i] = Clamp01(values[2 * i + 1]);
  }
  std::vector<float> samples;
  if (n == 1) {
    samples.push_back(y[0]);
  } else if (n == 2) {
    const int32_t t = Steps(x[0], x[1]);
    for (int32_t i = 0; i <= t; ++i) {
      const float s = static_cast<float>(i) / static_cast<float>(t);
      samples.push_back(s * y[1] + (1.0f - s) * y[0]);
    }
  } else {
    const std::vector<float> d = SolveBSplineControlValues(y);
    for (size_t i = 0; i + 1 < n; ++i) {
      const int32_t t = Steps(x[i], x[i + 1]);
      const float c1 = Clamp01((2.0f * d[i] + d[i + 1]) / 3.0f);
      const float c2 = Clamp01((d[i] + 2.0f * d[i + 1]) / 3.0f);
      for (int32_t j = (i == 0 ? 0 : 1); j <= t; ++j) {
        const float s = static_cast<float>(j) / static_cast<float>(t);
        const float u = 1.0f - s;
        samples.push_back(u * u * u * y[i] + 3.0f * u * u * s * c1 + 3.0f * u * s * s * c2 + s * s * s * y[i + 1]);
      }
    }
  }
  const int32_t first = CurveIndex(x[0]);
  const int32_t last = CurveIndex(x[n - 1]);
  for (int32_t i = 0; i < first; ++i) table[i] = ToByte(y[0]);
  for (int32_t i = last; i < 256; ++i) table[i] = ToByte(y[n - 1]);
  for (size_t s = 0; s < samples.size() && first + static_cast<int32_t>(s) < 256; ++s) {
    table[first + s] = ToByte(samples[s]);
  }
}

}  // namespace render
