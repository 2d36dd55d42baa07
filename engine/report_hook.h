#pragma once
// The engine's report hook: the engine collects a report (a message, the
// texts of member-document entries and header fields) and hands it to the
// sender the game registers; with none registered the report is dropped.
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine {

struct ReportField {
  EngineString key;
  EngineString value;
};

// The sender empties `fields` before it returns, whatever it did.
using ReportSenderFunction = void (*)(std::string_view message, const std::vector<EngineString>& entries,
                                      std::vector<ReportField>& fields);

// Null removes the sender. Any thread.
void SetReportSender(ReportSenderFunction sender);
ReportSenderFunction GetReportSender();
// Hands the report to the registered sender; false when there is none (the
// fields are emptied all the same).
bool SendReport(std::string_view message, const std::vector<EngineString>& entries, std::vector<ReportField>& fields);

}  // namespace engine
