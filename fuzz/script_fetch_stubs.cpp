// The request manager as the script fetch functions reach it: a submission
// gives a pending future that the fuzz target settles with its input as
// the response (no request goes anywhere, nothing is cancelled).
#include "diagnostics/requests/request_manager.h"
#include "script_fetch_stubs.h"

namespace engine {

namespace {
ResponseFutureRef g_lastSubmission;
}

ResponseFutureRef fuzzing::TakeLastSubmission() {
  ResponseFutureRef taken = g_lastSubmission;
  g_lastSubmission = nullptr;
  return taken;
}

ResponseFutureRef RequestManager::Submit(int32_t* slotIndex, const HttpRequestDesc&, const TextRef*, const ByteRef*,
                                         const TextRef*, uint32_t* serial) {
  if (slotIndex != nullptr) *slotIndex = 0;
  if (serial != nullptr) *serial = 1;
  g_lastSubmission = ResponseFuture::Create();
  return g_lastSubmission;
}

bool RequestManager::CancelSubmission(int32_t, uint32_t, const TextRef*) { return false; }

}  // namespace engine
