/*
 * Covers two helpers: one stores a string in a settings document under a dotted name, the other
 * writes text to the parent's console. The document is compared through its serialised text, and
 * the console through a record of what was written, which is cleared at both ends of the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/document/member_document.h"
#include "platform/os/console.h"
#include "script/shared/module_helpers.h"

namespace engine {
namespace {

EngineString Text(const MemberDocument& document) {
  EngineString out;
  MemberDocument::ToText(&document, out, 0, 0);
  return out;
}

TEST(ModuleHelpers, StoringAStringSettingWritesOnlyNamesThatResolve) {
  MemberDocument root = MemberDocument::NewObject();
  const EngineString value("replays");
  const TextRef name("timeline.folder");
  // Starting from an empty object, the store creates the missing "timeline" object on the way to
  // "folder".
  StoreStringSettingAt(&root, &name, &value);
  MemberDocument* timeline = MemberDocument::GetMember(&root, "timeline");
  ASSERT_NE(timeline, nullptr);
  MemberDocument* folder = MemberDocument::GetMember(timeline, "folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(Text(*folder).View(), "\"replays\"");

  const EngineString before = Text(root);
  // In "timeline.folder.deeper" the walk meets folder, which already holds a string and cannot
  // have members; the stored text must survive.
  for (const char* bad : {"", "timeline.folder.deeper", ".x"}) {
    const TextRef badName(bad);
    StoreStringSettingAt(&root, &badName, &value);
    EXPECT_EQ(Text(root).View(), before.View()) << "'" << bad << "' stores nothing";
  }
}

TEST(ModuleHelpers, ConsoleTextIsMeasuredOnceAndGoesToAnAttachedConsole) {
  platform::ClearConsoleWritten();
  platform::SetParentConsoleAvailable(true);
  const char* message = "timeline ready\n";
  TextRef text(message);
  // A length of -1 means not yet measured; the write replaces it with the real one.
  ASSERT_EQ(text.length, -1);
  WriteTextToConsole(&text);
  EXPECT_EQ(text.length, static_cast<int64_t>(std::strlen(message))) << "the length is stored back";
  EXPECT_EQ(platform::ConsoleWritten(), message);
  EXPECT_EQ(platform::GetStandardHandle(platform::StandardOutputHandleNumber), nullptr) << "detached again";

  // Without a console to attach to, nothing reaches it.
  platform::SetParentConsoleAvailable(false);
  // With the length given, the helper keeps 8 and does not measure the whole message.
  TextRef part(message, 8);
  WriteTextToConsole(&part);
  EXPECT_EQ(part.length, 8);
  EXPECT_EQ(platform::ConsoleWritten(), message);
  platform::ClearConsoleWritten();
}

}  // namespace
}  // namespace engine
