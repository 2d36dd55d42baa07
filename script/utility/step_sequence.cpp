/*
 * Runs timed checklists from their first step to their report. DispatchStepEvent hands an event to
 * the active steps; a step that accepts it goes through Complete, which stamps it and calls
 * StepDone on its sequence, and that begins the following step or finishes the run. SetState is
 * the one place where state_ changes, so it also keeps the shared lists, the sequence's hold on
 * itself and the report in line with the state. Every list lives in the single StepLists object
 * and is touched under its mutex. Time-outs advance only with RaiseStepTick, which
 * RunStepSequenceFrame calls before it runs the waiting finishes.
 */
#include "script/utility/step_sequence.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <deque>

#include "core/jobs/frame_scheduler.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "engine/time.h"
#include "platform/os/keyboard.h"
#include "engine/hook_directory.h"

namespace script {
namespace {

// Information lines: a sequence's start, each completed step and the timing
// report are what a run of timed steps is read for.
constexpr engine::LogSite kStartLine(3, "steps", "{}");
constexpr engine::LogSite kStepLine(3, "steps", "{}");
constexpr engine::LogSite kReportLine(3, "steps", "{}");

constexpr uint8_t kCapsLockKey = 0x14;
constexpr uint8_t kCapsLockScan = 0x45;
constexpr std::string_view kMark = "*";

struct StepLists {
  engine::Mutex mutex;  // re-entrant: steps complete inside a dispatch
  // Raw pointers stay valid here because a running sequence owns itself through keepAlive_; the
  // destructor also removes its entry.
  std::vector<StepSequence*> running;
  // Steps are not owned by this list; ~SequenceStep takes its own entry out.
  std::vector<SequenceStep*> active;
  uint64_t removals = 0;  // changes whenever a step may have left `active`
  bool used = false;
  // An entry does not own its sequence: one destroyed while it waited fails to lock and is passed
  // over.
  std::deque<std::weak_ptr<StepSequence>> finishes;
  // Finished sequences whose finish waits on the script event queue.
  std::vector<StepSequence*> posted;
};

StepLists& Lists() {
  static StepLists lists;
  return lists;
}

// Erases the first match and does nothing when the item is absent, so callers need not know which
// list holds a sequence.
template <class T>
void RemoveFrom(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

uint32_t FrameNow() { return engine::GetFrameCounter(); }

bool Contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

std::string JoinBoth(std::string_view first, std::string_view second) {
  std::string out(first);
  out += " / ";
  out += second;
  return out;
}

}  // namespace

// Whole milliseconds, remainder dropped: 1999999 timer ticks read as 1.
int64_t StepTickNow() { return engine::GetTimerTicks() / 1000000; }

engine::EngineString FormatTimestamp(int64_t offsetMs) {
  const int64_t t = static_cast<int64_t>(engine::GetWallClockMilliseconds()) + offsetMs;
  const time_t seconds = static_cast<time_t>(t / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[256];
  size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
  // Written right after the n characters of strftime: t = 61234 gives second 61 and ".234". The
  // added 1000 and second modulo keep the fraction within 0 to 999 when t is negative.
  std::snprintf(buffer + n, sizeof(buffer) - n, ".%03d", static_cast<int>(((t % 1000) + 1000) % 1000));
  return engine::EngineString(buffer);
}

// ---------------------------------------------------------------------------
// Steps

SequenceStep::SequenceStep(std::string_view eventKey) : eventKey_(eventKey) {}

// The active list holds plain addresses, so a step that dies while active has to leave it here, or
// the next dispatch would call into freed memory.
SequenceStep::~SequenceStep() { DeactivateStep(this); }

void SequenceStep::OnEvent(std::string_view first, std::string_view second, int32_t code) {
  CompleteWithDetail(first, second, code);
}

// Clearing doneTick_ is what makes Done() false. The stamp text and frame of the last run stay
// behind, which is harmless as BuildReport reads them only for a step that is done. With sequence_
// null, a completion is no longer passed on until Start attaches the step again.
void SequenceStep::Reset() {
  doneTick_ = 0;
  failed_ = true;
  hasCode_ = true;
  description_ = std::string_view();
  sequence_ = nullptr;
}

void SequenceStep::Begin() { ActivateStep(this); }

// Joins the two texts with a colon, "door" and "oak" becoming "door:oak"; an empty detail adds no
// colon.
void SequenceStep::CompleteWithDetail(std::string_view message, std::string_view detail, int32_t code) {
  if (detail.empty()) {
    Complete(message, code);
    return;
  }
  std::string joined(message);
  joined += ':';
  joined += detail;
  Complete(joined, code);
}

void SequenceStep::Complete(std::string_view message, int32_t code) {
  engine::MutexLock lock(Lists().mutex);
  // Leaves the active list first, so a completed step takes no further events, neither later ones
  // nor the rest of a dispatch under way.
  DeactivateStep(this);
  // Text already in the description stays in front of the message, with nothing put between them.
  std::string description(description_.View());
  description += message;
  doneFrame_ = FrameNow();
  failed_ = code < 0;
  hasCode_ = code != 0;
  // Only a positive code moves the time back: code 250 at tick 10000 gives offset -250 and
  // doneTick_ 9750, and the stamp is shifted by the same amount. A negative code marks a failure
  // that happened now.
  const int64_t offset = code >= 1 ? -static_cast<int64_t>(code) : 0;
  doneTick_ = StepTickNow() + offset;
  if (doneTick_ == 0) doneTick_ = -1;  // 0 means "not completed"
  char stamp[320];
  // The first mark, after the time, means failed; the second, after the frame number, means a
  // nonzero code. A failed step therefore carries both, a back-dated one only the second.
  std::snprintf(stamp, sizeof(stamp), "%s%s frame %" PRIu32 "%s", FormatTimestamp(offset).CStr(),
                failed_ ? std::string(kMark).c_str() : "", doneFrame_, hasCode_ ? std::string(kMark).c_str() : "");
  stampText_ = std::string_view(stamp);
  if (code > 0) {
    char text[32];
    std::snprintf(text, sizeof(text), " (%d ms ago)", code);
    description += text;
  } else if (code < 0) {
    description += " (failed)";
  }
  description_ = description;
  // Comes last because StepDone logs the stamp and description set above and may begin the next
  // step or build the report from them.
  if (sequence_ != nullptr) sequence_->StepDone(this);
}

void TextContainsStep::OnEvent(std::string_view first, std::string_view, int32_t code) {
  if (Contains(first, pattern.View())) Complete(first, code);
}

void ContextCaptureStep::OnEvent(std::string_view first, std::string_view second, int32_t code) {
  if (!Contains(second, pattern.View())) return;
  // Must be set before Complete: that call begins the next step at once, and a TextEqualsStep with
  // an empty pattern copies the context in its Begin.
  if (sequence_ != nullptr) sequence_->context = first;
  Complete(JoinBoth(first, second), code);
}

void TextEqualsStep::Reset() {
  SequenceStep::Reset();
  working_ = std::string_view();
}

// Fixes the text to wait for at this moment, so a later change of the sequence's context does not
// affect a step already waiting.
void TextEqualsStep::Begin() {
  if (!pattern.Empty() || sequence_ == nullptr) {
    working_ = pattern;
  } else {
    working_ = sequence_->context;
  }
  SequenceStep::Begin();
}

void TextEqualsStep::OnEvent(std::string_view first, std::string_view, int32_t code) {
  if (first == working_.View()) Complete(first, code);
}

void ContextPairStep::OnEvent(std::string_view first, std::string_view second, int32_t code) {
  if (first != pattern.View()) return;
  // Here the context is read at each event, not when the step begins. An empty context is found in
  // any text, while a step without a sequence never matches.
  if (matchContext && (sequence_ == nullptr || !Contains(second, sequence_->context.View()))) return;
  if (!secondPattern.Empty() && !Contains(second, secondPattern.View())) return;
  Complete(JoinBoth(first, second), code);
}

namespace {
std::atomic<StepViewReader> g_viewReader{nullptr};
ENGINE_HOOK_SLOT(StepViewReader, "view module", g_viewReader.load() != nullptr);
std::atomic<bool> g_viewTrackingRestarts{false};
}  // namespace

void SetStepViewReader(StepViewReader reader) { g_viewReader.store(reader, std::memory_order_release); }

engine::EngineString FormatStepViewIdentity(const void* view) {
  char text[48];
  std::snprintf(text, sizeof(text), "view %" PRIxPTR, reinterpret_cast<uintptr_t>(view));
  return engine::EngineString(text);
}

bool ViewMotionTrackingRestarts() { return g_viewTrackingRestarts.load(std::memory_order_acquire); }

engine::ScriptObject* ViewChangeStep::ViewObject() const {
  return static_cast<engine::ScriptObject*>(viewObject.Get());
}

// Start attaches all steps at once, so the flag goes up when the sequence starts, even if this
// step's turn comes much later.
void ViewChangeStep::Attach(StepSequence* sequence) {
  SequenceStep::Attach(sequence);
  if (sequence != nullptr && restartTracking) g_viewTrackingRestarts.store(true, std::memory_order_release);
}

void ViewChangeStep::Begin() {
  StepViewSample sample;
  const StepViewReader reader = g_viewReader.load(std::memory_order_acquire);
  // A view object that is set but gone reads as no view, never as the
  // primary one.
  const bool objectGone = !viewObject.IsNull() && ViewObject() == nullptr;
  // The reader takes a null object as the primary view, so a vanished object has to be ruled out
  // before the call.
  hasView_ = !objectGone && reader != nullptr && reader(ViewObject(), &sample);
  if (hasView_) {
    startPosition_ = sample.position;
    startDirection_ = sample.direction;
    identity_ = sample.identity;
  } else {
    // The step is still activated below but accepts no event, so the sequence waits on it until a
    // time-out or a stop. The report then shows "View not completed (no view to watch)".
    description_ = "no view to watch";
  }
  SequenceStep::Begin();
}

void ViewChangeStep::OnEvent(std::string_view first, std::string_view, int32_t code) {
  if (!hasView_ || first != identity_.View()) return;
  StepViewSample sample;
  const StepViewReader reader = g_viewReader.load(std::memory_order_acquire);
  if (!viewObject.IsNull() && ViewObject() == nullptr) return;
  if (reader == nullptr || !reader(ViewObject(), &sample)) return;
  // The angle comes back in radians and is turned into degrees to compare with angleThreshold.
  const float angle = engine::AngleBetweenVectors(startDirection_, sample.direction) * (180.0f / 3.14159265f);
  const engine::Float3 d{sample.position.x - startPosition_.x, sample.position.y - startPosition_.y,
                         sample.position.z - startPosition_.z};
  // Straight-line distance from where the view stood at Begin, not the length of its path: a view
  // that moves away and returns measures near zero.
  const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  char text[64];
  // Turning is tested first, so a view that passes both thresholds is reported as turned. With
  // thresholds of 30 degrees and 2.0, a turn of 12 degrees and a shift of 2.5 gives "moved 2.50".
  if (angle >= angleThreshold) {
    std::snprintf(text, sizeof(text), "turned %.1f degrees", angle);
  } else if (distance >= distanceThreshold) {
    std::snprintf(text, sizeof(text), "moved %.2f", distance);
  } else {
    return;
  }
  Complete(text, code);
}

void ViewChangeStep::Reset() {
  SequenceStep::Reset();
  hasView_ = false;
  identity_ = std::string_view();
}

// ---------------------------------------------------------------------------
// Sequences

std::shared_ptr<StepSequence> StepSequence::Create() { return std::shared_ptr<StepSequence>(new StepSequence()); }

StepSequence::~StepSequence() {
  engine::MutexLock lock(Lists().mutex);
  RemoveFrom(Lists().running, this);
  RemoveFrom(Lists().posted, this);
  for (const auto& step : steps_) {
    DeactivateStep(step.get());
    // Steps are shared and may outlive the sequence. Only a step still pointing here is detached,
    // as another sequence may have attached it since.
    if (step->Sequence() == this) step->Attach(nullptr);
  }
}

void StepSequence::Start() {
  engine::MutexLock lock(Lists().mutex);
  startTick_ = StepTickNow();
  startFrame_ = FrameNow();
  // With measureFromStart, a start at tick 10000 and timeoutMs 5000 gives deadline 15000.
  // Otherwise 0 means no deadline yet, and StepDone sets it after the first completed step that
  // has a follower.
  deadlineTick_ = measureFromStart && timeoutMs > 0 ? startTick_ + timeoutMs : 0;
  report_ = std::string_view();
  // All steps are attached but only the first listens. The lock held since the top keeps other
  // threads from completing it before the state is Running, when StepDone would log it and begin
  // nothing after it.
  for (size_t i = 0; i < steps_.size(); ++i) {
    steps_[i]->Attach(this);
    if (i == 0) steps_[i]->Begin();
  }
  SetState(Running);
}

void StepSequence::Stop() {
  engine::MutexLock lock(Lists().mutex);
  if (state_ != Idle) {
    // Built before going idle, since that resets the steps the report is read from. The finished
    // callback is not called on this path.
    report_ = BuildReport();
    kReportLine.Log({report_.View()});
    report_ = std::string_view();
  }
  SetState(Idle);
}

void StepSequence::Finish() {
  // The callback may drop the last owner; hold the sequence until it returns,
  // and its script object too: going idle lets go of the running count.
  std::shared_ptr<StepSequence> self = shared_from_this();
  const engine::ScriptRef owner = engine::ScriptRef::FromWeak(selfRef);
  // Idle comes before the callback, so the callback can start the sequence again. The steps are
  // already reset by then, but report_ keeps its text and can still be read through Report().
  SetState(Idle);
  if (onFinished) onFinished(*this);
}

void StepSequence::CheckTimeout() {
  engine::MutexLock lock(Lists().mutex);
  // The deadline tick itself still counts as in time: a deadline of 15000 fires at 15001.
  if (state_ == Running && deadlineTick_ != 0 && deadlineTick_ < StepTickNow()) SetState(Finished);
}

void StepSequence::StepDone(SequenceStep* step) {
  engine::MutexLock lock(Lists().mutex);
  // A key-down followed by a key-up makes one full press, which flips the lock state once.
  if (step->signal) {
    engine::platform::SendKeyboardEvent(kCapsLockKey, kCapsLockScan, engine::platform::kKeyEventExtended);
    engine::platform::SendKeyboardEvent(kCapsLockKey, kCapsLockScan,
                                        engine::platform::kKeyEventExtended | engine::platform::kKeyEventKeyUp);
  }
  std::string line = "step ";
  line += step->StampText().View();
  line += ' ';
  line += step->EventKey().View();
  if (!step->Description().Empty()) {
    line += ": ";
    line += step->Description().View();
  }
  if (!name.Empty()) {
    line += " [";
    line += name.View();
    line += ']';
  }
  kStepLine.Log({line});
  auto it = std::find_if(steps_.begin(), steps_.end(), [&](const auto& s) { return s.get() == step; });
  // A completion outside a run is logged above but moves nothing on. The follower is found from
  // the step's place in steps_, as no current index is stored.
  if (it == steps_.end() || state_ != Running) return;
  if (it + 1 == steps_.end()) {
    SetState(Finished);
    return;
  }
  (*(it + 1))->Begin();
  // Without measureFromStart the time-out counts from here: a first step completed at tick 8000
  // with timeoutMs 3000 sets 11000. Later steps find it nonzero and do not extend it.
  if (deadlineTick_ == 0 && timeoutMs > 0) deadlineTick_ = StepTickNow() + timeoutMs;
}

void StepSequence::SetState(State state) {
  engine::MutexLock lock(Lists().mutex);
  const State previous = state_;
  state_ = state;
  if (state == Idle) {
    for (const auto& step : steps_) step->Reset();
    if (previous != Idle) {
      RemoveFrom(Lists().running, this);
      RemoveFrom(Lists().posted, this);
      for (const auto& step : steps_) DeactivateStep(step.get());
      // The object's release may end its share of the sequence, which
      // keepAlive_ still holds.
      ownerHold_.Reset();
      keepAlive_.reset();  // may be the last owner: touch nothing after it
    }
    return;
  }
  if (state == Running) {
    // Needs a shared_ptr owner, which Create guarantees as the constructor is private. From here
    // the sequence survives its callers letting go, until it goes idle.
    keepAlive_ = shared_from_this();
    ownerHold_ = engine::ScriptRef::FromWeak(selfRef);
    Lists().running.push_back(this);
    Lists().used = true;
    std::string line = "started:";
    for (size_t i = 0; i < steps_.size(); ++i) {
      line += i == 0 ? " " : ", ";
      line += steps_[i]->EventKey().View();
    }
    if (!name.Empty()) {
      line += " [";
      line += name.View();
      line += ']';
    }
    kStartLine.Log({line});
    return;
  }
  RemoveFrom(Lists().running, this);
  // After a time-out the step that was waiting is still active and would otherwise go on receiving
  // events.
  for (const auto& step : steps_) DeactivateStep(step.get());
  // The steps keep their results through Finished and are reset only on going idle, so the report
  // has to be made now.
  report_ = BuildReport();
  kReportLine.Log({report_.View()});
  // The callback is not run here, because this may be inside a dispatch with the mutex held.
  // keepAlive_ stays set, so the sequence lives until its Finish.
  if (postFinish && postFinish(*this)) {
    Lists().posted.push_back(this);
  } else {
    Lists().finishes.push_back(weak_from_this());
  }
}

std::string StepSequence::BuildReport() const {
  std::string out;
  out.reserve(256);
  out += "Step sequence report";
  if (!name.Empty()) {
    out += " \"";
    out += name.View();
    out += '"';
  }
  out += '\n';
  int64_t baseTick = startTick_;
  uint32_t baseFrame = startFrame_;
  // Unless measured from the start, time zero is the first step's completion, so that step shows
  // +0 ms and the wait for it is left out.
  if (!measureFromStart && !steps_.empty() && steps_[0]->Done()) {
    baseTick = steps_[0]->DoneTick();
    baseFrame = steps_[0]->DoneFrame();
  }
  int64_t previousTick = baseTick;
  uint32_t previousFrame = baseFrame;
  char line[512];
  for (const auto& step : steps_) {
    if (step->Done()) {
      // Each gap runs from the previous completed step: a base of 1000 and steps at 1200 and 1500
      // print +200, +300 and a total of 500. A back-dated step can print a negative gap. The
      // description is appended outside this buffer, so its length is not cut.
      std::snprintf(line, sizeof(line), "  %s %s +%" PRId64 " ms +%" PRIu32 " frames", step->StampText().CStr(),
                    step->EventKey().CStr(), step->DoneTick() - previousTick, step->DoneFrame() - previousFrame);
      previousTick = step->DoneTick();
      previousFrame = step->DoneFrame();
    } else {
      std::snprintf(line, sizeof(line), "  %s not completed", step->EventKey().CStr());
    }
    out += line;
    if (!step->Description().Empty()) {
      out += " (";
      out += step->Description().View();
      out += ')';
    }
    out += '\n';
  }
  // The total ends at the last completed step; time spent waiting on an unfinished one is not in
  // it.
  std::snprintf(line, sizeof(line), "total %" PRId64 " ms, %" PRIu32 " frames", previousTick - baseTick,
                previousFrame - baseFrame);
  out += line;
  return out;
}

// ---------------------------------------------------------------------------
// Lists and events

void ActivateStep(SequenceStep* step) {
  engine::MutexLock lock(Lists().mutex);
  Lists().active.push_back(step);
}

void DeactivateStep(SequenceStep* step) {
  engine::MutexLock lock(Lists().mutex);
  auto& active = Lists().active;
  auto it = std::find(active.begin(), active.end(), step);
  if (it == active.end()) return;
  active.erase(it);
  // Tells a running dispatch that its copy may hold a step that has left; it counts only real
  // removals.
  ++Lists().removals;
}

int32_t ActiveStepCount() {
  engine::MutexLock lock(Lists().mutex);
  return static_cast<int32_t>(Lists().active.size());
}

int32_t RunningSequenceCount() {
  engine::MutexLock lock(Lists().mutex);
  return static_cast<int32_t>(Lists().running.size());
}

bool SequencesWereUsed() {
  engine::MutexLock lock(Lists().mutex);
  return Lists().used;
}

void ClearStepLists() {
  // Kept past the lock: the last owner of a sequence may be its own hold.
  std::vector<std::shared_ptr<StepSequence>> held;
  engine::MutexLock lock(Lists().mutex);
  // Collected first because Abandon removes the sequence from these lists, which would break a
  // loop over them.
  for (StepSequence* sequence : Lists().running) held.push_back(sequence->shared_from_this());
  for (const auto& weak : Lists().finishes) {
    if (std::shared_ptr<StepSequence> sequence = weak.lock()) held.push_back(std::move(sequence));
  }
  for (StepSequence* sequence : Lists().posted) held.push_back(sequence->shared_from_this());
  Lists().finishes.clear();
  Lists().posted.clear();
  for (const auto& sequence : held) sequence->Abandon();
  Lists().running.clear();
  // Also drops steps that were activated without belonging to any of those sequences.
  Lists().active.clear();
  ++Lists().removals;
  Lists().used = false;
}

void DispatchStepEvent(std::string_view key, std::string_view first, std::string_view second, int32_t code) {
  engine::MutexLock lock(Lists().mutex);
  // A step begun during this dispatch is not in the copy, so one event cannot run down a chain:
  // two Plain steps in a row need two Plain events.
  const std::vector<SequenceStep*> copy = Lists().active;
  // A step that left the list during this dispatch (its sequence finished
  // or was destroyed) gets no more events. Until something leaves, every
  // step of the copy is still there; after that, a sorted copy of the list
  // answers, made again after each change (a search of the list for every
  // step made an event to many steps quadratic).
  uint64_t seen = Lists().removals;
  std::vector<SequenceStep*> present;
  bool checkPresent = false;
  for (SequenceStep* step : copy) {
    if (Lists().removals != seen) {
      seen = Lists().removals;
      present = Lists().active;
      std::sort(present.begin(), present.end());
      checkPresent = true;
    }
    // The step may already be freed, so only its address is compared until it is known to be
    // listed.
    if (checkPresent && !std::binary_search(present.begin(), present.end(), step)) continue;
    if (step->EventKey().View() == key) step->OnEvent(first, second, code);
  }
}

void RaiseStepTick() {
  engine::MutexLock lock(Lists().mutex);
  // Raised before the deadlines are checked, so a last step that completes on this tick finishes
  // the sequence before it can time out.
  DispatchStepEvent(kStepEventTick, {}, {}, 0);
  std::vector<std::shared_ptr<StepSequence>> copy;
  // A time-out takes the sequence out of the running list, so the checks go over a copy that also
  // keeps each one alive.
  for (StepSequence* sequence : Lists().running) copy.push_back(sequence->shared_from_this());
  for (const auto& sequence : copy) sequence->CheckTimeout();
}

// Finishes run after the tick, so a sequence that ends on this tick and could not post gets its
// callback in the same frame.
void RunStepSequenceFrame() {
  RaiseStepTick();
  RunDeferredSequenceFinishes();
}

int32_t RunDeferredSequenceFinishes() {
  std::deque<std::weak_ptr<StepSequence>> pending;
  {
    engine::MutexLock lock(Lists().mutex);
    // Taken out under the lock and run without it, so callbacks do not hold up other threads. A
    // finish queued by one of them waits for the next call.
    pending.swap(Lists().finishes);
  }
  int32_t ran = 0;
  for (const auto& weak : pending) {
    if (std::shared_ptr<StepSequence> sequence = weak.lock()) {
      sequence->Finish();
      ++ran;
    }
  }
  return ran;
}

}  // namespace script
