/*
 * Builds script classes whose new objects carry a replica hub, then checks that
 * CreateReceivedObject binds that replica to the received id and creator. Classes marked with a
 * net object type go through a registered factory, which records the generated names; others are
 * created directly. The fixture sets up the process-wide class registry, reference-only base class
 * and factory, and its destructor takes them down again.
 */
#include "net/replication/received_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/named_object_factories.h"
#include "engine/log_capture.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/class_registry.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;

class ReceivedObjectsTest : public testing_support::ScriptFixture {
 protected:
  ReceivedObjectsTest() {
    registry_ = NetClassRegistry::Create();
    base_ = Class("NetBase");
    SetReferenceOnlyBaseClass(base_.Get());
    hubClass_ = vm_.CreateClass("Hub");
    ReplicaHubScript::Register(hubClass_.Get());
    plain_ = Replicated("Plain", false);
    named_ = Replicated("Crated", true);
    loose_ = Class("Loose");
    // Set before the factory is registered, because MakeCrate is a plain function and reaches the
    // fixture only through this pointer.
    current_ = this;
    RegisterNamedObjectFactory("Crate", &MakeCrate);
  }
  ~ReceivedObjectsTest() override {
    UnregisterNamedObjectFactory("Crate");
    current_ = nullptr;
    // The script objects are released before the registry and classes they were made from.
    objects_.clear();
    hubs_.clear();
    NetClassRegistry::Destroy();
    SetReferenceOnlyBaseClass(nullptr);
    RegistryScriptClasses().ReleaseAll(nullptr, false);
  }

  // A class with a replicated int and a replica member that each new
  // object fills with a hub; registered with the class registry.
  ClassRef Replicated(const char* name, bool referenceOnly) {
    ClassLayout* layout = nullptr;
    ClassRef made = Class(name, &layout);
    if (referenceOnly) {
      // Needs base_, so the constructor creates the base class before any reference-only class.
      layout->SetParent(base_);
      layout->AddAttribute(kNetObjectTypeAttribute, {ScriptValue::FromString("Crate")});
    }
    layout->AddMember("count", FieldMember, ScriptType::Int()).AddAttribute(net_attributes::ReplicatedField);
    layout->AddMember("replica", FieldMember, ScriptType::Object("Hub")).AddAttribute(net_attributes::ObjectId);
    made->InstanceHook() = [this](ScriptRef instance) {
      hubs_.push_back(Object(hubClass_));
      // Index 1 is the replica member, added after count; a member inserted before it would shift
      // the index. SetField returns 0 on success, which the hook turns into true.
      return platform::SetField(instance.Get(), 1, ScriptValue::FromObject(hubs_.back().Get())) == 0;
    };
    // Registered last, once the members and their attributes are in the layout.
    EXPECT_NE(registry_->RegisterPeerClass(ClassOrObjectRef::FromClass(made)), nullptr);
    return made;
  }

  static bool MakeCrate(std::string_view, const NamedObjectParams& params, ScriptRef* out) {
    current_->names_.emplace_back(params.name.View());
    *out = current_->Object(current_->named_);
    return true;
  }

  static inline ReceivedObjectsTest* current_ = nullptr;
  NetClassRegistry* registry_ = nullptr;
  ClassRef base_, hubClass_, plain_, named_, loose_;
  std::vector<ScriptRef> hubs_;
  std::vector<std::string> names_;
};

TEST_F(ReceivedObjectsTest, PlainAndNamedObjectsGetTheirReplicaBound) {
  ScriptRef object;
  ReplicaObject* replica = nullptr;
  ASSERT_TRUE(CreateReceivedObject(plain_, 5, PeerRef{1, 33}, &object, WeakRef(), &replica));
  ASSERT_NE(replica, nullptr);
  EXPECT_EQ(replica, ReplicaHubScript::NativeOf(hubs_.back().Get()));
  EXPECT_EQ(replica->Id(), 5);
  EXPECT_EQ(replica->creator.value, 33u);
  EXPECT_EQ(replica->Object().Get(), object.Get());
  // The plain class has no net object type attribute, so the factory must not have run.
  EXPECT_TRUE(names_.empty());

  ScriptRef first;
  ScriptRef second;
  ASSERT_TRUE(CreateReceivedObject(named_, 6, PeerRef{}, &first, WeakRef(), &replica));
  ASSERT_TRUE(CreateReceivedObject(named_, 7, PeerRef{}, &second, WeakRef(), &replica));
  ASSERT_EQ(names_.size(), 2u);
  // Numbers are checked relative to the counter, which outlives a test. If it reads 8 after both
  // creations, the names must end in 7 and 8.
  const uint32_t n = ReceivedObjectCounter() - 1;
  EXPECT_EQ(names_[0], "Crate_net" + std::to_string(n));
  EXPECT_EQ(names_[1], "Crate_net" + std::to_string(n + 1));
  EXPECT_EQ(replica->Object().Get(), second.Get());
}

TEST_F(ReceivedObjectsTest, FailuresCreateNothingAndLogOnce) {
  LogCapture capture;
  ScriptRef object;
  ReplicaObject* replica = nullptr;
  // This class was never registered and has no replica member.
  EXPECT_FALSE(CreateReceivedObject(loose_, 1, PeerRef{}, &object, WeakRef(), &replica));
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(capture.Count(), 1u);

  UnregisterNamedObjectFactory("Crate");
  // Restarts the count, so each failure is held to one log entry of its own.
  capture.Clear();
  EXPECT_FALSE(CreateReceivedObject(named_, 2, PeerRef{}, &object, WeakRef(), &replica));
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(replica, nullptr);
}

}  // namespace
}  // namespace engine
