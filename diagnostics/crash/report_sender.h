#pragma once
// The report sender: turns a report that the engine collected into header
// fields, a member-document body and a digest of the entries' signature
// members, and posts it to the report address setting. Also the SHA-1 text
// of a text for scripts.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/report_hook.h"
#include "engine/string.h"

namespace engine {

// The report as it is posted.
struct BuiltReport {
  std::vector<ReportField> fields;  // the message pair first, then the caller's
  EngineString body;                // {"entries":[...]} or {}
  EngineString digest;              // 32 hex digits
};

inline constexpr std::string_view ReportMessageKey = "message";
inline constexpr std::string_view ReportEntriesKey = "entries";
inline constexpr std::string_view ReportDigestHeader = "X-Report-Digest";

// Builds what ReportSender posts. Entries that do not parse still take a
// place (null) in the body array and add nothing to the digest. Carriage
// returns and line feeds in field keys and values become spaces, so that
// no field can add a header line of its own.
BuiltReport BuildReport(std::string_view message, const std::vector<EngineString>& entries,
                        const std::vector<ReportField>& fields);
// The report hook's sender. With crash reporting off, or no report address
// set, nothing is posted. `fields` is empty when it returns.
void ReportSender(std::string_view message, const std::vector<EngineString>& entries, std::vector<ReportField>& fields);
// Registers ReportSender with the report hook when crash reporting is on.
void RegisterReportSender();
// Removes it when it is the registered sender.
void UnregisterReportSender();

// The crash handler cannot post, so a crash leaves its report in a file
// beside the dump ("key=value" lines: the dump path, the signature, the
// signal). With crash reporting on and a report address set, the file of
// an earlier run in the crash folder is handed to the report hook as a
// report with the message CrashReportMessage and one field per line, then
// removed. A file over PendingReportMaxBytes, or without a valid line, is
// removed unsent and logged; lines past PendingReportMaxFields, and lines
// whose key is empty, longer than 64 characters or not letters, digits,
// '-', '_' and '.', are left out. True when a report was handed over.
inline constexpr std::string_view CrashReportMessage = "crash";
inline constexpr int64_t PendingReportMaxBytes = 4096;
inline constexpr size_t PendingReportMaxFields = 16;
bool SendPendingCrashReport();

// The override text setting when it is not empty, else `fallback`.
EngineString& GetOverrideTextOr(EngineString& out, const EngineString& fallback);

// The SHA-1 digest of the text's bytes as 40 lowercase hex digits; the
// empty text when the digest cannot be computed.
EngineString& Sha1HexText(EngineString& out, const EngineString& text);

}  // namespace engine
