#pragma once
// AsyncResult: a counted, settle-once result of an asynchronous operation,
// with continuations. States: 0 new, 1 retrieved (someone holds it and may
// add continuations), 2 settled with a pointer value, 3 settled with a code
// and a text. Continuations run outside the lock, in the order they were
// added, when the result settles (or at once when added to a settled one).
// A result settles once; later settlements are ignored.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/callable.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

class AsyncResult {
 public:
  enum State : uint8_t { New = 0, Retrieved = 1, HoldsPointer = 2, HoldsText = 3 };
  using Continuation = Callable<void(int32_t code, const EngineString& text, void* pointer)>;

  // A new result, count 1, state 0; null without memory.
  static AsyncResult* Create();
  // Marks a new result retrieved (0 -> 1) and returns a counted reference.
  AsyncResult* Acquire();
  // Drops a reference; at zero the result goes.
  void Release();

  void ResolveWithPointer(void* pointer);
  // The text is kept (and handed on) up to its first zero byte.
  void ResolveWithText(int32_t code, std::string_view text);
  // State 1: appended; 2 and 3: run at once; 0: ignored.
  void Then(Continuation continuation);
  uint8_t GetState() const;
  bool IsSettled() const { return GetState() >= HoldsPointer; }
  // Whether the result is in any state but retrieved (read under its
  // lock); false without a result.
  static bool IsNotRetrieved(const AsyncResult* result) { return result != nullptr && result->GetState() != Retrieved; }
  int32_t Code() const;
  EngineString Text() const;
  void* Pointer() const;
  int32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

 private:
  AsyncResult() = default;
  ~AsyncResult() = default;
  void Settle(uint8_t state, int32_t code, std::string_view text, void* pointer);

  std::atomic<int32_t> refs_{1};
  mutable Mutex lock_;
  EngineString text_;
  int32_t code_ = 0;
  void* pointer_ = nullptr;
  std::vector<Continuation> continuations_;
  uint8_t state_ = New;
};

// A new result settled with (code, text), returned retrieved and counted.
AsyncResult* MakeTextResult(int32_t code, std::string_view text);

}  // namespace engine

namespace engine {

// The base of the map HUD's producer objects: a counted object that makes
// the AsyncResult its consumers wait on and keeps the producer's reference
// to it, with a counted reference to a script object (null until a derived
// class hands the operation to a script). The result goes first, then the
// script object: a continuation the result still holds may reach it.
class AsyncOperation {
 public:
  // Count 1 and a new result (null without memory).
  AsyncOperation();
  virtual ~AsyncOperation();
  AsyncOperation(const AsyncOperation&) = delete;
  AsyncOperation& operator=(const AsyncOperation&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a count; at zero or below the operation is deleted.
  static void Release(AsyncOperation* operation);
  int32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

  // The producer's result (no count taken); null when it could not be made.
  AsyncResult* Result() const { return result_; }

  ScriptObject* GetScriptObject() const { return scriptObject_.Get(); }

 protected:
  // Holds a count of `object` (the old one is dropped after).
  void SetScriptObject(ScriptObject* object) { scriptObject_ = ScriptRef(object); }

 private:
  std::atomic<int32_t> refs_{1};
  ScriptRef scriptObject_;
  AsyncResult* result_;
};

}  // namespace engine
