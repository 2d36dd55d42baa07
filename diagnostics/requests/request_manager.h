#pragma once
// The request manager: twenty request slots between the main thread and the
// HTTP service. The main thread submits a request and gets a ResponseFuture
// at once; the service's worker picks queued slots up from its tick,
// performs the transfer and stores the completion in the slot; once per
// frame (a post-frame callback) the main thread settles the futures of the
// completed slots, so continuations run on the main thread.
//
// Slot states move Free -> Queued -> Sending -> Completed -> Finished ->
// Free (or Sending -> Abandoned -> Finished on cancellation). The side that
// publishes a state writes the record first and the state last; a Free slot
// is changed only by the main thread, a Finished one only by the worker, a
// Completed one only by the main thread. The slot lock guards the steps both
// sides may take at once.
#include <atomic>
#include <cstdint>

#include "diagnostics/http/http_service.h"
#include "engine/future.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "script/values/byte_buffer_handle.h"

namespace engine {

struct HttpResponse {
  int32_t statusCode = 0;  // 0 when no response arrived
  ByteBufferHandle body;
  EngineString headers;    // the response header text as received
  HttpRequestStatus completion = HttpRequestStatus::Failed;
};

using ResponseFuture = Future<HttpResponse>;
using ResponseFutureRef = FutureRef<HttpResponse>;
using TextFuture = Future<EngineString>;
using TextFutureRef = FutureRef<EngineString>;

enum RequestError : int32_t {
  RequestTransferFailed = 10001,
  RequestNoManager = 10002,
  RequestNoFreeSlot = 10003,
  RequestHttpStatus = 10004,
  RequestTimeout = 10005,
  RequestCancelled = 10006,
  RequestBadJson = 10007,
};

enum class RequestSlotState : uint8_t { Free = 0, Queued = 1, Abandoned = 2, Sending = 3, Completed = 4, Finished = 5 };

inline constexpr int32_t RequestSlotCount = 20;

// A byte range the callee copies.
struct ByteRef {
  const uint8_t* data = nullptr;
  int32_t count = 0;
};

class RequestManager final : public HttpListener {
 public:
  // Module init: creates the manager (registered with the HTTP service),
  // registers the script fetch functions and the post-frame delivery.
  // Always true.
  static bool InitModule();
  static void ShutdownModule();
  static void CreateInstance();
  static void DestroyInstance();
  static void RegisterScriptFunctions();
  static RequestManager* Instance();

  // Main thread. `slotIndex` (and `serial`, the slot's submission number)
  // are written only when a slot was taken. A non-empty label stands in the
  // record in place of the URL and the headers.
  static ResponseFutureRef Submit(int32_t* slotIndex, const HttpRequestDesc& request, const TextRef* headers,
                                  const ByteRef* body, const TextRef* logLabel, uint32_t* serial = nullptr);
  // Main thread. True when the slot held a request that could be
  // cancelled; its future fails with 10006 and the message. With a serial,
  // only that submission is cancelled.
  static bool CancelRequest(int32_t slotIndex, const TextRef* message);
  static bool CancelSubmission(int32_t slotIndex, uint32_t serial, const TextRef* message);
  static bool HasActiveRequests();
  // The post-frame callback: settles the futures of completed slots.
  static void DeliverCompleted();

  RequestSlotState SlotState(int32_t index) const;

  // HttpListener, on the service's worker thread.
  void OnRequestComplete(int32_t requestTag, HttpRequestStatus status, const TextRef* message, int32_t responseCode,
                         HttpBytes body, const TextRef* headers) override;
  void OnServiceTick() override;

 private:
  struct Slot;
  RequestManager();
  ~RequestManager();
  void Complete(Slot& slot, HttpRequestStatus status, std::string_view message, int32_t responseCode, HttpBytes body,
                std::string_view headers);
  static bool Cancel(int32_t slotIndex, const uint32_t* serial, const TextRef* message);

  Slot* slots_;
};

}  // namespace engine
