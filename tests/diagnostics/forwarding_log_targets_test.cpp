#include <gtest/gtest.h>

#include <string>

#include "diagnostics/tools/forwarding_log_targets.h"
#include "platform/online/online_platform.h"

namespace engine {
namespace {

LogEntry Record(uint32_t level, const char* category, const std::string& message) {
  LogEntry entry;
  entry.level = level;
  entry.category = category;
  entry.function = "Fn";
  entry.message = message;
  entry.text = "[" + std::to_string(level) + " x] " + category + ": " + message;
  return entry;
}

class ForwardingLogTargetTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetOnlinePlatform(); }
  void TearDown() override { platform::ResetOnlinePlatform(); }
};

TEST_F(ForwardingLogTargetTest, RecordsBeforeReadyAreHeldUpToTheLimitAndWrittenInOrderAtTheNextUpdate) {
  ForwardingLogTarget target(ForwardingTargetNames[0]);
  for (int i = 0; i < 5000; ++i) target.Write(Record(3, "net", std::string("m").append(std::to_string(i))));
  EXPECT_EQ(target.Buffer().HeldCount(), 4001u);
  target.Update();  // not ready: nothing written
  EXPECT_TRUE(platform::GetServiceLogLines().empty());
  platform::SetServiceLogReady(true);
  target.Write(Record(3, "net", "late"));  // written at once, ahead of the held ones
  target.Update();
  const auto lines = platform::GetServiceLogLines();
  ASSERT_EQ(lines.size(), 4002u);
  EXPECT_EQ(lines[0].message, "late");
  EXPECT_EQ(lines[1].message, "m0");
  EXPECT_EQ(lines[4001].message, "m4000");
  EXPECT_EQ(target.Buffer().HeldCount(), 0u);
}

// A held record is written as the same line as one written at once.
TEST_F(ForwardingLogTargetTest, AHeldRecordIsWrittenAsTheLineItWouldHaveBeenAtOnce) {
  LogEntry record = Record(4, "online", "joined {} of {}");
  record.arguments = {"2", "3"};
  record.text = "[4 warning] online: joined 2 of 3";
  ForwardingLogTarget target(ForwardingTargetNames[0]);
  target.Write(record);
  EXPECT_EQ(target.Buffer().HeldCount(), 1u);
  platform::SetServiceLogReady(true);
  target.Update();
  target.Write(record);
  const auto lines = platform::GetServiceLogLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.prefix, "online [warning] (service):Fn");
    EXPECT_EQ(line.message, "joined 2 of 3");
  }
}

TEST_F(ForwardingLogTargetTest, ThePrefixTagsLevelsFourToSixAndMarksTheServiceCategory) {
  EXPECT_EQ(RecordBuffer::WritePrefix(Record(5, "net", "x")), "net [error]:Fn");
  EXPECT_EQ(RecordBuffer::WritePrefix(Record(3, "net", "x")), "net:Fn");
  EXPECT_EQ(RecordBuffer::WritePrefix(Record(4, "online", "x")), "online [warning] (service):Fn");
  EXPECT_EQ(RecordBuffer::FormatMessage(Record(3, "net", "a: b")), "a: b");
}

TEST_F(ForwardingLogTargetTest, TheRegistryOpensBothTargetsAsSinksByName) {
  RegisterForwardingLogTargets();
  for (const char* name : ForwardingTargetNames) ASSERT_TRUE(GetLogTargetRegistry()->HasFactory(name));
  ASSERT_TRUE(GetLogTargetRegistry()->Open(ForwardingTargetNames[1]));
  platform::SetServiceLogReady(true);
  LogDirect(0, 3, "tools", "Test", "forwarded %d", 7);
  GetLogTargetRegistry()->Close(ForwardingTargetNames[1]);
  const auto lines = platform::GetServiceLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "forwarded 7");
  EXPECT_EQ(lines[0].prefix, "tools:Test");
}

TEST_F(ForwardingLogTargetTest, StartUpRegistersTheNamedFactoryWithTheServicesOwnText) {
  const NamedFactory* factory = FindNamedFactory(ForwardingFactoryName);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->Name(), ForwardingFactoryName);
  EXPECT_EQ(factory->Description(), ForwardingFactoryText);
  EXPECT_EQ(factory->Version(), 17);
  EXPECT_EQ(factory->Entries(), std::vector<std::string>{platform::GetServiceComponentText()});
  EXPECT_FALSE(RegisterForwardingLogFactory());  // the first stays
  EXPECT_EQ(FindNamedFactory(ForwardingFactoryName), factory);
}

}  // namespace
}  // namespace engine
