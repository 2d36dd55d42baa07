#pragma once
// The element records of an editable mesh's stored geometry: a vertex, an
// edge (two vertex indices), a face (three edge indices in winding order and
// a texture coordinate index per corner, -1 for none) and a texture
// coordinate. Each is a value record of the one record scheme
// (core/objects/record_io.h): a table or object of its members in the
// documents, its own tag and then its members in the tagged stream. Their
// defaults are what the mesh starts appended elements from and what an array
// that grows while being read holds until an element is read.
#include <cstdint>
#include <type_traits>

#include "engine/math.h"

namespace script {

// Document keys of the element members.
inline constexpr const char* kKeyVertexPosition = "position";
inline constexpr const char* kKeyEdgeA = "vertexA";
inline constexpr const char* kKeyEdgeB = "vertexB";
inline constexpr const char* kKeyFace[6] = {"edge0", "edge1", "edge2", "uv0", "uv1", "uv2"};
inline constexpr const char* kKeyUv = "uv";

namespace mesh_detail {
// The base part of an element record, const when the record is.
template <class Self, class Base>
using BaseOf = std::conditional_t<std::is_const_v<Self>, const Base, Base>;
}  // namespace mesh_detail

struct MeshVertexRecord : engine::Float3 {
  static constexpr uint32_t Tag = 0x08af3915u;
  MeshVertexRecord() = default;
  MeshVertexRecord(float px, float py, float pz) : engine::Float3{px, py, pz} {}
  MeshVertexRecord(const engine::Float3& p) : engine::Float3(p) {}  // NOLINT: a vertex is its position
  engine::Float3& Position() { return *this; }
  const engine::Float3& Position() const { return *this; }
  bool operator==(const MeshVertexRecord& o) const { return x == o.x && y == o.y && z == o.z; }
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(kKeyVertexPosition, static_cast<mesh_detail::BaseOf<Self, engine::Float3>&>(self));
  }
};

struct MeshEdgeRecord {
  static constexpr uint32_t Tag = 0x9fcc69f9u;
  int32_t a = -1, b = -1;  // vertexA, vertexB
  bool operator==(const MeshEdgeRecord&) const = default;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(kKeyEdgeA, self.a);
    v(kKeyEdgeB, self.b);
  }
};

struct MeshFaceRecord {
  static constexpr uint32_t Tag = 0xef130cadu;
  int32_t e[3] = {-1, -1, -1};   // edge0..edge2
  int32_t uv[3] = {-1, -1, -1};  // uv0..uv2
  bool operator==(const MeshFaceRecord&) const = default;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    for (int k = 0; k < 3; ++k) v(kKeyFace[k], self.e[k]);
    for (int k = 0; k < 3; ++k) v(kKeyFace[3 + k], self.uv[k]);
  }
};

struct MeshUvRecord : engine::Float2 {
  static constexpr uint32_t Tag = 0xe9123d2du;
  MeshUvRecord() = default;
  MeshUvRecord(float u, float v) : engine::Float2{u, v} {}
  MeshUvRecord(const engine::Float2& uv) : engine::Float2(uv) {}  // NOLINT: the record is its coordinate
  bool operator==(const MeshUvRecord& o) const { return x == o.x && y == o.y; }
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(kKeyUv, static_cast<mesh_detail::BaseOf<Self, engine::Float2>&>(self));
  }
};

// The mesh's own names of the element records.
using MeshEdge = MeshEdgeRecord;
using MeshTriangle = MeshFaceRecord;
using MeshUv = MeshUvRecord;

}  // namespace script
