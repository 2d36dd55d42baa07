/*
 * Turns preset documents into render state, with one reader class per kind of view setting.
 * CreateViewSettingsEntry picks the class by kind number, and the reader's Apply then takes its
 * values from the document table, replacing missing or non-finite numbers by defaults. Some
 * readers fill a ScreenEffectRecord that is set or cleared in the view's effect slots, some write
 * the state behind RenderObjects() while holding RenderObjectLock(), and the rest hand their
 * values to the frame, colour grading or render settings services. The name table shared by the
 * kind lookups is filled on first use. The curve functions at the end turn point lists into the
 * 256-entry tables that colour grading needs.
 */
#include "render/viewsettings/view_settings_entry.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/log.h"
#include "core/jobs/job_globals.h"
#include "engine/document/document_cache.h"
#include "engine/files.h"
#include "render/viewsettings/render_objects.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_stack.h"

namespace render {

namespace {

constexpr engine::LogSite kAlternateUnsupported(3, "viewsettings", "alternate apply is not supported by {}");
constexpr engine::LogSite kTextureFailed(5, "viewsettings", "texture {} could not be created");
constexpr engine::LogSite kBadArrayName(3, "viewsettings", "array name {} is not a plain name");
constexpr engine::LogSite kArrayUnread(4, "viewsettings", "array {} not read: {}");

// Member keys of the preset documents.
constexpr std::string_view kEffectKey = "effect";
// What a missing switch means depends on the reader: off for the effect slots and the light list,
// on for grain, the global pair and the view mask, and no change for shadows.
constexpr std::string_view kEnabledKey = "enabled";
constexpr std::string_view kIndexKey = "index";
constexpr std::string_view kTextureKey = "texture";
// Any other mode text selects separate red, green and blue curves.
constexpr std::string_view kMasterCurveMode = "master";

// Colour values of documents are authored in display space.
constexpr float kColourScale = 1.0f;
// Exponent from display space to linear: a channel of 0.5 becomes about 0.218, while 0 and 1 stay
// as they are.
constexpr float kColourPower = 2.2f;
// For values the documents write in percent: 50 becomes 0.5.
constexpr float kPercent = 0.01f;
constexpr float kSaturationScale = 2.0f;

// The position is the kind number, which the reader constructors and the switch in
// CreateViewSettingsEntry repeat as literals: VignetteEntry passes 5 and gets "Vignette". Moving a
// name means changing those numbers too. A missing name would leave a null pointer here, which
// KindNames cannot turn into a string.
const char* const kDedicatedNames[GenericViewSettingsKind] = {
    "ColorGrading", "RenderSettings", "FramePair",   "FrameArray",  "Tonemap",     "Vignette",   "Glow",
    "DepthOfField", "Blur",           "Sharpen",     "LensFlare",   "Fog",         "Grain",      "GlobalPair",
    "Exposure",     "ViewMask",       "Shadows",     "LightList",   "Wind",        "Ambient"};
const char* const kGenericDefaultName = "Generic";

// Pads to two digits: three past GenericViewSettingsKind gives "Custom03", twelve past gives
// "Custom12". The first generic kind does not come through here, it is plain "Generic".
std::string GenericName(int32_t kind) {
  const int32_t n = kind - GenericViewSettingsKind;
  return std::string("Custom") + (n < 10 ? "0" : "") + std::to_string(n);
}

// call_once makes threads that arrive together wait for a single filling. The strings are not
// changed afterwards, which is what lets ViewSettingsKindName return views into them.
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

// Preset documents may spell out nan and inf; the render services take
// finite values only, so such a value counts as absent.
float FiniteFloat(const engine::DocumentTable& table, std::string_view key, float fallback) {
  const float value = table.GetFloat(key, fallback);
  return std::isfinite(value) ? value : fallback;
}
// Returns the fallback rather than `value` when the read fails, so the result does not depend on
// what a failed read leaves in the variable.
float FiniteElement(const engine::DocumentArray& array, int32_t index, float fallback) {
  float value = fallback;
  return array.GetElement(index).ReadFloat(value) && std::isfinite(value) ? value : fallback;
}

// NaN becomes 0, so the integer casts made from the result stay within range.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, std::isnan(v) ? 0.0f : v)); }
// Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(static_cast<int32_t>(Clamp01(v) * 255.0f + 0.5f)); }
// Number of table entries between two x positions: 0.25 to 0.75 gives 128. The result is at least
// 1 because BuildCurveTable divides by it, even for two points at the same x.
int32_t Steps(float from, float to) {
  int32_t t = std::abs(static_cast<int32_t>((to - from) * 255.0f + 0.5f));
  return t == 0 ? 1 : t;
}

// Curves of more than 256 points cannot add anything to a 256-entry table.
constexpr int32_t kMaxCurveValues = 1024;
// An element that is not a finite number is kept as 0 instead of being dropped; otherwise the x
// and y values of a curve list would change places from there on. The default limit is even for
// the same reason: a cut list still holds whole pairs, 512 of them.
std::vector<float> ReadNumbers(const engine::DocumentTable& table, std::string_view key,
                               int32_t limit = kMaxCurveValues) {
  std::vector<float> values;
  engine::DocumentArray array = table.GetChild(key).GetArray();
  const int32_t count = std::min(array.GetCount(), limit);
  for (int32_t i = 0; i < count; ++i) {
    values.push_back(FiniteElement(array, i, 0.0f));
  }
  return values;
}

// Takes the array whole or not at all: with fewer than four elements the fallback is returned, and
// elements past the fourth are ignored. In an array that is long enough, an unreadable element
// counts as 0, not as the fallback's channel.
Colour4 ReadColour(const engine::DocumentTable& table, std::string_view key, Colour4 fallback) {
  engine::DocumentArray array = table.GetChild(key).GetArray();
  if (!array.IsNull() && array.GetCount() >= 4) {
    float v[4];
    for (int32_t i = 0; i < 4; ++i) {
      v[i] = FiniteElement(array, i, 0.0f);
    }
    return Colour4{v[0], v[1], v[2], v[3]};
  }
  return fallback;
}

// The intensity multiplies after the power, so it scales linear light: 0.5 at intensity 2 gives
// about 0.435.
float ToLinear(float channel, float intensity) {
  return std::pow(channel * kColourScale, kColourPower) * intensity;
}

// ---- The other dedicated readers ------------------------------------------------------------

// Effect records that a switch turns on and off, with the record built by
// `Fill` (which reads the child table or the whole table).
template <int32_t Type>
class SlotEntry : public ViewSettingsEntry {
 public:
  // The kind serves for the name alone. The slot is chosen by the template's Type, a separate
  // numbering: the vignette is kind 5 but slot type 2.
  explicit SlotEntry(int32_t kind) : ViewSettingsEntry(kDedicatedNames[kind]) {}
  // A preset that switches the effect off still acts: it clears this type in the view, so an
  // effect set by an earlier preset does not stay on. The record is built afresh for each call and
  // carries no values over.
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    ScreenEffectRecord record;
    record.type = Type;
    const bool on = Fill(table, view, blendTime, record);
    ScreenEffectSlots& slots = ScreenEffectSlots::Global();
    if (on) {
      slots.Set(view, record);
    } else {
      slots.Clear(view, Type);
    }
  }

 protected:
  // Returns whether the effect is on. On false the record is thrown away, so it may be left half
  // filled; on true the caller copies it into the view's slot. The type is already set when this
  // is called.
  virtual bool Fill(const engine::DocumentTable& table, int32_t view, float blendTime, ScreenEffectRecord& r) = 0;
};


// Reads `count` floats named key0..key{count-1} (each with its default).
void ReadIndexed(const engine::DocumentTable& t, std::string_view key, const float* defaults, float* out,
                 int32_t count) {
  // Both `defaults` and `out` must hold `count` floats, and each of them is written. With the key
  // "weight" and a count of 4, the names read are weight0 to weight3.
  for (int32_t i = 0; i < count; ++i) out[i] = FiniteFloat(t, std::string(key) + std::to_string(i), defaults[i]);
}

// An empty name gives an empty reference without asking the texture manager.
TextureRef TextureOf(const engine::DocumentTable& t) {
  const engine::EngineString name = t.GetString(kTextureKey);
  return name.Empty() ? TextureRef{} : TextureManager::CreateTexture(name.CStr(), 0, 1, nullptr);
}

// Kind 4: a tint vector (scaled, its colour raised to the display power),
// five floats and a bool, from the effect table.
class TintEntry : public SlotEntry<9> {
 public:
  TintEntry() : SlotEntry<9>(4) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float, ScreenEffectRecord& r) override {
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    // This switch sits in the effect table, as it does for kinds 6, 9, 10 and 11. Kinds 5, 7 and 8
    // look for it in the table itself.
    if (!child.GetBool(kEnabledKey, false)) return false;
    const Colour4 tint = ReadColour(child, "tint", Colour4{1.0f, 1.0f, 1.0f, 1.0f});
    const float v[4] = {tint.r * kColourScale, tint.g * kColourScale, tint.b * kColourScale, tint.a * kColourScale};
    // Colour channels go to linear, the fourth component does not: a tint of 0.5 in all four gives
    // about 0.218 three times and then 0.5.
    for (int32_t i = 0; i < 3; ++i) r.values[i] = std::pow(v[i], kColourPower);
    r.values[3] = v[3];
    static const float defaults[5] = {1.0f, 0.5f, 0.0f, 0.0f, 1.0f};
    // Lands behind the tint: value0 goes to values[4] and value4 to values[8].
    ReadIndexed(child, "value", defaults, &r.values[4], 5);
    r.flag = child.GetBool("inverse", false) ? 1 : 0;
    return true;
  }
};

// Kind 5: six floats over a fixed vector and two ones.
class VignetteEntry : public SlotEntry<2> {
 public:
  VignetteEntry() : SlotEntry<2>(5) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float blendTime, ScreenEffectRecord& r) override {
    // The switch and the values are read from the top of the table, so an "enabled" inside an
    // effect table has no influence here.
    if (!table.GetBool(kEnabledKey, false)) return false;
    static const float defaults[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    // The number in the key is the place in the record: a preset with value3 = 0.6 and nothing
    // else gives 0, 0, 0, 0.6, 1, 1.
    ReadIndexed(table, "value", defaults, r.values.data(), 6);
    // The frame blends the vignette in over the change's blend time.
    r.fadeTime = blendTime;
    return true;
  }
};

// Kind 6: a float, four floats and one more; with the reciprocal switch the
// reciprocal of a float (and the first of the four copied); a float, a bool
// and a quality clamped to 1..3. The blend time rides in the record.
class GlowEntry : public SlotEntry<0> {
 public:
  GlowEntry() : SlotEntry<0>(6) {}
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t presetId) override {
    // Has to run first: it calls Fill, which loads texture_, and then passes the record to the
    // slots. Keeping the reference afterwards would hold the texture for as long as this reader
    // lives, even once the effect is off.
    SlotEntry<0>::Apply(table, view, blendTime, presetId);
    // The slots copied the record: the reader's texture reference goes.
    texture_ = TextureRef{};
  }
  bool Fill(const engine::DocumentTable& table, int32_t, float blendTime, ScreenEffectRecord& r) override {
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    if (!child.GetBool(kEnabledKey, false)) return false;
    r.values[0] = FiniteFloat(child, "strength", 1.0f);
    static const float defaults[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Shifted by one place, since values[0] holds the strength: weight0 goes to values[1], weight3
    // to values[4].
    ReadIndexed(child, "weight", defaults, &r.values[1], 4);
    r.values[5] = FiniteFloat(child, "threshold", 0.8f);
    // A radius of 4 stores 0.25 in values[6], with weight0 repeated in values[7]. Without the
    // switch both places keep what a new record holds.
    if (child.GetBool("reciprocal", false)) {
      const float value = FiniteFloat(child, "radius", 1.0f);
      // A zero radius, or one so small that its reciprocal leaves the
      // float's range, keeps the full value.
      const float reciprocal = value != 0.0f ? 1.0f / value : 1.0f;
      r.values[6] = std::isfinite(reciprocal) ? reciprocal : 1.0f;
      r.values[7] = r.values[1];
    }
    r.fadeTime = blendTime;
    r.value = FiniteFloat(child, "scale", 1.0f);
    r.flag = child.GetBool("additive", false) ? 1 : 0;
    // Starting at 2 gives a preset without a quality the middle step. Numbers outside the range
    // are pulled in: 0 becomes 1, 9 becomes 3.
    int32_t quality = 2;
    child.GetChild("quality").ReadInt(quality);
    r.mode = std::clamp(quality, 1, 3);
    texture_ = TextureOf(child);
    r.texture = texture_;
    return true;
  }

 private:
  TextureRef texture_;
};

// Kind 7: five floats over a fixed vector and 0.
class DepthOfFieldEntry : public SlotEntry<10> {
 public:
  DepthOfFieldEntry() : SlotEntry<10>(7) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float, ScreenEffectRecord& r) override {
    if (!table.GetBool(kEnabledKey, false)) return false;
    static const float defaults[5] = {1.0f, 10.0f, 100.0f, 1.0f, 0.0f};
    // Missing keys give 1, 10, 100, 1 and 0 in that order.
    ReadIndexed(table, "value", defaults, r.values.data(), 5);
    return true;
  }
};

// Kind 8: a text whose first letter 'S' picks one of two values, the blend
// time and a flag of 1.
class BlurEntry : public SlotEntry<5> {
 public:
  BlurEntry() : SlotEntry<5>(8) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float blendTime, ScreenEffectRecord& r) override {
    if (!table.GetBool(kEnabledKey, false)) return false;
    const engine::EngineString shape = table.GetString("shape");
    // Only the first letter counts and its case matters: "Soft" and "S" give kSoftBlur, while
    // "soft", any other text or no text gives kHardBlur.
    r.values[0] = !shape.Empty() && shape.CStr()[0] == 'S' ? kSoftBlur : kHardBlur;
    r.fadeTime = blendTime;
    r.flag = 1;
    return true;
  }
  static constexpr float kSoftBlur = 0.5f;
  static constexpr float kHardBlur = 1.0f;
};

// Kind 9: two floats (missing: 0), the second times the view's factor when
// asked, and the texture.
class SharpenEntry : public SlotEntry<11> {
 public:
  SharpenEntry() : SlotEntry<11>(9) {}
  bool Fill(const engine::DocumentTable& table, int32_t view, float, ScreenEffectRecord& r) override {
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    if (!child.GetBool(kEnabledKey, false)) return false;
    r.values[0] = FiniteFloat(child, "amount", 0.0f);
    // The factor is looked up for the view being applied, so one preset can give different radii
    // in different views. The amount is not scaled.
    const float factor = child.GetBool("perview", false) ? ViewFactor(view) : 1.0f;
    r.values[1] = FiniteFloat(child, "radius", 0.0f) * factor;
    r.index = 0;
    r.texture = TextureOf(child);
    return true;
  }
};

// Kind 10: four floats (missing: 0), a true byte and the blend time.
class LensFlareEntry : public SlotEntry<8> {
 public:
  LensFlareEntry() : SlotEntry<8>(10) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float blendTime, ScreenEffectRecord& r) override {
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    if (!child.GetBool(kEnabledKey, false)) return false;
    static const float defaults[4] = {};
    ReadIndexed(child, "value", defaults, r.values.data(), 4);
    r.flag = 1;
    r.fadeTime = blendTime;
    return true;
  }
};

// Kind 11: on only while the density exceeds the threshold; two floats and
// the texture.
class FogEntry : public SlotEntry<6> {
 public:
  static constexpr float kDensityThreshold = 0.0f;
  FogEntry() : SlotEntry<6>(11) {}
  bool Fill(const engine::DocumentTable& table, int32_t, float, ScreenEffectRecord& r) override {
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    const float density = FiniteFloat(child, "density", 0.0f);
    // The switch alone is not enough: a preset with "enabled" but no density reads 0, which does
    // not exceed the threshold, and so clears the fog. A density of 0.02 turns it on.
    if (!child.GetBool(kEnabledKey, false) || !(density > kDensityThreshold)) return false;
    r.value = density;
    r.values[0] = FiniteFloat(child, "start", 0.0f);
    r.values[1] = FiniteFloat(child, "end", 0.0f);
    r.texture = TextureOf(child);
    return true;
  }
};

// Kind 2: the whole table and the effect table into the frame settings.
class FramePairEntry : public ViewSettingsEntry {
 public:
  FramePairEntry() : ViewSettingsEntry(kDedicatedNames[2]) {}
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    FrameRenderSettings& settings = FrameRenderSettings::Global();
    // The same blend time goes with the table and with its effect table, the whole table first.
    settings.ApplyTable(view, table, blendTime);
    settings.ApplyChildTable(view, table.GetTable(kEffectKey), blendTime);
  }
};

// Kind 3: the whole table into the frame settings at once; the array
// service takes the values of a named array document (or none) and a float.
class FrameArrayEntry : public ViewSettingsEntry {
 public:
  // Arrays of more values than this are cut.
  static constexpr int32_t kMaxValues = 4096;
  FrameArrayEntry() : ViewSettingsEntry(kDedicatedNames[3]) {}
  // The blend time is not used, as these settings take effect at once. The array file is read
  // before the lock is taken, so other users of the render objects do not wait for the disk.
  void Apply(const engine::DocumentTable& table, int32_t view, float, int32_t) override {
    FrameRenderSettings::Global().ApplyTableNow(view, table);
    const engine::DocumentTable child = table.GetTable(kEffectKey);
    const engine::EngineString source = child.GetString("source");
    const float amount = FiniteFloat(child, "amount", 1.0f);
    std::vector<float> values;
    if (!source.Empty()) {
      // Has to be tested before the name becomes part of a path.
      if (IsPlainName(source.View())) {
        const std::string path = engine::JoinPath(std::string(engine::ViewSettingsFolder.Value().View()), "arrays",
                                                  std::string(source.View()) + std::string(PresetFileSuffix));
        std::string why;
        const engine::DocumentTable array = engine::DocumentCache::LoadTable(path, &why);
        // The preset names this array: a missing or damaged file is said.
        if (array.IsNull()) kArrayUnread.Log({source.View(), why});
        // Passes its own limit, as the default one is meant for curves. If the file could not be
        // read, the lack of values is carried on to the state below.
        values = ReadNumbers(array, "values", kMaxValues);
      } else {
        kBadArrayName.Log({source.View()});
      }
    }
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // The old array goes in every case, so a preset without a source removes the one set before.
    s.frameArray.clear();
    ++s.frameArrayClears;
    // A source that was refused or unreadable still comes in here, with no values: the array stays
    // empty but the amount is stored. Without a source the amount of the earlier preset remains.
    if (!source.Empty()) {
      s.frameArray = std::move(values);
      s.frameArrayValue = amount;
    }
  }

 private:
  // Array names come from preset files: a name that could leave the
  // settings folder is refused.
  static bool IsPlainName(std::string_view name) {
    // Both kinds of slash are refused, and so is a NUL, at which file calls would end the path.
    // The test for two dots is broad: "storm..old" is refused as well as "../storm".
    return name.find("..") == std::string_view::npos && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
  }
};

// Kind 12: a switch and three floats to the grain object.
class GrainEntry : public ViewSettingsEntry {
 public:
  GrainEntry() : ViewSettingsEntry(kDedicatedNames[12]) {}
  // View and blend time are ignored: there is one grain state for all views. The values are read
  // straight into it, so the lock is held from the first write to the last and another holder
  // never sees a half-changed set.
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    s.switchOn = table.GetBool(kEnabledKey, true);
    static const float defaults[3] = {1.0f, 1.0f, 1.0f};
    ReadIndexed(table, "value", defaults, s.switchValues, 3);
    ++s.switchCalls;
  }
};

// Kind 13: a bool and five floats straight into the two global records.
class GlobalPairEntry : public ViewSettingsEntry {
 public:
  GlobalPairEntry() : ViewSettingsEntry(kDedicatedNames[13]) {}
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    float v[5];
    static const float defaults[5] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    ReadIndexed(table, "value", defaults, v, 5);
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // The switch becomes the first float and value0 to value2 follow it; value3 and value4 open
    // the second record. A table with none of the keys gives 1, 1, 1, 1 and 0, 0, 0, 0. Switching
    // off changes the first float alone.
    s.globalA = {{table.GetBool(kEnabledKey, true) ? 1.0f : 0.0f, v[0], v[1], v[2]}};
    s.globalB = {{v[3], v[4], 0.0f, 0.0f}};
  }
};

// Kind 14: four floats to the exposure object.
class ExposureEntry : public ViewSettingsEntry {
 public:
  ExposureEntry() : ViewSettingsEntry(kDedicatedNames[14]) {}
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    static const float defaults[4] = {0.0f, 1.0f, 0.03f, 8.0f};
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // There is no switch: a missing key sets its default again and does not keep what an earlier
    // preset wrote.
    ReadIndexed(table, "value", defaults, s.four, 4);
    ++s.fourCalls;
  }
};

// Kind 15: a shown view clears its bit of the mask byte, a hidden one sets it.
class ViewMaskEntry : public ViewSettingsEntry {
 public:
  ViewMaskEntry() : ViewSettingsEntry(kDedicatedNames[15]) {}
  void Apply(const engine::DocumentTable& table, int32_t view, float, int32_t) override {
    // Comes before the shift, because shifting by a negative or too large count is undefined.
    if (view < 0 || view >= ViewCount) return;
    const uint8_t bit = static_cast<uint8_t>(1u << view);
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // Other views keep their bits. For view 1 the bit is 2: a mask of 3 becomes 1 when the view is
    // shown and goes back to 3 when it is hidden. Changing the old value is why the lock must
    // cover both the read and the write.
    if (table.GetBool(kEnabledKey, true)) {
      s.viewMaskBits = static_cast<uint8_t>(s.viewMaskBits & ~bit);
    } else {
      s.viewMaskBits = static_cast<uint8_t>(s.viewMaskBits | bit);
    }
  }
};

// Kind 16: a bool whose default is the render switch's current state.
class ShadowsEntry : public ViewSettingsEntry {
 public:
  ShadowsEntry() : ViewSettingsEntry(kDedicatedNames[16]) {}
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // Reads the current state as its default, so it has to happen under the lock. A preset without
    // the key leaves the switch alone, yet the call is still counted.
    s.renderSwitch = table.GetBool(kEnabledKey, s.renderSwitch);
    ++s.renderSwitchCalls;
  }
};

// Kind 17: every entry of the table a light record (colour to display
// power, then four floats) while the switch is on.
class LightListEntry : public ViewSettingsEntry {
 public:
  static constexpr int32_t kMaxLights = 256;
  LightListEntry() : ViewSettingsEntry(kDedicatedNames[17]) {}
  // The list is built in a local vector first, which keeps the table reading outside the lock; the
  // finished list is then moved in.
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    const bool on = table.GetBool(kEnabledKey, false);
    std::vector<std::array<float, 7>> lights;
    if (on) {
      const engine::DocumentTable list = table.GetTable("lights");
      // Counts entries before they are checked, so an entry that is not a table is skipped but
      // still uses up one of the 256 places.
      const int32_t count = std::min(list.GetCount(), kMaxLights);
      for (int32_t i = 0; i < count; ++i) {
        const engine::DocumentTable light = list.GetEntry(i);
        if (!light.IsTable()) continue;
        const Colour4 c = ReadColour(light, "colour", Colour4{});
        std::array<float, 7> r{};
        r[0] = std::pow(c.r * kColourScale, kColourPower);
        r[1] = std::pow(c.g * kColourScale, kColourPower);
        r[2] = std::pow(c.b * kColourScale, kColourPower);
        static const float defaults[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        // Fills places 3 to 6 behind the colour. The colour's alpha is read but not passed on.
        ReadIndexed(light, "value", defaults, &r[3], 4);
        lights.push_back(r);
      }
    }
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    s.lightListEnabled = on ? 1 : 0;
    // Switching off changes the flag and keeps the last list in place. Switching on replaces the
    // list, even by an empty one.
    if (on) {
      s.lights = std::move(lights);
      ++s.lightListCalls;
    }
  }
};

// Kind 18: a mode text (two literals give 0 and 1) and a float.
class WindEntry : public ViewSettingsEntry {
 public:
  WindEntry() : ViewSettingsEntry(kDedicatedNames[18]) {}
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    const engine::EngineString mode = table.GetString("mode");
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // Compared exactly, with case. Any other text, or none, leaves the mode an earlier preset
    // chose, and a missing strength likewise keeps the current value.
    if (mode.View() == "steady") {
      s.mode = 0;
    } else if (mode.View() == "gusty") {
      s.mode = 1;
    }
    s.modeValue = FiniteFloat(table, "strength", s.modeValue);
  }
};

// Kind 19: two bools and ten floats over the block the object fills.
class AmbientEntry : public ViewSettingsEntry {
 public:
  AmbientEntry() : ViewSettingsEntry(kDedicatedNames[19]) {}
  void Apply(const engine::DocumentTable& table, int32_t, float, int32_t) override {
    std::lock_guard<std::mutex> guard(RenderObjectLock());
    RenderObjectState& s = RenderObjects();
    // Starts from the defaults and not from s.applied, so values of an earlier preset do not leak
    // into this one. The copy is then stored whole.
    RenderObjectState::Block block = s.blockDefaults;
    block.a = table.GetBool("sectiona", block.a);
    block.b = table.GetBool("sectionb", block.b);
    const float* defaults = s.blockDefaults.values;
    ReadIndexed(table, "value", defaults, block.values, 10);
    s.applied = block;
    ++s.blockCalls;
  }
};

// Serves GenericViewSettingsKind and the kinds above it. They behave alike and differ in name; the
// index in the effect table tells their records apart.
class GenericEntry : public ViewSettingsEntry {
 public:
  GenericEntry() : ViewSettingsEntry(kGenericDefaultName) {}
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    // Here the blend time is the fade and the record's value is a full 1.
    Read(table, view, blendTime, 1.0f);
  }
  void ApplyAlternate(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t) override {
    // The same number takes the other role: 0.5 gives a record with value 0.5 and no fade.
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
    // Stays -1 unless the document supplies an index. The same index is used for setting and for
    // clearing, so a preset that turns an effect off has to name the index it was set with.
    int32_t index = -1;
    child.GetChild(kIndexKey).ReadInt(index);
    ScreenEffectSlots& slots = ScreenEffectSlots::Global();
    if (enabled) {
      ScreenEffectSlots::BuildGenericRecord(record, child, fadeTime, index);
      record.value = value;
      slots.SetGeneric(view, record);
    } else {
      // The fade time is handed over before the clear, with the same view and index.
      slots.FadeGeneric(view, fadeTime, index);
      slots.ClearGeneric(view, index);
    }
  }
};

class ColorGradingEntry : public ViewSettingsEntry {
 public:
  ColorGradingEntry() : ViewSettingsEntry(kDedicatedNames[ColorGradingKind]) {}
  // Answers 1 whatever the change holds, as RenderSettingsEntry does; the other readers keep the
  // base answer of 0.
  int32_t GetRow(const ViewSettingsChange&) const override { return 1; }
  void Apply(const engine::DocumentTable& table, int32_t view, float blendTime, int32_t presetId) override {
    ColorGradingParameters p;
    // Starts with tables that map each byte to itself. BuildCurveTable leaves a table untouched
    // when its list is empty, so a missing curve changes nothing.
    for (int32_t i = 0; i < 256; ++i) {
      p.master[i] = static_cast<uint8_t>(i);
      for (auto& channel : p.channels) channel[i] = static_cast<uint8_t>(i);
    }
    p.separateChannels = false;
    ColorGradingService& service = ColorGradingService::Global();
    // A lookup texture replaces the rest: curves and sections in the same table are not read, and
    // the service gets the tables that change nothing.
    if (table.GetBool("lookuptexture", false)) {
      TextureRef texture =
          TextureManager::CreateTexture(table.GetString(kTextureKey).CStr(), 0, 1, nullptr);
      service.Set(view, true, p, texture, blendTime, presetId);
      return;
    }
    const bool curves = table.GetBool("curves", false);
    // Separate channels need the curve switch as well as a mode other than "master"; with the
    // switch off the flag stays false.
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
    // Section b mixes three scales: b0 to b2 are percent (50 becomes 0.5), b3 to b5 are doubled
    // (0.5 becomes 1), and b6 to b8 are taken as written.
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
        // Keys are the two words joined, four values to a group: "midtonessaturation" goes to
        // place 1 * 4 + 1 = 5, and "yellowrange" to the last place, 35.
        p.sectionD[g * 4 + s] = FiniteFloat(table, std::string(prefixes[g]) + suffixes[s], 0.0f);
      }
    }
    // One of the six switches is enough. With none on, the service is still called, with enabled
    // false, so it learns that this preset grades nothing.
    const bool enabled = curves || a || b || c || d || e;
    service.Set(view, enabled, p, TextureRef{}, blendTime, presetId);
  }

 private:
  // Unlike ReadIndexed this has no table of defaults: a missing value is 0.
  static void ReadFloats(const engine::DocumentTable& table, const char* prefix, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = FiniteFloat(table, std::string(prefix).append(std::to_string(i)), 0.0f);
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
    // Pointers and keys run in parallel and must keep the same order; the letters go from p
    // straight to r. Each field's value in a new record is its own default, so a missing key
    // changes nothing.
    for (int32_t i = 0; i < 12; ++i) *trailing[i] = FiniteFloat(table, trailingKeys[i], *trailing[i]);
    r.sectionA = table.GetBool("sectiona", r.sectionA);
    if (r.sectionA) {
      r.a = FiniteFloat(table, "a", r.a);
      r.b = FiniteFloat(table, "b", r.b);
      // Has to be read before the colours, which are multiplied by it.
      r.intensity = FiniteFloat(table, "intensity", r.intensity);
      for (int32_t i = 0; i < 5; ++i) {
        // Keys count from 1: colours[0] is "colour1". The fallback takes the same path as a colour
        // from the document, so it too is raised to the power and multiplied by the intensity.
        // Alpha is left as it is.
        Colour4 c = ReadColour(table, "colour" + std::to_string(i + 1), r.colours[i]);
        c.r = ToLinear(c.r, r.intensity);
        c.g = ToLinear(c.g, r.intensity);
        c.b = ToLinear(c.b, r.intensity);
        r.colours[i] = c;
      }
      // Copied into a string of its own, because the object GetString returns is gone at the end
      // of this statement.
      const std::string name = table.GetString(kTextureKey).CStr();
      if (!name.empty()) {
        r.texture = TextureManager::CreateTexture(name, 0, 1, nullptr);
        // A failed texture is reported but does not stop the preset: the record goes on to the
        // service without it.
        if (!r.texture.IsValid()) kTextureFailed.Log({name});
      }
      r.t = FiniteFloat(table, "t", r.t);
    }
    // With a section off its keys are ignored, and its fields reach the service with the values of
    // a new record.
    r.sectionB = table.GetBool("sectionb", r.sectionB);
    if (r.sectionB) {
      r.c = FiniteFloat(table, "c", r.c);
      r.d = FiniteFloat(table, "d", r.d);
      r.e = FiniteFloat(table, "e", r.e);
    }
    RenderSettingsService::Global().ApplyRecord(view, r, blendTime);
  }
};

}  // namespace

// Makes names comparable byte for byte: "Demo\Base" becomes "demo/base". Only the letters A to Z
// are lowered, whatever the locale, and other bytes pass unchanged.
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
  // The normalized string is a temporary that lasts until the end of this statement, long enough
  // for the name to be built from the view. A reader's own name is thus lower case, while
  // KindNames keeps its capitals.
  name_ = engine::EngineString(std::string_view(NormalizeViewSettingsName(name)));
}

int32_t ViewSettingsEntry::GetRow(const ViewSettingsChange&) const { return 0; }

// Applies nothing. GenericEntry is the reader here that replaces it.
void ViewSettingsEntry::ApplyAlternate(const engine::DocumentTable&, int32_t, float, int32_t) {
  kAlternateUnsupported.Log({GetName()});
}

std::string_view ViewSettingsKindName(int32_t kind) {
  // An unknown kind gives an empty view, so callers can pass numbers they have not checked.
  if (kind < 0 || kind >= ViewSettingsKindCount) return {};
  return KindNames()[kind];
}

int32_t ViewSettingsEntryIndexByName(std::string_view text) {
  // strcasecmp needs a terminated string, which a view does not promise.
  const std::string key(text);
  const auto& names = KindNames();
  for (int32_t k = 0; k < ViewSettingsKindCount; ++k) {
    // Case is ignored: "vignette" finds kind 5. Text that matches no name gives -1, which
    // CreateViewSettingsEntry answers with null.
    if (strcasecmp(key.c_str(), names[k].c_str()) == 0) return k;
  }
  return -1;
}

// The caller owns the new reader. It is null only for a kind outside the range; a kind in range
// without a class of its own becomes a GenericEntry.
std::unique_ptr<ViewSettingsEntry> CreateViewSettingsEntry(int32_t kind) {
  if (kind < 0 || kind >= ViewSettingsKindCount) return nullptr;
  if (kind == ColorGradingKind) return std::make_unique<ColorGradingEntry>();
  if (kind == RenderSettingsRecordKind) return std::make_unique<RenderSettingsEntry>();
  switch (kind) {
    case 2: return std::make_unique<FramePairEntry>();
    case 3: return std::make_unique<FrameArrayEntry>();
    case 4: return std::make_unique<TintEntry>();
    case 5: return std::make_unique<VignetteEntry>();
    case 6: return std::make_unique<GlowEntry>();
    case 7: return std::make_unique<DepthOfFieldEntry>();
    case 8: return std::make_unique<BlurEntry>();
    case 9: return std::make_unique<SharpenEntry>();
    case 10: return std::make_unique<LensFlareEntry>();
    case 11: return std::make_unique<FogEntry>();
    case 12: return std::make_unique<GrainEntry>();
    case 13: return std::make_unique<GlobalPairEntry>();
    case 14: return std::make_unique<ExposureEntry>();
    case 15: return std::make_unique<ViewMaskEntry>();
    case 16: return std::make_unique<ShadowsEntry>();
    case 17: return std::make_unique<LightListEntry>();
    case 18: return std::make_unique<WindEntry>();
    case 19: return std::make_unique<AmbientEntry>();
    default: break;
  }
  auto entry = std::make_unique<GenericEntry>();
  // The first generic kind keeps the name its constructor gave it; the ones after it get their
  // numbered name, which is stored in lower case.
  if (kind > GenericViewSettingsKind) entry->Rename(KindNames()[kind]);
  return entry;
}

// Uses the rounding of ToByte, so an x of 0.5 is entry 128.
int32_t CurveIndex(float x) { return static_cast<int32_t>(Clamp01(x) * 255.0f + 0.5f); }

// Finds control values d for a smooth curve through the points y. Each inner point must satisfy
// d[i-1] + 4 d[i] + d[i+1] = 6 y[i], and the two ends are equal to y. For y = 0, 0.25, 0.75, 1 the
// inner values come out as about 0.167 and 0.833.
std::vector<float> SolveBSplineControlValues(const std::vector<float>& y) {
  const size_t n = y.size();
  std::vector<float> d(y);
  // Up to three values are returned as they are. This also keeps n - 2 below from wrapping round
  // for an empty or single-element list.
  if (n <= 3) return d;
  // Thomas algorithm over the inner points; the ends are known and move to
  // the right-hand side.
  const size_t m = n - 2;
  std::vector<double> cp(m), dp(m);
  for (size_t k = 0; k < m; ++k) {
    double rhs = 6.0 * y[k + 1];
    if (k == 0) rhs -= y[0];
    if (k == m - 1) rhs -= y[n - 1];
    // Cannot reach zero: cp starts at 0.25 and stays below 0.27, so the divisor stays above 3.7.
    // In the example above the first row gives cp 0.25 and dp 0.375, the second b = 3.75 and dp =
    // (3.5 - 0.375) / 3.75, about 0.833.
    const double b = 4.0 - (k > 0 ? cp[k - 1] : 0.0);
    cp[k] = 1.0 / b;
    dp[k] = (rhs - (k > 0 ? dp[k - 1] : 0.0)) / b;
  }
  double next = dp[m - 1];
  d[m] = static_cast<float>(next);
  // Goes backwards, as each value needs the one after it. The test lowers k before the body runs,
  // so the unsigned counter ends at 0 without wrapping. Row k belongs to d[k + 1], because d[0] is
  // a fixed end.
  for (size_t k = m - 1; k-- > 0;) {
    next = dp[k] - cp[k] * next;
    d[k + 1] = static_cast<float>(next);
  }
  return d;
}

// `values` holds x, y pairs in rising x; an odd number at the end is ignored. Without a single
// pair the table keeps what the caller put in. Samples are made one table entry apart along x and
// then written in a row from the first point's entry.
void BuildCurveTable(const std::vector<float>& values, std::array<uint8_t, 256>& table) {
  const size_t n = values.size() / 2;
  if (n == 0) return;
  std::vector<float> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = Clamp01(values[2 * i]);
    y[i] = Clamp01(values[2 * i + 1]);
  }
  std::vector<float> samples;
  // One point gives a flat table: the two fills below cover both sides of it with the same value.
  if (n == 1) {
    samples.push_back(y[0]);
  } else if (n == 2) {
    // A straight line. The points (0, 0) and (1, 1) take 255 steps, and sample i becomes byte i,
    // which is the unchanged table.
    const int32_t t = Steps(x[0], x[1]);
    for (int32_t i = 0; i <= t; ++i) {
      const float s = static_cast<float>(i) / static_cast<float>(t);
      samples.push_back(s * y[1] + (1.0f - s) * y[0]);
    }
  } else {
    const std::vector<float> d = SolveBSplineControlValues(y);
    for (size_t i = 0; i + 1 < n; ++i) {
      const int32_t t = Steps(x[i], x[i + 1]);
      // The inner control points of a cubic Bezier piece, a third and two thirds of the way
      // between neighbouring control values. For the middle piece of the example, d = 0.167 and
      // 0.833 give about 0.389 and 0.611. Clamping them keeps the piece within 0 to 1, as its ends
      // are clamped already.
      const float c1 = Clamp01((2.0f * d[i] + d[i + 1]) / 3.0f);
      const float c2 = Clamp01((d[i] + 2.0f * d[i + 1]) / 3.0f);
      // Later pieces skip their first sample, which equals the last one of the piece before.
      // Writing it twice would push the rest of the curve one entry to the right.
      for (int32_t j = (i == 0 ? 0 : 1); j <= t; ++j) {
        const float s = static_cast<float>(j) / static_cast<float>(t);
        const float u = 1.0f - s;
        samples.push_back(u * u * u * y[i] + 3.0f * u * u * s * c1 + 3.0f * u * s * s * c2 + s * s * s * y[i + 1]);
      }
    }
  }
  const int32_t first = CurveIndex(x[0]);
  const int32_t last = CurveIndex(x[n - 1]);
  // Outside the points the curve stays flat at the nearest end value.
  for (int32_t i = 0; i < first; ++i) table[i] = ToByte(y[0]);
  for (int32_t i = last; i < 256; ++i) table[i] = ToByte(y[n - 1]);
  // Runs after the fills, so samples win where they overlap. The bound is needed because steps and
  // positions are rounded separately: from x = 0.5 to 1 the first entry is 128 and there are 128
  // steps, so the last sample would land on entry 256.
  for (size_t s = 0; s < samples.size() && first + static_cast<int32_t>(s) < 256; ++s) {
    table[first + s] = ToByte(samples[s]);
  }
}

}  // namespace render
