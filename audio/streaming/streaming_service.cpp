/*
 * Performs file reads on a worker thread and reports each outcome through a counted request.
 * Submit queues a request, Run takes them in order, Perform reads from a package or from disk, and
 * Finish stores the result and wakes the waiters. The service's lock covers the queue and the stop
 * flag, while a request's own lock covers its status, byte count and cancellation.
 */
#include "audio/streaming/streaming_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/thread.h"

namespace engine {

// Entries are appended and never removed, so an index from Find stays good for later Size and Read
// calls. A path added twice keeps both entries, and Find returns the earlier one.
void PackageService::AddEntry(const std::string& path, std::vector<uint8_t> bytes) {
  MutexLock guard(lock_);
  paths_.push_back(path);
  data_.push_back(std::move(bytes));
}

int32_t PackageService::Find(const std::string& path) const {
  MutexLock guard(lock_);
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i] == path) return static_cast<int32_t>(i);
  }
  return -1;
}

int64_t PackageService::Size(int32_t entry) const {
  MutexLock guard(lock_);
  if (entry < 0 || static_cast<size_t>(entry) >= data_.size()) return -1;
  return static_cast<int64_t>(data_[entry].size());
}

uint64_t PackageService::Read(int32_t entry, uint64_t offset, void* to, uint64_t length) const {
  MutexLock guard(lock_);
  if (entry < 0 || static_cast<size_t>(entry) >= data_.size()) return 0;
  const auto& bytes = data_[entry];
  // Tested before the subtraction below, which would wrap for an offset past the end. Offset 90
  // with length 50 on a 100-byte entry copies 10 bytes.
  if (offset >= bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(length, bytes.size() - offset);
  std::memcpy(to, bytes.data() + offset, n);
  return n;
}

PackageLookup* PackageLookup::Open(PackageService* service, const std::string&) {
  return new PackageLookup(service);
}

void PackageLookup::AddRef() { count_.fetch_add(1); }
void PackageLookup::Release() {
  if (count_.fetch_sub(1) <= 1) delete this;
}

StreamRequest::~StreamRequest() {
  // The request takes over the package count passed in its desc, so a refused Submit drops that
  // count too.
  if (desc_.package != nullptr) desc_.package->Release();
}

void StreamRequest::AddRef() { count_.fetch_add(1); }
void StreamRequest::Release() {
  if (count_.fetch_sub(1) <= 1) delete this;
}

void StreamRequest::Wait() { done_.Wait(); }

void StreamRequest::Cancel() {
  MutexLock guard(lock_);
  // Has an effect only if set before Perform samples it; waiters are still woken by Finish.
  cancelled_ = true;
}

void StreamRequest::Result(uint32_t* status, uint64_t* transferred) {
  MutexLock guard(lock_);
  if (status != nullptr) *status = status_;
  if (transferred != nullptr) *transferred = transferred_;
}

StreamingService::StreamingService() {
  thread_ = Thread::Start(&StreamingService::ThreadMain, this, "AudioStreaming");
}

StreamingService::~StreamingService() {
  {
    MutexLock guard(lock_);
    stopping_ = true;
  }
  wake_.Set();
  if (thread_ != nullptr) {
    Thread::Join(thread_);
    Thread::Destroy(thread_);
  }
  // Requests still queued never ran: finish them as failed.
  for (StreamRequest* request : queue_) {
    // The thread has been joined by now, so the queue is walked without the lock.
    Finish(request, StreamFailed, 0);
    request->Release();
  }
}

StreamRequest* StreamingService::Submit(StreamRequestDesc desc) {
  auto* request = new StreamRequest(std::move(desc));
  {
    MutexLock guard(lock_);
    if (stopping_) {
      request->Release();
      return nullptr;
    }
    if (thread_ != nullptr) {
      // Taken before the worker can see the request, since it may finish and release it before
      // Submit returns.
      request->AddRef();  // the queue's count
      queue_.push_back(request);
    }
  }
  submitted_.fetch_add(1);
  if (thread_ == nullptr) {
    Perform(request);
  } else {
    wake_.Set();
  }
  return request;
}

void StreamingService::Finish(StreamRequest* request, uint32_t status, uint64_t transferred) {
  {
    MutexLock guard(request->lock_);
    request->status_ = status;
    request->transferred_ = transferred;
  }
  // Set after the fields are stored, so a thread coming back from Wait reads the final status.
  request->done_.Set();
}

void StreamingService::Perform(StreamRequest* request) {
  bool cancelled;
  {
    MutexLock guard(request->lock_);
    cancelled = request->cancelled_;
  }
  uint32_t status = StreamFailed;
  uint64_t transferred = 0;
  const StreamRequestDesc& d = request->desc_;
  if (!cancelled) {
    // An empty read completes without opening anything. The package is used when looseFile is 0
    // and a lookup is present; otherwise the path is opened on disk.
    if (d.length == 0) {
      status = StreamCompleted;
    } else if (!d.looseFile && d.package != nullptr) {
      const int32_t entry = d.package->Find(d.path);
      if (entry >= 0 && d.package->Service() != nullptr) {
        transferred = d.package->Service()->Read(entry, d.offset, d.destination, d.length);
        status = StreamCompleted;
      }
    } else if (FILE* file = std::fopen(d.path.c_str(), "rb")) {
      if (fseeko(file, static_cast<off_t>(d.offset), SEEK_SET) == 0) {
        // Reaching the end of the file early still completes, with the smaller count in
        // transferred.
        transferred = std::fread(d.destination, 1, d.length, file);
        status = std::ferror(file) ? StreamFailed : StreamCompleted;
      }
      std::fclose(file);
    }
  }
  Finish(request, status, transferred);
}

void StreamingService::ThreadMain(void* service) { static_cast<StreamingService*>(service)->Run(); }

void StreamingService::Run() {
  for (;;) {
    StreamRequest* request = nullptr;
    {
      MutexLock guard(lock_);
      if (stopping_) return;
      // One signal can stand for several submits, so the queue is emptied before the thread waits
      // again.
      if (!queue_.empty()) {
        request = queue_.front();
        queue_.pop_front();
      }
    }
    if (request == nullptr) {
      // A submit between the look at the queue and this wait has set the
      // event already, so the wait returns at once.
      wake_.Wait();
      continue;
    }
    Perform(request);
    request->Release();
  }
}

}  // namespace engine
