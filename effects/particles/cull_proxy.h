#pragma once
// The renderer's visibility proxy of an emitter (or an emitter node): a
// registration with the visibility system (kind, layer mask) and a box.
// The stand-in visibility system has no occlusion: a proxy is visible in a
// view when it is registered, the view's layer is in its mask and its box
// lies inside the view's culling planes (a view without planes sees all).
#include <cstdint>

#include "effects/types/oriented_box.h"
#include "engine/math.h"
#include "platform/render/device_services.h"

namespace engine {


// A view's culling volume: up to six planes (a point p is inside a plane
// when dot(plane.xyz, p) + plane.w >= 0).
struct CullVolume {
  Vector4 planes[6];
  int32_t planeCount = 0;
  bool Contains(const Float3& boxMin, const Float3& boxMax) const;
};

class CullProxy {
 public:
  CullProxy() = default;
  ~CullProxy() { Release(); }
  CullProxy(const CullProxy&) = delete;
  CullProxy& operator=(const CullProxy&) = delete;

  void Init(int32_t kind, uint32_t flags);
  void Release();
  void SetBox(const OrientedBox& box);
  bool IsVisible(uint8_t layer, const CullVolume& volume) const;
  bool IsRegistered() const { return handle.registered != 0; }

  platform::VisibilityHandle handle;
  int32_t kind = 17;
  Float3 boxMin;
  Float3 boxMax;
  bool hasBox = false;
};

}  // namespace engine
