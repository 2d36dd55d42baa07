/*
 * Drives volume components by hand: a test gives a component an owner and a descriptor, calls its
 * enter, leave and flag hooks, and reads the effect from a state registry or a switch target. The
 * fixtures publish those two through global setters and clear them again before the objects die. A
 * separate test checks that the declared volume types produce matching descriptors and parts.
 */
#include "core/objects/volumes/state_volumes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/objects/volumes/volume_module.h"
#include "core/objects/volumes/switch_volume.h"
#include "core/objects/volumes/volume_types.h"
#include "engine/stream.h"
#include "entity_test_support.h"

namespace engine {
namespace {

float ValueOf(const NamedStateRegistry& r, const char* name) {
  float v = -1.0f;
  EXPECT_TRUE(r.GetValue(EngineString(name), &v)) << name;
  return v;
}

// Push takes name, value and id, and answers 1 for an accepted request, not the number held.
// Pushing 1 as id 1, 2 as id 2 and 3 as id 1 leaves two requests with 3 applying; it still applies
// when id 2 goes, and with none left the state reads 0. Remove answers false for an undeclared
// state but true for an id without a request.
TEST(NamedStateRegistryTest, RequestsStackNewestFirstOnePerId) {
  NamedStateRegistry r;
  const EngineString fog("fog");
  EXPECT_EQ(r.Push(fog, 1.0f, 0), 0) << "undeclared";
  EXPECT_FALSE(r.Remove(fog, 0.0f, 0));
  ASSERT_TRUE(r.DeclareState(fog));
  EXPECT_EQ(r.Push(fog, 1.0f, 1), 1);
  EXPECT_EQ(r.Push(fog, 2.0f, 2), 1);
  EXPECT_EQ(r.Push(fog, 3.0f, 1), 1);  // id 1 refreshed, not added
  EXPECT_EQ(r.RequestCount(fog), 2);
  EXPECT_EQ(ValueOf(r, "fog"), 3.0f);
  EXPECT_TRUE(r.Remove(fog, 0.0f, 2));  // the newest: the next one applies
  EXPECT_EQ(ValueOf(r, "fog"), 3.0f);
  EXPECT_TRUE(r.Remove(fog, 0.0f, 1));
  EXPECT_EQ(ValueOf(r, "fog"), 0.0f);
  EXPECT_TRUE(r.Remove(fog, 0.0f, 7)) << "a state without that request";
}

class StateVolumeTest : public EntityWorldsTest {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    ASSERT_TRUE(InitVolumeModule());
    SetNamedStateRegistry(&registry);
    // Requests for undeclared states are refused, so the states that World() names are declared
    // first, the number 7 in its text form.
    for (const char* name : {"dark", "quiet", "7", "fog"}) registry.DeclareState(EngineString(name));
    owner.name = "gate";
  }
  void TearDown() override {
    // The registry is a member and dies with the fixture, so the global pointer must not outlast
    // it.
    SetNamedStateRegistry(nullptr);
    ShutdownVolumeModule();
    EntityWorldsTest::TearDown();
  }
  template <class D>
  void Give(VolumeComponent& c, D* d) {
    c.SetOwner(&owner);
    // Adopt hands the new descriptor over to the component's reference, so the callers never
    // delete d.
    c.SetDescriptor(CountedRef::Adopt(d));
  }
  // Two of the three tables carry the owner's name, gate. In the last one the name stands between
  // the other keys, so a match must not depend on key order.
  static DocumentNode World() {
    DocumentNode node;
    DocumentTextError error;
    EXPECT_TRUE(ParseDocumentText(R"(volumeStates = [
        { name = "gate", light = "dark" },
        { name = "other", light = "fog" },
        { sound = "quiet", name = "gate", level = 7 }])",
                                  node, error));
    return node;
  }

  NamedStateRegistry registry;
  CompositeObject owner;
};

TEST_F(StateVolumeTest, EveryTableNamedLikeTheVolumeAddsItsEntries) {
  StateVolumeComponent c;
  Give(c, new ToggleVolumeDescriptor());
  c.BuildStates(&registry, World());
  ASSERT_EQ(c.states.size(), 3u);
  // The name key only selects a table and makes no entry. The first gate table gives light, the
  // second sound and level, in document order, and fog from the other table is skipped.
  EXPECT_EQ(c.states[0].key.View(), "light");
  EXPECT_EQ(c.states[0].state.View(), "dark");
  EXPECT_EQ(c.states[1].state.View(), "quiet");
  EXPECT_EQ(c.states[2].key.View(), "level");
  EXPECT_EQ(c.states[2].state.View(), "7");  // a number, as text
  c.BuildStates(&registry, World());
  // Building again appends, 3 + 3 entries, and does not replace.
  EXPECT_EQ(c.states.size(), 6u);
  StateVolumeComponent none;
  none.BuildStates(nullptr, World());
  EXPECT_TRUE(none.states.empty());
}

TEST_F(StateVolumeTest, SourcesRequestTheStatesWhileInsideAndEnabled) {
  StateVolumeComponent c;
  Give(c, new ToggleVolumeDescriptor());
  c.BuildStates(&registry, World());
  c.OnSourceEntered(1);
  c.OnSourceEntered(2);  // the same id 0: one request per state
  EXPECT_EQ(registry.RequestCount(EngineString("dark")), 1);
  // Both sources share the one request, so the first leave already removes it.
  c.OnSourceLeft(1);
  EXPECT_EQ(registry.RequestCount(EngineString("dark")), 0);
  EXPECT_EQ(registry.RequestCount(EngineString("quiet")), 0);

  c.Disable();
  c.OnSourceEntered(1);
  EXPECT_EQ(registry.RequestCount(EngineString("dark")), 0) << "disabled volumes leave the states";
}

// The hook takes the new flags, then the old ones. Going from set to 0 disables a following volume
// and the way back enables it; without followOwnerEnabled the volume stays enabled through both
// calls.
TEST_F(StateVolumeTest, OwnerFlagDrivesTheVolumeOnlyWhenFollowed) {
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow);
    StateVolumeComponent c;
    auto* d = new ToggleVolumeDescriptor();
    d->followOwnerEnabled = follow;
    Give(c, d);
    c.OnOwnerFlagsChanged(0, StateVolumeComponent::OwnerEnabledFlag);
    EXPECT_EQ(c.IsEnabled(), !follow);
    c.OnOwnerFlagsChanged(StateVolumeComponent::OwnerEnabledFlag, 0);
    EXPECT_TRUE(c.IsEnabled());
  }
}

TEST_F(StateVolumeTest, ParameterVolumePushesItsValuesOnEnter) {
  ParameterVolumeComponent c;
  auto* d = new ParameterVolumeDescriptor();
  // The state "missing" is not declared in the registry, the case in which Push accepts nothing;
  // fog must still arrive with 0.75.
  d->parameters = {{"fog", "", 0.75f}, {"missing", "", 1.0f}};
  Give(c, d);
  c.OnSourceEntered(3);
  EXPECT_EQ(ValueOf(registry, "fog"), 0.75f);
  EXPECT_EQ(registry.RequestCount(EngineString("fog")), 1);
  SetNamedStateRegistry(nullptr);
  c.ApplyParameters();  // no registry: nothing, no crash
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(VolumeTypesTest, EachTypeMakesItsDescriptorAndPartUnderTheVolumeKey) {
  ASSERT_TRUE(RegisterVolumeTypes());
  EXPECT_TRUE(RegisterVolumeTypes()) << "declaring again keeps the records";
  const TypeKey* volumeKey = GetVolumeDescriptorTypeKey();
  ASSERT_TRUE(TypeKey::IsSet(volumeKey));
  const struct {
    const char* type;
    const TypeKey* key;
    // The lambdas return the cast pointer, which becomes a bool here: null, for a part of another
    // type, reads as false.
    std::function<bool(RefHolderBase*)> isPart;
  } cases[] = {
      {type_names::VolumeDescriptor, volumeKey, [](RefHolderBase* p) { return dynamic_cast<VolumeComponent*>(p); }},
      {type_names::ParameterVolumeDescriptor, GetParameterVolumeTypeKey(),
       [](RefHolderBase* p) { return dynamic_cast<ParameterVolumeComponent*>(p); }},
      {type_names::ToggleVolumeDescriptor, GetStateVolumeTypeKey(),
       [](RefHolderBase* p) { return dynamic_cast<StateVolumeComponent*>(p); }},
      {type_names::SwitchVolumeDescriptor, GetSwitchVolumeTypeKey(),
       [](RefHolderBase* p) { return dynamic_cast<SwitchVolumeComponent*>(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const PropertyDesc* type = FindVolumePartType(c.type);
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(type->defaultDescriptor);
    const auto* d = dynamic_cast<const VolumeDescriptor*>(type->defaultDescriptor.GetAs<DescriptorBase>());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetTypeName(), c.type) << "documents name the declared type";
    // IsA has to hold for a key and itself too, since the first case compares volumeKey with
    // volumeKey.
    EXPECT_TRUE(c.key->IsA(*volumeKey));
    RefHolderBase* part = CreatePartFromDescriptor(type->defaultDescriptor);
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(c.isPart(part));
    delete part;
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class SwitchVolumeTest : public EntityWorldsTest {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    SetSceneSwitchTarget(&target);
    owner.name = "lever";
  }
  void TearDown() override {
    SetSceneSwitchTarget(nullptr);
    EntityWorldsTest::TearDown();
  }
  // A component whose descriptor is read from `text`, attached to the scene.
  SwitchVolumeDescriptor* Make(SwitchVolumeComponent& c, std::string_view text) {
    auto* d = new SwitchVolumeDescriptor();
    DocumentNode node;
    DocumentTextError error;
    EXPECT_TRUE(ParseDocumentText(text, node, error));
    // Reading comes before SetDescriptor and AttachVolume, so the component meets a filled
    // descriptor. The returned pointer is borrowed and the caller must not delete it.
    d->ReadNode(node);
    c.SetOwner(&owner);
    c.SetDescriptor(CountedRef::Adopt(d));
    c.AttachVolume(VolumePlacement{}, 0);
    return d;
  }
  bool Switch(const char* name) {
    bool on = false;
    // The result says whether the switch has a value, the out parameter whether it is on, so an
    // unset switch fails here and does not pass as off.
    EXPECT_TRUE(target.GetSwitch(EngineString(name), &on)) << name;
    return on;
  }

  SwitchTarget target;
  CompositeObject owner;
};

TEST_F(SwitchVolumeTest, EntrySetsTheOffListThenTheOnList) {
  SwitchVolumeComponent c;
  const SwitchVolumeDescriptor* d = Make(c, R"(switches = { a = true, b = false, c = true }, valueA = 2)");
  ASSERT_EQ(d->switchesOn, (StringList{"a", "c"}));
  ASSERT_EQ(d->switchesOff, (StringList{"b"}));
  EXPECT_EQ(d->valueA, 2);
  c.OnFirstSourceEntered();
  c.OnSourceEntered(0);
  EXPECT_EQ(target.SetCount(), 6) << "first entry applies twice";
  EXPECT_TRUE(Switch("a"));
  EXPECT_FALSE(Switch("b"));
  EXPECT_TRUE(Switch("c"));

  c.Disable();
  c.OnSourceEntered(0);
  EXPECT_EQ(target.SetCount(), 6) << "disabled: no switching";
  target.suppressed = true;
  c.OnFirstSourceEntered();
  EXPECT_EQ(target.SetCount(), 6) << "a suppressed target refuses";
}

// A change that includes the lock bit is ignored: from kOn | kLock to 0 both bits differ, so the
// volume stays enabled. From kOn to 0 it is disabled, and back to kOn it is enabled with its
// switches reset, after which the target has no value for a.
TEST_F(SwitchVolumeTest, FollowingTheOwnerDisablesAndResetsOnReturn) {
  SwitchVolumeComponent c;
  Make(c, R"(switches = { a = true }, followOwnerEnabled = true)");
  c.OnFirstSourceEntered();
  constexpr uint32_t kOn = SwitchVolumeComponent::OwnerEnabledFlag;
  constexpr uint32_t kLock = SwitchVolumeComponent::OwnerLockFlag;
  c.OnOwnerFlagsChanged(0, kOn | kLock);
  EXPECT_TRUE(c.IsEnabled()) << "the lock bit changed too: nothing";
  c.OnOwnerFlagsChanged(0, kOn);
  EXPECT_FALSE(c.IsEnabled());
  c.OnOwnerFlagsChanged(kOn, 0);
  EXPECT_TRUE(c.IsEnabled());
  bool on = false;
  EXPECT_FALSE(target.GetSwitch(EngineString("a"), &on)) << "switches reset";
}

TEST_F(SwitchVolumeTest, DescriptorRoundTripsAndATargetGoneMakesEntryANoOp) {
  SwitchVolumeComponent c;
  SwitchVolumeDescriptor* d = Make(c, R"(switches = { a = true, b = false }, followOwnerEnabled = true)");
  DocumentNode node;
  d->WriteNode(node);
  SwitchVolumeDescriptor fromNode;
  fromNode.ReadNode(node);
  EXPECT_EQ(fromNode.switchesOn, d->switchesOn);
  EXPECT_EQ(fromNode.switchesOff, d->switchesOff);
  EXPECT_TRUE(fromNode.followOwnerEnabled);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  d->WriteBinary(writer);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  SwitchVolumeDescriptor fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  EXPECT_EQ(fromBinary.switchesOff, d->switchesOff);

  {
    // The descriptor's target is swapped for one that dies at the end of this block. Entry must
    // notice the dead reference and also not fall back to the fixture's target, whose count stays
    // 0.
    SwitchTarget gone;
    d->switchTarget.Assign(&gone);
  }
  c.OnFirstSourceEntered();  // the target died: nothing, no crash
  EXPECT_EQ(target.SetCount(), 0);
}

}  // namespace
}  // namespace engine
