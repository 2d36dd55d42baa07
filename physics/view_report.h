#pragma once
// The physics module's view report: with a positive report value, the first
// view of the tool windows (asked of the view source, which the tool-window
// module installs) and a view hook installed from outside, the hook
// is told the view's two points, the value and a record derived from the
// module's view scale.
#include "engine/math.h"

namespace engine {

// A record of two directions and three values (the derived form keeps the
// record it came from in the directions).
struct ViewReportRecord {
  Float3 first;
  Float3 second;
  float values[3] = {};
};

// Fixed values of the report.
inline constexpr float ViewReportOffset = 2.0f;  // the record's first direction is (c, c, 5)
inline constexpr float ViewReportScaleY = 0.5f;  // k1
inline constexpr float ViewReportScaleZ = 0.25f;  // k2
inline constexpr float ViewReportHookArgument = 1.0f;

ViewReportRecord MakeViewRecord(const Float3& first, const Float3& second);
ViewReportRecord DeriveViewRecord(const ViewReportRecord& base, float a, float b, float c);

using PhysicsViewHook = void (*)(const Float3& secondPoint, float value, const Float3& firstPoint, float argument,
                                 const ViewReportRecord& derived, ViewReportRecord* out);
void SetPhysicsViewHook(PhysicsViewHook hook);
// Writes the two points of the first view; false when there is none.
using PhysicsViewSource = bool (*)(Float3* first, Float3* second);
void SetPhysicsViewSource(PhysicsViewSource source);
// The report value (nothing is reported while it is 0 or below) and the
// view scale, read once by the first report.
void SetPhysicsViewReportValue(float value);
void SetPhysicsViewScale(float scale);

}  // namespace engine
