#include "diagnostics/http/http_service.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "script/shared/log_emitters.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "engine/time.h"

namespace engine {

namespace {

HttpService* g_instance = nullptr;

const TypedLogSite<int64_t> kSlowIteration(5, "http", "HTTP service iteration took {} ms");

// libcurl's memory goes through the engine allocator.
void* CurlAllocate(size_t size) { return EngineAllocSecondary(size != 0 ? size : 1); }
void CurlFree(void* block) {
  if (block != nullptr) EngineFree(block);
}
void* CurlReallocate(void* block, size_t size) { return EngineRealloc(block, size != 0 ? size : 1); }
char* CurlDuplicateString(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(EngineAllocSecondary(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}
void* CurlAllocateZeroed(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  const size_t total = count * size;
  void* block = EngineAllocSecondary(total != 0 ? total : 1);
  if (block != nullptr) std::memset(block, 0, total);
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------

bool HttpListenerId::IsZero() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

bool HttpListenerId::operator==(const HttpListenerId& other) const {
  return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

HttpServiceBase::HttpServiceBase() { listenerLock_.Init(); }

HttpServiceBase::~HttpServiceBase() {
  listeners_.Free();
  listenerLock_.Destroy();
}

bool HttpServiceBase::Start(bool withWorker) {
  stop_.store(false, std::memory_order_relaxed);
  if (!withWorker || thread_ != nullptr) return true;
  wakeEvent_.Init(false, false);
  ThreadStartOptions options;
  options.name = "HttpService";
  options.stackBytes = 0x100000;
  thread_ = Thread::Start(&HttpServiceBase::ThreadMain, this, options);
  return thread_ != nullptr;
}

void HttpServiceBase::Stop() {
  if (thread_ == nullptr) return;
  stop_.store(true, std::memory_order_release);
  Wake();
  Thread::Join(thread_);
  wakeEvent_.Destroy();
  stop_.store(false, std::memory_order_relaxed);
  Thread::Destroy(thread_);
  thread_ = nullptr;
}

const HttpServiceBase::ListenerRecord* HttpServiceBase::FindRecord(HttpListener* listener) const {
  const auto* records = ArrayItems<ListenerRecord>(listeners_);
  for (int32_t i = 0; i < listeners_.count; ++i) {
    if (records[i].listener == listener) return &records[i];
  }
  return nullptr;
}

void HttpServiceBase::RegisterListener(HttpListener* listener) {
  if (listener == nullptr) return;
  listenerLock_.LockExclusive();
  if (FindRecord(listener) == nullptr) {
    ListenerRecord record{listener, {}};
    // A zero id means "no listener": draw again in that (unlikely) case.
    while (record.id.IsZero()) {
      if (RAND_bytes(record.id.bytes, sizeof(record.id.bytes)) != 1) {
        const uint64_t ticks = static_cast<uint64_t>(GetTimerTicks()) | 1;
        std::memcpy(record.id.bytes, &ticks, sizeof(ticks));
        std::memcpy(record.id.bytes + 8, &listener, sizeof(listener));
      }
    }
    listeners_.Grow(ElementWordOf<ListenerRecord>(), &record);
  }
  listenerLock_.UnlockExclusive();
}

void HttpServiceBase::UnregisterListener(HttpListener* listener) {
  HttpListenerId id;
  listenerLock_.LockExclusive();
  auto* records = ArrayItems<ListenerRecord>(listeners_);
  for (int32_t i = 0; i < listeners_.count; ++i) {
    if (records[i].listener == listener) {
      id = records[i].id;
      listeners_.RemoveAt(i, 1, ElementWordOf<ListenerRecord>());
      break;
    }
  }
  listenerLock_.UnlockExclusive();
  // Outside the listener lock: ending transfers takes the transfer lock,
  // which must not wait while this thread holds the listener lock
  // exclusively (the worker's tick holds it shared and starts requests).
  if (!id.IsZero()) EndTransfersOf(id);
}

bool HttpServiceBase::IsListenerRegistered(HttpListener* listener) {
  listenerLock_.LockShared();
  const bool found = FindRecord(listener) != nullptr;
  listenerLock_.UnlockShared();
  return found;
}

HttpListenerId HttpServiceBase::GetListenerId(HttpListener* listener) {
  listenerLock_.LockShared();
  const ListenerRecord* record = FindRecord(listener);
  HttpListenerId id = record != nullptr ? record->id : HttpListenerId{};
  listenerLock_.UnlockShared();
  return id;
}

bool HttpServiceBase::StartRequestFor(int32_t requestTag, const HttpRequestDesc* desc, const EngineString* headers,
                                      HttpBytes body, HttpListener* listener) {
  // The caller (a listener's tick) holds the listener lock shared.
  const ListenerRecord* record = FindRecord(listener);
  if (record == nullptr || record->id.IsZero()) return false;
  const HttpListenerId id = record->id;
  return StartRequest(requestTag, desc, headers, body, id);
}

void HttpServiceBase::DispatchLocked(const HttpListenerId& id, int32_t requestTag, HttpRequestStatus status,
                                     const TextRef* message, int32_t responseCode, HttpBytes body,
                                     const TextRef* headers) {
  const auto* records = ArrayItems<ListenerRecord>(listeners_);
  for (int32_t i = 0; i < listeners_.count; ++i) {
    if (records[i].id == id) records[i].listener->OnRequestComplete(requestTag, status, message, responseCode, body, headers);
  }
}

void HttpServiceBase::NotifyListener(const HttpListenerId& id, int32_t requestTag, HttpRequestStatus status,
                                     const TextRef* message, int32_t responseCode, HttpBytes body,
                                     const TextRef* headers) {
  listenerLock_.LockShared();
  DispatchLocked(id, requestTag, status, message, responseCode, body, headers);
  listenerLock_.UnlockShared();
}

uint64_t HttpServiceBase::RunIteration() {
  const int64_t t0 = GetTimerTicks();
  Poll();
  listenerLock_.LockShared();
  // By index: a listener's tick does not change the list (it must not
  // register or unregister from its callbacks).
  const auto* records = ArrayItems<ListenerRecord>(listeners_);
  for (int32_t i = 0; i < listeners_.count; ++i) records[i].listener->OnServiceTick();
  listenerLock_.UnlockShared();
  const int64_t ticks = GetTimerTicks() - t0;
  return static_cast<uint64_t>(ticks > 0 ? ticks : 0) * 1000u / static_cast<uint64_t>(GetTimerFrequency());
}

void HttpServiceBase::ThreadMain(void* argument) {
  auto* service = static_cast<HttpServiceBase*>(argument);
  while (!service->stop_.load(std::memory_order_acquire)) {
    const uint64_t elapsed = service->RunIteration();
    if (elapsed < 10) service->WaitBetweenIterations(static_cast<uint32_t>(10 - elapsed));
    if (elapsed > 5000) kSlowIteration.Log(static_cast<int64_t>(elapsed));
  }
}

void HttpServiceBase::WaitBetweenIterations(uint32_t milliseconds) {
  wakeEvent_.Wait(milliseconds);
  wakeEvent_.Reset();
}

void HttpServiceBase::Wake() { wakeEvent_.Set(); }

void HttpServiceBase::RequestIteration() {
  iterationRequested_.store(true, std::memory_order_release);
  Wake();
}

// ---------------------------------------------------------------------------

struct HttpService::Slot {
  CURL* easy = nullptr;
  EngineArray body;  // bytes
  EngineString headerText;
  curl_slist* requestHeaders = nullptr;
  int32_t requestTag = -1;
  HttpListenerId listenerId;
  CURLM* multi = nullptr;
  // Set by the receivers when the server sent more than the limits allow.
  const char* overflow = nullptr;
};

// The transfer lock for everyone but the worker's wait loop. A plain mutex
// gives a waiter no turn: the worker, polling with the lock held, would take
// it straight back after each poll and keep a caller (a listener leaving,
// a request starting) blocked for as long as it keeps waiting.
class HttpService::TransferLock {
 public:
  explicit TransferLock(HttpService& service) : service_(service) {
    service_.transferWaiters_.fetch_add(1, std::memory_order_acq_rel);
    service_.transferLock_.Lock();
    service_.transferWaiters_.fetch_sub(1, std::memory_order_acq_rel);
  }
  ~TransferLock() { service_.transferLock_.Unlock(); }
  TransferLock(const TransferLock&) = delete;
  TransferLock& operator=(const TransferLock&) = delete;

 private:
  HttpService& service_;
};

HttpService::HttpService() {
  transferLock_.Init();
  slots_ = new (std::nothrow) Slot[HttpTransferSlotCount];
}

HttpService::~HttpService() {
  Stop();
  if (slots_ != nullptr) {
    for (int32_t i = 0; i < HttpTransferSlotCount; ++i) {
      CloseSlot(slots_[i]);
      slots_[i].body.Free();
    }
    delete[] slots_;
  }
  transferLock_.Destroy();
}

bool HttpService::Start(bool withWorker) {
  // The library and the multi handle exist before the worker runs.
  if (!curlReady_) {
    curlReady_ = curl_global_init_mem(CURL_GLOBAL_ALL, &CurlAllocate, &CurlFree, &CurlReallocate,
                                      &CurlDuplicateString, &CurlAllocateZeroed) == CURLE_OK;
  }
  if (curlReady_ && multi_ == nullptr && slots_ != nullptr) multi_ = curl_multi_init();
  return HttpServiceBase::Start(withWorker);
}

void HttpService::Stop() {
  HttpServiceBase::Stop();
  // No completion for transfers ended here.
  CloseAll();
  transferLock_.Lock();
  if (multi_ != nullptr) {
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
    multi_ = nullptr;
  }
  transferLock_.Unlock();
}

bool HttpService::InitModule() {
  // Without a service every request is refused; start-up goes on.
  CreateInstance(true);
  return true;
}

HttpService* HttpService::CreateInstance(bool withWorker) {
  if (g_instance != nullptr) return g_instance;
  auto* service = new (std::nothrow) HttpService();
  if (service == nullptr) return nullptr;
  g_instance = service;
  service->Start(withWorker);
  return service;
}

void HttpService::ShutdownModule() {
  if (g_instance == nullptr) return;
  HttpService* service = g_instance;
  service->Stop();
  g_instance = nullptr;
  delete service;
}

HttpService* HttpService::Instance() { return g_instance; }

void HttpService::SetCaFile(std::string_view path) {
  TransferLock lock(*this);
  caFile_.Assign(path);
}

int32_t HttpService::BusySlotCount() {
  TransferLock lock(*this);
  int32_t busy = 0;
  for (int32_t i = 0; slots_ != nullptr && i < HttpTransferSlotCount; ++i) busy += slots_[i].easy != nullptr ? 1 : 0;
  return busy;
}

const char* HttpService::LibraryVersion() { return curl_version(); }

void HttpService::CloseSlot(Slot& slot) {
  if (slot.easy != nullptr) {
    if (slot.multi != nullptr) curl_multi_remove_handle(slot.multi, slot.easy);
    curl_easy_cleanup(slot.easy);
  }
  slot.easy = nullptr;
  slot.multi = nullptr;
  if (slot.requestHeaders != nullptr) curl_slist_free_all(slot.requestHeaders);
  slot.requestHeaders = nullptr;
  slot.listenerId = HttpListenerId{};
}

void HttpService::CloseAll() {
  TransferLock lock(*this);
  for (int32_t i = 0; slots_ != nullptr && i < HttpTransferSlotCount; ++i) CloseSlot(slots_[i]);
}

void HttpService::EndTransfersOf(const HttpListenerId& id) {
  TransferLock lock(*this);
  for (int32_t i = 0; slots_ != nullptr && i < HttpTransferSlotCount; ++i) {
    if (slots_[i].easy != nullptr && slots_[i].listenerId == id) CloseSlot(slots_[i]);
  }
}

namespace {

size_t OnHeaderData(char* data, size_t size, size_t count, void* user) {
  auto* slot = static_cast<HttpService::Slot*>(user);
  const size_t bytes = size * count;
  if (slot->headerText.Length() + bytes > HttpMaxHeaderBytes) {
    slot->overflow = "response headers exceed the 1 MiB limit";
    return 0;  // refusing the data ends the transfer
  }
  slot->headerText.Append(std::string_view(data, bytes));
  return bytes;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user) {
  auto* slot = static_cast<HttpService::Slot*>(user);
  const size_t bytes = size * count;
  if (static_cast<size_t>(slot->body.count) + bytes > HttpMaxBodyBytes) {
    slot->overflow = "response body exceeds the 64 MiB limit";
    return 0;
  }
  const int32_t start = slot->body.count;
  if (!slot->body.Resize(start + static_cast<int32_t>(bytes), ElementWordOf<uint8_t>())) {
    slot->overflow = "out of memory for the response body";
    return 0;
  }
  std::memcpy(static_cast<uint8_t*>(slot->body.items) + start, data, bytes);
  return bytes;
}

}  // namespace

bool HttpService::StartRequest(int32_t requestTag, const HttpRequestDesc* desc, const EngineString* headers,
                               HttpBytes body, const HttpListenerId& listenerId) {
  if (multi_ == nullptr || desc == nullptr) return false;
  if (!HttpUrlIsSafe(desc->url.View()) || (headers != nullptr && !HttpHeadersAreSafe(headers->View()))) return false;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  TransferLock lock(*this);
  if (multi_ == nullptr) {
    curl_easy_cleanup(easy);
    return false;
  }
  Slot* slot = nullptr;
  for (int32_t i = 0; i < HttpTransferSlotCount; ++i) {
    if (slots_[i].easy == nullptr) {
      slot = &slots_[i];
      break;
    }
  }
  if (slot == nullptr) {
    curl_easy_cleanup(easy);
    return false;
  }
  CloseSlot(*slot);
  slot->headerText = EngineString();
  slot->body.Free();
  slot->easy = easy;
  slot->requestTag = requestTag;
  slot->listenerId = listenerId;
  slot->multi = static_cast<CURLM*>(multi_);
  slot->overflow = nullptr;

  curl_easy_setopt(easy, CURLOPT_URL, desc->url.Data());
  if (desc->useGet != 0) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.size != 0 ? reinterpret_cast<const char*>(body.data) : "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size));
  }
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
  // Only HTTP and HTTPS, redirects included.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(desc->timeoutMs));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpMaxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, slot);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, slot);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyData);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  if (caFile_.Length() != 0) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.Data());
  if (desc->pinnedPublicKey.Length() != 0) curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, desc->pinnedPublicKey.Data());

  if (headers != nullptr && headers->Length() != 0) {
    const std::string_view text = headers->View();
    size_t start = 0;
    EngineString line;
    while (start <= text.size()) {
      const size_t end = text.find(HttpHeaderSeparator, start);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      if (stop > start) {
        line.Assign(text.substr(start, stop - start));
        if (curl_slist* grown = curl_slist_append(slot->requestHeaders, line.Data())) slot->requestHeaders = grown;
      }
      if (end == std::string_view::npos) break;
      start = end + HttpHeaderSeparator.size();
    }
    if (slot->requestHeaders != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, slot->requestHeaders);
  }

  if (curl_multi_add_handle(slot->multi, easy) != CURLM_OK) {
    // A failed add frees its slot at once.
    slot->multi = nullptr;
    CloseSlot(*slot);
    return false;
  }
  addedSinceRead_ = true;
  return true;
}

void HttpService::Wake() {
  HttpServiceBase::Wake();
  // Thread-safe by the library's contract; the multi handle lives until
  // the worker has been joined.
  if (void* multi = multi_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

void HttpService::WaitBetweenIterations(uint32_t milliseconds) {
  if (multi_ == nullptr) {
    HttpServiceBase::WaitBetweenIterations(milliseconds);
    return;
  }
  const int64_t frequency = GetTimerFrequency();
  const int64_t deadline = GetTimerTicks() + static_cast<int64_t>(milliseconds) * frequency / 1000;
  while (!StopRequested()) {
    const int64_t left = (deadline - GetTimerTicks()) * 1000 / frequency;
    if (left <= 0) break;
    if (transferWaiters_.load(std::memory_order_acquire) != 0) {
      YieldThread();
      continue;
    }
    if (TakeIterationRequest()) break;  // new work: take it in now
    MutexLock lock(transferLock_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    if (multi == nullptr) break;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(left), nullptr);
    int running = 0;
    curl_multi_perform(multi, &running);
    // A transfer that finished is read by the next poll at once.
    if (running < lastRunningCount_) break;
  }
}

// A finished transfer's outcome, moved out of its slot.
struct HttpService::Completion {
  HttpListenerId listenerId;
  int32_t requestTag = -1;
  HttpRequestStatus status = HttpRequestStatus::Succeeded;
  const char* message = "";  // static text of the library or the receivers
  int32_t responseCode = 0;
  EngineArray body;  // bytes, owned
  EngineString headerText;
};

void HttpService::Poll() {
  if (multi_ == nullptr) return;
  Completion done[HttpTransferSlotCount];
  int32_t doneCount = 0;
  {
    TransferLock lock(*this);
    if (multi_ == nullptr) return;
    CURLM* multi = static_cast<CURLM*>(multi_);
    int running = -1;
    curl_multi_perform(multi, &running);
    // Nothing finished unless the count changed, dropped to zero, or a
    // transfer joined since the last read (which can hide a finish).
    if (running != 0 && running == lastRunningCount_ && !addedSinceRead_) return;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (int32_t i = 0; i < HttpTransferSlotCount; ++i) {
        if (slots_[i].easy != nullptr && slots_[i].easy == message->easy_handle) {
          // At most one message per busy slot, so the array never fills.
          if (doneCount < HttpTransferSlotCount) TakeCompletion(slots_[i], static_cast<int>(message->data.result), done[doneCount++]);
          CloseSlot(slots_[i]);
          break;
        }
      }
    }
    lastRunningCount_ = running;
    addedSinceRead_ = false;
  }
  // The transfer lock is released: a listener may start or end requests
  // from its completion.
  for (int32_t i = 0; i < doneCount; ++i) Deliver(done[i]);
}

void HttpService::TakeCompletion(Slot& slot, int result, Completion& out) {
  HttpRequestStatus status = HttpRequestStatus::Succeeded;
  long responseCode = 0;
  const char* message = "";
  const CURLcode code = static_cast<CURLcode>(result);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    status = HttpRequestStatus::TimedOut;
    message = curl_easy_strerror(code);
  } else if (code != CURLE_OK) {
    status = HttpRequestStatus::Failed;
    message = slot.overflow != nullptr ? slot.overflow : curl_easy_strerror(code);
  } else if (CURLcode info = curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &responseCode); info != CURLE_OK) {
    status = HttpRequestStatus::Failed;
    responseCode = 0;
    message = curl_easy_strerror(info);
  } else {
    curl_off_t announced = -1;
    if (CURLcode length = curl_easy_getinfo(slot.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        length != CURLE_OK) {
      status = HttpRequestStatus::Failed;
      message = curl_easy_strerror(length);
    } else if (announced >= 0 && announced != static_cast<curl_off_t>(slot.body.count)) {
      // A response without an announced length (chunked) is complete when
      // the transfer ended without an error.
      status = HttpRequestStatus::Failed;
      message = "the response body is incomplete";
    }
  }
  out.listenerId = slot.listenerId;
  out.requestTag = slot.requestTag;
  out.status = status;
  out.message = message;
  out.responseCode = static_cast<int32_t>(responseCode);
  out.body = slot.body;  // the bytes change hands
  slot.body = EngineArray{};
  out.headerText = std::move(slot.headerText);
  slot.headerText = EngineString();
}

void HttpService::Deliver(Completion& done) {
  const TextRef messageRef(done.message);
  const TextRef headerRef(done.headerText.Data(), static_cast<int64_t>(done.headerText.Length()));
  const HttpBytes body{static_cast<const uint8_t*>(done.body.items), static_cast<size_t>(done.body.count)};
  // A listener unregistered since its transfer finished gets nothing.
  NotifyListener(done.listenerId, done.requestTag, done.status, &messageRef, done.responseCode, body, &headerRef);
  done.body.Free();
}

}  // namespace engine
