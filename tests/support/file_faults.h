#pragma once
// A stand-in for the file layer's system calls, for tests: it passes each
// call on to the system, records the calls in order, and can fail the Nth
// call of chosen kinds with a chosen error. One at a time per process; the
// code under test must not read or write files from other threads meanwhile.
// Also a scoped allocation fault: the engine allocator's Nth allocation
// fails.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory.h"
#include "platform/os/files.h"

namespace engine::testing {

class FileFaults {
 public:
  enum Kind : uint32_t { Open = 1, Read = 2, Write = 4, Sync = 8, Close = 16, Rename = 32, Unlink = 64 };
  static constexpr uint32_t Failable = Open | Read | Write | Sync | Close | Rename;

  FileFaults() {
    active_ = this;
    platform::FileSystemCalls calls;
    calls.open = &OnOpen;
    calls.read = &OnRead;
    calls.write = &OnWrite;
    calls.fsync = &OnSync;
    calls.close = &OnClose;
    calls.rename = &OnRename;
    calls.unlink = &OnUnlink;
    calls_ = calls;
    platform::SetFileSystemCalls(&calls_);
  }
  ~FileFaults() {
    platform::SetFileSystemCalls(nullptr);
    active_ = nullptr;
  }
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // Fails the nth (from 1) call whose kind is in `kinds`; 0 fails none.
  void FailAt(int64_t n, int code, uint32_t kinds = Failable) {
    failAt_ = n;
    code_ = code;
    kinds_ = kinds;
    counted_ = 0;
    fired_ = false;
    trail_.clear();
  }
  // Calls of the chosen kinds made since FailAt (the failed one included).
  int64_t Counted() const { return counted_; }
  bool Fired() const { return fired_; }
  // "open <path>", "write", "fsync", "close", "rename <from> <to>", ...
  const std::vector<std::string>& Trail() const { return trail_; }

 private:
  // True when this call is the one to fail (errno is set then).
  static bool Fail(Kind kind, std::string entry) {
    FileFaults* f = active_;
    f->trail_.push_back(std::move(entry));
    if ((f->kinds_ & kind) == 0) return false;
    if (++f->counted_ != f->failAt_) return false;
    f->fired_ = true;
    errno = f->code_;
    return true;
  }
  static int OnOpen(const char* path, int flags, unsigned mode) {
    return Fail(Open, std::string("open ") + path) ? -1 : ::open(path, flags, static_cast<mode_t>(mode));
  }
  static long OnRead(int fd, void* buffer, size_t size) { return Fail(Read, "read") ? -1 : ::read(fd, buffer, size); }
  static long OnWrite(int fd, const void* buffer, size_t size) {
    return Fail(Write, "write") ? -1 : ::write(fd, buffer, size);
  }
  static int OnSync(int fd) { return Fail(Sync, "fsync") ? -1 : ::fsync(fd); }
  static int OnClose(int fd) {
    // A failed close still releases the descriptor, as the system's does.
    const bool failed = Fail(Close, "close");
    const int result = ::close(fd);
    return failed ? -1 : result;
  }
  static int OnRename(const char* from, const char* to) {
    return Fail(Rename, std::string("rename ") + from + " " + to) ? -1 : ::rename(from, to);
  }
  static int OnUnlink(const char* path) {
    return Fail(Unlink, std::string("unlink ") + path) ? -1 : ::unlink(path);
  }

  static inline FileFaults* active_ = nullptr;
  platform::FileSystemCalls calls_;
  int64_t failAt_ = 0;
  int code_ = EIO;
  uint32_t kinds_ = Failable;
  int64_t counted_ = 0;
  bool fired_ = false;
  std::vector<std::string> trail_;
};

// While alive, the engine allocator's nth allocation (from 1) fails; with
// `thisThreadOnly`, the nth of this thread's, so that a scenario whose other
// threads allocate as they please still counts the same every run.
class AllocationFault {
 public:
  explicit AllocationFault(int64_t n, bool thisThreadOnly = false)
      : failAt_(n), thread_(thisThreadOnly ? std::this_thread::get_id() : std::thread::id()) {
    SetAllocationFailureHook(&OnAllocation, this);
  }
  ~AllocationFault() { SetAllocationFailureHook(nullptr, nullptr); }
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;
  int64_t Counted() const { return counted_.load(); }
  bool Fired() const { return counted_.load() >= failAt_; }

 private:
  static bool OnAllocation(size_t, void* context) {
    auto* self = static_cast<AllocationFault*>(context);
    if (self->thread_ != std::thread::id() && std::this_thread::get_id() != self->thread_) return false;
    return self->counted_.fetch_add(1) + 1 == self->failAt_;
  }
  int64_t failAt_;
  std::thread::id thread_;
  std::atomic<int64_t> counted_{0};
};

}  // namespace engine::testing
