/*
 * Resolves names inside a package folder and reads file ranges on a worker thread.
 * FileService::Read queues a request with its future under the mutex and wakes the worker, which
 * takes requests from the front and settles each future through ReadFileRangeChecked. The mutex
 * guards the queue and the stopping flag, while the settled count is atomic and read without it.
 * Shutdown sets the flag, joins the worker and then fails what is still queued.
 */
#include "core/scene/file_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/startup/service_registry.h"

namespace engine {

namespace {

constexpr int32_t kReadFailed = 1;

struct PendingRead {
  ReadRequest request;
  FutureRef<ReadResult> future;
};

std::string Describe(std::string_view path, std::string_view what) {
  return std::string("'").append(path).append("': ").append(what);
}

}  // namespace

bool PackageFileSystem::ResolvePath(std::string_view name, EngineString* out) const {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing slash is seen: for "a/" the second round starts at
  // 2, the length of the name, finds an empty step and refuses.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    start = end + 1;
  }
  const std::string_view folder = folder_.View();
  const bool joined = !folder.empty() && folder.back() != '/';
  // The joining slash counts too: folder "data" with name "a/b.bin" needs 4 + 1 + 7 = 12
  // characters.
  if (folder.size() + (joined ? 1 : 0) + name.size() > MaxPathChars) return false;
  std::string path(folder);
  if (joined) path += '/';
  path += name;
  *out = EngineString(path);
  return true;
}

bool ReadFileRangeChecked(std::string_view path, uint64_t offset, uint64_t size, std::vector<uint8_t>* out,
                          EngineString* why) {
  out->clear();
  if (size > UINT32_MAX) {
    *why = EngineString(Describe(path, "a read over 32 bits"));
    return false;
  }
  // The size is at most 32 bits here, so the subtraction cannot wrap, and offset + got stays
  // within a signed 64-bit offset below.
  if (offset > static_cast<uint64_t>(INT64_MAX) - size) {
    *why = EngineString(Describe(path, "a range past the largest offset"));
    return false;
  }
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = EngineString(Describe(path, "could not be opened"));
    return false;
  }
  out->resize(static_cast<size_t>(size));
  uint64_t got = 0;
  const char* failure = nullptr;
  while (got < size) {
    const ssize_t n = ::pread(fd, out->data() + got, static_cast<size_t>(size - got), static_cast<off_t>(offset + got));
    // An interrupted call moved no bytes, and pread takes its position as an argument, so the same
    // call is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = "read error";
      break;
    }
    // Zero means the file ended inside the range; without this exit the loop would never finish.
    if (n == 0) {
      failure = "short read";
      break;
    }
    got += static_cast<uint64_t>(n);
  }
  ::close(fd);
  if (failure != nullptr) {
    out->clear();
    *why = EngineString(Describe(path, failure));
    return false;
  }
  return true;
}

struct FileService::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<PendingRead> queue;
  bool stopping = false;
  bool running = false;
  std::atomic<int64_t> settled{0};
  std::thread thread;

  void Perform(PendingRead& read) {
    auto buffer = ReadResult::Adopt(new ReadBuffer());
    EngineString why;
    const ReadRequest& r = read.request;
    if (ReadFileRangeChecked(r.path.View(), r.offset, r.size, &buffer->bytes, &why)) {
      read.future->Resolve(buffer);
    } else {
      read.future->Fail(kReadFailed, why.View());
    }
    // Counted after the future is settled, so a thread that sees the result may briefly still read
    // the old count.
    settled.fetch_add(1, std::memory_order_relaxed);
  }

  void Loop() {
    for (;;) {
      PendingRead read;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wakeups and a notify sent before the wait began.
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;  // what is left is failed by the destructor
        read = std::move(queue.front());
        queue.pop_front();
      }
      // Runs without the lock, so callers can queue more reads while the disk is busy.
      Perform(read);
    }
  }
};

int32_t FileService::ServiceTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

FileService::FileService() : impl_(new Impl()) {
  try {
    // Loop looks at stopping and the queue but not at running, so the worker may start before
    // running is set.
    impl_->thread = std::thread([this] { impl_->Loop(); });
    impl_->running = true;
  } catch (...) {
    impl_->running = false;
  }
}

void FileService::RegisterTypeHandler(std::string_view typeName, std::unique_ptr<AssetTypeHandler> handler) {
  if (handler == nullptr || FindTypeHandler(typeName) != nullptr) return;
  handlers_.emplace_back(EngineString(typeName), std::move(handler));
}

AssetTypeHandler* FileService::FindTypeHandler(std::string_view typeName) const {
  for (const auto& entry : handlers_) {
    if (entry.first.View() == typeName) return entry.second.get();
  }
  return nullptr;
}

FileService::~FileService() {
  std::deque<PendingRead> left;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // The read in progress finishes and settles normally; after the join nothing else takes from the
  // queue.
  if (impl_->thread.joinable()) impl_->thread.join();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    left.swap(impl_->queue);
  }
  for (PendingRead& read : left) {
    read.future->Fail(kReadFailed, Describe(read.request.path.View(), "the file service stopped"));
  }
  delete impl_;
}

FutureRef<ReadResult> FileService::Read(const ReadRequest& request) {
  FutureRef<ReadResult> future = Future<ReadResult>::Create();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The test and the push share one lock, so no read can enter the queue after stopping was set
    // and miss the destructor's sweep.
    if (impl_->running && !impl_->stopping) {
      impl_->queue.push_back({request, future});
      impl_->wake.notify_one();
      return future;
    }
  }
  future->Fail(kReadFailed, Describe(request.path.View(), "the file service is not running"));
  impl_->settled.fetch_add(1, std::memory_order_relaxed);
  return future;
}

bool FileService::IsRunning() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->running && !impl_->stopping;
}

int64_t FileService::ReadsSettled() const { return impl_->settled.load(std::memory_order_relaxed); }

}  // namespace engine
