/*
 * Builds reports, posts them over HTTP and hands on the report file that an earlier run left.
 * SendPendingCrashReport turns that file into fields and gives them to the report hook;
 * ReportSender, while registered there, has BuildReport make the fields, body and digest and posts
 * the result. Registration therefore has to come before the pending report is handed on. The
 * settings are read again on each call, so a change takes effect with the next report.
 */
#include "diagnostics/crash/report_sender.h"

#include <openssl/evp.h>

#include <string>

#include "diagnostics/crash/crash_dump_reporter.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/requests/request_entry_points.h"
#include "engine/digest128.h"
#include "engine/files.h"
#include "engine/document/member_document.h"
#include "engine/hex_text.h"
#include "engine/log.h"

namespace engine {

namespace {

const LogSite kNoAddress(4, "crash", "report not sent: no report address is set");
const LogSite kBadPendingReport(4, "crash", "the crash report '{}' of an earlier run is dropped: {}");
const LogSite kPendingReportSent(3, "crash", "the crash report '{}' of an earlier run was handed on");

// Keys end up as HTTP header names, so a colon, space or control character must not get through.
bool IsReportKey(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (const char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// The fields of a report file's "key=value" lines, in order.
std::vector<ReportField> ReadReportLines(std::string_view text) {
  std::vector<ReportField> fields;
  // The limit counts accepted fields, so skipped lines do not use it up.
  while (!text.empty() && fields.size() < PendingReportMaxFields) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line feed still counts; emptying `text` then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only the first '=' splits the line: "dump=/a=b" gives the key "dump" and the value "/a=b".
    // An empty value is kept.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !IsReportKey(line.substr(0, equals))) continue;
    fields.push_back({EngineString(line.substr(0, equals)), EngineString(line.substr(equals + 1))});
  }
  return fields;
}

// Replaces byte for byte, so the length stays the same: a CR LF pair becomes two spaces.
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
  // Only the entries feed the digest, so reports with equal entries share it whatever their
  // message and fields are.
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
      // The result is not checked, because appending even a failed parse keeps positions in the
      // body equal to positions in `entries`.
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
  // Cleared only now, since BuildReport has to copy the fields first. The early return above
  // clears them as well, so the caller gets an empty list on either path.
  fields.clear();
  const EngineString address = GetReportAddress();
  if (address.Empty()) {
    kNoAddress.Log();
    return;
  }
  std::string headers;
  for (const ReportField& field : report.fields) {
    headers.append(field.key.View()).append(": ").append(field.value.View()).append(HttpHeaderSeparator);
  }
  // The digest line follows the message and the caller's fields, and ends with the separator like
  // the others.
  headers.append(ReportDigestHeader).append(": ").append(report.digest.View()).append(HttpHeaderSeparator);
  const ByteRef body{reinterpret_cast<const uint8_t*>(report.body.Data()), int32_t(report.body.Length())};
  // The response is not awaited; the request manager logs its outcome.
  PostRequest(TextRef(address.View()), TextRef(headers), body, TextRef("report"));
}

bool SendPendingCrashReport() {
  // Checked before the file is touched, so a report found while sending is off stays on disk for a
  // later run.
  if (!IsCrashReportingEnabled() || GetReportAddress().Empty()) return false;
  EngineString folder;
  GetCrashFolderText(&folder, nullptr);
  const std::string path = CrashDumpReporter::DumpFolderFor(folder.View()) + "/" +
                           std::string(CrashDumpReporter::ReportFileName);
  const int64_t size = GetFileSize(path);
  // A negative size is taken as no pending report, the ordinary case, and is not logged.
  if (size < 0) return false;
  std::vector<uint8_t> bytes;
  // The size is tested first, so an oversized file is never read into memory. Removing a bad file
  // keeps it from being tried and logged again at the next start.
  if (size > PendingReportMaxBytes || !ReadWholeFile(path, &bytes)) {
    kBadPendingReport.Log({path, size > PendingReportMaxBytes ? "it is too large" : "it cannot be read"});
    RemoveFile(path);
    return false;
  }
  std::vector<ReportField> fields =
      ReadReportLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (fields.empty()) {
    kBadPendingReport.Log({path, "it holds no field"});
    RemoveFile(path);
    return false;
  }
  // True means that the hook took the report, not that the server received it. Otherwise the file
  // stays, and a later call can try again.
  const bool sent = SendReport(CrashReportMessage, {}, fields);
  if (sent) {
    kPendingReportSent.Log({path});
    RemoveFile(path);
  }
  return sent;
}

void RegisterReportSender() {
  if (IsCrashReportingEnabled()) SetReportSender(&ReportSender);
}

void UnregisterReportSender() {
  // The comparison leaves a sender that someone else registered in place.
  if (GetReportSender() == &ReportSender) SetReportSender(nullptr);
}

EngineString& GetOverrideTextOr(EngineString& out, const EngineString& fallback) {
  // An empty setting counts as unset, so an override cannot be used to blank the text.
  const EngineString text = GetOverrideText();
  out = text.Empty() ? fallback : text;
  return out;
}

EngineString& Sha1HexText(EngineString& out, const EngineString& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-1 gives 20 bytes, hence 40 digits. Empty input has a digest too, so an empty result means
  // failure.
  if (EVP_Digest(text.Data(), text.Length(), digest, &size, EVP_sha1(), nullptr) != 1 || size != 20) {
    out.Clear();
    return out;
  }
  out.Assign(BytesToLowerHex(digest, size));
  return out;
}

}  // namespace engine
