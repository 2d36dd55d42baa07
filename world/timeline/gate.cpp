/*
 * Links between line segments, a planar cubic curve and the plane geometry both rest on. A gate is
 * the segment from endA to endB, addressed by a parameter from 0 to 1, and each link owns a window
 * of that range; PassThrough turns a parameter inside a window into one on the linked gate, and
 * ParamOnLink picks a parameter inside the window from a position. A MoverCurve must be planned
 * before it is advanced, since Plan sets its points, its length and zero progress. Apart from the
 * plain 3D distances, the tests work in x and z and ignore height.
 */
#include "world/timeline/gate.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

Float3 Sub(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 LerpPoint(const Float3& a, const Float3& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
float Length3(const Float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Cross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

}  // namespace

// Gives the first match, and AppendLink does not reject duplicates: with two links to one target,
// the calls that take a target reach only the earlier one.
int32_t Gate::FindLink(int32_t target) const {
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i].target == target) return static_cast<int32_t>(i);
  return -1;
}

void Gate::AppendLink(int32_t target, bool reversed, bool enabled) {
  GateLink link;
  link.target = target;
  link.enabled = enabled ? 1 : 0;
  link.reversed = reversed ? 1 : 0;
  links.push_back(link);
}

void Gate::SetLinkEnabled(int32_t target, bool value) {
  const int32_t i = FindLink(target);
  if (i >= 0) links[i].enabled = value ? 1 : 0;
}

// Later links move down one place, so positions obtained before the call may now name other links.
void Gate::RemoveLink(int32_t target) {
  const int32_t i = FindLink(target);
  if (i >= 0) links.erase(links.begin() + i);
}

void Gate::ToggleLinks() {
  for (GateLink& link : links) link.enabled = link.enabled ? 0 : 1;
}

bool Gate::IsLinkEnabledAt(int32_t i) const { return i >= 0 && i < LinkCount() && links[i].enabled != 0; }

bool Gate::IsLinkEnabledTo(int32_t target) const {
  const int32_t i = FindLink(target);
  return i >= 0 && links[i].enabled != 0;
}

// A target without a link counts as backward, whereas the enabled and reversed queries answer
// false for it.
bool Gate::IsLinkBackwardTo(int32_t target) const {
  const int32_t i = FindLink(target);
  return i < 0 || links[i].backward != 0;
}

bool Gate::IsLinkReversedTo(int32_t target) const {
  const int32_t i = FindLink(target);
  return i >= 0 && links[i].reversed != 0;
}

int32_t Gate::EnabledLinkCount() const {
  int32_t n = 0;
  for (const GateLink& link : links) n += link.enabled ? 1 : 0;
  return n;
}

int32_t Gate::LinkTargetAt(int32_t i) const { return i >= 0 && i < LinkCount() ? links[i].target : -1; }

// k counts enabled links only: with links off, on, on, k = 1 gives the third link's target.
int32_t Gate::EnabledLinkTargetAt(int32_t k) const {
  if (k < 0) return -1;
  for (const GateLink& link : links) {
    if (!link.enabled) continue;
    if (k-- == 0) return link.target;
  }
  return -1;
}

int32_t Gate::IncomingAt(int32_t i) const { return i >= 0 && i < IncomingCount() ? incoming[i] : -1; }

// Both window ends are inclusive and the first enabled match wins, so a t on a shared border goes
// to the earlier link. A window from 0.2 to 0.6 maps t = 0.3 to 0.25, or to 0.75 when reversed.
// Without a match, out is left untouched.
bool Gate::PassThrough(float t, LinkPassage* out) const {
  for (const GateLink& link : links) {
    if (!link.enabled || t < link.windowStart || t > link.windowEnd) continue;
    const float span = link.windowEnd - link.windowStart;
    // A window of no width (a successor of no length) is entered at its start.
    float p = span > 0.0f ? (t - link.windowStart) / span : 0.0f;
    if (link.reversed) p = 1.0f - p;
    out->gate = link.target;
    out->parameter = p;
    return true;
  }
  return false;
}

Float3 Gate::PointAt(float t) const { return LerpPoint(endA, endB, t); }

float Gate::Length() const { return Length3(Sub(endA, endB)); }

float Gate::ParamOfPoint(const Float3& point) const {
  const float length = Length();
  if (length < kTimelineEpsilon) return 0.5f;
  return std::clamp(Length3(Sub(endA, point)) / length, 0.0f, 1.0f);
}

// Slides this gate's window towards h until the line passes near the point, then measures how far
// along that line the point lies. With gates from x 0 to 10 at z 0 and z 10, no link and the point
// at x 3, z 5, s is 0.5 and the result 0.3.
float Gate::ParamOnLink(const Gate& h, const Float3& point) const {
  float e = 0.0f, b = 1.0f;
  const int32_t i = FindLink(h.index);
  if (i >= 0) {
    // The small inset keeps the result off the window's borders, where a neighbouring link could
    // match first.
    e = links[i].windowStart + kTimelineEpsilon;
    b = links[i].windowEnd - kTimelineEpsilon;
  }
  const Float3 a = PointAt(e);
  const Float3 bp = PointAt(b);
  const float dA = DistancePointSegment(point, a, bp);
  const float dB = DistancePointSegment(point, h.endA, h.endB);
  if (std::fabs(dA + dB) < kTimelineEpsilon) return 0.5f;
  const float s = dA / (dA + dB);
  const Float3 q1 = LerpPoint(a, h.endA, s);
  const Float3 q2 = LerpPoint(bp, h.endB, s);
  const float w = Length3(Sub(q1, q2));
  if (w < kTimelineEpsilon) return 0.5f;
  const float result = e + (b - e) * Length3(Sub(q1, point)) / w;
  // A window narrower than the two insets leaves e above b, and clamp needs its bounds in order.
  return std::clamp(result, std::min(e, b), std::max(e, b));
}

// The length used for progress is the straight chord, not the arc, so a bent curve is covered
// faster than the distance passed in. A divisor of 0 puts the inner control points on the ends.
void MoverCurve::Plan(const Float3& start, const Float3& end, const Float3& startDirection,
                      const Float3& endDirection, float divisor) {
  curveProgress = 0.0f;
  const float dx = end.x - start.x, dz = end.z - start.z;
  const float chord = std::sqrt(dx * dx + dz * dz);
  curveLength = chord;
  const float scale = divisor != 0.0f ? chord / divisor : 0.0f;
  points[0] = {start.x, start.z};
  points[3] = {end.x, end.z};
  points[1] = {points[0].x + startDirection.x * scale, points[0].y + startDirection.z * scale};
  // Subtracted, so that the curve arrives heading along endDirection.
  points[2] = {points[3].x - endDirection.x * scale, points[3].y - endDirection.z * scale};
}

Float2 EvaluateBezier2D(const Float2& p0, const Float2& p1, const Float2& p2, const Float2& p3, float t) {
  const float u = 1.0f - t;
  const float w0 = u * u * u, w1 = 3.0f * t * u * u, w2 = 3.0f * t * t * u, w3 = t * t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

Float3 MoverCurve::Evaluate(float t) const {
  const Float2 p = EvaluateBezier2D(points[0], points[1], points[2], points[3], t);
  return {p.x, 0.0f, p.y};
}

// A curve of no length counts as finished, which also avoids dividing by zero.
float MoverCurve::Fraction(float progress) const { return curveLength > 0.0f ? progress / curveLength : 1.0f; }

Float3 MoverCurve::Advance(float distance) {
  curveProgress = PeekProgress(distance);
  return Current();
}

float MoverCurve::PeekProgress(float distance) const { return std::min(curveProgress + distance, curveLength); }

bool MoverCurve::IsAtEnd() const { return std::fabs(curveLength - curveProgress) < kTimelineEpsilon; }

bool SegmentsIntersect(const Float3& p1, const Float3& p2, const Float3& q1, const Float3& q2) {
  const float rx = p2.x - p1.x, rz = p2.z - p1.z;
  const float sx = q2.x - q1.x, sz = q2.z - q1.z;
  const float d1 = Cross2(rx, rz, q1.x - p1.x, q1.z - p1.z);
  const float d2 = Cross2(rx, rz, q2.x - p1.x, q2.z - p1.z);
  const float d3 = Cross2(sx, sz, p1.x - q1.x, p1.z - q1.z);
  const float d4 = Cross2(sx, sz, p2.x - q1.x, p2.z - q1.z);
  // Proper crossings only: touching or collinear segments do not cross.
  return ((d1 > 0.0f && d2 < 0.0f) || (d1 < 0.0f && d2 > 0.0f)) && ((d3 > 0.0f && d4 < 0.0f) || (d3 < 0.0f && d4 > 0.0f));
}

// Treats both as endless lines, so the meeting point may lie outside either segment; its height is
// taken along p1 to p2.
bool LinesIntersectAt(const Float3& p1, const Float3& p2, const Float3& q1, const Float3& q2, Float3* at) {
  const float rx = p2.x - p1.x, rz = p2.z - p1.z;
  const float sx = q2.x - q1.x, sz = q2.z - q1.z;
  const float denominator = Cross2(rx, rz, sx, sz);
  if (std::fabs(denominator) < kTimelineEpsilonSquared) return false;
  const float t = Cross2(q1.x - p1.x, q1.z - p1.z, sx, sz) / denominator;
  *at = LerpPoint(p1, p2, t);
  return true;
}

float DistancePointSegment(const Float3& point, const Float3& a, const Float3& b) {
  const Float3 ab = Sub(b, a);
  const float lengthSquared = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
  float t = 0.0f;
  if (lengthSquared > 0.0f) {
    const Float3 ap = Sub(point, a);
    t = std::clamp((ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / lengthSquared, 0.0f, 1.0f);
  }
  return Length3(Sub(point, LerpPoint(a, b, t)));
}

bool PointInPolygon(const Float3* polygon, int count, const Float3& point, float tolerance) {
  if (count < 3) return false;
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const Float3& a = polygon[i];
    const Float3& b = polygon[j];
    // Points on (or within the tolerance of) an edge count as inside.
    const Float3 flatA{a.x, 0.0f, a.z}, flatB{b.x, 0.0f, b.z}, flatP{point.x, 0.0f, point.z};
    if (DistancePointSegment(flatP, flatA, flatB) <= tolerance) return true;
    // Counting just one end of the edge as above makes a ray through a shared corner count once,
    // and skips level edges, so the division below never has a zero divisor.
    if ((a.z > point.z) != (b.z > point.z)) {
      const float x = a.x + (point.z - a.z) * (b.x - a.x) / (b.z - a.z);
      if (point.x < x) inside = !inside;
    }
  }
  return inside;
}

// Positive from z towards x: a along z and b along x give a quarter turn. The lengths need not be
// 1.
float SignedAngleAboutUp(const Float3& a, const Float3& b) {
  const float cross = a.z * b.x - a.x * b.z;
  const float dot = a.x * b.x + a.z * b.z;
  return std::atan2(cross, dot);
}

}  // namespace engine
