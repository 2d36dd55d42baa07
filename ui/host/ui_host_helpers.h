#pragma once
// Small helpers of the UI host: the command context of the calling thread,
// the linear remap the map HUD uses and pointer search.
#include <cstdint>

namespace engine {

namespace platform {
class CommandContext;
}

// The render device's context of the calling job worker (WorkerPool), or
// its main context on any other thread; null without a device.
platform::CommandContext* GetWorkerCommandContext();

// The line through (c, a) and (d, b) at x, not clamped; the value at the
// lower end when c and d (nearly) coincide.
inline constexpr float RemapSpanThreshold = 1e-6f;
float RemapLinear(float a, float b, float c, float d, float x);

// The index of the first entry equal to `pointer`; -1 when none (also for a
// count of 0 or less).
int32_t FindPointer(const void* const* pointers, int32_t count, const void* pointer);

// Runtime objects count themselves right after their virtual table
// (UiObject::AddRef and Release, held by UiRef), and go through their
// virtual destructor when the last count goes.

// A non-null pointer moved past a 16-byte header; null stays null.
inline const void* SkipHeader16(const void* pointer) {
  return pointer != nullptr ? static_cast<const unsigned char*>(pointer) + 16 : nullptr;
}

}  // namespace engine

#include <new>
#include <utility>

namespace engine {

// A runtime object (its operator new throws when the runtime heap is out
// of memory), or null.
template <class T, class... Args>
T* NewUiObject(Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace engine
