/*
 * Follows a crash report from its fields to an HTTP request. The digest, report building and
 * override text functions are checked directly, sending goes through the registered sender, and
 * the last test lets the service client's init post a report file to a loopback server. Settings,
 * the registered sender and the HTTP and request singletons are process-wide, so the tests that
 * use them also switch them off again.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/crash/report_sender.h"
#include "diagnostics/reports/session_reporter.h"
#include "engine/document/member_document.h"
#include "engine/log_capture.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/files.h"
#include "engine/startup/service_registry.h"
#include "services/service_client_module.h"

namespace engine {
namespace {

void WriteSetting(const std::string& command) {
  EXPECT_TRUE(GetSettings()->Execute(TextRef(command.c_str()), false)) << command;
}

TEST(Sha1HexTextTest, DigestsEveryByteOfTheText) {
  // The third text is built with an explicit length, because a plain C string would end at its
  // zero byte. A null expectation selects the comparison in the else branch.
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string("a\0b", 3), nullptr},  // the zero byte counts
  };
  for (const Case& c : cases) {
    EngineString out;
    Sha1HexText(out, EngineString(c.text));
    if (c.expected != nullptr) {
      EXPECT_EQ(out.View(), c.expected) << c.text;
    } else {
      // A digest that stopped at the zero byte would equal that of "a" alone, so the two must
      // differ. The 40 characters are the 20 bytes of a SHA-1 digest in hex.
      EngineString shorter;
      Sha1HexText(shorter, EngineString("a"));
      EXPECT_EQ(out.Length(), 40u);
      EXPECT_NE(out.View(), shorter.View());
    }
  }
}

TEST(ReportSenderTest, FieldsMessageFirstBodyOfEntriesAndDigestOfSignatureMembers) {
  const std::vector<ReportField> caller = {{EngineString("a"), EngineString("1")},
                                           {EngineString("b"), EngineString("2\r\nX-Injected: yes")},
                                           {EngineString("c"), EngineString("3")}};
  const BuiltReport report = BuildReport("boom", {}, caller);
  // The message takes the first place and the three caller fields follow in their order.
  ASSERT_EQ(report.fields.size(), 4u);
  EXPECT_EQ(report.fields[0].key.View(), ReportMessageKey);
  EXPECT_EQ(report.fields[0].value.View(), "boom");
  EXPECT_EQ(report.fields[1].key.View(), "a");
  // Carriage return and line feed each become a space, so the value cannot break out into a second
  // header line.
  EXPECT_EQ(report.fields[2].value.View(), "2  X-Injected: yes");  // no header line of its own
  EXPECT_EQ(report.fields[3].key.View(), "c");
  EXPECT_EQ(report.body.View(), "{}");
  EXPECT_EQ(report.digest.View(), "d41d8cd98f00b204e9800998ecf8427e");  // nothing fed

  const BuiltReport withEntries =
      BuildReport("m", {EngineString("{\"sig\":\"abc\"}"), EngineString("broken")}, {});
  // This is the MD5 digest of the three letters abc: only the value of "sig" is fed in, and the
  // entry that does not parse adds nothing.
  EXPECT_EQ(withEntries.digest.View(), "900150983cd24fb0d6963f7d28e17f72");  // "abc" only
  MemberDocument body;
  ASSERT_TRUE(MemberDocument::ParseView(withEntries.body.View(), body));
  const MemberDocument* entries = MemberDocument::GetMember(&body, ReportEntriesKey);
  ASSERT_EQ(MemberDocument::GetSize(entries), 2u);  // the broken entry keeps its place
  // An entry that cannot be parsed becomes null instead of being left out, so the positions of the
  // others stay the same.
  EXPECT_EQ(MemberDocument::GetType(MemberDocument::GetElement(entries, 1)), MemberType::Null);
}

TEST(ReportSenderTest, WithReportingOffNothingIsRegisteredOrPostedAndTheFieldsAreEmptied) {
  WriteSetting("set crash.reportingEnabled false");
  RegisterReportSender();
  EXPECT_EQ(GetReportSender(), nullptr);
  std::vector<ReportField> fields = {{EngineString("k"), EngineString("v")}};
  LogCapture capture;
  // Called directly, since nothing is registered. The fields are emptied even though nothing is
  // sent, so a caller cannot use them again afterwards.
  ReportSender("m", {}, fields);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(capture.Count(), 0u);

  // On, but without an address: not posted, and said so.
  WriteSetting("set crash.reportingEnabled true");
  RegisterReportSender();
  EXPECT_EQ(GetReportSender(), &ReportSender);
  fields = {{EngineString("k"), EngineString("v")}};
  // True says that a sender took the report, not that it was posted; the single log entry below is
  // the only sign of the missing address.
  EXPECT_TRUE(SendReport("m", {}, fields));
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(capture.Count(), 1u);
  UnregisterReportSender();
  EXPECT_EQ(GetReportSender(), nullptr);
  WriteSetting("set crash.reportingEnabled false");
}

TEST(ReportSenderTest, TheOverrideTextReplacesTheFallbackOnceItHoldsACharacter) {
  EngineString out;
  EXPECT_EQ(GetOverrideTextOr(out, EngineString("fallback")).View(), "fallback");
  WriteSetting(std::string("set ") + OverrideTextName + " x");
  EXPECT_EQ(GetOverrideTextOr(out, EngineString("fallback")).View(), "x");
  EXPECT_EQ(GetTextOverride("fallback").View(), "x");
  // An empty text counts as no override, so the fallback comes back.
  WriteSetting(std::string("set ") + OverrideTextName + " \"\"");
  EXPECT_EQ(GetTextOverride("fallback").View(), "fallback");
}

// A crash of an earlier run left its report file beside the dump; the
// service client's init, once the sender is registered, posts it to the
// report address (each valid line a header field) and removes the file.
// Without an address the file waits for a later run; an oversized one is
// dropped.
TEST(ReportSenderTest, TheCrashReportOfAnEarlierRunIsPostedAtTheServiceClientsInit) {
  // The process id and a stack address go into the folder name to keep test runs at the same time
  // apart.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("pending_report_" + std::to_string(getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(&folder)));
  const std::filesystem::path report = folder / "crashes" / "crash.report";
  std::filesystem::create_directories(report.parent_path());
  // Three lines are valid. The others lack an equals sign, have an empty key or have a space in
  // the key, and must not become header fields.
  const std::string lines = "dump=/data/crashes/crash.dmp\nsignature=0123abcd\nsignal=11\nno equals sign\n=empty key\n"
                            "bad key=1\n";
  ASSERT_TRUE(WriteWholeFile(report.string(), lines.data(), lines.size()));
  testing::RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  WriteSetting("set crash.reportingEnabled true");
  WriteSetting("set crash.folder " + folder.string());
  ServiceRegistry registry;
  LogCapture capture;

  // No address: nothing is sent and the file stays.
  ASSERT_TRUE(ServiceClientModule::Init(&registry));
  ServiceClientModule::Shutdown(&registry);
  EXPECT_TRUE(std::filesystem::exists(report));

  WriteSetting("set crash.reportAddress " + server.Url("/reports"));
  ASSERT_TRUE(ServiceClientModule::Init(&registry));
  EXPECT_FALSE(std::filesystem::exists(report)) << "a report is sent once";
  // The request completes only while it is driven: RunIteration moves the transfer and
  // DeliverCompleted hands out the result. The upper bound ends the loop if no answer comes, and
  // the checks below then fail.
  for (int32_t i = 0; i < 100000 && !capture.Contains("request answered"); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  const std::vector<std::string> heads = server.Heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string& head = heads[0];
  // With a start position of 0, rfind tests whether the text begins with this request line.
  EXPECT_EQ(head.rfind("POST /reports ", 0), 0u) << head;
  for (const char* line : {"message: crash\r\n", "dump: /data/crashes/crash.dmp\r\n", "signature: 0123abcd\r\n",
                           "signal: 11\r\n", "X-Report-Digest: "}) {
    EXPECT_NE(head.find(line), std::string::npos) << line << " in " << ::testing::PrintToString(head);
  }
  EXPECT_EQ(head.find("bad key"), std::string::npos);
  EXPECT_EQ(head.find("empty key"), std::string::npos);
  ServiceClientModule::Shutdown(&registry);

  // One byte over the limit, the smallest size that is refused.
  const std::string large(PendingReportMaxBytes + 1, 'x');
  ASSERT_TRUE(WriteWholeFile(report.string(), large.data(), large.size()));
  // Removes the messages of the earlier inits, so the text checked below comes from this one.
  capture.Clear();
  ASSERT_TRUE(ServiceClientModule::Init(&registry));
  ServiceClientModule::Shutdown(&registry);
  EXPECT_TRUE(capture.Contains("too large"));
  EXPECT_FALSE(std::filesystem::exists(report));

  WriteSetting("set crash.reportAddress \"\"");
  WriteSetting("set crash.folder \"\"");
  WriteSetting("set crash.reportingEnabled false");
  // Taken down in the reverse of the order in which they were created.
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace engine
