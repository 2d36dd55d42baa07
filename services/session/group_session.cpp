/*
 * Runs one member's side of a group session: each tick compares the shared state with what this
 * member's link reports, and publishes what changed. The leader asks the link for a session,
 * publishes its id and moves on once the members' reports agree; a follower copies the published
 * state and brings its own link into line with it. State documents flow from leader to followers
 * and reports flow back, and a sequence number keeps reports from an earlier round from counting.
 * Calls such as StartRequest and Cancel only begin a transition, which later Update calls carry
 * through. SetState and SetPhase also publish, so the fields they send must be set before the
 * call.
 */
#include "services/session/group_session.h"

#include <cmath>
#include <cstdio>

#include "engine/time.h"
#include "script/shared/log_emitters.h"
#include "services/session/timer_entries.h"

namespace engine {

namespace {

constexpr std::string_view StateKey = "state";
constexpr std::string_view KindKey = "kind";
constexpr std::string_view SequenceKey = "seq";
constexpr std::string_view SessionKey = "session";

const TypedLogSite<> kCreated(3, "session", "group session created");
const TypedLogSite<const char*> kSameState(5, "session", "group session already in state {}");
const TypedLogSite<const char*, const char*> kStateChange(3, "session", "group state {} -> {}");
const TypedLogSite<const char*, const char*> kPhaseChange(3, "session", "member phase {} -> {}");
const TypedLogSite<const char*, const char*, const char*, const char*> kFollowedState(
    3, "session", "followed group state {} -> {}, request {} -> {}");
const TypedLogSite<int32_t, int32_t> kMembership(3, "session", "membership changed {} -> {}");
const TypedLogSite<const char*, int32_t, int32_t> kRole(3, "session", "role changed in {} kind {} reason {}");
const TypedLogSite<> kBecameLeader(3, "session", "became leader");
const TypedLogSite<> kBecameFollower(3, "session", "became follower");
const TypedLogSite<> kDropped(3, "session", "follower dropped out of the session");
const TypedLogSite<std::string_view, const char*, uint32_t, const char*, uint32_t, const char*> kFailed(
    5, "session", "group session failed: {} ({}, state {} {}, phase {} {})");

// A number that is an integer within [low, high].
bool ReadBounded(const MemberDocument* object, std::string_view key, int32_t low, int32_t high, int32_t* out) {
  // `out` is written only on success. The value is compared as 64 bits before it is narrowed, so a
  // large number is rejected instead of wrapping into the range.
  const MemberDocument* value = MemberDocument::GetMember(object, key);
  if (MemberDocument::GetType(value) != MemberType::Number) return false;
  int64_t whole = 0;
  if (!MemberDocument::GetInt64(value, whole) || whole < low || whole > high) return false;
  *out = static_cast<int32_t>(whole);
  return true;
}

}  // namespace

EngineString SessionRequest::Describe() const {
  // Two 32-bit numbers take at most 11 characters each, so the buffer holds them with their spaces
  // and terminator. The text is appended separately and is not cut to the buffer's size. Id 7,
  // value -2 and text "abc" give "7 -2 abc".
  char numbers[48];
  std::snprintf(numbers, sizeof(numbers), "%d %d ", static_cast<int>(id), static_cast<int>(value));
  EngineString out(numbers);
  out.Append(text.View());
  return out;
}

// Takes a plain integer, so a number outside the enumeration still gets a printable name. The
// strings are literals, which callers may keep without freeing.
const char* GroupSessionStateName(int32_t state) {
  switch (state) {
    case 0: return "idle";
    case 1: return "requesting";
    case 2: return "joining";
    case 3: return "joined";
    case 4: return "leaving";
    default: return "unknown";
  }
}

const char* MemberPhaseName(int32_t phase) {
  switch (phase) {
    case 0: return "idle";
    case 1: return "join pending";
    case 2: return "join failed";
    case 3: return "joined";
    case 4: return "leave pending";
    default: return "unknown";
  }
}

const char* RequestKindName(int32_t kind) {
  switch (kind) {
    case 0: return "none";
    case 1: return "alternate";
    case 2: return "standard";
    default: return "unknown";
  }
}

// All three pointers are used here without a null check, and the listener gets its first status
// text before the constructor returns. Each member publishes a report, but only the leader may
// write the shared state.
GroupSession::GroupSession(GroupSessionListener* listener, GroupChannel* channel, SessionLink* link)
    : listener_(listener), link_(link), channel_(channel) {
  kCreated.Log();
  isLeader_ = channel_->IsLeader();
  PublishReport();
  if (isLeader_) PublishStateDocument();
  PublishStatusText();
}

// Leaving counts as active only while a request kind is set. Reaching Joined clears the kind, so
// leaving a joined session is not an active request, while a cancelled or retried request still
// is.
bool GroupSession::IsRequestActive() const {
  return state_ == GroupSessionState::Requesting || state_ == GroupSessionState::Joining ||
         (state_ == GroupSessionState::Leaving && requestKind_ != RequestKind::None);
}

// Shows the group's state and sequence, then this member's phase and the sequence it last
// acknowledged, as in "joining 4 / join pending 4". Differing numbers mean this member has not yet
// reported for the current round.
void GroupSession::PublishStatusText() {
  char text[160];
  std::snprintf(text, sizeof(text), "%s %d / %s %d", GroupSessionStateName(static_cast<int32_t>(state_)),
                static_cast<int>(sequence_), MemberPhaseName(static_cast<int32_t>(phase_)),
                static_cast<int>(acknowledgedSequence_));
  listener_->OnStatusText(EngineString(text));
}

void GroupSession::PublishStateDocument() {
  MemberDocument document = MemberDocument::NewObject();
  MemberDocument::SetMember(&document, StateKey, MemberDocument::FromInt(static_cast<int32_t>(state_)));
  MemberDocument::SetMember(&document, KindKey, MemberDocument::FromInt(static_cast<int32_t>(requestKind_)));
  MemberDocument::SetMember(&document, SequenceKey, MemberDocument::FromInt(sequence_));
  MemberDocument::SetMember(&document, SessionKey, MemberDocument::FromString(sessionId_.View()));
  channel_->PublishState(&document);
}

void GroupSession::PublishReport() {
  MemberDocument report = MemberDocument::NewObject();
  MemberDocument::SetMember(&report, StateKey, MemberDocument::FromInt(static_cast<int32_t>(phase_)));
  MemberDocument::SetMember(&report, SequenceKey, MemberDocument::FromInt(acknowledgedSequence_));
  channel_->PublishMemberReport(&report);
}

// Reads into a local and moves it to `out` only when all four fields pass. A document with state 2
// but kind 3 is rejected whole, and `out` keeps its old contents.
bool GroupSession::ReadStateDocument(const MemberDocument& document, StateDocument* out) {
  if (MemberDocument::GetType(&document) != MemberType::Object) return false;
  StateDocument read;
  if (!ReadBounded(&document, StateKey, 0, 4, &read.state) || !ReadBounded(&document, KindKey, 0, 2, &read.kind) ||
      !ReadBounded(&document, SequenceKey, 0, GroupSequenceModulus - 1, &read.sequence)) {
    return false;
  }
  const MemberDocument* session = MemberDocument::GetMember(&document, SessionKey);
  if (MemberDocument::GetType(session) != MemberType::String) return false;
  read.sessionId = MemberDocument::GetString(session);
  *out = static_cast<StateDocument&&>(read);
  return true;
}

// The phase may already be written when the sequence turns out to be bad, so callers must use the
// outputs only when this returns true.
bool GroupSession::ReadMemberReport(const MemberDocument* report, int32_t* phase, int32_t* sequence) {
  if (MemberDocument::GetType(report) != MemberType::Object) return false;
  return ReadBounded(report, StateKey, 0, 4, phase) &&
         ReadBounded(report, SequenceKey, 0, GroupSequenceModulus - 1, sequence);
}

// Runs only on the leader's paths; followers assign `state_` directly in FollowerStep, so they
// never publish the shared document.
void GroupSession::SetState(GroupSessionState next) {
  if (next == state_) {
    kSameState.Log(GroupSessionStateName(static_cast<int32_t>(state_)));
    return;
  }
  previousState_ = state_;
  state_ = next;
  kStateChange.Log(GroupSessionStateName(static_cast<int32_t>(previousState_)),
                   GroupSessionStateName(static_cast<int32_t>(next)));
  if (next == GroupSessionState::Joined) {
    listener_->OnJoined();
  } else if (next == GroupSessionState::Idle) {
    // The kind still tells how the group got here: if set, the request ended before the group
    // joined, so it was cancelled; if None, a joined session has ended. It must therefore be
    // cleared only after this test.
    if (requestKind_ != RequestKind::None) {
      listener_->OnCancelled();
    } else {
      listener_->OnLeft(true);
    }
  }
  if (next == GroupSessionState::Joined || next == GroupSessionState::Idle) requestKind_ = RequestKind::None;
  // The reason survives only a move into Leaving, so callers set it before they call
  // SetState(Leaving).
  if (next != GroupSessionState::Leaving) leaveReason_ = LeaveReason::None;
  // The id is kept only through Joining and Joined. LeaderStep stores it just before entering
  // Joining, so that the document published below carries it.
  if (next == GroupSessionState::Idle || next == GroupSessionState::Requesting || next == GroupSessionState::Leaving) {
    sessionId_ = EngineString();
  }
  // Joining and Leaving each get the full time limit, counted from their own start.
  if (next == GroupSessionState::Joining || next == GroupSessionState::Leaving) stateTimer_ = 0.0f;
  PublishStatusText();
  // Published last, so that followers see the kind and session id as cleared above.
  PublishStateDocument();
}

// A report pairs the phase with a sequence, so each phase change also acknowledges the current
// one. CheckMemberPhases ignores the phase of a report with any other sequence.
void GroupSession::SetPhase(MemberPhase next) {
  kPhaseChange.Log(MemberPhaseName(static_cast<int32_t>(phase_)), MemberPhaseName(static_cast<int32_t>(next)));
  acknowledgedSequence_ = sequence_;
  phase_ = next;
  PublishStatusText();
  PublishReport();
}

// Only reports the failure; state and phase stay as they are. A condition that persists is
// reported again on later ticks until the owner or the group changes something. The flag keeps
// Update from also running the time limit in the same step.
void GroupSession::Fail(const char* text) {
  failedThisStep_ = true;
  kFailed.Log(text, isLeader_ ? "leader" : "follower", static_cast<uint32_t>(state_),
              GroupSessionStateName(static_cast<int32_t>(state_)), static_cast<uint32_t>(phase_),
              MemberPhaseName(static_cast<int32_t>(phase_)));
  EngineString message("group session: ");
  message.Append(text);
  listener_->OnError(message, true);
}

void GroupSession::FailNotLeader(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s is for the leader only", operation);
  Fail(text);
}

void GroupSession::FailNotAllowed(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s is not allowed while %s", operation,
                GroupSessionStateName(static_cast<int32_t>(state_)));
  Fail(text);
}

void GroupSession::Start(const SessionRequest& request, const MemberDocument& document, RequestKind kind,
                         const char* name) {
  if (!isLeader_) return FailNotLeader(name);
  if (state_ != GroupSessionState::Idle) return FailNotAllowed(name);
  // The link is given pointers to these members, not to the caller's arguments, and LeavingCheck
  // sends the same copies again on a retry.
  request_.id = request.id;
  request_.text = request.text;
  request_.value = request.value;
  requestDocument_ = document;
  // Remembers which membership the request was made for; LeaderStep compares it with the channel's
  // version while the request is pending.
  membershipVersion_ = channel_->GetMembershipVersion();
  if (kind == RequestKind::Alternate) {
    link_->StartAlternateRequest(&request_, &requestDocument_, membershipVersion_);
  } else {
    link_->StartRequest(&request_, &requestDocument_, membershipVersion_);
  }
  // Set before SetState, which publishes the kind to the followers.
  requestKind_ = kind;
  SetState(GroupSessionState::Requesting);
}

void GroupSession::StartRequest(const SessionRequest& request, const MemberDocument& document) {
  Start(request, document, RequestKind::Standard, "StartRequest");
}

void GroupSession::StartAlternateRequest(const SessionRequest& request, const MemberDocument& document) {
  Start(request, document, RequestKind::Alternate, "StartAlternateRequest");
}

// Covers a request in progress and the wait before a retry. In that wait the leave is already
// under way, so changing the reason to Stop is enough: LeavingCheck then ends in Idle instead of
// asking again. A joined group is ended through Leave.
void GroupSession::Cancel() {
  if (!isLeader_) return FailNotLeader("Cancel");
  const bool active = state_ == GroupSessionState::Requesting || state_ == GroupSessionState::Joining;
  if (!active && !(state_ == GroupSessionState::Leaving && leaveReason_ == LeaveReason::Retry)) {
    return FailNotAllowed("Cancel");
  }
  leaveReason_ = LeaveReason::Stop;
  if (active) {
    link_->Leave();
    SetState(GroupSessionState::Leaving);
    // While Requesting, the leader's phase is still Idle. Without this change LeavingCheck could
    // find every member Idle and finish before the link has actually left.
    SetPhase(MemberPhase::LeavePending);
  }
}

// The leader ends the session for the whole group. A follower only detaches itself: Update does
// nothing from then on, the flag is never cleared, and the owner can see it through IsDetached.
void GroupSession::Leave() {
  if (state_ != GroupSessionState::Joined) return FailNotAllowed("Leave");
  if (isLeader_) {
    link_->Leave();
    leaveReason_ = LeaveReason::Stop;
    SetState(GroupSessionState::Leaving);
    SetPhase(MemberPhase::LeavePending);
  } else {
    detached_ = true;
  }
}

void GroupSession::Update(float deltaSeconds) {
  if (detached_) return;
  const bool leaderNow = channel_->IsLeader();
  if (leaderNow != isLeader_) {
    // Runs while `isLeader_` is still false, so HandleRoleChange decides from the newest published
    // state, kind and sequence rather than last tick's copy.
    if (leaderNow) FollowerStep();  // take over the latest shared state first
    isLeader_ = leaderNow;
    listener_->OnRoleChanged(isLeader_);
    HandleRoleChange();
  }
  failedThisStep_ = false;
  if (isLeader_) {
    LeaderStep();
    if (!failedThisStep_ && (state_ == GroupSessionState::Joining || state_ == GroupSessionState::Leaving)) {
      // The time is tested before this tick's delta is added, and reaching the limit exactly is
      // allowed. With ticks of 0.5 s, the 121st brings the timer to 60.5 and the 122nd fails.
      if (stateTimer_ > GroupStateTimeLimit) {
        Fail("the group took too long");
      } else {
        stateTimer_ += deltaSeconds;
      }
    }
  } else {
    FollowerStep();
  }
  // A follower may have read a new sequence without changing phase. It must report again, or the
  // leader would keep waiting for it: an Idle member that sees 4 become 5 sends Idle once more
  // with 5.
  if (acknowledgedSequence_ != sequence_) {
    acknowledgedSequence_ = sequence_;
    PublishStatusText();
    PublishReport();
  }
  // From here on, a follower that is Idle in a joined group is an error and no longer a late
  // arrival; see the Joined case in FollowerStep.
  firstUpdate_ = false;
}

void GroupSession::HandleRoleChange() {
  kRole.Log(GroupSessionStateName(static_cast<int32_t>(state_)), static_cast<int32_t>(requestKind_),
            static_cast<int32_t>(leaveReason_));
  if (isLeader_) {
    kBecameLeader.Log();
    // A new leader gives up an unfinished request instead of retrying it, because `request_` is
    // filled only by a member's own Start and may not hold what the former leader asked for.
    if (state_ == GroupSessionState::Requesting || state_ == GroupSessionState::Joining) {
      link_->Leave();
      leaveReason_ = LeaveReason::Stop;
      SetState(GroupSessionState::Leaving);
      SetPhase(MemberPhase::LeavePending);
    } else if (state_ == GroupSessionState::Leaving) {
      // The reason is not part of the shared document, so this member does not know it.
      // LeavingCheck would take anything but Stop as a retry.
      leaveReason_ = LeaveReason::Stop;
    }
    // A Leaving state copied from the former leader did not pass through SetState here, so its
    // timer is restarted by hand.
    if (state_ == GroupSessionState::Joining || state_ == GroupSessionState::Leaving) stateTimer_ = 0.0f;
    return;
  }
  kBecameFollower.Log();
  if (state_ == GroupSessionState::Requesting) {
    link_->Leave();
  } else if (state_ == GroupSessionState::Joining) {
    link_->Leave();
    // Reports the abandoned join as failed; FollowerStep turns this phase back to Idle once the
    // group is Leaving.
    SetPhase(MemberPhase::JoinFailed);
  } else if (state_ == GroupSessionState::Leaving && requestKind_ == RequestKind::None &&
             phase_ == MemberPhase::Idle) {
    // This member has already finished leaving a joined session. As a follower it would hear
    // OnLeft only on the step from LeavePending to Idle, which is behind it, so the listener is
    // told now.
    listener_->OnLeft(false);
  }
}

// Mode 0 asks whether all members are in the wanted phase, any other mode whether at least one is.
// Both need at least one report, and every report readable and at the current sequence; otherwise
// the answer is false and the leader goes on waiting.
bool GroupSession::CheckMemberPhases(MemberPhase wanted, int32_t mode) {
  EngineArray reports;
  channel_->ReadMemberReports(&reports);
  EngineArray phases;
  bool wellFormed = true;
  for (int32_t i = 0; i < reports.count; ++i) {
    MemberDocument* report = ArrayAt<MemberDocument*>(reports, i);
    int32_t phase = 0;
    int32_t sequence = 0;
    if (!ReadMemberReport(report, &phase, &sequence)) {
      wellFormed = false;
    } else if (sequence == sequence_) {
      phases.Grow(ElementWordOf<int32_t>(), &phase);
    }
    // The reports are copies owned by this call, so the loop runs to the end even after a bad one
    // to free them all.
    delete report;
  }
  bool answer = false;
  // The counts must be compared before duplicates are removed. Phases 3, 1, 3 sort to 1, 3, 3 and
  // shrink to 1, 3: mode 0 fails for Joined because two values remain, and mode 1 finds no
  // JoinFailed (2).
  if (wellFormed && reports.count != 0 && phases.count == reports.count) {
    auto* items = static_cast<int32_t*>(phases.items);
    SortInts(items, items + phases.count);
    RemoveAdjacentDuplicates(&phases);
    const int32_t wantedValue = static_cast<int32_t>(wanted);
    answer = mode == 0 ? (phases.count == 1 && items[0] == wantedValue) : SortedIntIndexOf(phases, wantedValue) >= 0;
  }
  reports.Free();
  phases.Free();
  return answer;
}

// One failed member sends the whole group back for a retry. Only the state changes here; the
// leader's own link is told to leave on the next LeaderStep, from the JoinPending or Joined phase.
void GroupSession::JoiningChecks() {
  if (CheckMemberPhases(MemberPhase::Joined, 0)) {
    SetState(GroupSessionState::Joined);
  } else if (CheckMemberPhases(MemberPhase::JoinFailed, 1)) {
    leaveReason_ = LeaveReason::Retry;
    SetState(GroupSessionState::Leaving);
  }
}

// Waits until every member is Idle at the current sequence, then either stops or sends the stored
// request again. The kind is still set on a retry, since only Joined and Idle clear it.
void GroupSession::LeavingCheck() {
  if (!CheckMemberPhases(MemberPhase::Idle, 0)) return;
  if (leaveReason_ == LeaveReason::Stop) {
    SetState(GroupSessionState::Idle);
    return;
  }
  // Without a fresh version, the next LeaderStep would see the old membership change again and
  // abandon the new request.
  membershipVersion_ = channel_->GetMembershipVersion();
  if (requestKind_ == RequestKind::Alternate) {
    link_->StartAlternateRequest(&request_, &requestDocument_, membershipVersion_);
  } else {
    link_->StartRequest(&request_, &requestDocument_, membershipVersion_);
  }
  SetState(GroupSessionState::Requesting);
}

void GroupSession::LeaderStep() {
  switch (state_) {
    case GroupSessionState::Requesting:
      if (link_->IsRequestComplete()) {
        sessionId_ = link_->GetSessionId();
        SetPhase(MemberPhase::JoinPending);
        SetState(GroupSessionState::Joining);
      } else if (const uint32_t version = channel_->GetMembershipVersion(); version != membershipVersion_) {
        // The pending request was made for a different membership, so it is dropped and repeated
        // after everyone is Idle. A request that completes in the same tick wins, because
        // completion is tested first.
        kMembership.Log(static_cast<int32_t>(membershipVersion_), static_cast<int32_t>(version));
        membershipVersion_ = version;
        link_->Leave();
        SetPhase(MemberPhase::LeavePending);
        leaveReason_ = LeaveReason::Retry;
        SetState(GroupSessionState::Leaving);
      }
      break;
    case GroupSessionState::Joining:
      if (phase_ == MemberPhase::JoinPending) {
        if (link_->IsJoined()) {
          SetPhase(MemberPhase::Joined);
          JoiningChecks();
        } else if (link_->IsRequestComplete()) {
          // The leader's join is still pending, but a follower may already have failed, so the
          // reports are checked anyway.
          JoiningChecks();
        } else {
          Fail("the join was lost");
        }
      } else if (phase_ == MemberPhase::Joined) {
        JoiningChecks();
      } else {
        Fail("unexpected phase while joining");
      }
      break;
    case GroupSessionState::Leaving:
      switch (phase_) {
        case MemberPhase::JoinPending:
        case MemberPhase::Joined:
          // Reached after JoiningChecks chose a retry. Cancel and Leave call the link themselves
          // and set LeavePending, so they skip this case.
          link_->Leave();
          SetPhase(MemberPhase::LeavePending);
          LeavingCheck();
          break;
        case MemberPhase::LeavePending:
          if (link_->IsIdle()) {
            // Starts a new round once the leader's link is idle, so Idle reports from before this
            // point no longer count. Valid sequences end at 2147483646; adding one gives
            // 2147483647, which fits in 32 bits and wraps to 0. The document goes out before
            // SetPhase acknowledges the new number.
            sequence_ = (sequence_ + 1) % GroupSequenceModulus;
            PublishStatusText();
            PublishStateDocument();
            SetPhase(MemberPhase::Idle);
          }
          LeavingCheck();
          break;
        case MemberPhase::JoinFailed:
          if (link_->IsIdle()) {
            SetPhase(MemberPhase::Idle);
            LeavingCheck();
          } else {
            Fail("the leave was lost");
          }
          break;
        case MemberPhase::Idle:
          LeavingCheck();
          break;
      }
      break;
    case GroupSessionState::Joined:
    case GroupSessionState::Idle:
      break;
  }
}

void GroupSession::FollowerStep() {
  StateDocument read;
  if (!ReadStateDocument(channel_->ReadState(), &read)) {
    // Adding one in 64 bits keeps a tick of 0 apart from the "not waiting" value. Cutting the
    // difference to 32 bits keeps the elapsed time right if the tick wraps there: from tick
    // 0xFFFFFFFF to tick 999 gives 1000.
    const uint64_t now = static_cast<uint64_t>(GetTickMilliseconds()) + 1;
    if (invalidSince_ == 0) {
      invalidSince_ = now;
    } else if (static_cast<uint32_t>(now - invalidSince_) > InvalidStateToleranceMs) {
      Fail("no valid group state");
    }
    // The last state that was read stays in force, and this member's phase does not move.
    return;
  }
  invalidSince_ = 0;
  const GroupSessionState oldState = state_;
  const RequestKind oldKind = requestKind_;
  // The casts rely on ReadStateDocument having limited both numbers to their enumerations.
  state_ = static_cast<GroupSessionState>(read.state);
  requestKind_ = static_cast<RequestKind>(read.kind);
  sequence_ = read.sequence;
  sessionId_ = read.sessionId;
  if (state_ != oldState) {
    // Changes only when the state does, so it still says Joined on every tick of a leave that
    // ended a joined session.
    previousState_ = oldState;
    kFollowedState.Log(GroupSessionStateName(static_cast<int32_t>(oldState)),
                       GroupSessionStateName(static_cast<int32_t>(state_)),
                       RequestKindName(static_cast<int32_t>(oldKind)),
                       RequestKindName(static_cast<int32_t>(requestKind_)));
    if (state_ == GroupSessionState::Joined && phase_ == MemberPhase::Joined) {
      // For a member that joined before the group did. One that is still JoinPending hears
      // OnJoined later, when its own link has joined.
      listener_->OnJoined();
    } else if (state_ == GroupSessionState::Leaving && previousState_ == GroupSessionState::Joined) {
      listener_->OnSessionEnding();
    }
    PublishStatusText();
  }
  switch (state_) {
    case GroupSessionState::Joining:
      if (phase_ == MemberPhase::Idle) {
        link_->Join(&sessionId_);
        SetPhase(MemberPhase::JoinPending);
      } else if (phase_ == MemberPhase::JoinPending) {
        if (link_->IsJoined()) {
          SetPhase(MemberPhase::Joined);
        } else if (link_->IsIdle()) {
          // The link went idle without joining. The leader's JoiningChecks sees this report and
          // starts a retry.
          SetPhase(MemberPhase::JoinFailed);
        }
      }
      break;
    case GroupSessionState::Leaving:
      if (phase_ == MemberPhase::JoinPending || phase_ == MemberPhase::Joined) {
        link_->Leave();
        SetPhase(MemberPhase::LeavePending);
      } else if (phase_ == MemberPhase::Idle) {
        // The phase can be Idle while the link is busy, for example after a leader lost its role
        // while Requesting. Reporting LeavePending keeps the group from moving on too early.
        if (!link_->IsIdle()) {
          link_->Leave();
          SetPhase(MemberPhase::LeavePending);
        }
      } else if (phase_ == MemberPhase::LeavePending) {
        if (link_->IsIdle()) {
          SetPhase(MemberPhase::Idle);
          // Followers hear of a departure only if the group had joined; a request that failed or
          // was cancelled is silent here.
          if (previousState_ == GroupSessionState::Joined) listener_->OnLeft(false);
        } else if (link_->IsJoined()) {
          // The link shows a joined session although a leave was asked for, so the leave is sent
          // again.
          link_->Leave();
        }
      } else if (phase_ == MemberPhase::JoinFailed) {
        // No Leave is needed: this phase is set when the link is idle or just after a Leave call.
        // If the link is still busy, the Idle branch above catches it on the next tick.
        SetPhase(MemberPhase::Idle);
      }
      break;
    case GroupSessionState::Joined:
      if (phase_ == MemberPhase::Idle) {
        if (firstUpdate_) {
          // A member whose first update finds the group already joined may still enter the
          // session.
          link_->Join(&sessionId_);
          SetPhase(MemberPhase::JoinPending);
        } else {
          Fail("the group joined without this member");
        }
      } else if (phase_ == MemberPhase::JoinPending) {
        if (link_->IsJoined()) {
          SetPhase(MemberPhase::Joined);
          listener_->OnJoined();
        } else if (link_->IsIdle()) {
          kDropped.Log();
          // The group carries on without this member; Update does nothing more for it.
          detached_ = true;
        }
      } else if (phase_ == MemberPhase::JoinFailed || phase_ == MemberPhase::LeavePending) {
        Fail("unexpected phase in a joined group");
      }
      break;
    case GroupSessionState::Idle:
    case GroupSessionState::Requesting:
      break;
  }
}

}  // namespace engine
