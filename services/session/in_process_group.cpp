/*
 * Lets group members exchange documents through fields of one shared group object. Each channel
 * keeps a pointer to the group and its own index, which picks its report slot and decides whether
 * it leads. Writes are seen by the other channels at once and without locks, so a channel must not
 * outlive its group.
 */
#include "services/session/in_process_group.h"

namespace engine {

class InProcessGroup::Channel : public GroupChannel {
 public:
  Channel(InProcessGroup* group, int32_t index) : group_(group), index_(index) {}
  bool IsLeader() override { return group_->leader_ == index_; }
  void PublishMemberReport(const MemberDocument* report) override { group_->reports_[index_] = *report; }
  void PublishState(const MemberDocument* state) override { group_->state_ = *state; }
  MemberDocument ReadState() override { return group_->state_; }
  void ReadMemberReports(EngineArray* out) override {
    for (const MemberDocument& report : group_->reports_) {
      // Each call makes new heap copies and hands their pointers to the array; the channel keeps
      // none of them.
      MemberDocument* copy = new MemberDocument(report);
      out->Grow(ElementWordOf<MemberDocument*>(), &copy);
    }
  }
  uint32_t GetMembershipVersion() override { return group_->version_; }

 private:
  InProcessGroup* group_;
  int32_t index_;
};

InProcessGroup::InProcessGroup() = default;
InProcessGroup::~InProcessGroup() = default;

GroupChannel* InProcessGroup::AddMember() {
  const int32_t index = static_cast<int32_t>(members_.size());
  // Grows together with members_, so one index fits both.
  reports_.emplace_back();
  members_.push_back(std::make_unique<Channel>(this, index));
  ++version_;
  return members_.back().get();
}

void InProcessGroup::ForceReport(int32_t member, const MemberDocument& report) {
  if (member >= 0 && member < static_cast<int32_t>(reports_.size())) reports_[member] = report;
}

}  // namespace engine
