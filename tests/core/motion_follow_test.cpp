/*
 * Drives follow and rail components through an entity's update and checks where the entity ends up
 * and which script events are posted. A component is joined to an entity, given its targets as
 * node attachment objects and perhaps a controller, and then runs inside UpdateTransform with the
 * global frame time. Events go to the object in weakSelf through member handles kept outside the
 * components, and wait in the VM's queue until Pump. One test runs the update on a second thread
 * against script access, and the last goes through the script classes themselves.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/motion/approach_controllers.h"
#include "core/motion/follow_components.h"
#include "entity_test_support.h"
#include "motion_test_support.h"
#include "script/jobbindings/approach_classes.h"
#include "script/jobbindings/follow_classes.h"

namespace engine {
namespace {

constexpr float kTolerance = 1e-4f;

class FollowComponentsTest : public EntityWorldsTest, public MotionScriptFixture {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base's version, so it has to be called by hand, and first,
    // before this fixture adds to it.
    EntityWorldsTest::SetUp();
    savedDelta_ = FrameDeltaTime;
    linearClass_ = vm.CreateClass("Linear");
    DefineApproachClass(LinearApproachClassHash, linearClass_.Get());
  }
  void TearDown() override {
    // The frame time and the member handles are global, so a value left behind would reach the
    // next test, where a handle from this VM would have no meaning.
    FrameDeltaTime = savedDelta_;
    ApproachClassHandle(LinearApproachClassHash)->ref.Release();
    FollowArrivedMember() = InvalidMemberHandle;
    RailEndAMember() = InvalidMemberHandle;
    RailEndBMember() = InvalidMemberHandle;
    EntityWorldsTest::TearDown();
  }
  static void Step(Entity* e, float dt) {
    // UpdateTransform takes no time argument, so the global has to be set before the call. It
    // keeps its value for later direct calls of UpdateTransform.
    FrameDeltaTime = dt;
    e->UpdateTransform();
  }
  // A linear controller object moving `speed` per second.
  ScriptRef Linear(float speed) {
    ScriptRef out = New(linearClass_);
    // The cast is not checked, because linearClass_ was defined with the linear hash. The
    // controller belongs to the script object, so the caller must keep the returned reference.
    dynamic_cast<LinearApproach*>(ResolveApproachController(out))->speed = speed;
    return out;
  }
  // A node attachment object following an entity.
  ScriptRef Following(Entity* target) {
    // Adopt takes over the reference that the new attachment comes with instead of adding one, so
    // that reference is given back when source goes out of scope.
    AttachmentRef source = AttachmentRef::Adopt(NewEntityFollowAttachment(target));
    ScriptRef node;
    EXPECT_TRUE(NewNodeAttachmentObject(source.Get(), &node));
    return node;
  }
  // A script object declaring one member; its handle.
  uint32_t Listener(uint32_t memberHash, ScriptRef* out) {
    ClassRef cls = vm.CreateClass("Listener");
    const uint32_t handle = ScriptVm::DeclareMember(cls->Scope(), memberHash, nullptr);
    // The body does nothing; delivery is seen from the VM's invocation count.
    vm.ImplementMember(cls->Scope(), memberHash,
                       [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; });
    vm.CreateObject(vm.ObjectAllocator(), cls, out);
    return handle;
  }
  template <class C>
  static void Join(C& component, Entity* e) {
    component.SetEntity(e);
    component.Register();
  }

 private:
  float savedDelta_ = 0.0f;
  ClassRef linearClass_;
};

TEST_F(FollowComponentsTest, FollowerMovesByItsControllerAndArrivesOnce) {
  OwnedEntity target;
  target->SetWorldMatrix(Matrix4::Translation({0, 0, 4}));
  OwnedEntity e;
  // Declared after the entity and so destroyed before it, which keeps the component from outliving
  // the entity it is joined to.
  FollowTarget follow;
  Join(follow, e.get());
  ScriptRef listener;
  // Arrival is posted to the object in weakSelf through the member in this handle, so both are set
  // before the follower can arrive.
  FollowArrivedMember() = Listener(0x2dedu, &listener);
  follow.weakSelf.Assign(listener.Get());
  ScriptRef controller = Linear(2.0f);
  follow.AssignRef(follow.positionController, controller);

  Step(e.get(), 0.5f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 0.0f, kTolerance) << "no target: nothing moves";
  follow.SetTarget(Following(target.get()), false);
  Step(e.get(), 0.5f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 1.0f, kTolerance) << "2 per second for 0.5 s";
  EXPECT_EQ(follow.pending, 0);
  Step(e.get(), 0.5f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 2.0f, kTolerance);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
  // 2 x 5 = 10 would overshoot; the move ends after the 2 that are left.
  Step(e.get(), 5.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 4.0f, kTolerance) << "lands on the target";
  EXPECT_EQ(follow.done, 1);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1) << "arrival posted once";
  // The target moves on after the arrival to show that done ends the following, until a new
  // SetTarget starts it again.
  target->SetWorldMatrix(Matrix4::Translation({0, 0, 10}));
  Step(e.get(), 1.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 4.0f, kTolerance) << "done: stays";
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1);
  // The update only queues the event; the listener's member runs in Pump.
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  EXPECT_EQ(vm.InvocationCount(), 1);

  // keepFollowing: no arrival, and it keeps up with a moving target.
  follow.keepFollowing = 1;
  follow.SetTarget(Following(target.get()), false);
  // The new target ends the earlier done state. 2 x 10 = 20 more than covers the gap of 6, so the
  // follower lands on 10.
  Step(e.get(), 10.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 10.0f, kTolerance);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);

  // ClearTarget stops at once until the next SetTarget.
  follow.ClearTarget();
  EXPECT_FALSE(follow.GetTarget());
  target->SetWorldMatrix(Matrix4::Translation({0, 0, 20}));
  Step(e.get(), 10.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 10.0f, kTolerance);
  follow.SetTarget(Following(target.get()), false);
  // The gap is 10 again, but one second at 2 per second covers only 2 of it.
  Step(e.get(), 1.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().z, 12.0f, kTolerance);
}

// The follow component steps its controller in the entity's update (a world
// job) while the controller's script reads and sets it on the script
// thread: both sides hold the controller's lock (a data race before; the
// thread sanitizer build sees it).
TEST_F(FollowComponentsTest, AControllerUsedByItsScriptAndByTheUpdateAtOnceIsLocked) {
  constexpr uint32_t kCurrent = 0xbea475c8u;
  OwnedEntity target;
  target->SetWorldMatrix(Matrix4::Translation({0, 0, 1000}));
  OwnedEntity e;
  FollowTarget follow;
  Join(follow, e.get());
  // An arrival would end the stepping and leave nothing to compete for the lock. This flag
  // prevents that, whatever values the script writes into the controller.
  follow.keepFollowing = 1;
  ScriptRef controller = Linear(1.0f);
  follow.AssignRef(follow.positionController, controller);
  Step(e.get(), 0.01f);
  follow.SetTarget(Following(target.get()), false);
  Step(e.get(), 0.01f);
  ASSERT_GT(e->WorldMatrix().GetTranslation().z, 0.0f);
  std::thread job([&] {
    // Calls UpdateTransform and not Step, since Step writes the global frame time. That stays at
    // 0.01 from the last Step, made before the thread started.
    for (int32_t i = 0; i < 5000; ++i) e->UpdateTransform();
  });
  float seen = 0.0f;
  for (int32_t i = 0; i < 5000; ++i) {
    Set(controller.Get(), kCurrent, ScriptValue::FromFloat(static_cast<float>(i)));
    seen += Get(controller.Get(), kCurrent).AsFloat();
  }
  // The join must come before the entity's matrix is read, or that read would itself race with the
  // update.
  job.join();
  EXPECT_GE(seen, 0.0f);
  // The one step before the thread moved the entity by 1 x 0.01, so a value above 0.02 needs the
  // thread's updates.
  EXPECT_GT(e->WorldMatrix().GetTranslation().z, 0.02f) << "the update moved the entity meanwhile";
}

TEST_F(FollowComponentsTest, FollowerWithoutControllersJumpsAndMayAttach) {
  OwnedEntity target;
  Matrix4 placed = Matrix4::RotateY(1.0f);
  placed.SetTranslation({3, 0, 0});
  target->SetWorldMatrix(placed);
  OwnedEntity e;
  FollowTarget follow;
  Join(follow, e.get());
  // Without a controller nothing spreads the move over time, so the first update takes over the
  // whole placement, turn included, and counts as the arrival. The second argument asks for the
  // attachment, which then shows as the entity's parent attachment.
  follow.SetTarget(Following(target.get()), true);
  Step(e.get(), 0.1f);
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(placed, kTolerance)) << "no controllers: straight onto the target";
  EXPECT_NE(e->GetParentAttachment(), nullptr) << "attached on start";
  EXPECT_EQ(follow.done, 1);
}

TEST_F(FollowComponentsTest, RailKeepsTheEntityOnItsSegmentAndReportsEachEndOnce) {
  OwnedEntity a;
  OwnedEntity b;
  a->SetWorldMatrix(Matrix4::Translation({0, 0, 0}));
  b->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::Translation({2, 0, 0}));
  e->UpdateTransform();
  RailConstraint rail;
  Join(rail, e.get());
  ScriptRef listener;
  ClassRef cls = vm.CreateClass("RailListener");
  // Declared without an implementation: the checks below read the length of the queue and the
  // rail's state, and need no member to run.
  RailEndAMember() = ScriptVm::DeclareMember(cls->Scope(), 0xaaaau, nullptr);
  RailEndBMember() = ScriptVm::DeclareMember(cls->Scope(), 0xbbbbu, nullptr);
  vm.CreateObject(vm.ObjectAllocator(), cls, &listener);
  rail.weakSelf.Assign(listener.Get());

  Step(e.get(), 0.1f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 2.0f, kTolerance) << "no ends: untouched";
  rail.AssignRef(rail.endA, Following(a.get()));
  rail.AssignRef(rail.endB, Following(b.get()));

  // Pushed off the rail and past end B: projected back, stopped at B.
  e->SetWorldMatrix(Matrix4::Translation({15, 3, 0}));
  Step(e.get(), 0.1f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 10.0f, kTolerance);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().y, 0.0f, kTolerance);
  EXPECT_EQ(rail.state, RailConstraint::AtEndB);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1);
  // Pulled back to 10 once more, but the state was AtEndB already, and an event is posted only on
  // reaching an end.
  e->SetWorldMatrix(Matrix4::Translation({12, 0, 0}));
  Step(e.get(), 0.1f);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1) << "still at B: not posted again";

  // Towards A with a controller: 5 per second.
  rail.AssignRef(rail.positionController, Linear(5.0f));
  // The wanted place is -4, held at end A's 0. The move starts from the rail's last position, 10,
  // and not from the matrix just set, so one second gives 10 - 5 = 5. That lies between the ends
  // and clears the state; the next second reaches 0.
  e->SetWorldMatrix(Matrix4::Translation({-4, 0, 0}));
  Step(e.get(), 1.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 5.0f, kTolerance);
  EXPECT_EQ(rail.state, RailConstraint::None);
  e->SetWorldMatrix(Matrix4::Translation({-4, 0, 0}));
  Step(e.get(), 1.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 0.0f, kTolerance);
  EXPECT_EQ(rail.state, RailConstraint::AtEndA);
  // Two, because the event for end B is still waiting: nothing has been pumped so far.
  EXPECT_EQ(vm.EventQueue().PendingCount(), 2);
  vm.EventQueue().Pump();
}

// ---- Script classes ---------------------------------------------------------------------

TEST_F(FollowComponentsTest, ClassesCarryTheMotionMembersAndTheTargetIsReadOnly) {
  ClassRef followClass = vm.CreateClass("FollowTarget");
  ASSERT_TRUE(DefineFollowClass(FollowTargetClassHash, followClass.Get()));
  EXPECT_NE(FollowArrivedMember(), InvalidMemberHandle) << "the arrival member's handle is taken";
  ScriptRef self = New(followClass);
  auto* follow = dynamic_cast<FollowTarget*>(ResolveMotionComponent(self));
  ASSERT_NE(follow, nullptr);
  EXPECT_EQ(follow->weakSelf.Get(), self.Get());

  ScriptRef controller = Linear(1.0f);
  Set(self.Get(), 0x7cec5781u, ScriptValue::FromObject(controller.Get()));
  EXPECT_EQ(follow->positionController.Get(), controller.Get()) << "TransformMotion's member on the derived class";

  OwnedEntity target;
  ScriptRef node = Following(target.get());
  Call(self.Get(), 0x1eb37490u, {ScriptValue::FromObject(node.Get()), ScriptValue::FromBool(true)});
  EXPECT_EQ(follow->attachOnStart, 1);
  EXPECT_EQ(Call(self.Get(), 0x5a8b389du).AsObject(), node.Get());
  EXPECT_EQ(Get(self.Get(), 0x3a031dd9u).AsObject(), node.Get()) << "the property reads the same target";
  Set(self.Get(), 0x3a031dd9u, ScriptValue());
  EXPECT_TRUE(TakeError()) << "read-only";
  EXPECT_EQ(follow->GetTarget().Get(), node.Get());
  // Clearing the target sets done, the same state as after an arrival, which keeps later updates
  // from moving the entity.
  Call(self.Get(), 0xbfa9b462u);
  EXPECT_EQ(follow->done, 1);
  Set(self.Get(), 0x7cec5781u, ScriptValue());
  EXPECT_FALSE(follow->positionController) << "null stores null";

  // A TransformMotion instance has no weak self and no follower members.
  ClassRef motionClass = vm.CreateClass("TransformMotion");
  ASSERT_TRUE(DefineFollowClass(TransformMotionClassHash, motionClass.Get()));
  ScriptRef motion = New(motionClass);
  EXPECT_TRUE(ResolveMotionComponent(motion)->weakSelf.IsNull());
  // This is the hash that cleared the follower's target above. Were that method bound on this
  // class too, it would meet a component of the wrong type and be reported as a bad self.
  Call(motion.Get(), 0xbfa9b462u);
  EXPECT_FALSE(Reported(platform::VmReportKind::BadSelf));
  // The release also resets the arrival member's handle, which would otherwise still name a member
  // of a released class.
  ReleaseFollowClasses(&environment);
  EXPECT_EQ(FollowArrivedMember(), InvalidMemberHandle);
  EXPECT_FALSE(FollowClassHandle(FollowTargetClassHash)->IsSet());
}

}  // namespace
}  // namespace engine
