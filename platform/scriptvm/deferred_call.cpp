#include "platform/scriptvm/deferred_call.h"

#include <utility>
#include <vector>

#include "engine/memory.h"

namespace engine::platform {

namespace {

constexpr size_t ArgumentAlignment = 8;

size_t AlignUp(size_t value) { return (value + ArgumentAlignment - 1) & ~(ArgumentAlignment - 1); }

// A submitted call: the handler, the label and a copy of the argument bytes.
struct QueuedCall {
  DeferredCallHandler handler;
  EngineString label;
  unsigned char* bytes = nullptr;
  size_t size = 0;

  QueuedCall() = default;
  QueuedCall(const QueuedCall&) = delete;
  QueuedCall& operator=(const QueuedCall&) = delete;
  QueuedCall(QueuedCall&& other) noexcept
      : handler(std::move(other.handler)), label(std::move(other.label)), bytes(other.bytes), size(other.size) {
    other.bytes = nullptr;
    other.size = 0;
  }
  QueuedCall& operator=(QueuedCall&& other) noexcept {
    if (this != &other) {
      EngineFree(bytes);
      handler = std::move(other.handler);
      label = std::move(other.label);
      bytes = other.bytes;
      size = other.size;
      other.bytes = nullptr;
      other.size = 0;
    }
    return *this;
  }
  ~QueuedCall() { EngineFree(bytes); }
};

}  // namespace

struct DeferredCallQueue::Impl {
  std::vector<QueuedCall> pending;
  int64_t submitted = 0;
};

// ---------------------------------------------------------------------------
// DeferredCallReader
// ---------------------------------------------------------------------------

const void* DeferredCallReader::ReadArgument(size_t size) {
  if (failed_) return nullptr;
  size_t start = AlignUp(offset_);
  if (start > size_ || size > size_ - start) {
    failed_ = true;
    offset_ = size_;
    return nullptr;
  }
  offset_ = start + size;
  return data_ + start;
}

// ---------------------------------------------------------------------------
// DeferredCall
// ---------------------------------------------------------------------------

DeferredCall::~DeferredCall() { Clear(); }

void DeferredCall::Clear() {
  EngineFree(heap_);
  heap_ = nullptr;
  size_ = 0;
  capacity_ = InlineBytes;
  failed_ = false;
  queue_ = nullptr;
  handler_.Reset();
  label_.Clear();
}

void DeferredCall::Begin(DeferredCallQueue* queue, DeferredCall* call, const DeferredCallHandler* handler,
                         TextRef label) {
  if (call == nullptr) return;
  call->Clear();
  call->queue_ = queue;
  if (handler != nullptr) call->handler_ = *handler;
  call->label_.Assign(label.View());
}

unsigned char* DeferredCall::Room(size_t size) {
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
  QueuedCall queued;
  if (call->size_ != 0) {
    queued.bytes = static_cast<unsigned char*>(EngineAlloc(call->size_, ArgumentAlignment));
    if (queued.bytes == nullptr) return false;
    std::memcpy(queued.bytes, call->heap_ != nullptr ? call->heap_ : call->inline_, call->size_);
    queued.size = call->size_;
  }
  queued.handler = std::move(call->handler_);
  queued.label = std::move(call->label_);
  MutexLock lock(mutex_);
  impl_->pending.push_back(std::move(queued));
  ++impl_->submitted;
  return true;
}

int32_t DeferredCallQueue::Pump() {
  std::vector<QueuedCall> batch;
  {
    MutexLock lock(mutex_);
    batch.swap(impl_->pending);
  }
  for (QueuedCall& call : batch) {
    DeferredCallReader reader(call.bytes, call.size);
    call.handler(&reader);
  }
  return static_cast<int32_t>(batch.size());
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

void DeferredCallQueue::Clear() {
  std::vector<QueuedCall> dropped;
  MutexLock lock(mutex_);
  dropped.swap(impl_->pending);
}

}  // namespace engine::platform
