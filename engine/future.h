#pragma once
// Future<T>: the engine's counted future of one result. A future is pending,
// then settles once: resolved with a value or failed with an error {code,
// message}. It holds at most one continuation; attaching to a settled future
// runs the continuation at once, settling fires the stored one. A future is
// itself a continuation of its own value type, so one future can follow
// another.
//
// Settling and attaching may happen on different threads: a small lock
// orders them, and each continuation is delivered once, on the thread that
// settles (or on the attaching thread when the future had settled already).
// A second settle is ignored. Continuations run outside the lock.
//
// FutureRef<T> is the counted reference; Future<T>::Create gives a pending
// one with one count. The Then* helpers derive one future from another:
//   ThenMap     value -> value by a function (error passed on),
//   ThenChain   value or error -> future by a function; the target follows it,
//   ThenObserve handlers see the outcome, then the next future takes it on.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/atomics.h"
#include "engine/string.h"

namespace engine {

struct FutureError {
  int32_t code = 0;
  EngineString message;
};

// An intrusive counted pointer for objects with AddRef/Release.
template <class T>
class SharedRef {
 public:
  SharedRef() noexcept = default;
  SharedRef(std::nullptr_t) noexcept {}
  SharedRef(const SharedRef& other) noexcept : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  SharedRef(SharedRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
  SharedRef(const SharedRef<U>& other) noexcept : p_(other.Get()) {
    if (p_ != nullptr) p_->AddRef();
  }
  ~SharedRef() { Reset(); }
  SharedRef& operator=(SharedRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  // Takes over a count the caller holds.
  static SharedRef Adopt(T* p) noexcept {
    SharedRef r;
    r.p_ = p;
    return r;
  }
  // Adds a count of its own.
  static SharedRef Share(T* p) noexcept {
    if (p != nullptr) p->AddRef();
    return Adopt(p);
  }
  void Reset() noexcept {
    T* p = p_;
    p_ = nullptr;
    if (p != nullptr) p->Release();
  }
  T* Detach() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Base of everything counted here: the count starts at 1, the virtual
// destructor runs at zero.
class RefCountedBase {
 public:
  RefCountedBase() = default;
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;
  virtual ~RefCountedBase() = default;
  void AddRef() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t RefCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{1};
};

template <class T>
class FutureContinuation : public RefCountedBase {
 public:
  virtual void OnValue(const T& value) = 0;
  virtual void OnError(const FutureError& error) = 0;
};

template <class T>
class Future;
template <class T>
using FutureRef = SharedRef<Future<T>>;

enum class FutureState : int32_t { Pending = 0, Resolved = 1, Failed = 2 };

template <class T>
class Future : public FutureContinuation<T> {
 public:
  using Continuation = FutureContinuation<T>;
  using ContinuationRef = SharedRef<Continuation>;

  static FutureRef<T> Create() { return FutureRef<T>::Adopt(new Future<T>()); }
  static FutureRef<T> CreateFailed(int32_t code, std::string_view message) {
    FutureRef<T> f = Create();
    f->Fail(code, message);
    return f;
  }
  static FutureRef<T> CreateResolved(const T& value) {
    FutureRef<T> f = Create();
    f->Resolve(value);
    return f;
  }

  FutureState State() const { return static_cast<FutureState>(state_.load(std::memory_order_acquire)); }
  bool IsPending() const { return State() == FutureState::Pending; }
  // Valid once resolved (the value no longer changes).
  const T& Value() const { return value_; }
  int32_t GetErrorCode() const { return error_.code; }
  const EngineString& GetErrorMessage() const { return error_.message; }
  const FutureError& Error() const { return error_; }

  // Stores the continuation while pending (replacing a stored one), else
  // runs it at once.
  void Then(ContinuationRef continuation) {
    if (!continuation) return;
    lock_.Lock();
    const FutureState state = State();
    if (state == FutureState::Pending) {
      std::swap(continuation_, continuation);
      lock_.Unlock();
      return;  // `continuation` now holds the replaced one and releases it
    }
    lock_.Unlock();
    Deliver(continuation.Get(), state);
  }

  void Resolve(const T& value) {
    lock_.Lock();
    if (State() != FutureState::Pending) {
      lock_.Unlock();
      return;
    }
    value_ = value;
    Settle(FutureState::Resolved);
  }
  void Reject(const FutureError& error) { Fail(error.code, error.message.View()); }
  void Fail(int32_t code, std::string_view message) {
    lock_.Lock();
    if (State() != FutureState::Pending) {
      lock_.Unlock();
      return;
    }
    error_.code = code;
    error_.message.Assign(message);
    Settle(FutureState::Failed);
  }

  // As a continuation: follow another future.
  void OnValue(const T& value) override { Resolve(value); }
  void OnError(const FutureError& error) override { Reject(error); }

 private:
  struct SpinLock {
    std::atomic<bool> held{false};
    void Lock() {
      int32_t spins = 0;
      while (held.exchange(true, std::memory_order_acquire)) SpinWaitRound(&spins);
    }
    void Unlock() { held.store(false, std::memory_order_release); }
  };

  // Called with the lock held; releases it before the continuation runs.
  void Settle(FutureState state) {
    state_.store(static_cast<int32_t>(state), std::memory_order_release);
    ContinuationRef continuation = std::move(continuation_);
    lock_.Unlock();
    if (continuation) Deliver(continuation.Get(), state);
  }
  void Deliver(Continuation* continuation, FutureState state) {
    if (state == FutureState::Failed) {
      continuation->OnError(error_);
    } else {
      continuation->OnValue(value_);
    }
  }

  SpinLock lock_;
  std::atomic<int32_t> state_{0};
  ContinuationRef continuation_;
  T value_{};
  FutureError error_;
};

namespace future_detail {

template <class S, class T>
class MapContinuation final : public FutureContinuation<S> {
 public:
  using Function = void (*)(T* out, const S& value);
  using ErrorFunction = void (*)(const FutureError& error);
  MapContinuation(FutureRef<T> target, Function function, ErrorFunction onError)
      : target_(std::move(target)), function_(function), onError_(onError) {}
  void OnValue(const S& value) override {
    T result{};
    function_(&result, value);
    target_->Resolve(result);
  }
  void OnError(const FutureError& error) override {
    if (onError_ != nullptr) onError_(error);
    target_->Reject(error);
  }

 private:
  FutureRef<T> target_;
  Function function_;
  ErrorFunction onError_;
};

template <class S, class T, class ValueFn, class ErrorFn>
class ChainContinuation final : public FutureContinuation<S> {
 public:
  ChainContinuation(FutureRef<T> target, ValueFn onValue, ErrorFn onError)
      : target_(std::move(target)), onValue_(std::move(onValue)), onError_(std::move(onError)) {}
  void OnValue(const S& value) override { Follow(onValue_(value)); }
  void OnError(const FutureError& error) override { Follow(onError_(error)); }

 private:
  void Follow(FutureRef<T> next) {
    // A null future leaves the target pending.
    if (next) next->Then(SharedRef<FutureContinuation<T>>(target_));
  }
  FutureRef<T> target_;
  ValueFn onValue_;
  ErrorFn onError_;
};

template <class T, class ValueFn, class ErrorFn>
class ObserveContinuation final : public FutureContinuation<T> {
 public:
  ObserveContinuation(FutureRef<T> next, ValueFn onValue, ErrorFn onError)
      : next_(std::move(next)), onValue_(std::move(onValue)), onError_(std::move(onError)) {}
  void OnValue(const T& value) override {
    onValue_(value);
    next_->Resolve(value);
  }
  void OnError(const FutureError& error) override {
    onError_(error);
    next_->Reject(error);
  }

 private:
  FutureRef<T> next_;
  ValueFn onValue_;
  ErrorFn onError_;
};

}  // namespace future_detail

// A new future that settles with the source's own outcome after `onValue`
// or `onError` has seen it.
template <class T, class ValueFn, class ErrorFn>
FutureRef<T> ThenObserve(const FutureRef<T>& source, ValueFn onValue, ErrorFn onError) {
  FutureRef<T> next = Future<T>::Create();
  source->Then(SharedRef<FutureContinuation<T>>::Adopt(
      new future_detail::ObserveContinuation<T, ValueFn, ErrorFn>(next, std::move(onValue), std::move(onError))));
  return next;
}

// A new future resolved with function(value) once `source` resolves, failed
// with the source's error (after `onError`, when set) once it fails.
template <class T, class S>
FutureRef<T> ThenMap(const FutureRef<S>& source, void (*function)(T* out, const S& value),
                     void (*onError)(const FutureError& error) = nullptr) {
  FutureRef<T> target = Future<T>::Create();
  source->Then(SharedRef<FutureContinuation<S>>::Adopt(
      new future_detail::MapContinuation<S, T>(target, function, onError)));
  return target;
}

// A new future that follows the future `onValue(value)` or `onError(error)`
// returns (a null result leaves it pending). Functors are kept by value.
template <class T, class S, class ValueFn, class ErrorFn>
FutureRef<T> ThenChain(const FutureRef<S>& source, ValueFn onValue, ErrorFn onError) {
  FutureRef<T> target = Future<T>::Create();
  source->Then(SharedRef<FutureContinuation<S>>::Adopt(
      new future_detail::ChainContinuation<S, T, ValueFn, ErrorFn>(target, std::move(onValue), std::move(onError))));
  return target;
}

// The error passed on unchanged, as a failed future of the target type.
template <class T>
FutureRef<T> FailedLike(const FutureError& error) {
  return Future<T>::CreateFailed(error.code, error.message.View());
}

}  // namespace engine
