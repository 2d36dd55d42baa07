#include "diagnostics/http/http_report.h"

#include <string_view>

#include "diagnostics/http/http_service.h"
#include "diagnostics/requests/request_manager.h"

namespace engine {

void PrintHttpReport(std::FILE* out) {
  // The library's own name and version, without the list of what it links.
  const char* text = HttpService::LibraryVersion();
  const std::string_view version = text != nullptr ? text : "";
  const std::string_view name = version.substr(0, version.find(' '));
  std::fprintf(out, "http: %.*s, %d transfer slots, %d request slots\n", static_cast<int>(name.size()), name.data(),
               HttpTransferSlotCount, RequestSlotCount);
}

}  // namespace engine
