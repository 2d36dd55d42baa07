#include "platform/render/view_model.h"

#include <cmath>

namespace engine::platform {

namespace {
constexpr float MinFocal = 1e-6f;
constexpr float MinForwardSquared = 1e-12f;
}  // namespace

ViewModelSettings& GetViewModelSettings() {
  static ViewModelSettings settings;
  return settings;
}

void CorrectViewModelPoint(const Float3& viewPosition, const Float3& viewForward, float viewFocal, float focal,
                           float depthScale, Float3* point, float* widthScale) {
  if (widthScale != nullptr) *widthScale = 1.0f;
  if (point == nullptr) return;
  const float forwardSquared = Dot(viewForward, viewForward);
  if (!std::isfinite(viewFocal) || std::fabs(viewFocal) < MinFocal || !(forwardSquared >= MinForwardSquared) ||
      !std::isfinite(forwardSquared)) {
    return;
  }
  const Float3 forward = viewForward * (1.0f / std::sqrt(forwardSquared));
  const Float3 offset = *point - viewPosition;
  const float depth = Dot(offset, forward);
  const Float3 across = offset - forward * depth;
  const float scale = focal * depthScale / viewFocal;
  *point = viewPosition + forward * (depth * depthScale) + across * scale;
  if (widthScale != nullptr) *widthScale = scale;
}

}  // namespace engine::platform
