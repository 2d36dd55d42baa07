#pragma once
// Mesh outlines: the triangles of one mesh part grouped into polygons (the
// boundary edges of each group), their adjacency where outlines share an
// edge, the outline edges near a point, and the chaining of an outline's
// edges into connected order.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"

namespace engine {

// Two points; an outline edge, a segment payload.
struct Segment3 {
  Float3 a, b;
  // The same edge either way round, every coordinate within the tolerance.
  bool Coincides(const Segment3& other) const;
  bool Differs(const Segment3& other) const { return !Coincides(other); }
  // Whether b runs the other way along a: a's start at b's end and a's end
  // at b's start, every coordinate within the tolerance (the half-edges of
  // two triangles that share that edge).
  static bool IsReversed(const Segment3& a, const Segment3& b);
  // The point a fraction t of the way from a to b.
  Float3 PointAt(float t) const { return a + (b - a) * t; }
  float Length() const { return engine::Length(b - a); }
};
static_assert(sizeof(Segment3) == 24, "segments are 24 bytes");

inline constexpr float NavCoordTolerance = 1e-3f;
// Squared length below which a vector counts as zero.
inline constexpr float NavLengthSqEpsilon = 1e-8f;
// The fraction along a segment that gives its reference point.
inline constexpr float NavMidFraction = 0.5f;
inline constexpr uint32_t SegmentWord = 0x8000018;
inline constexpr uint32_t OutlineWord = 0x8000010;    // an outline is an EngineArray of Segment3
inline constexpr uint32_t AdjacencyWord = 0x8000020;  // OutlineAdjacency
inline constexpr uint32_t IndexWord = 0x8000004;

// The view of one part of a scene mesh that the outlines read: u16 triangle
// indices and vertex positions in scene coordinates.
struct MeshPartView {
  const uint16_t* indices = nullptr;  // three per triangle
  uint16_t triangleCount = 0;
  const Float3* positions = nullptr;
  uint16_t vertexCount = 0;

  void GetTriangle(int32_t triangle, uint16_t out[3]) const;
  Float3 GetVertexPositionB(uint16_t vertex) const;
};

// Per outline: entry i says edge sharedEdges[i] of this outline coincides
// with an edge of outline neighbours[i].
struct OutlineAdjacency {
  EngineArray neighbours;   // i32
  EngineArray sharedEdges;  // i32
};
static_assert(sizeof(OutlineAdjacency) == 32, "adjacency records are 32 bytes");

// Frees every outline of a list and the list itself; the same for records.
void FreeOutlineList(EngineArray* outlines);
void FreeOutlineAdjacency(EngineArray* records);

void BuildMeshOutlines(const MeshPartView& part, EngineArray* outlines);
void BuildOutlineAdjacency(const EngineArray& outlines, EngineArray* records);
int32_t FindOutlineEdgesNearPoint(const EngineArray& outlines, const Float3& point, float radius,
                                  EngineArray* outlineIndices, EngineArray* edgeIndices);
// Reorders every outline so that each edge shares an end point with the one
// before it (edges keep their direction). An outline of several loops
// becomes one chain per loop, one after the other.
void ChainOutlineEdges(EngineArray* outlines);

}  // namespace engine
