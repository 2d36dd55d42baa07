// The request manager's text requests as the service transport calls them:
// each gives a pending future that the fuzz target settles with its input
// as the HTTP body (no request goes anywhere).
#include "diagnostics/requests/request_entry_points.h"
#include "service_answers_stubs.h"

namespace engine {

namespace {
TextFutureRef g_lastRequest;
}

TextFutureRef fuzzing::TakeLastTextRequest() {
  TextFutureRef taken = g_lastRequest;
  g_lastRequest = nullptr;
  return taken;
}

TextFutureRef PostRequestForText(TextRef, TextRef, TextRef, TextRef) {
  g_lastRequest = Future<EngineString>::Create();
  return g_lastRequest;
}

TextFutureRef GetRequestForText(TextRef, TextRef, TextRef) {
  g_lastRequest = Future<EngineString>::Create();
  return g_lastRequest;
}

}  // namespace engine
