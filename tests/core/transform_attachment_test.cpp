/*
 * Checks how transform attachments produce a pose: a base matrix from a fixed value, a view
 * camera, an entity or other attachments, then overrides, then the pre- and post-offsets. The
 * first tests build attachments directly and compare Evaluate with matrices composed by hand. The
 * relative ones wrap attachments in script objects, so one attachment can target another through a
 * link, and they cover missing, destroyed, cyclic and overlong chains. Matrices keep the
 * translation in row 3, so in a product the left factor acts on a point first. The view test
 * installs a global camera function and must remove it before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/entity/attachment_constants.h"
#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/relative_attachments.h"
#include "core/entity/transform_attachment.h"
#include "entity_script_support.h"
#include "entity_test_support.h"

namespace engine {
namespace {

// The translation is written after the rotation because FromAngles builds a whole matrix; the
// reverse order would lose it.
Matrix4 Pose(const Float3& angles, const Float3& t) {
  Matrix4 m = Matrix4::FromAngles(angles);
  m.SetTranslation(t);
  return m;
}

// The tolerance leaves room for float error from matrix products and quaternion round trips, which
// rules out an exact comparison.
void ExpectNear(const Matrix4& actual, const Matrix4& expected, const char* what) {
  EXPECT_TRUE(actual.NearlyEquals(expected, 1e-4f)) << what;
}

TEST(TransformAttachmentTest, EvaluateAppliesOverridesThenPreAndPost) {
  const Matrix4 base = Pose({0.3f, 0.2f, 0.1f}, {1, 2, 3});
  const Matrix4 pre = Pose({0, 0.5f, 0}, {0, 1, 0});
  const Matrix4 post = Pose({0.4f, 0, 0}, {10, 0, 0});
  const Matrix4 rotation = Matrix4::RotateZ(1.0f);
  const Float3 moved{7, 8, 9};
  // The expected matrices are composed by hand. An override replaces its part of the base
  // outright: rotated has the new rotation with the base's (1, 2, 3), while both takes nothing
  // from the base.
  Matrix4 rotated = rotation;
  rotated.SetTranslation(base.GetTranslation());
  Matrix4 both = rotation;
  both.SetTranslation(moved);
  struct Case {
    const char* name;
    uint32_t flags;
    Matrix4 expected;
  };
  const std::vector<Case> cases = {
      {"no flags is the base", 0, base},
      {"rotation override keeps the translation", 8, rotated},
      {"rotation and translation override", 4 | 8, both},
      {"pre x base x post", 1 | 2, pre * base * post},
  };
  for (const Case& c : cases) {
    AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachment(base));
    ASSERT_TRUE(a);
    // The bits of flags choose the setters, and the attachment must then report the same bits. The
    // last case has 1 | 2 = 3, so both offsets are set, neither override is, and Flags() has to
    // return 3.
    if ((c.flags & 1) != 0) a->SetOffsetMatrix(pre, true);
    if ((c.flags & 2) != 0) a->SetOffsetMatrix(post, false);
    if ((c.flags & 4) != 0) a->SetOverrideTranslation(moved);
    if ((c.flags & 8) != 0) a->SetOverrideRotation(rotation);
    EXPECT_EQ(a->Flags(), c.flags) << c.name;
    Matrix4 out;
    ASSERT_TRUE(a->Evaluate(&out)) << c.name;
    ExpectNear(out, c.expected, c.name);
    // The TRS form describes the same rigid transform.
    TrsTransform trs;
    ASSERT_TRUE(a->EvaluateTransform(&trs)) << c.name;
    ExpectNear(trs.ToMatrix(), c.expected, c.name);
    // So does the translation-only form.
    Float3 t;
    ASSERT_TRUE(a->EvaluateTranslation(&t)) << c.name;
    EXPECT_NEAR(t.x, c.expected.GetTranslation().x, 1e-4f) << c.name;
    EXPECT_NEAR(t.y, c.expected.GetTranslation().y, 1e-4f) << c.name;
    EXPECT_NEAR(t.z, c.expected.GetTranslation().z, 1e-4f) << c.name;
  }
}

TEST(TransformAttachmentTest, ResetAndClearReturnToTheBase) {
  const Matrix4 base = Pose({0.1f, 0.2f, 0.3f}, {4, 5, 6});
  AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachment(base));
  a->SetOffsetMatrix(Matrix4::Translation({1, 0, 0}), true);
  a->MultiplyOffsetMatrix(Matrix4::Translation({0, 2, 0}), true);
  a->SetOffsetMatrix(Matrix4::Translation({0, 0, 3}), false);
  a->SetOverrideTranslation({9, 9, 9});
  a->SetOverrideRotation(Matrix4::RotateX(1.0f));
  Matrix4 out;
  ASSERT_TRUE(a->Evaluate(&out));
  // Proves that the modifiers moved the result. Without it, setters that did nothing would still
  // pass the return to the base below.
  EXPECT_FALSE(out.NearlyEquals(base, 1e-3f));
  a->ResetOffsetMatrix(true);
  a->ResetOffsetMatrix(false);
  a->ClearOverrideTranslation();
  a->ClearOverrideRotation();
  EXPECT_EQ(a->Flags(), 0u);
  ExpectNear(a->PreOffset(), Matrix4::Identity(), "pre reset to identity");
  ASSERT_TRUE(a->Evaluate(&out));
  ExpectNear(out, base, "back to the base");
}

TEST(TransformAttachmentTest, MultiplyOffsetComposesOnTheDocumentedSide) {
  AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Identity()));
  const Matrix4 first = Pose({0, 0.7f, 0}, {1, 0, 0});
  const Matrix4 second = Pose({0.2f, 0, 0}, {0, 0, 2});
  a->MultiplyOffsetMatrix(first, true);
  a->MultiplyOffsetMatrix(second, true);
  // Each new pre-offset goes on the left and each new post-offset on the right, so the latest one
  // is always outermost around the base. Both poses rotate about different axes and translate, so
  // their product depends on the order and a factor on the wrong side fails.
  ExpectNear(a->PreOffset(), second * first, "pre := m x pre");
  a->MultiplyOffsetMatrix(first, false);
  a->MultiplyOffsetMatrix(second, false);
  ExpectNear(a->PostOffset(), first * second, "post := post x m");
}

TEST(TransformAttachmentTest, ViewAttachmentIsValidOnlyWhileItsViewExists) {
  AttachmentRef view = AttachmentRef::Adopt(NewViewAttachment(2));
  EXPECT_EQ(view->GetKind(), kViewAttachmentKind);
  // A recognisable value, so that a failed Evaluate that still wrote to its output would show up.
  Matrix4 out = Matrix4::Translation({-1, -1, -1});
  EXPECT_FALSE(view->IsValid()) << "no view module installed";
  EXPECT_FALSE(view->Evaluate(&out));
  ExpectNear(out, Matrix4::Translation({-1, -1, -1}), "out untouched");
  Float3 t{-1, -1, -1};
  EXPECT_FALSE(view->EvaluateTranslation(&t));
  EXPECT_EQ(t.x, -1.0f) << "out untouched";
  // The function knows view 2 alone. Its false for index 3 has to come back as a failed Evaluate,
  // just as having no function installed does.
  SetViewCameraFunction([](int32_t index, Matrix4* m) {
    if (index != 2) return false;
    *m = Matrix4::Translation({0, 5, 0});
    return true;
  });
  ASSERT_TRUE(view->Evaluate(&out));
  ExpectNear(out, Matrix4::Translation({0, 5, 0}), "the camera of view 2");
  AttachmentRef missing = AttachmentRef::Adopt(NewViewAttachment(3));
  EXPECT_FALSE(missing->Evaluate(&out));
  // The function is global state; left installed, it would make view attachments valid in tests
  // that run later.
  SetViewCameraFunction(nullptr);
}

TEST(TransformAttachmentTest, FixedFromPositionDirectionPointsRowTwoAlongTheDirection) {
  struct Case {
    Float3 direction;
    Float3 expectedZ;
  };
  // The lengths differ from 1 on purpose, as the direction must be normalised: (0, 0, 5) gives row
  // two (0, 0, 1). Straight up and straight down are included because a cross product with the y
  // axis vanishes there, so a frame built that way needs another reference axis.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 1}}, {{3, 0, 0}, {1, 0, 0}}, {{0, 2, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, -1, 0}}};
  for (const Case& c : cases) {
    AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachmentFromParts({1, 2, 3}, c.direction));
    Matrix4 m;
    ASSERT_TRUE(a->Evaluate(&m));
    EXPECT_NEAR(m.m[2][0], c.expectedZ.x, 1e-5f);
    EXPECT_NEAR(m.m[2][1], c.expectedZ.y, 1e-5f);
    EXPECT_NEAR(m.m[2][2], c.expectedZ.z, 1e-5f);
    // A mirrored frame could have the right row two as well, but its determinant would be -1.
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-4f) << "a rigid, right-handed frame";
    EXPECT_NEAR(m.m[3][1], 2.0f, 1e-6f);
  }
  AttachmentRef zero = AttachmentRef::Adopt(NewFixedAttachmentFromParts({1, 2, 3}, {0, 0, 0}));
  Matrix4 m;
  ASSERT_TRUE(zero->Evaluate(&m));
  ExpectNear(m, Matrix4::Translation({1, 2, 3}), "a zero direction keeps the identity rotation");
}

TEST(TransformAttachmentTest, TrsCombineAppliesParentScaleAndRotationToTheChild) {
  TrsTransform parent;
  parent.translation = {1, 0, 0};
  parent.rotation = Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2);
  parent.scale = {2, 2, 2};
  TrsTransform child;
  child.translation = {1, 0, 0};
  child.rotation = Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2);
  child.scale = {1, 3, 1};
  TrsTransform out;
  TrsTransform::Combine(parent, child, &out);
  // The child's offset (1, 0, 0) is first scaled by the parent to (2, 0, 0), then turned a quarter
  // about y onto the z axis, then moved by the parent's translation. The two quarter turns add up
  // to kPi, and the y scales multiply to 2 * 3 = 6.
  const Float3 expected = parent.translation + Quaternion::RotateVector(parent.rotation, {2, 0, 0});
  EXPECT_NEAR(out.translation.x, expected.x, 1e-5f);
  EXPECT_NEAR(out.translation.z, expected.z, 1e-5f);
  EXPECT_TRUE(Quaternion::NearlyEquals(out.rotation, Quaternion::FromAxisAngle({0, 1, 0}, kPi), 1e-5f));
  EXPECT_FLOAT_EQ(out.scale.y, 6.0f);
  // Aliased output.
  TrsTransform::Combine(parent, child, &child);
  // Here child is input and output at once, so Combine must finish reading a field of the child
  // before it overwrites it.
  EXPECT_NEAR(child.translation.z, expected.z, 1e-5f);
}

class EntityFollowTest : public EntityWorldsTest {};

TEST_F(EntityFollowTest, GoneEntityGivesIdentityWithModifiers) {
  // Allocated on the heap so that the entity can be destroyed halfway through while the attachment
  // lives on.
  auto* followed = new OwnedEntity();
  (*followed)->SetWorldMatrix(Matrix4::Translation({3, 0, 0}));
  AttachmentRef a = AttachmentRef::Adopt(NewEntityFollowAttachment(followed->get()));
  EXPECT_EQ(a->GetKind(), kEntityFollowAttachmentKind);
  EXPECT_EQ(a->GetParentEntity(), followed->get());
  a->SetOffsetMatrix(Matrix4::Translation({0, 1, 0}), false);
  Matrix4 out;
  ASSERT_TRUE(a->Evaluate(&out));
  ExpectNear(out, Matrix4::Translation({3, 1, 0}), "followed");
  delete followed;
  EXPECT_EQ(a->GetParentEntity(), nullptr);
  // Unlike a view attachment without its view, a follow attachment without its entity still
  // succeeds. The base becomes the identity and the post-offset still applies, so (3, 1, 0) turns
  // into (0, 1, 0).
  ASSERT_TRUE(a->Evaluate(&out));
  ExpectNear(out, Matrix4::Translation({0, 1, 0}), "identity plus the post-offset");
  AttachmentRef none = AttachmentRef::Adopt(NewEntityFollowAttachment(nullptr));
  ASSERT_TRUE(none->Evaluate(&out));
  ExpectNear(out, Matrix4::Identity(), "no target");
}

class RelativeAttachmentTest : public testing::Test, public EntityScriptFixture {
 protected:
  // The local reference goes when Link returns, so the attachment lives on through the one the
  // script object holds. EXPECT is used because the ASSERT macros cannot appear in a function that
  // returns a value.
  ScriptRef Link(const Matrix4& m) {
    AttachmentRef a = AttachmentRef::Adopt(NewFixedAttachment(m));
    ScriptRef out;
    EXPECT_TRUE(NewNodeAttachmentObject(a.Get(), &out));
    return out;
  }
  static Matrix4 Eval(TransformAttachment* a) {
    Matrix4 out = Matrix4::Translation({-99, -99, -99});
    EXPECT_TRUE(a->Evaluate(&out));
    return out;
  }
};

TEST_F(RelativeAttachmentTest, SplitPoseTakesPositionOfOneAndRotationOfTheOther) {
  const Matrix4 pa = Pose({0.3f, 0, 0}, {1, 2, 3});
  const Matrix4 pb = Pose({0, 0.6f, 0.2f}, {4, 5, 6});
  ScriptRef a = Link(pa);
  ScriptRef b = Link(pb);
  AttachmentRef split = AttachmentRef::Adopt(NewSplitPoseAttachment(a.Get(), b.Get()));
  EXPECT_EQ(split->GetKind(), kSplitPoseAttachmentKind);
  Matrix4 expected = pb;
  expected.SetTranslation(pa.GetTranslation());
  ExpectNear(Eval(split.Get()), expected, "split");
  // With one link in both roles, position and rotation come from the same pose, so the result must
  // be that pose.
  AttachmentRef same = AttachmentRef::Adopt(NewSplitPoseAttachment(a.Get(), a.Get()));
  ExpectNear(Eval(same.Get()), pa, "same target: unchanged");
}

TEST_F(RelativeAttachmentTest, LookAtFacesTheFocusOrDegradesToATranslation) {
  ScriptRef eye = Link(Matrix4::Translation({1, 0, 0}));
  ScriptRef focus = Link(Matrix4::Translation({1, 0, 5}));
  AttachmentRef look = AttachmentRef::Adopt(NewLookAtAttachment(eye.Get(), focus.Get()));
  EXPECT_EQ(look->GetKind(), kLookAtAttachmentKind);
  // The direction is focus minus eye: (1, 0, 5) - (1, 0, 0) = (0, 0, 5).
  ExpectNear(Eval(look.Get()), AttachmentFrame({1, 0, 0}, {0, 0, 5}), "facing the focus");
  // The twin is rotated but stands at the eye's position, so there is no direction to face, and
  // its rotation must not leak into the result.
  ScriptRef twin = Link(Pose({0.5f, 0.5f, 0}, {1, 0, 0}));
  AttachmentRef same = AttachmentRef::Adopt(NewLookAtAttachment(eye.Get(), twin.Get()));
  ExpectNear(Eval(same.Get()), Matrix4::Translation({1, 0, 0}), "same place: translation only");
}

TEST_F(RelativeAttachmentTest, RotationFilterZeroesTheChosenAngles) {
  const Float3 angles{20, 35, -15};  // degrees, the filter's own order
  Matrix4 m = Quaternion::ToMatrix(Quaternion::FromEulerAngles(angles));
  m.SetTranslation({4, 5, 6});
  ScriptRef target = Link(m);
  struct Case {
    const char* name;
    bool x, y, z;
    Float3 kept;
  };
  const Case cases[] = {
      {"no flag: same rotation", false, false, false, angles},
      {"x and z zeroed keep the yaw", true, false, true, {0, 35, 0}},
      {"all three zeroed", true, true, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    AttachmentRef filter = AttachmentRef::Adopt(NewRotationFilterAttachment(target.Get(), c.x, c.y, c.z));
    EXPECT_EQ(filter->GetKind(), kRotationFilterAttachmentKind);
    // The expected rotation goes through the same Euler conversion as the target, so the test
    // holds whatever order the axes are applied in.
    Matrix4 expected = Quaternion::ToMatrix(Quaternion::FromEulerAngles(c.kept));
    expected.SetTranslation({4, 5, 6});
    ExpectNear(Eval(filter.Get()), expected, c.name);
  }
}

TEST_F(RelativeAttachmentTest, MissingDestroyedOrCyclicTargetsAreInvalid) {
  ScriptRef a = Link(Matrix4::Translation({1, 0, 0}));
  Matrix4 out;
  AttachmentRef noTarget = AttachmentRef::Adopt(NewSplitPoseAttachment(a.Get(), nullptr));
  EXPECT_FALSE(noTarget->Evaluate(&out));
  // A link without an attachment.
  ScriptRef empty = Link(Matrix4::Identity());
  ASSERT_TRUE(SetNodeAttachment(empty.Get(), nullptr));
  AttachmentRef onEmpty = AttachmentRef::Adopt(NewRotationFilterAttachment(empty.Get(), true, false, false));
  EXPECT_FALSE(onEmpty->IsValid());
  // A destroyed target.
  ScriptRef doomed = Link(Matrix4::Identity());
  AttachmentRef onDoomed = AttachmentRef::Adopt(NewLookAtAttachment(a.Get(), doomed.Get()));
  EXPECT_TRUE(onDoomed->IsValid());
  // Setting the flag by hand keeps the object in memory, so the flag alone must make the
  // attachment invalid. The check just before shows that nothing else was wrong with the target.
  doomed->flags |= ScriptObject::DestroyedFlag;
  EXPECT_FALSE(onDoomed->IsValid());
  doomed->flags &= ~ScriptObject::DestroyedFlag;
  // A link whose attachment reaches the link itself, directly and through a
  // second link.
  ScriptRef self = Link(Matrix4::Identity());
  AttachmentRef loop = AttachmentRef::Adopt(NewRotationFilterAttachment(self.Get(), false, true, false));
  // The loop can only be closed afterwards: the filter needs its target link to exist before the
  // link can be given the filter.
  ASSERT_TRUE(SetNodeAttachment(self.Get(), loop.Get()));
  EXPECT_FALSE(loop->IsValid());
  EXPECT_FALSE(loop->Evaluate(&out));
  ScriptRef other = Link(Matrix4::Identity());
  AttachmentRef there = AttachmentRef::Adopt(NewSplitPoseAttachment(a.Get(), other.Get()));
  AttachmentRef back = AttachmentRef::Adopt(NewLookAtAttachment(self.Get(), a.Get()));
  ASSERT_TRUE(SetNodeAttachment(self.Get(), there.Get()));
  ASSERT_TRUE(SetNodeAttachment(other.Get(), back.Get()));
  // The path runs from there to other, back, self and there again. The target a is sound, so the
  // failure has to come from the loop, and it must be a false result rather than endless
  // recursion.
  EXPECT_FALSE(there->Evaluate(&out));
  // Break the loops so the objects and attachments can go.
  SetNodeAttachment(self.Get(), nullptr);
  SetNodeAttachment(other.Get(), nullptr);
}

TEST_F(RelativeAttachmentTest, DeepChainsStopAtTheDepthLimit) {
  ScriptRef link = Link(Matrix4::Translation({0, 0, 1}));
  std::vector<ScriptRef> chain{link};
  std::vector<AttachmentRef> filters;
  // Filter i targets link i, and link 0 holds the fixed pose, so evaluating filter i passes
  // through i + 1 links. If the limit were 4, filters[3] would cross four links and succeed, while
  // filters[4], the last one made, would cross five and fail. The filters zero no angle, so depth
  // is all that differs between them.
  for (int32_t i = 0; i < kMaxLinkDepth + 1; ++i) {
    filters.push_back(AttachmentRef::Adopt(NewRotationFilterAttachment(chain.back().Get(), false, false, false)));
    ScriptRef next;
    ASSERT_TRUE(NewNodeAttachmentObject(filters.back().Get(), &next));
    chain.push_back(next);
  }
  Matrix4 out;
  EXPECT_TRUE(filters[kMaxLinkDepth - 1]->Evaluate(&out)) << "a chain of the limit's length";
  EXPECT_FALSE(filters.back()->Evaluate(&out)) << "one past the limit";
}

}  // namespace
}  // namespace engine
