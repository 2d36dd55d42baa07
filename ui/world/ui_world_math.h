#pragma once
// Small plane routines of the world UI: where a segment leaves an ellipse,
// where a segment crosses another (the clamp onto a rectangle's edges is
// the module's shared one, ui/ui_shared.h).
#include "engine/math.h"

namespace engine {

// The crossing of the segment start..end with the ellipse (centre, rx, ry):
// the larger root (the exit point of a segment starting inside; a tangent
// gives the touching point). False, *out unchanged, when the segment misses
// the ellipse or the crossing lies outside the segment.
bool SegmentEllipseIntersect(const Float2& start, const Float2& end, const Float2& centre, float rx, float ry,
                             Float2* out);
// The crossing of segments a0..a1 and b0..b1; false when they are parallel
// or do not meet.
bool SegmentIntersect(const Float2& a0, const Float2& a1, const Float2& b0, const Float2& b1, Float2* out);

}  // namespace engine
