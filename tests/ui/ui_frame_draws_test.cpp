// The UI host's draws reach the GPU: a movie drawn through the host fills
// the frame's UI list, and the scene renderer draws it over its frame.
#include "ui/host/ui_frame_draws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/render/ui_draw_services.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "platform/uimovie/ui_runtime_file.h"
#include "core/events/engine_hooks.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "render/frame/render_camera.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/frame_inputs.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/scenedraw/ui_draws.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"
#include "tests/support/sample_video.h"
#include "tests/ui/ui_quad.h"
#include "tests/support/validated_device.h"


namespace engine {
namespace {

namespace gpu = platform::gpu;
constexpr int32_t Size = 128;

class UiFrameDrawsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    renderer = std::make_unique<SceneRenderer>(device.get(), 64);
    ASSERT_TRUE(renderer->Ready());
    ASSERT_TRUE(renderer->Resize(Size, Size));
    view.toneMap = false;
    view.background[0] = 0.2f, view.background[1] = 0.5f, view.background[2] = 0.8f, view.background[3] = 1.0f;
    previous_ = platform::SetRenderDevice(&recorder);
    host = new UiRenderHost(0, 0);
    host->InitRenderer(UiRendererParams());
    SetUiDrawTarget(renderer->UiPass());
  }
  void TearDown() override {
    SetUiDrawTarget(nullptr);
    list.reset();
    if (host != nullptr) {
      host->ShutdownRenderer();
      host->Release();
    }
    ClearUiVertexFormats();
    platform::SetRenderDevice(previous_);
    renderer.reset();
    engine::testing::ExpectNoValidationMessages(device.get());
  }

  // Draws the movie through the host into a frame of its own over the
  // background; the display covers `displayWidth` of the stage's width.
  std::vector<uint8_t> DrawMovie(const char* text, int32_t displayWidth = Size,
                                 const std::function<void(UiMovie*)>& before = {}, int32_t viewWidth = Size,
                                 int32_t viewHeight = Size) {
    EngineString error;
    UiRef<UiMovieDef> definition = UiMovieDef::Parse(text, &error);
    EXPECT_TRUE(definition) << error.CStr();
    if (!definition) return {};
    movie = definition->CreateInstance(UiInstanceRecord());
    if (before) before(movie.Get());
    list = std::make_unique<UiDrawList>();
    display = UiDisplayRecord();
    display.width = displayWidth;
    display.height = viewHeight;
    display.viewWidth = viewWidth;
    display.viewHeight = viewHeight;
    return DrawAgain();
  }
  // The same movie and draw list in the next frame.
  std::vector<uint8_t> DrawAgain() {
    host->BeginFrame(true);
    EXPECT_TRUE(PrepareMovieDraw(movie.Get(), host, list.get(), display));
    host->DrawList(*list);
    host->EndFrame();
    EXPECT_TRUE(renderer->Draw(view, meshes, nullptr, renderer->UiPass(), extra));
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(renderer->Output(), &pixels));
    return pixels;
  }
  // Each pixel of the glyph's box of `text`'s only letter (at x, y) moves
  // from the background to white by the coverage of its texel; outside the
  // box nothing changes. The count of pixels inked past half.
  int32_t ExpectGlyph(const std::vector<uint8_t>& pixels, const char* text, int32_t fontSize, int32_t x0, int32_t y0) {
    EXPECT_NE(list->glyphs, nullptr);
    if (list->glyphs == nullptr) return 0;
    UiTextLayout layout;
    list->glyphs->Update(host->TextureManager(), text, fontSize, &layout);
    EXPECT_EQ(layout.glyphs.size(), 1u);
    if (layout.glyphs.size() != 1 || layout.glyphs[0].cell < 0) return 0;
    const UiGlyphCache::Cell& cell = list->glyphs->CellAt(layout.glyphs[0].cell);
    auto* texture = static_cast<UiTexture*>(list->glyphs->Texture());
    EXPECT_TRUE(texture != nullptr && texture->image != nullptr);
    if (texture == nullptr || texture->image == nullptr) return 0;
    const platform::Image& coverage = *texture->image;
    const int32_t left = x0 + static_cast<int32_t>(layout.glyphs[0].inkLeft);
    const int32_t top = y0 + static_cast<int32_t>(layout.glyphs[0].inkTop);
    int32_t inked = 0;
    for (int32_t y = 0; y < Size; ++y) {
      for (int32_t x = 0; x < Size; ++x) {
        const bool inside = x >= left && x < left + cell.width && y >= top && y < top + cell.height;
        const float a = inside ? coverage.pixels[static_cast<size_t>(cell.y + y - top) * coverage.rowPitch +
                                                 static_cast<size_t>(cell.x + x - left)] / 255.0f
                               : 0.0f;
        inked += a > 0.5f ? 1 : 0;
        const uint8_t* p = At(pixels, x, y);
        for (int ch = 0; ch < 3; ++ch) {
          const float expected = view.background[ch] + (1.0f - view.background[ch]) * a;
          if (std::abs(p[ch] - std::lround(expected * 255.0f)) > 3) {
            ADD_FAILURE() << text << " pixel " << x << ", " << y << " channel " << ch << ": " << int(p[ch])
                          << " for coverage " << a;
            return inked;
          }
        }
      }
    }
    return inked;
  }
  static const uint8_t* At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) {
    return &pixels[static_cast<size_t>(y * Size + x) * 4];
  }
  static void ExpectColour(const uint8_t* pixel, const float rgb[3], int32_t tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[c], std::lround(rgb[c] * 255.0f), tolerance) << what << " channel " << c;
    }
  }

  using Quad = UiQuad;
  void MakeQuad(Quad* quad, uint32_t key, const float rgb[3]) { MakeUiQuad(host, quad, key, rgb); }
  void WriteQuad(const Quad& quad, const float (&corners)[4][4]) { WriteUiQuad(host, quad, corners); }
  // One frame of the item drawn with the quad over the whole view.
  std::vector<uint8_t> DrawQuad(const Quad& quad, const UiDrawItem& item) {
    IssueUiQuad(host, quad, item, Size, Size);
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(renderer->Draw(view, {}, nullptr, renderer->UiPass()));
    EXPECT_TRUE(device->ReadPixels(renderer->Output(), &pixels));
    return pixels;
  }

  std::unique_ptr<gpu::Device> device;
  std::unique_ptr<SceneRenderer> renderer;
  SceneView view;
  platform::RenderDevice recorder;
  UiRenderHost* host = nullptr;
  UiRef<UiMovie> movie;
  std::unique_ptr<UiDrawList> list;
  UiDisplayRecord display;
  // The scene and the views beside the main one that DrawMovie draws.
  std::vector<SceneMesh> meshes;
  std::vector<SceneRenderer::ExtraView> extra;

 private:
  platform::RenderDevice* previous_ = nullptr;
};

TEST_F(UiFrameDrawsTest, FillsCoverTheirRectanglesInOrderInsideTheDisplay) {
  // A button at (10, 30), 40 x 20, a green patch drawn after it over its
  // corner, and a panel that runs past the display's right edge at 110.
  const std::vector<uint8_t> pixels = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "button", "display": {"x": 10, "y": 30}, "members": {"width": 40, "height": 20, "fill": 4281558732}},
      {"name": "patch", "display": {"x": 40, "y": 40}, "members": {"width": 20, "height": 20, "fill": 4278255360}},
      {"name": "panel", "display": {"x": 100, "y": 100},
       "members": {"width": 40, "height": 40, "fill": 4294901760}}]}})",
                                                110);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  const float button[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0xcc / 255.0f};
  const float red[3] = {1, 0, 0};
  const float green[3] = {0, 1, 0};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const bool inButton = x >= 10 && x < 50 && y >= 30 && y < 50;
      const bool inPatch = x >= 40 && x < 60 && y >= 40 && y < 60;
      const bool inPanel = x >= 100 && x < 110 && y >= 100;
      const float* expected = inPatch ? green : inButton ? button : inPanel ? red : background;
      const uint8_t* p = At(pixels, x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - std::lround(expected[c] * 255.0f)) > 2) {
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << " is " << int(p[c]);
          return;
        }
      }
    }
  }
  EXPECT_EQ(renderer->LastUiDraws(), 3);
  EXPECT_EQ(renderer->LastUiDraws(UiOverlayKind::Solid), 3);
  EXPECT_EQ(renderer->LastUiDraws(UiOverlayKind::Masked), 0);
  // The samples of a frame are answered in the next one.
  ASSERT_TRUE(renderer->Draw(view, {}, nullptr, nullptr));
  EXPECT_EQ(renderer->UiPixelsDrawn(), 40 * 20 + 20 * 20 + 10 * 28);
}

TEST_F(UiFrameDrawsTest, AFrameFillShowsTheSceneViewItNamesWithoutCopyingPixels) {
  const float red[4] = {1, 0, 0, 1};
  // Behind the main view: only the view looking back sees the box, in the
  // middle of its picture.
  meshes = {SceneMesh{scene_test::Box(1.0f, red), Matrix4::Translation(Float3{0, 0, -10}), {}}};
  view.ambient = Float3{0.8f, 0.8f, 0.8f};
  RenderCamera back;
  back.LookAlong(Float3{0, 0, -1}, Float3{0, 1, 0});
  back.aspect = 1.0f;
  back.UpdateMatrices();
  SceneView seen = view;
  seen.view = back.view;
  seen.projection = back.projection;
  ASSERT_TRUE(renderer->ResizeExtra(2, 64, 64, 64, 64));
  extra = {{&seen, 2}};
  renderer->SetUiFrameImages([this](std::string_view name) { return name == "scene" ? renderer->ExtraOutput(2) : nullptr; });
  // The frame fills the right half of the stage.
  const std::vector<uint8_t> pixels = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "frame", "display": {"x": 64, "y": 0}, "members": {"width": 64, "height": 128, "fill": "ui_frame:scene"}}]}})");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  // The picture is the view's own image: no pixels of it were sent.
  EXPECT_EQ(renderer->UiPass()->ImageBytesUploaded(), 0);
  const uint8_t* middle = At(pixels, 96, 64);
  EXPECT_GT(middle[0], 150);
  EXPECT_LT(middle[2], 40);
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  ExpectColour(At(pixels, 32, 64), background, 2, "beside the frame");
  ExpectColour(At(pixels, 66, 2), background, 2, "the picture's corner, where its view has no box");
  EXPECT_EQ(renderer->LastViews(), 2);
}

TEST_F(UiFrameDrawsTest, BlendModesGiveTheBlendedColourOverTheBackground) {
  const float b[3] = {view.background[0], view.background[1], view.background[2]};
  // The source: 0.6, 0.4, 0.2 (0x99 0x66 0x33), opaque unless said.
  const float s[3] = {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f};
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t alpha;
    float (*blend)(float source, float back);
  };
  const Case cases[] = {
      {"normal, half alpha", 0, 0x80, [](float x, float y) { return x * 0.502f + y * 0.498f; }},
      {"multiply", 3, 0xff, [](float x, float y) { return x * y; }},
      {"lighten", 5, 0xff, [](float x, float y) { return std::max(x, y); }},
      {"darken", 6, 0xff, [](float x, float y) { return std::min(x, y); }},
      {"add", 8, 0xff, [](float x, float y) { return std::min(x + y, 1.0f); }},
      {"subtract", 9, 0xff, [](float x, float y) { return std::max(y - x, 0.0f); }},
      {"invert", 10, 0xff, [](float, float y) { return 1.0f - y; }},
  };
  for (const Case& c : cases) {
    const uint32_t argb = c.alpha << 24 | 0x996633u;
    const std::string text = R"({"stage": {"width": 128, "height": 128}, "root": {"children": [
      {"name": "box", "display": {"x": 32, "y": 32}, "members": {"width": 64, "height": 64, "blend": )" +
                             std::to_string(c.mode) + R"(, "fill": )" + std::to_string(argb) + "}}]}}";
    const std::vector<uint8_t> pixels = DrawMovie(text.c_str());
    ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4)) << c.name;
    const float expected[3] = {c.blend(s[0], b[0]), c.blend(s[1], b[1]), c.blend(s[2], b[2])};
    ExpectColour(At(pixels, 64, 64), expected, 3, c.name);
    ExpectColour(At(pixels, 10, 10), b, 2, std::string(c.name) + " outside");
  }
}

// The images a movie's fills name, handed out by the runtime's image hook
// as the run's hook hands the host's textures.
class NamedImages : public UiImageHookBase {
 public:
  std::vector<std::pair<std::string, UiTexture*>> images;
  UiRef<UiHostImage> LoadImage(const UiImageRequest&, const char* url) override {
    for (const auto& [name, texture] : images) {
      if (name != url) continue;
      UiRef<UiHostImage> image = UiRef<UiHostImage>::Adopt(new UiHostImage());
      texture->AddRef();
      image->image = UiRef<UiTextureBase>::Adopt(texture);
      image->width = texture->width;
      image->height = texture->height;
      return image;
    }
    return nullptr;
  }
};

// A movie's image and an updatable coverage image are drawn from the
// textures' own pixels, sent to the drawing device once; a change of the
// coverage (as the runtime's partial updates write it) shows in the next
// frame, and only the changed image is sent again.
TEST_F(UiFrameDrawsTest, AnImageFillShowsItsPixelsAndItsChangeTheNextFrame) {
  // 4 x 4: red, green over blue, white quadrants.
  std::vector<uint8_t> rgba(4 * 4 * 4);
  const uint8_t quadrants[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) std::memcpy(&rgba[(y * 4 + x) * 4], quadrants[(y / 2) * 2 + x / 2], 4);
  }
  UiRef<UiImage> source = UiImage::Create(UiPixelRgba, 4, 4);
  std::memcpy(source->Pixels(), rgba.data(), rgba.size());
  const int32_t size[2] = {4, 4};
  auto* picture = static_cast<UiTexture*>(
      host->TextureManager()->CreateTexture(static_cast<uint8_t>(UiPixelRgba), size, 0, source.Get()));
  auto* coverage = static_cast<UiTexture*>(
      host->TextureManager()->CreateTexture(static_cast<uint8_t>(UiPixelAlpha), size, 0x10, nullptr));
  ASSERT_TRUE(picture != nullptr && coverage != nullptr);
  // Covered in its left half.
  auto cover = [&](int32_t left, int32_t right) {
    std::vector<uint8_t> rows(16, 0);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = left; x < right; ++x) rows[static_cast<size_t>(y * 4 + x)] = 255;
    }
    UiTextureUpdate update;
    update.right = update.bottom = 4;
    update.pixels = rows.data();
    update.rowPitch = 4;
    ASSERT_TRUE(coverage->UpdateRects(&update, 1));
  };
  cover(0, 2);
  UiRef<NamedImages> hook = UiRef<NamedImages>::Adopt(new NamedImages());
  hook->images = {{"picture", picture}, {"coverage", coverage}};
  SetUiImageHook(hook.Get());
  UiLayerPass* pass = renderer->UiPass();
  const int64_t start = pass->ImageBytesUploaded();
  const std::vector<uint8_t> first = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "picture", "display": {"x": 0, "y": 0}, "members": {"width": 64, "height": 64, "fill": "picture"}},
      {"name": "coverage", "display": {"x": 64, "y": 64},
       "members": {"width": 64, "height": 64, "fill": "coverage"}}]}})");
  ASSERT_EQ(first.size(), static_cast<size_t>(Size * Size * 4));
  EXPECT_EQ(pass->ImageBytesUploaded() - start, 4 * 4 * 4 + 4 * 4);  // each image once
  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  const int32_t centres[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
  for (int q = 0; q < 4; ++q) {
    ExpectColour(At(first, centres[q][0], centres[q][1]), colours[q], 3, "quadrant " + std::to_string(q));
  }
  const float white[3] = {1, 1, 1};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  ExpectColour(At(first, 72, 96), white, 3, "covered half");
  ExpectColour(At(first, 112, 96), background, 3, "uncovered half");
  ExpectColour(At(first, 96, 32), background, 2, "beside both images");

  // An unchanged frame sends nothing; the coverage moved to its right half
  // is sent again (its 16 bytes alone) and drawn so the next frame.
  const int64_t unchanged = pass->ImageBytesUploaded();
  ASSERT_EQ(DrawAgain().size(), first.size());
  EXPECT_EQ(pass->ImageBytesUploaded(), unchanged);
  cover(2, 4);
  const std::vector<uint8_t> changed = DrawAgain();
  ASSERT_EQ(changed.size(), first.size());
  EXPECT_EQ(pass->ImageBytesUploaded() - unchanged, 4 * 4);
  ExpectColour(At(changed, 72, 96), background, 3, "uncovered now");
  ExpectColour(At(changed, 112, 96), white, 3, "covered now");
  ExpectColour(At(changed, 16, 16), colours[0], 3, "the picture, unchanged");
  SetUiImageHook(nullptr);
  list.reset();
  picture->Release();
  coverage->Release();
}

constexpr const char* LabelMovie = R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "label", "display": {"x": 20, "y": 20}, "members": {"fontSize": 48}, "text": "W"}]}})";

TEST_F(UiFrameDrawsTest, AGlyphShowsItsCoverageFromTheGlyphTexture) {
  const std::vector<uint8_t> pixels = DrawMovie(LabelMovie);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  EXPECT_GT(ExpectGlyph(pixels, "W", 48, 20, 20), 100);  // a letter of that size, not a speck
  EXPECT_EQ(renderer->LastUiDraws(UiOverlayKind::Coverage), 1) << "counted as text";
}

// The glyph texture reaches the device with the first frame; later frames
// of the same UI send no image again and show the same picture, until the
// label's text changes: its glyphs are sent again and the new letter shows.
TEST_F(UiFrameDrawsTest, AnUnchangedUiSendsNoImageAgainAndANewLabelSendsItsGlyphs) {
  UiLayerPass* pass = renderer->UiPass();
  ASSERT_NE(pass, nullptr);
  const int64_t start = pass->ImageBytesUploaded();
  const std::vector<uint8_t> first = DrawMovie(LabelMovie);
  ASSERT_EQ(first.size(), static_cast<size_t>(Size * Size * 4));
  EXPECT_GT(pass->ImageBytesUploaded(), start);
  for (int32_t frame = 1; frame < 4; ++frame) {
    const int64_t before = pass->ImageBytesUploaded();
    const std::vector<uint8_t> again = DrawAgain();
    EXPECT_EQ(pass->ImageBytesUploaded(), before) << "frame " << frame;
    ASSERT_EQ(again.size(), first.size());
    int32_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i) differ += std::abs(first[i] - again[i]) > 1 ? 1 : 0;
    EXPECT_EQ(differ, 0) << "frame " << frame;
  }
  const int32_t inkedW = ExpectGlyph(first, "W", 48, 20, 20);
  UiNode* label = movie->RootValue().Node()->FindChild("label");
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(UiValue::OfNode(label).SetText("I"));
  const int64_t before = pass->ImageBytesUploaded();
  const std::vector<uint8_t> changed = DrawAgain();
  EXPECT_GT(pass->ImageBytesUploaded(), before);
  const int32_t inkedI = ExpectGlyph(changed, "I", 48, 20, 20);
  EXPECT_GT(inkedI, 30);
  EXPECT_LT(inkedI, inkedW) << "a narrower letter";
}

TEST_F(UiFrameDrawsTest, AButtonShowsItsFillAndItsLabelInTheLabelsColour) {
  // A blue button at (10, 40), 100 x 40, its label "OK" at (8, 4) inside
  // it, turned yellow by the label's colour transform.
  const std::vector<uint8_t> pixels = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "button", "display": {"x": 10, "y": 40}, "members": {"width": 100, "height": 40, "fill": 4281558732},
       "children": [{"name": "label", "display": {"x": 8, "y": 4}, "members": {"fontSize": 28}, "text": "OK"}]}]}})",
                                                Size, [](UiMovie* m) {
                                                  UiNode* button = m->RootValue().Node()->FindChild("button");
                                                  ASSERT_NE(button, nullptr);
                                                  UiColorTransform yellow;
                                                  yellow.multiply[2] = 0.0f;
                                                  UiValue::OfNode(button->FindChild("label")).SetColorTransform(yellow);
                                                });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  ASSERT_NE(list->glyphs, nullptr);
  UiTextLayout layout;
  list->glyphs->Update(host->TextureManager(), "OK", 28, &layout);
  ASSERT_EQ(layout.glyphs.size(), 2u);
  auto* texture = static_cast<UiTexture*>(list->glyphs->Texture());
  ASSERT_TRUE(texture != nullptr && texture->image != nullptr);
  const platform::Image& coverage = *texture->image;
  const float button[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0xcc / 255.0f};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  // Each pixel: the label's yellow over the button by its glyph's coverage,
  // the button's blue elsewhere inside it, the background outside.
  int32_t inked = 0;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const bool inButton = x >= 10 && x < 110 && y >= 40 && y < 80;
      float a = 0.0f;
      for (const UiPlacedGlyph& g : layout.glyphs) {
        ASSERT_GE(g.cell, 0);
        const UiGlyphCache::Cell& cell = list->glyphs->CellAt(g.cell);
        const int32_t left = 18 + static_cast<int32_t>(g.inkLeft);
        const int32_t top = 44 + static_cast<int32_t>(g.inkTop);
        if (x >= left && x < left + cell.width && y >= top && y < top + cell.height) {
          a = std::max(a, coverage.pixels[static_cast<size_t>(cell.y + y - top) * coverage.rowPitch +
                                          static_cast<size_t>(cell.x + x - left)] /
                              255.0f);
        }
      }
      inked += a > 0.9f ? 1 : 0;
      const float* under = inButton ? button : background;
      const float yellow[3] = {1, 1, 0};
      const uint8_t* p = At(pixels, x, y);
      for (int ch = 0; ch < 3; ++ch) {
        const float expected = under[ch] + (yellow[ch] - under[ch]) * a;
        if (std::abs(p[ch] - std::lround(expected * 255.0f)) > 3) {
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch << ": " << int(p[ch]) << " for coverage "
                        << a;
          return;
        }
      }
    }
  }
  EXPECT_GT(inked, 60) << "two letters of that size";
}

// The canvas calls a drawing surface makes: a gradient from `from` to `to`
// (0xRRGGBB, opaque) over a rectangle, its box the rectangle's, or for a
// quarter turn the one that turned covers it.
void GradientRect(UiMovie* movie, const char* node, const char* type, int32_t from, int32_t to, double x, double y,
                  double w, double h, bool quarterTurn) {
  UiValue target = UiValue::OfNode(movie->Root()->FindChild(node));
  UiValue colours = movie->CreateArray(), alphas = movie->CreateArray(), ratios = movie->CreateArray();
  colours.SetElement(0, UiValue::Int(from));
  colours.SetElement(1, UiValue::Int(to));
  alphas.SetElement(0, UiValue::Number(1));
  alphas.SetElement(1, UiValue::Number(1));
  ratios.SetElement(0, UiValue::Int(0));
  ratios.SetElement(1, UiValue::Int(255));
  UiValue box = movie->CreateObject("Matrix", nullptr, 0);
  const double bw = quarterTurn ? h : w, bh = quarterTurn ? w : h;
  const UiValue boxArgs[5] = {UiValue::Number(bw), UiValue::Number(bh),
                              UiValue::Number(quarterTurn ? 1.5707963267948966 : 0),
                              UiValue::Number(x + (w - bw) / 2), UiValue::Number(y + (h - bh) / 2)};
  UiValue ignored;
  ASSERT_TRUE(box.Invoke("createGradientBox", &ignored, boxArgs, 5));
  const UiValue args[8] = {UiValue::String(type), colours, alphas, ratios, box, UiValue::String("pad"),
                           UiValue::String("rgb"), UiValue::Number(0)};
  ASSERT_TRUE(target.Invoke("beginGradientFill", &ignored, args, 8));
  const UiValue rect[4] = {UiValue::Number(x), UiValue::Number(y), UiValue::Number(w), UiValue::Number(h)};
  ASSERT_TRUE(target.Invoke("drawRect", &ignored, rect, 4));
  ASSERT_TRUE(target.Invoke("endFill", &ignored, nullptr, 0));
}

TEST_F(UiFrameDrawsTest, GradientFillsRunThroughTheirStopsAcrossTheirBox) {
  // On a surface at (8, 8): a linear red-to-blue band (0, 0, 96, 24), the
  // same turned a quarter (0, 32, 24, 40: green at its top, red at its
  // foot) and a radial white-to-black disc (40, 40, 64, 64).
  const std::vector<uint8_t> pixels = DrawMovie(
      R"({"stage": {"width": 128, "height": 128},
        "root": {"children": [{"name": "surface", "display": {"x": 8, "y": 8}}]}})",
      Size, [](UiMovie* m) {
        GradientRect(m, "surface", "linear", 0xff0000, 0x0000ff, 0, 0, 96, 24, false);
        GradientRect(m, "surface", "linear", 0x00ff00, 0xff0000, 0, 32, 24, 40, true);
        GradientRect(m, "surface", "radial", 0xffffff, 0x000000, 40, 40, 64, 64, false);
      });
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  auto mix = [](const float a[3], const float b[3], float t, float* out) {
    for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
  };
  const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1}, green[3] = {0, 1, 0}, white[3] = {1, 1, 1}, black[3] = {};
  for (int32_t i = 0; i < 96; i += 5) {
    float expected[3];
    mix(red, blue, (static_cast<float>(i) + 0.5f) / 96.0f, expected);
    ExpectColour(At(pixels, 8 + i, 20), expected, 4, "linear at " + std::to_string(i));
  }
  for (int32_t i = 0; i < 40; i += 3) {
    float expected[3];
    mix(green, red, (static_cast<float>(i) + 0.5f) / 40.0f, expected);
    ExpectColour(At(pixels, 20, 40 + i), expected, 4, "turned at " + std::to_string(i));
  }
  // Radial: by the distance from the centre (80, 80) over the radius 32.
  for (int32_t i = 0; i < 32; i += 4) {
    float expected[3];
    mix(white, black, (static_cast<float>(i) + 0.5f) / 32.0f, expected);
    ExpectColour(At(pixels, 80 + i, 80), expected, 4, "radial at " + std::to_string(i));
  }
  const float beyond[3] = {0, 0, 0};
  ExpectColour(At(pixels, 50, 50), beyond, 2, "radial past its edge");  // pad: the last stop
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  ExpectColour(At(pixels, 120, 10), background, 2, "outside");
  // The ramps are sent with the first frame only; the next draws the same.
  const int64_t sent = renderer->UiPass()->ImageBytesUploaded();
  const std::vector<uint8_t> again = DrawAgain();
  EXPECT_EQ(renderer->UiPass()->ImageBytesUploaded(), sent);
  ASSERT_EQ(again.size(), pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(again[i], pixels[i], 1) << "byte " << i;
}

TEST_F(UiFrameDrawsTest, AMaskedElementIsClippedToItsMasks) {
  // Mask A at (20, 20), 40 x 30, holds a green fill and mask B (its
  // rectangle 30..90 x 25..35); B holds a red fill far larger than both.
  // After A, a blue fill lies outside every mask.
  const std::vector<uint8_t> pixels = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "a", "display": {"x": 20, "y": 20}, "members": {"width": 40, "height": 30, "mask": true},
       "children": [
        {"name": "green", "members": {"width": 100, "height": 100, "fill": 4278255360}},
        {"name": "b", "display": {"x": 10, "y": 5}, "members": {"width": 60, "height": 10, "mask": true},
         "children": [{"name": "red", "display": {"x": -50, "y": -50},
                       "members": {"width": 200, "height": 200, "fill": 4294901760}}]}]},
      {"name": "blue", "display": {"x": 100, "y": 100}, "members": {"width": 20, "height": 20, "fill": 4278190335}}]}})");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const bool inA = x >= 20 && x < 60 && y >= 20 && y < 50;
      const bool inB = x >= 30 && x < 90 && y >= 25 && y < 35;
      const bool inBlue = x >= 100 && x < 120 && y >= 100 && y < 120;
      const float* expected = inA && inB ? red : inA ? green : inBlue ? blue : background;
      const uint8_t* p = At(pixels, x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - std::lround(expected[c] * 255.0f)) > 2) {
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << " is " << int(p[c]);
          return;
        }
      }
    }
  }
  // The run's account of what it drew: all but the blue fill lie in masks.
  EXPECT_EQ(renderer->LastUiDraws(UiOverlayKind::Masked), renderer->LastUiDraws() - 1);
}

TEST_F(UiFrameDrawsTest, AVideoFillShowsTheDecodedFrameConvertedFromItsPlanes) {
  testing::SampleVideo video;
  ASSERT_TRUE(video.Open(std::string(GAME_SOURCE_DIR) + "/data/videos", 30));
  const int32_t width = video.width, height = video.height;
  host->videoPlayer = video.player.get();
  host->videoPlaneSize[0] = width;
  host->videoPlaneSize[1] = height;
  const int32_t recorderTextures = platform::GetTextureRegister()->TextureCount();
  host->AcquireVideoPlanes();
  // The planes are the host's own CPU images, no texture of the recorder.
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), recorderTextures);
  ASSERT_TRUE(renderer->Resize(width, height));
  const std::string movieText = R"({"stage": {"width": )" + std::to_string(width) + R"(, "height": )" +
                                std::to_string(height) + R"(}, "root": {"children": [{"name": "screen",
      "members": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                                R"(, "fill": "video:clip"}}]}})";
  const std::vector<uint8_t> pixels = DrawMovie(movieText.c_str(), width, {}, width, height);
  // The next picture the player shows is the one the next drawn frame
  // samples: the planes it writes are sent to the drawing device again.
  ASSERT_TRUE(video.StepTo(31));
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> next = testing::ReferencePicture(std::string(GAME_SOURCE_DIR) + "/data/videos/intro.webm", 31, &w, &h);
  const std::vector<uint8_t> later = DrawAgain();
  host->ReleaseVideoPlanes(true);
  host->videoPlayer = nullptr;
  video.Close();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const double psnr = testing::Psnr(pixels, video.reference);
  EXPECT_GE(psnr, 35.0);
  // The frame itself, not one near it.
  EXPECT_GT(psnr, testing::Psnr(pixels, video.before) + 1.0);
  ASSERT_EQ(later.size(), pixels.size());
  EXPECT_GE(testing::Psnr(later, next), 35.0);
  EXPECT_GT(testing::Psnr(later, next), testing::Psnr(later, video.reference) + 1.0);
  // The video reached the drawing device with no work on the old recorder.
  for (int32_t i = 0; i < recorder.EventCount(); ++i) {
    EXPECT_NE(recorder.Events()[i].op, platform::ContextOp::CopyTexture) << "event " << i;
  }
}


// A 3D item is drawn by the device's UI pass through its x, y and w rows: a
// square tipped away from the eye shows as the trapezoid its corners' x / w
// and y / w make, and a square with a corner behind the eye is not drawn.
TEST_F(UiFrameDrawsTest, AThreeDItemShowsInTheFrameAsItsProjectedCorners) {
  const float red[3] = {1, 0, 0};
  Quad quad;
  ASSERT_NO_FATAL_FAILURE(MakeQuad(&quad, 77, red));
  ASSERT_NO_FATAL_FAILURE(WriteQuad(quad, {{0, 0, 0, 0}, {40, 0, 1, 0}, {0, 40, 0, 1}, {40, 40, 1, 1}}));
  struct Case {
    float wPerRow;  // the w row's y term: w = 1 + it x the corner's y
    bool drawn;
  } cases[] = {{0.02f, true}, {-0.05f, false}};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  for (const Case& c : cases) {
    UiDrawItem item;
    item.transformHeader = 0x10;
    const float rows[4][4] = {{1, 0, 0, 20}, {0, 1, 0, 20}, {0, 0, 1, 0}, {0, c.wPerRow, 0, 1}};
    std::memcpy(item.matrix3d, rows, sizeof(rows));
    const std::vector<uint8_t> pixels = DrawQuad(quad, item);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
    // Inside the top edge (y 20, x 20..60) whether tipped or not.
    ExpectColour(At(pixels, 40, 22), c.drawn ? red : background, 2, "below the top edge");
    if (!c.drawn) continue;
    EXPECT_EQ(renderer->LastUiDraws(), 1);
    // The bottom edge came up to y 60 / 1.8 and in to x 11..33: what the
    // square covered without the division stays the background.
    ExpectColour(At(pixels, 25, 30), red, 2, "inside the trapezoid");
    ExpectColour(At(pixels, 50, 32), background, 2, "beside its narrowed bottom");
    ExpectColour(At(pixels, 25, 45), background, 2, "below its risen bottom");
  }
}

// A fill naming a texture of the engine's register samples that texture's
// pixels through the drawing device's texture table, and their next version
// the next frame. A texture the register has by a file's name with no pixels
// (what the particles' resources and the screens' preload make) shows
// nothing, as a name the register lacks does (its transparent stand-in).
TEST_F(UiFrameDrawsTest, AFillNamingAnEngineTextureSamplesItsPixelsAndTheirNextVersion) {
  platform::TextureRegister& textures = *platform::GetTextureRegister();
  platform::Texture* art = textures.CreateTexture("panel_art", 0, 1, nullptr);
  ASSERT_NE(art, nullptr);
  const uint8_t red[4] = {255, 0, 0, 255};
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = red[i % 4];
  ASSERT_TRUE(art->SetStorage(1, 4, 4, 1, texels.data()));
  platform::Texture* sheet = textures.CreateTexture("effects/sheet.tex", 0, 1, nullptr);
  ASSERT_NE(sheet, nullptr);
  const std::vector<uint8_t> pixels = DrawMovie(R"({"stage": {"width": 128, "height": 128},
    "root": {"children": [
      {"name": "art", "display": {"x": 10, "y": 10}, "members": {"width": 40, "height": 40, "fill": "panel_art"}},
      {"name": "sheet", "display": {"x": 70, "y": 10}, "members": {"width": 40, "height": 40,
       "fill": "effects/sheet.tex"}},
      {"name": "missing", "display": {"x": 10, "y": 70}, "members": {"width": 40, "height": 40,
       "fill": "no_such_texture"}}]}})");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  const float redColour[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  ExpectColour(At(pixels, 30, 30), redColour, 2, "the named texture");
  ExpectColour(At(pixels, 90, 30), background, 2, "a named texture with no pixels");
  ExpectColour(At(pixels, 30, 90), background, 2, "a name the register lacks");
  // Its owner writes new pixels: the next frame sends and samples them.
  int32_t pitch = 0;
  auto* rows = static_cast<uint8_t*>(art->Map(0, &pitch));
  ASSERT_NE(rows, nullptr);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      uint8_t* p = rows + static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x) * 4;
      p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  }
  ASSERT_TRUE(art->Unmap());
  const std::vector<uint8_t> later = DrawAgain();
  ASSERT_EQ(later.size(), pixels.size());
  ExpectColour(At(later, 30, 30), blue, 2, "the texture's next version");
  ExpectColour(At(later, 90, 30), background, 2, "a named texture with no pixels, again");
  movie = {};
  list.reset();
  textures.DestroyTexture(sheet);
  textures.DestroyTexture(art);
}

// A cached mesh is drawn from the UI's own memory: the frame shows its
// triangles where the movie runtime wrote them, the next frame shows them
// as rewritten in place, and the recorder is given no buffer bytes for it.
TEST_F(UiFrameDrawsTest, ACachedMeshIsDrawnAsWrittenAndRewrittenWithNoRecorderBuffer) {
  const int32_t buffers = platform::DeviceBufferCount();
  const uint64_t bufferBytes = platform::DeviceBufferBytes();
  ASSERT_GT(host->meshCache.ChunkCount(), 0) << "the cache holds its reserve";
  const float green[3] = {0, 1, 0};
  Quad quad;
  ASSERT_NO_FATAL_FAILURE(MakeQuad(&quad, 78, green));
  const float background[3] = {view.background[0], view.background[1], view.background[2]};
  // A 30-pixel square at (10, 10), then the same mesh rewritten at (70, 70).
  for (const float at : {10.0f, 70.0f}) {
    ASSERT_NO_FATAL_FAILURE(
        WriteQuad(quad, {{at, at, 0, 0}, {at + 30, at, 1, 0}, {at, at + 30, 0, 1}, {at + 30, at + 30, 1, 1}}));
    const std::vector<uint8_t> pixels = DrawQuad(quad, UiDrawItem());
    ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
    EXPECT_EQ(renderer->LastUiDraws(), 1);
    const bool first = at < 50.0f;
    ExpectColour(At(pixels, 25, 25), first ? green : background, 2, "the first place");
    ExpectColour(At(pixels, 85, 85), first ? background : green, 2, "the second place");
  }
  EXPECT_EQ(platform::DeviceBufferCount(), buffers);
  EXPECT_EQ(platform::DeviceBufferBytes(), bufferBytes);
}

// A movie drawn into a UI layer shows on the surface of the scene whose
// node shows that layer: collecting the meshes asks the UI which layer a
// node shows, the layer is drawn at its own size (not the UI view's)
// before the meshes that sample it, the next frame's movie is what the
// surface shows then, and a frame that draws no layer leaves the surface
// its own texture.
TEST_F(UiFrameDrawsTest, AMovieDrawnIntoALayerShowsOnTheSurfaceOfTheNodeThatShowsIt) {
  SceneView seen = scene_test::CameraView();
  seen.toneMap = false;
  std::copy(std::begin(view.background), std::end(view.background), std::begin(seen.background));
  seen.ambient = Float3{1, 1, 1};
  seen.sunColour = Float3{0, 0, 0};
  // Two squares facing the eye, 6 ahead: the left one's node shows the
  // layer (u from 0 at its left edge to 1 at its right), the right one
  // keeps its own white.
  std::shared_ptr<MeshStreams> square = scene_test::Square(1.0f, Float3{0, 0, -1}, Float3{1, 0, 0});
  for (MeshVertex& v : square->vertices) {
    v.u = v.position.x > 0 ? 1.0f : 0.0f;
    v.v = v.position.y > 0 ? 0.0f : 1.0f;
  }
  Scene scene;
  const Float3 places[2] = {{-1.5f, 0, 6}, {1.5f, 0, 6}};
  int32_t indices[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    indices[i] = scene.WorldNodes().Add("surface", static_cast<uint32_t>(i + 1), -1, places[i]);
  }
  // Taken once both are in: an addition may move the tree's nodes.
  SceneNode* nodes[2] = {scene.WorldNodes().At(indices[0]), scene.WorldNodes().At(indices[1])};
  for (int32_t i = 0; i < 2; ++i) {
    nodes[i]->meshStreams = square;
    nodes[i]->world = Matrix4::Translation(places[i]);
    nodes[i]->SetStateFlags(ViewTextureShowNodeBit, true);
  }
  static const char layerKey = 0;
  SetNodeUiLayerSource([&](const SceneNode& node) -> const void* { return &node == nodes[0] ? &layerKey : nullptr; });
  struct Unset {
    ~Unset() { SetNodeUiLayerSource({}); }
  } unset;

  Matrix4 viewProjection;
  Matrix4::Multiply(&viewProjection, seen.view, seen.projection);
  auto pixelAt = [&](const std::vector<uint8_t>& pixels, const Float3& p) {
    const Float2 at = scene_test::PixelOf(viewProjection, p, Size, Size);
    return At(pixels, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
  };
  // One frame: the movie (if any) drawn into a 64 x 64 layer, though the
  // UI's view is the frame's 128 x 128, then the scene.
  auto frame = [&](const char* movieText) {
    if (movieText != nullptr) {
      UiLayerPass* ui = renderer->UiPass();
      EXPECT_TRUE(ui->BeginLayer(&layerKey, 64, 64));
      EngineString error;
      UiRef<UiMovieDef> definition = UiMovieDef::Parse(movieText, &error);
      EXPECT_TRUE(definition) << error.CStr();
      movie = definition->CreateInstance(UiInstanceRecord());
      list = std::make_unique<UiDrawList>();
      display = UiDisplayRecord();
      display.width = display.height = 64;
      display.viewWidth = display.viewHeight = Size;
      host->BeginFrame(true);
      EXPECT_TRUE(PrepareMovieDraw(movie.Get(), host, list.get(), display));
      host->DrawList(*list);
      host->EndFrame();
      ui->EndLayer();
    }
    std::vector<SceneMesh> collected;
    CollectViewMeshes(scene, seen, &collected);
    EXPECT_TRUE(renderer->Draw(seen, collected, nullptr, renderer->UiPass()));
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(device->ReadPixels(renderer->Output(), &pixels));
    return pixels;
  };
  auto dominant = [](const uint8_t* p, int32_t channel) {
    const int32_t others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
    return p[channel] > 60 && p[channel] > 2 * others;
  };

  // The movie's left half red, its right half green.
  std::vector<uint8_t> pixels = frame(R"({"stage": {"width": 64, "height": 64}, "root": {"children": [
      {"name": "left", "members": {"width": 32, "height": 64, "fill": 4294901760}},
      {"name": "right", "display": {"x": 32, "y": 0}, "members": {"width": 32, "height": 64, "fill": 4278255360}}]}})");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  EXPECT_TRUE(dominant(pixelAt(pixels, places[0] + Float3{-0.5f, 0, 0}), 0)) << "the surface's left: red";
  EXPECT_TRUE(dominant(pixelAt(pixels, places[0] + Float3{0.5f, 0, 0}), 1)) << "its right: green";
  const uint8_t* ownPixel = pixelAt(pixels, places[1]);
  const int32_t own[3] = {ownPixel[0], ownPixel[1], ownPixel[2]};
  EXPECT_GT(own[0], 60);
  EXPECT_NEAR(own[0], own[1], 8) << "the other surface keeps its own white";
  EXPECT_NEAR(own[0], own[2], 8);
  // The layer's draws are not the frame's: nothing of the movie over it.
  EXPECT_EQ(renderer->UiPass()->LastLayerDraws(), 2);
  EXPECT_EQ(renderer->LastUiDraws(), 0);
  ExpectColour(At(pixels, 2, 2), view.background, 2, "the frame's corner");

  // The next frame's movie, all blue, is what the surface shows then.
  pixels = frame(R"({"stage": {"width": 64, "height": 64}, "root": {"children": [
      {"name": "all", "members": {"width": 64, "height": 64, "fill": 4278190335}}]}})");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  EXPECT_TRUE(dominant(pixelAt(pixels, places[0] + Float3{-0.5f, 0, 0}), 2));
  EXPECT_TRUE(dominant(pixelAt(pixels, places[0] + Float3{0.5f, 0, 0}), 2));

  // A frame that draws no layer: the surface shows its own texture.
  pixels = frame(nullptr);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(Size * Size * 4));
  const uint8_t* bare = pixelAt(pixels, places[0]);
  EXPECT_NEAR(bare[0], own[0], 8);
  EXPECT_NEAR(bare[2], own[2], 8);
}

}  // namespace
}  // namespace engine
