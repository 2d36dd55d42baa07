/*
 * Steps a shared simulation ahead of confirmation and corrects it when late calls arrive. Calls
 * and step markers are written into one record stream, and ParseReceived files each call into the
 * frame slot of its step and counts the markers. AdvanceSteps then simulates slots up to the
 * display time, rewinds to a step that gained calls after later steps had run, and drops a slot
 * once a marker covers it. frames_ and snapshots_ both begin at baseStep_, so a step is found by
 * its distance from it. Update sets the order of a frame: parse, fire due events, advance.
 */
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_record_trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

// The texts say what was lost, for the one reading the error text.
const char* const kRecordKindReadText =
    "TimelineController::ParseReceived: the kind of the next record could not be read from the received message. The message is cut too short or was written with another tag mode; the records after this point are not parsed, and the steps they belong to run without them until the stream restarts.";
const char* const kRecordStepReadText =
    "TimelineController::ParseReceived: the step of a call record could not be read, or it lies too far past the step markers received. The pass ends here and the records after this one are not filed into any of the steps. The message is cut short or malformed.";
const char* const kRecordBitCountReadText =
    "TimelineController::ParseReceived: the bit count of a call record could not be read, or it is negative or larger than the bits left in the message. The pass ends here without filing the call, and the records after it are left unparsed. The message is cut short, or malformed.";
const char* const kRecordCallReadText =
    "TimelineController::ParseReceived: the packed call of a call record could not be read from the message though its bit count fitted. The pass ends here; the call is not filed into its step and the records after it are not parsed. The message is cut short or it was written in another mode.";
const char* const kRecordRowReadText =
    "TimelineController::ParseReceived: the mover row of a mover call record could not be read from the received message. The pass ends here without filing the call, and the records after it in the message are not parsed at all. That message is cut short, or it is malformed.";
const char* const kRecordGenerationReadText =
    "TimelineController::ParseReceived: the row generation of a mover call record could not be read from the received message. The pass ends here without filing the call, and the records after it are not parsed at all. That message is cut short, or written in another tag mode.";
const char* const kStepMarkerWriteText =
    "TimelineController::WriteStepMarker: the step marker record could not be written into the record writer, which holds 81,920 bits between two channel updates. Too many records were written in one frame; the step is not closed in the stream, so peers keep simulating it ahead of confirmation until a later marker arrives. Write fewer calls per frame.";
const char* const kImmediateRecordWriteText =
    "TimelineController::WriteCallRecord: an immediate call record could not be written into the record writer, which holds 81,920 bits between two channel updates. Too many records were written in one frame; the call is not sent and no peer will ever run it. Write fewer calls in every frame, or schedule some of those calls for later steps.";
const char* const kInitialCallWriteText =
    "TimelineController::WriteInitialCall: the kind of an immediate call record could not be written into the initial state of a newly linked peer. The initial state is larger than the stream the channel opened for it; the call is missing from what the peer gets, so that peer starts without it. Write fewer calls into the initial state, please";
const char* const kRecordCopyOverflowText =
    "TimelineController: the records do not fit in the stream they are copied into; nothing was appended, and they are lost";
const char* const kEchoUnderflowText =
    "TimelineController::Receive: the message is shorter than the records it should hold; nothing was taken from it at all";

namespace {

// A field is written and parsed under the same key, and the parser also expects the writer's
// widths and field order. A change on one side has to be made on the other, or each later record
// in the message is read from the wrong bit.
constexpr FieldKey kKindKey = FieldKey::Make(0x7bf5163cu);
constexpr FieldKey kStepKey = FieldKey::Make(0x88b8ea00u);
constexpr FieldKey kRowKey = FieldKey::Make(0x168b9d7u);
constexpr FieldKey kGenerationKey = FieldKey::Make(0xc8d4e54cu);
constexpr FieldKey kBitCountKey = FieldKey::Make(0x4c6f3e01u);
constexpr FieldKey kCallKey = FieldKey::Make(0x9ebaca89u);

BitStreamMessage kKindRead{kRecordKindReadText, -1};
BitStreamMessage kStepRead{kRecordStepReadText, -1};
BitStreamMessage kBitCountRead{kRecordBitCountReadText, -1};
BitStreamMessage kCallRead{kRecordCallReadText, -1};
BitStreamMessage kRowRead{kRecordRowReadText, -1};
BitStreamMessage kGenerationRead{kRecordGenerationReadText, -1};
BitStreamMessage kMarkerWrite{kStepMarkerWriteText, -1};
BitStreamMessage kCallWrite{"TimelineController: a call record could not be written into the record writer", -1};
BitStreamMessage kImmediateWrite{kImmediateRecordWriteText, -1};
BitStreamMessage kInitialCallWrite{kInitialCallWriteText, -1};
BitStreamMessage kCopyOverflow{kRecordCopyOverflowText, -1};
BitStreamMessage kEchoUnderflow{kEchoUnderflowText, -1};

// Copies n raw bits (no tag) from `source` at bit `from` to the cursor.
bool CopyBits(BitWriter* writer, const uint8_t* source, int32_t from, int32_t n) {
  // Nothing to copy counts as success and leaves the writer untouched.
  if (n <= 0) return true;
  if (writer->BitsLeft() < n) {
    writer->Fail(&kCopyOverflow);
    return false;
  }
  // The source already holds encoded records, so the mode is cleared for this one write: a tag
  // added here would land in front of them and be parsed as part of a record. It is put back
  // whether or not the write succeeds.
  const uint8_t mode = writer->modeByte;
  writer->modeByte = 0;
  const bool ok = writer->WriteBitsAt(FieldKey{}, source, from, n);
  writer->modeByte = mode;
  return ok;
}

// A bit count of zero or less opens the whole buffer: 4 bytes with a count of 0 give 32 readable
// bits. A caller that means an empty message has to say so itself, as RunRowCall does through
// bitCapacity.
BitReader ReaderOver(const uint8_t* bytes, int32_t byteCount, int32_t bitCount) {
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView view{bytes, byteCount};
  reader.AttachBuffer(&view, 0, bitCount > 0 ? bitCount : byteCount * 8);
  return reader;
}

}  // namespace

namespace {

// Shared by all controllers in the process. While a hook is null, construction or destruction goes
// unannounced.
TimelineController::LifetimeHook g_joinHook = nullptr;
TimelineController::LifetimeHook g_leaveHook = nullptr;

}  // namespace

// Replaces both hooks at once. Controllers built before this call are not announced to the new
// join hook, though the new leave hook is called when they go.
void TimelineController::SetLifetimeHooks(LifetimeHook join, LifetimeHook leave) {
  g_joinHook = join;
  g_leaveHook = leave;
}

TimelineController::TimelineController(TimelineScriptHost* host)
    : host_(host), receiveBuffer_(kTimelineReceiveBytes, 0), recordBuffer_(kTimelineRecordBytes, 0) {
  // The writer works straight into recordBuffer_ for the controller's whole life, so that vector
  // must not be resized; WriteUpdates zeroes it in place for this reason.
  recordWriter_.Init(0);
  BitBufferView view{recordBuffer_.data(), kTimelineRecordBytes};
  recordWriter_.AttachBuffer(&view, 0, kTimelineRecordBytes * 8);
  // Updated from the task's next run on.
  if (g_joinHook != nullptr) g_joinHook(this);
}

// The leave hook runs first, while the controller is still whole. The host must outlive the
// controller, because both Stop and the release loop call it. Pending objects are released here
// since Stop leaves them queued.
TimelineController::~TimelineController() {
  if (g_leaveHook != nullptr) g_leaveHook(this);
  Stop();
  for (const PendingObject& p : pendingObjects_) host_->ReleasePendingObject(*this, p.object);
  recordWriter_.ReleaseErrorText();
}

void TimelineController::Start(BitChannelHub* hub, const std::string& name, float stepLength, float tickRate) {
  channelName_ = name;
  hub_ = hub;
  isLocal_ = hub != nullptr && hub->RoleFlag();
  if (hub != nullptr) hub->RegisterChannel(name, this);
  // A step lasts at least one tick: at 30 ticks a second, 0.02 becomes about 0.033 while 0.1
  // stays. A tick rate near zero or below leaves the length alone and avoids the division.
  if (tickRate > kTimelineEpsilon) stepLength = std::max(1.0f / tickRate, stepLength);
  stepLength_ = stepLength;
  // The due-time checks subtract the same epsilon again, so they start at one whole step.
  displayTime_ = stepLength + kTimelineEpsilon;
}

void TimelineController::Stop() {
  // An empty channel name marks a controller that is not running. It is cleared before any
  // callback, so a second Stop, such as the destructor's, does nothing.
  if (channelName_.empty()) return;
  channelName_.clear();
  if (hub_ != nullptr) hub_->UnregisterChannel(this);
  hub_ = nullptr;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Only live movers are ended: a row whose follower was destroyed has no
    // one left to tell, and the member would be handed a null follower.
    const int32_t row = static_cast<int32_t>(i);
    if (!rows_[i].IsFree() && host_->FollowerAlive(*this, row))
      host_->OnRowCleared(*this, row, rows_[i].follower, rows_[i].handle);
    // Runs for rows with a dead follower too, because their queued actions still hold references
    // that have to be given back.
    ResetRow(i, MoverRow{});
  }
  rows_.clear();
  if (host_->StepScriptAlive()) host_->ReleaseStepScript();
  host_->AfterAdvance(*this);
}

// Parsing comes first so that markers and calls received since the last frame count in this one.
// Events fire against the display time the previous Advance left, so what this Advance makes due
// fires on the next update.
void TimelineController::Update(float dt) {
  host_->Refresh(*this);
  ParseReceived();
  FireDueEvents(dt);
  Advance(dt);
}

void TimelineController::FireDueEvents(float dt) {
  if (channelName_.empty() || !host_->HasConfig()) return;
  FireDueActions(dt);
  FirePendingObjects();
}

void TimelineController::FireDueActions(float dt) {
  const float t = displayTime_ - kTimelineEpsilon;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int32_t row = static_cast<int32_t>(i);
    if (rows_[i].IsFree() || !host_->FollowerAlive(*this, row)) continue;
    // By index: a fired action may queue another on its row.
    while (!rows_[i].actions.empty() && t >= rows_[i].actions.front().time) {
      // The entry leaves the queue before the host runs it. If the action clears its own row,
      // ResetRow releases the remaining entries and not this one, which is released once, after
      // the call has finished with it.
      const int32_t action = rows_[i].actions.front().action;
      rows_[i].actions.pop_front();
      host_->FireAction(*this, row, action);
      host_->ReleaseAction(*this, action);
      if (rows_[i].IsFree()) break;
    }
    if (rows_[i].IsFree()) continue;
    host_->TrimSamples(*this, row);
    if (!host_->FollowerHasEntity(*this, row)) continue;
    const float horizon = dt * kLookAheadFrames + t;
    // Looks a few frames ahead for an action the host wants announced. The first one it accepts
    // marks the row and ends the search; stopping at the horizon again relies on the queue being
    // in time order.
    for (const RowAction& entry : rows_[i].actions) {
      if (entry.time > horizon) break;
      if (host_->QueryAction(*this, entry.action)) {
        host_->MarkActionImminent(*this, row);
        break;
      }
    }
  }
}

void TimelineController::FirePendingObjects() {
  const float t = displayTime_ - kTimelineEpsilon;
  // The step script is asked again before each object: the member that takes
  // one may end the script, and the objects due after it then wait for a
  // live one instead of going to nobody.
  while (!pendingObjects_.empty() && t >= pendingObjects_.front().time && host_->StepScriptAlive()) {
    // Popped before the call, since the script may queue further objects and change the front. The
    // reference is held until the call returns.
    const int32_t object = pendingObjects_.front().object;
    pendingObjects_.pop_front();
    host_->RaisePendingObject(*this, object);
    host_->ReleasePendingObject(*this, object);
  }
}

// On true the controller holds the action and releases it once: after firing, when the row is
// reset, or when a rewind drops it. On false nothing is kept. Entries are appended unsorted, so
// callers must queue them in rising time and step order, which both FireDueActions and Rewind
// depend on.
bool TimelineController::QueueRowAction(int32_t row, float time, int32_t step, int32_t action) {
  if (action == 0 || row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[row].IsFree()) return false;
  rows_[row].actions.push_back({time, step, action});
  return true;
}

bool TimelineController::QueuePendingObjectAt(int32_t object, float delay) {
  // Written as a negated comparison so that a delay that is not a number is refused along with
  // negative ones.
  if (object == 0 || !InStep() || !(delay >= 0.0f) || stepLength_ <= 0.0f) return false;
  // Bounded so the step count stays in range for any delay.
  const float steps = std::min(std::ceil(delay / stepLength_), static_cast<float>(kTimelineMaxRecordLead));
  // Rounded up to a whole step: at step 10 with a step length of 0.1, a delay of 0.25 is 2.5
  // steps, becomes 3, and the object is due at step 13, time 1.3.
  const int32_t due = currentStep_ + static_cast<int32_t>(steps);
  const float time = static_cast<float>(due) * stepLength_;
  auto at = std::upper_bound(pendingObjects_.begin(), pendingObjects_.end(), time,
                             [](float t, const PendingObject& p) { return t < p.time; });
  // The step stored is the one that queued the object, not the one it is due in, so a rewind past
  // the queuing step drops it however late it was due.
  pendingObjects_.insert(at, {object, currentStep_, time});
  return true;
}

bool TimelineController::QueuePendingObject(int32_t object) {
  if (object == 0) return false;
  // Outside a step the current step is -1: read unsigned, its time lies
  // beyond any the display reaches, so such an object is never due (it
  // waits, holding its count, until the controller goes).
  const float time = static_cast<float>(static_cast<uint32_t>(currentStep_)) * stepLength_;
  // After those due no later, ahead of any queued for a later step.
  auto at = std::upper_bound(pendingObjects_.begin(), pendingObjects_.end(), time,
                             [](float t, const PendingObject& p) { return t < p.time; });
  pendingObjects_.insert(at, {object, currentStep_, time});
  return true;
}

// Releases the row's queued actions before overwriting it; assigning to rows_ directly would leak
// them. The host is not told that a mover ended, so callers that need this call OnRowCleared
// themselves. The index must be in range.
void TimelineController::ResetRow(size_t row, MoverRow value) {
  for (const RowAction& entry : rows_[row].actions) host_->ReleaseAction(*this, entry.action);
  rows_[row] = std::move(value);
}

// Inside a step this is that step's state: with baseStep_ 7 and current step 9 it is index 2.
// Outside a step, or when the step has no snapshot yet, it is the newest one, and null when there
// is none.
TimelineSnapshot* TimelineController::CurrentSnapshot() {
  if (snapshots_.empty()) return nullptr;
  const int32_t l = currentStep_ - baseStep_;
  if (currentStep_ >= 0 && l >= 0 && l < static_cast<int32_t>(snapshots_.size())) return &snapshots_[l];
  return &snapshots_.back();
}

void TimelineController::NotifyMover(int32_t mover, uint32_t event, const Float3& position) {
  host_->OnMoverEvent(*this, mover, event, position);
}

void TimelineController::SetReceived(const uint8_t* bytes, int32_t byteCount, int32_t bitCount) {
  std::fill(receiveBuffer_.begin(), receiveBuffer_.end(), 0);
  std::memcpy(receiveBuffer_.data(), bytes, std::clamp(byteCount, 0, kTimelineReceiveBytes));
  receivedBits_ = std::min(bitCount, kTimelineReceiveBytes * 8);
}

// --- Records -----------------------------------------------------------------

void TimelineController::WriteStepMarker() {
  const int32_t startByte = recordWriter_.BytesWritten();
  // The marker carries no step number. Its place in the stream is its meaning: the twelfth marker
  // closes step 11, and calls after it can no longer land in that step.
  if (!recordWriter_.WriteInt32(kKindKey, 4, static_cast<int32_t>(TimelineRecord::StepMarker)))
    recordWriter_.Fail(&kMarkerWrite);
  TraceTimelineRecord(recordWriter_, startByte, "step marker", static_cast<int32_t>(TimelineRecord::StepMarker));
}

namespace {

// Whole steps in a script's delay, bounded by the lead a reader accepts: a
// delay of any size (or a step length of none) stays in range, where the
// plain quotient overflowed the step number, and a scheduled call grew the
// frame ring by a slot for every step of it.
int32_t DelaySteps(float delay, float stepLength) {
  // A delay or step length that is not a number fails these comparisons and gives 0. Otherwise the
  // quotient is cut down, unlike in QueuePendingObjectAt: 0.25 at a step length of 0.1 gives 2
  // here and 3 there.
  if (!(delay >= 0.0f) || !(stepLength > 0.0f)) return 0;
  const float steps = delay / stepLength;
  return steps < static_cast<float>(kTimelineMaxRecordLead) ? static_cast<int32_t>(steps) : kTimelineMaxRecordLead;
}

}  // namespace

void TimelineController::WriteCallRecord(int32_t row, float delay, const uint8_t* bits, int32_t bitCount) {
  if (bitCount < 0) return;
  // Counted from the first step without a marker: with 12 markers, a delay of 0.25 and a step
  // length of 0.1, the call goes to step 14. A negative delay writes -1, which ParseReceived
  // raises to the first open step on arrival.
  const int32_t step = delay >= 0.0f ? markersReceived_ + DelaySteps(delay, stepLength_) : -1;
  const bool mover = row >= 0;
  if (mover && (row >= static_cast<int32_t>(rows_.size()) || rows_[row].IsFree())) return;
  const int32_t startByte = recordWriter_.BytesWritten();
  bool ok = recordWriter_.WriteInt32(kKindKey, 4,
                                     static_cast<int32_t>(mover ? TimelineRecord::MoverCall : TimelineRecord::StepCall));
  ok = recordWriter_.WriteInt32(kStepKey, 32, step) && ok;
  if (mover) {
    ok = recordWriter_.WriteInt32(kRowKey, 32, row) && ok;
    // Lets the receiving side drop the call if the row has been cleared or refilled by the time it
    // runs.
    ok = recordWriter_.WriteInt32(kGenerationKey, 32, rows_[row].generation) && ok;
  }
  ok = recordWriter_.WriteInt32(kBitCountKey, 32, bitCount) && ok;
  ok = recordWriter_.WriteBitsAt(kCallKey, bits, 0, bitCount) && ok;
  if (!ok) recordWriter_.Fail(&kCallWrite);
  const TimelineRecord kind = mover ? TimelineRecord::MoverCall : TimelineRecord::StepCall;
  TraceTimelineRecord(recordWriter_, startByte, mover ? "mover call" : "step call", static_cast<int32_t>(kind));
}

// This record has no bit count, so RunImmediateCall must consume exactly the bits written here;
// the next record starts right behind them. The bits are copied raw and have to be encoded
// already.
void TimelineController::WriteImmediateCall(const uint8_t* bits, int32_t bitCount) {
  const int32_t startByte = recordWriter_.BytesWritten();
  bool ok = recordWriter_.WriteInt32(kKindKey, 4, static_cast<int32_t>(TimelineRecord::ImmediateCall));
  ok = ok && CopyBits(&recordWriter_, bits, 0, bitCount);
  if (!ok) recordWriter_.Fail(&kImmediateWrite);
  TraceTimelineRecord(recordWriter_, startByte, "immediate call", static_cast<int32_t>(TimelineRecord::ImmediateCall));
}

bool TimelineController::WriteInitialCall(const uint8_t* bits, int32_t bitCount) {
  // Only while a peer's initial state is written.
  if (initialStateWriter_ == nullptr) return false;
  const int32_t startByte = initialStateWriter_->BytesWritten();
  // Uses the stream's own immediate-call format, so the new peer's ParseReceived needs no separate
  // path for initial state.
  bool ok = initialStateWriter_->WriteInt32(kKindKey, 4, static_cast<int32_t>(TimelineRecord::ImmediateCall));
  if (!ok) {
    initialStateWriter_->Fail(&kInitialCallWrite);
  } else {
    ok = CopyBits(initialStateWriter_, bits, 0, bitCount);
  }
  // The record is traced as the stream's records are, sized on the state.
  TraceTimelineRecord(*initialStateWriter_, startByte, "immediate call",
                      static_cast<int32_t>(TimelineRecord::ImmediateCall));
  return ok;
}

void TimelineController::ScheduleCall(int32_t row, float delay, const uint8_t* bits, int32_t bitCount) {
  // A scheduled call is not sent; it belongs to the simulated step that makes it, so it is refused
  // outside a step.
  if (bitCount < 0 || currentStep_ < 0) return;
  const int32_t k = DelaySteps(delay, stepLength_);
  // At least one step later, because the current step has already been simulated: from step 10
  // with a step length of 0.1, a delay of 0.05 lands in step 11 and one of 0.35 in step 13.
  FrameSlot& slot = FrameAt(currentStep_ + std::max(1, k));
  ScheduledCall call;
  call.bytes.assign(bits, bits + (bitCount + 7) / 8);
  call.bitCount = bitCount;
  // The scheduling step, not the step it runs in. Rewind uses it to drop calls made by steps that
  // are about to be simulated again.
  call.step = currentStep_;
  if (row >= 0 && row < static_cast<int32_t>(rows_.size()) && !rows_[row].IsFree()) {
    call.row = row;
    call.generation = rows_[row].generation;
  }
  slot.scheduledCalls.push_back(std::move(call));
}

FrameSlot& TimelineController::FrameAt(int32_t step) {
  while (static_cast<int64_t>(frames_.size()) <= static_cast<int64_t>(step) - baseStep_) frames_.emplace_back();
  // The step must not lie before baseStep_, or the index is negative. With baseStep_ 7, asking for
  // step 10 grows the ring to four slots and returns index 3. AdvanceSteps holds this reference
  // while calls may append slots, so the container must keep references valid when it grows at the
  // end, as std::deque does.
  return frames_[step - baseStep_];
}

void TimelineController::ParseReceived() {
  if (channelName_.empty() || receivedBits_ == 0) return;
  parsing_ = true;
  BitReader reader = ReaderOver(receiveBuffer_.data(), kTimelineReceiveBytes, receivedBits_);
  while (reader.BitsLeft() > 0 && !reader.errorFlag) {
    int32_t kind = 0;
    if (!reader.ReadInt32(kKindKey, 4, &kind)) {
      reader.Fail(&kKindRead);
      break;
    }
    if (kind == static_cast<int32_t>(TimelineRecord::StepMarker)) {
      ++markersReceived_;
      // Followers take their clock from the markers: 12 markers at 0.1 with a lag of 0.2 give a
      // target of 1.0. The local side, which makes the markers, moves its target by elapsed time
      // alone.
      if (!isLocal_) targetTime_ = static_cast<float>(markersReceived_) * stepLength_ - targetLag_;
    } else if (kind == static_cast<int32_t>(TimelineRecord::ImmediateCall)) {
      if (!host_->RunImmediateCall(*this, &reader)) break;
    } else if (kind == static_cast<int32_t>(TimelineRecord::StepCall) ||
               kind == static_cast<int32_t>(TimelineRecord::MoverCall)) {
      int32_t step = 0;
      // The lead is bounded because FrameAt creates a slot for each step up to the one asked for.
      // The sum is taken in 64 bits so that it cannot overflow.
      if (!reader.ReadInt32(kStepKey, 32, &step) ||
          static_cast<int64_t>(step) > static_cast<int64_t>(markersReceived_) + kTimelineMaxRecordLead) {
        reader.Fail(&kStepRead);
        break;
      }
      StreamCall call;
      if (kind == static_cast<int32_t>(TimelineRecord::MoverCall)) {
        if (!reader.ReadInt32(kRowKey, 32, &call.row)) {
          reader.Fail(&kRowRead);
          break;
        }
        if (!reader.ReadInt32(kGenerationKey, 32, &call.generation)) {
          reader.Fail(&kGenerationRead);
          break;
        }
      }
      int32_t bits = 0;
      // The count is checked against the message before anything is sized.
      if (!reader.ReadInt32(kBitCountKey, 32, &bits) || bits < 0 || bits > reader.BitsLeft()) {
        reader.Fail(&kBitCountRead);
        break;
      }
      call.bitCount = bits;
      call.bytes.assign((static_cast<size_t>(bits) + 7) / 8, 0);
      if (!reader.ReadBitsAt(kCallKey, call.bytes.data(), 0, bits)) {
        reader.Fail(&kCallRead);
        break;
      }
      // Steps below markersReceived_ are closed and their slots may be gone, so a late call moves
      // to the first open step: one for step 14 that arrives after 16 markers is filed into 16.
      // baseStep_ does not pass markersReceived_, which keeps the index valid.
      FrameAt(std::max(step, markersReceived_)).streamCalls.push_back(std::move(call));
    }
  }
  // Cleared after a failed parse as well: the rest of a malformed message is dropped, not tried
  // again.
  receivedBits_ = 0;
  parsing_ = false;
  if (reader.errorFlag) ClearReaderErrorText();
}

void TimelineController::FeedLocalRecords() {
  // echoedBits_ counts the written bits already parsed here. With 300 written and 180 echoed, the
  // last 120 are copied and parsed, so the local side need not wait for the hub to bring its
  // records back. This overwrites the receive buffer, whose contents must be parsed by then, as
  // Update's order ensures.
  const int32_t fresh = recordWriter_.BitsWritten() - echoedBits_;
  if (fresh <= 0) return;
  std::fill(receiveBuffer_.begin(), receiveBuffer_.begin() + (fresh + 7) / 8 + 1, 0);
  BitWriter copy;
  copy.Init(0);
  BitBufferView view{receiveBuffer_.data(), kTimelineReceiveBytes};
  copy.AttachBuffer(&view, 0, kTimelineReceiveBytes * 8);
  CopyBits(&copy, recordBuffer_.data(), echoedBits_, fresh);
  receivedBits_ = fresh;
  echoedBits_ += fresh;
  ParseReceived();
}

// --- Channel source ------------------------------------------------------------

void TimelineController::WriteInitialState(BitWriter* writer) {
  if (!isLocal_) return;
  // WriteInitialCall works only while this is set, so the host's calls go straight into the new
  // peer's stream, and it is cleared before the writer goes out of use.
  initialStateWriter_ = writer;
  host_->WriteInitialCalls(*this);
  // Records still waiting to be parsed are not part of the state the host has just written, so
  // they follow it.
  if (receivedBits_ > 0) CopyBits(writer, receiveBuffer_.data(), 0, receivedBits_);
  initialStateWriter_ = nullptr;
}

void TimelineController::WriteUpdates(BitWriter* writer) {
  const int32_t n = recordWriter_.BitsWritten();
  if (n <= 0) return;
  CopyBits(writer, recordBuffer_.data(), 0, n);
  std::fill(recordBuffer_.begin(), recordBuffer_.begin() + (n + 7) / 8, 0);
  // echoedBits_ stays as it is, for it now tells Receive how much of this message to skip when it
  // comes back as local. That return has to come before the next FeedLocalRecords, which would
  // measure new records against the old count.
  recordWriter_.cursorBit = recordWriter_.startBit;
}

void TimelineController::Receive(BitReader* reader, bool local) {
  int32_t n = reader->BitsLeft();
  if (isLocal_) {
    if (!local) {
      // A peer's records: sent on with ours and parsed here once.
      const int32_t from = reader->cursorBit;
      // Room is checked for the whole message first, so it is appended entire or not at all; half
      // a record would spoil everything written after it.
      if (recordWriter_.BitsLeft() < n) {
        recordWriter_.Fail(&kCopyOverflow);
      } else {
        CopyBits(&recordWriter_, reader->buffer, from, n);
      }
      reader->Skip(n);
      return;
    }
    // The front of our own message was already parsed by FeedLocalRecords. Of 300 bits with 180
    // echoed, 120 are left to parse; without the skip those calls would run twice.
    if (!reader->Skip(echoedBits_)) {
      reader->Fail(&kEchoUnderflow);
      echoedBits_ = 0;
      return;
    }
    n -= echoedBits_;
    echoedBits_ = 0;
  }
  if (n <= 0) return;
  if (n > kTimelineReceiveBytes * 8) n = kTimelineReceiveBytes * 8;
  std::fill(receiveBuffer_.begin(), receiveBuffer_.begin() + std::min((n + 7) / 8 + 1, kTimelineReceiveBytes), 0);
  BitWriter copy;
  copy.Init(0);
  BitBufferView view{receiveBuffer_.data(), kTimelineReceiveBytes};
  copy.AttachBuffer(&view, 0, kTimelineReceiveBytes * 8);
  CopyBits(&copy, reader->buffer, reader->cursorBit, n);
  reader->Skip(n);
  receivedBits_ = n;
}

// --- Rows -------------------------------------------------------------------------

bool TimelineController::FillRow(int32_t row, int32_t follower, int32_t handle) {
  if (row < 0 || row >= kTimelineMaxRows || follower == 0) return false;
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
  // The step of filling becomes the row's generation. A row filled in step 12 and refilled in step
  // 15 ignores calls written for generation 12. Outside a step the oldest open step stands in.
  const int32_t step = currentStep_ >= 0 ? currentStep_ : baseStep_;
  ResetRow(static_cast<size_t>(row), {follower, handle, step, {}});
  FrameAt(step).rowEvents.push_back({row, follower, handle, step, true});
  host_->OnRowFilled(*this, row);
  return true;
}

bool TimelineController::ClearRow(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[row].IsFree()) return false;
  const int32_t step = currentStep_ >= 0 ? currentStep_ : baseStep_;
  const MoverRow& old = rows_[row];
  // Recorded before the reset, since old refers into the row being wiped. The host is not told
  // yet: a rewind may bring the mover back, so OnRowCleared waits for ConfirmSlot.
  FrameAt(step).rowEvents.push_back({row, old.follower, old.handle, old.generation, false});
  ResetRow(static_cast<size_t>(row), MoverRow{});
  return true;
}

bool TimelineController::RowAccepts(int32_t row, int32_t generation) const {
  return row >= 0 && static_cast<size_t>(row) < rows_.size() && !rows_[row].IsFree() &&
         rows_[row].generation == generation && rows_[row].handle != 0;
}

void TimelineController::RunRowCall(int32_t row, int32_t generation, const std::vector<uint8_t>& bytes,
                                    int32_t bitCount) {
  // Row -1 is a call on the step itself. A mover call whose row is free, refilled or without a
  // handle is dropped silently.
  if (row != -1 && !RowAccepts(row, generation)) return;
  BitReader reader = ReaderOver(bytes.data(), static_cast<int32_t>(bytes.size()), bitCount);
  if (bytes.empty()) reader.bitCapacity = 0;
  host_->RunCall(*this, row, &reader);
  reader.ReleaseErrorText();
}

// --- Advance --------------------------------------------------------------------

void TimelineController::SaveStepScript(TimelineSnapshot& snapshot) {
  std::fill(snapshot.scriptStateBits.begin(), snapshot.scriptStateBits.end(), 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{snapshot.scriptStateBits.data(), kScriptStateBytes};
  writer.AttachBuffer(&view, 0, kScriptStateBits);
  host_->SaveStepScript(&writer);
  snapshot.scriptStateBitCount = writer.BitsWritten();
  writer.ReleaseErrorText();
}

void TimelineController::RestoreStepScript(TimelineSnapshot& snapshot) {
  // A live script is left alone. Rewind releases it for this reason, so that the next step
  // rebuilds it from the snapshot.
  if (host_->StepScriptAlive()) return;
  const int32_t bits = std::min(snapshot.scriptStateBitCount, kScriptStateBits);
  BitReader reader = ReaderOver(snapshot.scriptStateBits.data(), kScriptStateBytes, bits);
  host_->RestoreStepScript(&reader);
  reader.ReleaseErrorText();
}

void TimelineController::ConfirmSlot(FrameSlot& slot, int32_t step) {
  slot.confirmed = true;
  // Only removals are reported, as FillRow told the host of additions at once. The events are then
  // cleared because a confirmed step is not undone.
  for (const RowEvent& event : slot.rowEvents)
    if (!event.added) host_->OnRowCleared(*this, event.row, event.follower, event.handle);
  host_->OnStepConfirmed(*this, step);
  slot.rowEvents.clear();
}

void TimelineController::Rewind(int32_t step) {
  // The given step keeps its snapshot and later ones go: with baseStep_ 7 and step 9, m is 3, so
  // steps 7 to 9 stay and slots from index 3 are reset. The kept slot stays simulated, so just its
  // new calls run on top of its state.
  const int32_t m = step - baseStep_ + 1;
  ++rewinds_;
  snapshots_.resize(static_cast<size_t>(m));
  for (int32_t j = static_cast<int32_t>(frames_.size()) - 1; j >= m; --j) {
    FrameSlot& slot = frames_[j];
    // Newest first, across slots and within each one. If a step cleared a row and refilled it, the
    // refill is undone before the earlier mover is put back; the other order would leave the row
    // empty.
    for (auto it = slot.rowEvents.rbegin(); it != slot.rowEvents.rend(); ++it) {
      if (it->added) {
        host_->OnRowCleared(*this, it->row, it->follower, it->handle);
        if (static_cast<size_t>(it->row) < rows_.size()) ResetRow(static_cast<size_t>(it->row), MoverRow{});
      } else {
        if (static_cast<size_t>(it->row) >= rows_.size()) rows_.resize(static_cast<size_t>(it->row) + 1);
        ResetRow(static_cast<size_t>(it->row), {it->follower, it->handle, it->generation, {}});
      }
    }
    // Calls made by dropped steps are removed, as those steps will make them again. Calls from
    // kept steps stay, and stopping at the first of these works because calls are appended in step
    // order.
    while (!slot.scheduledCalls.empty() && slot.scheduledCalls.back().step >= baseStep_ + m)
      slot.scheduledCalls.pop_back();
    slot.rowEvents.clear();
    slot.simulated = false;
    // Stream calls are kept and counted as not run, so simulating the step again runs all of them.
    slot.processed = 0;
  }
  // What the dropped steps queued goes with them.
  const int64_t first = static_cast<int64_t>(baseStep_) + m;
  for (MoverRow& row : rows_) {
    while (!row.actions.empty() && row.actions.back().step >= first) {
      host_->ReleaseAction(*this, row.actions.back().action);
      row.actions.pop_back();
    }
  }
  // Objects queued for a later time sit among earlier ones: drop by step.
  for (auto it = pendingObjects_.begin(); it != pendingObjects_.end();) {
    if (it->step < first) {
      ++it;
      continue;
    }
    host_->ReleasePendingObject(*this, it->object);
    it = pendingObjects_.erase(it);
  }
  if (host_->StepScriptAlive()) host_->ReleaseStepScript();
}

void TimelineController::Advance(float dt) {
  host_->Refresh(*this);
  AdvanceSteps(dt);
  host_->AfterAdvance(*this);
}

void TimelineController::AdvanceSteps(float dt) {
  targetTime_ += dt;
  // The display time is drawn towards the target by a weighted mean, and the outer maximum keeps
  // it from moving back when the target falls behind.
  displayTime_ = std::max((displayTime_ + dt) * kDisplayKeep + targetTime_ * kTargetPull, displayTime_);
  if (channelName_.empty() || !host_->HasConfig() || !(stepLength_ > 0.0f) || !std::isfinite(stepLength_)) return;
  // Without new markers a side runs a bounded way ahead; the display waits.
  const int64_t limit = static_cast<int64_t>(markersReceived_) + kTimelineMaxStepsAhead;
  const float limitTime = static_cast<float>(limit) * stepLength_;
  if (displayTime_ > limitTime) displayTime_ = limitTime;
  // With a display time of 0.52 and a step length of 0.1, 5.2 rounds up to 6, so steps up to 5 are
  // run.
  const int64_t end = std::min(static_cast<int64_t>(std::ceil(displayTime_ / stepLength_)), limit);
  if (static_cast<int64_t>(baseStep_) >= end) return;
  for (int64_t i = baseStep_; i < end;) {
    // The local side has to close the oldest open step before going past it. Say step 5 is
    // simulated and i is 6: records are written and fed back, and if they bring the sixth marker,
    // i returns to 5, which runs its new calls, is confirmed and leaves. Step 6 is then the oldest
    // and runs without another feed.
    if (isLocal_ && i != baseStep_) {
      const int32_t markers = markersReceived_;
      host_->WriteStepRecords(*this);
      FeedLocalRecords();
      // A feed that confirms nothing would run the same step again.
      if (markersReceived_ == markers) break;
      i = baseStep_;
    }
    const int32_t step = static_cast<int32_t>(i);
    const int32_t l = step - baseStep_;
    FrameSlot& slot = FrameAt(step);
    const int32_t m = l + 1;
    // New calls matter here only if later steps were already simulated from this one. With
    // baseStep_ 7, four snapshots and a call for step 8, m is 2, so steps 9 and 10 are dropped and
    // the loop simulates them again. Calls for the newest step simply run on its state.
    if (static_cast<uint32_t>(slot.streamCalls.size()) > static_cast<uint32_t>(slot.processed) && m >= 0 &&
        m < static_cast<int32_t>(snapshots_.size()))
      Rewind(step);
    currentStep_ = step;
    if (l < 0 || l >= static_cast<int32_t>(snapshots_.size())) {
      snapshots_.emplace_back();
      // A new step starts from a copy of the one before, which stays untouched for a rewind.
      if (snapshots_.size() >= 2) snapshots_.back() = snapshots_[snapshots_.size() - 2];
      snapshots_.back().owner = this;
    }
    TimelineSnapshot& snapshot = snapshots_[std::clamp<int32_t>(l, 0, static_cast<int32_t>(snapshots_.size()) - 1)];
    snapshot.owner = this;
    RestoreStepScript(snapshot);
    // An open step is visited on each pass, but its simulation and scheduled calls run once; later
    // visits run just the stream calls that have arrived since.
    if (!slot.simulated) {
      slot.simulated = true;
      snapshot.Step(stepLength_);
      if (step == 0) host_->OnFirstStep(*this);
      host_->OnStepSimulated(*this, step);
      // A scheduled call may schedule more: walk by index.
      for (size_t k = 0; k < slot.scheduledCalls.size(); ++k) {
        const ScheduledCall call = slot.scheduledCalls[k];
        RunRowCall(call.row, call.generation, call.bytes, call.bitCount);
      }
    }
    for (size_t k = static_cast<size_t>(slot.processed); k < slot.streamCalls.size(); ++k) {
      const StreamCall call = slot.streamCalls[k];
      RunRowCall(call.row, call.generation, call.bytes, call.bitCount);
    }
    slot.processed = static_cast<int32_t>(slot.streamCalls.size());
    // The live script holds the state of the newest step. Saving it while an older step is
    // revisited would put later state into that step's snapshot.
    if (m == static_cast<int32_t>(snapshots_.size())) SaveStepScript(snapshot);
    if (static_cast<uint32_t>(step) < static_cast<uint32_t>(markersReceived_) && !slot.confirmed)
      ConfirmSlot(slot, step);
    if (slot.confirmed) {
      // The newest snapshot is kept even when its step is confirmed, because the next step has
      // nothing else to start from; it then finds that snapshot at index 0 and steps it in place.
      if (m != static_cast<int32_t>(snapshots_.size())) snapshots_.pop_front();
      frames_.pop_front();
      ++baseStep_;
    }
    // Marks the time between steps, in which ScheduleCall refuses and FillRow and ClearRow fall
    // back to baseStep_.
    currentStep_ = -1;
    ++i;
  }
}

}  // namespace engine
