#pragma once
// The engine's culling set as the effects use it: objects register a handle
// of a kind, give their bounding sphere, and ask whether they are in a view.
// With no visibility pass behind it, an object is in every view unless it
// was marked out of one.
//
// Handles are made and released under a lock; the operations on one handle
// take none (its entry never moves), so the flare job's workers, each with
// its own flares, do not meet here. One handle is used by one thread at a
// time.
#include <atomic>
#include <cstdint>

#include "engine/math.h"
#include "engine/sync.h"

namespace engine {

class CullingSet {
 public:
  static constexpr int32_t MaxViews = 2;
  // Entries come in chunks that stay where they are; at most
  // ChunkSize x MaxChunks handles.
  static constexpr int32_t ChunkSize = 256;
  static constexpr int32_t MaxChunks = 4096;

  CullingSet() = default;
  ~CullingSet();
  CullingSet(const CullingSet&) = delete;
  CullingSet& operator=(const CullingSet&) = delete;

  // A handle (>= 0) for an object of `kind`; -1 when the set is full.
  int32_t Register(int32_t kind);
  void Release(int32_t handle);
  void SetBounds(int32_t handle, const Float3& center, float radius);
  bool IsInView(int32_t handle, int32_t view) const;
  void SetInView(int32_t handle, int32_t view, bool in);
  // The bounds last given (radius -1 for an unknown handle).
  float RadiusOf(int32_t handle) const;
  Float3 CenterOf(int32_t handle) const;
  int32_t LiveCount() const;

 private:
  struct Entry {
    std::atomic<int32_t> kind{0};
    std::atomic<bool> live{false};
    std::atomic<bool> inView[MaxViews] = {};
    std::atomic<float> center[3] = {};
    std::atomic<float> radius{0.0f};
  };
  struct Chunk {
    Entry entries[ChunkSize];
  };
  Entry* Find(int32_t handle) const;
  void Reset(Entry& entry, int32_t kind);

  mutable Mutex mutex_;  // Register and Release
  std::atomic<Chunk*> chunks_[MaxChunks] = {};
  std::atomic<int32_t> size_{0};  // entries handed out at some time
};

CullingSet& GetCullingSet();

}  // namespace engine
