// The module's small shared operations: the node matrix from a rotation and
// a translation, names, counts, native parts and numbered callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "anim/animation_component.h"
#include "anim/animation_instance.h"
#include "anim/animation_script_classes.h"
#include "engine/callable.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

TEST(AnimSmallOperations, MatrixFromRotationTranslation) {
  Matrix4 m;
  const float identity[4] = {0, 0, 0, 1};
  const float t[4] = {1, 2, 3, 1};
  MatrixFromRotationTranslation(&m, identity, t);
  EXPECT_EQ(m.m[0][0], 1.0f);
  EXPECT_EQ(m.m[1][1], 1.0f);
  // The translation fills the last row, so its z is found at [3][2].
  EXPECT_EQ(m.m[3][2], 3.0f);
  // Half a turn about z.
  const float halfZ[4] = {0, 0, 1, 0};
  // With z = 1 and w = 0, the x and y diagonal terms w*w - z*z come to -1.
  MatrixFromRotationTranslation(&m, halfZ, t);
  EXPECT_EQ(m.m[0][0], -1.0f);
  EXPECT_EQ(m.m[0][1], 0.0f);
  EXPECT_EQ(m.m[1][0], 0.0f);
  EXPECT_EQ(m.m[1][1], -1.0f);
  // Not normalized: a doubled quaternion scales the diagonal by four.
  const float doubled[4] = {0, 0, 0, 2};
  // With w = 2 the diagonal is w*w = 4. The form 1 - 2(x*x + y*y), which assumes unit length,
  // would give 1 here, so the two are not interchangeable.
  MatrixFromRotationTranslation(&m, doubled, t);
  EXPECT_EQ(m.m[2][2], 4.0f);
}

TEST(AnimSmallOperations, ANameSetToItsOwnTextIsResolvedAgain) {
  ParameterRef ref;
  ref.SetName("speed");
  ref.index = 3;
  // Setting an equal text must not be skipped as no change: the index 3 found earlier has to be
  // dropped.
  ref.SetName("speed");
  EXPECT_EQ(ref.index, UnresolvedIndex);
}

TEST(AnimSmallOperations, TheLastComponentCountDeletes) {
  AnimationComponent* c = AnimationComponent::Create();
  ASSERT_NE(c, nullptr);
  c->AddRef();
  // Create gives the first count and AddRef the second. The release returns what remains, 1 and
  // then 0, and at 0 the component is deleted, so c must not be used again. Null also answers 0.
  EXPECT_EQ(AnimationComponent::ReleaseComponentCount(c), 1);
  EXPECT_EQ(AnimationComponent::ReleaseComponentCount(c), 0);
  EXPECT_EQ(AnimationComponent::ReleaseComponentCount(nullptr), 0);
}

TEST(AnimSmallOperations, NumberedCallbacksKeepOrderAndNeverReuseKeys) {
  CallbackList<void(std::vector<int>*)> list;
  const int32_t a = list.Add([](std::vector<int>* out) { out->push_back(1); });
  const int32_t b = list.Add([](std::vector<int>* out) { out->push_back(2); });
  const int32_t c = list.Add([](std::vector<int>* out) { out->push_back(3); });
  EXPECT_TRUE(b > a && c > b);
  EXPECT_FALSE(list.Remove(c + 100)) << "a key never added";
  EXPECT_TRUE(list.Remove(b));
  std::vector<int> seen;
  list.Invoke(&seen);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  // Two callbacks are left at this point, so a key taken from the list's length could repeat one
  // already given out.
  const int32_t d = list.Add([](std::vector<int>*) {});
  EXPECT_GT(d, c) << "the removed key is not handed out again";
}

TEST(AnimSmallOperations, TheNativeOfADestroyedObjectIsNull) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ClassRef c = vm.CreateClass("AnimClass9E469B38");
  // The class has to be set up on the current VM before an object of it can be made.
  OnAnimationClassRequest(0x9e469b38u, c.Get());
  ScriptRef object;
  NewAnimScriptObject(0x9e469b38u, &object);
  ASSERT_TRUE(object);
  EXPECT_NE(GetAnimNative(object, 0x9e469b38u), nullptr);
  EXPECT_NE(GetAnimationNativeObject(object), nullptr);
  // Only the flag is set and no destruction runs, so the null results below come from the flag
  // check alone.
  object->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(GetAnimNative(object, 0x9e469b38u), nullptr) << "the part is still constructed";
  EXPECT_EQ(GetAnimationNativeObject(object), nullptr);
  // Cleared again so that the release that follows sees an ordinary live object.
  object->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  // The object goes first, then its class, and both before vm, a local of this test that they came
  // from.
  object.Reset();
  c = ClassRef();
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
