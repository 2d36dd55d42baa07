/*
 * Checks when a script object gives access to its native part: the flag must be set and the object
 * not destroyed, whether it is reached by pointer or by reference.
 */
#include <gtest/gtest.h>

#include "anim/script_payload.h"

namespace engine {
namespace {

// A script object with room for its native part right after the header.
struct Object {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
};

TEST(ScriptPayload, NullWithoutANativePartOrWhenDestroyed) {
  int native = 5;
  Object object;
  object.part.word = &native;  // offset and payload set, flag clear
  ScriptRef ref(&object.header);
  EXPECT_EQ(GetNative<int>(&object.header), nullptr);
  EXPECT_EQ(GetInlinePayload<int>(&object.header), nullptr);
  EXPECT_EQ(GetNative<int>(ref), nullptr);
  EXPECT_EQ(GetInlinePayload<int>(ref), nullptr);

  object.header.flags = ScriptObject::HasNativePartFlag;
  EXPECT_EQ(GetNative<int>(&object.header), &native);
  EXPECT_EQ(GetNative<int>(ref), &native);
  // GetNative follows the pointer stored in the word, while GetInlinePayload returns the address
  // of the word itself.
  EXPECT_EQ(GetInlinePayload<void*>(&object.header), &object.part.word);
  EXPECT_EQ(GetInlinePayload<void*>(ref), &object.part.word);

  object.header.flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(GetNative<int>(ref), nullptr);
  EXPECT_EQ(GetInlinePayload<int>(ref), nullptr);
  EXPECT_EQ(GetNative<int>(static_cast<ScriptObject*>(nullptr)), nullptr);
  EXPECT_EQ(GetNative<int>(ScriptRef()), nullptr);
  // The object lives on the stack, so the reference lets go of it before going out of scope.
  ref.Detach();
}

}  // namespace
}  // namespace engine
