/*
 * Fills and empties untyped arrays of counted references, running the element constructors and
 * destructors by hand because the array's storage carries no element type.
 */
#include "gameobjects/components/asset_reference.h"

#include <new>

namespace engine {

namespace {

void Empty(EngineArray& array) {
  auto* items = static_cast<AssetReference*>(array.items);
  for (int32_t i = 0; i < array.count; ++i) items[i].~AssetReference();
  array.count = 0;
}

}  // namespace

EngineArray& AssetReferenceArray::Assign(EngineArray& destination, const EngineArray& source) {
  if (&destination == &source) return destination;
  Empty(destination);
  if (source.count <= 0) return destination;
  // Empty has already run, so Reserve meets no live elements, and when it fails the destination
  // stays empty.
  if (destination.capacity < source.count && !destination.Reserve(source.count, ElementWord)) return destination;
  const auto* from = static_cast<const AssetReference*>(source.items);
  auto* to = static_cast<AssetReference*>(destination.items);
  // Placement new, because after Empty these slots hold no objects that could be assigned to.
  for (int32_t i = 0; i < source.count; ++i) ::new (&to[i]) AssetReference(from[i]);
  destination.count = source.count;
  return destination;
}

void AssetReferenceArray::Free(EngineArray& array) {
  Empty(array);
  array.Free();
}

}  // namespace engine
