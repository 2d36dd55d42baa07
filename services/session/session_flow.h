#pragma once
// The session flow: what scripts see of the online session. Eight flow
// states, each with a state object; four of them are script objects (the
// idle, requesting, joined and suspended state classes), so a script holds
// the object of the current state and calls what makes sense in it. Every
// switch leaves the old state's object, enters the new one's and tells the
// backend the pair. Transitions are not checked against the current state:
// the callers (methods bound only on the right state's class, the backend's
// notifications) keep them meaningful. Script thread only.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/script/values/script_object.h"
#include "platform/online/service_backend.h"
#include "services/session/session_classes.h"

namespace engine {

class MemberDocument;
struct SessionRequest;

enum class FlowState : int32_t {
  Initial = 0,
  Idle = 1,
  Requesting = 2,
  Joined = 3,
  Suspended = 4,
  Reconnecting = 5,
  Cancelling = 6,
  Leaving = 7,
};

// The session module's UI flag: set while a UI screen's own active value
// is off (the map HUD passes it on when a screen's activity changes).
void SetServiceUiFlag(uint8_t flag);
uint8_t ServiceUiFlag();

// Display text of a flow state (one text for values outside the eight), and
// the shorter table that knows the values 0 to 5 only.
const char* FlowStateName(int32_t state);
const char* FlowStateShortName(int32_t state);

// The script-implemented member a joined state object hears when it is left.
inline constexpr uint32_t FlowJoinedLeftMember = 0x4b298f98;

class SessionFlow : public platform::ServiceBackendListener {
 public:
  // Starts in Initial with its object active (the backend hears nothing of
  // it). The four script state objects are made when their classes are
  // defined; a state without an object is skipped by switches.
  SessionFlow(ServiceBackend* backend, int32_t value);
  ~SessionFlow() override;
  SessionFlow(const SessionFlow&) = delete;
  SessionFlow& operator=(const SessionFlow&) = delete;

  // The one transition: leave the old state's object, enter the new one's,
  // report (old, new). Switching to the current state re-enters it.
  void SwitchTo(FlowState next);
  // The state object of a state; null for a script state whose object is
  // missing or destroyed, and for values outside the eight.
  FlowStateObject* GetStateObject(FlowState state) const;
  bool IsActive(FlowState state) const;

  FlowState State() const { return state_; }
  int32_t Value() const { return value_; }
  ServiceBackend* Backend() const { return backend_; }
  const ScriptRef& StateScriptObject(FlowState state) const;

  // Methods of the script states (bound on their classes).
  void StartRequest(const SessionRequest* request, const MemberDocument* document);           // Idle
  void StartAlternateRequest(const SessionRequest* request, const MemberDocument* document);  // Idle
  void Cancel();                                                                               // Requesting
  void Leave();                                                                                // Joined

  // Operations of the states reached from the backend's notifications.
  void Suspend() override;           // from Idle, Requesting or Cancelling
  void Resume(int32_t kind) override;  // Suspended: 0 Idle, 1 Cancelling, 2 Leaving, other logged only
  // Initial and Reconnecting: ok goes Idle, otherwise Suspended.
  void InitialAvailabilityResult(bool ok);
  void ReconnectingAvailabilityResult(bool ok);
  void EnterReconnecting();

  // The flow's own notifications.
  void OnReset() override;           // Initial (the initial state's restart)
  void OnCancelled() override;       // Idle (the cancelling state's end)
  void OnSessionLeaving() override;  // Leaving (the joined state's leaving)
  void OnJoined() override;          // Joined (the requesting state's join)
  void OnLeaveResult(bool ok) override;
  void EnterReconnectingUnlessThere() override;
  // Routed to the Initial or the Reconnecting state, whichever is active.
  void OnAvailabilityResult(bool ok) override;
  void OnAvailabilityChanged(bool available, bool resumeIdle, bool resumeCancel, bool resumeLeave) override;

  // The backend's events of the joined state (session_raisers.cpp): each
  // reaches the joined state's native and does nothing without it.
  void OnJoinedAvailability(bool available) override;
  void OnJoinedText(std::string_view text, int32_t number) override;
  // The first min(count, the flow's value) records.
  void OnJoinedDetails(const EngineArray& records) override;  // DetailRecord
  void OnJoinedDocument1(const MemberDocument& document) override;
  void OnJoinedDocument2(const MemberDocument& document) override;
  // Takes the record's value as the flow's, then raises only while Joined.
  void OnRequest(const SessionRequest& request) override;

 private:
  void SetActive(FlowState state, bool active);

  ServiceBackend* backend_ = nullptr;
  ScriptRef idleState_;
  ScriptRef requestingState_;
  ScriptRef joinedState_;
  ScriptRef suspendedState_;
  FlowStateObject initialState_;
  FlowStateObject cancellingState_;
  FlowStateObject leavingState_;
  FlowStateObject reconnectingState_;
  FlowState state_ = FlowState::Initial;
  int32_t value_ = 0;
};

}  // namespace engine
