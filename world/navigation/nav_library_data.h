#pragma once
// The module's mesh data object: the library's counted object header with
// the arrays the module keeps for the current mesh, copied whole and
// released array by array.
#include <cstdint>

#include "platform/navmesh/navmesh.h"

namespace engine {

// A pair of library value arrays {32-bit values, 64-bit values}.
struct NavValueArrays {
  navmesh::MiddlewareArray ints;   // uint32_t
  navmesh::MiddlewareArray longs;  // uint64_t

  // Copy-assigns both arrays (storage large enough is reused, also when
  // borrowed). False when memory ran out; an array that could not be copied
  // is left as it was.
  bool CopyFrom(const NavValueArrays& source);
  // The 64-bit array first, then the 32-bit one.
  void Free();
};

class NavLibraryData : public navmesh::LibraryObject {
 public:
  static constexpr int32_t WideElementSize = 80;
  static constexpr int32_t MidElementSize = 32;
  static constexpr int32_t SmallElementSize = 16;

  NavLibraryData() = default;
  ~NavLibraryData() override;

  // Copy-assigns everything but the object header from `source`. False when
  // memory ran out: the arrays copied so far stay copied, the one that
  // failed and those after it are left as they were.
  bool CopyFrom(const NavLibraryData& source);

  alignas(16) uint8_t value[16] = {};
  NavValueArrays valueArrays;
  navmesh::MiddlewareArray wide;   // 80-byte plain elements
  navmesh::MiddlewareArray mid;    // 32-byte plain elements
  navmesh::MiddlewareArray small;  // 16-byte plain elements
};

}  // namespace engine
