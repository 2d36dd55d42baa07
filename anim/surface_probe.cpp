// The surface probe: triangles of the collision surfaces swept ahead of a
// subject, measured in the subject's frame, smoothed into a parameter.
#include <algorithm>
#include <cmath>

#include "anim/animation_companions.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_updaters.h"
#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/motion/approach_controllers.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/jobbindings/approach_classes.h"

namespace engine {

using namespace companion;

namespace {

Float3 RowOf(const Matrix4& m, int r) { return Float3{m.m[r][0], m.m[r][1], m.m[r][2]}; }

Float3 Transform(const Matrix4& m, const float* p) {
  return RowOf(m, 0) * p[0] + RowOf(m, 1) * p[1] + RowOf(m, 2) * p[2] + RowOf(m, 3);
}

void ToArray(const Float3& v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// Moves the end of a-b that lies beyond the bound (below it with `below`)
// onto it, when the other end lies inside.
void ClipEnd(float a[3], float b[3], int axis, float bound, bool below) {
  const bool aOut = below ? a[axis] < bound : a[axis] > bound;
  const bool bOut = below ? b[axis] < bound : b[axis] > bound;
  if (aOut == bOut) return;
  float crossing[3];
  if (!ClipSegmentToBound(a, b, axis, bound, crossing)) return;
  float* outside = aOut ? a : b;
  for (int c = 0; c < 3; ++c) outside[c] = crossing[c];
  outside[axis] = bound;
}

ScalarApproach* SmootherOf(const ScriptRef& object) {
  return dynamic_cast<ScalarApproach*>(ResolveApproachController(object));
}

}  // namespace

bool SurfaceProbe::InitModule() {
  CreateAnimationUpdater(AnimationUpdaterKind::Probe);
  RegisterAnimationClassHandler(GetScriptEnvironment(), ClassHash);
  return true;
}

void SurfaceProbe::ShutdownModule() { UnregisterAnimationClassHandler(GetScriptEnvironment(), ClassHash); }

SurfaceProbe::SurfaceProbe() {
  triangles = static_cast<ProbeTriangleEntry*>(
      EngineAllocSecondary(sizeof(ProbeTriangleEntry) * kTriangleCapacity, alignof(ProbeTriangleEntry)));
  updater = AnimationUpdaterKind::Probe;
}

SurfaceProbe::~SurfaceProbe() {
  EngineFree(triangles);
  triangles = nullptr;
  parameter.Reset();
  smoother.Reset();
  surface.Reset();
  subject.Reset();
  scriptBackRef.Release();
}

bool SurfaceProbe::TestTriangles(const ProbeTriangleEntry* entries, int32_t count, float slope, const Matrix4& frame,
                                 float* top, float* minDist, float* maxDist, float* result) const {
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    float v[9];
    if (!phx::GetTriangleVertices(entries[i], v)) continue;
    float p[3][3];
    for (int k = 0; k < 3; ++k) ToArray(Transform(frame, &v[k * 3]), p[k]);
    // Crossings of the plane x = 0; a crossing met twice (a vertex on the
    // plane) counts once, so a triangle that only touches it is skipped.
    float crossings[2][3];
    int32_t n = 0;
    for (int e = 0; e < 3 && n < 2; ++e) {
      const float* a = p[e];
      const float* b = p[(e + 1) % 3];
      if ((a[0] >= 0.0f) == (b[0] >= 0.0f)) continue;
      const float t = a[0] / (a[0] - b[0]);
      float c[3] = {0.0f, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
      if (n == 1) {
        const float dy = c[1] - crossings[0][1];
        const float dz = c[2] - crossings[0][2];
        if (dy * dy + dz * dz < kSquaredLengthEpsilon) continue;
      }
      for (int k = 0; k < 3; ++k) crossings[n][k] = c[k];
      ++n;
    }
    if (n < 2) continue;
    float* s = crossings[0];
    float* e = crossings[1];
    ClipEnd(s, e, 2, 0.0f, true);
    ClipEnd(s, e, 2, reach, false);
    ClipEnd(s, e, 1, minHeight, true);
    ClipEnd(s, e, 1, maxHeight, false);
    if (s[2] <= kNearLimit || s[2] >= reach + kProbeEpsilon) continue;
    if (e[1] <= minHeight - kProbeEpsilon || e[1] >= maxHeight + kProbeEpsilon) continue;
    *top = std::max(*top, std::max(s[1], e[1]));
    *maxDist = std::max(*maxDist, std::max(s[2], e[2]));
    *minDist = std::min(*minDist, std::min(s[2], e[2]));
    *result = std::max(*result, std::max(e[1] - e[2] * slope, s[1] - s[2] * slope));
    found = true;
  }
  return found;
}

void SurfaceProbe::Update() {
  // 1.
  FloatParameterHandle* handle = FloatHandleOf(parameter);
  if (handle == nullptr) return;
  // 2.
  TransformAttachment* subjectLink = ResolveEntityParentAttachment(&subject);
  TransformAttachment* surfaceLink = ResolveEntityParentAttachment(&surface);
  ScalarApproach* smooth = SmootherOf(smoother);
  Matrix4 a;
  Matrix4 s;
  if (subjectLink == nullptr || surfaceLink == nullptr || smooth == nullptr || !subjectLink->Evaluate(&a) ||
      !surfaceLink->Evaluate(&s)) {
    // 3.
    handle->SetValue(valueOffset + restValue);
    return;
  }
  float res = restValue;
  float minDist = reach;
  float maxDist = 0.0f;
  float top = minHeight;
  const float slope = std::tan((AngleBetweenVectors(RowOf(s, 2), kReferenceAxis) - kSlopeBias) * kAngleUnit);
  bool hit = false;
  if (reach + kMinStep > 0.0f && triangles != nullptr) {
    // The two probe frames, either side of the subject along its own axes.
    Matrix4 frames[2];
    const Float3 axes[2] = {kOffsetAxisA, kOffsetAxisB};
    // A subject frame with no inverse (a zero scale) gives no probe frame
    // to measure in: nothing is found, rather than the world's own
    // coordinates measured as if they were the subject's.
    bool framed = true;
    for (int f = 0; f < 2; ++f) {
      Matrix4 moved = a;
      const Float3 offset = axes[f] * (sweepWidth * kMidFactor);
      const Float3 t = a.GetTranslation() + RowOf(a, 0) * offset.x + RowOf(a, 1) * offset.y + RowOf(a, 2) * offset.z;
      moved.m[3][0] = t.x;
      moved.m[3][1] = t.y;
      moved.m[3][2] = t.z;
      if (!Matrix4::AffineInverse(&frames[f], moved)) framed = false;
    }
    const int32_t limit = std::max(0, maxResults);
    // Counted steps rather than a sum that the next step no longer moves:
    // a reach past the cap (or an infinite one) sweeps the cap's steps.
    const double steps = std::ceil((static_cast<double>(reach) + kMinStep) / kSweepStep);
    const int32_t count = !framed ? 0 : steps < kMaxSweepSteps ? static_cast<int32_t>(steps) : kMaxSweepSteps;
    for (int32_t i = 0; i < count; ++i) {
      const float step = static_cast<float>(i) * kSweepStep;
      const Float3 point = a.GetTranslation() + RowOf(a, 2) * step + kUpAxis * ((minHeight + maxHeight) * kMidFactor);
      float query[3];
      ToArray(point, query);
      triangleCount = phx::QueryTriangles(query, kQueryRadius, limit, triangles, kTriangleCapacity);
      for (const Matrix4& frame : frames) {
        if (TestTriangles(triangles, triangleCount, slope, frame, &top, &minDist, &maxDist, &res)) hit = true;
      }
    }
  }
  // 5. Hysteresis; the smoother is shared with its script, so set, step and
  // read under its lock.
  {
    MutexLock lock(smooth->AccessLock());
    const bool high = top > maxHeight - kHeightMargin;
    if (!high && minDist < enterDistance) active = true;
    if (minDist > exitDistance || !hit) {
      active = false;
      smooth->SetTarget(restValue);
    } else if (active && holdMaximum) {
      if (!high) smooth->SetTarget(std::max(smooth->GetTarget(), res));
    } else {
      smooth->SetTarget(restValue);
    }
    // 6.
    smooth->Step(FrameDeltaTime);
    handle->SetValue(smooth->GetCurrent() + valueOffset);
  }
  // 7.
  ScriptVm* vm = GetScriptVm();
  if (hit) {
    ++hits;
    lastResult[0] = res;
    lastResult[1] = minDist;
    lastResult[2] = maxDist;
    lastResult[3] = top;
  }
  if (vm == nullptr) return;
  const uint32_t member = GetAnimMemberHandle(ClassHash, hit ? HitMember : MissMember);
  if (member == InvalidMemberHandle) return;
  if (hit) {
    PostScriptEventFloat4(&vm->EventQueue(), scriptBackRef, member, res, minDist, maxDist, top);
  } else {
    PostScriptEvent(&vm->EventQueue(), scriptBackRef, member);
  }
}

}  // namespace engine
