/*
 * Puts cameras into numbered view slots and checks what reads them there: field of view and
 * projection, screen and world conversions, script functions, model visibility and view-change
 * steps. The slots, the display description, the current script environment and the view update
 * job are process-wide, so the fixtures save or clear them around each test and many tests undo
 * their own changes before locals go out of scope. A slot stores a view's address, not a copy, so
 * moving a view after SetView is seen through the slot. Script errors are counted on the VM, and
 * tests compare that count to tell a refused call from a quiet empty answer.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "core/motion/character_motor.h"
#include "core/motion/motion_module.h"
#include "core/scene/model_instance.h"
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "views/camera_services.h"
#include "views/view_registry.h"
#include "script/jobbindings/motor_class.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/step_sequence.h"
#include "engine/log_capture.h"
#include "views_fixture.h"

namespace engine {
namespace {

using viewtest::ClearViewSlots;

class CameraServicesTest : public viewtest::ScriptVectorTest {
 protected:
  void SetUp() override {
    ScriptVectorTest::SetUp();
    ClearViewSlots();
    // Tests write the display description in place through the returned reference, so a copy is
    // kept here and put back in TearDown.
    saved = GetDisplayDescription();
  }
  void TearDown() override {
    GetDisplayDescription() = saved;
    // A slot can still hold the address of a view that lived on the test's stack; emptying the
    // slots keeps it from reaching the next test.
    ClearViewSlots();
    ScriptVectorTest::TearDown();
  }
  DisplayDescription saved;
};

// A camera at the origin looking along +Z over a 200 x 100 viewport.
View LookingForward() {
  View v;
  // The vectors are position, up, side and forward. The side vector is -X, yet points with
  // positive x project to the right of the centre.
  v.SetFrame({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  v.SetViewport(0, 0, 200, 100);
  // The aspect is height over width, 100 / 200. With a 90 degree vertical angle the half-angle
  // tangent is 1, so a point lands x / z * 0.5 * 100 pixels across and y / z * 50 pixels up from
  // the centre (100, 50).
  v.SetAspect(0.5f);
  v.SetVerticalFov(90.0f);
  return v;
}

TEST_F(CameraServicesTest, HolderSlotsFollowAssignAndUnregister) {
  // The holder list is shared by the process and may already have entries, so the counts and
  // indices below are relative to this one.
  const int32_t before = GetCameraHolders().count;
  auto* a = new CameraHolder();
  auto* b = new CameraHolder();
  auto* c = new CameraHolder();
  a->AssignToView(2);
  EXPECT_EQ(GetView(2), &a->camera);
  a->AssignToView(2);  // its own slot: nothing
  EXPECT_EQ(a->GetViewIndex(), 2);
  a->AssignToView(-1);
  EXPECT_EQ(GetView(2), nullptr);
  EXPECT_EQ(a->GetViewIndex(), -1);

  // Slots beyond the view set are a script error; the holder stays put.
  a->AssignToView(3);
  // -1 is the one negative value that means no slot; -2 is refused like 16 and 400, and each
  // refusal adds one error.
  for (int32_t slot : {16, 400, -2}) {
    a->AssignToView(slot);
    EXPECT_EQ(a->GetViewIndex(), 3) << slot;
  }
  EXPECT_EQ(vm.ErrorCount(), 3);
  a->AssignToView(-1);

  // Removing the middle moves the last one into its place.
  b->Unregister();
  // a, b and c were listed at before, before + 1 and before + 2. Taking out b drops the count from
  // before + 3 to before + 2 and leaves c at before + 1.
  ASSERT_EQ(GetCameraHolders().count, before + 2);
  EXPECT_EQ(ArrayAt<CameraHolder*>(GetCameraHolders(), before + 1), c);
  b->Unregister();  // not listed any more: nothing
  EXPECT_EQ(GetCameraHolders().count, before + 2);
  // Deleting a holder takes it off the list as well. b is off already, so its delete must not
  // lower the count a second time: before + 2 falls to before through a and c alone.
  delete a;
  delete b;
  delete c;
  EXPECT_EQ(GetCameraHolders().count, before);
}

TEST_F(CameraServicesTest, HolderFieldOfViewIsStoredOnlyWhenUsable) {
  CameraHolder holder;
  // Set to vertical first, so the 70 reaches the camera unconverted and can be compared directly.
  holder.SetFovIsVertical(true);
  holder.SetFov(70.0f);
  EXPECT_FLOAT_EQ(holder.camera.verticalFovDegrees, 70.0f);
  // NaN compares false with everything, so a plain range check can let it through where it stops
  // 500. Both must leave the holder's own value and the camera's at 70.
  for (float bad : {std::nanf(""), 500.0f}) {
    holder.SetFov(bad);
    EXPECT_EQ(holder.fov, 70.0f);
    EXPECT_FLOAT_EQ(holder.camera.verticalFovDegrees, 70.0f);
  }
}

TEST_F(CameraServicesTest, ComponentProjectionFollowsTheDisplayUnlessFixed) {
  DisplayDescription& d = GetDisplayDescription();
  // Starts from the defaults so that nothing of the current display leaks into the expected
  // numbers.
  d = DisplayDescription{};
  // The render size and the viewport size differ on purpose: the ratio must come from 900 / 1600,
  // while the viewport takes 1500 x 800.
  d.renderWidth = 1600, d.renderHeight = 900, d.viewportWidth = 1500, d.viewportHeight = 800;
  d.originX = 10, d.originY = 20;
  CameraComponent component;
  View* v = component.OwnedView();
  component.UpdateProjection();
  EXPECT_FLOAT_EQ(v->heightOverWidth, 900.0f / 1600.0f);
  EXPECT_EQ(v->viewportX, 10);
  EXPECT_EQ(v->viewportY, 20);
  EXPECT_EQ(v->viewportWidth, 1500);
  EXPECT_EQ(v->viewportHeight, 800);

  component.fixedHeight = 300;  // the height alone is fixed
  // The fixed height replaces the height in both results: the ratio becomes 300 / 1600 and the
  // viewport 1500 x 300. The vertical origin drops to 0 while the horizontal one stays at 10.
  component.UpdateProjection();
  EXPECT_FLOAT_EQ(v->heightOverWidth, 300.0f / 1600.0f);
  EXPECT_EQ(v->viewportX, 10);
  EXPECT_EQ(v->viewportY, 0);
  EXPECT_EQ(v->viewportWidth, 1500);
  EXPECT_EQ(v->viewportHeight, 300);

  d.fixedHeightFactor = true;
  // A fixed height of 0 means none is set, so the display's own factor applies to the viewport
  // height of 800, with the fraction cut off.
  component.fixedHeight = 0;
  component.UpdateProjection();
  EXPECT_EQ(v->viewportHeight, static_cast<int32_t>(800 * DisplayHeightFactor));
}

TEST_F(CameraServicesTest, ApplyFovConvertsAndPublishesTheSecondaryAngle) {
  CameraComponent component;
  component.fieldOfView = 90.0f;
  component.secondaryAngle = 12.5f;
  component.fovIsVertical = true;
  component.ApplyFov(false);
  EXPECT_FLOAT_EQ(component.OwnedView()->verticalFovDegrees, 90.0f);
  // Applying the field of view also publishes the secondary angle as a view setting that is read
  // without the component.
  EXPECT_EQ(GetViewSettingC(), 12.5f);
  component.fovIsVertical = false;  // horizontal at the fixed 16:9
  // For 90 degrees across, the half-angle tangent is 1; times 9 / 16 it is 0.5625, whose
  // arctangent doubled is about 58.7 degrees.
  const float expected = 2.0f * std::atan(std::tan(3.14159265f / 4.0f) * 9.0f / 16.0f) * 180.0f / 3.14159265f;
  // Asked before ApplyFov runs again, so the answer has to come from the component's fields and
  // not from the 90 last stored in the view.
  EXPECT_NEAR(component.GetVerticalFov(), expected, 1e-3f);
  component.ApplyFov(false);
  EXPECT_NEAR(component.OwnedView()->verticalFovDegrees, expected, 1e-3f);
}

TEST_F(CameraServicesTest, ScreenAndWorldConversionsInvertEachOther) {
  const View v = LookingForward();
  const Float3 point{3.0f, -1.0f, 10.0f};
  // ProjectRelative takes the offset from the camera, not a world position, hence the subtraction.
  const Float2 screen = v.ProjectRelative(point - v.Position());
  // Worked out, x is 100 + 15 = 115. Screen y grows downwards, so the point at y = -1 lands below
  // the centre, at 50 + 5 = 55.
  EXPECT_NEAR(screen.x, 100.0f + 3.0f / 10.0f * 0.5f * 100.0f, 1e-3f);
  EXPECT_NEAR(screen.y, 50.0f + 1.0f / 10.0f * 50.0f, 1e-3f);
  // A screen position fixes only a ray; the third argument is a world point that supplies the
  // depth, here the original point, so the round trip must return it.
  const Float3 back = v.ScreenToWorldAt(screen.x, screen.y, point);
  EXPECT_NEAR(back.x, point.x, 1e-3f);
  EXPECT_NEAR(back.y, point.y, 1e-3f);
  EXPECT_NEAR(back.z, point.z, 1e-3f);
  const Float3 centre = Normalize(v.ScreenToDirection({100.0f, 50.0f}));
  EXPECT_NEAR(centre.z, 1.0f, 1e-5f);
  // A point on the view axis would project to x = 100, so 0 marks a refused point and not a
  // projected one.
  EXPECT_EQ(v.ProjectRelative({0, 0, -5}).x, 0.0f);  // behind the camera
}

TEST_F(CameraServicesTest, ScreenRectangleTests) {
  View v = LookingForward();
  // inside projects to the centre (100, 50) and left to x = 100 - 4 / 5 * 50 = 60, outside 80 to
  // 120. A bare division by depth would also put behind at (100, 50), so it has to be turned down
  // by its depth.
  const Float3 inside{0.0f, 0.0f, 5.0f}, left{-4.0f, 0.0f, 5.0f}, behind{0.0f, 0.0f, -5.0f};
  // The same rectangle from its corners in either order.
  const Float2 corners[2][2] = {{{80, 40}, {120, 60}}, {{120, 60}, {80, 40}}};
  for (const auto& c : corners) {
    EXPECT_TRUE(IsPointInScreenRect(c[0], c[1], &v, inside));
    EXPECT_FALSE(IsPointInScreenRect(c[0], c[1], &v, left));
    EXPECT_FALSE(IsPointInScreenRect(c[0], c[1], &v, behind));
  }
  // The corners are mixed here, right-top and left-bottom, so the bounds must be sorted for each
  // axis separately.
  EXPECT_TRUE(IsPointInScreenRect({120, 40}, {80, 60}, &v, inside));
  EXPECT_FALSE(IsPointInScreenRect({80, 40}, {120, 60}, nullptr, inside));
  Entity* entity = Entity::Create("target");
  ASSERT_NE(entity, nullptr);
  Matrix4 at = Matrix4::Identity();
  at.SetTranslation(inside);
  entity->SetWorldMatrix(at);
  EXPECT_TRUE(IsObjectInScreenRect({80, 40}, {120, 60}, &v, entity));
  EXPECT_FALSE(IsObjectInScreenRect({80, 40}, {120, 60}, &v, nullptr));
  // A zero-sized viewport holds nothing.
  v.SetViewport(0, 0, 0, 0);
  // With no width or height every projection collapses to (0, 0), which is also both corners, so
  // comparing coordinates alone could accept the point.
  EXPECT_FALSE(IsPointInScreenRect({0, 0}, {0, 0}, &v, inside));
  EXPECT_FALSE(IsObjectInScreenRect({0, 0}, {0, 0}, &v, entity));
  entity->Release();
}

TEST_F(CameraServicesTest, ScriptConversionsReportMissingArguments) {
  const View v = LookingForward();
  LogCapture log;
  ScriptRef out;
  // The three calls lack in turn the world point, the view and the screen point; each leaves the
  // result empty, and together they add three errors.
  ScriptScreenToWorldAt(&v, 100.0f, 50.0f, ScriptRef(), &out);
  EXPECT_FALSE(out);
  ScriptScreenToWorldAt(nullptr, 100.0f, 50.0f, Vec3({0, 0, 1}), &out);
  EXPECT_FALSE(out);
  ScriptScreenToDirection(&v, ScriptRef(), &out);
  EXPECT_FALSE(out);
  EXPECT_EQ(vm.ErrorCount(), 3);
  EXPECT_TRUE(log.Contains("a point argument is missing"));

  // Without a camera: zero values, no error.
  ScriptWorldToScreen(nullptr, Vec3({1, 2, 3}), &out);
  // Starts at -1 so that the zero read below is known to have been written by the conversion.
  float screen[2] = {-1, -1};
  ASSERT_TRUE(ReadScriptVector2(out, screen));
  EXPECT_EQ(screen[0], 0.0f);
  ScriptScreenToDirection(&v, Vec2(100.0f, 50.0f), &out);
  Float3 direction;
  ASSERT_TRUE(ReadScriptVector3(out, &direction));
  EXPECT_NEAR(Length(direction), 1.0f, 1e-5f);
  ScriptGetViewportSize(&v, &out);
  ASSERT_TRUE(ReadScriptVector2(out, screen));
  EXPECT_EQ(screen[0], 200.0f);
  EXPECT_EQ(screen[1], 100.0f);
  // Still the three from the first calls: neither the missing camera nor the valid conversions
  // added one.
  EXPECT_EQ(vm.ErrorCount(), 3);
}

TEST_F(CameraServicesTest, ViewTransformOfASlot) {
  View v = LookingForward();
  v.SetPosition({1, 2, 3});
  Matrix4 m;
  // An empty slot gives the same false as the out-of-range indices 16 and -1 below.
  EXPECT_FALSE(GetViewTransform(4, &m));
  ASSERT_TRUE(SetView(4, &v, true));
  ASSERT_TRUE(GetViewTransform(4, &m));
  EXPECT_EQ(m.GetTranslation().z, 3.0f);
  EXPECT_FALSE(GetViewTransform(16, &m));
  EXPECT_FALSE(GetViewTransform(-1, &m));
  ClearViewSlots();  // before the view goes
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Counts the two notices a component gets, so a test can see that one new frame raises each
// exactly once.
class FrameCountingComponent : public CameraComponent {
 public:
  void OnFrameChanged() override { ++frames; }
  void OnViewChanged(int32_t) override { ++views; }
  int32_t frames = 0, views = 0;
};

TEST_F(CameraServicesTest, ComponentFrameFollowsTheMatrixAndItsAttachment) {
  FrameCountingComponent component;
  Matrix4 m = Matrix4::Identity();
  m.SetTranslation({1, 2, 3});
  component.SetFrameFromMatrix(m);
  View* v = component.OwnedView();
  EXPECT_EQ(v->Position().z, 3.0f);
  // Row 2 of the world matrix is the forward axis, unchanged by a pure translation.
  EXPECT_EQ(v->world.m[2][2], 1.0f);
  EXPECT_EQ(component.frames, 1);
  EXPECT_EQ(component.views, 1);

  // Relative to an attachment: the attachment's matrix first.
  Entity* parent = Entity::Create("parent");
  Matrix4 p = Matrix4::Identity();
  p.SetTranslation({10, 0, 0});
  parent->SetWorldMatrix(p);
  // Adopt takes over the reference that the new attachment comes with, so the test does not
  // release it. The parent's x of 10 and the matrix's own 1 add up to 11.
  component.attachment = AttachmentRef::Adopt(NewEntityFollowAttachment(parent));
  component.SetFrameFromMatrix(m);
  EXPECT_EQ(v->Position().x, 11.0f);
  // Dropped so that the next frames are no longer relative to the parent, and before the parent is
  // released at the end.
  component.attachment.Reset();

  // A vertical shift tilts the frame about its side axis.
  component.verticalShift = 0.5f;
  component.SetFrameFromMatrix(Matrix4::Identity());
  // The forward axis gains a y part whose sign is left open; its length must stay 1, as the shift
  // turns the axis and does not stretch it.
  EXPECT_GT(std::fabs(v->world.m[2][1]), 0.1f);
  EXPECT_NEAR(LengthSquared(Float3{v->world.m[2][0], v->world.m[2][1], v->world.m[2][2]}), 1.0f, 1e-5f);

  // In a slot, the view update job hears of each new frame.
  CountedJobNode job;
  // Two arrivals are expected but only one is caused below, so the job stays short of its count
  // while the test reads it.
  job.AddExpected();
  job.AddExpected();
  SetViewUpdateJob(&job);
  component.SetFrameFromMatrix(m);
  EXPECT_EQ(job.arrived, 0);  // in no slot
  ASSERT_TRUE(SetView(2, v, true));
  component.SetFrameFromMatrix(m);
  // Exactly one: putting the view into slot 2 did not count as an arrival, only the frame set
  // afterwards did.
  EXPECT_EQ(job.arrived, 1);
  // The job is a local, so the process-wide pointer to it is cleared before it goes out of scope.
  SetViewUpdateJob(nullptr);
  parent->Release();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The three global functions as scripts call them, with a boxed matrix
// class for the transforms.
class CameraFunctionsTest : public CameraServicesTest {
 protected:
  void SetUp() override {
    CameraServicesTest::SetUp();
    environment = new ScriptEnvironment(&vm);
    previousEnvironment = SetScriptEnvironment(environment);
    matrixClass = vm.CreateClass("Matrix");
    const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
    matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
    // Boxing code finds the matrix class through this process-wide handle, so it is filled before
    // any transform is returned. TearDown releases it ahead of the class reference.
    MatrixClassHandle().ref.Assign(matrixClass.Get());
    // Registration comes before binding, because binding works on what is registered by then. At
    // least three are expected, since others may be bound along with the view functions.
    ASSERT_TRUE(RegisterViewModule());
    EXPECT_GE(environment->BindGlobalFunctions(), 3);
  }
  void TearDown() override {
    UnregisterViewModule();
    // Checked while the environment still exists: unregistering must leave no handler behind for
    // the function.
    EXPECT_EQ(environment->HandlerCount(GetViewTransformHash), 0);
    MatrixClassHandle().ref.Release();
    matrixClass = ClassRef();
    // The previous environment is made current again before this one is deleted, so the current
    // pointer does not name a deleted object.
    SetScriptEnvironment(previousEnvironment);
    delete environment;
    CameraServicesTest::TearDown();
  }
  ScriptEnvironment* environment = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
  ClassRef matrixClass;
};

TEST_F(CameraFunctionsTest, ViewTransformCopiesTheSlotsFrame) {
  CameraHolder holder;
  Matrix4 frame = Matrix4::Identity();
  frame.SetTranslation({4, 5, 6});
  holder.SetTransform(frame);
  holder.AssignToView(3);
  ScriptValue argument, result;
  argument.SetInt(3);
  // The return value says the function was found and called, not that it succeeded; the error
  // count below tells that.
  EXPECT_TRUE(vm.InvokeByHash(nullptr, GetViewTransformHash, 1, &argument, &result));  // reached
  EXPECT_EQ(vm.ErrorCount(), 0);
  ScriptRef transform(result.AsObject());
  const Matrix4* m = GetBoxedMatrix(&transform);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetTranslation().y, 5.0f);
  // A copy: the holder takes it back as its frame, and a missing one is an error.
  CameraHolder other;
  other.SetTransform(transform);
  EXPECT_EQ(other.GetTransform().GetTranslation().z, 6.0f);
  other.SetTransform(ScriptRef());
  EXPECT_EQ(vm.ErrorCount(), 1);
  // Empty and out-of-range slots give null.
  for (int32_t slot : {7, 16, -1}) {
    // A fresh value for each slot, so an object left from an earlier call cannot be taken for this
    // one's result.
    ScriptValue empty;
    argument.SetInt(slot);
    EXPECT_TRUE(vm.InvokeByHash(nullptr, GetViewTransformHash, 1, &argument, &empty));
    EXPECT_EQ(empty.AsObject(), nullptr) << slot;
  }
  // Frees the slot while the holder, a local, still exists.
  holder.AssignToView(-1);
}

TEST_F(CameraFunctionsTest, AScriptsPointOrFrameThatIsNotFiniteIsRefusedAndTheCameraKeepsItsFrame) {
  const ClassRef cameraClass = environment->BuildClass(CameraHolderClassHash);
  ASSERT_TRUE(cameraClass);
  ScriptRef camera;
  vm.CreateObject(environment->ObjectAllocator(), cameraClass, &camera);
  const View* view = CameraOfObject(camera.Get());
  ASSERT_NE(view, nullptr);
  View placed = LookingForward();
  placed.SetFrame({4, 5, 6}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ScriptRef frame;
  NewCameraTransformObject(&placed, &frame);
  ScriptValue value = ScriptValue::FromObject(frame.Get());
  vm.SetProperty(camera.Get(), 0xaefe5b43u, &value);
  // The starting point for the end of the test: the broken frames have y = 0, so a y still at 5
  // shows that no part of them was taken.
  ASSERT_EQ(view->Position().y, 5.0f);
  const int32_t errors = vm.ErrorCount();

  for (float bad : {std::nanf(""), INFINITY}) {
    View broken = placed;
    broken.SetFrame({bad, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    ScriptRef brokenFrame;
    NewCameraTransformObject(&broken, &brokenFrame);
    ScriptValue brokenValue = ScriptValue::FromObject(brokenFrame.Get());
    vm.SetProperty(camera.Get(), 0xaefe5b43u, &brokenValue);
    // The conversions give a script no number back for none given.
    ScriptValue point = ScriptValue::FromObject(Vec3({bad, 0, 1}).Get());
    ScriptValue result;
    // A non-finite input makes each conversion report an error and return null instead of a vector
    // holding NaN or infinity.
    vm.InvokeByHash(camera.Get(), 0x6d7c245au, 1, &point, &result);
    EXPECT_EQ(result.AsObject(), nullptr) << bad;
    ScriptValue screen = ScriptValue::FromObject(Vec2(100.0f, bad).Get());
    ScriptValue direction;
    vm.InvokeByHash(camera.Get(), 0x18b75ba1u, 1, &screen, &direction);
    EXPECT_EQ(direction.AsObject(), nullptr) << bad;
  }
  // Two bad values times three refused calls, one property set and two conversions, give six.
  EXPECT_EQ(vm.ErrorCount(), errors + 6);
  EXPECT_EQ(view->Position().y, 5.0f);
  // The bad number was in x, so x is the component that would show it.
  EXPECT_TRUE(std::isfinite(view->Position().x));
}

TEST_F(CameraFunctionsTest, ScreenRectangleFunctionsNeedACamera) {
  ScriptValue args[4];
  ScriptRef a = Vec2(0, 0), b = Vec2(10, 10), point = Vec3({0, 0, 1});
  // Arguments 0 and 1 are the corners and 3 is the point; 2, the camera, is left unset.
  args[0].SetObject(a.Get());
  args[1].SetObject(b.Get());
  args[3].SetObject(point.Get());
  ScriptValue result;
  EXPECT_TRUE(vm.InvokeByHash(nullptr, IsPointInScreenRectHash, 4, args, &result));
  EXPECT_EQ(vm.ErrorCount(), 1);  // no camera
  EXPECT_TRUE(vm.InvokeByHash(nullptr, IsObjectInScreenRectHash, 3, args, &result));
  EXPECT_EQ(vm.ErrorCount(), 2);  // a wrong argument count is reported
}

// The view module is the animated models' visibility service: a model counts
// as seen while a view in a slot may see its bounds, as the volumes were
// taken before the frame graph.
TEST_F(CameraFunctionsTest, AnimatedModelsAreSeenByTheViewsTakenBeforeTheFrame) {
  ASSERT_TRUE(ViewModule::Init(nullptr));
  ASSERT_EQ(GetModelVisibilityTest(), &ModelSeenByAView);
  // Stands in for the frame scheduler by calling its registered pre-graph functions in order; one
  // of them takes the view volumes that the visibility test uses.
  const auto runPreGraph = [] {
    const EngineArray& functions = GetFrameScheduler().preGraphFunctions;
    for (int32_t i = 0; i < functions.count; ++i) ArrayAt<FrameScheduler::PlainFunction>(functions, i)();
  };
  ModelInstance ahead;
  ahead.SetBounds({{0.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 1.0f}});
  ModelInstance behind;
  behind.SetBounds({{0.0f, 0.0f, -10.0f}, {1.0f, 1.0f, 1.0f}});
  runPreGraph();
  EXPECT_FALSE(ModelSeenByAView(&ahead)) << "no view in a slot";

  View primary = LookingForward();
  ASSERT_TRUE(SetView(0, &primary, false));
  runPreGraph();
  // Called through the installed hook, the way models reach it, and not by the function's name.
  EXPECT_TRUE(GetModelVisibilityTest()(&ahead));
  EXPECT_FALSE(GetModelVisibilityTest()(&behind));
  // The view turns round: the models see the change with the next frame.
  primary.SetFrame({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1});
  // Still true although the camera now faces away: the answer comes from the volume taken at the
  // last run, not from the live view.
  EXPECT_TRUE(ModelSeenByAView(&ahead));
  runPreGraph();
  EXPECT_FALSE(ModelSeenByAView(&ahead));
  EXPECT_TRUE(ModelSeenByAView(&behind));

  // The slot is emptied while the view still exists, and the module's shutdown then removes the
  // visibility hook.
  SetView(0, nullptr, false);
  ViewModule::Shutdown(nullptr);
  EXPECT_EQ(GetModelVisibilityTest(), nullptr);
}

TEST_F(CameraFunctionsTest, AViewChangeStepWatchesTheViewBehindItsObjectOrThePrimaryView) {
  ASSERT_TRUE(ViewModule::Init(nullptr));  // installs the step view reader
  View primary = LookingForward();
  ASSERT_TRUE(SetView(0, &primary, false));
  ScriptRef vector = Vec3({0, 0, 0});
  EXPECT_EQ(CameraOfObject(vector.Get()), nullptr);  // not a camera object
  EXPECT_EQ(CameraOfObject(nullptr), nullptr);

  auto sequence = script::StepSequence::Create();
  auto step = std::make_shared<script::ViewChangeStep>();
  step->distanceThreshold = 2.0f;
  step->restartTracking = false;
  sequence->AddStep(step);
  sequence->Start();  // no object: the primary view
  EXPECT_NE(step->Description().View(), "no view to watch");
  // A move of 3 units, past the threshold of 2. The step learns of it from the event sent next,
  // which names the view by its formatted identity.
  primary.SetFrame({0, 3, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  script::DispatchStepEvent(script::kStepEventView, script::FormatStepViewIdentity(&primary).View(), "", 0);
  EXPECT_TRUE(step->Done());
  sequence->Stop();
  // An object that is no camera gives the step nothing to watch.
  step->viewObject.Assign(vector.Get());
  // The view is looked up again at Start, hence the Stop before the object is set. The primary
  // view is still in slot 0 but must not be used in place of the given object.
  sequence->Start();
  EXPECT_EQ(step->Description().View(), "no view to watch");
  sequence->Stop();
  SetView(0, nullptr, false);
  ViewModule::Shutdown(nullptr);
}

TEST_F(CameraFunctionsTest, AViewChangeStepGivenTheMainViewsObjectWatchesItAndADeadObjectWatchesNothing) {
  ASSERT_TRUE(ViewModule::Init(nullptr));
  // The camera component's script class (its name hashes to the class key).
  const ClassRef cameraClass = environment->BuildClass("Camera");
  ASSERT_EQ(cameraClass->NameHash(), CameraComponentClassHash);
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), cameraClass, &object);
  auto* camera = static_cast<CameraComponent*>(object->GetNativeObject());
  ASSERT_NE(camera, nullptr);
  camera->requestedViewIndex = 0;
  // The requested index only takes effect with this call, which puts the component's own view into
  // slot 0.
  camera->ApplyRequestedView();  // the component's view is the main view now
  View* main = GetView(0);
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(CameraOfObject(object.Get()), main);

  auto sequence = script::StepSequence::Create();
  auto step = std::make_shared<script::ViewChangeStep>();
  step->distanceThreshold = 2.0f;
  step->angleThreshold = 90.0f;
  step->restartTracking = false;
  step->viewObject.Assign(object.Get());
  sequence->AddStep(step);
  sequence->Start();
  EXPECT_NE(step->Description().View(), "no view to watch");
  // The camera is moved through the slot's pointer, and the event is sent by hand, as in a step
  // that watches the primary view.
  main->SetFrame({0, 0, 5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  script::DispatchStepEvent(script::kStepEventView, script::FormatStepViewIdentity(main).View(), "", 0);
  EXPECT_TRUE(step->Done());
  sequence->Stop();
  // The object dies: the step has no view, never the primary one instead.
  vm.KillObject(object.Get());
  // The step still refers to the dead object. That differs from having been given none, which
  // would select the primary view.
  sequence->Start();
  EXPECT_EQ(step->Description().View(), "no view to watch");
  sequence->Stop();
  object.Reset();
  ClearViewSlots();
  ViewModule::Shutdown(nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The map and the run each build the camera classes in an environment of
// their own; the process-wide handle follows the last one built, and the
// first environment's cameras must stay cameras.
TEST(CameraClassesTest, ACameraOfOneEnvironmentStaysACameraAfterAnotherBuildsTheClass) {
  // There is no fixture here, so the current VM and environment are saved by hand and put back
  // after the block.
  ScriptVm* previousVm = GetScriptVm();
  ScriptEnvironment* previousEnvironment = GetScriptEnvironment();
  {
    ScriptVm firstVm, secondVm;
    ScriptEnvironment first(&firstVm), second(&secondVm);
    // Declared last so that the references are destroyed before the environments, and those before
    // their VMs.
    ScriptRef firstCamera, secondCamera;
    SetScriptVm(&firstVm);
    SetScriptEnvironment(&first);
    RegisterCameraClasses(&first);
    const ClassRef firstClass = first.BuildClass("Camera");
    ASSERT_TRUE(firstClass);
    firstVm.CreateObject(first.ObjectAllocator(), firstClass, &firstCamera);
    SetScriptVm(&secondVm);
    SetScriptEnvironment(&second);
    RegisterCameraClasses(&second);
    const ClassRef secondClass = second.BuildClass("Camera");
    ASSERT_TRUE(secondClass);
    secondVm.CreateObject(second.ObjectAllocator(), secondClass, &secondCamera);
    // Asked after the second build, when the shared handle names the second class; a check against
    // that handle alone would turn the first camera away.
    EXPECT_NE(CameraOfObject(firstCamera.Get()), nullptr);
    EXPECT_NE(CameraOfObject(secondCamera.Get()), nullptr);
    EXPECT_NE(CameraOfObject(firstCamera.Get()), CameraOfObject(secondCamera.Get()));
    // Each camera is released with its own VM and environment current, so the first pair is made
    // current again before the first camera goes.
    secondCamera.Reset();
    SetScriptVm(&firstVm);
    SetScriptEnvironment(&first);
    firstCamera.Reset();
  }
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previousVm);
}

TEST_F(CameraFunctionsTest, TheViewModuleStartRegistersTheCharacterMotorClassOnceAndItsQueryMakers) {
  // Alone, and after the tool-window module made the same registration.
  for (const bool registeredBefore : {false, true}) {
    // Names the pass in any failure message, as both run the same checks.
    SCOPED_TRACE(registeredBefore);
    if (registeredBefore) {
      ASSERT_TRUE(RegisterMotorFactories());
    }
    ASSERT_TRUE(ViewModule::Init(nullptr));
    // Exactly one in both passes: when the registration was made beforehand, the module's start
    // must not add a second handler.
    EXPECT_EQ(environment->HandlerCount(CharacterMotorClassHash), 1);
    EXPECT_NE(phx::GetCollisionFilterRegistry().Find(MotorWalkQueryName), nullptr);
    EXPECT_NE(phx::GetCollisionFilterRegistry().Find(MotorSolidQueryName), nullptr);
    // A script declaring the class gets it from the loader (the environment
    // makes a class once, so only the first pass sees it made).
    if (!registeredBefore) {
      const ClassRef motorClass = environment->BuildClass("CharacterController");
      ASSERT_TRUE(motorClass);
      EXPECT_EQ(motorClass->NameHash(), CharacterMotorClassHash);
      EXPECT_TRUE(MotorClassHandle().IsSet());
    }
    ViewModule::Shutdown(nullptr);
    UnregisterMotorFactories();
    // No handler may remain, so that the second pass starts from none and its count of one means
    // something.
    EXPECT_EQ(environment->HandlerCount(CharacterMotorClassHash), 0);
  }
}

}  // namespace
}  // namespace engine
