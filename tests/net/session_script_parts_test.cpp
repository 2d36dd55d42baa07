#include <gtest/gtest.h>

#include "net/session/session_script_parts.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class SessionScriptPartsTest : public ::testing::Test {
 protected:
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    EXPECT_EQ(made->NativeSize(), NativeHolderSize);
    EXPECT_EQ(made->NativeAlignment(), 8u);
    return made;
  }
  ScriptRef NewObject(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  void TearDown() override { SessionScriptClasses().ReleaseAll(nullptr, false); }

  ScriptVm vm_;
};

TEST_F(SessionScriptPartsTest, ValueClassesHoldTheirDefaultsAndMarkersOneCount) {
  ScriptRef address = NewObject(Define<PeerAddressScript>("PeerAddress"));
  const PeerRef* peer = PeerAddressScript::NativeOf(address.Get());
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->isHandle, 0);
  EXPECT_EQ(peer->value, 0xffffffffu);  // no id
  ScriptRef sample = NewObject(Define<LinkSampleScript>("LinkSample"));
  ASSERT_NE(LinkSampleScript::NativeOf(sample.Get()), nullptr);
  EXPECT_EQ(LinkSampleScript::NativeOf(sample.Get())->valid, 0);
  ScriptRef text = NewObject(Define<TextBufferScript>("Text"));
  ASSERT_NE(TextBufferScript::NativeOf(text.Get()), nullptr);
  EXPECT_TRUE(TextBufferScript::NativeOf(text.Get())->Empty());

  const ClassRef markerA = Define<SessionMarkerAScript>("MarkerA");
  const ClassRef markerB = Define<SessionMarkerBScript>("MarkerB");
  ScriptRef a = NewObject(markerA);
  ScriptRef b = NewObject(markerB);
  ASSERT_NE(SessionMarkerAScript::NativeOf(a.Get()), nullptr);
  EXPECT_EQ(SessionMarkerAScript::NativeOf(a.Get())->RefCount(), 1);
  ASSERT_NE(SessionMarkerBScript::NativeOf(b.Get()), nullptr);
  // Each object holds a value of its own.
  ScriptRef other = NewObject(Define<PeerAddressScript>("PeerAddress2"));
  PeerAddressScript::NativeOf(other.Get())->value = 5;
  EXPECT_EQ(peer->value, 0xffffffffu);
}

}  // namespace
}  // namespace engine
