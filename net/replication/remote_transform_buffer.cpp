/*
 * Plays received transforms onto an entity, a little behind their sender. AddSample appends to the
 * ring and sets or corrects the clock anchor; Update turns the local clock into a playback time,
 * blends the two samples around it and drops those no longer needed. The two share the anchor pair
 * playbackBase and anchorLocal, and lastPlayback, which keeps time from running backwards when the
 * anchor moves.
 */
#include "net/replication/remote_transform_buffer.h"

#include "core/entity/entity.h"
#include "net/session/value_utilities.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"

namespace engine {

namespace {

// Squared distance per second of span beyond which a pair is a jump, and
// the span's small addend (no division by zero).
constexpr float kSnapThreshold = 25.0f;
constexpr float kSpanAddend = 0.001f;

const NetLogSite kDriftLog{4, kNetClockCategory,
                           "remote transform buffer re-anchored: lead (ms), accepted lead window, re-anchorings"};
// The playback's trace: what each sample and each step did.
constexpr const char* kTraceCategory = "net.replication";
const NetLogSite kFullTrace{1, kTraceCategory, "remote transform buffer full: oldest sample dropped"};
const NetLogSite kSampleTrace{1, kTraceCategory, "remote transform sample: time (ms), position"};
const NetLogSite kEmptyTrace{1, kTraceCategory, "remote transform buffer: no samples to play"};
const NetLogSite kStepTrace{1, kTraceCategory, "remote transform playback: time (ms), samples"};
const NetLogSite kNewestTrace{1, kTraceCategory, "remote transform playback: past the samples, newest taken"};
const NetLogSite kSnapTrace{1, kTraceCategory, "remote transform playback: jump, snapped to the sample at (ms)"};
const NetLogSite kBlendTrace{1, kTraceCategory, "remote transform playback: between samples at (ms), fraction"};

uint32_t NetClockNow() { return static_cast<uint32_t>(GetNetClock()); }

// a after b, by their wrapping difference.
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

RemoteTransformBuffer::~RemoteTransformBuffer() { Detach(); }

uint32_t RemoteTransformBuffer::PlaybackTimeAt(uint32_t localClock) const {
  // Sender time at the anchor plus the local time passed since. With base 950 anchored at local
  // 5000, local 5020 gives 970. If a re-anchoring yields an earlier time than the last one played,
  // playback holds there until the clock catches up.
  const uint32_t p = playbackBase + localClock - anchorLocal;
  return Later(lastPlayback, p) ? lastPlayback : p;
}

void RemoteTransformBuffer::AddSample(const Matrix4& transform, uint32_t senderTime) {
  // A matrix that is no number would be played onto the entity and every
  // child composed from it: dropped as an unusable sample.
  if (!IsFiniteMatrix(transform) || (sampleCount_ > 0 && !Later(senderTime, At(sampleCount_ - 1).time))) {
    lastSampleAccepted = 0;
    return;
  }
  if (sampleCount_ == kCapacity) {
    // Room is made before the store: in a full ring, At(sampleCount_) is the oldest sample's own
    // slot.
    DropBefore(1);
    kFullTrace();
  }
  At(sampleCount_) = {senderTime, NetClockNow(), transform};
  ++sampleCount_;
  if (kSampleTrace.Writes()) kSampleTrace(senderTime, PositionTraceText(transform.GetTranslation()));
  // The sample is stored by now, which NeedsResync and Resync rely on, since both read the newest
  // one. A zero in either anchor field counts as not anchored. NeedsResync is tested last because
  // it also counts and logs.
  if (anchorLocal == 0 || playbackBase == 0 || (lastSampleAccepted && NeedsResync())) Resync();
  lastSampleAccepted = 1;
}

bool RemoteTransformBuffer::NeedsResync() {
  const uint32_t p = PlaybackTimeAt(NetClockNow());
  // How far the newest sample is ahead of playback. With the default window of 0 to 100, newest
  // 1000 and playback 950 give 50 and pass; playback 880 gives 120 and re-anchors.
  const int64_t lead = static_cast<int32_t>(At(sampleCount_ - 1).time - p);
  if (lead >= minLeadMs && lead <= maxLeadMs) return false;
  ++resyncCount;
  kDriftLog(static_cast<int32_t>(lead), minLeadMs, maxLeadMs, resyncCount);
  return true;
}

uint32_t RemoteTransformBuffer::Resync() {
  anchorLocal = NetClockNow();
  playbackBase = At(sampleCount_ - 1).time - static_cast<uint32_t>(delayMs);
  return playbackBase;
}

void RemoteTransformBuffer::DropBefore(int32_t index) {
  if (index <= 0) return;
  head_ = (head_ + index) % kCapacity;
  sampleCount_ -= index;
}

bool RemoteTransformBuffer::Update() {
  if (sampleCount_ == 0) {
    kEmptyTrace();
    return true;
  }
  const uint32_t p = PlaybackTimeAt(NetClockNow());
  lastPlayback = p;
  kStepTrace(p, sampleCount_);
  int32_t i = 0;
  while (i < sampleCount_ && !Later(At(i).time, p)) ++i;
  // Without a sample on each side of p there is no pair to blend. The newest matrix is taken whole
  // and stays as the only sample, ready to pair with the next arrival.
  if (i == sampleCount_ || i == 0) {
    if (entity_ != nullptr) entity_->SetWorldMatrix(At(sampleCount_ - 1).transform);
    DropBefore(sampleCount_ - 1);
    kNewestTrace();
    return true;
  }
  const BufferedTransformSample& a = At(i - 1);
  const BufferedTransformSample& b = At(i);
  // Never zero, as AddSample takes only samples later than the newest. For times 940 and 980 with
  // p at 950, s is 10 / 40 = 0.25.
  const uint32_t spanMs = b.time - a.time;
  float s = static_cast<float>(p - a.time) / static_cast<float>(spanMs);
  s = s < 0 ? 0 : (s > 1 ? 1 : s);
  const Quaternion qa = Quaternion::FromMatrix(a.transform);
  const Quaternion qb = Quaternion::FromMatrix(b.transform);
  const Quaternion q = OrientationWithoutRoll(Quaternion::Slerp(qa, qb, s));  // Slerp answers it normalized
  const Float3 ta = a.transform.GetTranslation();
  const Float3 tb = b.transform.GetTranslation();
  const float d2 = LengthSquared(tb - ta);
  const float spanSeconds = static_cast<float>(spanMs) * 0.001f;
  // Over 100 ms, a move of 2 units gives 4 / 0.101, about 39.6, and snaps; 1 unit gives about 9.9
  // and blends. A jump affects the position only: the rotation is still interpolated.
  const bool jump = d2 / (spanSeconds + kSpanAddend) > kSnapThreshold;
  const Float3 position = jump ? tb : Lerp(ta, tb, s);
  if (jump) {
    kSnapTrace(b.time);
  } else {
    kBlendTrace(a.time, b.time, s);
  }
  if (entity_ != nullptr) entity_->SetWorldMatrix(Matrix4::FromQuaternionTranslation(q, position));
  // Sample a is kept, because the next step may still fall between a and b.
  DropBefore(i - 1);
  return true;
}

}  // namespace engine
