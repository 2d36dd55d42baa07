#pragma once
// Callable: the engine's type-erased callable. Inline storage followed by a
// pointer to an operations table {invoke, manage}; the table pointer is null
// for an empty callable, and manage is null for plain functors (their bytes
// are copied and nothing is destroyed). Two forms: Callable (32 bytes, 24 of storage) and
// LargeCallable (48 bytes, 40 of storage).
//
// Callables are moved as bytes when the engine arrays that hold them grow, so
// a functor is kept inline only when its bytes may be relocated: trivially
// copyable functors (function pointers, lambdas capturing plain values and
// pointers) and functor classes that declare
//     using TriviallyRelocatable = void;
// Every other functor, and every functor too large or too strictly aligned
// for the storage, lives on the heap and the storage holds its pointer.
// Functors must be copyable (a callable copies through its manage operation).
//
// CallbackList: a keyed list of callables invoked in order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

// The manage operations of a callable's operations table.
enum CallableOperation : int32_t {
  CallableCopy = 0,     // construct destination from a copy of source
  CallableMove = 1,     // construct destination from source, then destroy source
  CallableDestroy = 2,  // destroy the functor in destination (source unused)
};

template <class F>
struct IsTriviallyRelocatable
    : std::bool_constant<std::is_trivially_copyable_v<F> ||
                         requires { typename F::TriviallyRelocatable; }> {};

template <class Sig, size_t TotalBytes = 32>
class BasicCallable;

template <class R, class... Args, size_t TotalBytes>
class BasicCallable<R(Args...), TotalBytes> {
  // Functors invocable with Args whose result converts to R.
  template <class D>
  static constexpr bool AcceptsFunctor() {
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
      return false;
    } else if constexpr (requires(D& d, Args&&... a) { d(static_cast<Args&&>(a)...); }) {
      using Result = decltype(std::declval<D&>()(std::declval<Args>()...));
      return std::is_void_v<R> || std::is_convertible_v<Result, R>;
    } else {
      return false;
    }
  }

 public:
  static constexpr size_t StorageBytes = TotalBytes - sizeof(void*);

  struct Operations {
    R (*invoke)(void* storage, Args&&... args);
    void (*manage)(int32_t operation, void* destination, void* source);
  };

  // Storage holds raw pointers or relocatable functors only, so a callable
  // may itself be relocated as bytes.
  using TriviallyRelocatable = void;

  BasicCallable() noexcept = default;
  BasicCallable(std::nullptr_t) noexcept {}

  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, BasicCallable> && AcceptsFunctor<D>()>>
  BasicCallable(F&& functor) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_pointer_v<std::remove_reference_t<F>>) {
      if (functor == nullptr) return;  // a null function pointer makes an empty callable
    }
    if constexpr (FitsInline<D>()) {
      ::new (static_cast<void*>(storage_)) D(std::forward<F>(functor));
      // A plain functor moves and copies as the whole storage: its unused
      // tail gets a value, so those copies read no indeterminate bytes.
      if constexpr (IsPlain<D>() && sizeof(D) < StorageBytes) {
        std::memset(storage_ + sizeof(D), 0, StorageBytes - sizeof(D));
      }
      ops_ = &InlineOps<D>;
    } else {
      D* heap = new D(std::forward<F>(functor));
      std::memcpy(storage_, &heap, sizeof(heap));
      ops_ = &HeapOps<D>;
    }
  }

  BasicCallable(const BasicCallable& other) {
    if (other.ops_ != nullptr) {
      if (other.ops_->manage != nullptr) {
        other.ops_->manage(CallableCopy, storage_, const_cast<unsigned char*>(other.storage_));
      } else {
        std::memcpy(storage_, other.storage_, StorageBytes);
      }
      ops_ = other.ops_;
    }
  }

  BasicCallable(BasicCallable&& other) noexcept { TakeFrom(other); }

  ~BasicCallable() { Reset(); }

  BasicCallable& operator=(const BasicCallable& other) {
    if (this != &other) {
      BasicCallable copy(other);  // may throw: leave *this untouched until it is made
      Reset();
      TakeFrom(copy);
    }
    return *this;
  }

  BasicCallable& operator=(BasicCallable&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }

  BasicCallable& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, BasicCallable> && AcceptsFunctor<D>()>>
  BasicCallable& operator=(F&& functor) {
    BasicCallable made(std::forward<F>(functor));
    Reset();
    TakeFrom(made);
    return *this;
  }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  bool IsEmpty() const noexcept { return ops_ == nullptr; }

  // An empty callable does nothing and returns a value-initialized R.
  R operator()(Args... args) const { return Invoke(std::forward<Args>(args)...); }

  R Invoke(Args... args) const {
    if (ops_ == nullptr) {
      if constexpr (!std::is_void_v<R>) return EmptyResult();
      else return;
    }
    return ops_->invoke(const_cast<unsigned char*>(storage_), std::forward<Args>(args)...);
  }

  void Reset() noexcept {
    if (ops_ != nullptr) {
      const Operations* ops = ops_;
      ops_ = nullptr;
      if (ops->manage != nullptr) ops->manage(CallableDestroy, storage_, nullptr);
    }
  }

  const Operations* GetOperations() const noexcept { return ops_; }

  // The function a callable made from a plain function pointer of exactly
  // this signature calls; null for every other functor. A caller that runs
  // one callable very often can call the function itself and save the
  // indirection through the operations table.
  using Function = R (*)(Args...);
  Function PlainFunction() const noexcept {
    if (ops_ != &InlineOps<Function>) return nullptr;
    Function function;
    std::memcpy(&function, storage_, sizeof(function));
    return function;
  }

  // True when a functor of type F is held in the inline storage.
  template <class F>
  static constexpr bool StoresInline() {
    return FitsInline<std::decay_t<F>>();
  }

 private:
  template <class D>
  static constexpr bool FitsInline() {
    return sizeof(D) <= StorageBytes && alignof(D) <= alignof(void*) &&
           IsTriviallyRelocatable<D>::value && std::is_nothrow_move_constructible_v<D>;
  }

  static R EmptyResult() {
    if constexpr (std::is_reference_v<R>) {
      // No object to refer to: hand out a value-initialized one of our own.
      static std::remove_cvref_t<R> empty{};
      return empty;
    } else {
      return R{};
    }
  }

  template <class D>
  static R InvokeInline(void* storage, Args&&... args) {
    return static_cast<R>((*std::launder(static_cast<D*>(storage)))(std::forward<Args>(args)...));
  }

  template <class D>
  static void ManageInline(int32_t operation, void* destination, void* source) {
    switch (operation) {
      case CallableCopy:
        ::new (destination) D(*std::launder(static_cast<const D*>(source)));
        break;
      case CallableMove: {
        D* from = std::launder(static_cast<D*>(source));
        ::new (destination) D(std::move(*from));
        from->~D();
        break;
      }
      case CallableDestroy:
        std::launder(static_cast<D*>(destination))->~D();
        break;
      default:
        break;
    }
  }

  static void* HeapPointer(void* storage) {
    void* pointer;
    std::memcpy(&pointer, storage, sizeof(pointer));
    return pointer;
  }

  template <class D>
  static R InvokeHeap(void* storage, Args&&... args) {
    return static_cast<R>((*static_cast<D*>(HeapPointer(storage)))(std::forward<Args>(args)...));
  }

  template <class D>
  static void ManageHeap(int32_t operation, void* destination, void* source) {
    switch (operation) {
      case CallableCopy: {
        D* copy = new D(*static_cast<const D*>(HeapPointer(source)));
        std::memcpy(destination, &copy, sizeof(copy));
        break;
      }
      case CallableMove:
        std::memcpy(destination, source, sizeof(void*));
        break;
      case CallableDestroy:
        delete static_cast<D*>(HeapPointer(destination));
        break;
      default:
        break;
    }
  }

  // Plain functors (function pointers, captures of plain values) need no
  // manager: copying and moving them is copying their bytes, destroying them
  // is nothing. Callables are copied and destroyed on hot paths (event
  // queues), where the indirect manager call was most of the cost.
  template <class D>
  static constexpr bool IsPlain() {
    return std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>;
  }
  template <class D>
  static constexpr Operations InlineOps{&InvokeInline<D>, IsPlain<D>() ? nullptr : &ManageInline<D>};
  template <class D>
  static constexpr Operations HeapOps{&InvokeHeap<D>, &ManageHeap<D>};

  void TakeFrom(BasicCallable& other) noexcept {
    if (other.ops_ != nullptr) {
      if (other.ops_->manage != nullptr) {
        other.ops_->manage(CallableMove, storage_, other.storage_);
      } else {
        std::memcpy(storage_, other.storage_, StorageBytes);
      }
      ops_ = other.ops_;
      other.ops_ = nullptr;
    }
  }

  alignas(void*) unsigned char storage_[StorageBytes];
  const Operations* ops_ = nullptr;
};

template <class Sig>
using Callable = BasicCallable<Sig, 32>;
template <class Sig>
using LargeCallable = BasicCallable<Sig, 48>;

static_assert(sizeof(Callable<void()>) == 32, "Callable is 32 bytes");
static_assert(sizeof(LargeCallable<void()>) == 48, "LargeCallable is 48 bytes");

// ---------------------------------------------------------------------------
// CallbackList
// ---------------------------------------------------------------------------

// A key that CallbackList::Add never hands out.
constexpr int32_t NoCallbackKey = -1;

// The untyped part of CallbackList: entries are counted nodes, so that an
// invocation in progress keeps the nodes it walks alive while callbacks add,
// replace or remove entries.
class CallbackListCore {
 public:
  struct Node {
    std::atomic<int32_t> references{1};
    std::atomic<bool> removed{false};
    uintptr_t key = 0;
    bool numbered = false;  // key came from the list's counter
    void (*destroy)(Node*) = nullptr;
  };

  // A counted copy of the node list taken under the lock.
  class Snapshot {
   public:
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot();
    size_t Size() const { return count_; }
    Node* At(size_t index) const { return nodes_[index]; }

   private:
    friend class CallbackListCore;
    static constexpr size_t InlineNodes = 16;
    Node* inline_[InlineNodes];
    Node** nodes_ = inline_;
    size_t count_ = 0;
  };

  constexpr CallbackListCore() noexcept = default;
  CallbackListCore(const CallbackListCore&) = delete;
  CallbackListCore& operator=(const CallbackListCore&) = delete;
  ~CallbackListCore();

  // Takes the list's reference on `node`. An entry with the same key is
  // replaced in place (it is marked removed and released).
  void Add(Node* node);
  // Numbers `node` with the next key and appends it; returns the key.
  int32_t AddNumbered(Node* node);
  bool Remove(uintptr_t key, bool numbered);
  void Clear();
  size_t Size() const;
  void TakeSnapshot(Snapshot* snapshot) const;

  static void Release(Node* node);

 private:
  void Lock() const;
  void Unlock() const;

  mutable std::atomic<int32_t> lock_{0};
  Node** nodes_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t nextKey_ = 0;
};

template <class Sig>
class CallbackList;

// Callbacks are invoked in the order they were added, outside the list's
// lock. An invocation calls the entries present when it starts: entries
// added meanwhile wait for the next one, and an entry removed (or replaced)
// before its turn is skipped. A callback may add or remove entries,
// including itself; a callable is destroyed only after every invocation that
// may be running it has moved on. Remove does not wait for a call already
// running on another thread.
template <class R, class... Args>
class CallbackList<R(Args...)> {
 public:
  using CallableType = Callable<R(Args...)>;

  constexpr CallbackList() noexcept = default;
  CallbackList(const CallbackList&) = delete;
  CallbackList& operator=(const CallbackList&) = delete;

  // Appends `callable` under `key`; a key already present keeps its position
  // and gets the new callable.
  void Add(const void* key, CallableType callable) {
    core_.Add(MakeNode(reinterpret_cast<uintptr_t>(key), false, std::move(callable)));
  }
  // Appends `callable` under a fresh key from the list's counter (never
  // NoCallbackKey) and returns that key.
  int32_t Add(CallableType callable) {
    return core_.AddNumbered(MakeNode(0, true, std::move(callable)));
  }

  bool Remove(const void* key) { return core_.Remove(reinterpret_cast<uintptr_t>(key), false); }
  bool Remove(int32_t key) {
    return core_.Remove(static_cast<uintptr_t>(static_cast<uint32_t>(key)), true);
  }

  // Calls every non-empty callable in order; results are discarded.
  void Invoke(Args... args) const {
    CallbackListCore::Snapshot snapshot;
    core_.TakeSnapshot(&snapshot);
    for (size_t i = 0; i < snapshot.Size(); ++i) {
      auto* node = static_cast<TypedNode*>(snapshot.At(i));
      if (node->removed.load(std::memory_order_acquire)) continue;
      // Every callback sees the same arguments: pass them as lvalues (or as
      // the rvalue references they are), never moved from.
      node->callable.Invoke(static_cast<PassAs<Args>>(args)...);
    }
  }

  size_t Size() const { return core_.Size(); }
  void Clear() { core_.Clear(); }

 private:
  template <class A>
  using PassAs = std::conditional_t<std::is_rvalue_reference_v<A>, A, A&>;

  struct TypedNode : CallbackListCore::Node {
    CallableType callable;
  };

  static void DestroyNode(CallbackListCore::Node* node) { delete static_cast<TypedNode*>(node); }

  static TypedNode* MakeNode(uintptr_t key, bool numbered, CallableType&& callable) {
    auto* node = new TypedNode();
    node->key = key;
    node->numbered = numbered;
    node->destroy = &DestroyNode;
    node->callable = std::move(callable);
    return node;
  }

  CallbackListCore core_;
};

}  // namespace engine
