/*
 * Tests the script-facing link that holds a transform attachment, along with the parts it leans
 * on: attachments made from ray hits, node path splitting and the handler table that creates node
 * attachments. The link tests build a link with NewLink, reach its native part through L, then
 * compare the attachment's pointer, its modifier flags and the matrix it evaluates to. Pointer
 * comparisons tell a recycled attachment from a replaced one, and reference counts show who holds
 * it. Refusals are measured as a log message plus a rise in the VM's running error count. Several
 * tests install process-wide state, such as the scene object resolver or the hit record class, and
 * take it out again before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/entity/attachment_constants.h"
#include "core/entity/attachment_script.h"
#include "core/entity/transform_link.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "engine/log_capture.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"
#include "entity_script_support.h"
#include "model_test_support.h"

namespace engine {
namespace {

class TransformLinkTest : public ModelFixture, public EntityScriptFixture {
 protected:
  // Takes over the caller's count on the attachment passed in, so tests hand over a freshly made
  // one and don't release it. The script object is created around an attachment in both cases;
  // with no argument a plain fixed one serves for that step and is then removed, which leaves a
  // link that follows nothing.
  ScriptRef NewLink(TransformAttachment* attachment = nullptr) {
    AttachmentRef keep = AttachmentRef::Adopt(attachment != nullptr ? attachment : NewFixedAttachment(Matrix4()));
    ScriptRef out;
    EXPECT_TRUE(NewNodeAttachmentObject(keep.Get(), &out));
    if (attachment == nullptr) SetNodeAttachment(out.Get(), nullptr);
    return out;
  }
  // The result is a bare pointer into the script object, so a test keeps the ScriptRef in scope
  // for as long as it uses the pointer.
  static TransformLink* L(const ScriptRef& ref) { return TransformLink::Of(ref); }
  // A running total for the VM, so tests take it before a step and compare the difference.
  int32_t Errors() const { return vm.ErrorCount(); }

  // A call the link refuses: it answers false, logs its message, raises one
  // script error and leaves the link's attachment bare as it was.
  struct RefusedCall {
    // Part of the expected log text; it also names the case when an expectation fails.
    const char* message;
    std::function<bool()> call;
  };
  // The link must start with an attachment that has no modifiers: the loop reads its flags after
  // each call and expects 0. Since a refused call changes nothing, the cases can share one link
  // and run in sequence.
  void ExpectRefused(TransformLink* l, const TransformAttachment* before, const std::vector<RefusedCall>& calls) {
    for (const RefusedCall& c : calls) {
      // A new capture for each case, so a message logged by an earlier call can't satisfy a later
      // one.
      LogCapture capture;
      const int32_t errors = Errors();
      EXPECT_FALSE(c.call()) << c.message;
      EXPECT_TRUE(capture.Contains(c.message)) << c.message;
      EXPECT_EQ(Errors(), errors + 1) << c.message;
      EXPECT_EQ(l->attachment.Get(), before) << c.message;
      EXPECT_EQ(l->attachment->Flags(), 0u) << c.message;
    }
  }
};

// Gives the attachment every modifier.
void Decorate(TransformAttachment* a) {
  // The flag picks the side: true sets the pre offset, false the post offset. With the two
  // overrides below, four modifiers are set and Flags() reads 0xf. The values differ from one
  // another so that a mix-up between slots shows.
  a->SetOffsetMatrix(Matrix4::Translation({1, 0, 0}), true);
  a->SetOffsetMatrix(Matrix4::Translation({0, 2, 0}), false);
  a->SetOverrideTranslation({3, 3, 3});
  a->SetOverrideRotation(Matrix4::RotateY(0.5f));
}

TEST_F(TransformLinkTest, KeptOffsetsMoveToTheNewAttachmentAndAnOffsetVectorRebuildsThem) {
  ScriptRef link = NewLink(NewFixedAttachment(Matrix4::Translation({9, 0, 0})));
  TransformLink* l = L(link);
  ASSERT_NE(l, nullptr);
  Decorate(l->attachment.Get());
  // Kept for its address alone and not read through later. The replacement is allocated while the
  // link still holds this attachment, so the two addresses can't coincide.
  const TransformAttachment* old = l->attachment.Get();
  l->SetAttachment(AttachmentRef::Adopt(NewFixedAttachment(Matrix4())), true);
  ASSERT_NE(l->attachment.Get(), old);
  // All four modifier bits came across, although the new attachment was made with none.
  EXPECT_EQ(l->attachment->Flags(), 0xfu);
  EXPECT_TRUE(l->attachment->PreOffset().NearlyEquals(Matrix4::Translation({1, 0, 0}), 1e-6f));
  EXPECT_TRUE(l->attachment->PostOffset().NearlyEquals(Matrix4::Translation({0, 2, 0}), 1e-6f));
  EXPECT_EQ(l->attachment->Override().GetTranslation().x, 3.0f);
  // This element holds the sine of the angle, about 0.48 in size for 0.5 radians and 0 in an
  // identity matrix, so a lost rotation would show here.
  EXPECT_NEAR(l->attachment->Override().m[0][2], Matrix4::RotateY(0.5f).m[0][2], 1e-6f);

  // Without keeping: the offset vector gives pre = translation, no post.
  l->SetOffset(Vector({0, 0, 4}));
  EXPECT_TRUE(l->attachment->PreOffset().NearlyEquals(Matrix4::Translation({0, 0, 4}), 1e-6f));
  // With false the old attachment's modifiers are not carried over. The link's own offset vector
  // is what survives, and it is applied to the new attachment: the pre offset bit alone is set,
  // again with z = 4.
  l->SetAttachment(AttachmentRef::Adopt(NewFixedAttachment(Matrix4())), false);
  EXPECT_EQ(l->attachment->Flags(), TransformAttachment::PreOffsetFlag);
  EXPECT_TRUE(l->attachment->PreOffset().NearlyEquals(Matrix4::Translation({0, 0, 4}), 1e-6f));
}

// One bad element among good ones. It sits on the diagonal, outside the translation row, so a
// check that looked at the position alone would let this matrix through.
Matrix4 NotFinite() {
  Matrix4 m = Matrix4::Translation({1, 2, 3});
  m.m[1][1] = std::numeric_limits<float>::quiet_NaN();
  return m;
}

TEST_F(TransformLinkTest, FailedChecksLogRaiseAndChangeNothing) {
  ScriptRef link = NewLink(NewFixedAttachment(Matrix4::Translation({1, 2, 3})));
  // A valid link to serve as the good argument, so that in the cases with two sources the other
  // argument is what gets refused.
  ScriptRef other = NewLink(NewFixedAttachment(Matrix4()));
  TransformLink* l = L(link);
  TransformAttachment* before = l->attachment.Get();
  // The wrong arguments are of several sorts: the link itself as eye or target, a vector where a
  // link or matrix is expected, a matrix where a vector is expected, a link where an entity is
  // expected, and null. The lambdas capture by reference and run inside this test, while the links
  // are still in scope.
  const std::vector<RefusedCall> cases = {
      {"own eye", [&] { return l->AttachLookAt(link.Get(), link, other); }},
      {"look at itself", [&] { return l->AttachLookAt(link.Get(), other, link); }},
      {"eye is not", [&] { return l->AttachLookAt(link.Get(), Vector({}), other); }},
      {"rotation source", [&] { return l->AttachSplitPose(other, ScriptRef()); }},
      {"AttachToFixedMatrix", [&] { return l->AttachToFixedMatrix(Vector({})); }},
      {"AttachToFixedMatrix: the matrix is not finite", [&] { return l->AttachToFixedMatrix(Matrix(NotFinite())); }},
      {"AttachToEntity", [&] { return l->AttachToEntity(other); }},
      {"MultiplyOffsetMatrix: the argument", [&] { return l->MultiplyOffsetMatrix(ScriptRef(), true); }},
      {"SetOverrideTranslation: the argument", [&] { return l->SetOverrideTranslation(Matrix(Matrix4())); }},
  };
  ExpectRefused(l, before, cases);
  // Vectors that overflow into a frame that is not finite are refused too;
  // the fixed attachment and its offsets keep their matrices.
  const float huge = std::numeric_limits<float>::max();
  // These two calls are made outside the table because their return values are not looked at; one
  // capture and one error count cover both.
  LogCapture capture;
  const int32_t errors = Errors();
  // The largest float is itself finite, so the components are valid numbers. Arithmetic on them is
  // what fails: huge * huge overflows to infinity.
  l->AttachToFixedFromVectors(Vector({0, 0, 0}), Vector({huge, 0, 0}), Vector({0, huge, huge}));
  l->SetOffsetFromVectors(Vector({0, 0, 0}), Vector({huge, 0, 0}), Vector({0, huge, huge}), true);
  EXPECT_TRUE(capture.Contains("not finite"));
  // One error from each of the two calls.
  EXPECT_EQ(Errors(), errors + 2);
  EXPECT_EQ(l->attachment.Get(), before);
  EXPECT_EQ(l->attachment->Flags(), 0u);
}

// A script's offset, override or multiplied matrix that is not finite is
// refused with a log and a script error: the link keeps its attachment bare,
// so what follows it is never placed at no number.
TEST_F(TransformLinkTest, ModifiersThatAreNotFiniteAreRefused) {
  // Both ways of not being finite are covered: NaN compares unequal to itself, while infinity
  // compares like an ordinary large number, so a check for one does not catch the other.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ScriptRef link = NewLink(NewFixedAttachment(Matrix4::Translation({1, 2, 3})));
  TransformLink* l = L(link);
  TransformAttachment* before = l->attachment.Get();
  Matrix4 bad = Matrix4::Translation({1, 2, 3});
  bad.m[1][1] = nan;
  // Row 3 holds the translation, so this matrix has a sound rotation part and an infinite x
  // position; the matrix above is the reverse case.
  Matrix4 far = Matrix4();
  far.m[3][0] = inf;
  const std::vector<RefusedCall> cases = {
      {"SetOffsetMatrix: the matrix is not finite", [&] { return l->SetOffsetMatrix(Matrix(far), true); }},
      {"MultiplyOffsetMatrix: the matrix is not finite", [&] { return l->MultiplyOffsetMatrix(Matrix(bad), false); }},
      {"SetOverrideRotation: the matrix is not finite", [&] { return l->SetOverrideRotation(Matrix(bad)); }},
      {"SetOverrideTranslation: the vector is not finite",
       [&] { return l->SetOverrideTranslation(Vector({0, nan, 0})); }},
      {"SetOffset: the vector is not finite", [&] { return l->SetOffset(Vector({inf, 0, 0})); }},
  };
  ExpectRefused(l, before, cases);
  // The link stores its offset vector apart from the attachment and rebuilds the pre offset from
  // it on a later SetAttachment. A refused vector left in that field would come back then, so the
  // field must still be null.
  EXPECT_FALSE(l->offset);
}

TEST_F(TransformLinkTest, GettersOfAnInvalidLinkLogAndGiveNull) {
  ScriptRef link = NewLink(NewViewAttachment(7));  // no such view
  TransformLink* l = L(link);
  // Starts as a live vector, so the null checked below proves that a failed getter clears its
  // output instead of leaving the old value.
  ScriptRef out = Vector({});
  {
    LogCapture capture;
    EXPECT_FALSE(l->GetPosition(&out));
    EXPECT_FALSE(out);
    EXPECT_TRUE(capture.Contains("GetPosition"));
    // The argument is a proper vector, so the message blames the link. The null argument that
    // follows is reported as an argument error although the link is just as invalid: the argument
    // is checked first.
    EXPECT_FALSE(l->ReadAxisZ(Vector({})));
    EXPECT_TRUE(capture.Contains("ReadAxisZ: the link"));
    EXPECT_FALSE(l->ReadAxisZ(ScriptRef()));
    EXPECT_TRUE(capture.Contains("ReadAxisZ: the argument"));
  }
  // The call itself succeeds and reports the missing matrix through a null output, unlike
  // GetPosition, which answers false.
  EXPECT_TRUE(l->GetWorldMatrix(&out));
  EXPECT_FALSE(out) << "the world matrix of an invalid link is null without a log";
  EXPECT_FALSE(l->ResetOffsetMatrix(true));

  l->SetAttachment(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({1, 2, 3}))), true);
  // An offset that is not set is no failure: the getter answers true and gives null.
  EXPECT_TRUE(l->GetOffsetMatrix(true, &out));
  EXPECT_FALSE(out) << "flag 1 not set";
  ASSERT_TRUE(l->SetOffsetMatrix(Matrix(Matrix4::Translation({0, 1, 0})), true));
  ASSERT_TRUE(l->GetOffsetMatrix(true, &out));
  ASSERT_NE(GetBoxedMatrix(&out), nullptr);
  // Translation lies in row 3, so the y of {0, 1, 0} is element [3][1].
  EXPECT_EQ(GetBoxedMatrix(&out)->m[3][1], 1.0f);
  ASSERT_TRUE(l->SetOffsetMatrix(ScriptRef(), true));
  EXPECT_EQ(l->attachment->Flags(), 0u) << "a null matrix resets the offset";
  ASSERT_TRUE(l->GetPosition(&out));
  EXPECT_EQ(ReadVector(out).z, 3.0f);
  // The Get calls hand out a script value through their output; the Read calls write into one the
  // caller made.
  ScriptRef into = Vector({});
  ASSERT_TRUE(l->ReadPosition(into));
  EXPECT_EQ(ReadVector(into).y, 2.0f);
}

TEST_F(TransformLinkTest, RotationsAndSecondEntryPointsAnswerFromTheEvaluatedMatrix) {
  Matrix4 base;
  // The base has both a turn and a shift, so rotation and position getters each have something
  // other than zero to report.
  Matrix4::Multiply(&base, Matrix4::RotateY(0.5f), Matrix4::Translation({1, 2, 3}));
  ScriptRef link = NewLink(NewFixedAttachment(base));
  TransformLink* l = L(link);
  // The expected angles come from the base matrix by way of a quaternion, which keeps the test
  // free of assumptions about the angle unit or order.
  const Float3 angles = Quaternion::ToEulerAngles(Quaternion::FromMatrix(base));
  ScriptRef rotation;
  ASSERT_TRUE(l->GetRotation(&rotation));
  Float3 got;
  ASSERT_TRUE(ReadScriptOrientation(rotation, &got));
  EXPECT_NEAR(got.y, angles.y, 1e-4f);
  EXPECT_NEAR(got.x, angles.x, 1e-4f);
  ScriptRef into;
  // Starts at zero angles, so the match on y below shows that ReadRotation wrote into it.
  NewScriptOrientation({0, 0, 0}, &into);
  ASSERT_TRUE(l->ReadRotation(into));
  ASSERT_TRUE(ReadScriptOrientation(into, &got));
  EXPECT_NEAR(got.y, angles.y, 1e-4f);
  ScriptRef a, b;
  ASSERT_TRUE(l->GetPositionB(&a));
  ASSERT_TRUE(l->GetPosition(&b));
  EXPECT_EQ(ReadVector(a).z, ReadVector(b).z);
  ASSERT_TRUE(l->GetAxisZB(&a));
  ASSERT_TRUE(l->GetAxisZ(&b));
  // The x of the z axis is not zero here because of the turn about y; an identity frame would give
  // 0.
  EXPECT_EQ(ReadVector(a).x, ReadVector(b).x);

  LogCapture capture;
  EXPECT_FALSE(l->ReadRotation(Vector({}))) << "a vector is no orientation";
  EXPECT_TRUE(capture.Contains("ReadRotation: the argument"));
  ScriptRef dead = NewLink(NewViewAttachment(7));
  EXPECT_FALSE(L(dead)->GetRotation(&rotation));
  // The variable held the rotation read earlier, so null means the failed call cleared it.
  EXPECT_FALSE(rotation);
  EXPECT_FALSE(L(dead)->GetPositionB(&a));
  // The message carries the name of the entry point that was called, suffix included, so a log
  // tells the two variants apart.
  EXPECT_TRUE(capture.Contains("GetPositionB"));
  EXPECT_FALSE(L(dead)->GetAxisZB(&a));
  EXPECT_TRUE(capture.Contains("GetAxisZB"));
}

TEST_F(TransformLinkTest, RayHitsAttachWithTheirOffsetsKeptAndOtherReferencesAreIgnored) {
  // Hit records can be made once their class is loaded. The end of the test undoes this in
  // reverse: the record is released first, then the class is forgotten.
  ClassRef hitClass = vm.CreateClass("HitRecord");
  script::LoadHitRecordClass(hitClass.Get());
  ScriptRef link = NewLink(NewFixedAttachment(Matrix4()));
  TransformLink* l = L(link);
  // A modifier to look for afterwards, since an attachment made fresh from a hit would have no
  // flags.
  l->attachment->SetOverrideTranslation({4, 4, 4});
  // The record names no body, so there is no object to follow and the link ends on a fixed
  // attachment at the hit.
  phx::RayHit hit;
  hit.hit = true;
  hit.position = {1, 2, 3, 0};
  ScriptRef record;
  script::NewHitRecordObject(script::HitRecord(hit), &record);
  ASSERT_TRUE(record);
  TransformAttachment* before = l->attachment.Get();
  const int32_t errors = Errors();
  // A reference of the wrong type still answers true, and the error count compared at the end
  // shows that it raises nothing. This differs from the refused calls of the other attach methods.
  ASSERT_TRUE(l->AttachToRayHit(Vector({})));
  EXPECT_EQ(l->attachment.Get(), before) << "not a hit: unchanged";
  ASSERT_TRUE(l->AttachToRayHit(record));
  ASSERT_NE(l->attachment.Get(), before);
  EXPECT_EQ(l->attachment->GetKind(), kFixedAttachmentKind);
  EXPECT_EQ(l->attachment->Flags(), TransformAttachment::OverrideTranslationFlag) << "offsets kept";
  EXPECT_EQ(Errors(), errors);
  record.Reset();
  script::ForgetHitRecordClass();
}

// A hit on a body of a scene object attaches to the node the body stands
// for: the body's own node, else the one its collider gives it; the new
// attachment evaluates to the hit frame at once and follows the node.
TEST_F(TransformLinkTest, RayHitsOnAnObjectsBodyFollowTheNodeTheBodyStandsFor) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(object, nullptr);
  phx::SceneNode bulb;
  bulb.name = "bulb";
  phx::Collider collider;
  collider.node = &bulb;
  phx::Body* body = phx::AddStaticBox(nullptr, {5, 0, 0}, {1, 1, 1});
  // Any live script object with a native part stands for the object here.
  ScriptRef owner = NewLink();
  // The body leads to the scene object in two steps: its owner script object, then the resolver
  // set below, which turns that into the object.
  body->ownerObject = owner.Get();
  body->collider = &collider;
  phx::RayHit hit;
  hit.hit = true;
  hit.position = {5, 1, 0, 0};
  hit.bodyRef.Assign(body);
  // A static, because the resolver is passed as a lambda without captures and so can't reach the
  // local variable object.
  static CompositeObject* resolved = nullptr;
  resolved = object;
  SetSceneObjectResolver([](ScriptObject*) { return resolved; });

  // In the first pass the body has no node of its own and the collider must supply it; in the
  // second the body names the node itself. Both lead to bulb and to the same frame.
  for (phx::SceneNode* own : {static_cast<phx::SceneNode*>(nullptr), &bulb}) {
    body->sceneNode = own;
    AttachmentRef a = AttachmentRef::Adopt(NewAttachmentFromRayHit(hit));
    ASSERT_TRUE(a);
    ASSERT_NE(a->GetNode(), nullptr) << (own != nullptr ? "own node" : "collider's node");
    EXPECT_EQ(std::string(a->GetNode()->name.View()), "bulb");
    Matrix4 m;
    ASSERT_TRUE(a->Evaluate(&m));
    // The object stands at {5, 0, 0} and the hit is one unit above it. Evaluating gives the frame
    // at the hit point, not the node's origin.
    EXPECT_TRUE(m.NearlyEquals(AttachmentFrame({5, 1, 0}, kAttachmentUpVector), 1e-4f));
  }
  // The resolver outlives the test unless removed, and would go on handing out a pointer to this
  // test's object.
  SetSceneObjectResolver(nullptr);
  // The hit gives up its hold on the body before the test drops its own reference.
  hit.bodyRef.Release();
  body->RemoveReference();
}

TEST_F(TransformLinkTest, NodeNamesAndTargetsReattachOnlyWhenTheyChange) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(object, nullptr);
  ScriptRef link = NewLink();
  TransformLink* l = L(link);

  // Switching nodes with kept offsets keeps the modifiers.
  EXPECT_TRUE(l->GetNodeName().View().empty()) << "no attachment";
  l->AttachToNode(object, EngineString("bulb"), true);
  ASSERT_TRUE(l->attachment);
  EXPECT_EQ(l->attachment->GetKind(), ModelNodeAttachment::Kind);
  EXPECT_EQ(std::string(l->GetNodeName().View()), "bulb");
  ScriptRef nodeMatrix;
  ASSERT_TRUE(l->GetNodeMatrix(&nodeMatrix));
  ASSERT_NE(GetBoxedMatrix(&nodeMatrix), nullptr);
  EXPECT_TRUE(GetBoxedMatrix(&nodeMatrix)->NearlyEquals(l->attachment->GetNode()->world, 1e-6f));
  ScriptRef owner;
  ASSERT_TRUE(l->GetTargetObject(&owner));
  EXPECT_EQ(owner.Get(), object->scriptObject.Get());
  EXPECT_EQ(l->attachment->GetTargetName().View(), object->GetName().View());
  // Guards the comparison above, which two empty names would also pass.
  EXPECT_FALSE(object->GetName().Empty());
  EXPECT_TRUE(AttachmentRef::Adopt(NewFixedAttachment(Matrix4()))->GetTargetName().Empty()) << "follows no object";
  Decorate(l->attachment.Get());
  // A move to another node name with keep set: the modifiers put on while following bulb must all
  // arrive.
  l->AttachToNode(object, EngineString(""), true);
  ASSERT_TRUE(l->attachment);
  EXPECT_EQ(l->attachment->Flags(), 0xfu);

  // Without kept offsets the creator recycles the attachment, clean.
  TransformAttachment* current = l->attachment.Get();
  l->AttachToNode(object, EngineString("bulb"), false);
  // Keep decides more than the modifiers: the same pointer comes back, so this attachment was
  // reused and its four flags were cleared.
  EXPECT_EQ(l->attachment.Get(), current);
  EXPECT_EQ(l->attachment->Flags(), 0u);

  // An unchanged node name does nothing; a new one re-attaches to the target
  // (here a reference that is no scene object: the link ends unattached).
  l->target = Vector({});
  // The link's stored node name is separate from the node its attachment follows. AttachToNode was
  // last given bulb, yet the empty name counts as unchanged here, and bulb counts as new in the
  // next call.
  ASSERT_TRUE(l->SetNodeName(EngineString("")));
  EXPECT_EQ(l->attachment.Get(), current);
  ASSERT_TRUE(l->SetNodeName(EngineString("bulb")));
  // SetNodeName answered true although nothing could be attached, so success does not promise an
  // attachment.
  EXPECT_FALSE(l->attachment);

  // Attaching to an object follows the link's stored node name.
  l->AttachToObject(object, true);
  ASSERT_TRUE(l->attachment);
  EXPECT_EQ(std::string(l->GetNodeName().View()), "bulb");

  // A null object reference leaves the link unattached.
  l->AttachToNode(object, EngineString("bulb"), true);
  // Null is an accepted way to detach: the call answers true and drops the attachment made just
  // before.
  ASSERT_TRUE(l->AttachToNodeOfScriptObject(ScriptRef(), EngineString("bulb")));
  EXPECT_FALSE(l->attachment);

  // An object whose end has come is refused with an error, and the link
  // lets go of what it followed.
  l->AttachToNode(object, EngineString("bulb"), true);
  // Makes sure there is something to let go of; without it the null check after the refusal would
  // prove nothing.
  ASSERT_TRUE(l->attachment);
  object->TearDown();
  // Capture and error count start after the teardown, so they measure the refused attach alone.
  LogCapture capture;
  const int32_t errors = Errors();
  l->AttachToNode(object, EngineString("bulb"), true);
  EXPECT_FALSE(l->attachment);
  EXPECT_TRUE(capture.Contains("is not in the world"));
  EXPECT_EQ(Errors(), errors + 1);
}

TEST(NodePathTest, SplitsAtTheFirstBackslashElseTheFirstSlash) {
  // A backslash wins over a slash wherever it stands: a/b\c splits at the backslash into a/b and
  // c, and a\b/c into a and b/c. Without one the first slash splits, so a/b/c gives a and b/c. A
  // trailing separator gives the same result as none: an empty node.
  const struct {
    const char* path;
    const char* object;
    const char* node;
  } cases[] = {
      {"lamp", "lamp", ""},          {"lamp/arm", "lamp", "arm"},    {"a/b\\c", "a/b", "c"},
      {"a\\b/c", "a", "b/c"},       {"lamp\\", "lamp", ""},        {"/arm", "", "arm"},
      {"a/b/c", "a", "b/c"},         {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string_view object;
    std::string_view node;
    SplitNodePath(c.path, &object, &node);
    EXPECT_EQ(object, c.object) << c.path;
    EXPECT_EQ(node, c.node) << c.path;
  }
}

// Creators that record their order and make or take attachments.
std::vector<int>* g_calls = nullptr;

// Plays the part of a real creator: it answers with the candidate when that is of the kind it
// makes, else makes a new one, but leaves an answer given by an earlier handler alone. Assign
// takes a count of its own on the candidate, while Adopt takes over the count of the new object.
// Returning true lets the handlers after it run.
bool CreatorA(CompositeObject*, void* argument) {
  g_calls->push_back(1);
  auto* r = static_cast<CreateAttachmentRequest*>(argument);
  if (r->candidate != nullptr && r->candidate->GetKind() == kFixedAttachmentKind) {
    r->out->Assign(r->candidate);
  } else if (!*r->out) {
    *r->out = AttachmentRef::Adopt(NewFixedAttachment(Matrix4()));
  }
  return true;
}
// This one and the next leave the request untouched and record their turn.
bool CreatorB(CompositeObject*, void*) {
  g_calls->push_back(2);
  return true;
}
bool CreatorC(CompositeObject*, void*) {
  g_calls->push_back(3);
  return true;
}

TEST(NodeAttachmentCreatorsTest, RunInOrderOnceEachAndRecycleTheirOwnKind) {
  std::vector<int> calls;
  g_calls = &calls;
  MessageHandlerTable table;
  const int32_t kind = GetCreateAttachmentMessageKind();
  ASSERT_TRUE(table.MarkClass(1));
  EXPECT_FALSE(table.MarkClass(1)) << "one registration per registrant";
  // Lower numbers run first, whatever the order of insertion: 100 gives B, then the two at 10000
  // give C and A, so the recorded calls are 2, 3, 1.
  table.Insert(kind, 10000, &CreatorA);
  table.Insert(kind, 100, &CreatorB);
  table.Insert(kind, 10000, &CreatorC);  // equal order: in front of A
  CompositeObject* object = new CompositeObject();
  EXPECT_EQ(RunNodeAttachmentCreators(object, EngineString("n"), nullptr), nullptr) << "no handlers";
  object->handlers = &table;

  // The returned pointer carries a count for the caller, which Adopt takes over; the count of 1
  // below confirms that none is left behind.
  AttachmentRef made = AttachmentRef::Adopt(RunNodeAttachmentCreators(object, EngineString("n"), nullptr));
  EXPECT_EQ(calls, (std::vector<int>{2, 3, 1}));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->RefCount(), 1);

  made->AddRef();  // the candidate's count goes to the call
  AttachmentRef again = AttachmentRef::Adopt(RunNodeAttachmentCreators(object, EngineString("n"), made.Get()));
  EXPECT_EQ(again.Get(), made.Get()) << "a same-kind candidate comes back";
  // The two counts are those of made and again. A third would mean that the count handed in with
  // the candidate had leaked.
  EXPECT_EQ(made->RefCount(), 2) << "the candidate's count was released";

  // A view attachment is not the kind CreatorA recycles, so a new one is made, and the count
  // handed in must still be released: 2 before the call, 1 after.
  AttachmentRef foreign = AttachmentRef::Adopt(NewViewAttachment(0));
  foreign->AddRef();
  AttachmentRef fresh = AttachmentRef::Adopt(RunNodeAttachmentCreators(object, EngineString("n"), foreign.Get()));
  EXPECT_NE(fresh.Get(), foreign.Get());
  EXPECT_EQ(foreign->RefCount(), 1);
  // The table is a local of this test, so the object is detached from it before it is deleted.
  object->handlers = nullptr;
  delete object;
  // The global points at a local vector that is about to go out of scope.
  g_calls = nullptr;
}

// Each link takes both its position and its rotation from the one before:
// the walk doubles at every link, so a deep chain is refused as invalid
// within its bound of visits instead of taking billions of them; a short
// one still answers.
TEST_F(TransformLinkTest, ALinkTakingTheSameSourceTwiceAtEveryLevelStaysBounded) {
  ScriptRef first = NewLink(NewFixedAttachment(Matrix4::Translation({1, 2, 3})));
  std::vector<ScriptRef> chain{first};
  // With two references at each level the number of paths to the first link doubles: chain[4]
  // reaches it over 2^4 = 16 paths, the last link over 2^28 = 268,435,456.
  for (int32_t i = 0; i < 28; ++i) {
    ScriptRef next = NewLink();
    ASSERT_TRUE(L(next)->AttachSplitPose(chain.back(), chain.back()));
    chain.push_back(next);
  }
  ScriptRef position;
  ASSERT_TRUE(L(chain[4])->GetPosition(&position));
  EXPECT_EQ(ReadVector(position).z, 3.0f);
  LogCapture capture;
  EXPECT_FALSE(L(chain.back())->attachment->IsValid());
  EXPECT_FALSE(L(chain.back())->GetPosition(&position));
  // The variable held the position read from chain[4], so the refused call cleared it.
  EXPECT_FALSE(position);
}

}  // namespace
}  // namespace engine
