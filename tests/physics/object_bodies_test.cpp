/*
 * Checks how a body is found from the script object that owns it, or from the scene object behind
 * that owner. The fixture builds the chain from scene object to holder to script object to body,
 * and the find functions search a given world along it. The scene-level functions do the same over
 * the scene's query world and answer null while none is set. The last test also installs and
 * removes the hooks that offer these lookups to other code.
 */
#include "physics/object_bodies.h"

#include <gtest/gtest.h>

#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_types.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/hook_directory.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/scene_queries.h"

namespace engine {
namespace {

// Two scene objects whose bodies are owned by their holders' script
// objects, and one body owned by a plain script object.
class ObjectBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    holderClass_ = vm_.CreateClass("TransformHolderRef");
    RegisterTransformHolderRefClass(holderClass_.Get());
    // The holder's owner is set before its script object is made, and it links that script object
    // to the scene object.
    for (int i = 0; i < 2; ++i) {
      holders_[i].owner = &objects_[i];
      NewTransformHolderObject(&holders_[i], &owners_[i]);
      ASSERT_TRUE(owners_[i]);
    }
    // A second script object of the first holder: no body names it.
    NewTransformHolderObject(&holders_[0], &secondOwner_);
    ASSERT_TRUE(secondOwner_);
    plainClass_ = vm_.CreateClass("ObjectBodiesPlain");
    vm_.CreateObject(vm_.ObjectAllocator(), plainClass_, &plain_);
    vm_.CreateObject(vm_.ObjectAllocator(), plainClass_, &stranger_);
    ASSERT_TRUE(plain_);
    // This body is added first and given no owner, so a search for a null owner must return null
    // and not stop at it.
    nobody_ = phx::AddStaticSphere(&world_, {0, 5, 0}, 1);
    plainBody_ = Owned(phx::AddStaticSphere(&world_, {0, 0, 0}, 1), plain_);
    // Two bodies name the same owner, and the order in which they are added decides which one a
    // search returns.
    first_ = Owned(phx::AddStaticSphere(&world_, {3, 0, 0}, 1), owners_[0]);
    firstAgain_ = Owned(phx::AddStaticSphere(&world_, {4, 0, 0}, 1), owners_[0]);
    second_ = Owned(phx::AddStaticSphere(&world_, {0, 0, 3}, 1), owners_[1]);
  }
  // The bodies leave the world before the script objects that their ownerObject fields name are
  // released. The query world is unset first because it is a member of this fixture. The sources
  // are removed even when a test never installed them, so removal has to accept that.
  void TearDown() override {
    RemoveObjectBodySources();
    script::SetSceneQueryWorld(nullptr);
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    for (ScriptRef* r : {&owners_[0], &owners_[1], &secondOwner_, &plain_, &stranger_}) r->Reset();
    UnregisterTransformHolderRefHandler(&environment_);
    SetScriptEnvironment(previous_);
  }
  static phx::Body* Owned(phx::Body* body, const ScriptRef& owner) {
    body->ownerObject = owner.Get();
    return body;
  }

  // The order of these members matters: the environment is built on the VM and the query world on
  // the world, and destruction runs the other way round.
  platform::ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef holderClass_, plainClass_;
  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  CompositeObject objects_[2];
  TransformHolder holders_[2];
  ScriptRef owners_[2], secondOwner_, plain_, stranger_;
  phx::Body *nobody_ = nullptr, *plainBody_ = nullptr, *first_ = nullptr, *firstAgain_ = nullptr,
            *second_ = nullptr;
};

TEST_F(ObjectBodiesTest, AnOwnerOrItsSceneObjectLeadsToTheFirstBodyInTheWorldsOrder) {
  const struct {
    const char* what;
    ScriptObject* owner;
    phx::Body* body;
  } owners[] = {
      {"the owner itself", plain_.Get(), plainBody_},
      {"the first of the object's bodies", owners_[0].Get(), first_},
      {"another script object of the same object", secondOwner_.Get(), first_},
      {"the other object", owners_[1].Get(), second_},
      {"an owner of nothing", stranger_.Get(), nullptr},
      {"no owner", nullptr, nullptr},
  };
  // The second script object of the first holder is named by no body and still leads to first_,
  // because the match also goes through the scene object both share.
  for (const auto& c : owners) EXPECT_EQ(FindBodyOfScriptObject(world_, c.owner), c.body) << c.what;

  const CompositeObject elsewhere;
  const struct {
    const CompositeObject* object;
    phx::Body* body;
  } objects[] = {{&objects_[0], first_}, {&objects_[1], second_}, {&elsewhere, nullptr}, {nullptr, nullptr}};
  for (const auto& c : objects) EXPECT_EQ(FindBodyOfSceneObject(world_, c.object), c.body);
  // With the first body gone, the same search moves on to the next body of that owner.
  world_.RemoveBody(first_);
  first_ = nullptr;
  EXPECT_EQ(FindBodyOfSceneObject(world_, &objects_[0]), firstAgain_) << "the next one once the first goes";
}

TEST_F(ObjectBodiesTest, TheInstalledSourcesAnswerOverTheScenesQueryWorld) {
  // The attachment follows the second scene object, so its target has to lead to second_.
  TransformAttachment* follow = NewObjectFollowAttachment(&objects_[1]);
  ASSERT_NE(follow, nullptr);
  EXPECT_EQ(SceneBodyOfScriptObject(owners_[1].Get()), nullptr) << "no query world";
  EXPECT_EQ(SceneBodyOfAttachmentTarget(follow), nullptr);
  script::SetSceneQueryWorld(&query_);
  EXPECT_EQ(SceneBodyOfScriptObject(owners_[1].Get()), second_);
  EXPECT_EQ(SceneBodyOfAttachmentTarget(follow), second_) << "the attachment's target object";
  EXPECT_EQ(SceneBodyOfAttachmentTarget(nullptr), nullptr);

  // The slots are looked up once by name, and the same pointers show the state before and after
  // the removal.
  const HookSlot* resolver = FindHookSlot("ObjectBodyResolver");
  const HookSlot* collider = FindHookSlot("OrbitColliderSource");
  ASSERT_NE(resolver, nullptr);
  ASSERT_NE(collider, nullptr);
  InstallObjectBodySources();
  EXPECT_TRUE(resolver->installed());
  EXPECT_TRUE(collider->installed());
  RemoveObjectBodySources();
  EXPECT_FALSE(resolver->installed());
  EXPECT_FALSE(collider->installed());
  TransformAttachment::Release(follow);
}

}  // namespace
}  // namespace engine
