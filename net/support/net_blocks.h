#pragma once
// Two small native objects of the network module: a counted block with a
// large zero-filled buffer, made on the engine's second heap, and an object
// that owns a name.
#include <atomic>
#include <cstdint>

#include "engine/string.h"

namespace engine {

// A counted block: it starts with one count and goes (destroyed and its
// memory given back) when the last count is released.
class LargeBlock {
 public:
  static constexpr int32_t kBufferBytes = 131072;

  virtual ~LargeBlock() = default;
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Null does nothing.
  static void Release(LargeBlock* block);
  int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }

  void* pointer = nullptr;
  uint64_t value = 0;
  uint8_t buffer[kBufferBytes] = {};
  uint64_t tail = 0;

 private:
  friend LargeBlock** CreateLargeBlock(LargeBlock** out);
  LargeBlock() = default;
  std::atomic<int32_t> count_{1};
};

// *out := a new block with one count, its fields and buffer zero; null when
// the heap has no room. Returns out.
LargeBlock** CreateLargeBlock(LargeBlock** out);

// An object that owns its name: destroying it releases the name.
class NamedObject {
 public:
  explicit NamedObject(EngineString name) : name_(static_cast<EngineString&&>(name)) {}
  virtual ~NamedObject() = default;
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;
  const EngineString& Name() const { return name_; }
  // The deleting form: the name goes, and the object's memory when `free`
  // is set (an object made in place elsewhere is only destroyed).
  static void Destroy(NamedObject* object, bool free);
  // A new object on the engine heap; null when the heap has no room.
  static NamedObject* Create(EngineString name);

 private:
  EngineString name_;
};

// A task that runs a plain function: Run calls it with the task and three
// arguments, then deletes the task when it was made to go once run. The
// byte is read before the call, since a task that stays may be reused (and
// its byte changed) by the function itself.
struct FunctionTask {
  using Function = void (*)(FunctionTask* task, void* first, void* second, void* third);

  FunctionTask(Function run, uint8_t deleteAfterRun) : function(run), deleteAfterRun(deleteAfterRun) {}
  virtual ~FunctionTask() = default;

  void Run(void* first, void* second, void* third) {
    const bool goes = deleteAfterRun != 0;
    if (function != nullptr) function(this, first, second, third);
    if (goes) delete this;
  }

  Function function;
  uint8_t deleteAfterRun;
};

}  // namespace engine
