#pragma once
// The engine's culling set as the effects use it: objects register a handle
// of a kind, give their bounding sphere, and ask whether they are in a view.
// With no visibility pass behind it, an object is in every view unless it
// was marked out of one.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/sync.h"

namespace engine {

class CullingSet {
 public:
  static constexpr int32_t MaxViews = 2;
  // A handle (>= 0) for an object of `kind`.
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
    int32_t kind = 0;
    bool live = false;
    bool inView[MaxViews] = {true, true};
    Float3 center;
    float radius = 0.0f;
  };
  const Entry* Find(int32_t handle) const;
  mutable Mutex mutex_;
  std::vector<Entry> entries_;
};

CullingSet& GetCullingSet();

}  // namespace engine
