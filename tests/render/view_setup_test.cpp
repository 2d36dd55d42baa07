/*
 * Runs the renderer's view setup on a fixture scene and checks the view records and camera blocks
 * it fills in. Each test changes public settings of the renderer, camera or view set, calls
 * Prepare and reads the result, usually through Main. The renderer remembers the last frame
 * between calls, so the order of Prepare calls matters wherever cuts, motion or the timed turn are
 * checked.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class ViewSetupTest : public RenderFixture {
 protected:
  // Clears the view set but not the renderer's memory of the last frame, so calling it twice
  // stands for two frames in a row.
  void Prepare() {
    views.Clear();
    renderer->SetupViews(&views, false);
  }
  // Refers into the view set, so the next Prepare overwrites what it shows; keep a copy of
  // anything needed across frames. It is the main view only while there is an active camera.
  const CameraBlock& Main() const { return views.views[0].camera; }
};

TEST(RadicalInverseTest, MirrorsTheDigitsOfTheIndexBehindThePoint) {
  struct Case {
    int32_t index;
    int32_t base;
    float value;
  };
  // Index 4 in base 3 is written 11, and mirrored it is 1/3 + 1/9 = 4/9. Zero and negative indices
  // give 0.
  for (const Case& c : {Case{0, 2, 0.0f}, Case{-3, 3, 0.0f}, Case{1, 2, 0.5f}, Case{2, 2, 0.25f}, Case{3, 2, 0.75f},
                        Case{1, 3, 1.0f / 3.0f}, Case{2, 3, 2.0f / 3.0f}, Case{4, 3, 4.0f / 9.0f},
                        Case{15, 2, 0.9375f}}) {
    EXPECT_FLOAT_EQ(RadicalInverse(c.index, c.base), c.value) << c.index << " in base " << c.base;
  }
}

TEST_F(ViewSetupTest, TheFirstFrameIsACutAndAStillCameraIsNot) {
  Prepare();
  ASSERT_EQ(views.viewCount, 1u);
  EXPECT_EQ(views.views[0].viewFlags, MainViewFlags);
  EXPECT_EQ(Main().cameraCut, 1) << "no previous frame";
  const Matrix4 firstView = Main().viewMatrix;
  Prepare();
  EXPECT_EQ(Main().cameraCut, 0);
  EXPECT_TRUE(Main().lastView.NearlyEquals(firstView, 1e-6f));
  EXPECT_NEAR(Length(Main().cameraMotion), 0.0f, 1e-6f);
  EXPECT_NEAR(Length(Main().cameraRotation), 0.0f, 1e-5f);
  EXPECT_TRUE(Main().reprojection.NearlyEquals(Matrix4::Identity(), 1e-4f));
  // A jump of at least the cut distance is a cut again; the motion is kept.
  camera.SetPosition(camera.Position() + Float3{0.0f, 0.0f, 6.0f});
  Prepare();
  EXPECT_EQ(Main().cameraCut, 1);
  EXPECT_NEAR(Main().cameraMotion.z, 6.0f, 1e-5f);
}

TEST_F(ViewSetupTest, JitterFollowsTheFrameParityWithHaltonOrCheckerboardSteps) {
  const RenderTargetPool::Size size = journal.Pool()->GetBaseSize();
  struct Case {
    bool temporal;
    bool checkerboard;
    int32_t parity;
  };
  // Parity 19 wraps to index 3 through the mask of 15. The case with both settings on shows which
  // of them wins.
  for (const Case& c : {Case{true, false, 1}, Case{true, false, 19}, Case{false, true, 6}, Case{true, true, 3},
                        Case{false, false, 5}}) {
    SCOPED_TRACE(c.parity);
    GetRenderSettings().temporalAA = c.temporal;
    GetRenderSettings().checkerboard = c.checkerboard;
    // Set before Prepare, whose Clear has to leave the parity alone for the jitter index below to
    // follow it.
    views.frameParity = c.parity;
    Prepare();
    const int32_t index = c.parity & 15;
    EXPECT_EQ(Main().jitterIndex, index);
    float jx = 0.0f;
    float jy = 0.0f;
    float half = 0.5f;
    if (c.temporal) {
      // For index 3 this gives 0.75 and 1/9, so the offset from the centre is 0.25 and about
      // -0.389.
      jx = RadicalInverse(index, 2);
      jy = RadicalInverse(index, 3);
    }
    // Not an else: with both settings on, the checkerboard steps replace the Halton values.
    if (c.checkerboard) {
      jx = static_cast<float>(index % 2) * Renderer::CheckerboardStep;
      jy = static_cast<float>((index + 1) % 2) * Renderer::CheckerboardStep;
      half = Renderer::CheckerboardStep;
    }
    const CameraBlock& block = Main();
    if (!c.temporal && !c.checkerboard) {
      EXPECT_TRUE(block.projection.NearlyEquals(block.projectionUnjittered, 1e-9f));
      continue;
    }
    EXPECT_FLOAT_EQ(block.jitterOffset.x, jx - half);
    EXPECT_FLOAT_EQ(block.jitterOffset.y, jy - half);
    // The projection is the unjittered one times a translation in its last row.
    Matrix4 jitter;
    // Clip space is two units wide, so an offset of jx - 0.5 pixels becomes (2 jx - 1) / width:
    // 0.75 moves the image by 0.5 / width.
    jitter.m[3][0] = (2.0f * jx - 1.0f) / static_cast<float>(size.width);
    jitter.m[3][1] = (2.0f * jy - 1.0f) / static_cast<float>(size.height);
    EXPECT_TRUE(block.projection.NearlyEquals(block.projectionUnjittered * jitter, 1e-6f));
    EXPECT_TRUE(block.viewProjection.NearlyEquals(block.viewProjectionUnjittered * jitter, 1e-5f));
  }
}

TEST_F(ViewSetupTest, AtMostFourRenderTextureCamerasGetViewsAndMarkTheirSlots) {
  RenderCamera cameras[5];
  RenderTextureCamera list[5];
  for (int32_t i = 0; i < 5; ++i) list[i] = {&cameras[i], renderer->CreateRenderTextureSlot(64, 64)};
  list[1].camera = nullptr;  // an entry without camera is skipped
  renderer->renderTextureCameras = list;
  renderer->renderTextureCameraCount = 5;
  renderer->activeCamera = nullptr;
  Prepare();
  // The limit counts list entries, not views: the skipped entry 1 uses up one of the four places.
  ASSERT_EQ(views.viewCount, 3u) << "no main view, entries 0, 2 and 3; the fifth gets none";
  const int32_t expectedCamera[3] = {0, 2, 3};
  for (uint32_t v = 0; v < 3; ++v) {
    const ViewRecord& view = views.views[v];
    EXPECT_EQ(view.viewFlags, RenderTextureViewFlags);
    EXPECT_EQ(view.renderTextureIndex, list[expectedCamera[v]].renderTextureIndex);
    // The bit follows the place in the list, not in the view set: entries 0, 2 and 3 give 2, 8 and
    // 16.
    EXPECT_EQ(view.secondFlags, 1u << (expectedCamera[v] + 1));
  }
  EXPECT_EQ(renderer->renderTextureSlots.At(list[4].renderTextureIndex)->pending, 0);
  EXPECT_EQ(renderer->renderTextureSlots.At(list[3].renderTextureIndex)->pending, 1);
  EXPECT_EQ(cameras[0].farDistance, renderer->farSetting);
}

TEST_F(ViewSetupTest, DistanceSettingsOfAnySizeGiveFiniteMatrices) {
  // A settings file's distances are finite but may be anything: a near
  // distance past the float's step of one, or one equal to the far one, left
  // an empty depth range and a projection of infinities.
  struct Case {
    float nearDistance, farDistance;
  };
  // Near lies beyond far in the first case, below it in the third and level with it in the others,
  // zero included.
  for (const Case c : {Case{1.0e10f, 2000.0f}, Case{5.0f, 5.0f}, Case{3.0e38f, FLT_MAX}, Case{FLT_MAX, FLT_MAX},
                       Case{0.0f, 0.0f}}) {
    SCOPED_TRACE(c.nearDistance);
    renderer->nearSetting = c.nearDistance;
    renderer->farSetting = c.farDistance;
    Prepare();
    EXPECT_TRUE(IsFiniteMatrix(Main().projection));
    EXPECT_TRUE(IsFiniteMatrix(Main().viewProjection));
    EXPECT_TRUE(IsFiniteMatrix(Main().adjustedProjection));
  }
}

TEST_F(ViewSetupTest, TheTimedTurnOrientsTheCameraUntilItsDurationHasPassed) {
  // Static because the clock is a lambda without captures, which cannot reach an ordinary local.
  static double now = 0.0;
  renderer->clock = [] { return now; };
  renderer->turnStartTime = 10.0f;
  now = 11.0;
  Prepare();
  const float angle = 1.0f * Renderer::TurnRate;
  EXPECT_NEAR(camera.world.m[2][0], std::sin(angle), 1e-5f);
  EXPECT_NEAR(camera.world.m[2][2], std::cos(angle), 1e-5f);
  // Exactly at the duration the turn already counts as over, and a negative start time then marks
  // that none is running.
  now = 10.0 + Renderer::TurnDuration;
  Prepare();
  EXPECT_LT(renderer->turnStartTime, 0.0f);
  // Own output sets bit 0 of the view set's flags.
  renderer->SetupViews(&views, true);
  EXPECT_EQ(views.setFlags & ViewSetOwnOutput, ViewSetOwnOutput);
}

}  // namespace
}  // namespace engine::testing
