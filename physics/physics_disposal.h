#pragma once
// Disposal of the module's objects that live in the physics engine's
// memory: after the virtual table a 32-bit word holds a 16-bit reference
// count (low half) and a 16-bit memory size (high half; 0: the object is
// not reference-managed, 0xffff: the class's fixed size applies). The
// deleting destructor takes a flag word: bit 0 frees the memory after
// destruction, bit 2 marks an object built inside other memory (destroyed
// only, never freed).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr uint32_t DisposeFreeMemory = 0x1;
inline constexpr uint32_t DisposeInPlace = 0x4;
inline constexpr uint16_t FixedSizeMark = 0xffff;

class EngineHeapObject {
 public:
  virtual ~EngineHeapObject() = default;
  // The class's own size (what a 0xffff record frees).
  virtual size_t FixedSize() const = 0;

  // Memory from the engine's heap with the object's record: size `recorded`
  // (0, 0xffff or a byte count) and one count.
  static void* Allocate(size_t bytes);
  void InitRecord(uint16_t recorded) { word.store(1u | uint32_t{recorded} << 16); }
  uint16_t Count() const { return static_cast<uint16_t>(word.load() & 0xffffu); }
  uint16_t RecordedSize() const { return static_cast<uint16_t>(word.load() >> 16); }

  // The deleting destructor: destroys; frees with bit 0 unless bit 2 is set
  // (with the recorded size, or the fixed size for 0xffff).
  static void Dispose(EngineHeapObject* object, uint32_t flags);
  // Drops one count of a reference-managed object (nothing for size 0);
  // the last one disposes it. The pointer is cleared.
  static void ReleaseReference(EngineHeapObject*& object);
  // Bytes handed back to the engine's heap (for the checks of the sizes).
  static size_t FreedBytes();

  std::atomic<uint32_t> word{1};
};

}  // namespace engine
