#pragma once
// The light sources' data as the scene renderer's lights. A source's light
// data gives its range (ranges x), its colour (the first colour) and its
// cone: shape x and y are the cosines of the cone's outer and inner
// half-angles around the direction of its first entry. A source whose outer
// cosine lies in (-1, 1) and whose direction has a length is a spot light
// (the inner cosine kept between the outer one and 1); any other is a point
// light (a cosine of 1, the light data's default, has no cone).
#include "engine/math.h"
#include "platform/rendersystems/render_systems.h"
#include "render/scenedraw/scene_renderer.h"

namespace engine {

inline constexpr float DefaultSceneLightRange = 10.0f;

// The light of `source` placed at `position` (its node's).
SceneLight SceneLightOf(const platform::LightSource& source, const Float3& position);

}  // namespace engine
