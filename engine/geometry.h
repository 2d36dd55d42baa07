#pragma once
// Geometry tests used by picking: a ray against a sphere, a segment near a
// segment, a segment through a triangle, and a triangle's normal.
#include "engine/math.h"

namespace engine {

// The ray start + dir * s for s in [0, length] against the sphere. Returns 1
// when it passes within the radius, 0 otherwise; *closest receives the
// point of the ray nearest the centre.
// The segment start..end against a point: nonzero when the segment comes
// within `radius` of it (a distance equal to the radius counts). Each output
// that is not null receives the distance from the point to the segment, the
// segment's point closest to it and that point's parameter (0 at the start,
// 1 at the end; 0 for a degenerate segment).
int SegmentPointQuery(const Float3& point, const Float3& start, const Float3& end, float radius, float* distance,
                      Float3* closest, float* parameter);

int RayHitsSphere(const Float3& center, float radius, const Float3& start, const Float3& dir, float length,
                  Float3* closest);

// The segment p0..p1 against the segment a..b. A hit is a pair of closest
// points no further apart than radius whose point on p0..p1 lies at most
// *limit from p0; on a hit *limit receives that distance (the hit value).
bool SegmentNearSegment(const Float3& a, const Float3& b, const Float3& p0, const Float3& p1, float radius,
                        float* limit, Float3* onSegment, Float3* onEdge);

// The segment p0..p1 through the triangle c0, c1, c2 with unit normal n
// (either side). On a hit *point and *t (the fraction along the segment)
// are written. tolerance widens the triangle's edges.
bool SegmentHitsTriangle(const Float3& p0, const Float3& p1, const Float3& c0, const Float3& c1,
                         const Float3& c2, const Float3& n, Float3* point, float* t, float tolerance);

// The ray origin + dir * t against the triangle c0, c1, c2, from its front
// only (the side cross(c1 - c0, c2 - c0) faces): nonzero on a hit at any t,
// written to *t. Callers that accept either side test both windings.
int RayHitsTriangle(const Float3& origin, const Float3& dir, const Float3& c0, const Float3& c1, const Float3& c2,
                    float* t);
// Where the segment a..b meets the plane through `point` with normal
// `normal`: nonzero with *out the crossing when the ends lie on different
// sides or on the plane; a segment lying in the plane gives its start.
int SegmentCrossesPlane(const Float3& a, const Float3& b, const Float3& point, const Float3& normal, Float3* out);

// The capsule around the segment p0..p1 of `radius` against the triangle
// c0, c1, c2 (a degenerate triangle counts as its longest edges): true when
// they touch (a distance equal to the radius counts), with *contact the
// triangle's point nearest the capsule's axis.
bool CapsuleTouchesTriangle(const Float3& p0, const Float3& p1, float radius, const Float3& c0, const Float3& c1,
                            const Float3& c2, Float3* contact);

// The point of the triangle a, b, c nearest p.
Float3 ClosestPointOnTriangle(const Float3& p, const Float3& a, const Float3& b, const Float3& c);

// cross(c1 - c0, c2 - c0): not normalized.
inline Float3 TriangleNormal(const Float3& c0, const Float3& c1, const Float3& c2) {
  return Cross(c1 - c0, c2 - c0);
}

}  // namespace engine
