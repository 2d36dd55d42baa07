/*
 * Passes the first tool window view on to an installed hook, with a record whose values are made
 * from the view scale. The setters fill the shared values that ReportView reads when it runs.
 */
#include "physics/view_report.h"

#include "physics/physics_module.h"

namespace engine {

namespace {

PhysicsViewHook g_viewHook = nullptr;
PhysicsViewSource g_viewSource = nullptr;
float g_reportValue = 0.0f;
float g_viewScale = 1.0f;

}  // namespace

ViewReportRecord MakeViewRecord(const Float3& first, const Float3& second) {
  ViewReportRecord r;
  r.first = first;
  r.second = second;
  return r;
}

ViewReportRecord DeriveViewRecord(const ViewReportRecord& base, float a, float b, float c) {
  ViewReportRecord r = base;
  r.values[0] = a;
  r.values[1] = b;
  r.values[2] = c;
  return r;
}

void SetPhysicsViewHook(PhysicsViewHook hook) { g_viewHook = hook; }
void SetPhysicsViewSource(PhysicsViewSource source) { g_viewSource = source; }
void SetPhysicsViewReportValue(float value) { g_reportValue = value; }
void SetPhysicsViewScale(float scale) { g_viewScale = scale; }

void PhysicsModule::ReportView() {
  const float r = g_reportValue;
  // Written as a negation so that a NaN value reports nothing either.
  if (!(r > 0.0f)) return;
  Float3 first;
  Float3 second;
  if (g_viewSource == nullptr || !g_viewSource(&first, &second)) return;
  const ViewReportRecord record =
      MakeViewRecord({ViewReportOffset, ViewReportOffset, 5.0f}, {0.70710677f, 0.70710677f, 0.0f});
  // Fixed by the first call that gets a view, even without a hook; a scale of 2 gives the values
  // 2, 1 and 0.5.
  static const float s = g_viewScale;
  const ViewReportRecord derived = DeriveViewRecord(record, s, s * ViewReportScaleY, s * ViewReportScaleZ);
  if (g_viewHook == nullptr) return;
  ViewReportRecord out;
  g_viewHook(second, r, first, ViewReportHookArgument, derived, &out);
}

}  // namespace engine
