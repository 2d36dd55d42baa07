#include "services/session/group_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "engine/time.h"
#include "services/session/in_process_group.h"

namespace engine {
namespace {

struct Recorder : GroupSessionListener {
  std::vector<std::string> events;
  void OnJoined() override { events.push_back("joined"); }
  void OnCancelled() override { events.push_back("cancelled"); }
  void OnLeft(bool byLeader) override { events.push_back(byLeader ? "left by leader" : "left"); }
  void OnSessionEnding() override { events.push_back("ending"); }
  void OnRoleChanged(bool leader) override { events.push_back(leader ? "now leader" : "now follower"); }
  void OnStatusText(const EngineString&) override {}
  void OnError(const EngineString& text, bool) override { errors.emplace_back(text.View()); }
  std::vector<std::string> errors;
  bool Saw(const char* event) const {
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  }
};

int64_t g_nowMs = 1000;
int64_t ManualTicks(void*) { return g_nowMs * 1000000; }

struct Member {
  Recorder listener;
  ScriptedSessionLink link;
  std::unique_ptr<GroupSession> session;
};

class GroupSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nowMs = 1000;
    SetTimerSource(&ManualTicks);
  }
  void TearDown() override { SetTimerSource(nullptr); }
  Member& Add() {
    members_.push_back(std::make_unique<Member>());
    Member& m = *members_.back();
    GroupChannel* channel = group_.AddMember();
    m.session = std::make_unique<GroupSession>(&m.listener, channel, &m.link);
    return m;
  }
  void Tick(int times = 1) {
    for (int t = 0; t < times; ++t) {
      for (auto& m : members_) m->session->Update(0.1f);
    }
  }
  Member& Leader() { return *members_[0]; }
  void JoinAll(int followers) {
    Add();
    for (int i = 0; i < followers; ++i) Add();
    Tick();
    Leader().session->StartRequest(SessionRequest{7, EngineString("match"), 2}, MemberDocument::NewObject());
    Tick(6);
  }

  InProcessGroup group_;
  std::vector<std::unique_ptr<Member>> members_;
};

TEST_F(GroupSessionTest, AThreeMemberGroupJoinsAndLeaves) {
  JoinAll(2);
  for (auto& m : members_) {
    EXPECT_TRUE(m->session->IsInSession());
    EXPECT_TRUE(m->listener.Saw("joined"));
    EXPECT_EQ(m->session->SessionId().View(), "backing-1");
  }
  EXPECT_EQ(members_[1]->link.joins, 1);

  Leader().session->Leave();
  Tick(6);
  for (auto& m : members_) EXPECT_TRUE(m->session->IsIdle()) << m->listener.events.size();
  EXPECT_TRUE(Leader().listener.Saw("left by leader"));
  EXPECT_TRUE(members_[1]->listener.Saw("ending"));
  EXPECT_TRUE(members_[1]->listener.Saw("left"));
  EXPECT_EQ(Leader().session->Sequence(), 1);  // advanced once, on the way out
  for (auto& m : members_) EXPECT_TRUE(m->listener.errors.empty());
}

TEST_F(GroupSessionTest, TheSequenceWrapsAndOlderReportsGoStale) {
  Add();
  Add();
  Leader().session->SetSequenceForTest(0x7ffffffe);
  Tick();  // the follower takes the sequence over
  Leader().session->StartRequest(SessionRequest{}, MemberDocument::NewObject());
  Tick(6);
  ASSERT_TRUE(Leader().session->IsInSession());
  EXPECT_TRUE(Leader().session->IsInPhase(static_cast<int32_t>(MemberPhase::Joined)));
  Leader().session->Leave();
  Leader().session->Update(0.1f);  // the leader advances: the follower's report is stale
  EXPECT_EQ(Leader().session->Sequence(), 0);
  EXPECT_TRUE(Leader().session->IsInState(static_cast<int32_t>(GroupSessionState::Leaving)));
  // A plain leave carries no request: leaving the session, no request active.
  EXPECT_TRUE(Leader().session->IsLeavingSession());
  EXPECT_FALSE(Leader().session->IsRequestActive());
  Tick(4);
  EXPECT_TRUE(Leader().session->IsIdle());
}

TEST_F(GroupSessionTest, MalformedOrMixedReportsKeepTheLeaderWaiting) {
  Add();
  Add();
  members_[1]->link.autoJoin = false;  // the follower stays JoinPending
  Tick();
  Leader().session->StartRequest(SessionRequest{}, MemberDocument::NewObject());
  Tick(5);
  // Joined and JoinPending: neither "all joined" nor "any failed".
  EXPECT_TRUE(Leader().session->IsInState(static_cast<int32_t>(GroupSessionState::Joining)));

  struct Case {
    const char* name;
    MemberDocument report;
  };
  MemberDocument fraction = MemberDocument::NewObject();
  MemberDocument::SetMember(&fraction, "state", MemberDocument::FromNumber(3.5));
  MemberDocument::SetMember(&fraction, "seq", MemberDocument::FromInt(0));
  MemberDocument outOfRange = MemberDocument::NewObject();
  MemberDocument::SetMember(&outOfRange, "state", MemberDocument::FromInt(9));
  MemberDocument::SetMember(&outOfRange, "seq", MemberDocument::FromInt(0));
  const Case cases[] = {{"not an object", MemberDocument::FromInt(3)},
                        {"a fraction", fraction},
                        {"phase out of range", outOfRange}};
  for (const Case& c : cases) {
    members_[1]->link.joined = true;
    group_.ForceReport(1, c.report);
    Leader().session->Update(0.1f);  // reads the forced report before the follower replaces it
    EXPECT_FALSE(Leader().session->IsInSession()) << c.name;
  }
  // The leader times out in Joining instead of waiting forever.
  for (int i = 0; i < 700; ++i) {
    group_.ForceReport(1, MemberDocument::FromInt(0));
    Leader().session->Update(0.1f);
  }
  EXPECT_FALSE(Leader().listener.errors.empty());
}

TEST_F(GroupSessionTest, CancelWhileRetryingEndsIdleWithOnCancelled) {
  Add();
  Add();
  Tick();
  members_[0]->link.autoComplete = false;
  Leader().session->StartRequest(SessionRequest{1, EngineString("x"), 0}, MemberDocument::NewObject());
  Tick();
  EXPECT_TRUE(Leader().session->IsRequestActive());
  group_.ChangeMembership();  // while Requesting: abandon and retry
  Leader().session->Update(0.1f);
  EXPECT_TRUE(Leader().session->IsInState(static_cast<int32_t>(GroupSessionState::Leaving)));
  // Leaving to retry still carries the request: not a leave of the session.
  EXPECT_TRUE(Leader().session->IsRequestActive());
  EXPECT_FALSE(Leader().session->IsLeavingSession());
  EXPECT_TRUE(Leader().session->IsInPhase(static_cast<int32_t>(MemberPhase::LeavePending)));
  Leader().session->Cancel();  // Leaving with Retry: only the reason changes
  Tick(4);
  EXPECT_TRUE(Leader().session->IsIdle());
  EXPECT_FALSE(Leader().session->IsRequestActive());
  EXPECT_TRUE(Leader().listener.Saw("cancelled"));
  EXPECT_EQ(Leader().link.requests, 1);  // not restarted

  // Without the cancel, the same request starts again with the new version.
  Leader().session->StartRequest(SessionRequest{1, EngineString("x"), 0}, MemberDocument::NewObject());
  Tick();
  group_.ChangeMembership();
  Tick(4);
  EXPECT_EQ(Leader().link.requests, 3);
  EXPECT_EQ(Leader().link.lastVersion, group_.MembershipVersion());
  EXPECT_TRUE(Leader().session->IsInState(static_cast<int32_t>(GroupSessionState::Requesting)));
}

TEST_F(GroupSessionTest, ANewLeaderWindsDownARequestItDidNotStart) {
  Member& first = Add();
  Member& second = Add();
  Tick();
  first.link.autoJoin = false;  // the request completes, the leader's own join does not
  second.link.autoJoin = false;
  first.session->StartRequest(SessionRequest{3, EngineString("r"), 1}, MemberDocument::NewObject());
  Tick();
  ASSERT_TRUE(first.session->IsInState(static_cast<int32_t>(GroupSessionState::Joining)));

  group_.SetLeader(1);
  first.session->Update(0.1f);  // now a follower in Joining: leaves and reports the join failed
  EXPECT_TRUE(first.listener.Saw("now follower"));
  EXPECT_TRUE(first.session->IsInPhase(static_cast<int32_t>(MemberPhase::JoinFailed)));
  EXPECT_GE(first.link.leaves, 1);
  second.session->Update(0.1f);  // takes over the shared state, then winds it down
  EXPECT_TRUE(second.listener.Saw("now leader"));
  EXPECT_TRUE(second.session->IsInState(static_cast<int32_t>(GroupSessionState::Leaving)));
  Tick(4);
  EXPECT_TRUE(second.session->IsIdle());
  EXPECT_TRUE(first.session->IsIdle());
  EXPECT_TRUE(second.listener.Saw("cancelled"));  // the request kind was still set
  EXPECT_EQ(second.link.requests, 0);             // never restarted by the new leader
  EXPECT_TRUE(first.listener.errors.empty());
  EXPECT_TRUE(second.listener.errors.empty());
}

TEST_F(GroupSessionTest, AFailedJoinRetriesTheAlternateRequestAndAStuckJoinTimesOut) {
  Member& leader = Add();
  Member& follower = Add();
  Tick();
  follower.link.autoJoin = false;
  leader.session->StartAlternateRequest(SessionRequest{4, EngineString("alt"), 0}, MemberDocument::NewObject());
  Tick();  // the follower's join is pending
  follower.link.idle = true;  // and falls through: it reports the failure
  Tick(2);
  EXPECT_TRUE(leader.session->IsInState(static_cast<int32_t>(GroupSessionState::Leaving)));
  EXPECT_TRUE(leader.session->IsRequestActive());  // leaving to retry
  follower.link.autoJoin = true;
  Tick(6);
  EXPECT_EQ(leader.link.requests, 2);  // restarted once, again the alternate request
  EXPECT_EQ(leader.link.alternateRequests, 2);
  EXPECT_TRUE(leader.session->IsInSession());
  EXPECT_TRUE(follower.session->IsInSession());
  EXPECT_TRUE(leader.listener.errors.empty());

  // A join that never settles is bounded by the leader's time limit.
  leader.session->Leave();
  Tick(6);
  ASSERT_TRUE(leader.session->IsIdle());
  follower.link.autoJoin = false;
  leader.session->StartRequest(SessionRequest{}, MemberDocument::NewObject());
  const int ticks = static_cast<int>(GroupStateTimeLimit / 0.1f);
  Tick(ticks - 5);
  EXPECT_TRUE(leader.listener.errors.empty());
  Tick(10);
  ASSERT_FALSE(leader.listener.errors.empty());
  EXPECT_TRUE(leader.session->IsInState(static_cast<int32_t>(GroupSessionState::Joining)));  // a failure changes nothing
}

TEST_F(GroupSessionTest, FollowersJoinOnTheirFirstTickOnlyAndLeaveByDetaching) {
  JoinAll(1);
  ASSERT_TRUE(Leader().session->IsInSession());
  Member& late = Add();  // constructed while the group is Joined
  late.session->Update(0.1f);
  EXPECT_EQ(late.link.joins, 1);
  late.session->Update(0.1f);
  EXPECT_TRUE(late.session->IsInSession());

  // A follower that first sees the group Joined after its first tick fails.
  const MemberDocument joinedState = group_.CurrentState();
  group_.ForceState(MemberDocument::FromInt(0));  // unreadable for its first tick
  Member& later = Add();
  later.session->Update(0.1f);
  group_.ForceState(joinedState);
  later.session->Update(0.1f);
  EXPECT_EQ(later.listener.errors.size(), 1u);
  EXPECT_EQ(later.link.joins, 0);

  // A follower whose join falls through drops out.
  Member& stray = Add();
  stray.link.autoJoin = false;
  stray.session->Update(0.1f);  // joins
  stray.link.idle = true;       // the join fell through
  stray.session->Update(0.1f);
  EXPECT_TRUE(stray.session->IsDetached());

  members_[1]->session->Leave();
  EXPECT_TRUE(members_[1]->session->IsDetached());
  const size_t before = members_[1]->listener.events.size();
  members_[1]->session->Update(0.1f);
  EXPECT_EQ(members_[1]->listener.events.size(), before);
}

TEST_F(GroupSessionTest, AnUnreadableStateIsToleratedForAWhile) {
  Add();
  Member& follower = Add();
  Tick();
  group_.ForceState(MemberDocument::FromInt(1));
  follower.session->Update(0.1f);
  g_nowMs += 120000;
  follower.session->Update(0.1f);
  EXPECT_TRUE(follower.listener.errors.empty());
  g_nowMs += 1;
  follower.session->Update(0.1f);
  EXPECT_EQ(follower.listener.errors.size(), 1u);

  // A state value outside its enumeration is unreadable too.
  MemberDocument bad = MemberDocument::NewObject();
  MemberDocument::SetMember(&bad, "state", MemberDocument::FromInt(5));
  MemberDocument::SetMember(&bad, "kind", MemberDocument::FromInt(0));
  MemberDocument::SetMember(&bad, "seq", MemberDocument::FromInt(0));
  MemberDocument::SetMember(&bad, "session", MemberDocument::FromString(""));
  GroupSession::StateDocument read;
  EXPECT_FALSE(GroupSession::ReadStateDocument(bad, &read));
}

TEST_F(GroupSessionTest, OperationsCheckRoleAndState) {
  Add();
  Member& follower = Add();
  LogCapture capture;
  follower.session->StartRequest(SessionRequest{}, MemberDocument::NewObject());
  follower.session->Cancel();
  EXPECT_EQ(follower.listener.errors.size(), 2u);
  // Each failure is logged at level 5 with its text, the role, and the state
  // and phase as numbers and names.
  std::vector<LogEntry> failures;
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.level == 5) failures.push_back(entry);
  }
  ASSERT_EQ(failures.size(), 2u);
  for (const LogEntry& entry : failures) {
    EXPECT_NE(entry.text.find("follower"), std::string::npos) << entry.text;
    EXPECT_NE(entry.text.find("state 0 idle"), std::string::npos) << entry.text;
    EXPECT_NE(entry.text.find("phase 0 idle"), std::string::npos) << entry.text;
  }
  EXPECT_NE(failures[1].text.find("Cancel"), std::string::npos);
  Leader().session->Leave();  // not Joined
  EXPECT_EQ(Leader().listener.errors.size(), 1u);
  EXPECT_TRUE(Leader().session->IsIdle());
}

}  // namespace
}  // namespace engine
