#pragma once
// The native objects behind the effect module's binding classes. A binding
// is bound to a script-visible object part (a weak reference: the part may
// go first) and writes its values into the extension records of that
// object's model instance; it draws nothing itself.
//
//   NodeEffectParams   the value scripts fill and hand to an effect binding
//   NodeEffectBinding  the model's or a named node's effect record
//   NodeColorBinding   the model's colour record
//   NodeLightBinding   the model's light record and the light flag bits
//
// Bindings are counted (holders take and drop counts) and live on the
// script thread.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "effects/registration/extension_records.h"
#include "engine/weak_ref.h"

namespace engine {
class CompositeObject;
class RefHolderBase;
class ScriptObject;

// Constants of the module's colour and ramp conversions.
inline constexpr float ColourByteToUnit = 1.0f / 255.0f;
inline constexpr float ColourGamma = 2.2f;
inline constexpr float RampGap = 0.001f;
inline constexpr float RampNumeratorA = 1.0f;
inline constexpr float RampNumeratorB = 1.0f;

// A 0-255 colour as the renderer takes it: gamma applied to r, g and b,
// each component scaled to a unit value and multiplied by `factor`.
Vector4 ConvertColour(const float rgba[4], float factor = 1.0f);

// The weak reference of a binding to what it is bound to: an object part,
// or a composite object (a world object's, or the one a world shows a world
// object's model through).
class BoundObject {
 public:
  // Points at what the script object stands for (cleared when the object
  // is null, not constructed, destroyed or stands for nothing); the old
  // reference goes. Each kind is held through its own weak block, so the
  // reference never writes into an object of the other kind.
  void Bind(ScriptObject* object);
  void Bind(RefHolderBase* part);
  void Bind(CompositeObject* object);
  void Reset() {
    ref_.Release();
    composite_ = false;
  }
  // The bound part; null when an object is bound.
  RefHolderBase* Part() const;
  bool Alive() const { return ref_.IsAlive(); }
  // The model of the bound part (its own model, or its object's) or of the
  // bound object; null when nothing is bound or it has none.
  ModelInstance* Model() const;

 private:
  WeakRef ref_;
  bool composite_ = false;
};

template <class T>
class CountedBinding {
 public:
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // Drops a count; the last one runs the class's final release.
  static void Release(T* binding) {
    if (binding != nullptr && binding->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      binding->OnLastRelease();
      delete binding;
    }
  }
  std::atomic<int32_t> count{1};
};

// 48 bytes as the value class holds it: p0 scales the colour, p1 is the
// parameter, p2/p3 and p5/p4 are the two ramps' ends, p5 the limit.
struct NodeEffectParams {
  float p0 = 0.0f;
  float p1 = 0.0f;
  float colour[4] = {};
  float p2 = 0.0f;
  float p3 = 0.0f;
  float p4 = 0.0f;
  float p5 = 0.0f;
};
void WriteEffectParams(EffectExtension* record, const NodeEffectParams& params);

class NodeEffectBinding : public CountedBinding<NodeEffectBinding> {
 public:
  static NodeEffectBinding* Create();
  void SetEnabled(bool on);
  // The named node's record gets the parameters, every mask bit (or
  // `mask`), enabled 1; the node's draw items re-read their colour.
  void SetNodeParams(std::string_view node, const NodeEffectParams& params, uint32_t mask = 0xffffffffu);
  void DisableNode(std::string_view node);
  void DisableAllNodes();
  void SetModelParams(const NodeEffectParams& params);
  void SetNodeMark(std::string_view node, bool on);
  // Releasing the last count clears the model record's enabled byte.
  void OnLastRelease();

  BoundObject bound;
};

class NodeColorBinding : public CountedBinding<NodeColorBinding> {
 public:
  static NodeColorBinding* Create();
  // Writes the converted colour times the intensity into the record.
  void NotifyChanged();
  void SetEnabled(bool on);
  void OnLastRelease();

  float intensity = 0.0f;
  float colour[4] = {DefaultColor.x, DefaultColor.y, DefaultColor.z, DefaultColor.w};
  BoundObject bound;
};

class NodeLightBinding : public CountedBinding<NodeLightBinding> {
 public:
  // Vectors are stored times this factor (0-255 colours become unit ones).
  static constexpr float VectorFactor[4] = {ColourByteToUnit, ColourByteToUnit, ColourByteToUnit, ColourByteToUnit};
  // The record test: |colour B . direction| at least the threshold.
  static constexpr float TestDirection[3] = {0.0f, 1.0f, 0.0f};
  static constexpr float TestThreshold = 0.01f;
  // Model flag bits the binding owns.
  static constexpr uint32_t LitBit = 0x2;
  static constexpr uint32_t DisabledBit = 0x4;
  // Node state bits.
  static constexpr uint32_t NodeRefreshBit = 256;
  static constexpr uint32_t NodeLitBit = 2048;

  static NodeLightBinding* Create();
  void Bind(ScriptObject* object);
  void SetF(int32_t which, float value);
  void SetVectorA(const float value[4]);
  void SetVectorB(const float value[4]);
  void SetFlagB0(bool on);
  void SetFlagB1(bool on);
  void SetFlagB2(bool on) { b2 = on ? 1 : 0; }
  void Enable();
  void Disable();
  void NotifyChanged();
  bool TestLightRecord();
  void Unbind();
  void OnLastRelease() { Unbind(); }

  float f0 = -1.0f;
  float f1 = -1.0f;
  float f2 = 0.0f;
  float f3 = 0.25f;
  Vector4 vectorA = DefaultColor;
  Vector4 vectorB = DefaultColor;
  uint8_t b0 = 0;
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  BoundObject bound;

 private:
  LightExtension* Record();
};

// The render switch the light binding copies into its record.
bool LightRenderSwitch();

}  // namespace engine
