#pragma once
// What the scene renderer draws a view with, taken from the front end and
// the world: the meshes the view's culling volume sees (and those that only
// cast the sun's shadow into it), and the environment the world's preset
// gives (sun, sky, ambient light, fog).
//
// The environment block's values, as a preset's "values" give them
// (EnvironmentService::ReadBlock), read by the scene's drawing:
//   0-2  the way sunlight travels (any length but 0)
//   3-5  the sun's linear colour
//   6-8  the sky's colour: the background where no mesh is drawn
// and bit 0 of its flag set when the block carries them ("flag": 1); a
// block without it (a world with no preset) leaves the view's own sun and
// background. The preset's globals, when it turns them on ("enabled"),
// give the ambient light ("ambient", used when not black), the fog
// ("fogColour", "fogDensity") and the composition's exposure ("exposure",
// the lit values' scale before tone mapping; one above 0).
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math.h"
#include "render/scenedraw/scene_renderer.h"

namespace engine {

class EnvironmentService;
class ModelInstance;
class Scene;
struct SceneNode;

inline constexpr int32_t EnvironmentSunDirectionValue = 0;
inline constexpr int32_t EnvironmentSunColourValue = 3;
inline constexpr int32_t EnvironmentSkyColourValue = 6;
inline constexpr uint32_t EnvironmentSunAndSkyFlag = 1;
// The largest exposure a preset gives the view (larger ones are bounded).
inline constexpr float MaxEnvironmentExposure = 1000.0f;
// The share of the light sampler's light that is the ambient light when
// the environment gives none.
inline constexpr float SampledAmbientShare = 0.3f;

// Fills the view's sun, background, ambient light, fog and exposure from the
// environment's published block of channel 0 and its globals, with the
// light sampler's `sampledLight` as the ambient light where the globals
// give none. Values that are not finite, a sun direction of length 0,
// an exposure not above 0 and negative colours are not taken (colours are
// clamped at 0, the exposure at MaxEnvironmentExposure).
void FillSceneEnvironment(const EnvironmentService& environment, const Vector4& sampledLight, SceneView* view);

// The local bounds of a mesh's vertices (an empty mesh: low above high).
void MeshBounds(const MeshStreams& streams, Float3* low, Float3* high);

// The UI layer a scene node's mesh shows this frame (the key the UI drew
// it under, UiDrawTarget::BeginLayer; null: none), asked for the nodes
// that show a view texture (ViewTextureShowNodeBit) as their meshes are
// collected. The UI, above the renderer, answers: it knows which texture
// it bound to a node. Empty: no node shows one.
using NodeUiLayerSource = std::function<const void*(const SceneNode& node)>;
void SetNodeUiLayerSource(NodeUiLayerSource source);

// What a model's effect records ask of its meshes' draws, read each frame
// as they are collected (so a record's change shows the next frame, however
// it was made): an enabled colour record's colour tints them (red, green
// and blue multiply their base colour), an enabled light record's colour A
// is a light of the model's own, lighting them from every side. A record
// that is disabled or whose colour is not finite asks nothing; colours are
// bounded to [0, MaxModelRecordColour] (a bright tint goes past 1).
inline constexpr float MaxModelRecordColour = 64.0f;
struct ModelDrawRecords {
  Float3 tint{1.0f, 1.0f, 1.0f};
  Float3 ownLight{0.0f, 0.0f, 0.0f};
};
ModelDrawRecords ModelDrawRecordsOf(const ModelInstance& model);

struct ViewMeshCounts {
  int32_t seen = 0;        // inside the view's volume
  int32_t shadowOnly = 0;  // outside it, their shadow possibly inside
  int32_t culled = 0;      // neither: not handed to the renderer
};

// Appends the shown mesh nodes of the scene's world nodes and of every
// model instance the scene draws (IsModelDrawn: shown, not held back for
// streaming, not hidden), skinned ones with their skin matrices, that the
// view sees:
// those whose world box the culling volume of view.view x view.projection
// may contain. An opaque mesh outside it whose box, swept along
// view.sunDirection down to the lowest mesh of the scene, meets the volume
// is appended with inView false (it casts the sun's shadow into the view);
// with a sun that does not shine downwards every opaque mesh does. The
// others are left out. The view's sun comes first (FillSceneEnvironment).
ViewMeshCounts CollectViewMeshes(Scene& scene, const SceneView& view, std::vector<SceneMesh>* meshes);

// Appends the meshes that views beside the main one see and `meshes` (the
// main view's) does not hold, marked outside the main view: the other views
// draw every opaque mesh they are given, the main view draws these into the
// sun's shadow map at most. A mesh is the same when it has the same streams
// at the same place.
void AddOtherViewsMeshes(Scene& scene, const std::vector<SceneView>& others, std::vector<SceneMesh>* meshes);
// Drops the view's lights whose reach (a sphere of their range round
// them) neither its volume nor that of one of the `others` drawn beside it
// (which light their meshes with the view's lights) can hold, keeping the
// others in their order, so the renderer's first MaxLights are ones that
// may light what is seen. The number dropped.
int32_t CullViewLights(SceneView* view, const std::vector<SceneView>& others = {});

}  // namespace engine
