// The pictures the screens in the world show: the main view's output kept
// (copied at the output's size once composed, before the UI) in an image
// of the graph's that stays across frames, and the extra views' outputs,
// which are the graph's already.
#include "render/scenedraw/scene_passes.h"

namespace engine {

namespace gpu = platform::gpu;

bool SceneRenderer::PrepareScreenPicture(const SceneView& view) {
  if (!view.keepPicture) return false;
  if (picture_ != nullptr && pictureWidth_ == width_ && pictureHeight_ == height_) return true;
  // Made (again, at a new output size) now: what it held is no picture of
  // this size, so none is shown until a frame keeps one.
  pictureKept_ = false;
  picture_ = nullptr;
  pictureWidth_ = pictureHeight_ = 0;
  GraphTargetDesc desc{gpu::Format::Rgba8, GraphSize::Fixed, width_, height_, 1, "screen picture"};
  desc.kept = true;
  if (!graph_->DeclareTarget(scene_targets::ScreenPicture, desc) ||
      !graph_->MakeImages({scene_targets::ScreenPicture})) {
    return false;
  }
  picture_ = graph_->ImageOf(scene_targets::ScreenPicture);
  if (picture_ == nullptr) return false;
  pictureWidth_ = width_;
  pictureHeight_ = height_;
  return true;
}

gpu::Image* SceneRenderer::PictureOf(int32_t picture) const {
  if (picture == MainScenePicture) return ScreenPicture();
  return picture >= 0 && picture < MaxExtraViews && extra_[picture].drawn ? extra_[picture].output : nullptr;
}

void SceneRenderer::KeepScreenPicture() {
  if (picture_ != nullptr && output_ != nullptr && device_->CopyImage(output_, picture_, 0, 0)) pictureKept_ = true;
}

}  // namespace engine
