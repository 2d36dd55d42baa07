#pragma once
// The ways into the request manager for native code: entry points that
// build the request, submit it and chain the standard continuations (the
// completion record, the status check, the body as text), and the
// continuation functions themselves. Main thread.
#include <cstdint>

#include "diagnostics/requests/request_manager.h"

namespace engine {

// A new future that follows function(a settled copy of the source): the
// function sees the source's value or error and returns the future to follow.
using ResponseFutureFunction = ResponseFutureRef (*)(const ResponseFutureRef& settled);
ResponseFutureRef ThenFuture(const ResponseFutureRef& source, ResponseFutureFunction function);

// Writes the completion record; returns the same future.
ResponseFutureRef LogRequestCompletion(const ResponseFutureRef& settled);
// The same future, or one failed with 10004 (empty message) for a status of
// 300 or more.
ResponseFutureRef CheckResponseStatus(const ResponseFutureRef& settled);
// The whole body as text; writes the body-text record.
void ResponseBodyToText(EngineString* out, const HttpResponse& response);
// The same with the script functions' own record.
void ScriptResponseBodyToText(EngineString* out, const HttpResponse& response);

// Every entry point uses a 30,000 ms time-out and no pinned key.
ResponseFutureRef PostRequest(TextRef url, TextRef headers, ByteRef body, TextRef logLabel);
ResponseFutureRef GetRequest(TextRef url, TextRef headers, TextRef logLabel);
// `slotIndex` (and `serial`) are written only when a slot was taken.
ResponseFutureRef GetRequestWithSlot(int32_t* slotIndex, TextRef url, TextRef headers, TextRef logLabel,
                                     uint32_t* serial = nullptr);
TextFutureRef PostRequestForText(TextRef url, TextRef headers, TextRef bodyText, TextRef logLabel);
TextFutureRef GetRequestForText(TextRef url, TextRef headers, TextRef logLabel);
// The text requests the service client starts, by the names it calls them.
inline TextFutureRef PostTextRequest(TextRef url, TextRef headers, TextRef bodyText, TextRef logLabel) {
  return PostRequestForText(url, headers, bodyText, logLabel);
}
inline TextFutureRef GetTextRequest(TextRef url, TextRef headers, TextRef logLabel) {
  return GetRequestForText(url, headers, logLabel);
}

}  // namespace engine
