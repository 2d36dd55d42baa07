#include "diagnostics/http/http_report.h"

#include "diagnostics/http/http_service.h"
#include "diagnostics/requests/request_manager.h"

namespace engine {

void PrintHttpReport(std::FILE* out) {
  std::fprintf(out, "http: %s, %d transfer slots, %d request slots\n", HttpService::LibraryVersion(),
               HttpTransferSlotCount, RequestSlotCount);
}

}  // namespace engine
