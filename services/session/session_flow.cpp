/*
 * Script calls and backend notifications arrive as methods that log and, where the event applies,
 * go through SwitchTo, which moves the active mark between state objects and then reports the pair
 * to the backend. Handlers decide by asking which state object is active rather than by reading
 * state_, so a scripted state whose object is gone counts as inactive. The script's own operations
 * switch first and call the backend second. The flow becomes the backend's listener at the end of
 * its construction and withdraws in its destructor.
 */
#include "services/session/session_flow.h"

#include "engine/document/member_document.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/shared/log_emitters.h"
#include "services/session/group_session.h"

namespace engine {

namespace {
uint8_t g_serviceUiFlag = 0;
}  // namespace

void SetServiceUiFlag(uint8_t flag) { g_serviceUiFlag = flag; }
uint8_t ServiceUiFlag() { return g_serviceUiFlag; }


namespace {

const TypedLogSite<std::string_view> kRequest(3, "session", "flow request {}");
const TypedLogSite<> kSuspend(3, "session", "flow suspended: service unavailable");
const TypedLogSite<> kCancel(3, "session", "Cancel");
const TypedLogSite<> kLeave(3, "session", "Leave");
const TypedLogSite<> kSessionLeaving(3, "session", "flow leaving the session");
const TypedLogSite<int32_t> kResume(3, "session", "flow resume kind {}");
const TypedLogSite<> kAvailable(3, "session", "flow: service available");
const TypedLogSite<> kUnavailable(3, "session", "flow: service unavailable");
const TypedLogSite<> kRestart(3, "session", "flow restart");
const TypedLogSite<> kCancelled(3, "session", "flow cancelled");
const TypedLogSite<int32_t> kLeaveResult(3, "session", "flow leave result {}");
const TypedLogSite<> kReconnecting(3, "session", "flow reconnecting");
const TypedLogSite<> kJoinedActive(3, "session", "joined state activation");

void LogRequest(const MemberDocument* document) {
  // Stays empty for a null document, so the request still leaves a line in the log.
  EngineString text;
  if (document != nullptr) MemberDocument::ToText(document, text, MemberTextCompact, 0);
  kRequest.Log(text.View());
}

}  // namespace

const char* FlowStateName(int32_t state) {
  switch (static_cast<FlowState>(state)) {
    case FlowState::Initial: return "Initial";
    case FlowState::Idle: return "Idle";
    case FlowState::Requesting: return "Requesting";
    // Joined and Leaving borrow their texts from the group session and member phase tables, so a
    // change there shows up here too.
    case FlowState::Joined: return GroupSessionStateName(static_cast<int32_t>(GroupSessionState::Joined));
    case FlowState::Suspended: return "Suspended";
    case FlowState::Reconnecting: return "Reconnecting";
    case FlowState::Cancelling: return "Cancelling";
    case FlowState::Leaving: return MemberPhaseName(static_cast<int32_t>(MemberPhase::LeavePending));
  }
  return "Unknown";
}

// Differs from FlowStateName at both ends: 0 is "None" here and "Initial" there, while 6 and 7 are
// "Unknown" here although the long table names them.
const char* FlowStateShortName(int32_t state) {
  if (state == 0) return "None";
  if (state < 0 || state > 5) return "Unknown";
  return FlowStateName(state);
}

void FlowStateObject::SwitchFlow(int32_t state) {
  // The flow's destructor clears this pointer in the scripted objects, which turns a later call
  // from script into a no-op.
  if (flow != nullptr) flow->SwitchTo(static_cast<FlowState>(state));
}

SessionFlow::SessionFlow(ServiceBackend* backend, int32_t value) : backend_(backend), value_(value) {
  // These four are plain members and exist already; the scripted four get their back pointer only
  // after they are created below.
  for (FlowStateObject* native : {&initialState_, &cancellingState_, &leavingState_, &reconnectingState_}) {
    native->flow = this;
  }
  NewServiceObject(&idleState_, FlowIdleStateClassHash);
  NewServiceObject(&requestingState_, FlowRequestingStateClassHash);
  NewServiceObject(&joinedState_, FlowJoinedStateClassHash);
  NewServiceObject(&suspendedState_, FlowSuspendedStateClassHash);
  for (FlowState scripted : {FlowState::Idle, FlowState::Requesting, FlowState::Joined, FlowState::Suspended}) {
    if (FlowStateObject* object = GetStateObject(scripted)) object->flow = this;
  }
  if (FlowJoinedStateNative* joined = FlowJoinedStateOf(joinedState_)) {
    // The child calls the backend itself, so it needs its own copy of the pointer, which may be
    // null.
    if (ServiceObjectNative* child = ServiceObjectOf(joined->child)) child->backend = backend_;
  }
  // Uses SetActive, not SwitchTo, because there is no old state to leave or report. The listener
  // is set last, when the state objects are ready for notifications.
  SetActive(FlowState::Initial, true);
  if (backend_ != nullptr) backend_->SetListener(this);
}

SessionFlow::~SessionFlow() {
  // Only withdraws its own registration: if another flow has since become the listener, clearing
  // it here would cut that flow off.
  if (backend_ != nullptr && backend_->Listener() == this) backend_->SetListener(nullptr);
  // Script code may keep a state object: it must not reach a gone flow.
  for (FlowState scripted : {FlowState::Idle, FlowState::Requesting, FlowState::Joined, FlowState::Suspended}) {
    if (FlowStateObject* object = GetStateObject(scripted)) object->flow = nullptr;
  }
}

const ScriptRef& SessionFlow::StateScriptObject(FlowState state) const {
  // Static because the method returns a reference; it stands for the states that have no script
  // object.
  static const ScriptRef kNone;
  switch (state) {
    case FlowState::Idle: return idleState_;
    case FlowState::Requesting: return requestingState_;
    case FlowState::Joined: return joinedState_;
    case FlowState::Suspended: return suspendedState_;
    default: return kNone;
  }
}

FlowStateObject* SessionFlow::GetStateObject(FlowState state) const {
  switch (state) {
    case FlowState::Initial: return const_cast<FlowStateObject*>(&initialState_);
    case FlowState::Cancelling: return const_cast<FlowStateObject*>(&cancellingState_);
    case FlowState::Leaving: return const_cast<FlowStateObject*>(&leavingState_);
    case FlowState::Reconnecting: return const_cast<FlowStateObject*>(&reconnectingState_);
    case FlowState::Idle:
    case FlowState::Requesting:
    case FlowState::Joined:
    // Resolved from the script reference on each call instead of being cached, so an object
    // destroyed in the meantime is seen as null.
    case FlowState::Suspended: return FlowStateOf(StateScriptObject(state));
  }
  return nullptr;
}

bool SessionFlow::IsActive(FlowState state) const {
  const FlowStateObject* object = GetStateObject(state);
  // Reads the object's mark, not state_: with state_ at Idle and the idle object gone, this
  // answers false.
  return object != nullptr && object->active;
}

void SessionFlow::SetActive(FlowState state, bool active) {
  FlowStateObject* object = GetStateObject(state);
  if (object == nullptr) return;  // its script object is gone: nothing to enter or leave
  if (state == FlowState::Joined) {
    // Logged on leaving as well as on entering.
    kJoinedActive.Log();
    if (!active) {
      ScriptVm* vm = GetScriptVm();
      if (vm != nullptr) {
        ScriptValue none = ScriptValue::FromObject(nullptr);
        ScriptValue result;
        // Runs before the mark is cleared below. During the call the joined object still reads as
        // active, while state_ already names the next state. The member gets one null object as
        // its argument, and its result is dropped.
        vm->InvokeByHash(joinedState_.Get(), FlowJoinedLeftMember, 1, &none, &result);
      }
    }
  }
  object->active = active;
}

void SessionFlow::SwitchTo(FlowState next) {
  // Saved because state_ changes before the objects do, so script run by leaving Joined already
  // sees the new state. From Idle to Requesting the backend hears (1, 2); from Joined to Joined
  // the object is left and entered again and the backend hears (3, 3).
  const FlowState old = state_;
  state_ = next;
  SetActive(old, false);
  SetActive(next, true);
  if (backend_ != nullptr) backend_->OnFlowStateChanged(static_cast<int32_t>(old), static_cast<int32_t>(next));
}

void SessionFlow::StartRequest(const SessionRequest* request, const MemberDocument* document) {
  LogRequest(document);
  // Must come before the backend call: if the backend answered at once through OnJoined, switching
  // afterwards would overwrite Joined with Requesting.
  SwitchTo(FlowState::Requesting);
  if (backend_ != nullptr) backend_->StartRequest(request, document);
}

void SessionFlow::StartAlternateRequest(const SessionRequest* request, const MemberDocument* document) {
  LogRequest(document);
  SwitchTo(FlowState::Requesting);
  if (backend_ != nullptr) backend_->StartAlternateRequest(request, document);
}

void SessionFlow::Cancel() {
  kCancel.Log();
  // Same order as in StartRequest: an immediate OnCancelled has to end in Idle, not be overwritten
  // by Cancelling.
  SwitchTo(FlowState::Cancelling);
  if (backend_ != nullptr) backend_->Cancel();
}

void SessionFlow::Leave() {
  kLeave.Log();
  SwitchTo(FlowState::Leaving);
  if (backend_ != nullptr) backend_->Leave();
}

void SessionFlow::Suspend() {
  kSuspend.Log();
  SwitchTo(FlowState::Suspended);
}

void SessionFlow::Resume(int32_t kind) {
  kResume.Log(kind);
  switch (kind) {
    case 0: SwitchTo(FlowState::Idle); break;
    // Kinds 1 and 2 change the state only; unlike Cancel and Leave they do not call the backend's
    // operation.
    case 1: SwitchTo(FlowState::Cancelling); break;
    case 2: SwitchTo(FlowState::Leaving); break;
    default: break;
  }
}

void SessionFlow::InitialAvailabilityResult(bool ok) {
  if (ok) {
    kAvailable.Log();
  } else {
    kUnavailable.Log();
  }
  SwitchTo(ok ? FlowState::Idle : FlowState::Suspended);
}

// The reconnecting state answers an availability result as the initial one.
void SessionFlow::ReconnectingAvailabilityResult(bool ok) { InitialAvailabilityResult(ok); }

void SessionFlow::EnterReconnecting() {
  kReconnecting.Log();
  SwitchTo(FlowState::Reconnecting);
}

void SessionFlow::OnReset() {
  kRestart.Log();
  SwitchTo(FlowState::Initial);
}

void SessionFlow::OnCancelled() {
  kCancelled.Log();
  SwitchTo(FlowState::Idle);
}

void SessionFlow::OnSessionLeaving() {
  kSessionLeaving.Log();
  SwitchTo(FlowState::Leaving);
}

void SessionFlow::OnJoined() { SwitchTo(FlowState::Joined); }

void SessionFlow::OnLeaveResult(bool ok) {
  kLeaveResult.Log(ok ? 1 : 0);
  // A failed leave does not go back to Joined: the flow waits in Suspended, where
  // OnAvailabilityChanged can resume it.
  SwitchTo(ok ? FlowState::Idle : FlowState::Suspended);
}

void SessionFlow::EnterReconnectingUnlessThere() {
  // Without this test a repeated notification would re-enter the state and report (5, 5) to the
  // backend.
  if (IsActive(FlowState::Reconnecting)) return;
  EnterReconnecting();
}

void SessionFlow::OnAvailabilityResult(bool ok) {
  // A result that arrives in another state is dropped, so a late answer cannot pull a joined flow
  // back to Idle.
  if (IsActive(FlowState::Initial)) {
    InitialAvailabilityResult(ok);
  } else if (IsActive(FlowState::Reconnecting)) {
    ReconnectingAvailabilityResult(ok);
  }
}

void SessionFlow::OnAvailabilityChanged(bool available, bool resumeIdle, bool resumeCancel, bool resumeLeave) {
  if (available) {
    if (!IsActive(FlowState::Suspended)) return;
    // The first flag set wins: with resumeCancel and resumeLeave both true the flow resumes with
    // kind 1. With none set it stays Suspended.
    if (resumeIdle) {
      Resume(0);
    } else if (resumeCancel) {
      Resume(1);
    } else if (resumeLeave) {
      Resume(2);
    }
    return;
  }
  // Losing the service touches these three states only. Initial, Joined, Reconnecting and Leaving
  // stay as they are, and Suspended is not entered a second time.
  if (IsActive(FlowState::Requesting) || IsActive(FlowState::Idle) || IsActive(FlowState::Cancelling)) Suspend();
}

}  // namespace engine
