#pragma once
// Deferred calls: the script event queue. Code that may run on any thread
// records a call (a handler and a packed block of arguments) and submits it;
// the queue's owner runs the handlers later on the script thread by pumping
// the queue. Arguments are read back in the order and sizes in which they
// were added; each starts at a multiple of 8 bytes.
//
// A value that a caller constructs in reserved room (a counted reference, a
// string) belongs to the handler, which reads and releases it. A call that
// never runs (refused, destroyed unsubmitted, or pending when its queue is
// cleared or destroyed) gives its bytes to its drop function instead, which
// reads the arguments the same way and releases such values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine::platform {

class DeferredCallQueue;

// Reads the arguments of one call inside its handler.
class DeferredCallReader {
 public:
  DeferredCallReader(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}

  // The next argument of `size` bytes; null (and Failed) when fewer remain.
  // Inline: an event reads several small arguments.
  const void* ReadArgument(size_t size) {
    if (failed_) return nullptr;
    const size_t start = (offset_ + 7) & ~size_t{7};
    if (start > size_ || size > size_ - start) {
      failed_ = true;
      offset_ = size_;
      return nullptr;
    }
    offset_ = start + size;
    return data_ + start;
  }
  template <class T>
  T Read() {
    static_assert(std::is_trivially_copyable_v<T>, "read plain values; use ReadArgument for constructed ones");
    T value{};
    if (const void* bytes = ReadArgument(sizeof(T))) std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  bool Failed() const { return failed_; }
  size_t Remaining() const { return size_ - offset_; }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
};

using DeferredCallHandler = Callable<void(DeferredCallReader* reader)>;
// Releases the constructed arguments of a call that will not run.
using DeferredCallDrop = void (*)(DeferredCallReader* reader);

// One call under construction: Begin, add arguments, Submit. A call that is
// destroyed without being submitted is dropped.
class DeferredCall {
 public:
  static constexpr size_t InlineBytes = 64;

  DeferredCall() noexcept = default;
  DeferredCall(const DeferredCall&) = delete;
  DeferredCall& operator=(const DeferredCall&) = delete;
  ~DeferredCall();

  // Starts a call of `handler` (copied) on `queue`; the label names the call
  // for diagnostics. Drops any call begun before on this record.
  static void Begin(DeferredCallQueue* queue, DeferredCall* call, const DeferredCallHandler* handler,
                    TextRef label = TextRef());
  // The function given the bytes if the call is dropped instead of run
  // (null: nothing to release). Set it before constructing arguments.
  static void SetDrop(DeferredCall* call, DeferredCallDrop drop);
  // Appends a copy of `size` bytes. False when memory runs out (the call is
  // then refused by Submit).
  static bool AddArgument(DeferredCall* call, const void* bytes, size_t size);
  // Room for `size` bytes that the caller constructs a value in; null when
  // memory runs out. `flags` is reserved (0).
  static void* ReserveArgument(DeferredCall* call, size_t size, int32_t flags);
  // Queues the call and empties the record. False when the call was not
  // begun, has no handler or lost an argument; the call is then dropped.
  static bool Submit(DeferredCall* call);

  template <class T>
  bool Add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "add plain values; use ReserveArgument for constructed ones");
    unsigned char* room = Room(sizeof(T));
    if (room == nullptr) return false;
    std::memcpy(room, &value, sizeof(T));
    return true;
  }
  bool AddArgument8(uint64_t value) { return Add(value); }
  bool AddArgument4(uint32_t value) { return Add(value); }
  bool AddArgument1(uint8_t value) { return Add(value); }

  size_t ArgumentBytes() const { return size_; }
  bool IsBegun() const { return queue_ != nullptr; }

 private:
  friend class DeferredCallQueue;
  void Clear();
  // Zeroed room for the next argument (padding between arguments reads as
  // zero); null when memory runs out. Inline while the arguments fit the
  // record, which most events do; GrowRoom does the rest.
  unsigned char* Room(size_t size) {
    const size_t start = (size_ + 7) & ~size_t{7};
    if (!failed_ && heap_ == nullptr && size <= InlineBytes && start <= InlineBytes - size) {
      std::memset(inline_ + size_, 0, start + size - size_);
      size_ = start + size;
      return inline_ + start;
    }
    return GrowRoom(size);
  }
  unsigned char* GrowRoom(size_t size);

  DeferredCallQueue* queue_ = nullptr;
  DeferredCallHandler handler_;
  DeferredCallDrop drop_ = nullptr;
  EngineString label_;
  unsigned char inline_[InlineBytes];  // written before read: Room zeroes padding
  unsigned char* heap_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = InlineBytes;
  bool failed_ = false;
};

class DeferredCallQueue {
 public:
  DeferredCallQueue();
  DeferredCallQueue(const DeferredCallQueue&) = delete;
  DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;
  ~DeferredCallQueue();

  // Runs, in submission order, the calls submitted before this call began;
  // calls submitted by the handlers wait for the next pump. Returns how many
  // ran. Thread-safe against Submit.
  int32_t Pump();
  int32_t PendingCount() const;
  // Calls submitted over the queue's life.
  int64_t SubmittedCount() const;
  // The label of the pending call at `index` (empty when out of range).
  EngineString PendingLabel(int32_t index) const;
  // Drops the pending calls without running them (their drop functions
  // release what they hold).
  void Clear();

 private:
  friend class DeferredCall;
  struct Impl;
  bool Enqueue(DeferredCall* call);

  mutable Mutex mutex_;
  Impl* impl_;
};

}  // namespace engine::platform

namespace engine {
using platform::DeferredCall;
using platform::DeferredCallDrop;
using platform::DeferredCallHandler;
using platform::DeferredCallQueue;
using platform::DeferredCallReader;
}  // namespace engine
