#pragma once
// GroupSession: keeps a group of members in step while the group joins,
// holds and leaves one backing session of the online service. One member is
// the leader: it drives the five-state machine and publishes it as the
// shared state document; every member publishes a report of its own phase.
// The session talks to nothing itself: a GroupChannel carries the documents
// between the members, a SessionLink requests, joins and leaves backing
// sessions, and the listener (the owner) hears of joins, departures, role
// changes, failures and a status line. The owner calls Update once per
// tick; everything runs on that thread.
//
// Peer documents are outside input: a state document or member report
// whose numbers are outside their enumerations or the sequence range, or
// not integers, is unreadable (never applied in part).
#include <cstdint>

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

enum class GroupSessionState : int32_t { Idle = 0, Requesting = 1, Joining = 2, Joined = 3, Leaving = 4 };
enum class MemberPhase : int32_t { Idle = 0, JoinPending = 1, JoinFailed = 2, Joined = 3, LeavePending = 4 };
enum class RequestKind : int32_t { None = 0, Alternate = 1, Standard = 2 };
enum class LeaveReason : int32_t { None = 0, Stop = 1, Retry = 2 };

inline constexpr int32_t GroupSequenceModulus = 0x7fffffff;
// How long a follower tolerates an unreadable state document (milliseconds).
inline constexpr uint32_t InvalidStateToleranceMs = 120000;
// The leader's limit for Joining and Leaving (seconds of frame time).
inline constexpr float GroupStateTimeLimit = 60.0f;

struct SessionRequest {
  int32_t id = -1;
  EngineString text;
  int32_t value = 0;
  // Id and value only; the text is ignored.
  bool Equals(const SessionRequest& other) const { return id == other.id && value == other.value; }
  EngineString Describe() const;
};

const char* GroupSessionStateName(int32_t state);
const char* MemberPhaseName(int32_t phase);
const char* RequestKindName(int32_t kind);

class GroupSessionListener {
 public:
  virtual ~GroupSessionListener() = default;
  virtual void OnJoined() = 0;
  virtual void OnCancelled() = 0;
  virtual void OnLeft(bool byLeader) = 0;
  virtual void OnSessionEnding() = 0;
  virtual void OnRoleChanged(bool isLeader) = 0;
  virtual void OnStatusText(const EngineString& text) = 0;
  virtual void OnError(const EngineString& text, bool flag) = 0;
};

class SessionLink {
 public:
  virtual ~SessionLink() = default;
  virtual void StartRequest(const SessionRequest* request, const MemberDocument* document, uint32_t version) = 0;
  virtual void StartAlternateRequest(const SessionRequest* request, const MemberDocument* document,
                                     uint32_t version) = 0;
  virtual void Join(const EngineString* sessionId) = 0;
  virtual void Leave() = 0;
  virtual bool IsRequestComplete() = 0;
  virtual bool IsJoined() = 0;
  virtual bool IsIdle() = 0;
  virtual EngineString GetSessionId() = 0;
};

class GroupChannel {
 public:
  virtual ~GroupChannel() = default;
  virtual bool IsLeader() = 0;
  virtual void PublishMemberReport(const MemberDocument* report) = 0;
  virtual void PublishState(const MemberDocument* state) = 0;
  virtual MemberDocument ReadState() = 0;
  // Appends a copy of every member's current report (the caller frees them).
  virtual void ReadMemberReports(EngineArray* out) = 0;  // MemberDocument*
  virtual uint32_t GetMembershipVersion() = 0;
};

class GroupSession {
 public:
  GroupSession(GroupSessionListener* listener, GroupChannel* channel, SessionLink* link);

  void StartRequest(const SessionRequest& request, const MemberDocument& document);
  void StartAlternateRequest(const SessionRequest& request, const MemberDocument& document);
  void Cancel();
  void Leave();
  // One tick; `deltaSeconds` is the frame's time.
  void Update(float deltaSeconds);

  bool IsIdle() const { return state_ == GroupSessionState::Idle; }
  bool IsRequestActive() const;
  bool IsInSession() const { return state_ == GroupSessionState::Joined && phase_ == MemberPhase::Joined; }
  bool IsLeavingSession() const { return state_ == GroupSessionState::Leaving && requestKind_ == RequestKind::None; }
  bool IsDetached() const { return detached_; }
  bool IsInState(int32_t state) const { return static_cast<int32_t>(state_) == state; }
  bool IsInPhase(int32_t phase) const { return static_cast<int32_t>(phase_) == phase; }
  bool IsLeader() const { return isLeader_; }
  GroupSessionState State() const { return state_; }
  MemberPhase Phase() const { return phase_; }
  int32_t Sequence() const { return sequence_; }
  const EngineString& SessionId() const { return sessionId_; }

  // Reading peer documents (outside input); exposed for the checks.
  struct StateDocument {
    int32_t state = 0;
    int32_t kind = 0;
    int32_t sequence = 0;
    EngineString sessionId;
  };
  static bool ReadStateDocument(const MemberDocument& document, StateDocument* out);
  static bool ReadMemberReport(const MemberDocument* report, int32_t* phase, int32_t* sequence);
  // Only for tests that start near the sequence's end.
  void SetSequenceForTest(int32_t sequence) { sequence_ = sequence; }

 private:
  void Start(const SessionRequest& request, const MemberDocument& document, RequestKind kind, const char* name);
  void SetState(GroupSessionState state);
  void SetPhase(MemberPhase phase);
  void PublishStatusText();
  void PublishStateDocument();
  void PublishReport();
  bool CheckMemberPhases(MemberPhase wanted, int32_t mode);
  void LeaderStep();
  void JoiningChecks();
  void LeavingCheck();
  void FollowerStep();
  void HandleRoleChange();
  void Fail(const char* text);
  void FailNotLeader(const char* operation);
  void FailNotAllowed(const char* operation);

  GroupSessionListener* listener_;
  SessionLink* link_;
  GroupChannel* channel_;
  GroupSessionState state_ = GroupSessionState::Idle;
  int32_t sequence_ = 0;
  GroupSessionState previousState_ = GroupSessionState::Idle;
  MemberPhase phase_ = MemberPhase::Idle;
  int32_t acknowledgedSequence_ = 0;
  RequestKind requestKind_ = RequestKind::None;
  LeaveReason leaveReason_ = LeaveReason::None;
  bool isLeader_ = false;
  SessionRequest request_;
  MemberDocument requestDocument_;
  bool firstUpdate_ = true;
  bool detached_ = false;
  bool failedThisStep_ = false;
  uint64_t invalidSince_ = 0;  // tick + 1; 0 = not waiting
  float stateTimer_ = 0.0f;
  EngineString sessionId_;
  uint32_t membershipVersion_ = 1;
};

}  // namespace engine
