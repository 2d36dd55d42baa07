#pragma once
// Small objects of the navigation build that live on the navigation
// library's object model: counted objects and library arrays.
#include <cstdint>

#include "platform/navmesh/navmesh.h"

namespace engine {

// The annotation step's per-item references and their two index lists.
struct NavTraversalRecord {
  navmesh::LibraryObject* referenceA = nullptr;
  navmesh::LibraryObject* referenceB = nullptr;
  navmesh::MiddlewareArray first;   // i32
  navmesh::MiddlewareArray second;  // i32
};

// A counted list of traversal records. Destroying it frees every record's
// lists, drops its references and frees the record storage.
class NavTraversalRecordList : public navmesh::LibraryObject {
 public:
  NavTraversalRecordList() = default;
  ~NavTraversalRecordList() override;

  navmesh::MiddlewareArray records;  // NavTraversalRecord
};

// A library i32 array and the word kept after it.
struct NavIntArray {
  navmesh::MiddlewareArray values;  // i32
  uint32_t word = 0;
};
// Copy-assigns the values (the target's storage is reused when it holds
// the source's count, else exactly that many are allocated) and the word.
// False, with the target unchanged, when memory runs out.
bool CopyNavIntArray(NavIntArray* target, const NavIntArray& source);

// The edge filter a face search is given: it passes every edge but those
// the library marks as its own inner edges.
class NavSearchEdgeFilter : public navmesh::LibraryObject {
 public:
  static constexpr uint8_t InnerEdgeFlag = 0x10;

  NavSearchEdgeFilter() { sizeField = 0xffff; }
  bool Passes(const navmesh::NavEdge& edge) const { return (edge.flags & InnerEdgeFlag) == 0; }

  uint8_t enabled = 1;
};

}  // namespace engine
