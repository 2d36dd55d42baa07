/*
 * Checks the volume shapes on two levels. The plain tests set a shape's fields directly and pass
 * matrices, points and spheres as raw floats, so they need no script state. The fixture tests go
 * through script vectors and links, which depend on a process-wide VM, environment and vector
 * class; the fixture swaps in its own for each test and puts the earlier ones back. Box tests also
 * follow updateState, since setters mark work that a later update or radius query carries out.
 */
#include "gameobjects/components/volume_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "views/view_registry.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

Matrix4 At(float x, float y, float z) { return Matrix4::Translation({x, y, z}); }

// One row of the table: a shape, its placement and scale, a world-space point and the expected
// answer. The shape pointer is borrowed, so the shape must outlive the row.
struct PointCase {
  const char* what;
  VolumeShape* shape;
  Matrix4 world;
  Float3 point;
  float scale;
  bool inside;
};

TEST(VolumeShapesTest, PointTestsAtTheirBounds) {
  SphereVolume sphere;
  sphere.radius = 2.0f;
  ConeVolume cone;
  cone.range = 10.0f;
  cone.halfAngle = 0.5f;
  // Measures its angle without height but its range with it. For {0, 50, 10} the distance is about
  // 51, within 100; for {0, 100, 10} it is about 100.5, so the point is out although its
  // horizontal direction is straight ahead.
  ConeVolume flat;
  flat.range = 100.0f;
  flat.halfAngle = 0.3f;
  flat.horizontalOnly = true;
  SectorVolume sector;
  sector.range = 10.0f;
  sector.horizontalHalfAngle = 0.5f;
  sector.verticalHalfAngle = 0.2f;
  CylinderVolume cylinder;
  cylinder.radius = 1.0f;
  cylinder.height = 4.0f;
  BoxVolume box;
  box.sizes = {2.0f, 2.0f, 2.0f};
  // The bounds differ by shape. The sphere's is exclusive: radius 2 at scale 2 reaches 4, and a
  // point exactly 4 from the centre is outside. Cone and sector ranges and the cylinder's half
  // height are inclusive. Scale widens the cylinder from 1 to 2 but leaves its half height at 2,
  // so 2.1 is out.
  const PointCase cases[] = {
      {"sphere at its scaled radius", &sphere, At(1, 0, 0), {5, 0, 0}, 2.0f, false},
      {"sphere inside", &sphere, At(1, 0, 0), {4.9f, 0, 0}, 2.0f, true},
      {"cone at its range", &cone, At(0, 0, 0), {0, 0, 10}, 1.0f, true},
      {"cone past its range", &cone, At(0, 0, 0), {0, 0, 10.01f}, 1.0f, false},
      {"cone apex", &cone, At(0, 0, 0), {0, 0, 0}, 1.0f, true},
      {"cone outside its angle", &cone, At(0, 0, 0), {6, 0, 6}, 1.0f, false},
      {"flat cone ignores height", &flat, At(0, 0, 0), {0, 50, 10}, 1.0f, true},
      {"flat cone keeps the 3D range", &flat, At(0, 0, 0), {0, 100, 10}, 1.0f, false},
      {"sector at its range", &sector, At(0, 0, 0), {0, 0, 10}, 1.0f, true},
      {"sector apex", &sector, At(0, 0, 0), {0, 0, 0}, 1.0f, true},
      {"sector above its vertical angle", &sector, At(0, 0, 0), {0, 3, 5}, 1.0f, false},
      {"sector within its horizontal angle", &sector, At(0, 0, 0), {2, 0, 5}, 1.0f, true},
      {"cylinder scale 2 doubles the radius", &cylinder, At(0, 0, 0), {1.9f, 0, 0}, 2.0f, true},
      {"cylinder scale 2 keeps the height", &cylinder, At(0, 0, 0), {0, 2.1f, 0}, 2.0f, false},
      {"cylinder at half its height", &cylinder, At(0, 0, 0), {0, 2.0f, 0}, 1.0f, true},
      {"box centred on its placement", &box, At(5, 0, 0), {5.9f, -0.9f, 0.9f}, 1.0f, true},
      {"box beyond half its size", &box, At(5, 0, 0), {6.1f, 0, 0}, 1.0f, false},
      {"box scaled", &box, At(5, 0, 0), {6.9f, 0, 0}, 2.0f, true},
  };
  for (const PointCase& c : cases) {
    const float p[3] = {c.point.x, c.point.y, c.point.z};
    // The row's text is printed on a mismatch, as the loop would otherwise not tell which case
    // failed.
    EXPECT_EQ(c.shape->ContainsPoint(c.world, p, c.scale), c.inside) << c.what;
  }
}

TEST(VolumeShapesTest, SphereTests) {
  ConeVolume cone;
  cone.range = 10.0f;
  cone.halfAngle = 0.1f;
  // A sphere holding the apex intersects whatever its direction.
  const float behind[4] = {0, 0, -1, 2};
  EXPECT_TRUE(cone.IntersectsSphere(Matrix4::Identity(), behind, 1.0f));
  // A zero radius at the apex gives neither a direction nor an extent to measure, yet it counts as
  // a hit.
  const float onApex[4] = {0, 0, 0, 0};
  EXPECT_TRUE(cone.IntersectsSphere(Matrix4::Identity(), onApex, 1.0f));
  // The sphere's radius widens the angle and the range.
  const float beside[4] = {2, 0, 5, 1.5f};
  // The centre lies about 0.381 rad off the axis, far outside 0.1, but radius 1.5 at distance 5.39
  // spans about 0.282 rad more. The sum, 0.382, just reaches it, so a small change to these
  // numbers flips the result.
  EXPECT_TRUE(cone.IntersectsSphere(Matrix4::Identity(), beside, 1.0f));
  // The nearest point of this sphere is at 10.5, still past the range of 10.
  const float far[4] = {0, 0, 11, 0.5f};
  EXPECT_FALSE(cone.IntersectsSphere(Matrix4::Identity(), far, 1.0f));

  BoxVolume box;
  // The default box reaches 0.5 along X, so the gap to the centre is 0.9 here and 1.1 for the next
  // sphere, either side of radius 1.
  const float touching[4] = {1.4f, 0, 0, 1.0f};
  EXPECT_TRUE(box.IntersectsSphere(Matrix4::Identity(), touching, 1.0f));
  const float apart[4] = {1.6f, 0, 0, 1.0f};
  EXPECT_FALSE(box.IntersectsSphere(Matrix4::Identity(), apart, 1.0f));
}

class VolumeScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    vector_ = vm_.CreateClass("Vector3");
    SetScriptVectorCallbacks(vector_.Get());
    // Must be read before the test's own class is installed, or TearDown would restore a class
    // belonging to this test's VM.
    previousVector_ = GetScriptVectorClass();
    SetScriptVectorClass(vector_.Get());
  }
  // Runs before the members are destroyed, so the globals no longer point at them by then.
  void TearDown() override {
    SetScriptVectorClass(previousVector_);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }
  ScriptRef Vector(float x, float y, float z) {
    ScriptRef v;
    NewScriptVector3({x, y, z}, &v);
    return v;
  }

  // Declared ahead of environment_, which takes its address, and of vector_, which is therefore
  // released while the VM still exists.
  ScriptVm vm_;
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef vector_;
  ScriptClass* previousVector_ = nullptr;
};

TEST_F(VolumeScriptTest, BoxSizesAndAxes) {
  BoxVolume box;
  EXPECT_EQ(box.updateState, BoxVolume::AxesChanged);
  box.SetSize(Vector(1, 0, 1));  // a size below the epsilon: nothing changes
  EXPECT_FLOAT_EQ(box.sizes.y, 1.0f);
  box.SetSize(Vector(2, 4, 4));
  EXPECT_EQ(box.updateState, BoxVolume::AxesChanged);  // sizes never lower the axes' state
  // Half the diagonal of 2 x 4 x 4: sqrt(4 + 16 + 16) / 2 = 3. Asking for the radius also brings
  // the box up to date, which the next check relies on.
  EXPECT_FLOAT_EQ(box.GetBoundingRadius(), 3.0f);
  EXPECT_EQ(box.updateState, BoxVolume::UpToDate);
  box.SetSize(Vector(2, 2, 1));
  EXPECT_EQ(box.updateState, BoxVolume::SizesChanged);

  // Y parallel to Z: X falls back to up.
  box.SetAxisY(Vector(0, 0, 3));
  box.Update();
  EXPECT_FLOAT_EQ(box.axisX.x, 0.0f);
  EXPECT_FLOAT_EQ(box.axisX.y, 1.0f);
  EXPECT_FLOAT_EQ(box.axisZ.z, 1.0f);  // Z is never rebuilt

  // A vector without direction is refused; the axes are still rebuilt.
  vm_.ClearError();
  box.SetAxisZ(Vector(0, 0, 0));
  EXPECT_NE(vm_.GetError().code, 0);
  EXPECT_FLOAT_EQ(box.axisZ.z, 1.0f);
  EXPECT_EQ(box.updateState, BoxVolume::AxesChanged);
}

// A size or axis that is not finite passes the smallness and length tests
// and would turn the box into no number: the size reads as unset and an
// axis is refused with an error.
TEST_F(VolumeScriptTest, VectorsThatAreNotFiniteChangeNoSizeOrAxis) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  BoxVolume box;
  box.SetSize(Vector(2, 4, 4));
  // Clears the pending state, so that the UpToDate check in the loop can show that a bad size
  // marked nothing.
  box.Update();
  for (const Float3& bad : {Float3{nan, 1, 1}, Float3{1, inf, 1}, Float3{0, 0, inf}}) {
    box.SetSize(Vector(bad.x, bad.y, bad.z));
    EXPECT_EQ(box.sizes.y, 4.0f);
    EXPECT_EQ(box.updateState, BoxVolume::UpToDate);
    vm_.ClearError();
    box.SetAxisZ(Vector(bad.x, bad.y, bad.z));
    EXPECT_NE(vm_.GetError().code, 0);
    // A refused axis still marks the axes as changed; updating here returns the box to UpToDate
    // for the next round.
    box.Update();
    EXPECT_TRUE(IsFinite(box.axisX) && IsFinite(box.axisY) && IsFinite(box.axisZ));
    EXPECT_FLOAT_EQ(box.GetBoundingRadius(), 3.0f);
  }
  vm_.ClearError();
}

TEST_F(VolumeScriptTest, PlacementThroughLinks) {
  ClassRef linkClass = vm_.CreateClass("TransformLink");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  // Set before the object is created, so that its storage is sized for the native part initialised
  // below.
  linkClass->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef link;
  vm_.CreateObject(vm_.ObjectAllocator(), linkClass, &link);
  TransformAttachment* fixed = NewFixedAttachment(At(10, 0, 0));
  ASSERT_TRUE(InitNodeAttachmentPart(link.Get(), fixed));
  // Drops the test's own reference; the link keeps the attachment alive for the checks that
  // follow.
  TransformAttachment::Release(fixed);

  SphereVolume sphere;
  sphere.radius = 1.0f;
  EXPECT_TRUE(VolumeContainsVector(&sphere, link, Vector(10.5f, 0, 0)));
  EXPECT_FALSE(VolumeContainsVector(&sphere, link, Vector(0, 0, 0)));
  EXPECT_FALSE(VolumeContainsVector(&sphere, link, ScriptRef()));
  // The point equals the vector passed as the link, so a vector mistaken for a placement would
  // show up as a hit.
  EXPECT_FALSE(VolumeContainsVector(&sphere, Vector(10, 0, 0), Vector(10, 0, 0)));  // not a link

  struct Receiver : SphereVolume {
    void ReceiveAtMatrix(const Matrix4& world, const char* text, int32_t value, float amount) override {
      // The translation sits in the fourth row of the matrix, so this reads the link's x of 10.
      x = world.m[3][0];
      label = text;
      number = value;
      weight = amount;
    }
    float x = 0;
    std::string label;
    int32_t number = 0;
    float weight = 0;
  } receiver;
  ForwardVolumeAtLink(&receiver, link, EngineString("enter"), 3, 0.5f);
  EXPECT_FLOAT_EQ(receiver.x, 10.0f);
  EXPECT_EQ(receiver.label, "enter");
  EXPECT_EQ(receiver.number, 3);
  // Without a link nothing is forwarded: number stays 3 instead of becoming 4.
  ForwardVolumeAtLink(&receiver, Vector(0, 0, 0), EngineString("other"), 4, 0.0f);
  EXPECT_EQ(receiver.number, 3);

  ScriptRef bounds;
  sphere.GetBounds(&bounds, link);
  EXPECT_TRUE(bounds);
}

TEST_F(VolumeScriptTest, FrustumFromAView) {
  FrustumVolume frustum;
  // A failed build leaves it empty: nothing is inside.
  frustum.BuildFromCameraRect(ScriptRef(), ScriptRef());
  EXPECT_NE(vm_.GetError().code, 0);
  const float origin[3] = {0, 0, 5};
  // Large enough to reach well around the origin, so a rejection comes from the empty frustum and
  // not from distance.
  const float ball[4] = {0, 0, 5, 100};
  EXPECT_FALSE(frustum.ContainsPoint(Matrix4::Identity(), origin, 1.0f));
  EXPECT_FALSE(frustum.IntersectsSphere(Matrix4::Identity(), ball, 1.0f));

  View view;
  view.SetViewport(0, 0, 200, 100);
  view.SetAspect(0.5f);
  view.SetFrame({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  view.farDistance = 100.0f;
  // Comes after the view's settings and before the build, so the frustum is made from matrices
  // that match them.
  view.UpdateMatrices();
  frustum.BuildFromView(view, 50, 25, 150, 75);  // the middle half of the screen
  ASSERT_EQ(frustum.planeCount, 5);
  const float ahead[3] = {0, 0, 20};
  const float aside[3] = {30, 0, 20};
  const float behind[3] = {0, 0, -1};
  EXPECT_TRUE(frustum.ContainsPoint(Matrix4::Identity(), ahead, 1.0f));
  EXPECT_FALSE(frustum.ContainsPoint(Matrix4::Identity(), aside, 1.0f));
  EXPECT_FALSE(frustum.ContainsPoint(Matrix4::Identity(), behind, 1.0f));
  // Has the same centre as the rejected point aside; its radius of 25 is what carries it into the
  // frustum.
  const float nearAside[4] = {30, 0, 20, 25};
  EXPECT_TRUE(frustum.IntersectsSphere(Matrix4::Identity(), nearAside, 1.0f));
}

}  // namespace
}  // namespace engine
