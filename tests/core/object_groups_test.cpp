#include "core/groups/object_groups.h"

#include <gtest/gtest.h>

#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// A list handed out stays as it was while the group changes (a worker may
// still be reading it); the next list shows the change.
TEST(ObjectGroupsTest, AHandedOutMemberListKeepsItsMembersWhileTheGroupChanges) {
  ScriptVm vm;
  ClassRef cls = vm.CreateClass("Member");
  ScriptRef a, b, c;
  for (ScriptRef* r : {&a, &b, &c}) vm.CreateObject(vm.ObjectAllocator(), cls, r);
  ObjectGroups groups;
  groups.Add("crew", a.Get());
  groups.Add("crew", b.Get());
  const ObjectGroups::MemberList before = groups.GetMemberList("crew");
  ASSERT_NE(before, nullptr);
  groups.Add("crew", c.Get());
  groups.Remove("crew", a.Get());
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ((*before)[0].Get(), a.Get());
  EXPECT_EQ((*before)[1].Get(), b.Get());
  const ObjectGroups::MemberList after = groups.GetMemberList("crew");
  ASSERT_EQ(after->size(), 2u);
  EXPECT_EQ((*after)[0].Get(), b.Get());
  EXPECT_EQ((*after)[1].Get(), c.Get());
  EXPECT_EQ(groups.GetMemberList("guards"), nullptr);
}

}  // namespace
}  // namespace engine
