#pragma once
// First-person view models are drawn with a projection of their own (their
// own focal length, squeezed in depth so they never sink into the world).
// Effects that start at a view model (a beam from a weapon's muzzle) place
// their world-space start where the view model's point shows on screen.
#include "engine/math.h"

namespace engine::platform {

// The render settings of view models: their focal length (1 / tan of half
// their field of view) and the depth scale of their projection.
struct ViewModelSettings {
  float focal = 1.0f;
  float depthScale = 1.0f;
};
ViewModelSettings& GetViewModelSettings();

// Maps `point`, a point of a view model seen from a view at `viewPosition`
// looking along `viewForward` with focal length `viewFocal`, to the world
// point that shows at the same screen position: its depth scaled by
// `depthScale`, its offset across the view by focal x depthScale /
// viewFocal, which is also the factor of widths there (*widthScale). A view
// without a usable focal length or direction leaves the point and gives 1.
void CorrectViewModelPoint(const Float3& viewPosition, const Float3& viewForward, float viewFocal, float focal,
                           float depthScale, Float3* point, float* widthScale);

}  // namespace engine::platform
