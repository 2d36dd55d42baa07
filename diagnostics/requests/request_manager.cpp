#include "diagnostics/requests/request_manager.h"

#include <new>

#include "core/jobs/frame_tick.h"
#include "script/shared/log_emitters.h"
#include "diagnostics/requests/request_entry_points.h"
#include "diagnostics/requests/request_log.h"
#include "diagnostics/requests/script_fetch.h"
#include "engine/array.h"

namespace engine {

namespace {

RequestManager* g_manager = nullptr;

constexpr const char* GetMethodName = "GET";
constexpr const char* PostMethodName = "POST";
constexpr std::string_view StartFailedText = "the HTTP service could not start the transfer";
constexpr std::string_view UrlErrorSeparator = ": ";
constexpr std::string_view TeardownText = "the request manager shut down";

const TypedLogSite<const char*, std::string_view, std::string_view, int32_t> kSubmitted(
    3, "requests", "request {} {} headers {} body bytes {}");
const TypedLogSite<const char*, std::string_view, int32_t> kSubmittedLabel(
    3, "requests", "request {} {} body bytes {}");

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();

bool IsLabel(const TextRef* label) {
  return label != nullptr && label->characters != nullptr && label->characters[0] != '\0';
}

void AssignBytes(EngineArray& target, const uint8_t* data, size_t size) {
  target.Free();
  if (size != 0 && data != nullptr) target.ConstructFrom(static_cast<int32_t>(size), ByteWord, data);
}

}  // namespace

struct RequestManager::Slot {
  ResponseFutureRef pending;
  // The request, written by the main thread while Free.
  HttpRequestDesc request;
  EngineString headers;
  EngineArray body;  // bytes
  // The completion, written by the worker while Sending.
  HttpRequestStatus completion = HttpRequestStatus::Failed;
  EngineString errorText;
  int32_t statusCode = 0;
  EngineArray responseBody;  // bytes
  EngineString responseHeaders;

  std::atomic<uint8_t> state{static_cast<uint8_t>(RequestSlotState::Free)};
  uint32_t serial = 0;  // counts the submissions of the slot
  Mutex lock;

  Slot() { lock.Init(); }
  ~Slot() {
    ClearRecord();
    lock.Destroy();
  }
  RequestSlotState State() const { return static_cast<RequestSlotState>(state.load(std::memory_order_acquire)); }
  void SetState(RequestSlotState next) { state.store(static_cast<uint8_t>(next), std::memory_order_release); }
  void ClearRecord() {
    request = HttpRequestDesc();
    headers = EngineString();
    body.Free();
    completion = HttpRequestStatus::Failed;
    errorText = EngineString();
    statusCode = 0;
    responseBody.Free();
    responseHeaders = EngineString();
  }
};

RequestManager::RequestManager() : slots_(new Slot[RequestSlotCount]) {}

RequestManager::~RequestManager() {
  // Torn down from the last slot to the first; pending futures fail.
  for (int32_t i = RequestSlotCount - 1; i >= 0; --i) {
    ResponseFutureRef future = std::move(slots_[i].pending);
    if (future) future->Fail(RequestCancelled, TeardownText);
  }
  delete[] slots_;
}

void RequestManager::CreateInstance() {
  if (g_manager != nullptr) return;
  auto* manager = new (std::nothrow) RequestManager();
  if (manager == nullptr) return;
  if (HttpService* service = HttpService::Instance()) service->RegisterListener(manager);
  g_manager = manager;
}

void RequestManager::DestroyInstance() {
  if (g_manager == nullptr) return;
  RequestManager* manager = g_manager;
  // Unregistering ends the manager's transfers first, so no transfer reads
  // a slot's body after the slots are gone.
  if (HttpService* service = HttpService::Instance()) service->UnregisterListener(manager);
  g_manager = nullptr;
  delete manager;
}

void RequestManager::RegisterScriptFunctions() { RegisterScriptFetchFunctions(); }

bool RequestManager::InitModule() {
  CreateInstance();
  RegisterScriptFunctions();
  RemovePostFrameCallback(&RequestManager::DeliverCompleted);
  AppendPostFrameCallback(&RequestManager::DeliverCompleted);
  return true;
}

void RequestManager::ShutdownModule() {
  RemovePostFrameCallback(&RequestManager::DeliverCompleted);
  UnregisterScriptFetchFunctions();
  DestroyInstance();
}

RequestManager* RequestManager::Instance() { return g_manager; }

RequestSlotState RequestManager::SlotState(int32_t index) const {
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(RequestSlotCount)) return RequestSlotState::Free;
  return slots_[index].State();
}

ResponseFutureRef RequestManager::Submit(int32_t* slotIndex, const HttpRequestDesc& request, const TextRef* headers,
                                         const ByteRef* body, const TextRef* logLabel, uint32_t* serial) {
  RequestManager* manager = g_manager;
  if (manager == nullptr) return ResponseFuture::CreateFailed(RequestNoManager, {});

  const std::string_view headerText = headers != nullptr ? headers->View() : std::string_view();
  const int32_t bodyCount = body != nullptr && body->data != nullptr && body->count > 0 ? body->count : 0;
  const char* method = request.useGet != 0 ? GetMethodName : PostMethodName;
  if (IsLabel(logLabel)) {
    kSubmittedLabel.Log(method, logLabel->View(), bodyCount);
  } else {
    const EngineString url = UrlForLog(request.url.View());
    const EngineString shownHeaders = HeadersForLog(headerText);
    kSubmitted.Log(method, url.View(), CutForLog(shownHeaders.View(), 512), bodyCount);
  }

  ResponseFutureRef future;
  for (int32_t i = 0; i < RequestSlotCount; ++i) {
    Slot& slot = manager->slots_[i];
    if (slot.State() != RequestSlotState::Free) continue;
    if (slotIndex != nullptr) *slotIndex = i;
    future = ResponseFuture::Create();
    slot.request.url = request.url;
    slot.request.useGet = request.useGet;
    slot.request.timeoutMs = request.timeoutMs;
    slot.request.pinnedPublicKey = request.pinnedPublicKey;
    slot.headers.Assign(headerText);
    AssignBytes(slot.body, bodyCount != 0 ? body->data : nullptr, static_cast<size_t>(bodyCount));
    slot.pending = future;
    slot.serial += 1;
    if (serial != nullptr) *serial = slot.serial;
    slot.SetState(RequestSlotState::Queued);
    break;
  }
  if (!future) {
    future = ResponseFuture::CreateFailed(RequestNoFreeSlot, {});
  } else if (HttpService* service = HttpService::Instance()) {
    service->RequestIteration();
  }
  return ThenFuture(future, &LogRequestCompletion);
}

bool RequestManager::Cancel(int32_t slotIndex, const uint32_t* serial, const TextRef* message) {
  RequestManager* manager = g_manager;
  if (manager == nullptr || static_cast<uint32_t>(slotIndex) >= static_cast<uint32_t>(RequestSlotCount)) return false;
  Slot& slot = manager->slots_[slotIndex];
  slot.lock.Lock();
  const RequestSlotState state = slot.State();
  if (serial != nullptr && *serial != slot.serial) {
    slot.lock.Unlock();
    return false;
  }
  if (state == RequestSlotState::Queued || state == RequestSlotState::Completed) {
    slot.SetState(RequestSlotState::Finished);
  } else if (state == RequestSlotState::Sending) {
    slot.SetState(RequestSlotState::Abandoned);
  } else {
    slot.lock.Unlock();
    return false;
  }
  ResponseFutureRef future = std::move(slot.pending);
  slot.lock.Unlock();
  // Settled outside the slot lock: a continuation may cancel again.
  if (future) {
    future->Fail(RequestCancelled, message != nullptr && message->characters != nullptr ? message->View()
                                                                                        : std::string_view());
  }
  return true;
}

bool RequestManager::CancelRequest(int32_t slotIndex, const TextRef* message) {
  return Cancel(slotIndex, nullptr, message);
}

bool RequestManager::CancelSubmission(int32_t slotIndex, uint32_t serial, const TextRef* message) {
  return Cancel(slotIndex, &serial, message);
}

bool RequestManager::HasActiveRequests() {
  RequestManager* manager = g_manager;
  if (manager == nullptr) return false;
  for (int32_t i = 0; i < RequestSlotCount; ++i) {
    if (manager->slots_[i].State() != RequestSlotState::Free) return true;
  }
  return false;
}

void RequestManager::OnServiceTick() {
  HttpService* service = HttpService::Instance();
  for (int32_t i = 0; i < RequestSlotCount; ++i) {
    Slot& slot = slots_[i];
    if (slot.State() == RequestSlotState::Queued) {
      slot.lock.Lock();
      const bool queued = slot.State() == RequestSlotState::Queued;
      if (queued) slot.SetState(RequestSlotState::Sending);
      slot.lock.Unlock();
      if (!queued) continue;
      const HttpBytes body{static_cast<const uint8_t*>(slot.body.items), static_cast<size_t>(slot.body.count)};
      const bool started =
          service != nullptr && service->StartRequestFor(i, &slot.request, &slot.headers, body, this);
      if (!started) Complete(slot, HttpRequestStatus::Failed, StartFailedText, 0, HttpBytes{}, {});
      continue;  // a slot that failed to start is Completed, not recycled now
    }
    if (slot.State() == RequestSlotState::Finished) {
      slot.ClearRecord();
      slot.SetState(RequestSlotState::Free);
    }
  }
}

void RequestManager::OnRequestComplete(int32_t requestTag, HttpRequestStatus status, const TextRef* message,
                                       int32_t responseCode, HttpBytes body, const TextRef* headers) {
  if (static_cast<uint32_t>(requestTag) >= static_cast<uint32_t>(RequestSlotCount)) return;
  Complete(slots_[requestTag], status, message != nullptr ? message->View() : std::string_view(), responseCode, body,
           headers != nullptr ? headers->View() : std::string_view());
}

void RequestManager::Complete(Slot& slot, HttpRequestStatus status, std::string_view message, int32_t responseCode,
                              HttpBytes body, std::string_view headers) {
  MutexLock lock(slot.lock);
  if (slot.State() == RequestSlotState::Abandoned) {
    slot.SetState(RequestSlotState::Finished);
    return;
  }
  if (slot.State() != RequestSlotState::Sending) return;
  slot.completion = status;
  slot.errorText.Assign(message);
  // Plain bytes here: the script handle is made on the main thread.
  AssignBytes(slot.responseBody, body.data, body.size);
  slot.statusCode = responseCode;
  slot.responseHeaders.Assign(headers);
  slot.SetState(RequestSlotState::Completed);
}

void RequestManager::DeliverCompleted() {
  RequestManager* manager = g_manager;
  if (manager == nullptr) return;
  for (int32_t i = 0; i < RequestSlotCount; ++i) {
    Slot& slot = manager->slots_[i];
    if (slot.State() != RequestSlotState::Completed) continue;
    ResponseFutureRef future = std::move(slot.pending);
    if (future) {
      if (slot.completion == HttpRequestStatus::Succeeded) {
        HttpResponse response;
        response.statusCode = slot.statusCode;
        response.body = ByteBufferHandle::Create(static_cast<const uint8_t*>(slot.responseBody.items),
                                                 static_cast<size_t>(slot.responseBody.count));
        response.headers = slot.responseHeaders;
        response.completion = slot.completion;
        future->Resolve(response);
      } else {
        EngineString text = UrlForLog(slot.request.url.View());
        text.Append(UrlErrorSeparator);
        text.Append(slot.errorText.View());
        future->Fail(slot.completion == HttpRequestStatus::TimedOut ? RequestTimeout : RequestTransferFailed,
                     text.View());
      }
    }
    slot.SetState(RequestSlotState::Finished);
  }
}

}  // namespace engine
