#pragma once
// The colour fade module: fades the colour and opacity of its owner node's
// mesh from the colour it had at the start to a target colour, or along a
// gradient, over the settings' duration; it can run back and forth, fade
// the meshes' byte value with it and then give the hierarchy a material
// once. The owner node is the instance's attach node; its hierarchy is the
// node's subtree in the owner's model.
#include <cstdint>
#include <memory>
#include <string_view>

#include "effects/runtime/effect_instance.h"

namespace engine {

class ColourFadeSettings;

// Clamped linear remap: x at edge e0 gives v0, at e1 gives v1; the lower
// edge is e0 unless e0 is above e1; outside the edges the nearer edge's
// value; edges closer than the epsilon give the lower edge's value.
float RemapBetween(float x, float e0, float v0, float e1, float v1);

// Float to byte-sized integer: saturated to the i32 range first, NaN 0.
int32_t SaturatingToInt(float value);

// A gradient baked into 256 colours (components 0..255) with the scale
// that turns fade time into an entry position.
struct ColourGradientTable {
  Vector4 entries[256];
  float scale = 0.0f;
};
// Samples a colour curve (keys in 0..1) over its key span.
void BakeColourGradient(const ColorCurve& curve, ColourGradientTable* out);
// The colour at fade time c (components clamped to 0..255).
Vector4 SampleColourGradient(const ColourGradientTable& table, float c);

class ColourFadeModule : public EffectInstance {
 public:
  // The four-character parameter SetParameter answers.
  static constexpr std::string_view ParameterName = "fade";

  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  // Playing starts the fade.
  void OnPlay() override { Start(); }
  void Update(EffectOwner*, float frameTime) override { Step(frameTime); }
  // A replay runs the fade again from its start.
  void Replay() override { ResetTime(); }

  const ColourFadeSettings* Settings() const;
  // Captures the starting byte and colour of the owner node's mesh.
  void Start();
  // Advances the fade time by dt and applies the fade.
  void Step(float dt);
  void ResetTime() { elapsed = 0.0f; }
  void SetParameter(std::string_view parameterName, float value);

  EffectOwner* owner = nullptr;
  float parameter = -1.0f;
  float elapsed = 0.0f;
  bool forward = true;
  Vector4 initialColour{0.0f, 0.0f, 0.0f, 0.0f};
  uint8_t initialByte = 0;
  bool materialApplied = false;
  // The last packed colour applied (0 before any).
  uint32_t appliedColour = 0;

 private:
  void ApplyColour(uint32_t packed, int32_t alpha, bool ownerOnly);
  std::unique_ptr<ColourGradientTable> gradient_;
};

}  // namespace engine
