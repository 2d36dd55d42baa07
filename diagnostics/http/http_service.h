#pragma once
// The process-wide HTTP client. Up to 40 transfers run at once over the
// transfer library's multi interface, driven by a worker thread of the
// service's own (an iteration at most every 10 ms). Clients implement
// HttpListener and register; each gets a random 16-byte id, and completions
// are routed by that id, so a listener never holds transfer handles.
//
// Threads: the caller's thread creates, starts, stops and destroys the
// service and registers listeners; the worker polls transfers and ticks the
// listeners, which start their requests from the tick. The transfer lock
// guards the multi handle and the slots; the listener lock is exclusive for
// register and unregister and shared for every walk. Lock order: the
// listener lock, then the transfer lock (a tick starts requests with the
// listener lock held); the listener lock is never taken with the transfer
// lock held, so completions are taken out of their slots under the transfer
// lock and handed to the listeners after it is released. The transfer
// library's headers stay in the source file.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "diagnostics/http/http_text.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

class Thread;

enum class HttpRequestStatus : uint8_t { Succeeded = 0, TimedOut = 1, Failed = 2 };

// What a client fills; the service only reads it.
struct HttpRequestDesc {
  EngineString url;
  uint8_t useGet = 0;        // nonzero: GET; zero: POST
  int32_t timeoutMs = 30000; // the whole transfer's limit
  EngineString pinnedPublicKey;  // empty: no pinning
};

struct HttpListenerId {
  uint8_t bytes[16] = {};
  bool IsZero() const;
  bool operator==(const HttpListenerId& other) const;
};

// A range of bytes that the callee does not own.
struct HttpBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class HttpListener {
 public:
  virtual ~HttpListener() = default;
  // One finished transfer. `body` and `headers` are the slot's own buffers,
  // valid only during the call.
  virtual void OnRequestComplete(int32_t requestTag, HttpRequestStatus status, const TextRef* message,
                                 int32_t responseCode, HttpBytes body, const TextRef* headers) = 0;
  // Once per worker iteration, on the worker thread.
  virtual void OnServiceTick() = 0;
};

// Limits on what a server may send.
inline constexpr size_t HttpMaxBodyBytes = size_t{64} << 20;
inline constexpr size_t HttpMaxHeaderBytes = size_t{1} << 20;
inline constexpr int32_t HttpTransferSlotCount = 40;

// The part of the service that knows nothing of HTTP: listeners and the
// worker thread.
class HttpServiceBase {
 public:
  HttpServiceBase();
  HttpServiceBase(const HttpServiceBase&) = delete;
  HttpServiceBase& operator=(const HttpServiceBase&) = delete;
  virtual ~HttpServiceBase();

  // Starts the worker thread (withWorker false: the caller drives
  // RunIteration itself).
  virtual bool Start(bool withWorker = true);
  virtual void Stop();

  // Registering twice keeps the first record and id.
  void RegisterListener(HttpListener* listener);
  // Removes the listener's record, then ends its transfers without a
  // completion.
  void UnregisterListener(HttpListener* listener);
  bool IsListenerRegistered(HttpListener* listener);
  HttpListenerId GetListenerId(HttpListener* listener);
  // Called from a listener's tick (the listener lock is held shared).
  bool StartRequestFor(int32_t requestTag, const HttpRequestDesc* desc, const EngineString* headers,
                       HttpBytes body, HttpListener* listener);
  void NotifyListener(const HttpListenerId& id, int32_t requestTag, HttpRequestStatus status, const TextRef* message,
                      int32_t responseCode, HttpBytes body, const TextRef* headers);

  // One worker iteration: poll, then tick every listener. Returns the
  // milliseconds it took.
  uint64_t RunIteration();
  bool HasWorker() const { return thread_ != nullptr; }
  // Cuts the worker's pause short, so new work a listener queued is taken
  // in at once instead of at the next tick.
  void RequestIteration();

 protected:
  virtual void Poll() = 0;
  virtual bool StartRequest(int32_t requestTag, const HttpRequestDesc* desc, const EngineString* headers,
                            HttpBytes body, const HttpListenerId& listenerId) = 0;
  // Ends every transfer of the listener id without a completion.
  virtual void EndTransfersOf(const HttpListenerId& id) = 0;
  // The worker's pause between iterations; Stop cuts it short. The base
  // waits on the wake event.
  virtual void WaitBetweenIterations(uint32_t milliseconds);
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  // True (and reset) when RequestIteration asked for an iteration since.
  bool TakeIterationRequest() { return iterationRequested_.exchange(false, std::memory_order_acq_rel); }
  virtual void Wake();
  // With the listener lock held shared.
  void DispatchLocked(const HttpListenerId& id, int32_t requestTag, HttpRequestStatus status, const TextRef* message,
                      int32_t responseCode, HttpBytes body, const TextRef* headers);
  ReadWriteLock listenerLock_;

 private:
  struct ListenerRecord {
    HttpListener* listener;
    HttpListenerId id;
  };
  static void ThreadMain(void* service);
  const ListenerRecord* FindRecord(HttpListener* listener) const;

  EngineArray listeners_;  // ListenerRecord, in registration order
  Thread* thread_ = nullptr;
  SyncEvent wakeEvent_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> iterationRequested_{false};
};

class HttpService final : public HttpServiceBase {
 public:
  HttpService();
  ~HttpService() override;

  bool Start(bool withWorker = true) override;
  void Stop() override;

  // Module init and shutdown: create and start the one instance (true
  // whatever the start achieved: without the transfer library every request
  // is refused), stop and delete it.
  static bool InitModule();
  static void ShutdownModule();
  static HttpService* Instance();
  // The same steps as entry points of their own; without a worker the
  // caller drives RunIteration (tests that need a fixed order).
  static HttpService* CreateInstance(bool withWorker = true);
  static void DestroyInstance() { ShutdownModule(); }

  // Certificate authorities to trust in place of the system's (empty: the
  // system's). Set before requests start.
  void SetCaFile(std::string_view path);
  bool IsReady() const { return multi_ != nullptr; }
  int32_t BusySlotCount();
  // The transfer library's version text ("" before it is ready).
  static const char* LibraryVersion();

  struct Slot;  // one transfer; defined with the receivers

  // Whether the calling thread holds the transfer lock (the lock order's
  // check: no listener callback runs with it held).
  bool TransferLockHeldHere() const { return transferLock_.IsHeldByCurrentThread(); }

 protected:
  void Poll() override;
  bool StartRequest(int32_t requestTag, const HttpRequestDesc* desc, const EngineString* headers, HttpBytes body,
                    const HttpListenerId& listenerId) override;
  void EndTransfersOf(const HttpListenerId& id) override;
  // Lets transfers progress while the worker waits, so the next poll finds
  // them finished; completions are still read only by Poll.
  void WaitBetweenIterations(uint32_t milliseconds) override;
  void Wake() override;

 private:
  class TransferLock;

  void CloseSlot(Slot& slot);
  struct Completion;
  // Moves a finished transfer's outcome out of its slot (under the
  // transfer lock); Deliver hands it to its listener (without it).
  void TakeCompletion(Slot& slot, int result, Completion& out);
  void Deliver(Completion& done);
  void CloseAll();

  Mutex transferLock_;
  // Callers waiting for the transfer lock outside the worker's wait: the
  // wait steps aside for them instead of taking the lock straight back.
  std::atomic<int32_t> transferWaiters_{0};
  void* multi_ = nullptr;
  Slot* slots_ = nullptr;  // HttpTransferSlotCount
  int32_t lastRunningCount_ = 0;
  bool addedSinceRead_ = false;
  bool curlReady_ = false;
  EngineString caFile_;
};

}  // namespace engine
