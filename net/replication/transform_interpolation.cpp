/*
 * Computes a transform between two timed samples and keeps two small sample histories.
 * TransformInterpolate blends rotation and angular velocity, then chooses by speed and mode
 * between the newer position, a straight line and a curve worked out for each axis, whose result
 * TurningPointBound may turn back into the line. The histories are plain arrays with the oldest
 * sample at index 0 and the newest at the end, so dropping old samples shifts the rest down.
 * Sampling rotations also drops the samples already passed, so its query times should run forward.
 */
#include "net/replication/transform_interpolation.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/globals/config_variable.h"
#include "net/session/value_utilities.h"
#include "net/transport/net_log.h"

namespace engine {

FloatVariable MaxInterpolationSpeed("net.maxInterpolationSpeed", 0.0f);

namespace {

constexpr float kCurveEpsilon = 1e-5f;
// The end of the span: a fraction (or turning point) at or past it is the
// newer sample.
constexpr float kCurveEnd = 1.0f;

float Clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }

int32_t SignOf(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

std::atomic<int32_t> g_positionHistoryCount{0};

const NetLogSite kPositionsTrace{1, "net.replication", "interpolated position: result, newer, older"};
const NetLogSite kSamplesTrace{1, "net.replication", "interpolated sample: result, newer, older"};

// The two trace records of an interpolated position; the texts are made
// only while the records are written.
void TraceInterpolation(const Float3& p, const Float3& pb, const Float3& pa, const TransformSample& out,
                        const TransformSample& newer, const TransformSample& older) {
  if (kPositionsTrace.Level() < NetLogThreshold()) return;
  kPositionsTrace(PositionTraceText(p), PositionTraceText(pb), PositionTraceText(pa));
  char a[128], b[128], c[128];
  out.Describe(a, sizeof a);
  newer.Describe(b, sizeof b);
  older.Describe(c, sizeof c);
  kSamplesTrace(static_cast<const char*>(a), static_cast<const char*>(b), static_cast<const char*>(c));
}

}  // namespace

float TurningPointBound(float a, float b, float va, float value, float t, float span) {
  if (std::fabs(value - a) > va * span) return a + (b - a) * t;
  return value;
}

float TurningPointCurveScalar(float a, float b, float va, float vb, float t, float span) {
  // Only a real reversal gets the curve. Opposite signs with both velocities above the tolerance
  // also keep va - vb away from zero for the division below.
  const bool turns = std::fabs(va - vb) > kCurveEpsilon && SignOf(va) != SignOf(vb) &&
                     std::fabs(va) > kCurveEpsilon && std::fabs(vb) > kCurveEpsilon;
  if (!turns) return a + (b - a) * t;
  // The fraction where the velocity reaches zero: va 4 and vb -4 give 0.5. With a 0, b 1 and t
  // 0.25 the first piece gives (-4 x 0.25 + 4) x 0.25 = 0.75, where the line gives 0.25.
  const float u = va / (va - vb);
  float r;
  // The ends are taken first, which keeps a tiny u or w out of the divisors below.
  if (t <= kCurveEpsilon || u <= kCurveEpsilon) {
    r = a;
  } else if (t >= kCurveEnd || u >= kCurveEnd) {
    r = b;
  } else if (t <= u) {
    const float k2 = -0.5f * va / u;
    r = (k2 * t + va) * t + a;
  } else {
    // The second piece meets the first at u, where both give a + va x u / 2, and reaches b at t =
    // 1 with the slope vb.
    const float w = 1.0f - u;
    const float k2 = ((0.5f * va) * u + a - b + w * vb) / (w * w);
    const float k1 = vb - 2.0f * k2;
    const float k0 = b - vb + k2;
    r = (k2 * t + k1) * t + k0;
  }
  return TurningPointBound(a, b, va, r, t, span);
}

Float3 TurningPointCurve(const Float3& a, const Float3& b, const Float3& va, const Float3& vb, float t, float span) {
  return {TurningPointCurveScalar(a.x, b.x, va.x, vb.x, t, span),
          TurningPointCurveScalar(a.y, b.y, va.y, vb.y, t, span),
          TurningPointCurveScalar(a.z, b.z, va.z, vb.z, t, span)};
}

void TransformInterpolate(uint8_t mode, const TransformSample& older, const TransformSample& newer, float t,
                          float span, TransformSample* out) {
  out->rotation = Quaternion::Slerp(older.rotation, newer.rotation, t);  // normalized by Slerp
  out->angularVelocity = Lerp(older.angularVelocity, newer.angularVelocity, Clamp01(t));
  const Float3 pa = older.GetWorldTranslation();
  const Float3 pb = newer.GetWorldTranslation();
  // Samples of one time give no velocity rather than a division by zero.
  const Float3 v = span != 0 ? (pb - pa) * (1.0f / span) : Float3{};
  // Copied before SetWorldTranslation, since a later copy of the transform would overwrite the
  // blended position.
  out->transform = newer.transform;
  out->SetParent(newer.parent);
  out->parentTable = newer.parentTable;
  // Rotation and angular velocity are already blended here; the position stays the newer one. With
  // a limit of 20, 3 units in 0.1 s are 30 per second and are not interpolated.
  if (Length(v) > MaxInterpolationSpeed.Value()) {
    out->velocity = (mode & kInterpolateLinear) ? v : newer.velocity;
    return;
  }
  const Float3 p = (mode & (kInterpolateLinear | kInterpolateBlendVelocity)) == 0
                       ? TurningPointCurve(pa, pb, older.velocity, newer.velocity, t, span)
                       : pa + (pb - pa) * t;
  out->SetWorldTranslation(p);
  TraceInterpolation(p, pb, pa, *out, newer, older);
  // The linear bit wins: mode 3 behaves like mode 1.
  const bool blend = (mode & kInterpolateBlendVelocity) && !(mode & kInterpolateLinear);
  out->velocity = blend ? Lerp(older.velocity, newer.velocity, Clamp01(t)) : v;
}

// ---- PositionSampleHistory ---------------------------------------------------

PositionSampleHistory::PositionSampleHistory(int32_t baseTime)
    : baseTime_(baseTime), instanceNumber_(g_positionHistoryCount.fetch_add(1, std::memory_order_relaxed) + 1) {}

void PositionSampleHistory::Push(uint32_t time, const Float3& position, const Float3& auxiliary) {
  if (count_ == kCapacity) {
    std::memmove(&samples_[0], &samples_[1], sizeof(Sample) * (kCapacity - 1));
    --count_;
  }
  if (count_ == 0 || samples_[count_ - 1].time != time) ++count_;
  samples_[count_ - 1] = {time, position, auxiliary};
}

bool PositionSampleHistory::SampleNewest(uint32_t now, Float3* out) {
  if (count_ == 0) return false;
  *out = samples_[count_ - 1].position;
  lastAuxiliary_ = samples_[count_ - 1].auxiliary;
  lastPosition_ = *out;
  lastQueryTime_ = now;
  return true;
}

// Unlike SampleNewest it leaves the last position and query time alone, so DistanceToNewest still
// measures from the last sampled position.
bool PositionSampleHistory::PeekNewest(uint32_t, Float3* out) {
  if (count_ == 0) return false;
  *out = samples_[count_ - 1].position;
  lastAuxiliary_ = samples_[count_ - 1].auxiliary;
  return true;
}

float PositionSampleHistory::DistanceToNewest() const {
  if (count_ == 0) return 0;
  return Length(samples_[count_ - 1].position - lastPosition_);
}

// ---- RotationSampleHistory ---------------------------------------------------

void RotationSampleHistory::Push(uint32_t time, const Quaternion& rotation) {
  if (count_ == kCapacity) {
    // Written with struct because the member function Sample hides the type's name.
    std::memmove(&samples_[0], &samples_[1], sizeof(struct Sample) * (kCapacity - 1));
    --count_;
  }
  samples_[count_++] = {time, rotation};
}

bool RotationSampleHistory::Sample(uint32_t now, Quaternion* out) {
  if (count_ == 0) return false;
  const uint32_t t = now - static_cast<uint32_t>(baseTime_);
  int32_t k = 0;
  while (k < count_ && samples_[k].time <= t) ++k;
  if (k == count_ || k == 0) {
    *out = OrientationWithoutRoll(samples_[count_ - 1].rotation);
    return true;
  }
  const float span = static_cast<float>(samples_[k].time - samples_[k - 1].time);
  // With samples at 100, 200 and 300 and t 250, k is 2 and f is 0.5; the sample at 100 is then
  // dropped.
  float f = span != 0 ? static_cast<float>(t - samples_[k - 1].time) / span : 1.0f;
  f = f <= 0 ? 0 : (f > 1 ? 1 : f);
  *out = OrientationWithoutRoll(Quaternion::Slerp(samples_[k - 1].rotation, samples_[k].rotation, f));
  // A later query from before the oldest kept sample finds k 0 and gets the newest rotation.
  const int32_t drop = k - 1;
  if (drop > 0) {
    std::memmove(&samples_[0], &samples_[drop], sizeof(struct Sample) * static_cast<size_t>(count_ - drop));
    count_ -= drop;
  }
  return true;
}

}  // namespace engine
