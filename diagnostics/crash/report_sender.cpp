#include "diagnostics/crash/report_sender.h"

#include <openssl/evp.h>

#include <string>

#include "diagnostics/crash/crash_dump_reporter.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/requests/request_entry_points.h"
#include "engine/digest128.h"
#include "engine/document/member_document.h"
#include "engine/hex_text.h"
#include "engine/log.h"

namespace engine {

namespace {

const LogSite kNoAddress(4, "crash", "report not sent: no report address is set");

EngineString HeaderSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return EngineString(out);
}

}  // namespace

BuiltReport BuildReport(std::string_view message, const std::vector<EngineString>& entries,
                        const std::vector<ReportField>& fields) {
  BuiltReport report;
  report.fields.push_back(ReportField{EngineString(ReportMessageKey), HeaderSafe(message)});
  for (const ReportField& field : fields) report.fields.push_back(ReportField{HeaderSafe(field.key.View()), HeaderSafe(field.value.View())});

  // The same rule as the crash signature, without base, note or stack.
  Digest128 digest;
  CrashDumpReporter::DigestContext(digest, {}, {}, entries);
  uint8_t bytes[Digest128::Size] = {};
  digest.Final(bytes);
  char text[Digest128::TextSize];
  Digest128::ToText(bytes, text);
  report.digest.Assign(text);

  MemberDocument body = MemberDocument::NewObject();
  if (!entries.empty()) {
    MemberDocument array = MemberDocument::NewArray();
    for (const EngineString& entry : entries) {
      MemberDocument parsed;
      MemberDocument::ParseView(entry.View(), parsed);
      MemberDocument::Append(&array, std::move(parsed));
    }
    MemberDocument::SetMember(&body, ReportEntriesKey, std::move(array));
  }
  MemberDocument::ToText(&body, report.body, MemberTextPretty, 3);
  return report;
}

void ReportSender(std::string_view message, const std::vector<EngineString>& entries, std::vector<ReportField>& fields) {
  if (!IsCrashReportingEnabled()) {
    fields.clear();
    return;
  }
  const BuiltReport report = BuildReport(message, entries, fields);
  fields.clear();
  const EngineString address = GetReportAddress();
  if (address.Empty()) {
    kNoAddress.Log();
    return;
  }
  std::string headers;
  for (const ReportField& field : report.fields) {
    headers.append(field.key.View()).append(": ").append(field.value.View()).append("\n");
  }
  headers.append(ReportDigestHeader).append(": ").append(report.digest.View()).append("\n");
  const ByteRef body{reinterpret_cast<const uint8_t*>(report.body.Data()), int32_t(report.body.Length())};
  // The response is not awaited; the request manager logs its outcome.
  PostRequest(TextRef(address.View()), TextRef(headers), body, TextRef("report"));
}

void RegisterReportSender() {
  if (IsCrashReportingEnabled()) SetReportSender(&ReportSender);
}

void UnregisterReportSender() {
  if (GetReportSender() == &ReportSender) SetReportSender(nullptr);
}

EngineString& GetOverrideTextOr(EngineString& out, const EngineString& fallback) {
  const EngineString text = GetOverrideText();
  out = text.Empty() ? fallback : text;
  return out;
}

EngineString& Sha1HexText(EngineString& out, const EngineString& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.Data(), text.Length(), digest, &size, EVP_sha1(), nullptr) != 1 || size != 20) {
    out.Clear();
    return out;
  }
  out.Assign(BytesToLowerHex(digest, size));
  return out;
}

}  // namespace engine
