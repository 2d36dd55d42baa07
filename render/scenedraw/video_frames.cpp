#include "render/scenedraw/video_frames.h"

#include "render/frame/renderer.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/ui_layer_pass.h"
#include "render/scenedraw/video_plane.h"

namespace engine {

bool VideoPictureOf(const Renderer& front, int32_t width, int32_t height, VideoPicture* out) {
  if (!front.videoFrameDrawn || front.videoPlaneCount < 3) return false;
  for (int32_t i = 0; i < 3; ++i) out->planes[i] = front.videoPlanes[i];
  for (int32_t i = 0; i < 4; ++i) out->rect[i] = front.videoRect[i];
  out->view[0] = static_cast<float>(width);
  out->view[1] = static_cast<float>(height);
  return true;
}

bool DrawVideoFrame(SceneRenderer& renderer, const VideoPicture& picture) {
  UiLayerPass* ui = renderer.UiPass();
  if (ui == nullptr) return false;
  // The front end's video frame draws no UI: what the UI issued is not
  // shown over the video either.
  ui->Discard();
  int32_t images[3];
  for (int32_t i = 0; i < 3; ++i) {
    images[i] = UiImageOfPlane(*ui, picture.planes[i]);
    if (images[i] < 0) return false;
  }
  UiOverlayVertex* corners = ui->Vertices(6);
  if (corners == nullptr) return false;
  const float* r = picture.rect;
  const UiOverlayVertex quad[6] = {{r[0], r[1], 0, 0}, {r[2], r[1], 1, 0}, {r[0], r[3], 0, 1},
                                   {r[0], r[3], 0, 1}, {r[2], r[1], 1, 0}, {r[2], r[3], 1, 1}};
  for (int32_t i = 0; i < 6; ++i) corners[i] = quad[i];
  UiOverlayDraw draw;
  draw.vertexCount = 6;
  draw.image = images[0];
  draw.planes[0] = images[1];
  draw.planes[1] = images[2];
  draw.sample = UiOverlaySample::Video;
  draw.view[0] = picture.view[0];
  draw.view[1] = picture.view[1];
  ui->AddDraw(draw, nullptr, 0);

  // Black behind it: nothing lit, no sun, the composition as it is.
  SceneView view;
  view.passes = OpaquePass | CompositionPass;
  view.shadows = false;
  view.toneMap = false;
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  view.ambient = Float3{0.0f, 0.0f, 0.0f};
  // Its passes, whatever steps the video frame noted.
  RenderGraph& graph = renderer.Graph();
  for (const RenderStep step :
       {RenderStep::SceneDrawB, RenderStep::CompositionMain, RenderStep::OverlayView, RenderStep::OutputBlit}) {
    graph.NoteStep(step);
  }
  return renderer.Draw(view, {}, nullptr, ui, {});
}

}  // namespace engine
