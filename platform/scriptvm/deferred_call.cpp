#include "platform/scriptvm/deferred_call.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine::platform {

namespace {

constexpr size_t ArgumentAlignment = 8;

size_t AlignUp(size_t value) { return (value + ArgumentAlignment - 1) & ~(ArgumentAlignment - 1); }

// Holds a mutex for a scope, trying it a few times before sleeping on it.
class SpinningLock {
 public:
  explicit SpinningLock(Mutex& mutex) : mutex_(mutex) {
    for (int i = 0; i < 128; ++i) {
      if (mutex_.TryLock()) return;
      SpinPause();
    }
    mutex_.Lock();
  }
  ~SpinningLock() { mutex_.Unlock(); }
  SpinningLock(const SpinningLock&) = delete;
  SpinningLock& operator=(const SpinningLock&) = delete;

 private:
  Mutex& mutex_;
};

// A submitted call: the handler, the label and a copy of the argument bytes,
// kept inline when they fit (most calls), so queueing allocates nothing.
struct QueuedCall {
  static constexpr size_t InlineBytes = DeferredCall::InlineBytes;

  DeferredCallHandler handler;
  EngineString label;
  DeferredCallDrop drop = nullptr;  // cleared once the handler has taken the arguments
  unsigned char* heap = nullptr;
  size_t size = 0;
  alignas(ArgumentAlignment) unsigned char inlineBytes[InlineBytes];

  // User-provided so that a new entry leaves its argument bytes unwritten
  // (only `size` of them are ever read).
  QueuedCall() noexcept {}
  QueuedCall(const QueuedCall&) = delete;
  QueuedCall& operator=(const QueuedCall&) = delete;
  QueuedCall(QueuedCall&& other) noexcept
      : handler(std::move(other.handler)),
        label(std::move(other.label)),
        drop(other.drop),
        heap(other.heap),
        size(other.size) {
    if (heap == nullptr && size != 0) std::memcpy(inlineBytes, other.inlineBytes, size);
    other.drop = nullptr;
    other.heap = nullptr;
    other.size = 0;
  }
  QueuedCall& operator=(QueuedCall&& other) noexcept {
    if (this != &other) {
      Release();
      handler = std::move(other.handler);
      label = std::move(other.label);
      drop = other.drop;
      heap = other.heap;
      size = other.size;
      if (heap == nullptr && size != 0) std::memcpy(inlineBytes, other.inlineBytes, size);
      other.drop = nullptr;
      other.heap = nullptr;
      other.size = 0;
    }
    return *this;
  }
  ~QueuedCall() { Release(); }

  const unsigned char* Bytes() const { return heap != nullptr ? heap : inlineBytes; }

 private:
  // A call that never ran releases what its arguments hold, then its bytes.
  void Release() {
    if (drop != nullptr) {
      DeferredCallReader reader(Bytes(), size);
      drop(&reader);
      drop = nullptr;
    }
    EngineFree(heap);
    heap = nullptr;
  }
};

}  // namespace

struct DeferredCallQueue::Impl {
  std::vector<QueuedCall> pending;
  // The storage of the last pumped batch, handed back to `pending` at the
  // next pump so a steady stream of calls reuses it.
  std::vector<QueuedCall> spare;
  // Set while a pump owns `spare`: only that pump touches it, so handing
  // the storage back needs no second lock. A pump that finds it set (one
  // on another thread, or one nested in a handler) frees its batch instead.
  std::atomic<bool> pumping{false};
  int64_t submitted = 0;
};

// ---------------------------------------------------------------------------
// DeferredCall
// ---------------------------------------------------------------------------

DeferredCall::~DeferredCall() { Clear(); }

void DeferredCall::Clear() {
  // Runs twice per event (at Begin and after Submit): touch only what is set.
  // A call still holding its drop function was not queued: release what its
  // arguments hold (a failed argument ends them, so a prefix is read).
  if (drop_ != nullptr) {
    DeferredCallReader reader(heap_ != nullptr ? heap_ : inline_, size_);
    DeferredCallDrop drop = drop_;
    drop_ = nullptr;
    drop(&reader);
  }
  if (heap_ != nullptr) {
    EngineFree(heap_);
    heap_ = nullptr;
  }
  size_ = 0;
  capacity_ = InlineBytes;
  failed_ = false;
  queue_ = nullptr;
  if (!handler_.IsEmpty()) handler_.Reset();
  if (!label_.Empty()) label_.Clear();
}

void DeferredCall::Begin(DeferredCallQueue* queue, DeferredCall* call, const DeferredCallHandler* handler,
                         TextRef label) {
  if (call == nullptr) return;
  call->Clear();
  call->queue_ = queue;
  if (handler != nullptr) call->handler_ = *handler;
  if (!label.View().empty()) call->label_.Assign(label.View());
}

unsigned char* DeferredCall::GrowRoom(size_t size) {
  if (failed_) return nullptr;
  size_t start = AlignUp(size_);
  if (start < size_ || size > SIZE_MAX - start) {
    failed_ = true;
    return nullptr;
  }
  size_t end = start + size;
  if (end > capacity_) {
    size_t capacity = capacity_ * 2;
    while (capacity < end) capacity *= 2;
    auto* grown = static_cast<unsigned char*>(EngineAlloc(capacity, ArgumentAlignment));
    if (grown == nullptr) {
      failed_ = true;
      return nullptr;
    }
    std::memcpy(grown, heap_ != nullptr ? heap_ : inline_, size_);
    EngineFree(heap_);
    heap_ = grown;
    capacity_ = capacity;
  }
  unsigned char* base = heap_ != nullptr ? heap_ : inline_;
  // Padding between arguments reads as zero.
  std::memset(base + size_, 0, end - size_);
  size_ = end;
  return base + start;
}

bool DeferredCall::AddArgument(DeferredCall* call, const void* bytes, size_t size) {
  if (call == nullptr) return false;
  unsigned char* room = call->Room(size);
  if (room == nullptr) return false;
  if (size != 0) std::memcpy(room, bytes, size);
  return true;
}

void DeferredCall::SetDrop(DeferredCall* call, DeferredCallDrop drop) {
  if (call != nullptr) call->drop_ = drop;
}

void* DeferredCall::ReserveArgument(DeferredCall* call, size_t size, int32_t) {
  return call != nullptr ? call->Room(size) : nullptr;
}

bool DeferredCall::Submit(DeferredCall* call) {
  if (call == nullptr) return false;
  bool queued = call->queue_ != nullptr && !call->failed_ && !call->handler_.IsEmpty() &&
                call->queue_->Enqueue(call);
  call->Clear();
  return queued;
}

// ---------------------------------------------------------------------------
// DeferredCallQueue
// ---------------------------------------------------------------------------

DeferredCallQueue::DeferredCallQueue() : impl_(new Impl()) {}

DeferredCallQueue::~DeferredCallQueue() { delete impl_; }

bool DeferredCallQueue::Enqueue(DeferredCall* call) {
  const unsigned char* source = call->heap_ != nullptr ? call->heap_ : call->inline_;
  unsigned char* heap = nullptr;
  if (call->size_ > QueuedCall::InlineBytes) {
    heap = static_cast<unsigned char*>(EngineAlloc(call->size_, ArgumentAlignment));
    if (heap == nullptr) return false;
    std::memcpy(heap, source, call->size_);
  }
  // Built in place in the pending list: the handler and label move once.
  // Workers post side by side and the lock is held for a moment only, so a
  // poster tries a little before it sleeps on the lock.
  SpinningLock lock(mutex_);
  QueuedCall& queued = impl_->pending.emplace_back();
  if (heap == nullptr && call->size_ != 0) std::memcpy(queued.inlineBytes, source, call->size_);
  queued.heap = heap;
  queued.size = call->size_;
  queued.handler = std::move(call->handler_);
  if (!call->label_.Empty()) queued.label = std::move(call->label_);
  // The arguments now belong to the queued copy.
  queued.drop = call->drop_;
  call->drop_ = nullptr;
  ++impl_->submitted;
  return true;
}

int32_t DeferredCallQueue::Pump() {
  const bool owner = !impl_->pumping.exchange(true, std::memory_order_acquire);
  std::vector<QueuedCall> batch;
  {
    MutexLock lock(mutex_);
    batch.swap(impl_->pending);
    if (owner) impl_->pending.swap(impl_->spare);  // empty, with the last batch's room
  }
  for (QueuedCall& call : batch) {
    DeferredCallReader reader(call.Bytes(), call.size);
    call.drop = nullptr;  // the handler takes the arguments
    call.handler(&reader);
  }
  const int32_t ran = static_cast<int32_t>(batch.size());
  batch.clear();
  if (owner) {
    if (impl_->spare.capacity() < batch.capacity()) impl_->spare.swap(batch);
    impl_->pumping.store(false, std::memory_order_release);
  }
  return ran;
}

int32_t DeferredCallQueue::PendingCount() const {
  MutexLock lock(mutex_);
  return static_cast<int32_t>(impl_->pending.size());
}

int64_t DeferredCallQueue::SubmittedCount() const {
  MutexLock lock(mutex_);
  return impl_->submitted;
}

EngineString DeferredCallQueue::PendingLabel(int32_t index) const {
  MutexLock lock(mutex_);
  if (index < 0 || index >= static_cast<int32_t>(impl_->pending.size())) return EngineString();
  return impl_->pending[index].label;
}

// The dropped calls' room is kept for the next ones, so posting does not
// grow the list again under the lock.
void DeferredCallQueue::Clear() {
  std::vector<QueuedCall> dropped;
  {
    MutexLock lock(mutex_);
    dropped.swap(impl_->pending);
  }
  dropped.clear();
  MutexLock lock(mutex_);
  if (impl_->pending.empty() && impl_->pending.capacity() < dropped.capacity()) impl_->pending.swap(dropped);
}

}  // namespace engine::platform
