/*
 * Keeps one outcome of an asynchronous operation and hands it to the waiting continuations. Settle
 * stores the outcome and takes the waiting list under the lock, then calls the list with the lock
 * released; Then either joins that list or calls back at once from the stored values.
 * AsyncOperation makes such a result for a producer and holds the first reference to it until it
 * is destroyed.
 */
#include "ui/hud/async_result.h"

#include <new>

namespace engine {

AsyncResult* AsyncResult::Create() { return new (std::nothrow) AsyncResult(); }

AsyncResult* AsyncResult::Acquire() {
  MutexLock hold(lock_);
  if (state_ == New) state_ = Retrieved;
  refs_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void AsyncResult::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void AsyncResult::Settle(uint8_t state, int32_t code, std::string_view text, void* pointer) {
  std::vector<Continuation> run;
  {
    MutexLock hold(lock_);
    if (state_ >= HoldsPointer) return;
    state_ = state;
    code_ = code;
    text_ = text;
    pointer_ = pointer;
    // Swapping the list out lets the continuations run without the lock, so one of them may call
    // GetState or Then on this same result.
    run.swap(continuations_);
  }
  const EngineString copy = Text();
  for (Continuation& continuation : run) continuation(code, copy, pointer);
}

void AsyncResult::ResolveWithPointer(void* pointer) { Settle(HoldsPointer, 0, {}, pointer); }
void AsyncResult::ResolveWithText(int32_t code, std::string_view text) {
  // The message is a C text: what follows a zero byte is no part of it.
  Settle(HoldsText, code, text.substr(0, text.find('\0')), nullptr);
}

// The state is copied under the lock and the values are read afterwards, each under its own lock.
// That is sound because a settled result no longer changes.
void AsyncResult::Then(Continuation continuation) {
  uint8_t state;
  {
    MutexLock hold(lock_);
    state = state_;
    if (state == Retrieved) {
      continuations_.push_back(std::move(continuation));
      return;
    }
  }
  if (state == HoldsPointer) {
    continuation(0, EngineString(), Pointer());
  } else if (state == HoldsText) {
    continuation(Code(), Text(), nullptr);
  }
}

uint8_t AsyncResult::GetState() const {
  MutexLock hold(lock_);
  return state_;
}
int32_t AsyncResult::Code() const {
  MutexLock hold(lock_);
  return code_;
}
EngineString AsyncResult::Text() const {
  MutexLock hold(lock_);
  return text_;
}
void* AsyncResult::Pointer() const {
  MutexLock hold(lock_);
  return pointer_;
}

AsyncResult* MakeTextResult(int32_t code, std::string_view text) {
  AsyncResult* created = AsyncResult::Create();
  if (created == nullptr) return nullptr;
  created->ResolveWithText(code, text);
  // Acquire leaves the settled state as it is. The count goes 1, 2, 1, so the caller owns the one
  // reference left.
  AsyncResult* held = created->Acquire();
  created->Release();
  return held;
}

}  // namespace engine

namespace engine {

AsyncOperation::AsyncOperation() : result_(AsyncResult::Create()) {}

AsyncOperation::~AsyncOperation() {
  if (result_ != nullptr) result_->Release();
  result_ = nullptr;
  scriptObject_.Reset();
}

void AsyncOperation::Release(AsyncOperation* operation) {
  if (operation != nullptr && operation->refs_.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete operation;
}

}  // namespace engine
