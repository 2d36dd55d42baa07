#include "net/session/value_utilities.h"

#include <cmath>
#include <cstring>


namespace engine {

void ClearArrayOfArrays(EngineArray* arrays, uint32_t innerElementWord) {
  if (arrays == nullptr) return;
  auto* inner = static_cast<EngineArray*>(arrays->items);
  for (int32_t i = 0; i < arrays->count; ++i) inner[i].Free(innerElementWord);
  arrays->count = 0;
}

void DestroyArrayOfArrays(EngineArray* arrays, uint32_t innerElementWord) {
  if (arrays == nullptr) return;
  ClearArrayOfArrays(arrays, innerElementWord);
  arrays->Free(ElementWordOf<EngineArray>());
}

bool NameListContains(const char* name, const char* const* names, int32_t count) {
  const char* wanted = name != nullptr ? name : "";
  for (int32_t i = 0; names != nullptr && i < count; ++i)
    if (std::strcmp(names[i] != nullptr ? names[i] : "", wanted) == 0) return true;
  return false;
}

Quaternion OrientationWithoutRoll(const Quaternion& orientation) {
  const Matrix4 m = Quaternion::ToMatrix(orientation);
  const Float3 forward{m.m[2][0], m.m[2][1], m.m[2][2]};
  Float3 side = Cross(Float3{0, 1, 0}, forward);
  if (std::fabs(side.x) <= 1e-6f && std::fabs(side.y) <= 1e-6f && std::fabs(side.z) <= 1e-6f)
    side = Cross(Float3{1, 0, 0}, forward);  // forward along the up axis
  side = LengthSquared(side) >= 1e-12f ? Normalize(side) : Float3{0, 1, 0};
  const Float3 up = Cross(forward, side);
  Matrix4 rebuilt;
  rebuilt.m[0][0] = side.x, rebuilt.m[0][1] = side.y, rebuilt.m[0][2] = side.z;
  rebuilt.m[1][0] = up.x, rebuilt.m[1][1] = up.y, rebuilt.m[1][2] = up.z;
  rebuilt.m[2][0] = forward.x, rebuilt.m[2][1] = forward.y, rebuilt.m[2][2] = forward.z;
  return Quaternion::FromMatrix(rebuilt);
}

EngineString PositionTraceText(const Float3& p) {
  return EngineString::Format("(%.3f, %.3f, %.3f)", static_cast<double>(p.x), static_cast<double>(p.y),
                              static_cast<double>(p.z));
}

}  // namespace engine
