#pragma once
// An in-process group for group sessions: the place the members' channels
// share (the state document, one report per member, the leader, the
// membership version), and a scripted backing-session link whose answers
// the owner sets. A whole group runs in one thread, which is how the sample
// run and the tests drive it.
#include <cstdint>
#include <memory>
#include <vector>

#include "services/session/group_session.h"

namespace engine {

class InProcessGroup {
 public:
  InProcessGroup();
  ~InProcessGroup();
  InProcessGroup(const InProcessGroup&) = delete;
  InProcessGroup& operator=(const InProcessGroup&) = delete;

  // A channel for a new member (the group owns it); the membership version
  // changes.
  GroupChannel* AddMember();
  void SetLeader(int32_t member) { leader_ = member; }
  int32_t Leader() const { return leader_; }
  // Replaces a member's report with any document (a peer that misbehaves).
  void ForceReport(int32_t member, const MemberDocument& report);
  void ForceState(const MemberDocument& state) { state_ = state; }
  const MemberDocument& CurrentState() const { return state_; }
  uint32_t MembershipVersion() const { return version_; }
  void ChangeMembership() { ++version_; }

 private:
  class Channel;
  std::vector<std::unique_ptr<Channel>> members_;
  std::vector<MemberDocument> reports_;
  MemberDocument state_;
  int32_t leader_ = 0;
  uint32_t version_ = 1;
};

// A backing-session link with answers set by the owner. By default a
// request completes at once with the id "backing-1" and its maker in the
// session, a join succeeds at once and a leave makes the member idle.
class ScriptedSessionLink : public SessionLink {
 public:
  bool autoComplete = true;
  bool autoJoin = true;
  bool requestComplete = false;
  bool joined = false;
  bool idle = true;
  int32_t requests = 0;
  int32_t alternateRequests = 0;  // of `requests`, those started as the alternate one
  int32_t joins = 0;
  int32_t leaves = 0;
  uint32_t lastVersion = 0;
  EngineString sessionId{"backing-1"};

  void StartRequest(const SessionRequest*, const MemberDocument*, uint32_t version) override { Begin(version); }
  void StartAlternateRequest(const SessionRequest*, const MemberDocument*, uint32_t version) override {
    ++alternateRequests;
    Begin(version);
  }
  void Join(const EngineString*) override {
    ++joins;
    idle = false;
    if (autoJoin) joined = true;
  }
  void Leave() override {
    ++leaves;
    joined = false;
    requestComplete = false;
    idle = true;
  }
  bool IsRequestComplete() override { return requestComplete; }
  bool IsJoined() override { return joined; }
  bool IsIdle() override { return idle; }
  EngineString GetSessionId() override { return sessionId; }

 private:
  void Begin(uint32_t version) {
    ++requests;
    lastVersion = version;
    idle = false;
    requestComplete = autoComplete;
    // The member whose request made the backing session is in it.
    if (autoComplete && autoJoin) joined = true;
  }
};

}  // namespace engine
