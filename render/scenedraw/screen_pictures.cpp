// The pictures the screens in the world show: the main view's output kept
// (copied at the output's size once composed, before the UI) in an image
// of the graph's that stays across frames, and the extra views' outputs,
// which are the graph's already; and the UI's layers (a movie shown on a
// surface), each drawn into an image of the graph's at its size before the
// meshes that show it.
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/ui_layer_pass.h"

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

bool SceneRenderer::PrepareUiLayers(const UiLayerPass* ui) {
  if (ui == nullptr) return true;
  const std::vector<UiLayerPass::Layer>& layers = ui->Layers();
  if (uiLayers_.size() < layers.size()) uiLayers_.resize(layers.size());
  for (size_t k = 0; k < layers.size(); ++k) {
    UiLayerImage& held = uiLayers_[k];
    if (held.image != nullptr && held.width == layers[k].width && held.height == layers[k].height) continue;
    // Kept: its image is there when the meshes' draws are recorded, before
    // the graph gives the frame's images out.
    const GraphTarget target = scene_targets::UiLayer(static_cast<int32_t>(k));
    GraphTargetDesc desc{gpu::Format::Rgba8, GraphSize::Fixed, layers[k].width, layers[k].height, 1, "UI layer"};
    desc.kept = true;
    held = UiLayerImage{};
    if (!graph_->DeclareTarget(target, desc) || !graph_->MakeImages({target})) return false;
    held = UiLayerImage{graph_->ImageOf(target), layers[k].width, layers[k].height};
    if (held.image == nullptr) return false;
  }
  return true;
}

int32_t SceneRenderer::UiLayerOf(const UiLayerPass* ui, const void* key) const {
  if (ui == nullptr || key == nullptr) return -1;
  const std::vector<UiLayerPass::Layer>& layers = ui->Layers();
  for (size_t k = 0; k < layers.size() && k < uiLayers_.size(); ++k) {
    if (layers[k].key == key && uiLayers_[k].image != nullptr) return static_cast<int32_t>(k);
  }
  return -1;
}

void SceneRenderer::AddUiLayersPass(Frame& f) {
  if (f.ui == nullptr || f.uiLayersRead.empty()) return;
  // Only the layers a mesh shows: the graph drops nothing inside a pass.
  std::vector<GraphTarget> writes;
  for (int32_t k : f.uiLayersRead) writes.push_back(scene_targets::UiLayer(k));
  AddGraphPass("UI layers", {}, writes, {}, {}, [this, &f] {
    BeginGroup(PassGroup::Ui);
    for (int32_t k : f.uiLayersRead) f.ui->DrawLayer(k, uiLayers_[static_cast<size_t>(k)].image);
    EndGroup(PassGroup::Ui);
  });
}

}  // namespace engine
