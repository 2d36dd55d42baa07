#pragma once
// The effects' one box value: a corner, three axes and the extent along
// each. Its centre is origin + half of each extent along its axis. Stored
// settings carry it (with their own codecs) and the particle runtime builds
// its cull boxes in it.
#include "engine/math.h"

namespace engine {

struct OrientedBox {
  Float3 origin{0.0f, 0.0f, 0.0f};
  Float3 axisX{1.0f, 0.0f, 0.0f};
  Float3 axisY{0.0f, 1.0f, 0.0f};
  Float3 axisZ{0.0f, 0.0f, 1.0f};
  Float3 extent{1.0f, 1.0f, 1.0f};

  Float3& Axis(int32_t a) { return a == 0 ? axisX : a == 1 ? axisY : axisZ; }
  const Float3& Axis(int32_t a) const { return a == 0 ? axisX : a == 1 ? axisY : axisZ; }
  float& Extent(int32_t a) { return a == 0 ? extent.x : a == 1 ? extent.y : extent.z; }
  float Extent(int32_t a) const { return a == 0 ? extent.x : a == 1 ? extent.y : extent.z; }
};

}  // namespace engine
