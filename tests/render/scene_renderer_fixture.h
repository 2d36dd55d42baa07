#pragma once
// The scene renderer on a validated device: a 128 x 128 target, a camera at
// the origin looking along +z, and the meshes and pixel helpers the picture
// tests share.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "render/frame/render_camera.h"
#include "render/frame/render_settings.h"
#include "render/scenedraw/scene_renderer.h"
#include "tests/support/validated_device.h"

namespace engine::scene_test {

namespace gpu = platform::gpu;
constexpr int32_t Size = 128;

// A box of half-extent `half` around the origin, one normal per face.
inline std::shared_ptr<MeshStreams> Box(float half, const float colour[4]) {
  auto mesh = std::make_shared<MeshStreams>();
  const Float3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Float3& n : normals) {
    // Two axes across the face.
    const Float3 a = std::fabs(n.x) > 0.5f ? Float3{0, 1, 0} : Float3{1, 0, 0};
    const Float3 b = Float3{n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
    const uint32_t first = static_cast<uint32_t>(mesh->vertices.size());
    for (int32_t corner = 0; corner < 4; ++corner) {
      const float sa = (corner & 1) != 0 ? 1.0f : -1.0f;
      const float sb = (corner & 2) != 0 ? 1.0f : -1.0f;
      MeshVertex v;
      v.position = (n + a * sa + b * sb) * half;
      v.normal = n;
      mesh->vertices.push_back(v);
    }
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) mesh->indices.push_back(first + i);
  }
  for (int32_t c = 0; c < 4; ++c) mesh->baseColour[c] = colour[c];
  mesh->roughness = 1.0f;
  return mesh;
}

// A square of half-size `half` in the plane through the origin with that normal.
inline std::shared_ptr<MeshStreams> Square(float half, const Float3& normal, const Float3& across) {
  auto mesh = std::make_shared<MeshStreams>();
  const Float3 other = Float3{normal.y * across.z - normal.z * across.y, normal.z * across.x - normal.x * across.z,
                              normal.x * across.y - normal.y * across.x};
  for (int32_t corner = 0; corner < 4; ++corner) {
    MeshVertex v;
    v.position = (across * ((corner & 1) != 0 ? 1.0f : -1.0f) + other * ((corner & 2) != 0 ? 1.0f : -1.0f)) * half;
    v.normal = normal;
    mesh->vertices.push_back(v);
  }
  mesh->indices = {0, 1, 2, 2, 1, 3};
  mesh->roughness = 1.0f;
  return mesh;
}

// Where a world point lands in an image of `width` x `height` pixels seen
// through `viewProjection`.
inline Float2 PixelOf(const Matrix4& viewProjection, const Float3& p, float width, float height) {
  const Matrix4& vp = viewProjection;
  const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
  const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
  const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
  return Float2{(x / w * 0.5f + 0.5f) * width, (0.5f - y / w * 0.5f) * height};
}

// The camera of the renderer's fixture: at the origin looking along +z,
// 60 degrees high and wide.
inline SceneView CameraView() {
  RenderCamera camera;
  camera.aspect = 1.0f;
  camera.UpdateMatrices();
  SceneView view;
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  return view;
}

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The effects at full resolution, whatever a test before chose (a
    // quality preset applied by the scene module's start-up).
    savedEffectsResolution = GetRenderSettings().effectsResolution;
    GetRenderSettings().effectsResolution = "full";
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    renderer = std::make_unique<SceneRenderer>(device.get(), 256);
    ASSERT_TRUE(renderer->Ready());
    ASSERT_TRUE(renderer->Resize(Size, Size));
    // At the origin looking along +z.
    camera.aspect = 1.0f;
    camera.UpdateMatrices();
    view.view = camera.view;
    view.projection = camera.projection;
    view.cameraPosition = camera.Position();
    view.ambient = Float3{0, 0, 0};
    view.toneMap = false;
  }
  void TearDown() override {
    renderer.reset();
    engine::testing::ExpectNoValidationMessages(device.get());
    GetRenderSettings().effectsResolution = savedEffectsResolution;
  }

  std::vector<uint8_t> Read(gpu::Image* image) {
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(image, &pixels));
    return pixels;
  }
  const uint8_t* At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) {
    return &pixels[static_cast<size_t>(y * Size + x) * 4];
  }
  // Where a world point lands in the image, in pixels.
  Float2 Project(const Float3& p) {
    Matrix4 vp;
    Matrix4::Multiply(&vp, view.view, view.projection);
    return PixelOf(vp, p, Size, Size);
  }

  std::unique_ptr<gpu::Device> device;
  std::unique_ptr<SceneRenderer> renderer;
  RenderCamera camera;
  SceneView view;
  const char* savedEffectsResolution = nullptr;
};

// The output's colour at a pixel, in 0..1.
inline Float3 Colour(const uint8_t* p) { return Float3{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}; }

inline void ExpectColour(const uint8_t* p, const Float3& expected, const std::string& what) {
  const Float3 c = Colour(p);
  EXPECT_NEAR(c.x, expected.x, 0.02f) << what;
  EXPECT_NEAR(c.y, expected.y, 0.02f) << what;
  EXPECT_NEAR(c.z, expected.z, 0.02f) << what;
}

}  // namespace engine::scene_test
