/*
 * Checks how a scene and its environment become the inputs of one rendered frame, first as plain
 * data and then as drawn pixels. Meshes go from scene nodes and model instances through
 * CollectViewMeshes into a list that AddOtherViewsMeshes may extend, so the main view's collection
 * has to come first. Lights are trimmed in place in the view, while sky, sun, ambient, fog and
 * exposure are copied into it from the environment service. The fixture-based tests at the end
 * hand such views to a renderer and read back draw counts and colours. World matrices are set by
 * hand throughout, because nothing here runs a transform update.
 */
#include "render/scenedraw/frame_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/scene/model_extensions.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "gameobjects/object_type.h"
#include "platform/environment/environment_service.h"
#include "render/frame/view_culling.h"
#include "render/scene/environment_blend.h"
#include "render/scene_renderer_fixture.h"

namespace engine {
namespace {

using namespace scene_test;

// A world object's settings as the world file gives its fields.
DocumentTable Fields(const char* json) {
  MemberDocument fields;
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void. Malformed JSON therefore marks the test failed and prints the text, but the
  // function still goes on to convert whatever was parsed.
  EXPECT_TRUE(MemberDocument::ParseView(json, fields)) << json;
  return MemberValueToNode(&fields).GetTable();
}

// A mesh node of the scene's world placed at `at`.
void AddMeshNode(Scene* scene, const std::shared_ptr<const MeshStreams>& mesh, const Float3& at) {
  // The id is the node count plus one, so the first node gets 1, while the returned index is what
  // At() takes. The two differ, which matters to code that refers to nodes by index. The -1 leaves
  // the node without a parent.
  const int32_t index = scene->WorldNodes().Add("mesh", static_cast<uint32_t>(scene->WorldNodes().Count() + 1), -1, at);
  SceneNode* node = scene->WorldNodes().At(index);
  node->meshStreams = mesh;
  // Add() is given the position too, but the world matrix is written directly so that the node has
  // its final placement before anything is collected.
  node->world = Matrix4::Translation(at);
}

TEST(ViewCullingTest, TheVolumeOfACameraHoldsWhatItSeesAndNothingBehindOrBeyond) {
  RenderCamera camera;
  camera.aspect = 1.0f;
  camera.farDistance = 100.0f;
  // Must follow the changes to aspect and far distance: the frustum below is taken from
  // viewProjection, not from those fields.
  camera.UpdateMatrices();
  const ViewFrustum frustum = ViewFrustumOf(camera.viewProjection);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Float3 centre;
    float half;
    // The expected answer is conservative. At depth 10 a 30 degree half angle reaches 5.77 to the
    // side: a box centred at -7 ends at -6.5 and is out, while one at -6 ends at -5.5 and is in. A
    // box with a NaN corner counts as seen, so bad bounds cost a draw rather than make a mesh
    // vanish.
    bool seen;
  } cases[] = {
      {"ahead", {0, 0, 10}, 0.5f, true},
      {"behind", {0, 0, -10}, 0.5f, false},
      {"left of the 30 degree edge", {-7, 0, 10}, 0.5f, false},
      {"across the left edge", {-6, 0, 10}, 0.5f, true},
      {"above", {0, 7, 10}, 0.5f, false},
      {"beyond the far plane", {0, 0, 101}, 0.5f, false},
      {"before the near plane", {0, 0, 0.02f}, 0.01f, false},
      {"round the eye", {0, 0, 0}, 1.0f, true},
      {"not finite", {nan, 0, 10}, 0.5f, true},
  };
  for (const Case& c : cases) {
    const Float3 half{c.half, c.half, c.half};
    // The test takes the minimum and maximum corners of an axis-aligned box, not a centre and an
    // extent.
    EXPECT_EQ(FrustumMayContain(frustum, c.centre - half, c.centre + half), c.seen) << c.name;
  }
}

// Each mesh must land in exactly one of three counts: seen, kept only for its shadow, or culled.
// With the sun at {1, -1, 0}, the box at {-40, 30, 10} drops 32 units to the ground at y = -2 and
// moves 32 sideways, landing at x = -8, beside the view. The low sun would need 640 units sideways
// for the same drop, yet that caster is expected to be kept.
TEST(FrameInputsTest, AViewTakesTheMeshesItsVolumeSeesAndTheCastersOfShadowsIntoIt) {
  const float white[4] = {1, 1, 1, 1};
  const float glass[4] = {1, 1, 1, 0.5f};
  const std::shared_ptr<MeshStreams> box = Box(0.5f, white);
  const std::shared_ptr<MeshStreams> clear = Box(0.5f, glass);
  const std::shared_ptr<MeshStreams> empty = std::make_shared<MeshStreams>();
  struct Case {
    const char* name;
    std::shared_ptr<MeshStreams> mesh;
    Float3 at;
    Float3 sun;
    // A transparent mesh outside the view is culled even where an opaque one would stay as a
    // caster, and a mesh without vertices is culled even straight ahead.
    int32_t seen, shadowOnly, culled;  // besides the ground
  } cases[] = {
      {"ahead", box, {0, 0, 10}, {0, -1, 0}, 1, 0, 0},
      {"behind the eye", box, {0, 0, -10}, {0, -1, 0}, 0, 0, 1},
      {"above the view, its shadow inside", box, {0, 30, 10}, {0, -1, 0}, 0, 1, 0},
      {"above and aside, its shadow beside the view", box, {-40, 30, 10}, {1, -1, 0}, 0, 0, 1},
      {"above the view, a sun low over it", box, {0, 30, 10}, {1, -0.05f, 0}, 0, 1, 0},
      {"transparent above the view", clear, {0, 30, 10}, {0, -1, 0}, 0, 0, 1},
      {"far to the side", box, {60, 0, 10}, {0, -1, 0}, 0, 0, 1},
      {"without vertices", empty, {0, 0, 10}, {0, -1, 0}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Scene scene;
    // The ground under the view: its shadows fall down to it.
    AddMeshNode(&scene, Square(20.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Float3{0, -2, 20});
    // Added after the ground, so that the ground is entry 0 of the collected list and the case's
    // mesh, if taken, is entry 1.
    AddMeshNode(&scene, c.mesh, c.at);
    SceneView view = CameraView();
    view.sunDirection = c.sun;
    std::vector<SceneMesh> meshes;
    const ViewMeshCounts counts = CollectViewMeshes(scene, view, &meshes);
    // The extra 1 is the ground, which is in view in every case.
    EXPECT_EQ(counts.seen, 1 + c.seen) << c.name;
    EXPECT_EQ(counts.shadowOnly, c.shadowOnly) << c.name;
    EXPECT_EQ(counts.culled, c.culled) << c.name;
    ASSERT_EQ(meshes.size(), static_cast<size_t>(1 + c.seen + c.shadowOnly)) << c.name;
    // A culled mesh leaves only the ground in the list, so entry 1 may be read only when the case
    // expects its mesh to be taken.
    if (c.seen + c.shadowOnly > 0) {
      EXPECT_EQ(meshes[1].inView, c.seen > 0) << c.name;
    }
  }
}

// A view beside the main one adds what only it sees, once, as outside the
// main view; what the main view holds already is not added again.
TEST(FrameInputsTest, AnotherViewAddsTheMeshesOnlyItSeesOnce) {
  const float white[4] = {1, 1, 1, 1};
  const std::shared_ptr<MeshStreams> box = Box(0.5f, white);
  Scene scene;
  AddMeshNode(&scene, box, Float3{0, 0, 10});   // ahead of the main view
  AddMeshNode(&scene, box, Float3{0, 0, -10});  // behind it
  const SceneView main = CameraView();
  std::vector<SceneMesh> meshes;
  CollectViewMeshes(scene, main, &meshes);
  ASSERT_EQ(meshes.size(), 1u);
  RenderCamera back;
  // Faces the opposite way to the main view, so the box at z = -10 comes into sight and the one at
  // z = 10 drops out of it.
  back.LookAlong(Float3{0, 0, -1}, Float3{0, 1, 0});
  back.aspect = 1.0f;
  back.UpdateMatrices();
  // Copies the main view and swaps only the two matrices, so the views differ in nothing but what
  // they see.
  SceneView behind = main;
  behind.view = back.view;
  behind.projection = back.projection;
  // Twice the same view, and the main view again: nothing comes twice.
  AddOtherViewsMeshes(scene, {behind, behind, main}, &meshes);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_TRUE(meshes[0].inView);
  // inView speaks of the main view alone. This box is visible to the second view, yet has to stay
  // marked as outside.
  EXPECT_FALSE(meshes[1].inView);
  EXPECT_NEAR(meshes[1].world.GetTranslation().z, -10.0f, 1e-6f);
  // With no other views the list must be left as it is, neither cleared nor collected again.
  AddOtherViewsMeshes(scene, {}, &meshes);
  EXPECT_EQ(meshes.size(), 2u);
}

TEST(FrameInputsTest, AModelIsTakenWhileItIsShownAndNotHeldForStreaming) {
  const float white[4] = {1, 1, 1, 1};
  // Declared before the scene so that it is destroyed after it: the instance is created from a
  // pointer to this resource.
  ModelResource resource;
  resource.nodes.resize(1);
  resource.nodes[0].name = EngineString("body");
  resource.nodes[0].hasMesh = true;
  resource.nodes[0].meshStreams = Box(0.5f, white);
  Scene scene;
  ModelInstance* model = scene.CreateModelInstance(&resource, Matrix4::Translation(Float3{0, 0, 10}), false);
  ASSERT_NE(model, nullptr);
  ASSERT_GT(model->Nodes().Count(), 0);
  // The instance's transform and its node's world matrix are set separately, and both put the box
  // 10 units ahead, so only the flags can decide whether it is taken.
  model->Nodes().At(0)->world = Matrix4::Translation(Float3{0, 0, 10});
  struct Case {
    const char* name;
    uint32_t flagsA;
    size_t taken;
  } cases[] = {{"shown", ModelInstance::VisibleBit, 1},
               {"hidden", 0, 0},
               {"held for streaming", ModelInstance::VisibleBit | ModelInstance::HeldForStreaming, 0}};
  for (const Case& c : cases) {
    // Assigns the whole flag word, so nothing carries over from the case before on this shared
    // instance. Being held for streaming wins over being visible.
    model->flagsA = c.flagsA;
    std::vector<SceneMesh> meshes;
    CollectViewMeshes(scene, CameraView(), &meshes);
    EXPECT_EQ(meshes.size(), c.taken) << c.name;
  }
}

// The model's colour and light records reach its meshes as they are
// collected, each only while enabled and bounded: a colour that is not
// finite asks nothing, a negative one is none, a huge one is bounded.
TEST(FrameInputsTest, AModelsEnabledColourAndLightRecordsGoWithItsMeshesBounded) {
  const float white[4] = {1, 1, 1, 1};
  ModelResource resource;
  resource.nodes.resize(1);
  resource.nodes[0].hasMesh = true;
  resource.nodes[0].meshStreams = Box(0.5f, white);
  Scene scene;
  ModelInstance* model = scene.CreateModelInstance(&resource, Matrix4::Translation(Float3{0, 0, 10}), false);
  ASSERT_NE(model, nullptr);
  // Without the visible bit the model would not be collected and there would be no mesh to carry
  // the records.
  model->flagsA = ModelInstance::VisibleBit;
  model->Nodes().At(0)->world = Matrix4::Translation(Float3{0, 0, 10});
  ColorExtension* colour = model->Extensions().Get<ColorExtension>(true);
  LightExtension* light = model->Extensions().Get<LightExtension>(true);
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(light, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint8_t enabled;
    Vector4 given;
    // The neutral values differ: a tint of 1 leaves a colour unchanged, while an own light of 0
    // adds none. One NaN channel drops the whole record, so the finite 0.25 beside it is not used
    // either. Bounds work per channel instead: {-2, 1e9, 2} becomes 0, MaxModelRecordColour and an
    // untouched 2.
    Float3 tint, ownLight;
  } cases[] = {
      {"disabled", 0, {0.5f, 0.25f, 0.0f, 1.0f}, {1, 1, 1}, {0, 0, 0}},
      {"enabled", 1, {0.5f, 0.25f, 0.0f, 1.0f}, {0.5f, 0.25f, 0.0f}, {0.5f, 0.25f, 0.0f}},
      {"not finite", 1, {nan, 0.25f, 0.0f, 1.0f}, {1, 1, 1}, {0, 0, 0}},
      {"out of bounds", 1, {-2.0f, 1e9f, 2.0f, 1.0f}, {0.0f, MaxModelRecordColour, 2.0f},
       {0.0f, MaxModelRecordColour, 2.0f}},
  };
  for (const Case& c : cases) {
    colour->enabled = light->enabled = c.enabled;
    colour->colour = light->colourA = c.given;
    std::vector<SceneMesh> meshes;
    CollectViewMeshes(scene, CameraView(), &meshes);
    ASSERT_EQ(meshes.size(), 1u) << c.name;
    const SceneMesh& m = meshes[0];
    // Compared exactly, since values within the bounds must arrive unaltered and the others must
    // hit the limit itself.
    EXPECT_EQ(m.tint.x, c.tint.x) << c.name;
    EXPECT_EQ(m.tint.y, c.tint.y) << c.name;
    EXPECT_EQ(m.tint.z, c.tint.z) << c.name;
    EXPECT_EQ(m.ownLight.x, c.ownLight.x) << c.name;
    EXPECT_EQ(m.ownLight.y, c.ownLight.y) << c.name;
    EXPECT_EQ(m.ownLight.z, c.ownLight.z) << c.name;
  }
}

// Culling has to use the bounds of the skinned vertices. Bounds taken from the mesh node's own
// matrix would lie at z = -10 and the mesh would be dropped.
TEST(FrameInputsTest, APosedMeshIsSeenWhereItsBonesPutIt) {
  const float white[4] = {1, 1, 1, 1};
  auto box = Box(0.5f, white);
  // Gives each vertex its weight in the first slot, so the box follows the first bone in
  // boneNodes.
  for (MeshVertex& v : box->vertices) v.boneWeights[0] = 255;
  // Refers to the bone by its index among the world nodes, not by its id 99. It holds only while
  // the bone is the second node added, right after the mesh node.
  box->boneNodes = {1};
  // An identity inverse bind leaves the vertices as they are before the bone moves them, so the
  // box ends up centred on the bone at z = 10.
  box->inverseBind = {Matrix4::Identity()};
  Scene scene;
  // The mesh's own node lies behind the eye, its bone ahead of it.
  AddMeshNode(&scene, box, Float3{0, 0, -10});
  const int32_t bone = scene.WorldNodes().Add("bone", 99, -1, Float3{0, 0, 10});
  scene.WorldNodes().At(bone)->world = Matrix4::Translation(Float3{0, 0, 10});
  std::vector<SceneMesh> meshes;
  const ViewMeshCounts counts = CollectViewMeshes(scene, CameraView(), &meshes);
  EXPECT_EQ(counts.seen, 1);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].skin.size(), 1u);
}

// A light counts as a sphere of its range. At z = -10 a range of 5 ends at z = -5, still behind
// the eye, while a range of 12 reaches z = 2. The one at x = -12 with range 8 reaches x = -4.
TEST(FrameInputsTest, TheViewKeepsTheLightsWhoseReachItMayHoldInTheirOrder) {
  SceneView view = CameraView();
  auto light = [](const Float3& at, float range) {
    SceneLight l;
    l.position = at;
    l.range = range;
    return l;
  };
  view.lights = {light({0, 0, 10}, 1),    // ahead
                 light({0, 0, -10}, 5),   // behind the eye, short of it
                 light({-12, 0, 10}, 8),  // aside, reaching into the view
                 light({0, 0, -10}, 12),  // behind the eye, reaching past it
                 light({60, 0, 10}, 5)};  // far aside
  // The return value is the number of lights removed, not the number kept: five go in, two are
  // dropped and three stay.
  EXPECT_EQ(CullViewLights(&view), 2);
  ASSERT_EQ(view.lights.size(), 3u);
  EXPECT_EQ(view.lights[0].position.z, 10.0f);
  EXPECT_EQ(view.lights[1].position.x, -12.0f);
  // Recognised by its range, because its position is the same as that of the dropped light behind
  // the eye.
  EXPECT_EQ(view.lights[2].range, 12.0f);
  // A view drawn beside it, looking back, keeps the light behind the eye
  // that it sees.
  view.lights = {light({0, 0, -10}, 5), light({60, 0, 10}, 5)};
  RenderCamera back;
  back.LookAlong(Float3{0, 0, -1}, Float3{0, 1, 0});
  back.aspect = 1.0f;
  back.UpdateMatrices();
  SceneView behind = view;
  behind.view = back.view;
  behind.projection = back.projection;
  // The main view sees neither light. The first survives only because the extra view reaches it,
  // and it stays in the main view's own list, which serves both.
  EXPECT_EQ(CullViewLights(&view, {behind}), 1);
  ASSERT_EQ(view.lights.size(), 1u);
  EXPECT_EQ(view.lights[0].position.z, -10.0f);
}

// The nine values are read as three triples: sun direction, sun colour and sky. The direction is
// passed on without being normalised, so {0, -2, 0} stays as it is.
TEST(FrameInputsTest, TheEnvironmentGivesTheViewItsSunSkyAmbientFogAndExposureWhereItHasThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint32_t flag;
    float values[9];
    bool globals;
    // What a bad value does depends on the field. A zero direction leaves the view's default, a
    // negative sun channel becomes 0 while its neighbours stay, and a NaN in the sky discards the
    // whole sky, not just that channel.
    Float3 sunDirection, sunColour, sky, ambient;
    float fog;
    float exposure;  // the globals'
    // With the globals off the exposure stays 1 even though they hold 3. With them on, 2.5 passes
    // through, 0, negative and NaN values give 1, and 1e30 is cut to MaxEnvironmentExposure.
    float viewExposure;
  } cases[] = {
      {"a block that carries them", 1, {0, -2, 0, 3, 2, 1, 0.1f, 0.2f, 0.3f}, false,
       {0, -2, 0}, {3, 2, 1}, {0.1f, 0.2f, 0.3f}, {0.15f, 0.15f, 0.15f}, 0, 3, 1},
      {"a block without the flag: the view's own", 0, {0, -2, 0, 3, 2, 1, 0.1f, 0.2f, 0.3f}, false,
       {0.3f, -1, 0.2f}, {1, 1, 1}, {0, 0, 0}, {0.15f, 0.15f, 0.15f}, 0, 3, 1},
      {"no direction, a negative colour", 1, {0, 0, 0, -3, 2, 1, nan, 0.2f, 0.3f}, false,
       {0.3f, -1, 0.2f}, {0, 2, 1}, {0, 0, 0}, {0.15f, 0.15f, 0.15f}, 0, 3, 1},
      {"the globals on", 1, {0, -1, 0, 1, 1, 1, 0, 0, 0}, true,
       {0, -1, 0}, {1, 1, 1}, {0, 0, 0}, {0.4f, 0.3f, 0.2f}, 0.05f, 2.5f, 2.5f},
      {"the globals on, an exposure of 0", 1, {0, -1, 0, 1, 1, 1, 0, 0, 0}, true,
       {0, -1, 0}, {1, 1, 1}, {0, 0, 0}, {0.4f, 0.3f, 0.2f}, 0.05f, 0, 1},
      {"the globals on, a negative exposure", 1, {0, -1, 0, 1, 1, 1, 0, 0, 0}, true,
       {0, -1, 0}, {1, 1, 1}, {0, 0, 0}, {0.4f, 0.3f, 0.2f}, 0.05f, -2, 1},
      {"the globals on, an exposure not finite", 1, {0, -1, 0, 1, 1, 1, 0, 0, 0}, true,
       {0, -1, 0}, {1, 1, 1}, {0, 0, 0}, {0.4f, 0.3f, 0.2f}, 0.05f, nan, 1},
      {"the globals on, a huge exposure", 1, {0, -1, 0, 1, 1, 1, 0, 0, 0}, true,
       {0, -1, 0}, {1, 1, 1}, {0, 0, 0}, {0.4f, 0.3f, 0.2f}, 0.05f, 1e30f, MaxEnvironmentExposure},
  };
  for (const Case& c : cases) {
    // A new service and, below, a new view for each case, so a field that is not filled shows its
    // default and not the result of an earlier case.
    EnvironmentService environment;
    environment.published[0].flag = c.flag;
    for (int32_t i = 0; i < 9; ++i) environment.published[0].values[i] = c.values[i];
    environment.globals.exposure = c.exposure;
    if (c.globals) {
      environment.globals.enabled = 1;
      environment.globals.ambient = Vector4{0.4f, 0.3f, 0.2f, 0};
      environment.globals.fogColour = Vector4{0.5f, 0.5f, 0.5f, 0};
      environment.globals.fogDensity = 0.05f;
    } else {
      // Fog without the globals turned on is none.
      environment.globals.fogDensity = 0.05f;
    }
    SceneView view;
    FillSceneEnvironment(environment, Vector4{0.5f, 0.5f, 0.5f, 1}, &view);
    auto near = [&](const Float3& got, const Float3& want, const char* what) {
      EXPECT_NEAR(got.x, want.x, 1e-6f) << c.name << ": " << what;
      EXPECT_NEAR(got.y, want.y, 1e-6f) << c.name << ": " << what;
      EXPECT_NEAR(got.z, want.z, 1e-6f) << c.name << ": " << what;
    };
    near(view.sunDirection, c.sunDirection, "sun direction");
    near(view.sunColour, c.sunColour, "sun colour");
    near(Float3{view.background[0], view.background[1], view.background[2]}, c.sky, "sky");
    near(view.ambient, c.ambient, "ambient");
    EXPECT_EQ(view.fogDensity, c.fog) << c.name;
    EXPECT_EQ(view.exposure, c.viewExposure) << c.name;
  }
}

// The renderer's draws: a mesh the view's culling leaves out is not drawn,
// one outside the view that shades it is drawn into the shadow map only.
TEST_F(SceneRendererTest, OnlyTheMeshesTheViewsCullingTakesAreDrawnAndAnUnseenCasterStillShades) {
  const float white[4] = {1, 1, 1, 1};
  view.shadows = true;
  view.sunDirection = Float3{0, -1, 0};
  view.sunColour = Float3{1, 1, 1};
  const auto ground = Square(20.0f, Float3{0, 1, 0}, Float3{1, 0, 0});
  const auto box = Box(0.5f, white);
  // A wide slab above the top of the view whose shadow falls on the ground
  // straight ahead.
  const auto slab = Box(3.0f, white);
  // Builds, collects and draws one complete scene and returns the number of draws. Each call
  // replaces the renderer's output and frame statistics, so pixels have to be read before the next
  // call.
  auto frame = [&](const std::vector<Float3>& boxes, bool withSlab, ViewMeshCounts* counts) {
    Scene scene;
    AddMeshNode(&scene, ground, Float3{0, -2, 20});
    for (const Float3& at : boxes) AddMeshNode(&scene, box, at);
    if (withSlab) AddMeshNode(&scene, slab, Float3{0, 40, 12});
    std::vector<SceneMesh> meshes;
    *counts = CollectViewMeshes(scene, view, &meshes);
    EXPECT_TRUE(renderer->Draw(view, meshes));
    return renderer->LastFrame().draws;
  };
  ViewMeshCounts counts;
  const int32_t one = frame({{0, 0, 10}}, false, &counts);
  EXPECT_EQ(counts.seen, 2);
  // One more visible box is the only difference from the frame before, so subtracting the counts
  // leaves the cost of a single seen mesh.
  const int32_t two = frame({{0, 0, 10}, {2, 0, 10}}, false, &counts);
  EXPECT_EQ(two - one, 3) << "a seen box: the shadow map, the pre-pass and the lit pass";
  const int32_t culled = frame({{0, 0, 10}, {0, 0, -10}, {60, 0, 10}}, false, &counts);
  EXPECT_EQ(counts.culled, 2);
  EXPECT_EQ(culled, one) << "boxes behind the eye and far aside draw nothing";

  // The ground point straight below the slab's centre, where a sun shining straight down puts its
  // shadow.
  const Float2 shaded = Project(Float3{0, -2, 12});
  frame({}, false, &counts);
  const float open = Colour(At(Read(renderer->Output()), static_cast<int32_t>(shaded.x),
                               static_cast<int32_t>(shaded.y))).x;
  const int32_t withSlab = frame({}, true, &counts);
  EXPECT_EQ(counts.shadowOnly, 1);
  // Proves that the spot is lit without the slab. Were it dark already, the comparison below would
  // say nothing about the shadow.
  EXPECT_GT(open, 0.3f);
  const float under = Colour(At(Read(renderer->Output()), static_cast<int32_t>(shaded.x),
                                static_cast<int32_t>(shaded.y))).x;
  EXPECT_LT(under, open * 0.2f) << "the slab's shadow falls on the ground in view";
  // Pixel rows count downwards from the top, so a negative y is above the picture. This confirms
  // that the slab darkens the ground without being visible itself.
  const Float2 slabAt = Project(Float3{0, 40, 12});
  EXPECT_TRUE(slabAt.y < 0.0f) << "the slab lies above the picture";
  // Draws the slabless scene again, because the renderer keeps only the statistics of its last
  // frame and the slab's count was saved earlier.
  frame({}, false, &counts);
  EXPECT_EQ(withSlab - renderer->LastFrame().draws, 1) << "the slab: the shadow map only";
}

// A preset as a world object's fields give it, through the blend the scene
// module runs, colours the frame: its sky where nothing is drawn, its sun
// on what faces it.
TEST_F(SceneRendererTest, TheWorldsPresetColoursTheSkyAndTheSunlight) {
  // Declared before the blend, which holds on to its address or writes through it, and so
  // destroyed after it.
  EnvironmentService environment;
  EnvironmentBlend blend(&environment);
  blend.Rebuild({{EngineString("dusk"),
                  Fields(R"({"environmentPreset": true, "environmentDefault": true, "flag": 1,
                             "values": [0, 0, 1, 0.8, 0.4, 0.2, 0.2, 0.1, 0.05]})")},
                 {EngineString("noon"),
                  Fields(R"({"environmentPreset": true, "flag": 1,
                             "values": [0, 0, 1, 0.3, 0.6, 0.9, 0.1, 0.4, 0.7]})")}});
  // A white wall facing the camera, the sun travelling from the eye to it.
  const SceneMesh wall{Square(2.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  struct Case {
    const char* preset;
    Float3 sky;
    Float3 sun;
  } cases[] = {{"dusk", {0.2f, 0.1f, 0.05f}, {0.8f, 0.4f, 0.2f}}, {"noon", {0.1f, 0.4f, 0.7f}, {0.3f, 0.6f, 0.9f}}};
  for (const Case& c : cases) {
    // The order is fixed: select a preset, update the blend so that it reaches the service, then
    // fill the view from the service. A time step of 0 is enough for the chosen preset to apply in
    // full.
    blend.SelectPreset(c.preset);
    blend.Update(0.0f);
    // Works on a copy, so one preset's sky and sun do not stay behind in the fixture's view for
    // the next.
    SceneView frameView = view;
    FillSceneEnvironment(environment, Vector4{0, 0, 0, 0}, &frameView);
    ASSERT_TRUE(renderer->Draw(frameView, {wall}));
    const std::vector<uint8_t> out = Read(renderer->Output());
    // A pixel near the corner, clear of the wall in the middle, shows the bare sky.
    ExpectColour(At(out, 2, 2), c.sky, std::string(c.preset) + ": the sky");
    const Float2 centre = Project(Float3{0, 0, 8});
    const Float3 lit = Colour(At(out, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y)));
    // The wall reflects the sun's colour: its channels in the sun's ratios.
    ASSERT_GT(lit.z + lit.y + lit.x, 0.2f) << c.preset;
    // Dividing by blue cancels the overall brightness and leaves the sun's hue. For dusk, red to
    // blue is 0.8 / 0.2 = 4 with a tolerance of 0.4. The check above that the pixel is not black
    // keeps these ratios meaningful.
    EXPECT_NEAR(lit.x / lit.z, c.sun.x / c.sun.z, 0.1f * c.sun.x / c.sun.z) << c.preset;
    EXPECT_NEAR(lit.y / lit.z, c.sun.y / c.sun.z, 0.1f * c.sun.y / c.sun.z) << c.preset;
  }
}

// A preset's exposure, through the blend the scene module runs, scales the
// lit values before the tone map: a surface's pixel at exposure 2 is where
// the tone map puts twice the light it shows at exposure 1.
TEST_F(SceneRendererTest, TheWorldsPresetsExposureScalesTheLightBeforeTheToneMap) {
  EnvironmentService environment;
  EnvironmentBlend blend(&environment);
  blend.Rebuild({{EngineString("plain"),
                  Fields(R"({"environmentPreset": true, "environmentDefault": true, "flag": 1,
                             "values": [0, 0, 1, 0.5, 0.4, 0.3, 0, 0, 0], "enabled": true, "exposure": 1})")},
                 {EngineString("bright"),
                  Fields(R"({"environmentPreset": true, "flag": 1,
                             "values": [0, 0, 1, 0.5, 0.4, 0.3, 0, 0, 0], "enabled": true, "exposure": 2})")}});
  // A white wall facing the camera, the sun travelling from the eye to it.
  const SceneMesh wall{Square(2.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  // Set on the fixture's view before the loop copies it, so both presets are drawn with the tone
  // map on.
  view.toneMap = true;
  const Float2 centre = Project(Float3{0, 0, 8});
  Float3 shown[2];
  const char* presets[2] = {"plain", "bright"};
  for (int32_t i = 0; i < 2; ++i) {
    blend.SelectPreset(presets[i]);
    blend.Update(0.0f);
    SceneView frameView = view;
    FillSceneEnvironment(environment, Vector4{0, 0, 0, 0}, &frameView);
    // The presets are listed in order of exposure, 1 and then 2, so i + 1 is the expected value.
    EXPECT_EQ(frameView.exposure, static_cast<float>(i + 1)) << presets[i];
    ASSERT_TRUE(renderer->Draw(frameView, {wall}));
    shown[i] = Colour(At(Read(renderer->Output()), static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y)));
  }
  // The tone map: c -> (c / (1 + c))^(1 / 2.2) of the exposed light c.
  const auto light = [](float shown) {
    // Undoes the tone map: first the 2.2 gamma, then c / (1 + c). A light of 0.5 is shown as (0.5
    // / 1.5)^(1 / 2.2), about 0.607, and 0.607 comes back as 0.333 / 0.667 = 0.5. The shown value
    // must stay below 1, or the division has no finite result.
    const float mapped = std::pow(shown, 2.2f);
    return mapped / (1.0f - mapped);
  };
  const auto tone = [](float light) { return std::pow(light / (1.0f + light), 1.0f / 2.2f); };
  const float channels[2][3] = {{shown[0].x, shown[0].y, shown[0].z}, {shown[1].x, shown[1].y, shown[1].z}};
  const float sun[3] = {0.5f, 0.4f, 0.3f};
  for (int32_t c = 0; c < 3; ++c) {
    // What exposure 1 shows is the sun's light on the wall; exposure 2 its double.
    EXPECT_NEAR(light(channels[0][c]), sun[c], 0.03f) << "channel " << c;
    // Starts from the light measured at exposure 1 rather than the preset's sun, so a small error
    // in the lighting does not count against the exposure.
    EXPECT_NEAR(channels[1][c], tone(2.0f * light(channels[0][c])), 0.015f) << "channel " << c;
    // Shows that the exposure acts before the curve. For red the light goes from 0.5 to 1 and the
    // pixel from about 0.607 to 0.730, a ratio near 1.20. Scaling after the tone map would give 2
    // instead.
    EXPECT_NEAR(channels[1][c] / channels[0][c], tone(2.0f * sun[c]) / tone(sun[c]), 0.03f) << "channel " << c;
  }
}

}  // namespace
}  // namespace engine
