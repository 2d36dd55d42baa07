#pragma once
// Step sequences: ordered checklists whose steps complete when named events
// arrive. Starting a sequence activates its first step; each completion
// stamps the step (tick, frame, local time), writes a level-3 log line and
// activates the next step; the last completion (or the time-out) finishes
// the sequence, logs its report and posts a deferred Finish, which resets
// the sequence and calls its finished callback when the queue is run.
//
// Ticks are 64-bit milliseconds of the engine timer. Every change of the
// running and active lists and every event dispatch holds one re-entrant
// mutex, so steps may complete (and sequences finish) from inside a dispatch.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptObject;
}  // namespace engine

namespace script {

// Event keys raised by the library (E1 drives the time-outs).
inline constexpr std::string_view kStepEventTick = "Tick";        // E1: two empty texts
inline constexpr std::string_view kStepEventObject = "Object";    // E2: object name, class name
inline constexpr std::string_view kStepEventReached = "Reached";  // E3: object name
inline constexpr std::string_view kStepEventText = "Text";        // E4: the text
inline constexpr std::string_view kStepEventView = "View";        // E5: the view's identity text
inline constexpr std::string_view kStepEventPlain = "Plain";      // E6: two empty texts
inline constexpr std::string_view kStepEventPair = "Pair";        // E7: raised by other modules
// The input watch steps' kinds (raised by the input bridge): key, text, value.
inline constexpr std::string_view StepKindAction = "InputAction";
inline constexpr std::string_view StepKindControl = "InputControl";
inline constexpr std::string_view StepKindControlTimed = "InputControlTimed";

class StepSequence;

class SequenceStep {
 public:
  explicit SequenceStep(std::string_view eventKey = {});
  virtual ~SequenceStep();
  SequenceStep(const SequenceStep&) = delete;
  SequenceStep& operator=(const SequenceStep&) = delete;

  // Base: completes on any event of the key, the first text as the message
  // and the second as its detail.
  virtual void OnEvent(std::string_view first, std::string_view second, int32_t code);
  virtual void Reset();
  virtual void Attach(StepSequence* sequence) { sequence_ = sequence; }
  virtual void Begin();

  // A positive code says the event happened that many milliseconds ago; a
  // negative one marks the step failed.
  void Complete(std::string_view message, int32_t code);
  void CompleteWithDetail(std::string_view message, std::string_view detail, int32_t code);

  const engine::EngineString& EventKey() const { return eventKey_; }
  bool Done() const { return doneTick_ != 0; }
  int64_t DoneTick() const { return doneTick_; }
  uint32_t DoneFrame() const { return doneFrame_; }
  bool Failed() const { return failed_; }
  bool HasCode() const { return hasCode_; }
  const engine::EngineString& Description() const { return description_; }
  const engine::EngineString& StampText() const { return stampText_; }
  StepSequence* Sequence() const { return sequence_; }

  bool signal = false;  // toggle Caps Lock on completion

 protected:
  engine::EngineString eventKey_;
  int64_t doneTick_ = 0;
  uint32_t doneFrame_ = 0;
  bool failed_ = true;
  bool hasCode_ = true;
  engine::EngineString description_;
  engine::EngineString stampText_;
  StepSequence* sequence_ = nullptr;
};

// Completes on E1.
class TickStep : public SequenceStep {
 public:
  TickStep() : SequenceStep(kStepEventTick) {}
};
// Completes on E6.
class PlainStep : public SequenceStep {
 public:
  PlainStep() : SequenceStep(kStepEventPlain) {}
};
// E4 whose text contains the pattern (an empty pattern always matches).
class TextContainsStep : public SequenceStep {
 public:
  TextContainsStep() : SequenceStep(kStepEventText) {}
  void OnEvent(std::string_view first, std::string_view second, int32_t code) override;
  engine::EngineString pattern;
};
// E2 whose second text contains the pattern: the first text becomes the
// sequence's context.
class ContextCaptureStep : public SequenceStep {
 public:
  ContextCaptureStep() : SequenceStep(kStepEventObject) {}
  void OnEvent(std::string_view first, std::string_view second, int32_t code) override;
  engine::EngineString pattern;
};
// E3 whose first text equals the pattern, or the sequence's context when the
// pattern is empty (taken when the step begins).
class TextEqualsStep : public SequenceStep {
 public:
  TextEqualsStep() : SequenceStep(kStepEventReached) {}
  void OnEvent(std::string_view first, std::string_view second, int32_t code) override;
  void Reset() override;
  void Begin() override;
  engine::EngineString pattern;

 private:
  engine::EngineString working_;
};
// E7 whose first text equals the pattern, whose second text contains the
// sequence's context when matchContext is set and the second pattern when
// that is not empty.
class ContextPairStep : public SequenceStep {
 public:
  ContextPairStep() : SequenceStep(kStepEventPair) {}
  void OnEvent(std::string_view first, std::string_view second, int32_t code) override;
  engine::EngineString pattern;
  engine::EngineString secondPattern;
  bool matchContext = false;
};

// What a view-change step reads of a view: where it stands, where it looks
// and its identity text (the first text of the E5 events raised for it).
struct StepViewSample {
  engine::Float3 position;
  engine::Float3 direction;
  engine::EngineString identity;
};
// Reads the view behind a script object, or the primary view when the object
// is null. False when there is no such view. The view module installs it.
using StepViewReader = bool (*)(engine::ScriptObject* viewObject, StepViewSample* out);
void SetStepViewReader(StepViewReader reader);
// The identity text of a view, as E5 events carry it.
engine::EngineString FormatStepViewIdentity(const void* view);
// Set once a view-change step with its flag attaches; nothing clears it.
// While it is set the view-motion tracking restarts from its initial state
// every time it runs.
bool ViewMotionTrackingRestarts();

// E5 of the watched view that turned by at least angleThreshold degrees or
// moved at least distanceThreshold since the step began. The view is the one
// behind viewObject when it is set, else the primary view.
class ViewChangeStep : public SequenceStep {
 public:
  ViewChangeStep() : SequenceStep(kStepEventView) {}
  void Attach(StepSequence* sequence) override;
  void Begin() override;
  void OnEvent(std::string_view first, std::string_view second, int32_t code) override;
  void Reset() override;

  engine::WeakRef viewObject;  // a script object; unset: the primary view
  float distanceThreshold = 0.0f;
  float angleThreshold = 0.0f;  // degrees
  bool restartTracking = true;

 private:
  engine::ScriptObject* ViewObject() const;
  bool hasView_ = false;
  engine::Float3 startPosition_;
  engine::Float3 startDirection_;
  engine::EngineString identity_;
};

class StepSequence : public std::enable_shared_from_this<StepSequence> {
 public:
  enum State : int32_t { Idle = 0, Running = 1, Finished = 2 };

  static std::shared_ptr<StepSequence> Create();
  ~StepSequence();

  void AddStep(std::shared_ptr<SequenceStep> step) { steps_.push_back(std::move(step)); }
  // Replaces the steps; refused (false) while the sequence is not idle, as
  // the running lists point at its steps.
  bool SetSteps(std::vector<std::shared_ptr<SequenceStep>> steps) {
    if (state_ != Idle) return false;
    steps_ = std::move(steps);
    return true;
  }
  const std::vector<std::shared_ptr<SequenceStep>>& Steps() const { return steps_; }

  void Start();
  // Logs the current report of a sequence that is not idle, then goes idle.
  void Stop();
  // Goes idle and calls the finished callback.
  void Finish();
  // Goes idle with neither the report nor the callback: what runs it is
  // going.
  void Abandon() { SetState(Idle); }
  bool IsActive() const { return state_ != Idle; }
  State GetState() const { return state_; }
  // Finishes a running sequence whose deadline has passed.
  void CheckTimeout();
  // Called by a step that completed.
  void StepDone(SequenceStep* step);

  const engine::EngineString& Report() const { return report_; }
  int64_t DeadlineTick() const { return deadlineTick_; }

  engine::WeakRef selfRef;  // the sequence's own script object, when it has one
  engine::EngineString name;
  engine::EngineString context;
  engine::EngineString text1{"Step sequence"};
  engine::EngineString text2{"steps"};
  bool measureFromStart = false;
  int32_t timeoutMs = 0;
  std::function<void(StepSequence&)> onFinished;
  // Posts the finish of a finished sequence to the script event queue (the
  // Finish member of its script object, called by handle); false when it
  // cannot, and the frame's own finish list runs Finish instead.
  std::function<bool(StepSequence&)> postFinish;
  // The script array of step objects scripts gave the sequence.
  engine::ScriptRef stepsArray;

 private:
  StepSequence() = default;
  void SetState(State state);
  std::string BuildReport() const;

  std::vector<std::shared_ptr<SequenceStep>> steps_;
  engine::EngineString report_;
  State state_ = Idle;
  int64_t startTick_ = 0;
  uint32_t startFrame_ = 0;
  int64_t deadlineTick_ = 0;
  std::shared_ptr<StepSequence> keepAlive_;  // held while running or finished
  // A count on the sequence's own script object for as long: a script that
  // started a sequence and let go of it still gets its finish on it.
  engine::ScriptRef ownerHold_;
};

// Delivers an event to every active step of the key.
void DispatchStepEvent(std::string_view key, std::string_view first, std::string_view second, int32_t code);
// E1, then the time-out check of every running sequence.
void RaiseStepTick();
// Runs the Finish calls of finished sequences that could not post theirs
// to the script event queue (no script object, or no VM); a sequence that
// is gone by then is skipped. Returns how many ran.
int32_t RunDeferredSequenceFinishes();
// The sequences' share of every frame, after the frame's jobs: E1 with its
// time-out check, then the native finishes left meanwhile. A sequence of a
// script object finishes when the script event queue next runs.
void RunStepSequenceFrame();

void ActivateStep(SequenceStep* step);
void DeactivateStep(SequenceStep* step);
int32_t ActiveStepCount();
int32_t RunningSequenceCount();
// True once a sequence was started since the last ClearStepLists.
bool SequencesWereUsed();
// Forgets the lists; the sequences still running or waiting for their
// finish go idle unreported (each held itself while it ran).
void ClearStepLists();

// Local time of the wall clock plus the offset: "YYYY-MM-DD hh:mm:ss.mmm".
engine::EngineString FormatTimestamp(int64_t offsetMs);
// The engine timer in milliseconds.
int64_t StepTickNow();

}  // namespace script
