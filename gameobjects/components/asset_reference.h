#pragma once
// Asset references of the component classes: a name and a counted pointer
// (the record family's named reference), and arrays of them assigned
// element by element.
#include "engine/array.h"
#include "effects/records/record_format.h"

namespace engine {

using AssetReference = NamedReference;

struct AssetReferenceArray {
  static constexpr uint32_t ElementWord = ElementWordOf<AssetReference>();
  // Empties `destination` (its storage kept, grown to exactly the source's
  // count when smaller) and copies the source's elements in order, each
  // name copied and each pointer counted once more. Nothing when both are
  // the same array. Answers the destination.
  static EngineArray& Assign(EngineArray& destination, const EngineArray& source);
  // Destroys the elements and frees the storage.
  static void Free(EngineArray& array);
};

}  // namespace engine
