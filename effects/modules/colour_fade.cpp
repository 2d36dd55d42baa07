/*
 * Fades the packed colour, and optionally the byte level, of a node's mesh or of its whole subtree
 * over time. Start takes a snapshot of the values to fade from and bakes the gradient if the
 * settings have one. Step works from that snapshot, so Start has to come first for the fade to
 * begin at the mesh's own colour. Step turns the fade time into a colour, by table or by linear
 * remap, packs it and hands it to ApplyColour. Settings and snapshot hold components in 0..1, the
 * table and the packing use 0..255.
 */
#include "effects/modules/colour_fade.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/scene/model_instance.h"
#include "core/scene/scene_materials.h"
#include "core/scene/model_node_walk.h"
#include "effects/modules/module_settings.h"
#include "engine/log.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr float Epsilon = 1e-4f;
constexpr float ColourEpsilon = 1.0f / 255.0f;
constexpr uint32_t MaterialRebuildFlag = 256;

RegisteredLogSite g_noMeshForByte{5, "effects", "ColourFadeModule::Start",
                                  "colour fade on '{}' ({}, asset '{}'): the node has no mesh for its byte value"};
RegisteredLogSite g_noMeshForColour{5, "effects", "ColourFadeModule::Start",
                                    "colour fade on '{}' ({}, asset '{}'): the node has no mesh for its colour"};

// A three-text record of the site, registered once; the direct line while
// structured logging is off.
void LogThreeTexts(RegisteredLogSite& site, const EngineString& a, const EngineString& b, const EngineString& c) {
  if (!IsLoggingEnabled()) {
    if (site.level < GetLogLevelLimit()) return;
    const std::string_view views[] = {a.View(), b.View(), c.View()};
    log_emit::LogDirectFilled(site.level, site.category, site.message, views, 3);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = site.Id(&RegisterLogMessageStrx3);
  if (IsLogMessageEnabled(logger, id)) EmitLogRecordStrx3(logger, id, a.CStr(), b.CStr(), c.CStr());
}

// A target with all four components within 1/255 of zero stands for no colour fade; Start and Step
// both test for it. Opaque black (0, 0, 0, 1) still counts as a target, because its w is not near
// zero.
bool TargetIsZero(const Vector4& c) {
  return std::fabs(c.x) < ColourEpsilon && std::fabs(c.y) < ColourEpsilon && std::fabs(c.z) < ColourEpsilon &&
         std::fabs(c.w) < ColourEpsilon;
}

// Drops the fraction and keeps the low eight bits without clamping, so the input has to lie in
// 0..255: 127.5 gives 127, but 256 gives 0.
uint32_t ByteOf(float value) { return static_cast<uint32_t>(SaturatingToInt(value)) & 0xffu; }

}  // namespace

// Swapping the edges together with their values changes nothing: x = 0.5 with 0 -> 10 and 2 -> 30
// gives 10 + 20 * 0.5 / 2 = 15 either way round. Step uses 0 and the duration as edges, so a zero
// duration holds the starting value.
float RemapBetween(float x, float e0, float v0, float e1, float v1) {
  const bool ascending = !(e0 > e1);
  const float lo = ascending ? e0 : e1;
  const float hi = ascending ? e1 : e0;
  const float atLo = ascending ? v0 : v1;
  const float atHi = ascending ? v1 : v0;
  if (hi - lo < Epsilon || x <= lo) return atLo;
  if (x >= hi) return atHi;
  return atLo + (atHi - atLo) * (x - lo) / (hi - lo);
}

int32_t SaturatingToInt(float value) {
  // NaN has to go first: it fails both comparisons below, and casting it is undefined. 2147483520
  // is the largest float below 2^31, so what reaches the cast fits.
  if (std::isnan(value)) return 0;
  if (value >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

void BakeColourGradient(const ColorCurve& curve, ColourGradientTable* out) {
  const std::vector<ColorCurve::Key>& keys = curve.keys;
  const float t0 = keys.empty() ? 0.0f : keys.front().time;
  const float span = keys.empty() ? 0.0f : keys.back().time - t0;
  // With no keys, one key or almost no span the scale is 0, which avoids the division and makes
  // every sample land on entry 0.
  out->scale = span > Epsilon ? 255.0f / span : 0.0f;
  for (int32_t i = 0; i < 256; ++i) {
    const float t = t0 + span * static_cast<float>(i) / 255.0f;
    Vector4 c{0.0f, 0.0f, 0.0f, 0.0f};
    if (!keys.empty()) {
      c = keys.front().color;
      // Relies on keys in time order: finds the first key not before t and blends from its
      // predecessor. With keys at 0 and 1, entry 51 has t = 0.2 and takes a fifth of the second
      // colour.
      for (size_t k = 1; k < keys.size(); ++k) {
        if (t > keys[k].time) {
          c = keys[k].color;
          continue;
        }
        const float width = keys[k].time - keys[k - 1].time;
        // If the first two keys share a time there is no width to divide by; f = 1 lets the second
        // one win.
        const float f = width > 0.0f ? std::clamp((t - keys[k - 1].time) / width, 0.0f, 1.0f) : 1.0f;
        const Color& a = keys[k - 1].color;
        const Color& b = keys[k].color;
        c = Vector4{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
        break;
      }
    }
    out->entries[i] = Vector4{c.x * 255.0f, c.y * 255.0f, c.z * 255.0f, c.w * 255.0f};
  }
}

Vector4 SampleColourGradient(const ColourGradientTable& table, float c) {
  // For a span of 1, c = 0.5 gives 127.5 - 0.5 = 127, exactly entry 127. Past the end f grows
  // above 1, but i and j are then both 255, so the blend still yields the last entry.
  const float x = std::max(c * table.scale - 0.5f, 0.0f);
  const int32_t i = std::min(SaturatingToInt(x), 255);
  const int32_t j = std::min(i + 1, 255);
  const float f = x - static_cast<float>(i);
  const Vector4& a = table.entries[i];
  const Vector4& b = table.entries[j];
  auto mix = [f](float p, float q) { return std::clamp((1.0f - f) * p + f * q, 0.0f, 255.0f); };
  return Vector4{mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.w, b.w)};
}

const ColourFadeSettings* ColourFadeModule::Settings() const {
  return dynamic_cast<const ColourFadeSettings*>(descriptor.Get());
}

void ColourFadeModule::Start() {
  const ColourFadeSettings* settings = Settings();
  SceneNode* node = attachNode;
  if (owner == nullptr || node == nullptr || settings == nullptr) return;
  auto report = [&](RegisteredLogSite& site) {
    const EngineString ownerName = OwnerName(owner);
    LogThreeTexts(site, ownerName, name, settings->attachNodeName);
  };
  if (settings->fadeByteValue) {
    if (node->hasMesh) initialByte = node->meshLevel;
    else report(g_noMeshForByte);
  }
  // A gradient takes precedence over the target colour. The table is dropped when the settings
  // have no gradient, because Step chooses its path by this pointer alone.
  if (const ColorCurve* curve = settings->gradient.Get()) {
    if (gradient_ == nullptr) gradient_ = std::make_unique<ColourGradientTable>();
    BakeColourGradient(*curve, gradient_.get());
  } else {
    gradient_.reset();
    if (TargetIsZero(settings->targetColour)) return;
  }
  if (!node->hasMesh) return report(g_noMeshForColour);
  const uint32_t packed = node->colour;
  constexpr float k = 1.0f / 255.0f;
  // w comes from the top byte, then x, y and z: 0x80ff0000 gives x = 1, y = z = 0 and w = 128 /
  // 255. Step packs in the same order.
  initialColour = Vector4{static_cast<float>((packed >> 16) & 0xffu) * k, static_cast<float>((packed >> 8) & 0xffu) * k,
                          static_cast<float>(packed & 0xffu) * k, static_cast<float>((packed >> 24) & 0xffu) * k};
}

void ColourFadeModule::SetParameter(std::string_view parameterName, float value) {
  if (parameterName == ParameterName) parameter = value;
}

void ColourFadeModule::Step(float dt) {
  const ColourFadeSettings* settings = Settings();
  if (settings == nullptr) return;
  const float d = settings->fadeDuration;
  if (settings->pingPong) {
    // With d = 1 and dt = 0.3 the way up ends once elapsed is 1.5, above 1.3: the time snaps to 1
    // and runs down through 0.7, 0.4 and 0.1. As 0.1 is less than dt, it then snaps to 0 and turns
    // upward again.
    if (forward && elapsed > dt + d) {
      elapsed = d;
      forward = false;
    } else if (!forward && dt > elapsed) {
      forward = true;
      elapsed = 0.0f;
    }
  } else if (elapsed > dt + d) {
    return;  // the fade is over
  }
  // The time before the advance is what gets drawn, so the first step shows the starting colour.
  // For d = 1 and dt = 0.3 the last step has b = 1.2, clamped to 1 below, so the target is reached
  // exactly before the fade stops.
  const float b = elapsed;
  elapsed = forward ? b + dt : b - dt;
  SceneNode* node = attachNode;
  if (owner == nullptr || node == nullptr) return;
  ModelInstance* model = OwnerModel(owner);
  const float c = std::min(d, b);

  // The byte fade comes before the colour, since the colour part returns early when there is no
  // target.
  if (settings->fadeByteValue) {
    const int32_t v = SaturatingToInt(RemapBetween(c, 0.0f, static_cast<float>(initialByte), d,
                                                   static_cast<float>(settings->targetByteValue)));
    auto setByte = [v](SceneNode* n) {
      if (!n->hasMesh) return;
      n->meshLevel = static_cast<uint8_t>(v);
      InvalidateNodeItems(n, DrawItem::LevelCurrent);
    };
    if (model != nullptr) ForEachNodeInSubtree(node, setByte);
    else setByte(node);
    if (!settings->endMaterialName.Empty() && !materialApplied) {
      // Set before the lookup, so an unknown name is not searched for again on later steps. Replay
      // does not reset it.
      materialApplied = true;
      const uint32_t id = MaterialLibrary::FindId(settings->endMaterialName.View());
      if (id != NoMaterialId) {
        auto assign = [id](SceneNode* n) { n->SetMaterial(id); };
        if (model != nullptr) ForEachNodeInSubtree(node, assign);
        else assign(node);
      }
      node->SetStateFlags(MaterialRebuildFlag, false);
    }
  }

  Vector4 colour;
  if (gradient_ != nullptr) {
    colour = SampleColourGradient(*gradient_, c);
  } else {
    const Vector4& target = settings->targetColour;
    if (TargetIsZero(target)) return;
    colour = Vector4{RemapBetween(c, 0.0f, initialColour.x, d, target.x) * 255.0f,
                     RemapBetween(c, 0.0f, initialColour.y, d, target.y) * 255.0f,
                     RemapBetween(c, 0.0f, initialColour.z, d, target.z) * 255.0f,
                     RemapBetween(c, 0.0f, initialColour.w, d, target.w) * 255.0f};
  }
  const uint32_t packed = ByteOf(colour.w) << 24 | ByteOf(colour.x) << 16 | ByteOf(colour.y) << 8 | ByteOf(colour.z);
  // A negative parameter, the default, limits the colour to the attach node unless the settings
  // ask for all meshes. Only its sign matters here.
  ApplyColour(packed, static_cast<int32_t>(ByteOf(colour.w)), parameter < 0.0f && !settings->applyToAllMeshes);
}

// Needs valid settings, owner and attachNode, which Step has checked. Without a model there is no
// subtree to walk, so only the attach node is coloured.
void ColourFadeModule::ApplyColour(uint32_t packed, int32_t alpha, bool ownerOnly) {
  const ColourFadeSettings* settings = Settings();
  const bool second = settings->alsoSetSecondValue;
  appliedColour = packed;
  auto apply = [packed, alpha, second](SceneNode* n) {
    if (!n->hasMesh) return;
    SetNodePackedColour(n, packed);
    if (second) SetNodeSecondValue(n, alpha);
  };
  ModelInstance* model = OwnerModel(owner);
  if (ownerOnly || model == nullptr) {
    apply(attachNode);
    return;
  }
  ForEachNodeInSubtree(attachNode, apply);
}

}  // namespace engine
