#pragma once
// The views the audio module listens from: view 0 is the primary view, the
// camera the frame renders; its transform has the forward axis in row 2 and
// the position in row 3.
#include <cstdint>

#include "engine/math.h"

namespace engine {

// The view's world transform, or null when there is none.
using AudioViewSource = const Matrix4* (*)(int32_t index);

// The source in use; the default one answers view 0 with the camera the
// render front end renders while frame rendering runs.
const Matrix4* GetAudioView(int32_t index);
// Replaces the source (null restores the default); returns the old one.
AudioViewSource SetAudioViewSource(AudioViewSource source);

// Engine axes: up is +Y, forward +Z.
inline constexpr Float3 kAudioUpAxis{0.0f, 1.0f, 0.0f};
inline constexpr Float3 kAudioForwardAxis{0.0f, 0.0f, 1.0f};

}  // namespace engine
