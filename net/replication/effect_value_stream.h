#pragma once
// Effect values in the keyed bit stream: where an effect is anchored (an
// offset, a scalar, two small indices and the anchor object by its index in
// its container or in the scene's objects), how it is placed (two vectors,
// a switch, an optional float) and which effect it is (the descriptor's
// name) with two values. Only these members travel; the cached weak
// references that belong with the indices are dropped on reading.
#include <cstdint>

#include "engine/math.h"
#include "engine/weak_ref.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class CompositeObject;

class EffectDescriptorBase;

// The objects anchor indices are resolved in (no counts held).
struct EffectObjectList {
  CompositeObject* const* objects = nullptr;
  int32_t count = 0;
};

struct EffectAnchor {
  static constexpr uint32_t ReceivedFlag = 0x1;
  // Without a container the anchor object stays as it is on reading.
  static constexpr uint32_t KeepAnchorFlag = 0x2;

  uint32_t flags = 0;
  WeakRef cachedIndexTarget;  // belongs with index16
  const EffectObjectList* container = nullptr;
  CompositeObject* anchorObject = nullptr;
  Float3 offset;
  float scalar = 0.0f;
  int32_t index16 = -1;
  int32_t index8 = -1;
};

struct EffectPlacement {
  EffectAnchor anchor;
  WeakRef cachedTargetA;
  WeakRef cachedTargetB;
  Float3 first;
  Float3 second;
  float optional = -1.0f;  // -1: unset
  bool enabled = false;
};

struct EffectValue {
  EffectPlacement placement;
  const EffectDescriptorBase* descriptor = nullptr;
  float valueA = 0.0f;
  float valueB = 0.0f;
};

bool WriteEffectAnchor(BitWriter* writer, const EffectAnchor& anchor);
// False with the reader's error flag set for an anchor index below 0 (the
// stream would be out of step for the fields that follow).
bool ReadEffectAnchor(BitReader* reader, EffectAnchor* anchor);
bool WriteEffectPlacement(BitWriter* writer, const EffectPlacement& placement);
bool ReadEffectPlacement(BitReader* reader, EffectPlacement* placement);
bool WriteEffectValue(BitWriter* writer, const EffectValue& value);
bool ReadEffectValue(BitReader* reader, EffectValue* value);

// Script objects of the effect value type (0x9e83ef7b) hold the effect
// gameplay module's request event (gameplay::EffectRequestEvent, whose
// request, target, definition, score and threshold are the members above)
// and travel in that module's stream form (effects/gameplay/request_streams.h);
// these keyed forms serve plain values.

}  // namespace engine
