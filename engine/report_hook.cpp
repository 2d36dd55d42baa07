/*
 * Holds one sender pointer in an atomic and passes each report straight to it, storing none.
 */
#include "engine/report_hook.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<ReportSenderFunction> g_sender{nullptr};
}  // namespace

void SetReportSender(ReportSenderFunction sender) { g_sender.store(sender); }
ReportSenderFunction GetReportSender() { return g_sender.load(); }

bool SendReport(std::string_view message, const std::vector<EngineString>& entries, std::vector<ReportField>& fields) {
  // Loaded once, so a sender removed between the test and the call cannot make the call a null
  // one.
  const ReportSenderFunction sender = g_sender.load();
  if (sender == nullptr) {
    fields.clear();
    return false;
  }
  sender(message, entries, fields);
  return true;
}

}  // namespace engine
