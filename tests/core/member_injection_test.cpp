/*
 * Tests how FindInjectableMembers pairs a class's members with candidate objects and how
 * InjectMembers then stores those candidates in an instance. A pair is two indices: the member's
 * place in the class layout and the candidate's place in the array. The fixture builds one script
 * class whose members each stand for a different rule, and the tests vary the candidates, the flag
 * and the pairs already in the list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/motion/motion_module.h"
#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// A VM with the engine's component class, two component classes derived
// from it, a class that is no component, and a script class whose members
// ask for components.
class MemberInjectionTest : public ::testing::Test {
 protected:
  // The order of the AddMember calls gives the member indices that the tests expect, so a new
  // member belongs at the end. The parent links make LightPart and BodyPart components; Plain has
  // none, which is why member 3 stays unpaired even with a Plain object at hand.
  void SetUp() override {
    component_ = Make("Component");
    light_ = Make("LightPart");
    platform::LayoutOf(light_.Get())->SetParent(component_);
    body_ = Make("BodyPart");
    platform::LayoutOf(body_.Get())->SetParent(component_);
    other_ = Make("Plain");
    owner_ = Make("Lamp");
    ClassLayout* layout = platform::LayoutOf(owner_.Get());
    layout->AddMember("count", platform::FieldMember, ScriptType::Int()).AddAttribute(InjectAttributeName);  // 0
    layout->AddMember("light", platform::FieldMember, ScriptType::Object("LightPart"))
        .AddAttribute(InjectAttributeName);  // 1
    layout->AddMember("body", platform::FieldMember, ScriptType::Object("BodyPart"));  // 2: no attribute
    layout->AddMember("plain", platform::FieldMember, ScriptType::Object("Plain"))
        .AddAttribute(InjectAttributeName);  // 3: no component
    layout->AddMember("spare", platform::FieldMember, ScriptType::Object("BodyPart"))
        .AddAttribute(InjectAttributeName, {ScriptValue::FromInt(1)});  // 4: flagged
    layout->AddMember("any", platform::PropertyMember, ScriptType::Object("Component"))
        .AddAttribute(InjectAttributeName);  // 5
  }
  ClassRef Make(std::string_view name) { return vm_.CreateClass(name, NameHash(name)); }
  // Tests put raw pointers from Get() into their candidate arrays, so the returned reference must
  // stay in a local as long as the array is used.
  ScriptRef Object(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }

  // Declared before the class references, so it is destroyed after them.
  platform::ScriptVm vm_;
  ClassRef component_, light_, body_, other_, owner_;
};

TEST_F(MemberInjectionTest, ComponentMembersWithTheAttributeTakeTheFirstFittingCandidate) {
  // The plain object comes first, so a search that took candidate 0 without checking its class
  // would fail.
  ScriptRef plain = Object(other_), body = Object(body_), light = Object(light_);
  ScriptObject* candidates[] = {plain.Get(), body.Get(), light.Get()};
  struct Case {
    bool skipFlagged;
    std::vector<InjectionPair> expected;
  } cases[] = {
      // light -> the light part; spare (flagged) -> the body part; any
      // component -> the first component among the candidates (the body).
      {false, {{1, 2}, {4, 1}, {5, 1}}},
      {true, {{1, 2}, {5, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<InjectionPair> pairs;
    FindInjectableMembers(pairs, owner_.Get(), candidates, 3, c.skipFlagged);
    ASSERT_EQ(pairs.size(), c.expected.size()) << c.skipFlagged;
    for (size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].member, c.expected[i].member) << c.skipFlagged << " " << i;
      EXPECT_EQ(pairs[i].candidate, c.expected[i].candidate) << c.skipFlagged << " " << i;
    }
  }
  // A member paired already keeps its pair; the list stays in member order.
  std::vector<InjectionPair> pairs = {{1, 0}, {9, 0}};
  // Member 1 keeps candidate 0 although the light at 2 would fit. Member 4 is flagged and skipped,
  // so only {5, 1} is new, and it lands between 1 and 9 rather than at the end.
  FindInjectableMembers(pairs, owner_.Get(), candidates, 3, true);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].member, 1);
  EXPECT_EQ(pairs[0].candidate, 0);
  EXPECT_EQ(pairs[1].member, 5);
  EXPECT_EQ(pairs[2].member, 9);
}

TEST_F(MemberInjectionTest, NoFittingCandidateAddsNoPair) {
  ScriptRef plain = Object(other_);
  ScriptRef lamp = Object(owner_);
  // Neither class derives from Component, and the null entry has to be passed over.
  ScriptObject* candidates[] = {plain.Get(), lamp.Get(), nullptr};
  std::vector<InjectionPair> pairs;
  FindInjectableMembers(pairs, owner_.Get(), candidates, 3, false);
  EXPECT_TRUE(pairs.empty());
  FindInjectableMembers(pairs, owner_.Get(), nullptr, 0, false);
  FindInjectableMembers(pairs, nullptr, candidates, 3, false);
  EXPECT_TRUE(pairs.empty());
}

TEST_F(MemberInjectionTest, InjectedMembersHoldCountedReferencesToTheirCandidates) {
  ScriptRef lamp = Object(owner_);
  ScriptRef body = Object(body_), light = Object(light_);
  ScriptObject* candidates[] = {body.Get(), light.Get()};
  std::vector<InjectionPair> pairs;
  FindInjectableMembers(pairs, owner_.Get(), candidates, 2, false);
  // Read after the pairing, so the difference below is what InjectMembers alone adds.
  const int32_t before = light->refCount;
  // A pair outside the candidates or the members sets nothing.
  pairs.push_back({2, 7});
  pairs.push_back({40, 0});
  // The layout has members 0 to 5 and the array candidates 0 and 1: {2, 7} fails on the candidate,
  // {40, 0} on the member.
  InjectMembers(pairs, lamp.Get(), candidates, 2);
  ScriptValue held;
  ASSERT_EQ(platform::GetField(lamp.Get(), 1, &held), 0);
  EXPECT_EQ(held.AsObject(), light.Get());
  // Drops the reference this local holds, which would otherwise show up in the count.
  held = ScriptValue();
  EXPECT_EQ(light->refCount, before + 1);  // the member's own count
  ASSERT_EQ(platform::GetField(lamp.Get(), 5, &held), 0);
  EXPECT_EQ(held.AsObject(), body.Get());
  held = ScriptValue();
  ASSERT_EQ(platform::GetField(lamp.Get(), 2, &held), 0);
  EXPECT_EQ(held.AsObject(), nullptr);
}

}  // namespace
}  // namespace engine
