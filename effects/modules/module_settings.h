#pragma once
// Settings records of the effect module types. Each is one stored level
// over its parent: its lead is its own constant XOR the parent's, one lead
// per record (the parent's fields follow without a lead of their own). The
// node tree holds a record's own fields before its parent's; the member
// document the parent's first.
#include <cstdint>

#include "effects/records/curves.h"
#include "effects/types/effect_descriptors.h"

namespace engine::effects {

// The distance fade module's settings (lead 0x1a12fdfb).
class DistanceFadeSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  KeyframeCurveRef fadeCurve;  // over fadeStartDistance (0) to maxDistance (1); none: 1
  float entryValue = 0.0f;
  float clampedParamA = 0.0f;
  float clampedParamB = 0.0f;
  float fadeStartDistance = 0.0f;
  float maxDistance = 0.0f;  // views at this distance or farther get nothing
  Color entryColour{0.0f, 0.0f, 0.0f, 0.0f};
  float entryValueB = 0.0f;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("fadeCurve", self.fadeCurve);
    v("entryValue", self.entryValue);
    v("clampedParamA", self.clampedParamA);
    v("clampedParamB", self.clampedParamB);
    v("fadeStart", self.fadeStartDistance);
    v("maxDistance", self.maxDistance);
    v("entryColour", self.entryColour);
    v("entryValueB", self.entryValueB);
  }
};

// The pass-through module's settings: its parent's fields alone, under the
// parent's lead 0xdddd07e8 (own constant 0).
class ModuleSettingsPassThrough : public EffectModuleDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// A record without fields: the word 0 alone in the stream.
class EmptySettingsRecord : public TypedDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// ----- type identity ------------------------------------------------------------

// The lead test of a chained id: a stored id of -1 accepts any word.
bool TestTypeId(TaggedBinaryReader& reader, uint32_t id);
// A fixed tag matches only itself; a stream with no word left fails.
bool TestFixedTag(TaggedBinaryReader& reader, uint32_t tag);

// Kind tests by name: the class's own type name, then its ancestors'.
bool IsKindOfDistanceFade(const char* name);
bool IsKindOfPassThrough(const char* name);
bool IsKindOfEffectDescriptorBase(const char* name);
bool IsKindOfEffectModuleDescriptor(const char* name);
bool IsKindOfEmptySettings(const char* name);
inline constexpr const char* EmptySettingsTypeName = "EmptySettingsRecord";

}  // namespace engine::effects
