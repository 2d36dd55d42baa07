/*
 * Copies and frees the arrays of the module's mesh data, passing each array's element size by hand
 * because the arrays don't carry their type. The sizes must match between copying and freeing.
 */
#include "world/navigation/nav_library_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace engine {

using navmesh::MiddlewareArray;

bool NavValueArrays::CopyFrom(const NavValueArrays& source) {
  // Both copies run before the results are combined, so a failure of the first doesn't skip the
  // second.
  const bool intsCopied = ints.CopyFrom(source.ints, 4);
  const bool longsCopied = longs.CopyFrom(source.longs, 8);
  return intsCopied && longsCopied;
}

void NavValueArrays::Free() {
  longs.Free(8);
  ints.Free(4);
}

NavLibraryData::~NavLibraryData() {
  small.Free(SmallElementSize);
  mid.Free(MidElementSize);
  wide.Free(WideElementSize);
  valueArrays.Free();
}

bool NavLibraryData::CopyFrom(const NavLibraryData& source) {
  if (&source == this) return true;
  std::memcpy(value, source.value, sizeof(value));
  if (!valueArrays.CopyFrom(source.valueArrays)) return false;
  // The wide elements grow by doubling; the others get exactly what the
  // source holds.
  if (wide.Capacity() < source.wide.count) {
    // Doubled in 64 bits so that it cannot overflow: capacity 20 for 25 elements reserves 40,
    // capacity 10 reserves 25.
    const int64_t doubled = std::min<int64_t>(2 * static_cast<int64_t>(wide.Capacity()), INT32_MAX);
    if (!wide.Reserve(static_cast<int32_t>(std::max<int64_t>(doubled, source.wide.count)), WideElementSize))
      return false;
  }
  if (source.wide.count > 0)
    std::memcpy(wide.data, source.wide.data, static_cast<size_t>(source.wide.count) * WideElementSize);
  wide.count = source.wide.count;
  if (!mid.CopyFrom(source.mid, MidElementSize)) return false;
  return small.CopyFrom(source.small, SmallElementSize);
}

}  // namespace engine
