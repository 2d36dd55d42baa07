#pragma once
// The gate graph's value types: a gate is a segment laid across the way, a
// mover stands at a parameter t in [0, 1] along it, and directed links own
// windows of that range so the lateral position decides the successor. The
// mover curve is the planar cubic a mover on the graph follows between two
// crossings. Plain data: copying a gate copies its links and incoming lists.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

class BitWriter;
class BitReader;

// Smallest value the timeline treats as not zero for budgets, distances and
// spans, and its square for squared lengths.
inline constexpr float kTimelineEpsilon = 1e-4f;
inline constexpr float kTimelineEpsilonSquared = kTimelineEpsilon * kTimelineEpsilon;
// The value that marks an unset float in the timeline's records (bits
// 0x445e38d5), and the vector that marks an unset position.
inline constexpr float kTimelineUnsetFloat = 888.888f;
inline constexpr Float3 kTimelineUnsetVector{888.888f, 888.888f, 888.888f};
// The 2D point a new curve is filled with.
inline constexpr Float2 kTimelineUnsetPoint{888.888f, 888.888f};

struct GateLink {
  int32_t target = -1;
  uint8_t enabled = 0;
  uint8_t backward = 1;
  uint8_t reversed = 0;
  float windowStart = 0.0f;
  float windowEnd = 1.0f;

  // The keyed stream form; Read is true when every field was read.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);
};

// The result of passing a gate: the gate entered and the parameter on it.
struct LinkPassage {
  int32_t gate = -1;
  float parameter = kTimelineUnsetFloat;
};

struct Gate {
  int32_t index = -1;
  int32_t ownerId = -1;
  Float3 endA;
  Float3 endB;
  int32_t tag = 0;
  int32_t userValue = 0;
  std::string name;
  int32_t hostKind = 0;
  int32_t hostIndex = -1;
  std::vector<GateLink> links;
  std::vector<int32_t> incoming;

  // The keyed stream form: the name as its length and bytes, then the
  // links and the incoming list, each with its count first.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);

  // Link queries; "the link to t" is the first link whose target is t.
  int32_t FindLink(int32_t target) const;
  // Appends {target, enabled, backward 1, reversed, 0, 1}; an existing link to
  // the same target stays.
  void AppendLink(int32_t target, bool reversed, bool enabled);
  void SetLinkEnabled(int32_t target, bool value);
  void RemoveLink(int32_t target);
  void ToggleLinks();
  bool IsLinkEnabledAt(int32_t i) const;
  bool IsLinkEnabledTo(int32_t target) const;
  // True without a link: the value a link is created with.
  bool IsLinkBackwardTo(int32_t target) const;
  bool IsLinkReversedTo(int32_t target) const;
  int32_t LinkCount() const { return static_cast<int32_t>(links.size()); }
  int32_t EnabledLinkCount() const;
  int32_t LinkTargetAt(int32_t i) const;
  // The target of the k-th enabled link in link order; -1 when fewer.
  int32_t EnabledLinkTargetAt(int32_t k) const;
  int32_t IncomingCount() const { return static_cast<int32_t>(incoming.size()); }
  int32_t IncomingAt(int32_t i) const;
  bool IsJunction() const { return links.size() > 1 || incoming.size() > 1; }

  // The first enabled link whose window holds t gives the target and the
  // parameter on it (mirrored for a reversed link); false leaves `out`.
  bool PassThrough(float t, LinkPassage* out) const;
  Float3 PointAt(float t) const;
  Float3 Midpoint() const { return PointAt(0.5f); }
  float Length() const;
  // Distance ratio from endA (not a projection), clamped to [0, 1]; 0.5 for a
  // gate shorter than the epsilon.
  float ParamOfPoint(const Float3& point) const;
  // The parameter at which a mover at `point`, heading for gate `h`, crossed
  // this gate, within the link's window shrunk by the epsilon.
  float ParamOnLink(const Gate& h, const Float3& point) const;
};
// The gate under its other name: an entry of the snapshot, whose link
// ranges are recomputed by TimelineSnapshot::ComputeLinkWindows and whose
// units are rerouted by TimelineSnapshot::RetargetMovers.
using SnapshotEntry = Gate;

// Four control points in the horizontal plane (x, z), the length that
// parameterizes the curve and the distance travelled along it.
struct MoverCurve {
  Float2 points[4] = {kTimelineUnsetPoint, kTimelineUnsetPoint, kTimelineUnsetPoint, kTimelineUnsetPoint};
  float curveLength = 0.0f;
  float curveProgress = 0.0f;

  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);

  // Tangents along the given directions scaled to the chord over `divisor`.
  void Plan(const Float3& start, const Float3& end, const Float3& startDirection, const Float3& endDirection,
            float divisor);
  // The point at t as (x, 0, z); t is not clamped.
  Float3 Evaluate(float t) const;
  // The point at the current progress; a curve of zero length is at its end.
  Float3 Current() const { return Evaluate(Fraction(curveProgress)); }
  Float3 Advance(float distance);
  float PeekProgress(float distance) const;
  Float3 PeekPoint(float distance) const { return Evaluate(Fraction(PeekProgress(distance))); }
  void SetProgressFraction(float f) { curveProgress = f * curveLength; }
  bool IsAtEnd() const;

 private:
  // progress / length, 1 for a zero-length curve (it evaluates to its end
  // instead of dividing 0 by 0).
  float Fraction(float progress) const;
};

Float2 EvaluateBezier2D(const Float2& p0, const Float2& p1, const Float2& p2, const Float2& p3, float t);

// Planar geometry of the graph, in x and z.
bool SegmentsIntersect(const Float3& p1, const Float3& p2, const Float3& q1, const Float3& q2);
// Where the lines through the two segments cross, when they are not parallel.
bool LinesIntersectAt(const Float3& p1, const Float3& p2, const Float3& q1, const Float3& q2, Float3* at);
float DistancePointSegment(const Float3& point, const Float3& a, const Float3& b);
bool PointInPolygon(const Float3* polygon, int count, const Float3& point, float tolerance);
// Signed angle from a to b about +y (counter-clockwise seen from above).
float SignedAngleAboutUp(const Float3& a, const Float3& b);

}  // namespace engine
