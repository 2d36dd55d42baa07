#pragma once
// A native whose life its script objects count: made with one count,
// deleted when the last one goes.
#include <cstdint>
#include <new>

namespace engine {

template <class T>
class ScriptOwned final : public T {
 public:
  static ScriptOwned* Create() { return new (std::nothrow) ScriptOwned(); }
  void AddRef() { ++count_; }
  static void Release(ScriptOwned* owned) {
    if (owned != nullptr && --owned->count_ < 1) delete owned;
  }
  int32_t RefCount() const { return count_; }

 private:
  int32_t count_ = 1;
};

// The native of a class whose objects hold nothing but their count; each
// class has its own type.
template <uint32_t ClassHash>
struct EmptyNative {};

}  // namespace engine
