#pragma once
// The audio system's streaming service: asynchronous file reads on a thread
// of its own, as counted requests that callers wait for, cancel and read the
// result of; and the package service, which finds files inside the data
// packages (an index of named entries).
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/sync.h"

namespace engine {

class Thread;

// A package's index: entries by path, each with its bytes.
class PackageService {
 public:
  void AddEntry(const std::string& path, std::vector<uint8_t> bytes);
  // -1 when the path has no entry.
  int32_t Find(const std::string& path) const;
  int64_t Size(int32_t entry) const;
  // Copies up to `length` bytes from `offset`; the count copied.
  uint64_t Read(int32_t entry, uint64_t offset, void* to, uint64_t length) const;

 private:
  mutable Mutex lock_;
  std::vector<std::string> paths_;
  std::vector<std::vector<uint8_t>> data_;
};

// A counted view of the package service for one path.
class PackageLookup {
 public:
  static PackageLookup* Open(PackageService* service, const std::string& path);
  void AddRef();
  void Release();
  int32_t Find(const std::string& path) const { return service_ != nullptr ? service_->Find(path) : -1; }
  int64_t Size(int32_t entry) const { return service_ != nullptr ? service_->Size(entry) : -1; }
  PackageService* Service() const { return service_; }

 private:
  explicit PackageLookup(PackageService* service) : service_(service) {}
  std::atomic<int32_t> count_{1};
  PackageService* service_;
};

struct StreamRequestDesc {
  std::string path;
  PackageLookup* package = nullptr;  // an extra count held by the request
  uint8_t looseFile = 1;             // read the file on disk, not the package
  uint64_t offset = 0;
  uint64_t length = 0;
  void* destination = nullptr;
  uint32_t priority = 0;
};

enum StreamStatus : uint32_t { StreamRunning = 0, StreamCompleted = 1, StreamFailed = 2 };

class StreamRequest {
 public:
  void AddRef();
  void Release();
  // Blocks until the read has finished (or was cancelled).
  void Wait();
  // A request not yet started never runs; one running finishes first.
  void Cancel();
  void Result(uint32_t* status, uint64_t* transferred);

 private:
  friend class StreamingService;
  explicit StreamRequest(StreamRequestDesc desc) : desc_(std::move(desc)) {}
  ~StreamRequest();
  StreamRequestDesc desc_;
  std::atomic<int32_t> count_{1};
  Mutex lock_;
  SyncEvent done_{true, false};  // set once, when the status leaves StreamRunning
  uint32_t status_ = StreamRunning;
  uint64_t transferred_ = 0;
  bool cancelled_ = false;
};

class StreamingService {
 public:
  StreamingService();
  ~StreamingService();
  StreamingService(const StreamingService&) = delete;
  StreamingService& operator=(const StreamingService&) = delete;

  // Queues the read; the caller owns the returned count. Null only when
  // the service is stopping. A service whose thread could not start reads
  // on the calling thread.
  StreamRequest* Submit(StreamRequestDesc desc);

  // What the service's scheduling uses: the base and the current value
  // (the video player raises the current value while a video plays).
  int32_t baseValue = 0;
  int32_t currentValue = 0;

  uint64_t RequestsSubmitted() const { return submitted_.load(); }

 private:
  static void ThreadMain(void* service);
  void Run();
  static void Perform(StreamRequest* request);
  static void Finish(StreamRequest* request, uint32_t status, uint64_t transferred);
  Mutex lock_;
  SyncEvent wake_;  // auto-reset: set by each submit and by the stop
  std::deque<StreamRequest*> queue_;
  bool stopping_ = false;
  std::atomic<uint64_t> submitted_{0};
  Thread* thread_ = nullptr;
};

// The first two members of the audio system record that the start-up
// context lists under the audio type id.
struct AudioStreamingServices {
  StreamingService* streaming = nullptr;
  PackageService* packages = nullptr;
};

}  // namespace engine
