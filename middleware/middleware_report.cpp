/*
 * Takes one summary from each runtime and prints their counts as a single line to the caller's
 * stream.
 */
#include "middleware/middleware_report.h"

#include "middleware/physics/runtime_startup.h"
#include "middleware/ui/ui_runtime_startup.h"

namespace engine {

void PrintMiddlewareReport(std::FILE* out) {
  // With no stream, neither summary is taken.
  if (out == nullptr) return;
  const middleware::MiddlewareSummary physics = middleware::SummarizeMiddleware();
  const middleware::UiRuntimeSummary ui = middleware::SummarizeUiRuntime();
  // Arguments match the conversions by position, so reorder both together.
  std::fprintf(out,
               "middleware: %d class descriptors (%d roots), %d class records, %d thread slots, UI runtime %d "
               "numbered objects, %d table records\n",
               physics.descriptors, physics.roots, physics.records, physics.threadSlots, ui.numberedObjects,
               ui.typedRecords);
}

}  // namespace engine
